// Cartridge mapping, save-memory detection, the hardware database, the
// $A130xx default page, the save-state block and the Mega CD register pages.
#include "machine_fixture.h"
#include "cd/ga_regs.h"
#include <set>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "host/fileio.h"

namespace {

// Runs the real cartridge set-up on a patterned ROM and looks at the result through the bank maps,
// as the CPUs would. Set-up takes titles, serials, checksums and the ROM header as its inputs, so
// a test puts them in place after machine_clear and before build_md or gen_init. Later writes to
// the $A130xx page change the same shared map, and each step of a test starts from the banks that
// the step before left.
class Cart : public ::testing::Test {
 protected:
  void SetUp() override { machine_clear(); }
  // Bits 16 and up drop out, so the same offset in two 64 KB banks gives the same byte. Which bank
  // is mapped shows in mem_base, not in the data.
  static u8 rom_byte(u32 a) { return (u8)((a >> 8) ^ a); }
  // 68000 byte read of the cartridge space through the map.
  static u32 read8(u32 a) {
    // A bank is 64 KB: the upper address byte picks the slot, and the low 16 bits are the offset
    // in it.
    m68k_map_slot &s = m68k.bank_map[a >> 16];
    if (s.read_byte) return s.read_byte(a);
    // Memory holds host-order words, so the two bytes of each word are swapped: 68000 address
    // 0x123 lies at offset 0x122.
    return s.mem_base[(a & 0xFFFF) ^ 1];
  }
  static void write8(u32 a, u32 d) {
    m68k_map_slot &s = m68k.bank_map[a >> 16];
    // A null handler means plain memory at mem_base; a handler, where there is one, takes
    // precedence over it.
    if (s.write_byte)
      s.write_byte(a, d);
    else
      s.mem_base[(a & 0xFFFF) ^ 1] = d;
  }
  // Has no fallback to mem_base, so the bank must have a word handler installed, as the save-RAM
  // bank does.
  static void write16(u32 a, u32 d) { m68k.bank_map[a >> 16].write_word(a, d); }
  // Writes the "RA" mark (0x5241) and the save-memory range into the ROM header. Call it after
  // fill_rom and before gen_init, which takes the range from there.
  static void header_ra(u32 start, u32 end) {
    rom_put16(0x1B0, 0x5241);
    rom_put32(0x1B4, start);
    rom_put32(0x1B8, end);
  }
};

TEST_F(Cart, MirroringAndFill) {
  build_md(0x18000); // 96 KB: 128 KB mirror
  EXPECT_EQ(ext.md_cart.rom_mask, 0x1FFFFu);
  EXPECT_EQ(read8(0x000123), rom_byte(0x122));
  // The ROM ends at 0x17FFF; the rest of its 128 KB mirror is filled with 0xFF.
  EXPECT_EQ(read8(0x018000), 0xFFu);
  EXPECT_EQ(read8(0x01FFFF), 0xFFu);
  // 0x3E0123 & 0x1FFFF is 0x00123, so both addresses reach the same ROM byte.
  EXPECT_EQ(read8(0x3E0123), read8(0x000123));
  // 0x400000-0x7FFFFF reads open bus
  static u8 code[0x10000];
  // Open bus returns the word at the program counter, so the test needs readable code there. The
  // array is static because the map keeps a pointer to it.
  m68k.bank_map[0xF0].mem_base = code;
  *(u16 *)(code + 0x10) = 0x4E71;
  m68k.pc = 0xF00010;
  // An even address takes the high byte of the word 0x4E71.
  EXPECT_EQ(read8(0x400000), 0x4Eu);
  // cartridge writes are ignored
  write8(0x000123, 0);
  // The pattern holds 0x01 ^ 0x22 = 0x23 here, so a zero that got through would show.
  EXPECT_NE(read8(0x000123), 0u);

  machine_clear();
  build_md(0x400000);
  EXPECT_EQ(ext.md_cart.rom_mask, 0x3FFFFFu);
  EXPECT_EQ(read8(0x3FFFFF), rom_byte(0x3FFFFE));

  machine_clear();
  build_md(0x500000); // 8 MB mirror, banks 0x40-0x9F on the ROM area
  EXPECT_EQ(ext.md_cart.rom_mask, 0x7FFFFFu);
  EXPECT_EQ(read8(0x480000), rom_byte(0x480001));
  EXPECT_EQ(read8(0x500000), 0xFFu);
  EXPECT_EQ(read8(0x7FFFFF), 0xFFu);
  // Bank 0x90 lies above the 8 MB mask yet is not folded back: it points straight at 9 MB in the
  // ROM area, and writes to it go to the lock-up handler.
  EXPECT_EQ(m68k.bank_map[0x90].mem_base, ext.md_cart.rom_area + 0x900000);
  EXPECT_EQ(m68k.bank_map[0x90].write_byte, m68k_lockup_w_8);
}

TEST_F(Cart, SonicAndKnucklesTitleReadsFfAboveItsRom) {
  // Without this title a 2 MB ROM would repeat from 0x200000; with it the mask grows to 4 MB and
  // the upper half reads as fill.
  strcpy(rominfo.title_overseas, "SONIC & KNUCKLES");
  build_md(0x200000);
  EXPECT_EQ(ext.md_cart.rom_mask, 0x3FFFFFu);
  EXPECT_EQ(read8(0x200000), 0xFFu);
  EXPECT_EQ(read8(0x3FFFFF), 0xFFu);
}

TEST_F(Cart, SerialWithAlternatingHalves) {
  strcpy(rominfo.serial_code, "GM 00004054-01");
  build_md(0x80000);
  // (bank 0x20 holds the battery RAM of a small ROM)
  for (u32 a : {0x000000u, 0x220000u, 0x030000u})
    EXPECT_EQ(read8(a + 0x101), rom_byte((a & 0x30000) + 0x100)) << std::hex << a;
  for (u32 a : {0x100000u, 0x300000u, 0x120000u})
    EXPECT_EQ(read8(a + 0x101), rom_byte(0x40000 + (a & 0x30000) + 0x100)) << std::hex << a;
}

TEST_F(Cart, SaveMemoryDetection) {
  // Each row gives the set-up's inputs, then the expected result. Where the header's end lies
  // below its start, the end becomes start + 0xFFFF (0x200001 gives 0x210000), and a range over 64
  // KB is cut to 0x20FFFF. A known serial overrides the header. Without a header, a ROM of up to 2
  // MB gets RAM at 0x200000 by default, while one byte more gets none, and some titles and serials
  // turn it on or off.
  struct row {
    const char *serial, *title;
    u32 size;
    bool ra;
    u32 ra_start, ra_end;
    // present follows the header's mark, enabled says whether the memory is used. They differ both
    // ways: a range over work RAM is present but not enabled, and the default RAM is enabled but
    // not present.
    u8 present, enabled;
    u32 start, end;
  } rows[] = {
      {"", "", 0x100000, true, 0x200001, 0x20FFFF, 1, 1, 0x200001, 0x20FFFF},
      {"", "", 0x100000, true, 0x200001, 0x200000, 1, 1, 0x200001, 0x210000},
      {"", "", 0x100000, true, 0x200000, 0x2FFFFF, 1, 1, 0x200000, 0x20FFFF},
      {"", "", 0x100000, true, 0xFF0000, 0xFFFFFF, 1, 0, 0xFF0000, 0xFFFFFF},
      {"GM T-26013", "", 0x100000, true, 0x300000, 0x30FFFF, 1, 1, 0x200001, 0x203FFF},
      {"", "", 0x200000, false, 0, 0, 0, 1, 0x200000, 0x20FFFF},
      {"", "", 0x200001, false, 0, 0, 0, 0, 0, 0},
      {"GM T-50086", "", 0x400000, false, 0, 0, 0, 1, 0x200001, 0x203FFF},
      {"GM ACLD007", "", 0x400000, false, 0, 0, 0, 1, 0x200001, 0x200FFF},
      {"", "SONIC THE HEDGEHOG 2", 0x100000, false, 0, 0, 0, 0, 0, 0},
      {"GM T-113016", "", 0x100000, false, 0, 0, 0, 0, 0, 0},
      {"", "SONIC & KNUCKLES", 0x400000, false, 0, 0, 0, 1, 0x200001, 0x203FFF},
      {"", "SONIC & KNUCKLES", 0x200000, false, 0, 0, 0, 0, 0, 0},
  };
  for (auto &r : rows) {
    machine_clear();
    strcpy(rominfo.serial_code, r.serial);
    strcpy(rominfo.title_overseas, r.title);
    // The set-up is spelled out in steps so that the header can be patched between the fill, which
    // would overwrite it, and gen_init, which reads it.
    fill_rom(r.size);
    if (r.ra) header_ra(r.ra_start, r.ra_end);
    gen_init();
    SCOPED_TRACE(testing::Message() << r.serial << "/" << r.title << " " << std::hex << r.size);
    EXPECT_EQ(sram.present, r.present);
    EXPECT_EQ(sram.enabled, r.enabled);
    EXPECT_EQ(sram.start_addr, r.start);
    EXPECT_EQ(sram.end_addr, r.end);
    // The buffer is a fixed place 8 MB into the ROM area and is set even in rows where the memory
    // is not enabled.
    EXPECT_EQ(sram.buffer, ext.md_cart.rom_area + 0x800000);
    EXPECT_EQ(sram.buffer[0x1234], 0xFF);
  }
  // the remastered title starts from a cleared buffer
  machine_clear();
  strcpy(rominfo.title_overseas, "Sonic 1 Remastered");
  build_md(0x100000);
  EXPECT_EQ(sram.buffer[0], 0x00);
}

TEST_F(Cart, NineMegabyteRomHasNoSaveMemory) {
  // The ROM runs to 0x8FFFFF and so covers the place at 0x800000 where the save buffer would lie.
  build_md(0x900000);
  EXPECT_EQ(sram.buffer, nullptr);
  EXPECT_EQ(sram.enabled, 0);
  EXPECT_EQ(sram.start_addr, 0u);
  // the bank code block never calls a missing buffer the save RAM
  u8 block[68];
  EXPECT_EQ(md_cart_context_save(block), 68);
  EXPECT_EQ(block[0], 0x00);
  // A block may still carry the save-RAM code; with no buffer to point at, loading it has to leave
  // bank 0 on the ROM.
  block[0] = BANK_CODE_SAVE_RAM;
  EXPECT_EQ(md_cart_context_load(block), 68);
  EXPECT_EQ(m68k.bank_map[0].mem_base, ext.md_cart.rom_area);
}

TEST_F(Cart, BatteryRamMappedAtSetUpOrThroughTheControlRegister) {
  build_md(0x200000); // battery RAM 0x200000-0x20FFFF above the ROM
  EXPECT_EQ(m68k.bank_map[0x20].mem_base, sram.buffer);
  // Only bank 0x20 is taken by the RAM. Address 0x210000 & 0x1FFFFF gives 0x010000 in the ROM.
  EXPECT_EQ(m68k.bank_map[0x21].mem_base, ext.md_cart.rom_area + 0x010000); // mirror of the 2 MB ROM
  write16(0x200000, 0x1234);
  // Save RAM is kept high byte first, unlike the host-order ROM, so its banks need handlers and
  // read8's swap must not be applied to it.
  EXPECT_EQ(sram.buffer[0], 0x12);
  EXPECT_EQ(sram.buffer[1], 0x34);
  // The handler uses the low 16 bits only: 0x210001 reaches buffer[1].
  EXPECT_EQ(sram_read_byte(0x210001), 0x34u);
  EXPECT_EQ(m68k.bank_map[0x20].read_word(0x200000), 0x1234u);
  // The Z80's map of the same bank has to follow the 68000's.
  EXPECT_EQ(zbank_memory_map[0x20].read_byte(0x200001), 0x34u);

  machine_clear();
  fill_rom(0x400000);
  header_ra(0x200001, 0x203FFF);
  gen_init();
  // A 4 MB ROM covers the header's range itself, so the ROM stays mapped until the game asks for
  // the RAM.
  EXPECT_EQ(m68k.bank_map[0x20].mem_base, ext.md_cart.rom_area + 0x200000);
  // Bit 0 maps the RAM over the ROM and bit 1 protects it from writes.
  ctrl_io_write_byte(0xA130F1, 0x03); // mapped read-only
  EXPECT_EQ(m68k.bank_map[0x20].mem_base, sram.buffer);
  write8(0x200001, 0x77);
  // Still the fill value, so the write of 0x77 was dropped.
  EXPECT_EQ(sram.buffer[1], 0xFF);
  ctrl_io_write_byte(0xA130F1, 0x01); // writable
  write8(0x200001, 0x77);
  EXPECT_EQ(sram.buffer[1], 0x77);
  EXPECT_EQ(read8(0x200001), 0x77u);
  ctrl_io_write_byte(0xA130F1, 0x00); // ROM again
  EXPECT_EQ(read8(0x200001), rom_byte(0x200000));
  // The handlers must go back together with the memory pointer, or writes would still land in the
  // save RAM.
  EXPECT_EQ(m68k.bank_map[0x20].write_byte, m68k_unused_8_w);
}

TEST_F(Cart, HeaderCannotMoveBatteryRamOverTheConsole) {
  fill_rom(0x100000);
  // The range is accepted as enabled, but bank 0xE0 belongs to work RAM and must keep its memory
  // and its direct writes.
  header_ra(0xE00001, 0xE0FFFF);
  gen_init();
  EXPECT_EQ(sram.enabled, 1);
  EXPECT_EQ(m68k.bank_map[0xE0].mem_base, work_ram);
  EXPECT_EQ(m68k.bank_map[0xE0].write_byte, nullptr);
  machine_clear();
  fill_rom(0x100000);
  header_ra(0x400001, 0x40FFFF);
  gen_init();
  EXPECT_EQ(m68k.bank_map[0x40].mem_base, sram.buffer);
}

TEST_F(Cart, DefaultTimeRegisterBanks) {
  build_md(0x400000);
  // The address carries the number and the data is ignored: the low bits, 5, are added to each
  // bank. Bank 0x3F shows the wrap: 0x3F + 5 = 0x44, which is 0x04 in 64 banks.
  ctrl_io_write_byte(0xA13005, 0);
  EXPECT_EQ(m68k.bank_map[0x00].mem_base, ext.md_cart.rom_area + 0x050000);
  EXPECT_EQ(m68k.bank_map[0x3F].mem_base, ext.md_cart.rom_area + 0x040000);
  // Offset 0 puts the banks back in order before the page registers are tried.
  ctrl_io_write_byte(0xA13000, 0);
  // 512 KB page registers: a page number beyond the ROM area stays inside it
  ctrl_io_write_byte(0xA130F3, 5);
  // $A130F3 sets the second 512 KB window, banks 0x08-0x0F; page 5 starts at 5 * 0x80000 =
  // 0x280000.
  EXPECT_EQ(m68k.bank_map[0x08].mem_base, ext.md_cart.rom_area + 0x280000);
  ctrl_io_write_byte(0xA130FF, 0xFF);
  for (u32 i = 0x38; i < 0x40; i++) {
    u8 *b = m68k.bank_map[i].mem_base;
    EXPECT_GE(b, ext.md_cart.rom_area);
    // Checks the end of the bank as well as its start, since all 64 KB of it can be read.
    EXPECT_LE(b + 0x10000, ext.md_cart.rom_area + ROM_AREA_SIZE);
  }
}

TEST_F(Cart, DatabaseRows) {
  std::set<u32> keys;
  // The checksum pair is the lookup key. A repeated pair would shrink the set below the row count,
  // and the two rows could not be told apart.
  for (auto &row : rom_database) keys.insert(row.header_checksum << 16 | row.computed_checksum);
  EXPECT_EQ(keys.size(), (size_t)ROM_DATABASE_ROWS);

  struct {
    u16 hc, cc;
    u32 address;
    u32 expect; // byte read through the bank handler
    // clang-format off
  } rows[] = {
      {0x0000, 0x9C5E, 0x400046, 0xAB},  {0x0000, 0x7037, 0x401000, 0xD3},
      {0x0000, 0x0C5B, 0x400006, 0xF0},  {0x0000, 0x2288, 0x400004, 0xC9},
      {0xFFFF, 0xD472, 0x400002, 0x98},  {0x0000, 0x16CD, 0x400002, 0x0F},
      {0x0000, 0xD0A0, 0x4C1234, 0xF0},  {0x0000, 0xD0A0, 0x4BFFFE, 0xAA},
  };
  // clang-format on
  for (auto &r : rows) {
    machine_clear();
    // Stands in for the checksums of a real image, so the lookup finds the row although the ROM
    // holds only the test pattern.
    rominfo.header_checksum = r.hc;
    rominfo.computed_checksum = r.cc;
    build_md(0x100000);
    EXPECT_EQ(read8(r.address), r.expect) << std::hex << r.cc;
  }

  // word-wide register reads put the value in the high byte
  machine_clear();
  rominfo.header_checksum = 0xFB40;
  rominfo.computed_checksum = 0x4BED;
  build_md(0x100000);
  EXPECT_EQ(m68k.bank_map[0x40].read_word(0x400002), 0xAA00u);
  EXPECT_EQ(m68k.bank_map[0x40].read_word(0x400006), 0xF000u);

  // register writes and the $A130xx register reads
  machine_clear();
  rominfo.header_checksum = 0xFFFF;
  rominfo.computed_checksum = 0x1D9B;
  build_md(0x100000);
  write8(0x400002, 0x5A); // mask 0xFFFFFD: register 0
  EXPECT_EQ(read8(0x400000), 0x5Au);
  machine_clear();
  rominfo.header_checksum = 0x0000;
  rominfo.computed_checksum = 0x021E;
  build_md(0x100000);
  // registers match whole addresses: word reads see them in the low byte
  EXPECT_EQ(ctrl_io_read_word(0xA1303E), 0x0Fu); // 0x1F >> 1
  EXPECT_EQ(ctrl_io_read_byte(0xA1303E), 0x00u);
  ctrl_io_write_word(0xA13002, 0x44);
  // The register gives back what was written shifted right by one: 0x44 becomes 0x22.
  EXPECT_EQ(ctrl_io_read_word(0xA13002), 0x22u);
  machine_clear();
  rominfo.header_checksum = 0xFFFF;
  rominfo.computed_checksum = 0x0474;
  build_md(0x100000);
  EXPECT_EQ(ctrl_io_read_word(0xA13000), 0x0Au);
  // The Z80 reads bytes, and an even address takes the high byte of 0x000A.
  EXPECT_EQ(zbank_read_ctrl_io(0xA13000), 0x00u);
  EXPECT_EQ(zbank_read_ctrl_io(0xA10001), io_reg[0]);
}

TEST_F(Cart, ContextBlockRoundTrip) {
  build_md(0x200000);
  u8 block[68];
  ctrl_io_write_byte(0xA13010, 0); // banks moved by 0x10
  ext.md_cart.hardware.reg_value[2] = 0x99;
  EXPECT_EQ(md_cart_context_save(block), 68);
  // A code is the 64 KB page of the ROM area that the bank shows: bank 0x00 moved by 0x10 is page
  // 0x10, bank 0x20 is page 0x30.
  EXPECT_EQ(block[0x00], 0x10);
  EXPECT_EQ(block[0x20], 0x30);
  // The register values follow the 64 bank codes, so reg_value[2] is at 64 + 2.
  EXPECT_EQ(block[66], 0x99);
  // the bank of the save RAM is coded as such; other memories as 0xFE
  ctrl_io_write_byte(0xA13000, 0);
  ctrl_io_write_byte(0xA130F1, 1);
  m68k.bank_map[0x3F].mem_base = work_ram;
  md_cart_context_save(block);
  EXPECT_EQ(block[0x20], BANK_CODE_SAVE_RAM);
  EXPECT_EQ(block[0x3F], BANK_CODE_OTHER);

  // loaded after the game switched the bank back to ROM
  ctrl_io_write_byte(0xA130F1, 0);
  ext.md_cart.hardware.reg_value[2] = 0;
  // Edited by hand so that the load has to move bank 0, which is at page 0 now.
  block[0x00] = 0x10;
  md_cart_context_load(block);
  EXPECT_EQ(m68k.bank_map[0x20].mem_base, sram.buffer);
  // The pointer alone is not enough: loading must also reinstall the save-RAM handlers that the
  // switch to ROM removed.
  EXPECT_EQ(m68k.bank_map[0x20].write_byte, sram_write_byte);
  EXPECT_EQ(m68k.bank_map[0x00].mem_base, ext.md_cart.rom_area + 0x100000);
  EXPECT_EQ(ext.md_cart.hardware.reg_value[2], 0x99);
  // a save-RAM bank going back to ROM loses the save-RAM handlers
  block[0x20] = 0x20;
  md_cart_context_load(block);
  EXPECT_EQ(m68k.bank_map[0x20].read_byte, nullptr);
  EXPECT_EQ(m68k.bank_map[0x20].write_byte, m68k_unused_8_w);
}

TEST_F(Cart, ResetRestoresBoardsWithResetBanks) {
  build_md(0x400000);
  ext.md_cart.hardware.reset_banks = 1;
  // Moves the banks by 7. It is repeated below because the first reset has put them back.
  ctrl_io_write_byte(0xA13007, 0);
  gen_reset(0);
  EXPECT_EQ(m68k.bank_map[0x00].mem_base, ext.md_cart.rom_area);
  ext.md_cart.hardware.reset_banks = 0;
  ctrl_io_write_byte(0xA13007, 0);
  gen_reset(1);
  // With the flag clear the banks survive the reset, even with argument 1.
  EXPECT_EQ(m68k.bank_map[0x00].mem_base, ext.md_cart.rom_area + 0x70000);
}

// ---------------------------------------------------------------------------
// Mega CD main-side registers.

class MegaCd : public ::testing::Test {
 protected:
  // The CD state has to be set before gen_init, which builds the map from it, and the test memory
  // goes in after, or gen_init would replace it.
  void SetUp() override {
    machine_clear();
    memset(&ext.cd_hw.ga_regs, 0, sizeof(ext.cd_hw.ga_regs));
    ext.cd_hw.cart_slot.cd_area_bank = CD_BOOT_DISC;
    ext.cd_hw.pending_irqs = 0;
    ext.cd_hw.dmna_request = 0;
    system_hw = HW_MEGA_CD;
    gen_init();
    // Static, so the map's pointers stay valid after SetUp returns; what a test writes here is
    // still there for the next one.
    static u8 code[0x10000];
    // All cartridge-side banks share one page, so the opcode at 0x200 is the open-bus value
    // (0x4A39) that the tests below expect.
    for (u32 i = 0; i < 0x40; i++) m68k.bank_map[i].mem_base = code;
    *(u16 *)(code + 0x200) = 0x4A39;
    m68k.pc = 0x200;
    // the sub-CPU's reset vectors
    static u8 sub[0x10000];
    // Gives every sub-CPU bank readable memory, since releasing its reset fetches the vectors.
    for (u32 i = 0; i < 256; i++) s68k.bank_map[i].mem_base = sub;
  }
};

TEST_F(MegaCd, RegisterBytesAndWords) {
  ctrl_io_write_word(0xA12010, 0x1234);
  EXPECT_EQ(ctrl_io_read_byte(0xA12010), 0x12u);
  EXPECT_EQ(ctrl_io_read_byte(0xA12011), 0x34u);
  ctrl_io_write_byte(0xA1201F, 0x56);
  // The byte write touched the low half only; the high byte is still zero from SetUp.
  EXPECT_EQ(ctrl_io_read_word(0xA1201E), 0x0056u);
  ctrl_io_write_byte(0xA1200F, 0x77); // goes to $A1200E
  EXPECT_EQ(ga_b(GA_COMM_FLAG_MAIN), 0x77);
  EXPECT_EQ(ctrl_io_read_word(0xA12030), 0x4A39u); // 0x30-0x3F open bus
  ctrl_io_write_byte(0xA12020, 0x99);              // sub-CPU's communication words: not writable
  EXPECT_EQ(ga_b(GA_COMM_STATUS), 0x00);
  // A decoy: $A12006 must not read this register but the word at 0x72 of bank 0, the low half of
  // the 68000's level 4 interrupt vector at 0x70.
  ga_w(GA_LED) = 0x1111;
  *(u16 *)(m68k.bank_map[0].mem_base + 0x72) = 0xCAFE;
  EXPECT_EQ(ctrl_io_read_word(0xA12006), 0xCAFEu);
  ctrl_io_write_word(0xA12006, 0xBEEF);
  EXPECT_EQ(*(u16 *)(m68k.bank_map[0].mem_base + 0x72), 0xBEEF);
}

TEST_F(MegaCd, CartridgePageWithoutARomCartridge) {
  // the slot's bytes where a board's handlers would be are not a board
  memset(&ext.md_cart.hardware, 0x5A, sizeof(ext.md_cart.hardware));
  EXPECT_EQ(ctrl_io_read_word(0xA13000), 0x4A39u);
  EXPECT_EQ(ctrl_io_read_byte(0xA13001), 0x39u);
  ctrl_io_write_byte(0xA130F1, 1);
  EXPECT_EQ(zbank_read_ctrl_io(0xA13000), 0xFFu);
  zbank_write_ctrl_io(0xA130F1, 1);
  // Clears the garbage so that later tests do not find it.
  memset(&ext.md_cart.hardware, 0, sizeof(ext.md_cart.hardware));
}

TEST_F(MegaCd, SubCpuControlRegister) {
  ctrl_io_write_byte(0xA12001, 0x01);
  EXPECT_EQ(ga_b(GA_SUB_RESET), 0x01);
  ctrl_io_write_word(0xA12000, 0x0003);
  EXPECT_EQ(ga_b(GA_SUB_RESET), 0x03);
  // In a word write the high byte goes to $A12000, the interrupt request, and the low byte to the
  // reset and bus bits.
  EXPECT_EQ(ga_b(GA_LEVEL2), 0x00);
}

TEST_F(MegaCd, SubCpuResetAndBusRequestMapThePrgRamWindow) {
  s68k.halt_bits = 0;
  // Bit 0 low holds the sub-CPU in reset and bit 1 requests its bus. Either one stops it and opens
  // banks 2 and 3 to its memory.
  ctrl_io_write_byte(0xA12001, 0x00); // reset held
  EXPECT_NE(s68k.halt_bits & HALT_LINE, 0u);
  // No handler means that the 68000 accesses the memory directly.
  EXPECT_EQ(m68k.bank_map[2].read_byte, nullptr);
  ctrl_io_write_byte(0xA12001, 0x01); // released and running: the window is closed
  EXPECT_EQ(s68k.halt_bits, 0u);
  EXPECT_EQ(m68k.bank_map[2].read_word, m68k_read_bus_16);
  EXPECT_EQ(m68k.bank_map[3].write_byte, m68k_unused_8_w);
  EXPECT_EQ(zbank_memory_map[3].read_byte, zbank_unused_r);
  // With the window closed the read returns the open-bus word at the program counter.
  EXPECT_EQ(m68k.bank_map[2].read_word(0x020000), 0x4A39u);
  ctrl_io_write_word(0xA12000, 0x0003); // bus requested: direct access again
  EXPECT_NE(s68k.halt_bits & HALT_LINE, 0u);
  EXPECT_EQ(m68k.bank_map[2].read_word, nullptr);
}

TEST_F(MegaCd, PollingTheSubCpuFlagsParksThe68000) {
  s68k.halt_bits = HALT_LINE; // the sub-CPU is not run
  // Room for the jump checked below: a parked CPU has its cycle count moved to this target.
  m68k.run_target = 50000;
  m68k.cycle_count = 1000;
  ctrl_io_read_byte(0xA1200F);
  m68k.cycle_count += 400;
  ctrl_io_read_byte(0xA1200F);
  // Two reads 400 cycles apart are not yet taken for a polling loop; the third, 800 cycles on, is.
  EXPECT_EQ(m68k.halt_bits, 0u);
  m68k.cycle_count += 800;
  ctrl_io_read_byte(0xA1200F);
  EXPECT_EQ(m68k.halt_bits, (u32)HALT_POLL_SUB_FLAG);
  EXPECT_EQ(m68k.cycle_count, 50000u);
  // a main-side write to a shared register clears the poll
  m68k.halt_bits = 0;
  ctrl_io_write_byte(0xA1200E, 0x12);
  EXPECT_EQ(m68k.idle_poll.reg_mask & HALT_POLL_MAIN_FLAG, 0u);
}

TEST_F(MegaCd, MemoryModeRegister) {
  // Bits 7-6 select the 128 KB bank: 0x80 >> 6 is 2, an offset of 0x40000. The window spans two 64
  // KB slots, so both must move.
  ctrl_io_write_byte(0xA12003, 0x80);
  EXPECT_EQ(m68k.bank_map[2].mem_base, ext.cd_hw.prg_ram + 2 * 0x20000);
  EXPECT_EQ(m68k.bank_map[3].mem_base, ext.cd_hw.prg_ram + 2 * 0x20000 + 0x10000);
  EXPECT_EQ(ga_b(GA_MEMORY_MODE), 0x80);
  ext.cd_hw.dmna_request = 0;
  // The high byte is the write protection, the low byte the mode: bit 6 selects bank 1 and bit 1
  // is DMNA.
  ctrl_io_write_word(0xA12002, 0x5A42); // 2M mode, DMNA set
  EXPECT_EQ(ext.cd_hw.dmna_request, 1);
  EXPECT_EQ(ga_b(GA_WRITE_PROTECT), 0x5A);
  EXPECT_EQ(ga_b(GA_MEMORY_MODE), 0x42);
  ga_b(GA_MEMORY_MODE) = 0x04; // 1M mode
  ctrl_io_write_byte(0xA12003, 0x00);
  // The mode bit 0x04 is kept although the written byte has it clear, and bit 1 comes on.
  EXPECT_EQ(ga_b(GA_MEMORY_MODE), 0x06);
}

TEST_F(MegaCd, LevelTwoRequestNeedsTheEnableBit) {
  ctrl_io_write_byte(0xA12000, 0x01);
  EXPECT_EQ(ext.cd_hw.pending_irqs, 0);
  // Level 2 is bit 2, 1 << 2 = 0x04, in both the mask and the pending set.
  ga_b(GA_IRQ_MASK) = 0x04;
  ctrl_io_write_byte(0xA12000, 0x01);
  EXPECT_EQ(ext.cd_hw.pending_irqs, 0x04);
  EXPECT_EQ(ga_b(GA_LEVEL2) & 1, 1);
}

} // namespace

namespace {

// The Sonic & Knuckles lock-on with its two system files.
class LockOn : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    machine_clear();
    dir = support::make_temp_dir("machine_lockon_");
    // The paths are globals read by the set-up, so they must name the files before build_md runs.
    snprintf(SK_ROM, sizeof(SK_ROM), "%s/sk.bin", dir.c_str());
    snprintf(SK_UPMEM, sizeof(SK_UPMEM), "%s/sk2chip.bin", dir.c_str());
    config.lock_on_device = LOCK_ON_SK;
  }
  void TearDown() override {
    support::remove_tree(dir);
    // Empty paths keep later tests from looking for the removed files.
    SK_ROM[0] = SK_UPMEM[0] = 0;
  }
  // Fills the file with a pattern in file order and puts the title at 0x120 of the header. The
  // title needs at least 16 characters and the file at least 0x130 bytes, as neither is checked.
  static void write_file(const char *path, size_t size, const char *title) {
    std::vector<u8> data(size);
    for (size_t i = 0; i < size; i++) data[i] = (u8)(i * 7);
    if (title) memcpy(data.data() + 0x120, title, 16);
    support::write_bytes(path, data);
  }
};

TEST_F(LockOn, MountsBothImagesAndSwitchesUpperMemory) {
  write_file(SK_ROM, 0x200000, "SONIC & KNUCKLES");
  write_file(SK_UPMEM, 0x40000, nullptr);
  build_md(0x200000);
  md_cartridge &c = ext.md_cart;
  ASSERT_NE(c.extra_hw & EXTRA_SK_LOCK_ON, 0);
  // The 2 MB lock-on ROM is kept at 6 MB in the ROM area and takes over banks 0x00-0x1F.
  EXPECT_EQ(m68k.bank_map[0x00].mem_base, c.rom_area + 0x600000);
  EXPECT_EQ(m68k.bank_map[0x1F].mem_base, c.rom_area + 0x7F0000);
  // file bytes became host-order words: the 68000 reads them in file order
  const u8 *b = m68k.bank_map[0x01].mem_base;
  // 0x10123 * 7 ends in 0xF5; the index is swapped within its word as in Cart::read8.
  EXPECT_EQ(b[0x0123 ^ 1], (u8)(0x10123 * 7));
  EXPECT_EQ(m68k.bank_map[0x21].mem_base, c.rom_area + 0x10000); // the game cartridge from 2 MB

  ctrl_io_write_byte(0xA130F1, 1);
  EXPECT_EQ(m68k.bank_map[0x30].mem_base, c.rom_area + 0x900000);
  EXPECT_EQ(m68k.bank_map[0x33].mem_base, c.rom_area + 0x930000);
  // The upper memory is 256 KB, four banks, so the fifth shows its start again.
  EXPECT_EQ(m68k.bank_map[0x34].mem_base, c.rom_area + 0x900000);
  EXPECT_EQ(c.rom_area[0x900000 + (0x0011 ^ 1)], (u8)(0x11 * 7));
  gen_reset(0); // a soft reset hides the upper memory, keeps the lock-on ROM
  // Address 0x300000 is 1 MB into the game cartridge, which begins at 0x200000.
  EXPECT_EQ(m68k.bank_map[0x30].mem_base, c.rom_area + 0x100000);
  EXPECT_EQ(m68k.bank_map[0x00].mem_base, c.rom_area + 0x600000);
}

TEST_F(LockOn, FailedChecksMountNothing) {
  // Each row breaks one condition: the title's last letter, either file's size, the second file's
  // presence, or a 7 MB game that would reach into the lock-on ROM's place at 0x600000.
  struct {
    size_t sk_size;
    const char *title;
    size_t up_size;
    u32 rom_size;
  } rows[] = {
      {0x200000, "SONIC & KNUCKLEZ", 0x40000, 0x200000}, {0x100000, "SONIC & KNUCKLES", 0x40000, 0x200000},
      {0x200000, "SONIC & KNUCKLES", 0x20000, 0x200000}, {0x200000, "SONIC & KNUCKLES", 0, 0x200000},
      {0x200000, "SONIC & KNUCKLES", 0x40000, 0x700000},
  };
  for (auto &r : rows) {
    machine_clear();
    // Set again after each machine_clear, so that a row fails for its own reason and not because
    // the device is off.
    config.lock_on_device = LOCK_ON_SK;
    write_file(SK_ROM, r.sk_size, r.title);
    // Removes the file of the row before, otherwise a size of 0 would not mean a missing file.
    std::remove(SK_UPMEM);
    if (r.up_size) write_file(SK_UPMEM, r.up_size, nullptr);
    build_md(r.rom_size);
    EXPECT_EQ(ext.md_cart.extra_hw & EXTRA_SK_LOCK_ON, 0) << r.title << " " << r.up_size;
    // One bad file rejects the pair: the game cartridge stays at address 0 even when the other
    // image is valid.
    EXPECT_EQ(m68k.bank_map[0x00].mem_base, ext.md_cart.rom_area);
  }
}

} // namespace

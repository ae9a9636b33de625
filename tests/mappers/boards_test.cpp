// Bank-switching boards and protection registers: register writes and reads
// through the 68000 map and the $A130xx page, checked against the bank map.
#include "bus.h"

namespace {

class Boards : public ::testing::Test {
 protected:
  void SetUp() override { machine_clear(); }
  // 68000 byte A of the generated image (host-order words)
  static u8 cpu_byte(u32 a) { return rom_byte(a ^ 1); }
};

TEST_F(Boards, FiveTwelveKilobytePages) {
  strcpy(rominfo.console_name, "SEGA SSF");
  build_md(0x400000);
  ctrl_io_write_byte(0xA130F1, 3);
  EXPECT_EQ(bank_offset(0x00), 0x180000);
  EXPECT_EQ(bank_offset(0x07), 0x1F0000);
  ctrl_io_write_byte(0xA130FF, 1);
  EXPECT_EQ(bank_offset(0x38), 0x080000);
  gen_reset(0); // the board returns to the identity map on any reset
  EXPECT_EQ(bank_offset(0x00), 0);
  EXPECT_EQ(bank_offset(0x38), 0x380000);

  machine_clear();
  strcpy(rominfo.title_domestic, "SUPER STREET FIGHTER2");
  build_md(0x400000);
  ctrl_io_write_byte(0xA130F1, 3); // the first window keeps page 0
  EXPECT_EQ(bank_offset(0x00), 0);
  ctrl_io_write_byte(0xA130F3, 5);
  EXPECT_EQ(bank_offset(0x08), 0x280000);
  EXPECT_EQ(read8(0x080011), cpu_byte(0x280011));
}

TEST_F(Boards, PagesStayInsideTheMegaCdCartridgeSlot) {
  // a cartridge in the Mega CD's slot has less room behind its ROM area
  fill_rom(0x100000, HW_MEGA_CD);
  strcpy(rominfo.console_name, "SEGA SSF");
  md_cart_init();
  u32 room = CD_CART_SLOT_AREA - (u32)offsetof(md_cartridge, rom_area);
  for (u32 page : {15u, 16u, 17u, 19u, 30u, 0x7Eu}) {
    mapper_512k_w(0xA130F1, page);
    EXPECT_LE(bank_offset(0x07) + 0x10000, (long)room) << page;
  }
  // only the low 5 bits select: 0xFF is page 31, the battery RAM outside the slot
  mapper_512k_w(0xA130F1, 0xFF);
  EXPECT_EQ(m68k.bank_map[0x07].mem_base, sram.buffer + 0x70000);
  mapper_512k_w(0xA130F1, 15);
  EXPECT_EQ(bank_offset(0x00), 15 * 0x80000);
}

TEST_F(Boards, ComputedRegisterModes) {
  struct {
    u8 mode, value, expect;
  } rows[] = {{3, 0x01, 0x80}, {2, 0x12, 0x21}, {0, 0x81, 0x02}, {1, 0x81, 0x40}, {3, 0xC5, 0xA3}};
  build_row(0x4EB9, 0x5D8B);
  for (auto &r : rows) {
    write8(0x600003, r.mode);
    write8(0x600001, r.value);
    EXPECT_EQ(read8(0x600005), r.expect) << int(r.mode) << " " << int(r.value);
    // register 2 itself is recomputed after a write to it
    write8(0x600005, 0x77);
    EXPECT_EQ(read8(0x600005), r.expect);
  }
  // the registers repeat every 8 bytes through 0x6FFFFF
  EXPECT_EQ(read8(0x6ABCD5), read8(0x600005));
}

TEST_F(Boards, ThirtyTwoKilobyteBankComposition) {
  build_row(0x0000, 0x843C);
  md_cartridge &c = ext.md_cart;
  write8(0x700000, 0x05); // halves 5 and (4 | 1): both from 0x28000
  for (u32 i = 0; i < 0x10; i++) {
    ASSERT_EQ(bank_offset(i), (long)(ROM_AREA_BIOS8 + i * 0x10000));
    EXPECT_EQ(memcmp(c.rom_area + ROM_AREA_BIOS8 + i * 0x10000, c.rom_area + (0x28000 | (i << 16)), 0x8000), 0);
    EXPECT_EQ(memcmp(c.rom_area + ROM_AREA_BIOS8 + i * 0x10000 + 0x8000, c.rom_area + (0x28000 | (i << 16)), 0x8000),
              0);
  }
  write8(0x700000, 0x02); // halves 2 and 3
  EXPECT_EQ(read8(0x000010), cpu_byte(0x10010));
  EXPECT_EQ(read8(0x008010), cpu_byte(0x18010));
  EXPECT_EQ(read8(0x038010), cpu_byte(0x38010));
  write8(0x700000, 0);
  EXPECT_EQ(bank_offset(0x00), 0);
  EXPECT_EQ(bank_offset(0x0F), 0xF0000);
}

TEST_F(Boards, OneBankRepeatedOverTheFirstMegabyte) {
  build_row(0x9490, 0x8180);
  write8(0x400004, 0x5A);
  EXPECT_EQ(read8(0x400004), 0x5Au);
  EXPECT_EQ(ext.md_cart.hardware.reg_value[1], 0x5A);
  write8(0x600000, 0x13);
  for (u32 i = 0; i < 0x10; i++) EXPECT_EQ(bank_offset(i), 0x30000);
  EXPECT_EQ(bank_offset(0x10), 0x100000);
  write8(0x600000, 0);
  EXPECT_EQ(bank_offset(0x05), 0x50000);
}

TEST_F(Boards, CounterBuiltBitByBit) {
  build_row(0x0000, 0xC2F0);
  write16(0x400004, 1);
  write16(0x400008, 1);
  write16(0x400006, 0); // bit 0 of the data clear: no change
  write16(0x40000C, 1); // no register
  EXPECT_EQ(ext.md_cart.hardware.reg_value[0], 0x05);
  EXPECT_EQ(read16(0x400002), 4u);
  EXPECT_EQ(read8(0x400003), 4u);
  write16(0x400000, 0);
  EXPECT_EQ(read16(0x400002), 0xFFFFu);
}

TEST_F(Boards, RealtecBootCopiesUntilProgrammed) {
  build_row(0x0000, 0x06AB, 0x80000);
  for (u32 i = 0; i < 0x40; i++) ASSERT_EQ(bank_offset(i), ROM_AREA_UPMEM);
  EXPECT_EQ(read8(0x3F3456), cpu_byte(0x7E000 + 0x1456));
  write8(0x400000, 2); // no bank count yet: the boot copies stay
  EXPECT_EQ(bank_offset(0x00), ROM_AREA_UPMEM);
  write8(0x402000, 2); // four banks
  write8(0x404000, 1);
  write8(0x400000, 2); // base (2 << 3) | (1 << 1) = 18
  EXPECT_EQ(bank_offset(0x00), 18 * 0x10000);
  EXPECT_EQ(bank_offset(0x05), 19 * 0x10000);
  EXPECT_EQ(bank_offset(0x3F), 21 * 0x10000);
  write8(0x400002, 0); // other addresses are dropped
  EXPECT_EQ(bank_offset(0x00), 18 * 0x10000);
}

TEST_F(Boards, RadicaBankFromTheReadAddress) {
  build_row(0x0000, 0x2326);
  EXPECT_EQ(ctrl_io_read_word(0xA13004), 0xFFFFu);
  EXPECT_EQ(bank_offset(0x00), 0x20000);
  EXPECT_EQ(bank_offset(0x3F), 0x10000);
  gen_reset(0);
  EXPECT_EQ(bank_offset(0x00), 0);
}

TEST_F(Boards, WriteEnabledCartridgeSpace) {
  build_row(0x0000, 0xF9D1);
  write8(0x001234, 0x5A);
  EXPECT_EQ(read8(0x001234), cpu_byte(0x1234));
  ctrl_io_write_byte(0xA130F3, 0); // only $A130F1 counts
  write8(0x001234, 0x5A);
  EXPECT_EQ(read8(0x001234), cpu_byte(0x1234));
  ctrl_io_write_byte(0xA130F1, 0);
  write8(0x001234, 0x5A);
  write16(0x3F0000, 0xBEEF);
  EXPECT_EQ(read8(0x001234), 0x5Au);
  EXPECT_EQ(read16(0x3F0000), 0xBEEFu);
  ctrl_io_write_byte(0xA130F1, 1);
  write8(0x001234, 0);
  EXPECT_EQ(read8(0x001234), 0x5Au);
}

TEST_F(Boards, TopShooterButtonsAndSwappedBatteryRam) {
  build_row(0xFFFF, 0x3632, 0x100000);
  struct {
    u16 buttons;
    u8 r43, r45, r47, r49;
  } rows[] = {
      {0, 0xFF, 0xFF, 0xFF, 0xFF},
      {BTN_A | BTN_UP | BTN_RIGHT | BTN_C, 0x7F, 0xF7, 0xFC, 0xFE},
      {BTN_B | BTN_START | BTN_DOWN | BTN_LEFT, 0xCF, 0xEF, 0xFF, 0xFC},
  };
  for (auto &r : rows) {
    input.buttons[0] = r.buttons;
    EXPECT_EQ(read8(0x200043), r.r43);
    EXPECT_EQ(read8(0x200045), r.r45);
    EXPECT_EQ(read8(0x200047), r.r47);
    EXPECT_EQ(read8(0x200049), r.r49);
  }
  EXPECT_EQ(read8(0x200051), 0xA5u);
  write8(0x202001, 0x3C);
  EXPECT_EQ(sram.buffer[0x2000], 0x3C);
  EXPECT_EQ(read8(0x202001), 0x3Cu);
  write8(0x201001, 0x11); // below 0x202000: dropped
  EXPECT_EQ(sram.buffer[0x1000], 0xFF);
}

TEST_F(Boards, T5740PagesHeaderMirrorAndSpiLine) {
  strcpy(rominfo.serial_code, "GM T-5740");
  build_md(0x400000);
  EXPECT_EQ(sram.kind, SAVE_SPI_EEPROM);
  ctrl_io_write_byte(0xA13003, 0x12);
  ctrl_io_write_byte(0xA13005, 0x13);
  ctrl_io_write_byte(0xA13007, 0x04);
  ctrl_io_write_byte(0xA13001, 0x05); // dropped
  EXPECT_EQ(bank_offset(0x28), 0x100000);
  EXPECT_EQ(bank_offset(0x2F), 0x170000);
  EXPECT_EQ(bank_offset(0x30), 0x180000);
  EXPECT_EQ(bank_offset(0x38), 0x200000);
  EXPECT_EQ(bank_offset(0x00), 0);
  EXPECT_EQ(read8(0x018123), cpu_byte(0x000123));
  EXPECT_EQ(read8(0x010123), cpu_byte(0x010123));
  EXPECT_EQ(ctrl_io_read_byte(0xA13001), 1u); // SO idles high
  gen_reset(0);
  EXPECT_EQ(bank_offset(0x28), 0x280000);
}

TEST_F(Boards, Sf001Layouts) {
  strcpy(rominfo.rom_kind, "SF");
  strcpy(rominfo.serial_code, "SF-001");
  rominfo.header_checksum = 0x3E08; // battery RAM at 0x3C0001
  build_md(0x400000);
  EXPECT_EQ(sram.start_addr, 0x3C0001u);
  write8(0x000D00, 0x40); // another register: dropped
  EXPECT_EQ(m68k.bank_map[0x05].read_byte, nullptr);

  write8(0x000E00, 0x80);
  EXPECT_EQ(bank_offset(0x3B), 0x3B0000);
  EXPECT_EQ(m68k.bank_map[0x3C].mem_base, sram.buffer);
  EXPECT_EQ(m68k.bank_map[0x3F].write_byte, sram_write_byte);
  write8(0x3C0001, 0x42);
  EXPECT_EQ(sram.buffer[1], 0x42);

  write8(0x000E00, 0x40);
  EXPECT_EQ(m68k.bank_map[0x05].read_byte, m68k_read_bus_8);
  EXPECT_EQ(m68k.bank_map[0x00].write_byte, mapper_sf001_w);
  EXPECT_EQ(m68k.bank_map[0x3C].mem_base, ext.md_cart.rom_area + 0x3C0000);

  write8(0x000E00, 0x20); // linear ROM, then the register locks
  EXPECT_EQ(m68k.bank_map[0x05].read_byte, nullptr);
  EXPECT_EQ(read8(0x050011), cpu_byte(0x050011));
  write8(0x000E00, 0x40);
  EXPECT_EQ(m68k.bank_map[0x05].read_byte, nullptr);
}

TEST_F(Boards, Sf002MirrorsTheFirstTwoMegabytes) {
  strcpy(rominfo.rom_kind, "SF");
  strcpy(rominfo.serial_code, "SF-002");
  build_md(0x400000);
  write16(0x000000, 0x80);
  EXPECT_EQ(bank_offset(0x20), 0);
  EXPECT_EQ(bank_offset(0x3B), 0x1B0000);
  EXPECT_EQ(bank_offset(0x3C), 0x3C0000);
  write8(0x001234, 0);
  EXPECT_EQ(bank_offset(0x20), 0x200000);
}

TEST_F(Boards, Sf004PagesAndBatteryRam) {
  strcpy(rominfo.rom_kind, "SF");
  strcpy(rominfo.serial_code, "SF-004");
  build_md(0x200000);
  EXPECT_EQ(bank_offset(0x05), 0x10000); // 256 KB repeated
  EXPECT_EQ(m68k.bank_map[0x20].read_byte, m68k_read_bus_8);
  EXPECT_EQ(m68k.bank_map[0x30].read_byte, m68k_read_bus_8);

  write8(0x000F00, 0x20); // page 2 in repeat mode
  EXPECT_EQ(bank_offset(0x00), 0x80000);
  EXPECT_EQ(bank_offset(0x1F), 0xB0000);
  EXPECT_EQ(ctrl_io_read_byte(0xA13001), 0x20u);

  write8(0x000E00, 0xC0); // linear from the current page, unlocked
  EXPECT_EQ(bank_offset(0x13), 0x1B0000);
  EXPECT_EQ(m68k.bank_map[0x14].read_byte, m68k_read_bus_8);
  EXPECT_EQ(m68k.bank_map[0x00].read_byte, nullptr);
  write8(0x000F00, 0x10); // linear mode: banks 0x00-0x13 from page 1
  EXPECT_EQ(bank_offset(0x00), 0x40000);
  EXPECT_EQ(bank_offset(0x13), 0x170000);

  write8(0x000D00, 0x80);
  write8(0x200001, 0x77);
  EXPECT_EQ(sram.buffer[1], 0x77);
  write8(0x000D00, 0x00);
  EXPECT_EQ(m68k.bank_map[0x20].read_byte, m68k_read_bus_8);

  write8(0x000E00, 0x00); // repeat the current 256 KB, then lock
  EXPECT_EQ(bank_offset(0x05), 0x50000);
  EXPECT_EQ(bank_offset(0x04), 0x40000);
  EXPECT_EQ(m68k.bank_map[0x00].write_byte, m68k_unused_8_w);

  machine_clear();
  strcpy(rominfo.rom_kind, "SF");
  strcpy(rominfo.serial_code, "SF-004");
  build_md(0x200000);
  write8(0x000E00, 0xA0); // open bus over the first 2 MB, bases kept
  EXPECT_EQ(m68k.bank_map[0x1F].read_word, m68k_read_bus_16);
  EXPECT_EQ(bank_offset(0x05), 0x10000);
}

TEST_F(Boards, FlashIdFromTheThirdWriteToTheFourth) {
  strcpy(rominfo.rom_kind, "GM");
  strcpy(rominfo.serial_code, "00000000-42");
  build_md(0x100000);
  u32 rom0 = read16(0x000000);
  write16(0x000AAA, 0xAA);
  write16(0x000554, 0x55);
  EXPECT_EQ(read16(0x000000), rom0);
  write8(0x000AAB, 0x90);
  EXPECT_EQ(read16(0x000000), 0x0020u);
  EXPECT_EQ(read16(0x000002), 0x2257u);
  EXPECT_EQ(read16(0x000004), 0xFFFFu);
  EXPECT_EQ(read16(0x000008), 0x0020u);
  write16(0x000000, 0xF0);
  EXPECT_EQ(read16(0x000000), rom0);
  EXPECT_EQ(ext.md_cart.hardware.reg_value[0], 0);
}

TEST_F(Boards, Smw64ProtectionRegisters) {
  fill_rom(0x100000);
  rom_put16(0x08, 0x6000);
  rom_put16(0x0A, 0x01F6);
  rominfo.computed_checksum = 0xF894;
  gen_init();
  u8 *r = sram.buffer;
  EXPECT_EQ(bank_offset(0x0C), 0x40000);
  EXPECT_EQ(m68k.bank_map[0x20].read_byte, m68k_read_bus_8);
  EXPECT_EQ(bank_offset(0x60), 0xF0000);

  write16(0x610002, 0x00); // R2 (the registers start as 0xFF)
  write16(0x670000, 0x0C); // R5; R2 bit 7 clear: no switch
  EXPECT_EQ(bank_offset(0x60), 0xF0000);
  write16(0x610002, 0x80); // R2
  write16(0x670000, 0x0C);
  EXPECT_EQ(bank_offset(0x60), 0xB0000);
  EXPECT_EQ(bank_offset(0x68), 0xB0000);
  write16(0x600000, 7);
  write16(0x600002, 0x08);
  EXPECT_EQ(bank_offset(0x61), 0xA0000);
  EXPECT_EQ(bank_offset(0x69), 0xA0000);
  EXPECT_EQ(r[1], 0x08);

  write16(0x600000, 0); // R6 = (R1 ^ R6 ^ D) & 0xFE
  write16(0x600002, 0x35);
  EXPECT_EQ(r[6], (0x08 ^ 0xFF ^ 0x35) & 0xFE);
  EXPECT_EQ(read16(0x660000), r[6]);
  EXPECT_EQ(read16(0x660002), (u32)r[6] + 1);
  write16(0x600000, 1);
  write16(0x600002, 0x67);
  EXPECT_EQ(read16(0x660004), 0x66u);
  EXPECT_EQ(read16(0x660006), 0x67u);

  write16(0x640000, 0x5A);            // R3
  write16(0x640002, 0x0F);            // R4
  EXPECT_EQ(read16(0x670002), 0x25u); // NOT R3, low 7 bits
  EXPECT_EQ(read16(0x670000), 0xA5u);
  write16(0x670000, 0xE0); // R3 AND R4, and an even read updates R8
  EXPECT_EQ(read16(0x670000), 0x0Au);
  EXPECT_EQ(read16(0x660008), 0x3Cu);
  EXPECT_EQ(read16(0x66000E), 0x3Fu);
  write16(0x670000, 0x80); // bit 5 clear: R6 from R3 and R1
  read16(0x670000);
  EXPECT_EQ(r[6], ((0x5A << 1) ^ 0x67) & 0xFE);
  EXPECT_EQ(read16(0x640000), 0u);
  EXPECT_EQ(read16(0x6C0000), 0u);
}

} // namespace

namespace {

// Save-memory rows without the header's "RA" block: the checksum pair of
// 0x8104 and SF-001 without 0x3E08.
TEST(SaveMemoryRows, ChecksumAndSf001Rows) {
  struct row {
    const char *what, *kind, *serial;
    u16 header, computed;
    u32 start, end;
  } rows[] = {
      {"0x8104 with computed 0xAEAA", "GM", "T-00000", 0x8104, 0xAEAA, 0x400001, 0x40FFFF},
      {"0x8104 with computed 0x8DBA", "GM", "T-00000", 0x8104, 0x8DBA, 0x400001, 0x40FFFF},
      {"0x8104 with another computed sum: the size rule", "GM", "T-00000", 0x8104, 0x1234, 0x200000, 0x20FFFF},
      {"SF-001 without 0x3E08", "SF", "SF-001", 0x1111, 0x2222, 0x400001, 0x40FFFF},
      {"SF-001 with 0x3E08", "SF", "SF-001", 0x3E08, 0x2222, 0x3C0001, 0x3CFFFF},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.what);
    machine_clear();
    strcpy(rominfo.rom_kind, r.kind);
    strcpy(rominfo.serial_code, r.serial);
    rominfo.header_checksum = r.header;
    rominfo.computed_checksum = r.computed;
    build_md(0x200000);
    EXPECT_EQ(sram.enabled, 1);
    EXPECT_EQ(sram.present, 0);
    EXPECT_EQ(sram.kind, SAVE_SRAM);
    EXPECT_EQ(sram.start_addr, r.start);
    EXPECT_EQ(sram.end_addr, r.end);
  }
}

// T-172026 declares battery RAM inside its ROM space: all of banks
// 0x20-0x2F show the save buffer; another serial with the same header keeps
// its ROM there.
TEST(SaveMemoryRows, T172026BatteryRamOverTheRom) {
  for (const char *serial : {"T-172026", "T-172116", "T-999999"}) {
    SCOPED_TRACE(serial);
    machine_clear();
    strcpy(rominfo.serial_code, serial);
    fill_rom(0x400000);
    rom_put16(0x1B0, 0x5241);
    rom_put32(0x1B4, 0x200001);
    rom_put32(0x1B8, 0x203FFF);
    gen_init();
    ASSERT_EQ(sram.start_addr, 0x200001u);
    bool battery = serial[6] != '9';
    for (u32 bank : {0x20u, 0x27u, 0x2Fu}) {
      if (battery) {
        EXPECT_EQ(m68k.bank_map[bank].mem_base, sram.buffer) << bank;
        EXPECT_EQ(m68k.bank_map[bank].write_byte, sram_write_byte) << bank;
      } else {
        EXPECT_EQ(bank_offset(bank), (long)bank << 16) << bank;
      }
    }
    EXPECT_EQ(bank_offset(0x30), 0x300000);
    if (battery) {
      write8(0x2F0001, 0x5A); // every bank of the range mirrors the one buffer
      EXPECT_EQ(sram.buffer[1], 0x5A);
      EXPECT_EQ(read8(0x200001), 0x5Au);
      write16(0x250002, 0x1234);
      EXPECT_EQ(read16(0x200002), 0x1234u);
    }
  }
}

} // namespace

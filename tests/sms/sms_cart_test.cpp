// Slot selection, page layout and the bank registers of every mapper,
// driven through the Z80 data handlers the cartridge code installs.
#include <gtest/gtest.h>
#include <unistd.h>
#include <cstdio>
#include <string>
#include <vector>
#include "cart/eeprom_93c.h"
#include "host/fileio.h"
#include "sms_test_util.h"

using namespace sms_test;

namespace {

u8 rev8(u8 v) {
  u8 r = 0;
  for (int b = 0; b < 8; b++) r |= ((v >> b) & 1) << (7 - b);
  return r;
}

TEST(SmsCartLayout, ImageWithoutMapper) {
  // 32 KB, not in the database: no mapper, open bus above, writes lost.
  start_cart(HW_MASTER_SYSTEM_II, 0x8000);
  EXPECT_EQ(cart_rom.mapper, MAPPER_NONE);
  EXPECT_EQ(cart_rom.pages, 32);
  for (unsigned a = 0; a < 0x8000; a += 0x400) EXPECT_EQ(kb_at(a), (int)(a >> 10)) << a;
  for (unsigned a = 0x8000; a < 0xC000; a += 0x155) EXPECT_EQ(rd(a), 0xFF) << a;
  u8 before = rd(0x1234);
  wr(0x1234, (u8)~before);
  wr(0x9000, 0x12);
  EXPECT_EQ(rd(0x1234), before);
  EXPECT_EQ(rd(0x9000), 0xFF);
  EXPECT_EQ(rom()[0x1234], before);
  wr(0xC123, 0x5A);
  EXPECT_EQ(work_ram[0x0123], 0x5A);
}

TEST(SmsCartLayout, MapperChoiceBySize) {
  struct Case {
    u32 size;
    u8 mapper;
    u16 pages;
  };
  const Case cases[] = {
      {0x2000, MAPPER_NONE, 8},   {0xC000, MAPPER_NONE, 48},  {0xC001, MAPPER_SEGA, 4},
      {0x40000, MAPPER_SEGA, 16}, {0x40001, MAPPER_SEGA, 17},
  };
  for (const Case &c : cases) {
    start_cart(HW_MASTER_SYSTEM_II, c.size);
    EXPECT_EQ(cart_rom.mapper, c.mapper) << c.size;
    EXPECT_EQ(cart_rom.pages, c.pages) << c.size;
  }
  // 48 KB without a mapper shows its last 16 KB at 0x8000.
  start_cart(HW_MASTER_SYSTEM_II, 0xC000);
  for (unsigned a = 0x8000; a < 0xC000; a += 0x400) EXPECT_EQ(kb_at(a), (int)(a >> 10));
  // 8 KB repeats over 0x0000-0x7FFF, open bus above.
  start_cart(HW_MASTER_SYSTEM_II, 0x2000);
  for (unsigned a = 0; a < 0x8000; a += 0x400) EXPECT_EQ(kb_at(a), (int)((a >> 10) & 7));
  EXPECT_EQ(rd(0x8000), 0xFF);
}

TEST(SmsCartLayout, SystemRamMirrorPerConsole) {
  struct Case {
    u8 hw;
    unsigned repeat;
  };
  const Case cases[] = {{HW_SG1000, 0x400},         {HW_SG1000_II, 0x800},  {HW_MARK_III, 0x2000},
                        {HW_MASTER_SYSTEM, 0x2000}, {HW_GAME_GEAR, 0x2000}, {HW_MD_8BIT_MODE, 0x2000}};
  for (const Case &c : cases) {
    start_cart(c.hw, 0x8000);
    wr(0xC010, 0x77);
    for (unsigned a = 0xC010; a < 0x10000; a += 0x400) {
      bool mirror = ((a - 0xC010) % c.repeat) == 0;
      EXPECT_EQ(rd(a) == 0x77, mirror) << std::hex << (int)c.hw << " " << a;
    }
    EXPECT_EQ(work_ram[0x10], 0x77);
  }
  // The SG-1000 board with 8 KB of system RAM keeps 8 KB on any console.
  start_cart(HW_SG1000, 0x8000, MAPPER_SG_SYSRAM_8K);
  wr(0xC010, 0x66);
  EXPECT_EQ(rd(0xC410), work_ram[0x410]);
  EXPECT_EQ(rd(0xE010), 0x66);
}

TEST(SmsCartLayout, SgExtraRamBoards) {
  struct Case {
    int mapper;
    unsigned lo, hi;
    unsigned repeat;
  };
  const Case cases[] = {{MAPPER_SG_RAM_8K_LOW, 0x2000, 0x4000, 0x2000},
                        {MAPPER_SG_RAM_8K, 0x8000, 0xC000, 0x2000},
                        {MAPPER_SG_RAM_2K, 0x8000, 0xC000, 0x800}};
  for (const Case &c : cases) {
    start_cart(HW_SG1000, 0x8000, c.mapper);
    memset(work_ram + 0x2000, 0, 0x2000);
    wr(c.lo + 5, 0x42);
    EXPECT_EQ(work_ram[0x2005], 0x42) << c.mapper;
    for (unsigned a = c.lo + 5; a < c.hi; a += c.repeat) EXPECT_EQ(rd(a), 0x42) << c.mapper << " " << a;
  }
  // The low-RAM board still shows the image around its RAM.
  start_cart(HW_SG1000, 0x8000, MAPPER_SG_RAM_8K_LOW);
  EXPECT_EQ(kb_at(0x1C00), 7);
  EXPECT_EQ(kb_at(0x4000), 16);
}

TEST(SmsSegaMapper, SlotRegisters) {
  start_cart(HW_MASTER_SYSTEM_II, 0x20000); // 8 banks of 16 KB
  EXPECT_EQ(kb_at(0x0000), 0);
  EXPECT_EQ(kb_at(0x4000), 16);
  EXPECT_EQ(kb_at(0x8000), 32);
  struct Case {
    unsigned reg;
    u8 value;
    unsigned addr;
    int kb;
  };
  // clang-format off
  const Case cases[] = {
      {0xFFFD, 3, 0x0400, 3 * 16 + 1}, {0xFFFD, 3, 0x3C00, 3 * 16 + 15},
      {0xFFFE, 5, 0x4000, 5 * 16}, {0xFFFF, 7, 0xBC00, 7 * 16 + 15},
      {0xFFFF, 9, 0x8000, 1 * 16},  // bank numbers wrap at the image size
  };
  // clang-format on
  for (const Case &c : cases) {
    wr(c.reg, c.value);
    EXPECT_EQ(kb_at(c.addr), c.kb) << std::hex << c.reg << " " << (int)c.value;
    EXPECT_EQ(cart_rom.regs[c.reg & 3], c.value);
    EXPECT_EQ(work_ram[0x1FFC + (c.reg & 3)], c.value); // the RAM behind the register
  }
  // The first KB stays on the image's first KB.
  EXPECT_EQ(kb_at(0x0000), 0);
}

TEST(SmsSegaMapper, SaveRamWindow) {
  start_cart(HW_MASTER_SYSTEM_II, 0x20000);
  wr(0xFFFF, 2);
  wr(0xFFFC, 0x08);
  wr(0x8000, 0x11);
  wr(0xBFFF, 0x22);
  EXPECT_EQ(save_buffer()[0], 0x11);
  EXPECT_EQ(save_buffer()[0x3FFF], 0x22);
  wr(0xFFFF, 6); // stored only while save RAM is mapped
  EXPECT_EQ(cart_rom.regs[3], 6);
  EXPECT_EQ(rd(0x8000), 0x11);
  wr(0xFFFC, 0x0C); // second 16 KB
  wr(0x8001, 0x33);
  EXPECT_EQ(save_buffer()[0x4001], 0x33);
  wr(0xFFFC, 0x00);
  EXPECT_EQ(kb_at(0x8000), 6 * 16);
  wr(0xFFFC, 0x10); // save RAM over the system RAM
  EXPECT_EQ(rd(0xC000), 0x11);
  wr(0xC002, 0x44);
  EXPECT_EQ(save_buffer()[2], 0x44);
  wr(0xFFFC, 0x00);
  EXPECT_EQ(rd(0xC002), work_ram[2]);
}

TEST(SmsSegaMapper, ControlBitsShiftBanks) {
  start_cart(HW_MASTER_SYSTEM_II, 0x100000); // 64 banks
  struct Case {
    u8 control;
    u8 bank;
    int expect;
  };
  const Case cases[] = {{0, 5, 5}, {1, 5, 5 + 24}, {2, 5, 5 + 16}, {3, 5, 5 + 8}, {3, 60, (60 + 8) % 64}};
  for (const Case &c : cases) {
    wr(0xFFFC, c.control);
    wr(0xFFFE, c.bank);
    EXPECT_EQ(kb_at(0x4000) / 16, c.expect) << (int)c.control;
    wr(0xFFFF, c.bank);
    EXPECT_EQ(kb_at(0x8000) / 16, c.expect) << (int)c.control;
  }
  // The shift does not apply to the plain variant.
  start_cart(HW_MASTER_SYSTEM_II, 0x100000, MAPPER_SEGA_X);
  wr(0xFFFC, 1);
  wr(0xFFFE, 5);
  EXPECT_EQ(kb_at(0x4000) / 16, 5);
}

TEST(SmsOtherMappers, SixteenKilobyteBoards) {
  struct Case {
    int mapper;
    unsigned addr;
    u8 value;
    unsigned check;
    int kb;
    bool ram_written;
  };
  // clang-format off
  const Case cases[] = {
      {MAPPER_CODIES, 0x0000, 3, 0x0000, 48, false},  // page 0 follows the bank
      {MAPPER_CODIES, 0x4000, 4, 0x4000, 64, false},
      {MAPPER_CODIES, 0x8000, 5, 0xA000, 88, false},
      {MAPPER_MULTI_16K, 0x3FFE, 2, 0x0000, 32, false},
      {MAPPER_MULTI_16K, 0x7FFF, 6, 0x7C00, 111, false},
      {MAPPER_KOREA, 0xA000, 7, 0x8000, 112, false},
      {MAPPER_KOREA_16K, 0x4000, 3, 0x4000, 48, false},
      {MAPPER_KOREA_16K, 0x8000, 4, 0x8000, 64, false},
      {MAPPER_KOREA_16K, 0xFFFE, 5, 0x4000, 80, true},
      {MAPPER_SEGA_93C46, 0xFFFE, 2, 0x4000, 32, true},
  };
  // clang-format on
  for (const Case &c : cases) {
    start_cart(HW_MASTER_SYSTEM_II, 0x20000, c.mapper);
    wr(c.addr, c.value);
    EXPECT_EQ(kb_at(c.check), c.kb) << c.mapper << " " << std::hex << c.addr;
    if (c.addr >= 0xC000) {
      EXPECT_EQ(work_ram[c.addr & 0x1FFF] == c.value, c.ram_written) << c.mapper;
    }
  }
  // Start banks: 0, 1, 0 for these boards (0x8000 shows bank 0).
  start_cart(HW_MASTER_SYSTEM_II, 0x20000, MAPPER_CODIES);
  EXPECT_EQ(kb_at(0x4000), 16);
  EXPECT_EQ(kb_at(0x8000), 0);
  // The multi-game board adds the slot 0 register's bits 4-5 to slot 2.
  start_cart(HW_MASTER_SYSTEM_II, 0x100000, MAPPER_MULTI_16K);
  wr(0x3FFE, 0x20);
  wr(0xBFFF, 0x03);
  EXPECT_EQ(kb_at(0x8000) / 16, 0x23);
  // Mappers without a register at 0xFFFC-0xFFFF leave those to RAM.
  start_cart(HW_MASTER_SYSTEM_II, 0x20000, MAPPER_KOREA);
  wr(0xFFFF, 3);
  EXPECT_EQ(kb_at(0x8000), 0);
  EXPECT_EQ(work_ram[0x1FFF], 3);
}

TEST(SmsOtherMappers, CodemastersCartridgeRam) {
  start_cart(HW_MASTER_SYSTEM_II, 0x20000, MAPPER_CODIES);
  wr(0x8000, 6);
  wr(0x4000, 0x81); // bank 1 and the on-cartridge RAM at 0xA000
  EXPECT_EQ(kb_at(0x4000), 16);
  EXPECT_EQ(kb_at(0x8000), 96);
  wr(0xA010, 0x5C);
  EXPECT_EQ(save_buffer()[0x2010], 0x5C);
  EXPECT_EQ(rd(0xA010), 0x5C);
  wr(0x8000, 2); // slot 2 leaves the RAM in place
  EXPECT_EQ(kb_at(0x8000), 32);
  EXPECT_EQ(rd(0xA010), 0x5C);
  wr(0x4000, 0x01);
  EXPECT_EQ(kb_at(0xA000), 40);
}

TEST(SmsOtherMappers, EightKilobyteBoards) {
  struct Case {
    int mapper;
    unsigned addr;
    u8 value;
    unsigned check;
    int kb;
  };
  // clang-format off
  const Case cases[] = {
      {MAPPER_MSX, 0x0000, 3, 0x8000, 24}, {MAPPER_MSX, 0x0001, 4, 0xA000, 32},
      {MAPPER_MSX, 0x0002, 5, 0x4000, 40}, {MAPPER_MSX, 0x0003, 6, 0x6000, 48},
      {MAPPER_KOREA_8K, 0x8000, 3, 0x8000, 24}, {MAPPER_KOREA_8K, 0xA000, 4, 0xA000, 32},
      {MAPPER_KOREA_8K, 0x4000, 5, 0x4000, 40}, {MAPPER_KOREA_8K, 0x6000, 6, 0x6000, 48},
      {MAPPER_KOREA_8K, 0xFFFE, 3, 0x6000, 56}, {MAPPER_KOREA_8K, 0xFFFF, 2, 0xA000, 40},
  };
  // clang-format on
  for (const Case &c : cases) {
    start_cart(HW_MASTER_SYSTEM_II, 0x20000, c.mapper);
    wr(c.addr, c.value);
    EXPECT_EQ(kb_at(c.check), c.kb) << c.mapper << " " << std::hex << c.addr;
  }
  // Start banks are all 0; the low-fixed variant shows the image's
  // 8 KB at 0x1E000 at 0x0000-0x1FFF.
  start_cart(HW_MASTER_SYSTEM_II, 0x20000, MAPPER_MSX);
  EXPECT_EQ(kb_at(0x8000), 0);
  EXPECT_EQ(kb_at(0x0000), 0);
  start_cart(HW_MASTER_SYSTEM_II, 0x20000, MAPPER_MSX_FIXED_LOW);
  EXPECT_EQ(kb_at(0x0000), 120);
  EXPECT_EQ(kb_at(0x1C00), 127);
}

TEST(SmsOtherMappers, KoreanBitReversal) {
  start_cart(HW_MASTER_SYSTEM_II, 0x100000, MAPPER_KOREA_8K);
  wr(0x4000, 0x81); // bank 1 with bit 7: 0x4000-0x7FFF read reversed
  u8 raw = rom()[0x81 * 0x2000 % 0x100000 + 0x10];
  EXPECT_EQ(rd(0x4010), rev8(raw));
  EXPECT_EQ(rd(0x8010), rom()[0x10]);
  wr(0x8000, 0x80);
  EXPECT_EQ(rd(0x8010), rev8(rom()[0x10]));
}

TEST(SmsOtherMappers, ThirtyTwoKilobyteBoard) {
  start_cart(HW_MASTER_SYSTEM_II, 0x40000, MAPPER_MULTI_32K);
  EXPECT_EQ(kb_at(0x0000), 0);
  EXPECT_EQ(kb_at(0x8000), 0);
  wr(0xFFFF, 3);
  EXPECT_EQ(kb_at(0x0000), 96);
  EXPECT_EQ(kb_at(0x7C00), 127);
  EXPECT_EQ(kb_at(0x8000), 96);
  EXPECT_EQ(kb_at(0xBC00), 111);
  EXPECT_EQ(work_ram[0x1FFF], 3);
}

TEST(SmsOtherMappers, EepromHook) {
  start_cart(HW_GAME_GEAR, 0x20000, MAPPER_SEGA_93C46);
  sms_cart_reset();
  u8 rom_byte = rom()[0]; // bank 0 at 0x8000 after reset
  EXPECT_EQ(rd(0x8000), rom_byte);
  wr(0xFFFC, 0x08); // switch the chip in
  EXPECT_TRUE(eeprom_93c.enabled);
  EXPECT_EQ(cart_rom.regs[0], 0); // no control register on this board
  wr(0x8000, 0x04);               // select the chip
  EXPECT_EQ(eeprom_93c.cs, 1);
  EXPECT_EQ(rd(0x8000), eeprom_93c_read());
  EXPECT_EQ(rd(0x8000) & 0x06, 0x06);
  wr(0xFFFC, 0x80); // restart and switch out
  EXPECT_FALSE(eeprom_93c.enabled);
  EXPECT_EQ(rd(0x8000), rom_byte);
  wr(0xFFFC, 0x88); // restart and switch in with one write
  EXPECT_TRUE(eeprom_93c.enabled);
  EXPECT_EQ(eeprom_93c.state, (u32)MW_WAIT_START);
  wr(0xFFFC, 0x00);
  wr(0xFFFF, 3);
  EXPECT_EQ(kb_at(0x8000), 48);
}

// A Master System with a 128 KB cartridge and a BIOS image tagged 0xB1.
void start_with_bios(u32 size, u8 mapper, u16 pages, bool keep_cart) {
  start_cart(HW_MASTER_SYSTEM, 0x20000);
  fill_tagged(bios_area(), size, 0xB1);
  bios_rom.mapper = mapper;
  bios_rom.pages = pages;
  if (!keep_cart) cart_rom.pages = 0;
  sms_cart_reset();
}

TEST(SmsSlots, BiosStartsAndHandsOver) {
  // An 8 KB BIOS (no mapper) with an empty cartridge slot.
  start_with_bios(0x2000, MAPPER_NONE, 8, false);
  EXPECT_EQ(io_reg[14], 0xE0);
  EXPECT_EQ(slot.rom_base, bios_area());
  EXPECT_EQ(rd(2), 0xB1);
  EXPECT_EQ(rd(0x4002), 0xB1); // 8 KB repeated
  sms_cart_switch((u8)~0xA8);  // cartridge enabled, but the slot is empty
  EXPECT_EQ(rd(2), 0xFF);
  EXPECT_EQ(rd(0x4002), 0xFF);
  sms_cart_switch((u8)~0xE0);
  EXPECT_EQ(rd(2), 0xB1);

  // With the keep-cartridge choice the BIOS hands over to the image.
  cart_rom.pages = 8;
  sms_cart_switch((u8)~0xA8);
  EXPECT_EQ(rd(2), 0xCA);
  EXPECT_EQ(kb_at(0x4000), 16);
}

TEST(SmsSlots, BanksPersistAcrossSlotChanges) {
  start_with_bios(0x20000, MAPPER_SEGA, 8, true);
  wr(0xFFFE, 3);
  EXPECT_EQ(rd(0x4002), 0xB1);
  EXPECT_EQ(kb_at(0x4000), 48);
  sms_cart_switch((u8)~0xA8);
  EXPECT_EQ(rd(0x4002), 0xCA);
  EXPECT_EQ(kb_at(0x4000), 16);
  wr(0xFFFE, 5);
  sms_cart_switch((u8)~0xE0);
  EXPECT_EQ(kb_at(0x4000), 48);
  sms_cart_switch((u8)~0xA8);
  EXPECT_EQ(kb_at(0x4000), 80);
  // Both slots disabled: open bus below 0xC000, RAM above.
  sms_cart_switch((u8)~0xE8);
  EXPECT_EQ(rd(0x0002), 0xFF);
  EXPECT_EQ(rd(0xA000), 0xFF);
  wr(0xC000, 9);
  EXPECT_EQ(rd(0xC000), 9);
}

TEST(SmsSlots, OnePageBios) {
  start_with_bios(0x400, MAPPER_NONE, 1, true);
  EXPECT_EQ(io_reg[14], 0xE0);
  EXPECT_EQ(z80_readmap[0][2], 0xB1); // fetches see the BIOS at 0x0000
  EXPECT_EQ(kb_at(0x4000), 16);       // the cartridge elsewhere
  sms_cart_switch((u8)~0xA8);
  EXPECT_EQ(z80_readmap[0][2], 0xCA);
  sms_cart_switch((u8)~0xE0); // BIOS only
  EXPECT_EQ(z80_readmap[0][2], 0xB1);
}

TEST(SmsSlots, ProgramTakesBiosSlotWithoutBios) {
  start_cart(HW_MASTER_SYSTEM, 0x20000);
  EXPECT_EQ(io_reg[14], 0xA8);
  EXPECT_EQ(work_ram[0], 0xA8);
  wr(0xFFFE, 4);
  sms_cart_switch((u8)~0xE0); // cartridge off, BIOS on: the image moves over
  EXPECT_EQ(cart_rom.pages, 0);
  EXPECT_EQ(bios_rom.pages, 8);
  EXPECT_EQ(bios_rom.regs[2], 4);
  EXPECT_EQ(kb_at(0x4000), 64);
  EXPECT_EQ(0, memcmp(bios_area(), rom(), 0x20000));
  sms_cart_switch((u8)~0xA8); // the cartridge slot is empty now
  EXPECT_EQ(rd(0x0002), 0xFF);
  sms_cart_switch((u8)~0xE0);
  EXPECT_EQ(rd(0x0002), 0xCA);
  EXPECT_EQ(kb_at(0x4000), 64);
}

TEST(SmsSlots, ContextBlock) {
  start_cart(HW_MASTER_SYSTEM_II, 0x40000);
  wr(0xFFFD, 1);
  wr(0xFFFE, 9);
  wr(0xFFFF, 14);
  u8 block[8] = {0};
  EXPECT_EQ(sms_cart_context_save(block), 4);
  const u8 expect[4] = {0, 1, 9, 14};
  EXPECT_EQ(0, memcmp(block, expect, 4));
  sms_cart_reset();
  EXPECT_EQ(kb_at(0x4000), 16);
  EXPECT_EQ(sms_cart_context_load(block), 4);
  sms_cart_switch((u8)~io_reg[14]);
  EXPECT_EQ(kb_at(0x0400), 17);
  EXPECT_EQ(kb_at(0x4000), 9 * 16);
  EXPECT_EQ(kb_at(0x8000), 14 * 16);
}

TEST(SmsSlots, StartValues) {
  struct Case {
    int mapper;
    u8 regs[4];
  };
  // clang-format off
  const Case cases[] = {{MAPPER_SEGA, {0, 0, 1, 2}},  {MAPPER_SEGA_X, {0, 0, 1, 2}},
                        {MAPPER_CODIES, {0, 0, 1, 0}}, {MAPPER_MULTI_32K, {0, 0, 1, 0}},
                        {MAPPER_KOREA_8K, {0, 0, 0, 0}}, {MAPPER_MSX_FIXED_LOW, {0, 0, 0, 0}},
                        {MAPPER_NONE, {0, 0, 1, 0}}};
  // clang-format on
  for (const Case &c : cases) {
    start_cart(HW_MASTER_SYSTEM_II, 0x20000, c.mapper);
    memset(cart_rom.regs, 0x55, 4);
    sms_cart_reset();
    EXPECT_EQ(0, memcmp(cart_rom.regs, c.regs, 4)) << c.mapper;
    const u8 bios_start[4] = {0, 0, 1, 2};
    EXPECT_EQ(0, memcmp(bios_rom.regs, bios_start, 4));
  }
}

TEST(SmsSaveMemory, NoBufferMeansNoSaveMemory) {
  // An image that covers the save buffer's place (a large image under a
  // forced 8-bit console) leaves no buffer; the cartridge must not claim
  // save memory, map a missing buffer or write into the image.
  reset_machine_globals(HW_MASTER_SYSTEM_II);
  ext.md_cart.rom_size = 0x900000;
  fill_tagged(rom(), 0x900000, 0xCA);
  sram.buffer = nullptr;
  sram.enabled = 1;
  sms_cart_init();
  ASSERT_EQ(sram.buffer, nullptr);
  EXPECT_EQ(sram.enabled, 0);
  sms_cart_reset();
  wr(0xFFFC, 0x18);
  EXPECT_EQ(rd(0x8000), 0xFF);
  EXPECT_EQ(rd(0xC000), 0xFF);
  wr(0x8000, 1);
  wr(0xFFFC, 0x00);
  EXPECT_EQ(kb_at(0x8000), 32);
  // Lost writes and the open-bus page stay out of the image.
  std::vector<u8> expect(0x900000);
  fill_tagged(expect.data(), 0x900000, 0xCA);
  wr(0x4010, 0x99);
  EXPECT_EQ(0, memcmp(rom() + 0x500000, expect.data() + 0x500000, 0x20000));
  EXPECT_EQ(rom()[0x4010], expect[0x4010]);
}

} // namespace

namespace {

// The boot-ROM option with a BIOS file in the system directory.
class SmsBiosFile : public testing::Test {
 protected:
  std::string path = "/tmp/vantrel_sms_bios_" + std::to_string(getpid()) + ".sms";
  void TearDown() override { remove(path.c_str()); }

  void start_with_bios_file(u32 bios_size, u8 bios_flags) {
    std::vector<u8> bios(bios_size);
    fill_tagged(bios.data(), bios_size, 0xB1);
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fwrite(bios.data(), 1, bios.size(), f);
    fclose(f);
    snprintf(MS_BIOS_US, sizeof(MS_BIOS_US), "%s", path.c_str());
    reset_machine_globals(HW_MASTER_SYSTEM);
    config.bios_flags = bios_flags;
    ext.md_cart.rom_size = 0x20000;
    fill_tagged(rom(), 0x20000, 0xCA);
    sms_cart_init();
    attach_save_buffer();
    sms_cart_reset();
  }
};

TEST_F(SmsBiosFile, SmallBiosStartsWithEmptyCartridgeSlot) {
  start_with_bios_file(0x2000, CONFIG_BIOS_ENABLE);
  EXPECT_EQ(system_bios & BIOS_MS, BIOS_MS);
  EXPECT_EQ(bios_rom.mapper, MAPPER_NONE);
  EXPECT_EQ(bios_rom.pages, 8);
  EXPECT_EQ(cart_rom.pages, 0);
  EXPECT_EQ(io_reg[14], 0xE0);
  EXPECT_EQ(rd(2), 0xB1);
  sms_cart_switch((u8)~0xA8);
  EXPECT_EQ(rd(2), 0xFF); // nothing in the cartridge slot
}

TEST_F(SmsBiosFile, KeepCartridgeAndLargeBios) {
  start_with_bios_file(0x20000, CONFIG_BIOS_ENABLE | CONFIG_BIOS_CART_SLOT);
  EXPECT_EQ(bios_rom.mapper, MAPPER_SEGA);
  EXPECT_EQ(bios_rom.pages, 8);
  EXPECT_EQ(cart_rom.pages, 8);
  EXPECT_EQ(rd(2), 0xB1);
  wr(0xFFFF, 5);
  EXPECT_EQ(kb_at(0x8000), 80);
  sms_cart_switch((u8)~0xA8);
  EXPECT_EQ(rd(2), 0xCA);
  // Loaded already: the next set-up keeps the BIOS slot as it is.
  sms_cart_init();
  EXPECT_EQ(bios_rom.pages, 8);
  // The option off forgets the BIOS.
  config.bios_flags = 0;
  sms_cart_init();
  EXPECT_EQ(bios_rom.pages, 0);
  EXPECT_EQ(system_bios & 0x60, 0);
}

} // namespace

// Cheat codes: decoding per format, the table, ROM patches and their undo,
// 8-bit bank switches, RAM writes.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "host/cheats.h"
#include "core/system.h"
#include "core/genesis.h"
#include "cart/md_cart.h"
#include "cart/sms_cart.h"
#include "z80/z80.h"
#include "m68k/m68k.h"
#include "state_host.h"

namespace {

struct decode_case {
  const char *code;
  bool valid;
  u32 address;
  u16 data;
  u16 reference;
};

void check_decodes(const std::vector<decode_case> &cases, int md) {
  for (const decode_case &c : cases) {
    cheat_code out = {0xDEAD, 0xBEEF, 0xFACE};
    bool ok = decode_cheat(c.code, md, &out);
    EXPECT_EQ(ok, c.valid) << c.code;
    if (!ok || !c.valid) continue;
    EXPECT_EQ(out.address, c.address) << c.code;
    EXPECT_EQ(out.data, c.data) << c.code;
    EXPECT_EQ(out.reference, c.reference) << c.code;
  }
}

} // namespace

// Game Genie symbols one at a time (A = 0, B = 1, C = 2, E = 4, J = 8,
// T = 16, 9 = 31) show where each bit of address and value comes from.
TEST(CheatDecode, MegaDriveCodes) {
  check_decodes(
      {
          {"AAAA-AAAA", true, 0x000000, 0x0000, 0},
          {"9999-9999", true, 0xFFFFFF, 0xFFFF, 0},
          {"BAAA-AAAA", true, 0x000000, 0x0008, 0}, // s0 -> value bits 3-7
          {"AEAA-AAAA", true, 0x000000, 0x0001, 0}, // s1 bits 2-4 -> value bits 0-2
          {"ABAA-AAAA", true, 0x004000, 0x0000, 0}, // s1 bits 0-1 -> address bits 14-15
          {"AABA-AAAA", true, 0x000200, 0x0000, 0}, // s2 -> address bits 9-13
          {"AAAT-AAAA", true, 0x000100, 0x0000, 0}, // s3 bit 4 -> address bit 8
          {"AAAB-AAAA", true, 0x100000, 0x0000, 0}, // s3 bits 0-3 -> address bits 20-23
          {"AAAA-BAAA", true, 0x000000, 0x1000, 0}, // s4 bit 0 -> value bit 12
          {"AAAA-CAAA", true, 0x010000, 0x0000, 0}, // s4 bits 1-4 -> address bits 16-19
          {"AAAA-ABAA", true, 0x000000, 0x8000, 0}, // s5 bit 0 -> value bit 15
          {"AAAA-ACAA", true, 0x000000, 0x0100, 0}, // s5 bits 1-4 -> value bits 8-11
          {"AAAA-AAJA", true, 0x000000, 0x2000, 0}, // s6 bits 3-4 -> value bits 13-14
          {"AAAA-AABA", true, 0x000020, 0x0000, 0}, // s6 bits 0-2 -> address bits 5-7
          {"AAAA-AAAB", true, 0x000001, 0x0000, 0}, // s7 -> address bits 0-4
          {"AAAA-AAAA-EXTRA", true, 0, 0, 0},       // characters after the ninth not read
          {"AAAI-AAAA", false, 0, 0, 0},            // I and O are not symbols
          {"AAAA-AOAA", false, 0, 0, 0},
          {"aaaa-aaaa", false, 0, 0, 0},
          {"AAAA-AAA", false, 0, 0, 0},             // too short
          {"FF0000:12", true, 0xFF0000, 0x1200, 0}, // value filled from the top nibble
          {"FF0001:0012", true, 0xFF0001, 0x0012, 0},
          {"0012AB:FFFF", true, 0x0012AB, 0xFFFF, 0},
          {"FF0000:1G34", true, 0xFF0000, 0x1000, 0}, // the first non-digit ends the value
          {"FF00G0:1234", false, 0, 0, 0},
          {"ff0000:1234", false, 0, 0, 0}, // upper case digits only
          {"FF0000-1234", false, 0, 0, 0}, // no format
          {"", false, 0, 0, 0},
      },
      1);
}

TEST(CheatDecode, EightBitCodes) {
  check_decodes(
      {
          {"3A0-1BF", true, 0x001B, 0x3A, 0}, // Game Genie, address nibble F inverted
          {"3A0-1B7", true, 0x801B, 0x3A, 0},
          {"00A-B7E-1Z2", true, 0x1AB7, 0x00, 0x3E}, // reference 0x12 ror 2 ^ 0xBA; H not read
          {"00A-B7E-", false, 0, 0, 0},              // reference digits missing
          {"00A-B7E-1Z", false, 0, 0, 0},
          {"0G0-1BF", false, 0, 0, 0},
          {"1234:56", true, 0x1234, 0x56, 0},   // raw
          {"C000:05", true, 0xFF0000, 0x05, 0}, // console RAM
          {"E123:FF", true, 0xFF0123, 0xFF, 0}, // its mirror
          {"XY12-3456", true, 0x1234, 0x56, 0}, // Pro Action Replay, first two not read
          {"00C0-1234", true, 0xFF0012, 0x34, 0},
          {"AB1234:CD", true, 0x1234, 0xCD, 0xAB}, // raw with reference
          {"12G4:56", false, 0, 0, 0},
          {"1234:5", false, 0, 0, 0},
          {"12345678", false, 0, 0, 0},
          {"c000:05", false, 0, 0, 0},
      },
      0);
}

// ---------------------------------------------------------------------------
// Tables and patches on a bare machine: the ROM image and the Z80's pages.

namespace {

u8 rom_byte_pattern(u32 i) { return (u8)(i * 7 + (i >> 10)); }
u8 scratch_page[0x400];

class CheatMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    cheat_reset();
    memset(work_ram, 0, sizeof(work_ram));
  }
  void TearDown() override { cheat_reset(); }

  void md(u32 size) {
    system_hw = HW_MEGA_DRIVE;
    ext.md_cart.rom_size = size;
    for (u32 i = 0; i < size; i += 2) rom_word(i) = (u16)(0x1000 + i);
  }
  u16 &rom_word(u32 a) { return *(u16 *)(ext.md_cart.rom_area + a); }

  // 8-bit cartridge: pages 0-31 show the image's first 32 KB, 32-47 the
  // 16 KB bank given, 48-63 system RAM.
  void sms(u32 size, u32 bank) {
    system_hw = HW_MASTER_SYSTEM;
    ext.md_cart.rom_size = size;
    for (u32 i = 0; i < size; i++) ext.md_cart.rom_area[i] = rom_byte_pattern(i);
    for (int p = 0; p < 32; p++) map(p, ext.md_cart.rom_area + p * 0x400);
    map_bank(bank);
    for (int p = 48; p < 64; p++) z80_readmap[p] = z80_writemap[p] = work_ram + (p & 7) * 0x400;
  }
  void map(int page, u8 *at) {
    z80_readmap[page] = at;
    z80_writemap[page] = scratch_page;
  }
  void map_bank(u32 bank) {
    for (int p = 0; p < 16; p++) map(32 + p, rom(bank * 0x4000 + p * 0x400));
  }
  u8 *rom(u32 a) { return ext.md_cart.rom_area + a; }
};

} // namespace

TEST_F(CheatMachine, MegaDriveRomCodeOnAndOff) {
  md(0x20000);
  cheat_set(0, true, "000100:ABCD");
  ASSERT_EQ(maxcheats, 1);
  EXPECT_EQ(rom_word(0x100), 0xABCD);
  EXPECT_EQ(cheatlist[0].old_value, 0x1100);
  EXPECT_EQ(maxRAMcheats + maxROMcheats, 0); // Mega Drive ROM codes stay off both lists

  // the same code again, disabled: still one entry, the ROM word back
  cheat_set(0, false, "000100:ABCD");
  EXPECT_EQ(maxcheats, 1);
  EXPECT_EQ(cheatlist[0].enable, 0);
  EXPECT_EQ(rom_word(0x100), 0x1100);

  // an odd address patches its word
  cheat_set(0, true, "000203:5555");
  EXPECT_EQ(rom_word(0x202), 0x5555);
  // outside the image and outside RAM: kept, never applied
  cheat_set(0, true, "300000:7777");
  EXPECT_EQ(maxcheats, 3);
  EXPECT_EQ(maxRAMcheats, 0);
  cheat_reset();
  EXPECT_EQ(rom_word(0x202), 0x1202);
  EXPECT_EQ(maxcheats, 0);
}

TEST_F(CheatMachine, TwoCodesOnOneWordUndoToTheOriginal) {
  md(0x10000);
  cheat_set(0, true, "000040:1111+000040:2222");
  EXPECT_EQ(rom_word(0x40), 0x2222);
  cheat_set(0, true, "000080:3333"); // the first two come off and go on again
  EXPECT_EQ(rom_word(0x40), 0x2222);
  cheat_reset();
  EXPECT_EQ(rom_word(0x40), 0x1040);
  EXPECT_EQ(rom_word(0x80), 0x1080);
}

TEST_F(CheatMachine, CodeListsKeepTheValidCodes) {
  md(0x10000);
  cheat_set(0, true, "000100:1111+AAAI-AAAA+FF0000:12+junk+9999-9999");
  EXPECT_EQ(maxcheats, 3);
  EXPECT_EQ(maxRAMcheats, 2); // FF0000 and FFFFFF
  cheat_set(0, true, nullptr);
  EXPECT_EQ(maxcheats, 3);

  // at most 150 entries
  cheat_reset();
  for (int i = 0; i < 160; i++) {
    char code[16];
    snprintf(code, sizeof(code), "FF%04X:%04X", i * 2, i + 0x100);
    cheat_set((unsigned)i, true, code);
  }
  EXPECT_EQ(maxcheats, MAX_CHEATS);
  EXPECT_EQ(maxRAMcheats, MAX_CHEATS);

  // only the first 255 characters of a text count
  cheat_reset();
  std::string text(250, 'x');
  text += "+FF0000:1234";
  cheat_set(0, true, text.c_str());
  EXPECT_EQ(maxcheats, 0);
}

// Values above 0xFF are words at the even address; smaller ones are one
// byte at the storage offset of the address (work RAM holds host-order
// words, so FF0001 lands on the byte of 68000 address FF0000).
TEST_F(CheatMachine, MegaDriveRamCodes) {
  md(0x10000);
  cheat_set(0, true, "FF0000:12+FF1235:ABCD+FF0011:0012");
  RAMCheatUpdate();
  u16 w;
  memcpy(&w, work_ram, 2);
  EXPECT_EQ(w, 0x1200);
  memcpy(&w, work_ram + 0x1234, 2);
  EXPECT_EQ(w, 0xABCD);
  EXPECT_EQ(work_ram[0x11], 0x12);
  EXPECT_EQ(work_ram[0x10], 0x00);
  // written again every frame
  work_ram[0] = work_ram[1] = 0;
  RAMCheatUpdate();
  memcpy(&w, work_ram, 2);
  EXPECT_EQ(w, 0x1200);
  // disabled: no longer written
  cheat_set(0, false, "FF0000:12");
  work_ram[0] = work_ram[1] = 0;
  RAMCheatUpdate();
  EXPECT_EQ(work_ram[0] | work_ram[1], 0);
}

TEST_F(CheatMachine, EightBitRamCodes) {
  sms(0x20000, 2);
  cheat_set(0, true, "C000:05+DFFF:07+FFFF:09");
  EXPECT_EQ(maxRAMcheats, 3);
  RAMCheatUpdate();
  EXPECT_EQ(work_ram[0], 5);
  EXPECT_EQ(work_ram[0x1FFF], 7); // FFFF mirrors DFFF; the first code is written last
}

// A code without a reference patches what is mapped and gives back exactly
// the byte it replaced.
TEST_F(CheatMachine, EightBitCodeWithoutReferenceRestoresTheRom) {
  sms(0x20000, 2);
  u8 before = *rom(0x0123);
  cheat_set(0, true, "0123:45");
  EXPECT_EQ(maxROMcheats, 1);
  EXPECT_EQ(*rom(0x0123), 0x45);
  EXPECT_EQ(z80_readmap[0][0x123], 0x45);
  cheat_set(0, false, "0123:45");
  EXPECT_EQ(*rom(0x0123), before);
  EXPECT_EQ(maxROMcheats, 0);
}

// A reference that the mapped byte does not match: the code applies once a
// bank switch brings a matching byte into view, and comes off the bank
// when it leaves.
TEST_F(CheatMachine, EightBitReferenceFollowsBankSwitches) {
  sms(0x20000, 2);
  u32 in5 = 5 * 0x4000 + 0x0321, in2 = 2 * 0x4000 + 0x0321;
  u8 ref = *rom(in5);
  ASSERT_NE(ref, *rom(in2));
  u8 bank2_byte = *rom(in2);
  char code[16];
  snprintf(code, sizeof(code), "%02X8321:5A", ref);
  cheat_set(0, true, code);
  EXPECT_EQ(maxROMcheats, 1);
  EXPECT_EQ(*rom(in2), bank2_byte);
  EXPECT_EQ(cheatlist[0].patched_byte, nullptr);

  map_bank(5);
  ROMCheatUpdate();
  EXPECT_EQ(*rom(in5), 0x5A);
  EXPECT_EQ(z80_readmap[32][0x321], 0x5A);

  map_bank(2);
  ROMCheatUpdate();
  EXPECT_EQ(*rom(in5), ref);
  EXPECT_EQ(*rom(in2), bank2_byte);
}

// Two codes on one address, the second matching what the first wrote: the
// byte that was there before comes back, also after bank-switch updates.
TEST_F(CheatMachine, EightBitStackedCodesUndoInReverse) {
  sms(0x20000, 2);
  u8 orig = *rom(0x0201);
  ASSERT_NE(orig, 0);
  char code[32];
  snprintf(code, sizeof(code), "%02X0201:11+110201:22", orig);
  cheat_set(0, true, code);
  EXPECT_EQ(*rom(0x0201), 0x22);
  ROMCheatUpdate();
  EXPECT_EQ(*rom(0x0201), 0x22);
  cheat_reset();
  EXPECT_EQ(*rom(0x0201), orig);
}

// Nothing but the cartridge image is patched: not RAM mapped over a ROM
// address, not the RAM of the console.
TEST_F(CheatMachine, EightBitPatchesOnlyTheImage) {
  sms(0x20000, 2);
  for (int p = 32; p < 48; p++) z80_readmap[p] = z80_writemap[p] = work_ram + 0x2000 + (p - 32) * 0x400;
  cheat_set(0, true, "8000:55");
  EXPECT_EQ(maxROMcheats, 1);
  EXPECT_EQ(work_ram[0x2000], 0);
  EXPECT_EQ(cheatlist[0].patched_byte, nullptr);
}

// A newly loaded image is not overwritten by the undo of stale patches.
TEST_F(CheatMachine, UndoLeavesANewImageAlone) {
  md(0x10000);
  cheat_set(0, true, "000100:ABCD");
  rom_word(0x100) = 0x7777; // another game's word
  cheat_reset();
  EXPECT_EQ(rom_word(0x100), 0x7777);
}

// ---------------------------------------------------------------------------
// Through the entry points and the machine: the Master System program switches the bank at 0x8000
// all the time; the mapper's hook keeps a referenced code on bank 5 only.

TEST(CheatRunning, MasterSystemBankSwitchesCarryTheCode) {
  std::vector<unsigned char> prog = test_host::read_file(CHEATS_SMS_BIN);
  ASSERT_FALSE(prog.empty());
  test_host::options.clear();
  ASSERT_TRUE(test_host::load(test_host::write_file("cheats.sms", prog)));
  const u8 *rom = ext.md_cart.rom_area;
  ASSERT_EQ(rom[5 * 0x4000], 0xB5);

  retro_cheat_set(0, true, "B58000:42+C010:99");
  bool seen_on = false, seen_off = false;
  for (int f = 0; f < 40; f++) {
    test_host::run_frames(1);
    bool bank5 = z80_readmap[32] == rom + 5 * 0x4000;
    EXPECT_EQ(rom[5 * 0x4000], bank5 ? 0x42 : 0xB5) << "frame " << f;
    for (u32 b = 2; b < 8; b++)
      if (b != 5) {
        EXPECT_EQ(rom[b * 0x4000], 0xB0 + b);
      }
    (bank5 ? seen_on : seen_off) = true;
    EXPECT_EQ(work_ram[0x10], 0x99);
  }
  EXPECT_TRUE(seen_on);
  EXPECT_TRUE(seen_off);

  retro_cheat_reset();
  EXPECT_EQ(rom[5 * 0x4000], 0xB5);
  EXPECT_EQ(maxcheats, 0);
  test_host::unload();
}

// Mega Drive: a RAM code holds its word every frame; a ROM code shows
// through the 68000's view of the cartridge.
TEST(CheatRunning, MegaDriveRamAndRomCodes) {
  std::vector<unsigned char> prog = test_host::read_file(CHEATS_MD_BIN);
  ASSERT_FALSE(prog.empty());
  test_host::options.clear();
  ASSERT_TRUE(test_host::load(test_host::write_file("cheats.md", prog)));
  u16 w;
  memcpy(&w, m68k.bank_map[0].mem_base + 0x1F0, 2);
  retro_cheat_set(0, true, "FF0100:BEEF+0001F0:1234");
  for (int f = 0; f < 5; f++) {
    test_host::run_frames(1);
    u16 ram;
    memcpy(&ram, work_ram + 0x100, 2);
    EXPECT_EQ(ram, 0xBEEF);
    work_ram[0x100] = 0;
  }
  u16 seen;
  memcpy(&seen, m68k.bank_map[0].mem_base + 0x1F0, 2);
  EXPECT_EQ(seen, 0x1234);
  retro_cheat_reset();
  memcpy(&seen, m68k.bank_map[0].mem_base + 0x1F0, 2);
  EXPECT_EQ(seen, w);
  test_host::unload();
}

// Codes belong to the game they were set for: after an unload the next
// game runs without them, even where its ROM holds the code's value.
TEST(CheatRunning, UnloadForgetsTheCodes) {
  std::vector<unsigned char> prog = test_host::read_file(CHEATS_MD_BIN);
  ASSERT_FALSE(prog.empty());
  test_host::options.clear();
  ASSERT_TRUE(test_host::load(test_host::write_file("cheats.md", prog)));
  retro_cheat_set(0, true, "FF0100:BEEF+0001F0:1234");
  test_host::run_frames(1);
  test_host::unload();

  std::vector<unsigned char> other = prog;
  other[0x1F0] = 0x12; // the next game has the code's word at its address
  other[0x1F1] = 0x34;
  ASSERT_TRUE(test_host::load(test_host::write_file("other.md", other)));
  EXPECT_EQ(maxcheats, 0);
  retro_cheat_reset(); // as the host does after a load
  u16 seen;
  memcpy(&seen, m68k.bank_map[0].mem_base + 0x1F0, 2);
  EXPECT_EQ(seen, 0x1234);
  for (int f = 0; f < 3; f++) {
    work_ram[0x100] = work_ram[0x101] = 0;
    test_host::run_frames(1);
    u16 ram;
    memcpy(&ram, work_ram + 0x100, 2);
    EXPECT_NE(ram, 0xBEEF) << "frame " << f;
  }
  test_host::unload();
}

// A console change between applying and undoing (same image, other family)
// undoes the patches as they were made.
TEST_F(CheatMachine, UndoFollowsTheFamilyThePatchWasMadeFor) {
  md(0x10000);
  cheat_set(0, true, "000100:ABCD");
  system_hw = HW_MD_8BIT_MODE;
  cheat_reset();
  EXPECT_EQ(rom_word(0x100), 0x1100);
}

// Mega CD: ROM codes patch the ROM cartridge in the CD unit's slot (the
// slot's area starts with the cartridge record), up to its size; with no ROM
// cartridge there they are kept and never applied.
TEST_F(CheatMachine, MegaCdPatchesTheCartridgeInItsSlot) {
  system_hw = HW_MEGA_CD;
  md_cartridge *slot = (md_cartridge *)ext.cd_hw.cart_slot.area;
  slot->rom_size = 0x20000;
  auto word = [&](u32 a) -> u16 & { return *(u16 *)(slot->rom_area + a); };
  word(0x100) = 0x1100;
  word(0x1FFFE) = 0x2222;
  word(0x20000) = 0x3333;
  ext.cd_hw.cart_slot.cd_area_bank = CD_BOOT_CART;

  cheat_set(0, true, "000100:ABCD+01FFFE:4444+020000:5555");
  EXPECT_EQ(maxcheats, 3);
  EXPECT_EQ(word(0x100), 0xABCD);
  EXPECT_EQ(word(0x1FFFE), 0x4444);
  EXPECT_EQ(word(0x20000), 0x3333); // past the cartridge: kept, not applied
  cheat_reset();
  EXPECT_EQ(word(0x100), 0x1100);
  EXPECT_EQ(word(0x1FFFE), 0x2222);

  // a disc without a ROM cartridge: nothing to patch
  ext.cd_hw.cart_slot.cd_area_bank = CD_BOOT_DISC;
  cheat_set(0, true, "000100:ABCD");
  EXPECT_EQ(maxcheats, 1);
  EXPECT_EQ(word(0x100), 0x1100);
  cheat_reset();
  EXPECT_EQ(word(0x100), 0x1100);
  slot->rom_size = 0;
  system_hw = HW_MEGA_DRIVE;
}

// Above the cartridge the 68000 finds its work RAM from 0xE00000 on, the
// 64 KB repeated up to 0xFFFFFF: a code for any of those addresses is a RAM
// code for the same offset, on the Mega Drive as on the Mega CD with or
// without a cartridge. Between the cartridge and the work RAM (the CD
// unit's, the Z80's, the I/O and the video chip's areas) there is nothing a
// code can patch or write: those stay unapplied.
TEST_F(CheatMachine, WorkRamAnswersAtEveryMirrorAboveTheCartridge) {
  md_cartridge *slot = (md_cartridge *)ext.cd_hw.cart_slot.area;
  const struct {
    const char *what;
    u8 hw, area_bank;
  } consoles[] = {
      {"Mega Drive", HW_MEGA_DRIVE, 0},
      {"Mega CD with a cartridge", HW_MEGA_CD, CD_BOOT_CART},
      {"Mega CD with a disc", HW_MEGA_CD, CD_BOOT_DISC},
  };
  const struct {
    const char *code;
    int offset; // work RAM byte written, -1 none
    u8 value;
  } codes[] = {
      {"FF1235:0042", 0x1235, 0x42}, {"E01237:0043", 0x1237, 0x43}, {"FE0011:0044", 0x0011, 0x44},
      {"EFFFFF:0045", 0xFFFF, 0x45}, {"800101:0046", -1, 0},        {"A00001:0047", -1, 0},
      {"DFFFFF:0048", -1, 0},        {"600001:0049", -1, 0},
  };
  for (const auto &c : consoles) {
    md(0x10000);
    system_hw = c.hw;
    ext.cd_hw.cart_slot.cd_area_bank = c.area_bank;
    if (c.hw == HW_MEGA_CD) slot->rom_size = c.area_bank ? 0x10000 : 0;
    for (const auto &k : codes) {
      SCOPED_TRACE(std::string(c.what) + ", " + k.code);
      cheat_reset();
      memset(work_ram, 0, sizeof(work_ram));
      cheat_set(0, true, k.code);
      ASSERT_EQ(maxcheats, 1);
      RAMCheatUpdate();
      int written = -1;
      for (int i = 0; i < 0x10000; i++)
        if (work_ram[i]) written = i;
      EXPECT_EQ(written, k.offset);
      if (k.offset >= 0) {
        EXPECT_EQ(work_ram[k.offset], k.value);
      }
    }
  }
  cheat_reset();
  ext.cd_hw.cart_slot.cd_area_bank = 0;
  slot->rom_size = 0;
  system_hw = HW_MEGA_DRIVE;
}

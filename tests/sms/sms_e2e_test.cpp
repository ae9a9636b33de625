// End to end: Z80 programs of each 8-bit console run through the libretro
// entry points and leave their findings in system RAM (memory id 2); the
// pictures they draw are compared with what the test computes.
#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>
#include "cart/md_cart.h"
#include "cart/sms_cart.h"
#include "cart/sram.h"
#include "core/io_ctrl.h"
#include "core/system.h"
#include "host/libretro_host.h"
#include "input/input.h"
#include "sound/sound.h"
#include "z80/z80.h"
#include "crc_forge.h"
#include "files.h"
#include "e2e_host.h"

using namespace e2e;
using sms_test::forge_crc;
using sms_test::zlib_crc;
using Bytes = std::vector<unsigned char>;

namespace {

// Offsets of the findings in system RAM (see z80/common.inc).
enum {
  RES = 0x100,
  NMI_COUNT = 0x180,
  IRQ_COUNT = 0x182,
  LAST_STATUS = 0x184,
  PAD_A = 0x185,
  PAD_B = 0x186,
  DONE = 0x18F
};

std::string program(const char *name) { return std::string(SMS_PROGRAM_DIR) + "/" + name; }

// A byte that a program leaves at RES + index.
struct Finding {
  unsigned index;
  u8 value;
};

class Sms8BitE2E : public testing::Test {
 protected:
  void SetUp() override { begin("vantrel_sms_"); }
  void TearDown() override { finish(); }

  u8 ram(unsigned offset) { return system_ram()[offset]; }
  u16 ram16(unsigned offset) { return (u16)(ram(offset) | (ram(offset + 1) << 8)); }

  // Loads a program and runs until it reports its set-up done.
  void start(const std::string &path) {
    ASSERT_TRUE(load(path)) << path;
    for (int i = 0; i < 10 && ram(DONE) != 0x55; i++) run_frames(1);
    ASSERT_EQ(ram(DONE), 0x55) << "the program did not finish its set-up";
    run_frames(2); // a whole picture with the display on
  }

  void run_mode4_probe(const struct Mode4Case &c);
  void expect_findings(const std::vector<Finding> &list) {
    for (const Finding &f : list) EXPECT_EQ(ram(RES + f.index), f.value) << "finding " << f.index;
  }

  // Compares the w x h window of the active picture starting at screen
  // (x0, y0) with colour(x, y).
  void expect_picture(int x0, int y0, int w, int h, const std::function<u16(int, int)> &colour) {
    const frame_viewport &vp = bitmap.viewport;
    int bad = 0;
    for (int y = y0; y < y0 + h; y++) {
      const u16 *row = (const u16 *)((const u8 *)bitmap.pixels + (y + vp.border_y) * bitmap.line_bytes);
      for (int x = x0; x < x0 + w; x++) {
        u16 want = colour(x, y), got = row[x + vp.border_x];
        if (want != got && bad++ < 5)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " != " << want;
      }
    }
    EXPECT_EQ(bad, 0);
  }

  // The frame interrupt arrives once a frame and is acknowledged.
  void expect_frame_interrupts() {
    u16 before = ram16(IRQ_COUNT);
    run_frames(10);
    EXPECT_EQ((u16)(ram16(IRQ_COUNT) - before), 10);
    EXPECT_NE(ram(LAST_STATUS) & 0x80, 0); // the handler saw the frame flag
  }

  // Holds buttons on the first pad: through the host's input state and,
  // for builds whose input polling is not there yet, in the input record.
  void press(unsigned retro_bits, u16 pad_bits) {
    e2e::pad_bits(0, retro_bits);
    input.buttons[0] = pad_bits;
  }

  // START pulses one NMI a press (never on the Game Gear).
  void expect_pause(bool pause_button) {
    u8 nmi = ram(NMI_COUNT);
    press(1u << RETRO_DEVICE_ID_JOYPAD_START, BTN_START);
    run_frames(3);
    press(0, 0);
    run_frames(2);
    press(1u << RETRO_DEVICE_ID_JOYPAD_START, BTN_START);
    run_frames(1);
    press(0, 0);
    run_frames(1);
    EXPECT_EQ((u8)(ram(NMI_COUNT) - nmi), pause_button ? 2 : 0);
  }

  // The pad devices behind the I/O ports come from another module.
  bool pads_ready() { return dummy_read() == 0x7F; }

  // UP shows on the first pad port.
  void expect_pad() {
    press(1u << RETRO_DEVICE_ID_JOYPAD_UP, BTN_UP);
    run_frames(2);
    EXPECT_EQ(ram(PAD_A), 0xFE);
    press(0, 0);
    run_frames(2);
    EXPECT_EQ(ram(PAD_A), 0xFF);
  }
};

u16 level_rgb565(int r, int g, int b) {
  auto five = [](int l) { return (l << 1) | (l >> 3); };
  return (u16)((five(r) << 11) | (((g << 2) | (g >> 2)) << 5) | five(b));
}

// Mode 4 picture of z80/mode4.inc: the palette index at (x, y).
int mode4_index(int x, int y) {
  int t = ((x >> 3) + (y >> 3)) & 3, r = y & 7;
  int c = ((t * 4 + r / 2) & 15) ^ ((x & 7) >= 4 ? 1 : 0);
  return c + (((y >> 3) & 1) ? 16 : 0);
}

u16 sms_colour(int x, int y) {
  int c = (mode4_index(x, y) * 5 + 3) & 0x3F;
  auto lv = [](int v) { return (v << 2) | v; };
  return level_rgb565(lv(c & 3), lv((c >> 2) & 3), lv((c >> 4) & 3));
}

u16 gg_colour(int x, int y) {
  int c = (mode4_index(x, y) * 0x123 + 0x0A5) & 0xFFF;
  return level_rgb565(c & 15, (c >> 4) & 15, (c >> 8) & 15);
}

u16 tms_colour(int x, int y) {
  static const u16 tms_palette[16] = {0x0000, 0x0000, 0x2648, 0x5ECF, 0x52BD, 0x7BBE, 0xD289, 0x475E,
                                      0xF2AA, 0xFBCF, 0xD60A, 0xE670, 0x2567, 0xC2F7, 0xCE59, 0xFFFF};
  int g = ((x >> 3) + (y >> 3)) & 3;
  int pattern = (g * 0x35 + (y & 7) * 0x1D) & 0xFF;
  int c = ((pattern >> (7 - (x & 7))) & 1) ? (g * 3 + 2) & 15 : (g * 5 + 1) & 15;
  return tms_palette[c ? c : 4];
}

Bytes copy_program(const char *name) {
  Bytes b = read_file(program(name));
  EXPECT_FALSE(b.empty()) << name;
  return b;
}

// The Mode 4 probe on the consoles that run it: the image's CRC (0 =
// as built) picks a database row and with it the console.
struct Mode4Case {
  const char *program;
  u32 crc;
  u8 hw;
  size_t ram_size;
  std::vector<Finding> findings;     // without pads
  std::vector<Finding> pad_findings; // need the pad devices
};

void Sms8BitE2E::run_mode4_probe(const Mode4Case &c) {
  Bytes image = copy_program(c.program);
  if (c.crc) forge_crc(image.data(), image.size(), c.crc);
  start(write_file("probe.sms", image));
  EXPECT_EQ(system_hw, c.hw);
  EXPECT_EQ(system_ram_size(), c.ram_size);
  expect_findings(c.findings);
  expect_picture(0, 0, 256, 192, sms_colour);
  expect_frame_interrupts();
  expect_pause(true);
  if (!pads_ready()) GTEST_SKIP() << "pad devices not in this build";
  expect_findings(c.pad_findings);
  expect_pad();
}

// Findings of the Sega mapper part of the probe.
const std::vector<Finding> sega_mapper_findings = {{0, 0xB2}, {1, 0xB5}, {2, 0xB3}, {3, 0xB7}, {4, 0xF3},
                                                   {5, 0xB5}, {6, 0x5A}, {7, 0xB1}, {9, 9}};

std::vector<Finding> join(std::vector<Finding> a, const std::vector<Finding> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(Sms8BitE2E, MasterSystem) {
  // TH A driven high, then low, through the I/O control port.
  run_mode4_probe({"sms_probe.bin",
                   0,
                   HW_MASTER_SYSTEM_II,
                   8192,
                   join(sega_mapper_findings, {{8, 0x3C}, {10, 0xA8}, {11, 0x12}, {12, 0x34}, {13, 1}, {17, 0xB1}}),
                   {{14, 0xFF}, {15, 0xBF}, {16, 0xFF}}});
}

TEST_F(Sms8BitE2E, MarkIII) {
  // A Japanese Mark III title: RAM starts as 0xF0, and there is no I/O
  // control port, so TH stays as the pad drives it.
  run_mode4_probe({"mark3_probe.bin",
                   0x08BF3DE3,
                   HW_MARK_III,
                   8192,
                   {{0, 0xFF}, {1, 0x00}, {8, 0x3C}, {9, 0xF0}, {10, 0xF0}, {11, 0x12}, {12, 0x34}, {13, 1}},
                   {{14, 0xFF}, {15, 0xFF}, {16, 0xFF}}});
  EXPECT_EQ(region_code, REGION_CODE_JP_NTSC);
}

TEST_F(Sms8BitE2E, MasterSystemCartridgeOnMegaDrive) {
  // Port 0x3E does not exist there, so the re-selection changes nothing;
  // port 0xDD bit 5 reads 0 in this mode.
  run_mode4_probe({"sms_probe.bin",
                   0x47FA618D,
                   HW_MD_8BIT_MODE,
                   8192,
                   join(sega_mapper_findings, {{8, 0x3C}, {10, 0x00}, {11, 0x12}, {12, 0x34}, {13, 1}, {17, 0xB1}}),
                   {{14, 0xDF}, {15, 0x9F}, {16, 0xFF}}});
}

TEST_F(Sms8BitE2E, GameGearInMasterSystemMode) {
  // A Japanese console keeps only the direction bits of port 0x3F, so the
  // TH outputs read low.
  run_mode4_probe({"sms_probe.bin",
                   0x9942B69B,
                   HW_GAME_GEAR_MS,
                   8192,
                   join(sega_mapper_findings, {{8, 0x3C}, {10, 0x00}, {11, 0x12}, {12, 0x34}, {13, 1}, {17, 0xB1}}),
                   {{14, 0x3F}, {15, 0x3F}, {16, 0xFF}}});
  EXPECT_EQ(region_code, REGION_CODE_JP_NTSC);
}

TEST_F(Sms8BitE2E, SoftResetKeepsRamAndRestartsTheBanks) {
  start(write_file("probe.sms", copy_program("sms_probe.bin")));
  if (!fm_reset) GTEST_SKIP() << "sound chips not in this build";
  system_ram()[0x1F0] = 0x6B; // a byte the program never writes
  system_ram()[DONE] = 0;
  retro_reset();
  EXPECT_EQ(cart_rom.regs[3], 2); // slot 2 back on bank 2
  run_frames(3);
  EXPECT_EQ(ram(DONE), 0x55);
  EXPECT_EQ(ram(0x1F0), 0x6B);
  expect_findings(join(sega_mapper_findings, {{8, 0x3C}, {17, 0xB1}}));
}

TEST_F(Sms8BitE2E, SaveStateRestoresTheBanks) {
  start(write_file("probe.sms", copy_program("sms_probe.bin")));
  size_t size = retro_serialize_size();
  ASSERT_GT(size, 0u);
  Bytes state(size);
  if (!retro_serialize(state.data(), size)) GTEST_SKIP() << "save states not in this build";
  EXPECT_EQ(z80_readmem(0xA000), 0xB1); // the probe left bank 9 (= 1) in slot 2
  z80_writemem(0xFFFF, 3);
  z80_writemem(0xFFFE, 6);
  EXPECT_EQ(z80_readmem(0xA000), 0xB3);
  ASSERT_TRUE(retro_unserialize(state.data(), size));
  EXPECT_EQ(cart_rom.regs[3], 9);
  EXPECT_EQ(z80_readmem(0xA000), 0xB1);
  EXPECT_EQ(z80_readmem(0x6000), 0xB3);
  u16 irqs = ram16(IRQ_COUNT);
  run_frames(5);
  EXPECT_EQ((u16)(ram16(IRQ_COUNT) - irqs), 5);
  expect_picture(0, 0, 256, 192, sms_colour);
}

TEST_F(Sms8BitE2E, GameGear) {
  start(write_file("probe.gg", copy_program("gg_probe.bin")));
  EXPECT_EQ(system_hw, HW_GAME_GEAR);
  expect_findings(
      {{0, 0xC0}, {1, 0x35}, {2, 0x30}, {3, 0xF8}, {4, 0xFF}, {8, 0x3C}, {9, 0xFF}, {11, 0x12}, {12, 0x34}, {13, 1}});
  expect_picture(48, 24, 160, 144, gg_colour);
  expect_frame_interrupts();
  EXPECT_EQ(ram(PAD_B), 0xC0);
  press(1u << RETRO_DEVICE_ID_JOYPAD_START, BTN_START);
  run_frames(2);
  EXPECT_EQ(ram(PAD_B), 0x40); // START on port 0
  press(0, 0);
  run_frames(1);
  EXPECT_EQ(ram(PAD_B), 0xC0);
  expect_pause(false);
  if (!pads_ready()) GTEST_SKIP() << "pad devices not in this build";
  expect_findings({{16, 0xFF}});
  expect_pad();
}

TEST_F(Sms8BitE2E, Sg1000) {
  start(write_file("probe.sg", copy_program("sg_probe.bin")));
  EXPECT_EQ(system_hw, HW_SG1000);
  EXPECT_EQ(system_ram_size(), 1024u); // the console's 1 KB
  expect_findings({{0, 0xF3}, {1, 0xFF}, {8, 0x3C}, {9, 0x3C}, {11, 0x12}, {12, 0x34}});
  expect_picture(0, 0, 256, 192, tms_colour);
  expect_frame_interrupts();
  expect_pause(true);
  if (!pads_ready()) GTEST_SKIP() << "pad devices not in this build";
  expect_findings({{16, 0xFF}, {17, 0xFF}});
  expect_pad();
}

// Every mapper kind, through the script interpreter of z80/mapper_probe.s.
struct Step {
  u8 op;
  u16 addr;
  u8 value;
  int expect;
}; // op 1 write, 2 byte, 3 KB tag
struct MapperCase {
  const char *name;
  u32 crc;
  u32 size;
  u8 hw;
  std::vector<Step> steps;
};

Step W(u16 a, u8 v) { return {1, a, v, 0}; }
Step B(u16 a, int v) { return {2, a, 0, v}; }
Step K(u16 a, int kb) { return {3, (u16)((a & 0xFC00) | 0x3F0), 0, kb}; }

const std::vector<MapperCase> &mapper_cases() {
  // clang-format off
  static const std::vector<MapperCase> cases = {
      {"sega", 0xC9DD4E5F, 0x40000, HW_MASTER_SYSTEM,
       {K(0xA000, 40), W(0xFFFF, 5), K(0x8000, 80), W(0xFFFE, 3), K(0x4000, 48), W(0xFFFD, 6),
        K(0x0400, 97), K(0x0000, 0), W(0xFFFC, 1), W(0xFFFF, 2), K(0x8000, 160), W(0xFFFC, 0x08),
        W(0x8000, 0x77), B(0x8000, 0x77), W(0xFFFC, 0), K(0x8000, 32), B(0xFFFF, 2)}},
      {"sega without bank shift", 0x23BAC434, 0x40000, HW_GAME_GEAR,
       {W(0xFFFC, 1), W(0xFFFF, 2), K(0x8000, 32), W(0xFFFE, 7), K(0x4000, 112)}},
      {"codemasters", 0xEA5C3A6F, 0x40000, HW_MASTER_SYSTEM_II,
       {W(0x0000, 3), K(0x0000, 48), K(0x4000, 16), W(0x4000, 0x81), K(0x4000, 16),
        W(0xA000, 0x66), B(0xA000, 0x66), W(0x8000, 5), K(0x8000, 80), B(0xA000, 0x66),
        W(0x4000, 0x02), K(0xA000, 88)}},
      {"multi-game 16 KB", 0xA67F2A5C, 0x100000, HW_MASTER_SYSTEM,
       {W(0x3FFE, 0x20), K(0x0000, 512), W(0x7FFF, 6), K(0x4000, 96), W(0xBFFF, 3), K(0x8000, 560)}},
      {"korean", 0x89B79E77, 0x40000, HW_MASTER_SYSTEM,
       {K(0x8000, 0), W(0xA000, 7), K(0x8000, 112), W(0xFFFF, 3), K(0x8000, 112), B(0xFFFF, 3)}},
      {"korean 16 KB", 0x76C5BDFB, 0x40000, HW_GAME_GEAR_MS,
       {W(0x4000, 3), K(0x4000, 48), W(0x8000, 4), K(0x8000, 64), W(0xFFFE, 5), K(0x4000, 80)}},
      {"korean 8 KB", 0x192949D5, 0x40000, HW_MASTER_SYSTEM,
       {W(0x4000, 5), K(0x4000, 40), W(0x6000, 6), K(0x6000, 48), W(0x8000, 7), K(0x8000, 56),
        W(0xA000, 8), K(0xA000, 64), W(0xFFFE, 3), K(0x4000, 48), K(0x6000, 56),
        W(0x8000, 0x82), K(0x8000, 0x08)}},  // bit 7: bytes read bit-reversed
      {"msx", 0x445525E2, 0x40000, HW_MASTER_SYSTEM,
       {W(0x0000, 3), K(0x8000, 24), W(0x0001, 4), K(0xA000, 32), W(0x0002, 5), K(0x4000, 40),
        W(0x0003, 6), K(0x6000, 48), K(0x0000, 0)}},
      {"msx fixed low", 0xE316C06D, 0x20000, HW_MASTER_SYSTEM,
       {K(0x0000, 120), K(0x1C00, 127), W(0x0000, 2), K(0x8000, 16)}},
      {"multi-game 32 KB", 0x98AF0236, 0x40000, HW_MASTER_SYSTEM,
       {W(0xFFFF, 3), K(0x0000, 96), K(0x8000, 96), K(0xBC00, 111), B(0xFFFF, 3)}},
      {"93C46 EEPROM", 0x36EBCD6D, 0x40000, HW_GAME_GEAR,
       {W(0xFFFC, 0x08), W(0x8000, 0x04), B(0x8000, 0x07), W(0xFFFC, 0x00), K(0x8000, 0),
        W(0xFFFF, 3), K(0x8000, 48)}},
      {"SG-1000 2 KB RAM", 0xAF4F14BC, 0x8000, HW_SG1000,
       {W(0x8005, 0x42), B(0x8805, 0x42), B(0xB805, 0x42), K(0x7C00, 31)}},
      {"SG-1000 8 KB RAM", 0x092F29D6, 0x8000, HW_SG1000,
       {W(0x8005, 0x42), B(0xA005, 0x42), B(0x8405, 0x00)}},
      {"SG-1000 low 8 KB RAM", 0xCE5648C3, 0x8000, HW_SG1000_II,
       {W(0x2005, 0x42), B(0x2005, 0x42), K(0x1C00, 7), K(0x4000, 16), W(0xC7F0, 0x5A),
        B(0xCFF0, 0x5A), B(0xC3F0, 0)}},  // system RAM repeats every 2 KB
      {"SG-1000 8 KB system RAM", 0x69FC1494, 0x8000, HW_SG1000_II,
       {W(0xC805, 0x42), B(0xE805, 0x42), B(0xD805, 0x00)}},  // 8 KB, not 2 KB
      {"drawing tablet board", 0xDD4A661B, 0x8000, HW_SG1000,
       {K(0x7C00, 31), K(0x4000, 16), W(0x6000, 1), B(0x8000, 0x81),  // busy after an axis choice,
        B(0x8000, 0x01)}},                                            // pen up, once busy is read
  };
  // clang-format on
  return cases;
}

Bytes mapper_image(const MapperCase &c) {
  Bytes image(c.size, 0);
  for (u32 i = 0; i < c.size; i++) image[i] = (u8)(i * 13 + 1);
  Bytes prog = copy_program("mapper_probe.bin");
  std::copy(prog.begin(), prog.end(), image.begin());
  size_t at = 0x200;
  for (const Step &s : c.steps) {
    image[at++] = s.op;
    image[at++] = (u8)s.addr;
    image[at++] = (u8)(s.addr >> 8);
    if (s.op == 1) image[at++] = s.value;
  }
  image[at++] = 0;
  EXPECT_LE(at, 0x200u + 192u) << c.name;
  for (u32 kb = 0; kb * 1024 < c.size; kb++) {
    image[kb * 1024 + 0x3F0] = (u8)kb;
    image[kb * 1024 + 0x3F1] = (u8)(kb >> 8);
  }
  // The board with its low 8 KB fixed starts from the image's last 8 KB.
  if (c.size >= 0x20000) std::copy(image.begin(), image.begin() + 0x3F0, image.begin() + 0x1E000);
  forge_crc(image.data(), image.size(), c.crc);
  EXPECT_EQ(zlib_crc(image.data(), image.size()), c.crc);
  return image;
}

TEST_F(Sms8BitE2E, EveryMapperKind) {
  for (const MapperCase &c : mapper_cases()) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(load(write_file("mapper.sms", mapper_image(c))));
    run_frames(2);
    EXPECT_EQ(system_hw, c.hw);
    ASSERT_EQ(ram(DONE), 0x55);
    unsigned at = RES;
    for (size_t i = 0; i < c.steps.size(); i++) {
      const Step &s = c.steps[i];
      if (s.op == 2) {
        EXPECT_EQ(ram(at), s.expect) << "step " << i;
        at += 1;
      } else if (s.op == 3) {
        EXPECT_EQ(ram16(at), s.expect) << "step " << i;
        at += 2;
      }
    }
    unload();
  }
}

TEST_F(Sms8BitE2E, BiosHandsOverToTheCartridge) {
  write_file("bios_U.sms", copy_program("bios_probe.bin"));
  host().options["vantrel_bios"] = "enabled";
  start(write_file("probe.sms", copy_program("sms_probe.bin")));
  if (config.bios_flags == 0) GTEST_SKIP() << "core options not read in this build";
  EXPECT_EQ(ram16(0x1A0), 0xB105); // the BIOS ran first
  EXPECT_EQ(io_reg[14], 0xA8);     // and enabled the cartridge
  expect_findings({{0, 0xB2}, {1, 0xB5}, {7, 0xB1}, {17, 0xB1}});
  expect_picture(0, 0, 256, 192, sms_colour);
}

TEST_F(Sms8BitE2E, GameGearBiosOfOneKilobyte) {
  // The 1 KB BIOS shows at 0x0000 only, beside the cartridge, until the
  // memory-control port switches it off.
  write_file("bios.gg", copy_program("gg_bios_probe.bin"));
  host().options["vantrel_bios"] = "enabled";
  start(write_file("probe.gg", copy_program("gg_probe.bin")));
  if (config.bios_flags == 0) GTEST_SKIP() << "core options not read in this build";
  EXPECT_EQ(ram16(0x1A0), 0xB105);
  EXPECT_EQ(io_reg[14], 0xA8);
  expect_findings({{0, 0xC0}, {1, 0x35}, {9, 0xFF}, {13, 1}});
  expect_picture(48, 24, 160, 144, gg_colour);
}

TEST_F(Sms8BitE2E, ImageReachingTheBiosAreaIsRefused) {
  // An image up to 4 MB runs with its save memory.
  Bytes image = copy_program("sms_probe.bin");
  image.resize(0x400000, 0xFF);
  ASSERT_TRUE(load(write_file("big.sms", image)));
  EXPECT_NE(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
  EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 65536u);
  run_frames(3);
  EXPECT_EQ(ram(DONE), 0x55);
  unload();
  // One KB more would cover the BIOS slot and the work areas behind it.
  image.resize(0x400400, 0xFF);
  EXPECT_FALSE(load(write_file("bigger.sms", image)));
  EXPECT_TRUE(log_contains("8-bit")) << "no message names the refusal";
  // The same for the Game Gear and for 8 MB and more.
  image.resize(0x900000, 0xFF);
  EXPECT_FALSE(load(write_file("huge.gg", image)));
}

} // namespace

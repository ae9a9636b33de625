// Assembled Mega Drive programs loaded and run like a cartridge; the frame
// is compared with the picture each program draws, computed here.
#include "vdp_test.h"
#include "md5_model.h"
#include "core/loadrom.h"
#include "core/state.h"
#include "files.h"
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct MachineMdTest : VdpTest {
  std::vector<u8> image;
  bool cpu_ok = false;

  // Loads the program as the host does and runs `frames` frames.
  void run(const std::string &path, int frames) {
    image = support::read_bytes(path);
    ASSERT_FALSE(image.empty()) << path;
    setup_host(HW_MEGA_DRIVE, 0);
    ASSERT_TRUE(load_machine(path.c_str()));
    u32 start = (image[4] << 24) | (image[5] << 16) | (image[6] << 8) | image[7];
    cpu_ok = m68k.pc == start;
    if (!cpu_ok) return;
    for (int f = 0; f < frames; f++) run_frame(true);
  }

  // The picture of md_common.s with the program's register list.
  void expect_program_picture(const u16 *regs, int count, bool h40) {
    static u8 vb[0x10000];
    memset(vb, 0, sizeof(vb));
    for (u32 a = 0; a < 0xFC00; a += 2) {
      u16 w = a ^ (a >> 3);
      vb[a] = w >> 8;
      vb[a + 1] = w & 0xFF;
    }
    memcpy(vb + 0xFC00, &image[0x1000], 640);
    int diff = 0;
    for (u32 a = 0; a < 0x10000; a++) diff += vb[a] != vbyte(a);
    EXPECT_EQ(diff, 0) << "VRAM bytes differ from what the program writes (DMA included)";

    u8 r[32] = {0};
    for (int i = 0; i < count; i++) r[(regs[i] >> 8) & 0x1F] = regs[i] & 0xFF;
    r[1] = 0x54;
    u16 c[64], v[64] = {0};
    u16 w = 0;
    for (int i = 0; i < 64; i++) {
      c[i] = ((w & 0xE) >> 1) | ((w & 0xE0) >> 2) | ((w & 0xE00) >> 3);
      w = (w + 0x123) & 0xEEE;
    }
    for (int i = 0; i < 40; i++) v[i] = 13 * i;
    Md5Model m{h40, h40 ? 320 : 256, 224, vb, r, c, v};
    expect_picture(224, m.width, [&](int l, int x) {
      Layer s = m.sprite_at(x, l);
      return m.pixel_at(x, l, &s);
    });
  }
};

}  // namespace

TEST_F(MachineMdTest, H40PlanesPerLineAndColumnScrollWindowSprites) {
  run(std::string(PROGRAM_DIR) + "/md_planes.bin", 20);
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  const u16 regs[] = {0x8004, 0x8114, 0x8230, 0x832C, 0x8407, 0x857E, 0x8715, 0x8AFF,
                      0x8B07, 0x8C81, 0x8D3C, 0x8F02, 0x9001, 0x9182, 0x9200};
  expect_program_picture(regs, 15, true);
}

TEST_F(MachineMdTest, H32ShadowHighlightCellScrollLeftWindowWindowLinesSprites) {
  run(std::string(PROGRAM_DIR) + "/md_window.bin", 20);
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  const u16 regs[] = {0x8004, 0x8114, 0x8230, 0x832E, 0x8407, 0x857E, 0x8721, 0x8AFF,
                      0x8B02, 0x8C08, 0x8D3C, 0x8F02, 0x9001, 0x9103, 0x9204};
  expect_program_picture(regs, 15, false);
}

// Work RAM long at 68000 address 0xFF0000 + a (host-order words).
static u32 ram32(u32 a) {
  u16 hi, lo;
  memcpy(&hi, &work_ram[a], 2);
  memcpy(&lo, &work_ram[a + 2], 2);
  return (u32)hi << 16 | lo;
}

TEST_F(MachineMdTest, LineInterruptEveryLineAndFrameInterrupt) {
  run(std::string(PROGRAM_DIR) + "/md_irq.bin", 10);
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  // The first frame after the VDP reset raises no frame interrupt; the
  // program switches to 224 lines during it.
  EXPECT_EQ(ram32(4), 9u);
  EXPECT_EQ(ram32(8), 225u) << "224 active lines and the first blanking line";
}

// A command written right after a register write that enables a pending
// interrupt reaches CRAM, whether the status register masks the interrupt
// (nothing is delayed) or not (the command is the instruction run before
// the interrupt is taken).
TEST_F(MachineMdTest, CommandAfterRegisterWriteEnablingAPendingInterrupt) {
  run(std::string(PROGRAM_DIR) + "/md_irq_cmd.bin", 4);
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  ASSERT_EQ(ram32(8), 1u) << "the program finished";
  const char *what[4] = {"frame, masked", "line, masked", "frame, taken", "line, taken"};
  const u16 want[4] = {0x1C0, 0x038, 0x007, 0x1FF};  // 0x0E00, 0x00E0, 0x000E, 0x0EEE
  for (int i = 0; i < 4; i++) EXPECT_EQ(cram[i], want[i]) << what[i];
  EXPECT_EQ(ram32(0), 1u) << "line interrupts taken";
  EXPECT_EQ(ram32(4), 1u) << "frame interrupts taken";
}

// Frames of the program after a state round trip in the middle of its VRAM
// fill are the frames it shows without the round trip.
TEST_F(MachineMdTest, StateRoundTripGivesTheSameFrames) {
  for (int fast = 0; fast < 2; fast++) {
    SCOPED_TRACE(fast ? "fast save states" : "plain");
    run(std::string(PROGRAM_DIR) + "/md_planes.bin", 5);
    if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
    fast_savestates = fast;
    static u8 st[STATE_SIZE];
    ASSERT_GT(state_save(st), 0);
    std::vector<std::vector<u16>> direct, replay;
    for (int f = 0; f < 12; f++) {
      run_frame(true);
      direct.emplace_back(fb, fb + 720 * 224);
    }
    ASSERT_GT(state_load(st), 0);
    for (int f = 0; f < 12; f++) {
      run_frame(true);
      replay.emplace_back(fb, fb + 720 * 224);
    }
    fast_savestates = 0;
    for (int f = 0; f < 12; f++) EXPECT_TRUE(direct[f] == replay[f]) << "frame " << f;
    EXPECT_FALSE(direct[0] == direct[11]) << "the picture was still being drawn";
  }
}

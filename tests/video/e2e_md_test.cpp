// Assembled Mega Drive programs loaded and run like a cartridge; the frame
// is compared with the picture each program draws, computed here.
#include "vdp_test.h"
#include "md5_model.h"
#include "core/loadrom.h"
#include "core/state.h"
#include "core/speed.h"
#include "core/io_ctrl.h"
#include "core/speed.h"
#include "cart/md_cart.h"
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

  // The picture of md_common.s with the program's register list (im2:
  // interlace mode 2, the field just drawn).
  void expect_program_picture(const u16 *regs, int count, bool h40, bool im2 = false) {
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
    Md5Model m{h40, h40 ? 320 : 256, 224, vb, r, c, v, im2, odd_frame & 1};
    expect_picture(224, m.width, [&](int l, int x) {
      Layer s = m.sprite_at(x, l);
      return m.pixel_at(x, l, &s);
    });
  }
};

} // namespace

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

// Interlace mode 2: 8 x 16 cells, the field's row of each, scroll and
// sprite positions in double-height lines; both fields.
TEST_F(MachineMdTest, InterlaceMode2ScrollWindowSpritesShadowHighlight) {
  struct Case {
    const char *program;
    bool h40;
    u16 regs[15];
  };
  // clang-format off
  static const Case cases[] = {
      {"md_im2.bin", true,
       {0x8004, 0x8114, 0x8230, 0x832C, 0x8407, 0x857E, 0x8715, 0x8AFF, 0x8B07, 0x8C87, 0x8D3C, 0x8F02,
        0x9001, 0x9182, 0x9200}},
      {"md_im2_sh.bin", false,
       {0x8004, 0x8114, 0x8230, 0x832E, 0x8407, 0x857E, 0x8721, 0x8AFF, 0x8B06, 0x8C0E, 0x8D3C, 0x8F02,
        0x9001, 0x9103, 0x9204}},
      {"md_im2_win.bin", true,
       {0x8004, 0x8114, 0x8230, 0x832C, 0x8407, 0x857E, 0x8715, 0x8AFF, 0x8B03, 0x8C87, 0x8D3C, 0x8F02,
        0x9001, 0x9105, 0x929A}},
      {"md_im2_sh_mask.bin", false,
       {0x8004, 0x8114, 0x8230, 0x832E, 0x8407, 0x857E, 0x8721, 0x8AFF, 0x8B06, 0x8C0E, 0x8D3C, 0x8F02,
        0x9001, 0x9103, 0x9204}}};
  // clang-format on
  for (const Case &c : cases)
    for (int frames : {20, 21}) {
      run(std::string(PROGRAM_DIR) + "/" + c.program, frames);
      if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
      SCOPED_TRACE(std::string(c.program) + (odd_frame ? ", odd field drawn" : ", even field drawn"));
      ASSERT_TRUE(im2_flag && interlaced);
      expect_program_picture(c.regs, 15, c.h40, true);
    }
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
  const u16 want[4] = {0x1C0, 0x038, 0x007, 0x1FF}; // 0x0E00, 0x00E0, 0x000E, 0x0EEE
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

// The first count frames of a program from the tests' folder with the plain
// paths (frames[0]) and the kept ones (frames[1]), and how far counter moved
// on the kept pass; false where the 68000 core is not built.
static bool plain_and_kept_frames(MachineMdTest &t, const char *program, int count, const u32 &counter,
                                  std::vector<std::vector<u16>> (&frames)[2], u32 &counted) {
  for (int pass = 0; pass < 2; pass++) {
    speed.plain = pass == 0;
    const u32 before = counter;
    t.run(std::string(PROGRAM_DIR) + "/" + program, 1);
    if (!t.cpu_ok) {
      speed.plain = false;
      return false;
    }
    for (int f = 0; f < count; f++) {
      t.run_frame(true);
      frames[pass].emplace_back(t.fb, t.fb + 720 * 224);
    }
    if (pass) counted = counter - before;
  }
  speed.plain = false;
  return true;
}

// md_cover.s through the machine: every frame the same with the plain paths
// as with the kept ones (a front that covers leaving plane B undrawn) over
// its eight set-ups; the front covered lines, and the cell with a hole and
// plane B's priority had others merged.
TEST_F(MachineMdTest, CoveringPlanesGiveThePlainFrames) {
  std::vector<std::vector<u16>> frames[2];
  u32 covered = 0;
  const int count = 8 * 16 + 4;
  if (!plain_and_kept_frames(*this, "md_cover.bin", count, front_cover_lines, frames, covered))
    GTEST_SKIP() << "68000 core not built yet";
  for (int f = 0; f < count; f++) ASSERT_TRUE(frames[0][f] == frames[1][f]) << "frame " << f + 1;
  EXPECT_GT(covered, 0u);
  EXPECT_LT(covered, (u32)count * 224) << "lines merged";
  EXPECT_FALSE(frames[0][20] == frames[0][21]) << "the planes scroll";
}

// md_busy.s through the machine: plane A covers a plane B without priority
// names in shadow/highlight mode and scrolls a pixel a frame, so its kept
// lines are moved (where lines are moved) rather than drawn again; every
// frame is the plain paths' one.
TEST_F(MachineMdTest, MovedCoveringLinesGiveThePlainFrames) {
  std::vector<std::vector<u16>> frames[2];
  u32 moved = 0;
  const int count = 90;
  if (!plain_and_kept_frames(*this, "md_busy.bin", count, front_cover_moves, frames, moved))
    GTEST_SKIP() << "68000 core not built yet";
  for (int f = 0; f < count; f++) ASSERT_TRUE(frames[0][f] == frames[1][f]) << "frame " << f + 1;
  EXPECT_FALSE(frames[0][40] == frames[0][41]) << "the planes scroll";
#if defined(__SSE2__)
  EXPECT_GT(moved, (u32)count * 100) << "covering lines moved";
#else
  EXPECT_EQ(moved, 0u);
#endif
}

// md_repeat.s through the machine: lines that repeat the line above (the
// same name rows, where the rows of all their patterns repeat) taken
// without drawing, over its four set-ups and the names, pattern rows and
// vertical scroll its line interrupts write: every frame the plain paths'
// one, and lines were taken so.
TEST_F(MachineMdTest, RepeatedLinesGiveThePlainFrames) {
  std::vector<std::vector<u16>> frames[2];
  u32 repeated = 0;
  const int count = 4 * 16 + 4;
  if (!plain_and_kept_frames(*this, "md_repeat.bin", count, line_repeats, frames, repeated))
    GTEST_SKIP() << "68000 core not built yet";
  for (int f = 0; f < count; f++) ASSERT_TRUE(frames[0][f] == frames[1][f]) << "frame " << f + 1;
  EXPECT_FALSE(frames[0][20] == frames[0][21]) << "the planes scroll";
  EXPECT_GT(repeated, (u32)count * 3) << "lines repeated";
  EXPECT_LT(repeated, (u32)count * 150) << "lines drawn";
}

// md_regs.s through the machine: registers written mid-frame over a still
// picture, each plane register in its phase changed after line 95, others
// (and the same values) written all through: every frame the plain paths'
// one; each phase's change shows, and the phase without one keeps its lines.
TEST_F(MachineMdTest, RegisterWritesOverAStillPictureGiveThePlainFrames) {
  std::vector<std::vector<u16>> frames[2];
  u32 hits = 0;
  const int phases = 12, count = phases * 8 + 24;
  if (!plain_and_kept_frames(*this, "md_regs.bin", count, line_path.plane_memo_hits, frames, hits))
    GTEST_SKIP() << "68000 core not built yet";
  for (int f = 0; f < count; f++) ASSERT_TRUE(frames[0][f] == frames[1][f]) << "frame " << f + 1;
  // the phases count from the frame that turns the display on (backdrop
  // colour 0 before); in each but the first, every other frame shows the
  // change
  const std::vector<u16> blank(frames[0][0].size(), 0);
  int on = 0;
  while (on < count - phases * 8 && frames[0][on] == blank) on++;
  ASSERT_GT(on, 0) << "the set-up took no frame";
  ASSERT_LT(on, count - phases * 8) << "the display stayed off";
  for (int p = 0; p < phases; p++)
    EXPECT_EQ(frames[0][on + 8 * p + 4] == frames[0][on + 8 * p + 5], p == 0) << "phase " << p;
  EXPECT_GT(hits, 5u * 200u) << "lines kept through the writes of the first phase";
}

static u16 ram16(u32 a) {
  u16 w;
  memcpy(&w, &work_ram[a], 2);
  return w;
}

// The port paths of md_ports.s, each result as the program stored it or
// as VRAM, CRAM and VSRAM hold it afterwards.
TEST_F(MachineMdTest, PortReadsByteAccessesFillsIoDmaInterruptToggleModeFour) {
  run(std::string(PROGRAM_DIR) + "/md_ports.bin", 8);
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  ASSERT_EQ(ram16(0xFE), 0xFFFF) << "the program did not finish";
  // reads: VRAM words; the 8-bit read takes the high byte of the oldest FIFO
  // entry (the first of the four words); VSRAM and CRAM reads the bits they
  // do not drive from it too
  EXPECT_EQ(ram16(0), 0x1234);
  EXPECT_EQ(ram16(2), 0x5678);
  EXPECT_EQ(ram16(4), 0x1212);
  EXPECT_EQ(ram16(6), 0x9923) << "VSRAM entry 1 with FIFO word 0x9ABC";
  EXPECT_EQ(ram16(8), 0x9FFF) << "offset 0x50 reads entry 0";
  EXPECT_EQ(ram16(10), 0xDEFE) << "CRAM 0x1FF with FIFO word 0xDEF0";
  // status bytes: FIFO empty in bits 8-9, blanking (display off) in the low byte
  EXPECT_EQ(work_ram[0x0C ^ 1] & 3, 2);
  EXPECT_EQ(work_ram[0x0D ^ 1] & ~0x84, 0x08);
  // the byte write to the control port set register 15 = 0x8F
  EXPECT_EQ(vword(0x2000), 0xAAAA);
  EXPECT_EQ(vword(0x2002), 0);
  EXPECT_EQ(vword(0x208E), 0xCCBB) << "odd address: bytes swapped";
  // VSRAM fill: the word itself at entry 2, then the oldest FIFO entry
  // (the CRAM word 0x0EEE) into entries 3-5
  const u16 vs[8] = {0x07FF, 0xF123, 0x0456, 0x0EEE, 0x0EEE, 0x0EEE, 0, 0};
  for (int i = 0; i < 8; i++) EXPECT_EQ(vsram[i], vs[i]) << "VSRAM entry " << i;
  // the fill with the VRAM-read code writes nothing anywhere
  for (u32 a = 0x3000; a < 0x3020; a += 2) EXPECT_EQ(vword(a), 0) << std::hex << a;
  EXPECT_EQ(cram[5], 0x1FF);
  // DMA from the I/O registers: each byte register on both halves
  for (u32 i = 0; i < 16; i++) {
    u32 v = io_68k_read(i) & 0xFF;
    EXPECT_EQ(vword(0x4000 + 2 * i), (v << 8) | v) << "I/O register " << i;
  }
  // DMA from the Z80 area: all ones while the 68000 holds the bus, else work RAM
  for (u32 i = 0; i < 4; i++) {
    EXPECT_EQ(vword(0x5000 + 2 * i), 0xFFFF) << i;
    EXPECT_EQ(vword(0x5008 + 2 * i), ram16(2 * i)) << i;
  }
  EXPECT_EQ(vword(0x5010), 0);
  // line interrupt enabled and disabled while pending: none; enabled: one
  EXPECT_EQ(ram16(0x0E), 0);
  EXPECT_EQ(ram16(0x10), 1);
  // Mode 4: word at the Mode 4 mapping of 0x123 (0x244), bytes swapped for
  // the odd address; the read returns it; the colour as 6 + 3 bits
  EXPECT_EQ(reg[1], 0x81);
  u16 w;
  memcpy(&w, &vram[0x244], 2);
  EXPECT_EQ(w, 0xCDAB);
  EXPECT_EQ(ram16(0x12), 0xCDAB);
  EXPECT_EQ(cram[6], 0x1FF);
}

// The Z80 at 0x7F00-0x7F1F: status bytes (0xFC above the FIFO bits), byte
// writes doubled into whole control and data words, data reads by byte.
TEST_F(MachineMdTest, Z80StatusBytesDoubledWritesAndDataReads) {
  run(std::string(PROGRAM_DIR) + "/md_z80_vdp.bin", 4);
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  ASSERT_EQ(zram[0x1010], 0xFF) << "the Z80 program did not finish";
  EXPECT_EQ(zram[0x1000], 0xFE) << "FIFO empty";
  EXPECT_EQ(zram[0x1001] & ~0x84, 0x08) << "blanking with the display off";
  EXPECT_EQ(vword(0x0140), 0x5A5A);
  EXPECT_EQ(vword(0x0142), 0xC3C3);
  EXPECT_EQ(zram[0x1002], 0x12) << "high byte of the word at 0x0100";
  EXPECT_EQ(zram[0x1003], 0x78) << "low byte of the next word";
  EXPECT_EQ(reg[15], 0x8F);
}

// A 68000-bus DMA on the SVP cartridge from below 0x400000 drops its first
// word: the words go one increment further on and the last one is not moved.
TEST_F(MachineMdTest, SvpCartridgeDmaDropsTheFirstWord) {
  run(std::string(PROGRAM_DIR) + "/md_svp_dma.bin", 3);
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  ASSERT_TRUE(svp != nullptr) << "the title brings the SVP";
  ASSERT_EQ(ram16(0), 0xFFFF) << "the program did not finish";
  EXPECT_EQ(vword(0x2000), 0);
  for (u32 k = 0; k < 7; k++) EXPECT_EQ(vword(0x2002 + 2 * k), 0x1111 * (k + 1)) << k;
  EXPECT_EQ(vword(0x2010), 0);
  EXPECT_EQ(reg[19] | reg[20], 0);
}

// An interrupt request taken after its enable bit was dropped: the
// acknowledge clears no pending bit, so the line interrupt pending since
// line 224 still comes when it is enabled at line 227, and the frame one
// comes a second time (the console's figures: frame interrupts 2, the first
// at 0xE2; line interrupts 1, at 0xE3; the frame flag set before, clear
// after).
TEST_F(MachineMdTest, AcknowledgeOfADisabledRequestKeepsBothPending) {
  run(std::string(PROGRAM_DIR) + "/md_irq_ack.bin", 3);
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  ASSERT_EQ(ram16(0x0C), 1) << "the program finished";
  EXPECT_EQ(ram16(0x04), 2) << "frame interrupts";
  EXPECT_EQ(ram16(0x06), 0xE2) << "V counter at the first frame interrupt";
  EXPECT_EQ(ram16(0x00), 1) << "line interrupts";
  EXPECT_EQ(ram16(0x02), 0xE3) << "V counter at the line interrupt";
  EXPECT_TRUE(ram16(0x08) & VDP_STATUS_VINT) << "frame flag before";
  EXPECT_FALSE(ram16(0x0A) & VDP_STATUS_VINT) << "frame flag after";
}

// The first master clock of a line at which the H counter table hc reads h
// (MCLK_PER_LINE where it never does), and in *len how many clocks it stays.
static int hc_span(const u8 *hc, u8 h, int *len) {
  int c = 0;
  while (c < MCLK_PER_LINE && hc[c] != h) c++;
  *len = 0;
  while (c + *len < MCLK_PER_LINE && hc[c + *len] == h) (*len)++;
  return c;
}

// The HBlank flag measured against the H counter read one instruction
// (12 clocks, 84 master clocks) before each status read. Where every time
// the status read can fall at lies inside the console's HBlank (H counter
// 0xB3 to 0x05 in H40, 0x93 to 0x04 in H32) the flag must be set, where
// every one lies outside it must be clear; pairs across an edge are not
// judged.
TEST_F(MachineMdTest, HBlankFlagAgainstTheHCounter) {
  run(std::string(PROGRAM_DIR) + "/md_hblank.bin", 3);
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  ASSERT_EQ(ram16(0), 1) << "the program finished";
  struct Mode {
    const char *name;
    u32 at;
    const u8 *hc;
    u8 first, past; // HBlank from H counter `first` up to (not with) `past`
  };
  const Mode modes[] = {{"H40", 0x100, cycle2hc40, 0xB3, 0x06}, {"H32", 0x200, cycle2hc32, 0x93, 0x05}};
  const int apart = 84, slack = 28; // 4 clocks either way
  for (const Mode &m : modes) {
    SCOPED_TRACE(m.name);
    int set = 0, clear = 0;
    for (int i = 0; i < 40; i++) {
      u16 hv = ram16(m.at + 4 * i), st = ram16(m.at + 4 * i + 2);
      int len;
      int c = hc_span(m.hc, (u8)hv, &len);
      ASSERT_LT(c, MCLK_PER_LINE) << "H counter " << (hv & 0xFF);
      bool all_in = true, all_out = true;
      for (int p = c + apart - slack; p < c + len + apart + slack; p++) {
        u8 h = m.hc[p % MCLK_PER_LINE];
        bool in = h >= m.first || h < m.past;
        all_in &= in;
        all_out &= !in;
      }
      bool flag = (st & VDP_STATUS_HBLANK) != 0;
      if (all_in) set++;
      if (all_out) clear++;
      if (all_in || all_out) {
        EXPECT_EQ(flag, all_in) << "pair " << i << ", H counter " << std::hex << (hv & 0xFF);
      }
    }
    EXPECT_GE(set, 4) << "pairs judged inside HBlank";
    EXPECT_GE(clear, 12) << "pairs judged outside";
  }
}

// The frame interrupt flag and the frame interrupt on the first blanking
// line, against the H counter read one instruction (84 master clocks)
// before each status read. The console sets the flag as the H counter
// reaches 0x00 and raises the interrupt at 0x02, taken at the first
// instruction boundary from there, so a read can find the flag before the
// interrupt; the acknowledge clears it. The address the handler returns to
// tells which reads came before the interrupt and, with the H counter of the
// last pair, where the boundary lay. Status reads that can fall on either
// side of the flag's edge are not judged.
TEST_F(MachineMdTest, FrameInterruptFlagAgainstTheHCounter) {
  run(std::string(PROGRAM_DIR) + "/md_vint_flag.bin", 30);
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  ASSERT_EQ(ram16(0), 1) << "the program finished";
  struct Mode {
    const char *name;
    u32 at;
    const u8 *hc;
  };
  const Mode modes[] = {{"H40", 0x100, cycle2hc40}, {"H32", 0xD00, cycle2hc32}};
  // the status read 84 master clocks after the HV read, or a refresh wait
  // later; each read 28 before its instruction's end
  const int apart = 84, refresh = 14, to_end = 28;
  for (const Mode &m : modes) {
    SCOPED_TRACE(m.name);
    int edge_len;
    const int flag_at = hc_span(m.hc, 0x00, &edge_len), irq_at = hc_span(m.hc, 0x02, &edge_len);
    // master clocks from the start of line 0xE0 an HV value stands for
    auto span = [&](u16 hv, int &lo, int &hi) {
      int line = (hv >> 8) - 0xE0;
      int len;
      int c = hc_span(m.hc, (u8)hv, &len);
      lo = line * MCLK_PER_LINE + c;
      hi = lo + len;
      return (line == 0 || line == 1) && c < MCLK_PER_LINE;
    };
    int seen_before = 0;
    for (int r = 0; r < 12; r++) {
      SCOPED_TRACE("run " + std::to_string(r));
      const u32 base = m.at + 0x100 * r;
      const bool masked = r < 6;
      ASSERT_EQ(ram16(base + 0x84), 1) << "frame interrupts taken";
      EXPECT_FALSE(ram16(base + 0x82) & VDP_STATUS_VINT) << "flag after the acknowledge";
      // instructions of the pairs done when the interrupt was taken
      const int done = (u16)(ram16(base + 0x86) - ram16(base + 0x88)) / 2;
      if (!masked) {
        ASSERT_LT(done, 32) << "interrupt taken within the pairs";
        ASSERT_GT(done, 0);
        const int k = (done - 1) / 2;
        int lo, hi;
        ASSERT_TRUE(span(ram16(base + 4 * k), lo, hi));
        // the boundary: after the HV read of pair k, or after its status read
        const int b_lo = lo + to_end + (done & 1 ? 0 : apart), b_hi = hi + to_end + (done & 1 ? 0 : apart + refresh);
        EXPECT_GT(b_hi, irq_at) << "interrupt taken before the H counter reached 0x02";
        EXPECT_LT(b_lo - apart - refresh, irq_at) << "interrupt taken a boundary late";
      }
      int set = 0, clear = 0;
      for (int i = 0; i < 20; i++) {
        u16 hv = ram16(base + 4 * i), st = ram16(base + 4 * i + 2);
        int lo, hi;
        ASSERT_TRUE(span(hv, lo, hi)) << "pair " << i << ", HV " << std::hex << hv;
        const int s_lo = lo + apart, s_hi = hi + apart + refresh;
        const bool before = masked ? i < 16 : i < done / 2;
        if (before && !masked && (st & VDP_STATUS_VINT)) seen_before++;
        bool want;
        if (!before || s_hi <= flag_at) {
          want = false;
        } else if (s_lo >= flag_at) {
          want = true;
        } else {
          continue;
        }
        EXPECT_EQ((st & VDP_STATUS_VINT) != 0, want) << "pair " << i << ", HV " << std::hex << hv;
        (want ? set : clear)++;
      }
      EXPECT_GE(clear, 4) << "pairs judged clear";
      if (masked) {
        EXPECT_GE(set, 8) << "pairs judged set";
      }
    }
    EXPECT_GE(seen_before, 1) << "flag read before the interrupt was taken";
  }
}

// 128 KB VRAM addressing on the console's 64 KB (its figures): the DMA of
// 0x5A11, 0x5A22, 0x5A33 to 0x0100 leaves 22 11 at 0x0100 and 33 at 0x0105;
// the data port's 0x1122, 0x3344 at 0x10100 and 0x5566, 0x7788 at 0x10102
// leave 88 44 at 0x8100. In 64 KB mode address bit 16 is not used (0x0A0B
// written at 0x10104 lands at 0x0104).
TEST_F(MachineMdTest, VramWritesIn128KbModeLandAsBytes) {
  run(std::string(PROGRAM_DIR) + "/md_vram128k.bin", 3);
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  ASSERT_EQ(ram16(0x10), 1) << "the program finished";
  const u16 want[5] = {0x2211, 0x0304, 0x0A33, 0x0708, 0x8844};
  const u16 got[5] = {ram16(0x100), ram16(0x102), ram16(0x104), ram16(0x106), ram16(0x108)};
  const char *where[5] = {"0x0100", "0x0102", "0x0104", "0x0106", "0x8100"};
  for (int i = 0; i < 5; i++) EXPECT_EQ(got[i], want[i]) << where[i];
}

// Interlace mode 1 to 2 and back while the program runs, and a state taken
// in mode 2 loaded while mode 1 runs: each frame is drawn in the mode the
// register holds at its start (8 x 16 cells in mode 2 only).
TEST_F(MachineMdTest, InterlaceModeSwitchesFollowTheRegisterAndTheState) {
  u16 regs[15] = {0x8004, 0x8114, 0x8230, 0x832C, 0x8407, 0x857E, 0x8715, 0x8AFF,
                  0x8B07, 0x8C83, 0x8D3C, 0x8F02, 0x9001, 0x9182, 0x9200};
  run(std::string(PROGRAM_DIR) + "/md_im_switch.bin", 0);
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  // runs to the mode's phase and a frame into it
  auto frames_in_mode = [&](u16 mode) {
    for (int f = 0; f < 40 && ram16(0) != mode; f++) run_frame(true);
    ASSERT_EQ(ram16(0), mode);
    run_frame(true);
    run_frame(true);
  };
  auto expect_mode = [&](u16 mode) {
    regs[9] = mode == 2 ? 0x8C87 : 0x8C83;
    EXPECT_EQ(im2_flag, mode == 2);
    EXPECT_TRUE(interlaced);
    expect_program_picture(regs, 15, true, mode == 2);
  };
  std::vector<u8> st(STATE_SIZE);
  {
    SCOPED_TRACE("mode 1");
    frames_in_mode(1);
    expect_mode(1);
  }
  {
    SCOPED_TRACE("mode 1 to 2");
    frames_in_mode(2);
    expect_mode(2);
    ASSERT_GT(state_save(st.data()), 0);
  }
  {
    SCOPED_TRACE("mode 2 to 1");
    run_frame(true);
    frames_in_mode(1);
    expect_mode(1);
  }
  {
    SCOPED_TRACE("state of mode 2 loaded in mode 1");
    ASSERT_GT(state_load(st.data()), 0);
    run_frame(true);
    expect_mode(2);
  }
}

// Sprites rewritten on every line of the frame (md_sprite_moves.s): moving,
// past the line limit and the pixel budget, links that change, loop and run
// past the table, the table base and shadow/highlight changed mid-frame, the
// width and interlace between frames, a state saved and loaded on the way.
// The kept walk gives the frames and the per-line status reads of working
// every line out again, and the program hits what it is there for.
TEST_F(MachineMdTest, SpritesRewrittenThroughTheFrameSameWithThePlainPaths) {
  struct Run {
    std::vector<std::vector<u16>> frames;
    std::vector<std::vector<u8>> lines; // the status bits each line read
  };
  Run runs[2];
  for (int pass = 0; pass < 2; pass++) {
    speed.plain = pass == 0;
    run(std::string(PROGRAM_DIR) + "/md_sprite_moves.bin", 0);
    if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
    static u8 st[STATE_SIZE];
    for (int f = 0; f < 72; f++) {
      if (f == 40) {
        ASSERT_GT(state_save(st), 0);
      }
      if (f == 46) {
        ASSERT_GT(state_load(st), 0);
      }
      run_frame(true);
      runs[pass].frames.emplace_back(fb, fb + VDP_FB_WIDTH * VDP_FB_HEIGHT);
      std::vector<u8> l(256);
      for (int i = 0; i < 256; i++) l[i] = work_ram[(0x1000 + i) ^ 1];
      runs[pass].lines.push_back(l);
    }
  }
  speed.plain = false;
  ASSERT_EQ(runs[0].frames.size(), runs[1].frames.size());
  int overflows = 0, collisions = 0;
  for (size_t f = 0; f < runs[0].frames.size(); f++) {
    ASSERT_TRUE(runs[0].frames[f] == runs[1].frames[f]) << "frame " << f;
    ASSERT_TRUE(runs[0].lines[f] == runs[1].lines[f]) << "status reads of frame " << f;
    for (u8 b : runs[0].lines[f]) {
      overflows += (b & 0x40) != 0;
      collisions += (b & 0x20) != 0;
    }
  }
  EXPECT_GT(overflows, 500) << "lines past the sprite limit";
  EXPECT_GT(collisions, 500) << "lines with sprites on sprites";
  EXPECT_GT(ram16(2), 80) << "passes over the table (writes all through the frames)";
  EXPECT_FALSE(runs[0].frames[20] == runs[0].frames[21]) << "the sprites move";
}

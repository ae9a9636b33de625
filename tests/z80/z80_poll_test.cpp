// The status-poll skip: an assembled sound program waiting on the FM
// chip's timers and busy flag runs the same with the skip on and off
// (every Z80 register and counter, the chip's writes, state and samples),
// and leaves each timer wait on the first read after the overflow.
#include <gtest/gtest.h>

#include <ostream>
#include <vector>

#include "core/genesis.h"
#include "core/memz80.h"
#include "core/speed.h"
#include "core/system.h"
#include "files.h"
#include "sndlog.h"
#include "sound/sound.h"
#include "z80/z80.h"

namespace {

const u32 LINES = 262, FRAME = LINES * MCLK_PER_LINE, VINT_LINE = 224;
const u32 FRAMES = 24;

struct fm_access {
  u32 time; // from the start of the run
  u32 address, value;
  bool operator==(const fm_access &o) const { return time == o.time && address == o.address && value == o.value; }
};

struct run_result {
  std::vector<fm_access> writes, exits;
  std::vector<std::vector<u8>> z80_images, sound_images;
  std::vector<s16> samples;
  u32 reads = 0;
};

run_result *current;
u32 frame_base;
void (*chip_write)(unsigned int, unsigned int, unsigned int);

void logged_write(unsigned int cycles, unsigned int a, unsigned int v) {
  current->writes.push_back({frame_base + cycles, a, v});
  chip_write(cycles, a, v);
}

// Whether the poll loop whose LD A,(nn) just read v leaves on it: the test
// that follows the LD (the PC stands on it) decides.
bool leaves(u8 v) {
  const u8 *t = zram + (Z80.pc.w.word & 0x1FFF);
  switch (t[0]) {
    case 0x1F: return v & 1;                        // RRA / JR NC
    case 0x17: return !(v & 0x80);                  // RLA / JR C
    case 0xE6: return v & t[1];                     // AND n / JP Z
    case 0xCB: return v & (1 << ((t[1] >> 3) & 7)); // BIT b,A / JR Z
    default: return false;
  }
}

// The Z80's reader: counts the FM reads, notes those a loop leaves on.
unsigned char counted_read(unsigned int a) {
  unsigned char v = z80_memory_r(a);
  if (((a >> 13) & 7) == 2) {
    current->reads++;
    if (leaves(v)) current->exits.push_back({frame_base + Z80.cycle_count, a, v});
  }
  return v;
}

std::vector<u8> program() {
  static std::vector<u8> p = support::read_bytes(Z80_POLL_PROGRAM);
  return p;
}

// The sound subsystem and the program in place, the chip's writes logged.
void begin(run_result &r, int engine, int variant, const std::vector<u8> &p) {
  current = &r;
  sndlog_setup s = {HW_MEGA_DRIVE, 0, engine, variant, 0, 100, 100};
  sndlog_begin(s);
  chip_write = fm_write;
  fm_write = logged_write;
  memset(zram, 0, sizeof(zram));
  memcpy(zram, p.data(), p.size());
  for (int i = 0; i < 64; i++) z80_readmap[i] = z80_writemap[i] = zram + (i & 7) * 0x400;
  z80_init(nullptr, nullptr);
  z80_writemem = z80_memory_w;
  z80_readport = z80_unused_port_r;
  z80_writeport = z80_unused_port_w;
}

// The frames from a reset, a run a line (`split`: some lines in two runs
// at odd times), the vertical interrupt raised for a while in each; the
// images and samples after every frame.
void run_frames(run_result &r, bool split) {
  z80_reset();
  Z80.cycle_count = 0;
  for (u32 f = 0; f < FRAMES; f++) {
    frame_base = f * FRAME;
    for (u32 line = 0; line < LINES; line++) {
      const u32 start = line * MCLK_PER_LINE, end = start + MCLK_PER_LINE;
      if (line == VINT_LINE) {
        z80_run(start + VINT_MCLK_H40);
        Z80.irq_line = 1;
        z80_run(end);
        Z80.irq_line = 0;
      } else {
        if (split && line % 3 == 1) z80_run(start + 37 * (line % 29) + 1);
        z80_run(end);
      }
    }
    sndlog_frame(r.samples);
    Z80.cycle_count -= FRAME;
    std::vector<u8> z(Z80_STATE_BLOCK_SIZE), snd(8192);
    z80_state_save(z.data());
    snd.resize((size_t)sound_context_save(snd.data()));
    r.z80_images.push_back(z);
    r.sound_images.push_back(snd);
  }
  z80_set_poll_hook(nullptr, nullptr);
  fm_write = chip_write;
  current = nullptr;
}

run_result run(int engine, int variant, bool skip) {
  run_result r;
  begin(r, engine, variant, program());
  z80_readmem = counted_read;
  z80_set_poll_hook(skip ? counted_read : nullptr, skip ? z80_md_poll_read : nullptr);
  run_frames(r, false);
  return r;
}

struct engine_case {
  const char *name;
  int engine, variant;
};

void PrintTo(const engine_case &c, std::ostream *os) { *os << c.name; }

class PollSkip : public ::testing::TestWithParam<engine_case> {};

TEST_P(PollSkip, SameRunWithAndWithoutTheSkip) {
  ASSERT_FALSE(program().empty()) << Z80_POLL_PROGRAM;
  const engine_case &c = GetParam();
  run_result off = run(c.engine, c.variant, false);
  run_result on = run(c.engine, c.variant, true);
  // the program got through both phases and took interrupts
  ASSERT_GE(zram[0x1F02], 1) << "timer B rounds";
  EXPECT_GT(zram[0x1F00], 10) << "interrupts";
  // far fewer reads reach the chip with the skip
  EXPECT_LT(on.reads * 4, off.reads);
  EXPECT_TRUE(on.writes == off.writes);
  EXPECT_TRUE(on.exits == off.exits);
  EXPECT_GT(on.exits.size(), 40u);
  ASSERT_EQ(on.z80_images.size(), off.z80_images.size());
  for (size_t f = 0; f < on.z80_images.size(); f++) {
    EXPECT_EQ(on.z80_images[f], off.z80_images[f]) << "Z80 after frame " << f;
    EXPECT_EQ(on.sound_images[f], off.sound_images[f]) << "FM chip after frame " << f;
  }
  EXPECT_TRUE(on.samples == off.samples);
  EXPECT_GT(on.samples.size(), (size_t)FRAMES * 700);
}

INSTANTIATE_TEST_SUITE_P(Engines, PollSkip,
                         ::testing::Values(engine_case{"table_discrete", 0, 0}, engine_case{"table_asic", 0, 1},
                                           engine_case{"clocked_ym2612", 1, 0}, engine_case{"clocked_ym3438", 2, 0}),
                         [](const ::testing::TestParamInfo<engine_case> &i) { return std::string(i.param.name); });

// The table engine's samples fall every 1,008 master clocks from the start;
// timer A (64 samples) is loaded at the end of the first sample after the
// write that starts it and overflows 64 samples later, and a read sees the
// flag once that sample's time has passed.
// Each phase-1 wait (all in the first frame) must leave on the first pass
// whose read comes after it: within one pass (LD A,(nn) / RRA / JR NC:
// 29 T-states).
TEST(PollSkipTiming, TimerAWaitsLeaveOnTheFirstReadAfterTheOverflow) {
  ASSERT_FALSE(program().empty()) << Z80_POLL_PROGRAM;
  for (bool skip : {false, true}) {
    run_result r = run(0, 0, skip);
    u32 start = 0;
    for (const fm_access &w : r.writes)
      if (w.address == 1 && w.value == 0x15) {
        start = w.time;
        break;
      }
    ASSERT_NE(start, 0u);
    const u32 first = (start + 1007) / 1008;
    u32 seen = 0;
    for (const fm_access &rd : r.exits) {
      if (seen == 8) break;
      if (!(rd.value & 1)) continue; // a busy wait's
      seen++;
      u32 overflow = (first + seen * 64) * 1008;
      EXPECT_LT(rd.time, FRAME);
      EXPECT_GT(rd.time, overflow) << "wait " << seen << (skip ? " (skip)" : "");
      EXPECT_LE(rd.time, overflow + 29 * 15) << "wait " << seen << (skip ? " (skip)" : "");
    }
    EXPECT_EQ(seen, 8u);
  }
}

// A PCM player's short timer waits (a few passes each, then the flag
// reset and a DAC byte), in the Mega Drive's own set-up: code and data in
// the sound RAM reached straight, the chip through its functions, the poll
// hook in place. The run with every skip and kept result on gives the run
// with speed.plain set: the same chip writes at the same times, the same
// Z80 and chip state after every frame, the same samples.
std::vector<u8> short_program() {
  static std::vector<u8> p = support::read_bytes(Z80_POLL_SHORT_PROGRAM);
  return p;
}

run_result run_flat(int engine, int variant, bool plain) {
  run_result r;
  begin(r, engine, variant, short_program());
  z80_set_flat_code(zram);
  z80_set_flat_data(z80_memory_r, z80_memory_w);
  z80_set_flat_chip(&fm_read, &fm_write);
  z80_readmem = z80_memory_r;
  z80_set_poll_hook(z80_memory_r, z80_md_poll_read);
  speed.plain = plain;
  run_frames(r, true);
  speed.plain = false;
  z80_init(nullptr, nullptr);
  return r;
}

TEST_P(PollSkip, ShortWaitsInTheFlatSetUpRunAsThePlainPath) {
  ASSERT_FALSE(short_program().empty()) << Z80_POLL_SHORT_PROGRAM;
  const engine_case &c = GetParam();
  run_result plain = run_flat(c.engine, c.variant, true);
  const u32 samples = zram[0x1F01] | zram[0x1F02] << 8;
  const u8 interrupts = zram[0x1F00];
  run_result on = run_flat(c.engine, c.variant, false);
  // the player got through both periods twice and took interrupts
  EXPECT_GE(samples, 4u * 256);
  EXPECT_EQ(zram[0x1F01] | zram[0x1F02] << 8, samples);
  EXPECT_GT(interrupts, 10);
  EXPECT_GT(plain.writes.size(), 4000u);
  EXPECT_TRUE(on.writes == plain.writes);
  ASSERT_EQ(on.z80_images.size(), plain.z80_images.size());
  for (size_t f = 0; f < on.z80_images.size(); f++) {
    EXPECT_EQ(on.z80_images[f], plain.z80_images[f]) << "Z80 after frame " << f;
    EXPECT_EQ(on.sound_images[f], plain.sound_images[f]) << "FM chip after frame " << f;
  }
  EXPECT_TRUE(on.samples == plain.samples);
}

} // namespace

// Unit tests of the band-limited buffer, the PSG, the FM glue and the
// output stage.
#include <gtest/gtest.h>
#include <cmath>
#include <cstdlib>
#include <vector>
#include "sndlog.h"
#include "sound/sound.h"
#include "sound/eq.h"
#include "host/config.h"
#include "host/libretro_host.h"
#include "core/system.h"
#include "core/speed.h"

// ---- band-limited buffer ----

TEST(Blip, StepResponseKernel) {
  blip_buffer *b = blip_new(64);
  ASSERT_NE(b, nullptr);
  blip_set_rates(b, 44100, 44100);
  b->time_offset = 0; // phase 0, weight 0
  blip_add_delta(b, 0, 10000, 0);
  blip_end_frame(b, 20);
  ASSERT_EQ(blip_samples_avail(b), 20);
  s16 out[40];
  blip_read_samples(b, out, 20);
  const int expect[10] = {0, 13, -22, 84, -65, 282, 3, 1791, 8203, 9976};
  for (int i = 0; i < 10; i++) EXPECT_EQ(out[i * 2], expect[i]) << i;
  EXPECT_EQ(out[15 * 2], 9864);
  EXPECT_EQ(out[16 * 2], 9844);
  EXPECT_EQ(out[17 * 2], 9825);
  for (int i = 0; i < 20; i++) EXPECT_EQ(out[i * 2 + 1], 0); // right untouched
  blip_delete(b);
}

TEST(Blip, EqualDeltasAndZeroDelta) {
  blip_buffer *b = blip_new(64);
  blip_set_rates(b, 44100, 44100);
  blip_add_delta(b, 0, 0, 0);
  blip_add_delta(b, 1000000, 0, 0); // outside the frame, ignored
  blip_add_delta(b, 3, 5000, 5000);
  blip_end_frame(b, 30);
  s16 out[60];
  blip_read_samples(b, out, 30);
  for (int i = 0; i < 30; i++) EXPECT_EQ(out[i * 2], out[i * 2 + 1]);
  EXPECT_GT(out[29 * 2], 4000);
  blip_delete(b);
}

TEST(Blip, ClampAndSaturation) {
  blip_buffer *b = blip_new(64);
  blip_set_rates(b, 44100, 44100);
  blip_add_delta(b, 0, 60000, -60000);
  blip_end_frame(b, 30);
  s16 out[60];
  blip_read_samples(b, out, 30);
  EXPECT_EQ(out[29 * 2], 32767);
  EXPECT_EQ(out[29 * 2 + 1], -32768);
  // far beyond the 32-bit range: the integrators hold at their limits
  blip_clear(b);
  for (int k = 0; k < 4; k++) blip_add_delta(b, 0, 100000, -100000);
  blip_end_frame(b, 30);
  blip_read_samples(b, out, 30);
  EXPECT_EQ(out[29 * 2], 32767);
  EXPECT_EQ(out[29 * 2 + 1], -32768);
  EXPECT_GT(b->integrators[0], 0);
  EXPECT_LT(b->integrators[1], 0);
  blip_delete(b);
}

// The read-out's running sums against the same sums worked out in 64 bits
// and saturated: sums and inputs at and near both 32-bit bounds, so that
// every step that overflows, and every one that only just does not, is met.
TEST(Blip, ReadOutSumsSaturateAsIn64Bits) {
  static const s32 edge[] = {0,       1,         -1, 64, -64, INT32_MAX, INT32_MIN, INT32_MAX - 63, INT32_MIN + 64,
                             1 << 30, -(1 << 30)};
  blip_buffer *b = blip_new(64);
  blip_set_rates(b, 44100, 44100);
  u32 seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  for (int round = 0; round < 2000; round++) {
    blip_clear(b);
    s32 in[2][32];
    for (int c = 0; c < 2; c++) {
      b->integrators[c] = next() % 3 ? (s32)(next() << 8) : edge[next() % 11];
      for (s32 &v : in[c]) v = next() % 2 ? (s32)(next() << 8) : edge[next() % 11];
      memcpy(b->samples[c], in[c], sizeof(in[c]));
    }
    s32 sum[2] = {b->integrators[0], b->integrators[1]};
    blip_end_frame(b, 32);
    s16 out[64];
    ASSERT_EQ(blip_read_samples(b, out, 32), 32);
    for (int n = 0; n < 32; n++)
      for (int c = 0; c < 2; c++) {
        s32 o = sum[c] >> 15;
        o = o < -32768 ? -32768 : o > 32767 ? 32767 : o;
        ASSERT_EQ(out[2 * n + c], o) << round << " " << n << " " << c;
        const s64 v = (s64)sum[c] + in[c][n] - (s64)o * 64;
        sum[c] = v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : (s32)v;
      }
    ASSERT_EQ(b->integrators[0], sum[0]) << round;
    ASSERT_EQ(b->integrators[1], sum[1]) << round;
  }
  blip_delete(b);
}

TEST(Blip, ClocksNeededAndDiscard) {
  blip_buffer *b = blip_new(4410);
  blip_set_rates(b, 53693175.0, 44100);
  blip_clear(b);
  int need = blip_clocks_needed(b, 100);
  blip_end_frame(b, (u32)need);
  EXPECT_EQ(blip_samples_avail(b), 100);
  EXPECT_EQ(blip_clocks_needed(b, 100), 0);
  blip_clear(b);
  blip_end_frame(b, (u32)need - 1);
  EXPECT_EQ(blip_samples_avail(b), 99);
  u64 frac = b->time_offset & (((u64)1 << 52) - 1);
  blip_discard_samples_dirty(b, 500);
  EXPECT_EQ(blip_samples_avail(b), 0);
  EXPECT_EQ(b->time_offset, frac);
  blip_end_frame(b, (u32)need);
  blip_discard_samples_dirty(b, -1);
  EXPECT_EQ(blip_samples_avail(b), 0);
  blip_delete(b);
}

// ---- PSG ----

static void start_md(int engine = 0) {
  sndlog_setup s = {HW_MEGA_DRIVE, 0, engine, 0, 0, 100, 100};
  sndlog_begin(s);
}

TEST(Psg, LatchRulesAndDefaults) {
  start_md();
  psg_write(0, 0x05); // data byte after reset: latched register 3
  EXPECT_EQ(psg.regs[3], 885);
  psg_write(1000, 0x80);
  EXPECT_EQ(psg.clocks, 1200u);
  // tone period keeps the pending toggle
  s32 before = psg.freqCounter[0];
  psg_write(1200, 0x8F);
  psg_write(1200, 0x3F);
  EXPECT_EQ(psg.regs[0], 0x3FF);
  EXPECT_EQ(psg.freqCounter[0], before);
  EXPECT_EQ(psg.freqInc[0], 0x3FF * 240);
}

TEST(Psg, ZeroPeriodByModel) {
  start_md();
  EXPECT_EQ(psg.freqInc[0], 240);
  sndlog_setup s = {HW_SG1000, 0, 0, 0, 0, 100, 100};
  sndlog_begin(s);
  EXPECT_EQ(psg.freqInc[0], 0x3C000);
  EXPECT_EQ(psg.noiseShiftValue, 0x4000);
}

TEST(Psg, NoiseFollowsChannel2AndRestarts) {
  start_md();
  psg_write(0, 0xC5);
  psg_write(0, 0x01); // channel 2 period 0x15
  psg_write(0, 0xE3);
  EXPECT_EQ(psg.freqInc[3], psg.freqInc[2]);
  psg_write(0, 0xC7);
  EXPECT_EQ(psg.freqInc[3], (0x17) * 240);
  EXPECT_EQ(psg.noiseShiftValue, 0x8000);
}

TEST(Psg, PanningAndVolumeWhileLow) {
  start_md();
  psg_write(0, 0x90);
  psg_write(0, 0xB0);
  psg_config(0, 100, 0x21);
  EXPECT_EQ(psg.chanAmp[0][0], 0);
  EXPECT_EQ(psg.chanAmp[0][1], 100);
  EXPECT_EQ(psg.chanAmp[1][0], 100);
  EXPECT_EQ(psg.chanAmp[1][1], 0);
  EXPECT_EQ(psg.chanAmp[2][0], 0);
  EXPECT_EQ(psg.chanAmp[3][1], 0);
  // output low after reset: a volume change is only pending for the toggle
  EXPECT_EQ(psg.polarity[2], -1);
  psg_write(0, 0xD0);
  EXPECT_EQ(psg.chanDelta[2][0], 0);
  EXPECT_EQ(psg.chanDelta[2][1], 0);
}

TEST(Psg, ResumesAtOnceAfterHardDisable) {
  start_md();
  psg_write(0, 0x8E);
  psg_write(0, 0x0F);
  psg_write(0, 0x90);
  std::vector<s16> out;
  for (int f = 0; f < 3; f++) sndlog_frame(out);
  audio_hard_disable = 1;
  sound_update_fm_function_pointers();
  for (int f = 0; f < 5; f++) sndlog_frame(out);
  audio_hard_disable = 0;
  sound_update_fm_function_pointers();
  for (int c = 0; c < 4; c++) {
    u32 ahead = (u32)psg.freqCounter[c] - psg.clocks;
    EXPECT_LE(ahead, (u32)psg.freqInc[c] + 240) << c;
  }
  out.clear();
  sndlog_frame(out);
  int changes = 0;
  for (size_t i = 2; i < out.size(); i += 2) changes += out[i] != out[i - 2];
  EXPECT_GT(changes, 100);
}

// A muted noise channel carried along in one go against one that steps
// half-period by half-period (the plain path): white and periodic noise at
// each rate (the last following channel 2), muted for a few frames with a
// tone sounding, then made loud; the samples and the generator's state
// after every frame compared, so that a wrong shift count shows once the
// noise is heard.
TEST(Psg, MutedNoiseCarriedAlongAsItSteps) {
  static const int controls[] = {0xE0, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7};
  for (int ctrl : controls)
    for (int muted_frames : {1, 4}) {
      std::vector<s16> out[2];
      std::vector<s32> state[2];
      for (int plain = 0; plain < 2; plain++) {
        speed.plain = plain;
        start_md();
        psg_write(0, 0xC0 | 0x07);
        psg_write(0, 0x03); // channel 2 period 0x37
        psg_write(0, 0x8E);
        psg_write(0, 0x0F); // channel 0 sounding
        psg_write(0, 0x92);
        psg_write(0, 0xFF); // noise muted
        psg_write(0, (unsigned)ctrl);
        for (int f = 0; f < muted_frames + 3; f++) {
          if (f == muted_frames) psg_write(100, 0xF1); // the noise loud
          if (f == 1) psg_write(5000, 0xC0 | 0x0B);    // channel 2's period again mid-frame
          sndlog_frame(out[plain]);
          state[plain].insert(state[plain].end(), {psg.noiseShiftValue, psg.polarity[3], psg.freqCounter[3]});
        }
      }
      speed.plain = false;
      EXPECT_TRUE(out[0] == out[1]) << ctrl << " " << muted_frames;
      EXPECT_TRUE(state[0] == state[1]) << ctrl << " " << muted_frames;
    }
}

// ---- FM glue ----

TEST(FmGlue, BusyFlagTiming) {
  for (int variant = 0; variant < 3; variant++) {
    sndlog_setup s = {HW_MEGA_DRIVE, 0, 0, variant, 0, 100, 100};
    sndlog_begin(s);
    fm_write(0, 0, 0x30);
    fm_write(0, 1, 0x00);
    if (variant < 2) {
      EXPECT_TRUE(fm_read(1343, 0) & 0x80);
      EXPECT_FALSE(fm_read(1344, 0) & 0x80);
      fm_write(1, 1, 0);
      EXPECT_TRUE(fm_read(1385, 0) & 0x80);
      EXPECT_FALSE(fm_read(1386, 0) & 0x80);
    } else {
      EXPECT_FALSE(fm_read(10, 0) & 0x80);
    }
    if (variant == FM_CHIP_DISCRETE) {
      EXPECT_EQ(fm_read(1, 2), 0u);
    }
  }
}

TEST(FmGlue, BusyCarriesIntoNextFrame) {
  start_md();
  u32 len = sndlog_frame_length();
  fm_write(len - 100, 1, 0);
  std::vector<s16> out;
  sndlog_frame(out);
  EXPECT_TRUE(fm_read(0, 0) & 0x80);
  EXPECT_FALSE(fm_read(1400, 0) & 0x80);
}

TEST(FmGlue, ClockedBusyAndStatusPorts) {
  for (int type = 1; type <= 2; type++) {
    start_md(type);
    fm_write(0, 0, 0x30);
    fm_write(0, 1, 0x00);
    EXPECT_TRUE(fm_read(0, 0) & 0x80);
    EXPECT_TRUE(fm_read(30 * 42, 0) & 0x80);
    EXPECT_FALSE(fm_read(34 * 42, 0) & 0x80);
    // timer A flag, then the status on port 2 by chip type
    fm_write(34 * 42, 0, 0x24);
    fm_write(35 * 42, 1, 0xFF);
    fm_write(70 * 42, 0, 0x25);
    fm_write(71 * 42, 1, 0x03);
    fm_write(110 * 42, 0, 0x27);
    fm_write(111 * 42, 1, 0x05);
    u32 t = 200 * 42;
    EXPECT_EQ(fm_read(t, 0) & 1, 1u);
    if (type == 2)
      EXPECT_EQ(fm_read(t, 2) & 1, 1u);
    else
      EXPECT_EQ(fm_read(t + 1, 2) & 1, 1u); // held last status
    if (type == 1) {
      EXPECT_EQ(fm_read(t + 20000 * 42, 2), 0u);
    }
  }
}

static s32 fixed_entry[2];
static void fixed_update(s32 *buffer, int length) {
  for (int i = 0; i < length; i++, buffer += 2) {
    buffer[0] = fixed_entry[0];
    buffer[1] = fixed_entry[1];
  }
}

TEST(FmGlue, PreampScalesEntriesTowardsZero) {
  start_md();
  void (*saved)(s32 *, int) = YM_Update;
  YM_Update = fixed_update;
  std::vector<s16> out;
  const struct {
    int preamp;
    s32 in;
    s32 expect;
  } cases[] = {
      {150, 3, 4}, {150, -3, -4}, {100, 1000, 1000}, {100, -1000, -1000}, {200, 7, 14}, {0, 500, 0},
  };
  for (auto &c : cases) {
    config.fm_preamp = (s16)c.preamp;
    fixed_entry[0] = c.in;
    fixed_entry[1] = -c.in;
    sndlog_frame(out);
    save_sound_buffer();
    EXPECT_EQ(snd.fm_last_saved[0], c.expect) << c.preamp << " " << c.in;
    EXPECT_EQ(snd.fm_last_saved[1], -c.expect) << c.preamp << " " << c.in;
  }
  YM_Update = saved;
}

// The tests' random numbers below n (a linear congruence).
struct test_rng {
  u32 seed;
  u32 operator()(u32 n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  }
};

// A Mega Drive's sound system begun with a chip variant, under speed.plain
// or not.
static void md_sound_begin(int variant, bool plain) {
  speed.plain = plain;
  sndlog_setup s = {HW_MEGA_DRIVE, 0, 0, variant, 0, 100, 100};
  sndlog_begin(s);
}

// A register of the first bank written at time t.
static void fm_w0(u32 t, int reg, int v) {
  fm_write(t, 0, (unsigned)reg);
  fm_write(t, 1, (unsigned)v);
}

// A mid-frame save block (the sound system's and its extension) appended to
// what a run has seen.
static void seen_save_block(std::vector<u8> &seen) {
  static u8 block[65536];
  int n = sound_context_save(block);
  n += sound_extra_save(block + n);
  seen.insert(seen.end(), block, block + n);
}

// The run's samples appended after what it has seen, speed.plain cleared.
static std::vector<u8> seen_end(std::vector<u8> &seen, const std::vector<s16> &out) {
  speed.plain = false;
  seen.insert(seen.end(), (const u8 *)out.data(), (const u8 *)(out.data() + out.size()));
  return seen;
}

// DAC writes of the table engine taken in one run, each write's difference
// added from its entry on, against the plain path that catches the chip up
// at every write. Six FM channels sound (the sixth while the DAC is off);
// among the DAC bytes come timer writes, the sixth channel's pan, DAC on
// and off (and its enable written again as it stands), the second bank's 0x2A (not the DAC), status reads (some at
// earlier times, as the other processor's), frames with more DAC bytes
// than the queue holds, writes past the frame's end and mid-frame save
// blocks. Samples, reads and blocks must agree byte for byte.
static std::vector<u8> dac_frames(int variant, bool plain) {
  speed.plain = plain;
  sndlog_setup s = {HW_MEGA_DRIVE, 0, 0, variant, 0, 100, 100};
  sndlog_begin(s);
  auto w = [](u32 t, int bank, int reg, int v) {
    fm_write(t, bank * 2, (unsigned)reg);
    fm_write(t, bank * 2 + 1, (unsigned)v);
  };
  for (int bank = 0; bank < 2; bank++)
    for (int c = 0; c < 3; c++) {
      w(0, bank, 0xB0 + c, 0x07); // every operator to the output
      for (int op = 0; op < 4; op++) {
        w(0, bank, 0x30 + op * 4 + c, 0x01 + op);
        w(0, bank, 0x40 + op * 4 + c, op == 3 ? 0x08 : 0x7F);
        w(0, bank, 0x50 + op * 4 + c, 0x1F);
      }
      w(0, bank, 0xA4 + c, 0x12 + c);
      w(0, bank, 0xA0 + c, 0x40 + 30 * c + bank);
      w(0, 0, 0x28, 0xF0 | (bank * 4 + c));
    }
  w(0, 0, 0x2B, 0x80);
  std::vector<u8> seen;
  std::vector<s16> out;
  static const int pans[] = {0xC0, 0x80, 0x40, 0x00};
  const u32 len = sndlog_frame_length();
  test_rng rnd{12345};
  for (int frame = 0; frame < 30; frame++) {
    const bool flood = frame % 6 == 4; // DAC bytes only, more than the queue holds
    const int count = flood ? 700 : 300 + (int)rnd(300);
    const u32 end = len + (frame % 3 == 1 ? 300 : 0); // the last accesses past the frame's end
    for (int i = 0; i < count; i++) {
      const u32 t = (u32)((u64)end * i / count) + rnd(end / count);
      const u32 r = flood ? 0 : rnd(24);
      if (r < 14) {
        if (r & 1) fm_write(t, 0, 0x2A); // else the latch still selects it
        fm_write(t + 7, 1, rnd(256));
      } else if (r < 17) {
        w(t, 0, 0x27, r == 14 ? 0x15 : 0x3F);
      } else if (r == 17) {
        w(t, 1, 0xB6, pans[rnd(4)]);
      } else if (r == 18) {
        w(t, 0, 0x2B, rnd(3) ? 0x80 : 0x00);
      } else if (r == 19) {
        w(t, 1, 0x2A, rnd(256));
      } else if (r == 20) {
        w(t, 0, 0x24, rnd(256));
      } else {
        seen.push_back((u8)fm_read(r == 21 && t > 3000 ? t - rnd(3000) : t, 0));
      }
      if (frame % 5 == 2 && i == count / 2) seen_save_block(seen);
    }
    sndlog_frame(out);
  }
  return seen_end(seen, out);
}

// A chip variant's run with the kept results and with speed.plain: the
// same record; returns the plain one.
template <typename T> static std::vector<T> same_as_plain(std::vector<T> (*run)(int, bool), int variant) {
  const std::vector<T> fast = run(variant, false), plain = run(variant, true);
  EXPECT_EQ(fast.size(), plain.size()) << variant;
  EXPECT_TRUE(fast == plain) << variant;
  return plain;
}

TEST(FmGlue, DacBytesInOneRunMatchCatchingUpAtEach) {
  for (int variant = 0; variant < 3; variant++) same_as_plain(dac_frames, variant);
}

// Frames of a silent table engine, whose entries all hold the last level,
// make no steps. Against the plain path: one channel keyed on and released
// quickly to silence, again later keyed on at the very end of a frame; the
// DAC on at one byte, then bytes within frames (in one more than the queue
// holds), then off; writes past frames' ends (entries carried into the
// next, some of them sounding) and a mid-frame save block. Samples and
// blocks must agree.
static std::vector<u8> silent_frames(int variant, bool plain) {
  md_sound_begin(variant, plain);
  auto w = fm_w0;
  w(0, 0xB0, 0x07); // every operator to the output
  for (int op = 0; op < 4; op++) {
    w(0, 0x30 + op * 4, 0x01);
    w(0, 0x40 + op * 4, 0x10);
    w(0, 0x50 + op * 4, 0x1F);
    w(0, 0x80 + op * 4, 0x0F); // the fastest release
  }
  w(0, 0xA4, 0x22);
  w(0, 0xA0, 0x69);
  std::vector<u8> seen;
  std::vector<s16> out;
  const u32 len = sndlog_frame_length();
  for (int frame = 0; frame < 30; frame++) {
    const u32 end = frame % 4 == 1 ? len + 300 : len;
    if (frame == 2 || frame == 20) w(1000, 0x28, 0xF0); // key on
    if (frame == 3 || frame == 21) w(400, 0x28, 0x00);  // and off: silent within frames
    if (frame == 9) w(len + 250, 0x28, 0xF0);           // on past the end: the carried entries sound
    if (frame == 10) w(600, 0x28, 0x00);
    if (frame == 13) {
      w(300, 0x2B, 0x80); // the DAC on at one byte
      w(310, 0x2A, 0x90);
    }
    if (frame == 15 || frame == 16)
      for (int i = 1; i < 8; i++) w(i * len / 8, 0x2A, 0x40 + 16 * i);
    if (frame == 17) // one byte more than the queue holds, the last the level the frame began with: the
      // others' differences added to entries made at that level
      for (int i = 0; i <= 256; i++) w(1 + i * (len / 2) / 256, 0x2A, i == 256 ? 0xB0 : 0x80 + (i & 1) * 8);
    if (frame == 18) w(900, 0x2B, 0x00);
    if (frame % 4 == 1) w(end - 20, 0x30, 0x01); // a write past the end: entries carried in
    if (frame == 25) seen_save_block(seen);
    sndlog_frame(out);
  }
  return seen_end(seen, out);
}

TEST(FmGlue, SilentFramesMakeNoStepsAsThePlainPathSteps) {
  for (int variant = 0; variant < 3; variant++) same_as_plain(silent_frames, variant);
}

// Status reads of the table engine, dense and sparse, some at earlier
// times (the other processor's), while both timers run out and their flags
// rise, are reset and the timers reloaded, across frame ends; and the
// stable answer a polling Z80 asks for. The flags kept from one read to the
// next must give what working each read out does.
static std::vector<u32> status_reads(int variant, bool plain) {
  md_sound_begin(variant, plain);
  auto w = fm_w0;
  w(0, 0x24, 0xF0);
  w(0, 0x25, 0x02);
  w(0, 0x26, 0xF8);
  w(0, 0x27, 0x3F);
  std::vector<u32> seen;
  std::vector<s16> out;
  const u32 len = sndlog_frame_length();
  test_rng rnd{777};
  for (int frame = 0; frame < 12; frame++) {
    u32 t = rnd(200);
    while (t < len + (frame & 1 ? 200 : 0)) {
      const u32 r = rnd(40);
      if (r == 0) {
        w(t, 0x27, rnd(2) ? 0x3F : 0x1F); // a flag or both reset, timers reloaded
      } else if (r == 1) {
        w(t, 0x24, 0x80 + (int)rnd(0x80));
      } else if (r == 2) {
        w(t, 0x27, 0x0F); // running on, flags left
      } else if (r == 3) {
        u8 v = 0;
        u32 until = 0;
        const bool known = fm_read_stable(t, 0, &v, &until);
        seen.push_back(known ? v : 0x100);
        seen.push_back(until);
      } else {
        const u32 at = r == 4 && t > 5000 ? t - rnd(5000) : t;
        seen.push_back(fm_read(at, rnd(4) ? 0 : 2));
      }
      t += r < 20 ? 1 + rnd(60) : 100 + rnd(3000);
    }
    sndlog_frame(out);
  }
  speed.plain = false;
  return seen;
}

TEST(FmGlue, StatusReadsKeptMatchThePlainPath) {
  for (int variant = 0; variant < 3; variant++) {
    const std::vector<u32> plain = same_as_plain(status_reads, variant);
    // both flags rose and fell among the reads
    u32 seen_or = 0, seen_and = 3;
    for (u32 v : plain)
      if (v < 0x100) {
        seen_or |= v & 3;
        seen_and &= v & 3;
      }
    EXPECT_EQ(seen_or, 3u) << variant;
    EXPECT_EQ(seen_and, 0u) << variant;
  }
}

// The busy flag read at every clock around its end, for data writes just
// before a frame's end, at it and past it (the end carried into the next
// frame), and for writes at each phase of the chip's clock within a frame;
// with a save block between write and read. The busy end worked out when a
// read needs it must give what working it out at each write does.
static std::vector<u32> busy_reads(int variant, bool plain) {
  md_sound_begin(variant, plain);
  std::vector<u32> seen;
  std::vector<s16> out;
  const u32 len = sndlog_frame_length();
  static const int before_end[] = {100, 43, 42, 41, 1, 0, -1, -30};
  for (int b : before_end) {
    fm_w0(len - (u32)b, 0x30, 0x01);
    sndlog_frame(out);
    for (u32 t = 0; t < 1500; t += t < 1150 ? 50 : 1) seen.push_back(t << 8 | fm_read(t, 0));
  }
  for (u32 phase = 0; phase < 42; phase += 5) {
    const u32 w = 20000 + phase;
    fm_w0(w, 0x30, 0x01);
    if (phase == 10) {
      std::vector<u8> block;
      seen_save_block(block);
      seen.insert(seen.end(), block.begin(), block.end());
    }
    for (u32 t = w + 1300; t < w + 1400; t++) seen.push_back(t << 8 | fm_read(t, 0));
    sndlog_frame(out);
  }
  speed.plain = false;
  return seen;
}

TEST(FmGlue, BusyEndKeptMatchesThePlainPath) {
  for (int variant = 0; variant < 2; variant++) {
    const std::vector<u32> plain = same_as_plain(busy_reads, variant);
    // the flag both up and down among the reads
    u32 up = 0;
    for (u32 v : plain) up += v >> 7 & 1;
    EXPECT_GT(up, 0u) << variant;
    EXPECT_LT(up, plain.size()) << variant;
  }
}

TEST(FmGlue, Ym2413ControlAndStatus) {
  sndlog_setup s = {HW_MASTER_SYSTEM, 0, 0, 0, 1, 100, 100};
  sndlog_begin(s);
  EXPECT_EQ(YM2413Read(), 0xF8u);
  fm_write(0, 0xF2, 0x03);
  EXPECT_EQ(YM2413Read(), 0xF9u);
  fm_write(0, 0xF3, 0x02);
  EXPECT_EQ(YM2413Read(), 0xF8u);
}

// ---- save block ----

static std::vector<s16> run_frames(int n, int phase) {
  std::vector<s16> out;
  for (int f = 0; f < n; f++) {
    int k = phase + f;
    psg_write(1000, 0x80 | (k & 15));
    psg_write(2000, (k * 3) & 0x3F);
    if (fm_write) {
      if ((system_hw & 0x81) == 0x80) {
        fm_write(5000, 0, 0x28);
        fm_write(5100, 1, (k & 1) ? 0xF0 : 0x00);
        fm_write(300000, 0, 0xA4);
        fm_write(300100, 1, 0x20 | (k & 7));
        fm_write(300200, 0, 0xA0);
        fm_write(300300, 1, 0x40 + k);
      } else {
        fm_write(5000, 0xF0, 0x20);
        fm_write(5100, 0xF1, (k & 1) ? 0x19 : 0x09);
      }
    }
    sndlog_frame(out);
  }
  return out;
}

static void setup_voice(void) {
  if ((system_hw & 0x81) == 0x80) {
    for (int op = 0; op < 4; op++) {
      fm_write(0, 0, 0x30 + op * 4);
      fm_write(0, 1, 0x01);
      fm_write(0, 0, 0x40 + op * 4);
      fm_write(0, 1, op == 3 ? 0 : 0x20);
      fm_write(0, 0, 0x50 + op * 4);
      fm_write(0, 1, 0x1F);
      fm_write(0, 0, 0x60 + op * 4);
      fm_write(0, 1, 0x05);
      fm_write(0, 0, 0x80 + op * 4);
      fm_write(0, 1, 0x2F);
    }
    fm_write(0, 0, 0xB0);
    fm_write(0, 1, 0x3A);
    fm_write(0, 0, 0xB4);
    fm_write(0, 1, 0xC0);
  } else {
    fm_write(0, 0xF2, 1);
    fm_write(0, 0xF0, 0x30);
    fm_write(0, 0xF1, 0x10);
    fm_write(0, 0xF0, 0x10);
    fm_write(0, 0xF1, 0x22);
  }
  psg_write(0, 0x90);
  psg_write(0, 0xFA);
  psg_write(0, 0xE5);
}

// The YM2413's idle runs leave their entries unwritten and a frame all 0
// makes no step, against the plain path: loud frames with writes past the
// frame's end (loud entries left beyond the next frames' ends), a reset
// mid-frame, idle frames with entries carried past the end, a wake
// mid-frame (after idle runs in the same frame) and one past the end, and
// (way 2) a save and load between idle frames.
TEST(FmGlue, Ym2413IdleFramesMatchThePlainPath) {
  struct ev {
    int frame;
    s32 late; // time from the frame's start, or from its end when < 0
    int reg, val;
  };
  // the output on; channel 0 on the own instrument (no vibrato, the
  // quickest release, so that the chip falls idle at a key off)
  auto set_voice = [](u32 t) {
    static const u8 regs[] = {0, 0x21, 1, 0x21, 2, 0x10, 3,    0,    4,    0xF0,
                              5, 0xF0, 6, 0x0F, 7, 0x0F, 0x30, 0x00, 0x10, 0x22};
    fm_write(t, 0xF2, 1);
    for (int i = 0; i < 20; i += 2) {
      fm_write(t, 0xF0, regs[i]);
      fm_write(t, 0xF1, regs[i + 1]);
    }
  };
  // reg -1: a chip reset
  static const ev evs[] = {
      {0, 0, 0x20, 0x19},      {1, -20000, 0x30, 0x10}, {2, 20000, -1, 0},       {4, -20000, 0x30, 0x10},
      {5, 300000, 0x20, 0x19}, {6, 100000, 0x20, 0x09}, {7, -15000, 0x20, 0x19}, {7, -25000, 0x30, 0x12},
  };
  std::vector<s16> out[3];
  size_t last_frame = 0;
  for (int way = 0; way < 3; way++) {
    speed.plain = way == 0;
    sndlog_setup s = {HW_MASTER_SYSTEM, 0, 0, 0, 1, 100, 100};
    sndlog_begin(s);
    set_voice(0);
    const u32 len = sndlog_frame_length();
    for (int f = 0; f < 11; f++) {
      if (f == 8) { // a reset: idle frames to come
        fm_reset(0);
        set_voice(0);
      }
      if (f == 10) { // idle runs up to a key on mid-frame, loud after it
        fm_write(len / 4, 0xF0, 0x10);
        fm_write(len / 4, 0xF1, 0x22);
        fm_write(len / 2, 0xF0, 0x20);
        fm_write(len / 2, 0xF1, 0x19);
      }
      for (const ev &e : evs) {
        if (e.frame != f) continue;
        const u32 t = e.late < 0 ? len + (u32)-e.late : (u32)e.late;
        if (e.reg < 0) { // then the voice set again
          fm_reset(t);
          set_voice(t);
        } else {
          fm_write(t, 0xF0, (unsigned)e.reg);
          fm_write(t, 0xF1, (unsigned)e.val);
        }
      }
      if (f == 10) last_frame = out[way].size();
      sndlog_frame(out[way]);
      if (way == 2 && f == 3) {
        static u8 rec[16384];
        int n = sound_extra_save(rec);
        sound_context_save(rec + 1024);
        int m = sound_output_save(rec + 8192);
        sound_reset();
        sound_context_load(rec + 1024);
        sound_extra_load(rec, n);
        sound_output_load(rec + 8192, m);
      }
    }
  }
  speed.plain = false;
  EXPECT_TRUE(out[0] == out[1]);
  EXPECT_TRUE(out[0] == out[2]);
  bool loud = false, woke = false;
  for (size_t i = 0; i < out[0].size(); i++) {
    const bool l = out[0][i] > 500 || out[0][i] < -500;
    loud |= l;
    woke |= l && i >= last_frame;
  }
  EXPECT_TRUE(loud);
  EXPECT_TRUE(woke);
}

TEST(SaveState, ReproducesFramesOnEachEngine) {
  struct Case {
    int console, engine, size;
  } cases[] = {
      {HW_MEGA_DRIVE, 0, SOUND_CONTEXT_SIZE_TABLE},
      {HW_MEGA_DRIVE, 1, SOUND_CONTEXT_SIZE_CLOCKED},
      {HW_MEGA_DRIVE, 2, SOUND_CONTEXT_SIZE_CLOCKED},
      {HW_MASTER_SYSTEM, 0, SOUND_CONTEXT_SIZE_8BIT},
  };
  for (auto &c : cases) {
    sndlog_setup s = {c.console, 0, c.engine, 0, 1, 100, 100};
    sndlog_begin(s);
    setup_voice();
    run_frames(7, 0);
    static u8 block[8192];
    memset(block, 0xAA, sizeof(block));
    int n = sound_context_save(block);
    EXPECT_EQ(n, c.size);
    save_sound_buffer();
    std::vector<s16> a = run_frames(5, 7);

    // load as the save-state code does: reset, read the block, restore gains
    sound_reset();
    audio_reset();
    EXPECT_EQ(sound_context_load(block), c.size);
    psg_config(0, (unsigned)config.psg_preamp, 0xFF);
    restore_sound_buffer();
    std::vector<s16> b = run_frames(5, 7);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_TRUE(a == b) << "console " << c.console << " engine " << c.engine;
    bool loud = false;
    for (s16 v : a) loud |= v > 500 || v < -500;
    EXPECT_TRUE(loud);

    // the image is deterministic: saving twice gives the same bytes
    static u8 again[8192];
    sound_context_save(block);
    sound_context_save(again);
    EXPECT_EQ(memcmp(block, again, (size_t)c.size), 0);
  }
}

TEST(SaveState, TableBlockHasZeroReferencesAndPadBytes) {
  start_md();
  setup_voice();
  static u8 block[4096];
  memset(block, 0xAA, sizeof(block));
  sound_context_save(block);
  const u8 *ym = block + 1;
  for (int c = 0; c < 6; c++) {
    for (int s = 0; s < 4; s++) EXPECT_EQ(memcmp(ym + c * 360 + s * 76, "\0\0\0\0", 4), 0);
    for (int k = 0; k < 20; k++) EXPECT_EQ(ym[c * 360 + 316 + k], 0);
  }
  for (int i = 0; i < 24; i++) {
    EXPECT_EQ(ym[3336 + i * 2], 0);     // detune rows (all 0 here)
    EXPECT_EQ(ym[3336 + i * 2 + 1], 0); // the unused byte
  }
}

// SOUND_FUZZ_COUNT raises the number of images for a longer local run.
static int hostile_count(void) {
  const char *e = getenv("SOUND_FUZZ_COUNT");
  return e ? atoi(e) : 10;
}

TEST(SaveState, HostileBlocksAreBounded) {
  const int consoles[2] = {HW_MEGA_DRIVE, HW_MASTER_SYSTEM};
  static u8 block[8192];
  for (int console : consoles)
    for (int flag = 0; flag < 2; flag++)
      for (int fill = 0; fill < hostile_count(); fill++) {
        sndlog_setup s = {console, 0, flag, 0, 1, 100, 100};
        sndlog_begin(s);
        u32 seed = 12345u + (u32)fill * 7919u;
        for (auto &x : block) {
          seed = seed * 1103515245u + 12345u;
          x = fill == 0 ? 0xFF : fill == 1 ? 0x80 : fill == 2 ? 0x7F : (u8)(seed >> 16);
        }
        block[0] = (u8)flag;
        sound_context_load(block);
        psg_config(0, 100, 0xFF);
        std::vector<s16> out;
        for (int f = 0; f < 3; f++) {
          int n = sndlog_frame(out);
          EXPECT_GE(n, 735);
          EXPECT_LE(n, 736);
        }
      }
}

// ---- output stage ----

TEST(Output, SamplesPerFrameSequence) {
  for (int pal = 0; pal < 2; pal++) {
    sndlog_setup s = {HW_MEGA_DRIVE, pal, 0, 0, 0, 100, 100};
    sndlog_begin(s);
    std::vector<s16> out;
    int lo = pal ? 887 : 735, total = 0;
    for (int f = 0; f < 120; f++) {
      int n = sndlog_frame(out);
      EXPECT_TRUE(n == lo || n == lo + 1) << n;
      total += n;
    }
    double expect = 44100.0 * 120 * (pal ? 1070460.0 / 53203424.0 : 896040.0 / 53693175.0);
    EXPECT_NEAR(total, expect, 1.5);
  }
}

TEST(Output, FiltersAndMono) {
  eq_state e;
  init_3band_state(&e, 880, 5000, 44100);
  EXPECT_EQ(do_3band(&e, 1000), 999);
  EXPECT_EQ(do_3band(&e, 1000), 999);
  EXPECT_EQ(do_3band(&e, 1000), 1000);

  start_md();
  psg_write(0, 0x80);
  psg_write(0, 0x20);
  psg_write(0, 0x90);
  std::vector<s16> ref, lp, mono;
  for (int f = 0; f < 4; f++) sndlog_frame(ref);
  start_md();
  psg_write(0, 0x80);
  psg_write(0, 0x20);
  psg_write(0, 0x90);
  config.audio_filter = 1;
  config.lowpass_range = 0;
  for (int f = 0; f < 4; f++) sndlog_frame(lp);
  EXPECT_TRUE(ref == lp);
  start_md();
  psg_write(0, 0x80);
  psg_write(0, 0x20);
  psg_write(0, 0x90);
  config.audio_filter = 3;
  config.lowpass_range = 32768;
  config.mono_output = 1;
  for (int f = 0; f < 4; f++) sndlog_frame(mono);
  s32 prev = 0;
  for (size_t i = 0; i < ref.size(); i += 2) {
    s32 l = (ref[i] * 32768 + prev * 32768) >> 16;
    prev = l;
    EXPECT_EQ(mono[i], mono[i + 1]);
    EXPECT_EQ(mono[i], (s16)((l + l) / 2));
  }
}

TEST(Output, NeverMoreThanTheHostBuffer) {
  start_md();
  std::vector<s16> out;
  mcycles_vdp = 896040 * 3; // an overlong frame
  static s16 buf[SOUND_BUFFER_PAIRS * 2 + 64];
  for (auto &v : buf) v = 0x5A5A;
  int n = audio_update(buf);
  EXPECT_EQ(n, SOUND_BUFFER_PAIRS);
  for (int i = SOUND_BUFFER_PAIRS * 2; i < SOUND_BUFFER_PAIRS * 2 + 64; i++) EXPECT_EQ(buf[i], 0x5A5A);
  // the clocked engine's catch-up stays inside its entry buffer too
  start_md(1);
  mcycles_vdp = 896040 * 2;
  n = audio_update(buf);
  EXPECT_GT(n, 1400);
}

TEST(Output, MegaCdThreeBuffersAndHardDisable) {
  sndlog_setup s = {HW_MEGA_CD, 0, 0, 0, 0, 100, 100};
  sndlog_begin(s);
  ASSERT_NE(snd.buffers[1], nullptr);
  ASSERT_NE(snd.buffers[2], nullptr);
  psg_write(0, 0x80);
  psg_write(0, 0x20);
  psg_write(0, 0x90);
  std::vector<s16> out;
  int n = sndlog_frame(out);
  EXPECT_GE(n, 735);
  audio_hard_disable = 1;
  mcycles_vdp = sndlog_frame_length();
  static s16 buf[SOUND_BUFFER_PAIRS * 2];
  EXPECT_EQ(audio_update(buf), 0);
  for (int i = 0; i < 3; i++) EXPECT_EQ(blip_samples_avail(snd.buffers[i]), 0) << i;
  audio_hard_disable = 0;
  audio_shutdown();
  for (int i = 0; i < 3; i++) EXPECT_EQ(snd.buffers[i], nullptr);
}

TEST(SaveState, BlockFlagChoosesTheRecord) {
  // a clocked-engine block loaded while the table engine runs
  static u8 clocked[8192], before[4096], after[4096];
  start_md(1);
  setup_voice();
  run_frames(2, 0);
  EXPECT_EQ(sound_context_save(clocked), SOUND_CONTEXT_SIZE_CLOCKED);
  start_md(0);
  setup_voice();
  run_frames(2, 0);
  YM2612SaveContext(before);
  EXPECT_EQ(sound_context_load(clocked), SOUND_CONTEXT_SIZE_CLOCKED);
  YM2612SaveContext(after);
  EXPECT_EQ(memcmp(before, after, YM2612_CONTEXT_SIZE), 0);

  // an 8-bit console without the FM unit keeps the full block
  sndlog_setup s = {HW_MASTER_SYSTEM, 0, 0, 0, 0, 100, 100};
  sndlog_begin(s);
  EXPECT_EQ(YM_Update, nullptr);
  run_frames(2, 0);
  EXPECT_EQ(sound_context_save(clocked), SOUND_CONTEXT_SIZE_8BIT);
}

TEST(Output, EqualiserAtUnityAndRegionRerate) {
  eq_state e;
  init_3band_state(&e, 880, 5000, 44100);
  u32 seed = 7;
  for (int i = 0; i < 5000; i++) {
    seed = seed * 1103515245u + 12345u;
    int x = (int)((seed >> 8) % 60001) - 30000;
    int y = (int)do_3band(&e, x);
    if (x >= 0)
      EXPECT_TRUE(y == x || y == x - 1) << i << " " << x << " " << y;
    else
      EXPECT_TRUE(y == x || y == x + 1) << i << " " << x << " " << y;
  }

  // an in-place region change re-rates without clearing
  start_md();
  psg_write(0, 0x80);
  psg_write(0, 0x20);
  psg_write(0, 0x90);
  std::vector<s16> out;
  sndlog_frame(out);
  blip_buffer *b = snd.buffers[0];
  u64 offset = b->time_offset;
  s32 head = b->samples[0][3], integ = b->integrators[0];
  system_clock = 53203424u;
  vdp_pal = 1;
  audio_set_rate(44100, 0.0);
  EXPECT_EQ(b->time_offset, offset);
  EXPECT_EQ(b->samples[0][3], head);
  EXPECT_EQ(b->integrators[0], integ);
  EXPECT_EQ(b->time_factor, (u64)ceil(44100.0 * 4503599627370496.0 / 53203424.0));
}

// An instruction that ends a little after the frame's end writes the FM chip
// at a time past it: the entries that write brings up belong to the next
// frame. The sound must be the same as the write made at the same moment
// counted from the next frame's start, and survive a save and load of the
// extension record at the frame boundary.
TEST(FmGlue, AccessPastTheFrameEndKeepsEverySample) {
  for (int engine = 0; engine < 3; engine++) {
    for (int late : {50, 1100, 2500}) {
      std::vector<s16> out[3];
      for (int way = 0; way < 3; way++) {
        sndlog_setup s = {HW_MEGA_DRIVE, 0, engine, 0, 1, 100, 100};
        sndlog_begin(s);
        setup_voice();
        const u8 key_on[] = {0xA4, 0x22, 0xA0, 0x69, 0x28, 0xF0};
        for (int i = 0; i < 6; i += 2) {
          fm_write(0, 0, key_on[i]);
          fm_write(0, 1, key_on[i + 1]);
        }
        u32 len = sndlog_frame_length();
        std::vector<s16> &o = out[way];
        sndlog_frame(o);
        if (way) { // past the end of this frame; the same value as before
          fm_write(len + (u32)late, 0, 0x30);
          fm_write(len + (u32)late, 1, 0x01);
        }
        sndlog_frame(o);
        if (way == 2) {
          static u8 rec[16384];
          int n = sound_extra_save(rec);
          int c = sound_context_save(rec + 1024);
          int m = sound_output_save(rec + 8192);
          sound_reset();
          sound_context_load(rec + 1024);
          sound_extra_load(rec, n);
          sound_output_load(rec + 8192, m);
          EXPECT_GT(c, 0);
        }
        if (!way) {
          fm_write((u32)late, 0, 0x30);
          fm_write((u32)late, 1, 0x01);
        }
        for (int f = 0; f < 3; f++) sndlog_frame(o);
      }
      EXPECT_EQ(out[0].size(), out[1].size()) << engine << " " << late;
      EXPECT_TRUE(out[0] == out[1]) << "engine " << engine << ", " << late << " cycles late";
      EXPECT_TRUE(out[0] == out[2]) << "engine " << engine << ", " << late << " cycles late, state between";
    }
  }
}

// The clocked engine's steps past a frame's end carried into the next
// frame, on both chip types, the preamp at 100 (the steps handed over as
// they stand) and above (scaled one by one). Three channels sound; frames
// of uneven lengths, each with writes inside it and a few accesses timed
// past its end (data writes, a lone address write, status reads), so that
// the frame's last entries fall at every phase of the chip's samples. Way
// 0 (plain) makes those accesses at the same moments counted from the next
// frame's start: nothing is carried. Ways 1 (plain), 2 and 3 make them past
// the end; way 3 saves and loads the sound system at every frame boundary.
// Samples and reads must agree across the ways, and the boundary images
// (the carried steps, the level and buffers handed on) across ways 1-3.
struct carried_run {
  std::vector<s16> pcm;
  std::vector<u8> reads, images;
  int carried = 0, at_start = 0; // boundaries carrying steps; one at the next frame's first entry
};

static carried_run carried_frames(int engine, int preamp, int way) {
  speed.plain = way < 2;
  sndlog_setup s = {HW_MEGA_DRIVE, 0, engine, 0, 0, 100, preamp};
  sndlog_begin(s);
  for (int c = 0; c < 3; c++) {
    fm_w0(0, 0xB0 + c, 0x07); // every operator to the output
    for (int op = 0; op < 4; op++) {
      fm_w0(0, 0x30 + op * 4 + c, 0x01 + op);
      fm_w0(0, 0x40 + op * 4 + c, op == 3 ? 0x0C : 0x7F);
      fm_w0(0, 0x50 + op * 4 + c, 0x1F);
      fm_w0(0, 0x80 + op * 4 + c, 0x1A);
    }
    fm_w0(0, 0xA4 + c, 0x12 + c);
    fm_w0(0, 0xA0 + c, 0x40 + 50 * c);
    fm_w0(0, 0x28, 0xF0 | c);
  }
  carried_run run;
  struct access {
    u32 t;
    int reg, val; // val < 0: the address alone; reg < 0: a status read
  };
  // one access: a key on or off, a frequency, a level or a pan, or a read
  auto make = [](test_rng &rnd, u32 t) {
    const int c = (int)rnd(3), r = (int)rnd(6);
    if (r == 0) return access{t, 0x28, (rnd(3) ? 0xF0 : 0x00) | c};
    if (r == 1) return access{t, 0xA4 + c, 0x10 + (int)rnd(0x20)};
    if (r == 2) return access{t, 0xA0 + c, (int)rnd(256)};
    if (r == 3) return access{t, 0x4C + c, (int)rnd(0x30)};
    if (r == 4) return access{t, 0xB4 + c, 0x40 << rnd(2)};
    return access{t, rnd(4) ? -1 : 0x28, -1};
  };
  auto take = [&run](const access &a, u32 base) {
    if (a.reg < 0) {
      run.reads.push_back((u8)fm_read(base + a.t, 0));
      return;
    }
    fm_write(base + a.t, 0, (unsigned)a.reg);
    if (a.val >= 0) fm_write(base + a.t + 6, 1, (unsigned)a.val);
  };
  test_rng rnd{4242u + (u32)engine};
  std::vector<access> late;
  for (int f = 0; f < 240; f++) {
    const u32 len = 60000 + rnd(60000);
    if (way == 0)
      for (const access &a : late) take(a, 0);
    for (u32 t = 3000 + rnd(20000); t < len; t += 5000 + rnd(30000)) take(make(rnd, t), 0);
    // past the end: within the entries a frame carries
    late.clear();
    for (u32 i = 0, x = 1 + rnd(1200), n = rnd(4); i < n; i++, x += 1 + rnd(600)) late.push_back(make(rnd, x));
    if (way > 0)
      for (const access &a : late) take(a, len);
    static s16 buf[SOUND_BUFFER_PAIRS * 2];
    mcycles_vdp = len;
    const int got = audio_update(buf);
    run.pcm.insert(run.pcm.end(), buf, buf + got * 2);
    if (way == 0) continue;
    static u8 rec[65536];
    const int n = sound_extra_save(rec), c = sound_context_save(rec + 4096), o = sound_output_save(rec + 32768);
    if (n >= 48 && get32(rec + 40) > 0) {
      run.carried++;
      run.at_start += get32(rec + 44) == 0;
    }
    run.images.insert(run.images.end(), rec, rec + n);
    run.images.insert(run.images.end(), rec + 4096, rec + 4096 + c);
    run.images.insert(run.images.end(), rec + 32768, rec + 32768 + o);
    if (way == 3) {
      sound_reset();
      sound_context_load(rec + 4096);
      sound_extra_load(rec, n);
      sound_output_load(rec + 32768, o);
    }
  }
  speed.plain = false;
  return run;
}

TEST(FmGlue, ClockedStepsCarriedPastTheFrameEnd) {
  for (int engine = 1; engine <= 2; engine++)
    for (int preamp : {100, 150}) {
      carried_run r[4];
      for (int way = 0; way < 4; way++) r[way] = carried_frames(engine, preamp, way);
      for (int way = 1; way < 4; way++) {
        EXPECT_TRUE(r[way].pcm == r[0].pcm) << "engine " << engine << ", preamp " << preamp << ", way " << way;
        EXPECT_TRUE(r[way].reads == r[0].reads) << engine << " " << preamp << " " << way;
        EXPECT_EQ(r[way].carried, r[1].carried) << engine << " " << preamp << " " << way;
        if (way > 1) {
          EXPECT_TRUE(r[way].images == r[1].images) << "engine " << engine << ", preamp " << preamp << ", way " << way;
        }
      }
      // steps were carried, some of them at the next frame's first entry
      EXPECT_GT(r[1].carried, 100) << engine << " " << preamp;
      EXPECT_GT(r[1].at_start, 0) << engine << " " << preamp;
      bool loud = false;
      for (s16 v : r[0].pcm) loud |= v > 500 || v < -500;
      EXPECT_TRUE(loud) << engine << " " << preamp;
      EXPECT_FALSE(r[0].reads.empty());
    }
}

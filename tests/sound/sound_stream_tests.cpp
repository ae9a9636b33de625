// Recorded streams: long seeded runs of the FM chip, the band-limited buffer
// and the whole sound path, hashed and compared with the hashes this code
// gave when they were recorded. The runs reach the combinations the program
// hashes do not (every algorithm, pan and chip variant, feedback, LFO,
// SSG-EG, channel-3 special mode and CSM, the DAC, saturation), so a change
// meant to make this code faster must leave every one of them unchanged.
#include <gtest/gtest.h>
#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>
#include "sound/ym2612.h"
#include "sound/blip_buf.h"
#include "sound/psg.h"
#include "sound/sound.h"
#include "core/speed.h"
#include "host/config.h"
#include "core/system.h"
#include "core/speed.h"
#include "sndlog.h"
#include "fnv.h"

namespace {

struct Rng {
  u32 s;
  u32 next() {
    s = s * 1103515245u + 12345u;
    return s >> 8;
  }
  int below(int n) { return (int)(next() % (u32)n); }
};

void ym_w(int bank, int reg, int v) {
  YM2612Write(bank * 2, (unsigned)reg);
  YM2612Write(bank * 2 + 1, (unsigned)v);
}

// One random register write, weighted towards what makes channels sound.
void ym_random_write(Rng &g) {
  int bank = g.below(2), ch = g.below(3), op = g.below(4) * 4;
  switch (g.below(16)) {
    case 0: ym_w(bank, 0x30 + op + ch, g.below(256)); break;
    case 1: ym_w(bank, 0x40 + op + ch, g.below(4) ? g.below(48) : g.below(128)); break;
    case 2: ym_w(bank, 0x50 + op + ch, g.below(256)); break;
    case 3: ym_w(bank, 0x60 + op + ch, g.below(256)); break;
    case 4: ym_w(bank, 0x70 + op + ch, g.below(32)); break;
    case 5: ym_w(bank, 0x80 + op + ch, g.below(256)); break;
    case 6: ym_w(bank, 0x90 + op + ch, g.below(3) ? 0 : g.below(16)); break;
    case 7:
      ym_w(bank, 0xA4 + ch, g.below(64));
      ym_w(bank, 0xA0 + ch, g.below(256));
      break;
    case 8:
      ym_w(0, 0xAC + ch, g.below(64));
      ym_w(0, 0xA8 + ch, g.below(256));
      break;
    case 9: ym_w(bank, 0xB0 + ch, g.below(64)); break;
    case 10: ym_w(bank, 0xB4 + ch, g.below(256)); break;
    case 11: ym_w(0, 0x22, g.below(16)); break;
    case 12: {
      static const int modes[] = {0x00, 0x05, 0x0F, 0x15, 0x3F, 0x45, 0x85, 0x95, 0xC5, 0x8F};
      ym_w(0, 0x24, g.below(256));
      ym_w(0, 0x25, g.below(4));
      ym_w(0, 0x26, g.below(256));
      ym_w(0, 0x27, modes[g.below(10)]);
      break;
    }
    case 13: ym_w(0, 0x2A, g.below(256)); break;
    case 14: ym_w(0, 0x2B, g.below(2) ? 0x80 : 0); break;
    default: ym_w(0, 0x28, g.below(256)); break;
  }
}

u64 ym_stream(u8 variant, u32 seed) {
  YM2612Init();
  YM2612Config(variant);
  YM2612ResetChip();
  Rng g{seed};
  Fnv h;
  static s32 out[2 * 1200];
  static u8 image[YM2612_CONTEXT_SIZE], kept[YM2612_CONTEXT_SIZE];
  bool have_kept = false;
  for (int step = 0; step < 6000; step++) {
    int writes = g.below(4);
    for (int i = 0; i < writes; i++) ym_random_write(g);
    int len = g.below(3) ? 1 + g.below(4) : 1 + g.below(1200);
    YM2612Update(out, len);
    h.add(out, sizeof(s32) * 2 * (size_t)len);
    u8 status = (u8)YM2612Read();
    h.add(&status, 1);
    switch (g.below(200)) {
      case 0:
        YM2612SaveContext(kept);
        have_kept = true;
        break;
      case 1:
        if (have_kept) YM2612LoadContext(kept);
        break;
      case 2:
        YM2612SaveContext(image);
        h.add(image, sizeof(image));
        break;
      case 3:
        for (int c = 0; c < 8; c++) ym_w(0, 0x28, c); // all keys off, then a long tail
        YM2612Update(out, 1200);
        h.add(out, sizeof(out));
        break;
      case 4: YM2612ResetChip(); break;
    }
  }
  YM2612SaveContext(image);
  h.add(image, sizeof(image));
  return h.h;
}

TEST(Stream, Ym2612TableEngine) {
  EXPECT_EQ(ym_stream(FM_CHIP_DISCRETE, 1), 0xe81e64b4ffda394cull);
  EXPECT_EQ(ym_stream(FM_CHIP_ASIC, 2), 0x420226221c853352ull);
  EXPECT_EQ(ym_stream(FM_CHIP_ENHANCED, 3), 0xf50c1e58e41b9f4aull);
}

// Steps of every size (up to far past the 16-bit range), equal and unequal
// on the two sides, at any time of the frame, in both step forms, read out
// whole and in parts, alone and mixed with two more buffers.
u64 blip_stream(u32 seed) {
  Rng g{seed};
  Fnv h;
  blip_buffer *b[3];
  for (auto &x : b) x = blip_new(4800);
  static s16 out[2 * 4800];
  for (int frame = 0; frame < 400; frame++) {
    if (frame % 50 == 0) {
      static const double rates[] = {44100.0, 48000.0, 32000.0, 22050.0};
      double r = rates[g.below(4)];
      for (auto &x : b) blip_set_rates(x, 53693175.0, r);
    }
    u32 len = 800000 + (u32)g.below(200000);
    for (auto &x : b) {
      int n = g.below(3000);
      for (int i = 0; i < n; i++) {
        u32 t = (u32)g.below((int)len);
        int big = g.below(8) == 0;
        int dl = big ? (int)(g.next() & 0x3FFFF) - 0x20000 : g.below(4000) - 2000;
        int dr;
        switch (g.below(4)) {
          case 0: dr = dl; break;
          case 1: dr = 0; break;
          case 2: dr = -dl; break;
          default: dr = g.below(4000) - 2000; break;
        }
        if (g.below(5) == 0) dl = 0;
        if (g.below(2))
          blip_add_delta(x, t, dl, dr);
        else
          blip_add_delta_fast(x, t, dl, dr);
      }
      blip_end_frame(x, len);
    }
    int avail = blip_samples_avail(b[0]);
    if (frame % 3 == 0) {
      for (int k = 1; k < 3; k++)
        if (blip_samples_avail(b[k]) < avail) blip_end_frame(b[k], (u32)blip_clocks_needed(b[k], avail));
      blip_mix_samples(b[0], b[1], b[2], out, avail);
      h.add(out, sizeof(s16) * 2 * (size_t)avail);
      for (int k = 1; k < 3; k++) blip_discard_samples_dirty(b[k], -1);
    } else {
      for (auto &x : b) {
        int n = blip_samples_avail(x);
        int part = g.below(n + 1);
        blip_read_samples(x, out, part);
        h.add(out, sizeof(s16) * 2 * (size_t)part);
        blip_read_samples(x, out, n - part);
        h.add(out, sizeof(s16) * 2 * (size_t)(n - part));
        h.add(x->integrators, sizeof(x->integrators));
      }
    }
  }
  for (auto &x : b) blip_delete(x);
  return h.h;
}

TEST(Stream, BandLimitedBuffer) { EXPECT_EQ(blip_stream(7), 0xf4feb37262f154e2ull); }

// The SIMD step path against the portable one: the same buffer contents
// after many steps, with deltas at and just past the 16-bit edges where the
// SIMD path hands over, equal and unequal on the two sides.
TEST(Stream, StepPathsAgree) {
  blip_buffer *a = blip_new(2000), *b = blip_new(2000);
  blip_set_rates(a, 53693175.0, 44100);
  blip_set_rates(b, 53693175.0, 44100);
  static const int edge[] = {0, 1, -1, 32767, -32768, 32768, -32769, 65535, -65536, 1 << 30, INT_MIN, INT_MAX};
  Rng g{5};
  for (int i = 0; i < 20000; i++) {
    u32 t = (u32)g.below(2000000);
    int dl = g.below(3) ? g.below(65536) - 32768 : edge[g.below(12)];
    int dr = g.below(2) ? dl : g.below(3) ? g.below(65536) - 32768 : edge[g.below(12)];
    blip_add_delta(a, t, dl, dr);
    blip_add_delta_portable(b, t, dl, dr);
  }
  for (int c = 0; c < 2; c++)
    ASSERT_EQ(0, memcmp(a->samples[c], b->samples[c], (size_t)(a->capacity + 18) * sizeof(s32))) << c;
  blip_delete(a);
  blip_delete(b);
}

// Two buffers' frames ended after len clocks and read out whole into oa and
// ob (room pairs each): as many samples, the same ones.
::testing::AssertionResult frame_reads_agree(blip_buffer *a, blip_buffer *b, u32 len, s16 *oa, s16 *ob, int room) {
  blip_end_frame(a, len);
  blip_end_frame(b, len);
  const int n = blip_samples_avail(a);
  if (n != blip_samples_avail(b) || n > room) return ::testing::AssertionFailure() << "samples waiting " << n;
  blip_read_samples(a, oa, n);
  blip_read_samples(b, ob, n);
  if (memcmp(oa, ob, sizeof(s16) * 2 * (size_t)n)) return ::testing::AssertionFailure() << "samples differ";
  return ::testing::AssertionSuccess();
}

// Levels (with their entries if sparse) stepped into a in one call and
// into b one at a time (the plain path): the same last level.
::testing::AssertionResult steps_both_ways(blip_buffer *a, blip_buffer *b, bool sparse, u32 start, u32 period,
                                           const s32 *levels, int count, s32 *last_a, s32 *last_b, bool precise) {
  for (int plain = 0; plain < 2; plain++) {
    speed.plain = plain;
    (sparse ? blip_add_sparse_steps : blip_add_steps)(plain ? b : a, start, period, levels, count,
                                                      plain ? last_b : last_a, precise);
  }
  speed.plain = false;
  if (last_a[0] != last_b[0] || last_a[1] != last_b[1]) return ::testing::AssertionFailure() << "last levels differ";
  return ::testing::AssertionSuccess();
}

// Runs of levels stepped in one call (the position carried from level to
// level) against a step per level at its own time (the plain path): long
// frames at both FM entry periods, levels one per entry and levels with
// their entries (mostly a sample's 24 apart, else 1 to 30), that repeat (in some
// frames for long stretches), change on one side only or
// on both by the same amount (a buffer that stands for both sides from
// equal steps, then one that does not) and jump past 16 bits, in both step
// forms; buffers, read-out samples and the last level compared.
TEST(Stream, LevelRunsMatchStepsOneByOne) {
  for (int sparse = 0; sparse < 2; sparse++) {
    SCOPED_TRACE(sparse);
    blip_buffer *a = blip_new(2000), *b = blip_new(2000);
    for (blip_buffer *x : {a, b}) blip_set_rates(x, 53693175.0, 44100);
    static s32 levels[3 * 1200];
    static s16 oa[2 * 2000], ob[2 * 2000];
    Rng g{11};
    int mirrored = 0; // frames of equal steps into a buffer whose left side stands for both
    for (int frame = 0; frame < 240; frame++) {
      const u32 period = frame & 1 && !sparse ? 1008 : 42; // sparse: the clocked engine's entries
      const int count = 1 + g.below(1100), kind = g.below(4), stride = sparse ? 3 : 2;
      s32 l = 0, r = 0, entry = 0;
      const bool held = frame % 5 == 0; // levels held for long stretches (a silent chip)
      for (int i = 0; i < count; i++) {
        if (held ? !g.below(60) : g.below(3) != 0) {
          const s32 d = g.below(16) ? g.below(4000) - 2000 : (s32)(g.next() & 0x7FFFF) - 0x40000;
          l += d;
          r = kind == 0 ? l : kind == 1 ? r + d : kind == 2 ? r + g.below(300) - 150 : r;
        }
        s32 *e = levels + stride * i;
        if (sparse) *e++ = entry;
        e[0] = l;
        e[1] = r;
        entry += sparse ? (g.below(4) ? 24 : 1 + g.below(30)) : 1;
      }
      const u32 start = (u32)g.below(1008);
      const bool precise = g.below(4) != 0;
      const s32 *first = levels + sparse;
      s32 last_a[2] = {first[0] - 5, first[1]}, last_b[2] = {last_a[0], last_a[1]};
      const u32 len = start + period * (u32)entry;
      ASSERT_LE(len, 2000000u); // within the buffers
      mirrored += a->mirrored && kind == 0;
      ASSERT_TRUE(steps_both_ways(a, b, sparse, start, period, levels, count, last_a, last_b, precise)) << frame;
      ASSERT_EQ(last_a[0], levels[stride * count - 2]);
      ASSERT_TRUE(frame_reads_agree(a, b, len, oa, ob, 2000)) << frame;
      for (int c = 0; c < 2; c++)
        ASSERT_EQ(0, memcmp(a->samples[c], b->samples[c], 18 * sizeof(s32))) << frame << " " << c;
    }
    EXPECT_GT(mirrored, 10);
    blip_delete(a);
    blip_delete(b);
  }
}

// FM levels that change at nearly every entry by the same amount on both
// sides (the two equal, or a constant apart from the start), stepped in one
// call into a buffer whose left side stands for both, against a step per
// level (the plain path): levels one per entry and levels with their
// entries (mostly a sample's 24 apart, at times up to 40), at output rates
// where entries fall under a sample apart and where they fall further
// (96 kHz), with stretches of repeats and changes past 16 bits, and from a
// random entry of the second or the last frame of a buffer on a change on
// one side only (both sides kept from there). Read-out samples and
// snapshots compared.
TEST(Stream, EqualStepRunsMatchStepsOneByOne) {
  static const int rates[] = {44100, 48000, 22050, 96000};
  static s32 levels[3 * 1000];
  static s16 oa[2 * 4000], ob[2 * 4000];
  Rng g{23};
  for (int sparse = 0; sparse < 2; sparse++)
    for (int rate : rates)
      for (int buffer = 0; buffer < 16; buffer++) {
        const s32 side = buffer & 1 ? 700 : 0; // left less right
        const int frames = buffer & 2 ? 2 : 12, stride = sparse ? 3 : 2;
        const u32 period = sparse ? 42 : 1008;
        SCOPED_TRACE(sparse);
        SCOPED_TRACE(rate);
        SCOPED_TRACE(buffer);
        blip_buffer *a = blip_new(4000), *b = blip_new(4000);
        for (blip_buffer *x : {a, b}) blip_set_rates(x, 53693175.0, rate);
        s32 last_a[2] = {0, -side}, last_b[2] = {0, -side};
        int mirrored = 0;
        for (int frame = 0; frame < frames; frame++) {
          const int count = 600 + g.below(400), kind = g.below(2);
          const int split = frame == frames - 1 ? g.below(count) : count; // one side only from here
          s32 l = last_a[0], r = last_a[1], entry = 0;
          for (int i = 0; i < count; i++) {
            if (kind ? g.below(3) != 0 : g.below(40) != 0) {
              const s32 d = g.below(50) ? g.below(8000) - 4000 : (s32)(g.next() & 0x7FFFF) - 0x40000;
              l += d;
              r = i >= split ? r + g.below(300) - 150 : r + d;
            }
            s32 *e = levels + stride * i;
            if (sparse) *e++ = entry;
            e[0] = l;
            e[1] = r;
            entry += sparse ? (g.below(4) ? 24 : 1 + g.below(40)) : 1;
          }
          const u32 start = (u32)g.below(1008), len = start + period * (u32)entry;
          mirrored += a->mirrored;
          ASSERT_TRUE(steps_both_ways(a, b, sparse, start, period, levels, count, last_a, last_b, true)) << frame;
          ASSERT_TRUE(frame_reads_agree(a, b, len, oa, ob, 4000)) << frame;
          blip_buffer_state sa, sb;
          blip_save_buffer_state(a, &sa);
          blip_save_buffer_state(b, &sb);
          ASSERT_EQ(0, memcmp(&sa, &sb, sizeof(sa))) << frame;
        }
        EXPECT_EQ(mirrored, frames - 1);
        blip_delete(a);
        blip_delete(b);
      }
}

// A silent chip's runs done in one go against the same runs sample by
// sample (the plain path): timer A at its shortest and longest periods and
// with overflows at a run's first and last sample, the LFO on and off, and
// runs long enough for the envelope counter to wrap; the status after each
// run and the chip's state image compared.
TEST(Stream, SilentRunsCountAsSingleSamples) {
  struct timer_case {
    int ta, mode, lfo; // timer A value (0-1023), register 27, register 22
  };
  static const timer_case cases[] = {
      {1023, 0x15, 0}, {0, 0x15, 0}, {1000, 0x05, 0}, {512, 0x01, 0}, {700, 0x00, 0}, {1023, 0x15, 0x0B}, {1, 0x3F, 0},
  };
  static const int lengths[] = {1, 2, 3, 1, 5000, 7, 1, 1, 12000, 4094, 1023, 1024, 1025, 2, 9000, 3, 6000};
  static s32 out[2 * 12000];
  static u8 image[YM2612_CONTEXT_SIZE];
  for (const timer_case &t : cases) {
    std::vector<u8> seen[2];
    for (int plain = 0; plain < 2; plain++) {
      speed.plain = plain;
      YM2612Init();
      YM2612Config(FM_CHIP_DISCRETE);
      YM2612ResetChip();
      ym_w(0, 0x22, t.lfo);
      ym_w(0, 0x24, t.ta >> 2);
      ym_w(0, 0x25, t.ta & 3);
      ym_w(0, 0x2A, 0x40);
      ym_w(0, 0x2B, 0x80);
      for (int len : lengths) {
        ym_w(0, 0x27, t.mode); // rewritten as drivers do: a rising load bit reloads
        YM2612Update(out, len);
        seen[plain].insert(seen[plain].end(), (u8 *)out, (u8 *)(out + 2 * len));
        seen[plain].push_back((u8)YM2612Read());
        YM2612SaveContext(image);
        seen[plain].insert(seen[plain].end(), image, image + sizeof(image));
        if (t.mode & 0x10) ym_w(0, 0x27, t.mode & ~0x30); // flag reset off, then on again
      }
    }
    speed.plain = false;
    EXPECT_TRUE(seen[0] == seen[1]) << t.ta << " " << t.mode << " " << t.lfo;
  }
}

// A frame of len clocks ended in a (whose left side may stand for both)
// and in b (both sides kept) and read out in two parts of random size, b on
// the plain path: the same samples and sums. Counts a's frames with one
// side standing for both, and (tails) those of them whose steps end before
// the frame's last sample.
::testing::AssertionResult mirrored_frame_reads_agree(blip_buffer *a, blip_buffer *b, u32 len, Rng &g, int *mirrored,
                                                      int *tails) {
  static s16 oa[2 * 2000], ob[2 * 2000];
  blip_end_frame(a, len);
  blip_end_frame(b, len);
  *mirrored += a->mirrored;
  const int avail = blip_samples_avail(a), part = g.below(avail + 1);
  if (tails) *tails += a->mirrored && a->mirror_end < avail;
  if (avail != blip_samples_avail(b) || avail > 2000) return ::testing::AssertionFailure() << "samples waiting";
  for (int k = 0; k < 2; k++) {
    const int count = k ? avail - part : part;
    memset(oa, 0x55, sizeof(oa)); // a sample left unwritten shows
    blip_read_samples(a, oa, count);
    speed.plain = true;
    blip_read_samples(b, ob, count);
    speed.plain = false;
    if (memcmp(oa, ob, sizeof(s16) * 2 * (size_t)count)) return ::testing::AssertionFailure() << "samples differ";
    if (a->integrators[0] != b->integrators[0]) return ::testing::AssertionFailure() << "sums differ";
  }
  return ::testing::AssertionSuccess();
}

// A buffer whose left side stands for both while every step is equal on
// the two against one that keeps both sides (the plain path): frames of
// equal steps only, of equal steps with differing ones from a random point
// on, of random ones, in both step forms, read out whole or in two parts,
// and snapshots taken and put back, compared sample for sample and snapshot
// for snapshot.
TEST(Stream, MirroredSidesAgreeWithBothKept) {
  blip_buffer *a = blip_new(2000), *b = blip_new(2000);
  blip_set_rates(a, 53693175.0, 44100);
  blip_set_rates(b, 53693175.0, 44100);
  Rng g{9};
  int mirrored_frames = 0;
  for (int frame = 0; frame < 400; frame++) {
    const u32 len = 800000 + (u32)g.below(100000);
    const int kind = g.below(4), n = g.below(1200), split = kind == 1 ? g.below(n + 1) : n;
    for (int i = 0; i < n; i++) {
      const u32 t = (u32)g.below((int)len);
      const int dl = g.below(8) ? g.below(8000) - 4000 : (int)(g.next() & 0x3FFFF) - 0x20000;
      const int dr = kind == 2 || (kind == 1 && i >= split) ? g.below(8000) - 4000 : dl;
      const bool fast = kind == 3 || g.below(4) == 0;
      for (blip_buffer *x : {a, b}) (fast ? blip_add_delta_fast : blip_add_delta)(x, t, dl, dr);
    }
    ASSERT_TRUE(mirrored_frame_reads_agree(a, b, len, g, &mirrored_frames, nullptr)) << frame;
    ASSERT_FALSE(b->mirrored);
    // snapshots between frames, as the host takes them
    if (frame % 7 == 0) {
      blip_buffer_state sa, sb;
      blip_save_buffer_state(a, &sa);
      blip_save_buffer_state(b, &sb);
      ASSERT_EQ(0, memcmp(&sa, &sb, sizeof(sa))) << frame;
      if (frame % 14 == 0) {
        ASSERT_TRUE(blip_load_buffer_state(a, &sa));
        ASSERT_TRUE(blip_load_buffer_state(b, &sb));
      }
    }
  }
  EXPECT_GT(mirrored_frames, 50);
  blip_delete(a);
  blip_delete(b);
}

// A buffer whose left side stands for both, with its steps in the first
// part of each frame only (the rest of the frame zero input), against one
// that keeps both sides (the plain path): frames without steps after loud
// ones (the sum decaying to zero, from either sign), steps that saturate
// the sum, steps up to the frame's end, a step on one side only after the
// steps moved back below the right side's old ones, silence long enough
// for the sum to reach a zero sample, read out whole or in two parts;
// samples, sums and snapshots compared.
TEST(Stream, MirroredReadsPastTheStepsAgreeWithBothKept) {
  struct frame_kind {
    int reach; // steps within the first reach 64ths of the frame
    int steps;
    int big;       // 1 in big steps jumps past 16 bits (0: none)
    bool one_side; // the last step on the left only
  };
  static const frame_kind kinds[] = {
      {64, 300, 0, false},
      {8, 40, 0, false},
      {0, 0, 0, false},
      {0, 0, 0, false},
      {1, 3, 2, false},
      {0, 0, 0, false},
      {32, 20, 1, false},
      {0, 0, 0, false},
      {2, 5, 0, false},
      {0, 0, 0, false},
      {64, 600, 0, false},
      {4, 2, 0, true},
      {0, 0, 0, false},
      {16, 60, 3, false},
      {0, 0, 0, false},
      // long silence: the sum decays to a zero sample and holds
      {0, 0, 0, false},
      {0, 0, 0, false},
      {0, 0, 0, false},
      {0, 0, 0, false},
      {0, 0, 0, false},
      {0, 0, 0, false},
      {0, 0, 0, false},
      {0, 0, 0, false},
      {0, 0, 0, false},
      {0, 0, 0, false},
  };
  blip_buffer *a = blip_new(2000), *b = blip_new(2000);
  blip_set_rates(a, 53693175.0, 44100);
  blip_set_rates(b, 53693175.0, 44100);
  Rng g{31};
  int mirrored_frames = 0, tails = 0;
  for (int round = 0; round < 40; round++)
    for (const frame_kind &k : kinds) {
      const u32 len = 800000 + (u32)g.below(100000), reach = len / 64 * (u32)k.reach;
      for (int i = 0; i < k.steps; i++) {
        const u32 t = (u32)g.below((int)reach);
        const int d = k.big && !g.below(k.big) ? (int)(g.next() & 0x3FFFFFF) - 0x2000000 : g.below(30000) - 15000;
        const bool fast = g.below(4) == 0;
        const int dr = k.one_side && i == k.steps - 1 ? 0 : d;
        for (blip_buffer *x : {a, b}) (fast ? blip_add_delta_fast : blip_add_delta)(x, t, d, dr);
      }
      ASSERT_TRUE(mirrored_frame_reads_agree(a, b, len, g, &mirrored_frames, &tails)) << round << " " << (&k - kinds);
      blip_buffer_state sa, sb;
      blip_save_buffer_state(a, &sa);
      blip_save_buffer_state(b, &sb);
      ASSERT_EQ(0, memcmp(&sa, &sb, sizeof(sa))) << round << " " << (&k - kinds);
    }
  EXPECT_GT(mirrored_frames, 300);
  EXPECT_GT(tails, 300);
  blip_delete(a);
  blip_delete(b);
}

// The FM mixer's SIMD path and the portable one's shortcut for channels on
// both sides against the portable one: every pan (all channels on both
// sides in every fourth round) and chip type, channel outputs over the whole
// range four carriers and the DAC give (the clamp's bounds and one past them
// included).
TEST(Stream, MixPathsAgree) {
  static const s32 edge[] = {0, -1, 1, 8191, 8192, -8192, -8193, 32688, -32688, 8128, -8192 + 64};
  Rng g{11};
  YM2612Init();
  for (int type = FM_CHIP_DISCRETE; type <= FM_CHIP_ENHANCED; type++) {
    YM2612Config((u8)type);
    YM2612ResetChip();
    for (int round = 0; round < 64; round++) {
      for (int c = 0; c < 6; c++) ym_w(c / 3, 0xB4 + c % 3, round % 4 ? g.below(4) << 6 : 0xC0);
      for (int i = 0; i < 500; i++) {
        s32 out[6], fast[2], portable[2], plain[2];
        for (s32 &o : out) o = g.below(3) ? g.below(65377) - 32688 : edge[g.below(11)];
        YM2612MixCheck(out, fast, portable, plain);
        ASSERT_EQ(fast[0], plain[0]) << type << " " << round << " " << i;
        ASSERT_EQ(fast[1], plain[1]) << type << " " << round << " " << i;
        ASSERT_EQ(portable[0], plain[0]) << type << " " << round << " " << i;
        ASSERT_EQ(portable[1], plain[1]) << type << " " << round << " " << i;
      }
    }
  }
}

// A loaded state's DAC value past the written range mixes as the clamped
// one, both ways past it and on the SIMD path's edge (a value four times of
// which leaves 32 bits).
TEST(Stream, LoadedDacValueMixesClamped) {
  static const s32 cases[][2] = {{1 << 30, 8191},     {INT_MAX, 8191},  {1 << 29, 8191}, {9000, 8191},
                                 {-(1 << 30), -8192}, {INT_MIN, -8192}, {-9000, -8192},  {-8192, -8192}};
  YM2612Init();
  YM2612Config(FM_CHIP_DISCRETE);
  YM2612ResetChip();
  ym_w(0, 0x2B, 0x80);
  ym_w(1, 0xB6, 0xC0);
  std::vector<u8> img(YM2612_CONTEXT_SIZE);
  YM2612SaveContext(img.data());
  const size_t dacout_at = 2164; // after dacen and its padding
  for (const auto &c : cases) {
    s32 got[2], want[2];
    memcpy(&img[dacout_at], &c[0], 4);
    YM2612LoadContext(img.data());
    YM2612Update(got, 1);
    memcpy(&img[dacout_at], &c[1], 4);
    YM2612LoadContext(img.data());
    YM2612Update(want, 1);
    EXPECT_EQ(want[0], got[0]) << c[0];
    EXPECT_EQ(want[1], got[1]) << c[0];
  }
}

// The table engine's operators look levels up without a range test, in a
// table padded for sine entries up to 4275: the built table stays within.
TEST(Stream, SineTableWithinLevelPadding) {
  YM2612Init();
  EXPECT_EQ(4275, *std::max_element(ym2612_sin_tab, ym2612_sin_tab + 1024));
}

// A fresh discrete chip, on the plain path or not.
static void fm_fresh(bool plain) {
  speed.plain = plain;
  YM2612Init();
  YM2612Config(FM_CHIP_DISCRETE);
  YM2612ResetChip();
}

// One update of len samples, its output, the status and the state image
// after it added to seen.
static void fm_run_seen(std::vector<u8> &seen, s32 *out, int len) {
  static u8 image[YM2612_CONTEXT_SIZE];
  YM2612Update(out, len);
  seen.insert(seen.end(), (u8 *)out, (u8 *)(out + 2 * len));
  seen.push_back((u8)YM2612Read());
  YM2612SaveContext(image);
  seen.insert(seen.end(), image, image + sizeof(image));
}

// Channels silent all through an update are left out of its samples and
// moved on at its end: against the plain path, sample for sample and state
// image for state image, over runs of 1-7 samples (a single sample leaves
// half the feedback history) and long ones. Each scene keys channels of
// every algorithm, with feedback, on and off: releases reaching silence,
// sustains falling to the floor with the key held, key-ons and level writes
// on silent channels, the DAC taking the sixth channel and giving it back,
// vibrato with the LFO running and stopped, CSM key-ons of channel 3,
// SSG-EG, and a state image put back in the middle.
TEST(Stream, SilentChannelsAgreeWithPlainPath) {
  enum { KEYS, RELEASE, SUSTAIN_FLOOR, DAC, VIBRATO, CSM, SSG, COUNT };
  static const int lengths[] = {1, 2, 3, 4, 1, 1, 7, 3, 300, 2, 1, 5, 1200, 4, 3};
  static s32 out[2 * 1200];
  static u8 kept[YM2612_CONTEXT_SIZE];
  for (int scene = 0; scene < COUNT; scene++) {
    std::vector<u8> seen[2];
    for (int plain = 0; plain < 2; plain++) {
      fm_fresh(plain);
      for (int c = 0; c < 6; c++) {
        const int bank = c / 3, ch = c % 3;
        ym_w(bank, 0xA4 + ch, 0x22 + c);
        ym_w(bank, 0xA0 + ch, 0x69 + 16 * c);
        ym_w(bank, 0xB0 + ch, (c == 5 ? 7 : c) | (c & 1 ? 0x38 : 0x10)); // algorithms 0-4 and 7, feedback
        ym_w(bank, 0xB4 + ch, scene == VIBRATO ? 0xC7 : 0xC0);
        for (int op = 0; op < 16; op += 4) {
          ym_w(bank, 0x30 + op + ch, 0x71 + op);
          ym_w(bank, 0x40 + op + ch, op == 12 ? 0 : 0x18);
          ym_w(bank, 0x50 + op + ch, 0x1F);
          ym_w(bank, 0x60 + op + ch, scene == SUSTAIN_FLOOR ? 0x1F : 0x04);
          ym_w(bank, 0x70 + op + ch, scene == SUSTAIN_FLOOR ? 0x1F : 0x02);
          ym_w(bank, 0x80 + op + ch, scene == SUSTAIN_FLOOR ? 0xF0 : 0x2F); // release at the fastest rate
          ym_w(bank, 0x90 + op + ch, scene == SSG && c == 1 ? 0x08 + op / 4 : 0);
        }
      }
      if (scene == CSM) {
        ym_w(0, 0x24, 0xFF);
        ym_w(0, 0x25, 0x00);
        ym_w(0, 0x27, 0x85);
      }
      for (int round = 0; round < 6; round++) {
        const int c = round % 6;
        // a different set of channels keyed each round, the rest released
        for (int k = 0; k < 6; k++) {
          const bool on = ((k + round) % 3 == 0) || (scene == KEYS && k == c);
          ym_w(0, 0x28, (k < 3 ? k : k + 1) | (on ? 0xF0 : 0));
        }
        if (scene == DAC) {
          ym_w(0, 0x2A, 0x40 + 20 * round);
          ym_w(0, 0x2B, round & 1 ? 0x80 : 0);
        }
        if (scene == VIBRATO) ym_w(0, 0x22, round & 1 ? 0x0E : 0);
        if (scene == RELEASE && round == 3) ym_w(1, 0x4C + 1, 0x00); // a level on a silent channel
        for (size_t i = 0; i < sizeof(lengths) / sizeof(lengths[0]); i++) {
          const int len = lengths[i];
          if (scene == SSG && (i == 2 || i == 5)) { // SSG-EG off and on again on channel 2's operators
            ym_w(0, 0x28, 0x01);
            for (int op = 0; op < 16; op += 4) ym_w(0, 0x91 + op, i == 2 ? 0 : 0x0A);
          }
          if (scene == KEYS && i == 9) ym_w(0, 0x28, (c < 3 ? c : c + 1) | 0xF0); // a key-on between short runs
          fm_run_seen(seen[plain], out, len);
          if (round == 2 && i == 4) YM2612SaveContext(kept);
          if (round == 4 && i == 4) YM2612LoadContext(kept); // an earlier image put back
        }
      }
    }
    speed.plain = false;
    EXPECT_TRUE(seen[0] == seen[1]) << scene;
  }
}

// Operators releasing under SSG-EG fall from audible to off in one step: a
// channel parked right after it, with SSG-EG turned off, still holds its
// first operator's last output in the feedback history, which a single
// parked sample moves to the older half, while another channel sounds. Every sample of the release is
// tried as the point where SSG-EG goes off.
TEST(Stream, ParkedSampleKeepsHalfTheFeedbackHistory) {
  for (int k = 30; k < 60; k++) {
    std::vector<u8> seen[2];
    for (int plain = 0; plain < 2; plain++) {
      fm_fresh(plain);
      // channel 1 releasing under SSG-EG, channel 2 holding a note (a chip
      // all silent takes another path)
      for (int c = 0; c < 2; c++) {
        ym_w(0, 0xA4 + c, 0x22);
        ym_w(0, 0xA0 + c, 0x69);
        ym_w(0, 0xB0 + c, 0x38); // algorithm 0, the strongest feedback
        for (int op = 0; op < 16; op += 4) {
          ym_w(0, 0x30 + op + c, 0x01);
          ym_w(0, 0x40 + op + c, 0x00);
          ym_w(0, 0x50 + op + c, 0x1F);
          ym_w(0, 0x80 + op + c, 0x0F);
          ym_w(0, 0x90 + op + c, c ? 0 : 0x08);
        }
        ym_w(0, 0x28, 0xF0 + c);
      }
      s32 out[2 * 40];
      YM2612Update(out, 40);
      ym_w(0, 0x28, 0x00);
      for (int i = 0; i < k; i++) YM2612Update(out, 1);
      for (int op = 0; op < 16; op += 4) ym_w(0, 0x90 + op, 0x00);
      static const int lengths[] = {1, 1, 5};
      for (int len : lengths) fm_run_seen(seen[plain], out, len);
    }
    speed.plain = false;
    EXPECT_TRUE(seen[0] == seen[1]) << k;
  }
}

// The whole path: FM and PSG writes at random times of each frame, through
// the FM glue, the PSG's step generator and the buffer, both step forms.
u64 path_stream(int variant, bool precise, u32 seed) {
  sndlog_setup s = {HW_MEGA_DRIVE, 0, 0, variant, 0, 150, 100};
  sndlog_begin(s);
  config.psg_precise_steps = precise;
  config.fm_precise_steps = precise;
  Rng g{seed};
  Fnv h;
  std::vector<s16> pcm;
  u32 flen = sndlog_frame_length();
  for (int frame = 0; frame < 120; frame++) {
    int n = g.below(200);
    std::vector<u32> times(n);
    for (auto &t : times) t = (u32)g.below((int)flen);
    std::sort(times.begin(), times.end());
    for (u32 t : times) {
      if (g.below(3) == 0) {
        psg_write(t, (unsigned)g.below(256));
      } else {
        int bank = g.below(2), ch = g.below(3), op = g.below(4) * 4;
        int reg, v;
        switch (g.below(8)) {
          case 0:
            reg = 0x28;
            v = g.below(256);
            bank = 0;
            break;
          case 1:
            reg = 0x40 + op + ch;
            v = g.below(40);
            break;
          case 2:
            reg = 0xA4 + ch;
            v = g.below(64);
            break;
          case 3:
            reg = 0xA0 + ch;
            v = g.below(256);
            break;
          case 4:
            reg = 0xB0 + ch;
            v = g.below(64);
            break;
          case 5:
            reg = 0xB4 + ch;
            v = g.below(256);
            break;
          case 6:
            reg = 0x2A;
            v = g.below(256);
            bank = 0;
            break;
          default:
            reg = 0x30 + g.below(0x70);
            v = g.below(256);
            break;
        }
        fm_write(t, (unsigned)bank * 2, (unsigned)reg);
        fm_write(t, (unsigned)bank * 2 + 1, (unsigned)v);
        if (g.below(4) == 0) fm_read(t + 10, 0);
      }
    }
    pcm.clear();
    sndlog_frame(pcm);
    h.add(pcm.data(), pcm.size() * sizeof(s16));
  }
  return h.h;
}

TEST(Stream, SoundPathBothStepForms) {
  EXPECT_EQ(path_stream(FM_CHIP_DISCRETE, true, 11), 0x3d4709e5cb8a735cull);
  EXPECT_EQ(path_stream(FM_CHIP_ASIC, false, 12), 0x2bec284d0775bed4ull);
  EXPECT_EQ(path_stream(FM_CHIP_DISCRETE, false, 13), 0xbc32e3974da020c5ull);
}

// The clocked engine's sample sums (both sides in one word) against the
// plain side-by-side sums: the DAC swings between its extremes under every
// pan, on both chip types, at random write times.
std::vector<s16> clocked_dac_stream(int engine, bool plain, u32 seed) {
  speed.plain = plain;
  sndlog_setup s = {HW_MEGA_DRIVE, 0, engine, 0, 0, 150, 100};
  sndlog_begin(s);
  Rng g{seed};
  std::vector<s16> pcm;
  u32 flen = sndlog_frame_length();
  fm_write(0, 0, 0x2B);
  fm_write(0, 1, 0x80);
  for (int frame = 0; frame < 20; frame++) {
    u32 t = 0;
    while ((t += 40 + (u32)g.below(3000)) < flen) {
      static const int levels[] = {0x00, 0xFF, 0x01, 0xFE, 0x80, 0x7F};
      bool pan = g.below(5) == 0;
      unsigned port = pan ? 2 : 0;
      fm_write(t, port, pan ? 0xB6 : 0x2A);
      fm_write(t + 12, port + 1, pan ? (unsigned)(g.below(4) << 6) : (unsigned)levels[g.below(6)]);
    }
    sndlog_frame(pcm);
  }
  speed.plain = false;
  return pcm;
}

TEST(Stream, ClockedSumsMatchThePlainPath) {
  for (int engine = 1; engine <= 2; engine++) {
    std::vector<s16> fast = clocked_dac_stream(engine, false, 21u + (u32)engine);
    std::vector<s16> plain = clocked_dac_stream(engine, true, 21u + (u32)engine);
    ASSERT_FALSE(fast.empty());
    EXPECT_EQ(fast, plain) << "engine " << engine;
    EXPECT_NE(*std::min_element(fast.begin(), fast.end()), *std::max_element(fast.begin(), fast.end()));
  }
}

} // namespace

// The table FM engine's channel-by-channel runs and owed runs against the
// sample-by-sample path (speed.plain): the same register sequences, runs of
// random lengths with writes, DAC changes and reads between them, must give
// the same entries and the same saved chip, byte for byte.
#include <gtest/gtest.h>
#include <vector>
#include "sound/ym2612.h"
#include "core/speed.h"

namespace {

struct wr {
  int bank, reg, v;
};

void w(int bank, int reg, int v) {
  YM2612Write(bank * 2, (unsigned)reg);
  YM2612Write(bank * 2 + 1, (unsigned)v);
}

// Channel c (0-5) with algorithm alg and feedback fb, its four operators
// at different multiples and levels, keyed on; ams/pms in B4, the AM bit on
// operators whose bit is set in am_ops.
void voice(std::vector<wr> &r, int c, int alg, int fb, int ams, int pms, int am_ops, int ar, int d1r) {
  const int bank = c / 3, k = c % 3;
  r.push_back({bank, 0xB0 + k, fb << 3 | alg});
  r.push_back({bank, 0xB4 + k, 0xC0 | ams << 4 | pms});
  const int op_reg[4] = {0x0, 0x8, 0x4, 0xC};
  for (int op = 0; op < 4; op++) {
    const int o = op_reg[op] + k;
    r.push_back({bank, 0x30 + o, (op & 3) << 4 | (1 + op + c)});
    r.push_back({bank, 0x40 + o, op == 3 ? 0x08 : 0x18 + 4 * op});
    r.push_back({bank, 0x50 + o, 0x40 | ar});
    r.push_back({bank, 0x60 + o, ((am_ops >> op) & 1) << 7 | d1r});
    r.push_back({bank, 0x70 + o, 0x03});
    r.push_back({bank, 0x80 + o, 0x4A});
  }
  r.push_back({bank, 0xA4 + k, 0x1A + c});
  r.push_back({bank, 0xA0 + k, 0x40 + 9 * c});
  r.push_back({0, 0x28, 0xF0 | (bank ? 4 : 0) | k});
}

struct fm_case {
  const char *name;
  u8 variant;
  std::vector<wr> regs;
  bool dac;     // DAC on the sixth channel, its bytes changing between runs
  bool key_off; // key-offs and level writes between runs (releases within them)
  int mode;     // register 27's channel 3 mode bits
  int samples = 6000;
};

std::vector<fm_case> cases(void) {
  std::vector<fm_case> t;
  {
    fm_case a{"algorithms 0-5, feedback", FM_CHIP_DISCRETE, {}, false, true, 0};
    for (int c = 0; c < 6; c++) voice(a.regs, c, c, (c + 2) % 8, 0, 0, 0, 0x1F, 0x06);
    t.push_back(a);
  }
  {
    fm_case a{"algorithms 6, 7, 2, 3 slow attack", FM_CHIP_ASIC, {}, false, true, 0};
    const int alg[6] = {6, 7, 2, 3, 7, 6};
    for (int c = 0; c < 6; c++) voice(a.regs, c, alg[c], c == 1 ? 0 : 7, 0, 0, 0, 0x0C + c, 0x0A);
    t.push_back(a);
  }
  {
    fm_case a{"algorithms 0-7 without feedback", FM_CHIP_DISCRETE, {{0, 0x22, 0x0B}}, false, true, 0};
    for (int c = 0; c < 6; c++) voice(a.regs, c, (c + 2) % 8, 0, c & 1 ? 2 : 0, 0, 0x9, 0x14 + c, 0x09);
    a.regs.push_back({0, 0xB0, 0x07}); // channel 1 from 2 to 7, still without
    a.regs.push_back({1, 0xB2, 0x01});
    a.regs.push_back({0, 0xB4, 0x80}); // pans: left, right, none
    a.regs.push_back({0, 0xB5, 0x60});
    a.regs.push_back({0, 0xB6, 0x00});
    t.push_back(a);
  }
  {
    // levels at the floor, and just above it where the tremolo crosses it
    fm_case a{"operators at the quiet floor", FM_CHIP_ASIC, {{0, 0x22, 0x0F}}, false, true, 0};
    const int tl[6][4] = {{0x7F, 0, 0, 0},          {0x7F, 0x7F, 0, 0},    {0, 0, 0x7F, 0x7F},
                          {0x66, 0x68, 0x00, 0x10}, {0x67, 0, 0x7F, 0x65}, {0, 0x7F, 0x66, 0}};
    const int op_reg[4] = {0x0, 0x8, 0x4, 0xC};
    for (int c = 0; c < 6; c++) {
      voice(a.regs, c, (c * 5 + 1) % 8, c % 3 ? 5 : 0, 3, 0, c & 1 ? 0xF : 0xA, 0x1F, 0x02);
      for (int op = 0; op < 4; op++) a.regs.push_back({c / 3, 0x40 + op_reg[op] + c % 3, tl[c][op]});
    }
    a.regs.push_back({1, 0xB4, 0xB0}); // left only, right only
    a.regs.push_back({1, 0xB6, 0x70});
    t.push_back(a);
  }
  {
    fm_case a{"LFO with tremolo and vibrato", FM_CHIP_ENHANCED, {{0, 0x22, 0x0E}}, false, false, 0};
    for (int c = 0; c < 6; c++) voice(a.regs, c, (c * 3) % 8, 5, c % 4, (c * 5) % 8, c & 1 ? 0xF : 0x5, 0x1F, 0x04);
    t.push_back(a);
  }
  {
    fm_case a{"LFO stopped, ams and pms set", FM_CHIP_DISCRETE, {{0, 0x22, 0x00}}, false, true, 0};
    for (int c = 0; c < 6; c++) voice(a.regs, c, 7 - c, 6, 3, 7, 0xF, 0x1F, 0x08);
    t.push_back(a);
  }
  {
    fm_case a{"SSG-EG", FM_CHIP_ASIC, {}, false, true, 0};
    for (int c = 0; c < 6; c++) voice(a.regs, c, c % 8, 4, 0, 0, 0, 0x1F, 0x1C);
    for (int s = 0; s < 4; s++) a.regs.push_back({0, 0x91 + 4 * s, 8 + 2 * s});
    a.regs.push_back({1, 0x9C, 0x0B});
    t.push_back(a);
  }
  {
    fm_case a{"channel 3 special mode under vibrato", FM_CHIP_DISCRETE, {{0, 0x22, 0x0F}}, false, true, 0x40};
    for (int c = 0; c < 6; c++) voice(a.regs, c, 4, 3, 1, c == 2 ? 6 : 0, 0xF, 0x1F, 0x05);
    const wr own[] = {{0, 0xAD, 0x22}, {0, 0xA9, 0x10}, {0, 0xAC, 0x14},
                      {0, 0xA8, 0x70}, {0, 0xAE, 0x0C}, {0, 0xAA, 0x33}};
    for (const wr &o : own) a.regs.push_back(o);
    t.push_back(a);
  }
  {
    fm_case a{"CSM key-ons from timer A", FM_CHIP_ASIC, {{0, 0x24, 0xF8}, {0, 0x25, 0x01}}, false, false, 0x80};
    for (int c = 0; c < 6; c++) voice(a.regs, c, c == 2 ? 7 : 1, 2, 0, 0, 0, 0x1F, 0x10);
    a.regs.push_back({0, 0x28, 0x02}); // channel 3 keyed off: CSM keys it
    t.push_back(a);
  }
  {
    fm_case a{"DAC on", FM_CHIP_DISCRETE, {{0, 0x22, 0x09}}, true, true, 0};
    for (int c = 0; c < 6; c++) voice(a.regs, c, (c + 3) % 8, 1, 2, 2, 0x3, 0x1F, 0x07);
    a.regs.push_back({1, 0xB6, 0x80}); // the DAC on the left only
    a.regs.push_back({0, 0x2B, 0x80});
    a.regs.push_back({0, 0x2A, 0x20});
    t.push_back(a);
  }
  {
    // past 12285 samples the envelope counter wraps from 4095 to 1:
    // sustains with rate shifts 5 down to 0 (steps 32 counts apart to every
    // count) step across it
    fm_case a{"envelope counter past its wrap", FM_CHIP_ASIC, {}, false, true, 0, 14000};
    const int op_reg[4] = {0x0, 0x8, 0x4, 0xC};
    for (int c = 0; c < 6; c++) {
      voice(a.regs, c, (c * 3 + 1) % 8, c % 4, 0, 0, 0, 0x1F, 0x14);
      for (int op = 0; op < 4; op++) a.regs.push_back({c / 3, 0x70 + op_reg[op] + c % 3, 0x0C + 2 * c});
    }
    t.push_back(a);
  }
  for (u8 variant : {FM_CHIP_DISCRETE, FM_CHIP_ASIC}) {
    // two channels sounding (one past the mix's bounds), the DAC on both
    // sides: its values are in the bases the mix adds, not a pass of its own
    fm_case a{"DAC on both sides, two channels", variant, {{0, 0x22, 0x0A}}, true, true, 0};
    voice(a.regs, 1, 7, 0, 1, 0, 0x3, 0x1F, 0x03);
    voice(a.regs, 3, 0, 5, 0, 0, 0, 0x1A, 0x05);
    a.regs.push_back({0, 0x2B, 0x80});
    a.regs.push_back({0, 0x2A, 0xF0});
    t.push_back(a);
  }
  return t;
}

struct result {
  std::vector<s32> out;
  std::vector<std::vector<u8>> records;
};

// The case through n entries in runs of 1..longest, with plain set or not;
// `later` makes the runs as the sound system does (owed, made at a flush),
// with `heard` its DAC bytes heard by the owed runs where they can be.
result play(const fm_case &fc, bool plain, bool later, int n, int longest, bool heard = false) {
  speed.plain = plain;
  YM2612Init();
  YM2612Config(fc.variant);
  YM2612ResetChip();
  w(0, 0x24, 0xC0);
  w(0, 0x26, 0xF0);
  for (const wr &r : fc.regs) w(r.bank, r.reg, r.v);
  w(0, 0x27, 0x3F | fc.mode); // both timers running, flags on
  result res;
  res.out.assign(2 * (size_t)n, 0x5A5A5A5A);
  std::vector<u8> rec(YM2612_CONTEXT_SIZE);
  u32 seed = 12345;
  auto rnd = [&seed](u32 m) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % m;
  };
  for (int i = 0; i < n;) {
    int len = 1 + (int)rnd((u32)longest);
    if (len > n - i) len = n - i;
    s32 *e = res.out.data() + 2 * i;
    if (later)
      YM2612UpdateLater(e, len);
    else
      YM2612Update(e, len);
    i += len;
    const u32 ev = rnd(16);
    // the timer registers as drivers rewrite them: owed runs stay owed
    w(0, 0x27, (ev & 1 ? 0x15 : 0x3F) | fc.mode);
    if (ev < 2) w(0, 0x25, (int)rnd(4));
    if (fc.dac && ev < 6) {
      // bytes at entries within the run just made, their differences added
      // as the sound system adds them
      const u8 bytes[3] = {(u8)rnd(256), (u8)rnd(256), (u8)rnd(256)};
      const int k = 1 + (int)rnd(3);
      s32 diff[6];
      int from[3];
      for (int j = 0; j < k; j++) from[j] = i - len + (len * j) / k;
      if (heard && YM2612DacOwed(bytes, from, k, res.out.data())) {
        // the runs owed take them
      } else if (YM2612DacWrites(bytes, k, diff))
        for (int j = 0; j < k; j++)
          for (int x = from[j]; x < (j + 1 < k ? from[j + 1] : i); x++) {
            res.out[2 * x] += diff[2 * j];
            res.out[2 * x + 1] += diff[2 * j + 1];
          }
    }
    if (fc.key_off && ev == 7) w(0, 0x28, (int)rnd(3) | (rnd(2) ? 4 : 0));             // key off: releases
    if (fc.key_off && ev == 8) w((int)rnd(2), 0x28, 0xF0 | (int)rnd(3));               // and on again
    if (ev == 9) w((int)rnd(2), 0x40 + 4 * (int)rnd(4) + (int)rnd(3), (int)rnd(0x30)); // a level
    if (ev == 10) {
      YM2612Flush();
      YM2612SaveContext(rec.data());
      res.records.push_back(rec);
    }
  }
  YM2612Flush();
  YM2612SaveContext(rec.data());
  res.records.push_back(rec);
  speed.plain = false;
  return res;
}

} // namespace

TEST(Ym2612Runs, ChannelByChannelAndOwedMatchThePlainPath) {
  for (const fm_case &fc : cases()) {
    SCOPED_TRACE(fc.name);
    for (int longest : {1, 4, 9, 200, 700}) {
      SCOPED_TRACE(longest);
      const int n = fc.samples;
      const result plain = play(fc, true, false, n, longest);
      // the chunks mixed the portable way and the build's own
      for (bool portable : {false, true}) {
        SCOPED_TRACE(portable ? "portable mix" : "the build's mix");
        const bool was = YM2612MixPortable(portable);
        const result now = play(fc, false, false, n, longest);
        const result owed = play(fc, false, true, n, longest);
        const result heard = play(fc, false, true, n, longest, true);
        YM2612MixPortable(was);
        ASSERT_EQ(plain.out, now.out);
        ASSERT_EQ(plain.records, now.records);
        ASSERT_EQ(plain.out, owed.out);
        ASSERT_EQ(plain.records, owed.records);
        ASSERT_EQ(plain.out, heard.out);
        ASSERT_EQ(plain.records, heard.records);
      }
      // the sequence sounds (not a silent chip matching a silent chip)
      bool moved = false;
      for (int i = 1; i < n && !moved; i++) moved = plain.out[2 * i] != plain.out[0];
      EXPECT_TRUE(moved);
    }
  }
}

// A status read and the timers' writes between owed runs see the timers as
// the runs leave them; the entries come at the flush.
TEST(Ym2612Runs, OwedRunsMoveTheTimersAtOnce) {
  YM2612Init();
  YM2612Config(FM_CHIP_DISCRETE);
  YM2612ResetChip();
  w(0, 0x24, 0xFF);
  w(0, 0x25, 0x00); // timer A: 4 samples, the first run 5 with the load
  w(0, 0x27, 0x05);
  std::vector<s32> e(2 * 8, 77);
  YM2612UpdateLater(e.data(), 3);
  EXPECT_EQ(YM2612Read() & 1, 0u);
  YM2612UpdateLater(e.data() + 6, 2);
  EXPECT_EQ(YM2612Read() & 1, 1u);
  w(0, 0x27, 0x15); // flag reset: leaves the runs owed
  EXPECT_EQ(YM2612Read() & 1, 0u);
  YM2612Flush();
  std::vector<s32> plain(2 * 8, 77);
  speed.plain = true;
  YM2612Init();
  YM2612Config(FM_CHIP_DISCRETE);
  YM2612ResetChip();
  w(0, 0x24, 0xFF);
  w(0, 0x25, 0x00);
  w(0, 0x27, 0x05);
  YM2612Update(plain.data(), 5);
  speed.plain = false;
  EXPECT_EQ(e, plain);
}

// A chip set up but not reset (its record as set-up leaves it) runs the
// same by both paths: every channel without feedback, as register value 0
// gives.
TEST(Ym2612Runs, SetUpChipMatchesThePlainPath) {
  std::vector<s32> out[2];
  std::vector<u8> rec[2];
  for (int plain = 0; plain < 2; plain++) {
    speed.plain = plain != 0;
    YM2612Init();
    YM2612Config(FM_CHIP_DISCRETE);
    std::vector<wr> r;
    voice(r, 4, 7, 0, 0, 0, 0, 0x1F, 0x04); // one channel written, the rest as set up
    for (const wr &x : r) w(x.bank, x.reg, x.v);
    out[plain].assign(2 * 600, 0);
    for (int i = 0; i < 600; i += 150) YM2612Update(out[plain].data() + 2 * i, 150);
    rec[plain].resize(YM2612_CONTEXT_SIZE);
    YM2612SaveContext(rec[plain].data());
  }
  speed.plain = false;
  EXPECT_EQ(out[0], out[1]);
  EXPECT_EQ(rec[0], rec[1]);
}

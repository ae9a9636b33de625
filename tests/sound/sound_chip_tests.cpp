// Register-level cases of the FM chips, read back through their save
// blocks (the block layouts are fixed) and their output entries.
#include <gtest/gtest.h>
#include <vector>
#include "sound/ym2612.h"
#include "sound/ym2413.h"
#include "sound/psg.h"
#include "sound/sound.h"
#include "sndlog.h"

static u8 blk[YM2612_CONTEXT_SIZE];

static void ym_reset(u8 variant) {
  YM2612Init();
  YM2612Config(variant);
  YM2612ResetChip();
}
static void ym_w(int bank, int reg, int v) {
  YM2612Write(bank * 2, reg);
  YM2612Write(bank * 2 + 1, v);
}
static const u8 *ym_save(void) {
  YM2612SaveContext(blk);
  return blk;
}
static s32 rd32(const u8 *p) { return (s32)(p[0] | (p[1] << 8) | (p[2] << 16) | ((u32)p[3] << 24)); }

TEST(Ym2612, RegisterCases) {
  ym_reset(FM_CHIP_DISCRETE);
  // port 3 after an address on port 0 writes the first bank
  YM2612Write(0, 0xB0);
  YM2612Write(3, 0x07);
  EXPECT_EQ(ym_save()[304], 7);
  // key-on with channel value 3 or 7 changes nothing
  YM2612Write(0, 0x28);
  std::vector<u8> before(ym_save(), ym_save() + YM2612_CONTEXT_SIZE);
  YM2612Write(1, 0xF3);
  YM2612Write(1, 0xF7);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ym_save()));
  // LFO off: amplitude value 126
  ym_w(0, 0x22, 0x0F);
  ym_w(0, 0x22, 0x00);
  EXPECT_EQ(rd32(ym_save() + 3328), 126);
  // timer periods
  ym_w(0, 0x24, 0xFF);
  ym_w(0, 0x25, 0x03);
  EXPECT_EQ(rd32(ym_save() + 2184), 1);
  ym_w(0, 0x26, 0xFF);
  EXPECT_EQ(rd32(ym_save() + 2196), 16);
  // MUL 0 halves (doubled multiple 1); detune row 5 stored at an even offset
  ym_w(1, 0x31, 0x50);  // channel 5, operator 1
  const u8 *b = ym_save();
  EXPECT_EQ(rd32(b + 4 * 360 + 28), 1);
  EXPECT_EQ(b[3336 + (4 * 4) * 2], 5);
  EXPECT_EQ(b[3336 + (4 * 4) * 2 + 1], 0);
}

TEST(Ym2612, SilentOutputAndDac) {
  s32 e[2 * 4];
  ym_reset(FM_CHIP_DISCRETE);
  YM2612Update(e, 4);
  EXPECT_EQ(e[6], 768);  // 6 x 128 ladder offsets
  EXPECT_EQ(e[7], 768);
  ym_reset(FM_CHIP_ENHANCED);
  ym_w(0, 0x2B, 0x80);
  ym_w(0, 0x2A, 0xFF);
  YM2612Update(e, 4);
  EXPECT_EQ(e[6], 127 << 6);
  ym_w(1, 0xB6, 0x40);  // channel 6 right only
  YM2612Update(e, 2);
  EXPECT_EQ(e[2], 0);
  EXPECT_EQ(e[3], 127 << 6);
}

TEST(Ym2612, TimerBAndEnvelopeCounter) {
  ym_reset(FM_CHIP_ENHANCED);
  ym_w(0, 0x26, 0xFF);
  ym_w(0, 0x27, 0x0A);
  static s32 e[2 * 1000];
  YM2612Update(e, 1000);
  EXPECT_EQ(YM2612Read() & 2, 2u);
  s32 cnt = rd32(ym_save() + 2200);
  EXPECT_GE(cnt, 1);
  EXPECT_LE(cnt, 16);
  // the envelope counter wraps 4095 -> 1
  for (int i = 0; i < 13; i++) YM2612Update(e, 1000);
  u32 c = (u32)rd32(ym_save() + 3308);
  EXPECT_GE(c, 1u);
  EXPECT_LE(c, 4095u);
}

TEST(Ym2612, CsmKeyOnThenOff) {
  ym_reset(FM_CHIP_ENHANCED);
  for (int op = 0; op < 4; op++) {
    ym_w(0, 0x52 + op * 4, 0x1F);
    ym_w(0, 0x82 + op * 4, 0x1F);
  }
  ym_w(0, 0x24, 0xFF);
  ym_w(0, 0x25, 0x03);   // period 1 sample
  ym_w(0, 0x27, 0x85);   // CSM, load and flag timer A
  s32 e[2];
  YM2612Update(e, 1);
  const u8 *b = ym_save();
  EXPECT_EQ(b[3256], 1);              // keyed on this sample
  EXPECT_EQ(b[2 * 360 + 40], 3);      // channel 3 operator 1 in decay (AR 31)
  ym_w(0, 0x27, 0x05);                // CSM off: key-off
  b = ym_save();
  EXPECT_EQ(b[3256], 0);
  EXPECT_EQ(b[2 * 360 + 40], 1);      // release
}

static u8 *opll(void) { return YM2413GetContextPtr(); }
static void opll_w(int r, int v) {
  YM2413Write(0, r);
  YM2413Write(1, v);
}

TEST(Ym2413, InstrumentAndRhythmRegisters) {
  YM2413Init();
  YM2413ResetChip();
  EXPECT_EQ(YM2413GetContextSize(), 5984u);
  EXPECT_EQ(memcmp(opll() + 1716, "\x49\x4c\x4c\x12\0\0\0\0", 8), 0);
  opll_w(0x32, 0x15);
  opll_w(0x32, 0x13);
  EXPECT_EQ(opll()[1656 + 2], 0x15);
  // rhythm mode: 0x37 sets the high-hat and snare levels, the register stays
  opll_w(0x37, 0x40);
  opll_w(0x0E, 0x20);
  opll_w(0x37, 0xA5);
  EXPECT_EQ(rd32(opll() + 7 * 184 + 40), 80);
  EXPECT_EQ(rd32(opll() + 7 * 184 + 84 + 40), 40);
  EXPECT_EQ(opll()[1656 + 7], 0x40);
  // control register through port bit 1
  YM2413Write(2, 1);
  EXPECT_EQ(YM2413Read(), 0xF9u);
  YM2413Write(3, 0);
  EXPECT_EQ(YM2413Read(), 0xF8u);
}

TEST(Ym2413, FastAttackCompletesInOneStep) {
  YM2413Init();
  YM2413ResetChip();
  opll_w(0x05, 0xF0);          // carrier AR 15
  opll_w(0x01, 0x10);          // KSR on: rate + key-scale value >= 78
  opll_w(0x10, 0xFF);
  opll_w(0x20, 0x1F);          // block 7, key on
  static s32 e[2 * 64];
  int i = 0;
  for (; i < 64; i++) {
    YM2413Update(e, 1);
    if (opll()[84 + 37] == 4) break;  // carrier reached attack after the dump
  }
  ASSERT_LT(i, 64);
  YM2413Update(e, 1);
  EXPECT_EQ(rd32(opll() + 84 + 48), 0);
  EXPECT_EQ(opll()[84 + 37], 3);  // decay
}

TEST(Psg, NoiseControlWhileHighStepsDown) {
  sndlog_setup s = {HW_MEGA_DRIVE, 0, 0, 0, 0, 100, 100};
  sndlog_begin(s);
  psg_write(0, 0xF0);  // noise full volume
  psg_write(0, 0xE4);  // white noise, fastest
  std::vector<s16> out;
  u32 t = 0;
  while (!(psg.noiseShiftValue & 1) && t < 800000) psg_write(t += 240, 0xF0);
  ASSERT_TRUE(psg.noiseShiftValue & 1);
  psg_write(t + 240, 0xE4);
  EXPECT_EQ(psg.chanDelta[3][0], -psg.chanOut[3][0]);
  EXPECT_EQ(psg.noiseShiftValue, 0x8000);
}

// A run's output and the chip afterwards do not depend on how the run is cut
// into updates. A note is played and released: one long update starts with
// the envelopes in release and works every sample out; short ones of random
// lengths reach the idle chip and take its one-go path. Both must agree,
// for each chip variant, with the LFO, timer A and the DAC running.
struct reg_write {
  int bank, reg, v;
};
static void ym_play(u8 variant, const std::vector<reg_write> &regs) {
  ym_reset(variant);
  for (const reg_write &w : regs) ym_w(w.bank, w.reg, w.v);
  std::vector<s32> e(2 * 3000);
  YM2612Update(e.data(), 3000);
  ym_w(0, 0x28, 0x00);  // key off channel 1
  ym_w(0, 0x28, 0x01);
}
TEST(Ym2612, IdleRunsMatchSampleBySample) {
  const std::vector<reg_write> note = {
      {0, 0x22, 0x0B}, {0, 0x24, 0xF0}, {0, 0x25, 0x01}, {0, 0x27, 0x05},
      {0, 0xB0, 0x32}, {0, 0xB4, 0xC0}, {0, 0xB1, 0x07}, {0, 0xB5, 0x80},
      {0, 0x30, 0x71}, {0, 0x34, 0x0D}, {0, 0x38, 0x33}, {0, 0x3C, 0x01},
      {0, 0x40, 0x23}, {0, 0x44, 0x2D}, {0, 0x48, 0x26}, {0, 0x4C, 0x00},
      {0, 0x50, 0x5F}, {0, 0x54, 0x99}, {0, 0x58, 0x5F}, {0, 0x5C, 0x94},
      {0, 0x60, 0x05}, {0, 0x64, 0x05}, {0, 0x68, 0x05}, {0, 0x6C, 0x07},
      {0, 0x70, 0x02}, {0, 0x74, 0x02}, {0, 0x78, 0x02}, {0, 0x7C, 0x02},
      {0, 0x80, 0x1F}, {0, 0x84, 0x1F}, {0, 0x88, 0x1F}, {0, 0x8C, 0x1F},
      {0, 0xA4, 0x22}, {0, 0xA0, 0x69}, {0, 0xA5, 0x1A}, {0, 0xA1, 0x00},
      {0, 0x28, 0xF0}, {0, 0x28, 0xF1}};
  std::vector<reg_write> with_dac = note;
  with_dac.push_back({0, 0x2B, 0x80});
  with_dac.push_back({0, 0x2A, 0x30});
  with_dac.push_back({1, 0xB6, 0x40});
  for (u8 variant : {(u8)FM_CHIP_DISCRETE, (u8)FM_CHIP_ASIC}) {
    for (const std::vector<reg_write> *regs : {&note, (const std::vector<reg_write> *)&with_dac}) {
      SCOPED_TRACE(variant);
      const int n = 40000;
      ym_play(variant, *regs);
      std::vector<u8> start(YM2612_CONTEXT_SIZE);
      YM2612SaveContext(start.data());

      std::vector<s32> one(2 * n), cut(2 * n);
      YM2612Update(one.data(), n);
      std::vector<u8> after_one(YM2612_CONTEXT_SIZE);
      YM2612SaveContext(after_one.data());

      YM2612LoadContext(start.data());
      u32 seed = 99;
      for (int i = 0; i < n;) {
        seed = seed * 1103515245u + 12345u;
        int len = 1 + (int)((seed >> 16) % 40);
        if (len > n - i) len = n - i;
        YM2612Update(cut.data() + 2 * i, len);
        i += len;
      }
      std::vector<u8> after_cut(YM2612_CONTEXT_SIZE);
      YM2612SaveContext(after_cut.data());
      // the note sounded and died away
      EXPECT_NE(one[2 * 100], one[2 * (n - 1)]);
      EXPECT_EQ(one[2 * (n - 2)], one[2 * (n - 1)]);
      ASSERT_EQ(one, cut);
      ASSERT_EQ(after_one, after_cut);
    }
  }
}

// A chip never keyed on takes the one-go path; the same chip with vibrato
// on (at frequencies whose vibrato step is 0, so nothing it does changes)
// works every sample out. Output and chip must agree, with and without the
// rhythm section, after updates of random lengths.
static void opll_idle_run(bool vib, bool rhythm, std::vector<s32> &out, std::vector<u8> &after) {
  YM2413Init();
  YM2413ResetChip();
  YM2413Write(2, 1);  // output on
  opll_w(0x00, vib ? 0x61 : 0x21);
  for (int c = 0; c < 9; c++) {
    opll_w(0x10 + c, 0x3F);  // frequency bits 6-8 clear
    opll_w(0x20 + c, 0x06);
    opll_w(0x30 + c, 0x00);
  }
  if (rhythm) opll_w(0x0E, 0x20);
  const int n = 20000;
  out.assign(2 * n, 1);
  u32 seed = 7;
  for (int i = 0; i < n;) {
    seed = seed * 1103515245u + 12345u;
    int len = 1 + (int)((seed >> 16) % 40);
    if (len > n - i) len = n - i;
    YM2413Update(out.data() + 2 * i, len);
    i += len;
  }
  opll_w(0x00, 0x21);  // the same instrument for the comparison
  after.assign(opll(), opll() + YM2413GetContextSize());
}
TEST(Ym2413, IdleRunsMatchSampleBySample) {
  for (int rhythm = 0; rhythm < 2; rhythm++) {
    SCOPED_TRACE(rhythm);
    std::vector<s32> idle_out, full_out;
    std::vector<u8> idle_chip, full_chip;
    opll_idle_run(false, rhythm, idle_out, idle_chip);
    opll_idle_run(true, rhythm, full_out, full_chip);
    ASSERT_EQ(idle_out, full_out);
    ASSERT_EQ(idle_chip, full_chip);
    EXPECT_EQ(std::vector<s32>(idle_out.size(), 0), idle_out);
  }
}

// Register-level cases of the FM chips, read back through their save
// blocks (the block layouts are fixed) and their output entries.
#include <gtest/gtest.h>
#include <vector>
#include "sound/ym2612.h"
#include "sound/ym2413.h"
#include "sound/opn2.h"
#include "sound/psg.h"
#include "sound/sound.h"
#include "core/speed.h"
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
  ym_w(1, 0x31, 0x50); // channel 5, operator 1
  const u8 *b = ym_save();
  EXPECT_EQ(rd32(b + 4 * 360 + 28), 1);
  EXPECT_EQ(b[3336 + (4 * 4) * 2], 5);
  EXPECT_EQ(b[3336 + (4 * 4) * 2 + 1], 0);
}

TEST(Ym2612, SilentOutputAndDac) {
  s32 e[2 * 4];
  ym_reset(FM_CHIP_DISCRETE);
  YM2612Update(e, 4);
  EXPECT_EQ(e[6], 768); // 6 x 128 ladder offsets
  EXPECT_EQ(e[7], 768);
  ym_reset(FM_CHIP_ENHANCED);
  ym_w(0, 0x2B, 0x80);
  ym_w(0, 0x2A, 0xFF);
  YM2612Update(e, 4);
  EXPECT_EQ(e[6], 127 << 6);
  ym_w(1, 0xB6, 0x40); // channel 6 right only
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
  ym_w(0, 0x25, 0x03); // period 1 sample
  ym_w(0, 0x27, 0x85); // CSM, load and flag timer A
  s32 e[2];
  YM2612Update(e, 1); // the load takes the first sample
  const u8 *b = ym_save();
  EXPECT_EQ(b[3256], 0);
  YM2612Update(e, 1);
  b = ym_save();
  EXPECT_EQ(b[3256], 1);         // keyed on this sample
  EXPECT_EQ(b[2 * 360 + 40], 3); // channel 3 operator 1 in decay (AR 31)
  ym_w(0, 0x27, 0x05);           // CSM off: key-off
  b = ym_save();
  EXPECT_EQ(b[3256], 0);
  EXPECT_EQ(b[2 * 360 + 40], 1); // release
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
  opll_w(0x05, 0xF0); // carrier AR 15
  opll_w(0x01, 0x10); // KSR on: rate + key-scale value >= 78
  opll_w(0x10, 0xFF);
  opll_w(0x20, 0x1F); // block 7, key on
  static s32 e[2 * 64];
  int i = 0;
  for (; i < 64; i++) {
    YM2413Update(e, 1);
    if (opll()[84 + 37] == 4) break; // carrier reached attack after the dump
  }
  ASSERT_LT(i, 64);
  YM2413Update(e, 1);
  EXPECT_EQ(rd32(opll() + 84 + 48), 0);
  EXPECT_EQ(opll()[84 + 37], 3); // decay
}

TEST(Psg, NoiseControlWhileHighStepsDown) {
  sndlog_setup s = {HW_MEGA_DRIVE, 0, 0, 0, 0, 100, 100};
  sndlog_begin(s);
  psg_write(0, 0xF0); // noise full volume
  psg_write(0, 0xE4); // white noise, fastest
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
  ym_w(0, 0x28, 0x00); // key off channel 1
  ym_w(0, 0x28, 0x01);
}
TEST(Ym2612, IdleRunsMatchSampleBySample) {
  // clang-format off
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
  // clang-format on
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
static void opll_idle_run(bool vib, bool rhythm, std::vector<s32> &out, std::vector<u8> &after, int longest = 40) {
  YM2413Init();
  YM2413ResetChip();
  YM2413Write(2, 1); // output on
  opll_w(0x00, vib ? 0x61 : 0x21);
  for (int c = 0; c < 9; c++) {
    opll_w(0x10 + c, 0x3F); // frequency bits 6-8 clear
    opll_w(0x20 + c, 0x06);
    opll_w(0x30 + c, 0x00);
  }
  if (rhythm) opll_w(0x0E, 0x20);
  const int n = 20000;
  out.assign(2 * n, 1);
  u32 seed = 7;
  for (int i = 0; i < n;) {
    seed = seed * 1103515245u + 12345u;
    int len = 1 + (int)((seed >> 16) % longest);
    if (len > n - i) len = n - i;
    YM2413Update(out.data() + 2 * i, len);
    i += len;
  }
  opll_w(0x00, 0x21); // the same instrument for the comparison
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

// Idle runs as long as a frame's (the counters and the noise generator
// moved in one go) against the same runs sample by sample.
TEST(Ym2413, LongIdleRunsMatchThePlainLoop) {
  for (int rhythm = 0; rhythm < 2; rhythm++) {
    SCOPED_TRACE(rhythm);
    std::vector<s32> one_go_out, plain_out;
    std::vector<u8> one_go_chip, plain_chip;
    opll_idle_run(false, rhythm, one_go_out, one_go_chip, 1500);
    speed.plain = true;
    opll_idle_run(false, rhythm, plain_out, plain_chip, 1500);
    speed.plain = false;
    ASSERT_EQ(one_go_out, plain_out);
    ASSERT_EQ(one_go_chip, plain_chip);
  }
}

// Leaving rhythm mode: channels 6-8 reload the instruments their
// instrument/volume registers name, and every rhythm key goes off.
TEST(Ym2413, LeavingRhythmModeReloadsTheInstruments) {
  YM2413Init();
  YM2413ResetChip();
  const int mod = 0, car = 84, TL = 40, KEY = 68;
  auto slot = [](int ch, int s) { return opll() + ch * 184 + s; };
  opll_w(0x36, 0x30); // instrument 3: modulator TL 0x19
  opll_w(0x37, 0x40); // instrument 4: modulator TL 0x1B
  opll_w(0x38, 0x70); // instrument 7: modulator TL 0x1D
  EXPECT_EQ(rd32(slot(6, mod) + TL), 0x19 * 2);
  EXPECT_EQ(rd32(slot(7, mod) + TL), 0x1B * 2);
  EXPECT_EQ(rd32(slot(8, mod) + TL), 0x1D * 2);

  opll_w(0x0E, 0x3F);                        // rhythm mode, all five drums keyed
  EXPECT_EQ(rd32(slot(7, mod) + TL), 4 * 8); // high hat: the register's instrument field as level
  EXPECT_EQ(rd32(slot(8, mod) + TL), 7 * 8); // tom-tom
  for (int ch = 6; ch <= 8; ch++)
    for (int s : {mod, car}) EXPECT_EQ(rd32(slot(ch, s) + KEY) & 2, 2) << ch << " " << s;
  opll_w(0x37, 0xA5); // levels only: the stored register stays 0x40
  EXPECT_EQ(rd32(slot(7, mod) + TL), 80);
  EXPECT_EQ(opll()[1656 + 7], 0x40);

  opll_w(0x0E, 0x00);
  EXPECT_EQ(opll()[1684], 0);
  EXPECT_EQ(rd32(slot(6, mod) + TL), 0x19 * 2);
  EXPECT_EQ(rd32(slot(7, mod) + TL), 0x1B * 2);
  EXPECT_EQ(rd32(slot(8, mod) + TL), 0x1D * 2);
  for (int ch = 6; ch <= 8; ch++)
    for (int s : {mod, car}) EXPECT_EQ(rd32(slot(ch, s) + KEY) & 2, 0) << ch << " " << s;
  // the channels are melodic again: a new instrument on channel 7 loads
  opll_w(0x37, 0x10); // instrument 1: modulator TL 0x1E
  EXPECT_EQ(rd32(slot(7, mod) + TL), 0x1E * 2);
  EXPECT_EQ(opll()[1656 + 7], 0x10);
  // and the rhythm sum is silent with no melodic key on
  static s32 e[2 * 256];
  YM2413Update(e, 256);
  for (int i = 0; i < 256; i++) ASSERT_EQ(e[2 * i], e[0]) << i;
}

// SSG-EG in its eight forms on operator 4 of channel 1 (TL 0, AR 31, D1R
// and D2R 31, SL 15): the envelope output sample by sample. One fall from 0
// to 512 takes 48 samples (32 per three samples); then the form decides:
// repeat, hold silent, alternate, hold loud, each also starting inverted.
TEST(Ym2612, SsgEgInAllEightForms) {
  auto fall = [](int i) { return 32 * ((i + 1) / 3); }; // i = 0..47: 0 .. 512
  struct shape {
    int form;
    int (*value)(int i, int (*fall)(int));
    bool (*inverted)(int i);
  };
  const shape shapes[] = {
      {8, [](int i, int (*f)(int)) { return f(i % 48); }, [](int) { return false; }},
      {9, [](int i, int (*f)(int)) { return i < 48 ? f(i) : 1023; }, [](int) { return false; }},
      {10,
       [](int i, int (*f)(int)) {
         int k = i % 96;
         return k < 48 ? f(k) : 512 - f(k - 48);
       },
       [](int i) { return i % 96 >= 48; }},
      {11, [](int i, int (*f)(int)) { return i < 48 ? f(i) : 0; }, [](int i) { return i >= 48; }},
      {12, [](int i, int (*f)(int)) { return 512 - f(i % 48); }, [](int) { return false; }},
      {13, [](int i, int (*f)(int)) { return i < 48 ? 512 - f(i) : 0; }, [](int) { return false; }},
      {14,
       [](int i, int (*f)(int)) {
         int k = i % 96;
         return k < 48 ? 512 - f(k) : f(k - 48);
       },
       [](int i) { return i % 96 >= 48; }},
      {15, [](int i, int (*f)(int)) { return i < 48 ? 512 - f(i) : 1023; }, [](int i) { return i >= 48; }},
  };
  const int slot4 = 228; // channel 1, the fourth slot record
  for (const shape &sh : shapes) {
    SCOPED_TRACE(sh.form);
    ym_reset(FM_CHIP_ENHANCED);
    ym_w(0, 0xA4, 0x22);
    ym_w(0, 0xA0, 0x69);
    ym_w(0, 0x4C, 0x00);
    ym_w(0, 0x5C, 0x1F);
    ym_w(0, 0x6C, 0x1F);
    ym_w(0, 0x7C, 0x1F);
    ym_w(0, 0x8C, 0x0F);
    ym_w(0, 0x9C, sh.form);
    ym_w(0, 0x28, 0x80); // key on operator 4
    s32 e[2];
    for (int i = 0; i < 200; i++) {
      YM2612Update(e, 1);
      const u8 *b = ym_save();
      ASSERT_EQ(rd32(b + slot4 + 56), sh.value(i, fall)) << "sample " << i;
      ASSERT_EQ(b[slot4 + 69] != 0, sh.inverted(i)) << "sample " << i;
    }
    // key off: the slot ends in release, then off
    ym_w(0, 0x28, 0x00);
    for (int i = 0; i < 400; i++) YM2612Update(e, 1);
    EXPECT_EQ(ym_save()[slot4 + 40], 0);
    EXPECT_EQ(rd32(ym_save() + slot4 + 56), 1023);
  }
}

// Algorithms 1 and 5 against the connection table, by waveform: channel 1
// with its four operators on one frequency, each either audible (TL 16)
// or silent (TL 127). A silent operator sends nothing, so which sets of
// audible operators sound, add up or modulate shows the connections.
static std::vector<s32> fm_wave(int algorithm, int audible) {
  ym_reset(FM_CHIP_ENHANCED);
  ym_w(0, 0xB0, algorithm); // feedback 0
  ym_w(0, 0xB4, 0xC0);
  ym_w(0, 0xA4, 0x22);
  ym_w(0, 0xA0, 0x69);
  const int reg_of_op[4] = {0x0, 0x8, 0x4, 0xC}; // operators 1-4
  for (int op = 0; op < 4; op++) {
    int r = reg_of_op[op];
    ym_w(0, 0x30 + r, 0x01 + op);                         // different multiples
    ym_w(0, 0x40 + r, (audible >> op) & 1 ? 0x10 : 0x7F); // 12 dB down: three add up unclipped
    ym_w(0, 0x50 + r, 0x1F);
    ym_w(0, 0x60 + r, 0x00);
    ym_w(0, 0x70 + r, 0x00);
    ym_w(0, 0x80 + r, 0x00);
  }
  ym_w(0, 0x28, 0xF0);
  static s32 e[2 * 512];
  YM2612Update(e, 512);
  std::vector<s32> w;
  for (int i = 64; i < 512; i++) w.push_back(e[2 * i]); // after the attack
  return w;
}
static bool silent(const std::vector<s32> &w) {
  for (s32 v : w)
    if (v) return false;
  return true;
}
static std::vector<s32> sum(const std::vector<s32> &a, const std::vector<s32> &b) {
  std::vector<s32> s(a.size());
  for (size_t i = 0; i < a.size(); i++) s[i] = a[i] + b[i];
  return s;
}

TEST(Ym2612, AlgorithmsOneAndFiveFollowTheConnectionTable) {
  enum { OP1 = 1, OP2 = 2, OP3 = 4, OP4 = 8 };
  // algorithm 1: (op1 + op2) -> op3 -> op4; op4 alone reaches the output
  EXPECT_FALSE(silent(fm_wave(1, OP4)));
  for (int op : {OP1, OP2, OP3}) EXPECT_TRUE(silent(fm_wave(1, op))) << op;
  EXPECT_NE(fm_wave(1, OP3 | OP4), fm_wave(1, OP4));             // op3 modulates op4
  EXPECT_NE(fm_wave(1, OP1 | OP3 | OP4), fm_wave(1, OP3 | OP4)); // op1 modulates op3 directly
  EXPECT_NE(fm_wave(1, OP2 | OP3 | OP4), fm_wave(1, OP3 | OP4)); // so does op2
  EXPECT_EQ(fm_wave(1, OP1 | OP4), fm_wave(1, OP4));             // neither reaches op4 past a silent op3
  EXPECT_EQ(fm_wave(1, OP2 | OP4), fm_wave(1, OP4));
  EXPECT_NE(fm_wave(1, OP1 | OP2 | OP3 | OP4), fm_wave(1, OP1 | OP3 | OP4));

  // algorithm 5: op1 -> op2, op3 and op4; op2, op3 and op4 add up
  EXPECT_TRUE(silent(fm_wave(5, OP1)));
  for (int op : {OP2, OP3, OP4}) EXPECT_FALSE(silent(fm_wave(5, op))) << op;
  EXPECT_EQ(fm_wave(5, OP2 | OP3 | OP4), sum(sum(fm_wave(5, OP2), fm_wave(5, OP3)), fm_wave(5, OP4)));
  for (int op : {OP2, OP3, OP4}) EXPECT_NE(fm_wave(5, OP1 | op), fm_wave(5, op)) << op;
  // op1 modulates each carrier on its own: the three modulated ones add up
  EXPECT_EQ(fm_wave(5, OP1 | OP2 | OP3 | OP4),
            sum(sum(fm_wave(5, OP1 | OP2), fm_wave(5, OP1 | OP3)), fm_wave(5, OP1 | OP4)));
}

// The clocked engine's test registers 0x21 and 0x2C: each write lands bit by
// bit (bit 0 first) in the record, a second write replaces the first, the
// second bank's 0x21 and 0x2C are not them, and a reset clears them.
static void opn2_w(opn2_chip *c, int port, int v) {
  static s16 out[2];
  OPN2_Write(c, port, (u8)v);
  for (int i = 0; i < 24 * 8; i++) OPN2_Clock(c, out); // the write and its busy time
}

TEST(Opn2, TestRegisters21And2C) {
  static opn2_chip chip;
  OPN2_SetChipType(0);
  OPN2_Reset(&chip);
  auto bits = [](const u8 *b) {
    int v = 0;
    for (int i = 0; i < 8; i++) v |= (b[i] & 1) << i;
    return v;
  };
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(chip.mode_test_21[i], 0);
    EXPECT_EQ(chip.mode_test_2c[i], 0);
  }
  opn2_w(&chip, 0, 0x21);
  opn2_w(&chip, 1, 0xA5);
  EXPECT_EQ(bits(chip.mode_test_21), 0xA5);
  for (int i = 0; i < 8; i++) EXPECT_LE(chip.mode_test_21[i], 1);
  opn2_w(&chip, 0, 0x2C);
  opn2_w(&chip, 1, 0x3C);
  EXPECT_EQ(bits(chip.mode_test_2c), 0x3C);
  EXPECT_EQ(bits(chip.mode_test_21), 0xA5);
  opn2_w(&chip, 0, 0x21);
  opn2_w(&chip, 1, 0x02);
  EXPECT_EQ(bits(chip.mode_test_21), 0x02);
  // the second bank
  opn2_w(&chip, 2, 0x21);
  opn2_w(&chip, 3, 0xFF);
  opn2_w(&chip, 2, 0x2C);
  opn2_w(&chip, 3, 0xFF);
  EXPECT_EQ(bits(chip.mode_test_21), 0x02);
  EXPECT_EQ(bits(chip.mode_test_2c), 0x3C);
  // the record offsets of the save block
  EXPECT_EQ(((const u8 *)&chip)[849 + 1], 1);
  EXPECT_EQ(((const u8 *)&chip)[857 + 2], 1);
  OPN2_Reset(&chip);
  EXPECT_EQ(bits(chip.mode_test_21), 0);
  EXPECT_EQ(bits(chip.mode_test_2c), 0);
}

// The FM chips' status told ahead of time (what the Z80's status-poll skip
// asks): for every count of further samples or clocks, the answer matches
// running the chip that far and reading it, and the change point given is
// exactly where the read's answer first differs.
#include <gtest/gtest.h>
#include <vector>
#include "sound/opn2.h"
#include "sound/ym2612.h"

namespace {

void ym_w(int reg, int v) {
  YM2612Write(0, reg);
  YM2612Write(1, v);
}

// Table engine: timers A (4 samples) and B (16 samples), flags reset as
// they rise, checked over the samples a few overflows take.
TEST(StatusAhead, TableEngineMatchesRunning) {
  YM2612Init();
  YM2612Config(0);
  YM2612ResetChip();
  ym_w(0x24, 0xFF);
  ym_w(0x25, 0x00); // 1020: 4 samples
  ym_w(0x26, 0xFF); // 16 samples
  static u8 saved[YM2612_CONTEXT_SIZE];
  static s32 out[2 * 64];
  const int settings[] = {0x05, 0x0A, 0x0F, 0x3F, 0x01, 0x2F};
  for (int mode : settings) {
    ym_w(0x27, mode);
    for (int start = 0; start < 24; start++) {
      YM2612SaveContext(saved);
      std::vector<unsigned> real;
      for (int n = 0; n <= 40; n++) {
        real.push_back(YM2612Read());
        YM2612Update(out, 1);
      }
      YM2612LoadContext(saved);
      for (int n = 0; n <= 40; n++) {
        ASSERT_EQ(YM2612ReadAfter(n), real[n]) << "mode " << mode << " start " << start << " n " << n;
        int change = YM2612ReadChange(n);
        int first = 0;
        for (int m = n + 1; m <= 40 && !first; m++)
          if (real[m] != real[n]) first = m;
        if (first) {
          EXPECT_EQ(change, first) << "mode " << mode << " start " << start << " n " << n;
        } else if (change) {
          EXPECT_GT(change, 40) << "mode " << mode << " start " << start << " n " << n;
        }
      }
      YM2612Update(out, 1 + start % 3);
      if (start % 5 == 4) ym_w(0x27, mode | 0x30); // flags reset, counters run on
    }
  }
}

// Clocked engine, both chip types: the busy time after a data write, both
// timers, and on the YM2612 type ports 1-3 holding the last status.
TEST(StatusAhead, ClockedEngineMatchesRunning) {
  for (u32 type : {(u32)OPN2_CHIP_YM2612, (u32)OPN2_CHIP_YM3438}) {
    OPN2_SetChipType(type);
    static opn2_chip chip, copy;
    static s16 out[2];
    OPN2_Reset(&chip);
    auto w = [](u32 reg, u8 v) {
      OPN2_Write(&chip, 0, (u8)reg);
      OPN2_Clock(&chip, out);
      OPN2_Write(&chip, 1, v);
      OPN2_Clock(&chip, out);
    };
    w(0x24, 0xFF);
    w(0x25, 0x03); // 1023: one sample
    w(0x26, 0xFE); // two timer B steps
    w(0x27, 0x0F);
    const u32 span = 24 * 40;
    for (int round = 0; round < 30; round++) {
      if (round % 3 == 0) OPN2_Read(&chip, 0);                // ports 1-3 hold this one
      if (round % 3 == 1) chip.status_time = 40 + round * 20; // and the hold ends in view
      for (u32 port = 0; port < 4; port++) {
        std::vector<u8> real;
        copy = chip;
        for (u32 n = 0; n <= span; n++) {
          opn2_chip look = copy;
          real.push_back((u8)OPN2_Read(&look, port));
          OPN2_Clock(&copy, out);
        }
        u8 v;
        u32 change;
        for (u32 n = 0; n <= span; n += 7) {
          ASSERT_TRUE(OPN2_ReadAfter(&chip, port, n, &v, &change));
          ASSERT_EQ(v, real[n]) << "type " << type << " round " << round << " port " << port << " n " << n;
          u32 first = 0;
          for (u32 m = n + 1; m <= span && !first; m++)
            if (real[m] != real[n]) first = m;
          if (first) {
            EXPECT_EQ(change, first) << "type " << type << " round " << round << " port " << port << " n " << n;
          } else if (change) {
            EXPECT_GT(change, span) << "type " << type << " round " << round << " port " << port;
          }
        }
      }
      // a data write (busy), a flag reset now and then, and some clocks
      OPN2_Write(&chip, 1, 0x0F);
      for (int i = 0; i < round % 4 + 1; i++) OPN2_Clock(&chip, out);
      if (round % 2) w(0x27, 0x3F);
      for (int i = 0; i < round * 5; i++) OPN2_Clock(&chip, out);
    }
  }
  OPN2_SetChipType(OPN2_CHIP_YM3438);
}

// A write still waiting for its clock: the chip cannot tell.
TEST(StatusAhead, ClockedEngineRefusesWithAWriteWaiting) {
  static opn2_chip chip;
  OPN2_Reset(&chip);
  OPN2_Write(&chip, 0, 0x27);
  u8 v;
  u32 change;
  EXPECT_FALSE(OPN2_ReadAfter(&chip, 0, 0, &v, &change));
}

} // namespace

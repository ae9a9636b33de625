// DAC samples below the midpoint are negative: both FM engines take every
// byte value without an undefined shift (the sanitizer build checks).
#include <gtest/gtest.h>
#include <cstring>
#include "sound/opn2.h"
#include "sound/ym2612.h"

TEST(FuzzSound, DacTakesEveryByte) {
  static opn2_chip chip;
  memset(&chip, 0, sizeof(chip));
  OPN2_Reset(&chip);
  YM2612Init();
  YM2612ResetChip();
  s16 out[2];
  for (int v = 0; v < 256; v++) {
    YM2612Write(0, 0x2A);
    YM2612Write(1, (unsigned)v);
    OPN2_Write(&chip, 0, 0x2A);
    for (int i = 0; i < 24; i++) OPN2_Clock(&chip, out);
    OPN2_Write(&chip, 1, (u8)v);
    for (int i = 0; i < 24; i++) OPN2_Clock(&chip, out);
    EXPECT_EQ(chip.dacdata, (v - 128) * 2) << v;
  }
}

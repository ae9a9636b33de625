// The Pico's voice chip by itself: the decoder against sequences worked
// out by hand from the chip's step tables, the FIFO and status word in
// time, the interrupt input beside the VDP's, and the state section's
// round trip and refusals.
#include <gtest/gtest.h>
#include <vector>
#include "sound/pico_adpcm.h"
#include "core/system.h"
#include "m68k/m68k.h"

namespace {

struct decoded {
  const char *what;
  std::vector<u8> nibbles;
  std::vector<int> signal; // after each nibble
  int step;                // step state at the end
};

TEST(PicoAdpcm, DecoderSequences) {
  const decoded cases[] = {
      {"climb: +3 states a nibble, then the rounding steps of states 9-7",
       {7, 7, 7, 0, 0, 0, 0},
       {10, 29, 62, 63, 64, 65, 65},
       5},
      {"the mirror image", {15, 15, 15, 8, 8, 8, 8}, {-10, -29, -62, -63, -64, -65, -65}, 5},
      {"magnitudes 4 and 2: +1 and no change of state", {4, 4, 2, 12}, {3, 7, 9, 4}, 3},
      {"zeros at state 0 stay silent", {0, 8, 0, 1}, {0, 0, 0, 0}, 0},
      {"the signal stops at 127, the state at 15", {7, 7, 7, 7, 7, 7, 7}, {10, 29, 62, 126, 127, 127, 127}, 15},
      {"and at -128", {15, 15, 15, 15, 15, 15}, {-10, -29, -62, -126, -128, -128}, 15},
  };
  for (const decoded &c : cases) {
    SCOPED_TRACE(c.what);
    s16 signal = 0;
    u8 step = 0;
    std::vector<int> got;
    for (u8 n : c.nibbles) {
      pico_adpcm_decode(n, &signal, &step);
      got.push_back(signal);
    }
    EXPECT_EQ(got, c.signal);
    EXPECT_EQ(step, c.step);
  }
}

class PicoAdpcmChip : public testing::Test {
 protected:
  void SetUp() override {
    system_hw = HW_PICO;
    system_clock = 53693175;
    m68k_set_irq(0);
    pico_adpcm_reset();
  }
  // one sample period at 16 kHz in master clocks (rounded up)
  static u32 period(int n = 1) { return (u32)(((u64)n * 53693175 + 15999) / 16000); }
  u32 status(u32 t) { return pico_adpcm_status_r(t); }
};

// A word is four nibbles; each plays for one period, the first one period
// after the data came, and the chip stops when a sample is due with the
// FIFO empty.
TEST_F(PicoAdpcmChip, PlaysEachNibbleForAPeriodThenStops) {
  EXPECT_EQ(status(0), 0x8060u);
  const u32 t0 = 1000;
  pico_adpcm_data_w(t0, 0x7770, 4);
  EXPECT_EQ(status(t0), 0x0040u);
  EXPECT_EQ(pico_adpcm.count, 4);
  pico_adpcm_run(t0 + period() - 1);
  EXPECT_EQ(pico_adpcm.count, 4);
  pico_adpcm_run(t0 + period());
  EXPECT_EQ(pico_adpcm.count, 3);
  EXPECT_EQ(pico_adpcm.signal, 10);
  pico_adpcm_run(t0 + period(4));
  EXPECT_EQ(pico_adpcm.signal, 62 + 1);
  EXPECT_EQ(status(t0 + period(5) - 1), 0x0060u) << "busy until the fifth period";
  EXPECT_EQ(status(t0 + period(5)), 0x8060u);
  EXPECT_EQ(pico_adpcm.level, 0) << "silent once stopped";
  EXPECT_EQ(pico_adpcm.signal, 0);

  // bits 11-8 stretch the period: n + 1 times 1/16,000 s
  pico_adpcm_ctrl_w(0, 0x0300, 0xFFFF);
  pico_adpcm_end_frame(t0 + period(5));
  pico_adpcm_data_w(0, 0x7000, 2);
  pico_adpcm_run(period(4) - 1);
  EXPECT_EQ(pico_adpcm.count, 2);
  pico_adpcm_run(period(4));
  EXPECT_EQ(pico_adpcm.count, 1);
}

TEST_F(PicoAdpcmChip, FifoRoomWritesAndControl) {
  // 33 words at once: 128 nibbles kept, the last word lost
  for (int i = 0; i < 33; i++) pico_adpcm_data_w(0, 0x1234, 4);
  EXPECT_EQ(pico_adpcm.count, PICO_FIFO_SIZE);
  EXPECT_EQ(status(0), 0x0080u);
  pico_adpcm_run(period(4));
  EXPECT_EQ(status(period(4)), 0x0000u) << "room for a word again";
  EXPECT_EQ(pico_adpcm.count, PICO_FIFO_SIZE - 4);
  pico_adpcm_run(period(61));
  EXPECT_EQ(status(period(61)), 0x0000u);
  EXPECT_EQ(status(period(65)), 0x0040u) << "below half";

  // byte writes: two nibbles to the FIFO, one half of the control word
  pico_adpcm_ctrl_w(0, 0x8000, 0xFFFF);
  EXPECT_EQ(status(0), 0x8060u) << "reset: empty and idle";
  pico_adpcm_data_w(0, 0x9A, 2);
  EXPECT_EQ(pico_adpcm.count, 2);
  EXPECT_EQ(pico_adpcm.fifo[pico_adpcm.head], 9);
  pico_adpcm_ctrl_w(0, 0x4100, 0xFF00);
  pico_adpcm_ctrl_w(0, 0x0005, 0x00FF);
  EXPECT_EQ(status(0), 0x4145u);
  pico_adpcm_ctrl_w(0, 0x3000, 0xFF00); // unused bits are not kept
  EXPECT_EQ(status(0), 0x0045u);
  pico_adpcm_ctrl_w(0, 0x8000, 0xFF00); // the reset from the even byte
  EXPECT_EQ(pico_adpcm.count, 0);
  EXPECT_EQ(status(0), 0x8065u);
}

// The chip's level 3 stands beside the VDP's levels: the higher one is
// pending, and neither wipes the other out.
TEST_F(PicoAdpcmChip, InterruptBesideTheVdpLevels) {
  pico_adpcm_ctrl_w(0, PICO_CTRL_IRQ_ON, 0xFFFF);
  EXPECT_EQ(m68k.pending_level, 0x300u) << "empty FIFO, interrupt on";
  m68k_update_irq(4);
  EXPECT_EQ(m68k.pending_level, 0x400u);
  m68k_set_irq(0);
  EXPECT_EQ(m68k.pending_level, 0x300u);
  EXPECT_EQ(m68k_vdp_irq_level(), 0u);
  for (int i = 0; i < 16; i++) pico_adpcm_data_w(0, 0, 4);
  EXPECT_EQ(m68k.pending_level, 0u) << "half full: the line drops";
  m68k_set_irq(6);
  pico_adpcm_run(period(1));
  EXPECT_EQ(m68k.pending_level, 0x600u);
  m68k_set_irq(0);
  EXPECT_EQ(m68k.pending_level, 0x300u) << "one nibble played: below half";
  pico_adpcm_ctrl_w(0, 0, 0xFFFF);
  EXPECT_EQ(m68k.pending_level, 0u);
}

TEST_F(PicoAdpcmChip, StateSectionRoundTripAndRefusals) {
  u8 buf[512];
  EXPECT_EQ(pico_adpcm_save(buf), -1) << "as reset leaves it: no section";
  pico_adpcm_ctrl_w(0, 0x4102, 0xFFFF);
  for (int i = 0; i < 5; i++) pico_adpcm_data_w(0, 0x7F08 + i, 4);
  pico_adpcm_run(period(6) + 3);
  const pico_adpcm_state before = pico_adpcm;
  int n = pico_adpcm_save(buf);
  ASSERT_GT(n, 0);
  pico_adpcm_reset();
  pico_adpcm_load(buf, n);
  EXPECT_EQ(memcmp(&pico_adpcm, &before, sizeof(before)), 0);
  EXPECT_EQ(m68k.pending_level, 0x300u) << "the interrupt comes back with the chip";

  // offsets after the FIFO: head 0, count 2, control 4, busy 6, step 7,
  // signal 8, level 10, next 14
  const int at = PICO_FIFO_SIZE;
  const struct {
    const char *what;
    int offset, size;
    u32 value;
  } bad[] = {
      {"head past the FIFO", at, 2, PICO_FIFO_SIZE}, {"count past the FIFO", at + 2, 2, PICO_FIFO_SIZE + 1},
      {"reset bit kept", at + 4, 2, 0xC102},         {"busy not 0 or 1", at + 6, 1, 2},
      {"step state past 15", at + 7, 1, 16},         {"signal past 8 bits", at + 8, 2, 200},
      {"level past the loudest", at + 10, 4, 9000},  {"nibbles waiting, idle", at + 6, 1, 0},
      {"next sample frames away", at + 18, 4, 0x20},
  };
  for (const auto &b : bad) {
    SCOPED_TRACE(b.what);
    std::vector<u8> img(buf, buf + n);
    memcpy(&img[b.offset], &b.value, b.size);
    pico_adpcm_reset();
    pico_adpcm_load(img.data(), n);
    EXPECT_EQ(pico_adpcm.count, 0);
    EXPECT_EQ(pico_adpcm.busy, 0);
    EXPECT_EQ(m68k.pending_level, 0u);
  }
  pico_adpcm_reset();
  pico_adpcm_load(buf, n - 1);
  EXPECT_EQ(pico_adpcm.count, 0) << "a short section";
  system_hw = HW_MEGA_DRIVE;
  pico_adpcm_load(buf, n);
  EXPECT_EQ(pico_adpcm.count, 0) << "not a Pico";
}

} // namespace

#include "cd_fixture.h"
#include "core/genesis.h"
#include "core/state.h"
#include "core/system.h"
#include "host/libretro_host.h"
#include <gtest/gtest.h>

static u16 frame_pixels[720 * 576];

// The machine reset with the main program as its boot ROM and the sub-CPU's
// in PRG-RAM.
static void boot(const std::vector<u8> &main_prog, const std::vector<u8> &sub_prog) {
  cd_machine();
  bitmap.pixels = frame_pixels;
  bitmap.buffer_width = 720;
  bitmap.buffer_height = 576;
  bitmap.line_bytes = 1440;
  frame_view_changed();
  fast_savestates = 0;
  system_init();
  load_words(ext.cd_hw.cd_bios, main_prog);
  system_reset();
  load_words(ext.cd_hw.prg_ram, sub_prog);
}

// Whole frames through the machine's Mega CD loop, and a save state taken in
// the middle of the programs' work giving the same future as the original.
TEST(MegaCdSystem, FramesAndStateRoundTrip) {
  std::vector<u8> main_prog = read_bin(CD_MAIN_BIN), sub_prog = read_bin(CD_SUB_BIN);
  ASSERT_FALSE(main_prog.empty());
  boot(main_prog, sub_prog);
  // the sub-CPU's vectors are read when the main CPU releases it
  system_frame_scd(1);
  u32 irqs_first = sub_r16(0x1008);
  for (int f = 0; f < 3; f++) system_frame_scd(1);

  u16 answer;
  memcpy(&answer, work_ram, 2);
  EXPECT_EQ(answer, 0x1235);
  u32 timer_irqs = sub_r16(0x1008);
  // timer 5: one level-3 interrupt per 7,680 units, 834,208 units a frame
  EXPECT_NEAR((double)(timer_irqs - irqs_first), 3 * 834208.0 / 7680, 1.0);
  EXPECT_EQ(sub_r16(0x1000), 1u);

  static u8 state[STATE_SIZE];
  int size = state_save(state);
  ASSERT_GT(size, 0);
  for (int f = 0; f < 3; f++) system_frame_scd(1);
  std::vector<u8> wram(work_ram, work_ram + 0x20), pram(ext.cd_hw.prg_ram, ext.cd_hw.prg_ram + 0x2000);
  u32 sub_pc = s68k.pc, sub_cycles = s68k.cycle_count;
  EXPECT_GT(sub_r16(0x1008), timer_irqs);

  ASSERT_EQ(state_load(state), size);
  for (int f = 0; f < 3; f++) system_frame_scd(1);
  EXPECT_EQ(std::vector<u8>(work_ram, work_ram + 0x20), wram);
  EXPECT_EQ(std::vector<u8>(ext.cd_hw.prg_ram, ext.cd_hw.prg_ram + 0x2000), pram);
  EXPECT_EQ(s68k.pc, sub_pc);
  EXPECT_EQ(s68k.cycle_count, sub_cycles);
}

// The VDP's delayed frame interrupt runs one more main-CPU instruction
// inside a write, which may read a status word while the main CPU runs
// nested in the sub-CPU's command read, and so run the sub-CPU nested in its
// own run. The sub-CPU's STOP there must hold in the outer run too: across a
// table of delays between its answer and the read, the word after the STOP
// is never written.
TEST(MegaCdSystem, StopInsideNestedRunHolds) {
  std::vector<u8> main_prog = read_bin(NEST_MAIN_BIN), sub_prog = read_bin(NEST_SUB_BIN);
  ASSERT_FALSE(main_prog.empty());
  ASSERT_FALSE(sub_prog.empty());
  for (u32 n = 0; n < 96 * 6; n++) {
    const u32 delay = n / 6, after = n % 6;
    SCOPED_TRACE(testing::Message() << "delay " << delay << ", after the read " << after);
    boot(main_prog, sub_prog);
    sub_w16(0x1100, delay);
    sub_w16(0x1102, after);
    for (int f = 0; f < 4; f++) system_frame_scd(1);
    EXPECT_EQ(main_r16(0xFF0000), 1u);
    EXPECT_NE(main_r16(0xFF0002), 0u);
    EXPECT_EQ(sub_r16(0x1000), 0u);
  }
}

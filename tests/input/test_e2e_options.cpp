// Core options on a running Mega Drive program, through the libretro entry
// points: the CPU-speed delay, a region change in place, and a console
// change that restarts the machine with its battery RAM kept.
#include <gtest/gtest.h>
#include "e2e_host.h"
#include "core/shared.h"
#include "core/system.h"
#include "core/io_ctrl.h"
#include "host/libretro_host.h"
#include "video/vdp_ctrl.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include <libretro.h>

using namespace e2e;

namespace {

struct MdOptions : ::testing::Test {
  void SetUp() override { begin(); }
  void TearDown() override { finish(); }

  void start() {
    std::string path = write_file("devices.md", read_file(INPUT_M68K_PROGRAM));
    ASSERT_TRUE(load(path));
    retro_set_controller_port_device(0, RETRO_DEVICE_JOYPAD);
    retro_set_controller_port_device(1, RETRO_DEVICE_JOYPAD);
  }
  void change(const char *key, const char *value) {
    host().options[key] = value;
    host().variables_changed = true;
  }
  u16 word(int n) { return ((u16 *)system_ram())[n]; }
  u16 passes() { return word(1); }
  int passes_in(int frames) {
    u16 before = passes();
    run_frames(frames);
    return (u16)(passes() - before);
  }
};

} // namespace

TEST_F(MdOptions, CpuSpeedAfterTheStartUpDelay) {
  host().options["vantrel_overclock"] = "150%";
  start();
  EXPECT_EQ(m68k.speed_ratio, 0x100000u);
  run_frames(98);
  int normal = passes_in(1); // frame 99
  EXPECT_EQ(m68k.speed_ratio, 0x100000u);
  run_frames(1);
  EXPECT_EQ(m68k.speed_ratio, 0xAAAAAu); // from the 100th frame on
  int fast = passes_in(1);
  EXPECT_GT(fast * 10, normal * 14); // the program runs about 1.5 times as fast
  EXPECT_LT(fast * 10, normal * 16);

  // Changed during the game: at once.
  change("vantrel_overclock", "200%");
  run_frames(1);
  EXPECT_EQ(m68k.speed_ratio, 0x80000u);
  EXPECT_EQ(z80_cycle_ratio, 0x100000u);

  // A restart holds it at 1.0 for the next 100 frames.
  change("vantrel_system_hw", "mega drive / genesis");
  run_frames(1);
  EXPECT_EQ(m68k.speed_ratio, 0x100000u);
  run_frames(99);
  EXPECT_EQ(m68k.speed_ratio, 0x100000u);
  run_frames(1);
  EXPECT_EQ(m68k.speed_ratio, 0x80000u);

  // A host reset restarts the delay too.
  retro_reset();
  EXPECT_EQ(m68k.speed_ratio, 0x100000u);
}

TEST_F(MdOptions, RegionChangeToEuropeInPlace) {
  host().options["vantrel_region_detect"] = "ntsc-u";
  start();
  run_frames(5);
  EXPECT_EQ(lines_per_frame, 262);
  EXPECT_EQ(word(4) & 0xFF, 0xA0); // version register: America, 60 Hz
  retro_system_av_info av;
  retro_get_system_av_info(&av);
  EXPECT_NEAR(av.timing.fps, 59.92, 0.01);

  u16 before = passes();
  change("vantrel_region_detect", "pal");
  run_frames(2);
  EXPECT_EQ(lines_per_frame, 313);
  EXPECT_EQ(io_reg[0], 0xE0);
  EXPECT_EQ(word(4) & 0xFF, 0xE0); // what the running program reads
  EXPECT_EQ(status & 1, 1);        // the VDP reports 50 Hz
  EXPECT_EQ(retro_get_region(), (unsigned)RETRO_REGION_PAL);
  EXPECT_GT((u16)(passes() - before), 1000); // kept running, not restarted
  retro_get_system_av_info(&av);
  EXPECT_NEAR(av.timing.fps, 49.70, 0.01);
}

TEST_F(MdOptions, ConsoleChangeRestartsAndKeepsBatteryRam) {
  start();
  run_frames(3);
  u8 *save = (u8 *)retro_get_memory_data(RETRO_MEMORY_SAVE_RAM);
  ASSERT_NE(save, nullptr);
  for (int i = 0; i < 0x4000; i++) save[i] = (u8)(i * 13 + 5);
  run_frames(20);
  ASSERT_GT(passes(), 1000);

  change("vantrel_system_hw", "mega drive / genesis");
  run_frames(1);
  EXPECT_EQ(overclock_delay, OVERCLOCK_DELAY_FRAMES);
  EXPECT_LT(passes(), 1000u); // work RAM cleared, the program started over
  save = (u8 *)retro_get_memory_data(RETRO_MEMORY_SAVE_RAM);
  ASSERT_NE(save, nullptr);
  int differ = 0;
  for (int i = 0; i < 0x4000; i++) differ += save[i] != (u8)(i * 13 + 5);
  EXPECT_EQ(differ, 0);
}

// Loads that fail after the cartridge was read: the sound output cannot be
// set up. The sound entry point is replaced at link time (see CMakeLists.txt).
#include "test_env.h"
#include "host/libretro_host.h"
#include "sound/sound.h"

static int audio_init_result = -1;
static int audio_init_calls;

extern "C" int __real__Z10audio_initid(int rate, double fps);
extern "C" int __wrap__Z10audio_initid(int rate, double fps)
{
  audio_init_calls++;
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(fps, 0.0);
  if (audio_init_result < 0)
    return -1;
  return __real__Z10audio_initid(rate, fps);
}

TEST(load_failures, audio_set_up_failure_fails_the_load)
{
  temp_dir dir;
  host.system_dir = dir.path;
  host.save_dir = dir.path;
  host_install();
  std::string rom = std::string(SHARED_MD_DIR) + "basics_hello-world.bin";
  struct retro_game_info info = { rom.c_str(), nullptr, 0, nullptr };

  audio_init_result = -1;
  EXPECT_FALSE(retro_load_game(&info));
  EXPECT_EQ(audio_init_calls, 1);
  EXPECT_TRUE(log_has("E Unable to set up the audio output."));
  EXPECT_EQ(sms_ntsc, nullptr); // filter tables not leaked
  EXPECT_EQ(md_ntsc, nullptr);

  audio_init_result = 0;
  EXPECT_TRUE(retro_load_game(&info));
  EXPECT_NE(sms_ntsc, nullptr);
  retro_unload_game();
  EXPECT_EQ(sms_ntsc, nullptr);
  retro_deinit();
}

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

// Disc images looked for beside a cartridge that needs the Mega CD.
#include <streams/file_stream.h>
#include "core/loadrom.h"
#include "core/system.h"
#include "host/fileio.h"
#include "cd/scd.h"

static std::vector<std::string> disc_paths;

extern "C" int __wrap__Z8cdd_loadPKcPc(const char *path, char *)
{
  disc_paths.push_back(path);
  return 0; // no disc image
}

TEST(load_sequence, companion_disc_only_for_a_named_file)
{
  temp_dir dir;
  host_install();
  filestream_vfs_init(nullptr);
  memset(&config, 0, sizeof(config));
  build_system_paths(dir.path.c_str());
  ASSERT_TRUE(write_bytes(dir.file("bios_CD_U.bin"), std::vector<unsigned char>(0x20000, 0x11)));
  std::vector<unsigned char> cart(0x8000, 0);
  memcpy(&cart[0x100], "SEGA MEGA DRIVE ", 16);
  memcpy(&cart[0x120], "FLUX", 4);
  cart[0x1F0] = 'U';
  ASSERT_TRUE(write_bytes(dir.file("flux.bin"), cart));
  ASSERT_TRUE(write_bytes(dir.file("flux"), cart));

  system_bios = 0;
  disc_paths.clear();
  ASSERT_EQ(load_rom(dir.file("flux.bin").c_str()), 1);
  ASSERT_EQ(disc_paths.size(), 2u); // tried as a disc, then its ".iso"
  EXPECT_EQ(disc_paths[0], dir.file("flux.bin"));
  EXPECT_EQ(disc_paths[1], dir.file("flux.iso"));
  EXPECT_EQ(system_hw, HW_MEGA_CD);

  // without an extension there is no ".iso" to look for
  disc_paths.clear();
  ASSERT_EQ(load_rom(dir.file("flux").c_str()), 1);
  ASSERT_EQ(disc_paths.size(), 1u);
  EXPECT_EQ(disc_paths[0], dir.file("flux"));
  EXPECT_EQ(system_hw, HW_MEGA_CD); // the cartridge still boots with the CD BIOS

  // the console option keeps such a cartridge a Mega Drive cartridge
  config.forced_system = HW_MEGA_DRIVE;
  disc_paths.clear();
  ASSERT_EQ(load_rom(dir.file("flux.bin").c_str()), 1);
  EXPECT_EQ(disc_paths.size(), 1u);
  EXPECT_EQ(system_hw, HW_MEGA_DRIVE);
  config.forced_system = 0;

  // without the CD BIOS it stays a cartridge
  remove(dir.file("bios_CD_U.bin").c_str());
  system_bios = 0;
  ASSERT_EQ(load_rom(dir.file("flux.bin").c_str()), 1);
  EXPECT_EQ(system_hw, HW_MEGA_DRIVE);
}

// Load and frame steps checked through entry points of other modules that
// are replaced at link time (see CMakeLists.txt): the sound output set-up,
// the disc loader and the crosshair drawing.
#include "test_env.h"
#include "host/libretro_host.h"
#include "sound/sound.h"

static int audio_init_result = -1;
static int audio_init_calls;

extern "C" int __real__Z10audio_initid(int rate, double fps);
extern "C" int __wrap__Z10audio_initid(int rate, double fps) {
  audio_init_calls++;
  EXPECT_EQ(rate, 44100);
  EXPECT_EQ(fps, 0.0);
  if (audio_init_result < 0) return -1;
  return __real__Z10audio_initid(rate, fps);
}

TEST(load_failures, audio_set_up_failure_fails_the_load) {
  temp_dir dir;
  host_install_in(dir.path);
  std::string rom = std::string(SHARED_MD_DIR) + "basics_hello-world.bin";
  struct retro_game_info info = {rom.c_str(), nullptr, 0, nullptr};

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

extern "C" int __wrap__Z8cdd_loadPKcPc(const char *path, char *) {
  disc_paths.push_back(path);
  return 0; // no disc image
}

TEST(load_sequence, companion_disc_only_for_a_named_file) {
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

// Light-gun crosshairs drawn into the frame after each run.
#include "input/input.h"

struct cursor {
  int x, y;
  unsigned colour;
};
static std::vector<cursor> cursors;

extern "C" void __wrap__Z11draw_cursorsst(s16 x, s16 y, u16 colour) { cursors.push_back({x, y, colour}); }

TEST(frame_hand_over, crosshairs_for_both_guns) {
  temp_dir dir;
  host.system_dir = dir.path;
  host_install();
  std::string rom = std::string(SHARED_MD_DIR) + "basics_hello-world.bin";
  struct retro_game_info info = {rom.c_str(), nullptr, 0, nullptr};
  audio_init_result = 0;
  ASSERT_TRUE(retro_load_game(&info));

  // clang-format off
  const struct { u8 port0, port1, dev4, dev5; int first, second; } cases[] = {
    { PORT_LIGHT_PHASER, PORT_LIGHT_PHASER, DEV_LIGHT_GUN, DEV_NONE, 0, 4 }, // two Light Phasers
    { PORT_GAMEPAD, PORT_JUSTIFIERS, DEV_LIGHT_GUN, DEV_LIGHT_GUN, 4, 5 },   // the Justifiers pair
    { PORT_GAMEPAD, PORT_MENACER, DEV_LIGHT_GUN, DEV_NONE, 4, -1 },
    { PORT_GAMEPAD, PORT_GAMEPAD, DEV_PAD_3B, DEV_PAD_3B, -1, -1 },
  };
  // clang-format on
  for (auto &c : cases) {
    config.gun_crosshair = 1;
    input.port_kind[0] = c.port0;
    input.port_kind[1] = c.port1;
    input.device_kind[4] = c.dev4;
    input.device_kind[5] = c.dev5;
    cursors.clear();
    retro_run();
    size_t want = (c.first >= 0) + (c.second >= 0);
    ASSERT_EQ(cursors.size(), want);
    // at the aim points of the frame just run
    if (c.first >= 0) {
      EXPECT_EQ(cursors[0].x, input.analog_xy[c.first][0]);
      EXPECT_EQ(cursors[0].y, input.analog_xy[c.first][1]);
      EXPECT_EQ(cursors[0].colour, 0x001Fu); // blue
    }
    if (c.second >= 0) {
      EXPECT_EQ(cursors.back().x, input.analog_xy[c.second][0]);
      EXPECT_EQ(cursors.back().y, input.analog_xy[c.second][1]);
      EXPECT_EQ(cursors.back().colour, 0xF800u); // red
    }
  }
  config.gun_crosshair = 0;
  cursors.clear();
  retro_run();
  EXPECT_TRUE(cursors.empty());
  retro_unload_game();
  retro_deinit();
}

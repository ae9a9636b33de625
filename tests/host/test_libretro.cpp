// Entry points: system information, load and unload, frame hand-over,
// output geometry and the host's memory areas.
#include "test_env.h"
#include <functional>
#include <streams/file_stream.h>
#include "host/libretro_host.h"
#include "host/fileio.h"
#include "core/system.h"
#include "core/genesis.h"
#include "core/loadrom.h"
#include "video/vdp_ctrl.h"
#include "video/ntsc.h"
#include "video/vdp_render.h"
#include "cart/sram.h"
#include "m68k/m68k.h"

static const std::string hello = std::string(SHARED_MD_DIR) + "basics_hello-world.bin";

class entry_points : public host_session {
 protected:
  bool load(const std::string &path) {
    struct retro_game_info info = {path.c_str(), nullptr, 0, nullptr};
    return retro_load_game(&info);
  }
};

// Every entry point a host may call between frames is harmless without
// content: before the first load (this test runs first), after a refused
// load and after an unload. Nothing runs, nothing is handed over, states are
// refused and no save memory is offered (the host would write it to a file).
TEST_F(entry_points, calls_without_content_are_harmless) {
  std::vector<unsigned char> state(0xFD000);
  std::string bad = dir.file("four.mdx");
  ASSERT_TRUE(write_bytes(bad, {1, 2, 3, 4}));
  const struct {
    const char *when;
    std::function<void()> before;
  } cases[] = {
      {"before any load", [] {}},
      {"after a refused load", [&] { EXPECT_FALSE(load(bad)); }},
      {"after a refused cartridge that follows a game with battery RAM",
       [&] {
         ASSERT_TRUE(load(SSF_CART));
         retro_run();
         ASSERT_NE(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
         EXPECT_FALSE(load(bad));
       }},
      {"after an unload",
       [&] {
         ASSERT_TRUE(load(SSF_CART));
         retro_run();
         ASSERT_NE(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
         retro_unload_game();
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.when);
    c.before();
    host.frames = 0;
    host.audio_pairs = 0;
    retro_reset();
    retro_cheat_set(0, true, "000100:4E71+FF0000:1234");
    retro_run();
    retro_run();
    EXPECT_EQ(host.frames, 0u);
    EXPECT_EQ(host.audio_pairs, 0u);
    EXPECT_EQ(retro_serialize_size(), 0xFD000u); // the size stays fixed
    EXPECT_FALSE(retro_serialize(state.data(), state.size()));
    EXPECT_FALSE(retro_unserialize(state.data(), state.size()));
    EXPECT_EQ(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
    EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
    retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM); // the console's RAM record, whatever it holds
    retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM);
    retro_cheat_reset();
  }
  // and a load after all that runs as usual
  ASSERT_TRUE(load(hello));
  retro_run();
  EXPECT_EQ(host.frames, 1u);
  ASSERT_TRUE(retro_serialize(state.data(), state.size()));
  EXPECT_TRUE(retro_unserialize(state.data(), state.size()));
}

TEST_F(entry_points, system_information) {
  EXPECT_EQ(retro_api_version(), 1u);
  struct retro_system_info info;
  retro_get_system_info(&info);
  EXPECT_STREQ(info.library_name, "Vantrel");
  EXPECT_STREQ(info.library_version, "v" VANTREL_PROJECT_VERSION); // the release number of the build
  EXPECT_STREQ(info.valid_extensions, "mdx|md|smd|gen|bin|cue|iso|chd|m3u|sms|gg|sg");
  EXPECT_TRUE(info.need_fullpath);
  EXPECT_FALSE(info.block_extract);
  EXPECT_EQ(retro_serialize_size(), 0xFD000u);
  EXPECT_FALSE(retro_load_game_special(0, nullptr, 0));
}

TEST_F(entry_points, load_run_unload) {
  ASSERT_TRUE(load(hello));
  EXPECT_TRUE(log_has("Frontend supports RGB565 - will use that instead of XRGB1555."));
  EXPECT_TRUE(log_has("Vantrel v" VANTREL_PROJECT_VERSION "\n"));
  EXPECT_NE(sms_ntsc, nullptr);
  EXPECT_NE(md_ntsc, nullptr);
  EXPECT_EQ(bitmap.buffer_width, 720);
  EXPECT_EQ(bitmap.buffer_height, 576);
  EXPECT_EQ(bitmap.line_bytes, 1440);
  EXPECT_EQ(system_hw, HW_MEGA_DRIVE);
  EXPECT_STREQ(MD_BIOS, (dir.path + "/bios_MD.bin").c_str());
  EXPECT_TRUE(log_has(dir.file("bios_CD_U.bin").c_str())); // where the files are expected
  EXPECT_EQ(is_running, 0);
  EXPECT_EQ(overclock_delay, 100);
  EXPECT_EQ(retro_get_region(), (unsigned)RETRO_REGION_NTSC);

  struct retro_system_av_info av;
  retro_get_system_av_info(&av);
  EXPECT_EQ(av.timing.sample_rate, 44100.0);
  EXPECT_NEAR(av.timing.fps, 53693175.0 / 262 / 3420, 1e-9);

  for (int i = 0; i < 5; i++) retro_run();
  EXPECT_EQ(host.frames, 5u);
  EXPECT_EQ(host.last_pitch, 1440u);
  EXPECT_EQ(host.last_data, (const void *)bitmap.pixels);
  EXPECT_EQ(is_running, 1);
  EXPECT_EQ(overclock_delay, 95);

  retro_unload_game();
  EXPECT_EQ(sms_ntsc, nullptr);
  EXPECT_EQ(md_ntsc, nullptr);
}

// The filter tables of one game serve the next load of the same preset
// without a rebuild; a load with another preset gets that preset's tables,
// never the kept ones as they were.
TEST_F(entry_points, filter_tables_are_kept_for_the_next_load) {
  auto tables_after_load = [&](const char *preset) {
    host.variables["vantrel_drelvin_ntsc_filter"] = preset;
    EXPECT_TRUE(load(hello));
    std::vector<uint8_t> t(MD_NTSC_TABLE_BYTES + SMS_NTSC_TABLE_BYTES);
    memcpy(t.data(), md_ntsc, MD_NTSC_TABLE_BYTES);
    memcpy(t.data() + MD_NTSC_TABLE_BYTES, sms_ntsc, SMS_NTSC_TABLE_BYTES);
    return t;
  };
  std::vector<uint8_t> rgb = tables_after_load("rgb");
  retro_unload_game();
  retro_deinit(); // nothing kept: built afresh
  std::vector<uint8_t> composite = tables_after_load("composite");
  EXPECT_EQ(ntsc_tables_preset, 1);
  EXPECT_NE(composite, rgb);
  retro_unload_game();
  EXPECT_EQ(sms_ntsc, nullptr);
  EXPECT_EQ(md_ntsc, nullptr);
  EXPECT_EQ(tables_after_load("composite"), composite);
  retro_unload_game();
  EXPECT_EQ(tables_after_load("rgb"), rgb);
  EXPECT_EQ(ntsc_tables_preset, 3);
  retro_unload_game();
  // a load with the filter off keeps them for a later one with it on
  tables_after_load("disabled");
  EXPECT_EQ(ntsc_tables_preset, 3);
  retro_unload_game();
  EXPECT_EQ(tables_after_load("rgb"), rgb);
}

TEST_F(entry_points, skipped_and_unannounced_frames_are_handed_over) {
  ASSERT_TRUE(load(hello));
  host.av_enable = 2; // video not wanted
  retro_run();
  EXPECT_EQ(host.frames, 1u);
  host.answer_av_enable = false; // a host without the query
  retro_run();
  EXPECT_EQ(host.frames, 2u);
  EXPECT_EQ(audio_hard_disable, 0);
  host.answer_av_enable = true;
  host.av_enable = 1 | 8; // audio hard-disabled
  retro_run();
  EXPECT_EQ(audio_hard_disable, 1);
  host.av_enable = 3;
  retro_run();
  EXPECT_EQ(audio_hard_disable, 0);
  EXPECT_EQ(host.frames, 4u);
}

TEST_F(entry_points, refused_loads_release_everything) {
  EXPECT_FALSE(retro_load_game(nullptr));
  EXPECT_FALSE(load(dir.file("missing.bin")));
  EXPECT_EQ(sms_ntsc, nullptr);
  EXPECT_EQ(md_ntsc, nullptr);

  std::string empty = dir.file("empty.md");
  ASSERT_TRUE(write_bytes(empty, {}));
  EXPECT_FALSE(load(empty));
  std::string big = dir.file("big.bin");
  ASSERT_TRUE(write_bytes(big, std::vector<unsigned char>(0xA00001)));
  host.log.clear();
  EXPECT_FALSE(load(big));
  EXPECT_TRUE(log_has("E File is too large."));
  std::string mdx = dir.file("four.mdx");
  ASSERT_TRUE(write_bytes(mdx, {1, 2, 3, 4}));
  EXPECT_FALSE(load(mdx));
  EXPECT_EQ(sms_ntsc, nullptr);
}

TEST_F(entry_points, overlong_content_path_is_refused) {
  std::string path = "/" + std::string(4100, 'x') + "/game.bin";
  host.log.clear();
  EXPECT_FALSE(load(path));
  EXPECT_TRUE(log_has("E Content path too long"));
  EXPECT_EQ(sms_ntsc, nullptr);
  EXPECT_STREQ(g_rom_dir, "");

  std::string fits = "/" + std::string(4086, 'x') + "/g.bin"; // 4095 characters
  EXPECT_TRUE(split_content_path(fits.c_str()));
  EXPECT_EQ(strlen(g_rom_dir), 4087u);
  EXPECT_STREQ(g_rom_name, "g");
}

TEST_F(entry_points, content_path_split) {
  const struct {
    const char *path, *dir, *name;
  } cases[] = {
      {"/games/md/Sonic.bin", "/games/md", "Sonic"},
      {"game.bin", ".", "game"}, // no folder: the current one
      {"/root.md", "/", "root"},
      {"C:\\roms\\game.sms", "C:\\roms", "game"},
      {"/a.b/noext", "/a.b", "noext"},
      {"/x/two.dots.gen", "/x", "two.dots"},
      {"/top", "/", "top"},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.path);
    ASSERT_TRUE(split_content_path(c.path));
    EXPECT_STREQ(g_rom_dir, c.dir);
    EXPECT_STREQ(g_rom_name, c.name);
  }
}

TEST_F(entry_points, directories_default_to_the_content_folder) {
  host.system_dir.clear();
  host.save_dir.clear();
  host_install();
  std::string rom = dir.file("cart.bin");
  ASSERT_TRUE(write_bytes(rom, shared_rom("basics_hello-world.bin")));
  ASSERT_TRUE(load(rom));
  EXPECT_TRUE(log_has(("I [vantrel]: Defaulting system directory to " + dir.path + ".").c_str()));
  EXPECT_TRUE(log_has(("I [vantrel]: Defaulting save directory to " + dir.path + ".").c_str()));
  EXPECT_STREQ(save_dir, dir.path.c_str());
  EXPECT_STREQ(MD_BIOS, dir.file("bios_MD.bin").c_str());
}

TEST_F(entry_points, boot_rom_is_read_when_enabled) {
  std::vector<unsigned char> boot(0x1000, 0);
  memcpy(&boot[0x120], "GENESIS OS", 10);
  boot[0] = 0x12;
  boot[1] = 0x34;
  ASSERT_TRUE(write_bytes(dir.file("bios_MD.bin"), boot));
  host.variables["vantrel_bios"] = "enabled";
  host_install();
  system_bios = 0;
  ASSERT_TRUE(load(hello));
  if (!(config.bios_flags & 1)) GTEST_SKIP() << "the option reader is not in this build yet";
  EXPECT_TRUE(system_bios & BIOS_MD_TMSS);
  EXPECT_EQ(boot_rom[0], 0x34); // host-order words
  EXPECT_EQ(boot_rom[1], 0x12);
  EXPECT_TRUE(log_has("INFORMATION - Loading 2048 bytes ..."));
}

TEST_F(entry_points, memory_areas) {
  ASSERT_TRUE(load(hello));
  EXPECT_EQ(retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM), (void *)work_ram);
  EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM), 0x10000u);
  EXPECT_EQ(retro_get_memory_data(RETRO_MEMORY_VIDEO_RAM), nullptr);
  EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_RTC), 0u);

  static u8 buffer[0x10000];
  save_memory saved = sram;
  sram.buffer = buffer;
  sram.enabled = 0;
  EXPECT_EQ(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
  EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 0u);
  sram.enabled = 1;
  memset(buffer, 0xFF, sizeof(buffer));
  buffer[9] = 0;
  is_running = 0;
  EXPECT_EQ(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), (void *)buffer);
  EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 0x10000u); // before the first frame
  is_running = 1;
  EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 10u);
  buffer[0xFFFF] = 1;
  EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 0x10000u);
  sram = saved;

  // clang-format off
  const struct { u8 hw; size_t size; } ram[] = {
    { HW_MASTER_SYSTEM, 0x2000 }, { HW_MASTER_SYSTEM_II, 0x2000 }, { HW_GAME_GEAR, 0x2000 },
    { HW_GAME_GEAR_MS, 0x2000 }, { HW_SG1000, 0x400 }, { HW_SG1000_II, 0x800 }, { HW_MARK_III, 0x2000 },
    { HW_MD_8BIT_MODE, 0x2000 }, { HW_PICO, 0x10000 }, { HW_MEGA_DRIVE, 0x10000 },
  };
  // clang-format on
  u8 hw = system_hw;
  for (auto &r : ram) {
    system_hw = r.hw;
    EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM), r.size);
  }
  system_hw = hw;
}

TEST_F(entry_points, states_of_the_wrong_size_are_refused) {
  ASSERT_TRUE(load(hello));
  std::vector<unsigned char> buf(0xFD000 + 1);
  EXPECT_FALSE(retro_serialize(buf.data(), 0xFD000 - 1));
  EXPECT_FALSE(retro_serialize(buf.data(), 0xFD000 + 1));
  EXPECT_FALSE(retro_unserialize(buf.data(), 100));
  EXPECT_FALSE(retro_serialize(nullptr, 0xFD000));
  EXPECT_FALSE(retro_unserialize(nullptr, 0xFD000));
}

// What refuses a load or a state reaches the screen as well as the log,
// through the message call of version 1 when the host offers it.
TEST_F(entry_points, refusals_reach_the_host_message_call) {
  std::vector<unsigned char> disc(2048 * 160, 0);
  memcpy(disc.data(), "SEGADISCSYSTEM  ", 16);
  memcpy(disc.data() + 0x100, "SEGA MEGA DRIVE ", 16);
  std::string iso = dir.file("game.iso");
  ASSERT_TRUE(write_bytes(iso, disc));
  std::string cue = dir.file("GAME.CUE");
  ASSERT_TRUE(write_bytes(cue, {'j', 'u', 'n', 'k', '\n'}));
  std::string big = dir.file("big.md");
  ASSERT_TRUE(write_bytes(big, std::vector<unsigned char>(0xA00001)));
  const struct {
    const char *what;
    std::string path, message;
  } cases[] = {
      {"missing Mega CD BIOS", iso, "Unable to open CD BIOS: " + dir.file("bios_CD_U.bin") + "."},
      {"refused cue sheet", cue, "Cue sheet refused: line 1 cannot be read: junk"},
      {"file over the size limit", big, "File is too large."},
      {"missing file", dir.file("none.md"), "Unable to open file."},
  };
  for (bool ext : {false, true}) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (ext ? " (message interface 1)" : ""));
      host.message_ext = ext;
      host.messages.clear();
      EXPECT_FALSE(load(c.path));
      ASSERT_EQ(host.messages.size(), 1u);
      EXPECT_EQ(host.messages[0], (ext ? "ext " : "") + c.message);
      EXPECT_TRUE(log_has(c.message.c_str()));
    }
  }

  host.message_ext = false;
  host.messages.clear();
  ASSERT_TRUE(load(hello));
  EXPECT_TRUE(host.messages.empty());
  std::vector<unsigned char> state(0xFD000);
  EXPECT_FALSE(retro_unserialize(state.data(), 100));
  EXPECT_FALSE(retro_unserialize(state.data(), state.size())); // no signature
  ASSERT_EQ(host.messages.size(), 2u);
  EXPECT_EQ(host.messages[0], "State refused: 100 bytes, 1036288 expected.");
  EXPECT_NE(host.messages[1].find("tate"), std::string::npos) << host.messages[1];
  ASSERT_TRUE(retro_serialize(state.data(), state.size()));
  EXPECT_TRUE(retro_unserialize(state.data(), state.size()));
  EXPECT_EQ(host.messages.size(), 2u);
}

// The host announces a state load after the core's answer, refused or not:
// the refusal is shown again at the next frame, once, so it is what the
// player sees last. A state loaded in between cancels it.
TEST_F(entry_points, a_refused_state_is_shown_again_at_the_next_frame) {
  ASSERT_TRUE(load(hello));
  std::vector<unsigned char> good(0xFD000), bad(0xFD000);
  ASSERT_TRUE(retro_serialize(good.data(), good.size()));
  for (bool ext : {false, true}) {
    SCOPED_TRACE(ext ? "message interface 1" : "plain messages");
    host.message_ext = ext;
    host.messages.clear();
    EXPECT_FALSE(retro_unserialize(bad.data(), bad.size()));
    ASSERT_EQ(host.messages.size(), 1u);
    retro_run();
    ASSERT_EQ(host.messages.size(), 2u);
    EXPECT_EQ(host.messages[1], host.messages[0]);
    retro_run();
    EXPECT_EQ(host.messages.size(), 2u);

    EXPECT_FALSE(retro_unserialize(bad.data(), bad.size()));
    EXPECT_TRUE(retro_unserialize(good.data(), good.size()));
    retro_run();
    EXPECT_EQ(host.messages.size(), 3u);
  }
  // a refusal left when the game closes is not shown in the next one
  host.messages.clear();
  EXPECT_FALSE(retro_unserialize(bad.data(), bad.size()));
  retro_unload_game();
  ASSERT_TRUE(load(hello));
  retro_run();
  EXPECT_EQ(host.messages.size(), 1u);
}

class viewport : public entry_points {
 protected:
  void set(int aw, int ah, int bx, int by) {
    frame_viewport &v = bitmap.viewport;
    v.active_w = aw;
    v.active_h = ah;
    v.border_x = bx;
    v.border_y = by;
    frame_view_changed();
    sprite_key_update();
  }
};

TEST_F(viewport, output_size_and_aspect) {
  ASSERT_TRUE(load(IDLE_CART));
  config.ntsc_filter = 1;
  reg[12] = 0x81;
  set(320, 224, 14, 0);
  update_viewport();
  EXPECT_EQ(vwidth, 696);
  EXPECT_EQ(vheight, 224);
  reg[12] = 0;
  set(256, 224, 0, 0);
  update_viewport();
  EXPECT_EQ(vwidth, 602);
  config.ntsc_filter = 0;

  // 256 x 224 at the NTSC clock
  system_clock = 53693175;
  vdp_pal = 0;
  EXPECT_TRUE(update_viewport());
  EXPECT_EQ(vwidth, 256);
  EXPECT_NEAR(vaspect_ratio, (12272727.272727273 / (53693175.0 / 10)) * (256.0 / 448.0), 1e-12);
  EXPECT_FALSE(update_viewport()); // nothing changed
  config.aspect_mode = 2;
  EXPECT_TRUE(update_viewport());
  EXPECT_NEAR(vaspect_ratio, (14750000.0 / (53693175.0 / 10)) * (256.0 / 448.0), 1e-12);
  config.aspect_mode = 0;

  // Game Gear window 160 x 144
  system_hw = HW_GAME_GEAR;
  set(256, 192, -48, -24);
  update_viewport();
  EXPECT_EQ(vwidth, 160);
  EXPECT_EQ(vheight, 144);
  EXPECT_DOUBLE_EQ(vaspect_ratio, 160.0 / 144.0 * 1.2);

  // double-height interlace output
  system_hw = HW_MEGA_DRIVE;
  set(320, 224, 0, 0);
  config.interlace_double = 1;
  interlaced = 1;
  frame_view_changed();
  update_viewport();
  EXPECT_EQ(vheight, 448);
  struct retro_system_av_info av;
  retro_get_system_av_info(&av);
  EXPECT_EQ(av.geometry.base_height, 224u); // one field
  EXPECT_EQ(av.geometry.max_height, 480u);
  EXPECT_EQ(av.geometry.max_width, 320u);
  interlaced = 0;
  config.interlace_double = 0;
  frame_view_changed();
}

TEST_F(viewport, changes_reach_the_host) {
  ASSERT_TRUE(load(IDLE_CART));
  retro_run();
  unsigned g = host.geometry_calls, a = host.av_info_calls;
  // a mode change from 256 to 320 pixels seen at the end of a frame
  set(320, 224, 0, 0);
  bitmap.viewport.prev_w = 256;
  bitmap.viewport.change_flags = 0;
  retro_run();
  EXPECT_EQ(host.geometry_calls, g + 1);
  EXPECT_EQ(host.av_info_calls, a);
  EXPECT_EQ(host.last_w, 320u);
  EXPECT_FALSE(bitmap.viewport.change_flags & VIEW_GEOMETRY);
  // an option change asks for the full information
  bitmap.viewport.change_flags |= VIEW_AV_INFO;
  retro_run();
  EXPECT_EQ(host.av_info_calls, a + 1);
  EXPECT_EQ(host.geometry_calls, g + 1);
  EXPECT_FALSE(bitmap.viewport.change_flags & VIEW_AV_INFO);
}

TEST_F(entry_points, shared_programs_load_with_their_save_memory) {
  const char *roms[] = {"basics_hello-world.bin", "basics_image.bin", "joy-test.bin", "snd_sound-test.bin"};
  for (const char *r : roms) {
    SCOPED_TRACE(r);
    ASSERT_TRUE(load(std::string(SHARED_MD_DIR) + r));
    // header: battery RAM "RA" at 0x200000-0x20FFFF
    EXPECT_TRUE(sram.enabled);
    EXPECT_EQ(sram.start_addr, 0x200000u);
    EXPECT_EQ(sram.end_addr, 0x20FFFFu);
    EXPECT_NE(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
    EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 0x10000u);
    retro_run();
    EXPECT_EQ(host.last_pitch, 1440u);
    retro_unload_game();
  }
}

// A "SEGA SSF" cartridge offers its 512 KB battery RAM from load, before
// the program touches its mapper, and an option that rebuilds the machine
// keeps all of it.
TEST_F(entry_points, ssf_battery_ram_is_sized_at_load_and_kept_by_restarts) {
  ASSERT_TRUE(load(SSF_CART));
  ASSERT_NE(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), nullptr);
  EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 0x80000u);
  for (int f = 0; f < 5; f++) retro_run();
  u8 *data = (u8 *)retro_get_memory_data(RETRO_MEMORY_SAVE_RAM);
  ASSERT_EQ(data[0x10000], 'S'); // the program's marks
  ASSERT_EQ(data[0x7FFFF], 'E');
  EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 0x80000u);
  for (u32 i = 0; i < 0x100; i++) data[0x50000 + i] = (u8)i; // the song memory's own bytes

  // a lock-on change rebuilds the Mega Drive; the program runs again and
  // counts on from what the battery RAM held
  host.variables["vantrel_lock_on"] = "game genie";
  host.variable_update = true;
  retro_run();
  host.variable_update = false;
  for (int f = 0; f < 5; f++) retro_run();
  data = (u8 *)retro_get_memory_data(RETRO_MEMORY_SAVE_RAM);
  EXPECT_EQ(data[0], 0x01); // second run
  for (u32 i = 0; i < 0x100; i++) ASSERT_EQ(data[0x50000 + i], (u8)i) << i;
  EXPECT_EQ(data[0x10000], 'S');
  EXPECT_EQ(data[0x20000], 0x12);
  EXPECT_EQ(data[0x7FFFF], 'E');
}

TEST_F(entry_points, counters_stay_frame_relative) {
  ASSERT_TRUE(load(IDLE_CART));
  for (int i = 0; i < 3; i++) {
    retro_run();
    EXPECT_EQ(mcycles_vdp, 262u * 3420);
    // the 68000 stops at the frame's end or just past it
    EXPECT_LT(m68k.cycle_count, 3420u);
  }
}

// A log line longer than 1,023 characters (here a system folder of 1,400)
// reaches the host whole, with its line end.
TEST_F(entry_points, long_log_lines_are_whole) {
  std::string deep = dir.path;
  for (int i = 0; i < 7; i++) {
    deep += "/" + std::string(199, (char)('a' + i));
    ASSERT_EQ(mkdir(deep.c_str(), 0755), 0);
  }
  host.variables.clear();
  host_install_in(deep);
  ASSERT_TRUE(load(hello));
  const std::string want = "I Mega CD BIOS (Europe) expected at " + deep + "/bios_CD_E.bin\n";
  ASSERT_GT(want.size(), 1100u);
  bool found = false;
  for (const std::string &l : host.log) found |= l == want;
  EXPECT_TRUE(found) << "no whole line of " << want.size() << " characters";
}

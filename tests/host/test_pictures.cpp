// Pictures and sound of whole programs through the entry points: the
// project's demo cartridge and the shared sample programs. They need the
// 68000, the VDP and the sound chips; where a build lacks the 68000 the
// checks are skipped.
#include "test_env.h"
#include <set>
#include "host/libretro_host.h"
#include "m68k/m68k.h"

static std::vector<u16> run_frames(const std::string &path, int frames, std::vector<s16> *sound = nullptr) {
  struct retro_game_info info = {path.c_str(), nullptr, 0, nullptr};
  EXPECT_TRUE(retro_load_game(&info));
  for (int i = 0; i < frames; i++) retro_run();
  std::vector<u16> pic;
  const u16 *p = (const u16 *)host.last_data;
  for (unsigned y = 0; p && y < host.last_h; y++) pic.insert(pic.end(), p + y * 720, p + y * 720 + host.last_w);
  if (sound) sound->assign(soundbuffer, soundbuffer + 2 * 700);
  return pic;
}

class pictures : public ::testing::Test {
 protected:
  temp_dir dir;
  void SetUp() override { host_install_in(dir.path); }
  void TearDown() override {
    retro_unload_game();
    retro_deinit();
  }
};

TEST_F(pictures, demo_draws_scrolling_stripes) {
  std::vector<u16> pic = run_frames(VANTREL_DEMO, 30);
  if (m68k.pc == 0) GTEST_SKIP() << "no 68000 in this build";
  ASSERT_EQ(host.last_w, 320u);
  ASSERT_EQ(host.last_h, 224u);
  // every line: runs of 16 pixels (two cells per stripe), 15 colours and
  // the black backdrop behind the transparent tile
  std::set<u16> colours(pic.begin(), pic.end());
  EXPECT_EQ(colours.size(), 16u);
  EXPECT_EQ(colours.count(0), 1u);
  for (unsigned y = 0; y < 224; y += 37) {
    const u16 *row = &pic[y * 320];
    unsigned x = 0;
    while (x < 320 && row[x] == row[0]) x++;
    ASSERT_LE(x, 16u);
    for (unsigned start = x; start + 16 <= 320; start += 16)
      for (unsigned i = 1; i < 16; i++) ASSERT_EQ(row[start + i], row[start]) << "line " << y << " at " << start + i;
  }
  // the picture moves: one pixel a frame
  std::vector<u16> later = run_frames(VANTREL_DEMO, 31);
  EXPECT_NE(later, pic);
}

TEST_F(pictures, demo_plays_a_tone) {
  std::vector<s16> sound;
  run_frames(VANTREL_DEMO, 30, &sound);
  // the tone: 440 Hz on the PSG, when the sound chips are in the build
  if (host.audio_pairs == 0) GTEST_SKIP() << "no sound in this build";
  // 700 samples at 44.1 kHz hold 7 periods of 440 Hz: 14 crossings of the
  // wave's middle level (the square wave need not be centred on 0)
  double mean = 0;
  for (size_t i = 0; i < sound.size(); i += 2) mean += sound[i];
  mean /= sound.size() / 2;
  int changes = 0;
  for (size_t i = 2; i < sound.size(); i += 2)
    if ((sound[i] > mean) != (sound[i - 2] > mean)) changes++;
  EXPECT_NEAR(changes, 14, 2);
}

TEST_F(pictures, shared_programs_draw_something) {
  const char *roms[] = {"basics_hello-world.bin", "basics_image.bin", "joy-test.bin", "snd_sound-test.bin"};
  for (const char *r : roms) {
    SCOPED_TRACE(r);
    std::vector<u16> pic = run_frames(std::string(SHARED_MD_DIR) + r, 120);
    if (m68k.pc == 0) GTEST_SKIP() << "no 68000 in this build";
    std::set<u16> colours(pic.begin(), pic.end());
    EXPECT_GE(colours.size(), 2u) << "blank picture";
    EXPECT_EQ(host.frames % 120, 0u);
    retro_unload_game();
  }
}

TEST_F(pictures, skipped_frames_keep_the_last_picture) {
  std::string rom = std::string(SHARED_MD_DIR) + "basics_hello-world.bin";
  host.answer_av_enable = false; // a host without the query: every frame drawn
  std::vector<u16> drawn = run_frames(rom, 120);
  if (m68k.pc == 0) GTEST_SKIP() << "no 68000 in this build";
  std::set<u16> colours(drawn.begin(), drawn.end());
  ASSERT_GE(colours.size(), 2u);

  // video not wanted from here on: frames still arrive, holding the last picture
  host.answer_av_enable = true;
  host.av_enable = 2;
  unsigned frames = host.frames;
  for (int i = 0; i < 10; i++) retro_run();
  EXPECT_EQ(host.frames, frames + 10);
  const u16 *p = (const u16 *)host.last_data;
  std::vector<u16> held;
  for (unsigned y = 0; y < host.last_h; y++) held.insert(held.end(), p + y * 720, p + y * 720 + host.last_w);
  EXPECT_EQ(held, drawn);
  retro_unload_game();

  // never drawn: nothing but the backdrop
  std::vector<u16> never = run_frames(rom, 120);
  std::set<u16> none(never.begin(), never.end());
  EXPECT_EQ(none.size(), 1u);
}

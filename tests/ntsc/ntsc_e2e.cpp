// The NTSC filter option through the libretro entry points: a Mega Drive
// program with the display off in H32 gives a flat black picture 602 wide.
#include <gtest/gtest.h>
#include <libretro.h>
#include <cstring>
#include <vector>

namespace {

unsigned width, height;
std::vector<uint16_t> picture;

bool env(unsigned cmd, void *data) {
  if (cmd == RETRO_ENVIRONMENT_GET_VARIABLE) {
    retro_variable *v = (retro_variable *)data;
    if (!strcmp(v->key, "vantrel_drelvin_ntsc_filter")) {
      v->value = "composite";
      return true;
    }
  }
  return false;
}
void video(const void *data, unsigned w, unsigned h, size_t pitch) {
  width = w;
  height = h;
  picture.clear();
  if (!data) return;
  for (unsigned y = 0; y < h; y++) {
    const uint16_t *row = (const uint16_t *)((const uint8_t *)data + y * pitch);
    picture.insert(picture.end(), row, row + w);
  }
}
void sample(int16_t, int16_t) {}
size_t samples(const int16_t *, size_t n) { return n; }
void poll() {}
int16_t state(unsigned, unsigned, unsigned, unsigned) { return 0; }

TEST(NtscE2e, FilteredPictureWidth) {
  retro_set_environment(env);
  retro_set_video_refresh(video);
  retro_set_audio_sample(sample);
  retro_set_audio_sample_batch(samples);
  retro_set_input_poll(poll);
  retro_set_input_state(state);
  retro_init();
  retro_game_info info = {NTSC_MD_BIN, nullptr, 0, nullptr};
  ASSERT_TRUE(retro_load_game(&info));
  retro_system_av_info av;
  retro_get_system_av_info(&av);
  EXPECT_EQ(av.geometry.base_width, 602u);
  for (int f = 0; f < 3; f++) retro_run();
  EXPECT_EQ(width, 602u);
  ASSERT_EQ(picture.size(), (size_t)width * height);
  for (size_t i = 0; i < picture.size(); i++) ASSERT_EQ(picture[i], 0x0000) << i;
  retro_unload_game();
  retro_deinit();
}

} // namespace

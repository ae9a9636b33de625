// The NTSC filter option through the libretro entry points: a Mega Drive
// program with the display off in H32 gives a flat black picture 602 wide.
#include <gtest/gtest.h>
#include <cstring>
#include "core_host.h"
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
  core_host::copy_frame(picture, data, w, h, pitch);
}

TEST(NtscE2e, FilteredPictureWidth) {
  ASSERT_TRUE(core_host::start(NTSC_MD_BIN, env, video));
  retro_system_av_info av;
  retro_get_system_av_info(&av);
  EXPECT_EQ(av.geometry.base_width, 602u);
  for (int f = 0; f < 3; f++) retro_run();
  EXPECT_EQ(width, 602u);
  ASSERT_EQ(picture.size(), (size_t)width * height);
  for (size_t i = 0; i < picture.size(); i++) ASSERT_EQ(picture[i], 0x0000) << i;
  core_host::stop();
}

} // namespace

#include "core_host.h"
#include <cstring>

namespace core_host {

bool no_env(unsigned, void *) { return false; }
void no_video(const void *, unsigned, unsigned, size_t) {}
size_t samples(const int16_t *, size_t n) { return n; }
int16_t no_input(unsigned, unsigned, unsigned, unsigned) { return 0; }
static void sample(int16_t, int16_t) {}
static void poll() {}

void set_callbacks(retro_video_refresh_t video, retro_audio_sample_batch_t audio, retro_input_state_t input)
{
  retro_set_video_refresh(video);
  retro_set_audio_sample(sample);
  retro_set_audio_sample_batch(audio);
  retro_set_input_poll(poll);
  retro_set_input_state(input);
}

bool start(const char *path, retro_environment_t env, retro_video_refresh_t video,
           retro_audio_sample_batch_t audio, retro_input_state_t input)
{
  retro_set_environment(env);
  set_callbacks(video, audio, input);
  retro_init();
  retro_game_info info = {path, nullptr, 0, nullptr};
  return retro_load_game(&info);
}

void stop()
{
  retro_unload_game();
  retro_deinit();
}

void copy_frame(std::vector<uint16_t> &frame, const void *data, unsigned width, unsigned height, size_t pitch)
{
  frame.assign((size_t)width * height, 0);
  for (unsigned y = 0; y < height; y++)
    memcpy(&frame[(size_t)y * width], (const uint8_t *)data + y * pitch, width * 2);
}

bool answer_option(const std::map<std::string, std::string> &options, retro_variable *var)
{
  auto it = options.find(var->key ? var->key : "");
  var->value = it == options.end() ? nullptr : it->second.c_str();
  return var->value != nullptr;
}

bool common_env(unsigned cmd, void *data, const char *dir)
{
  switch (cmd) {
  case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
  case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
    *(const char **)data = dir;
    return true;
  case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
    return *(const retro_pixel_format *)data == RETRO_PIXEL_FORMAT_RGB565;
  case RETRO_ENVIRONMENT_SET_VARIABLES:
  case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
  case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
  case RETRO_ENVIRONMENT_SET_PERFORMANCE_LEVEL:
  case RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS:
  case RETRO_ENVIRONMENT_SET_GEOMETRY:
  case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO:
    return true;
  default:
    return false;
  }
}

} // namespace core_host

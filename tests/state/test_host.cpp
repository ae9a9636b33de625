/*
 * Drives a libretro core inside the test process: load registers the static callbacks, starts the
 * core and opens one content file, run_frames steps it, and the callbacks leave the last picture
 * in frame and the largest sample magnitude in audio_peak for the tests to fetch. options and
 * fast_states are read whenever the core asks, so set them before the call that should see them.
 * Written files and the core's system and save folders share one scratch folder.
 */
#include "test_host.h"
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace test_host {

std::map<std::string, std::string> options;
unsigned fast_states;
static bool loaded;
static std::vector<unsigned short> frame;

// The folder is made on the first call and kept for the process, so the pointer environment hands
// out stays good; if mkdtemp fails, /tmp itself is used.
const std::string &scratch_dir() {
  static std::string dir;
  if (dir.empty()) {
    char tmpl[] = "/tmp/vantrel-state-XXXXXX";
    const char *d = mkdtemp(tmpl);
    dir = d ? d : "/tmp";
  }
  return dir;
}

static bool environment(unsigned cmd, void *data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
      *(const char **)data = scratch_dir().c_str();
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      return *(const retro_pixel_format *)data == RETRO_PIXEL_FORMAT_RGB565;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      retro_variable *var = (retro_variable *)data;
      auto it = options.find(var->key);
      var->value = it == options.end() ? nullptr : it->second.c_str();
      return var->value != nullptr;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *(bool *)data = false;
      return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      *(unsigned *)data = 0;
      return true;
    // Bits 0 and 1 keep video and audio on; fast_states is ORed over them, so 4 answers 7.
    case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE:
      *(int *)data = 3 | (int)fast_states;
      return true;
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

static void video(const void *data, unsigned w, unsigned h, size_t pitch) {
  frame.assign((size_t)w * h, 0);
  for (unsigned y = 0; y < h; y++)
    memcpy(&frame[(size_t)y * w], (const unsigned char *)data + y * pitch, w * 2);
}
static void audio_sample(int16_t, int16_t) {}
static int audio_peak;
static size_t audio_batch(const int16_t *data, size_t frames) {
  for (size_t i = 0; i < frames * 2; i++) {
    // Widened to int before negating, so -32768 counts as 32768 instead of overflowing.
    int v = data[i] < 0 ? -data[i] : data[i];
    if (v > audio_peak) audio_peak = v;
  }
  return frames;
}
static void input_poll(void) {}
static int16_t input_state(unsigned, unsigned, unsigned, unsigned) { return 0; }

std::string write_file(const std::string &name, const std::vector<unsigned char> &data) {
  std::string path = scratch_dir() + "/" + name;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write((const char *)data.data(), (std::streamsize)data.size());
  return path;
}

std::vector<unsigned char> read_file(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool load(const std::string &path) {
  unload();
  retro_set_environment(environment);
  retro_set_video_refresh(video);
  retro_set_audio_sample(audio_sample);
  retro_set_audio_sample_batch(audio_batch);
  retro_set_input_poll(input_poll);
  retro_set_input_state(input_state);
  retro_init();
  retro_game_info info = {};
  info.path = path.c_str();
  loaded = retro_load_game(&info);
  // A refused load still has retro_init to undo; unload would skip it because loaded is false.
  if (!loaded) retro_deinit();
  return loaded;
}

void unload() {
  if (!loaded) return;
  retro_unload_game();
  retro_deinit();
  loaded = false;
}

void run_frames(int n) {
  for (int i = 0; i < n; i++) retro_run();
}

const std::vector<unsigned short> &last_frame() { return frame; }

// Reading resets the peak, so each call covers the samples since the previous one.
int take_audio_peak() {
  int p = audio_peak;
  audio_peak = 0;
  return p;
}

}  // namespace test_host

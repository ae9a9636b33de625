#include "sms_host.h"
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>

namespace sms_host {

Host &host() {
  static Host h;
  return h;
}

static void log_printf(enum retro_log_level, const char *fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof(line), fmt, ap);
  va_end(ap);
  host().log.push_back(line);
}

static bool environment(unsigned cmd, void *data) {
  Host &h = host();
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
      *(const char **)data = h.dir.c_str();
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
      return *(const retro_pixel_format *)data == RETRO_PIXEL_FORMAT_RGB565;
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
      ((retro_log_callback *)data)->log = log_printf;
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      retro_variable *var = (retro_variable *)data;
      auto it = h.options.find(var->key);
      var->value = it == h.options.end() ? nullptr : it->second.c_str();
      return var->value != nullptr;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *(bool *)data = false;
      return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      *(unsigned *)data = 0;
      return true;
    case RETRO_ENVIRONMENT_GET_INPUT_BITMASKS:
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

static void video(const void *, unsigned, unsigned, size_t) {}
static void audio_sample(int16_t, int16_t) {}
static size_t audio_batch(const int16_t *, size_t frames) { return frames; }
static void input_poll(void) {}
static int16_t input_state(unsigned port, unsigned device, unsigned, unsigned id) {
  if (port > 1 || device != RETRO_DEVICE_JOYPAD) return 0;
  unsigned b = host().buttons[port];
  if (id == RETRO_DEVICE_ID_JOYPAD_MASK) return (int16_t)b;
  return (b >> id) & 1;
}

std::string write_file(const std::string &name, const std::vector<unsigned char> &data) {
  std::string path = host().dir + "/" + name;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write((const char *)data.data(), (std::streamsize)data.size());
  return path;
}

std::vector<unsigned char> read_binary(const std::string &path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

bool load(const std::string &path) {
  Host &h = host();
  if (h.loaded) unload();
  h.log.clear();
  retro_set_environment(environment);
  retro_set_video_refresh(video);
  retro_set_audio_sample(audio_sample);
  retro_set_audio_sample_batch(audio_batch);
  retro_set_input_poll(input_poll);
  retro_set_input_state(input_state);
  retro_init();
  retro_game_info info = {};
  info.path = path.c_str();
  h.loaded = retro_load_game(&info);
  if (!h.loaded) retro_deinit();
  return h.loaded;
}

void unload() {
  Host &h = host();
  if (!h.loaded) return;
  retro_unload_game();
  retro_deinit();
  h.loaded = false;
}

void run_frames(int n) {
  for (int i = 0; i < n; i++) retro_run();
}

unsigned char *system_ram() { return (unsigned char *)retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM); }
size_t system_ram_size() { return retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM); }

bool log_contains(const std::string &text) {
  for (const std::string &l : host().log)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace sms_host

/*
 * Plays the libretro host for a core linked into the tests. The callbacks share the one state
 * behind host(): options and controls are read from it, the picture and log lines are stored in
 * it, and sound is dropped. begin() gives a test fresh state and its own directory, load()
 * registers the callbacks and starts the core, run_frames() steps it, and finish() shuts it down
 * and deletes the directory.
 */
#include "e2e_host.h"
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace e2e {

host_state &host()
{
  static host_state h;
  return h;
}

static void log_printf(enum retro_log_level, const char *fmt, ...)
{
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  // Longer messages are cut to 1023 characters; the level is not kept.
  vsnprintf(line, sizeof(line), fmt, ap);
  va_end(ap);
  host().log.push_back(line);
}

static bool environment(unsigned cmd, void *data)
{
  host_state &h = host();
  switch (cmd) {
  // The core gets a pointer into h.dir, not a copy, so dir must not change while the core may use
  // it.
  case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
  case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
    *(const char **)data = h.dir.c_str();
    return true;
  case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT:
    // Other formats are refused because video() copies two bytes per pixel.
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
    *(bool *)data = h.variables_changed;
    // A change is reported once; the next query answers false until a test sets the flag again.
    h.variables_changed = false;
    return true;
  case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
    *(unsigned *)data = 1;
    return true;
  case RETRO_ENVIRONMENT_GET_LANGUAGE:
    *(unsigned *)data = RETRO_LANGUAGE_ENGLISH;
    return true;
  case RETRO_ENVIRONMENT_GET_INPUT_BITMASKS:
    return h.bitmasks;
  case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL:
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

static void video(const void *data, unsigned width, unsigned height, size_t pitch)
{
  host_state &h = host();
  // Null data means the last frame is repeated, so the stored picture and size stay.
  if (!data)
    return;
  h.width = width;
  h.height = height;
  h.frame.resize((size_t)width * height);
  // Rows are packed: with a width of 320 and a pitch of 1440, 640 bytes are kept from every 1440.
  for (unsigned y = 0; y < height; y++)
    memcpy(&h.frame[(size_t)y * width], (const uint8_t *)data + y * pitch, width * 2);
}

static void audio_sample(int16_t, int16_t) {}
static size_t audio_batch(const int16_t *, size_t frames) { return frames; }
static void input_poll(void) {}

static int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id)
{
  host_state &h = host();
  // Drops the subclass, so a subclassed device finds the controls stored under its base type.
  device &= RETRO_DEVICE_MASK;
  if (device == RETRO_DEVICE_JOYPAD && id == RETRO_DEVICE_ID_JOYPAD_MASK) {
    int16_t bits = 0;
    // Bit b stands for button id b: ids 0 and 8 held give 0x0101.
    for (unsigned b = 0; b < 16; b++) {
      auto it = h.controls.find(control(port, RETRO_DEVICE_JOYPAD, 0, b));
      if (it != h.controls.end() && it->second)
        bits |= (int16_t)(1 << b);
    }
    return bits;
  }
  auto it = h.controls.find(control(port, device, index, id));
  return it == h.controls.end() ? 0 : it->second;
}

void begin()
{
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/vantrel_input_XXXXXX";
  if (!mkdtemp(tmpl))
    abort();
  host_state &h = host();
  // Clears options, controls and log left by an earlier test; dir is set only afterwards, or it
  // would be lost.
  h = host_state();
  h.dir = tmpl;
}

void finish()
{
  // The core is shut down before its directory goes.
  unload();
  std::string cmd = "rm -rf '" + host().dir + "'";
  (void)!system(cmd.c_str());
}

static bool loaded = false;

bool load(const std::string &path)
{
  // libretro wants the environment callback set before retro_init.
  retro_set_environment(environment);
  retro_set_video_refresh(video);
  retro_set_audio_sample(audio_sample);
  retro_set_audio_sample_batch(audio_batch);
  retro_set_input_poll(input_poll);
  retro_set_input_state(input_state);
  retro_init();
  // Only the path is passed, so the core has to open the file itself.
  retro_game_info info = {path.c_str(), nullptr, 0, nullptr};
  loaded = retro_load_game(&info);
  return loaded;
}

void unload()
{
  if (loaded)
    retro_unload_game();
  // Keeps a second unload() from unloading the game twice; retro_deinit runs even after a failed
  // load, since load() has already called retro_init.
  loaded = false;
  retro_deinit();
}

void run_frames(int n)
{
  for (int i = 0; i < n; i++)
    retro_run();
}

uint8_t *system_ram()
{
  return (uint8_t *)retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM);
}

void clear_input()
{
  host().controls.clear();
}

// The button stays held over all following frames until it is set to false or clear_input() runs.
void joypad(unsigned port, unsigned id, bool pressed)
{
  host().controls[control(port, RETRO_DEVICE_JOYPAD, 0, id)] = pressed;
}

void set(unsigned port, unsigned device, unsigned index, unsigned id, int16_t value)
{
  host().controls[control(port, device, index, id)] = value;
}

std::string write_file(const std::string &name, const std::vector<unsigned char> &data)
{
  std::string path = host().dir + "/" + name;
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write((const char *)data.data(), (std::streamsize)data.size());
  return path;
}

// A file that cannot be opened gives an empty vector, just like an empty file.
std::vector<unsigned char> read_file(const std::string &path)
{
  std::ifstream f(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

} // namespace e2e

/*
 * Runs a libretro core inside the test process. load starts it with the callbacks here, run_frames
 * steps it and unload stops it. The callbacks get no context pointer, so they share one Host with
 * the tests through host().
 */
#include "sms_host.h"
#include "core_host.h"
#include "files.h"

namespace sms_host {

// Built on first use; unload resets only loaded, so options and buttons carry over to the next
// load.
Host &host() {
  static Host h;
  return h;
}

static void log_printf(enum retro_log_level, const char *fmt, ...) {
  // Longer messages are cut to 1023 characters.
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
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE:
      ((retro_log_callback *)data)->log = log_printf;
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE:
      return core_host::answer_option(h.options, (retro_variable *)data);
    // Reports no change, so options altered after load are not announced to the core.
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *(bool *)data = false;
      return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION:
      *(unsigned *)data = 0;
      return true;
    case RETRO_ENVIRONMENT_GET_INPUT_BITMASKS:
      return true;
    default:
      return core_host::common_env(cmd, data, h.dir.c_str());
  }
}

static int16_t input_state(unsigned port, unsigned device, unsigned, unsigned id) {
  if (port > 1 || device != RETRO_DEVICE_JOYPAD) return 0;
  unsigned b = host().buttons[port];
  if (id == RETRO_DEVICE_ID_JOYPAD_MASK) return (int16_t)b;
  // With b = 0x08, id 3 (START) reads 1 and other buttons 0.
  return (b >> id) & 1;
}

std::string write_file(const std::string &name, const std::vector<unsigned char> &data) {
  std::string path = host().dir + "/" + name;
  support::write_bytes(path, data);
  return path;
}

std::vector<unsigned char> read_binary(const std::string &path) { return support::read_bytes(path); }

bool load(const std::string &path) {
  Host &h = host();
  if (h.loaded) unload();
  h.log.clear();
  h.loaded = core_host::start(path.c_str(), environment, core_host::no_video, core_host::samples, input_state);
  // unload returns early while loaded is false, so a failed start is closed here.
  if (!h.loaded) retro_deinit();
  return h.loaded;
}

void unload() {
  Host &h = host();
  if (!h.loaded) return;
  core_host::stop();
  h.loaded = false;
}

void run_frames(int n) {
  for (int i = 0; i < n; i++) retro_run();
}

unsigned char *system_ram() { return (unsigned char *)retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM); }
size_t system_ram_size() { return retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM); }

// Case-sensitive substring search over the lines logged since load last cleared them.
bool log_contains(const std::string &text) {
  for (const std::string &l : host().log)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace sms_host

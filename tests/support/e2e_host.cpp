/*
 * Runs a core against one shared host_state: tests fill in options and controls, the callbacks
 * answer the core from them, and the picture and log lines come back through the same object. A
 * test calls begin, then load and run_frames, then finish; options read while loading must be in
 * place before load. Requests not handled here fall through to core_host::common_env.
 */
#include "e2e_host.h"
#include <cstdarg>
#include <cstdio>
#include "core_host.h"
#include "files.h"

namespace e2e {

host_state &host() {
  static host_state h;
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
  host_state &h = host();
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE: ((retro_log_callback *)data)->log = log_printf; return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: return core_host::answer_option(h.options, (retro_variable *)data);
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *(bool *)data = h.variables_changed;
      h.variables_changed = false;
      return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION: *(unsigned *)data = 1; return true;
    case RETRO_ENVIRONMENT_GET_LANGUAGE: *(unsigned *)data = RETRO_LANGUAGE_ENGLISH; return true;
    case RETRO_ENVIRONMENT_GET_INPUT_BITMASKS: return h.bitmasks;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL: return true;
    default: return core_host::common_env(cmd, data, h.dir.c_str());
  }
}

static void video(const void *data, unsigned width, unsigned height, size_t pitch) {
  host_state &h = host();
  // A null picture means the previous one is repeated, so frame and its size stay as they are.
  if (!data) return;
  h.width = width;
  h.height = height;
  core_host::copy_frame(h.frame, data, width, height, pitch);
}

static int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
  host_state &h = host();
  // Drops the subclass bits, so a device subclass finds the entries stored under its base type.
  device &= RETRO_DEVICE_MASK;
  if (device == RETRO_DEVICE_JOYPAD && id == RETRO_DEVICE_ID_JOYPAD_MASK) {
    // Packs all 16 buttons into one answer: ids 0 and 8 held give 0x0101, and id 15 lands in the
    // sign bit.
    int16_t bits = 0;
    for (unsigned b = 0; b < 16; b++) {
      auto it = h.controls.find(control(port, RETRO_DEVICE_JOYPAD, 0, b));
      if (it != h.controls.end() && it->second) bits |= (int16_t)(1 << b);
    }
    return bits;
  }
  auto it = h.controls.find(control(port, device, index, id));
  return it == h.controls.end() ? 0 : it->second;
}

void begin(const char *prefix) {
  host_state &h = host();
  // Resets the state but does not unload, so a core still running from an earlier test must be
  // unloaded first.
  h = host_state();
  h.dir = support::make_temp_dir(prefix);
}

void finish() {
  unload();
  support::remove_tree(host().dir);
}

static bool loaded = false;

bool load(const std::string &path) {
  unload();
  // Cleared after unload, so lines logged while the old content closes do not show up in the new
  // log.
  host().log.clear();
  loaded = core_host::start(path.c_str(), environment, video, core_host::samples, input_state);
  if (!loaded) retro_deinit();
  return loaded;
}

void unload() {
  if (loaded) core_host::stop();
  loaded = false;
}

void run_frames(int n) {
  for (int i = 0; i < n; i++) retro_run();
}

uint8_t *system_ram() { return (uint8_t *)retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM); }

size_t system_ram_size() { return retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM); }

bool log_contains(const std::string &text) {
  for (const std::string &l : host().log)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

void clear_input() { host().controls.clear(); }

void joypad(unsigned port, unsigned id, bool pressed) {
  host().controls[control(port, RETRO_DEVICE_JOYPAD, 0, id)] = pressed;
}

void pad_bits(unsigned port, unsigned bits) {
  for (unsigned b = 0; b < 16; b++) joypad(port, b, (bits >> b) & 1);
}

void set(unsigned port, unsigned device, unsigned index, unsigned id, int16_t value) {
  host().controls[control(port, device, index, id)] = value;
}

std::string write_file(const std::string &name, const std::vector<unsigned char> &data) {
  std::string path = host().dir + "/" + name;
  support::write_bytes(path, data);
  return path;
}

std::vector<unsigned char> read_file(const std::string &path) { return support::read_bytes(path); }

} // namespace e2e

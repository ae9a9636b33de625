// An in-process libretro host for end-to-end tests: files in a scratch
// folder, content loaded through the entry points, options from a table,
// every kind of host input (joypad, mouse, light gun, pointer, analog) from
// a table, the last picture and the log lines kept for inspection.
#pragma once
#include <libretro.h>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace e2e {

typedef std::tuple<unsigned, unsigned, unsigned, unsigned> control; // port, device, index, id

struct host_state {
  std::string dir;
  std::map<std::string, std::string> options;
  std::map<control, int16_t> controls;
  bool bitmasks = true;
  bool variables_changed = false;
  std::vector<uint16_t> frame; // last picture, width x height
  unsigned width = 0, height = 0;
  std::vector<std::string> log;
};

host_state &host();

// Fresh temporary directory (its name starting with prefix), no options
// and no input; finish() unloads and removes the directory.
void begin(const char *prefix = "vantrel_e2e_");
void finish();

// Starts the core and loads the content (unloading what was loaded); the
// log starts empty. false when the core refuses it.
bool load(const std::string &path);
void unload();
void run_frames(int n);
uint8_t *system_ram();
size_t system_ram_size();
bool log_contains(const std::string &text);

void clear_input();
void joypad(unsigned port, unsigned id, bool pressed = true);
// Holds exactly the RETRO_DEVICE_ID_JOYPAD_* buttons in bits on a pad.
void pad_bits(unsigned port, unsigned bits);
void set(unsigned port, unsigned device, unsigned index, unsigned id, int16_t value);

std::string write_file(const std::string &name, const std::vector<unsigned char> &data);
std::vector<unsigned char> read_file(const std::string &path);

} // namespace e2e

// An in-process libretro host for end-to-end tests: loads content through
// the entry points, answers options, and feeds every kind of host input
// (joypad, mouse, light gun, pointer, analog) from a table.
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

// Fresh temporary directory and no input; removed by finish().
void begin();
void finish();

bool load(const std::string &path);
void unload();
void run_frames(int n);
uint8_t *system_ram();

void clear_input();
void joypad(unsigned port, unsigned id, bool pressed = true);
void set(unsigned port, unsigned device, unsigned index, unsigned id, int16_t value);

std::string write_file(const std::string &name, const std::vector<unsigned char> &data);
std::vector<unsigned char> read_file(const std::string &path);

} // namespace e2e

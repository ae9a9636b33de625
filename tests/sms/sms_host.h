// A minimal libretro host for the 8-bit end-to-end tests: files in a
// scratch directory, options from a table, pad buttons set by the test,
// log lines kept for inspection.
#pragma once
#include <libretro.h>
#include <cstdarg>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace sms_host {

struct Host {
  std::string dir;                            // system, save and content directory
  std::map<std::string, std::string> options; // core option values
  std::vector<std::string> log;               // log lines
  unsigned buttons[2] = {0, 0};               // RETRO_DEVICE_ID_JOYPAD_* bits per port
  bool loaded = false;
};

Host &host();

// Writes a file into the scratch directory and returns its path.
std::string write_file(const std::string &name, const std::vector<unsigned char> &data);
std::vector<unsigned char> read_binary(const std::string &path);

// Starts the core (retro_init, callbacks) and loads the content file.
bool load(const std::string &path);
void unload();
void run_frames(int n);
unsigned char *system_ram();
size_t system_ram_size();
bool log_contains(const std::string &text);

}  // namespace sms_host

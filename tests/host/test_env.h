// Test fixtures: a recording libretro host, temporary folders and files.
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include <map>
#include <libretro.h>
#include <unistd.h>
#include <sys/stat.h>
#include "files.h"

struct test_host {
  std::vector<std::string> log;     // every line the core logged
  std::string system_dir, save_dir; // empty: the command fails
  bool answer_av_enable = true;
  int av_enable = 1 | 2;
  bool accept_rgb565 = true;
  const struct retro_vfs_interface *vfs = nullptr;
  unsigned geometry_calls = 0, av_info_calls = 0;
  unsigned frames = 0, last_w = 0, last_h = 0;
  size_t last_pitch = 0;
  const void *last_data = nullptr;
  size_t audio_pairs = 0;
  bool variable_update = false;
  std::map<std::string, std::string> variables;              // answers to GET_VARIABLE
  bool message_ext = false;                                  // offer the message interface of version 1
  std::vector<std::string> messages;                         // shown on screen ("ext " in front: SET_MESSAGE_EXT)
  const struct retro_game_info_ext *game_info_ext = nullptr; // GET_GAME_INFO_EXT's answer; null: it fails
  std::vector<struct retro_system_content_info_override> overrides; // from SET_CONTENT_INFO_OVERRIDE
  std::vector<struct retro_memory_descriptor> memory_map;           // the last SET_MEMORY_MAPS
  unsigned memory_map_calls = 0;
};

extern test_host host;

// Installs the recording host into the core (environment, callbacks,
// retro_init) after resetting its record.
void host_install(void);
// The same with both folders at dir.
void host_install_in(const std::string &dir);
// True when some logged line contains text.
bool log_has(const char *text);

// A fresh temporary folder, removed with everything in it at destruction.
struct temp_dir {
  std::string path;
  temp_dir();
  ~temp_dir();
  std::string file(const std::string &name) const { return path + "/" + name; }
};

// A test with the recording host installed on a fresh folder (no options
// set); at the end the game is unloaded and the core closed.
class host_session : public ::testing::Test {
 protected:
  temp_dir dir;
  void SetUp() override;
  void TearDown() override;
};

using support::read_bytes;
using support::write_bytes;
std::vector<unsigned char> shared_rom(const char *name);

#define SHARED_MD_DIR VANTREL_SHARED_DIR "/roms/md/"

// A libretro core opened as a shared library: its entry points by name,
// for the headless host and the tests that run two copies side by side.
#pragma once
#include <libretro.h>
#include <string>
#include <vector>

struct core_api {
  void *handle = nullptr;
  unsigned (*api_version)(void) = nullptr;
  void (*set_environment)(retro_environment_t) = nullptr;
  void (*set_video_refresh)(retro_video_refresh_t) = nullptr;
  void (*set_audio_sample)(retro_audio_sample_t) = nullptr;
  void (*set_audio_sample_batch)(retro_audio_sample_batch_t) = nullptr;
  void (*set_input_poll)(retro_input_poll_t) = nullptr;
  void (*set_input_state)(retro_input_state_t) = nullptr;
  void (*init)(void) = nullptr;
  void (*deinit)(void) = nullptr;
  void (*get_system_info)(struct retro_system_info *) = nullptr;
  void (*get_system_av_info)(struct retro_system_av_info *) = nullptr;
  void (*set_controller_port_device)(unsigned, unsigned) = nullptr;
  void (*reset)(void) = nullptr;
  void (*run)(void) = nullptr;
  size_t (*serialize_size)(void) = nullptr;
  bool (*serialize)(void *, size_t) = nullptr;
  bool (*unserialize)(const void *, size_t) = nullptr;
  bool (*load_game)(const struct retro_game_info *) = nullptr;
  void (*unload_game)(void) = nullptr;
  unsigned (*get_region)(void) = nullptr;
  void *(*get_memory_data)(unsigned) = nullptr;
  size_t (*get_memory_size)(unsigned) = nullptr;
};

// Opens the library at path and looks up every entry point. False when the
// library does not load (handle stays null, error holds the loader's text)
// or lacks entry points (missing names them; the others are set). The same
// path opened twice is one library: two cores side by side need two files.
bool core_open(core_api &core, const char *path, std::string &error, std::vector<std::string> &missing);

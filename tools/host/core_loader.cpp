/*
 * Loads a core library and then fills a core_api with its exported functions, going on past a name
 * that is not found so that one call reports all the missing ones.
 */
#include "core_loader.h"
#include <dlfcn.h>

bool core_open(core_api &core, const char *path, std::string &error, std::vector<std::string> &missing) {
  core = core_api();
  missing.clear();
  // RTLD_NOW makes an unresolved symbol fail here rather than in a later call, and RTLD_LOCAL
  // keeps this core's symbols from serving another library loaded after it.
  core.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!core.handle) {
    const char *e = dlerror();
    error = e ? e : "cannot load";
    return false;
  }
// The cast writes dlsym's object pointer into a function pointer, which C++ does not convert by
// itself.
#define SYM(field, name)                              \
  do {                                                \
    *(void **)&core.field = dlsym(core.handle, name); \
    if (!core.field) missing.push_back(name);         \
  } while (0)
  SYM(api_version, "retro_api_version");
  SYM(set_environment, "retro_set_environment");
  SYM(set_video_refresh, "retro_set_video_refresh");
  SYM(set_audio_sample, "retro_set_audio_sample");
  SYM(set_audio_sample_batch, "retro_set_audio_sample_batch");
  SYM(set_input_poll, "retro_set_input_poll");
  SYM(set_input_state, "retro_set_input_state");
  SYM(init, "retro_init");
  SYM(deinit, "retro_deinit");
  SYM(get_system_info, "retro_get_system_info");
  SYM(get_system_av_info, "retro_get_system_av_info");
  SYM(set_controller_port_device, "retro_set_controller_port_device");
  SYM(reset, "retro_reset");
  SYM(run, "retro_run");
  SYM(serialize_size, "retro_serialize_size");
  SYM(serialize, "retro_serialize");
  SYM(unserialize, "retro_unserialize");
  SYM(load_game, "retro_load_game");
  SYM(unload_game, "retro_unload_game");
  SYM(get_region, "retro_get_region");
  SYM(get_memory_data, "retro_get_memory_data");
  SYM(get_memory_size, "retro_get_memory_size");
#undef SYM
  return missing.empty();
}

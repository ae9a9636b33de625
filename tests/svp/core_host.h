// The least host the end-to-end tests need: callbacks that take the frame
// and the samples, no input, and the core started on one content file.
#pragma once
#include <libretro.h>

namespace core_host {

inline bool no_env(unsigned, void *) { return false; }
inline void no_video(const void *, unsigned, unsigned, size_t) {}
inline void sample(int16_t, int16_t) {}
inline size_t samples(const int16_t *, size_t n) { return n; }
inline void poll() {}
inline int16_t state(unsigned, unsigned, unsigned, unsigned) { return 0; }

// Starts the core and loads path; false when the core refuses it.
inline bool start(const char *path, retro_environment_t env = no_env, retro_video_refresh_t video = no_video) {
  retro_set_environment(env);
  retro_set_video_refresh(video);
  retro_set_audio_sample(sample);
  retro_set_audio_sample_batch(samples);
  retro_set_input_poll(poll);
  retro_set_input_state(state);
  retro_init();
  retro_game_info info = {path, nullptr, 0, nullptr};
  return retro_load_game(&info);
}

inline void stop() {
  retro_unload_game();
  retro_deinit();
}

} // namespace core_host

/*
 * Wires callbacks into a libretro core and starts or stops it; the callbacks passed to start
 * decide what a test observes. The log strings and audio_peak are globals that carry over between
 * runs and are not cleared here, so a test that wants a fresh reading resets them itself.
 */
#include "core_host.h"
#include <cstdarg>
#include <cstdio>

namespace core_host {

bool no_env(unsigned, void *) { return false; }
void no_video(const void *, unsigned, unsigned, size_t) {}
size_t samples(const int16_t *, size_t n) { return n; }
int16_t no_input(unsigned, unsigned, unsigned, unsigned) { return 0; }
std::string logged;
void log_line(enum retro_log_level, const char *fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  // A longer message is cut to 1023 characters plus the terminator.
  vsnprintf(line, sizeof(line), fmt, ap);
  va_end(ap);
  logged += line;
}

int audio_peak;
size_t peak_samples(const int16_t *data, size_t frames) {
  for (size_t i = 0; i < frames * 2; i++) {
    int v = data[i] < 0 ? -data[i] : data[i];
    if (v > audio_peak) audio_peak = v;
  }
  return frames;
}

static void sample(int16_t, int16_t) {}
static void poll() {}

void set_callbacks(retro_video_refresh_t video, retro_audio_sample_batch_t audio, retro_input_state_t input) {
  retro_set_video_refresh(video);
  retro_set_audio_sample(sample);
  retro_set_audio_sample_batch(audio);
  retro_set_input_poll(poll);
  retro_set_input_state(input);
}

bool start(const char *path, retro_environment_t env, retro_video_refresh_t video, retro_audio_sample_batch_t audio,
           retro_input_state_t input) {
  retro_set_environment(env);
  set_callbacks(video, audio, input);
  retro_init();
  retro_game_info info = {path, nullptr, 0, nullptr};
  // When this is false the core is still initialised: the caller owes retro_deinit, not stop,
  // which would also unload content that was never loaded.
  return retro_load_game(&info);
}

void stop() {
  retro_unload_game();
  retro_deinit();
}

std::string log_text;

void log_to_text(enum retro_log_level, const char *fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof(line), fmt, ap);
  va_end(ap);
  log_text += line;
}

} // namespace core_host

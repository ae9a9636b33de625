// The least host the end-to-end tests need, and the parts the fuller test
// hosts are built from: callbacks that take the frame and the samples, no
// input, and the core started on one content file.
#pragma once
#include "host_answers.h"
#include <string>

namespace core_host {

bool no_env(unsigned, void *);
void no_video(const void *, unsigned, unsigned, size_t);
size_t samples(const int16_t *, size_t n);
int16_t no_input(unsigned, unsigned, unsigned, unsigned);

// A log callback that keeps every line in logged.
extern std::string logged;
void log_line(enum retro_log_level level, const char *fmt, ...);
// An audio callback that keeps the largest sample magnitude in audio_peak.
extern int audio_peak;
size_t peak_samples(const int16_t *data, size_t frames);

// Hands the core the picture, sound and input callbacks (sample-by-sample
// sound and polling do nothing).
void set_callbacks(retro_video_refresh_t video, retro_audio_sample_batch_t audio = samples,
                   retro_input_state_t input = no_input);
// Starts the core and loads path; false when the core refuses it.
bool start(const char *path, retro_environment_t env = no_env, retro_video_refresh_t video = no_video,
           retro_audio_sample_batch_t audio = samples, retro_input_state_t input = no_input);
void stop();

// The core's log lines gathered as text, for GET_LOG_INTERFACE.
extern std::string log_text;
void log_to_text(enum retro_log_level level, const char *fmt, ...);

} // namespace core_host

/*
 * Runs the core inside the test process, with the host's answers and records kept in globals.
 * load() ends any earlier session, then hands the core the callbacks defined here. During
 * run_frames() the core calls video and audio_batch, which keep the last frame and the loudest
 * sample for last_frame() and take_audio_peak(). Tests fill options before load(), since the host
 * never reports a later change.
 */
#include "state_host.h"
#include "core_host.h"
#include "files.h"
#include <cstdarg>
#include <cstdio>

namespace test_host {

std::map<std::string, std::string> options;
unsigned fast_states;
std::string log_text;
static bool loaded;
static std::vector<unsigned short> frame;

const std::string &scratch_dir() {
  static std::string dir;
  // Made on the first call; later calls return the same folder.
  if (dir.empty()) dir = support::make_temp_dir("vantrel-state-");
  return dir;
}

static void log_line(enum retro_log_level, const char *fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof(line), fmt, ap);
  va_end(ap);
  log_text += line;
}

static bool environment(unsigned cmd, void *data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE: ((retro_log_callback *)data)->log = log_line; return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: return core_host::answer_option(options, (retro_variable *)data);
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE: *(bool *)data = false; return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION: *(unsigned *)data = 0; return true;
    // Bits 0 and 1 enable video and audio; fast_states 4 sets bit 2 as well, giving 7.
    case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE: *(int *)data = 3 | (int)fast_states; return true;
    default: return core_host::common_env(cmd, data, scratch_dir().c_str());
  }
}

static void video(const void *data, unsigned w, unsigned h, size_t pitch) {
  core_host::copy_frame(frame, data, w, h, pitch);
}
static int audio_peak;
static size_t audio_batch(const int16_t *data, size_t frames) {
  for (size_t i = 0; i < frames * 2; i++) {
    // As an int, -32768 negates to 32768 without overflow.
    int v = data[i] < 0 ? -data[i] : data[i];
    if (v > audio_peak) audio_peak = v;
  }
  return frames;
}

std::string write_file(const std::string &name, const std::vector<unsigned char> &data) {
  std::string path = scratch_dir() + "/" + name;
  support::write_bytes(path, data);
  return path;
}

std::vector<unsigned char> read_file(const std::string &path) { return support::read_bytes(path); }

bool load(const std::string &path) {
  unload();
  loaded = core_host::start(path.c_str(), environment, video, audio_batch);
  // No game is loaded after a refusal, so only retro_deinit runs and a later unload() does
  // nothing.
  if (!loaded) retro_deinit();
  return loaded;
}

void unload() {
  if (!loaded) return;
  core_host::stop();
  loaded = false;
}

void run_frames(int n) {
  for (int i = 0; i < n; i++) retro_run();
}

const std::vector<unsigned short> &last_frame() { return frame; }

int take_audio_peak() {
  int p = audio_peak;
  audio_peak = 0;
  return p;
}

} // namespace test_host

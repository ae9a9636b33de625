// Call order of RetroArch 1.14's single-instance run-ahead, as a logging
// core sees it with an audio driver running (flags: 1 video, 2 audio,
// 4 fast save states):
//   run av=0, serialize av=7, run av=0 (n - 1 times), run av=3,
//   unserialize av=7
// Input is polled on the first run only; the host's script is applied once
// per shown frame before it.
#include "runahead.h"
#include <chrono>
#include <vector>

int runahead_av = -1;
double runahead_seconds, runahead_shown_seconds;

static std::vector<unsigned char> state;

bool runahead_frame(core_api &core, int n) {
  typedef std::chrono::steady_clock clock;
  const clock::time_point start = clock::now();
  bool ok = true;
  runahead_av = 0;
  core.run();
  runahead_av = 1 | 2 | 4;
  size_t size = core.serialize_size();
  if (state.size() != size) state.resize(size);
  if (!size || !core.serialize(state.data(), size)) ok = false;
  for (int i = 1; i < n; i++) {
    runahead_av = 0;
    core.run();
  }
  runahead_av = 1 | 2;
  const clock::time_point shown = clock::now();
  core.run();
  runahead_shown_seconds += std::chrono::duration<double>(clock::now() - shown).count();
  runahead_av = 1 | 2 | 4;
  if (ok && !core.unserialize(state.data(), size)) ok = false;
  runahead_av = -1;
  runahead_seconds += std::chrono::duration<double>(clock::now() - start).count();
  return ok;
}

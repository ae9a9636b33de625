// sndlog: renders a log of timed sound-chip writes into a WAV file.
#include <cstdio>
#include <fstream>
#include <sstream>
#include "sndlog.h"

int main(int argc, char **argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: sndlog <log> <out.wav>\n");
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    fprintf(stderr, "sndlog: cannot read %s\n", argv[1]);
    return 1;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  std::vector<s16> out;
  std::string err;
  // The whole log is rendered before the output is opened, so a bad line leaves an existing WAV
  // untouched.
  if (!sndlog_play(ss.str(), out, &err)) {
    fprintf(stderr, "sndlog: %s: %s\n", argv[1], err.c_str());
    return 1;
  }
  // The rate must match the 44100 that sndlog_begin passes to audio_init, or the pitch would
  // shift.
  if (!sndlog_write_wav(argv[2], out, 44100)) {
    fprintf(stderr, "sndlog: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}

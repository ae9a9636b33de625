// Plays a log of timed sound-chip writes through the sound subsystem.
//
// Log lines (blank lines and '#' comments are ignored):
//   console md|md-pal|sms|sms-pal|sg    console and timing (default md)
//   engine table|ym2612|ym3438          FM engine: table-driven or clocked
//   variant 0|1|2                       table-driven chip variant
//   fmunit 0|1                          Master System FM unit present
//   preamp <psg%> <fm%>                 levels (default 150 100)
//   <time> psg <byte>                   PSG write at a master-clock time
//   <time> fm <port> <byte>             FM port write (port 0-3, or 0xF0-0xF2)
//   frame [count]                       ends one (or count) frames
// Times count master cycles from the start of the current frame.
#pragma once
#include <string>
#include <vector>
#include "core/shared.h"

struct sndlog_setup {
  int console; // console_model
  int pal;
  int engine; // 0 table, 1 clocked YM2612, 2 clocked YM3438
  int variant;
  int fmunit;
  int psg_preamp, fm_preamp;
};

// Selects the console and engine and starts the sound subsystem.
void sndlog_begin(const sndlog_setup &s);
// Ends the current frame and appends its samples (interleaved stereo).
int sndlog_frame(std::vector<s16> &out);
// Frame length in master cycles of the current console.
u32 sndlog_frame_length(void);
// Parses and plays a whole log; returns false with a message on a bad line.
bool sndlog_play(const std::string &text, std::vector<s16> &out, std::string *error);
bool sndlog_write_wav(const char *path, const std::vector<s16> &samples, int rate);

/*
 * Turns a text log into stereo samples by driving the emulator's sound code without a running
 * machine. The player gathers settings until the first other line, then starts the sound subsystem
 * once; chip writes carry times within the current frame, and each frame line renders that frame
 * and appends it to the caller's vector. Console, clock and configuration live in the emulator's
 * globals, so only one session can exist at a time, and it must be started before writes or
 * frames.
 */
#include "sndlog.h"
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include "sound/sound.h"
#include "core/system.h"
#include "host/config.h"
#include "host/libretro_host.h"

// Set by sndlog_begin at 3420 master cycles a line: 262 lines give 896040, 313 give 1070460. It
// bounds the write times in a log and marks where a frame ends.
static u32 frame_length;

void sndlog_begin(const sndlog_setup &s) {
  system_hw = (u8)s.console;
  vdp_pal = (u8)(s.pal ? 1 : 0);
  system_clock = s.pal ? 53203424u : 53693175u;
  frame_length = (s.pal ? 313u : 262u) * 3420u;
  // Clearing comes first, so every option not set below is zero; the settings are all in place
  // before the init and reset calls at the end.
  memset(&config, 0, sizeof(config));
  config.psg_preamp = (s16)s.psg_preamp;
  config.fm_preamp = (s16)s.fm_preamp;
  config.psg_precise_steps = 1;
  config.fm_precise_steps = 1;
  config.eq_low_freq = 880;
  config.eq_high_freq = 5000;
  config.eq_low_gain = config.eq_mid_gain = config.eq_high_gain = 100;
  config.fm_chip_variant = (u8)s.variant;
  config.fm_cycle_exact = (u8)s.engine;
  config.sms_fm_unit = (u8)s.fmunit;
  if (s.engine) OPN2_SetChipType((u32)s.engine);
  audio_hard_disable = 0;
  audio_init(44100, 0.0);
  sound_init();
  sound_reset();
  audio_reset();
}

u32 sndlog_frame_length(void) { return frame_length; }

int sndlog_frame(std::vector<s16> &out) {
  static s16 buf[SOUND_BUFFER_PAIRS * 2];
  // Moves the video clock to the end of the frame so that audio_update renders a full frame. It
  // returns stereo pairs, hence twice as many values are appended.
  mcycles_vdp = frame_length;
  int n = audio_update(buf);
  out.insert(out.end(), buf, buf + n * 2);
  return n;
}

// Stops at the first bad line, and out then keeps the frames rendered before it. Settings are
// refused once sound has started, because sndlog_begin takes them all at once.
bool sndlog_play(const std::string &text, std::vector<s16> &out, std::string *error) {
  sndlog_setup s = {HW_MEGA_DRIVE, 0, 0, 0, 1, 150, 100};
  bool started = false;
  std::istringstream in(text);
  std::string line;
  int lineno = 0;
  while (std::getline(in, line)) {
    lineno++;
    size_t hash = line.find('#');
    if (hash != std::string::npos) line.erase(hash);
    std::istringstream ls(line);
    std::string a;
    if (!(ls >> a)) continue;
    // Returns false itself, so a caller can report and leave in one statement.
    auto fail = [&](const char *what) {
      if (error) *error = "line " + std::to_string(lineno) + ": " + what;
      return false;
    };
    if (a == "console" || a == "engine" || a == "variant" || a == "fmunit" || a == "preamp") {
      if (started) return fail("settings must come before the first write");
      std::string v;
      ls >> v;
      if (a == "console") {
        // clang-format off
        if (v == "md") { s.console = HW_MEGA_DRIVE; s.pal = 0; }
        else if (v == "md-pal") { s.console = HW_MEGA_DRIVE; s.pal = 1; }
        else if (v == "sms") { s.console = HW_MASTER_SYSTEM; s.pal = 0; }
        else if (v == "sms-pal") { s.console = HW_MASTER_SYSTEM; s.pal = 1; }
        else if (v == "sg") { s.console = HW_SG1000; s.pal = 0; }
        else return fail("unknown console");
        // clang-format on
      } else if (a == "engine") {
        if (v == "table")
          s.engine = 0;
        else if (v == "ym2612")
          s.engine = 1;
        else if (v == "ym3438")
          s.engine = 2;
        else
          return fail("unknown engine");
      } else if (a == "variant") {
        s.variant = atoi(v.c_str()) & 3;
        if (s.variant > 2) return fail("variant 0-2");
      } else if (a == "fmunit") {
        s.fmunit = atoi(v.c_str()) & 1;
      } else {
        int f = 100;
        s.psg_preamp = atoi(v.c_str());
        // A line with one number changes the PSG level alone and keeps the FM level.
        if (ls >> f) s.fm_preamp = f;
      }
      continue;
    }
    if (!started) {
      sndlog_begin(s);
      started = true;
    }
    if (a == "frame") {
      // A bare frame line keeps the count at 1, since reading at the end of the line leaves it
      // alone; a word that is no number stores 0 and is refused below.
      int count = 1;
      ls >> count;
      if (count < 1 || count > 100000) return fail("frame count");
      while (count--) sndlog_frame(out);
      continue;
    }
    char *end = nullptr;
    // Base 0 accepts decimal, 0x hex and octal with a leading 0; characters left after the number
    // make the line fail.
    unsigned long t = strtoul(a.c_str(), &end, 0);
    if (*end || t >= frame_length) return fail("time outside the frame");
    std::string chip;
    ls >> chip;
    if (chip == "psg") {
      std::string v;
      if (!(ls >> v)) return fail("missing value");
      psg_write((unsigned int)t, (unsigned int)strtoul(v.c_str(), nullptr, 0) & 0xFF);
    } else if (chip == "fm") {
      std::string p, v;
      if (!(ls >> p >> v)) return fail("missing port or value");
      unsigned int port = (unsigned int)strtoul(p.c_str(), nullptr, 0);
      unsigned int val = (unsigned int)strtoul(v.c_str(), nullptr, 0) & 0xFF;
      // fm_write is a function pointer; while it is null, FM writes are dropped and the log plays
      // on.
      if (fm_write) fm_write((unsigned int)t, port, val);
    } else {
      return fail("unknown chip");
    }
  }
  // A log of settings alone, or an empty one, still starts the subsystem, so the frame length is
  // valid afterwards.
  if (!started) sndlog_begin(s);
  return true;
}

// Writes the low n bytes of v, lowest first, whatever the host's byte order.
static void put_le(FILE *f, u32 v, int n) {
  for (int i = 0; i < n; i++) fputc((int)((v >> (8 * i)) & 0xFF), f);
}

bool sndlog_write_wav(const char *path, const std::vector<s16> &samples, int rate) {
  FILE *f = fopen(path, "wb");
  if (!f) return false;
  u32 data = (u32)(samples.size() * 2);
  fwrite("RIFF", 1, 4, f);
  // The RIFF size leaves out its own 8 bytes of the 44-byte header. One second at 44100 Hz is
  // 88200 values, so 176400 data bytes and a size of 176436.
  put_le(f, 36 + data, 4);
  fwrite("WAVEfmt ", 1, 8, f);
  put_le(f, 16, 4);
  put_le(f, 1, 2);
  put_le(f, 2, 2);
  put_le(f, (u32)rate, 4);
  put_le(f, (u32)rate * 4, 4);
  put_le(f, 4, 2);
  put_le(f, 16, 2);
  fwrite("data", 1, 4, f);
  put_le(f, data, 4);
  for (s16 s : samples) put_le(f, (u16)s, 2);
  // The error flag is read before closing, as the stream is gone afterwards; fclose can still fail
  // while flushing, so both results count.
  bool ok = !ferror(f);
  return fclose(f) == 0 && ok;
}

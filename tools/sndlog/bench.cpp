// Speed of one emulated second of busy FM + PSG output, per FM engine, as a
// ratio to real time.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include "sndlog.h"
#include "sound/sound.h"

// Loads every channel with a sustained voice so that the engines have no idle operators to skip.
// Each FM register takes two writes, the address on an even port and then the data on the odd port
// above it.
static void busy_setup(bool lfo) {
  // six FM channels on algorithm 4 with feedback and LFO, all keyed on
  static const u8 regs[][2] = {{0x22, 0x0B}, {0x27, 0x00}, {0x2B, 0x00}};
  for (auto &r : regs) {
    fm_write(0, 0, r[0]);
    fm_write(0, 1, r[1]);
  }
  for (int bank = 0; bank < 2; bank++)
    for (int ch = 0; ch < 3; ch++) {
      int ap = bank * 2;
      auto w = [&](int reg, int v) {
        fm_write(0, ap, reg + ch);
        fm_write(0, ap + 1, v);
      };
      // Operator registers lie 4 apart and channels 1 apart: operator 2 of channel 1 has its level
      // at 0x40 + 8 + 1 = 0x49.
      for (int op = 0; op < 4; op++) {
        w(0x30 + op * 4, 0x71);
        w(0x40 + op * 4, 0x10);
        w(0x50 + op * 4, 0x1F);
        w(0x60 + op * 4, 0x85);
        w(0x70 + op * 4, 0x02);
        w(0x80 + op * 4, 0x1F);
        w(0x90 + op * 4, 0);
      }
      // The high frequency byte goes first, since the chip latches it and applies both when the
      // low byte is written.
      w(0xA4, 0x22 + ch);
      w(0xA0, 0x69);
      w(0xB0, 0x3C);
      w(0xB4, lfo ? 0xC7 : 0xC0);
    }
  // Key-on channel codes are 0-2 and 4-6, with 3 a gap; 0xF0 turns on all four operators.
  for (int c = 0; c < 7; c++)
    if (c != 3) {
      fm_write(0, 0, 0x28);
      fm_write(0, 1, 0xF0 | c);
    }
  // clang-format off
  psg_write(0, 0x80 | 0x0E); psg_write(0, 0x0F); psg_write(0, 0x90);
  psg_write(0, 0xA0 | 0x05); psg_write(0, 0x07); psg_write(0, 0xB2);
  psg_write(0, 0xC0 | 0x0A); psg_write(0, 0x0B); psg_write(0, 0xD4);
  psg_write(0, 0xE4); psg_write(0, 0xF3);
  // clang-format on
}

int main(int argc, char **argv) {
  const char *names[3] = {"table-driven", "clocked YM2612", "clocked YM3438"};
  int only = argc > 1 ? atoi(argv[1]) : -1;
  for (int run = 0; run < 6; run++) {
    // Runs 0-2 are the three engines without LFO and 3-5 the same with it, so run 4 is engine 1
    // with LFO.
    int engine = run % 3;
    bool lfo = run >= 3;
    if (only >= 0 && engine != only) continue;
    sndlog_setup s = {HW_MEGA_DRIVE, 0, engine, 0, 0, 150, 100};
    sndlog_begin(s);
    busy_setup(lfo);
    std::vector<s16> out;
    // Room for six stereo seconds keeps the five rendered ones from reallocating inside the timed
    // part.
    out.reserve(44100 * 2 * 6);
    auto t0 = std::chrono::steady_clock::now();
    const int seconds = 5;
    for (int f = 0; f < 60 * seconds; f++) {
      // a register write every line keeps the catch-up busy
      for (int line = 0; line < 262; line += 8) {
        // Times are master cycles at 3420 per line; the data follows its address by 100 cycles, so
        // the writes stay in time order.
        fm_write((unsigned)line * 3420, 0, 0x40);
        fm_write((unsigned)line * 3420 + 100, 1, (line / 8) & 0x1F);
      }
      sndlog_frame(out);
    }
    double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    printf("%-16s %-28s %7.1f x real time\n", names[engine],
           lfo ? "24 operators, LFO PM on all" : "24 operators, no LFO", seconds / sec);
  }
  return 0;
}

// The FM chips' status told ahead of time (what the Z80's status-poll skip
// asks): for every count of further samples or clocks, the answer matches
// running the chip that far and reading it, and the change point given is
// exactly where the read's answer first differs.
#include <gtest/gtest.h>
#include <algorithm>
#include <vector>
#include "sound/opn2.h"
#include "sound/ym2612.h"
#include "sound/sound.h"
#include "core/speed.h"
#include "sndlog.h"

namespace {

void ym_w(int reg, int v) {
  YM2612Write(0, reg);
  YM2612Write(1, v);
}

// Table engine: timers A (4 samples) and B (16 samples), flags reset as
// they rise, checked over the samples a few overflows take.
TEST(StatusAhead, TableEngineMatchesRunning) {
  YM2612Init();
  YM2612Config(0);
  YM2612ResetChip();
  ym_w(0x24, 0xFF);
  ym_w(0x25, 0x00); // 1020: 4 samples
  ym_w(0x26, 0xFF); // 16 samples
  static u8 saved[YM2612_CONTEXT_SIZE];
  static s32 out[2 * 64];
  const int settings[] = {0x05, 0x0A, 0x0F, 0x3F, 0x01, 0x2F};
  for (int mode : settings) {
    ym_w(0x27, mode);
    for (int start = 0; start < 24; start++) {
      YM2612SaveContext(saved);
      std::vector<unsigned> real;
      for (int n = 0; n <= 40; n++) {
        real.push_back(YM2612Read());
        YM2612Update(out, 1);
      }
      YM2612LoadContext(saved);
      for (int n = 0; n <= 40; n++) {
        ASSERT_EQ(YM2612ReadAfter(n), real[n]) << "mode " << mode << " start " << start << " n " << n;
        int change = YM2612ReadChange(n);
        int first = 0;
        for (int m = n + 1; m <= 40 && !first; m++)
          if (real[m] != real[n]) first = m;
        if (first) {
          EXPECT_EQ(change, first) << "mode " << mode << " start " << start << " n " << n;
        } else if (change) {
          EXPECT_GT(change, 40) << "mode " << mode << " start " << start << " n " << n;
        }
      }
      YM2612Update(out, 1 + start % 3);
      if (start % 5 == 4) ym_w(0x27, mode | 0x30); // flags reset, counters run on
    }
  }
}

// Clocked engine, both chip types: the busy time after a data write, both
// timers, and on the YM2612 type ports 1-3 holding the last status.
TEST(StatusAhead, ClockedEngineMatchesRunning) {
  for (u32 type : {(u32)OPN2_CHIP_YM2612, (u32)OPN2_CHIP_YM3438}) {
    OPN2_SetChipType(type);
    static opn2_chip chip, copy;
    static s16 out[2];
    OPN2_Reset(&chip);
    auto w = [](u32 reg, u8 v) {
      OPN2_Write(&chip, 0, (u8)reg);
      OPN2_Clock(&chip, out);
      OPN2_Write(&chip, 1, v);
      OPN2_Clock(&chip, out);
    };
    w(0x24, 0xFF);
    w(0x25, 0x03); // 1023: one sample
    w(0x26, 0xFE); // two timer B steps
    w(0x27, 0x0F);
    const u32 span = 24 * 40;
    for (int round = 0; round < 30; round++) {
      if (round % 3 == 0) OPN2_Read(&chip, 0);                // ports 1-3 hold this one
      if (round % 3 == 1) chip.status_time = 40 + round * 20; // and the hold ends in view
      for (u32 port = 0; port < 4; port++) {
        std::vector<u8> real;
        copy = chip;
        for (u32 n = 0; n <= span; n++) {
          opn2_chip look = copy;
          real.push_back((u8)OPN2_Read(&look, port));
          OPN2_Clock(&copy, out);
        }
        u8 v;
        u32 change;
        for (u32 n = 0; n <= span; n += 7) {
          ASSERT_TRUE(OPN2_ReadAfter(&chip, port, n, &v, &change));
          ASSERT_EQ(v, real[n]) << "type " << type << " round " << round << " port " << port << " n " << n;
          u32 first = 0;
          for (u32 m = n + 1; m <= span && !first; m++)
            if (real[m] != real[n]) first = m;
          if (first) {
            EXPECT_EQ(change, first) << "type " << type << " round " << round << " port " << port << " n " << n;
          } else if (change) {
            EXPECT_GT(change, span) << "type " << type << " round " << round << " port " << port;
          }
        }
      }
      // a data write (busy), a flag reset now and then, and some clocks
      OPN2_Write(&chip, 1, 0x0F);
      for (int i = 0; i < round % 4 + 1; i++) OPN2_Clock(&chip, out);
      if (round % 2) w(0x27, 0x3F);
      for (int i = 0; i < round * 5; i++) OPN2_Clock(&chip, out);
    }
  }
  OPN2_SetChipType(OPN2_CHIP_YM3438);
}

// A write still waiting for its clock: the chip cannot tell.
TEST(StatusAhead, ClockedEngineRefusesWithAWriteWaiting) {
  static opn2_chip chip;
  OPN2_Reset(&chip);
  OPN2_Write(&chip, 0, 0x27);
  u8 v;
  u32 change;
  EXPECT_FALSE(OPN2_ReadAfter(&chip, 0, 0, &v, &change));
}

// The whole sound path on an engine: status reads and status
// peeks (what the Z80's poll skip asks) among DAC, timer and mode writes,
// which wait unrun for the chip, against the plain path that runs the chip
// up to every read. Reads come in bursts after writes (the busy window),
// timers overflow every few samples (CSM among the modes), flags are reset
// through register 27, sound blocks are saved and loaded between frames.
struct status_script {
  std::vector<u32> reads; // every read's value, every peek's answer
  std::vector<s16> pcm;
  std::vector<u8> images;
  int peeks_wrong = 0; // answers that a read before their end contradicts
};

status_script status_stream(int engine, bool plain, u32 seed) {
  speed.plain = plain;
  sndlog_setup s = {HW_MEGA_DRIVE, 0, engine, 0, 0, 150, 100};
  sndlog_begin(s);
  u32 g = seed;
  auto below = [&g](u32 n) {
    g = g * 1103515245u + 12345u;
    return (g >> 8) % n;
  };
  status_script r;
  static u8 image[SOUND_CONTEXT_SIZE_TABLE]; // the largest of the two engines' blocks
  // the last peek's answer: the value until its end, while nothing is
  // written or read
  bool promised = false;
  u32 promise_port = 0, promise_end = 0;
  u8 promise = 0;
  auto w = [&promised](u32 t, u32 port, u32 reg, u32 v) {
    fm_write(t, port, reg);
    fm_write(t, port + 1, v);
    promised = false;
  };
  w(0, 0, 0x2B, 0x80);
  w(0, 0, 0xB4, 0xC0);
  const u32 flen = sndlog_frame_length();
  for (int frame = 0; frame < 24; frame++) {
    u32 t = below(200);
    while (t < flen - 4000) {
      switch (below(12)) {
        case 0: w(t, 0, 0x24, 0xF8 + below(8)); break;
        case 1: w(t, 0, 0x25, below(4)); break;
        case 2: w(t, 0, 0x26, 0xF8 + below(8)); break;
        case 3: {
          // loads, enables, flag resets, CSM, channel 3 modes
          static const u32 modes[] = {0x0F, 0x05, 0x0A, 0x3F, 0x1F, 0x2F, 0x8F, 0x85, 0x4F, 0x00, 0x30, 0x0C, 0x03};
          w(t, 0, 0x27, modes[below(13)]);
          break;
        }
        case 4: w(t, 0, 0x28, below(2) ? 0xF0 | below(3) : below(3)); break;
        case 5: w(t, 2, 0x40 + below(3), below(64)); break;
        case 6: // an address alone
          fm_write(t, 0, 0x2A);
          promised = false;
          break;
        default: w(t, 0, 0x2A, below(256)); break;
      }
      // a burst of reads and peeks from the write on, some of them at the
      // same time as it, then a gap of up to a few samples
      for (u32 n = below(6), at = t + below(2) * below(50); n; n--, at += 1 + below(below(2) ? 60 : 1400)) {
        const u32 port = below(3) ? 0 : below(4);
        if (below(3)) {
          const u32 v = fm_read(at, port);
          r.reads.push_back(v);
          if (promised && promise_port == port && at < promise_end && v != promise) r.peeks_wrong++;
          promised = false;
        } else {
          u8 v = 0;
          u32 until = 0;
          const bool ok = fm_read_stable(at, port, &v, &until);
          // refused while a write waits for its clock (the plain path
          // may refuse where the other has the write's effect at hand)
          // (the end told may differ: where the answer holds at least)
          r.reads.push_back(ok ? 0x1000 | v : 0x2000);
          promised = ok;
          promise_port = port;
          promise = v;
          promise_end = until;
        }
        t = std::max(t, at);
      }
      t += 20 + below(below(4) ? 400 : 5000);
    }
    sndlog_frame(r.pcm);
    r.images.insert(r.images.end(), image, image + sound_context_save(image));
    if (below(4) == 0) sound_context_load(image);
  }
  speed.plain = false;
  return r;
}

// The script on an engine against its plain path, three seeds.
void expect_status_streams_match(int engine) {
  for (u32 seed = 1; seed <= 3; seed++) {
    const status_script fast = status_stream(engine, false, seed * 7 + (u32)engine);
    const status_script plain = status_stream(engine, true, seed * 7 + (u32)engine);
    EXPECT_EQ(fast.peeks_wrong, 0) << "engine " << engine << " seed " << seed;
    EXPECT_EQ(plain.peeks_wrong, 0) << "engine " << engine << " seed " << seed;
    ASSERT_EQ(fast.reads.size(), plain.reads.size());
    for (size_t i = 0; i < fast.reads.size(); i++) {
      if (plain.reads[i] == 0x2000 && fast.reads[i] >> 12 == 1) continue; // checked against the reads
      ASSERT_EQ(fast.reads[i], plain.reads[i]) << "engine " << engine << " seed " << seed << " answer " << i;
    }
    const size_t block = engine ? SOUND_CONTEXT_SIZE_CLOCKED : SOUND_CONTEXT_SIZE_TABLE;
    for (size_t i = 0; i < std::min(fast.images.size(), plain.images.size()); i++)
      ASSERT_EQ(fast.images[i], plain.images[i])
          << "engine " << engine << " seed " << seed << " image byte " << i % block;
    EXPECT_EQ(fast.pcm, plain.pcm) << "engine " << engine << " seed " << seed;
    EXPECT_EQ(fast.images, plain.images) << "engine " << engine << " seed " << seed;
    // the script reaches every flag of the status
    u32 seen = 0;
    for (u32 v : plain.reads) seen |= v & 0x83;
    EXPECT_EQ(seen, 0x83u) << "engine " << engine << " seed " << seed;
  }
}

TEST(StatusAhead, ClockedReadsAmongWaitingWritesMatchThePlainPath) {
  for (int engine = 1; engine <= 2; engine++) expect_status_streams_match(engine);
}

// The table engine: a timer register's write hands the entries due to the
// chip with it and works the flags out at once, among key-ons, levels, the
// DAC, CSM and channel 3 modes, against catching up and reading plainly.
TEST(StatusAhead, TableTimerWritesAmongOthersMatchThePlainPath) { expect_status_streams_match(0); }

// A driver timing its work by the table engine's timers, as sample
// players do: it polls the status every few samples and resets each flag
// through register 27 as it sees it rise (timer A every few samples, timer
// B less often, now and then both at once or a reset of a flag not up),
// with its DAC bytes written through a latch left at 2A between the resets,
// key-ons and levels, new timer values, mode changes (channel 3's mode,
// CSM, a timer stopped), status peeks, reads at earlier times (the other
// processor), accesses past the frame's end, mid-frame save blocks and
// loads between frames. Against the plain path that runs the chip up to
// every access: reads, samples and blocks byte for byte.
std::vector<u32> timed_driver(bool plain, u32 seed) {
  speed.plain = plain;
  sndlog_setup s = {HW_MEGA_DRIVE, 0, 0, (int)(seed % 3), 0, 150, 100};
  sndlog_begin(s);
  u32 g = seed;
  auto below = [&g](u32 n) {
    g = g * 1103515245u + 12345u;
    return (g >> 8) % n;
  };
  std::vector<u32> r;
  auto w = [](u32 t, u32 reg, u32 v) {
    fm_write(t, 0, reg);
    fm_write(t, 1, v);
  };
  for (int c = 0; c < 3; c++) {
    w(0, 0xB0 + c, 0x04 + c);
    for (int op = 0; op < 4; op++) {
      w(0, 0x30 + op * 4 + c, 0x01 + op);
      w(0, 0x40 + op * 4 + c, op == 3 ? 0x10 : 0x30);
      w(0, 0x50 + op * 4 + c, 0x1F);
    }
    w(0, 0xA4 + c, 0x22);
    w(0, 0xA0 + c, 0x50 + 40 * c);
  }
  w(0, 0x24, 0xFF);
  w(0, 0x25, 0x00); // timer A: 4 samples
  w(0, 0x26, 0xFE); // timer B: 32 samples
  w(0, 0x2B, 0x80);
  u32 mode = 0x0F;
  w(0, 0x27, mode);
  static u8 image[SOUND_CONTEXT_SIZE_TABLE];
  std::vector<s16> pcm;
  const u32 flen = sndlog_frame_length();
  for (int frame = 0; frame < 16; frame++) {
    const u32 end = flen + (frame % 4 == 3 ? 400 : 0);
    fm_write(0, 0, 0x2A);
    for (u32 t = below(300); t < end; t += 100 + below(below(8) ? 500 : 3000)) {
      const u32 v = fm_read(below(10) ? t : t - below(t < 2000 ? t + 1 : 2000), 0);
      r.push_back(v);
      u32 reset = v & 3;
      if (below(6) == 0) reset |= 1 + below(3); // a flag not up among them
      if (reset && below(5)) reset = below(2) ? reset & (1 + below(2)) : reset;
      if (reset) {
        w(t + 20, 0x27, mode | reset << 4);
        fm_write(t + 30, 0, 0x2A); // the latch back at the DAC
      }
      switch (below(16)) {
        case 0: w(t + 40, 0x28, 0xF0 | below(3)); break;
        case 1: w(t + 40, 0x40 + below(3), below(64)); break;
        case 2: w(t + 40, 0x24, 0xF0 + below(16)); break;
        case 3: w(t + 40, 0x26, 0xF0 + below(16)); break;
        case 4: {
          static const u32 modes[] = {0x0F, 0x4F, 0x05, 0x0A, 0x8F, 0x0D, 0x0F, 0x0F};
          mode = modes[below(8)];
          w(t + 40, 0x27, mode);
          break;
        }
        case 5: {
          u8 value = 0;
          u32 until = 0;
          r.push_back(fm_read_stable(t + 40, 0, &value, &until) ? 0x1000 | value : 0x2000);
          break;
        }
        case 6:
          if (frame % 5 == 2) {
            const int n = sound_context_save(image);
            r.insert(r.end(), image, image + n);
          }
          break;
        default: // a DAC byte or a few
          for (u32 k = below(3) + 1, at = t + 40; k; k--, at += 150) fm_write(at, 1, below(256));
          break;
      }
    }
    sndlog_frame(pcm);
    const int n = sound_context_save(image);
    r.insert(r.end(), image, image + n);
    if (below(4) == 0) sound_context_load(image);
  }
  r.insert(r.end(), pcm.begin(), pcm.end());
  speed.plain = false;
  return r;
}

TEST(StatusAhead, TableFlagResetsOwedMatchThePlainPath) {
  for (u32 seed = 1; seed <= 6; seed++) {
    const std::vector<u32> fast = timed_driver(false, seed), plain = timed_driver(true, seed);
    for (size_t i = 0; i < std::min(fast.size(), plain.size()); i++)
      ASSERT_EQ(fast[i], plain[i]) << "seed " << seed << " item " << i;
    ASSERT_EQ(fast.size(), plain.size()) << "seed " << seed;
  }
}

} // namespace

// Waiting writes keep their times until an access counts their entries:
// reads and peeks among them, reads at a write's own time, writes far past
// the frame's end. Every answer and sample as on the plain path.
TEST(StatusAhead, ClockedWritesCountedLateMatchThePlainPath) {
  for (int engine = 1; engine <= 2; engine++) {
    std::vector<u32> seen[2];
    std::vector<s16> pcm[2];
    for (int plain = 0; plain < 2; plain++) {
      speed.plain = plain != 0;
      sndlog_setup s = {HW_MEGA_DRIVE, 0, engine, 0, 0, 100, 100};
      sndlog_begin(s);
      const u32 flen = sndlog_frame_length();
      std::vector<u32> &r = seen[plain];
      for (int frame = 0; frame < 6; frame++) {
        // 0: writes only; 1: a read after each pair; 2: a peek; 3: a read
        // at the address write's time; 4, 5: the last writes past the
        // frame's end
        const u32 step = frame >= 4 ? 70000 : 9000;
        for (u32 i = 0, t = 100; t < flen + (frame >= 4 ? 260000u : 0u); i++, t += step + i * 37) {
          fm_write(t, 0, 0x24 + i % 4);
          fm_write(t + 30, 1, 0xF0 + i % 16);
          fm_write(t + 60, 0, 0xB4);
          fm_write(t + 90, 1, 0xC0);
          const u32 at = t + 90 + i % 3 * 20;
          if (frame % 3 == 1 || (frame == 5 && i % 2)) r.push_back(fm_read(at, i % 2 ? 0 : 1));
          if (frame == 2) {
            u8 v = 0;
            u32 until = 0;
            r.push_back(fm_read_stable(at, 0, &v, &until) ? 0x100u | v : 0x200u);
          }
          if (frame == 3) r.push_back(fm_read(t + 60, 0));
        }
        r.push_back(fm_read(flen - 10, 0));
        sndlog_frame(pcm[plain]);
      }
    }
    speed.plain = false;
    ASSERT_EQ(seen[0].size(), seen[1].size()) << "engine " << engine;
    for (size_t i = 0; i < seen[0].size(); i++) {
      if (seen[1][i] == 0x200u && seen[0][i] >> 8 == 1) continue; // the plain path may refuse a peek
      EXPECT_EQ(seen[0][i], seen[1][i]) << "engine " << engine << " answer " << i;
    }
    EXPECT_EQ(pcm[0], pcm[1]) << "engine " << engine;
  }
}

// The clocked FM engine replays long register-write sequences (every
// register, all algorithms, LFO, SSG-EG, channel 3 and CSM modes, DAC,
// timers, status reads) with the same clock outputs, reads and records as
// when the hashes below were taken. Two chips are clocked in turns, as after
// a state load into another record. Every random draw is a statement of its
// own: the order of operands is not fixed by the language, and differs
// between compilers' targets.
#include <gtest/gtest.h>
#include <vector>
#include "sound/opn2.h"
#include "core/speed.h"
#include "fnv.h"

namespace {

struct Rng {
  uint32_t s;
  uint32_t next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  uint32_t below(uint32_t n) { return next() % n; }
};

struct Player {
  opn2_chip chip;
  Rng rng;
  Fnv out, reads, record;
};

// Runs n clocks in runs of any length (single clocks among them), hashing
// every clock's output.
void clock_n(Player &p, u32 n) {
  static Rng runs{0x2545F491u};
  static s16 buf[2 * 600];
  while (n) {
    u32 k = 1 + runs.below(runs.below(4) ? 600 : 3);
    if (k > n) k = n;
    if (k == 1)
      OPN2_Clock(&p.chip, buf);
    else
      OPN2_Run(&p.chip, k, buf);
    p.out.add(buf, 4 * k);
    n -= k;
  }
}

void write_reg(Player &p, u32 bank, u32 reg, u32 val) {
  OPN2_Write(&p.chip, bank * 2, (u8)reg);
  clock_n(p, p.rng.below(3));
  OPN2_Write(&p.chip, bank * 2 + 1, (u8)val);
  clock_n(p, p.rng.below(40));
}

// A voice on every channel: each algorithm, feedback, LFO depths, SSG-EG on
// some operators, channel 3 in its own-frequency mode.
void set_up_voices(Player &p) {
  Rng &r = p.rng;
  write_reg(p, 0, 0x22, 0x08 | r.below(8));
  write_reg(p, 0, 0x27, 0x40);
  for (u32 c = 0; c < 6; c++) {
    u32 bank = c / 3, ch = c % 3;
    for (u32 op = 0; op < 4; op++) {
      u32 o = op * 4 + ch;
      write_reg(p, bank, 0x30 + o, r.below(256));
      write_reg(p, bank, 0x40 + o, op == 3 ? r.below(16) : r.below(48));
      u32 ks = r.below(4), ar = r.below(16);
      write_reg(p, bank, 0x50 + o, (ks << 6) | (16 + ar));
      u32 am = r.below(2), dr = r.below(16);
      write_reg(p, bank, 0x60 + o, (am << 7) | dr);
      write_reg(p, bank, 0x70 + o, r.below(12));
      write_reg(p, bank, 0x80 + o, r.below(256));
      write_reg(p, bank, 0x90 + o, r.below(3) == 0 ? 8 | r.below(8) : 0);
    }
    write_reg(p, bank, 0xA4 + ch, r.below(64));
    write_reg(p, bank, 0xA0 + ch, r.below(256));
    write_reg(p, bank, 0xB0 + ch, ((c + 1) % 8) | (r.below(8) << 3));
    u32 ams = r.below(4), fms = r.below(8);
    write_reg(p, bank, 0xB4 + ch, 0xC0 | (ams << 4) | fms);
  }
  for (u32 i = 0; i < 3; i++) {
    write_reg(p, 0, 0xAC + i, r.below(64));
    write_reg(p, 0, 0xA8 + i, r.below(256));
  }
  for (u32 c = 0; c < 6; c++) write_reg(p, 0, 0x28, 0xF0 | (c < 3 ? c : c + 1));
}

void random_event(Player &p) {
  Rng &r = p.rng;
  u32 kind = r.below(20);
  u32 bank = r.below(2);
  if (kind < 5) {
    // key on / off of some operators of a channel (codes 3 and 7 included)
    u32 ops = r.below(16), ch = r.below(8);
    write_reg(p, 0, 0x28, (ops << 4) | ch);
  } else if (kind < 11) {
    // an operator register
    u32 reg = 0x30 + r.below(0x70), val = r.below(256);
    write_reg(p, bank, reg, val);
  } else if (kind < 14) {
    // a frequency, algorithm or pan register
    u32 reg = 0xA0 + r.below(0x18), val = r.below(256);
    write_reg(p, bank, reg, val);
  } else if (kind == 14) {
    write_reg(p, 0, 0x22, r.below(16));
  } else if (kind == 15) {
    // timers, channel 3 mode, CSM
    u32 reg = 0x24 + r.below(3), val = r.below(256);
    write_reg(p, 0, reg, val);
    write_reg(p, 0, 0x27, r.below(256));
  } else if (kind == 16) {
    // DAC on channel 6
    write_reg(p, 0, 0x2B, r.below(2) << 7);
    for (u32 i = r.below(8); i; i--) write_reg(p, 0, 0x2A, r.below(256));
  } else if (kind == 17) {
    u32 reg = 0x20 + r.below(16), val = r.below(256);
    write_reg(p, bank, reg, val);
  } else {
    u32 v = OPN2_Read(&p.chip, r.below(4));
    p.reads.add(&v, sizeof(v));
  }
  clock_n(p, r.below(r.below(8) == 0 ? 6000 : 600));
}

struct Expect {
  u32 type;
  uint64_t out, reads, record;
};

void replay(const Expect &e) {
  static Player pl[2];
  OPN2_SetChipType(e.type);
  for (int i = 0; i < 2; i++) {
    pl[i] = Player{};
    pl[i].rng.s = 0x9E3779B9u * (e.type + 1) + (u32)i * 0x1234567u;
    OPN2_Reset(&pl[i].chip);
    set_up_voices(pl[i]);
  }
  for (int ev = 0; ev < 1500; ev++) {
    for (int i = 0; i < 2; i++) {
      Player &p = pl[i];
      random_event(p);
      if (ev % 100 == 99) p.record.add(&p.chip, OPN2_RECORD_SIZE);
    }
  }
  Fnv out, reads, record;
  for (int i = 0; i < 2; i++) {
    out.add(&pl[i].out.h, 8);
    reads.add(&pl[i].reads.h, 8);
    record.add(&pl[i].record.h, 8);
  }
  EXPECT_EQ(out.h, e.out) << "type " << e.type << std::hex << " out 0x" << out.h;
  EXPECT_EQ(reads.h, e.reads) << "type " << e.type << std::hex << " reads 0x" << reads.h;
  EXPECT_EQ(record.h, e.record) << "type " << e.type << std::hex << " record 0x" << record.h;
}

const Expect replay_cases[] = {
    {OPN2_CHIP_YM2612, 0xa23d488dfe3b194dull, 0x303e99c2fe77618dull, 0xa53f7dbbc172bce0ull},
    {OPN2_CHIP_YM3438, 0xcc67d98c0ca92ae4ull, 0xc4526d979b875607ull, 0x366e0a34fddd5895ull},
    {0, 0xd163eb6a869f0acaull, 0x222beefe89f768edull, 0x7b00aa62e2739410ull},
};

} // namespace

TEST(Opn2, RegisterSequencesReplayAsRecorded) {
  for (const Expect &e : replay_cases) replay(e);
  OPN2_SetChipType(OPN2_CHIP_YM3438);
}

// With nothing kept and nothing skipped (every operator's rates and phase
// step worked out on every clock, idle operators run in full, the DAC
// pairs made each clock) the same sequences give the same outputs, reads
// and records.
TEST(Opn2, PlainPathsReplayTheSame) {
  speed.plain = true;
  for (const Expect &e : replay_cases) replay(e);
  speed.plain = false;
  OPN2_SetChipType(OPN2_CHIP_YM3438);
}

// A record loaded back into the same chip (as a state load does) plays on
// as it did the first time, whatever the chip did in between: nothing kept
// from the later clocks survives the load.
TEST(Opn2, RecordLoadedBackPlaysTheSame) {
  for (u32 type : {(u32)OPN2_CHIP_YM2612, (u32)OPN2_CHIP_YM3438}) {
    static Player p;
    static opn2_chip saved;
    OPN2_SetChipType(type);
    p = Player{};
    p.rng.s = 0xC0FFEEu + type;
    OPN2_Reset(&p.chip);
    set_up_voices(p);
    for (int ev = 0; ev < 200; ev++) random_event(p);
    saved = p.chip;
    Rng after = p.rng;
    uint64_t out0 = p.out.h, reads0 = p.reads.h;
    for (int ev = 0; ev < 200; ev++) random_event(p);
    uint64_t first = p.out.h, reads = p.reads.h;
    // back to the saved record, the same events again
    p.chip = saved;
    OPN2_Sanitize(&p.chip);
    p.rng = after;
    p.out.h = out0;
    p.reads.h = reads0;
    for (int ev = 0; ev < 200; ev++) random_event(p);
    EXPECT_EQ(p.out.h, first) << "type " << type;
    EXPECT_EQ(p.reads.h, reads) << "type " << type;
  }
  OPN2_SetChipType(OPN2_CHIP_YM3438);
}

// Key and SSG-EG changes while operators sound (SSG-EG switched on in every
// form and off again mid-note, CSM key-ons from timer A, key-on writes of
// single operators) give the same outputs and records with the key states
// kept between clocks as with them worked out on every clock.
TEST(Opn2, MidNoteKeyChangesMatchThePlainPath) {
  for (u32 type : {(u32)OPN2_CHIP_YM2612, (u32)OPN2_CHIP_YM3438}) {
    uint64_t out[2], record[2];
    for (int plain = 0; plain < 2; plain++) {
      speed.plain = plain != 0;
      OPN2_SetChipType(type);
      static Player p;
      p = Player{};
      p.rng.s = 0x5EEDu + type;
      OPN2_Reset(&p.chip);
      set_up_voices(p);
      // every operator decays fast into the lower half of its envelope
      for (u32 c = 0; c < 6; c++)
        for (u32 op = 0; op < 4; op++) {
          u32 bank = c / 3, o = op * 4 + c % 3;
          write_reg(p, bank, 0x60 + o, 0x1F);
          write_reg(p, bank, 0x70 + o, 0x10);
          write_reg(p, bank, 0x80 + o, 0xF0);
        }
      clock_n(p, 24 * 300);
      for (u32 form = 8; form < 17; form++) {
        for (u32 c = 0; c < 6; c++)
          for (u32 op = 0; op < 4; op++) write_reg(p, c / 3, 0x90 + op * 4 + c % 3, form < 16 ? form : 0);
        clock_n(p, 24 * 60);
      }
      // channel 3 keyed off, keyed on by timer A in CSM mode, then not
      write_reg(p, 0, 0x28, 0x02);
      write_reg(p, 0, 0x24, 0xFF);
      write_reg(p, 0, 0x25, 0x02);
      write_reg(p, 0, 0x27, 0x85);
      clock_n(p, 24 * 200);
      write_reg(p, 0, 0x27, 0x05);
      clock_n(p, 24 * 40);
      for (u32 ops = 1; ops < 16; ops++) {
        write_reg(p, 0, 0x28, (ops << 4) | (ops % 3));
        clock_n(p, 24 * 20);
      }
      Fnv rec;
      rec.add(&p.chip, OPN2_RECORD_SIZE);
      out[plain] = p.out.h;
      record[plain] = rec.h;
    }
    speed.plain = false;
    EXPECT_EQ(out[0], out[1]) << "type " << type;
    EXPECT_EQ(record[0], record[1]) << "type " << type;
  }
  OPN2_SetChipType(OPN2_CHIP_YM3438);
}

namespace {

// A register write script: address and data writes with the clocks before
// each (none between some, so two land on one clock).
struct ScriptWrite {
  u32 gap;
  u8 port, data;
};

std::vector<ScriptWrite> write_script(u32 seed) {
  Rng r{seed};
  std::vector<ScriptWrite> s;
  static const u8 regs[] = {0x28, 0x28, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0xA0,
                            0xA4, 0xB0, 0xB4, 0x22, 0x24, 0x25, 0x26, 0x27, 0x2A, 0x2B};
  for (int i = 0; i < 3000; i++) {
    u32 reg = regs[r.below(sizeof(regs))];
    if (reg >= 0x30 && reg < 0xA0) reg += r.below(16);
    if (reg >= 0xA0 && reg < 0xB8) reg += r.below(3);
    u32 bank = reg >= 0x30 ? r.below(2) : 0;
    u32 val = reg == 0x28 ? (r.below(16) << 4) | r.below(8) : reg == 0x2B ? r.below(2) << 7 : r.below(256);
    u32 gap = r.below(4) ? r.below(40) : r.below(900);
    s.push_back({gap, (u8)(bank * 2), (u8)reg});
    gap = r.below(3);
    s.push_back({gap, (u8)(bank * 2 + 1), (u8)val});
  }
  return s;
}

// The script on a reset chip in runs broken at each write, then 5 clocks:
// the clock outputs and the record hashed.
void play_broken(opn2_chip *chip, const std::vector<ScriptWrite> &script, Fnv &out, Fnv &record) {
  static s16 buf[2 * 32768];
  OPN2_Reset(chip);
  for (const ScriptWrite &w : script) {
    OPN2_Run(chip, w.gap, buf);
    out.add(buf, 4 * w.gap);
    OPN2_Write(chip, w.port, w.data);
  }
  OPN2_Run(chip, 5, buf);
  out.add(buf, 4 * 5);
  record.add(chip, OPN2_RECORD_SIZE);
}

// The script's writes in runs of 1-40 writes, clocks counted from a base
// that is not zero: run(n, writes, base) for each.
// (most: the most writes in a run)
template <class F> void in_runs(const std::vector<ScriptWrite> &script, u32 seed, u32 base, F run_them, u32 most = 40) {
  Rng r{seed};
  std::vector<opn2_write> run;
  u32 taken = 0;
  for (size_t i = 0; i < script.size();) {
    size_t e = i + 1 + r.below(most);
    if (e > script.size()) e = script.size();
    run.clear();
    u32 clock = base - taken;
    for (; i < e; i++) {
      clock += script[i].gap;
      run.push_back({clock, script[i].port, script[i].data});
    }
    // the next write's clocks, or some of them, run with this one
    taken = i < script.size() && r.below(2) ? r.below(script[i].gap + 1) : 0;
    run_them(clock - base + taken, run, base);
  }
}

// The same with the writes taken inside runs.
void play_in_runs(opn2_chip *chip, const std::vector<ScriptWrite> &script, u32 seed, Fnv &out, Fnv &record) {
  static s16 buf[2 * 65536];
  OPN2_Reset(chip);
  in_runs(script, seed, 123456, [&](u32 n, const std::vector<opn2_write> &run, u32 base) {
    OPN2_RunWrites(chip, n, buf, run.data(), (u32)run.size(), base);
    out.add(buf, 4 * n);
  });
  OPN2_Run(chip, 5, buf);
  out.add(buf, 4 * 5);
  record.add(chip, OPN2_RECORD_SIZE);
}

// For both chip types, a script (from make(seed + type)) played on one
// chip in runs broken at each write (on the plain path: plain_broken) and
// on another with its writes taken inside runs gives the same clock
// outputs and record.
void expect_runs_match(std::vector<ScriptWrite> (*make)(u32), u32 seed, u32 run_seed, bool plain_broken) {
  for (u32 type : {(u32)OPN2_CHIP_YM2612, (u32)OPN2_CHIP_YM3438}) {
    OPN2_SetChipType(type);
    const std::vector<ScriptWrite> script = make(seed + type);
    static opn2_chip chip[2];
    Fnv out[2], record[2];
    speed.plain = plain_broken;
    play_broken(&chip[0], script, out[0], record[0]);
    speed.plain = false;
    play_in_runs(&chip[1], script, run_seed + type, out[1], record[1]);
    EXPECT_EQ(out[0].h, out[1].h) << "type " << type;
    EXPECT_EQ(record[0].h, record[1].h) << "type " << type;
  }
  OPN2_SetChipType(OPN2_CHIP_YM3438);
}

} // namespace

// Writes taken inside one run at their clocks give the same clock outputs
// and record as runs broken at each write: runs of any number of writes
// (one, many, only an address left waiting at the end), writes on a run's
// first and last clock and two on one clock.
TEST(Opn2, WritesTakenInsideARunMatchRunsBetweenWrites) { expect_runs_match(write_script, 0xBEEF, 0x1357u, false); }

namespace {

// A script being made: its random draws and its writes.
struct ScriptMaker {
  Rng r;
  std::vector<ScriptWrite> s;
  // an address write after gap clocks, its data 0-2 clocks after it
  void reg(u32 bank, u32 a, u32 v, u32 gap) {
    s.push_back({gap, (u8)(bank * 2), (u8)a});
    s.push_back({r.below(3), (u8)(bank * 2 + 1), (u8)v});
  }
};

// Voices on all six channels (two left idle after a release), then DAC,
// timer and channel 3 mode writes several to a sample, among a few key,
// level, LFO and algorithm writes: writes of the first kinds landing inside a sample
// change nothing before its last clock and its end.
std::vector<ScriptWrite> dac_script(u32 seed) {
  ScriptMaker m{Rng{seed}, {}};
  Rng &r = m.r;
  std::vector<ScriptWrite> &s = m.s;
  auto reg = [&](u32 bank, u32 a, u32 v, u32 gap) { m.reg(bank, a, v, gap); };
  for (u32 c = 0; c < 6; c++) {
    u32 bank = c / 3, ch = c % 3;
    for (u32 op = 0; op < 4; op++) {
      u32 o = op * 4 + ch;
      reg(bank, 0x30 + o, r.below(256), 2);
      reg(bank, 0x40 + o, op == 3 ? 0 : r.below(40), 2);
      reg(bank, 0x50 + o, 0x1F, 2);
      reg(bank, 0x60 + o, (r.below(2) << 7) | r.below(8), 2);
      reg(bank, 0x70 + o, r.below(8), 2);
      reg(bank, 0x80 + o, c >= 4 ? 0x0F : r.below(256), 2);
    }
    reg(bank, 0xA4 + ch, r.below(64), 2);
    reg(bank, 0xA0 + ch, r.below(256), 2);
    reg(bank, 0xB0 + ch, c | (r.below(8) << 3), 2);
    reg(bank, 0xB4 + ch, 0xC0 | r.below(64), 2);
    reg(0, 0x28, 0xF0 | (c < 3 ? c : c + 1), 2);
  }
  reg(0, 0x22, 0x0B, 2);
  // channels 5 and 6 keyed off: they go idle, channel 6 with the value
  // delayed into the next sample left from an algorithm that keeps it,
  // then keyed on again under one that takes it
  reg(1, 0xB2, 0x38, 200);
  reg(1, 0xB2, 0x3C, 100);
  reg(0, 0x28, 0x05, 2000);
  reg(0, 0x28, 0x06, 2);
  // these two on a sample's first clock
  auto on_sample = [&](u32 a, u32 v, u32 gap) {
    s.push_back({gap, (u8)(a >> 8 << 1), (u8)a});
    u32 t = 0;
    for (const ScriptWrite &w : s) t += w.gap;
    s.push_back({(24 - t % 24) % 24, (u8)((a >> 8 << 1) | 1), (u8)v});
  };
  on_sample(0x1B2, 0x38, 30000);
  on_sample(0x028, 0xF6, 300);
  reg(0, 0x28, 0x06, 500);
  u32 mode = 0;
  for (int i = 0; i < 4000; i++) {
    u32 k = r.below(40), gap = r.below(4) ? r.below(30) : r.below(300);
    if (k < 20) {
      reg(0, 0x2A, r.below(256), gap);
    } else if (k < 26) {
      // mostly the same channel 3 mode, now and then another
      if (r.below(12) == 0) mode = r.below(3) << 6;
      reg(0, 0x27, mode | r.below(64), gap);
    } else if (k < 30) {
      reg(0, 0x24 + r.below(3), r.below(256), gap);
    } else if (k < 32) {
      reg(0, 0x2B, r.below(2) << 7, gap);
    } else if (k < 34) {
      s.push_back({gap, 0, (u8)(0x20 + r.below(16))}); // an address alone
    } else if (k < 36) {
      reg(0, 0x28, (r.below(16) << 4) | r.below(8), gap);
    } else if (k < 38) {
      u32 bank = r.below(2);
      reg(bank, 0x40 + r.below(16), r.below(64), gap);
    } else if (k < 39) {
      reg(0, 0x22, r.below(16), gap);
    } else {
      // an algorithm and feedback of channel 4, 5 or 6
      reg(1, 0xB0 + r.below(3), r.below(64), gap);
    }
  }
  return s;
}

} // namespace

// A sample whose writes reach only its last clock and its end runs whole,
// its writes taken first: the clock outputs and the record are those of
// the plain path breaking the run at each write, on channels sounding,
// keyed off and idle.
TEST(Opn2, LateWritesInsideASampleMatchThePlainPath) { expect_runs_match(dac_script, 0xDAC0, 0x2468u, true); }

namespace {

// Voices keyed off with a fast release so that whole channels go idle for
// long stretches of DAC and timer writes, with the LFO's phase steps
// moving their frequencies, algorithms changed while idle, single
// channels keyed on again by register and by timer A in CSM mode.
std::vector<ScriptWrite> idle_script(u32 seed) {
  ScriptMaker m{Rng{seed}, {}};
  Rng &r = m.r;
  std::vector<ScriptWrite> &s = m.s;
  auto reg = [&](u32 bank, u32 a, u32 v, u32 gap) { m.reg(bank, a, v, gap); };
  reg(0, 0x22, 0x0F, 2);
  for (u32 c = 0; c < 6; c++) {
    u32 bank = c / 3, ch = c % 3;
    for (u32 op = 0; op < 4; op++) {
      u32 o = op * 4 + ch;
      reg(bank, 0x30 + o, r.below(256), 2);
      reg(bank, 0x40 + o, r.below(30), 2);
      reg(bank, 0x50 + o, 0x1F, 2);
      reg(bank, 0x60 + o, r.below(16), 2);
      reg(bank, 0x80 + o, 0x0F, 2);
    }
    reg(bank, 0xA4 + ch, r.below(64), 2);
    reg(bank, 0xA0 + ch, r.below(256), 2);
    reg(bank, 0xB0 + ch, (7 - c) | (r.below(8) << 3), 2);
    reg(bank, 0xB4 + ch, 0xC0 | r.below(64), 2);
    reg(0, 0x28, 0xF0 | (c < 3 ? c : c + 1), 2);
  }
  reg(0, 0x24, 0xF0, 2);
  reg(0, 0x2B, 0x80, 2);
  for (int i = 0; i < 3000; i++) {
    u32 k = r.below(100), gap = r.below(8) ? r.below(40) : r.below(3000);
    if (k < 60) {
      reg(0, 0x2A, r.below(256), gap);
    } else if (k < 80) {
      reg(0, 0x27, 0x15, gap); // timer A on, its flag reset
    } else if (k < 86) {
      u32 c = r.below(6);
      reg(0, 0x28, (r.below(2) ? 0xF0 : 0) | (c < 3 ? c : c + 1), gap);
    } else if (k < 90) {
      u32 c = r.below(6);
      reg(c / 3, 0xB0 + c % 3, r.below(64), gap);
    } else if (k < 93) {
      reg(0, 0x27, 0x95, gap); // CSM: timer A keys channel 3 on
      reg(0, 0x27, 0x15, r.below(2000));
    } else if (k < 96) {
      reg(0, 0x22, 0x08 | r.below(8), gap);
    } else {
      reg(0, 0x2B, r.below(2) << 7, gap);
    }
  }
  return s;
}

} // namespace

// Whole channels found idle for long stretches, keyed on again and their
// algorithms changed while idle, give the clock outputs and the record of
// the plain path broken at each write.
TEST(Opn2, IdleChannelsMatchThePlainPath) { expect_runs_match(idle_script, 0x1D1E, 0x7531u, true); }

namespace {

// The four operators of a channel set for notes that move through attack,
// decay, sustain and release.
void note_operators(ScriptMaker &m, u32 bank, u32 ch) {
  Rng &r = m.r;
  for (u32 op = 0; op < 4; op++) {
    u32 o = op * 4 + ch;
    m.reg(bank, 0x30 + o, r.below(256), 2);
    m.reg(bank, 0x40 + o, r.below(op == 3 ? 8 : 48), 2);
    m.reg(bank, 0x50 + o, (r.below(4) << 6) | (8 + r.below(24)), 2);
    m.reg(bank, 0x60 + o, (r.below(2) << 7) | r.below(20), 2);
    m.reg(bank, 0x70 + o, r.below(12), 2);
    m.reg(bank, 0x80 + o, (r.below(16) << 4) | (4 + r.below(12)), 2);
  }
}

// Long stretches of DAC bytes, DAC switches and timer writes (both timers
// counting) over notes of every algorithm moving through attack, decay,
// sustain and a release to the bottom, with amplitude and phase
// modulation from the LFO at each rate (its steps now every 5 samples,
// now every 108) and operators going idle one by one.
std::vector<ScriptWrite> stretch_script(u32 seed) {
  ScriptMaker m{Rng{seed}, {}};
  Rng &r = m.r;
  auto reg = [&](u32 bank, u32 a, u32 v, u32 gap) { m.reg(bank, a, v, gap); };
  for (u32 c = 0; c < 6; c++) {
    u32 bank = c / 3, ch = c % 3;
    note_operators(m, bank, ch);
    reg(bank, 0xA4 + ch, r.below(64), 2);
    reg(bank, 0xA0 + ch, r.below(256), 2);
    reg(bank, 0xB0 + ch, (c + 2) % 8 | (r.below(8) << 3), 2);
    reg(bank, 0xB4 + ch, 0xC0 | r.below(64), 2);
  }
  reg(0, 0x24, 0xF8, 2);
  reg(0, 0x26, 0xF0, 2);
  reg(0, 0x27, 0x3F, 2); // both timers loaded, their flags on and reset
  for (int i = 0; i < 1500; i++) {
    u32 k = r.below(100), gap = r.below(6) ? r.below(60) : r.below(6000);
    if (k < 70) {
      reg(0, 0x2A, r.below(256), gap);
    } else if (k < 78) {
      reg(0, 0x27, 0x3F, gap);
    } else if (k < 82) {
      reg(0, 0x24 + r.below(3), r.below(256), gap);
    } else if (k < 85) {
      reg(0, 0x2B, r.below(2) << 7, gap);
    } else if (k < 93) {
      // a channel keyed on (some operators) or off
      u32 c = r.below(6);
      reg(0, 0x28, (r.below(3) ? r.below(16) << 4 : 0) | (c < 3 ? c : c + 1), gap);
    } else if (k < 97) {
      reg(0, 0x22, r.below(4) ? 0x08 | r.below(8) : 0, gap);
    } else {
      u32 c = r.below(6);
      reg(c / 3, 0xB0 + c % 3, r.below(64), gap);
    }
  }
  return m.s;
}

// Music over a DAC stream: notes on all six channels (channel 3 with its
// own frequencies) keyed on and off, their frequencies, levels, rates,
// SSG-EG, algorithms and feedback changed on any clock of a sample, often
// several on one sample or one clock, now and then a burst of them, among
// DAC bytes every few dozen clocks; pan and LFO writes among them, and a
// channel keyed off fast to go idle before it is keyed on again.
std::vector<ScriptWrite> music_script(u32 seed) {
  ScriptMaker m{Rng{seed}, {}};
  Rng &r = m.r;
  auto reg = [&](u32 bank, u32 a, u32 v, u32 gap) { m.reg(bank, a, v, gap); };
  reg(0, 0x27, 0x40, 2);
  reg(0, 0x22, 0x0A, 2);
  reg(0, 0x2B, 0x80, 2);
  for (u32 c = 0; c < 6; c++) {
    u32 bank = c / 3, ch = c % 3;
    note_operators(m, bank, ch);
    // channel 5's released fast
    if (c == 4)
      for (u32 op = 0; op < 4; op++) reg(bank, 0x80 + op * 4 + ch, 0x0F, 2);
    reg(bank, 0xA4 + ch, r.below(64), 2);
    reg(bank, 0xA0 + ch, r.below(256), 2);
    reg(bank, 0xB0 + ch, c | (r.below(8) << 3), 2);
    reg(bank, 0xB4 + ch, 0xC0 | r.below(64), 2);
    reg(0, 0x28, 0xF0 | (c < 3 ? c : c + 1), 2);
  }
  // a channel's register on any clock; gap 0: on the clock before's
  auto note = [&](u32 gap) {
    u32 c = r.below(6), bank = c / 3, ch = c % 3, k = r.below(16);
    u32 code = c < 3 ? c : c + 1;
    if (k < 4) {
      reg(0, 0x28, (r.below(16) << 4) | code, gap);
    } else if (k < 7) {
      reg(bank, 0xA4 + ch, r.below(64), gap);
      reg(bank, 0xA0 + ch, r.below(256), r.below(30));
    } else if (k < 8) {
      u32 i = r.below(3);
      reg(0, 0xAC + i, r.below(64), gap);
      reg(0, 0xA8 + i, r.below(256), r.below(30));
    } else if (k < 13) {
      u32 base = 0x30 + 0x10 * r.below(7);
      reg(bank, base + r.below(4) * 4 + ch, base == 0x90 && r.below(2) ? 8 | r.below(8) : r.below(256), gap);
    } else if (k < 14) {
      reg(bank, 0xB0 + ch, r.below(64), gap);
    } else if (k < 15) {
      reg(bank, 0xB4 + ch, r.below(256), gap); // pan: not of one channel's clocks alone
    } else {
      reg(0, 0x22, r.below(16), gap);
    }
  };
  for (int i = 0; i < 5000; i++) {
    u32 k = r.below(100), gap = r.below(6) ? r.below(40) : r.below(400);
    if (k < 55) {
      reg(0, 0x2A, r.below(256), gap);
    } else if (k < 92) {
      note(r.below(3) ? gap : 0);
    } else if (k < 95) {
      // a burst: more than one sample splits
      for (u32 n = 10 + r.below(16); n; n--) note(r.below(3));
    } else if (k < 97) {
      reg(0, 0x24 + r.below(3), r.below(256), gap);
    } else {
      // channel 5 keyed off at the bottom fast: idle for a while
      reg(0, 0x28, 0x05, gap);
      reg(0, 0x28, 0xF5, r.below(3000));
    }
  }
  return m.s;
}

} // namespace

namespace {

// The script's clock outputs, one pair after another, on the plain path
// broken at each write, then 30 clocks.
std::vector<u32> pairs_broken(opn2_chip *chip, const std::vector<ScriptWrite> &script) {
  static s16 buf[2 * 32768];
  std::vector<u32> pairs;
  auto take = [&](u32 n) {
    OPN2_Run(chip, n, buf);
    for (u32 i = 0; i < n; i++) pairs.push_back((u16)buf[2 * i] | (u32)(u16)buf[2 * i + 1] << 16);
  };
  OPN2_Reset(chip);
  for (const ScriptWrite &w : script) {
    take(w.gap);
    OPN2_Write(chip, w.port, w.data);
  }
  take(30);
  return pairs;
}

// The script with its writes taken inside runs of 1-40 writes, summed by
// windows of 24 clocks whose first starts at position pos, then 30 clocks:
// each window's sum (left, right), the ring left at the end.
void play_summed(opn2_chip *chip, const std::vector<ScriptWrite> &script, u32 seed, u32 pos,
                 std::vector<std::pair<s32, s32>> &sums, s16 (*ring)[2], u32 most) {
  std::vector<u32> got;
  OPN2_Reset(chip);
  opn2_sums s = {ring, pos, 0, nullptr, 0};
  auto keep = [&]() {
    for (u32 i = 0; i < s.count; i++) {
      const s32 l = (s16)(got[i] & 0xFFFF);
      sums.push_back({l, (s32)(got[i] - (u32)l) >> 16});
    }
    s.count = 0;
  };
  auto run_sums = [&](u32 n, const opn2_write *w, u32 count, u32 base) {
    got.resize(n / 24 + 1); // the room a run needs
    s.sums = got.data();
    OPN2_RunSums(chip, n, &s, w, count, base);
    keep();
  };
  in_runs(
      script, seed, 777,
      [&](u32 n, const std::vector<opn2_write> &run, u32 base) { run_sums(n, run.data(), (u32)run.size(), base); },
      most);
  run_sums(30, nullptr, 0, 0);
}

} // namespace

// Summed by windows of 24 clocks at every position against the chip's
// samples, the outputs give the sums of the pairs one by one, the ring the
// last 24 pairs at their positions and the record stays the same: on
// sounding, keyed-off and idle channels, with writes of every kind, DAC
// and channel 3 mode writes inside samples, long stretches of only DAC
// and timer writes, music whose writes of one channel each land on any
// clock of a sample (bursts of them among DAC bytes).
TEST(Opn2, OutputSummedByWindowsMatchesThePairs) {
  std::vector<ScriptWrite> (*const scripts[])(u32) = {write_script, dac_script, idle_script, stretch_script,
                                                      music_script};
  for (auto make : scripts) {
    for (u32 type : {(u32)OPN2_CHIP_YM2612, (u32)OPN2_CHIP_YM3438}) {
      OPN2_SetChipType(type);
      const std::vector<ScriptWrite> script = make(0x5A5A + type);
      static opn2_chip chip[2];
      speed.plain = true;
      const std::vector<u32> pairs = pairs_broken(&chip[0], script);
      speed.plain = false;
      for (u32 pos : {0u, 1u, 5u, 6u, 7u, 11u, 12u, 17u, 18u, 19u, 22u, 23u}) {
        std::vector<std::pair<s32, s32>> want, got;
        s16 want_ring[24][2], ring[24][2];
        memset(ring, 0x55, sizeof(ring));
        u32 p = pos;
        s32 l = 0, r = 0;
        for (u32 v : pairs) {
          want_ring[p][0] = (s16)v;
          want_ring[p][1] = (s16)(v >> 16);
          l += (s16)v;
          r += (s16)(v >> 16);
          if (++p == 24) {
            want.push_back({l, r});
            l = r = 0;
            p = 0;
          }
        }
        // the music in runs of up to 300 writes (as many as a long stretch of
        // samples can take)
        play_summed(&chip[1], script, 0x1234 + pos, pos, got, ring, make == music_script ? 300 : 40);
        ASSERT_EQ(want.size(), got.size()) << "type " << type << " position " << pos;
        size_t bad = 0;
        while (bad < want.size() && want[bad] == got[bad]) bad++;
        EXPECT_EQ(bad, want.size()) << "type " << type << " position " << pos << ": first window differing";
        EXPECT_EQ(0, memcmp(want_ring, ring, sizeof(ring))) << "type " << type << " position " << pos;
        EXPECT_EQ(0, memcmp(&chip[0], &chip[1], OPN2_RECORD_SIZE)) << "type " << type << " position " << pos;
      }
    }
  }
  OPN2_SetChipType(OPN2_CHIP_YM3438);
}

// The status record run ahead through a script reads as the chip does
// after the same clocks and writes: status reads at every port among
// DAC, timer and key writes, and reads of what a later clock would give.
// Another given the writes between reads in one call reads the same.
// Long gaps between writes: the status record's timers run over many sample
// ends at once as they do one clock at a time (prescaler phases, counts
// near the overflow, reloads of every period, load waiting).
TEST(Opn2, StatusTimersOverLongGapsMatchClockByClock) {
  struct Case {
    u8 reg_b, ctrl;
    u32 lead; // clocks run one by one before the gap
  };
  const Case cases[] = {{0x00, 0x0A, 0}, {0xFF, 0x0A, 5},  {0xFE, 0x0A, 24 * 7},  {0x80, 0x02, 24 * 300},
                        {0xC3, 0x0F, 1}, {0x10, 0x08, 24}, {0xFF, 0x2A, 24 * 15}, {0x01, 0x00, 3}};
  const u32 gaps[] = {1, 23, 24, 25, 24 * 16 - 1, 24 * 16, 24 * 17 + 5, 24 * 4096 + 11, 24 * 70000 + 7};
  for (const Case &c : cases) {
    for (u32 gap : gaps) {
      static opn2_chip chip;
      OPN2_Reset(&chip);
      opn2_status once, step;
      OPN2_StatusOf(&chip, &once);
      const u8 writes[][2] = {{0x26, c.reg_b}, {0x24, 0x40}, {0x25, 0x01}, {0x27, c.ctrl}};
      for (const auto &w : writes) {
        OPN2_StatusWrite(&once, 0, w[0]);
        OPN2_StatusRun(&once, 1);
        OPN2_StatusWrite(&once, 1, w[1]);
        OPN2_StatusRun(&once, 40);
      }
      for (u32 i = 0; i < c.lead; i++) OPN2_StatusRun(&once, 1);
      step = once;
      OPN2_StatusRun(&once, gap);
      for (u32 i = 0; i < gap; i++) OPN2_StatusRun(&step, 1);
      SCOPED_TRACE(testing::Message() << "reg " << (int)c.reg_b << " ctrl " << (int)c.ctrl << " lead " << c.lead
                                      << " gap " << gap);
      EXPECT_EQ(once.timer_b_cnt, step.timer_b_cnt);
      EXPECT_EQ(once.timer_b_subcnt, step.timer_b_subcnt);
      EXPECT_EQ(once.timer_b_overflow, step.timer_b_overflow);
      EXPECT_EQ(once.timer_b_overflow_flag, step.timer_b_overflow_flag);
      EXPECT_EQ(once.timer_b_load_lock, step.timer_b_load_lock);
      EXPECT_EQ(once.timer_a_cnt, step.timer_a_cnt);
      EXPECT_EQ(once.timer_a_overflow_flag, step.timer_a_overflow_flag);
      EXPECT_EQ(once.cycles, step.cycles);
      EXPECT_EQ(OPN2_StatusRead(&once, 0), OPN2_StatusRead(&step, 0));
    }
  }
}

TEST(Opn2, StatusRecordReadsAsTheChip) {
  std::vector<ScriptWrite> (*const scripts[])(u32) = {write_script, dac_script};
  for (auto make : scripts) {
    for (u32 type : {(u32)OPN2_CHIP_YM2612, (u32)OPN2_CHIP_YM3438}) {
      OPN2_SetChipType(type);
      const std::vector<ScriptWrite> script = make(0x51A7 + type);
      static opn2_chip chip;
      static s16 buf[2 * 32768];
      OPN2_Reset(&chip);
      // batched: the writes between reads in one call; combined: those and
      // the read in one call (the clocks alone when no write came)
      opn2_status s, batched, combined;
      memset(&s, 0, sizeof(s));
      memset(&batched, 0, sizeof(batched));
      memset(&combined, 0, sizeof(combined));
      OPN2_StatusOf(&chip, &s);
      OPN2_StatusOf(&chip, &batched);
      OPN2_StatusOf(&chip, &combined);
      std::vector<opn2_write> batch;
      u32 clock = 1000, from = 0; // batched's clock, counted from 1000
      Rng r{0x7777u + type};
      size_t reads = 0, differ = 0;
      for (const ScriptWrite &w : script) {
        // a read somewhere in the gap, then the rest of it
        const u32 at = w.gap ? r.below(w.gap + 1) : 0;
        OPN2_Run(&chip, at, buf);
        OPN2_StatusRun(&s, at);
        clock += at;
        if (r.below(3) == 0) {
          const u32 port = r.below(4), later = r.below(100);
          const u32 got_combined = batch.empty() ? OPN2_StatusPassRead(&combined, clock - 1000 - from, port)
                                                 : OPN2_StatusRunRead(&combined, batch.data(), (u32)batch.size(), 1000,
                                                                      from, clock - 1000, port);
          OPN2_StatusRunWrites(&batched, batch.data(), (u32)batch.size(), 1000, from, clock - 1000);
          batch.clear();
          from = clock - 1000;
          u8 want_after = 0, got_after = 0;
          u32 want_change = 0, got_change = 0;
          const bool want_ok = OPN2_ReadAfter(&chip, port, later, &want_after, &want_change);
          const bool got_ok = OPN2_StatusReadAfter(&s, port, later, &got_after, &got_change);
          const u32 want = OPN2_Read(&chip, port), got = OPN2_StatusRead(&s, port);
          const u32 got_batched = OPN2_StatusRead(&batched, port);
          reads++;
          if (want != got || want != got_batched || want != got_combined || want_ok != got_ok ||
              (want_ok && (want_after != got_after || want_change != got_change)))
            differ++;
        }
        OPN2_Run(&chip, w.gap - at, buf);
        OPN2_StatusRun(&s, w.gap - at);
        clock += w.gap - at;
        OPN2_Write(&chip, w.port, w.data);
        OPN2_StatusWrite(&s, w.port, w.data);
        batch.push_back({clock, w.port, w.data});
      }
      EXPECT_GT(reads, 1000u);
      EXPECT_EQ(differ, 0u) << "type " << type << " of " << reads << " reads";
      // and both records left the same
      OPN2_StatusRunWrites(&batched, batch.data(), (u32)batch.size(), 1000, from, clock - 1000);
      OPN2_StatusRunWrites(&combined, batch.data(), (u32)batch.size(), 1000, from, clock - 1000);
      EXPECT_EQ(0, memcmp(&s, &batched, sizeof(s))) << "type " << type;
      EXPECT_EQ(0, memcmp(&s, &combined, sizeof(s))) << "type " << type;
    }
  }
  OPN2_SetChipType(OPN2_CHIP_YM3438);
}

// The flat code fetch (8 KB seen at every 8 KB, as the Mega Drive's sound
// RAM) and the data reads straight from the read map, against the same
// memory reached through the handlers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "z80/z80.h"
#include "files.h"

namespace {

struct access {
  char kind;
  unsigned addr, value;
  u32 time;
  bool operator==(const access &o) const {
    return kind == o.kind && addr == o.addr && value == o.value && time == o.time;
  }
};

u8 ram[0x2000];    // the code, seen at every 8 KB
u8 apart[0x10000]; // data memory when it is not the code's
bool data_in_ram;  // data reads and writes reach the code's 8 KB
u8 port_counter;

bool low_in_ram;    // below 0x4000 the code's 8 KB, unlogged (the Mega Drive's map)
unsigned low_calls; // handler calls below 0x4000
std::vector<access> log_;

// A chip behind 0x4000-0x5FFF (the Mega Drive's FM), four ports seen over
// and over: a read gives the port's last byte mixed with the time. Two of
// them, so that a run can put the other in place halfway.
bool chip_window;          // the handlers hand that window to the chip
unsigned window_calls;     // handler calls inside the window
unsigned chip_wrong_times; // chip calls at a time other than the record's (through the handlers)
u8 chip_regs[4];
unsigned chip_access(char kind, unsigned cycles, unsigned port, unsigned v) {
  if (cycles != Z80.cycle_count) chip_wrong_times++;
  if (kind == 'R' || kind == 'S') v = (u8)(chip_regs[port] ^ (cycles >> 4) ^ (kind == 'S' ? 0xA5 : 0));
  if (kind == 'W' || kind == 'T') chip_regs[port] = (u8)(v + (kind == 'T'));
  log_.push_back({kind, port, v, cycles});
  return v;
}
unsigned chip_read(unsigned cycles, unsigned port) { return chip_access('R', cycles, port, 0); }
void chip_write(unsigned cycles, unsigned port, unsigned v) { chip_access('W', cycles, port, v); }
unsigned chip_read_other(unsigned cycles, unsigned port) { return chip_access('S', cycles, port, 0); }
void chip_write_other(unsigned cycles, unsigned port, unsigned v) { chip_access('T', cycles, port, v); }
unsigned (*chip_rd)(unsigned, unsigned);
void (*chip_wr)(unsigned, unsigned, unsigned);
bool in_window(unsigned a) { return chip_window && (a & 0xE000) == 0x4000; }

// A bank window at 0x8000-0xFFFF (the Mega Drive's onto the 68000 bus):
// each access waits (37 or 48 clocks by address) and so does another
// processor; the upper half takes a handler of its own (logged), the
// lower one reads plain memory (counted, not logged).
bool bank_window;
u32 other_wait;         // the other processor's waits
unsigned bank_plain;    // lower-half reads through the handlers
unsigned bank_straight; // lower-half reads past them
bool in_bank(unsigned a) { return bank_window && (a & 0x8000); }
bool bank_own_handler(unsigned a) { return (a & 0xC000) == 0xC000; }
u32 bank_wait(unsigned a) { return (a & 0x1000) ? 37 : 48; }
unsigned bank_read(unsigned a) {
  if (bank_own_handler(a)) return Z80_BANK_HANDLER;
  bank_straight++;
  other_wait += bank_wait(a);
  return apart[a & 0xFFFF] | bank_wait(a) << 8;
}

u8 &cell(unsigned a) {
  if (low_in_ram && (a & 0xFFFF) < 0x4000) return ram[a & 0x1FFF];
  return data_in_ram ? ram[a & 0x1FFF] : apart[a & 0xFFFF];
}
void note(char kind, unsigned a, unsigned v) {
  if (low_in_ram && (a & 0xFFFF) < 0x4000)
    low_calls++;
  else
    log_.push_back({kind, a, v, Z80.cycle_count});
}
unsigned char rd(unsigned int a) {
  if (in_window(a)) {
    window_calls++;
    return (u8)chip_rd(Z80.cycle_count, a & 3);
  }
  if (in_bank(a)) {
    Z80.cycle_count += bank_wait(a);
    other_wait += bank_wait(a);
    if (!bank_own_handler(a)) {
      bank_plain++;
      return cell(a);
    }
  }
  note('r', a, cell(a));
  return cell(a);
}
void wr(unsigned int a, unsigned char v) {
  if (in_window(a)) {
    window_calls++;
    chip_wr(Z80.cycle_count, a & 3, v);
    return;
  }
  if (in_bank(a)) {
    Z80.cycle_count += bank_wait(a);
    other_wait += bank_wait(a);
  }
  note('w', a, v);
  cell(a) = v;
}
unsigned char rd_other(unsigned int a) { return rd(a); }
unsigned char in(unsigned int p) {
  u8 v = (u8)(p ^ port_counter++);
  log_.push_back({'i', p, v, Z80.cycle_count});
  return v;
}
void out(unsigned int p, unsigned char v) { log_.push_back({'o', p, v, Z80.cycle_count}); }
int ack(int) { return -1; }

// How the run is set up: the read map alone, the flat code, or the flat
// code with its handlers declared flat below 0x4000 (and, with another
// reader installed, the declaration no longer in force).
// The read map alone with its reader declared to read nothing else (and,
// with another reader installed, that declaration no longer in force).
enum setup { PAGED, FLAT, FLAT_DATA_DECLARED, DECLARED_OTHER_READER, MAP_DATA_DECLARED, MAP_DECLARED_OTHER };

void start(const std::vector<u8> &program, setup how) {
  memset(ram, 0, sizeof(ram));
  memset(apart, 0, sizeof(apart));
  memcpy(ram, program.data(), program.size());
  port_counter = 0;
  low_calls = 0;
  window_calls = 0;
  chip_wrong_times = 0;
  other_wait = bank_plain = bank_straight = 0;
  memset(chip_regs, 0, sizeof(chip_regs));
  chip_rd = chip_read;
  chip_wr = chip_write;
  log_.clear();
  for (int i = 0; i < 64; i++) z80_readmap[i] = ram + (i & 7) * 0x400;
  z80_init(nullptr, ack);
  if (how == FLAT || how == FLAT_DATA_DECLARED || how == DECLARED_OTHER_READER) z80_set_flat_code(ram);
  if (how == FLAT_DATA_DECLARED || how == DECLARED_OTHER_READER) z80_set_flat_data(rd, wr);
  if (how >= MAP_DATA_DECLARED) z80_set_map_data(rd);
  z80_readmem = (how == DECLARED_OTHER_READER || how == MAP_DECLARED_OTHER) ? rd_other : rd;
  z80_writemem = wr;
  z80_readport = in;
  z80_writeport = out;
  z80_reset();
  Z80.cycle_count = 0;
}

// Runs slices with the interrupt line raised now and then; returns the
// save image at the end.
std::vector<u8> run_slices() {
  for (int s = 0; s < 400; s++) {
    z80_set_irq_line(s % 5 == 0);
    z80_run(Z80.cycle_count + 20000 + 37 * (s % 11));
  }
  std::vector<u8> image(Z80_STATE_BLOCK_SIZE);
  z80_state_save(image.data());
  return image;
}

TEST(Z80FlatCode, RunsAsTheReadMapDoes) {
  std::vector<u8> program = support::read_bytes(Z80_BENCH_PROGRAM);
  ASSERT_FALSE(program.empty()) << Z80_BENCH_PROGRAM;
  ASSERT_LE(program.size(), sizeof(ram));
  struct mode_case {
    const char *name;
    bool data_in_ram, low_in_ram;
    setup how;
    bool fewer_low_calls; // the run reaches the low 16 KB past the handlers
    bool fewer_reads;     // the run reads the map past the reader
  } cases[] = {
      {"data apart", false, false, FLAT, false, false},
      {"data in the code's RAM (the program rewrites itself)", true, false, FLAT, false, false},
      {"low data straight, data apart above", false, true, FLAT_DATA_DECLARED, true, false},
      {"low data straight, the code's RAM above", true, true, FLAT_DATA_DECLARED, true, false},
      {"declared, but another reader installed", false, true, DECLARED_OTHER_READER, false, false},
      {"data reads through the read map", true, false, MAP_DATA_DECLARED, false, true},
      {"map reads declared, but another reader installed", true, false, MAP_DECLARED_OTHER, false, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    data_in_ram = c.data_in_ram;
    low_in_ram = c.low_in_ram;
    start(program, PAGED);
    std::vector<u8> paged_image = run_slices();
    std::vector<access> paged_log = log_;
    std::vector<u8> paged_ram(ram, ram + sizeof(ram));
    unsigned paged_low_calls = low_calls;

    start(program, c.how);
    std::vector<u8> flat_image = run_slices();
    EXPECT_GT(paged_log.size(), 30000u);
    if (c.fewer_reads) {
      // the same run, with most reads no longer calling the reader
      auto reads = [](const std::vector<access> &l) {
        return (size_t)std::count_if(l.begin(), l.end(), [](const access &a) { return a.kind == 'r'; });
      };
      size_t paged_reads = reads(paged_log);
      EXPECT_LT(reads(log_) + 5000, paged_reads); // (the prefixed forms still call it)
      auto others = [](std::vector<access> l) {
        l.erase(std::remove_if(l.begin(), l.end(), [](const access &a) { return a.kind == 'r'; }), l.end());
        return l;
      };
      EXPECT_TRUE(others(log_) == others(paged_log));
    } else {
      EXPECT_TRUE(log_ == paged_log);
    }
    EXPECT_EQ(flat_image, paged_image);
    EXPECT_EQ(memcmp(ram, paged_ram.data(), sizeof(ram)), 0);
    if (c.low_in_ram) {
      EXPECT_GT(paged_low_calls, 5000u);
      if (c.fewer_low_calls)
        EXPECT_LT(low_calls, paged_low_calls / 2);
      else
        EXPECT_EQ(low_calls, paged_low_calls);
    }
  }
}

// The chip's window reached past the handlers gives the run the handlers
// give: the same accesses at the same times (the handlers' calls at the
// time the record holds), in the same order, through
// the chip functions in place at each access (the other one put in place
// halfway), the same registers and memory.
TEST(Z80FlatCode, ReachesTheChipAsItsHandlersDo) {
  std::vector<u8> program = support::read_bytes(Z80_CHIP_PROGRAM);
  ASSERT_FALSE(program.empty()) << Z80_CHIP_PROGRAM;
  ASSERT_LE(program.size(), sizeof(ram));
  data_in_ram = false;
  low_in_ram = true;
  chip_window = true;
  auto run = [] {
    for (int s = 0; s < 200; s++) {
      if (s == 100) {
        chip_rd = chip_read_other;
        chip_wr = chip_write_other;
      }
      z80_run(Z80.cycle_count + 20000 + 37 * (s % 11));
    }
    std::vector<u8> image(Z80_STATE_BLOCK_SIZE);
    z80_state_save(image.data());
    return image;
  };
  start(program, PAGED);
  std::vector<u8> handled_image = run();
  std::vector<access> handled_log = log_;
  std::vector<u8> handled_ram(ram, ram + sizeof(ram));
  unsigned handled_calls = window_calls;
  EXPECT_EQ(chip_wrong_times, 0u);

  start(program, FLAT_DATA_DECLARED);
  z80_set_flat_chip(&chip_rd, &chip_wr);
  std::vector<u8> straight_image = run();
  chip_window = false;

  EXPECT_GT(handled_calls, 10000u);
  EXPECT_EQ(window_calls, 0u); // every access the program makes there goes straight
  // (straight calls take the time as it stands in the run, which the record
  // need not hold meanwhile: the log's times show it is the handlers' time)
  for (char kind : {'R', 'W', 'S', 'T'})
    EXPECT_GT(std::count_if(handled_log.begin(), handled_log.end(), [kind](const access &a) { return a.kind == kind; }),
              1000)
        << kind;
  EXPECT_TRUE(log_ == handled_log);
  EXPECT_EQ(straight_image, handled_image);
  EXPECT_EQ(memcmp(ram, handled_ram.data(), sizeof(ram)), 0);
}

// The bank window's reads past the handlers give the run the handlers
// give: the same accesses at the same times (each read's wait in the
// processor's time as the handlers add it), the other processor's waits,
// registers and memory; the reads the window's own handler takes still go
// through the handlers.
TEST(Z80FlatCode, ReadsTheBankWindowAsItsHandlersDo) {
  std::vector<u8> program = support::read_bytes(Z80_BANK_PROGRAM);
  ASSERT_FALSE(program.empty()) << Z80_BANK_PROGRAM;
  ASSERT_LE(program.size(), sizeof(ram));
  data_in_ram = false;
  low_in_ram = true;
  bank_window = true;
  auto run = [&](setup how, bool straight) {
    start(program, how);
    if (straight) z80_set_flat_bank(bank_read);
    for (unsigned a = 0x4000; a < 0x10000; a++) apart[a] = (u8)(a * 7 + (a >> 8));
    for (int s = 0; s < 300; s++) z80_run(Z80.cycle_count + 20000 + 37 * (s % 11));
    std::vector<u8> image(Z80_STATE_BLOCK_SIZE);
    z80_state_save(image.data());
    return image;
  };
  std::vector<u8> handled_image = run(PAGED, false);
  std::vector<access> handled_log = log_;
  std::vector<u8> handled_apart(apart, apart + sizeof(apart));
  const u32 handled_wait = other_wait;
  const unsigned handled_plain = bank_plain;

  struct mode_case {
    const char *name;
    setup how;
    bool straight; // the lower half's reads mostly past the handlers
  } cases[] = {
      {"flat data with the window declared", FLAT_DATA_DECLARED, true},
      {"declared, but another reader installed", DECLARED_OTHER_READER, false},
      {"the flat data without the window", FLAT_DATA_DECLARED, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> image = run(c.how, c.how == FLAT_DATA_DECLARED && c.straight);
    EXPECT_GT(handled_plain, 5000u);
    EXPECT_GT(handled_log.size(), 5000u);
    if (c.straight) {
      EXPECT_GT(bank_straight, handled_plain * 3 / 4); // (the prefixed forms still call the handlers)
      EXPECT_EQ(bank_straight + bank_plain, handled_plain);
    } else {
      EXPECT_EQ(bank_straight, 0u);
    }
    EXPECT_TRUE(log_ == handled_log);
    EXPECT_EQ(other_wait, handled_wait);
    EXPECT_EQ(image, handled_image);
    EXPECT_EQ(memcmp(apart, handled_apart.data(), sizeof(apart)), 0);
  }
  bank_window = false;
}

// Another memory mapped over the whole read map (a machine change) is
// fetched from, not the flat code left from before; so after z80_init.
TEST(Z80FlatCode, EndsWhenTheReadMapIsRewrittenOrTheProcessorInitialised) {
  static u8 other[0x10000];
  for (int init = 0; init < 2; init++) {
    SCOPED_TRACE(init ? "after z80_init" : "map rewritten");
    data_in_ram = false;
    low_in_ram = false;
    start({0x3E, 0x11, 0x76}, FLAT); // LD A,0x11 / HALT in the flat code
    memset(other, 0, sizeof(other));
    other[0] = 0x3E; // LD A,0x22 / HALT in the other memory
    other[1] = 0x22;
    other[2] = 0x76;
    if (init) {
      z80_init(nullptr, ack);
      z80_reset();
      Z80.cycle_count = 0;
    }
    for (int i = 0; i < 64; i++) z80_readmap[i] = other + i * 0x400;
    z80_run(200);
    EXPECT_EQ(Z80.af.b.hi, 0x22);
    EXPECT_EQ(Z80.halted, 1);
  }
}

} // namespace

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
  note('r', a, cell(a));
  return cell(a);
}
void wr(unsigned int a, unsigned char v) {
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

// A port poll's kept pass taken up again by the next run where the last
// one ended inside it: runs of every length, and a save image loaded in
// the middle of a pass with the same place and time but another register,
// run as without the skip.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/speed.h"
#include "z80/z80.h"
#include "files.h"

namespace {

u8 rom[0x4000]; // code and the pass's data, read through the map
u8 ram[0x4000]; // what the program writes, through the write map
u32 flag_at;    // when the status port's flag comes up
unsigned port_reads;

unsigned char status_at(u32 t) { return t < flag_at ? 0x00 : 0x80; }
unsigned char in(unsigned int port) {
  port_reads++;
  return (port & 0xFF) == 0xBF ? status_at(Z80.cycle_count) : 0xFF;
}
void out(unsigned int, unsigned char) {}
bool steady(unsigned int port, u32 t, u8 *v, u32 *until) {
  if ((port & 0xFF) != 0xBF) return false;
  *v = status_at(t);
  *until = t < flag_at ? flag_at : UINT32_MAX;
  return true;
}
unsigned char rd(unsigned int a) { return z80_readmap[(a >> 10) & 63][a & 0x3FF]; }
void wr(unsigned int a, unsigned char v) { z80_writemap[(a >> 10) & 63][a & 0x3FF] = v; }

void start(const std::vector<u8> &program) {
  memset(rom, 0, sizeof(rom));
  memset(ram, 0, sizeof(ram));
  memcpy(rom, program.data(), program.size());
  z80_init(nullptr, nullptr);
  for (int i = 0; i < 64; i++) {
    z80_readmap[i] = (i < 12 ? rom : ram) + (i & 15) * 0x400;
    z80_writemap[i] = ram + (i & 15) * 0x400;
  }
  z80_readmem = rd;
  z80_writemem = wr;
  z80_set_map_data(rd);
  z80_readport = in;
  z80_writeport = out;
  z80_set_port_poll_hook(in, steady);
  z80_set_plain_writes(nullptr, 0);
  z80_reset();
  Z80.cycle_count = 0;
  port_reads = 0;
}

std::vector<u8> image() {
  std::vector<u8> s(Z80_STATE_BLOCK_SIZE);
  z80_state_save(s.data());
  return s;
}

struct outcome {
  std::vector<std::vector<u8>> images; // after every run
  u8 stored[3];
  unsigned reads;
};

// Runs of `slice` master clocks up to past the flag; with `load_at`, the
// image after that run is loaded again with B changed (the pass stands
// where it stood, at the same time).
outcome run(const std::vector<u8> &program, bool plain, u32 slice, int load_at) {
  speed.plain = plain;
  start(program);
  flag_at = 400000;
  outcome o;
  for (int n = 0; Z80.cycle_count < flag_at + 20000; n++) {
    z80_run(Z80.cycle_count + slice);
    if (n == load_at) {
      std::vector<u8> s = image();
      s[3 * 4 + 1] ^= 0x02; // B, the high byte of BC (the fourth pair)
      z80_state_load(s.data());
    }
    o.images.push_back(image());
  }
  memcpy(o.stored, ram + 0x3000, 3);
  o.reads = port_reads;
  speed.plain = false;
  return o;
}

TEST(PortPollResume, RunsEndingInsideThePassAsWithoutTheSkip) {
  const std::vector<u8> program = support::read_bytes(Z80_PORT_RESUME_PROGRAM);
  ASSERT_FALSE(program.empty());
  // slices of many lengths end at every place of the pass
  for (u32 slice : {3420u, 3421u, 1000u, 777u, 228u * 15u + 8u}) {
    for (int load_at : {-1, 5, 40}) {
      SCOPED_TRACE(testing::Message() << "slice " << slice << ", load after run " << load_at);
      const outcome plain = run(program, true, slice, load_at);
      const outcome fast = run(program, false, slice, load_at);
      ASSERT_EQ(plain.images.size(), fast.images.size());
      for (size_t i = 0; i < plain.images.size(); i++) ASSERT_EQ(plain.images[i], fast.images[i]) << "after run " << i;
      // the flag seen, B as the run left it, E worked out with that B
      const u8 b = load_at < 0 ? 7 : 5;
      EXPECT_EQ(fast.stored[0], 0x80);
      EXPECT_EQ(fast.stored[1], b);
      EXPECT_EQ(fast.stored[2], (u8)(0x31 + b));
      // the skip did its work
      EXPECT_LT(fast.reads * 4, plain.reads) << fast.reads << " of " << plain.reads;
    }
  }
}

} // namespace

// The port-poll skip: an assembled program waiting on the VDP's status and
// line counter in several loop shapes runs the same with the skip on and
// off (every frame's picture, save image and RAM), on the consoles whose
// port readers have the skip, with a state loaded in the middle, and reads
// the ports far fewer times with it on.
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "core/memz80.h"
#include "core/speed.h"
#include "core/system.h"
#include "host/libretro_host.h"
#include "z80/z80.h"
#include "e2e_host.h"
#include "files.h"
#include "fnv.h"

namespace {

using Bytes = std::vector<unsigned char>;

unsigned char (*inner_reader)(unsigned int port);
u32 port_reads;

// The machine's reader, counted; the skip is told it is that reader.
unsigned char counted_read(unsigned int port) {
  port_reads++;
  return inner_reader(port);
}

struct run_record {
  std::vector<uint64_t> pictures, states;
  Bytes ram;
  u32 reads = 0;
};

const int FRAMES = 40, LOAD_AT = 17;

uint64_t hash_of(const void *p, size_t n) {
  Fnv f;
  f.add(p, n);
  return f.h;
}

Bytes save_state() {
  Bytes s(retro_serialize_size());
  EXPECT_TRUE(retro_serialize(s.data(), s.size()));
  return s;
}

// Runs the program FRAMES frames (with `reload`, the state of frame
// LOAD_AT is loaded again after it and the run goes on from there).
run_record run(const char *file, const char *hw, bool plain, bool reload) {
  run_record r;
  speed.plain = plain;
  e2e::begin("vantrel_poll_");
  if (hw) e2e::host().options["vantrel_system_hw"] = hw;
  Bytes program = support::read_bytes(SMS_POLL_PROGRAM);
  EXPECT_FALSE(program.empty());
  EXPECT_TRUE(e2e::load(e2e::write_file(file, program)));
  inner_reader = z80_readport;
  z80_readport = counted_read;
  z80_set_port_poll_hook(counted_read, z80_vdp_port_poll);
  port_reads = 0;
  Bytes kept;
  for (int f = 1; f <= FRAMES; f++) {
    e2e::run_frames(1);
    const std::vector<uint16_t> &pic = e2e::host().frame;
    r.pictures.push_back(hash_of(pic.data(), pic.size() * 2));
    Bytes s = save_state();
    r.states.push_back(hash_of(s.data(), s.size()));
    if (f == LOAD_AT) kept = s;
  }
  r.reads = port_reads;
  if (reload) {
    EXPECT_TRUE(retro_unserialize(kept.data(), kept.size()));
    for (int f = LOAD_AT + 1; f <= FRAMES; f++) {
      e2e::run_frames(1);
      Bytes s = save_state();
      EXPECT_EQ(hash_of(s.data(), s.size()), r.states[f - 1]) << "frame " << f << " after the load";
    }
  }
  r.ram.assign(e2e::system_ram(), e2e::system_ram() + 0x40);
  e2e::finish();
  speed.plain = false;
  return r;
}

struct poll_case {
  const char *name, *file, *hw;
};

TEST(PortPollSkip, SameAsThePlainRun) {
  const poll_case cases[] = {
      {"master system", "poll.sms", nullptr},
      {"game gear", "poll.gg", nullptr},
      {"mark III", "poll.sms", "mark-III"},
  };
  for (const poll_case &c : cases) {
    SCOPED_TRACE(c.name);
    run_record plain = run(c.file, c.hw, true, false);
    run_record fast = run(c.file, c.hw, false, true);
    // what the program finds: rounds gone by, the frame flag with the low
    // status bits of Mode 4 (the sprite flags of the first frame besides),
    // the line the wait left on, frame interrupts
    EXPECT_GE(plain.ram[0], 4);
    EXPECT_EQ(plain.ram[1] & 0x9F, 0x9F);
    EXPECT_EQ(plain.ram[4], 0x60);
    EXPECT_GE(plain.ram[0x20], plain.ram[0]);
    EXPECT_EQ(plain.ram, fast.ram);
    for (int f = 0; f < FRAMES; f++) {
      EXPECT_EQ(plain.pictures[f], fast.pictures[f]) << "picture of frame " << f + 1;
      EXPECT_EQ(plain.states[f], fast.states[f]) << "state after frame " << f + 1;
    }
    // the skip did its work: most passes never read the port (the
    // counting loop's all do)
    EXPECT_LT(fast.reads * 2, plain.reads) << fast.reads << " of " << plain.reads;
  }
}

} // namespace

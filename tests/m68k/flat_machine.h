// Flat 16 MB memory map for driving the 68000 cores from tests.
#pragma once
#include "m68k/m68k.h"
#include <string>
#include <vector>

struct flat_machine {
  static u8 *mem; // host-order words, shared by both instances

  // Maps all 256 banks of the instance directly onto mem, clears memory and
  // the record's state, loads the flat binary at address 0 and resets.
  static void boot(m68k_cpu_state &cpu, const std::string &program);
  static void map_direct(m68k_cpu_state &cpu);
  static void load(const std::string &program);

  static u32 word(u32 a);
  static u32 byte(u32 a);
  static u32 lng(u32 a) { return (word(a) << 16) | word(a + 2); }
  static void set_word(u32 a, u32 v);
  static void set_long(u32 a, u32 v) {
    set_word(a, v >> 16);
    set_word(a + 2, v);
  }
};

// Interrupt acknowledges seen by the tests (level, in call order).
extern std::vector<int> vdp_acks;
extern std::vector<int> scd_acks;

#define PROGRAM(name) (std::string(M68K_TEST_BIN_DIR) + "/" name ".bin")

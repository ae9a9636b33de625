// Handler names of both 68000 instances: every table entry is a function
// named after its instruction, size and addressing form.
#include "m68k/m68k.h"
#include <gtest/gtest.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace m68k_main {
// The variadic parameter swallows the other arguments of each list entry, so one included list can
// yield prototypes here and table rows below. Each expansion needs its own definition, hence the
// #undef after the include.
#define M68K_OP(name, ...) void name(void);
#include "m68k_ops.inc"
#undef M68K_OP
} // namespace m68k_main
namespace m68k_sub {
#define M68K_OP(name, ...) void name(void);
#include "m68k_ops.inc"
#undef M68K_OP
} // namespace m68k_sub

namespace {

typedef void (*op_fn)(void);
struct named_handler {
  const char *name;
  op_fn main, sub;
};
// The string and both pointers of a row come from the same macro argument, so a name cannot drift
// from its functions.
const named_handler all_handlers[] = {
#define M68K_OP(name, ...) {#name, m68k_main::name, m68k_sub::name},
#include "m68k_ops.inc"
#undef M68K_OP
};

// Keyed by function address: two rows sharing one function would collapse into one key, with the
// later name kept, and the size check on the result would fail.
std::map<op_fn, std::string> names_of(bool sub) {
  std::map<op_fn, std::string> names;
  for (const named_handler &h : all_handlers) names[sub ? h.sub : h.main] = h.name;
  return names;
}

bool follows_scheme(const std::string &n) {
  // A string shorter than the prefix already fails the compare, so substr(8) below has at least
  // one character to work on.
  if (n.compare(0, 8, "m68k_op_") != 0 || n.size() == 8) return false;
  for (char c : n.substr(8))
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return n.back() != '_';
}

TEST(M68kNames, EveryTableEntryIsANamedHandler) {
  EXPECT_EQ(sizeof all_handlers / sizeof all_handlers[0], 1701u);
  std::set<std::string> names;
  for (const named_handler &h : all_handlers) {
    EXPECT_TRUE(follows_scheme(h.name)) << h.name;
    EXPECT_TRUE(names.insert(h.name).second) << h.name;
    EXPECT_NE(h.main, h.sub) << h.name;
  }
  for (bool sub : {false, true}) {
    std::map<op_fn, std::string> known = names_of(sub);
    EXPECT_EQ(known.size(), 1701u);
    auto table = sub ? s68ki_instruction_jump_table : m68ki_instruction_jump_table;
    std::set<op_fn> used;
    for (int op = 0; op < 65536; op++) {
      ASSERT_TRUE(known.count(table[op])) << std::hex << op;
      used.insert(table[op]);
    }
    // Every table entry was found in the list above, so 1701 distinct ones mean that each listed
    // handler is reached by at least one opcode.
    EXPECT_EQ(used.size(), 1701u);
  }
}

// Assembled instructions, each with the handler its opcode word must reach
// in both instances.
TEST(M68kNames, AssembledInstructionsReachTheirHandlers) {
  FILE *f = fopen(M68K_TEST_BIN_DIR "/handler_names.bin", "rb");
  ASSERT_NE(f, nullptr);
  std::vector<unsigned char> bin(1 << 16);
  bin.resize(fread(bin.data(), 1, bin.size(), f));
  fclose(f);
  ASSERT_EQ(bin.size() % 64, 0u);
  ASSERT_GE(bin.size() / 64, 100u);
  std::map<op_fn, std::string> main_names = names_of(false), sub_names = names_of(true);
  for (size_t r = 0; r < bin.size(); r += 64) {
    // A record is 64 bytes: the opcode word high byte first (0x4E, 0x73 gives 0x4E73), and the
    // handler name from byte 16.
    int op = bin[r] << 8 | bin[r + 1];
    const char *want = reinterpret_cast<const char *>(&bin[r + 16]);
    // The name has 64 - 16 = 48 bytes, so a length below 48 proves that its terminator lies inside
    // the record before it is read as a string.
    ASSERT_LT(strnlen(want, 48), 48u);
    // Indexing with an unlisted handler inserts an empty name, which then shows up as a mismatch.
    EXPECT_EQ(main_names[m68ki_instruction_jump_table[op]], want) << std::hex << op;
    EXPECT_EQ(sub_names[s68ki_instruction_jump_table[op]], want) << std::hex << op;
  }
}

TEST(M68kNames, FunctionsOfTheNamesAreTheTableEntries) {
  struct {
    int op;
    op_fn main, sub;
  } rows[] = {
      {0x4AD0, m68k_main::m68k_op_tas_8_ai, m68k_sub::m68k_op_tas_8_ai},
      {0x4ADF, m68k_main::m68k_op_tas_8_pi7, m68k_sub::m68k_op_tas_8_pi7},
      {0x51C9, m68k_main::m68k_op_dbf_16, m68k_sub::m68k_op_dbf_16},
      {0x4E73, m68k_main::m68k_op_rte_32, m68k_sub::m68k_op_rte_32},
      {0x4AFC, m68k_main::m68k_op_illegal, m68k_sub::m68k_op_illegal},
      {0xA000, m68k_main::m68k_op_1010, m68k_sub::m68k_op_1010},
      {0xFFFF, m68k_main::m68k_op_1111, m68k_sub::m68k_op_1111},
      {0x4E76, m68k_main::m68k_op_trapv, m68k_sub::m68k_op_trapv},
      {0x7E80, m68k_main::m68k_op_moveq_32, m68k_sub::m68k_op_moveq_32},
  };
  for (auto &r : rows) {
    EXPECT_EQ(m68ki_instruction_jump_table[r.op], r.main) << std::hex << r.op;
    EXPECT_EQ(s68ki_instruction_jump_table[r.op], r.sub) << std::hex << r.op;
  }
}

} // namespace

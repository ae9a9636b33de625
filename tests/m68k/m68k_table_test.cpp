// Opcode map and cost tables of both 68000 instances.
#include "m68k/m68k.h"
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace {

// Each int is how many of the 65536 opcodes share one sample opcode's handler, the sample
// included. The order of the members matters, because count() fills them by position.
struct map_counts {
  size_t distinct;
  int illegal, line_a, line_f, moveq;
};

// Groups opcodes by handler address, so two opcodes count together only when their entries hold
// the same pointer. The table must have 65536 entries.
map_counts count(void (**table)(void)) {
  std::map<void (*)(void), int> uses;
  for (int op = 0; op < 65536; op++) uses[table[op]]++;
  // The loop has already inserted all four sample handlers, so these lookups add no keys and the
  // size stays right.
  return {uses.size(), uses[table[0x4AFC]], uses[table[0xA000]], uses[table[0xF000]], uses[table[0x7000]]};
}

TEST(M68kTables, OpcodeMapCounts) {
  for (auto table : {m68ki_instruction_jump_table, s68ki_instruction_jump_table}) {
    map_counts c = count(table);
    EXPECT_EQ(c.distinct, 1701u);
    EXPECT_EQ(c.illegal, 11529);
    // One whole top nibble, 0xA000 to 0xAFFF, is 4096 opcodes.
    EXPECT_EQ(c.line_a, 4096);
    EXPECT_EQ(c.line_f, 4096);
    // 8 registers times 256 immediate bytes; the other half of the 0x7000 block has bit 8 set.
    EXPECT_EQ(c.moveq, 2048);
  }
  auto t = m68ki_instruction_jump_table;
  // 68010 encodings and MOVEQ with bit 8 set are illegal
  for (int op : {0x42C0, 0x4E74, 0x4E7A, 0x4848, 0x49C0, 0x7100, 0x71FF, 0x4AFC, 0x4180 | 0x08, 0x0C3C})
    EXPECT_EQ(t[op], t[0x4AFC]) << std::hex << op;
  // the two instances have their own handlers
  EXPECT_NE(m68ki_instruction_jump_table[0x4E71], s68ki_instruction_jump_table[0x4E71]);
}

TEST(M68kTables, BaseCosts) {
  // clang-format off
  struct { int op, cycles; } rows[] = {
    {0x1200, 4}, {0x3010, 8}, {0x22D8, 20}, {0x23F9, 36}, {0xD280, 8}, {0xD290, 14}, {0x4E71, 4},
    {0x4E75, 16}, {0x4E73, 20}, {0x4E90, 16}, {0x6002, 10}, {0x6602, 10}, {0x51C8, 12}, {0xE348, 6},
    {0x4CDF, 12}, {0xC2C0, 0}, {0x82D0, 4}, {0x4E70, 0}, {0x4E72, 4}, {0x4E40, 4}, {0xA000, 4},
    {0x4AFC, 4}, {0x4AFD, 0}, {0xF000, 4},
    // MOVE family
    {0x23E8, 32}, {0x1320, 14}, {0x3100, 8}, {0x2100, 12}, {0x21BC, 26}, {0x40E0, 14}, {0x44E0, 18},
    // ADD/SUB, logic, compare
    {0x5048, 4}, {0x5148, 8}, {0x5088, 8}, {0x0690, 28}, {0x06B9, 36}, {0x0280, 14}, {0x0080, 16},
    {0x0A80, 16}, {0xB180, 8}, {0x0C80, 14}, {0xB388, 20}, {0xD1C8, 8}, {0xD1FC, 16}, {0xD5B0, 26},
    // tables of the bit, shift, TAS, MOVEM and privileged families
    {0x0300, 6}, {0x0B3C, 10}, {0x0880, 14}, {0x01C0, 8}, {0x4AD0, 18}, {0x4AF9, 26}, {0xE0D0, 12},
    {0xE7F9, 20}, {0x48E0, 8}, {0x4CFB, 18}, {0x46C0, 12}, {0x46F9, 24}, {0x027C, 20}, {0x003C, 20},
    {0x0188, 16}, {0x01C8, 24}, {0xC100, 6}, {0xC108, 18}, {0x4800, 6}, {0x4180, 10}, {0x41FA, 8},
    {0x487A, 16}, {0x4EFB, 14}, {0x56C0, 4}, {0x50C0, 6}, {0x57F9, 20}, {0x4E50, 16}, {0x4E58, 12},
    {0x4E60, 4}, {0x4E76, 4}, {0x4E77, 20},
  };
  // clang-format on
  for (auto &r : rows) {
    // Rows hold plain 68000 cycles, while the tables hold them scaled: a nop's 4 becomes 28 here
    // and 16 in the s68k table.
    EXPECT_EQ(m68ki_cycles[r.op], r.cycles * 7) << std::hex << r.op;
    EXPECT_EQ(s68ki_cycles[r.op], r.cycles * 4) << std::hex << r.op;
  }
  // A remainder would be lost without notice wherever a cost is divided by 7 to get back the base
  // cycles.
  for (int op = 0; op < 65536; op++) ASSERT_EQ(m68ki_cycles[op] % 7, 0) << op;
}

// Number of opcodes per base cost: the whole table in one check.
TEST(M68kTables, BaseCostHistogram) {
  // The index is the base cost, so 13236 opcodes cost 4 cycles. The entries add up to 65536, and
  // odd costs never occur.
  const int want[37] = {11785, 0, 0,    0, 13236, 0, 3128, 0, 5600, 0, 5330, 0, 6413, 0, 4553, 0, 4102, 0, 4189, 0,
                        2874,  0, 1230, 0, 1275,  0, 947,  0, 338,  0, 337,  0, 136,  0, 57,   0, 6};
  int got[37] = {0};
  for (int op = 0; op < 65536; op++) {
    int c = m68ki_cycles[op] / 7;
    // Must stop the test, not just report: a larger cost would index past the end of got.
    ASSERT_LT(c, 37);
    got[c]++;
    ASSERT_EQ(s68ki_cycles[op], c * 4);
  }
  for (int c = 0; c < 37; c++) EXPECT_EQ(got[c], want[c]) << c << " cycles";
}

// The rows sample the edges of runs of vectors with equal cost, such as 25 and 31 or 32 and 47.
TEST(M68kTables, ExceptionCosts) {
  // clang-format off
  struct { int vector, cycles; } rows[] = {
    {0, 40}, {1, 4}, {2, 50}, {3, 50}, {4, 34}, {5, 38}, {6, 40}, {7, 34}, {8, 34}, {9, 34}, {10, 4},
    {11, 4}, {14, 4}, {15, 44}, {16, 4}, {23, 4}, {24, 44}, {25, 54}, {31, 54}, {32, 34}, {47, 34},
    {48, 4}, {255, 4},
  };
  // clang-format on
  for (auto &r : rows) {
    // Same scaling as the opcode costs: vector 4 takes 34 cycles, stored as 238 here and 136 for
    // the s68k.
    EXPECT_EQ(m68ki_exception_cycle_table[r.vector], r.cycles * 7) << r.vector;
    EXPECT_EQ(s68ki_exception_cycle_table[r.vector], r.cycles * 4) << r.vector;
  }
}

} // namespace

// Edge cases of single instructions: results, flags and costs, as tables.
#include "flat_machine.h"
#include "core/speed.h"
#include <gtest/gtest.h>
#include <vector>

namespace {

typedef flat_machine fm;

enum { C = 1, V = 2, Z = 4, N = 8, X = 16 };

struct edge {
  const char *what;
  u32 pc, d0, d1, ccr_in;
  u32 d0_out, ccr_out, ccr_mask, cycles; // cycles 0: not checked
};

void run_edges(const edge *rows, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const edge &e = rows[i];
    fm::boot(m68k, PROGRAM("cpu_programs"));
    m68k.pc = e.pc;
    m68k.regs[0] = e.d0;
    m68k.regs[1] = e.d1;
    m68k_set_reg(M68K_REG_SR, 0x2700 | e.ccr_in);
    u32 c = m68k.cycle_count;
    m68k_run(c + 1);
    EXPECT_EQ(m68k.regs[0], e.d0_out) << e.what;
    EXPECT_EQ(m68k_get_reg(M68K_REG_SR) & e.ccr_mask, e.ccr_out & e.ccr_mask) << e.what;
    if (e.cycles) {
      EXPECT_EQ(m68k.cycle_count - c, e.cycles * 7) << e.what;
    }
  }
}

const u32 ALL = 0x1F;

TEST(M68kEdges, DivideAndMultiply) {
  const edge rows[] = {
      {"DIVS 0x80000000 / -1 stores 0 with Z", 0x2000, 0x80000000, 0xFFFF, N | V | C, 0, Z, ALL, 154},
      {"DIVS 0x80000000 / 2 overflows", 0x2000, 0x80000000, 2, 0, 0x80000000, N | V, N | V | C, 156},
      {"DIVS 100000 / 7", 0x2000, 100000, 7, 0, (5u << 16) | 14285, 0, ALL, 132},
      {"DIVS -100000 / 7", 0x2000, (u32)-100000, 7, 0, (0xFFFBu << 16) | (u16)-14285, N, ALL, 138},
      {"DIVS 100000 / -7", 0x2000, 100000, (u16)-7, 0, (5u << 16) | (u16)-14285, N, ALL, 134},
      {"DIVS -100000 / -7", 0x2000, (u32)-100000, (u16)-7, 0, (0xFFFBu << 16) | 14285, 0, ALL, 136},
      {"DIVS 0 / 1", 0x2000, 0, 1, 0, 0, Z, ALL, 150},
      {"DIVS early overflow", 0x2000, 0x7FFFFFFF, 2, 0, 0x7FFFFFFF, N | V, N | V | C, 16},
      {"DIVS early overflow, negative", 0x2000, 0x80000001, 2, 0, 0x80000001, N | V, N | V | C, 18},
      {"DIVS 0x8000 / 1 late overflow", 0x2000, 0x8000, 1, 0, 0x8000, N | V, N | V | C, 148},
      {"DIVU 2 / 0 overflow keeps Dn", 0x20C0, 0x00020000, 2, Z, 0x00020000, N | V | Z, ALL, 10},
      {"DIVU 0 / 1", 0x20C0, 0, 1, 0, 0, Z, ALL, 136},
      {"DIVU 0xFFFE0001 / 0xFFFF", 0x20C0, 0xFFFE0001, 0xFFFF, 0, 0xFFFF, N, ALL, 76},
      {"MULS 0xFFFF costs 40", 0x20D0, 3, 0xFFFF, 0, (u32)-3, N, ALL, 40},
      {"MULS 0x8000 costs 40", 0x20D0, 1, 0x8000, 0, 0xFFFF8000, N, ALL, 40},
      {"MULS 0x7FFF costs 42", 0x20D0, 0x10001, 0x7FFF, 0, 0x7FFF, 0, ALL, 42},
  };
  run_edges(rows, sizeof rows / sizeof rows[0]);
}

TEST(M68kEdges, ShiftsAndRotates) {
  const edge rows[] = {
      {"ASL.L by 32 of 1", 0x2010, 1, 32, 0, 0, X | C | V | Z, ALL, 8 + 64},
      {"ASL.L by 33 of 1", 0x2010, 1, 33, X | C, 0, V | Z, ALL, 8 + 66},
      {"ASL.L by 64 is no shift", 0x2010, 0x80000001, 64, X | V, 0x80000001, X | N, ALL, 8},
      {"ROXR.L by 33 keeps the value", 0x2020, 0x12345678, 33, X, 0x12345678, X | C, ALL, 74},
      {"ROXR.L by 0: C = X", 0x2020, 5, 0, X, 5, X | C, ALL, 8},
      {"ROL.B by 8 sets C from bit 0", 0x2030, 0xAAAAAA81, 8, 0, 0xAAAAAA81, N | C, ALL, 22},
      {"ASR.W by 20 of 0x8000", 0x2040, 0x8000, 20, 0, 0xFFFF, X | C | N, ALL, 46},
      {"ASR.W by 9 of 0x7F", 0x2040, 0x7F, 9, 0, 0, Z, ALL, 24},
      {"LSL.B by 9", 0x20E0, 0xFF, 9, X | C, 0, Z, ALL, 24},
      {"LSL.B by 8 of 1", 0x20E0, 1, 8, 0, 0, X | C | Z, ALL, 22},
  };
  run_edges(rows, sizeof rows / sizeof rows[0]);
}

TEST(M68kEdges, DecimalNegateExtend) {
  const edge rows[] = {
      {"ABCD 0x99 + 0x01 keeps Z", 0x2050, 0x99, 0x01, Z, 0, X | C | Z, X | C | Z, 6},
      {"ABCD 0x45 + 0x45", 0x2050, 0x45, 0x45, 0, 0x90, 0, X | C, 6},
      {"ABCD 0x99 + 0x99 + X", 0x2050, 0x99, 0x99, X, 0x99, X | C, X | C, 6},
      {"SBCD 0x00 - 0x01", 0x2060, 0x00, 0x01, 0, 0x99, X | C, X | C, 6},
      {"SBCD 0x10 - 0x01", 0x2060, 0x10, 0x01, 0, 0x09, 0, X | C, 6},
      {"NBCD 0 without X", 0x2070, 0, 0, Z | N | V, 0, Z, ALL, 6},
      {"NBCD 0 with X", 0x2070, 0, 0, X, 0x99, X | C | N, X | C | N | Z, 6},
      {"NBCD 0x10", 0x2070, 0x10, 0, 0, 0x90, X | C, X | C, 6},
      {"NEGX.B 0 with X", 0x20B0, 0, 0, X | Z, 0xFF, X | C | N, ALL, 4},
      {"NEGX.B 0 without X keeps Z", 0x20B0, 0, 0, Z, 0, Z, ALL, 4},
      {"EXT.W of 0x80", 0x2080, 0x12340080, 0, 0, 0x1234FF80, N, ALL, 4},
      {"EXT.W Z from the low word", 0x2080, 0x12340000, 0, 0, 0x12340000, Z, ALL, 4},
      {"SWAP 0x8000", 0x2090, 0x8000, 0, V | C, 0x80000000, N, ALL, 4},
  };
  run_edges(rows, sizeof rows / sizeof rows[0]);
}

TEST(M68kEdges, ChkBitsScc) {
  const edge rows[] = {
      {"CHK 5 within 5", 0x20A0, 5, 5, N, 5, N, N | Z | V | C, 10},
      {"CHK upper word ignored", 0x20A0, 0x12340005, 5, 0, 0x12340005, 0, N | Z | V | C, 10},
      {"CHK 0 sets Z", 0x20A0, 0, 5, 0, 0, Z, Z, 10},
      {"BTST Dn bit 35 is bit 3", 0x20F0, 0x08, 35, Z, 0x08, 0, Z, 6},
      {"SNE with Z clear", 0x2100, 0x12345600, 0, 0, 0x123456FF, 0, 0, 6},
      {"SNE with Z set", 0x2100, 0x123456AA, 0, Z, 0x12345600, Z, Z, 4},
      {"DBF at 0 expires", 0x2110, 0x10000, 0, 0, 0x1FFFF, 0, 0, 14},
      {"DBF at 1 loops", 0x2110, 0x10001, 0, 0, 0x10000, 0, 0, 10},
  };
  run_edges(rows, sizeof rows / sizeof rows[0]);
}

TEST(M68kEdges, DbfBranchClearsIdlePoll) {
  fm::boot(m68k, PROGRAM("cpu_programs"));
  m68k.pc = 0x2110;
  m68k.regs[0] = 2;
  m68k.idle_poll.reg_mask = 9;
  m68k_run(m68k.cycle_count + 1);
  EXPECT_EQ(m68k.idle_poll.reg_mask, 0u);
  m68k.idle_poll.reg_mask = 9;
  m68k.regs[0] = 0;
  m68k.pc = 0x2110;
  m68k_run(m68k.cycle_count + 1);
  EXPECT_EQ(m68k.idle_poll.reg_mask, 9u);
}

TEST(M68kEdges, BriefExtensionIndex) {
  struct {
    u32 pc, a0, d1, a1;
  } rows[] = {
      {0x2130, 0x1000, 0x0001FFFF, 0x1000 - 2 - 1},       // word index: -1
      {0x2140, 0x1000, 0x0001FFFF, 0x1000 - 2 + 0x1FFFF}, // long index
  };
  for (auto &r : rows) {
    fm::boot(m68k, PROGRAM("cpu_programs"));
    m68k.pc = r.pc;
    m68k.regs[8] = r.a0;
    m68k.regs[1] = r.d1;
    m68k_run(m68k.cycle_count + 1);
    EXPECT_EQ(m68k.regs[9], r.a1);
  }
}

// Address-register steps of the memory-to-memory and stack forms: the
// registers after the instruction and the bytes it compared or wrote.
TEST(M68kEdges, SharedAndStackRegisterSteps) {
  struct {
    const char *what;
    u32 pc, a0, a7, a0_out, a7_out;
    u32 check_addr, check_value; // a word written (0: nothing checked)
    u32 ccr_mask, ccr;
  } rows[] = {
      {"CMPM.B (A7)+,(A7)+", 0x2400, 0, 0x3000, 0, 0x3004, 0, 0, Z, 0},
      {"CMPM.B (A0)+,(A0)+", 0x2410, 0x3000, 0x8000, 0x3002, 0x8000, 0, 0, Z | C, 0},
      {"CMPM.B (A0)+,(A7)+", 0x2420, 0x3000, 0x3000, 0x3001, 0x3002, 0, 0, 0, 0},
      {"ADDX.B -(A7),-(A7)", 0x2430, 0, 0x3004, 0, 0x3000, 0x3000, 0x3334, 0, 0},
      {"ABCD -(A0),-(A0)", 0x2440, 0x3002, 0x8000, 0x3000, 0x8000, 0x3000, 0x4534, 0, 0},
      {"MOVE.B (A7)+,-(A7)", 0x2450, 0, 0x3000, 0, 0x3000, 0x3000, 0x1134, 0, 0},
      {"MOVE.B -(A7),(A7)+", 0x2460, 0, 0x3002, 0, 0x3002, 0x3000, 0x1134, 0, 0},
      {"SUBX.W -(A0),-(A0)", 0x2470, 0x3004, 0x8000, 0x3000, 0x8000, 0x3000, 0xEF01, X | C, X | C},
      {"MOVE.W (A0)+,(A0)+", 0x2480, 0x3000, 0x8000, 0x3004, 0x8000, 0x3002, 0x1134, 0, 0},
      {"PEA (A7) pushes the old A7", 0x2490, 0, 0x3008, 0, 0x3004, 0x3006, 0x3008, 0, 0},
      {"LINK A7 pushes the lowered A7", 0x24A0, 0, 0x3008, 0, 0x3004 - 8, 0x3006, 0x3004, 0, 0},
      {"UNLK A7 loads the long it points to", 0x24B0, 0, 0x3000, 0, 0x11342233, 0, 0, 0, 0},
  };
  for (auto &r : rows) {
    fm::boot(m68k, PROGRAM("cpu_programs"));
    fm::set_word(0x3000, 0x1134);
    fm::set_word(0x3002, 0x2233);
    fm::set_word(0x3004, 0x0000);
    fm::set_word(0x3006, 0x0000);
    m68k.pc = r.pc;
    m68k.regs[8] = r.a0;
    m68k.regs[15] = r.a7;
    m68k_set_reg(M68K_REG_SR, 0x2700); // X clear, Z clear
    m68k_run(m68k.cycle_count + 1);
    if (r.a0) {
      EXPECT_EQ(m68k.regs[8], r.a0_out) << r.what;
    }
    EXPECT_EQ(m68k.regs[15], r.a7_out) << r.what;
    if (r.check_addr) {
      EXPECT_EQ(fm::word(r.check_addr), r.check_value & 0xFFFF) << r.what;
    }
    if (r.ccr_mask) {
      EXPECT_EQ(m68k_get_reg(M68K_REG_SR) & r.ccr_mask, r.ccr) << r.what;
    }
  }
}

// Fetches at an odd pc are never checked and read the aligned word.
TEST(M68kEdges, OddProgramCounter) {
  fm::boot(m68k, PROGRAM("cpu_programs"));
  m68k.pc = 0x2500;
  u32 c = m68k.cycle_count;
  m68k_run(c + 1);
  EXPECT_EQ(m68k.pc, 0x2501u); // BRA by -1
  EXPECT_EQ(m68k.cycle_count - c, 70u);
  m68k_run(m68k.cycle_count + 1); // the word at 0x2500 again
  EXPECT_EQ(m68k.pc, 0x2502u);
  EXPECT_EQ(m68k.fault_mode, 0u);
}

int nbcd_writes;
u32 nb_r8(u32 a) { return fm::byte(a); }
void nb_w8(u32, u32) { nbcd_writes++; }

TEST(M68kEdges, NbcdOfZeroMakesNoWrite) {
  fm::boot(m68k, PROGRAM("cpu_programs"));
  m68k.bank_map[0xC0].read_byte = nb_r8;
  m68k.bank_map[0xC0].write_byte = nb_w8;
  nbcd_writes = 0;
  m68k.pc = 0x2120;
  m68k_run(m68k.cycle_count + 1);
  EXPECT_EQ(nbcd_writes, 0);
  m68k.sr_x = 0x100;
  m68k.pc = 0x2120;
  m68k_run(m68k.cycle_count + 1);
  EXPECT_EQ(nbcd_writes, 1);
}

} // namespace

namespace {

// A port whose bit 3 is `port_bit` and whose other bits follow the time;
// reading it at 0xC00004 clears `port_pending` (as the VDP status read
// clears its flags).
int port_bit, port_reads, port_pending;
u32 port_last_read;
// (at the read's bus cycle; the status port's top bits are the undriven
// ones, the word after the read).
u32 port_value(u32 a, u32 t, u32 next) {
  if (a == 0xC00004) port_pending = 0;
  port_reads++;
  port_last_read = t;
  return (t & 0x3F0) | (port_bit ? 8 : 0) | (a == 0xC00004 ? next & 0xF000 : 0);
}
u32 port_r16(u32 a) { return port_value(a, m68k_read_time(), fm::word(m68k.pc)); }
// The same port read directly, as the bus offers it to the poll shortcut.
u32 port_status_at(u32 t, u32 next) { return port_value(0xC00004, t, next); }
u32 port_counter_at(u32 t) { return port_value(0xC00008, t, 0); }
// The port's slot given another handler (a map change): a shortcut that
// still read it directly would miss bit 14.
u32 port_r16_other(u32 a) { return port_r16(a) ^ 0x4000; }
bool port_steady(u32 address, u32 bit, int *set) {
  *set = port_bit;
  return address == 0xC00004 && bit == 3;
}
// Both in one call, as the bus offers them to the shortcut's runs in a row.
bool port_steady_word_if(u32 address, u32 bit, u32 want, u32 t, u32 next, u32 *word) {
  int set;
  if (!port_steady(address, bit, &set) || (u32)set != want) return false;
  *word = port_status_at(t, next);
  return true;
}
// The port's reads as the bus offers them to the shortcut.
const m68k_port_reads direct_ports = {port_r16, port_status_at, port_counter_at, port_steady, port_steady_word_if};

// Loops on a steady port, branches and DBcc to themselves: a whole run ends
// where single steps end, with the same registers, at either speed, also
// when the bit changes between runs; the skip reads the port less often.
// A poll whose body writes is run pass by pass: every read and every write.
TEST(M68kEdges, IdleLoopsEndRunsAsSingleStepsDo) {
  struct loop_case {
    u32 pc;
    int bit;
    u32 ccr;
    bool polls;
    bool writes;
  };
  // clang-format off
  const loop_case loops[] = {
    {0x2600, 1, 0, true, false}, {0x2610, 0, 0, true, false}, {0x2620, 0, 0, false, false},
    {0x2630, 0, Z, false, false}, {0x2640, 0, 0, false, false}, {0x2650, 0, 0, false, false},
    {0x2660, 1, 0, true, false}, {0x2670, 0, 0, false, false}, {0x2700, 1, 0, false, true},
  };
  // clang-format on
  const u32 targets[] = {5, 3420, 3421, 6840, 30000};
  for (u32 ratio : {0x100000u, (100u << 20) / 150}) {
    for (const loop_case &l : loops) {
      u32 end[2][5], d0[2][5], d2[2][5], pc[2][5], count[2];
      int reads[2];
      for (int whole = 0; whole < 2; whole++) {
        fm::boot(m68k, PROGRAM("cpu_programs"));
        m68k.bank_map[0xC0].read_word = port_r16;
        m68k_read_steady = port_steady;
        m68k.speed_ratio = ratio;
        m68k.pc = l.pc;
        m68k.regs[8] = m68k.regs[9] = 0xC00004;
        m68k.regs[2] = 0x12340040; // the DBcc loops run out before the last target
        m68k_set_reg(M68K_REG_SR, 0x2700 | l.ccr);
        m68k.cycle_count = 0;
        port_bit = l.bit;
        port_reads = 0;
        for (int i = 0; i < 5; i++) {
          if (i == 3) port_bit ^= 1; // between runs, as at a line's start
          if (whole)
            m68k_run(targets[i]);
          else
            while (m68k.cycle_count < targets[i]) m68k_run(m68k.cycle_count + 1);
          end[whole][i] = m68k.cycle_count;
          d0[whole][i] = m68k.regs[0];
          d2[whole][i] = m68k.regs[2];
          pc[whole][i] = m68k.pc;
        }
        reads[whole] = port_reads;
        u16 n;
        memcpy(&n, fm::mem + 0x3000, 2); // host-order word
        count[whole] = n;
      }
      for (int i = 0; i < 5; i++) {
        EXPECT_EQ(end[1][i], end[0][i]) << std::hex << l.pc << " target " << std::dec << targets[i];
        EXPECT_EQ(d0[1][i], d0[0][i]) << std::hex << l.pc;
        EXPECT_EQ(d2[1][i], d2[0][i]) << std::hex << l.pc;
        EXPECT_EQ(pc[1][i], pc[0][i]) << std::hex << l.pc;
      }
      if (l.polls) {
        EXPECT_LT(reads[1] * 4, reads[0]) << std::hex << l.pc;
      }
      if (l.writes) {
        EXPECT_EQ(reads[1], reads[0]) << std::hex << l.pc;
        EXPECT_EQ(count[1], count[0]) << std::hex << l.pc;
        EXPECT_EQ(count[1], (u32)reads[1]) << "a write for every read";
      }
    }
  }
  m68k_read_steady = nullptr;
}

// A poll loop run with the skip ends each run as the same loop run pass by
// pass with no steady port: the time, the registers, the flags, the last
// instruction, the next refresh slot and the time of the port's last read.
// Runs of many lengths, started on each of the loop's instructions (with Dn
// or the flags for and against the loop), the bit changed between runs, at
// either speed, with and without refresh slots.
TEST(M68kEdges, PollLoopSkipEndsAsEveryPassRun) {
  struct entry {
    u32 pc;
    int bit;
    u32 ccr, dn, a1;
  };
  // clang-format off
  const entry entries[] = {
    {0x2600, 1, 0, 0, 0xC00004}, {0x2602, 1, 0, 8, 0xC00004}, {0x2602, 1, 0, 0, 0xC00004},
    {0x2606, 1, 0, 0, 0xC00004}, {0x2606, 1, Z, 0, 0xC00004},
    {0x2610, 0, 0, 0, 0xC00004}, {0x2610, 0, N | V | C, 0, 0xC00004}, {0x2616, 0, 0, 0, 0xC00004}, {0x2616, 0, 0, 8, 0xC00004},
    {0x261A, 0, Z, 0, 0xC00004}, {0x261A, 0, 0, 0, 0xC00004},
    {0x2660, 1, 0, 0, 0}, {0x2666, 1, 0, 0, 0xC00004}, {0x2666, 1, 0, 0, 0xC00008},
    {0x266A, 1, 0, 8, 0xC00004}, {0x266C, 1, 0, 0, 0xC00004},
    {0x2670, 0, 0, 0, 0xC00004}, {0x2672, 0, 0, 8, 0xC00004}, {0x2676, 0, Z, 0, 0xC00004},
    {0x2960, 0, 0, 0, 0}, {0x2966, 0, 0, 0, 0xC00004}, {0x296A, 0, Z, 0, 0xC00004}, {0x296C, 0, Z, 0, 0xC00004},
  };
  // clang-format on
  const u32 lengths[] = {1, 5, 3420, 1, 17, 3419, 251, 252, 253, 6840, 2, 40000, 3, 111};
  const size_t runs = sizeof lengths / sizeof lengths[0];
  for (int refresh = 0; refresh < 2; refresh++) {
    for (u32 ratio : {0x100000u, (100u << 20) / 150}) {
      for (const entry &e : entries) {
        // the skip, through the port's handler (1) and read directly (2)
        std::vector<u32> seen[3];
        for (int skip = 0; skip < 3; skip++) {
          fm::boot(m68k, PROGRAM("cpu_programs"));
          m68k.bank_map[0xC0].read_word = port_r16;
          m68k_read_steady = skip ? port_steady : nullptr;
          m68k_ports = skip == 2 ? direct_ports : m68k_port_reads{};
          m68k.speed_ratio = ratio;
          m68k.refresh_on = refresh;
          m68k.refresh_next = 300;
          m68k.pc = e.pc;
          m68k.regs[8] = 0xC00004;
          m68k.regs[9] = e.a1;
          m68k.regs[0] = m68k.regs[1] = e.dn;
          m68k.regs[2] = 0;
          m68k_set_reg(M68K_REG_SR, 0x2700 | e.ccr);
          m68k.cycle_count = 0;
          port_bit = e.bit;
          port_last_read = ~0u;
          u32 target = 0;
          for (size_t i = 0; i < runs; i++) {
            if (i % 4 == 3) port_bit ^= 1; // between runs, as at a line's start
            target += lengths[i];
            m68k_run(target);
            for (int r = 0; r < 16; r++) seen[skip].push_back(m68k.regs[r]);
            seen[skip].insert(seen[skip].end(), {m68k.cycle_count, m68k.pc, m68k_get_reg(M68K_REG_SR),
                                                 m68k_get_reg(M68K_REG_IR), m68k.refresh_next, port_last_read});
          }
        }
        for (int skip = 1; skip < 3; skip++)
          EXPECT_EQ(seen[skip], seen[0]) << std::hex << "entry " << e.pc << " a1 " << e.a1 << " ratio " << ratio
                                         << " refresh " << refresh << " direct " << (skip == 2);
      }
    }
  }
  m68k_read_steady = nullptr;
  m68k_ports = {};
}

// Boots a program with the plain path on or off, at a speed, with refresh
// slots from slot on (0: none).
void boot_timed(const std::string &program, bool plain, u32 ratio, u32 slot) {
  fm::boot(m68k, program);
  speed.plain = plain;
  m68k.speed_ratio = ratio;
  m68k.refresh_on = slot != 0;
  m68k.refresh_next = slot;
}

// Runs in a branch or DBcc to itself with the shortcuts (the run that starts
// at bra.s *, the passes a branch skips) and with the plain path
// (speed.plain): each run ends with the same time, pc, flags, counter, last
// instruction and next refresh slot, and the same line interrupts are taken
// (raised between runs, each returning to the loop). Runs of many lengths,
// with and without refresh slots (the first at many times, so that a slot's
// wait falls on a run's last boundaries), at either speed, from work RAM
// (whose own refresh the 68000 does not wait for) and from the cartridge,
// from time 0 and from just before the time's top bit (where the branch's
// passes are stepped rather than counted).
TEST(M68kEdges, IdleLoopsRunAsThePlainPath) {
  struct loop_case {
    u32 pc, ccr;
  };
  // bra.s . in the cartridge and in work RAM, beq.s . taken, dbf d2 to itself
  const loop_case loops[] = {{0x2620, 0}, {0xFF2620, 0}, {0x2630, Z}, {0x2640, 0}};
  const u32 lengths[] = {1, 5, 3420, 1, 69, 70, 71, 3419, 6840, 2, 40000, 895, 896, 897, 3420, 111};
  const size_t runs = sizeof lengths / sizeof lengths[0];
  for (u32 start : {0u, 0x7FFFC000u})
    for (u32 slot = 0; slot < 2 * M68K_REFRESH_PERIOD; slot += 29) {
      for (u32 ratio : {0x100000u, (100u << 20) / 150}) {
        for (const loop_case &l : loops) {
          std::vector<u32> seen[2];
          for (int shortcut = 0; shortcut < 2; shortcut++) {
            boot_timed(PROGRAM("cpu_programs"), !shortcut, ratio, slot);
            if (l.pc >> 16) fm::set_word(l.pc, fm::word(l.pc & 0xFFFF)); // the cartridge's bra.s . copied into work RAM
            m68k.pc = l.pc;
            m68k.regs[2] = 0xFFFF;
            m68k_set_reg(M68K_REG_SR, 0x2300 | l.ccr);
            m68k.cycle_count = start;
            m68k.refresh_next += start;
            u32 target = start;
            for (size_t i = 0; i < runs; i++) {
              if (i % 3 == 1) m68k_set_irq(4);
              target += lengths[i];
              m68k_run(target);
              seen[shortcut].insert(seen[shortcut].end(), {m68k.cycle_count, m68k.pc, m68k_get_reg(M68K_REG_SR),
                                                           m68k_get_reg(M68K_REG_IR), m68k.refresh_next, m68k.regs[2]});
            }
            seen[shortcut].push_back(fm::byte(0x7000 + 28)); // the line interrupts taken
          }
          speed.plain = false;
          EXPECT_EQ(seen[1], seen[0]) << std::hex << "pc " << l.pc << " ratio " << ratio << " slot " << slot
                                      << " start " << start;
          EXPECT_EQ(seen[1].back(), (u32)(runs + 1) / 3) << "every interrupt taken";
        }
      }
    }
}

// Line-long runs that follow each other in one poll loop (the shortcut
// takes them along what it kept of the loop's timeline) end as the plain
// path's (speed.plain): time, registers, flags, last instruction, next
// refresh slot, the last read's time and the line interrupts taken. Between
// runs: nothing, a bus wait (as a Z80 access to the 68000's bus makes), a
// line interrupt, the loop's branch changed and changed back, the polled
// address register moved off the port and back, the port's bit changed, the
// processor put back to the record of an earlier run (a state load), Dn's
// polled bit changed (the branch a run starting after the read and before
// the btst takes); runs of other lengths among them; with and without
// refresh slots, at either speed, the port read through its handler and as
// the bus offers it.
TEST(M68kEdges, PollRunsInARowEndAsThePlainPath) {
  struct loop_case {
    u32 pc, branch;
    int bit;
  };
  // through a1, at an absolute address, a1 loaded in the loop (bit set and
  // clear)
  const loop_case loops[] = {{0x2600, 0x2606, 1}, {0x2610, 0x261A, 0}, {0x2660, 0x266C, 1}, {0x2960, 0x296C, 0}};
  enum { NOTHING, WAIT, IRQ, CODE, AN, BIT, SAVE, LOAD, SHORT, TINY, DN };
  // clang-format off
  const int events[] = {
    NOTHING, NOTHING, NOTHING, NOTHING, WAIT, NOTHING, NOTHING, IRQ, NOTHING, NOTHING, SAVE, NOTHING,
    CODE, NOTHING, CODE, NOTHING, NOTHING, SHORT, NOTHING, AN, NOTHING, AN, NOTHING, NOTHING,
    WAIT, WAIT, NOTHING, LOAD, NOTHING, NOTHING, BIT, NOTHING, NOTHING, BIT, NOTHING, NOTHING,
    SHORT, SHORT, NOTHING, IRQ, NOTHING, NOTHING, LOAD, NOTHING, NOTHING, NOTHING, NOTHING, NOTHING,
    TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY,
    TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY,
    NOTHING, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY, TINY,
    TINY, DN, TINY, DN, TINY, TINY, DN, TINY, TINY, DN, TINY, DN, TINY, TINY, TINY, DN, NOTHING,
  };
  // clang-format on
  for (int direct = 0; direct < 2; direct++) {
    for (int refresh = 0; refresh < 2; refresh++) {
      for (u32 ratio : {0x100000u, (100u << 20) / 150}) {
        for (const loop_case &l : loops) {
          std::vector<u32> seen[2];
          int reads[2];
          for (int shortcut = 0; shortcut < 2; shortcut++) {
            fm::boot(m68k, PROGRAM("cpu_programs"));
            m68k.bank_map[0xC0].read_word = port_r16;
            m68k_read_steady = port_steady;
            m68k_ports = direct ? direct_ports : m68k_port_reads{};
            speed.plain = !shortcut;
            m68k.speed_ratio = ratio;
            m68k.refresh_on = refresh;
            m68k.refresh_next = 300;
            m68k.pc = l.pc;
            m68k.regs[9] = 0xC00004;
            m68k_set_reg(M68K_REG_SR, 0x2300);
            m68k.cycle_count = 0;
            port_bit = l.bit;
            port_reads = 0;
            port_last_read = ~0u;
            m68k_cpu_state kept = m68k;
            u32 target = 0;
            for (int e : events) {
              switch (e) {
                case WAIT: m68k.cycle_count += 14 + 7 * (target & 7); break;
                case IRQ: m68k_set_irq(4); break;
                case CODE: fm::set_word(l.branch, fm::word(l.branch) ^ 0x100); break;
                case AN: m68k.regs[9] ^= 0xC; break;
                case DN: m68k.regs[0] ^= 8; break;
                case BIT: port_bit ^= 1; break;
                case SAVE: kept = m68k; break;
                case LOAD: {
                  const u32 now = target;
                  m68k = kept;
                  target = now; // the image's time, on the frame's
                  break;
                }
                default: break;
              }
              target += e == SHORT ? 700 + (target & 63) : e == TINY ? 1 + (target * 5 & 15) : 3420;
              m68k_run(target);
              for (int r = 0; r < 16; r++) seen[shortcut].push_back(m68k.regs[r]);
              seen[shortcut].insert(seen[shortcut].end(),
                                    {m68k.cycle_count, m68k.pc, m68k_get_reg(M68K_REG_SR), m68k_get_reg(M68K_REG_IR),
                                     m68k.refresh_next, port_last_read});
            }
            reads[shortcut] = port_reads;
            seen[shortcut].push_back(fm::byte(0x7000 + 28)); // the line interrupts taken
          }
          speed.plain = false;
          EXPECT_EQ(seen[1], seen[0]) << std::hex << "loop " << l.pc << " ratio " << ratio << " refresh " << refresh
                                      << " direct " << direct;
          EXPECT_LT(reads[1] * 4, reads[0]) << std::hex << "loop " << l.pc << ": the runs in a row skip";
          EXPECT_GE(seen[1].back(), 2u) << "the line interrupts taken";
        }
      }
    }
  }
  m68k_read_steady = nullptr;
  m68k_ports = {};
}

bool port_pure(u32 address) { return address == 0xC00008; }
// Work RAM's slot with a handler, as a map change may give it: every write
// counted.
int ram_writes;
void ram_w16(u32 a, u32 d) {
  ram_writes++;
  fm::set_word(a, d);
}

// Polls that store a counter before the port's bit: run with the skip and
// with the plain path (speed.plain) each run ends with the same time,
// registers, flags, last instruction, last read, stored words, the flag the
// port's first read in a run clears and the writes through a handler work
// RAM's slot is given between runs. Runs of
// many lengths started on each instruction, the bit changed and a line
// interrupt taken between runs, with and without refresh slots, at either
// speed; the forms the skip refuses (a store of a register the pass does not
// read, a store into the loop's code, a read of a port that is no counter)
// read the port on every pass.
TEST(M68kEdges, CounterPollSkipEndsAsThePlainPath) {
  struct entry {
    u32 pc;
    int bit;
    bool skips;
  };
  // clang-format off
  const entry entries[] = {
    {0x2780, 0, true}, {0x2786, 0, true}, {0x278A, 0, true}, {0x2790, 0, true}, {0x2794, 0, true},
    {0x2796, 1, true}, {0x27AA, 1, true},
    {0x27C0, 0, true}, {0x27C6, 0, true}, {0x27C8, 0, true}, {0x27CE, 0, true}, {0x27D4, 0, true},
    {0x27D8, 0, true}, {0x27DA, 0, true}, {0x27DE, 0, true}, {0x27E0, 1, true}, {0x27FE, 1, true},
    {0x2880, 0, false}, {0x28C0, 0, false}, {0x2900, 0, false},
  };
  // clang-format on
  const u32 lengths[] = {1, 5, 3420, 1, 17, 3419, 251, 252, 253, 6840, 2, 40000, 3, 111, 3420, 3420, 897, 895};
  const size_t runs = sizeof lengths / sizeof lengths[0];
  const u32 words[] = {0xFFFFF0, 0xFFFFF4, 0x3100, 0x28C4};
  for (int refresh = 0; refresh < 2; refresh++) {
    for (u32 ratio : {0x100000u, (100u << 20) / 150}) {
      for (const entry &e : entries) {
        // the skip, through the port's handler (1) and read directly (2)
        std::vector<u32> seen[3];
        int reads[3];
        for (int skip = 0; skip < 3; skip++) {
          fm::boot(m68k, PROGRAM("cpu_programs"));
          m68k.bank_map[0xC0].read_word = port_r16;
          m68k_read_steady = port_steady;
          m68k_read_pure = port_pure;
          m68k_ports = skip == 2 ? direct_ports : m68k_port_reads{};
          speed.plain = !skip;
          m68k.speed_ratio = ratio;
          m68k.refresh_on = refresh;
          m68k.refresh_next = 300;
          m68k.pc = e.pc;
          m68k.regs[11] = 0xC00008;
          m68k.regs[12] = 0xC00004;
          m68k_set_reg(M68K_REG_SR, 0x2300);
          m68k.cycle_count = 0;
          port_bit = e.bit;
          port_reads = 0;
          port_last_read = ~0u;
          ram_writes = 0;
          u32 target = 0;
          for (size_t i = 0; i < runs; i++) {
            if (i % 4 == 3) port_bit ^= 1; // between runs, as at a line's start
            if (i % 5 == 2) m68k_set_irq(4);
            if (i == 16) m68k.bank_map[0xFF].write_word = ram_w16;
            m68k.bank_map[0xC0].read_word = i >= 4 && i < 10 ? port_r16_other : port_r16;
            port_pending = 1;
            target += lengths[i];
            m68k_run(target);
            for (int r = 0; r < 16; r++) seen[skip].push_back(m68k.regs[r]);
            seen[skip].insert(seen[skip].end(),
                              {m68k.cycle_count, m68k.pc, m68k_get_reg(M68K_REG_SR), m68k_get_reg(M68K_REG_IR),
                               port_last_read, m68k.refresh_next, (u32)port_pending, (u32)ram_writes});
            for (u32 a : words) seen[skip].push_back(fm::word(a));
          }
          reads[skip] = port_reads;
          seen[skip].push_back(fm::byte(0x7000 + 28)); // the line interrupts taken
        }
        speed.plain = false;
        for (int skip = 1; skip < 3; skip++) {
          EXPECT_EQ(seen[skip], seen[0]) << std::hex << "entry " << e.pc << " ratio " << ratio << " refresh " << refresh
                                         << " direct " << (skip == 2);
          if (e.skips)
            EXPECT_LT(reads[skip] * 3, reads[0]) << std::hex << e.pc;
          else
            EXPECT_EQ(reads[skip], reads[0]) << std::hex << e.pc;
        }
      }
    }
  }
  m68k_read_steady = nullptr;
  m68k_read_pure = nullptr;
  m68k_ports = {};
}

// Main loops that wait for the vertical interrupt on a flag in work RAM
// (tst, btst, cmpi, move to Dn; the flag's address short and long), each in
// ROM and copied to work RAM, with and without refresh slots (slots met at
// several phases), at either speed: over three frames of line-long runs,
// level 6 raised at its place in the first line (the rest of that line in
// short runs), every run ends with the
// plain path's (speed.plain) time, registers, flags, last instruction and
// next slot, and every frame with its work RAM; every frame is seen. The
// flags are also set between runs (not by the handler) now and then. A wait
// on a ROM byte (no such wait) runs the same either way.
TEST(M68kEdges, RamFlagWaitsEndAsThePlainPath) {
  const u32 loops[] = {0x1000, 0x1040, 0x1080, 0x10C0, 0x1100, 0x1140, 0x1180, 0x11C0, 0x1200, 0x1240};
  enum { LINE = 3420, LINES = 262, FRAMES = 3, VINT = 788, COPY = 0xFF9000 };
  for (u32 slot : {0u, 300u, 300u + 7 * 61}) {
    for (u32 ratio : {0x100000u, (100u << 20) / 150}) {
      for (u32 pc : loops) {
        for (int in_ram = 0; in_ram < 2; in_ram++) {
          std::vector<u32> seen[2];
          for (int shortcut = 0; shortcut < 2; shortcut++) {
            boot_timed(PROGRAM("ram_wait"), !shortcut, ratio, slot);
            u32 start = pc;
            if (in_ram) {
              for (u32 a = 0; a < 0x40; a += 2) fm::set_word(COPY + a, fm::word(pc + a));
              start = COPY;
            }
            m68k.pc = start;
            m68k_set_reg(M68K_REG_SR, 0x2300);
            m68k.cycle_count = 0;
            u32 target = 0;
            for (u32 f = 0; f < FRAMES; f++) {
              for (u32 l = 0; l < LINES; l++) {
                const u32 line = target;
                if (l == 0) {
                  m68k_run(line + VINT);
                  m68k_set_irq(6);
                  // short runs: one ends at the branch after the test that
                  // leaves the wait, one where a slot's wait takes the time
                  for (u32 t = line + VINT; t < line + LINE; t += 7 * (3 + f)) m68k_run(t);
                }
                if (l % 40 == 20) {
                  // the flags set between runs, as a write through the Z80's
                  // bank window or a cheat makes, on either boundary of a pass
                  m68k_run(line + 1000 + 7 * l);
                  fm::set_word(0xFF8000, 0x0100);
                  fm::set_word(0xFF8002, 0x1234);
                  fm::set_long(0xFF8004, 0);
                  fm::set_word(0xFF8008, 0x0800);
                }
                target = line + LINE;
                m68k_run(target);
                for (int r = 0; r < 16; r++) seen[shortcut].push_back(m68k.regs[r]);
                seen[shortcut].insert(seen[shortcut].end(), {m68k.cycle_count, m68k.pc, m68k_get_reg(M68K_REG_SR),
                                                             m68k_get_reg(M68K_REG_IR), m68k.refresh_next});
              }
              for (u32 a = 0xFF8000; a < 0xFF8014; a += 2) seen[shortcut].push_back(fm::word(a));
              for (u32 a = 0xFFFF00 - 16; a < 0xFFFF00; a += 2) seen[shortcut].push_back(fm::word(a));
            }
            seen[shortcut].push_back(fm::word(0xFF8012)); // the frames the loop saw
          }
          speed.plain = false;
          EXPECT_EQ(seen[1], seen[0]) << std::hex << "loop " << pc << " in RAM " << in_ram << " ratio " << ratio
                                      << " slot " << slot;
          if (pc != 0x1240) {
            EXPECT_GE(seen[1].back(), (u32)FRAMES) << std::hex << "loop " << pc << ": every frame seen";
          }
        }
      }
    }
  }
}

} // namespace

// The 68000 running assembled scenarios on a flat memory map: interrupts,
// STOP, exceptions, address errors, the delayed interrupt, TAS, MOVEM and
// MOVEP, timing and speed scaling, and device access patterns.
#include "flat_machine.h"
#include <gtest/gtest.h>
#include <utility>

namespace {

typedef flat_machine fm;
const u32 SSP = 0x10000;
const u32 COUNTS = 0x7000;

struct M68kProgram : ::testing::Test {
  void SetUp() override { fm::boot(m68k, PROGRAM("cpu_programs")); }
  // Runs exactly one instruction (interrupts are sampled at the call) and
  // returns the master cycles it took.
  u32 step() {
    u32 c = m68k.cycle_count;
    m68k_run(c + 1);
    return m68k.cycle_count - c;
  }
  void steps(int n) {
    while (n--) step();
  }
  void at(u32 pc) { m68k.pc = pc; }
  u32 sr() { return m68k_get_reg(M68K_REG_SR); }
  u32 a7() { return m68k.regs[15]; }
};

// --- interrupts -------------------------------------------------------------

TEST_F(M68kProgram, InterruptEntry) {
  at(0x1000);
  step(); // mask 3
  EXPECT_EQ(sr(), 0x2300u);
  m68k_set_irq(6);
  u32 before = m68k.cycle_count;
  m68k_run(before + 1); // the interrupt alone reaches the target
  EXPECT_EQ(m68k.cycle_count - before, 378u);
  EXPECT_EQ(m68k.pc, fm::lng(0x78));
  EXPECT_EQ(sr(), 0x2600u);
  EXPECT_EQ(a7(), SSP - 6);
  EXPECT_EQ(fm::word(a7()), 0x2300u);
  EXPECT_EQ(fm::lng(a7() + 2), 0x1004u);
  ASSERT_EQ(vdp_acks.size(), 1u);
  EXPECT_EQ(vdp_acks[0], 6);
  EXPECT_EQ(m68k.exception_active, 8u);
  m68k_run(m68k.cycle_count + 2000); // handler, RTE, back in the loop
  EXPECT_EQ(fm::byte(COUNTS + 30), 1u);
  EXPECT_EQ(m68k.exception_active, 0u);
  EXPECT_EQ(sr() & 0x0700, 0x0300u);
  EXPECT_GT(m68k.regs[0], 0u);
}

TEST_F(M68kProgram, InterruptLevelsAgainstMask) {
  // clang-format off
  struct { u32 mask_sr; int level; bool taken; u32 vector_addr; } cases[] = {
    {0x2300, 6, true, 0x78}, {0x2600, 6, false, 0}, {0x2700, 6, false, 0},
    {0x2700, 7, false, 0}, {0x2600, 7, true, 0x7C}, {0x2300, 5, true, 0x3C},  // empty autovector
  };
  // clang-format on
  for (auto &c : cases) {
    fm::boot(m68k, PROGRAM("cpu_programs"));
    at(0x1100 + 6); // an idle loop
    m68k.pc = 0x1106;
    m68k_set_reg(M68K_REG_SR, c.mask_sr);
    m68k_set_irq(c.level);
    m68k_run(m68k.cycle_count + 1);
    EXPECT_EQ(!vdp_acks.empty(), c.taken) << c.level << " " << std::hex << c.mask_sr;
    if (c.taken)
      EXPECT_EQ(m68k.pc, fm::lng(c.vector_addr));
    else
      EXPECT_EQ(m68k.pending_level, (u32)c.level << 8);
  }
}

TEST_F(M68kProgram, UpdateIrqOrsLevels) {
  m68k_update_irq(2);
  m68k_update_irq(4);
  EXPECT_EQ(m68k.pending_level, 6u << 8);
  m68k_set_irq(3);
  EXPECT_EQ(m68k.pending_level, 3u << 8);
}

// The Pico sound chip's input stands beside the VDP's level: the higher
// one is pending (not the two or'ed), the chip's is taken without a VDP
// acknowledge, and the VDP's dropping leaves the chip's in place.
TEST_F(M68kProgram, SoundChipLevelBesideTheVdp) {
  at(0x1000);
  step(); // mask 3
  m68k_set_ext_irq(3);
  EXPECT_EQ(m68k.pending_level, 3u << 8);
  m68k_update_irq(4);
  EXPECT_EQ(m68k.pending_level, 4u << 8);
  m68k_run(m68k.cycle_count + 1);
  EXPECT_EQ(m68k.pc, fm::lng(0x70));
  ASSERT_EQ(vdp_acks.size(), 1u);
  EXPECT_EQ(vdp_acks[0], 4);
  m68k_set_irq(0);
  EXPECT_EQ(m68k.pending_level, 3u << 8);
  EXPECT_EQ(m68k_vdp_irq_level(), 0u);

  fm::boot(m68k, PROGRAM("cpu_programs"));
  m68k.pc = 0x1106; // an idle loop
  m68k_set_reg(M68K_REG_SR, 0x2000);
  m68k_set_ext_irq(3);
  m68k_run(m68k.cycle_count + 1);
  EXPECT_EQ(m68k.pc, fm::lng(0x6C));
  EXPECT_EQ(sr(), 0x2300u);
  EXPECT_TRUE(vdp_acks.empty()) << "the chip's level needs no VDP acknowledge";
  m68k_pulse_reset();
  EXPECT_EQ(m68k.pending_level, 0u);
  m68k_set_irq(2);
  EXPECT_EQ(m68k.pending_level, 2u << 8) << "the reset dropped the chip's level";
}

TEST_F(M68kProgram, RunAtTargetTakesNothing) {
  m68k_set_reg(M68K_REG_SR, 0x2000);
  m68k_set_irq(0);
  m68k.cycle_count = 500;
  m68k.pending_level = 6 << 8;
  m68k_run(500);
  EXPECT_TRUE(vdp_acks.empty());
  EXPECT_EQ(m68k.cycle_count, 500u);
}

TEST_F(M68kProgram, HaltedProcessorOnlyAdvancesTime) {
  m68k_set_reg(M68K_REG_SR, 0x2000);
  m68k_pulse_halt();
  m68k_set_irq(6);
  u32 pc = m68k.pc;
  m68k_run(1000);
  EXPECT_EQ(m68k.cycle_count, 1000u);
  EXPECT_EQ(m68k.pc, pc);
  EXPECT_EQ(m68k.exception_active, 8u);
  EXPECT_TRUE(vdp_acks.empty());
  m68k_clear_halt();
  m68k_run(2000);
  EXPECT_EQ(vdp_acks.size(), 1u);
}

TEST_F(M68kProgram, RteToUserTakesPendingInterrupt) {
  at(0x1A00);
  steps(2);
  m68k_set_irq(6);
  m68k.exception_active = 8;
  step(); // RTE to user state: the interrupt is taken at once
  EXPECT_EQ(m68k.pc, fm::lng(0x78));
  EXPECT_EQ(fm::lng(a7() + 2), 0x1A0Cu);
  EXPECT_EQ(fm::word(a7()) & 0x2000, 0u);
  EXPECT_EQ(m68k.exception_active, 0u);
  EXPECT_EQ(m68k.fault_mode, 0u);
}

// --- STOP ---------------------------------------------------------------------

// At either speed, with and without refresh slots: the slots passed while
// stopped are passed when the run ends.
TEST_F(M68kProgram, StopEndsSliceAndResumesOnInterrupt) {
  for (u32 ratio : {0x100000u, (100u << 20) / 150})
    for (u32 refresh : {0u, 1u}) {
      fm::boot(m68k, PROGRAM("cpu_programs"));
      m68k.speed_ratio = ratio;
      m68k.refresh_on = refresh;
      m68k.refresh_next = 300;
      at(0x1100);
      m68k_run(1000);
      EXPECT_EQ(m68k.cycle_count, 1000u);
      EXPECT_EQ(m68k.halt_bits, (u32)HALT_STOP);
      EXPECT_EQ(m68k.pc, 0x1104u);
      EXPECT_EQ(m68k.refresh_next, 300u + (refresh ? M68K_REFRESH_PERIOD : 0)) << ratio;
      m68k_run(2000);
      EXPECT_EQ(m68k.cycle_count, 2000u);
      EXPECT_EQ(m68k.regs[1], 0u);
      m68k_set_irq(6);
      m68k_run(3000);
      EXPECT_EQ(m68k.halt_bits, 0u);
      EXPECT_EQ(fm::byte(COUNTS + 30), 1u);
      EXPECT_EQ(m68k.regs[1], 1u); // resumed after STOP
      EXPECT_EQ(fm::lng(SSP - 4), 0x1104u);
    }
}

TEST_F(M68kProgram, StopWithInterruptAlreadyPending) {
  m68k_set_irq(6); // masked by the reset mask
  at(0x1100);
  m68k_run(1000);
  EXPECT_EQ(m68k.cycle_count, 1000u);
  EXPECT_EQ(m68k.halt_bits, 0u);
  EXPECT_EQ(m68k.pc, fm::lng(0x78));
  EXPECT_EQ(fm::lng(a7() + 2), 0x1104u);
}

// --- exceptions -------------------------------------------------------------

TEST_F(M68kProgram, PrivilegeViolation) {
  at(0x1200);
  step();
  EXPECT_EQ(sr() & 0x2000, 0u);
  EXPECT_EQ(step(), 238u);
  EXPECT_EQ(m68k.pc, fm::lng(0x20));
  EXPECT_EQ(fm::lng(a7() + 2), 0x1204u); // the offending opcode
  EXPECT_EQ(m68k.exception_active, 8u);
  m68k_run(m68k.cycle_count + 3000);
  EXPECT_EQ(fm::byte(COUNTS + 8), 1u);
  EXPECT_EQ(m68k.regs[2], 1u);
}

TEST_F(M68kProgram, InstructionExceptions) {
  // clang-format off
  struct {
    u32 pc, d0, d1, vector, cycles, stacked_pc, active;
  } cases[] = {
    {0x1300, 0, 0, 47, 38, 0x1302, 0},                 // TRAP #15
    {0x1310, 0, 0, 4, 34, 0x1310, 8},                  // ILLEGAL
    {0x1320, 0, 0, 10, 4, 0x1320, 0},                  // line 1010
    {0x1330, 0, 0, 11, 4, 0x1330, 0},                  // line 1111
    {0x1340, 0xFFFF, 3, 6, 50, 0x1342, 0},             // CHK below zero
    {0x1340, 6, 5, 6, 50, 0x1342, 0},                  // CHK above the bound
    {0x1340, 5, 5, 0, 10, 0, 0},                       // CHK within
    {0x1350, 123, 0, 5, 42, 0x1354, 0},                // DIVU by zero
    {0x1360, 0, 0, 0, 4, 0, 0},                        // TRAPV, V clear
  };
  // clang-format on
  for (auto &c : cases) {
    fm::boot(m68k, PROGRAM("cpu_programs"));
    at(c.pc);
    m68k.regs[0] = c.d0;
    m68k.regs[1] = c.d1;
    EXPECT_EQ(step(), c.cycles * 7) << std::hex << c.pc;
    if (c.vector) {
      EXPECT_EQ(m68k.pc, fm::lng(c.vector * 4)) << std::hex << c.pc;
      EXPECT_EQ(fm::lng(a7() + 2), c.stacked_pc) << std::hex << c.pc;
      EXPECT_EQ(a7(), SSP - 6);
    } else {
      EXPECT_EQ(a7(), SSP);
    }
    EXPECT_EQ(m68k.exception_active, c.active) << std::hex << c.pc;
  }
  // TRAPV with V set: 4 + 34 cycles
  fm::boot(m68k, PROGRAM("cpu_programs"));
  at(0x1380);
  steps(2);
  EXPECT_EQ(step(), 38u * 7);
  EXPECT_EQ(m68k.pc, fm::lng(0x1C));
  // a CHK trap stacks the SR with N as written: N set below zero
  fm::boot(m68k, PROGRAM("cpu_programs"));
  at(0x1340);
  m68k.regs[0] = 0xFFFF;
  step();
  EXPECT_EQ(fm::word(a7()) & 0x0F, 0x08u);
}

// --- address errors -----------------------------------------------------------

TEST_F(M68kProgram, AddressErrorFrames) {
  // clang-format off
  struct { u32 pc, active, status, address, opcode, stacked_pc; } cases[] = {
    {0x1400, 0, 0x05, 0x1001, 0x31C0, 0x1404},  // write, supervisor data
    {0x1400, 8, 0x0D, 0x1001, 0x31C0, 0x1404},  // inside an interrupt handler
    {0x1410, 0, 0x15, 0x1001, 0x3038, 0x1414},  // read
  };
  // clang-format on
  for (auto &c : cases) {
    fm::boot(m68k, PROGRAM("cpu_programs"));
    at(c.pc);
    m68k.exception_active = c.active;
    EXPECT_EQ(step(), 350u);
    EXPECT_EQ(a7(), SSP - 14);
    EXPECT_EQ(fm::word(a7()), c.status);
    EXPECT_EQ(fm::lng(a7() + 2), c.address);
    EXPECT_EQ(fm::word(a7() + 6), c.opcode);
    EXPECT_EQ(fm::word(a7() + 8) & 0xFF00, 0x2700u);
    EXPECT_EQ(fm::lng(a7() + 10), c.stacked_pc);
    EXPECT_EQ(m68k.pc, fm::lng(0x0C));
    EXPECT_EQ(m68k.fault_mode, 1u);
  }
}

TEST_F(M68kProgram, AddressErrorLongPredecrement) {
  at(0x1420);
  m68k.regs[8] = 0x2001;
  step();
  EXPECT_EQ(m68k.regs[8], 0x1FFDu); // lowered before the faulting write
  EXPECT_EQ(fm::lng(a7() + 2), 0x1FFFu);
  EXPECT_EQ(m68k.pc, fm::lng(0x0C));
}

TEST_F(M68kProgram, AddressErrorsOffAccessTheAlignedWord) {
  m68k.address_error_on = 0;
  fm::set_word(0xC0FFFE, 0xABCD);
  fm::set_word(0xC10000, 0x5555);
  at(0x1B00);
  step();
  EXPECT_EQ(m68k.regs[0] & 0xFFFF, 0xABCDu);
  m68k.regs[0] = 0x1234;
  step();
  EXPECT_EQ(fm::word(0xC0FFFE), 0x1234u);
  EXPECT_EQ(fm::word(0xC10000), 0x5555u);
  EXPECT_EQ(m68k.fault_mode, 0u);
}

TEST_F(M68kProgram, DoubleFaultHalts) {
  at(0x1400);
  m68k.regs[15] = SSP + 1; // odd supervisor stack
  m68k_run(1000);
  EXPECT_EQ(m68k.halt_bits, (u32)HALT_LINE);
  EXPECT_EQ(m68k.cycle_count, 1000u);
  u32 pc = m68k.pc;
  m68k_run(5000);
  EXPECT_EQ(m68k.cycle_count, 5000u);
  EXPECT_EQ(m68k.pc, pc);
  m68k_pulse_reset();
  EXPECT_EQ(m68k.halt_bits, 0u);
}

// Faults raised where no run loop is executing must never jump to a stale
// resumption point: interrupt intake at run entry, a status-register write
// from the state loader, and the delayed interrupt from outside a run.
TEST_F(M68kProgram, FaultsOutsideTheLoopAreSafe) {
  // intake at run entry with an odd supervisor stack
  m68k.regs[15] = SSP + 1;
  m68k.irq_mask = 0;
  m68k_set_irq(6);
  m68k_run(1000);
  EXPECT_EQ(m68k.halt_bits, (u32)HALT_LINE);
  EXPECT_EQ(m68k.cycle_count, 1000u);

  // status-register write with a pending interrupt and an odd stack
  fm::boot(m68k, PROGRAM("cpu_programs"));
  m68k.regs[15] = SSP + 1;
  m68k_set_irq(6);
  m68k_set_reg(M68K_REG_SR, 0x2000); // no run in progress
  EXPECT_EQ(m68k.regs[15], SSP + 1 - 6);
  m68k_run(1000); // the fault kept for the next run halts the processor
  EXPECT_EQ(m68k.halt_bits, (u32)HALT_LINE);

  // delayed interrupt from outside a run (Z80 or state loader)
  fm::boot(m68k, PROGRAM("cpu_programs"));
  m68k.regs[15] = SSP + 1;
  m68k.pc = 0x1106;
  m68k_set_reg(M68K_REG_SR, 0x2000);
  m68k.opcode = 0x4E71;
  m68k_set_irq_delay(6);
  EXPECT_EQ(m68k.halt_bits, (u32)HALT_LINE);
  // a later run is an ordinary one
  m68k_pulse_reset();
  m68k.cycle_count = 0;
  m68k_run(1000);
  EXPECT_EQ(m68k.cycle_count >= 1000, true);
}

// --- device read times -------------------------------------------------------

std::vector<u32> read_times, inline_times;
u32 timed_r16(u32) {
  read_times.push_back(m68k_read_time() - m68k.cycle_count);
  inline_times.push_back(m68k_read_time_inline() - m68k.cycle_count);
  return 0;
}

// A device read is made 4 clocks before its instruction ends (the closing
// prefetch follows it); a long read's high word 4 clocks before its low one.
// MOVE.W (xxx).L,Dn: 16 clocks, the read ends at 12; MOVE.L: 20 clocks, the
// words end at 12 and 16. The video ports' inline twin tells the same times.
TEST_F(M68kProgram, DeviceReadTimes) {
  m68k.bank_map[0xC0].read_word = timed_r16;
  read_times.clear();
  inline_times.clear();
  at(0x2720);
  steps(2);
  const std::vector<u32> want = {12 * 7, 12 * 7, 16 * 7};
  EXPECT_EQ(read_times, want);
  EXPECT_EQ(inline_times, want);
}

// --- delayed interrupt ---------------------------------------------------------

int delay_calls;
void raise_delayed(u32, u32) {
  if (delay_calls++ == 0) m68k_set_irq_delay(6);
}
void raise_delayed_fault(u32, u32) {
  if (delay_calls++ == 0) {
    m68k.regs[15] |= 1; // the pushes of the interrupt entry fault
    m68k_set_irq_delay(6);
  }
}

// Without refresh slots and with them (the run loop's span between slots
// then ends after the write's instruction): a slot far ahead, one just
// after the write's start (left to the next run).
TEST_F(M68kProgram, DelayedInterruptRunsOneMoreInstruction) {
  struct {
    u32 refresh, slot; // slot: from the write's start
  } rows[] = {{0, 0}, {1, 100000}, {1, 1}};
  for (auto &r : rows) {
    fm::boot(m68k, PROGRAM("cpu_programs"));
    m68k.bank_map[0xC0].write_word = raise_delayed;
    delay_calls = 0;
    at(0x1500);
    step();
    u32 c = m68k.cycle_count;
    m68k.refresh_on = r.refresh;
    m68k.refresh_next = c + r.slot;
    step(); // MOVE.W to the device, ADDQ, then the interrupt
    EXPECT_EQ(m68k.regs[1], 1u) << r.slot;
    EXPECT_EQ(m68k.regs[2], 0u) << r.slot;
    EXPECT_EQ(m68k.pc, fm::lng(0x78)) << r.slot;
    EXPECT_EQ(fm::lng(a7() + 2), 0x150Cu) << r.slot;
    EXPECT_EQ(m68k.cycle_count - c, (16u + 8 + 54) * 7) << r.slot; // each instruction charged once
    EXPECT_EQ(m68k.cost_fix, 0u) << r.slot;
    EXPECT_EQ(m68k.refresh_next, c + r.slot) << r.slot;
  }
}

// A level the status register masks has nothing to wait for: the write's
// instruction ends and no other runs inside it.
TEST_F(M68kProgram, DelayedInterruptMaskedRunsNothingAhead) {
  m68k.bank_map[0xC0].write_word = raise_delayed;
  delay_calls = 0;
  at(0x1504); // past the status-register write of the program
  m68k_set_reg(M68K_REG_SR, 0x2700);
  u32 c = m68k.cycle_count;
  step(); // MOVE.W to the device only
  EXPECT_EQ(delay_calls, 1);
  EXPECT_EQ(m68k.regs[1], 0u);
  EXPECT_EQ(m68k.pc, 0x150Au);
  EXPECT_EQ(m68k.cycle_count - c, 16u * 7);
  m68k_set_reg(M68K_REG_SR, 0x2000); // then the level is taken
  EXPECT_EQ(m68k.pc, fm::lng(0x78));
  EXPECT_EQ(fm::lng(a7() + 2), 0x150Au);
}

TEST_F(M68kProgram, DelayedInterruptDuringLongMove) {
  m68k.bank_map[0xC0].write_word = raise_delayed;
  delay_calls = 0;
  at(0x1540);
  steps(2);
  EXPECT_EQ(m68k.regs[1], 0u);
  EXPECT_EQ(m68k.pc, fm::lng(0x78));
  EXPECT_EQ(fm::lng(a7() + 2), 0x154Au);
}

// The write after the one raising the delayed interrupt sees the time with
// the interrupt entry's cost and, where the extra instruction ran, the
// instruction's base cost (charged before the extra one, whose cost is
// not); the instruction ends charged both base costs. MOVE.L runs no extra
// instruction.
u32 write_times[2];
void raise_delayed_timed(u32, u32) {
  if (delay_calls < 2) write_times[delay_calls] = m68k.cycle_count;
  if (delay_calls++ == 0) m68k_set_irq_delay(6);
}

TEST_F(M68kProgram, DelayedInterruptDuringTwoWrites) {
  const u32 entry = 54 * 7;
  struct {
    u32 pc, extra_runs, per_reg; // MOVEM.W: 4 cycles a register
  } rows[] = {{0x1540, 0, 0}, {0x1560, 1, 2 * 4 * 7}};
  for (auto &r : rows) {
    fm::boot(m68k, PROGRAM("cpu_programs"));
    m68k.bank_map[0xC0].write_word = raise_delayed_timed;
    delay_calls = 0;
    at(r.pc);
    step();
    const u32 next = r.pc + (r.extra_runs ? 0xC : 0xA); // the ADDQ after the writes
    const u32 base = m68ki_cycles[fm::word(r.pc + 4)], extra = r.extra_runs ? m68ki_cycles[fm::word(next)] : 0;
    const u32 c = m68k.cycle_count;
    step();
    EXPECT_EQ(delay_calls, 2) << std::hex << r.pc;
    EXPECT_EQ(write_times[0], c) << std::hex << r.pc;
    EXPECT_EQ(write_times[1] - c, entry + (r.extra_runs ? base : 0)) << std::hex << r.pc;
    EXPECT_EQ(m68k.cycle_count - c, base + r.per_reg + entry + extra) << std::hex << r.pc;
    EXPECT_EQ(m68k.regs[1], r.extra_runs) << std::hex << r.pc;
    EXPECT_EQ(m68k.pc, fm::lng(0x78)) << std::hex << r.pc;
    EXPECT_EQ(fm::lng(a7() + 2), next + 2 * r.extra_runs) << std::hex << r.pc;
  }
}

// The interrupt taken inside a device write sees the new flags after ADD and
// AND (set before the write) and the old ones after OR and EOR.
TEST_F(M68kProgram, FlagsSeenByAnInterruptInsideTheWrite) {
  struct {
    u32 pc;
    u32 ccr;
  } rows[] = {
      {0x2200, 0x08}, {0x2240, 0x04}, {0x2280, 0x08}, {0x22C0, 0x04}, {0x2300, 0x17},
  };
  for (auto &r : rows) {
    fm::boot(m68k, PROGRAM("cpu_programs"));
    m68k.bank_map[0xC0].write_word = raise_delayed;
    delay_calls = 0;
    fm::set_word(0xC00000, 0x8000);
    m68k.regs[0] = 0x8000;
    at(r.pc);
    steps(2);
    ASSERT_EQ(m68k.pc, fm::lng(0x78)) << std::hex << r.pc;
    EXPECT_EQ(fm::word(a7()) & 0x1F, r.ccr) << std::hex << r.pc;
  }
}

// A request arriving while the processor is stopped (a Z80 write to the VDP)
// runs no instruction past STOP; the interrupt ends the stop.
TEST_F(M68kProgram, DelayedInterruptWhileStopped) {
  at(0x1100);
  m68k_run(1000);
  ASSERT_EQ(m68k.halt_bits, (u32)HALT_STOP);
  m68k_set_irq_delay(6);
  EXPECT_EQ(m68k.regs[1], 0u);
  EXPECT_EQ(m68k.halt_bits, 0u);
  EXPECT_EQ(m68k.pc, fm::lng(0x78));
  EXPECT_EQ(fm::lng(a7() + 2), 0x1104u);
}

TEST_F(M68kProgram, DelayedInterruptFaultStaysInside) {
  m68k.bank_map[0xC0].write_word = raise_delayed_fault;
  delay_calls = 0;
  at(0x1500);
  step();
  m68k_run(m68k.cycle_count + 2000);
  EXPECT_EQ(m68k.halt_bits, (u32)HALT_LINE);
}

// A run call nested inside an instruction (a device catching the 68000 up)
// must leave the outer run's resumption point live: a later fault of the
// outer run lands in the outer run. Through the plain run and the Mega CD's
// (the one that nests there, through the sub-CPU's accesses).
int nested_calls;
void (*nested_run)(u32);
void run_nested(u32, u32) {
  if (nested_calls++) return;
  nested_run(m68k.cycle_count + 500);
  m68k.pc = 0x1410; // the outer run goes on with a read fault
}

TEST_F(M68kProgram, NestedRunKeepsOuterResumptionPoint) {
  for (void (*run)(u32) : {m68k_run, m68k_run_cd}) {
    SCOPED_TRACE(run == m68k_run ? "plain run" : "Mega CD run");
    SetUp();
    m68k.bank_map[0xC0].write_word = run_nested;
    nested_calls = 0;
    nested_run = run;
    at(0x1500);
    run(2000);
    EXPECT_EQ(m68k.regs[1], 1u); // the nested run executed
    EXPECT_EQ(m68k.fault_mode, 1u);
    EXPECT_EQ(fm::word(SSP - 14), 0x15u);
    EXPECT_EQ(fm::byte(COUNTS + 3), 1u);
    EXPECT_EQ(m68k.halt_bits, 0u);
  }
}

// --- TAS ------------------------------------------------------------------------

TEST_F(M68kProgram, TasNeverWritesBackOnTheMainCpu) {
  at(0x1600);
  m68k.regs[0] = 0x80;
  steps(2);
  EXPECT_EQ(fm::byte(0x7300), 0u);
  EXPECT_EQ(m68k.regs[0], 0x80u);
  EXPECT_EQ(sr() & 0x0F, 0x08u); // TAS D0: N from 0x80
}

TEST(S68kProgram, SubCpuTasWritesBackAndCosts) {
  fm::boot(s68k, PROGRAM("cpu_programs"));
  s68k.pc = 0x1600;
  u32 c = s68k.cycle_count;
  s68k_run(c + 1);
  EXPECT_EQ(fm::byte(0x7300), 0x80u);
  EXPECT_EQ(s68k.cycle_count - c, 22u * 4); // TAS (xxx).W
  EXPECT_EQ(s68k_get_reg(M68K_REG_SR) & 0x04, 0x04u);
}

TEST(S68kProgram, SubCpuInterruptsFromMask) {
  fm::boot(s68k, PROGRAM("cpu_programs"));
  struct {
    u32 mask, level;
  } levels[] = {{0, 0}, {1, 1}, {2, 2}, {5, 3}, {0x10, 5}, {0x3F, 6}};
  for (auto &l : levels) {
    s68k_update_irq(l.mask);
    EXPECT_EQ(s68k.pending_level, l.level << 8);
  }
  s68k_update_irq(0);
  s68k.pc = 0x1106;
  s68k_set_reg(M68K_REG_SR, 0x2400);
  s68k_update_irq(0x10); // level 5
  u32 c = s68k.cycle_count;
  s68k_run(c + 1);
  EXPECT_EQ(s68k.cycle_count - c, 216u);
  ASSERT_EQ(scd_acks.size(), 1u);
  EXPECT_EQ(scd_acks[0], 5);
  EXPECT_EQ(s68k.pc, fm::lng(0x3C)); // level 5's autovector is empty
  EXPECT_EQ(s68k_get_reg(M68K_REG_SR), 0x2500u);
  EXPECT_EQ(s68k_get_reg(22), 0u);
}

TEST(S68kProgram, SubCpuExceptionAndStopCosts) {
  struct {
    u32 pc, units;
  } rows[] = {{0x1310, 136}, {0x1320, 16}, {0x1300, 16 + 136}, {0x1350, 16 + 152}};
  for (auto &r : rows) {
    fm::boot(s68k, PROGRAM("cpu_programs"));
    s68k.pc = r.pc;
    u32 c = s68k.cycle_count;
    s68k_run(c + 1);
    EXPECT_EQ(s68k.cycle_count - c, r.units) << std::hex << r.pc;
  }
  fm::boot(s68k, PROGRAM("cpu_programs"));
  s68k.pc = 0x1100;
  s68k_run(5000);
  EXPECT_EQ(s68k.cycle_count, 5000u);
  EXPECT_EQ(s68k.halt_bits, (u32)HALT_STOP);
  s68k_update_irq(0x20); // level 6
  s68k_run(6000);
  EXPECT_EQ(s68k.halt_bits, 0u);
  EXPECT_EQ(s68k.regs[1], 1u);
  EXPECT_EQ(s68k.exception_active, 0u); // no bookkeeping on the sub-CPU
}

TEST(S68kProgram, SubCpuResetAndStatusWrites) {
  fm::boot(s68k, PROGRAM("cpu_programs"));
  fm::set_long(0, 0x8000);
  fm::set_long(4, 0x200);
  s68k.cycle_count = 10;
  s68k.halt_bits = HALT_STOP;
  s68k.pending_level = 3 << 8;
  s68k.sr_not_z = 1;
  s68k_pulse_reset();
  EXPECT_EQ(s68k.regs[15], 0x8000u);
  EXPECT_EQ(s68k.pc, 0x200u);
  EXPECT_EQ(s68k_get_reg(M68K_REG_SR), 0x2700u);
  EXPECT_EQ(s68k.cycle_count, 170u);
  EXPECT_EQ(s68k.halt_bits | s68k.pending_level, 0u);
  // an SR write that unmasks a pending level takes it at once
  s68k.stack_ptrs[4] = 0x8000;
  s68k_update_irq(0x08); // level 4
  u32 c = s68k.cycle_count;
  s68k_set_reg(M68K_REG_SR, 0x2000);
  EXPECT_EQ(s68k.cycle_count - c, 216u);
  EXPECT_EQ(s68k_get_reg(M68K_REG_SR), 0x2400u);
  EXPECT_EQ(fm::word(s68k.regs[15]), 0x2000u);
  // with HALT_LINE the SR is written, other halt bits drop, the level waits
  fm::boot(s68k, PROGRAM("cpu_programs"));
  s68k.halt_bits = HALT_LINE | HALT_STOP;
  s68k_update_irq(0x08);
  s68k_set_reg(M68K_REG_SR, 0x2000);
  EXPECT_EQ(s68k.halt_bits, (u32)HALT_LINE);
  EXPECT_EQ(s68k.pending_level, 4u << 8);
  EXPECT_TRUE(scd_acks.empty());
  s68k_clear_halt();
  EXPECT_EQ(s68k.halt_bits, 0u);
}

TEST(S68kProgram, SubCpuHasNoAddressErrors) {
  fm::boot(s68k, PROGRAM("cpu_programs"));
  s68k.pc = 0x1410;
  fm::set_word(0x1000, 0x4321);
  s68k_run(s68k.cycle_count + 1);
  EXPECT_EQ(s68k.pc, 0x1414u);
  EXPECT_EQ(s68k.regs[0] & 0xFFFF, 0x4321u);
}

// --- MOVEM and MOVEP --------------------------------------------------------------

std::vector<std::pair<u32, u32>> writes;
void log_wr16(u32 a, u32 d) {
  writes.push_back({a, d});
  fm::set_word(a, d);
}

TEST_F(M68kProgram, MovemPredecrementOrder) {
  m68k.bank_map[0].write_word = log_wr16;
  writes.clear();
  at(0x1700);
  m68k.regs[0] = 0x11223344;
  m68k.regs[15] = 0x1000;
  EXPECT_EQ(step(), 24u * 7);
  std::vector<std::pair<u32, u32>> want = {{0x0FFE, 0x1000}, {0x0FFC, 0}, {0x0FFA, 0x3344}, {0x0FF8, 0x1122}};
  EXPECT_EQ(writes, want);
  EXPECT_EQ(m68k.regs[15], 0x0FF8u);
}

TEST_F(M68kProgram, MovemLoadsAndCosts) {
  // (A0)+ with A0 in the list: A0 ends after the last word
  at(0x1710);
  m68k.regs[8] = 0x3000;
  fm::set_word(0x3000, 0x8000);
  fm::set_word(0x3002, 0x0001);
  EXPECT_EQ(step(), (12u + 2 * 4) * 7);
  EXPECT_EQ(m68k.regs[0], 0xFFFF8000u);
  EXPECT_EQ(m68k.regs[8], 0x3004u);
  // PC-relative forms read the bank memory, never the handler
  fm::boot(m68k, PROGRAM("cpu_programs"));
  m68k.bank_map[0].read_word = [](u32) -> u32 { return 0xDEAD; };
  at(0x1740);
  step();
  EXPECT_EQ(m68k.regs[0], 0xFFFF8001u);
  EXPECT_EQ(m68k.regs[1], 0x1234u);
  // an empty mask moves nothing and costs the base
  fm::boot(m68k, PROGRAM("cpu_programs"));
  at(0x1780);
  m68k.regs[8] = 0x3000;
  EXPECT_EQ(step(), 12u * 7);
  EXPECT_EQ(m68k.regs[8], 0x3000u);
  // a scaled per-register cost is one product: 3 longs at ratio 2/3
  fm::boot(m68k, PROGRAM("cpu_programs"));
  m68k.speed_ratio = (100u << 20) / 150;
  at(0x1760);
  m68k.regs[8] = 0x3000;
  u32 r = m68k.speed_ratio;
  EXPECT_EQ(step(), (u32)(((u64)3 * 56 * r) >> 20) + ((84u * r) >> 20));
}

TEST_F(M68kProgram, Movep) {
  for (u32 a = 0x3000; a < 0x3008; a++) fm::mem[a ^ 1] = 0xEE;
  at(0x1720);
  m68k.regs[0] = 0x11223344;
  m68k.regs[8] = 0x3000;
  step();
  u8 want[8] = {0x11, 0xEE, 0x22, 0xEE, 0x33, 0xEE, 0x44, 0xEE};
  for (u32 i = 0; i < 8; i++) EXPECT_EQ(fm::byte(0x3000 + i), want[i]) << i;
  at(0x1730);
  m68k.regs[0] = 0xAAAA0000;
  fm::mem[0x3001 ^ 1] = 0x12;
  fm::mem[0x3003 ^ 1] = 0x34;
  step(); // odd address, byte accesses only: no address error
  EXPECT_EQ(m68k.regs[0], 0xAAAA1234u);
  EXPECT_EQ(m68k.fault_mode, 0u);
}

// The instruction stream reads each word from its own bank: a long operand
// split by a bank boundary takes its low word from the next bank (a wrap
// within the first would read the word at 0x0000).
TEST_F(M68kProgram, LongOperandAcrossBanks) {
  at(0xFFFC);
  EXPECT_EQ(step(), 12u * 7);
  EXPECT_EQ(m68k.regs[0], 0x12345678u);
  EXPECT_EQ(m68k.pc, 0x10002u);
}

// Two extension words (an immediate or a register mask, then a displacement
// or an absolute word) taken as one long from the instruction stream: each
// form run in place and with its first extension word the last of bank 0,
// the second in bank 1, which lies apart from the flat memory after bank 0.
TEST_F(M68kProgram, ExtensionWordPairs) {
  // clang-format off
  struct { u32 pc; u32 at; u32 want; } cases[] = {
    // where the form starts, the word address it writes (0: the registers)
    {0x2A40, 0x3006, 0x1234},     // move.w #imm,(d16,A0)
    {0x2A48, 0x3010, 0x0056},     // move.b #imm,(abs).w, the odd byte
    {0x2A50, 0x2FF8, 0x11112222}, // movem.l D0/A1,(d16,A0): D0 at 0x2FF8
    {0x2A58, 0,      0},          // movem.w (abs).w,D2/A2
  };
  // clang-format on
  for (auto &c : cases) {
    for (int split = 0; split < 2; split++) {
      fm::boot(m68k, PROGRAM("cpu_programs"));
      u32 pc = c.pc;
      if (split) {
        // opcode and first word at 0xFFFC, the second word and the branch
        // after it at the start of bank 1, moved to 0x900000
        m68k.bank_map[1].mem_base = fm::mem + 0x900000;
        fm::set_word(0xFFFC, fm::word(c.pc));
        fm::set_word(0xFFFE, fm::word(c.pc + 2));
        fm::set_word(0x900000, fm::word(c.pc + 4));
        fm::set_word(0x900002, fm::word(c.pc + 6));
        fm::set_word(0x10000, 0xBAD0); // the flat memory after bank 0
        fm::set_word(0x0000, 0xBAD1);  // a wrap within bank 0
        pc = 0xFFFC;
      }
      at(pc);
      m68k.regs[8] = 0x3000;
      m68k.regs[0] = 0x11112222;
      m68k.regs[9] = 0x33334444;
      fm::set_word(0x3020, 0x8001);
      fm::set_word(0x3022, 0x0002);
      step();
      EXPECT_EQ(m68k.pc, pc + 6) << std::hex << c.pc << " split " << split;
      if (c.pc == 0x2A50) {
        EXPECT_EQ(fm::lng(c.at), c.want) << split;
        EXPECT_EQ(fm::lng(c.at + 4), 0x33334444u) << split;
      } else if (c.at) {
        EXPECT_EQ(fm::word(c.at), c.want) << std::hex << c.pc << " split " << split;
      } else {
        EXPECT_EQ(m68k.regs[2], 0xFFFF8001u) << split;
        EXPECT_EQ(m68k.regs[10], 0x0002u) << split;
      }
    }
  }
}

// Long data in plain memory: a long split by a bank boundary has its low word
// in the next bank's memory, one inside a bank both in its own. Banks 3 and
// 4 lie apart from the flat memory around them.
TEST_F(M68kProgram, LongDataAcrossBanks) {
  // clang-format off
  struct { const char *what; u32 a0, a1, read, lo_at, hi_at; } cases[] = {
    // read at A0, write at A1: the word addresses in fm::mem written
    {"across banks", 0x2FFFE, 0x3FFFE, 0x11112222, 0xA00000, 0x90FFFE},
    {"inside banks", 0x2FFFC, 0x3FFFA, 0x33331111, 0x90FFFC, 0x90FFFA},
  };
  // clang-format on
  for (auto &c : cases) {
    fm::boot(m68k, PROGRAM("cpu_programs"));
    m68k.bank_map[3].mem_base = fm::mem + 0x900000;
    m68k.bank_map[4].mem_base = fm::mem + 0xA00000;
    fm::set_word(0x2FFFC, 0x3333);
    fm::set_word(0x2FFFE, 0x1111);
    fm::set_word(0x900000, 0x2222);
    fm::set_word(0x20000, 0xBAD0); // a wrap within bank 2
    fm::set_word(0x30000, 0xBAD1); // the flat memory after bank 2
    at(0x2940);
    m68k.regs[8] = c.a0;
    m68k.regs[9] = c.a1;
    m68k.regs[1] = 0x55556666;
    EXPECT_EQ(step() + step(), (12u + 12) * 7) << c.what;
    EXPECT_EQ(m68k.regs[0], c.read) << c.what;
    EXPECT_EQ(fm::word(c.hi_at), 0x5555u) << c.what;
    EXPECT_EQ(fm::word(c.lo_at), 0x6666u) << c.what;
    EXPECT_EQ(fm::word(0x900000), 0x2222u) << c.what; // no wrap within bank 3
  }
}

// --- timing and speed scaling --------------------------------------------------------

TEST_F(M68kProgram, DbfLoopCost) {
  at(0x1800);
  u32 total = 0;
  for (int i = 0; i < 11; i++) total += step();
  EXPECT_EQ(m68k.pc, 0x1806u);
  EXPECT_EQ(total, (4u + 9 * 10 + 14) * 7);
  EXPECT_EQ(m68k.regs[0] & 0xFFFF, 0xFFFFu);
}

TEST_F(M68kProgram, DataDependentCosts) {
  at(0x1820);
  m68k.regs[1] = 0xFFFF;
  EXPECT_EQ(step(), (4u + 70) * 7);  // MULU #0xFFFF
  EXPECT_EQ(step(), (4u + 38) * 7);  // MULU #0
  EXPECT_EQ(step(), (4u + 70) * 7);  // MULS #0x5555
  EXPECT_EQ(step(), (4u + 106) * 7); // DIVU 0xFFFF / 1
  at(0x1840);
  m68k.regs[1] = 0;
  EXPECT_EQ(step(), 98u);    // LSL.L #3
  EXPECT_EQ(step(), 6u * 7); // LSR.W by 0
  m68k.regs[1] = 33;
  EXPECT_EQ(step(), 74u * 7); // ROXR.L by 33
  at(0x1880);
  EXPECT_EQ(step(), 132u * 7); // RESET
}

TEST_F(M68kProgram, BranchCostsAtTwoRatios) {
  auto scaled = [](s32 n, u32 r) {
    s64 p = (s64)n * r;
    return (s32)(p >= 0 ? p >> 20 : -((-p + 0xFFFFF) >> 20));
  };
  for (u32 r : {0x100000u, (100u << 20) / 150}) {
    fm::boot(m68k, PROGRAM("cpu_programs"));
    m68k.speed_ratio = r;
    at(0x1860);
    m68k.sr_not_z = 0;                                        // Z set
    EXPECT_EQ(step(), (u32)(scaled(70, r) + scaled(-14, r))); // BNE.S not taken
    step();
    EXPECT_EQ(step(), (u32)(scaled(70, r) + scaled(14, r))); // BNE.W not taken
    step();
    EXPECT_EQ(step(), (u32)scaled(70, r));  // BEQ.S taken
    EXPECT_EQ(step(), (u32)scaled(126, r)); // BSR.W
  }
  // at 150 per cent an extra -14 is floored: -10, not -9
  EXPECT_EQ(scaled(-14, (100u << 20) / 150), -10);
}

// A refresh slot costs the next fetch its wait outside work RAM
// (0xE00000-0xFFFFFF), met at the run's start or by the run loop after the
// first instruction.
TEST_F(M68kProgram, RefreshWaitOutsideWorkRam) {
  struct {
    u32 pc, waits;
  } rows[] = {{0x2A68, 1}, {0xDFFF00, 1}, {0xE00000, 0}, {0xFF0100, 0}};
  for (auto &r : rows)
    for (u32 slot : {0u, 1u}) {
      fm::boot(m68k, PROGRAM("cpu_programs"));
      for (u32 i = 0; i < 6; i += 2) fm::set_word(r.pc + i, fm::word(0x2A68 + i));
      at(r.pc);
      const u32 c = m68k.cycle_count;
      m68k.refresh_on = 1;
      m68k.refresh_next = c + slot;
      m68k_run(c + 2 * 4 * 7); // two NOPs
      EXPECT_EQ(m68k.pc, r.pc + 4) << std::hex << r.pc << " " << slot;
      EXPECT_EQ(m68k.cycle_count - c, 2 * 4 * 7 + r.waits * M68K_REFRESH_WAIT) << std::hex << r.pc << " " << slot;
      EXPECT_EQ(m68k.refresh_next, c + slot + M68K_REFRESH_PERIOD) << std::hex << r.pc << " " << slot;
    }
}

// A slot's wait at the run's start that takes the whole run leaves no
// instruction to execute, but a pending interrupt is still taken.
TEST_F(M68kProgram, RefreshWaitTakingTheRun) {
  for (int irq : {0, 6}) {
    fm::boot(m68k, PROGRAM("cpu_programs"));
    at(0x2A68);
    m68k_set_reg(M68K_REG_SR, 0x2000);
    const u32 c = m68k.cycle_count;
    m68k.refresh_on = 1;
    m68k.refresh_next = c;
    m68k_set_irq(irq);
    m68k_run(c + 1);
    EXPECT_EQ(m68k.pc, irq ? fm::lng(0x78) : 0x2A68u) << irq;
    EXPECT_EQ(m68k.cycle_count - c, M68K_REFRESH_WAIT + (irq ? 378u : 0)) << irq;
    EXPECT_EQ(vdp_acks.size(), irq ? 1u : 0u) << irq;
  }
}

TEST_F(M68kProgram, HalfSpeedRatio) {
  m68k.speed_ratio = 0x80000;
  at(0x1862); // NOP
  EXPECT_EQ(step(), 14u);
  at(0x1820);
  step();
  EXPECT_EQ(step(), 14u + 133); // MULU #0: base and 266 halved separately
  at(0x1000);
  step();
  m68k_set_irq(6);
  u32 c = m68k.cycle_count;
  m68k_run(c + 1);
  EXPECT_EQ(m68k.cycle_count - c, 189u);
}

// Exception, interrupt and delayed-interrupt costs at 1.0 and two reduced
// ratios: every amount is scaled and floored on its own.
TEST_F(M68kProgram, ExceptionCostsAtReducedRatios) {
  auto sc = [](u32 n, u32 r) { return (u32)(((u64)n * r) >> 20); };
  m68k_map_slot device = {fm::mem + 0xC00000, nullptr, nullptr, nullptr, raise_delayed};
  for (u32 r : {0x100000u, 0x80000u, (100u << 20) / 150}) {
    // privilege violation: 238 in all, the base part scaled apart
    fm::boot(m68k, PROGRAM("cpu_programs"));
    m68k.speed_ratio = r;
    at(0x1200);
    step();
    EXPECT_EQ(step(), sc(238 - 112, r) + sc(112, r)) << r;
    // address error: 350 in place of the instruction
    fm::boot(m68k, PROGRAM("cpu_programs"));
    m68k.speed_ratio = r;
    at(0x1400);
    EXPECT_EQ(step(), sc(350, r)) << r;
    // interrupt entry
    fm::boot(m68k, PROGRAM("cpu_programs"));
    m68k.speed_ratio = r;
    at(0x1000);
    step();
    m68k_set_irq(6);
    EXPECT_EQ(step(), sc(378, r)) << r;
    // delayed interrupt: the writing MOVE, the extra ADDQ and the entry
    fm::boot(m68k, PROGRAM("cpu_programs"));
    m68k.speed_ratio = r;
    m68k.bank_map[0xC0] = device;
    delay_calls = 0;
    at(0x1500);
    step();
    EXPECT_EQ(step(), sc(112, r) + sc(56, r) + sc(378, r)) << r;
    EXPECT_EQ(fm::lng(a7() + 2), 0x150Cu);
  }
}

TEST_F(M68kProgram, ResetSequence) {
  m68k.sr_x = 0x100;
  m68k.sr_c = 0x100;
  m68k.sr_not_z = 1;
  m68k.cycle_count = 100;
  m68k.halt_bits = HALT_STOP;
  m68k.pending_level = 5 << 8;
  m68k.regs[3] = 0x55;
  m68k_pulse_reset();
  EXPECT_EQ(sr(), 0x2711u);
  EXPECT_EQ(m68k.cycle_count, 100u + 280);
  EXPECT_EQ(m68k.regs[15], SSP);
  EXPECT_EQ(m68k.pc, fm::lng(4));
  EXPECT_EQ(m68k.halt_bits, 0u);
  EXPECT_EQ(m68k.pending_level, 0u);
  EXPECT_EQ(m68k.regs[3], 0x55u);
}

TEST_F(M68kProgram, RegisterInterface) {
  m68k_set_reg(M68K_REG_SR, 0x2000);
  m68k.regs[15] = 0x8000;
  m68k_set_reg(M68K_REG_USP, 0x4000);
  EXPECT_EQ(m68k_get_reg(M68K_REG_USP), 0x4000u);
  EXPECT_EQ(m68k_get_reg(M68K_REG_ISP), 0x8000u);
  m68k_set_reg(M68K_REG_SR, 0x0000); // to user: A7 becomes the user pointer
  EXPECT_EQ(m68k.regs[15], 0x4000u);
  EXPECT_EQ(m68k_get_reg(M68K_REG_USP), 0x4000u);
  EXPECT_EQ(m68k_get_reg(M68K_REG_ISP), 0x8000u);
  m68k_set_reg(M68K_REG_ISP, 0x9000);
  EXPECT_EQ(m68k.stack_ptrs[4], 0x9000u);
  m68k_set_reg(M68K_REG_IR, 0x12345);
  EXPECT_EQ(m68k_get_reg(M68K_REG_IR), 0x2345u);
  EXPECT_EQ(m68k_get_reg(99), 0u);
  m68k.opcode = 0x4E71;
  EXPECT_EQ(m68k_cycles(), 28u);
}

// The state writer reads 0-17, 19 and 20; the reader writes 0-15, 16, 17,
// 19, 20 in that order, which restores both stack pointers in either mode.
TEST_F(M68kProgram, RegisterRoundTripInBothModes) {
  for (u32 sr : {0x2704u, 0x0011u, 0xA31Fu}) {
    fm::boot(m68k, PROGRAM("cpu_programs"));
    for (int i = 0; i < 15; i++) m68k.regs[i] = 0x1000 * i + 1;
    m68k_set_reg(M68K_REG_SR, sr);
    m68k_set_reg(M68K_REG_USP, 0x5550);
    m68k_set_reg(M68K_REG_ISP, 0x6660);
    m68k.pc = 0x123456;
    u32 saved[21];
    for (int i = 0; i <= 20; i++) saved[i] = m68k_get_reg(i);
    fm::boot(m68k, PROGRAM("cpu_programs")); // supervisor after reset
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20}) m68k_set_reg(i, saved[i]);
    for (int i : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 20})
      EXPECT_EQ(m68k_get_reg(i), saved[i]) << i << " sr " << std::hex << sr;
    EXPECT_EQ(m68k_get_reg(M68K_REG_USP), 0x5550u);
    EXPECT_EQ(m68k_get_reg(M68K_REG_ISP), 0x6660u);
  }
}

// --- access patterns seen by devices ------------------------------------------------

struct access {
  char kind;
  u32 addr, data;
};
std::vector<access> dev;
// clang-format off
u32 dev_r8(u32 a) { dev.push_back({'b', a, 0}); return fm::byte(a); }
u32 dev_r16(u32 a) { dev.push_back({'r', a, 0}); return fm::word(a); }
void dev_w8(u32 a, u32 d) { dev.push_back({'B', a, d}); fm::mem[(a & 0xFFFFFF) ^ 1] = (u8)d; }
void dev_w16(u32 a, u32 d) { dev.push_back({'w', a, d}); fm::set_word(a, d); }
// clang-format on

// A block in plain memory is moved in place, one that crosses a bank or
// reaches a device word by word: registers, memory, costs and the device's
// bus cycles come out as the 68000 makes them; an odd block still faults
// before it moves anything.
TEST_F(M68kProgram, MovemBlocksInPlaceAcrossBanksAndOnDevices) {
  // clang-format off
  // apart: a bank whose memory lies elsewhere, not after the bank before it
  // (blocks that end at their bank's end are found in that bank, not the
  // next; a block across two banks is split between them)
  struct { const char *what; u32 a0, a1; bool device, fault; u32 apart; } cases[] = {
    {"one bank",         0x3010,   0x3100,   false, false, 0},
    {"across banks",     0x10008,  0x1FFFC,  false, false, 0},
    {"device",           0xC00020, 0xC00100, true,  false, 0},
    {"odd block",        0x3011,   0x3100,   false, true,  0},
    {"to a bank's end",  0x20000,  0xFFFA,   false, false, 2},
    {"across, A0 apart", 0x10008,  0x3100,   false, false, 1},
    {"across, A1 apart", 0x3010,   0x1FFFC,  false, false, 2},
  };
  // clang-format on
  const u32 d[4] = {0x11112222, 0x33334444, 0x8555FFF6, 0x77778888};
  // memory as the map places it
  auto word = [&](u32 a) { return (u32) * (const u16 *)(m68k.bank_map[a >> 16].mem_base + (a & 0xFFFE)); };
  for (auto &c : cases) {
    fm::boot(m68k, PROGRAM("cpu_programs"));
    m68k.bank_map[0xC0] = {fm::mem + 0xC00000, dev_r8, dev_r16, dev_w8, dev_w16};
    if (c.apart) m68k.bank_map[c.apart].mem_base = fm::mem + 0x900000;
    dev.clear();
    at(0x2740);
    for (int i = 0; i < 4; i++) m68k.regs[i] = d[i];
    m68k.regs[8] = c.a0;
    m68k.regs[9] = c.a1;
    u32 cost = step();
    if (c.fault) {
      EXPECT_EQ(m68k.pc, fm::lng(0x0C)) << c.what;
      for (u32 a = c.a0 - 17; a < c.a0; a++) EXPECT_EQ(fm::byte(a), 0u) << c.what << " " << a;
      continue;
    }
    cost += step() + step() + step();
    EXPECT_EQ(cost, (8u + 4 * 8 + 12 + 4 * 8 + 8 + 3 * 4 + 12 + 3 * 4) * 7) << c.what;
    for (int i = 0; i < 4; i++) {
      const u32 a = c.a0 - 16 + 4 * i;
      EXPECT_EQ(word(a) << 16 | word(a + 2), d[i]) << c.what << " " << i;
      EXPECT_EQ(m68k.regs[4 + i], d[i]) << c.what << " " << i;
    }
    EXPECT_EQ(m68k.regs[8], c.a0) << c.what;
    for (int i = 0; i < 3; i++) {
      EXPECT_EQ(word(c.a1 + 2 * i), d[i] & 0xFFFF) << c.what << " " << i;
      EXPECT_EQ(m68k.regs[10 + i], (u32)(s32)(s16)(d[i] & 0xFFFF)) << c.what << " " << i;
    }
    // the device sees every word: the stores from the last register down,
    // the low word first, then the loads and the word block in order
    std::vector<std::string> got;
    for (auto &a : dev) {
      char buf[40];
      snprintf(buf, sizeof buf, "%c %06x", a.kind, a.addr);
      got.push_back(buf);
    }
    std::vector<std::string> want;
    if (c.device)
      want = {"w c0001e", "w c0001c", "w c0001a", "w c00018", "w c00016", "w c00014", "w c00012", "w c00010",
              "r c00010", "r c00012", "r c00014", "r c00016", "r c00018", "r c0001a", "r c0001c", "r c0001e",
              "w c00100", "w c00102", "w c00104", "r c00100", "r c00102", "r c00104"};
    EXPECT_EQ(got, want) << c.what;
  }
}

// A source operand read in place ends as the same read through a device's
// handlers (every byte, word and long read once, in order): registers, flags
// and cost; a long across two banks reads both; an odd word still faults
// before any read.
TEST_F(M68kProgram, SourceReadsInPlaceEndAsThroughTheBus) {
  // clang-format off
  struct { const char *what; u32 a0, a1; bool fault; } cases[] = {
    {"one bank",     0xC00010, 0xC00044, false},
    {"across banks", 0xC0FFF8, 0xC10002, false},
    {"odd word",     0xC00011, 0xC00044, true},
  };
  // clang-format on
  const u32 steps_run = 19;
  for (auto &c : cases) {
    u32 regs[2][16], srs[2], costs[2], pcs[2];
    size_t reads[2];
    for (int bus = 0; bus < 2; bus++) {
      fm::boot(m68k, PROGRAM("cpu_programs"));
      for (int b : {0xC0, 0xC1})
        m68k.bank_map[b] = {fm::mem + (b << 16), bus ? dev_r8 : nullptr, bus ? dev_r16 : nullptr, nullptr, nullptr};
      for (u32 a = 0; a < 0x80; a += 2) {
        fm::set_word(0xC00000 + a, 0x8000 + a * 0x1357);
        fm::set_word(0xC0FFC0 + a, 0x7F02 + a * 0x2468);
      }
      fm::set_word(c.a0 & ~1u, 0x0124); // D0 for the indexed read, even
      dev.clear();
      at(0x29A0);
      for (int i = 0; i < 8; i++) m68k.regs[i] = 0x10203040u * (u32)(i + 1);
      m68k.regs[8] = c.a0;
      m68k.regs[9] = c.a1;
      m68k.regs[10] = 0x8100;
      m68k.regs[11] = m68k.regs[12] = 0x12345678;
      u32 cost = 0;
      for (u32 i = 0; i < (c.fault ? 1 : steps_run); i++) cost += step();
      for (int i = 0; i < 16; i++) regs[bus][i] = m68k.regs[i];
      srs[bus] = sr();
      costs[bus] = cost;
      pcs[bus] = m68k.pc;
      reads[bus] = dev.size();
    }
    for (int i = 0; i < 16; i++) EXPECT_EQ(regs[0][i], regs[1][i]) << c.what << " register " << i;
    EXPECT_EQ(srs[0], srs[1]) << c.what;
    EXPECT_EQ(costs[0], costs[1]) << c.what;
    EXPECT_EQ(pcs[0], pcs[1]) << c.what;
    if (c.fault) {
      EXPECT_EQ(pcs[1], fm::lng(0x0C)) << c.what;
      EXPECT_EQ(fm::lng(m68k.regs[15] + 2), c.a0) << c.what; // the fault address
      EXPECT_EQ(reads[1], 0u) << c.what;
      continue;
    }
    EXPECT_EQ(pcs[1], 0x29D6u) << c.what; // at the closing branch
    // every read once: 15 reads, 6 of them longs in two words
    EXPECT_EQ(reads[1], 21u) << c.what;
  }
}

// Calls and returns with the stack in plain memory end as with the stack on
// a device (every long pushed and popped through its handlers, the high word
// at the lower address): registers, stack, cost; a stack across two banks
// (the plain one's second bank elsewhere in the host's memory) pushes each
// word into its own bank; an odd stack faults before the first push.
TEST_F(M68kProgram, CallsInPlaceEndAsThroughTheBus) {
  // a word as the 68000 sees it through the map
  auto mapped = [](u32 a) {
    u16 w;
    memcpy(&w, m68k.bank_map[(a >> 16) & 0xFF].mem_base + (a & 0xFFFE), 2);
    return (u32)w;
  };
  auto mapped_long = [&](u32 a) { return mapped(a) << 16 | mapped(a + 2); };
  // clang-format off
  struct { const char *what; u32 sp; bool fault; } cases[] = {
    {"one bank",     0xC00100, false},
    {"across banks", 0xC1000A, false},
    {"odd stack",    0xC00101, true},
  };
  // clang-format on
  for (auto &c : cases) {
    u32 regs[2][16], costs[2], pcs[2], stack[2][8];
    size_t accesses[2];
    for (int bus = 0; bus < 2; bus++) {
      fm::boot(m68k, PROGRAM("cpu_programs"));
      for (int b : {0xC0, 0xC1})
        m68k.bank_map[b] = {fm::mem + (b << 16), bus ? dev_r8 : nullptr, bus ? dev_r16 : nullptr,
                            bus ? dev_w8 : nullptr, bus ? dev_w16 : nullptr};
      if (!bus) m68k.bank_map[0xC1].mem_base = fm::mem + 0x910000;
      dev.clear();
      at(0x2A00);
      m68k.regs[14] = 0x5A5A1234;
      m68k.regs[15] = c.sp;
      u32 cost = 0;
      for (int i = 0; i < (c.fault ? 1 : 10); i++) cost += step();
      for (int i = 0; i < 16; i++) regs[bus][i] = m68k.regs[i];
      for (int i = 0; i < 8; i++) stack[bus][i] = mapped_long(c.sp - 32 + 4 * i);
      costs[bus] = cost;
      pcs[bus] = m68k.pc;
      accesses[bus] = dev.size();
    }
    for (int i = 0; i < 16; i++) EXPECT_EQ(regs[0][i], regs[1][i]) << c.what << " register " << i;
    for (int i = 0; i < 8; i++) EXPECT_EQ(stack[0][i], stack[1][i]) << c.what << " stack " << i;
    EXPECT_EQ(costs[0], costs[1]) << c.what;
    EXPECT_EQ(pcs[0], pcs[1]) << c.what;
    if (c.fault) {
      EXPECT_EQ(stack[0][7], 0u) << c.what; // nothing pushed
      continue;
    }
    EXPECT_EQ(pcs[1], 0x2A02u) << c.what;
    EXPECT_EQ(regs[1][15], c.sp) << c.what;
    EXPECT_EQ(regs[1][14], 0x5A5A1234u) << c.what;
    EXPECT_EQ(stack[0][7], 0x2A02u) << c.what; // the first return address
    // five longs pushed, four popped by three returns and the unlink
    EXPECT_EQ(accesses[1], 18u) << c.what;
  }
}

TEST_F(M68kProgram, DeviceAccessPatterns) {
  for (int b : {0xC0, 0xFF}) m68k.bank_map[b] = {fm::mem + (b << 16), dev_r8, dev_r16, dev_w8, dev_w16};
  dev.clear();
  m68k.sr_not_z = 1;
  fm::set_word(0xC10000, 0x7777);
  at(0x1900);
  m68k.regs[0] = 0x12345678;
  m68k.regs[8] = 0xC00010;
  fm::set_word(0xC0FFFE, 0xAAAA);
  steps(8);
  std::vector<std::string> got;
  for (auto &a : dev) {
    char buf[40];
    snprintf(buf, sizeof buf, "%c %06x %x", a.kind, a.addr, a.data);
    got.push_back(buf);
  }
  std::vector<std::string> want = {
      "B c00001 ff",                    // ST: one write, no read
      "w c00002 0",                     // CLR.W: one write, no read
      "w c00004 2704",                  // MOVE SR (Z from CLR): one write
      "r c00006 0",    "w c00006 5678", // OR.W: read, then write
      "w c0000e 5678", "w c0000c 1234", // MOVE.L -(A0): low word first
      "r c0fffe 0",    "r c10000 0",    // long read: both halves through bank C0
      "w c0fffe aaaa",                  // long write: low half through bank C1
      "r ff8000 0",                     // (0x8000).W is bank 0xFF
  };
  EXPECT_EQ(got, want);
  EXPECT_EQ(m68k.regs[1], 0xAAAA7777u);
  EXPECT_EQ(m68k.regs[2] & 0xFFFF, fm::word(0xFF8000));
}

} // namespace

// --- an address error inside the delayed interrupt's extra instruction ------

namespace {

// The extra instruction (MOVE.W D1,(A0) with A0 odd) faults: its
// address-error frame is built, the device write's instruction ends there,
// and the level is then taken on top of it with the handler's address
// stacked; the write's instruction, the fault and the interrupt are each
// charged once, the faulting instruction not at all.
TEST_F(M68kProgram, AddressErrorInsideTheDelayedInterruptsExtraInstruction) {
  m68k.bank_map[0xC0].write_word = raise_delayed;
  delay_calls = 0;
  m68k.regs[8] = 0x9001;
  m68k.regs[1] = 0x1234;
  at(0x2680);
  step(); // the status-register write
  u32 c = m68k.cycle_count;
  step();
  EXPECT_EQ(delay_calls, 1);
  EXPECT_EQ(m68k.pc, fm::lng(0x78));
  EXPECT_EQ(m68k.regs[2], 0u);
  EXPECT_EQ(fm::word(0x9000), 0u);
  EXPECT_EQ(m68k.fault_mode, 1u);
  // the interrupt frame: SR and the address-error handler's address
  EXPECT_EQ(a7(), SSP - 14 - 6);
  EXPECT_EQ(fm::word(a7()) & 0x2700, 0x2000u);
  EXPECT_EQ(fm::lng(a7() + 2), fm::lng(0x0C));
  // below it the address-error frame of the faulting MOVE.W
  EXPECT_EQ(fm::word(SSP - 14), 0x05u);  // write, data, supervisor
  EXPECT_EQ(fm::lng(SSP - 12), 0x9001u); // access address
  EXPECT_EQ(fm::word(SSP - 8), 0x3081u); // MOVE.W D1,(A0)
  EXPECT_EQ(fm::word(SSP - 6) & 0x2700, 0x2000u);
  EXPECT_EQ(fm::lng(SSP - 4), 0x268Cu); // past the opcode
  EXPECT_EQ(m68k.cycle_count - c, (16u + 50 + 54) * 7);
  // the handlers run and return: the count of vector 3 and of level 6
  m68k.halt_bits = 0;
  steps(4);
  EXPECT_EQ(fm::byte(COUNTS + 30), 1u);
}

} // namespace

namespace {

// m68k_set_reg of every register number, in both modes, and numbers outside
// the table ignored.
TEST_F(M68kProgram, SetRegOfEveryNumber) {
  m68k_set_reg(M68K_REG_SR, 0x2700);
  for (int n = 0; n < 16; n++) {
    m68k_set_reg(n, 0x11110000u + n);
    EXPECT_EQ(m68k.regs[n], 0x11110000u + n);
    EXPECT_EQ(m68k_get_reg(n), 0x11110000u + n);
  }
  m68k_set_reg(M68K_REG_PC, 0x2600);
  EXPECT_EQ(m68k.pc, 0x2600u);
  m68k_set_reg(M68K_REG_SP, 0x8000);
  EXPECT_EQ(m68k.regs[15], 0x8000u);
  EXPECT_EQ(m68k_get_reg(M68K_REG_SP), 0x8000u);
  m68k_set_reg(M68K_REG_USP, 0x6000); // supervisor: the saved user pointer
  EXPECT_EQ(m68k.regs[15], 0x8000u);
  EXPECT_EQ(m68k_get_reg(M68K_REG_USP), 0x6000u);
  m68k_set_reg(M68K_REG_ISP, 0x9000); // supervisor: the active A7
  EXPECT_EQ(m68k.regs[15], 0x9000u);
  EXPECT_EQ(m68k_get_reg(M68K_REG_ISP), 0x9000u);
  m68k_set_reg(M68K_REG_IR, 0x12344E71);
  EXPECT_EQ(m68k.opcode, 0x4E71u);
  EXPECT_EQ(m68k_get_reg(M68K_REG_IR), 0x4E71u);

  m68k_set_reg(M68K_REG_SR, 0x0015); // to user mode: A7 swaps
  EXPECT_EQ(m68k_get_reg(M68K_REG_SR), 0x0015u);
  EXPECT_EQ(m68k.regs[15], 0x6000u);
  EXPECT_EQ(m68k_get_reg(M68K_REG_ISP), 0x9000u);
  m68k_set_reg(M68K_REG_USP, 0x6100); // user: the active A7
  EXPECT_EQ(m68k.regs[15], 0x6100u);
  m68k_set_reg(M68K_REG_ISP, 0x9100); // user: the saved supervisor pointer
  EXPECT_EQ(m68k.regs[15], 0x6100u);
  EXPECT_EQ(m68k_get_reg(M68K_REG_ISP), 0x9100u);
  EXPECT_EQ(m68k_get_reg(M68K_REG_USP), 0x6100u);

  // numbers outside the table change nothing and read 0
  u32 regs[16];
  memcpy(regs, m68k.regs, sizeof regs);
  for (int n : {-1, 22, 23, 100}) {
    m68k_set_reg(n, 0xDEADBEEF);
    EXPECT_EQ(m68k_get_reg(n), 0u) << n;
  }
  EXPECT_EQ(memcmp(regs, m68k.regs, sizeof regs), 0);
  EXPECT_EQ(m68k.pc, 0x2600u);
  EXPECT_EQ(m68k_get_reg(M68K_REG_SR), 0x0015u);
  EXPECT_EQ(m68k.opcode, 0x4E71u);
  EXPECT_EQ(m68k_get_reg(M68K_REG_ISP), 0x9100u);

  // SR loaded with a pending level below the new mask's reach takes it
  m68k_set_irq(6);
  m68k_set_reg(M68K_REG_SR, 0x2000);
  EXPECT_EQ(m68k.pc, fm::lng(0x78));
  EXPECT_EQ(a7(), 0x9100u - 6);
  EXPECT_EQ(fm::lng(a7() + 2), 0x2600u);
  EXPECT_EQ(m68k_get_reg(M68K_REG_SR), 0x2600u);
}

} // namespace

// Z80 run loop, interrupts, timing and save image, driven by assembled programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "core/speed.h"
#include "flat_bus.h"
#include "files.h"

namespace {

// Addresses of the programs in programs.s.
// clang-format off
enum : u16 {
  // Each name is the address start() puts in PC, so the values have to match where the assembled
  // programs lie. STACK is the exception: it is the initial SP, and the first push lands at 0xEFFE
  // and 0xEFFF.
  EI_EI_NOP = 0x0100, EI_HALT = 0x0110, HALT_ONLY = 0x0120, R_BIT7_SET = 0x0130, R_BIT7_CLEAR = 0x0140,
  P_NOP = 0x0200, P_CB = 0x0210, P_DD21 = 0x0220, P_ED44 = 0x0230, P_DDDD21 = 0x0240, P_DDED44 = 0x0250,
  P_DDCB = 0x0260, P_DDDD_NOP = 0x0270, P_DDFD21 = 0x0280, P_FDDD21 = 0x0290, P_DD76 = 0x02A0,
  P_JRNZ = 0x02B0, P_LDAI = 0x02F0, B_LDIR = 0x0300, B_CPIR = 0x0310, B_INIR = 0x0320, B_OTIR = 0x0330, B_INI = 0x0340,
  MIX = 0x0400, WRAP_LDBC = 0x0500, WRAP_PUSH = 0x0510,
  S_JR = 0x0900, S_JRNZ = 0x0910, S_JRZ = 0x0920, S_JP = 0x0930, S_JPC = 0x0940, S_HALT = 0x0950,
  S_DDJR = 0x0960, S_DJNZ = 0x0970, R_LONG = 0x0A00, IRQ_MID = 0x0D00, STACK = 0xF000
};
// clang-format on

struct access {
  char kind; // 'r' 'w' memory, 'i' 'o' port
  unsigned addr, value;
  // Value of Z80.cycle_count when the hook was called, in master clocks at 15 to a T-state.
  u32 time;
};

// The whole 64 KB, both mapped for the core and indexed directly by the hooks, so a byte poked
// here by a test is what the program reads next.
u8 mem[0x10000];
// Assembled image kept for the whole process; SetUp copies it into mem again, which undoes
// whatever the previous case wrote over its code.
std::vector<u8> program;
std::vector<access> accesses;
int ack_calls;
// What t_ack hands to the core. Mode 2 takes it as the low byte of the vector address, mode 0 as
// an instruction, with -1 acting as RST 38.
int ack_value;
u8 port_value;

// Logs data reads. Instruction fetches leave no entry, which is why a test can expect an empty log
// after a two-byte instruction that touches no memory.
unsigned char t_readmem(unsigned int a) {
  accesses.push_back({'r', a, mem[a], Z80.cycle_count});
  return mem[a];
}
void t_writemem(unsigned int a, unsigned char v) {
  accesses.push_back({'w', a, v, Z80.cycle_count});
  mem[a] = v;
}
unsigned char t_readport(unsigned int p) {
  accesses.push_back({'i', p, port_value, Z80.cycle_count});
  return port_value;
}
void t_writeport(unsigned int p, unsigned char v) { accesses.push_back({'o', p, v, Z80.cycle_count}); }
// Counts the acknowledge and leaves the line raised, so a test that wants just one interrupt has
// to lower the line itself.
int t_ack(int line) {
  ack_calls++;
  return ack_value;
}

// Reads the image on the first call and returns early once it is held. A missing or empty file
// gives an empty vector and so a failure.
bool load_program() {
  if (!program.empty()) return true;
  program = support::read_bytes(Z80_TEST_PROGRAMS);
  return !program.empty() && program.size() <= sizeof(mem);
}

// Fixture around the one global Z80 record. Tests that loop over cases call SetUp() by hand to
// begin each from the same memory, registers and time; start() then picks the program and step()
// or z80_run() drives it.
class Z80Core : public ::testing::Test {
 protected:
  // Reinstalls the hooks and, through z80_init, puts the cycle ratio back to one, so a test that
  // wants its own hook or ratio must set it after this call. speed.plain is not put back here;
  // tests that change it restore it themselves.
  void SetUp() override {
    ASSERT_TRUE(load_program()) << Z80_TEST_PROGRAMS;
    memset(mem, 0, sizeof(mem));
    memcpy(mem, program.data(), program.size());
    z80_flat_start(mem, {t_readmem, t_writemem, t_readport, t_writeport, t_ack});
    // Has to follow z80_flat_start: z80_init clears the record, and z80_reset does not give SP a
    // value.
    Z80.sp.w.word = STACK;
    accesses.clear();
    ack_calls = 0;
    ack_value = -1;
    port_value = 0;
  }
  // Moves PC and empties the log, so access indices count from this program. Time, registers and
  // the halted flag carry over from before.
  void start(u16 pc) {
    Z80.pc.w.word = pc;
    accesses.clear();
  }
  // Runs exactly one pass of the loop (an instruction or an acceptance) and
  // returns its cost in master clocks.
  u32 step() {
    // A run stops at the first pass boundary at or beyond its target, so a target one clock ahead
    // gives a single pass whatever that pass costs.
    u32 before = Z80.cycle_count;
    z80_run(before + 1);
    return Z80.cycle_count - before;
  }
  // Word on top of the stack, low byte first. The mask lets the high byte come from address 0 when
  // SP is 0xFFFF.
  u16 stacked() const { return (u16)(mem[Z80.sp.w.word] | mem[(Z80.sp.w.word + 1) & 0xFFFF] << 8); }
};

// Accepts one interrupt per case with a NOP waiting at PC. The pushed address is that of the NOP
// itself, which shows that the acceptance is a pass of its own and comes before the instruction.
TEST_F(Z80Core, MaskableInterruptModes) {
  struct mode_case {
    const char *name;
    u8 im, i;
    // For mode 0 the opcode sits above a 16-bit operand: 0xCD1234 is CALL 0x1234, while 0xD7 alone
    // is RST 10. Mode 1 does not ask for a value, hence acks is false there.
    int ack;
    u16 pc;
    int t;
    // JP in mode 0 is the case without a return address: SP must stay at STACK.
    bool pushes, acks;
  } cases[] = {
      {"mode 1", 1, 0x00, 0, 0x0038, 13, true, false},
      {"mode 2", 2, 0x80, 0xFE, 0x1234, 19, true, true},
      {"mode 2 vector at 0xFFFF wraps", 2, 0xFF, 0xFF, 0x5678, 19, true, true},
      {"mode 0 machine callback: RST 38", 0, 0x00, -1, 0x0038, 13, true, true},
      {"mode 0 CALL", 0, 0x00, 0xCD1234, 0x1234, 19, true, true},
      {"mode 0 JP", 0, 0x00, 0xC31234, 0x1234, 12, false, true},
      {"mode 0 RST 10", 0, 0x00, 0x0000D7, 0x0010, 13, true, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Vector tables for mode 2. I = 0x80 with 0xFE reads 0x80FE and 0x80FF, giving 0x1234. I =
    // 0xFF with 0xFF reads 0xFFFF and then 0x0000, giving 0x5678.
    mem[0x80FE] = 0x34;
    mem[0x80FF] = 0x12;
    mem[0xFFFF] = 0x78;
    mem[0x0000] = 0x56;
    start(P_NOP);
    Z80.im = c.im;
    Z80.i = c.i;
    Z80.iff1 = Z80.iff2 = 1;
    Z80.irq_line = 1;
    Z80.r = 0x10;
    ack_value = c.ack;
    // A start time other than zero makes the check on access times below meaningful: the stack
    // writes and vector reads must all carry 1000, so the cost is added only after them.
    Z80.cycle_count = 1000;
    EXPECT_EQ(step(), (u32)c.t * 15);
    EXPECT_EQ(Z80.pc.w.word, c.pc);
    EXPECT_EQ(Z80.wz.w.word, c.pc);
    EXPECT_EQ(Z80.iff1, 0);
    EXPECT_EQ(Z80.iff2, 0);
    // Acceptance does not advance R in this core, and it leaves the line as it was; lowering it is
    // up to the device.
    EXPECT_EQ(Z80.r, 0x10);
    EXPECT_EQ(Z80.irq_line, 1);
    EXPECT_EQ(ack_calls, c.acks ? 1 : 0);
    if (c.pushes) {
      EXPECT_EQ(Z80.sp.w.word, STACK - 2);
      EXPECT_EQ(stacked(), P_NOP);
    } else {
      EXPECT_EQ(Z80.sp.w.word, STACK);
    }
    for (const auto &a : accesses) EXPECT_EQ(a.time, 1000u) << a.kind << std::hex << a.addr;
  }
}

// The port writes that raise the line and the NMI (see irq_mid).
void raising_port_w(unsigned int p, unsigned char v) {
  t_writeport(p, v);
  // Both ports raise the maskable line, and 0x11 also pulses the NMI. Dropping the NMI line
  // straight away makes the next pulse a new rising edge.
  if ((p & 0xFF) == 0x10 || (p & 0xFF) == 0x11) z80_set_irq_line(1);
  if ((p & 0xFF) == 0x11) {
    z80_set_nmi_line(1);
    z80_set_nmi_line(0);
  }
}
// Lowers the line as the interrupt is taken, so one raise gives one acknowledge and the count can
// be compared. If it stayed up, the same request would be accepted again once interrupts were
// enabled.
int lowering_ack(int) {
  ack_calls++;
  z80_set_irq_line(0);
  return 0xFE;
}

// A run checks for an interrupt at every opcode only once one may be due:
// after the line is raised, EI, RETN. Against runs of one pass each.
TEST_F(Z80Core, InterruptsMadeDueInsideARunAreTakenAsSingleStepsTakeThem) {
  // Everything the two ways of running must agree on: each access with its time, the saved
  // processor state and the number of acknowledges. Entry 0 comes from single passes, entry 1 from
  // one long run.
  struct outcome {
    std::vector<access> log;
    std::vector<u8> image;
    int acks;
  } seen[2];
  for (int whole = 0; whole < 2; whole++) {
    SetUp();
    // Installed after SetUp, which would otherwise put the ordinary hooks back.
    z80_writeport = raising_port_w;
    Z80.irq_ack = lowering_ack;
    start(IRQ_MID);
    const u32 end = 3000 * 15;
    if (whole)
      z80_run(end);
    else
      while (Z80.cycle_count < end) z80_run(Z80.cycle_count + 1);
    seen[whole].log = accesses;
    seen[whole].image.resize(Z80_STATE_BLOCK_SIZE);
    z80_state_save(seen[whole].image.data());
    seen[whole].acks = ack_calls;
  }
  // The stepped run is checked against a fixed count first, so that two runs which are wrong in
  // the same way do not pass. The halted flag and memory checked next are those left by the long
  // run.
  EXPECT_EQ(seen[0].acks, 5);
  EXPECT_EQ(Z80.halted, 1);
  // A when each was taken: after the three OUTs of the loop, after the NOP
  // that follows EI, after the NMI's RETN
  const u8 stored[5] = {0x0D, 0x0E, 0x0F, 0x10, 0x10};
  EXPECT_EQ(memcmp(mem + 0x8100, stored, 5), 0);
  EXPECT_EQ(seen[1].acks, seen[0].acks);
  EXPECT_EQ(seen[1].image, seen[0].image);
  // Stops the test on different lengths, as the loop below indexes both logs by the size of the
  // first.
  ASSERT_EQ(seen[1].log.size(), seen[0].log.size());
  for (size_t i = 0; i < seen[0].log.size(); i++) {
    const access &a = seen[0].log[i], &b = seen[1].log[i];
    EXPECT_TRUE(a.kind == b.kind && a.addr == b.addr && a.value == b.value && a.time == b.time) << "access " << i;
  }
}

// The line is up from the start. EI sets IFF1 at once, and ei_delay is what holds the acceptance
// back. The second EI renews the delay, so only after the NOP, at EI_EI_NOP + 3, is the interrupt
// taken and that address pushed.
TEST_F(Z80Core, EiDelaysAcceptanceUntilAfterTheNextInstruction) {
  start(EI_EI_NOP);
  Z80.im = 1;
  Z80.irq_line = 1;
  step(); // EI
  EXPECT_EQ(Z80.iff1, 1);
  EXPECT_EQ(Z80.ei_delay, 1);
  step(); // EI again: still delayed
  EXPECT_EQ(Z80.pc.w.word, EI_EI_NOP + 2);
  step(); // NOP
  EXPECT_EQ(Z80.pc.w.word, EI_EI_NOP + 3);
  EXPECT_EQ(step(), 13u * 15);
  EXPECT_EQ(Z80.pc.w.word, 0x0038);
  EXPECT_EQ(stacked(), EI_EI_NOP + 3);
}

// While halted, PC stays on the HALT byte and each pass counts as a fetch for R. Acceptance pushes
// the address after it: HALT is at 0x0111, so 0x0112 is stacked. HALT still runs once with the
// line up because of the delay after EI.
TEST_F(Z80Core, HaltRepeatsUntilAnInterruptMovesPastIt) {
  start(EI_HALT);
  Z80.im = 1;
  Z80.irq_line = 1;
  step(); // EI
  u8 r = Z80.r;
  EXPECT_EQ(step(), 4u * 15); // HALT once
  EXPECT_EQ(Z80.halted, 1);
  EXPECT_EQ(Z80.pc.w.word, EI_HALT + 1);
  EXPECT_EQ(Z80.r, (u8)(r + 1));
  step(); // acceptance
  EXPECT_EQ(Z80.halted, 0);
  EXPECT_EQ(Z80.pc.w.word, 0x0038);
  EXPECT_EQ(stacked(), EI_HALT + 2);
}

TEST_F(Z80Core, HaltedWithoutInterruptsCostsFourTPerPass) {
  start(HALT_ONLY);
  for (int i = 1; i <= 5; i++) {
    EXPECT_EQ(step(), 60u);
    EXPECT_EQ(Z80.pc.w.word, HALT_ONLY);
    // R starts at 0 after the reset in SetUp, so it equals the number of passes made.
    EXPECT_EQ(Z80.r, i);
    EXPECT_EQ(Z80.halted, 1);
  }
  // The line is asserted but interrupts are disabled: still halted.
  Z80.irq_line = 1;
  EXPECT_EQ(step(), 60u);
  EXPECT_EQ(Z80.halted, 1);
}

// The NMI is taken inside z80_set_nmi_line, with no step needed, and only when the level goes from
// 0 to 1. The levels 1, 0, 1 therefore give two acceptances: 330 clocks and four bytes of stack.
TEST_F(Z80Core, NonMaskableInterruptIsEdgeTriggered) {
  struct nmi_case {
    const char *name;
    std::vector<unsigned> levels;
    int taken;
    u8 iff1;
  } cases[] = {
      {"1, 1", {1, 1}, 1, 1},
      {"1, 0, 1", {1, 0, 1}, 2, 1},
      {"with interrupts disabled", {1}, 1, 0},
      {"0 only", {0, 0}, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    start(P_NOP);
    Z80.iff1 = c.iff1;
    Z80.iff2 = 1;
    for (unsigned l : c.levels) z80_set_nmi_line(l);
    // 165 clocks are 11 T-states of 15 each for one acceptance.
    EXPECT_EQ(Z80.cycle_count, 165u * c.taken);
    EXPECT_EQ(Z80.sp.w.word, STACK - 2 * c.taken);
    EXPECT_EQ(ack_calls, 0);
    if (c.taken) {
      EXPECT_EQ(Z80.pc.w.word, 0x0066);
      EXPECT_EQ(Z80.iff1, 0);
      // IFF2 keeps the enable state while IFF1 is cleared, which is what lets RETN bring it back.
      EXPECT_EQ(Z80.iff2, 1);
    }
  }
}

// The first instruction at 0x0066 in the test image is RETN. The raising call alone clears the
// halted flag and stacks the address after HALT, so the next step is already the return.
TEST_F(Z80Core, NmiLeavesHaltAndRetnRestoresIff1) {
  start(HALT_ONLY);
  Z80.iff1 = Z80.iff2 = 1;
  step();
  ASSERT_EQ(Z80.halted, 1);
  z80_set_nmi_line(1);
  z80_set_nmi_line(0);
  EXPECT_EQ(Z80.halted, 0);
  EXPECT_EQ(stacked(), HALT_ONLY + 1);
  EXPECT_EQ(Z80.iff1, 0);
  EXPECT_EQ(step(), 14u * 15); // RETN
  EXPECT_EQ(Z80.pc.w.word, HALT_ONLY + 1);
  EXPECT_EQ(Z80.iff1, 1);
}

// Bit 7 of R is not part of the count: LD R,A sets it and LD A,R returns it, while the low seven
// bits move with the fetches. Of the expected values, 0x85 has the bit set and 0x04 has it clear.
// The programs must reach HALT for the loop to end.
TEST_F(Z80Core, RefreshRegisterKeepsBit7OfLdRA) {
  struct r_case {
    u16 prog;
    u8 a;
  } cases[] = {{R_BIT7_SET, 0x85}, {R_BIT7_CLEAR, 0x04}};
  for (const auto &c : cases) {
    SetUp();
    start(c.prog);
    while (!Z80.halted) step();
    EXPECT_EQ(Z80.af.b.hi, c.a) << std::hex << c.prog;
  }
}

TEST_F(Z80Core, PrefixedInstructionsAdvanceRAndCost) {
  // clang-format off
  struct prefix_case {
    const char *name;
    u16 prog;
    // R increments, T-states and movement of PC. DD 76 moves PC by 1, as PC stays on the HALT
    // byte. A repeated prefix costs 4 T but no extra R: DD 21 takes 14 T and R + 2, DD DD 21 takes
    // 18 T and still R + 2.
    int r, t, length;
  } cases[] = {
    {"NOP", P_NOP, 1, 4, 1},
    {"CB 00", P_CB, 2, 8, 2},
    {"DD 21 nn", P_DD21, 2, 14, 4},
    {"ED 44", P_ED44, 2, 8, 2},
    {"DD DD 00", P_DDDD_NOP, 2, 12, 3},
    {"DD DD 21 nn", P_DDDD21, 2, 18, 5},
    {"DD ED 44", P_DDED44, 3, 12, 3},
    {"DD CB d 46", P_DDCB, 2, 20, 4},
    {"DD 76", P_DD76, 2, 8, 1},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    start(c.prog);
    // Close to the seven-bit limit on purpose. The field is a plain 8-bit counter, so 0x7E + 3 is
    // expected as 0x81, not wrapped to 0x01; the architectural bit 7 is kept apart in r_bit7.
    Z80.r = 0x7E;
    EXPECT_EQ(step(), (u32)c.t * 15);
    EXPECT_EQ(Z80.r, (u8)(0x7E + c.r));
    EXPECT_EQ(Z80.pc.w.word, c.prog + c.length);
  }
}

// Both index registers are loaded beforehand, so a write to the wrong one shows. After DD FD 21
// the value 0x1234 must be in IY and IX must still be 0x5555.
TEST_F(Z80Core, OnlyTheLastPrefixSelectsTheIndexRegister) {
  struct chain_case {
    u16 prog;
    u16 ix, iy;
  } cases[] = {{P_DDDD21, 0x1234, 0xAAAA}, {P_DDFD21, 0x5555, 0x1234}, {P_FDDD21, 0x1234, 0xAAAA}};
  for (const auto &c : cases) {
    SetUp();
    start(c.prog);
    Z80.ix.w.word = 0x5555;
    Z80.iy.w.word = 0xAAAA;
    step();
    EXPECT_EQ(Z80.ix.w.word, c.ix);
    EXPECT_EQ(Z80.iy.w.word, c.iy);
  }
}

// The prefix is paid for once: the first pass costs 8 T and leaves PC on the 76 byte, and later
// passes are a plain HALT at 4 T. The return address is then the byte after 76.
TEST_F(Z80Core, PrefixedHaltStaysOnTheHaltByte) {
  start(P_DD76);
  Z80.im = 1;
  EXPECT_EQ(step(), 8u * 15);
  EXPECT_EQ(Z80.pc.w.word, P_DD76 + 1);
  EXPECT_EQ(step(), 4u * 15);
  EXPECT_EQ(Z80.pc.w.word, P_DD76 + 1);
  // Set directly and not by EI, so there is no delay and the very next pass is the acceptance.
  Z80.iff1 = 1;
  Z80.irq_line = 1;
  step();
  EXPECT_EQ(stacked(), P_DD76 + 2);
}

// At its target a run does nothing, and one clock below it runs a whole instruction: from 500 with
// target 501 the NOP ends at 560. The overshoot stays in cycle_count for the next run.
TEST_F(Z80Core, RunStopsAtItsTarget) {
  start(P_NOP);
  Z80.cycle_count = 500;
  z80_run(500);
  EXPECT_EQ(Z80.cycle_count, 500u);
  EXPECT_EQ(Z80.pc.w.word, P_NOP);
  z80_run(501);
  EXPECT_EQ(Z80.cycle_count, 560u);
  EXPECT_EQ(Z80.pc.w.word, P_NOP + 1);
  Z80.cycle_count = 0xFFFFFFFF; // a frozen processor runs nothing
  z80_run(3420);
  EXPECT_EQ(Z80.pc.w.word, P_NOP + 1);
}

// A write that stops the processor (its time set to the end of time, as
// a bus request of its own does) ends the run right after that
// instruction, at either speed and with the plain paths or not.
u16 stop_at;
// Logs and stores the byte before moving the time, so the entry keeps the real time of the write.
void t_write_stopping(unsigned int a, unsigned char v) {
  t_writemem(a, v);
  if (a == stop_at) Z80.cycle_count = 0xFFFFFFFF;
}

// Finds the three bytes of the store in the loaded image, so the test does not depend on the exact
// offset inside the mix, but the instruction must be present. The time is moved by the low byte at
// 0x9010, yet the high byte at 0x9011 must still be written and PC must reach the next
// instruction.
TEST_F(Z80Core, AWriteThatStopsTheProcessorEndsTheRun) {
  // LD (0x9010),HL in the mix's subroutine: the run ends after its second byte
  u16 ld = MIX;
  while (!(mem[ld] == 0x22 && mem[ld + 1] == 0x10 && mem[ld + 2] == 0x90)) ld++;
  // The ratio is a fraction of 2^20. With 0x5A000 a NOP of 60 clocks is charged 21, as 60 *
  // 0x5A000 >> 20 rounds down.
  const u32 ratios[] = {CYCLE_RATIO_ONE, 0x5A000};
  for (u32 ratio : ratios)
    for (int plain = 0; plain < 2; plain++) {
      SCOPED_TRACE(testing::Message() << "ratio " << ratio << " plain " << plain);
      SetUp();
      z80_writemem = t_write_stopping;
      z80_cycle_ratio = ratio;
      speed.plain = plain;
      stop_at = 0x9010;
      start(MIX);
      z80_run(1000000);
      // Both globals are restored before the checks, since a failing ASSERT leaves the test at
      // once and would carry them into the next one.
      speed.plain = false;
      z80_cycle_ratio = CYCLE_RATIO_ONE;
      EXPECT_EQ(Z80.cycle_count, 0xFFFFFFFFu);
      EXPECT_EQ(Z80.pc.w.word, ld + 3);
      ASSERT_FALSE(accesses.empty());
      EXPECT_EQ(accesses.back().kind, 'w');
      EXPECT_EQ(accesses.back().addr, 0x9011u);
      z80_run(1000000); // and the next run runs nothing
      EXPECT_EQ(Z80.pc.w.word, ld + 3);
    }
}

// Half speed makes a NOP 30 clocks. A taken JR NZ is 7 T plus 5 T, and each part is rounded down
// by itself: 105 becomes 52 and 75 becomes 37, giving 89, where scaling the 180 clocks together
// would give 90.
TEST_F(Z80Core, CycleRatioScalesEachPartOnItsOwn) {
  z80_cycle_ratio = 0x80000;
  start(P_NOP);
  EXPECT_EQ(step(), 30u);
  start(P_JRNZ);
  Z80.af.b.lo = 0; // Z clear: the jump is taken
  EXPECT_EQ(step(), 89u);
}

// A loop on one instruction finishes a run in one go: the time, the refresh
// counter and every register end as when each pass is run on its own, with
// and without an interrupt arriving between runs, at either speed; DJNZ
// counts B down as its passes do.
TEST_F(Z80Core, InstructionLoopsEndRunsAsSingleStepsDo) {
  // The state an idle skip has to leave exactly as the separate passes would. BC is included for
  // DJNZ, which changes B on each pass.
  struct snapshot {
    u32 cycles, pc, wz, af, sp, bc;
    u8 r, iff1, halted;
    bool operator==(const snapshot &o) const {
      return cycles == o.cycles && pc == o.pc && wz == o.wz && af == o.af && sp == o.sp && bc == o.bc && r == o.r &&
             iff1 == o.iff1 && halted == o.halted;
    }
  };
  auto take = [] {
    return snapshot{Z80.cycle_count, Z80.pc.w.word, Z80.wz.w.word, Z80.af.w.word, Z80.sp.w.word,
                    Z80.bc.w.word,   Z80.r,         Z80.iff1,      Z80.halted};
  };
  const u16 programs[] = {S_JR, S_JRNZ, S_JRZ, S_JP, S_JPC, S_HALT, S_DDJR, S_DJNZ};
  const u32 ratios[] = {CYCLE_RATIO_ONE, 0x5A000};
  // Rising targets run on one processor without a reset between them, so each run starts from the
  // overshoot of the one before.
  const u32 targets[] = {1, 7, 3420, 3421, 6840, 20000};
  for (u32 ratio : ratios) {
    for (u16 prog : programs) {
      // single steps on the plain path (no idle skip: the reference), single
      // steps, whole runs
      for (int mode = 0; mode < 3; mode++) {
        const bool whole = mode == 2;
        speed.plain = mode == 0;
        // speed.plain is already set at this point and has to survive SetUp; the ratio is set
        // afterwards because SetUp returns it to one.
        SetUp();
        z80_cycle_ratio = ratio;
        start(prog);
        Z80.im = 1;
        Z80.af.b.lo = 0;
        Z80.bc.b.hi = 30; // DJNZ: runs out before the interrupt
        std::vector<snapshot> seen;
        for (u32 t : targets) {
          if (t == 6840) Z80.irq_line = 1; // taken at the next pass
          if (whole)
            z80_run(t);
          else
            while (Z80.cycle_count < t) z80_run(Z80.cycle_count + 1);
          seen.push_back(take());
        }
        // Static so that the reference from mode 0 outlives that pass of the loop. Mode 0 must
        // therefore come first for each program and ratio.
        static std::vector<snapshot> stepped;
        if (mode == 0)
          stepped = seen;
        else
          EXPECT_TRUE(seen == stepped) << "program " << prog << " ratio " << ratio << " mode " << mode;
      }
    }
  }
  speed.plain = false;
  z80_cycle_ratio = CYCLE_RATIO_ONE;
}

// The refresh counter over a long run: 2,714 opcode fetches before LD A,R
// (DD and ED forms among them, PC running through 0xFFFF), in one run and
// in single steps alike, at either speed.
TEST_F(Z80Core, RefreshCountsEveryFetchOfALongRun) {
  // The program leaves the R it read in D. 2714 is 21 * 128 + 26, so D must be 26. The limit of
  // 400,000 clocks is enough to reach HALT, and the final R also covers the halted passes after
  // it.
  for (u32 ratio : {(u32)CYCLE_RATIO_ONE, 0x5A000u}) {
    u32 end[2] = {};
    u8 r[2] = {};
    for (int whole = 0; whole < 2; whole++) {
      SetUp();
      z80_cycle_ratio = ratio;
      start(R_LONG);
      if (whole)
        z80_run(400000);
      else
        while (Z80.cycle_count < 400000) z80_run(Z80.cycle_count + 1);
      EXPECT_EQ(Z80.de.b.hi, 2714 % 128) << "ratio " << ratio << (whole ? " whole" : " steps");
      EXPECT_EQ(Z80.halted, 1);
      end[whole] = Z80.cycle_count;
      r[whole] = Z80.r;
    }
    EXPECT_EQ(end[0], end[1]) << "ratio " << ratio;
    EXPECT_EQ(r[0], r[1]) << "ratio " << ratio;
  }
  z80_cycle_ratio = CYCLE_RATIO_ONE;
}

// A run that starts on HALT, JR or JP to itself where the last run's idle
// skip ended goes at once; against the plain loop, from a state the
// instruction has not yet set (WZ, HALT: as after a return to it), with
// targets on, before and after a whole number of passes.
TEST_F(Z80Core, RunsStartingOnAnIdleInstructionChargeAsThePlainLoop) {
  struct snapshot {
    u32 cycles, pc, wz;
    u8 r, halted, iff1;
    u32 acks;
    bool operator==(const snapshot &o) const {
      return cycles == o.cycles && pc == o.pc && wz == o.wz && r == o.r && halted == o.halted && iff1 == o.iff1 &&
             acks == o.acks;
    }
  };
  // Addresses are one past the program's start, so the run begins on the idle instruction itself.
  // The irq value is applied only between the two runs, and iff1 decides whether it can be
  // accepted.
  struct idle_case {
    const char *name;
    u16 pc;
    u32 t; // T-states a pass
    u8 irq, iff1;
  } cases[] = {
      {"JR to itself", S_JR + 1, 12, 0, 1},
      {"JP to itself", S_JP + 1, 10, 0, 1},
      {"HALT", S_HALT + 1, 4, 0, 1},
      {"HALT, line raised but interrupts off", S_HALT + 1, 4, 1, 0},
      {"JR to itself, an interrupt due", S_JR + 1, 12, 1, 1},
      {"JR NZ to itself (left to the loop)", S_JRNZ + 1, 12, 0, 1},
  };
  const u32 ratios[] = {CYCLE_RATIO_ONE, 0x5A000};
  for (const auto &c : cases)
    for (u32 ratio : ratios)
      for (int d = -1; d <= 1; d++) {
        SCOPED_TRACE(c.name);
        snapshot seen[2];
        for (int plain = 0; plain < 2; plain++) {
          speed.plain = plain;
          SetUp();
          z80_cycle_ratio = ratio;
          start(c.pc);
          Z80.im = 1;
          Z80.af.b.lo = 0; // NZ
          Z80.r = 0x7E;
          Z80.iff1 = Z80.iff2 = c.iff1;
          Z80.cycle_count = 1000;
          // Cost of a pass, used to place the targets. For JR at full speed it is 180: the first
          // target is 1545 and the run ends at 1720. The second targets 2259 and 2260 both end at
          // 2260, while 2261 needs another pass and ends at 2440.
          const u32 pass = (c.t * 15 * ratio) >> 20;
          z80_run(1000 + 3 * pass + 5);
          // WZ and the halted flag are spoiled between the runs, so a skip that only adds time and
          // R without doing what the instruction does would differ from the plain loop.
          Z80.wz.w.word = 0x1234;
          Z80.halted = 0;
          Z80.irq_line = c.irq;
          z80_run(1000 + 7 * pass + d);
          seen[plain] = {Z80.cycle_count, Z80.pc.w.word, Z80.wz.w.word, Z80.r, Z80.halted, Z80.iff1, (u32)ack_calls};
        }
        EXPECT_TRUE(seen[0] == seen[1]) << "ratio " << ratio << " d " << d << ": cycles " << seen[0].cycles << " vs "
                                        << seen[1].cycles;
      }
  speed.plain = false;
  z80_cycle_ratio = CYCLE_RATIO_ONE;
}

TEST_F(Z80Core, ProgramCounterAndStackWrap) {
  // Places LD BC,0x1234 across the top of memory, with its last byte at address 0, so fetching the
  // operand has to wrap.
  mem[0xFFFE] = mem[WRAP_LDBC];
  mem[0xFFFF] = mem[WRAP_LDBC + 1];
  mem[0x0000] = mem[WRAP_LDBC + 2];
  start(0xFFFE);
  step();
  EXPECT_EQ(Z80.bc.w.word, 0x1234);
  EXPECT_EQ(Z80.pc.w.word, 0x0001);

  start(WRAP_PUSH);
  // A push from SP = 1 ends at 0xFFFF, with the two bytes on either side of the wrap. The log also
  // fixes the order: the low byte 0x34 is written first, then 0x12 at address 0.
  Z80.sp.w.word = 0x0001;
  step();
  EXPECT_EQ(Z80.sp.w.word, 0xFFFF);
  ASSERT_EQ(accesses.size(), 2u);
  EXPECT_EQ(accesses[0].addr, 0xFFFFu);
  EXPECT_EQ(accesses[0].value, 0x34u);
  EXPECT_EQ(accesses[1].addr, 0x0000u);
  EXPECT_EQ(accesses[1].value, 0x12u);
  // The 13 register pairs lie one after another from pc. Looking at the whole cell shows that no
  // carry or borrow from wrapping is left above the low 16 bits.
  for (int i = 0; i < 13; i++) EXPECT_LE((&Z80.pc)[i].cell, 0xFFFFu);
}

// Every field gets a nonzero value first, so what reset clears can be told from what it keeps. The
// general registers, SP, the interrupt line and the time survive.
TEST_F(Z80Core, ResetClearsOnlyControlState) {
  Z80.af.w.word = 0x1234;
  Z80.bc.w.word = 0x2345;
  Z80.sp.w.word = 0x3456;
  Z80.ix.w.word = 0x4567;
  Z80.hl_alt.w.word = 0x5678;
  Z80.pc.w.word = 0x9999;
  Z80.wz.w.word = 0x8888;
  Z80.i = Z80.r = Z80.r_bit7 = 0x80;
  Z80.im = 2;
  Z80.iff1 = Z80.iff2 = Z80.halted = Z80.ei_delay = 1;
  Z80.irq_line = 1;
  Z80.cycle_count = 777;
  z80_reset();
  EXPECT_EQ(Z80.pc.w.word, 0);
  EXPECT_EQ(Z80.wz.w.word, 0);
  // OR of all the control fields: the result is zero only if each of them is.
  EXPECT_EQ(Z80.i | Z80.r | Z80.r_bit7 | Z80.im | Z80.iff1 | Z80.iff2 | Z80.halted | Z80.ei_delay, 0);
  EXPECT_EQ(Z80.af.w.word, 0x1234);
  EXPECT_EQ(Z80.bc.w.word, 0x2345);
  EXPECT_EQ(Z80.sp.w.word, 0x3456);
  EXPECT_EQ(Z80.ix.w.word, 0x4567);
  EXPECT_EQ(Z80.hl_alt.w.word, 0x5678);
  EXPECT_EQ(Z80.irq_line, 1);
  EXPECT_EQ(Z80.cycle_count, 777u);
}

// Unlike reset, init wipes the general registers too, leaving AF at 0x0040, which is just the Z
// flag. It also returns the cycle ratio to one and takes the acknowledge callback from its
// argument.
TEST_F(Z80Core, InitClearsTheRecordAndSetsF) {
  Z80.bc.w.word = 0x1234;
  z80_cycle_ratio = 5;
  z80_init(nullptr, t_ack);
  EXPECT_EQ(Z80.af.w.word, 0x0040);
  EXPECT_EQ(Z80.bc.w.word, 0);
  EXPECT_EQ(z80_cycle_ratio, (u32)CYCLE_RATIO_ONE);
  EXPECT_EQ(Z80.irq_ack, t_ack);
}

// Block instructions run one pass of the loop per repetition.
TEST_F(Z80Core, LdirRepeatsOnePassAtATime) {
  start(B_LDIR);
  Z80.hl.w.word = 0x9000;
  Z80.de.w.word = 0x9100;
  Z80.bc.w.word = 2;
  mem[0x9000] = 0x11;
  mem[0x9001] = 0x22;
  EXPECT_EQ(step(), 21u * 15);
  EXPECT_EQ(Z80.pc.w.word, B_LDIR);
  EXPECT_EQ(Z80.wz.w.word, B_LDIR + 1);
  EXPECT_TRUE(Z80.af.b.lo & 0x04);
  EXPECT_EQ(step(), 16u * 15);
  EXPECT_EQ(Z80.pc.w.word, B_LDIR + 2);
  EXPECT_EQ(Z80.bc.w.word, 0);
  EXPECT_FALSE(Z80.af.b.lo & 0x04);
  EXPECT_EQ(mem[0x9100], 0x11);
  EXPECT_EQ(mem[0x9101], 0x22);
}

// The interrupt is accepted after one byte, with PC back on the LDIR, so the pushed address
// resumes the copy with BC = 3.
TEST_F(Z80Core, InterruptsInterleaveWithRepeatingLdir) {
  start(B_LDIR);
  Z80.im = 1;
  Z80.iff1 = Z80.iff2 = 1;
  Z80.hl.w.word = 0x9000;
  Z80.de.w.word = 0x9100;
  Z80.bc.w.word = 4;
  for (int i = 0; i < 4; i++) mem[0x9000 + i] = (u8)(0xA0 + i);
  step();
  Z80.irq_line = 1;
  step(); // accepted between two repetitions
  EXPECT_EQ(Z80.pc.w.word, 0x0038);
  EXPECT_EQ(stacked(), B_LDIR);
  EXPECT_EQ(Z80.bc.w.word, 3);
  // Lowered by hand, as t_ack does not do it and mode 1 does not call it. Otherwise the interrupt
  // would be taken again once re-enabled, and the count at 0x8000 could pass 1.
  Z80.irq_line = 0;
  // Runs the handler, the rest of the copy and on to HALT. The limit of 100 passes turns a program
  // that does not get there into a failure instead of a hang.
  for (int i = 0; i < 100 && !Z80.halted; i++) step();
  EXPECT_EQ(Z80.halted, 1);
  EXPECT_EQ(mem[0x8000], 1);
  for (int i = 0; i < 4; i++) EXPECT_EQ(mem[0x9100 + i], 0xA0 + i);
  EXPECT_EQ(Z80.sp.w.word, STACK);
}

// The match is on the second byte, so BC goes from 5 to 3 and the instruction ends early with Z
// (0x40) set and BC still nonzero.
TEST_F(Z80Core, CpirStopsOnAMatch) {
  start(B_CPIR);
  Z80.af.b.hi = 0x42;
  Z80.hl.w.word = 0x9000;
  Z80.bc.w.word = 5;
  mem[0x9001] = 0x42;
  EXPECT_EQ(step(), 21u * 15);
  EXPECT_EQ(Z80.pc.w.word, B_CPIR);
  EXPECT_EQ(step(), 16u * 15);
  EXPECT_EQ(Z80.pc.w.word, B_CPIR + 2);
  EXPECT_TRUE(Z80.af.b.lo & 0x40);
  EXPECT_EQ(Z80.bc.w.word, 3);
}

TEST_F(Z80Core, InputBlockWritesMemoryFourTAfterThePortRead) {
  struct io_case {
    const char *name;
    u16 prog;
    int t;
  } cases[] = {{"INI", B_INI, 20}, {"INIR B=1", B_INIR, 20}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    start(c.prog);
    // B = 1 makes this the last transfer, so INI and INIR must behave alike. SetUp put the time at
    // 0, so the logged times count from the start of the instruction.
    Z80.bc.w.word = 0x0110;
    Z80.hl.w.word = 0x9000;
    port_value = 0x80;
    EXPECT_EQ(step(), (u32)c.t * 15);
    EXPECT_EQ(Z80.pc.w.word, c.prog + 2);
    EXPECT_EQ(Z80.bc.b.hi, 0);
    EXPECT_TRUE(Z80.af.b.lo & 0x02); // N from bit 7 of the byte
    ASSERT_EQ(accesses.size(), 2u);
    EXPECT_EQ(accesses[0].kind, 'i');
    EXPECT_EQ(accesses[0].time, 16u * 15);
    EXPECT_EQ(accesses[1].kind, 'w');
    EXPECT_EQ(accesses[1].time, 20u * 15);
    EXPECT_EQ(mem[0x9000], 0x80);
  }
}

// The upper half of the port address is B after the decrement: 0x010C becomes 0x000C. Entry 0 of
// the log is the read of the byte from memory.
TEST_F(Z80Core, OtirPutsTheDecrementedBOnThePort) {
  start(B_OTIR);
  Z80.bc.w.word = 0x010C;
  Z80.hl.w.word = 0x9000;
  mem[0x9000] = 0x5A;
  EXPECT_EQ(step(), 16u * 15);
  ASSERT_EQ(accesses.size(), 2u);
  EXPECT_EQ(accesses[1].kind, 'o');
  EXPECT_EQ(accesses[1].addr, 0x000Cu);
  EXPECT_EQ(accesses[1].value, 0x5Au);
  EXPECT_EQ(Z80.pc.w.word, B_OTIR + 2);
}

// No instruction ever completes here, as each byte is another prefix. The run must still stop near
// its target: at most 16 * 60 clocks over, the cost of 16 prefixes at 4 T.
TEST_F(Z80Core, MemoryFullOfPrefixesStillReturnsAtTheTarget) {
  for (int fill = 0; fill < 2; fill++) {
    SCOPED_TRACE(fill ? "DD FD DD FD ..." : "DD DD DD ...");
    SetUp();
    // With fill set, odd addresses hold FD and even ones DD; otherwise all bytes are DD.
    for (int a = 0; a < 0x10000; a++) mem[a] = (fill && (a & 1)) ? 0xFD : 0xDD;
    start(0);
    u32 target = 0;
    for (int line = 0; line < 200; line++) {
      target += MCLK_PER_LINE;
      z80_run(target);
      ASSERT_GE(Z80.cycle_count, target);
      ASSERT_LE(Z80.cycle_count, target + 16 * 60);
    }
  }
}

// Single instructions with the register values of the edge cases.
enum reg_id { RA, RF, RB, RBC, RDE, RHL, RIX, RIY, RWZ, RSP, RPC };
struct reg_value {
  reg_id reg;
  unsigned value;
};
struct mem_value {
  unsigned addr, value;
};

// Reads the register named in a case table; RPC goes through the default branch.
unsigned get_reg(reg_id r) {
  switch (r) {
    case RA: return Z80.af.b.hi;
    case RF: return Z80.af.b.lo;
    case RB: return Z80.bc.b.hi;
    case RBC: return Z80.bc.w.word;
    case RDE: return Z80.de.w.word;
    case RHL: return Z80.hl.w.word;
    case RIX: return Z80.ix.w.word;
    case RIY: return Z80.iy.w.word;
    case RWZ: return Z80.wz.w.word;
    case RSP: return Z80.sp.w.word;
    default: return Z80.pc.w.word;
  }
}
// Counterpart of get_reg. RA, RF and RB change one half of their pair, so a case can set A and F
// separately in either order.
void set_reg(reg_id r, unsigned v) {
  switch (r) {
    case RA: Z80.af.b.hi = (u8)v; break;
    case RF: Z80.af.b.lo = (u8)v; break;
    case RB: Z80.bc.b.hi = (u8)v; break;
    case RBC: Z80.bc.w.word = (u16)v; break;
    case RDE: Z80.de.w.word = (u16)v; break;
    case RHL: Z80.hl.w.word = (u16)v; break;
    case RIX: Z80.ix.w.word = (u16)v; break;
    case RIY: Z80.iy.w.word = (u16)v; break;
    case RWZ: Z80.wz.w.word = (u16)v; break;
    case RSP: Z80.sp.w.word = (u16)v; break;
    default: Z80.pc.w.word = (u16)v; break;
  }
}

TEST_F(Z80Core, InstructionEdgeCases) {
  struct insn_case {
    const char *name;
    u16 prog;
    std::vector<reg_value> in;
    std::vector<mem_value> mem_in;
    // Only the registers listed are compared. Flags are given as the whole F byte: DAA of 0x9A
    // adds 0x66, leaving A = 0 and F = 0x55, which is Z, H, P/V and carry.
    std::vector<reg_value> out;
    std::vector<mem_value> mem_out;
    int t;
    // clang-format off
  } cases[] = {
    {"SCF keeps old bits 5 and 3", 0x0700, {{RF, 0x28}, {RA, 0}}, {}, {{RF, 0x29}}, {}, 4},
    {"CCF", 0x0710, {{RF, 0x01}, {RA, 0}}, {}, {{RF, 0x10}}, {}, 4},
    {"CPL", 0x0720, {{RF, 0xFF}, {RA, 0}}, {}, {{RA, 0xFF}, {RF, 0xFF}}, {}, 4},
    {"DAA 0x9A", 0x0730, {{RF, 0x00}, {RA, 0x9A}}, {}, {{RA, 0x00}, {RF, 0x55}}, {}, 4},
    {"DAA after SUB", 0x0730, {{RF, 0x12}, {RA, 0x15}}, {}, {{RA, 0x0F}}, {}, 4},
    {"DJNZ B=1 falls through", 0x0740, {{RB, 1}}, {}, {{RB, 0}, {RPC, 0x0742}}, {}, 8},
    {"DJNZ B=0 jumps", 0x0740, {{RB, 0}}, {}, {{RB, 0xFF}, {RPC, 0x0742}, {RWZ, 0x0742}}, {}, 13},
    {"JR -2", 0x0750, {}, {}, {{RPC, 0x0750}}, {}, 12},
    {"SBC HL,BC borrow", 0x0760, {{RHL, 0}, {RBC, 0}, {RF, 0x01}}, {}, {{RHL, 0xFFFF}, {RF, 0xBB}, {RWZ, 1}}, {}, 15},
    {"ADC HL,HL", 0x0770, {{RHL, 0x8000}, {RF, 0}}, {}, {{RHL, 0}, {RF, 0x45}}, {}, 15},
    {"NEG 0x80", 0x0780, {{RA, 0x80}}, {}, {{RA, 0x80}, {RF, 0x87}}, {}, 8},
    {"NEG 0", 0x0780, {{RA, 0}}, {}, {{RA, 0}, {RF, 0x42}}, {}, 8},
    {"ED 00 does nothing", 0x0790, {{RF, 0x5A}, {RWZ, 0x1111}}, {}, {{RF, 0x5A}, {RWZ, 0x1111}, {RPC, 0x0792}}, {}, 8},
    {"RLD", 0x07A0, {{RA, 0x12}, {RHL, 0x9000}}, {{0x9000, 0x34}}, {{RA, 0x13}, {RWZ, 0x9001}}, {{0x9000, 0x42}}, 18},
    {"RRD", 0x07B0, {{RA, 0x12}, {RHL, 0x9000}}, {{0x9000, 0x34}}, {{RA, 0x14}}, {{0x9000, 0x23}}, 18},
    {"BIT 3,(HL) bits from WZ", 0x07C0, {{RF, 0}, {RHL, 0x9000}, {RWZ, 0x2800}}, {{0x9000, 0x00}}, {{RF, 0x7C}}, {}, 12},
    {"BIT 3,(HL) set bit", 0x07C0, {{RF, 0}, {RHL, 0x9000}, {RWZ, 0x0000}}, {{0x9000, 0xFF}}, {{RF, 0x10}}, {}, 12},
    {"RLC (IX-2),A", 0x07D0, {{RIX, 5}}, {{3, 0x80}}, {{RA, 1}, {RF, 0x01}, {RWZ, 3}, {RPC, 0x07D4}}, {{3, 0x01}}, 23},
    {"BIT 0,(IX+0) bits from EA", 0x07E0, {{RIX, 0x2800}, {RF, 0}, {RB, 0x77}}, {{0x2800, 0x01}}, {{RF, 0x38}, {RB, 0x77}}, {}, 20},
    {"ADD IX,IX", 0x07F0, {{RIX, 0x1234}, {RF, 0xFF}}, {}, {{RIX, 0x2468}, {RF, 0xE4}, {RWZ, 0x1235}}, {}, 15},
    {"INC (IX-128)", 0x0800, {{RIX, 0x1234}, {RF, 0}}, {{0x11B4, 0x7F}}, {{RF, 0x94}, {RWZ, 0x11B4}}, {{0x11B4, 0x80}}, 23},
    {"DEC (IY+1) wraps", 0x08B0, {{RIY, 0xFFFF}, {RF, 0x01}}, {{0x0000, 0x01}}, {{RF, 0x43}}, {{0x0000, 0x00}}, 23},
    {"INC IXH", 0x0810, {{RIX, 0x7F00}, {RF, 0x01}}, {}, {{RIX, 0x8000}, {RF, 0x95}}, {}, 9},
    {"CP IXH bits from the operand", 0x0820, {{RIX, 0x2800}, {RA, 0}}, {}, {{RF, 0xBB}}, {}, 9},
    {"DD JR", 0x0830, {}, {}, {{RPC, 0x0831}}, {}, 16},
    {"DD CALL pushes p+4", 0x0840, {}, {}, {{RPC, 0x1234}, {RSP, STACK - 2}}, {{STACK - 2, 0x44}, {STACK - 1, 0x08}}, 21},
    {"DD RST pushes p+2", 0x0850, {}, {}, {{RPC, 0x0038}}, {{STACK - 2, 0x52}, {STACK - 1, 0x08}}, 15},
    {"DD EX DE,HL keeps IX", 0x0860, {{RDE, 1}, {RHL, 2}, {RIX, 3}}, {}, {{RDE, 2}, {RHL, 1}, {RIX, 3}}, {}, 8},
    {"EX (SP),IX", 0x0870, {{RIX, 0xBEEF}}, {{STACK, 0x34}, {STACK + 1, 0x12}}, {{RIX, 0x1234}, {RWZ, 0x1234}},
     {{STACK, 0xEF}, {STACK + 1, 0xBE}}, 23},
    {"LD (0xFFFF),SP wraps", 0x0880, {{RSP, 0xABCD}}, {}, {{RWZ, 0}}, {{0xFFFF, 0xCD}, {0x0000, 0xAB}}, 20},
    {"ADD HL,HL keeps Z", 0x0890, {{RHL, 0x8000}, {RF, 0x40}}, {}, {{RHL, 0}, {RF, 0x41}, {RWZ, 0x8001}}, {}, 11},
    {"SLL 0xFF", 0x08A0, {{RB, 0xFF}}, {}, {{RB, 0xFF}, {RF, 0xAD}}, {}, 8},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    start(c.prog);
    // Memory and registers are set after start(), which has already chosen PC, and before the
    // single step.
    for (const auto &m : c.mem_in) mem[m.addr] = (u8)m.value;
    for (const auto &r : c.in) set_reg(r.reg, r.value);
    u8 r0 = Z80.r;
    EXPECT_EQ(step(), (u32)c.t * 15);
    for (const auto &r : c.out) EXPECT_EQ(get_reg(r.reg), r.value) << "register " << r.reg;
    for (const auto &m : c.mem_out) EXPECT_EQ(mem[m.addr], m.value) << std::hex << m.addr;
    // The address tells whether a program is prefixed: those from 0x0760 up are and advance R by
    // 2, except ADD HL,HL at 0x0890. The unprefixed ones advance it by 1.
    EXPECT_EQ((u8)(Z80.r - r0), (c.prog >= 0x0760 && c.prog != 0x0890) ? 2 : 1);
  }
}

// Save image: 76 bytes, 32-bit little-endian layout.
TEST_F(Z80Core, SaveImageLayout) {
  Z80.pc.w.word = 0x1234;
  Z80.af.w.word = 0xA55A;
  Z80.hl_alt.w.word = 0xBEEF;
  Z80.r = 0x11;
  Z80.r_bit7 = 0x80;
  Z80.iff1 = 1;
  Z80.iff2 = 0;
  Z80.halted = 1;
  Z80.im = 2;
  Z80.i = 0x3F;
  Z80.nmi_line = 1;
  Z80.irq_line = 1;
  Z80.ei_delay = 1;
  Z80.cycle_count = 0x01020304;
  u8 img[Z80_STATE_BLOCK_SIZE];
  // Filled with a nonzero pattern so that the zero bytes checked below must have been written by
  // the save.
  memset(img, 0xEE, sizeof(img));
  z80_state_save(img);
  // Each register pair takes four bytes with the upper two zero. AF is at 8 and HL' at 48, the
  // last of 13 pairs, so the single-byte fields start at 52.
  const u8 want_head[] = {0x34, 0x12, 0, 0};
  EXPECT_EQ(memcmp(img, want_head, 4), 0);
  EXPECT_EQ(img[8], 0x5A);
  EXPECT_EQ(img[9], 0xA5);
  EXPECT_EQ(img[10] | img[11], 0);
  EXPECT_EQ(img[48], 0xEF);
  EXPECT_EQ(img[49], 0xBE);
  // The byte fields fill 52 to 63, with zeros at 60 and 63. The time follows at 64, low byte
  // first, and the last eight bytes are zero.
  const u8 want_bytes[] = {0x11, 0x80, 1, 0, 1, 2, 0x3F, 1, 0, 1, 1, 0, 0x04, 0x03, 0x02, 0x01};
  EXPECT_EQ(memcmp(img + 52, want_bytes, sizeof(want_bytes)), 0);
  for (int i = 68; i < 76; i++) EXPECT_EQ(img[i], 0) << i;
}

// Saves after 3000 passes of the mix, checks that load and save give the same image, then runs
// 50,000 clocks twice from that point: straight on, and again from a restored state. Both must end
// in the same image.
TEST_F(Z80Core, SaveImageRoundTripAndContinuation) {
  start(MIX);
  Z80.im = 1;
  for (int i = 0; i < 3000; i++) step();
  u8 a[Z80_STATE_BLOCK_SIZE], b[Z80_STATE_BLOCK_SIZE];
  z80_state_save(a);
  std::vector<u8> ram(mem, mem + sizeof(mem));
  z80_state_load(a);
  z80_state_save(b);
  EXPECT_EQ(memcmp(a, b, sizeof(a)), 0);

  u32 t = Z80.cycle_count + 50000;
  z80_run(t);
  u8 straight[Z80_STATE_BLOCK_SIZE];
  z80_state_save(straight);

  // Scramble the record, restore memory and the image, and continue again.
  memset(&Z80, 0x5A, 13 * sizeof(z80_pair));
  // The image holds only the processor, so memory has to be put back separately or the second run
  // would start from data the first one changed.
  memcpy(mem, ram.data(), ram.size());
  z80_state_load(a);
  EXPECT_EQ(Z80.irq_ack, t_ack); // the callback is not taken from the image
  z80_run(t);
  u8 resumed[Z80_STATE_BLOCK_SIZE];
  z80_state_save(resumed);
  EXPECT_EQ(memcmp(straight, resumed, sizeof(straight)), 0);
}

// Loads an image of all ones. Pairs must come out as 16-bit values, flags as 0 or 1 and r_bit7 as
// 0x80 alone, since a wider value would upset later arithmetic and comparisons.
TEST_F(Z80Core, CorruptSaveImageIsMaskedOnLoad) {
  u8 img[Z80_STATE_BLOCK_SIZE];
  memset(img, 0xFF, sizeof(img));
  z80_state_load(img);
  for (int i = 0; i < 13; i++) EXPECT_EQ((&Z80.pc)[i].cell, 0xFFFFu) << i;
  EXPECT_EQ(Z80.iff1, 1);
  EXPECT_EQ(Z80.iff2, 1);
  EXPECT_EQ(Z80.halted, 1);
  EXPECT_EQ(Z80.ei_delay, 1);
  EXPECT_EQ(Z80.r_bit7, 0x80);
  EXPECT_EQ(Z80.irq_ack, t_ack);
  // Running from the loaded state stays inside the maps and tables.
  Z80.cycle_count = 0;
  // Time and the halted flag are cleared so that instructions really run: a time of 0xFFFFFFFF is
  // past every target, and a halted processor would just repeat HALT.
  Z80.halted = 0;
  z80_run(MCLK_PER_LINE * 10);
  EXPECT_GE(Z80.cycle_count, (u32)MCLK_PER_LINE * 10);
  // LD A,I sets P/V from IFF2 alone.
  z80_state_load(img);
  start(P_LDAI);
  Z80.halted = 0;
  Z80.cycle_count = 0;
  step();
  EXPECT_EQ(Z80.af.b.lo, 0xAD);
}

} // namespace

// Undefined ED second bytes do nothing: 8 T, R + 2, PC past both bytes, no
// register, flag, WZ, memory or port change.
TEST_F(Z80Core, UndefinedEdBytesAreEightTNoOperations) {
  const u8 bytes[] = {0x01, 0x3F, 0x77, 0x7F, 0x80, 0x9F, 0xA4, 0xAF, 0xB4, 0xBF, 0xC0, 0xFE, 0xFF};
  for (size_t i = 0; i < sizeof bytes; i++) {
    // The programs lie 16 bytes apart in the order of the table, and the two ASSERTs below catch
    // an image that no longer matches it.
    u16 at = (u16)(0x0B00 + i * 16);
    SCOPED_TRACE(bytes[i]);
    SetUp();
    ASSERT_EQ(mem[at], 0xED);
    ASSERT_EQ(mem[at + 1], bytes[i]);
    start(at);
    Z80.af.w.word = 0x12D7;
    Z80.bc.w.word = 0x3456;
    Z80.de.w.word = 0x789A;
    Z80.hl.w.word = 0xBCDE;
    Z80.ix.w.word = 0x1111;
    Z80.iy.w.word = 0x2222;
    Z80.wz.w.word = 0x3333;
    Z80.i = 0x44;
    Z80.im = 1;
    Z80.iff1 = Z80.iff2 = 1;
    // Two fetches from 0x7F give 0x81 in the raw counter, while the separate r_bit7 must not
    // change.
    Z80.r = 0x7F;
    Z80.r_bit7 = 0x80;
    EXPECT_EQ(step(), 8u * 15);
    EXPECT_EQ(Z80.pc.w.word, at + 2);
    EXPECT_EQ(Z80.r, 0x81);
    EXPECT_EQ(Z80.r_bit7, 0x80);
    EXPECT_EQ(Z80.af.w.word, 0x12D7);
    EXPECT_EQ(Z80.bc.w.word, 0x3456);
    EXPECT_EQ(Z80.de.w.word, 0x789A);
    EXPECT_EQ(Z80.hl.w.word, 0xBCDE);
    EXPECT_EQ(Z80.ix.w.word, 0x1111);
    EXPECT_EQ(Z80.iy.w.word, 0x2222);
    EXPECT_EQ(Z80.wz.w.word, 0x3333);
    EXPECT_EQ(Z80.sp.w.word, STACK);
    EXPECT_EQ(Z80.i, 0x44);
    EXPECT_EQ(Z80.im, 1);
    EXPECT_EQ(Z80.iff1 + Z80.iff2, 2);
    EXPECT_TRUE(accesses.empty());
  }
}

// FD in front of ED and of FD: FD ED 44 is NEG with 4 T and one R more,
// FD FD 21 loads IY with the second prefix only, and a repeating block
// instruction after FD comes back onto the ED byte without the prefix.
TEST_F(Z80Core, FdPrefixChainsBeforeEdAndFd) {
  // NEG of A = 1 gives 0xFF with F = 0xBB: sign, half carry, N and carry, plus bits 5 and 3 from
  // the result. The FD in front must leave IX and IY alone.
  start(0x0C00);
  Z80.af.w.word = 0x0100;
  Z80.ix.w.word = 0x5555;
  Z80.iy.w.word = 0xAAAA;
  Z80.r = 0x10;
  EXPECT_EQ(step(), 12u * 15);
  EXPECT_EQ(Z80.af.b.hi, 0xFF);
  EXPECT_EQ(Z80.af.b.lo, 0xBB);
  EXPECT_EQ(Z80.r, 0x13);
  EXPECT_EQ(Z80.pc.w.word, 0x0C03);
  EXPECT_EQ(Z80.ix.w.word, 0x5555);
  EXPECT_EQ(Z80.iy.w.word, 0xAAAA);

  SetUp();
  start(0x0C10);
  Z80.ix.w.word = 0x5555;
  Z80.iy.w.word = 0xAAAA;
  Z80.r = 0x10;
  EXPECT_EQ(step(), 18u * 15);
  EXPECT_EQ(Z80.iy.w.word, 0x1234);
  EXPECT_EQ(Z80.ix.w.word, 0x5555);
  EXPECT_EQ(Z80.r, 0x12);
  EXPECT_EQ(Z80.pc.w.word, 0x0C15);

  SetUp();
  start(0x0C20);
  Z80.hl.w.word = 0x9000;
  Z80.de.w.word = 0x9100;
  Z80.bc.w.word = 2;
  mem[0x9000] = 0xAB;
  mem[0x9001] = 0xCD;
  // 21 T for a repeating LDIR plus 4 T for the prefix. Repeating moves PC back two bytes from
  // 0x0C23 to the ED at 0x0C21, so the second pass costs the ordinary 16 T.
  EXPECT_EQ(step(), 25u * 15);
  EXPECT_EQ(Z80.pc.w.word, 0x0C21);
  EXPECT_EQ(step(), 16u * 15);
  EXPECT_EQ(Z80.pc.w.word, 0x0C23);
  EXPECT_EQ(Z80.bc.w.word, 0);
  EXPECT_EQ(mem[0x9100], 0xAB);
  EXPECT_EQ(mem[0x9101], 0xCD);

  // One byte longer than the first case: 4 T more and PC one further, but the same three R
  // increments, as a repeated prefix does not count.
  SetUp();
  start(0x0C30);
  Z80.af.w.word = 0x0100;
  Z80.r = 0x10;
  EXPECT_EQ(step(), 16u * 15);
  EXPECT_EQ(Z80.af.b.hi, 0xFF);
  EXPECT_EQ(Z80.r, 0x13);
  EXPECT_EQ(Z80.pc.w.word, 0x0C34);
}

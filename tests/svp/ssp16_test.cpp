// SSP1601 instruction semantics. Opcodes are hand-encoded (no assembler
// for this processor exists here): group = opcode >> 9, d = bits 7-4,
// s = bits 3-0, pointer ri = bank bit 8 + bits 1-0, modifier bits 3-2.
#include "svp_fixture.h"
#include <functional>
#include <vector>

namespace {

// Encoders for the forms the cases use.
constexpr u16 LD(int d, int s) { return (u16)((d << 4) | s); }
// ri counts the pointers 0 to 7: its bit 2 moves to bit 8 and picks RAM1, so ri 4 with m 2 adds
// 0x108 to the opcode. In the rows m 1 and m 3 step the pointer up and m 2 steps it down. With RPL
// set in ST, m 3 and m 2 wrap in a window of 2^RPL words: RPL 2 takes 0x13 to 0x10, RPL 3 takes
// 0x28 down to 0x2F.
constexpr u16 LD_D_PTR(int d, int ri, int m) {
  return (u16)(0x0200 | (d << 4) | ((ri & 4) << 6) | (m << 2) | (ri & 3));
}
// The source register sits in bits 7-4, where the load has its destination. Stores ignore the RPL
// window: with RPL 2, m 3 takes the pointer from 0x13 to 0x14.
constexpr u16 LD_PTR_S(int ri, int m, int s) {
  return (u16)(0x0400 | (s << 4) | ((ri & 4) << 6) | (m << 2) | (ri & 3));
}
// adr is nine bits wide and bit 8 picks the RAM bank, so 0x1FF is word 0xFF of RAM1.
constexpr u16 LD_A_ADR(int adr) { return (u16)(0x0600 | adr); }
// The value is the program word that follows, so an ldi takes two words but counts as one
// instruction in the budget.
constexpr u16 LDI(int d) { return (u16)(0x0800 | (d << 4)); }
// Two steps of indirection: the pointer picks a RAM word, and that word is an address in program
// memory. With m 0 the RAM word goes up by one after the read, while the pointer stays.
constexpr u16 LD_D_PTR2(int d, int ri, int m) {
  return (u16)(0x0A00 | (d << 4) | ((ri & 4) << 6) | (m << 2) | (ri & 3));
}
constexpr u16 LD_ADR_A(int adr) { return (u16)(0x0E00 | adr); }
constexpr u16 LD_D_RI(int d, int ri) { return (u16)(0x1200 | (d << 4) | ((ri & 4) << 6) | (ri & 3)); }
// Here ri stands whole in bits 10-8 instead of being split: r5 with 0x42 gives 0x1D42.
constexpr u16 LDI_RI(int ri, int simm) { return (u16)(0x1800 | (ri << 8) | simm); }
// The operation takes bits 15-13 and the operand form bits 12-9, so ALU(AND, F_SIMM, 0xFF) is
// 0xB8FF. What low9 means depends on the form: a register, an address, a pointer or a short value.
constexpr u16 ALU(int op, int form, int low9) { return (u16)((((op << 4) | form) << 9) | low9); }
// f names the condition and bit8 the state it must have: f 0 is taken without a test, 5 looks at Z
// and 7 at N. The target is the next program word, which is skipped when the call is not taken.
constexpr u16 CALL(int f, int bit8) { return (u16)(0x4800 | (bit8 << 8) | (f << 4)); }
constexpr u16 LD_D_PA(int d) { return (u16)(0x4A00 | (d << 4)); }
constexpr u16 BRA(int f, int bit8) { return (u16)(0x4C00 | (bit8 << 8) | (f << 4)); }
// f and bit8 work as in CALL. kind 2 shifts right keeping the sign, 3 shifts left, 6 negates and 7
// takes the absolute value.
constexpr u16 MOD(int f, int bit8, int kind) { return (u16)(0x9000 | (bit8 << 8) | (f << 4) | kind); }
// The operands have two pointer bits and no bank bit: ri is r0 to r3 in RAM0 and loads X, rj is r4
// to r7 in RAM1 and loads Y, so rj 1 means r5. The group is 0x4B for mpya, 0x1B for mpys and 0x5B
// for mld.
constexpr u16 MPY(int group, int rj, int mj, int ri, int mi) {
  return (u16)((group << 9) | (mj << 6) | (rj << 4) | (mi << 2) | ri);
}
enum { SUB = 1, CMP = 3, ADD = 4, AND = 5, OR = 6, EOR = 7 };
enum { F_REG = 0, F_PTR = 1, F_ADR = 3, F_IMM = 4, F_PTR2 = 5, F_RI = 9, F_SIMM = 0xC };
enum { ST_Z = 0x2000, ST_N = 0x8000 };
// Register numbers, not to be mixed with the ST_Z and ST_N bits above. A holds 32 bits, AH over
// AL; rows that need all of them write general_regs[SSP_A] and check acc().
constexpr int X = SSP_X, Y = SSP_Y, A = SSP_A, ST = SSP_ST, STACK = SSP_STACK, PCR = SSP_PC, P = SSP_P, PM0 = SSP_PM0,
              PM4 = SSP_PM4, PMC = SSP_PMC, AL = SSP_AL;

// budget is the cycle count given to ssp1601_run, not the program's length. setup may be null, but
// check is called without a test and must be set.
struct ssp_case {
  const char *name;
  std::vector<u16> program;
  int budget;
  std::function<void()> setup;
  std::function<void()> check;
};

// Fixture that runs short hand-made programs from 0x400 on a freshly set up chip. run_case serves
// the instruction tables; the other tests place their programs and call ssp1601_run themselves.
class Ssp : public SvpChip {
 protected:
  // Programs run over nops rather than the ROM copy.
  void SetUp() override {
    SvpChip::SetUp();
    // Opcode 0 is a nop, so a run that goes past its program does no more than advance PC. The
    // range reaches beyond 0x2789, the highest address at which a program is placed.
    for (u32 a = 0x400; a < 0x3000; a++) prog()[a] = 0;
  }
  void run_case(const ssp_case &c) {
    SCOPED_TRACE(c.name);
    // googletest calls SetUp once per test, not per row; this call keeps the registers and RAM of
    // one row out of the next.
    SetUp();
    u32 a = 0x400;
    for (u16 w : c.program) prog()[a++] = w;
    // Comes after the program is in place and the chip is reset, so a setup can set registers and
    // add code elsewhere, as the call row does at 0x500.
    if (c.setup) c.setup();
    ssp1601_run(c.budget);
    c.check();
  }
};

// A 16-bit operand acts on AH, as in the cmp row: 0x00010000 - 0x00020000 is negative, so N is set
// while A stays. Arithmetic clears ST bits 15-12 before setting Z and N; logical operations keep
// bits 14 and 12, so 0xF000 with a zero result becomes 0x7000. The stack has six entries: a
// seventh push lands in entry 0, and a pop at 0 reads entry 5. The call row stops right after the
// return, since the taken call alone costs two of its three cycles.
TEST_F(Ssp, InstructionTable) {
  // clang-format off
  const ssp_case cases[] = {
      {"reset: ld X, - reads 0xFFFF from register 0", {LD(X, 0)}, 1, nullptr,
       [] { EXPECT_EQ(reg(X), 0xFFFF); EXPECT_EQ(reg(PCR), 0x401); }},
      {"ldi and register moves", {LDI(X), 0x1234, LD(Y, X), LDI(A), 0x8001, LD(AL, Y)}, 4, nullptr,
       [] { EXPECT_EQ(reg(Y), 0x1234); EXPECT_EQ(acc(), 0x80011234u); }},
      {"write to A keeps AL", {LDI(A), 0x5555}, 1, [] { dsp().general_regs[SSP_A] = 0x1111AAAA; },
       [] { EXPECT_EQ(acc(), 0x5555AAAAu); }},
      {"ld A, P gives X*Y*2 in 32 bits, flags kept", {LD(A, P)}, 1,
       [] { set_reg(X, 0x4000); set_reg(Y, 0xFFFE); set_reg(ST, ST_Z); },
       [] { EXPECT_EQ(acc(), 0xFFFF0000u); EXPECT_EQ(reg(ST), ST_Z); }},
      {"read of P returns its high half", {LD(X, P)}, 1, [] { set_reg(X, 0x0100); set_reg(Y, 0x0100); },
       [] { EXPECT_EQ(reg(X), 0x0002); }},
      {"P is left as X*Y*2 when the run stops", {LDI(X), 0x0003}, 1, [] { set_reg(Y, 0xFFFF); },
       [] { EXPECT_EQ(dsp().general_regs[SSP_P], 0xFFFFFFFAu); }},
      {"sub A, A gives 0 and Z, clears N", {ALU(SUB, F_REG, A)}, 1,
       [] { dsp().general_regs[SSP_A] = 0x12345678; set_reg(ST, ST_N | 0x1003); },
       [] { EXPECT_EQ(acc(), 0u); EXPECT_EQ(reg(ST), ST_Z | 0x0003); }},
      {"and A, simm 0xFF", {ALU(AND, F_SIMM, 0xFF)}, 1, [] { dsp().general_regs[SSP_A] = 0x12345678; },
       [] { EXPECT_EQ(acc(), 0x00340000u); EXPECT_EQ(reg(ST) & (ST_Z | ST_N), 0); }},
      {"add A, imm sets N", {ALU(ADD, F_IMM, 0), 0x7000}, 1, [] { dsp().general_regs[SSP_A] = 0x20000001; },
       [] { EXPECT_EQ(acc(), 0x90000001u); EXPECT_EQ(reg(ST) & (ST_Z | ST_N), ST_N); }},
      {"add A, A doubles; arithmetic flags clear bits 15-12", {ALU(ADD, F_REG, A)}, 1,
       [] { dsp().general_regs[SSP_A] = 0x00018000; set_reg(ST, 0x5000); },
       [] { EXPECT_EQ(acc(), 0x00030000u); EXPECT_EQ(reg(ST), 0); }},
      {"logical flags keep bits 14 and 12", {ALU(OR, F_IMM, 0), 0x0000}, 1,
       [] { dsp().general_regs[SSP_A] = 0; set_reg(ST, 0xF000); },
       [] { EXPECT_EQ(reg(ST), 0x7000); }},
      {"cmp leaves A, sets N", {ALU(CMP, F_ADR, 0x105)}, 1,
       [] { dsp().general_regs[SSP_A] = 0x00010000; dsp().internal_ram[1][5] = 2; },
       [] { EXPECT_EQ(acc(), 0x00010000u); EXPECT_EQ(reg(ST) & (ST_Z | ST_N), ST_N); }},
      {"eor A, (r1+)", {ALU(EOR, F_PTR, (1 << 2) | 1)}, 1,
       [] { dsp().general_regs[SSP_A] = 0xFFFF0001; dsp().pointer_regs[1] = 9; dsp().internal_ram[0][9] = 0x0F0F; },
       [] { EXPECT_EQ(acc(), 0xF0F00001u); EXPECT_EQ(dsp().pointer_regs[1], 10); }},
      {"sub A, ri value", {ALU(SUB, F_RI, 0x100 | 2)}, 1,
       [] { dsp().general_regs[SSP_A] = 0x00100000; dsp().pointer_regs[6] = 0x0F; },
       [] { EXPECT_EQ(acc(), 0x00010000u); }},
      {"add A, P computes P first", {ALU(ADD, F_REG, P)}, 1,
       [] { dsp().general_regs[SSP_A] = 1; set_reg(X, 3); set_reg(Y, 5); },
       [] { EXPECT_EQ(acc(), 31u); }},
      {"ld A, adr and ld adr, A reach both RAM banks", {LD_A_ADR(0x0FF), LD_ADR_A(0x1FF)}, 2,
       [] { dsp().internal_ram[0][0xFF] = 0xBEEF; },
       [] { EXPECT_EQ(dsp().internal_ram[1][0xFF], 0xBEEF); EXPECT_EQ(acc() >> 16, 0xBEEFu); }},
      {"ld d, ri and ldi ri, simm", {LDI_RI(5, 0x42), LD_D_RI(X, 5)}, 2, nullptr,
       [] { EXPECT_EQ(reg(X), 0x42); EXPECT_EQ(dsp().pointer_regs[5], 0x42); }},
      {"ld X, (r0+) with RPL 2 wraps in the window", {LD_D_PTR(X, 0, 3)}, 1,
       [] { set_reg(ST, 2); dsp().pointer_regs[0] = 0x13; dsp().internal_ram[0][0x13] = 0x7777; },
       [] { EXPECT_EQ(reg(X), 0x7777); EXPECT_EQ(dsp().pointer_regs[0], 0x10); }},
      {"ld X, (r0+) with RPL 0 counts", {LD_D_PTR(X, 0, 3)}, 1, [] { dsp().pointer_regs[0] = 0x13; },
       [] { EXPECT_EQ(dsp().pointer_regs[0], 0x14); }},
      {"ld X, (r4-) with RPL 3 wraps down", {LD_D_PTR(X, 4, 2)}, 1,
       [] { set_reg(ST, 3); dsp().pointer_regs[4] = 0x28; dsp().internal_ram[1][0x28] = 0x1234; },
       [] { EXPECT_EQ(reg(X), 0x1234); EXPECT_EQ(dsp().pointer_regs[4], 0x2F); }},
      {"ld (r0+), X always adds one", {LD_PTR_S(0, 3, X)}, 1,
       [] { set_reg(ST, 2); dsp().pointer_regs[0] = 0x13; set_reg(X, 0xABCD); },
       [] { EXPECT_EQ(dsp().internal_ram[0][0x13], 0xABCD); EXPECT_EQ(dsp().pointer_regs[0], 0x14); }},
      {"ld X, (r3+) reads fixed word 3", {LD_D_PTR(X, 3, 3)}, 1,
       [] { dsp().internal_ram[0][3] = 0x3333; dsp().pointer_regs[3] = 0x50; },
       [] { EXPECT_EQ(reg(X), 0x3333); EXPECT_EQ(dsp().pointer_regs[3], 0x50); }},
      {"ld X, ((r2)) reads program and bumps the RAM word", {LD_D_PTR2(X, 2, 0)}, 1,
       [] { dsp().pointer_regs[2] = 7; dsp().internal_ram[0][7] = 0x0010; prog()[0x10] = 0x9999; },
       [] { EXPECT_EQ(reg(X), 0x9999); EXPECT_EQ(dsp().internal_ram[0][7], 0x0011); }},
      {"ld X, ((r2+)) does nothing", {LD_D_PTR2(X, 2, 1)}, 1,
       [] { dsp().pointer_regs[2] = 7; dsp().internal_ram[0][7] = 0x0010; },
       [] { EXPECT_EQ(reg(X), 0); EXPECT_EQ(dsp().internal_ram[0][7], 0x0010); EXPECT_EQ(dsp().pointer_regs[2], 7); }},
      {"ld X, (A) reads program at AH", {LD_D_PA(X)}, 1,
       [] { dsp().general_regs[SSP_A] = 0x00200000; prog()[0x20] = 0x4321; }, [] { EXPECT_EQ(reg(X), 0x4321); }},
      {"mod: shift right, conditional on Z", {MOD(5, 0, 2), MOD(5, 1, 3)}, 2,
       [] { dsp().general_regs[SSP_A] = 0x80000000; },
       [] { EXPECT_EQ(acc(), 0xC0000000u); EXPECT_EQ(reg(ST) & ST_N, ST_N); }},
      {"mod: negate and absolute value", {MOD(0, 0, 6), MOD(0, 0, 7)}, 2,
       [] { dsp().general_regs[SSP_A] = 5; }, [] { EXPECT_EQ(acc(), 5u); }},
      {"mpya adds P of the old X, Y, then loads X, Y", {MPY(0x4B, 1, 1, 2, 1)}, 1,
       [] {
         // P is 3 * -2 * 2 = -12, so A becomes 100 - 12 = 88. Loading X and Y first would make P
         // 11 * 13 * 2 = 286 and A 386.
         set_reg(X, 3); set_reg(Y, 0xFFFE); dsp().general_regs[SSP_A] = 100;
         dsp().pointer_regs[2] = 4; dsp().pointer_regs[5] = 6;
         dsp().internal_ram[0][4] = 11; dsp().internal_ram[1][6] = 13;
       },
       [] {
         EXPECT_EQ(acc(), 88u);
         EXPECT_EQ(reg(X), 11); EXPECT_EQ(reg(Y), 13);
         EXPECT_EQ(dsp().pointer_regs[2], 5); EXPECT_EQ(dsp().pointer_regs[5], 7);
       }},
      {"mpys subtracts", {MPY(0x1B, 3, 0, 3, 0)}, 1,
       [] { set_reg(X, 2); set_reg(Y, 2); dsp().general_regs[SSP_A] = 8; },
       [] { EXPECT_EQ(acc(), 0u); EXPECT_EQ(reg(ST) & ST_Z, ST_Z); }},
      {"mld clears A and bits 15-12 without setting Z", {MPY(0x5B, 3, 0, 3, 0)}, 1,
       [] { dsp().general_regs[SSP_A] = 8; set_reg(ST, 0xF005); },
       [] { EXPECT_EQ(acc(), 0u); EXPECT_EQ(reg(ST), 0x0005); }},
      {"call pushes the return address, ld PC, STACK returns", {CALL(0, 0), 0x0500, LD(X, PCR)}, 3,
       [] { prog()[0x500] = LD(PCR, STACK); },
       [] { EXPECT_EQ(reg(PCR), 0x402); EXPECT_EQ(reg(STACK), 0); EXPECT_EQ(dsp().call_stack[0], 0x402); }},
      {"untaken call skips imm", {CALL(7, 1), 0x0500, LD(X, PCR)}, 2, nullptr,
       [] { EXPECT_EQ(reg(X), 0x403); EXPECT_EQ(reg(STACK), 0); }},
      {"bra on N set", {BRA(7, 1), 0x0600}, 1, [] { set_reg(ST, ST_N); }, [] { EXPECT_EQ(reg(PCR), 0x600); }},
      {"bra never for other conditions", {BRA(3, 0), 0x0600}, 1, nullptr, [] { EXPECT_EQ(reg(PCR), 0x402); }},
      {"seven pushes overwrite entry 0", {LDI(STACK), 1, LDI(STACK), 2, LDI(STACK), 3, LDI(STACK), 4, LDI(STACK), 5,
                                           LDI(STACK), 6, LDI(STACK), 7}, 7, nullptr,
       [] { EXPECT_EQ(dsp().call_stack[0], 7); EXPECT_EQ(dsp().call_stack[5], 6); EXPECT_EQ(reg(STACK), 1); }},
      {"pop at 0 returns entry 5", {LD(X, STACK)}, 1, [] { dsp().call_stack[5] = 0x5555; },
       [] { EXPECT_EQ(reg(X), 0x5555); EXPECT_EQ(reg(STACK), 5); }},
      {"pop with its result discarded still pops", {LD(0, STACK)}, 1,
       [] { set_reg(STACK, 2); }, [] { EXPECT_EQ(reg(STACK), 1); }},
      {"PMC reads: address, then rearranged", {LD(X, PMC), LD(Y, PMC)}, 2,
       [] { dsp().general_regs[SSP_PMC] = 0x1234; },
       [] { EXPECT_EQ(reg(X), 0x1234); EXPECT_EQ(reg(Y), 0x2343); EXPECT_EQ(dsp().run_flags & 3, 2u); }},
      {"ld -, AL clears the PMC state", {LD(0, AL)}, 1, [] { dsp().run_flags = 3; },
       [] { EXPECT_EQ(dsp().run_flags, 0u); }},
      {"PM0 plain register without ST bits 5-6", {LDI(PM0), 0x0004, LD(X, PM0)}, 2, nullptr,
       [] { EXPECT_EQ(reg(X), 4); EXPECT_EQ(reg(PM0), 4); }},
      {"XST plain write sets PM0 bit 0", {LDI(SSP_XST), 0x00AA}, 1, nullptr,
       [] { EXPECT_EQ(reg(SSP_XST), 0xAA); EXPECT_EQ(reg(PM0), 1); }},
  };
  // clang-format on
  for (const ssp_case &c : cases) run_case(c);
}

// Groups and forms no other case reaches: ldi (ri), imm; ld ri, s; the
// mod left shift; ALU operations on ((ri)) and on plain registers; PM1, PM2
// and XST as plain registers.
constexpr u16 LDI_PTR(int ri, int m) { return (u16)(0x0C00 | ((ri & 4) << 6) | (m << 2) | (ri & 3)); }
constexpr u16 LD_RI_S(int ri, int s) { return (u16)(0x1400 | (s << 4) | ((ri & 4) << 6) | (ri & 3)); }
// Not an opcode but the low nine bits for ALU with a pointer form: r5 with m 1 is 0x105.
constexpr int PTR(int ri, int m) { return ((ri & 4) << 6) | (m << 2) | (ri & 3); }

// A 16-bit register operand is widened with zeros below, so or and eor keep AL but and clears it.
// In the add A, X row 0x00011234 + 0xFFFF0000 loses its carry and leaves 0x00001234. The first mod
// row takes ST from 0x7000 to 0xD000: bits 14 and 12 stay, Z drops and N is set.
TEST_F(Ssp, RemainingGroupsAndForms) {
  // clang-format off
  const ssp_case cases[] = {
      {"ldi (r1+), imm writes RAM0 and steps the pointer", {LDI_PTR(1, 1), 0x5A5A, LD(X, PCR)}, 2,
       [] { dsp().pointer_regs[1] = 9; },
       [] {
         EXPECT_EQ(dsp().internal_ram[0][9], 0x5A5A);
         EXPECT_EQ(dsp().pointer_regs[1], 10);
         EXPECT_EQ(reg(X), 0x403);  // past imm
       }},
      {"ldi (r6-), imm writes RAM1 and steps down without the window", {LDI_PTR(6, 2), 0x1234}, 1,
       [] { set_reg(ST, 2); dsp().pointer_regs[6] = 0x20; },
       [] { EXPECT_EQ(dsp().internal_ram[1][0x20], 0x1234); EXPECT_EQ(dsp().pointer_regs[6], 0x1F); }},
      {"ldi (r7|01), imm writes fixed RAM1 word 1", {LDI_PTR(7, 1), 0x7777}, 1,
       [] { dsp().pointer_regs[7] = 0x40; },
       [] { EXPECT_EQ(dsp().internal_ram[1][1], 0x7777); EXPECT_EQ(dsp().pointer_regs[7], 0x40); }},
      {"ld r6, X takes the low 8 bits", {LD_RI_S(6, X)}, 1, [] { set_reg(X, 0x1234); },
       [] { EXPECT_EQ(dsp().pointer_regs[6], 0x34); EXPECT_EQ(reg(X), 0x1234); }},
      {"ld r1, A takes the low 8 bits of AH", {LD_RI_S(1, A)}, 1,
       [] { dsp().general_regs[SSP_A] = 0xABCD0099; },
       [] { EXPECT_EQ(dsp().pointer_regs[1], 0xCD); }},
      {"mod: shift left, flags of the logical kind", {MOD(0, 0, 3)}, 1,
       [] { dsp().general_regs[SSP_A] = 0x40000001; set_reg(ST, 0x7000); },
       [] { EXPECT_EQ(acc(), 0x80000002u); EXPECT_EQ(reg(ST), 0x5000 | ST_N); }},
      {"mod: shift left to zero sets Z", {MOD(0, 0, 3)}, 1, [] { dsp().general_regs[SSP_A] = 0x80000000; },
       [] { EXPECT_EQ(acc(), 0u); EXPECT_EQ(reg(ST) & (ST_Z | ST_N), ST_Z); }},
      {"mod: shift left not taken on Z clear", {MOD(5, 1, 3)}, 1, [] { dsp().general_regs[SSP_A] = 1; },
       [] { EXPECT_EQ(acc(), 1u); }},
      {"add A, ((r2)) adds the program word and bumps the RAM word", {ALU(ADD, F_PTR2, PTR(2, 0))}, 1,
       [] {
         // r2 points at RAM0 word 7, which holds 0x10, and program word 0x10 holds 3, so AH goes
         // from 1 to 4.
         dsp().general_regs[SSP_A] = 0x00010005;
         dsp().pointer_regs[2] = 7; dsp().internal_ram[0][7] = 0x0010; prog()[0x10] = 0x0003;
       },
       [] { EXPECT_EQ(acc(), 0x00040005u); EXPECT_EQ(dsp().internal_ram[0][7], 0x0011); EXPECT_EQ(reg(ST) & ST_Z, 0); }},
      {"sub A, ((r5+)) adds nothing and changes nothing", {ALU(SUB, F_PTR2, PTR(5, 1))}, 1,
       [] { dsp().general_regs[SSP_A] = 0x00010000; dsp().pointer_regs[5] = 3; dsp().internal_ram[1][3] = 0x20; },
       [] { EXPECT_EQ(acc(), 0x00010000u); EXPECT_EQ(dsp().internal_ram[1][3], 0x20); EXPECT_EQ(dsp().pointer_regs[5], 3); }},
      {"add A, X", {ALU(ADD, F_REG, X)}, 1, [] { dsp().general_regs[SSP_A] = 0x00011234; set_reg(X, 0xFFFF); },
       [] { EXPECT_EQ(acc(), 0x00001234u); }},
      {"sub A, Y to zero sets Z", {ALU(SUB, F_REG, Y)}, 1, [] { dsp().general_regs[SSP_A] = 0x00050000; set_reg(Y, 5); },
       [] { EXPECT_EQ(acc(), 0u); EXPECT_EQ(reg(ST) & ST_Z, ST_Z); }},
      {"cmp A, X leaves A", {ALU(CMP, F_REG, X)}, 1, [] { dsp().general_regs[SSP_A] = 0x00050000; set_reg(X, 6); },
       [] { EXPECT_EQ(acc(), 0x00050000u); EXPECT_EQ(reg(ST) & (ST_Z | ST_N), ST_N); }},
      {"and A, X clears AL", {ALU(AND, F_REG, X)}, 1, [] { dsp().general_regs[SSP_A] = 0xFF00FFFF; set_reg(X, 0x0F0F); },
       [] { EXPECT_EQ(acc(), 0x0F000000u); }},
      {"or A, Y keeps AL", {ALU(OR, F_REG, Y)}, 1, [] { dsp().general_regs[SSP_A] = 0x10000001; set_reg(Y, 0x0101); },
       [] { EXPECT_EQ(acc(), 0x11010001u); }},
      {"eor A, X", {ALU(EOR, F_REG, X)}, 1, [] { dsp().general_regs[SSP_A] = 0xFFFF0002; set_reg(X, 0xFFFF); },
       [] { EXPECT_EQ(acc(), 0x00000002u); EXPECT_EQ(reg(ST) & ST_Z, 0); }},
      {"PM1 and PM2 plain registers", {LDI(SSP_PM1), 0x1111, LDI(SSP_PM2), 0x2222, LD(X, SSP_PM1), LD(Y, SSP_PM2)}, 4,
       nullptr, [] { EXPECT_EQ(reg(X), 0x1111); EXPECT_EQ(reg(Y), 0x2222); EXPECT_EQ(reg(PM0), 0); }},
      {"XST plain read", {LD(X, SSP_XST)}, 1, [] { set_reg(SSP_XST, 0x00C3); },
       [] { EXPECT_EQ(reg(X), 0x00C3); }},
  };
  // clang-format on
  for (const ssp_case &c : cases) run_case(c);
}

// A plain instruction takes one cycle, a taken branch or a write to PC two. The budget is tested
// between instructions, so the last one may overrun it.
TEST_F(Ssp, BudgetCountsInstructionsAndTakenBranches) {
  for (u32 a = 0x400; a < 0x800; a++) prog()[a] = 0;
  ssp1601_run(800);
  EXPECT_EQ(reg(SSP_PC), 0x400 + 800);

  // nop; bra 0x400: three cycles a loop
  SetUp();
  load({0x0000, BRA(0, 0), 0x0400});
  // With a one-cycle bra the fourth cycle would be a second bra, leaving PC at 0x400 instead.
  ssp1601_run(4); // nop, bra (2), nop
  EXPECT_EQ(reg(SSP_PC), 0x401);
  SetUp();
  load({0x0000, BRA(0, 0), 0x0400});
  // One cycle is left when the second bra starts; it still runs whole, so the total is 6.
  ssp1601_run(5); // nop, bra, nop, bra
  EXPECT_EQ(reg(SSP_PC), 0x400);
  // a write to PC costs one more as well
  SetUp();
  load({LDI(SSP_PC), 0x0400});
  ssp1601_run(4);
  EXPECT_EQ(reg(SSP_PC), 0x400);
}

// Programs a PM register: address and mode into PMC, then a blind move.
static std::vector<u16> pm_program(u16 address, u16 mode, u16 blind) {
  // PMC takes the address on the first write and the mode on the second; the blind move then
  // latches both as mode << 16 | address. LD(PM4, 0) fills pm_write_cfg and LD(0, PM4) fills
  // pm_read_cfg, without stepping the address.
  return {LDI(SSP_PMC), address, LDI(SSP_PMC), mode, blind};
}

// The mode half sets the memory and the step. 0x8818 steps back by one, 0x20 to 0x1F; 0x4018 goes
// from 0x40 to 0x41, then by 31 to 0x60. 0x0418 writes only the nibbles that are not zero, so
// 0x0F00 over 0x1234 leaves 0x1F34. An ordinary move after the two PMC writes uses up their state
// without programming the register.
TEST_F(Ssp, ProgrammableMemory) {
  struct pm_case {
    const char *name;
    std::vector<u16> program;
    std::function<void()> setup;
    std::function<void()> check;
  };
  auto with = [](std::vector<u16> a, std::initializer_list<u16> b) {
    a.insert(a.end(), b);
    return a;
  };
  // clang-format off
  const pm_case cases[] = {
      {"DRAM overwrite mode keeps nibbles under zero", with(pm_program(0x0010, 0x0418, LD(PM4, 0)), {LDI(PM4), 0x0F00}),
       [] { dram()[0x10] = 0x1234; },
       [] { EXPECT_EQ(dram()[0x10], 0x1F34); EXPECT_EQ(dsp().pm_write_cfg[4], 0x04180010u); }},
      {"DRAM write with increment 2", with(pm_program(0x0020, 0x1018, LD(PM4, 0)), {LDI(PM4), 0x1111, LDI(PM4), 0x2222}),
       nullptr,
       [] {
         EXPECT_EQ(dram()[0x20], 0x1111); EXPECT_EQ(dram()[0x22], 0x2222);
         // Two writes step the address half from 0x20 to 0x24 and leave the mode half alone; PMC
         // ends up holding the same value.
         EXPECT_EQ(dsp().pm_write_cfg[4], 0x10180024u); EXPECT_EQ(dsp().general_regs[SSP_PMC], 0x10180024u);
       }},
      {"DRAM write, negative increment", with(pm_program(0x0020, 0x8818, LD(PM4, 0)), {LDI(PM4), 0x1111}), nullptr,
       [] { EXPECT_EQ(dram()[0x20], 0x1111); EXPECT_EQ(dsp().pm_write_cfg[4], 0x8818001Fu); }},
      {"DRAM column write: +1 from even, +31 from odd", with(pm_program(0x0040, 0x4018, LD(PM4, 0)), {LDI(PM4), 1, LDI(PM4), 2}),
       nullptr,
       [] { EXPECT_EQ(dram()[0x40], 1); EXPECT_EQ(dram()[0x41], 2); EXPECT_EQ(dsp().pm_write_cfg[4] & 0xFFFF, 0x60u); }},
      {"instruction RAM write", with(pm_program(0x0403, 0x081C, LD(PM4, 0)), {LDI(PM4), 0xCAFE}), nullptr,
       [] { EXPECT_EQ(prog()[0x003], 0xCAFE); EXPECT_EQ(dsp().pm_write_cfg[4] & 0xFFFF, 0x0404u); }},
      {"ROM read adds one", with(pm_program(0x0005, 0x0801, LD(0, PM4)), {LD(X, PM4), LD(Y, PM4)}), nullptr,
       [] {
         // The low bits of the mode extend the address: 0x0801 over 0x0005 is ROM word 0x10005.
         // Two reads then leave 0x0007.
         EXPECT_EQ(reg(X), rom()[0x10005]); EXPECT_EQ(reg(Y), rom()[0x10006]);
         EXPECT_EQ(dsp().pm_read_cfg[4], 0x08010007u);
       }},
      {"DRAM read with increment 1", with(pm_program(0x0100, 0x0818, LD(0, PM4)), {LD(X, PM4), LD(Y, PM4)}),
       [] { dram()[0x100] = 0xAAAA; dram()[0x101] = 0xBBBB; },
       [] { EXPECT_EQ(reg(X), 0xAAAA); EXPECT_EQ(reg(Y), 0xBBBB); }},
      {"PM1 transfers only with ST bit 5 or 6",
       with(pm_program(0x0100, 0x0018, LD(0, SSP_PM1)), {LD(X, SSP_PM1), LDI(SSP_ST), 0x0020, LD(Y, SSP_PM1)}),
       [] { dram()[0x100] = 0x5A5A; },
       [] { EXPECT_EQ(reg(X), 0); EXPECT_EQ(reg(Y), 0x5A5A); }},
      {"a non-blind move after PMC programs nothing", with(pm_program(0x0100, 0x0018, LD(X, PM4)), {LD(Y, PM4)}),
       [] { dram()[0x100] = 0x5A5A; },
       [] { EXPECT_EQ(reg(X), 0); EXPECT_EQ(reg(Y), 0); EXPECT_EQ(dsp().run_flags & 3, 0u); }},
  };
  // clang-format on
  for (const pm_case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    u32 a = 0x400;
    for (u16 w : c.program) prog()[a++] = w;
    if (c.setup) c.setup();
    // Counts words, so each ldi leaves a spare cycle that is spent on the nops behind the program.
    // The overwrite row has seven words but four instructions.
    ssp1601_run((int)c.program.size());
    c.check();
  }
}

// A poll that finds nothing ends the run early and leaves a wait flag in run_flags, so the budget
// of 800 is not spent on waiting.
TEST_F(Ssp, IdleWaitsStopTheRun) {
  // PM0 poll at 0x0400 with bit 1 clear: wait for XST
  load({LD(X, PM0)});
  ssp1601_run(800);
  EXPECT_EQ(reg(SSP_PC), 0x401);
  EXPECT_EQ(dsp().run_flags, (u32)SSP_WAIT_XST);
  // the next call still runs one instruction
  ssp1601_run(800);
  // The flag left by the first run does not block this one: it runs the nop at 0x401 and stops,
  // far short of 800.
  EXPECT_EQ(reg(SSP_PC), 0x402);

  // with PM0 bit 1 set the poll goes on, and bit 1 is cleared
  SetUp();
  load({LD(X, PM0)});
  set_reg(SSP_PM0, 2);
  ssp1601_run(2);
  EXPECT_EQ(dsp().run_flags, 0u);
  // X gets PM0 as it was before the read cleared bit 1.
  EXPECT_EQ(reg(SSP_X), 2);
  EXPECT_EQ(reg(SSP_PM0), 0);

  // PM4 reads of 0 at the two mailbox polls
  SetUp();
  // This wait is tied to the address of the poll, so the program jumps there instead of polling at
  // 0x400.
  load({BRA(0, 0), 0x042A});
  load({LD(X, PM4)}, 0x042A);
  ssp1601_run(800);
  EXPECT_EQ(dsp().run_flags, (u32)SSP_WAIT_30FE08);
  EXPECT_EQ(reg(SSP_PC), 0x042B);
  SetUp();
  load({BRA(0, 0), 0x2789});
  load({LD(X, PM4)}, 0x2789);
  ssp1601_run(800);
  // The flag follows from the poll address: 0x042A gave SSP_WAIT_30FE08, 0x2789 gives this one.
  EXPECT_EQ(dsp().run_flags, (u32)SSP_WAIT_30FE06);
}

} // namespace

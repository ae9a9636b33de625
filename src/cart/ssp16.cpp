// SSP1601 interpreter: one fetch and one dispatch by opcode >> 9 per
// instruction, the budget counted in instructions.
#include "cart/ssp16.h"
#include "cart/svp.h"
#include "cart/md_cart.h"

ssp1601_state *ssp;

// Working copy of the program counter, loaded and stored back by ssp1601_run. While an instruction
// executes it has already moved past the fetched words, so handlers that compare it see the
// address after their own instruction.
static u16 pc;       // word address of the next program word
static int g_cycles; // remaining budget
static u32 cur_op;   // opcode being executed
static u16 *program;

#define REGS (ssp->general_regs)
#define ACC REGS[SSP_A]
#define ST_V ssp_reg_value(ssp, SSP_ST)

typedef u32 (*ssp_read_fn)(void);
typedef void (*ssp_write_fn)(u32 data);

static inline u16 fetch(void) { return program[pc++]; }

static inline u32 product(void) {
  // X and Y are taken as signed 16-bit values and the product is doubled: 0x4000 * 0x4000 gives
  // 0x10000000, then 0x20000000. The cast to u32 lets 0x8000 * 0x8000 wrap to 0x80000000 without
  // signed overflow.
  s32 x = (s16)ssp_reg_value(ssp, SSP_X), y = (s16)ssp_reg_value(ssp, SSP_Y);
  return (u32)(x * y) << 1;
}
// P is not refreshed when X or Y change; whoever needs it recomputes it here first.
static inline u32 update_p(void) { return REGS[SSP_P] = product(); }

static inline void set_st(u32 v) { ssp_set_reg_value(ssp, SSP_ST, v & 0xFFFF); }

// Flags from a 32-bit result: arithmetic clears 15-12, logical 15 and 13.
static inline void flags_zn(u32 keep, u32 res) {
  u32 st = ST_V & keep;
  // Bit 15 copies the sign (bit 31) and bit 13 marks zero. The zero test covers all 32 bits, so a
  // result of 0x00000001 sets neither.
  st |= res ? ((res >> 16) & 0x8000) : 0x2000;
  set_st(st);
}
#define FLAGS_ARITH(r) flags_zn(0x0FFF, r)
#define FLAGS_LOGIC(r) flags_zn(0x5FFF, r)

// ---------------------------------------------------------------------------
// Return stack.

static void stack_push(u32 v) {
  // The STACK register counts the entries in use. A push onto a full stack wraps round,
  // overwriting slot 0 and leaving the count at 1; a pop at count 0 wraps the other way to the
  // last slot.
  u32 n = ssp_reg_value(ssp, SSP_STACK);
  if (n < SSP_STACK_DEPTH) {
    ssp->call_stack[n] = (u16)v;
    n++;
  } else {
    ssp->call_stack[0] = (u16)v;
    n = 1;
  }
  ssp_set_reg_value(ssp, SSP_STACK, n);
}

static u32 stack_pop(void) {
  u32 n = ssp_reg_value(ssp, SSP_STACK);
  // a loaded state is checked to keep n within 0-6
  n = n ? n - 1 : SSP_STACK_DEPTH - 1;
  ssp_set_reg_value(ssp, SSP_STACK, n);
  return ssp->call_stack[n];
}

// ---------------------------------------------------------------------------
// Programmable memory.

static const s32 pm_increments[8] = {0, 1, 2, 4, 8, 16, 32, 128};

static inline s32 pm_increment(u32 mode) {
  // Bits 13-11 of the mode pick the step and bit 15 negates it: mode 0x1018 steps by 2, mode
  // 0xB818 by -128.
  s32 inc = pm_increments[(mode >> 11) & 7];
  return (mode & 0x8000) ? -inc : inc;
}

static inline void dram_store(u32 mode, u32 addr, u32 d) {
  u16 *w = (u16 *)svp->data_ram + (addr & 0xFFFF);
  // With mode bit 10 set, zero nibbles of the data leave the old ones in place: 0x0A0B written
  // over 0x1234 gives 0x1A3B.
  if (mode & 0x0400) {
    u32 old = *w;
    // The mask must be wider than 16 bits: the loop ends when it reaches 0xF0000.
    for (u32 mask = 0xF; mask <= 0xF000; mask <<= 4)
      if (d & mask) old = (old & ~mask) | (d & mask);
    *w = (u16)old;
  } else {
    *w = (u16)d;
  }
}

// Transfer through PM0-PM2, XST (reg 0-3) or PM4 (4); -1 when the access is
// to the plain register.
static u32 pm_io(int reg, int write, u32 d) {
  // With both halves of PMC accessed, the next PM access moves no data. It latches PMC as the
  // channel's configuration, provided the opcode is a register load whose other operand is
  // register 0. Example: writing 0x1234 then 0x0818 to PMC and executing 0x0080 sets
  // pm_write_cfg[0] to 0x08181234; later writes to PM0 in this mode store at data word 0x1234,
  // then 0x1235. Other opcodes just use up the flag.
  if (ssp->run_flags & SSP_PMC_SET) {
    if (write) {
      if ((cur_op & 0xFF0F) == 0) ssp->pm_write_cfg[reg] = REGS[SSP_PMC];
    } else {
      if ((cur_op & 0xFFF0) == 0) ssp->pm_read_cfg[reg] = REGS[SSP_PMC];
    }
    ssp->run_flags &= ~SSP_PMC_SET;
    return 0;
  }
  ssp->run_flags &= ~SSP_PMC_HALF;
  // PM0-PM2 and XST are plain registers while ST bits 6 and 5 are both clear; PM4 has no such
  // case. Transferred values fit in 16 bits, so -1 cannot be mistaken for data.
  if (reg < 4 && !(ST_V & 0x60)) return (u32)-1;

  if (write) {
    u32 cfg = ssp->pm_write_cfg[reg];
    u32 mode = cfg >> 16, addr = cfg & 0xFFFF;
    if ((mode & 0x43FF) == 0x0018) {
      dram_store(mode, addr, d);
      cfg += pm_increment(mode);
    } else if ((mode & 0xFBFF) == 0x4018) {
      dram_store(mode, addr, d);
      // This mode walks pairs of words 32 apart: from address 0 it visits 0, 1, 32, 33, 64.
      cfg += (addr & 1) ? 31 : 1;
    } else if ((mode & 0x47FF) == 0x001C) {
      ((u16 *)svp->program)[addr & 0x3FF] = (u16)d;
      cfg += pm_increment(mode);
    }
    // A mode that matches no case transfers nothing and keeps its address. PMC mirrors the
    // configuration either way, so the program can read back the advanced address.
    ssp->pm_write_cfg[reg] = cfg;
    REGS[SSP_PMC] = cfg;
    return 0;
  }

  u32 cfg = ssp->pm_read_cfg[reg];
  u32 mode = cfg >> 16, addr = cfg & 0xFFFF;
  u32 v = 0;
  if ((mode & 0xFFF0) == 0x0800) {
    const u16 *rom = (const u16 *)ext.md_cart.rom_area;
    v = rom[((mode & 0xF) << 16) + addr];
    // The carry out of the address is wanted here: 0x0800FFFF becomes 0x08010000, which moves on
    // to the next 64K-word bank of the ROM.
    cfg += 1;
  } else if ((mode & 0x47FF) == 0x0018) {
    v = ((const u16 *)svp->data_ram)[addr];
    cfg += pm_increment(mode);
  }
  ssp->pm_read_cfg[reg] = cfg;
  REGS[SSP_PMC] = cfg;
  return v;
}

// ---------------------------------------------------------------------------
// Register handlers.

static u32 read_unknown(void) { return 0; }
static void write_unknown(u32) {}

static u32 read_STACK(void) { return stack_pop(); }
static u32 read_PC(void) { return pc; }
static u32 read_P(void) { return update_p() >> 16; }

static u32 read_PM0(void) {
  u32 d = pm_io(0, 0, 0);
  if (d != (u32)-1) return d;
  d = ssp_reg_value(ssp, SSP_PM0);
  // pc is already past the one-word read, so these match reads at 0x0400 and 0xC28F. Finding bit 1
  // clear there raises a wait flag; the read itself then clears that bit, though the caller still
  // gets the old value.
  if (!(d & 2) && (pc == 0x0401 || pc == 0xC290)) ssp->run_flags |= SSP_WAIT_XST;
  ssp_set_reg_value(ssp, SSP_PM0, d & ~2u);
  return d;
}

static inline u32 plain_read(int reg) {
  u32 d = pm_io(reg, 0, 0);
  return d != (u32)-1 ? d : ssp_reg_value(ssp, SSP_PM0 + reg);
}
static u32 read_PM1(void) { return plain_read(1); }
static u32 read_PM2(void) { return plain_read(2); }
static u32 read_XST(void) { return plain_read(3); }

static u32 read_PM4(void) {
  u32 d = pm_io(4, 0, 0);
  // A zero read at 0x042A or 0x2789 raises the matching wait flag, tested by the loop in
  // ssp1601_run.
  if (d == 0) {
    if (pc == 0x042B)
      ssp->run_flags |= SSP_WAIT_30FE08;
    else if (pc == 0x278A)
      ssp->run_flags |= SSP_WAIT_30FE06;
  }
  return d;
}

static u32 read_PMC(void) {
  u32 addr = REGS[SSP_PMC] & 0xFFFF;
  // Reads step through the same two halves as writes. The second one returns the address shifted
  // left by a nibble with bits 7-4 repeated at the bottom: 0x1234 reads as 0x2343.
  if (ssp->run_flags & SSP_PMC_HALF) {
    ssp->run_flags = (ssp->run_flags & ~SSP_PMC_HALF) | SSP_PMC_SET;
    return ((addr >> 4) & 0x000F) | ((addr << 4) & 0xFFFF);
  }
  ssp->run_flags |= SSP_PMC_HALF;
  return addr;
}

static u32 read_AL(void) {
  // Opcode 0x000F loads AL into register 0, which discards it; its effect is to drop a
  // half-finished PMC sequence.
  if (cur_op == 0x000F) ssp->run_flags &= ~(u32)(SSP_PMC_HALF | SSP_PMC_SET);
  return ACC & 0xFFFF;
}

static void write_ST(u32 d) { set_st(d); }
static void write_STACK(u32 d) { stack_push(d); }
static void write_PC(u32 d) {
  pc = (u16)d;
  g_cycles--;
}

static inline void plain_write(int reg, u32 d) {
  if (pm_io(reg, 1, d) == (u32)-1) ssp_set_reg_value(ssp, SSP_PM0 + reg, d);
}
static void write_PM0(u32 d) { plain_write(0, d); }
static void write_PM1(u32 d) { plain_write(1, d); }
static void write_PM2(u32 d) { plain_write(2, d); }
static void write_XST(u32 d) {
  if (pm_io(3, 1, d) == (u32)-1) {
    ssp_set_reg_value(ssp, SSP_PM0, ssp_reg_value(ssp, SSP_PM0) | 1);
    ssp_set_reg_value(ssp, SSP_XST, d);
  }
}
static void write_PM4(u32 d) { pm_io(4, 1, d); }

static void write_PMC(u32 d) {
  // The first write sets the address half, the second the mode half, which arms the latch in
  // pm_io. A PM transfer in between restarts the sequence at the address.
  if (ssp->run_flags & SSP_PMC_HALF) {
    REGS[SSP_PMC] = (REGS[SSP_PMC] & 0xFFFF) | (d << 16);
    ssp->run_flags = (ssp->run_flags & ~SSP_PMC_HALF) | SSP_PMC_SET;
  } else {
    REGS[SSP_PMC] = (REGS[SSP_PMC] & 0xFFFF0000) | (d & 0xFFFF);
    ssp->run_flags |= SSP_PMC_HALF;
  }
}

static void write_AL(u32 d) { ACC = (ACC & 0xFFFF0000) | (d & 0xFFFF); }

static const ssp_read_fn read_handlers[16] = {
    read_unknown, read_unknown, read_unknown, read_unknown, read_unknown, read_STACK,   read_PC,  read_P,
    read_PM0,     read_PM1,     read_PM2,     read_XST,     read_PM4,     read_unknown, read_PMC, read_AL};

static const ssp_write_fn write_handlers[16] = {
    write_unknown, write_unknown, write_unknown, write_unknown, write_ST,  write_STACK,   write_PC,  write_unknown,
    write_PM0,     write_PM1,     write_PM2,     write_XST,     write_PM4, write_unknown, write_PMC, write_AL};

static inline u32 get_reg(u32 r) {
  // Registers up to ST keep their value in the upper half. The others go through handlers that may
  // pop the stack or advance a PM address, so an operand must be read just once.
  if (r <= SSP_ST) return REGS[r] >> 16;
  return read_handlers[r]();
}

static inline void set_reg(u32 r, u32 d) {
  d &= 0xFFFF;
  // The unsigned subtraction selects registers 1 to 3; 0 wraps to a huge value and lands in
  // write_unknown.
  if (r - 1 < 3)
    ssp_set_reg_value(ssp, r, d);
  else
    write_handlers[r](d);
}

// ---------------------------------------------------------------------------
// Pointer addressing: ri is 0-7 (bank = bit 2), m the modifier.

static inline u16 *ram_word(u32 ri, u32 m) {
  u32 bank = ri >> 2;
  // Pointer numbers 3 and 7 have no pointer register: the modifier itself addresses words 0-3 of
  // the bank.
  if ((ri & 3) == 3) return &ssp->internal_ram[bank][m];
  return &ssp->internal_ram[bank][ssp->pointer_regs[ri]];
}

static u32 ptr1_read_(u32 ri, u32 m) {
  u32 v = *ram_word(ri, m);
  if ((ri & 3) == 3 || m == 0) return v;
  u8 &p = ssp->pointer_regs[ri];
  if (m == 1) {
    p++;
    return v;
  }
  // Modifiers 2 and 3 step within a block of 2^RPL words, RPL being ST bits 2-0. With RPL 3,
  // stepping up from 0x17 gives 0x10 and stepping down from 0x10 gives 0x17; RPL 0 wraps at 256.
  u32 rpl = ST_V & 7;
  u32 next = (m == 2) ? (u32)p - 1 : (u32)p + 1;
  if (rpl) {
    u32 mask = (1u << rpl) - 1;
    p = (u8)((p & ~mask) | (next & mask));
  } else {
    p = (u8)next;
  }
  return v;
}

static void ptr1_write(u32 ri, u32 m, u32 d) {
  *ram_word(ri, m) = (u16)d;
  // Unlike reads, writes ignore RPL: modifiers 1 and 3 both add one and the pointer wraps at 256.
  if ((ri & 3) == 3 || m == 0) return;
  u8 &p = ssp->pointer_regs[ri];
  p = (u8)(m == 2 ? p - 1 : p + 1);
}

static u32 ptr2_read(u32 ri, u32 m) {
  // The RAM word holds a program address, and it is that word, not the pointer, which advances.
  // Other modifiers yield 0 and change nothing.
  if ((ri & 3) != 3 && m != 0) return 0;
  u16 *w = ram_word(ri, m);
  u32 v = program[*w];
  (*w)++;
  return v;
}

// Operand fields of the opcode.
#define OP_D ((op >> 4) & 0xF)
#define OP_S (op & 0xF)
// Opcode bit 8 becomes bit 2 of the pointer number, the bank: 0x0105 means pointer 5 with modifier
// 1.
#define OP_RI ((op & 3) | ((op >> 6) & 4))
#define OP_M ((op >> 2) & 3)
#define OP_ADR (op & 0x1FF)
#define RAM_FLAT(adr) ((&ssp->internal_ram[0][0])[adr])

static inline bool cond_true(u32 op) {
  u32 f = (op >> 4) & 0xF;
  if (f == 0) return true;
  // Bit 8 is the flag value wanted: call opcode 0x4950 is taken when the zero flag is set, 0x4850
  // when it is clear.
  u32 want = (op >> 8) & 1;
  if (f == 5) return ((ST_V >> 13) & 1) == want;
  if (f == 7) return ((ST_V >> 15) & 1) == want;
  return false;
}

// ---------------------------------------------------------------------------
// Instructions.

typedef void (*ssp_op_fn)(u32 op);

static void op_nop(u32) {}

static void op_ld_reg(u32 op) {
  if (op == 0) return;
  // A to-A load from P takes the full 32-bit product, where the general path below would move only
  // 16 bits.
  if (op == 0x0037) {
    ACC = update_p();
    return;
  }
  // The source is read before the destination is written, so 0x0065 (PC from STACK) pops the
  // return address and jumps to it.
  u32 v = get_reg(OP_S);
  set_reg(OP_D, v);
}

static void op_ld_d_ri(u32 op) { set_reg(OP_D, ptr1_read_(OP_RI, OP_M)); }
static void op_ld_ri_s(u32 op) { ptr1_write(OP_RI, OP_M, get_reg(OP_D)); }
static void op_ld_a_adr(u32 op) { ACC = (ACC & 0xFFFF) | ((u32)RAM_FLAT(OP_ADR) << 16); }
static void op_ldi_d_imm(u32 op) { set_reg(OP_D, fetch()); }
static void op_ld_d_ri2(u32 op) { set_reg(OP_D, ptr2_read(OP_RI, OP_M)); }
static void op_ldi_ri_imm(u32 op) { ptr1_write(OP_RI, OP_M, fetch()); }
static void op_ld_adr_a(u32 op) { RAM_FLAT(OP_ADR) = (u16)(ACC >> 16); }
static void op_ld_d_ptr(u32 op) { set_reg(OP_D, ssp->pointer_regs[OP_RI]); }
static void op_ld_ptr_s(u32 op) { ssp->pointer_regs[OP_RI] = (u8)get_reg(OP_D); }
static void op_ldi_ptr_simm(u32 op) { ssp->pointer_regs[(op >> 8) & 7] = (u8)op; }

static void op_call(u32 op) {
  // The target word is fetched before the condition is tested, so an untaken call steps over it
  // and a taken one pushes the address after both words.
  u32 target = fetch();
  if (!cond_true(op)) return;
  stack_push(pc);
  pc = (u16)target;
  g_cycles--;
}

static void op_ld_d_pa(u32 op) { set_reg(OP_D, program[ACC >> 16]); }

static void op_bra(u32 op) {
  u32 target = fetch();
  if (!cond_true(op)) return;
  pc = (u16)target;
  g_cycles--;
}

static void op_mod(u32 op) {
  if (!cond_true(op)) return;
  s32 a = (s32)ACC;
  switch (op & 7) {
    case 2: a >>= 1; break;
    case 3: a = (s32)((u32)a << 1); break;
    // Negating as unsigned keeps 0x80000000 defined: it stays 0x80000000. Codes without a case
    // leave ACC alone but still refresh the flags.
    case 6: a = (s32)(0u - (u32)a); break;
    case 7:
      if (a < 0) a = (s32)(0u - (u32)a);
      break;
    default: break;
  }
  ACC = (u32)a;
  FLAGS_LOGIC(ACC);
}

// Multiply steps: accumulate, then X and Y from the two pointer operands.
static inline void mult_operands(u32 op) {
  u32 x = ptr1_read_(op & 3, (op >> 2) & 3);
  u32 y = ptr1_read_(4 | ((op >> 4) & 3), (op >> 6) & 3);
  ssp_set_reg_value(ssp, SSP_X, x);
  ssp_set_reg_value(ssp, SSP_Y, y);
}
static void op_mpys(u32 op) {
  // The product of the old X and Y is accumulated before new operands are loaded, so a chain
  // started by op_mld needs one more step after its last operand pair.
  ACC -= update_p();
  FLAGS_LOGIC(ACC);
  mult_operands(op);
}
static void op_mpya(u32 op) {
  ACC += update_p();
  FLAGS_LOGIC(ACC);
  mult_operands(op);
}
static void op_mld(u32 op) {
  ACC = 0;
  set_st(ST_V & 0x0FFF);
  mult_operands(op);
}

// ALU operand by the low nibble of the group, as a 32-bit value.
static inline u32 alu_operand(u32 op) {
  switch ((op >> 9) & 0xF) {
    case 0x0: {
      u32 s = OP_S;
      // ACC and P take part with all 32 bits; other operands are aligned to the upper half, so
      // adding the immediate 5 adds 0x00050000.
      if (s == SSP_A) return ACC;
      if (s == SSP_P) return update_p();
      return get_reg(s) << 16;
    }
    case 0x1: return ptr1_read_(OP_RI, OP_M) << 16;
    case 0x3: return (u32)RAM_FLAT(OP_ADR) << 16;
    case 0x4: return (u32)fetch() << 16;
    case 0x5: return ptr2_read(OP_RI, OP_M) << 16;
    case 0x9: return (u32)ssp->pointer_regs[OP_RI] << 16;
    default: return (op & 0xFF) << 16; // 0xC: simm
  }
}

static void op_sub(u32 op) {
  ACC -= alu_operand(op);
  FLAGS_ARITH(ACC);
}
static void op_cmp(u32 op) { FLAGS_ARITH(ACC - alu_operand(op)); }
static void op_add(u32 op) {
  ACC += alu_operand(op);
  FLAGS_ARITH(ACC);
}
static void op_and(u32 op) {
  ACC &= alu_operand(op);
  FLAGS_LOGIC(ACC);
}
static void op_or(u32 op) {
  ACC |= alu_operand(op);
  FLAGS_LOGIC(ACC);
}
static void op_eor(u32 op) {
  ACC ^= alu_operand(op);
  FLAGS_LOGIC(ACC);
}

static ssp_op_fn op_table[128];

static void build_table(void) {
  for (int i = 0; i < 128; i++) op_table[i] = op_nop;
  op_table[0x00] = op_ld_reg;
  op_table[0x01] = op_ld_d_ri;
  op_table[0x02] = op_ld_ri_s;
  op_table[0x03] = op_ld_a_adr;
  op_table[0x04] = op_ldi_d_imm;
  op_table[0x05] = op_ld_d_ri2;
  op_table[0x06] = op_ldi_ri_imm;
  op_table[0x07] = op_ld_adr_a;
  op_table[0x09] = op_ld_d_ptr;
  op_table[0x0A] = op_ld_ptr_s;
  // The pointer number sits in bits 10-8, so it spreads over four table slots: 0x1D34 is slot 0x0E
  // and loads pointer 5 with 0x34.
  for (int i = 0x0C; i <= 0x0F; i++) op_table[i] = op_ldi_ptr_simm;
  op_table[0x1B] = op_mpys;
  op_table[0x24] = op_call;
  op_table[0x25] = op_ld_d_pa;
  op_table[0x26] = op_bra;
  op_table[0x48] = op_mod;
  op_table[0x4B] = op_mpya;
  op_table[0x5B] = op_mld;
  static const ssp_op_fn alu[8] = {nullptr, op_sub, nullptr, op_cmp, op_add, op_and, op_or, op_eor};
  static const int operands[7] = {0x0, 0x1, 0x3, 0x4, 0x5, 0x9, 0xC};
  for (int f = 1; f < 8; f++) {
    // Group 2 has no ALU operation and must be skipped, or slots 0x24 and 0x25 would lose their
    // call and program-load handlers.
    if (!alu[f]) continue;
    for (int o : operands) op_table[(f << 4) | o] = alu[f];
  }
}

void ssp1601_reset(ssp1601_state *state) {
  ssp = state;
  // The table starts zeroed, so its first entry tells whether it has been built. RAM, pointers and
  // PM configurations are left as they are.
  if (op_table[0] != op_ld_reg) build_table();
  state->run_flags = 0;
  ssp_set_reg_value(state, SSP_STACK, 0);
  ssp_set_reg_value(state, SSP_ST, 0);
  state->general_regs[SSP_GR0] = 0xFFFF0000;
  ssp_set_reg_value(state, SSP_PC, 0x0400);
}

void ssp1601_run(int cycles) {
  if (!ssp || !svp) return;
  program = (u16 *)svp->program;
  g_cycles = cycles;
  pc = ssp_reg_value(ssp, SSP_PC);
  // At least one instruction runs, even with a wait flag still set or no budget. This interpreter
  // clears wait flags only in ssp1601_reset.
  do {
    u32 op = fetch();
    // Must be set before dispatch: pm_io and read_AL decide by the opcode.
    cur_op = op;
    op_table[op >> 9](op);
    g_cycles--;
  } while (g_cycles > 0 && !(ssp->run_flags & SSP_WAIT_MASK));
  ssp_set_reg_value(ssp, SSP_PC, pc);
  // Brings the stored P in line with the last X and Y, as it is otherwise computed only on use.
  update_p();
}

// The 68000: record, memory slots, run loop and interrupt interface.
// One instruction set built twice: the main CPU (m68k) and the Mega CD
// sub-CPU (s68k).
#pragma once
#include "core/shared.h"

enum { HALT_STOP = 0x01, HALT_LINE = 0x02 };
// A 68000 parked by the idle-poll detector keeps the polled register's mask
// as its halt reason; the write or event that changes the register wakes it.
// Bit 0 of a detector's mask marks a confirmed poll, bits 16-31 the
// communication bytes (command byte n and status byte n + 0x10: bit n).
enum {
  HALT_POLL_MEMORY_MODE = 0x08, // Word-RAM hand-over bits
  HALT_POLL_CDC_MODE = 0x10,    // end of a data controller transfer
  HALT_POLL_GFX = 0x100,        // end of a graphics operation
  HALT_POLL_MAIN_FLAG = 0x4000, // the main CPU's communication flags
  HALT_POLL_SUB_FLAG = 0x8000,  // the sub-CPU's communication flags
};

// Eight pointers wide, so that a slot is found by a shift rather than a
// multiply by five on every access.
struct alignas(8 * sizeof(void *)) m68k_map_slot {
  u8 *mem_base;
  u32 (*read_byte)(u32 address);
  u32 (*read_word)(u32 address);
  void (*write_byte)(u32 address, u32 data);
  void (*write_word)(u32 address, u32 data);
};
static_assert(sizeof(m68k_map_slot) == 8 * sizeof(void *), "a slot is found by a shift");

// Idle-loop detection: the same instruction reading a polled register again
// before the deadline counts as a poll. The window after each read: the main
// 68000's in master clocks (120 cycles), the sub-CPU's in CD clocks (98).
enum { M68K_POLL_WINDOW_MCLK = 840, S68K_POLL_WINDOW_CLOCKS = 392 };
struct m68k_poll_state {
  u32 pc;
  u32 deadline;
  u32 reg_mask;
};

struct m68k_cpu_state {
  m68k_map_slot bank_map[256];
  m68k_poll_state idle_poll;
  u32 cycle_count;
  u32 run_target;
  u32 regs[16];
  u32 pc;
  u32 stack_ptrs[5];
  u32 opcode;
  u32 sr_t;
  u32 sr_s;
  u32 sr_x;
  u32 sr_n;
  u32 sr_not_z;
  // V is read at bit 7 and C at bit 8 alone: on a 32-bit host halves of one
  // word, so that an operation clearing both stores once (a 64-bit host
  // stores two words at once)
#if __SIZEOF_POINTER__ >= 8
  u32 sr_v;
  u32 sr_c;
#else
  u16 sr_v;
  u16 sr_c;
#endif
  u32 irq_mask;
  u32 pending_level;
  u32 exception_active;
  u32 fault_mode;
  u32 address_error_on;
  u32 fault_address;
  u32 fault_access;
  u32 fault_fc;
  u32 speed_ratio;
  // Memory refresh on the main 68000's bus: on when refresh_on is set (the
  // Mega Drive's bus arbiter); refresh_next is the time of the next slot.
  u32 refresh_on;
  u32 refresh_next;
  u32 halt_bits;
  // Not saved: with the main 68000's own-cost handlers, 0x10000 | the
  // opcode whose handler charged its cost when the delayed interrupt's extra
  // instruction left another in place (0: none); beside halt_bits, so that
  // the run loop tests both with one load after a span.
  u32 cost_fix;
  // Run-time flags, not saved: in the record so that the run's entry finds
  // them at its base (one address to load on MIPS). The address-error ones
  // are the main CPU's alone; the first two side by side (on x86-64 on an
  // 8-byte boundary, where the run's entry tests them as one).
  u32 aerr_deferred; // an address error raised with no live point
  u32 irq_latency;   // inside the extra step of set_irq_delay
  u32 aerr_live;     // a resumption point of the run loop is live
};

// The Mega Drive's bus arbiter refreshes memory every 128 68000 cycles; the
// 68000's next access after a slot waits 2 cycles unless it is to work RAM,
// whose own refresh the 68000 does not wait for (master clocks).
enum { M68K_REFRESH_PERIOD = 128 * 7, M68K_REFRESH_WAIT = 2 * 7 };

extern m68k_cpu_state m68k;
extern m68k_cpu_state s68k;

// Register numbers of m68k_get_reg / m68k_set_reg.
enum {
  M68K_REG_D0 = 0,
  M68K_REG_A0 = 8,
  M68K_REG_A7 = 15,
  M68K_REG_PC = 16,
  M68K_REG_SR = 17,
  M68K_REG_SP = 18,
  M68K_REG_USP = 19,
  M68K_REG_ISP = 20,
  M68K_REG_IR = 21
};

// The instance's tables: handler and base cost (clock units) per opcode,
// exception cost per vector. The handlers are m68k_main::m68k_op_<name> and
// m68k_sub::m68k_op_<name>, listed with their names by tools/m68k_names.
extern void (**const m68ki_instruction_jump_table)(void);
extern const u8 *const m68ki_cycles;
extern const u16 *const m68ki_exception_cycle_table;
extern void (**const s68ki_instruction_jump_table)(void);
extern const u8 *const s68ki_cycles;
extern const u16 *const s68ki_exception_cycle_table;

// Asked by the main 68000's idle-loop skip: true when word reads of address
// return bit `bit` unchanged until the run ends (*set: its value), and a
// read after the first changes nothing that a later one does not. Set by
// the bus; null: never.
extern bool (*m68k_read_steady)(u32 address, u32 bit, int *set);
// Also asked by it: true when word reads of address change nothing (a
// counter read for its value). Set by the bus; null: never.
extern bool (*m68k_read_pure)(u32 address);
// The same reads for the shortcut without the bus's decoding, where the
// address's slot reads words through `handler`: steady_word(t, next) is the
// word the steady address gives when read at time t (`next`: the word
// after the read, on the undriven bits), pure_word(t) that of a pure one.
// Set by the bus with the two above; handler null: none.
struct m68k_port_reads {
  u32 (*handler)(u32 address);
  u32 (*steady_word)(u32 t, u32 next);
  u32 (*pure_word)(u32 t);
  // m68k_read_steady (when it is `steady`) and, when it holds with the bit
  // at `want`, the steady word read at time t, in one call (null: none)
  bool (*steady)(u32 address, u32 bit, int *set);
  bool (*steady_word_if)(u32 address, u32 bit, u32 want, u32 t, u32 next, u32 *word);
};
extern m68k_port_reads m68k_ports;

// Main 68000 (master-clock time, 7 per cycle).
void m68k_init(void);                        // speed_ratio = 1.0
void m68k_pulse_reset(void);                 // reset sequence, 40 cycles
void m68k_pulse_halt(void);                  // sets HALT_LINE
void m68k_clear_halt(void);                  // clears HALT_LINE
void m68k_run(u32 cycles);                   // executes until cycle_count reaches the target
void m68k_run_cd(u32 cycles);                // the same on a Mega CD, where a run can nest in it
void m68k_set_irq(unsigned int level);       // pending level = level (taken at the next run or SR write)
void m68k_update_irq(unsigned int level);    // pending level |= level
void m68k_set_irq_delay(unsigned int level); // the VDP's delayed request: one more instruction, then the level
// The Pico sound chip's interrupt input (0: none), seen beside the VDP's
// level above; a level it wins is taken without the VDP's acknowledge.
void m68k_set_ext_irq(unsigned int level);
u32 m68k_vdp_irq_level(void); // the VDP's side alone
u32 m68k_get_reg(int reg);
u32 m68k_cycles(void);                 // base cost of the instruction being executed
u32 m68k_read_time(void);              // time of the read bus cycle under way (device reads)
void m68k_set_reg(int reg, u32 value); // 17 (SR) takes an unmasked pending interrupt

// Mega CD sub-CPU (CD-clock time, 4 per cycle, no address errors).
void s68k_init(void);
void s68k_pulse_reset(void);
void s68k_pulse_halt(void);
void s68k_clear_halt(void);
void s68k_run(u32 cycles);
void s68k_update_irq(unsigned int mask); // pending level = highest set bit of the 6-bit mask
u32 s68k_get_reg(int reg);
u32 s68k_cycles(void);
u32 s68k_read_time(void);
void s68k_set_reg(int reg, u32 value);

// The main 68000's read time inline, for the device ports read in a loop
// (m68k_read_time is this one too): a read ends 4 cycles before its
// instruction (the closing prefetch), the high word of a long 4 cycles
// before the low one; 7 master clocks a cycle.
namespace m68k_main {
extern u8 cycles[65536];
extern int long_high;
} // namespace m68k_main
inline u32 m68k_read_time_inline(void) {
  return m68k.cycle_count + m68k_main::cycles[m68k.opcode & 0xFFFF] - (m68k_main::long_high ? 8 * 7 : 4 * 7);
}

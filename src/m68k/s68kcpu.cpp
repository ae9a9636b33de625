// Mega CD sub-CPU: the same instruction set on CD-clock timing (4 per
// cycle), without address errors, acknowledge through the CD hardware.
#include "m68k/m68k.h"
#include "core/speed.h"
#include "cd/scd.h"

m68k_cpu_state s68k;

#define CPU s68k
#define CPUNS m68k_sub
#define FN(x) s68k_##x
#define CYC 4
#define MAIN_CPU 0
#define IRQ_ACK(l) scd_68k_irq_ack((int)(l))
#include "m68k/m68kcore.inc"

void (**const s68ki_instruction_jump_table)(void) = m68k_sub::jump_table;
const u8 *const s68ki_cycles = m68k_sub::cycles;
const u16 *const s68ki_exception_cycle_table = m68k_sub::exc_cycles;

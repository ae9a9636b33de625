// Main 68000 of the Mega Drive: master-clock timing (7 per cycle), address
// errors, delayed interrupts, acknowledge through the VDP.
#include "m68k/m68k.h"
#include "core/speed.h"
#include "video/vdp_ctrl.h"

m68k_cpu_state m68k;
bool (*m68k_read_steady)(u32 address, u32 bit, int *set);
bool (*m68k_read_pure)(u32 address);
m68k_port_reads m68k_ports;

#define CPU m68k
#define CPUNS m68k_main
#define FN(x) m68k_##x
#define CYC 7
#define MAIN_CPU 1
#define IRQ_ACK(l) vdp_68k_irq_ack((int)(l))
#include "m68k/m68kcore.inc"

void (**const m68ki_instruction_jump_table)(void) = m68k_main::jump_table;
const u8 *const m68ki_cycles = m68k_main::cycles;
const u16 *const m68ki_exception_cycle_table = m68k_main::exc_cycles;

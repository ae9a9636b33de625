// Video display processor: registers, ports, DMA/FIFO, counters, interrupts.
#pragma once
#include "core/shared.h"

// hvc_latch_bits
#define HVC_LATCHED 0x10000
#define HVC_GUN_LATCHED 0x20000

// Register bits the machine and the renderers test.
enum {
  VDP_R0_HINT_ON = 0x10,    // register 0: line interrupt enabled
  VDP_R1_MODE5 = 0x04,      // register 1: Mode 5 (else Mode 4)
  VDP_R1_VINT_ON = 0x20,    // register 1: frame interrupt enabled
  VDP_R1_DISPLAY_ON = 0x40, // register 1: display enabled
  VDP_R12_H40 = 0x01,       // register 12: 40 cells wide (the value 1, used as an index too)
};

// Pending-interrupt flags: the enable bit of the interrupt in its register.
#define VDP_HINT_PENDING VDP_R0_HINT_ON
#define VDP_VINT_PENDING VDP_R1_VINT_ON

// Master clocks into a line: a register change up to this point still
// redraws the whole line; a display enabled at or after the second leaves
// the line's sprites 128 pixels.
#define VDP_LINE_REDRAW_MCLK 860
#define VDP_LATE_DISPLAY_MCLK 361

// vdp_status
enum {
  VDP_STATUS_PAL = 0x001,
  VDP_STATUS_DMA = 0x002,
  VDP_STATUS_HBLANK = 0x004,
  VDP_STATUS_VBLANK = 0x008,
  VDP_STATUS_ODD = 0x010,
  VDP_STATUS_COLLISION = 0x020,
  VDP_STATUS_OVERFLOW = 0x040,
  VDP_STATUS_VINT = 0x080,
  VDP_STATUS_FIFO_FULL = 0x100,
  VDP_STATUS_FIFO_EMPTY = 0x200
};

#define VDP_CONTEXT_SIZE 0x10546

// Registers.
extern u8 reg[0x20];

// Backdrop colour entry (register 7).
extern u8 border;

// Status and interrupts.
extern u16 status;
extern u8 hint_pending;
extern u8 vint_pending;

// Counters and timing.
extern u16 v_counter;
extern u8 h_counter;
extern u16 lines_per_frame;
extern u16 vc_max;
extern const u8 *hctab;
extern u32 hvc_latch;
extern u8 odd_frame;
extern u8 interlaced;
extern u8 im2_flag;

// DMA and FIFO.
extern u32 dma_length;
extern s32 fifo_write_cnt;
extern s32 fifo_slots;

// Vertical scroll latched for the frame (Mode 4).
extern u16 vscroll;

// Last V-counter value before the wrap, by mode and frame rate.
extern const u16 vc_table[8];

// Data-port handlers, chosen by console and mode.
extern void (*vdp_68k_data_w)(unsigned int data);
extern unsigned int (*vdp_68k_data_r)(void);
extern void (*vdp_z80_data_w)(unsigned int data);
extern unsigned int (*vdp_z80_data_r)(void);

// What the frame loop does to the VDP as the beam moves: the line counter
// ran out (a line interrupt waits), and the frame interrupt's moment came
// (status bit 7 and the pending flag). Whether the processor sees them
// follows the enable bits of registers 0 and 1.
static inline void vdp_line_interrupt_pending(void) { hint_pending = VDP_HINT_PENDING; }
static inline void vdp_frame_interrupt_pending(void) {
  status |= VDP_STATUS_VINT;
  vint_pending = VDP_VINT_PENDING;
}

void vdp_init(void);
void vdp_reset(void);
int vdp_context_save(u8 *state);
int vdp_context_load(const u8 *state);
// Counters and latches the block has no room for (line counter, field,
// HV latch, DMA and FIFO end times), for the save image's extension.
int vdp_extra_save(u8 *p);
void vdp_extra_load(const u8 *p, int len);
void vdp_dma_update(unsigned int cycles);
void vdp_fifo_update(unsigned int cycles);
void vdp_bus_w(unsigned int data);
void vdp_68k_ctrl_w(unsigned int data);
void vdp_z80_ctrl_w(unsigned int data);
void vdp_sms_ctrl_w(unsigned int data);
void vdp_tms_ctrl_w(unsigned int data);
unsigned int vdp_68k_ctrl_r(unsigned int cycles);
unsigned int vdp_z80_ctrl_r(unsigned int cycles);
unsigned int vdp_hvc_r(unsigned int cycles);
void vdp_test_w(unsigned int data);
int vdp_68k_irq_ack(int int_level);
void vdp_reg_w(unsigned int r, unsigned int d, unsigned int cycles);
// Whether the status's blanking bit stands still until the line ends and
// status reads only clear flags (no FIFO entry or DMA pending); *set is the
// bit's value then.
bool vdp_blanking_steady(int *set);

void vdp_68k_data_w_m4(unsigned int data);
void vdp_68k_data_w_m5(unsigned int data);
unsigned int vdp_68k_data_r_m4(void);
unsigned int vdp_68k_data_r_m5(void);
void vdp_z80_data_w_m4(unsigned int data);
void vdp_z80_data_w_m5(unsigned int data);
void vdp_z80_data_w_ms(unsigned int data);
void vdp_z80_data_w_gg(unsigned int data);
void vdp_z80_data_w_sg(unsigned int data);
unsigned int vdp_z80_data_r_m4(void);
unsigned int vdp_z80_data_r_m5(void);

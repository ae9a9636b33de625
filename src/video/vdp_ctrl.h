// Video display processor: registers, ports, DMA/FIFO, counters, interrupts.
#pragma once
#include "core/shared.h"

// hvc_latch_bits
#define HVC_LATCHED 0x10000
#define HVC_GUN_LATCHED 0x20000

// Register bits the machine and the renderers test. Some bits mean one thing
// in Mode 5 and another in the 8-bit modes: both names stand.
enum {
  VDP_R0_HVC_LATCH = 0x02,      // register 0: Mode 5, the HV counter stops (latched)
  VDP_R0_MODE_BITS = 0x06,      // register 0: the 8-bit mode bits M3 and M4
  VDP_R0_MODE4 = 0x04,          // register 0: Mode 4; in Mode 5 the full colour depth
  VDP_R0_SPRITE_SHIFT = 0x08,   // register 0: Mode 4, sprites 8 pixels to the left
  VDP_R0_HINT_ON = 0x10,        // register 0: line interrupt enabled
  VDP_R0_LEFT_BLANK = 0x20,     // register 0: Mode 4, the leftmost column shows the backdrop
  VDP_R0_HSCROLL_LOCK = 0x40,   // register 0: Mode 4, the top two rows do not scroll
  VDP_R0_VSCROLL_LOCK = 0x80,   // register 0: Mode 4, the right eight columns do not scroll
  VDP_R1_SPRITE_ZOOM = 0x01,    // register 1: 8-bit modes, sprites magnified twice
  VDP_R1_SPRITE_LARGE = 0x02,   // register 1: 8-bit modes, 16-pixel sprites
  VDP_R1_MODE5 = 0x04,          // register 1: Mode 5 (else Mode 4)
  VDP_R1_V30 = 0x08,            // register 1: 30 rows (240 lines); M3 in the 8-bit modes
  VDP_R1_MODE_BITS = 0x18,      // register 1: the 8-bit mode bits M1 and M3
  VDP_R1_DMA_ON = 0x10,         // register 1: Mode 5, DMA enabled
  VDP_R1_TEXT = 0x10,           // register 1: 8-bit modes, M1 (text mode, no sprites)
  VDP_R1_VINT_ON = 0x20,        // register 1: frame interrupt enabled
  VDP_R1_DISPLAY_ON = 0x40,     // register 1: display enabled
  VDP_R1_VRAM128 = 0x80,        // register 1: 128 KB VRAM addressing
  VDP_R7_BACKDROP = 0x0F,       // register 7: the backdrop colour
  VDP_R11_VSCROLL_CELLS = 0x04, // register 11: vertical scroll per two-cell column
  VDP_R11_EXT_INT_ON = 0x08,    // register 11: external interrupt (light gun) enabled
  VDP_R12_H40 = 0x01,           // register 12: 40 cells wide (the value 1, used as an index too)
  VDP_R12_INTERLACE = 0x06,     // register 12: the interlace mode bits (both: double resolution)
  VDP_R12_SHADOW = 0x08,        // register 12: shadow and highlight
  VDP_R23_SRC_HIGH = 0x7F,      // register 23: DMA source address bits 17-23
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
#define VDP_VRAM_AT 0x400 // VRAM in the block, after the sprite table

// Registers.
extern u8 reg[0x20];

// Backdrop colour entry (register 7).
extern u8 border;

// Status.
extern u16 status;

// Counters and timing.
extern u16 v_counter;
extern u16 lines_per_frame;
extern u16 vc_max;
extern const u8 *hctab;
extern u32 hvc_latch;
extern u8 interlaced;

// Last V-counter value before the wrap, by mode and frame rate.
extern const u16 vc_table[8];

// Data-port handlers, chosen by console and mode.
extern void (*vdp_68k_data_w)(unsigned int data);
extern unsigned int (*vdp_68k_data_r)(void);
extern void (*vdp_z80_data_w)(unsigned int data);
extern unsigned int (*vdp_z80_data_r)(void);

// What the frame loop does to the VDP as the beam moves. Whether the
// processor sees a pending interrupt follows the enable bits of registers
// 0 and 1; the caller raises its line.
// Frame start: the FIFO's write count and access slots begin again.
void vdp_frame_start(void);
// Frame start on the Mega Drive VDP: the interlace mode of register 12 is
// latched (field and double-resolution flags, renderers); true when it changed.
bool vdp_latch_interlace(void);
// First line of vertical blanking on the Mega Drive VDP: blanking set, the
// DMA and odd-field bits cleared (the field flips in interlace), DMA carried
// on. A Mega Drive frame also shows the FIFO empty; an 8-bit frame clears
// both FIFO bits.
void vdp_vblank_start(bool md_frame);
// Last line of the Mega Drive VDP's frame: blanking ends, DMA carried on to
// `cycles`, the sprites of line 0 parsed.
void vdp_vblank_end(unsigned int cycles);
// A line's start: DMA in progress carried on to `cycles`. The frame loops
// call it only while words are left (dma_length), a test in line.
extern u32 dma_length;
void vdp_dma_line(unsigned int cycles);
// Line counter (register 10) and the interrupts waiting.
extern u8 h_counter;
extern u8 hint_pending;
// Line counter (register 10). In the first blanking line one that ran out
// makes a line interrupt wait; in an active line it counts down and, run
// out, reloads and makes the interrupt wait. Both return true when the
// interrupt became pending. Reloaded on the frame's last line. The step,
// taken on every line, is in line.
bool vdp_line_counter_out(void);
inline bool vdp_line_counter_step(void) {
  if (h_counter) {
    h_counter--;
    return false;
  }
  h_counter = reg[10];
  hint_pending = VDP_HINT_PENDING;
  return true;
}
void vdp_line_counter_reload(void);
// The frame interrupt's moment: status bit 7 and the pending flag.
void vdp_frame_interrupt_pending(void);
// Master clocks into the first blanking line where the frame interrupt is
// raised, at the current width. Status bit 7 reads set from a little earlier.
u32 vdp_vint_mclk(void);
// Mode 4: the vertical scroll is latched for the frame.
void vdp_latch_vscroll(void);

void vdp_init(void);
void vdp_reset(void);
int vdp_context_save(u8 *state);
// The same but for VRAM's bytes (VDP_VRAM_AT on, the whole of VRAM), left
// to the caller.
int vdp_context_save_but_vram(u8 *state);
int vdp_context_load(const u8 *state);
// Counters and latches the block has no room for (line counter, field,
// HV latch, DMA and FIFO end times), for the save image's extension.
int vdp_extra_save(u8 *p);
void vdp_extra_load(const u8 *p, int len);
void vdp_dma_update(unsigned int cycles);
void vdp_fifo_update(unsigned int cycles);
void vdp_68k_ctrl_w(unsigned int data);
void vdp_z80_ctrl_w(unsigned int data);
void vdp_sms_ctrl_w(unsigned int data);
void vdp_tms_ctrl_w(unsigned int data);
// Status through the Z80's bank window (Z80 time; the 68000 instruction's
// base cost is added), and the 68000's own status read at its bus cycle.
unsigned int vdp_68k_ctrl_r(unsigned int cycles);
unsigned int vdp_68k_status_r(void);
unsigned int vdp_68k_status_at(unsigned int t); // the status word read at time t
u32 vdp_68k_status_word(u32 t, u32 next);       // its word as a 68000 word read gives it
unsigned int vdp_z80_ctrl_r(unsigned int cycles);
unsigned int vdp_hvc_r(unsigned int cycles);
// Reads of the status and of the line counter that change nothing and give
// the same byte until *until (false where a read may differ or leave a mark).
bool vdp_z80_ctrl_steady(unsigned int cycles, u8 *value, u32 *until);
bool vdp_v_counter_steady(unsigned int cycles, u8 *value, u32 *until);
void vdp_test_w(unsigned int data);
int vdp_68k_irq_ack(int int_level);
void vdp_reg_w(unsigned int r, unsigned int d, unsigned int cycles);
// The main 68000's word read at address (bus offset) polled for bit `bit`:
// true when it is a read of the status through the video ports' handler,
// the blanking bit (3) stands still until the line ends and every status
// read reads what the first one does but the time's bits (no FIFO entry,
// DMA or sprite flag pending); *set is the bit's value then.
bool vdp_status_steady(u32 address, u32 bit, int *set);
// vdp_status_steady and, when it holds with the bit at `want`, *word: the
// status word read at time t (vdp_68k_status_word) in the same call.
bool vdp_status_steady_word(u32 address, u32 bit, u32 want, u32 t, u32 next, u32 *word);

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

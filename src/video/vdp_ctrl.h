// Video display processor: registers, ports, DMA/FIFO, counters, interrupts.
#pragma once
#include "core/shared.h"

// hvc_latch_bits
#define HVC_LATCHED 0x10000
#define HVC_GUN_LATCHED 0x20000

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

// Memories (VRAM and the sprite-table copy hold host-order 16-bit words).
extern u8 reg[0x20];
extern u8 sat[0x400];
extern u8 vram[0x10000];
extern u16 cram[0x40];
extern u16 vsram[0x40];

// Port and command state.
extern u16 addr;
extern u16 addr_latch;
extern u8 code;
extern u8 pending;
extern u16 fifo[4];
extern u32 fifo_idx;
extern s32 cached_write;
extern u8 border;

// Status and interrupts.
extern u16 status;
extern u8 hint_pending;
extern u8 vint_pending;
extern void (*set_irq_line)(unsigned int level);
extern void (*set_irq_line_delay)(unsigned int level);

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
extern u16 dma_src;
extern u8 dma_type;
extern u32 dma_endCycles;
extern s32 dmafill;
extern s32 fifo_write_cnt;
extern s32 fifo_slots;
extern u32 fifo_cycles;
extern s32 fifo_byte_access;
extern const u32 *fifo_timing;

// Values derived from the registers for the renderer.
extern u16 ntab, ntbb, ntwb, satb, hscb;
extern u16 sat_base_mask, sat_addr_mask;
extern u8 hscroll_mask, playfield_shift, playfield_col_mask;
extern u16 playfield_row_mask;
extern u16 max_sprite_pixels;
extern u16 vscroll;

// Dirty-pattern list shared with the pattern cache.
extern u16 bg_name_list[0x800];
extern u8 bg_name_dirty[0x800];
extern u16 bg_list_index;
extern u8 do_not_invalidate_tile_cache;

// Constant tables.
extern const u16 vc_table[8];
extern u8 cycle2hc32[MCLK_PER_LINE];
extern u8 cycle2hc40[MCLK_PER_LINE];
extern const u8 dma_timing[4];
extern const u32 fifo_timing_h32[20];
extern const u32 fifo_timing_h40[22];

// Data-port handlers, chosen by console and mode.
extern void (*vdp_68k_data_w)(unsigned int data);
extern unsigned int (*vdp_68k_data_r)(void);
extern void (*vdp_z80_data_w)(unsigned int data);
extern unsigned int (*vdp_z80_data_r)(void);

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

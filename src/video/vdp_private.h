// The VDP's own state, shared by its ports, DMA and renderers inside
// src/video (and by white-box tests); other modules use vdp_ctrl.h.
#pragma once
#include "video/vdp_ctrl.h"
#include "core/system.h"

// Memories (VRAM and the sprite-table copy hold host-order 16-bit words).
extern u8 sat[0x400];
// Set by every write to sat[]: the sprite renderer keeps what it worked out
// from the table only while no write came, or brings it up to the entries
// (eight bytes each) from sat_touch_lo to sat_touch_hi, where they hold a
// span (else: any entry).
extern u8 sat_touched;
extern u8 sat_touch_lo, sat_touch_hi;
static inline void sat_touch(u32 a) {
  const u32 k = (a >> 3) & 0x7F;
  if (k < sat_touch_lo) sat_touch_lo = (u8)k;
  if (k > sat_touch_hi) sat_touch_hi = (u8)k;
  sat_touched = 1;
}
static inline void sat_touch_all(void) {
  sat_touch_lo = 0;
  sat_touch_hi = 0x7F;
  sat_touched = 1;
}
extern u8 vram[0x10000];
extern u16 cram[0x40];
extern u16 vsram[0x40];

// Interrupts waiting (VDP_HINT_PENDING, VDP_VINT_PENDING).
extern u8 hint_pending;
extern u8 vint_pending;

// Line counter (register 10), field and double-resolution interlace flags.
extern u8 h_counter;
extern u8 odd_frame;
extern u8 im2_flag;

// Vertical scroll latched for the frame (Mode 4).
extern u16 vscroll;

// Port and command state.
extern u16 addr;
extern u16 addr_latch;
extern u8 addr_a16; // address bit 16 (0 or 1), used by the 128 KB addressing
extern u8 code;
// Mode 5 access codes: the memory a data-port write (code bits 0-3) or read
// (bits 0-4) goes to; bit 5 starts a DMA.
enum {
  VDP_CODE_WRITE_MASK = 0x0F,
  VDP_CODE_READ_MASK = 0x1F,
  VDP_CODE_VRAM_R = 0x00,
  VDP_CODE_VRAM_W = 0x01,
  VDP_CODE_CRAM_W = 0x03,
  VDP_CODE_VSRAM_R = 0x04,
  VDP_CODE_VSRAM_W = 0x05,
  VDP_CODE_CRAM_R = 0x08,
  VDP_CODE_VRAM8_R = 0x0C, // VRAM's byte at the address, beside the FIFO's high byte
};
extern u8 pending;
extern u16 fifo[4];
extern u32 fifo_idx;
extern s32 cached_write;

// The interrupt lines of the processor the VDP drives.
extern void (*set_irq_line)(unsigned int level);
extern void (*set_irq_line_delay)(unsigned int level);

// DMA and FIFO.
extern u32 dma_length;
extern s32 fifo_write_cnt;
extern s32 fifo_slots;
extern u16 dma_src;
extern u8 dma_type;
extern u32 dma_endCycles;
extern s32 dmafill;
extern u32 fifo_cycles;
extern s32 fifo_byte_access;
// Entries of the current width's slot table at or before t cycles into a line.
u32 fifo_slots_passed(u32 t);

// Values derived from the registers for the renderer.
extern u16 ntab, ntbb, ntwb, satb, hscb;
extern u16 sat_base_mask, sat_addr_mask;
extern u8 hscroll_mask, playfield_shift, playfield_col_mask;
extern u16 playfield_row_mask;
extern u16 max_sprite_pixels;

// Dirty-pattern list shared with the pattern cache.
extern u16 bg_name_list[0x800];
extern u8 bg_name_dirty[0x800];
extern u16 bg_list_index;
extern u8 do_not_invalidate_tile_cache;

// Writes to VRAM by 256-byte block, from every writer in every mode: a
// block holds the write clock at its last write. A kept drawing takes the
// clock (vram_clock_take) as it reads VRAM, so a block at or below the
// value it took was not written since.
extern u32 vram_clock;
extern u32 vram_block_clock[256];
// The clock of the last write to any block.
extern u32 vram_last_write;
void vram_clock_wrapped(void);
static inline void vram_written(u32 a) {
  vram_block_clock[(a >> 8) & 255] = vram_clock;
  vram_last_write = vram_clock;
}
// Every block written (a load, a reset, a write past the ports).
void vram_changed_all(void);
static inline u32 vram_clock_take(void) {
  if (vram_clock == ~0u) vram_clock_wrapped();
  return vram_clock++;
}
// No write to the block of a since clock c.
static inline bool vram_block_kept(u32 a, u32 c) { return vram_block_clock[(a >> 8) & 255] <= c; }
// No write to the n bytes from a since clock c.
static inline bool vram_blocks_kept(u32 a, u32 n, u32 c) {
  for (u32 b = a >> 8, e = (a + n + 255) >> 8; b < e; b++)
    if (vram_block_clock[b & 255] > c) return false;
  return true;
}

// Constant tables.
extern u8 cycle2hc32[MCLK_PER_LINE];
extern u8 cycle2hc40[MCLK_PER_LINE];
extern const u8 dma_timing[4];
extern const u32 fifo_timing_h32[20];
extern const u32 fifo_timing_h40[22];

// The shadow/highlight sprite line buf merged into the planes in b0 over
// [0, aw) by columns of sixteen pixels, buf read (and cleared) only in those
// whose bit in cols is set (no sprite drew on the others) and past the last
// whole column: the form a CPU without SSE2 runs.
void ste_merge_columns(u8 *b0, u8 *buf, int aw, u32 cols);
// The same over a line whose planes' bytes are in the form that merge gives
// them where no sprite drew, with bit 6 their priority (a covering front).
void ste_merge_columns_post(u8 *b0, u8 *buf, int aw, u32 cols);

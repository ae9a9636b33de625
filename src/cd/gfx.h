// Mega CD graphics unit (stamp rotation/scaling into an image buffer) and
// the Word-RAM 1M-mode views that share its tables.
#pragma once
#include "core/shared.h"

struct cd_graphics {
  u32 line_time;    // CD clock time at which the next image line begins
  u32 line_cost;    // CD clock units per image line
  u32 dot_mask;     // largest source position in the map (1/2048 dot)
  u16 *trace_ptr;   // next trace vector in Word-RAM 2M
  u16 *map_ptr;     // first stamp map entry in Word-RAM 2M
  u8 stamp_shift;   // 15 (16x16 stamps) or 16 (32x32 stamps)
  u8 map_shift;     // log2 of the map width in stamps
  u16 cell_step;    // dot address step to the next cell of a row
  u32 buffer_start; // dot address of the current image line's first dot
  u16 cell_image_lut[0x8000];
  u8 priority_lut[4][256][256];
  u8 stamp_dot_lut[512];
  u8 stamp_cell_lut[256];
};

enum { GFX_CONTEXT_SIZE = 28 };

void gfx_init(void);
void gfx_reset(void);
void gfx_start(u32 value, u32 time);
void gfx_update(u32 time);
int gfx_context_save(u8 *state);
int gfx_context_load(u8 *state);

// Word-RAM 1M views of each bank: the sub-CPU's dot image and the main
// CPU's cell image.
struct word_ram_view {
  u32 (*read8)(u32 address);
  u32 (*read16)(u32 address);
  void (*write8)(u32 address, u32 data);
  void (*write16)(u32 address, u32 data);
};
extern const word_ram_view dot_image[2];
extern const word_ram_view cell_image[2];

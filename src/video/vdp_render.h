// Line renderer: pattern cache, backgrounds, sprites, palette and output.
#pragma once
#include "core/shared.h"

// Layer-merge tables, indexed by (existing byte << 8) | new byte.
enum { LUT_BG = 0, LUT_BG_OBJ = 1, LUT_BG_STE = 2, LUT_OBJ_STE = 3, LUT_BG_OBJ_STE = 4, LUT_BG_OBJ_M4 = 5 };

struct sprite_line_entry {
  u16 row;
  u16 x;
  u16 pattern;
  u16 extra;
};

struct window_span {
  u8 left;
  u8 right;
  u8 enable;
};

extern u8 linebuf[2][0x200];
extern u16 pixel[0x100];
extern u16 pixel_lut[3][0x200];
extern u16 pixel_lut_m4[0x40];
extern u8 lut[6][0x10000];
extern u32 bp_lut[0x10000];
extern u8 name_lut[0x400];
extern u8 bg_pattern_cache[0x80000];
extern const u16 tms_palette[16];
extern const u8 tms_crom[16];
extern const u32 atex_table[8];

extern sprite_line_entry obj_info[2][80];
extern u8 object_count[2];
extern u8 spr_ovr;
extern u8 spr_fifth;
// The overflow flag the list build left waiting enters the status as the
// line is drawn; in the TMS9918 modes with the fifth sprite's number.
void sprite_overflow_take(void);
extern u16 spr_col;
extern window_span clip[2];

// Copies one 8-pixel pattern-cache row to the line buffer, adding the
// palette and priority bits of attr (an atex_table entry) to every pixel.
static inline void put_cell_row(u8 *dst, const u8 *src, u32 attr) {
  u32 p0, p1;
  memcpy(&p0, src, 4);
  memcpy(&p1, src + 4, 4);
  p0 |= attr;
  p1 |= attr;
  memcpy(dst, &p0, 4);
  memcpy(dst + 4, &p1, 4);
}

// Merges a line of src into dst through a layer-merge table, four pixels a
// step: the bytes are read before any is written, so dst may not overlap src.
static inline void merge_line(u8 *dst, const u8 *src, const u8 *table, int n) {
  int x = 0;
  for (; x + 4 <= n; x += 4) {
    u32 i0 = ((u32)dst[x] << 8) | src[x];
    u32 i1 = ((u32)dst[x + 1] << 8) | src[x + 1];
    u32 i2 = ((u32)dst[x + 2] << 8) | src[x + 2];
    u32 i3 = ((u32)dst[x + 3] << 8) | src[x + 3];
    dst[x] = table[i0];
    dst[x + 1] = table[i1];
    dst[x + 2] = table[i2];
    dst[x + 3] = table[i3];
  }
  for (; x < n; x++) dst[x] = table[((u32)dst[x] << 8) | src[x]];
}

void render_init(void);
void render_reset(void);
void render_line(int line);
void blank_line(int line, int offset, int width);
void remap_line(int line);
void color_update_m4(int index, unsigned int data);
void color_update_m5(int index, unsigned int data);
void window_clip(unsigned int data, unsigned int h40);
void update_bg_pattern_cache_m4(int count);
void update_bg_pattern_cache_m5(int count);

void render_bg_m0(int line);
void render_bg_m1(int line);
void render_bg_m1x(int line);
void render_bg_m2(int line);
void render_bg_m3(int line);
void render_bg_m3x(int line);
void render_bg_inv(int line);
void render_bg_m4(int line);
void render_bg_m5(int line);
void render_bg_m5_vs(int line);
void render_bg_m5_im2(int line);
void render_bg_m5_im2_vs(int line);

void render_obj_tms(int list);
void render_obj_m4(int list);
void render_obj_m5(int list);
void render_obj_m5_ste(int list);
void render_obj_m5_im2(int list);
void render_obj_m5_im2_ste(int list);

void parse_satb_tms(int line);
void parse_satb_m4(int line);
void parse_satb_m5(int line);

extern void (*render_bg)(int line);
extern void (*render_obj)(int list);
extern void (*parse_satb)(int line);
extern void (*update_bg_pattern_cache)(int count);

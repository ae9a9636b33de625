// Line renderer: pattern cache, backgrounds, sprites, palette and output.
#pragma once
#include "core/shared.h"

void render_init(void);
void render_reset(void);
void render_line(int line);
void blank_line(int line, int offset, int width);
void remap_line(int line);
void color_update_m4(int index, unsigned int data);
void color_update_m5(int index, unsigned int data);

void render_bg_m5(int line);
void render_bg_m5_vs(int line);
void render_bg_m5_im2(int line);
void render_bg_m5_im2_vs(int line);
void render_obj_m5(int line);
void render_obj_m5_ste(int line);
void render_obj_m5_im2(int line);
void render_obj_m5_im2_ste(int line);
void parse_satb_m5(int line);

extern void (*render_bg)(int line);
extern void (*render_obj)(int line);
extern void (*parse_satb)(int line);

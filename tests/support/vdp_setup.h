// A Mega Drive VDP on its own, driven through its 68000 ports: what the VDP
// tests and the renderer benchmark set up the same way.
#pragma once
#include <cstring>
#include "video/vdp_private.h"
#include "video/vdp_render.h"
#include "core/system.h"
#include "host/host_services.h"
#include "host/config.h"
#include "m68k/m68k.h"
#include "z80/z80.h"

// Frame buffer of the largest picture, in RGB565.
enum { VDP_FB_WIDTH = 720, VDP_FB_HEIGHT = 576 };

// Console code, timing, default settings and the frame buffer.
static inline void vdp_setup_host(u16 *fb, u8 hw, u8 pal) {
  system_hw = hw;
  vdp_pal = pal;
  system_bios = 0;
  memset(&config, 0, sizeof(config));
  memset(&bitmap.viewport, 0, sizeof(bitmap.viewport));
  bitmap.pixels = fb;
  bitmap.buffer_width = VDP_FB_WIDTH;
  bitmap.buffer_height = VDP_FB_HEIGHT;
  bitmap.line_bytes = VDP_FB_WIDTH * 2;
  frame_view_changed();
}

// The VDP and the renderer reset, at the start of a frame.
static inline void vdp_setup_boot(u16 *fb, u8 hw, u8 pal) {
  vdp_setup_host(fb, hw, pal);
  reset_do_not_clear_buffers = 0;
  mcycles_vdp = 0;
  m68k.cycle_count = 0;
  Z80.cycle_count = 0;
  Z80.irq_line = 0;
  vdp_init();
  render_init();
  render_reset();
  vdp_reset();
}

static inline void vdp_setup_reg_w(u32 r, u32 d) { vdp_68k_ctrl_w(0x8000 | (r << 8) | d); }

// Access command: code bits 0-5 and a 16-bit address.
static inline void vdp_setup_command(u32 cd, u32 a) {
  vdp_68k_ctrl_w(((cd & 3) << 14) | (a & 0x3FFF));
  vdp_68k_ctrl_w(((cd & 0x3C) << 2) | ((a >> 14) & 3));
}

// Mega Drive in Mode 5, set up during blanking so nothing is redrawn.
static inline void vdp_setup_md(u16 *fb, bool h40, int height = 224) {
  vdp_setup_boot(fb, HW_MEGA_DRIVE, 0);
  v_counter = 250;
  status |= VDP_STATUS_VBLANK;
  vdp_setup_reg_w(0, 0x04);
  vdp_setup_reg_w(1, 0x44 | (height == 240 ? 8 : 0));
  vdp_setup_reg_w(12, h40 ? 0x81 : 0x00);
  vdp_setup_reg_w(15, 2);
  bitmap.viewport.active_w = h40 ? 320 : 256;
  frame_view_changed();
  bitmap.viewport.active_h = height;
}

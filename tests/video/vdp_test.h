// Test fixture: a VDP on its own, driven through its ports.
#pragma once
#include <gtest/gtest.h>
#include <vector>
#include "video/vdp_private.h"
#include "video/vdp_render.h"
#include "core/system.h"
#include "core/genesis.h"
#include "host/libretro_host.h"
#include "host/config.h"
#include "core/loadrom.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include "sound/sound.h"
#include "vdp_setup.h"

struct VdpTest : ::testing::Test {
  static inline u16 fb[VDP_FB_HEIGHT * VDP_FB_WIDTH];

  static void setup_host(u8 hw, u8 pal) { vdp_setup_host(fb, hw, pal); }

  // The sound chip is reached through pointers that stay empty until the
  // sound code is built; inert stand-ins keep whole-machine runs going.
  static unsigned int null_fm_r(unsigned int, unsigned int) { return 0; }
  static void null_fm_w(unsigned int, unsigned int, unsigned int) {}
  static void null_fm_reset(unsigned int) {}
  static void cover_sound(void) {
    if (!fm_read) fm_read = null_fm_r;
    if (!fm_write) fm_write = null_fm_w;
    if (!fm_reset) fm_reset = null_fm_reset;
  }

  // Whole machine: the ROM loaded as the host does, set up and reset.
  static bool load_machine(const char *path) {
    config.forced_region = 1;
    config.psg_preamp = 150;
    config.fm_preamp = 100;
    if (!load_rom(path)) return false;
    audio_init(44100, 0.0);
    system_init();
    cover_sound();
    system_reset();
    return true;
  }

  // One frame of the 68000 or 8-bit loop, then the frame's samples taken as
  // the host does (the sound chips rebase their times there).
  static void run_frame(bool md) {
    static s16 samples[2048 * 2];
    if (md)
      system_frame_gen(0);
    else
      system_frame_sms(0);
    audio_update(samples);
  }

  void boot(u8 hw, u8 pal = 0) { vdp_setup_boot(fb, hw, pal); }
  void boot_md(bool h40, int height = 224) { vdp_setup_md(fb, h40, height); }
  static void reg_w(u32 r, u32 d) { vdp_setup_reg_w(r, d); }
  static void command(u32 cd, u32 a) { vdp_setup_command(cd, a); }

  static void vram_w(u32 a, u16 w) {
    command(1, a);
    vdp_68k_data_w(w);
  }
  static void vram_fill_words(u32 a, const std::vector<u16> &w) {
    command(1, a);
    for (u16 x : w) vdp_68k_data_w(x);
  }
  // 9-bit colour (bits 0-2 red, 3-5 green, 6-8 blue) into entry i.
  static void cram_w(u32 i, u32 c) {
    command(3, i * 2);
    vdp_68k_data_w(((c & 7) << 1) | ((c & 0x38) << 2) | ((c & 0x1C0) << 3));
  }
  static void vsram_w(u32 i, u16 v) {
    command(5, i * 2);
    vdp_68k_data_w(v);
  }

  // The active lines of a Mode 5 frame drawn as the frame loop does, from
  // the blanking back to it.
  static void draw_md_frame(int lines = 224) {
    status &= ~VDP_STATUS_VBLANK;
    parse_satb(-1);
    for (int l = 0; l < lines; l++) {
      v_counter = l;
      render_line(l);
    }
    v_counter = 250;
    status |= VDP_STATUS_VBLANK;
  }

  // VRAM byte in the 68000's view.
  static u8 vbyte(u32 a) { return vram[(a & 0xFFFF) ^ 1]; }
  static u16 vword(u32 a) { return (vbyte(a) << 8) | vbyte(a + 1); }

  static u16 level565(u32 r, u32 g, u32 b) {
    return (((r << 1) | (r >> 3)) << 11) | (((g << 2) | (g >> 2)) << 5) | ((b << 1) | (b >> 3));
  }
  // Normal-intensity RGB565 of a 9-bit colour.
  static u16 md_rgb(u32 c) { return level565((c & 7) * 2, ((c >> 3) & 7) * 2, ((c >> 6) & 7) * 2); }

  static u16 px(int row, int col) { return fb[row * 720 + col]; }

  // Compares rows x cols of the frame with want(row, col); reports the
  // first few differences.
  template <class F> static void expect_picture(int rows, int cols, F want) {
    int bad = 0;
    for (int r = 0; r < rows && bad < 5; r++)
      for (int c = 0; c < cols && bad < 5; c++) {
        u16 w = want(r, c);
        if (px(r, c) != w) {
          ADD_FAILURE() << "row " << r << " col " << c << ": got " << std::hex << px(r, c) << " want " << w;
          bad++;
        }
      }
  }
};

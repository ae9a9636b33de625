// Renders full H40 Mode 5 frames (two planes, per-line scroll, 80 sprites
// spread over the lines) and reports frames per host second.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include "vdp_setup.h"

static u16 fb[VDP_FB_HEIGHT * VDP_FB_WIDTH];

static void reg_w(u32 r, u32 d) { vdp_setup_reg_w(r, d); }

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 2000;
  vdp_setup_md(fb, true);
  reg_w(2, 0x30);
  reg_w(4, 0x07);
  reg_w(5, 0x7E);
  reg_w(13, 0x3C);
  reg_w(11, 0x03);
  reg_w(16, 0x01);
  bitmap.viewport.active_w = 320;
  frame_view_changed();
  bitmap.viewport.active_h = 224;
  u32 seed = 1;
  // A fixed seed gives the same picture on each run, which keeps timings comparable.
  auto rnd = [&]() { return (seed = seed * 1103515245 + 12345) >> 16; };
  vdp_setup_command(1, 0);
  // Fills video memory with random words up to the sprite table, which register 5 puts at 0x7E <<
  // 9 = 0xFC00.
  for (int a = 0; a < 0xFC00; a += 2) vdp_68k_data_w(rnd() & 0xFFFF);
  vdp_setup_command(1, 0xFC00);
  for (int i = 0; i < 80; i++) {
    // Sprite coordinates are offset by 128. Each entry links to the next, and the last links to 0,
    // which ends the list. Sprite 7 gets 128 + 259 % 224 = 163.
    vdp_68k_data_w(128 + (i * 37) % 224);
    vdp_68k_data_w(0x0F00 | (i < 79 ? i + 1 : 0));
    vdp_68k_data_w(rnd() & 0xFFFF);
    vdp_68k_data_w(128 + (i * 53) % 320);
  }
  for (int i = 0; i < 64; i++) {
    vdp_setup_command(3, i * 2);
    // The mask keeps the three bits per colour that the palette holds.
    vdp_68k_data_w(rnd() & 0x0EEE);
  }
  status &= ~VDP_STATUS_VBLANK;
  // The clock starts after the setup, so only sprite parsing and line rendering are measured.
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    parse_satb(-1);
    for (int l = 0; l < 224; l++) {
      v_counter = l;
      render_line(l);
    }
  }
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("%d Mode 5 frames (H40, 2 planes, 80 sprites) in %.3f s: %.0f frames per second\n", frames, s, frames / s);
  return 0;
}

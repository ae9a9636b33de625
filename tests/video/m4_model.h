// Per-pixel model of a Mode 4 picture (192 lines, or 224 and 240 with
// register 2 = 0xFF): background with scroll, scroll locks and the masked
// left column, sprites with the 8-per-line limit.
#pragma once
#include "core/shared.h"

struct M4Model {
  const u8 *vram;  // 16 KB, VDP byte addresses
  const u16 *cram; // 32 entries
  const u8 *reg;   // registers 0-10
  u32 vscroll;
  int height = 192; // 224 and 240: names from 0x3700, no 0xD0 end marker

  u32 bg_colour(int x, int line, bool &pri, bool &opaque) const {
    u32 hs = ((reg[0] & 0x40) && line < 16) ? 0 : reg[8];
    int fine = hs & 7;
    if (x < fine) {
      pri = false;
      opaque = false;
      return 0;
    }
    bool locked = (reg[0] & 0x80) && x >= fine + 192;
    u32 y = locked ? line : height > 192 ? (line + vscroll) & 0xFF : (line + vscroll) % 224;
    u32 px = (x - hs) & 255;
    u32 a = (height > 192 ? 0x3700 : 0x3800) + (y >> 3) * 64 + (px >> 3) * 2;
    u32 w = vram[a] | (vram[a + 1] << 8);
    u32 n = w & 0x1FF, r = (y & 7) ^ ((w & 0x400) ? 7 : 0), c = (px & 7) ^ ((w & 0x200) ? 7 : 0);
    u32 col = 0;
    for (int p = 0; p < 4; p++) col |= ((vram[n * 32 + r * 4 + p] >> (7 - c)) & 1) << p;
    pri = w & 0x1000;
    opaque = col != 0;
    return col | ((w & 0x800) ? 16 : 0);
  }

  // First sprite colour at (x, line) among the first 8 of the line; sprite
  // table at 0x3F00, patterns from 0x2000.
  u32 sprite_colour(int x, int line) const {
    int found = 0;
    for (int i = 0; i < 64; i++) {
      int y = vram[0x3F00 + i];
      if (y == 0xD0 && height <= 192) break;
      if (y > height + 16) y -= 256;
      int o = line - 1 - y;
      if (o < 0 || o >= 8) continue;
      if (++found > 8) break;
      int sx = vram[0x3F80 + 2 * i] - ((reg[0] & 8) ? 8 : 0);
      int dx = x - sx;
      if (dx < 0 || dx >= 8) continue;
      u32 n = vram[0x3F81 + 2 * i] | 0x100;
      u32 col = 0;
      for (int p = 0; p < 4; p++) col |= ((vram[n * 32 + o * 4 + p] >> (7 - dx)) & 1) << p;
      if (col) return col;
    }
    return 0;
  }

  u16 pixel(int x, int line, u16 (*rgb)(u32)) const {
    if ((reg[0] & 0x20) && x < 8) return rgb(cram[16 + (reg[7] & 15)]);
    bool pri, opaque;
    u32 b = bg_colour(x, line, pri, opaque);
    u32 s = sprite_colour(x, line);
    if (s && !(pri && opaque)) return rgb(cram[16 + s]);
    return rgb(cram[b]);
  }
};

// Master System colour (2 bits per component) and Game Gear colour (4 bits)
// in RGB565.
inline u16 rgb565_levels(u32 r, u32 g, u32 b) {
  return (((r << 1) | (r >> 3)) << 11) | (((g << 2) | (g >> 2)) << 5) | ((b << 1) | (b >> 3));
}
inline u16 sms_rgb(u32 c) {
  auto l = [](u32 y) { return (y << 2) | y; };
  return rgb565_levels(l(c & 3), l((c >> 2) & 3), l((c >> 4) & 3));
}
inline u16 gg_rgb(u32 c) { return rgb565_levels(c & 15, (c >> 4) & 15, (c >> 8) & 15); }

// Graphics II picture (names 0x3800, colours 0x2000, patterns 0x0000 in
// three bands) with 16x16 sprites whose patterns start at 0; returns the
// TMS colour 0-15 of a pixel.
struct TmsG2Model {
  const u8 *vram;
  const u8 *sat; // entries of 4 bytes, ending with 0xD0
  u32 backdrop;

  u32 sprite(int x, int line) const {
    for (int i = 0; i < 32 && sat[i * 4] != 0xD0; i++) {
      const u8 *e = &sat[i * 4];
      int sx = e[1] - ((e[3] & 0x80) ? 32 : 0);
      int dx = x - sx, dy = line - 1 - e[0];
      if (dx < 0 || dx >= 16 || dy < 0 || dy >= 16) continue;
      u32 a = (e[2] & 0xFC) * 8 + dy + (dx >= 8 ? 16 : 0);
      if (((vram[a] >> (7 - (dx & 7))) & 1) && (e[3] & 15)) return e[3] & 15;
    }
    return 0;
  }

  u32 colour(int x, int line) const {
    u32 band = (line >> 6) * 0x800;
    u32 name = vram[0x3800 + (line >> 3) * 32 + (x >> 3)];
    u32 p = vram[band + name * 8 + (line & 7)], c = vram[0x2000 + band + name * 8 + (line & 7)];
    u32 col = ((p >> (7 - (x & 7))) & 1) ? c >> 4 : c & 15;
    u32 s = sprite(x, line);
    if (s) col = s;
    return col ? col : backdrop;
  }
};

// Per-pixel model of the TMS9918 modes on a 16 KB VRAM: Graphics I,
// Multicolor and Text, the split-table forms chosen by M2, the inverted
// text form (M1 and M3), and sprites of any size and magnification.
#pragma once
#include "core/shared.h"

struct TmsModel {
  const u8 *vram; // 16 KB, VDP byte addresses
  const u8 *reg;  // registers 0-7

  bool m1() const { return reg[1] & 0x10; }
  bool m2() const { return reg[0] & 0x02; }
  bool m3() const { return reg[1] & 0x08; }

  // Pattern table of a line: the register's table, or with M2 the 64-line
  // band's third of the table, the band bits kept as register 4 allows.
  u32 patterns(int line) const {
    if (!m2()) return (reg[4] << 11) & 0x3FFF;
    u32 band = 0x2000 + 0x800 * (line >> 6);
    return band & ((((reg[4] << 11) & 0xF800) ^ 0xC7FF) & 0x3FFF);
  }

  // TMS colour 0-15 of the background (0 stands for the backdrop).
  u32 bg(int x, int line) const {
    u32 nt = (reg[2] << 10) & 0x3C00;
    u32 fg = reg[7] >> 4, bk = reg[7] & 15;
    if (m1()) {
      if (x < 8 || x >= 248) return 0;
      int c = (x - 8) / 6, i = (x - 8) % 6;
      if (m3()) return i < 4 ? fg : bk;
      u32 p = vram[(patterns(line) + (line & 7) + 8 * vram[nt + (line >> 3) * 40 + c]) & 0x3FFF];
      return ((p >> (7 - i)) & 1) ? fg : bk;
    }
    u32 name = vram[nt + (line >> 3) * 32 + (x >> 3)];
    if (m3()) {
      u32 b = vram[(patterns(line) + ((line >> 2) & 7) + 8 * name) & 0x3FFF];
      return (x & 7) < 4 ? b >> 4 : b & 15;
    }
    u32 p = vram[(patterns(line) + (line & 7) + 8 * name) & 0x3FFF];
    u32 c = vram[((reg[3] << 6) + (name >> 3)) & 0x3FFF];
    return ((p >> (7 - (x & 7))) & 1) ? c >> 4 : c & 15;
  }

  // First coloured sprite pixel among the first four sprites of the line.
  u32 sprite(int x, int line) const {
    if (m1()) return 0;
    const u8 *sat = &vram[(reg[5] << 7) & 0x3F80];
    bool big = reg[1] & 2, mag = reg[1] & 1;
    int size = big ? 16 : 8, w = size << (mag ? 1 : 0);
    int found = 0;
    for (int i = 0; i < 32 && sat[i * 4] != 0xD0; i++) {
      const u8 *e = &sat[i * 4];
      int y = e[0] >= 0xE0 ? e[0] - 256 : e[0];
      int dy = line - 1 - y;
      if (dy < 0 || dy >= w) continue;
      if (++found > 4) break;
      int sx = e[1] - ((e[3] & 0x80) ? 32 : 0);
      int dx = x - sx;
      if (dx < 0 || dx >= w) continue;
      int px = mag ? dx >> 1 : dx, row = mag ? dy >> 1 : dy;
      u32 name = big ? (e[2] & 0xFC) : e[2];
      u32 a = (((reg[6] << 11) & 0x3800) | (name << 3)) + row + (px >= 8 ? 16 : 0);
      if (((vram[a & 0x3FFF] >> (7 - (px & 7))) & 1) && (e[3] & 15)) return e[3] & 15;
    }
    return 0;
  }

  u32 colour(int x, int line) const {
    u32 c = sprite(x, line);
    if (!c) c = bg(x, line);
    return c ? c : reg[7] & 15;
  }
};

// Per-pixel model of a Mode 5 picture: planes A and B, the window, the
// scroll modes and sprites, resolved by the layer order
// S high > A high > B high > S low > A low > B low. In interlace mode 2
// (im2) cells are 8 x 16 and line l of field odd is row 2l + odd.
#pragma once
#include "core/shared.h"

struct Layer {
  u8 col, pal, pri;
};

struct Md5Model {
  bool h40;
  int width, height;
  const u8 *vbytes; // VRAM in the 68000's byte order
  const u8 *reg;
  const u16 *cram;
  const u16 *vsram;
  bool im2 = false;
  int odd = 0;

  u8 byte(u32 a) const { return vbytes[a & 0xFFFF]; }
  u16 word(u32 a) const { return (byte(a) << 8) | byte(a + 1); }
  static u16 md_rgb(u32 c) {
    auto l = [](u32 x) { return x * 2; };
    u32 r = l(c & 7), g = l((c >> 3) & 7), b = l((c >> 6) & 7);
    return (((r << 1) | (r >> 3)) << 11) | (((g << 2) | (g >> 2)) << 5) | ((b << 1) | (b >> 3));
  }

  u32 plane_w_cells() const { return ((reg[16] & 3) + 1) * 32; }
  u32 plane_h_lines() const { return (((reg[16] >> 4) & 3) + 1) * 256; }

  // Row of a cell (0-7, or 0-15 in interlace mode 2) at line py.
  u32 cell_row(u32 py) const { return im2 ? ((py & 7) << 1) | odd : py & 7; }

  Layer cell_pixel(u16 w, u32 px, u32 py) const {
    u32 n = im2 ? (w & 0x3FF) * 2 : w & 0x7FF;
    u32 r = cell_row(py) ^ ((w & 0x1000) ? (im2 ? 15 : 7) : 0);
    u32 c = (px & 7) ^ ((w & 0x0800) ? 7 : 0);
    u8 b = byte(n * 32 + r * 4 + c / 2);
    return {(u8)((c & 1) ? (b & 15) : (b >> 4)), (u8)((w >> 13) & 3), (u8)(w >> 15)};
  }

  Layer plane(u32 base, int x, int line, u32 h, u32 v) const {
    u32 wpx = plane_w_cells() * 8, hpx = plane_h_lines();
    u32 px = (u32)(x - (int)h) & (wpx - 1);
    u32 py = (line + (im2 ? v >> 1 : v)) & (hpx - 1);
    u32 a = base + (py >> 3) * plane_w_cells() * 2 + (px >> 3) * 2;
    return cell_pixel(word(a), px, py);
  }

  Layer window(int x, int line) const {
    u32 base = (reg[3] << 10) & (h40 ? 0xF000 : 0xF800);
    u32 stride = h40 ? 128 : 64;
    return cell_pixel(word(base + (line >> 3) * stride + (x >> 3) * 2), x, line);
  }

  bool window_at(int x, int line) const {
    int vy = (reg[18] & 0x1F) * 8;
    bool wline = (reg[18] & 0x80) ? line >= vy : line < vy;
    if (wline) return true;
    int hp = reg[17] & 0x1F, t = h40 ? 20 : 16;
    bool right = reg[17] & 0x80;
    if (hp == 0) return right;
    if (hp > t) return !right;
    return right ? x >= 16 * hp : x < 16 * hp;
  }

  // Horizontal scroll entry of a line by register 11 bits 0-1.
  u32 hs_entry(int line) const {
    switch (reg[11] & 3) {
      case 0: return 0;
      case 2: return line & ~7;
      case 3: return line;
      default: return line & 7;
    }
  }

  // Vertical scroll of a pixel: whole screen, or per drawn 16-pixel column
  // (the partly visible first column takes entries 38 AND 39 in H40, 0 in H32).
  // A partial pair (plane A's first pair beside a left window) scrolls as
  // the first column does.
  u32 vs_of(int x, u32 h, int plane_b, bool partial = false) const {
    if (!(reg[11] & 4)) return vsram[plane_b];
    int fine = h & 15;
    int j = (x - fine) >= 0 ? (x - fine) / 16 : -1;
    if (j < 0 || partial) return h40 ? (vsram[38] & vsram[39]) : 0;
    return vsram[2 * j + plane_b];
  }

  // Highest-priority opaque layer, or the backdrop.
  u16 pixel_at(int x, int line, const Layer *spr) const {
    u32 hs = ((reg[13] << 10) & 0xFFFF) + hs_entry(line) * 4;
    u32 ha = word(hs) & 0x3FF, hb = word(hs + 2) & 0x3FF;
    Layer b = plane((reg[4] << 13) & 0xE000, x, line, hb, vs_of(x, hb, 1));
    Layer a;
    if (window_at(x, line)) {
      a = window(x, line);
    } else {
      // With the window on the left, plane A's first fine-scrolled pixels
      // repeat the column of its first whole pair.
      int hp = reg[17] & 0x1F;
      int left = (!(reg[17] & 0x80) && hp && hp <= (h40 ? 20 : 16)) ? hp : 0;
      int xx = x;
      bool partial = left && x < 16 * left + (int)(ha & 15);
      if (partial) xx = x + 16;
      a = plane((reg[2] << 10) & 0xE000, xx, line, ha, vs_of(x, ha, 0, partial));
    }
    const Layer *order[6];
    int n = 0;
    Layer none = {0, 0, 0};
    const Layer *s = spr ? spr : &none;
    for (int p = 1; p >= 0; p--) {
      if (s->col && s->pri == p) order[n++] = s;
      if (a.pri == p) order[n++] = &a;
      if (b.pri == p) order[n++] = &b;
    }
    if (reg[12] & 8) return shadow_highlight(a, b, *s, order, n);
    for (int i = 0; i < n; i++)
      if (order[i]->col) return md_rgb(cram[order[i]->pal * 16 + order[i]->col]);
    return md_rgb(cram[reg[7] & 0x3F]);
  }

  // RGB565 of a 9-bit colour at intensity 0 shadow, 1 normal, 2 highlight.
  static u16 md_rgb_at(u32 c, int k) {
    auto l = [k](u32 x) { return k == 0 ? x : k == 1 ? 2 * x : x + 7; };
    u32 r = l(c & 7), g = l((c >> 3) & 7), b = l((c >> 6) & 7);
    return (((r << 1) | (r >> 3)) << 11) | (((g << 2) | (g >> 2)) << 5) | ((b << 1) | (b >> 3));
  }

  // Shadow/highlight: the background is shadowed unless plane A or B has its
  // priority bit there; sprite colours 14 and 15 of palette 3 act on the
  // background below them (highlight, shadow) instead of being drawn.
  u16 shadow_highlight(const Layer &a, const Layer &b, const Layer &s, const Layer *const *order, int n) const {
    const Layer *bg = nullptr;
    for (int i = 0; i < n; i++)
      if (order[i] != &s && order[i]->col) {
        bg = order[i];
        break;
      }
    int k = (a.pri || b.pri) ? 1 : 0;
    bool sprite_shows = s.col && !(bg && bg->pri && !s.pri);
    auto bg_colour = [&](int kk) {
      return bg ? md_rgb_at(cram[bg->pal * 16 + bg->col], kk) : md_rgb_at(cram[reg[7] & 0x3F], kk);
    };
    if (!sprite_shows) return bg_colour(k);
    if (s.pal == 3 && s.col == 15) return bg_colour(0);
    if (s.pal == 3 && s.col == 14) return bg_colour(k + 1);
    int ks = (s.col == 14 || s.pri || k == 1) ? 1 : 0;
    return md_rgb_at(cram[s.pal * 16 + s.col], ks);
  }

  u32 sat_base() const { return (reg[5] << 9) & (h40 ? 0xFC00 : 0xFE00); }
  int sprite_y(u32 e) const { return ((im2 ? word(e) >> 1 : word(e)) & 0x1FF) - 128; }
  int sprite_w(u32 e) const { return 8 * (((word(e + 2) >> 10) & 3) + 1); }

  // Sprite table addresses of the sprites on a line, in link order, as many
  // as a line takes (20 in H40, 16 in H32).
  int line_list(int line, u32 *list) const {
    int n = 0, limit = width / 16;
    u32 k = 0;
    for (int walked = 0; walked < width / 4; walked++) {
      u32 e = sat_base() + k * 8;
      int dy = line - sprite_y(e), h = 8 * (((word(e + 2) >> 8) & 3) + 1);
      if (dy >= 0 && dy < h) {
        if (n == limit) break;
        list[n++] = e;
      }
      k = word(e + 2) & 0x7F;
      if (!k || k >= (u32)width / 4) break;
    }
    return n;
  }

  // A line whose sprites reach the line's pixel budget (the width).
  bool line_full(int line) const {
    u32 list[20];
    int n = line_list(line, list), p = 0;
    for (int i = 0; i < n; i++) p += sprite_w(list[i]);
    return n && p >= width;
  }

  // First opaque sprite pixel at (x, line): sprites drawn in list order up
  // to the line's pixel budget (the last one cut to whole cells); a sprite
  // at x 0 masks the rest once a sprite with another x came before it on
  // the line, or when the line before was full.
  Layer sprite_at(int x, int line) const {
    u32 list[20];
    int n = line_list(line, list), p = 0;
    bool seen = line_full(line > 0 ? line - 1 : height - 1), masked = false;
    for (int i = 0; i < n; i++) {
      u32 e = list[i];
      u16 sz = word(e + 2), attr = word(e + 4);
      u32 xr = word(e + 6) & 0x1FF;
      if (xr)
        seen = true;
      else if (seen)
        masked = true;
      int w = sprite_w(e), h = ((sz >> 8) & 3) + 1;
      int before = p;
      p += w;
      int drawn = p > width ? ((width - before) / 8) * 8 : w;
      int dx = x - ((int)xr - 128), dy = line - sprite_y(e);
      if (!masked && dx >= 0 && dx < drawn) {
        // rows of cell height ch, dy counted in them
        int ch = im2 ? 16 : 8, ww = w / 8;
        if (im2) dy = 2 * dy + odd;
        if (attr & 0x800) dx = 8 * ww - 1 - dx;
        if (attr & 0x1000) dy = ch * h - 1 - dy;
        u32 pn = im2 ? (((attr & 0x3FF) + (dx >> 3) * h + (dy >> 4)) & 0x3FF) * 2
                     : ((attr & 0x7FF) + (dx >> 3) * h + (dy >> 3)) & 0x7FF;
        u8 b = byte(pn * 32 + (dy & (ch - 1)) * 4 + (dx & 7) / 2);
        u8 c = (dx & 1) ? (b & 15) : (b >> 4);
        if (c) return {c, (u8)((attr >> 13) & 3), (u8)(attr >> 15)};
      }
      if (p >= width) break;
    }
    return {0, 0, 0};
  }
};

// TMS9918 modes and Mode 4: backgrounds, sprite lists and sprites, and the
// Game Gear screen mask.
#include "video/vdp_render.h"
#include "core/speed.h"
#include "video/vdp_private.h"
#include "core/system.h"
#include "host/host_services.h"
#include "host/config.h"

#define VP bitmap.viewport
#define V(a) vram[(a)&0x3FFF]

// ---------------------------------------------------------------------------
// TMS9918 backgrounds

static inline u32 split_pattern_mask(void) {
  return ((((u32)reg[4] << 11) & 0xF800) ^ 0xC7FF) | (system_hw >= 0x21 ? 0x1800 : 0);
}

static inline u32 split_color_mask(void) { return ((u32)reg[3] << 6) | 0xC03F | (system_hw >= 0x21 ? 0x1FC0 : 0); }

static inline u32 band_base(int line) { return ((line & 0xC0) << 5) + 0x2000; }

// Each pattern byte spread to eight bytes, 0xFF where its bit is set (the
// leftmost pixel first), so a cell row is drawn without a branch a pixel.
struct bit_spread {
  u8 m[256][8];
  constexpr bit_spread() : m() {
    for (int p = 0; p < 256; p++)
      for (int i = 0; i < 8; i++) m[p][i] = (p & (0x80 >> i)) ? 0xFF : 0x00;
  }
};
static constexpr bit_spread spread;

static inline void draw_bits(u8 *dst, u32 p, u32 c) {
  const u64 ones = 0x0101010101010101ull;
  u64 fg = ((c >> 4) | 0x10) * ones, bg = ((c & 0x0F) | 0x10) * ones, m;
  memcpy(&m, spread.m[p & 0xFF], 8);
  u64 row = (fg & m) | (bg & ~m);
  memcpy(dst, &row, 8);
}

void render_bg_m0(int line) {
  line_settle(); // a kept line waiting takes its place first
  u8 *dst = &linebuf[0][0x20];
  u32 nt = (((u32)reg[2] << 10) & 0x3C00) + (line >> 3) * 32;
  u32 pg = ((u32)reg[4] << 11) & 0x3FFF;
  u32 ct = (u32)reg[3] << 6;
  for (int c = 0; c < 32; c++, dst += 8) {
    u32 name = V(nt + c);
    draw_bits(dst, V(pg + (line & 7) + 8 * name), V(ct + (name >> 3)));
  }
}

void render_bg_m2(int line) {
  line_settle(); // a kept line waiting takes its place first
  u8 *dst = &linebuf[0][0x20];
  u32 nt = (((u32)reg[2] << 10) & 0x3C00) + (line >> 3) * 32;
  u32 t = band_base(line);
  u32 pm = split_pattern_mask() & t, cm = split_color_mask();
  u32 ct = cm & t;
  for (int c = 0; c < 32; c++, dst += 8) {
    u32 name = V(nt + c);
    draw_bits(dst, V(pm + (line & 7) + 8 * name), V(ct + (line & 7) + (cm & (8 * name))));
  }
}

static void multicolor(int line, u32 pg) {
  line_settle(); // a kept line waiting takes its place first
  u8 *dst = &linebuf[0][0x20];
  u32 nt = (((u32)reg[2] << 10) & 0x3C00) + (line >> 3) * 32;
  for (int c = 0; c < 32; c++, dst += 8) {
    u32 b = V(pg + ((line >> 2) & 7) + 8 * V(nt + c));
    memset(dst, (b >> 4) | 0x10, 4);
    memset(dst + 4, (b & 0x0F) | 0x10, 4);
  }
}

void render_bg_m3(int line) { multicolor(line, ((u32)reg[4] << 11) & 0x3FFF); }
void render_bg_m3x(int line) { multicolor(line, split_pattern_mask() & band_base(line)); }

static void text(int line, u32 pg) {
  line_settle(); // a kept line waiting takes its place first
  u8 *dst = &linebuf[0][0x20];
  u32 nt = (((u32)reg[2] << 10) & 0x3C00) + (line >> 3) * 40;
  u32 fg = (reg[7] >> 4) | 0x10, bg = (reg[7] & VDP_R7_BACKDROP) | 0x10;
  memset(dst, 0x40, 8);
  memset(dst + 248, 0x40, 8);
  dst += 8;
  for (int c = 0; c < 40; c++, dst += 6) {
    u32 p = V(pg + (line & 7) + 8 * V(nt + c));
    for (int i = 0; i < 6; i++) dst[i] = (p & (0x80 >> i)) ? fg : bg;
  }
}

void render_bg_m1(int line) { text(line, ((u32)reg[4] << 11) & 0x3FFF); }
void render_bg_m1x(int line) { text(line, split_pattern_mask() & band_base(line)); }

void render_bg_inv(int line) {
  line_settle(); // a kept line waiting takes its place first
  u8 *dst = &linebuf[0][0x20];
  u32 fg = (reg[7] >> 4) | 0x10, bg = (reg[7] & VDP_R7_BACKDROP) | 0x10;
  memset(dst, 0x40, 8);
  memset(dst + 248, 0x40, 8);
  dst += 8;
  for (int c = 0; c < 40; c++, dst += 6) {
    memset(dst, fg, 4);
    memset(dst + 4, bg, 2);
  }
}

// ---------------------------------------------------------------------------
// Mode 4 background

// The Game Gear shows 160x144 of the picture: on the other lines and columns
// the sprite pass ends with the backdrop (gg_mask) or the output never reads
// them. Cells [lo, hi) of the line (after the fine scroll) reach the screen;
// the others are left 0, which like any background byte has no sprite bit
// for the collision test. False where the whole line is shown.
static inline bool gg_window_cells(u32 fine, u32 &lo, u32 &hi) {
  if (system_hw != HW_GAME_GEAR || config.gg_extended_screen || v_counter >= VP.active_h) return false;
  int l = v_counter - (VP.active_h - 144) / 2;
  if (l < 0 || l >= 144) {
    lo = hi = 0;
    return true;
  }
  int bx = VP.border_x, first, last; // shown columns [first, last)
  if (bx > 0) {
    first = 48;
    last = 208;
  } else if (bx < 0) {
    first = -bx;
    last = VP.active_w + bx;
  } else {
    return false;
  }
  if (first < 0) first = 0;
  if (last > 256) last = 256;
  if (last <= first) {
    lo = hi = 0;
    return true;
  }
  int f = (int)fine, a = first > f ? (first - f) / 8 : 0, b = last > f ? (last - f + 7) / 8 : 0;
  if (b > 32) b = 32;
  if (a > b) a = b;
  lo = (u32)a;
  hi = (u32)b;
  return true;
}

static inline u32 m4_row_addr(u32 n, u32 y) {
  if (VP.active_h <= 192) return n & ((((y % 224) >> 3) << 6) + 0x3800);
  return (n & 0x3700) + (((y & 0xFF) >> 3) << 6);
}

// The last Mode 4 lines drawn: what each was drawn from (the line, the
// registers and view fields the scroll, rows of names and the window's
// cells follow from, the pattern clock) and the 256 + fine bytes it left.
// The same again, with no pattern block its names use updated since and no
// write to its rows of names (or the names written as they were) and none
// to the patterns its names use (no pattern block of them updated since, or
// no VRAM of the groups of 16 patterns it uses written since), stands for
// them: line buffer 0 takes the kept bytes when it is next read.
struct m4_memo_key {
  u32 w[4];
};
struct m4_memo_line {
  m4_memo_key key;
  u32 stamp;    // the pattern clock it was drawn at; 0: empty
  u32 blocks;   // the pattern blocks its names use
  u32 groups;   // the groups of 16 patterns (512 bytes of VRAM) they use
  u32 misses;   // since the last hit
  u32 vram_at;  // the VRAM write clock taken when drawn (or its names last compared)
  u32 drawn_at; // the VRAM write clock taken when drawn
  u32 serial;   // its number among the kept Mode 4 lines
  u32 fine, c0, row, lock_row;
  bool lock, nameable, whole; // whole: every cell drawn, none from lock_row
  alignas(4) u8 names[64];
  alignas(4) u8 lock_names[64];
  alignas(8) u8 out[264]; // (8-byte aligned, as the copies to line buffer 0 go fastest)
};
static m4_memo_line m4_memo[256];
static u32 m4_serial_clock;
static void m4_list_memo_clear(void);

void m4_memo_clear(void) {
  for (m4_memo_line &m : m4_memo) {
    m.stamp = 0;
    m.misses = 0;
  }
  m4_list_memo_clear();
}

// Everything render_bg_m4 reads besides the names and patterns: the window's
// fields only on the Game Gear, where they count.
static inline m4_memo_key m4_key_of(int line) {
  m4_memo_key k;
  k.w[0] =
      ((u32)line & 0xFFFF) | ((u32)(reg[0] & (VDP_R0_HSCROLL_LOCK | VDP_R0_VSCROLL_LOCK)) << 16) | ((u32)reg[2] << 24);
  k.w[1] = (u32)reg[8] | ((u32)vscroll << 8) | ((u32)system_hw << 24);
  k.w[2] = (u32)(VP.active_h & 0xFFFF);
  k.w[3] = 0;
  if (system_hw == HW_GAME_GEAR) {
    k.w[2] |= (u32)v_counter << 16;
    k.w[3] = (u32)(VP.active_w & 0xFFFF) | ((u32)(VP.border_x & 0xFF) << 16) | ((u32)config.gg_extended_screen << 24);
  }
  return k;
}

static inline bool m4_key_same(const m4_memo_key &a, const m4_memo_key &b) {
  return !((a.w[0] ^ b.w[0]) | (a.w[1] ^ b.w[1]) | (a.w[2] ^ b.w[2]) | (a.w[3] ^ b.w[3]));
}

// The same but for the horizontal scroll (reg[8], the low byte of w[1]).
static inline bool m4_key_same_but_scroll(const m4_memo_key &a, const m4_memo_key &b) {
  return !((a.w[0] ^ b.w[0]) | ((a.w[1] ^ b.w[1]) & ~0xFFu) | (a.w[2] ^ b.w[2]) | (a.w[3] ^ b.w[3]));
}

// The fine scroll and the first cell of a line.
static inline void m4_hscroll(int line, u32 &fine, u32 &c0) {
  if ((reg[0] & VDP_R0_HSCROLL_LOCK) && line < 16) {
    fine = 0;
    c0 = 0;
  } else {
    u32 h = reg[8];
    fine = h & 7;
    c0 = ((256 - h) >> 3) + (fine ? 1 : 0);
  }
}

// The groups of 16 patterns 32 names (little-endian byte pairs, 4-byte
// aligned) use: two names a word, a name's group being bits 4-8 of its
// halfword.
static u32 m4_name_groups(const u8 *names) {
  u32 m = 0;
  for (int i = 0; i < 64; i += 4) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    u32 w;
    memcpy(&w, names + i, 4);
#else
    const u32 w = names[i] | (names[i + 1] << 8) | (names[i + 2] << 16) | ((u32)names[i + 3] << 24);
#endif
    m |= (1u << ((w >> 4) & 31)) | (1u << ((w >> 20) & 31));
  }
  return m;
}

// The pattern blocks (64 patterns, four groups each) of a set of groups.
static inline u32 m4_group_blocks(u32 g) {
  u32 t = (g | g >> 1 | g >> 2 | g >> 3) & 0x11111111u;
  t = (t | t >> 3) & 0x03030303u;
  t = (t | t >> 6) & 0x000F000Fu;
  return (t | t >> 12) & 0xFF;
}

// A pattern block updated since the line was drawn: the line still stands
// where no VRAM of the groups it uses in such a block was written since
// (the cache follows VRAM: each change of it comes from a write, stamped,
// or from a change of every block). It then holds for the cache as it is.
static __attribute__((noinline)) bool m4_groups_unwritten(m4_memo_line *m) {
  for (u32 b = m->blocks; b; b &= b - 1) {
    const u32 pb = (u32)__builtin_ctz(b);
    if (pattern_block_clock[pb] <= m->stamp) continue;
    for (u32 g = (m->groups >> (4 * pb)) & 15; g; g &= g - 1) {
      const u32 a = (4 * pb + (u32)__builtin_ctz(g)) << 9;
      if (!vram_block_kept(a, m->drawn_at) || !vram_block_kept(a + 256, m->drawn_at)) return false;
    }
  }
  m->stamp = pattern_clock;
  return true;
}

static inline bool m4_patterns_kept(m4_memo_line *m) {
  return pattern_blocks_kept(m->blocks, m->stamp) || m4_groups_unwritten(m);
}

static inline bool m4_names_same(const m4_memo_line *m) {
  return bytes_same(m->names, &vram[m->row], 64) && (!m->lock || bytes_same(m->lock_names, &vram[m->lock_row], 64));
}

// (a write elsewhere in a row's 256 bytes: the names themselves compared,
// and the line's clock brought up to now where they still hold)
static __attribute__((noinline)) bool m4_names_still(m4_memo_line *m) {
  if (!m4_names_same(m)) return false;
  m->vram_at = vram_clock_take();
  return true;
}

static inline bool m4_names_kept(m4_memo_line *m) {
  if (vram_block_kept(m->row, m->vram_at) && (!m->lock || vram_block_kept(m->lock_row, m->vram_at))) return true;
  return m4_names_still(m);
}

// Where the sprite pass leaves a line without sprites as it is (no Game
// Gear mask on it), a kept line is named by its number for the output.
static inline bool m4_line_nameable(void) {
  return system_hw != HW_GAME_GEAR || config.gg_extended_screen || v_counter >= VP.active_h;
}

// One cell's row from its name w: the pattern cache row (8-byte aligned) at
// rows, with the palette and priority bits (4 and 5) in every byte; where
// the line's cells are word-aligned (fine scroll 0 or 4) stored a word at a
// time.
template <bool ALIGNED> static inline void m4_cell(u8 *dst, const u8 *rows, u32 w) {
  const swar_word attr = (swar_word)((w >> 11) & 3) * (swar_word)0x1010101010101010ull;
  const u8 *src = rows + ((w & 0x7FF) << 6);
#if UINTPTR_MAX > 0xFFFFFFFFu
  put_cell_row(dst, src, attr);
#else
  if (!ALIGNED) {
    put_cell_row(dst, src, attr);
    return;
  }
  typedef u32 __attribute__((may_alias)) aligned_u32;
  const u32 a = (u32)attr;
  ((aligned_u32 *)dst)[0] = ((const aligned_u32 *)src)[0] | a;
  ((aligned_u32 *)dst)[1] = ((const aligned_u32 *)src)[1] | a;
#endif
}

// The name at p (little-endian, 2-byte aligned).
static inline u32 m4_name_at(const u8 *p) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  typedef u16 __attribute__((may_alias)) aligned_u16;
  return *(const aligned_u16 *)p;
#else
  return p[0] | (p[1] << 8);
#endif
}

// Cells [a, b) of a line from the row of names at r (64 bytes, 64-byte
// aligned, so that no name crosses the end of VRAM), cell i showing name
// (c0 + i) mod 32: in runs of names that follow each other in memory, two
// names a word load where the run allows.
template <bool ALIGNED>
static inline __attribute__((always_inline)) void m4_cell_span_t(u8 *cells, u32 a, u32 b, u32 c0, u32 r, u32 o) {
  while (a < b) {
    const u32 k = (c0 + a) & 31;
    u32 n = 32 - k;
    if (n > b - a) n = b - a;
    const u8 *np = &vram[r + 2 * k];
    const u8 *rows = bg_pattern_cache + o; // o below 64: the names' cells add to it
    __asm__("" : "+r"(rows));              // (kept as one base, not o or-ed in a cell)
    u8 *dst = cells + 8 * a;
    a += n;
    if (k & 1) {
      m4_cell<ALIGNED>(dst, rows, m4_name_at(np));
      np += 2;
      dst += 8;
      n--;
    }
    // np word-aligned now
    for (; n >= 2; n -= 2, np += 4, dst += 16) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      typedef u32 __attribute__((may_alias)) aligned_u32;
      const u32 w = *(const aligned_u32 *)np;
#else
      const u32 w = np[0] | (np[1] << 8) | (np[2] << 16) | ((u32)np[3] << 24);
#endif
      m4_cell<ALIGNED>(dst, rows, w);
      m4_cell<ALIGNED>(dst + 8, rows, w >> 16);
    }
    if (n) m4_cell<ALIGNED>(dst, rows, m4_name_at(np));
  }
}

static inline __attribute__((always_inline)) void m4_cell_span(u8 *cells, u32 a, u32 b, u32 c0, u32 r, u32 o) {
  if (!((uintptr_t)cells & 3))
    m4_cell_span_t<true>(cells, a, b, c0, r, o);
  else
    m4_cell_span_t<false>(cells, a, b, c0, r, o);
}

void render_bg_m4(int line) {
  u8 *dst = &linebuf[0][0x20];
  line_path.plane_serial = 0;
  m4_memo_line *memo = nullptr;
  m4_memo_key k;
  if (line >= 0) {
    k = m4_key_of(line);
    memo = &m4_memo[line & 0xFF];
    if (memo->stamp && !speed.plain && m4_key_same(memo->key, k) && m4_names_kept(memo) && m4_patterns_kept(memo)) {
      line_defer(memo->out, 0, 256 + memo->fine);
      if (memo->nameable) line_path.plane_serial = memo->serial;
      memo->misses = 0;
      line_path.plane_memo_hits++;
      return;
    }
    if (memo->stamp && memo->whole && !speed.plain && m4_key_same_but_scroll(memo->key, k) && m4_names_kept(memo) &&
        m4_patterns_kept(memo)) {
      // another horizontal scroll alone: the kept cells turned round to the
      // new first cell, after the new fine scroll's blank bytes
      u32 fine, c0, lo, hi;
      m4_hscroll(line, fine, c0);
      if (!gg_window_cells(fine, lo, hi)) {
        const u32 turn = (8 * (c0 - memo->c0)) & 0xFF;
        const u8 *cells = memo->out + memo->fine;
        line_settle_outside(0, 256 + fine);
        memset(dst, 0, fine);
        memcpy(dst + fine, cells + turn, 256 - turn);
        memcpy(dst + fine + 256 - turn, cells, turn);
        memo->misses = 0;
        line_path.plane_memo_hits++;
        return;
      }
    }
    if (!memo_store_due(memo->misses)) memo = nullptr;
  }

  u32 fine, c0;
  m4_hscroll(line, fine, c0);
  u32 y = line + vscroll;
  if (VP.active_h <= 192)
    y %= 224;
  else
    y &= 0xFF;
  u32 n = ((((u32)reg[2] << 10) & 0xFC00) ^ 0xC3FF) | (system_hw >= 0x21 ? 0x400 : 0);
  u32 row = m4_row_addr(n, y), yo = (y & 7) << 3;
  u32 lock_row = m4_row_addr(n, line), lock_yo = (line & 7) << 3;
  bool lock = reg[0] & VDP_R0_VSCROLL_LOCK;
  u32 lo = 0, hi = 32;
  bool window = gg_window_cells(fine, lo, hi);

  if (memo) {
    memo->key = k;
    memo->stamp = 0; // filled in below, once drawn
    memo->vram_at = memo->drawn_at = vram_clock_take();
    memo->fine = fine;
    memo->c0 = c0;
    memo->row = row;
    memo->lock_row = lock_row;
    memo->lock = lock;
    memo->nameable = m4_line_nameable();
    memcpy(memo->names, &vram[row], 64);
    memo->groups = m4_name_groups(memo->names);
    if (lock) {
      memcpy(memo->lock_names, &vram[lock_row], 64);
      memo->groups |= m4_name_groups(memo->lock_names);
    }
    memo->blocks = m4_group_blocks(memo->groups);
  }

  line_settle_outside(0, 256 + fine); // the drawing covers these bytes
  memset(dst, 0, fine);
  u8 *cells = dst + fine;
  if (window) {
    memset(cells, 0, 8 * lo);
    memset(cells + 8 * hi, 0, 8 * (32 - hi));
  }
  if (!lock) {
    m4_cell_span(cells, lo, hi, c0, row, yo);
  } else {
    // the last eight cells from the rows of the unscrolled line
    m4_cell_span(cells, lo, hi < 24 ? hi : 24, c0, row, yo);
    m4_cell_span(cells, lo > 24 ? lo : 24, hi, c0, lock_row, lock_yo);
  }
  if (memo) {
    copy_row(memo->out, dst, 256 + fine);
    memo->stamp = pattern_clock;
    memo->whole = !lock && !window;
    if (++m4_serial_clock == 0) {
      // numbers start again: no output row may still name an old one
      m4_memo_clear();
      remap_memo_clear();
      m4_serial_clock = 1;
    }
    memo->serial = m4_serial_clock;
    if (memo->nameable) line_path.plane_serial = m4_serial_clock;
  }
}

// ---------------------------------------------------------------------------
// Game Gear screen mask

static void gg_mask(void) {
  if (system_hw != HW_GAME_GEAR || config.gg_extended_screen || v_counter >= VP.active_h) return;
  u8 *dst = &linebuf[0][0x20];
  int l = v_counter - (VP.active_h - 144) / 2;
  if (l < 0 || l >= 144) {
    memset(dst, 0x40, 256);
  } else if (VP.border_x > 0) {
    memset(dst, 0x40, 48);
    memset(dst + 208, 0x40, 48);
  }
}

// ---------------------------------------------------------------------------
// TMS9918 sprites

static inline void overflow_take(void) {
  if (spr_fifth) {
    // the number of the first fifth sprite stays while the flag is set
    if (!(status & 0x40)) status = (status & 0xE0) | 0x40 | (spr_fifth & 0x1F);
    spr_fifth = 0;
  } else {
    status |= spr_ovr;
  }
  spr_ovr = 0;
}

void sprite_overflow_take(void) { overflow_take(); }

// Bits 0-4 of the status follow the list build (the last sprite looked at)
// unless a fifth sprite's number is held there or waiting.
static inline void tms_sprite_number(u32 i) {
  if (!(status & 0x40) && !spr_fifth) status = (status & 0xE0) | i;
}

void parse_satb_tms(int line) {
  int list = (line + 1) & 1;
  u32 n = 0;
  if (reg[1] & VDP_R1_TEXT) {
    object_count[list] = 0;
    tms_sprite_number(0);
    return;
  }
  sprite_line_entry *e = obj_info[list];
  const u8 *st = &vram[((u32)reg[5] << 7) & 0x3F80];
  s32 h = (reg[1] & VDP_R1_SPRITE_LARGE) ? 16 : 8;
  bool mag = reg[1] & VDP_R1_SPRITE_ZOOM;
  if (mag) h <<= 1;
  u32 limit = config.no_sprite_limit ? 80 : 4;
  int i;
  for (i = 0; i < 32; i++) {
    s32 y = st[i * 4];
    if (y == 0xD0) {
      tms_sprite_number(i);
      break;
    }
    if (y >= 0xE0) y -= 256;
    s32 o = line - y;
    if (o < 0 || o >= h) continue;
    if (mag) o >>= 1;
    if (n >= limit) {
      if (line < VP.active_h && !spr_fifth) {
        spr_ovr = 0x40;
        spr_fifth = 0x80 | i;
      } else {
        tms_sprite_number(i);
      }
      break;
    }
    e[n].row = o;
    e[n].x = st[i * 4 + 1];
    e[n].pattern = st[i * 4 + 2];
    e[n].extra = st[i * 4 + 3];
    n++;
  }
  if (i == 32) tms_sprite_number(0);
  object_count[list] = n;
}

void render_obj_tms(int list) {
  sprite_overflow_take();
  line_settle(); // a kept line waiting takes its place first
  u8 *dst = &linebuf[0][0x20];
  const u8 *t = lut[LUT_BG_OBJ_M4];
  bool big = reg[1] & VDP_R1_SPRITE_LARGE, mag = reg[1] & VDP_R1_SPRITE_ZOOM;
  s32 w = (big ? 16 : 8) << (mag ? 1 : 0);
  u32 count = object_count[list & 1];
  if (count > 80) count = 80;
  const sprite_line_entry *e = obj_info[list & 1];
  for (u32 k = 0; k < count; k++, e++) {
    s32 x = e->x;
    if (e->extra & 0x80) x -= 32;
    s32 first, last;
    if (x + w > 256) {
      first = 0;
      last = 255 - x;
    } else if (x < 0) {
      first = -x;
      last = w - 1;
    } else {
      first = 0;
      last = w - 1;
    }
    u32 name = big ? (e->pattern & 0xFC) : e->pattern;
    u32 a = (e->row | (((u32)reg[6] << 11) & 0x3800) | (name << 3)) & 0x3FFF;
    u32 bits = (V(a) << 8) | V(a + 16);
    u32 color = e->extra & 0x0F;
    auto put = [&](s32 col, u32 bit) {
      if (col < 0 || col > 256) return;
      u32 d = dst[col];
      u32 on = (bits >> (15 - bit)) & 1;
      dst[col] = t[(d << 8) | (on ? color : 0)];
      if (d & 0x80) status |= VDP_STATUS_COLLISION;
    };
    if (!mag) {
      for (s32 h = first; h <= last; h++) put(x + h, h);
    } else {
      // pairs stay aligned to the sprite's x when its left edge is clipped
      for (s32 h = first & ~1; h <= last; h += 2) {
        put(x + h, h >> 1);
        put(x + h + 1, h >> 1);
      }
    }
  }
  gg_mask();
}

// ---------------------------------------------------------------------------
// Mode 4 sprites

// The sprite list each line had last: what it was made from (the line, the
// table's place, size and zoom, the height, the limit) and its at most eight
// entries. With no write to the table's 256 bytes since the list is the
// same again.
struct m4_list_memo {
  u32 key; // 0: empty
  u32 key_line;
  u32 vram_at; // the VRAM write clock taken when made
  u8 count, overflow;
  sprite_line_entry e[8];
};
static m4_list_memo m4_lists[256];

// The sprites of every line from one walk of the table: for lines -16 to
// 255, the numbers of the first nine sprites on it (a ninth: the limit
// reached). Made from the same as a kept list (but for the line; with the
// limit of eight), again after any write to the table's 256 bytes; a table
// rewritten between lines is walked line by line instead until the next
// walk has had time to pay. Where a line's kept list holds, it is taken
// first; a table that outlives a frame keeps its lines' lists too.
enum { M4_TABLE_FIRST = -16, M4_TABLE_LINES = 272, M4_TABLE_PAYS = 32 };
struct m4_line_table {
  u32 key; // 0: none
  u32 active_h;
  u32 vram_at;
  u32 served; // lines looked up since it was made
  u32 waited; // lines since a walk was last due and not made
  u8 count[M4_TABLE_LINES];
  u8 index[M4_TABLE_LINES][9];
  struct {
    s16 y;       // the sprite's top line
    u8 x, name;  // its column and pattern
  } spr[64];     // (one place a sprite, as a line's list reads them)
  u8 bytes[256]; // the table it was made from
};
static m4_line_table m4_table;

static void m4_list_memo_clear(void) {
  for (m4_list_memo &m : m4_lists) m.key = 0;
  m4_table.key = 0;
}

// The table's walk: sprite i on lines [y, y + height) until the end marker.
static void m4_table_make(u32 s, u32 key) {
  m4_line_table &t = m4_table;
  const s32 h = ((reg[1] & VDP_R1_SPRITE_LARGE) ? 16 : 8) << ((reg[1] & VDP_R1_SPRITE_ZOOM) && system_hw < 0x80);
  const s32 top = VP.active_h + 16;
  const u32 m = (system_hw <= 0x20) ? (0x7F | ((reg[5] & 1) << 7)) : 0xFF;
  memset(t.count, 0, sizeof(t.count));
  for (u32 i = 0; i < 64; i++) {
    s32 y = vram[s + i];
    if (y == 0xD0 && VP.active_h <= 192) break;
    if (y > top) y -= 256;
    t.spr[i].y = (s16)y;
    t.spr[i].x = vram[s + ((0x80 + 2 * i) & m)];
    t.spr[i].name = vram[s + ((0x81 + 2 * i) & m)];
    s32 a = y - M4_TABLE_FIRST, b = a + h;
    if (a < 0) a = 0;
    if (b > M4_TABLE_LINES) b = M4_TABLE_LINES;
    for (s32 l = a; l < b; l++) {
      const u32 c = t.count[l];
      if (c < 9) {
        t.index[l][c] = (u8)i;
        t.count[l] = (u8)(c + 1);
      }
    }
  }
  memcpy(t.bytes, &vram[s], sizeof(t.bytes));
  t.key = key;
  t.active_h = VP.active_h;
  t.vram_at = vram_clock_take();
  t.served = 0;
  t.waited = 0;
}

// The list of line (l lines below the table's first) from the table.
static inline void m4_table_fill(int line, s32 l) {
  const m4_line_table &t = m4_table;
  const int list = (line + 1) & 1;
  sprite_line_entry *e = obj_info[list];
  const u32 c = t.count[l], n = c > 8 ? 8 : c;
  const int zoom = (reg[1] & VDP_R1_SPRITE_ZOOM) && system_hw < 0x80;
  for (const u8 *ix = t.index[l], *const ie = ix + n; ix < ie; ix++, e++) {
    const auto &p = t.spr[*ix];
    e->row = (u16)((line - p.y) >> zoom);
    e->x = p.x;
    e->pattern = p.name;
    e->extra = 0;
  }
  if (c > 8 && line >= 0 && line < VP.active_h) spr_ovr = 0x40;
  object_count[list] = n;
}

static __attribute__((noinline)) void m4_table_fill_line(int line, s32 l) { m4_table_fill(line, l); }

// Made again at once if the last one served enough lines, else after a
// wait (false: the line walked alone meanwhile).
static inline bool m4_table_remake(u32 s, u32 key) {
  m4_line_table &t = m4_table;
  if (t.key && t.served < M4_TABLE_PAYS && t.waited++ < M4_TABLE_PAYS) return false;
  m4_table_make(s, key);
  return true;
}

// The list of a line from the table, made or kept: 2 where the table has
// served a frame's lines already, 1 where it has not, 0 where the line is
// walked alone. key: the line lists' (its sprite-limit bit is 0 here).
static int m4_table_list(int line, u32 s, u32 key) {
  m4_line_table &t = m4_table;
  const s32 l = line - M4_TABLE_FIRST;
  if (config.no_sprite_limit || l < 0 || l >= M4_TABLE_LINES) return 0;
  if (t.key != key || t.active_h != (u32)VP.active_h) {
    if (!m4_table_remake(s, key)) return 0;
  } else if (!vram_block_kept(s, t.vram_at)) {
    // written: rewritten with the same bytes (each frame, as many programs
    // do) leaves the walk as it is
    if (bytes_same(t.bytes, &vram[s], sizeof(t.bytes)))
      t.vram_at = vram_clock_take();
    else if (!m4_table_remake(s, key))
      return 0;
  }
  t.served++;
  m4_table_fill(line, l);
  return t.served > M4_TABLE_LINES ? 2 : 1;
}

// A line whose kept list does not hold: from the table or walked alone,
// and kept.
static __attribute__((noinline)) void m4_list_anew(int line, u32 s, m4_list_memo &m, u32 key, u32 key_line) {
  const int list = (line + 1) & 1;
  u8 ovr = spr_ovr;
  spr_ovr = 0;
  const int from_table = m4_table_list(line, s, key);
  if (!from_table) {
    parse_satb_m4_scan<swar_word>(line, s);
  } else if (from_table == 1) {
    // a table rewritten every frame: its lines are not kept one by one
    spr_ovr |= ovr;
    return;
  }
  u32 n = object_count[list];
  if (n <= 8) {
    m.key = key;
    m.key_line = key_line;
    m.vram_at = vram_clock_take();
    m.count = (u8)n;
    m.overflow = spr_ovr != 0;
    memcpy(m.e, obj_info[list], n * sizeof(sprite_line_entry));
  } else {
    m.key = 0;
  }
  spr_ovr |= ovr;
}

void parse_satb_m4(int line) {
  u32 s = ((u32)reg[5] << 7) & 0x3F00;
  if (speed.plain) {
    parse_satb_m4_scan<swar_word>(line, s);
    return;
  }
  int list = (line + 1) & 1;
  u32 key = 0x80000000u | ((u32)reg[5] << 16) | ((u32)(reg[1] & (VDP_R1_SPRITE_LARGE | VDP_R1_SPRITE_ZOOM)) << 8) |
            ((u32)config.no_sprite_limit << 12) | (u32)system_hw;
  u32 key_line = ((u32)line & 0xFFFF) | ((u32)VP.active_h << 16);
  m4_list_memo &m = m4_lists[line & 0xFF];
  if (m.key == key && m.key_line == key_line && vram_block_kept(s, m.vram_at)) {
    object_count[list] = m.count;
    memcpy(obj_info[list], m.e, m.count * sizeof(sprite_line_entry));
    if (m.overflow) spr_ovr = 0x40;
    return;
  }
  // a table that stands and has not yet served a frame's lines (one
  // rewritten every frame): the line's list straight from it, not kept
  m4_line_table &t = m4_table;
  const s32 l = line - M4_TABLE_FIRST;
  if (t.key == key && t.active_h == (u32)VP.active_h && (u32)l < (u32)M4_TABLE_LINES && t.served < M4_TABLE_LINES &&
      vram_block_kept(s, t.vram_at)) {
    t.served++;
    m4_table_fill_line(line, l);
    return;
  }
  m4_list_anew(line, s, m, key, key_line);
}

template <typename W> void parse_satb_m4_scan(int line, u32 s) {
  int list = (line + 1) & 1;
  sprite_line_entry *e = obj_info[list];
  u32 m = (system_hw <= 0x20) ? (0x7F | ((reg[5] & 1) << 7)) : 0xFF;
  s32 h = (reg[1] & VDP_R1_SPRITE_LARGE) ? 16 : 8;
  bool zoom = (reg[1] & VDP_R1_SPRITE_ZOOM) && system_hw < 0x80;
  u32 limit = config.no_sprite_limit ? 80 : 8;
  u32 n = 0;
  // A word of Y bytes a step: a sprite on this line has (line - Y) mod 256
  // below its height (twice it when zoomed), and the end marker is 0xD0.
  // Only the bytes flagged so go through the exact test; the others are
  // neither.
  const W H = (W)0x8080808080808080ull, ones = (W)0x0101010101010101ull;
  const W lrep = (W)(line & 0xFF) * ones, hrep = (W)(zoom ? 2 * h : h) * ones, end = (W)0xD0 * ones;
  for (u32 i = 0; i < 64; i += sizeof(W)) {
    const u8 *yb = &vram[s + i];
    W v = swar_load<W>(yb); // sprite i + j in byte j
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    if constexpr (sizeof(W) == 8)
      v = __builtin_bswap64(v);
    else
      v = __builtin_bswap32(v);
#endif
    W d = ((lrep | H) - (v & ~H)) ^ ((lrep ^ ~v) & H); // bytewise line - Y
    W near = ~((d | H) - hrep) & ~d & H;               // bytes below the height
    W t = v ^ end;
    W flags = near | ((t - ones) & ~t & H); // the lowest end-marker flag is exact
    for (u32 j = 0; flags; j++, flags >>= 8) {
      if (!(flags & 0x80)) continue;
      s32 y = yb[j];
      if (y == 0xD0 && VP.active_h <= 192) goto done;
      if (y > VP.active_h + 16) y -= 256;
      s32 o = line - y;
      if (zoom) o >>= 1;
      if (o < 0 || o >= h) continue;
      if (n >= limit) {
        if (line >= 0 && line < VP.active_h) spr_ovr = 0x40;
        goto done;
      }
      e[n].row = o;
      e[n].x = vram[s + ((0x80 + 2 * (i + j)) & m)];
      e[n].pattern = vram[s + ((0x81 + 2 * (i + j)) & m)];
      e[n].extra = 0; // no colour byte: a TMS line drawing this list gets none
      n++;
    }
  }
done:
  object_count[list] = n;
}
template void parse_satb_m4_scan<u32>(int line, u32 s);
template void parse_satb_m4_scan<u64>(int line, u32 s);

// A sprite row not wholly on the line or zoomed: pixel by pixel.
static __attribute__((noinline)) void m4_sprite_pixels(u8 *dst, const u8 *src, s32 x, s32 w) {
  const u8 *t = lut[LUT_BG_OBJ_M4];
  const int zs = (w == 16) ? 1 : 0;
  for (s32 s = 0; s < w; s++) {
    s32 col = x + s;
    if (col < 0 || col > 255) continue;
    u32 c = src[s >> zs];
    if (!c) continue;
    u32 d = dst[col];
    dst[col] = t[(d << 8) | c];
    if ((d & 0x80) && !(status & VDP_STATUS_COLLISION)) {
      spr_col = ((v_counter & 0xFF) << 8) | ((col + 13) >> 1);
      status |= VDP_STATUS_COLLISION;
    }
  }
}

static __attribute__((noinline)) void m4_sprite_hit(s32 col) {
  if (status & VDP_STATUS_COLLISION) return;
  spr_col = ((v_counter & 0xFF) << 8) | ((col + 13) >> 1);
  status |= VDP_STATUS_COLLISION;
}

void render_obj_m4(int list) {
  overflow_take();
  line_settle(); // a kept line waiting takes its place first
  u8 *const dst = &linebuf[0][0x20];
  s32 w = (system_hw >= 0x80) ? 8 : (8 << (reg[1] & VDP_R1_SPRITE_ZOOM));
  u32 m = (((u32)reg[6] << 6) | ((reg[1] & VDP_R1_SPRITE_LARGE) >> 1)) ^ 0xFE3F;
  if (system_hw >= 0x21) m |= 0xC0;
  m &= 0x1FF;
  u32 count = object_count[list & 1];
  if (count > 80) count = 80;
  // (read once: the line's stores may alias them)
  const sprite_line_entry *e = obj_info[list & 1], *const end = e + count;
  // the first VDP zooms only four
  const sprite_line_entry *const wide_end = (system_hw <= 0x20 && count > 4) ? e + 4 : end;
  const s32 shift = (reg[0] & VDP_R0_SPRITE_SHIFT) ? 8 : 0;
  const u8 *const cache = bg_pattern_cache;
  typedef swar_word __attribute__((may_alias)) aligned_w;
  // the merge's constants held in registers through the loop
  m4_sprite_k<swar_word> k;
  __asm__("" : "+r"(k.k80), "+r"(k.k7f), "+r"(k.k0f), "+r"(k.k90));
  for (; e < end; e++) {
    if (e == wide_end) w = 8;
    const u32 q = (e->pattern | 0x100) & m;
    const aligned_w *src = (const aligned_w *)(cache + ((q << 6) | ((e->row & 15) << 3)));
    const s32 x = (s32)e->x - shift;
    swar_word any = src[0];
    if (sizeof(swar_word) == 4) any |= src[1];
    if (!any) continue; // a transparent row leaves the line as it is
    if (w != 8 || (u32)x > 248) {
      m4_sprite_pixels(dst, (const u8 *)src, x, w);
      continue;
    }
    // all eight on the line: the merge table's rule on whole words
    const int hit = m4_sprite_row<swar_word>(dst + x, (const u8 *)src, k);
    if (hit >= 0) m4_sprite_hit(x + hit);
  }
  if (system_hw == HW_GAME_GEAR) gg_mask();
}

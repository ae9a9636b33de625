// The Mode 5 planes' kept lines, and the test that finds a line's kept
// one good: the line driver makes it inline (most lines of a still picture
// end there), the planes' own entry too.
#pragma once
#include "video/vdp_render.h"
#include "core/speed.h"
#include "video/vdp_private.h"

enum { PLANE_MEMO_LINES = 256, PLANE_MEMO_ROW = 256, PLANE_MEMO_OUT = 352 };
struct plane_memo_key {
  u32 scroll; // plane A's scroll value, plane B's << 16
  u32 rows;   // plane B's name row, plane A's or the window's << 16
  // the line, then the rows in the cells << 10 (B) and << 13 (A), the
  // kind << 16 (1: plane A over the whole line, 2: the window over it),
  // shadow/highlight << 18 and the column mask << 19
  u32 form;
  s32 aw;
};
static inline u32 key_row_b(const plane_memo_key &k) { return k.rows & 0xFFFF; }
static inline u32 key_row_a(const plane_memo_key &k) { return k.rows >> 16; }
struct plane_memo_line {
  plane_memo_key key;
  u32 setup; // the set-up number its key was worked out under; 0: none
#if defined(__SSE2__)
  // a new scroll of A moves it: 1, plane A alone over a blank plane B,
  // unmerged; 2, plane A covering a plane B without priority names
  u32 shifts;
#endif
  // the write clocks of the VRAM blocks of its name rows: plane B's, then
  // A's (each row inside one block)
  const u32 *name_at[2];
  u32 stamp;  // the pattern clock it was drawn or last found good at; 0: empty
  u32 serial; // its number among all kept drawings
  u32 blocks; // the pattern blocks its name rows use, once worked out
  u32 blocks_known;
  u32 misses;  // since the last hit
  u32 vram_at; // the VRAM write clock its names were read at
  s32 lo0, n0; // bytes kept, from b0 + lo0
  u8 name_b[PLANE_MEMO_ROW], name_a[PLANE_MEMO_ROW];
  u8 out0[PLANE_MEMO_OUT];
};
extern plane_memo_line plane_memo[PLANE_MEMO_LINES];

// What the keys of the lines follow from: see plane_setup_fill().
struct plane_setup_record {
  u32 live = ~0u;              // number while the values hold, ~0: to be filled again
  u32 number;                  // changes when the values below change; 0: none yet
  const u8 *hscroll_at = vram; // the scroll table (vram + its base)
  u32 hscroll_mask;
  // values below compared on each fill
  u32 keyable;            // 1: a line may be kept (the width in range)
  u32 whole_a;            // 1: plane A covers a line without the window
  u32 win_from, win_down; // window lines: (line >= win_from) == win_down
  u32 form;               // the column mask << 19, shadow/highlight << 18
  u32 vs_a, vs_b, row_mask, shift;
  u32 ntab, ntbb, ntwb, win_shift;
  u32 len_b, len_w; // bytes of a plane row, of the window's row
  s32 aw;
};
extern plane_setup_record plane_setup;

// The pattern blocks updated after the clock from (see pattern_recent_take()).
struct pattern_recent_record {
  u32 at, from, blocks;
};
extern pattern_recent_record pattern_recent;

// The two names of a pair read as one word of VRAM, left first.
static inline void pair_names(u32 v, u32 &w0, u32 &w1) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w0 = v >> 16;
  w1 = v & 0xFFFF;
#else
  w0 = v & 0xFFFF;
  w1 = v >> 16;
#endif
}

// The line's two horizontal scroll words as one word of VRAM (the table
// starts on a multiple of 0x400: a line's entry is aligned to 4).
static inline u32 line_hscroll(const u8 *table, u32 mask, int line) {
  typedef u32 __attribute__((may_alias)) scroll_pair;
  return *(const scroll_pair *)(table + (((u32)line & mask) << 2));
}
static inline u32 key_scroll(u32 pair) {
  u32 ha, hb;
  pair_names(pair, ha, hb);
  return ha | (hb << 16);
}

// The line's scroll words under the set-up in force.
static inline u32 plane_line_pair(int line) {
  const plane_setup_record &s = plane_setup;
  return line_hscroll(s.hscroll_at, s.hscroll_mask, line);
}

// Its name rows unwritten and its pattern blocks none of the recent
// updates (its stamp then brought up to the pattern clock).
static inline __attribute__((always_inline)) bool plane_memo_vram_kept(plane_memo_line *m) {
  const u32 c = m->vram_at;
  if ((*m->name_at[0] > c) | (*m->name_at[1] > c)) return false;
  const u32 clock = pattern_clock;
  if (m->stamp != clock) {
    const pattern_recent_record &r = pattern_recent;
    if (r.at != clock || m->stamp < r.from || (m->blocks & r.blocks)) return false;
    m->stamp = clock;
  }
  return true;
}
// The common case, with nothing to call: a line keyed under the set-up in
// force with its scroll, its name rows unwritten and its pattern blocks none
// of the recent updates, and no other kept line waiting to be copied. Its
// kept bytes then wait in buffer 0's place (true); false: the line is to be
// drawn (render_bg_m5_drawn).
static inline __attribute__((always_inline)) bool plane_memo_kept(int line, u32 pair) {
  if ((u32)line >= PLANE_MEMO_LINES) return false;
  plane_memo_line *m = &plane_memo[line];
  __asm__("" : "+r"(m)); // (held in a register, not worked out again)
  if (m->setup != plane_setup.live || m->key.scroll != key_scroll(pair) || speed.plain) return false;
  if (!plane_memo_vram_kept(m)) return false;
  if (line_path.kept_src && (m->lo0 != line_path.kept_lo || m->n0 != line_path.kept_n)) return false;
  line_path.kept_src = m->out0;
  line_path.kept_lo = m->lo0;
  line_path.kept_n = m->n0;
  line_path.kept_fills = 0;
  m->misses = 0;
  line_path.plane_memo_hits++;
  line_path.plane_serial = m->serial;
  return true;
}
// The line drawn, or repeating the line above (pair: plane_line_pair()).
void render_bg_m5_drawn(int line, u32 pair);

// Mode 5 renderer: background planes A, B and window, and sprites.
#include "video/vdp_render.h"
#include "video/vdp_plane_memo.h"
#include "core/speed.h"
#include "video/vdp_private.h"
#include "host/host_services.h"
#include "host/config.h"
#include <cstddef>

#define VP bitmap.viewport

typedef u16 __attribute__((may_alias)) u16a;
#define VRAM_W(a) (*(u16a *)&vram[(a)&0xFFFE])
#define SAT_W(a) (*(u16a *)&sat[(a)])

// Offset of one cell row in the pattern cache. yo is the row inside the
// cell: 0-7, or 0-15 in interlace mode 2 (field already folded in).
template <bool IM2> static inline u32 cell_offset(u32 w, u32 yo) {
  if (IM2) return (((w & 0x3FF) << 7) | ((w & 0x1800) << 6) | (yo << 3)) ^ ((w >> 6) & 0x40);
  return ((w & 0x1FFF) << 6) | (yo << 3);
}

template <bool IM2> static inline void draw_cell(u8 *dst, u32 w, u32 yo) {
  put_cell_row(dst, bg_pattern_cache + cell_offset<IM2>(w, yo), atex_table[(w >> 13) & 7]);
}

template <bool IM2> static inline void draw_pair(u8 *dst, u32 row_addr, u32 col, u32 yo) {
  u32 a = row_addr + ((col & playfield_col_mask) << 2);
  draw_cell<IM2>(dst, VRAM_W(a), yo);
  draw_cell<IM2>(dst + 8, VRAM_W(a + 2), yo);
}

// One cell row as draw_cell on a 32-bit CPU: the palette and priority bits
// spread by a multiply (no table load), stored as two words (aligned ones
// with ALIGNED, where an unaligned store takes two instructions).
// rows is the cache with row yo's offset added (where no name bit moves it).
template <bool IM2, bool ALIGNED> static inline void put_name_row(u8 *dst, const u8 *rows, u32 w, u32 yo) {
  typedef swar_word __attribute__((may_alias)) word;
  typedef swar_word __attribute__((aligned(1), may_alias)) loose_word;
  const swar_word attr = (swar_word)((w >> 13) & 7) * (swar_word)0x1010101010101010ull;
  const word *c = (const word *)(IM2 ? bg_pattern_cache + cell_offset<IM2>(w, yo) : rows + ((w & 0x1FFF) << 6));
  if (ALIGNED) {
    word *o = (word *)dst;
    o[0] = c[0] | attr;
    if (sizeof(swar_word) == 4) o[1] = c[1] | attr;
  } else {
    loose_word *o = (loose_word *)dst;
    o[0] = c[0] | attr;
    if (sizeof(swar_word) == 4) o[1] = c[1] | attr;
  }
}

// run pairs of names from p (aligned VRAM words) into dst.
template <bool IM2, bool ALIGNED> static inline void draw_names(u8 *dst, const u32 *p, int run, u32 yo) {
  typedef u32 __attribute__((may_alias)) name_pair;
  const name_pair *q = (const name_pair *)p;
  const u8 *rows = bg_pattern_cache + (yo << 3);
  for (int j = 0; j < run; j++) {
    u32 w0, w1;
    pair_names(q[j], w0, w1);
    put_name_row<IM2, ALIGNED>(dst + 16 * j, rows, w0, yo);
    put_name_row<IM2, ALIGNED>(dst + 16 * j + 8, rows, w1, yo);
  }
}

// count pairs of one plane row from column col on, into dst: the names read
// straight along the row between its wraps (the row's end, the end of VRAM).
template <bool IM2> static inline void draw_row(u8 *dst, u32 row_addr, u32 col, int count, u32 yo) {
  const u32 mask = playfield_col_mask;
  if ((mask + 1) & mask) { // not a power of two: pair by pair
    for (int j = 0; j < count; j++) draw_pair<IM2>(dst + 16 * j, row_addr, col + j, yo);
    return;
  }
  while (count > 0) {
    u32 c = col & mask;
    int run = (int)(mask + 1 - c);
    if (run > count) run = count;
    u32 a = row_addr + (c << 2);
    if ((a & 3) || a + 4 * (u32)run > 0x10000) {
      for (int j = 0; j < run; j++) draw_pair<IM2>(dst + 16 * j, row_addr, c + j, yo);
    } else {
      // a pair of names is one aligned word of VRAM (aligned to 4): one
      // load on a 32-bit CPU, where two halfword copies go through memory
      const u32 *p = (const u32 *)&vram[a];
#if UINTPTR_MAX > 0xFFFFFFFFu
      // a 64-bit CPU stores a cell row in one unaligned store and takes
      // the palette bits from the table in the same instruction as the or
      for (int j = 0; j < run; j++) {
        u16 w0, w1;
        memcpy(&w0, (const u8 *)(p + j), 2);
        memcpy(&w1, (const u8 *)(p + j) + 2, 2);
        draw_cell<IM2>(dst + 16 * j, w0, yo);
        draw_cell<IM2>(dst + 16 * j + 8, w1, yo);
      }
#else
      if (!((uintptr_t)dst & 3))
        draw_names<IM2, true>(dst, p, run, yo);
      else
        draw_names<IM2, false>(dst, p, run, yo);
#endif
    }
    dst += 16 * run;
    col = c + run;
    count -= run;
  }
}

static inline u32 plane_row(u32 base, u32 y) { return base + (((y >> 3) << playfield_shift) & 0x1FC0); }

template <bool IM2> static inline u32 row_in_cell(u32 y) { return IM2 ? (((y & 7) << 1) | odd_frame) : (y & 7); }

// The planes of the last lines drawn without vertical cell scroll or
// interlace mode 2 where plane A or the window alone covers the line: what
// each was drawn from (scroll, name rows, the pattern clock) and the merged
// bytes it left in line buffer 0. The same again, with no pattern block its
// names use updated since, copies them. (Buffer 1 is only read by the
// merge: a copied line leaves it.)
plane_memo_line plane_memo[PLANE_MEMO_LINES];
u32 pattern_clock = 1;
u32 pattern_block_clock[32];
static u32 plane_serial_clock;

// The OR of the names of whole plane rows (starting on a multiple of 64),
// kept by row with the VRAM write clock it was taken at: good while no
// write reached the row since.
struct row_names_memo {
  u32 row, len, at, names;
};
static row_names_memo row_names_kept[256];

// The pattern blocks updated after the clock from, worked out at the clock
// at (0: not yet): while the clock stands there, a kept line stamped at or
// after from whose blocks are none of them is good.
pattern_recent_record pattern_recent;

static void __attribute__((noinline)) pattern_recent_take(void) {
  pattern_recent_record &r = pattern_recent;
  r.from = r.at;
  r.at = pattern_clock;
  u32 m = 0;
  for (u32 b = 0; b < 32; b++)
    if (pattern_block_clock[b] > r.from) m |= 1u << b;
  r.blocks = m;
}

// Lines whose front was found not to cover them wait before the next try
// (a try that fails costs a drawing of the front): 15 of their lines after
// the first failure, 16 more after each next one, up to 255.
static u8 cover_wait[256], cover_fails[256];

static void line_repeat_forget(void);

void plane_memo_clear(void) {
  line_replays_drop();
  line_repeat_forget();
  for (plane_memo_line &m : plane_memo) {
    m.stamp = 0;
    m.misses = 0;
    m.setup = 0;
  }
  m4_memo_clear();
  for (row_names_memo &r : row_names_kept) r.len = 0;
  memset(cover_wait, 0, sizeof(cover_wait));
  memset(cover_fails, 0, sizeof(cover_fails));
  pattern_clock = 1;
  memset(pattern_block_clock, 0, sizeof(pattern_block_clock));
  pattern_recent.at = 0;
}

// No write to the n bytes from a since clock c; a span of at most 256
// bytes lies in at most two VRAM blocks.
static inline bool vram_span_kept(u32 a, u32 n, u32 c) {
  if (n > 256) return vram_blocks_kept(a, n, c);
  return vram_block_clock[(a >> 8) & 255] <= c && vram_block_clock[((a + n - 1) >> 8) & 255] <= c;
}

// A kept line that keeps missing (a picture that scrolls) is stored again
// every eighth miss, and every 32nd once it missed 64 times running: a
// store copies the line and its names, and only a picture that stands
// still again gains from it.
static inline bool plane_store_due(u32 &misses) {
  const u32 m = misses++;
  return !(m & (m < 64 ? 7 : 31));
}

// The pattern blocks the names of a row (host-order words) use.
static u32 name_blocks(const u8 *names, u32 len) {
  u32 m = 0;
  for (u32 i = 0; i + 2 <= len; i += 2) {
    u16 w;
    memcpy(&w, names + i, 2);
    m |= 1u << ((w & 0x7FF) >> 6);
  }
  return m;
}

// (inlined in the moved-line test as well where lines are moved)
#if defined(__SSE2__)
#define PLANE_KEPT_INLINE __attribute__((always_inline))
#else
#define PLANE_KEPT_INLINE
#endif

// No pattern block the kept line's names use updated since it was drawn;
// the blocks are worked out from its names the first time they matter (a
// line that never comes again, as in a scrolling picture, never needs them).
static inline PLANE_KEPT_INLINE bool plane_patterns_kept(plane_memo_line &m, u32 len_b, u32 len_a) {
  if (m.stamp == pattern_clock) return true;
  if (pattern_recent.at != pattern_clock) pattern_recent_take();
  if (!m.blocks_known) {
    m.blocks = name_blocks(m.name_b, len_b) | name_blocks(m.name_a, len_a);
    m.blocks_known = 1;
  }
  return pattern_blocks_kept(m.blocks, m.stamp);
}

// Its name rows as they stand in VRAM: without a write to their blocks since
// they were read, else compared (the same again: read now).
static inline PLANE_KEPT_INLINE bool plane_names_kept(plane_memo_line &m, u32 len_b, u32 len_a) {
  const u32 row_b = key_row_b(m.key), row_a = key_row_a(m.key);
  const bool kept_b = vram_span_kept(row_b, len_b, m.vram_at), kept_a = vram_span_kept(row_a, len_a, m.vram_at);
  if (kept_b && kept_a) return true;
  // (a row not written since needs no comparing)
  if ((!kept_b && !bytes_same(m.name_b, &vram[row_b], len_b)) ||
      (!kept_a && !bytes_same(m.name_a, &vram[row_a], len_a)))
    return false;
  m.vram_at = vram_clock_take();
  return m.stamp != 0; // (a clock that started again cleared it)
}

static inline bool plane_key_same(const plane_memo_key &a, const plane_memo_key &b) {
  return !((a.scroll ^ b.scroll) | (a.rows ^ b.rows) | (a.form ^ b.form) | (u32)(a.aw ^ b.aw));
}

// What the keys of the lines follow from (the registers, the first two
// VSRAM entries and the picture width), worked out again once any of them
// was written, and numbered: a kept line keyed under the number now in
// force has the key it would have now, but for the line's scroll.
plane_setup_record plane_setup;
u32 *const plane_setup_live = &plane_setup.live;

static void __attribute__((noinline)) plane_setup_fill(void) {
  plane_setup_record &s = plane_setup, n = plane_setup;
  const int P = VP.active_w >> 4;
  n.hscroll_at = &vram[hscb & 0xFC00];
  n.hscroll_mask = hscroll_mask;
  n.keyable = P > 0 && P <= 20;
  n.whole_a = clip[0].enable && clip[0].left == 0 && clip[0].right == P && !clip[1].enable;
  n.win_from = ((u32)reg[18] << 3) & 0xFF;
  n.win_down = (reg[18] >> 7) != 0;
  n.form = ((u32)playfield_col_mask << 19) | ((reg[12] & VDP_R12_SHADOW) ? 1u << 18 : 0);
  n.vs_a = vsram[0];
  n.vs_b = vsram[1];
  n.row_mask = playfield_row_mask;
  n.shift = playfield_shift;
  n.ntab = ntab;
  n.ntbb = ntbb;
  n.ntwb = ntwb;
  n.win_shift = 6 + (reg[12] & VDP_R12_H40);
  n.len_b = 4 * ((u32)playfield_col_mask + 1);
  n.len_w = 4 * (u32)(P > 0 ? P : 0);
  n.aw = VP.active_w;
  if (!memcmp(&n.keyable, &s.keyable, sizeof(s) - offsetof(plane_setup_record, keyable)) && s.number) {
    s.hscroll_at = n.hscroll_at;
    s.hscroll_mask = n.hscroll_mask;
    s.live = s.number;
    return;
  }
  n.number = s.number + 1;
  if (n.number == ~0u) {
    // numbers start again: no kept line may still hold an old one
    for (plane_memo_line &m : plane_memo) m.setup = 0;
    line_repeat_forget();
    n.number = 1;
  }
  n.live = n.number;
  s = n;
}

// The key of this line under the set-up s, false where the line is not kept.
static inline bool plane_memo_key_of(const plane_setup_record &s, int line, u32 scroll, plane_memo_key &k, u32 &len_b,
                                     u32 &len_a) {
  if ((u32)line >= PLANE_MEMO_LINES || !s.keyable) return false;
  // the kind first: a line of neither kind is not kept
  u32 form;
  if (((u32)line >= s.win_from) == (s.win_down != 0))
    form = 2u << 16;
  else if (s.whole_a)
    form = 1u << 16;
  else
    return false;
  // every field is set below on the way to true (line is below 256)
  k.aw = s.aw;
  k.scroll = scroll;
  form |= (u32)line | s.form;
  u32 y = (line + s.vs_b) & s.row_mask;
  const u32 row_b = s.ntbb + (((y >> 3) << s.shift) & 0x1FC0);
  form |= (y & 7) << 10;
  len_b = s.len_b;
  u32 row_a;
  if (form & (2u << 16)) {
    row_a = (s.ntwb | (((u32)line >> 3) << s.win_shift)) & 0xFFFF;
    form |= ((u32)line & 7) << 13;
    len_a = s.len_w;
  } else {
    y = (line + s.vs_a) & s.row_mask;
    row_a = s.ntab + (((y >> 3) << s.shift) & 0x1FC0);
    form |= (y & 7) << 13;
    len_a = len_b;
  }
  k.rows = row_b | (row_a << 16);
  k.form = form;
  return len_b <= PLANE_MEMO_ROW && row_b + len_b <= 0x10000 && row_a + len_a <= 0x10000;
}

// The name words of [a, a + len) (len a multiple of 4, a aligned to 4), a
// register of them at a time; where the span runs past the end of VRAM,
// they count as not 0.
typedef swar_word __attribute__((aligned(4), may_alias)) name_word;
typedef u32 __attribute__((may_alias)) name_pair_word;
static inline u32 fold_names(swar_word m) { return (u32)m | (u32)((u64)m >> 16 >> 16); }

// Their OR (of both halves of each word on a 64-bit CPU: only 0 or not,
// and the palette and priority bits, are asked of it).
static inline u32 names_or(u32 a, u32 len) {
  if (a + len > 0x10000) return ~0u;
  const name_word *p = (const name_word *)&vram[a];
  const u32 n = len / sizeof(swar_word);
  swar_word m0 = 0, m1 = 0;
  u32 i = 0;
  for (; i + 2 <= n; i += 2) {
    m0 |= p[i];
    m1 |= p[i + 1];
  }
  if (i < n) m0 |= p[i];
  u32 r = fold_names(m0 | m1);
  if (len & (sizeof(swar_word) - 1)) r |= *(const name_pair_word *)&vram[a + len - 4];
  return r;
}

// Every name is 0, found out at the first that is not.
static inline bool names_zero(u32 a, u32 len) {
  if (a + len > 0x10000) return false;
  const name_word *p = (const name_word *)&vram[a];
  const u32 n = len / sizeof(swar_word);
  u32 i = 0;
  for (; i + 4 <= n; i += 4)
    if (p[i] | p[i + 1] | p[i + 2] | p[i + 3]) return false;
  for (; i < n; i++)
    if (p[i]) return false;
  return !(len & (sizeof(swar_word) - 1)) || !*(const name_pair_word *)&vram[a + len - 4];
}

static u32 __attribute__((noinline)) row_names_take(row_names_memo &m, u32 row, u32 len) {
  m.row = row;
  m.len = len;
  m.at = vram_clock_take();
  m.names = names_or(row, len);
  return m.names;
}

// The OR of the names of a whole plane row, from the kept ones.
static inline u32 whole_row_names_or(u32 row, u32 len) {
  row_names_memo &m = row_names_kept[(row >> 6) & 255];
  if (m.row == row && m.len == len && !speed.plain && vram_span_kept(row, len, m.at)) return m.names;
  return row_names_take(m, row, len);
}

// Row yo of pattern 0 holds only colour 0.
static inline bool pattern_row_blank(u32 yo) {
  typedef u32 __attribute__((may_alias)) aligned_u32;
  const aligned_u32 *r = (const aligned_u32 *)(bg_pattern_cache + (yo << 3));
  return !(r[0] | r[1]);
}

// Plane A's span and the window's cover the P pairs of the line between
// them, as window_clip sets them, and nothing past it.
static inline bool a_side_covers(int P, bool draw_a, bool draw_window, int wl, int wr) {
  const int l = clip[0].left, r = clip[0].right;
  if (draw_a && draw_window) return (l == 0 && r == wl && wr == P) || (wl == 0 && wr == l && r == P);
  if (draw_a) return l == 0 && r == P;
  return draw_window && wl == 0 && wr == P;
}

enum blank_side { BLANK_NONE, BLANK_B, BLANK_A };

// Which plane of the line, if either, is blank (names 0 over a blank row of
// pattern 0), and the OR of the other's names.
static blank_side __attribute__((noinline))
blank_side_of(u32 row_b, u32 yo_b, u32 row_a, u32 yo_a, bool draw_a, bool draw_window, u32 w_at, u32 w_len, u32 yo_w,
              u32 &other_names) {
  const u32 row_len = 4 * ((u32)playfield_col_mask + 1);
  const u32 names_b = whole_row_names_or(row_b, row_len);
  if (!names_b && pattern_row_blank(yo_b)) {
    other_names = (draw_a ? whole_row_names_or(row_a, row_len) : 0) | (draw_window ? names_or(w_at, w_len) : 0);
    return BLANK_B;
  }
  if ((!draw_a || (!whole_row_names_or(row_a, row_len) && pattern_row_blank(yo_a))) &&
      (!draw_window || (names_zero(w_at, w_len) && pattern_row_blank(yo_w)))) {
    other_names = names_b;
    return BLANK_A;
  }
  return BLANK_NONE;
}

// The same without the window, where the kept ORs of both rows hold (most
// lines of a picture): nothing called.
static inline blank_side blank_side_quick(u32 row_b, u32 yo_b, u32 row_a, u32 yo_a, bool draw_a, bool draw_window,
                                          u32 w_at, u32 w_len, u32 yo_w, u32 &other_names) {
  const u32 row_len = 4 * ((u32)playfield_col_mask + 1);
  const row_names_memo &mb = row_names_kept[(row_b >> 6) & 255], &ma = row_names_kept[(row_a >> 6) & 255];
  if (draw_window || mb.row != row_b || mb.len != row_len || !vram_span_kept(row_b, row_len, mb.at) ||
      (draw_a && (ma.row != row_a || ma.len != row_len || !vram_span_kept(row_a, row_len, ma.at))) || speed.plain)
    return blank_side_of(row_b, yo_b, row_a, yo_a, draw_a, draw_window, w_at, w_len, yo_w, other_names);
  const u32 names_a = draw_a ? ma.names : 0;
  if (!mb.names && pattern_row_blank(yo_b)) {
    other_names = names_a;
    return BLANK_B;
  }
  if (!draw_a || (!names_a && pattern_row_blank(yo_a))) {
    other_names = mb.names;
    return BLANK_A;
  }
  return BLANK_NONE;
}

// A front (plane A and the window) opaque over the whole line hides plane
// B, but where a pixel of B has priority over a front pixel without it: the
// merge then leaves the front as it is, with bit 7 on its priority pixels
// in shadow/highlight mode. The front is drawn straight into buffer 0 so;
// the sum of each pixel byte (a colour, 0-15) with 0x0F has bit 4 set where
// the colour is not 0, and their AND over the line tells whether all are.
struct front_cover {
  swar_word opaque = ~(swar_word)0;
  u32 names = ~0u; // the AND of the front's names (bit 15: all priority)
};

#if UINTPTR_MAX > 0xFFFFFFFFu
// atex_table with bit 7 on the priority entries
static const u64 atex_cover[8] = {0x0000000000000000ull, 0x1010101010101010ull, 0x2020202020202020ull,
                                  0x3030303030303030ull, 0xC0C0C0C0C0C0C0C0ull, 0xD0D0D0D0D0D0D0D0ull,
                                  0xE0E0E0E0E0E0E0E0ull, 0xF0F0F0F0F0F0F0F0ull};
#endif

// One cell row of the front; op: the caller's local, kept in a register
// where the stores, which may alias anything, would have it written back.
template <bool STE, bool ALIGNED> static inline void cover_cell(u8 *dst, const u8 *rows, u32 w, swar_word &op) {
  typedef swar_word __attribute__((may_alias)) word;
  const word *c = (const word *)(rows + ((w & 0x1FFF) << 6));
#if UINTPTR_MAX > 0xFFFFFFFFu
  const swar_word attr = STE ? atex_cover[(w >> 13) & 7] : atex_table[(w >> 13) & 7];
#else
  // spread by a multiply (no table load); the priority bit twice by the
  // name's sign
  const u32 v = STE ? (u32)((s32)(s16)w >> 13) & 15 : (w >> 13) & 7;
  const swar_word attr = (swar_word)v * (swar_word)0x10101010u;
#endif
  const swar_word k = (swar_word)0x0F0F0F0F0F0F0F0Full;
  const swar_word c0 = c[0];
  op &= c0 + k;
  if (ALIGNED)
    *(word *)dst = c0 | attr;
  else
    swar_store<swar_word>(dst, c0 | attr);
  if (sizeof(swar_word) == 4) {
    const swar_word c1 = c[1];
    op &= c1 + k;
    if (ALIGNED)
      *(word *)(dst + 4) = c1 | attr;
    else
      swar_store<swar_word>(dst + 4, c1 | attr);
  }
}

#if defined(__SSE2__) && UINTPTR_MAX > 0xFFFFFFFFu
// The 8 bytes at lo, then the 8 at hi, in one register.
static inline __m128i two_words(const void *lo, const void *hi) {
  const __m128d l = _mm_castsi128_pd(_mm_loadl_epi64((const __m128i *)lo));
  return _mm_castpd_si128(_mm_loadh_pd(l, (const double *)hi));
}

// A pair of names (v, as pair_names reads it) as cover_cell draws its two
// cells, both cell rows in one register and stored at once; the bytes' sums
// with 0x0F are cover_cell's (no carry leaves a byte).
template <bool STE> static inline void cover_pair(u8 *dst, const u8 *rows, u32 v, __m128i &opv) {
  u32 w0, w1;
  pair_names(v, w0, w1);
  const u64 *at = STE ? atex_cover : atex_table;
  const __m128i c = two_words(rows + ((w0 & 0x1FFF) << 6), rows + ((w1 & 0x1FFF) << 6));
  const __m128i t = two_words(&at[w0 >> 13], &at[w1 >> 13]);
  _mm_storeu_si128((__m128i *)dst, _mm_or_si128(c, t));
  opv = _mm_and_si128(opv, _mm_add_epi8(c, _mm_set1_epi8(0x0F)));
}
#endif

// count pairs of a front row from column col on, into dst (as draw_row);
// names: the AND of the pairs' words (the left name in the low half).
template <bool STE, bool ALIGNED>
static void cover_row_t(u8 *dst, u32 row_addr, u32 col, int count, u32 yo, front_cover &f) {
  const u32 mask = playfield_col_mask;
  const bool pow2 = !((mask + 1) & mask);
  const u8 *rows = bg_pattern_cache + (yo << 3);
  swar_word op = f.opaque;
  u32 names = f.names;
  while (count > 0) {
    const u32 c = col & mask;
    int run = pow2 ? (int)(mask + 1 - c) : 1;
    if (run > count) run = count;
    const u32 a = row_addr + (c << 2);
    if (pow2 && !(a & 3) && a + 4 * (u32)run <= 0x10000) {
      // a pair of names is one aligned word of VRAM
      typedef u32 __attribute__((may_alias)) name_pair;
      const name_pair *p = (const name_pair *)&vram[a];
#if defined(__SSE2__) && UINTPTR_MAX > 0xFFFFFFFFu
      // two pairs a step
      __m128i opv = _mm_set1_epi8(-1);
      int j = 0;
      for (; j + 2 <= run; j += 2, dst += 32) {
        const u32 v0 = p[j], v1 = p[j + 1];
        names &= v0 & v1;
        cover_pair<STE>(dst, rows, v0, opv);
        cover_pair<STE>(dst + 16, rows, v1, opv);
      }
      if (j < run) {
        names &= p[j];
        cover_pair<STE>(dst, rows, p[j], opv);
        dst += 16;
      }
      opv = _mm_and_si128(opv, _mm_unpackhi_epi64(opv, opv));
      op &= (swar_word)_mm_cvtsi128_si64(opv);
#else
      for (int j = 0; j < run; j++, dst += 16) {
        const u32 v = p[j];
        u32 w0, w1;
        pair_names(v, w0, w1);
        names &= v;
        cover_cell<STE, ALIGNED>(dst, rows, w0, op);
        cover_cell<STE, ALIGNED>(dst + 8, rows, w1, op);
      }
#endif
    } else {
      for (int j = 0; j < run; j++, dst += 16) {
        const u32 e = row_addr + (((c + j) & mask) << 2);
        const u32 w0 = VRAM_W(e), w1 = VRAM_W(e + 2);
        names &= w0 | (w1 << 16);
        cover_cell<STE, ALIGNED>(dst, rows, w0, op);
        cover_cell<STE, ALIGNED>(dst + 8, rows, w1, op);
      }
    }
    col = c + run;
    count -= run;
  }
  f.opaque = op;
  f.names = names;
}
template <bool STE> static void cover_row(u8 *dst, u32 row_addr, u32 col, int count, u32 yo, front_cover &f) {
  if (!((uintptr_t)dst & (sizeof(swar_word) - 1)))
    cover_row_t<STE, true>(dst, row_addr, col, count, yo, f);
  else
    cover_row_t<STE, false>(dst, row_addr, col, count, yo, f);
}

// The OR of count pairs of names of a row from column col on (the row
// wrapping at its end), two names to a word (of both halves of each word
// on a 64-bit CPU).
static u32 row_names_or(u32 row, u32 col, int count) {
  const u32 mask = playfield_col_mask;
  u32 m = 0;
  if (((mask + 1) & mask) || (row & 3)) { // pair by pair
    for (int j = 0; j < count; j++) {
      const u32 a = row + (((col + j) & mask) << 2);
      m |= VRAM_W(a) | VRAM_W(a + 2);
    }
    return m;
  }
  while (count > 0) {
    const u32 c = col & mask;
    int run = (int)(mask + 1 - c);
    if (run > count) run = count;
    m |= names_or(row + (c << 2), 4 * (u32)run);
    col = c + run;
    count -= run;
  }
  return m;
}

u32 front_cover_lines, front_cover_moves;

// The front of the line into buffer 0 as the merge over plane B leaves it,
// where it covers B; false where not (the line is then drawn as usual).
template <bool STE>
static bool __attribute__((noinline))
draw_front_cover(int line, u32 ha, u32 row_a, u32 yo_a, bool draw_a, bool draw_window, int wl, int wr, u32 row_w,
                 u32 yo_w, u32 row_b, u32 fb, u32 cb, u32 yo_b) {
  const int P = VP.active_w >> 4, aw = VP.active_w;
  u8 *b0 = &linebuf[0][0x20];
  const u32 mask = playfield_col_mask;
  // plane B's partly visible pairs first, for its pixels past the ends of
  // the line (the front covers the rest, or plane B is drawn again); what
  // the front leaves past either end is put back
  if (fb) {
    draw_pair<false>(b0 + fb - 16, row_b, cb, yo_b);
    draw_pair<false>(b0 + aw + fb - 16, row_b, cb + P, yo_b);
  }
  u32 edge_l[4], edge_r[4]; // (buffer 0 and its ends 8-byte aligned: word moves)
  memcpy(edge_l, __builtin_assume_aligned(b0 - 16, 8), 16);
  memcpy(edge_r, __builtin_assume_aligned(b0 + aw, 8), 16);
  front_cover f;
  if (draw_a) {
    const int l = clip[0].left, r = clip[0].right;
    const u32 fa = ha & 15;
    const u32 ca = (l - ((ha >> 4) & mask) - 1) & mask;
    if (fa && !l) // the partly visible pair runs on into the rest: one row
      cover_row<STE>(b0 + fa - 16, row_a, ca, r + 1, yo_a, f);
    else {
      if (fa) cover_row<STE>(b0 + 16 * l + fa - 16, row_a, ca + 1, 1, yo_a, f);
      cover_row<STE>(b0 + 16 * l + fa, row_a, ca + 1, r - l, yo_a, f);
    }
  }
  if (draw_window) {
    const u8 *rows = bg_pattern_cache + (yo_w << 3);
    swar_word op = f.opaque;
    u32 names = f.names;
    for (int j = wl; j < wr; j++) {
      const u32 a = (row_w + 4 * j) & 0xFFFF;
      const u32 w0 = VRAM_W(a), w1 = VRAM_W(a + 2);
      names &= w0 | (w1 << 16);
      cover_cell<STE, true>(b0 + 16 * j, rows, w0, op);
      cover_cell<STE, true>(b0 + 16 * j + 8, rows, w1, op);
    }
    f.opaque = op;
    f.names = names;
  }
  memcpy(__builtin_assume_aligned(b0 - 16, 8), edge_l, 16);
  memcpy(__builtin_assume_aligned(b0 + aw, 8), edge_r, 16);
  const swar_word b4 = (swar_word)0x1010101010101010ull;
  bool covers = (f.opaque & b4) == b4;
  if (covers && !(f.names & (f.names >> 16) & 0x8000))
    // plane B's row, else its pairs on the line
    covers = !(whole_row_names_or(row_b, 4 * (mask + 1)) & 0x80008000u) ||
             !(row_names_or(row_b, fb ? cb : cb + 1, fb ? P + 1 : P) & 0x80008000u);
  if (!covers) {
    u8 &fails = cover_fails[line & 255];
    cover_wait[line & 255] = (u8)(15 + 16 * fails);
    if (fails < 15) fails++;
    return false;
  }
  front_cover_lines++;
  cover_fails[line & 255] = 0;
  return true;
}

// The kept line, good for this one, in buffer 0's place.
static inline void plane_memo_take(plane_memo_line &m) {
  line_defer(m.out0, m.lo0, m.n0);
  m.misses = 0;
  line_path.plane_memo_hits++;
  line_path.plane_serial = m.serial;
}

// A new number for a kept line just drawn.
static inline u32 plane_serial_next(void) {
  if (++plane_serial_clock == 0) {
    // numbers start again: no row may still name an old one
    plane_memo_clear();
    remap_memo_clear();
    plane_serial_clock = 1;
  }
  return plane_serial_clock;
}

// The last line drawn whose next ones may repeat it, as a cell row of a
// sky or a solid fill does: its key (then the line it stands for), the row
// repeats its shown names share (plane B's, and plane A's or the window's:
// bit t, row t + 1 shows row t again) and the bytes it left in buffer 0.
// The next line is the same line where it has the same kind and scroll, its
// rows stay in both planes' cells (one row on in each), both repeat there,
// and no name was written nor pattern updated since.
struct line_repeat_record {
  u32 setup; // the set-up number it holds under; 0: none
  u32 line, scroll;
  u32 next = ~0u; // line + 1 while it holds a line, else ~0
  plane_memo_key key;
  u32 rep_b, rep_a;
  u32 len_b, len_a;
  u32 pattern_at, vram_at;
  u32 serial;
  u32 fails, wait; // walks that found no repeat running, lines before the next
  s32 lo0, n0;
  alignas(8) u8 out[PLANE_MEMO_OUT];
};
static line_repeat_record line_repeat;
u32 line_repeats;
// (a clock or number it holds starts again)
static void line_repeat_forget(void) {
  line_repeat.setup = 0;
  line_repeat.next = ~0u;
}

// The row repeats of the pair of names in v (a pattern updated since its
// repeats were worked out has none until they are worked out again).
static inline u32 pair_repeat(u32 v) { return pattern_repeats(v) & pattern_repeats(v >> 16); }
static u32 __attribute__((noinline)) pair_repeat_taken(u32 v) {
  pattern_repeat_known(v & 0x7FF);
  pattern_repeat_known((v >> 16) & 0x7FF);
  return pair_repeat(v);
}

// The row repeats the count pairs of names from column col of a plane row
// share (the names draw_row reads, between the row's wraps; the window's
// straight along its row), left once bit t is gone. The row lies inside
// VRAM, aligned to 4.
template <bool WINDOW> static u32 names_repeat(u32 row_addr, u32 col, int count, u32 t) {
  typedef u32 __attribute__((may_alias)) name_pair;
  const name_pair *row = (const name_pair *)&vram[row_addr];
  const u32 mask = WINDOW ? ~0u : playfield_col_mask;
  const bool pairwise = !WINDOW && ((mask + 1) & mask); // (not a power of two)
  if (row_addr & 3) return 0;
  u32 m = 0x7F;
  for (int j = 0; j < count;) {
    const u32 c = (col + (u32)j) & mask;
    const int run = pairwise ? 1 : WINDOW || count - j < (int)(mask + 1 - c) ? count - j : (int)(mask + 1 - c);
    const name_pair *p = row + c;
    // two pairs a step; a step that lost bit t tried again, working out
    // its patterns' repeats where they are not known
    int i = 0;
    for (; i + 2 <= run; i += 2) {
      u32 x = pair_repeat(p[i]) & pair_repeat(p[i + 1]);
      if (!(x >> t & 1)) x = pair_repeat_taken(p[i]) & pair_repeat_taken(p[i + 1]);
      m &= x;
      if (!(m >> t & 1)) return m;
    }
    if (i < run) {
      u32 x = pair_repeat(p[i]);
      if (!(x >> t & 1)) x = pair_repeat_taken(p[i]);
      m &= x;
      if (!(m >> t & 1)) return m;
    }
    j += run;
  }
  return m;
}

// A line whose front covered it in shadow/highlight mode is drawn as the
// merge with no sprite pixel leaves it: bit 6 the pixel's priority, bit 7
// clear (priority pixels of a covering front are the ones of either plane
// with it, so the merge's bit 7 is bit 6 again). Only the words with sprite
// pixels take the merge, their plane bytes given bit 7 back first.
static inline u32 ste_cover_pre(u32 a) { return a | ((a & 0x40404040u) << 1); }

#if defined(__SSE2__)
#define RENDER_COVER_POST 0
#else
#define RENDER_COVER_POST 1
#endif

// The front of this line drawn so (a covered line in shadow/highlight
// mode); the sprite pass that follows takes it back.
static bool ste_line_post;

// Such a line's bytes [0, aw) in the plane merge's form again.
static void __attribute__((noinline)) ste_line_take_back(u8 *b0, int aw) {
  typedef u32 __attribute__((may_alias)) word;
  word *d = (word *)b0;
  for (int k = 0; k < aw / 4; k++) d[k] = ste_cover_pre(d[k]);
  for (int x = aw & ~3; x < aw; x++) b0[x] = (u8)(b0[x] | ((b0[x] & 0x40) << 1));
  ste_line_post = false;
}

// After a drawn line: kept where the next line repeats it, else none kept;
// after eight walks running that found no repeat, one line in 32 tries,
// after sixteen one in 64, and so on up to one in 256. (A line drawn between them leaves the record
// standing: it stays the line it was kept for, which the next line must
// follow.)
// (bytes: the line's bytes from b0 + lo, n of them)
static void __attribute__((noinline)) line_repeat_keep(int line, u32 scroll, const u8 *bytes, s32 lo, s32 n) {
  line_repeat_record &r = line_repeat;
  r.setup = 0;
  r.next = ~0u;
  plane_memo_key k;
  u32 len_b, len_a;
  if (speed.plain) return;
  if (!plane_memo_key_of(plane_setup, line, scroll, k, len_b, len_a)) {
    r.wait = 7;
    return;
  }
  const u32 yo_b = (k.form >> 10) & 7, yo_a = (k.form >> 13) & 7;
  if (yo_b > 6 || yo_a > 6) return;
  const int P = VP.active_w >> 4, aw = VP.active_w;
  const u32 mask = playfield_col_mask;
  const u32 ha = scroll & 0xFFFF, hb = scroll >> 16, fa = ha & 15, fb = hb & 15;
  u32 rep_a;
  if (k.form & (2u << 16)) {
    rep_a = names_repeat<true>(key_row_a(k), 0, P, yo_a);
  } else {
    // plane A from the line's start, its partly visible pair first
    const u32 ca = (0 - ((ha >> 4) & mask) - 1) & mask;
    rep_a = names_repeat<false>(key_row_a(k), fa ? ca : ca + 1, fa ? P + 1 : P, yo_a);
  }
  u32 rep_b = 0;
  if (rep_a >> yo_a & 1) {
    const u32 cb = (~(hb >> 4)) & mask;
    rep_b = names_repeat<false>(key_row_b(k), fb ? cb : cb + 1, fb ? P + 1 : P, yo_b);
  }
  if (!(rep_a >> yo_a & rep_b >> yo_b & 1)) {
    // (fails counts to 64: 8 walks at each wait from 0 to 7 times 32)
    if (r.fails < 64) r.fails++;
    r.wait = (r.fails >> 3) * 32 - (r.fails >= 8);
    return;
  }
  const s32 lo0 = fb ? (s32)fb - 16 : 0, n0 = (s32)fb + aw - lo0;
  if (n0 > PLANE_MEMO_OUT || lo != lo0 || n != n0) return;
  r.fails = 0;
  r.setup = plane_setup.number;
  r.line = (u32)line;
  r.next = (u32)line + 1;
  r.scroll = scroll;
  r.key = k;
  r.rep_b = rep_b;
  r.rep_a = rep_a;
  r.len_b = len_b;
  r.len_a = len_a;
  r.pattern_at = pattern_clock;
  r.vram_at = vram_clock_take();
  r.lo0 = lo0;
  r.n0 = n0;
  if (RENDER_COVER_POST && ste_line_post) ste_line_take_back(&linebuf[0][0x20], VP.active_w); // (bytes: that line)
  copy_row(r.out, bytes, (int)n0);
  // the line itself stands for the kept bytes from here on
  if (!line_path.plane_serial) line_path.plane_serial = plane_serial_next();
  r.serial = line_path.plane_serial;
}

// After a line drawn into buffer 0 with the scroll pair.
static void __attribute__((noinline)) line_repeat_keep_drawn(int line, u32 pair) {
  const u32 scroll = key_scroll(pair), fb = (scroll >> 16) & 15;
  const s32 lo0 = fb ? (s32)fb - 16 : 0;
  line_repeat_keep(line, scroll, &linebuf[0][0x20 + lo0], lo0, (s32)fb + VP.active_w - lo0);
}

// The line before kept and repeated by this one: its bytes in buffer 0's place.
static inline bool line_repeat_take(int line, u32 scroll) {
  line_repeat_record &r = line_repeat;
  const u32 form = r.key.form;
  const plane_setup_record &s = plane_setup;
  // the window's lines start on a cell row: a line of the other kind
  // starts on one in plane A's cells
  if (r.setup != s.live || r.scroll != scroll || r.pattern_at != pattern_clock || speed.plain ||
      !((r.rep_b >> ((form >> 10) & 7)) & (r.rep_a >> ((form >> 13) & 7)) & 1) ||
      (((u32)line >= s.win_from) == (s.win_down != 0)) != ((form >> 17) & 1) ||
      !vram_span_kept(key_row_b(r.key), r.len_b, r.vram_at) || !vram_span_kept(key_row_a(r.key), r.len_a, r.vram_at))
    return false;
  line_defer(r.out, r.lo0, r.n0);
  r.line = (u32)line;
  r.next = (u32)line + 1;
  r.key.form = form + 1 + (1u << 10) + (1u << 13);
  line_path.plane_serial = r.serial;
  line_repeats++;
  return true;
}

// A kept line of plane A alone (over a blank plane B, with no palette or
// priority bits to merge) whose A scroll alone changed: its pixels move by
// the change and only the pixels moved in are drawn. Where an unaligned
// 16-byte move is one instruction this costs far less than the drawing; a
// 32-bit CPU draws the line (the move and the pairs cost about as much).
#if defined(__SSE2__)
enum { PLANE_SHIFT_MAX = 32 };
template <bool COVER> static inline bool plane_memo_shift_t(plane_memo_line &m, u32 scroll) {
  const plane_setup_record &s = plane_setup;
  if (!m.stamp || speed.plain || (scroll ^ m.key.scroll) >> 16 || !plane_names_kept(m, s.len_b, s.len_b) ||
      !plane_patterns_kept(m, s.len_b, s.len_b))
    return false;
  const u32 mask = playfield_col_mask;
  const int span = 16 * (int)(mask + 1), aw = VP.active_w;
  int d = (int)((scroll - m.key.scroll) & (u32)(span - 1));
  if (d > span / 2) d -= span;
  if (d > PLANE_SHIFT_MAX || d < -PLANE_SHIFT_MAX || (d < 0 ? -d : d) >= aw) return false;
  // pixel x of the line: o[x]; pixel x shows plane pixel x - scroll (a
  // covering front's moved once its pairs moved in are found opaque)
  u8 *o = m.out0 - m.lo0;
  const auto move = [&] {
    if (line_path.kept_src == m.out0) line_settle(); // (it waits to be copied as it stands)
    if (d >= 0)
      memmove(o + d, o, aw - d);
    else
      memmove(o, o - d, aw + d);
  };
  if (!COVER) move();
  int x0, x1;
  if (d >= 0) {
    x0 = 0;
    x1 = d;
  } else {
    x0 = aw + d;
    x1 = aw;
  }
  // the pairs over [x0, x1): pair j (from -1) starts at fa + 16 j; a
  // covering front's with its priority pixels marked, all of them opaque
  const u32 ha = scroll & 0xFFFF, fa = ha & 15;
  const u32 ca = (0u - ((ha >> 4) & mask) - 1) & mask;
  const u32 row_a = key_row_a(m.key), yo_a = (m.key.form >> 13) & 7;
  const int j0 = (x0 - (int)fa + 16) / 16 - 1, j1 = (x1 - 1 - (int)fa + 16) / 16 - 1;
  u8 drawn[16 * (PLANE_SHIFT_MAX / 16 + 2)];
  const u8 *in = drawn + (x0 - (int)fa - 16 * j0);
  if (COVER) {
    const u64 *at = (m.key.form & (1u << 18)) ? atex_cover : atex_table;
    for (int j = j0; j <= j1; j++) {
      const u32 a = row_a + (((ca + 1 + (u32)j) & mask) << 2);
      const u32 w0 = VRAM_W(a), w1 = VRAM_W(a + 2);
      put_cell_row(drawn + 16 * (j - j0), bg_pattern_cache + cell_offset<false>(w0, yo_a), at[w0 >> 13]);
      put_cell_row(drawn + 16 * (j - j0) + 8, bg_pattern_cache + cell_offset<false>(w1, yo_a), at[w1 >> 13]);
    }
    for (int x = 0; x < x1 - x0; x++)
      if (!(in[x] & 15)) return false;
  } else {
    for (int j = j0; j <= j1; j++) draw_pair<false>(drawn + 16 * (j - j0), row_a, ca + 1 + (u32)j, yo_a);
  }
  if (COVER) move();
  memcpy(o + x0, in, x1 - x0);
  if (COVER) front_cover_moves++;
  m.key.scroll = scroll;
  m.serial = plane_serial_next();
  m.stamp = pattern_clock;
  return true;
}
static bool __attribute__((noinline)) plane_memo_cover_shift(plane_memo_line &m, u32 scroll) {
  return plane_memo_shift_t<true>(m, scroll);
}
static bool __attribute__((noinline)) plane_memo_shift(plane_memo_line &m, u32 scroll) {
  if (m.shifts == 2) return plane_memo_cover_shift(m, scroll);
  return plane_memo_shift_t<false>(m, scroll);
}
#endif

#if defined(__SSE2__)
// How a kept line of plane A over the whole line moves (plane_memo_line's
// shifts).
static u32 __attribute__((noinline)) plane_shift_kind(blank_side side, u32 other_names, bool covered, u32 row_b) {
  if (side == BLANK_B) return !(other_names & 0xE000E000u);
  return covered && !(whole_row_names_or(row_b, 4 * ((u32)playfield_col_mask + 1)) & 0x80008000u) ? 2 : 0;
}
#endif

// pair: the line's scroll words (line_hscroll).
template <bool VS, bool IM2> static void __attribute__((noinline)) render_bg_m5_t(int line, u32 pair) {
  const int P = VP.active_w >> 4;
  const int aw = VP.active_w;
  u8 *b0 = &linebuf[0][0x20];
  u8 *b1 = &linebuf[1][0x20];
  const u32 sh = IM2 ? 1 : 0;
  const u32 rmask = playfield_row_mask;

  if (!VS && !IM2 && plane_setup.live == ~0u) {
    plane_setup_fill();
    pair = line_hscroll(plane_setup.hscroll_at, plane_setup.hscroll_mask, line);
  }
  u32 ha, hb;
  pair_names(pair, ha, hb);

  plane_memo_line *memo = nullptr;
  line_path.plane_serial = 0;
  if (!VS && !IM2) {
    const plane_setup_record &s = plane_setup;
    const u32 scroll = ha | (hb << 16);
    plane_memo_key k;
    u32 len_b, len_a;
    plane_memo_line *m = (u32)line < PLANE_MEMO_LINES ? &plane_memo[line] : nullptr;
    bool keyed;
    if (m && m->setup == s.number && m->key.scroll != scroll) {
      // keyed under this set-up with another scroll: a miss, the key
      // worked out only to be kept
      if (plane_store_due(m->misses)) {
#if defined(__SSE2__)
        // or moved, tried where a store is due (a line moved the frame
        // before missed none since: due again)
        if (m->shifts && plane_memo_shift(*m, scroll)) {
          plane_memo_take(*m);
          if (line_repeat.wait)
            line_repeat.wait--;
          else
            line_repeat_keep(line, scroll, m->out0, m->lo0, m->n0);
          return;
        }
#endif
        if (plane_memo_key_of(s, line, scroll, k, len_b, len_a)) memo = m;
      }
      keyed = false;
    } else if (m && m->setup == s.number) {
      // and with this scroll: its key is this line's
      k = m->key;
      len_b = s.len_b;
      len_a = (k.form & (2u << 16)) ? s.len_w : s.len_b;
      keyed = true;
    } else {
      keyed = plane_memo_key_of(s, line, scroll, k, len_b, len_a);
    }
    if (keyed) {
      memo = m;
      if (memo->stamp && !speed.plain && plane_key_same(memo->key, k) && plane_names_kept(*memo, len_b, len_a) &&
          plane_patterns_kept(*memo, len_b, len_a)) {
        memo->setup = s.number;
        memo->stamp = pattern_clock; // (good now: its blocks were not updated since)
        plane_memo_take(*memo);
        return;
      }
      if (!plane_store_due(memo->misses)) memo = nullptr;
    }
    // (a row inside one VRAM block, as rows aligned to their length are:
    // else not kept)
    if (memo && (((key_row_b(k) ^ (key_row_b(k) + len_b - 1)) | (key_row_a(k) ^ (key_row_a(k) + len_a - 1))) >> 8))
      memo = nullptr;
    if (memo) {
      memo->key = k;
      memo->setup = s.number;
      memo->name_at[0] = &vram_block_clock[(key_row_b(k) >> 8) & 255];
      memo->name_at[1] = &vram_block_clock[(key_row_a(k) >> 8) & 255];
      memo->stamp = 0; // filled in below, once drawn
      memo->vram_at = vram_clock_take();
      memcpy(memo->name_b, &vram[key_row_b(k)], len_b);
      memcpy(memo->name_a, &vram[key_row_a(k)], len_a);
      memo->blocks_known = 0; // worked out at the first hit that needs them
      memo->blocks = ~0u;     // (until then: any)
    }
  }
  line_settle();
  // Partly visible first pairs in two-cell vertical scroll.
  u32 vpart = 0;
  if (VS && (reg[12] & VDP_R12_H40)) vpart = (vsram[38] & vsram[39]) >> sh;
  const bool ste = (reg[12] & VDP_R12_SHADOW) != 0;

  // Plane B's row and plane A's and the window's spans.
  const u32 fb = hb & 15;
  const u32 cb = (~(hb >> 4)) & playfield_col_mask;
  u32 yb = (line + (vsram[1] >> sh)) & rmask;
  const u32 row_b = plane_row(ntbb, yb), yo_b = row_in_cell<IM2>(yb);
  u32 r18 = reg[18];
  bool wline = ((u32)line >= ((r18 << 3) & 0xFF)) == ((r18 >> 7) != 0);
  int wl = 0, wr = P;
  bool draw_window = true, draw_a = false;
  if (!wline) {
    draw_window = clip[1].enable;
    wl = clip[1].left;
    wr = clip[1].right;
    draw_a = clip[0].enable;
  }
  const u32 fa = ha & 15;
  const u32 ya = (line + (vsram[0] >> sh)) & rmask;
  const u32 row_a = plane_row(ntab, ya), yo_a = row_in_cell<IM2>(ya);
  const u32 row_w = (ntwb | (((u32)line >> 3) << (6 + (reg[12] & VDP_R12_H40)))) & 0xFFFF;
  const u32 yo_w = row_in_cell<IM2>(line);

  // A plane whose names are all 0 over a blank row of pattern 0 draws only
  // 0s: the other plane then goes straight to buffer 0, and the merge with
  // 0s keeps it as it is where its names carry no palette or priority.
  blank_side side = BLANK_NONE;
  u32 other_names = ~0u;
  // the first pair of names of each row not 0 settles it for most lines
  typedef u32 __attribute__((may_alias)) first_pair;
  if (!VS && !IM2 && !speed.plain &&
      (!*(const first_pair *)&vram[row_b] || (draw_a && !*(const first_pair *)&vram[row_a]) ||
       (draw_window && !draw_a)) &&
      a_side_covers(P, draw_a, draw_window, wl, wr))
    side = blank_side_quick(row_b, yo_b, row_a, yo_a, draw_a, draw_window, row_w + 4 * wl, wr > wl ? 4 * (wr - wl) : 0,
                            yo_w, other_names);

  // A front that covers plane B leaves it undrawn, and the merge.
  bool covered = false;
  if (!VS && !IM2 && side == BLANK_NONE && !speed.plain && a_side_covers(P, draw_a, draw_window, wl, wr)) {
    u8 &wait = cover_wait[line & 255];
    if (wait)
      wait--;
    else {
      // in shadow/highlight mode the front as the sprite pass leaves it
      // where no sprite drew (which that pass then knows); with SSE2 the
      // merge over the line costs about as little as taking it back
      const bool post = RENDER_COVER_POST && ste && render_obj == render_obj_m5_ste;
      covered =
          (ste && !post ? draw_front_cover<true> : draw_front_cover<false>)(line, ha, row_a, yo_a, draw_a, draw_window,
                                                                            wl, wr, row_w, yo_w, row_b, fb, cb, yo_b);
      if (covered && post) {
        ste_line_post = true;
        // a line kept for others holds the plane merge's bytes (one kept
        // for the next lines is taken back where it is kept)
        if (memo) ste_line_take_back(b0, aw);
      }
    }
  }

  if (!covered) {
    // Plane B into buffer 0.
    if (side == BLANK_B) {
      // its pixels past the ends of the line (the partly visible pair's);
      // plane A and the window cover the line between
      if (fb) {
        memset(b0 + fb - 16, 0, 16 - fb);
        memset(b0 + aw, 0, fb);
      }
    } else {
      u32 fine = fb;
      u32 c0 = cb;
      u32 y = yb;
      u32 row = row_b, yo = yo_b;
      if (VS && fine) {
        u32 yp = (line + vpart) & rmask;
        draw_pair<IM2>(b0 + fine - 16, plane_row(ntbb, yp), c0, row_in_cell<IM2>(yp));
      }
      // the partly visible pair runs on into the rest: one row
      if (!VS) draw_row<IM2>(b0 + fine - (fine ? 16 : 0), row, fine ? c0 : c0 + 1, fine ? P + 1 : P, yo);
      for (int j = 0; VS && j < P; j++) {
        y = (line + (vsram[2 * j + 1] >> sh)) & rmask;
        row = plane_row(ntbb, y);
        yo = row_in_cell<IM2>(y);
        draw_pair<IM2>(b0 + fine + 16 * j, row, c0 + 1 + j, yo);
      }
    }

    // Plane A and the window into buffer 1, or straight into buffer 0 over a
    // blank plane B: what they leave past either end of the line is put back.
    u8 *da = side == BLANK_B ? b0 : b1;
    u32 edge_l[4] = {}, edge_r[4] = {};
    if (side == BLANK_B) { // (buffer 0 and its ends 8-byte aligned: word moves)
      memcpy(edge_l, __builtin_assume_aligned(b0 - 16, 8), 16);
      memcpy(edge_r, __builtin_assume_aligned(b0 + aw, 8), 16);
    }
    if (side != BLANK_A) {
      if (draw_a) {
        int l = clip[0].left, r = clip[0].right;
        u32 fine = fa;
        u32 ca = (l - ((ha >> 4) & playfield_col_mask) - 1) & playfield_col_mask;
        u32 y = ya;
        u32 row = row_a, yo = yo_a;
        if (fine) {
          u32 col = l ? ca + 1 : ca;
          if (VS) {
            u32 yp = (line + vpart) & rmask;
            draw_pair<IM2>(da + 16 * l + fine - 16, plane_row(ntab, yp), col, row_in_cell<IM2>(yp));
          } else if (l) {
            draw_pair<IM2>(da + 16 * l + fine - 16, row, col, yo);
          }
        }
        // from the line's start the partly visible pair runs on into the rest:
        // one row
        if (!VS) {
          const bool on = fine && !l;
          draw_row<IM2>(da + 16 * l + fine - (on ? 16 : 0), row, on ? ca : ca + 1, r - l + on, yo);
        }
        for (int k = 0; VS && k < r - l; k++) {
          y = (line + (vsram[(2 * (l + k)) & 0x3F] >> sh)) & rmask;
          row = plane_row(ntab, y);
          yo = row_in_cell<IM2>(y);
          draw_pair<IM2>(da + 16 * (l + k) + fine, row, ca + 1 + k, yo);
        }
      }
      if (draw_window) {
        for (int j = wl; j < wr; j++) {
          u32 a = (row_w + 4 * j) & 0xFFFF;
          draw_cell<IM2>(da + 16 * j, VRAM_W(a), yo_w);
          draw_cell<IM2>(da + 16 * j + 8, VRAM_W(a + 2), yo_w);
        }
      }
    }
    if (side == BLANK_B) {
      memcpy(__builtin_assume_aligned(b0 - 16, 8), edge_l, 16);
      memcpy(__builtin_assume_aligned(b0 + aw, 8), edge_r, 16);
    }

    // buffer 1 holds only what plane A and the window drew (beside their
    // spans, what they drew on lines before)
    if (side == BLANK_NONE)
      merge_drawn_planes(b0, b1, ste, aw);
    else if (other_names & 0xE000E000u) // palette or priority bits: the merge over 0s
      merge_over_blank(b0, ste, aw);
  }

  if (memo) {
    memo->lo0 = fb ? (s32)fb - 16 : 0;
    memo->n0 = (s32)fb + aw - memo->lo0;
    copy_row(memo->out0, b0 + memo->lo0, memo->n0);
#if defined(__SSE2__)
    const u32 mask = playfield_col_mask;
    memo->shifts =
        (memo->key.form & (1u << 16)) && !((mask + 1) & mask) ? plane_shift_kind(side, other_names, covered, row_b) : 0;
#endif
    memo->serial = plane_serial_next();
    memo->stamp = pattern_clock;
    line_path.plane_serial = memo->serial;
  }
  if (!VS && !IM2) {
    if (line_repeat.wait)
      line_repeat.wait--;
    else
      line_repeat_keep_drawn(line, pair);
  }
}

// The line repeating the line kept above, or drawn.
static void __attribute__((noinline)) line_repeat_or_draw(int line, u32 pair) {
  if (!line_repeat_take(line, key_scroll(pair))) render_bg_m5_t<false, false>(line, pair);
}

void render_bg_m5_drawn(int line, u32 pair) {
  if ((u32)line == line_repeat.next)
    line_repeat_or_draw(line, pair);
  else
    render_bg_m5_t<false, false>(line, pair);
}

void render_bg_m5(int line) {
  const u32 pair = plane_line_pair(line);
  if (!plane_memo_kept(line, pair)) render_bg_m5_drawn(line, pair);
}
// (a kept line waiting is settled first, as the line driver leaves it)
void render_bg_m5_vs(int line) {
  line_settle();
  render_bg_m5_t<true, false>(line, line_hscroll(&vram[hscb & 0xFC00], hscroll_mask, line));
}
void render_bg_m5_im2(int line) {
  line_settle();
  render_bg_m5_t<false, true>(line, line_hscroll(&vram[hscb & 0xFC00], hscroll_mask, line));
}
void render_bg_m5_im2_vs(int line) {
  line_settle();
  render_bg_m5_t<true, true>(line, line_hscroll(&vram[hscb & 0xFC00], hscroll_mask, line));
}

void window_clip(unsigned int data, unsigned int h40) {
  u8 t = 16 + 4 * (h40 & 1);
  u8 hp = data & 0x1F;
  bool right = data & 0x80;
  if (hp == 0 || hp > t) {
    // One of the two covers the whole line.
    bool window_all = (hp == 0) == right;
    window_span &on = clip[window_all ? 1 : 0];
    on.left = 0;
    on.right = t;
    on.enable = 1;
    clip[window_all ? 0 : 1].enable = 0;
  } else if (!right) {
    clip[1] = {0, hp, 1};
    clip[0] = {hp, t, 1};
  } else {
    clip[0] = {0, hp, 1};
    clip[1] = {hp, t, 1};
  }
}

// ---------------------------------------------------------------------------
// Sprites

// The table's walk (interlace, table length, budget: key), kept: the table
// numbers it visits in order and the first two words of each (Y, size and
// link) as they stood when taken in, and for each line (bit line + 1) the
// positions in the walk of the sprites on it, a bit each. A write to the
// table moves only the sprites whose words changed; a changed link walks
// the table again. A line with no bit has no sprites.
enum { COVER_LINES = 512, COVER_WORDS = 3, COVER_MAX = 32 * COVER_WORDS };
static u32 sprite_cover[COVER_LINES][COVER_WORDS];
static u8 cover_k[COVER_MAX];
static u32 cover_w[COVER_MAX]; // w0 | w1 << 16
// and what a line's entry takes from them: 129 - Y (the row on line l is
// l + it), and the entry's offset in the table | its size bits << 16
static u16 cover_row0[COVER_MAX];
static u32 cover_at[COVER_MAX];
static u32 cover_n, cover_lo = COVER_LINES, cover_hi = 0; // walk length, the lines with bits
static u32 sprite_cover_key = ~0u, sprite_walk_key = ~0u;

static inline u32 sat_words(u32 k) { return SAT_W(k << 3) | (u32)SAT_W((k << 3) + 2) << 16; }

// The lines [lo, hi) sprite words w cover (bit line + 1), within the kept ones.
static inline void cover_span(u32 w, u32 sh, s32 &lo, s32 &hi) {
  lo = (s32)((w >> sh) & 0x1FF) - 128;
  hi = lo + 8 * (s32)(((w >> 24) & 3) + 1);
  if (lo < 0) lo = 0;
  if (hi > COVER_LINES) hi = COVER_LINES;
}

// Position p's bit set on the lines [lo, hi), or cleared.
static void cover_bits(u32 p, s32 lo, s32 hi, bool set) {
  if (lo >= hi) return;
  const u32 j = p >> 5, bit = 1u << (p & 31);
  if (set) {
    if ((u32)lo < cover_lo) cover_lo = (u32)lo;
    if ((u32)hi > cover_hi) cover_hi = (u32)hi;
    for (s32 i = lo; i < hi; i++) sprite_cover[i][j] |= bit;
  } else {
    for (s32 i = lo; i < hi; i++) sprite_cover[i][j] &= ~bit;
  }
}

static void cover_mark(u32 p, u32 w, u32 sh) {
  s32 lo, hi;
  cover_span(w, sh, lo, hi);
  cover_bits(p, lo, hi, true);
}

// Position p moved from the lines of words old to those of w: only the
// lines one covers and the other not change (a sprite a line further
// changes two).
static void cover_move(u32 p, u32 old, u32 w, u32 sh) {
  s32 olo, ohi, lo, hi;
  cover_span(old, sh, olo, ohi);
  cover_span(w, sh, lo, hi);
  if (olo >= ohi || lo >= hi || hi <= olo || ohi <= lo) {
    cover_bits(p, olo, ohi, false);
    cover_bits(p, lo, hi, true);
    return;
  }
  cover_bits(p, olo, lo, false);
  cover_bits(p, hi, ohi, false);
  cover_bits(p, lo, olo, true);
  cover_bits(p, ohi, hi, true);
}

// Words w taken in at position p.
static inline void cover_take(u32 p, u32 w, u32 sh) {
  cover_w[p] = w;
  cover_row0[p] = (u16)(129 - ((w >> sh) & 0x1FF));
  cover_at[p] = ((u32)cover_k[p] << 3) | (((w >> 24) & 0x0F) << 16);
}

// Each table number's position in the walk (0xFF: not in it); cover_loops:
// the walk visits a sprite twice (its links loop).
static u8 cover_pos[128];
static bool cover_loops;

// The walk taken in afresh; false where it visits more sprites than the
// bits hold (a budget past the console's).
static bool sprite_cover_build(u32 sh, u32 max_k, s32 s) {
  if (cover_lo < cover_hi) memset(sprite_cover[cover_lo], 0, (cover_hi - cover_lo) * sizeof(sprite_cover[0]));
  memset(cover_pos, 0xFF, sizeof(cover_pos));
  cover_loops = false;
  cover_lo = COVER_LINES;
  cover_hi = 0;
  cover_n = 0;
  u32 k = 0;
  do {
    if (cover_n == COVER_MAX) return false;
    const u32 w = sat_words(k);
    if (cover_pos[k] != 0xFF) cover_loops = true;
    cover_pos[k] = (u8)cover_n;
    cover_k[cover_n] = (u8)k;
    cover_take(cover_n, w, sh);
    cover_mark(cover_n++, w, sh);
    k = (w >> 16) & 0x7F;
  } while (--s > 0 && k - 1 < max_k - 1);
  return true;
}

// Position p of the kept walk brought up to the table: moved where its Y or
// size changed; false where its link changed.
static inline bool cover_entry_sync(u32 p, u32 sh) {
  const u32 w = sat_words(cover_k[p]), old = cover_w[p];
  if (w == old) return true;
  if ((w ^ old) & 0x7F0000) return false;
  cover_move(p, old, w, sh);
  cover_take(p, w, sh);
  return true;
}

// The kept walk brought up to the table after writes to the entries lo-hi;
// false where a link the walk took changed.
static bool sprite_cover_sync(u32 sh, u32 lo, u32 hi) {
  if (cover_loops || hi - lo >= cover_n) {
    for (u32 p = 0; p < cover_n; p++)
      if (!cover_entry_sync(p, sh)) return false;
    return true;
  }
  for (u32 k = lo; k <= hi; k++)
    if (cover_pos[k] != 0xFF && !cover_entry_sync(cover_pos[k], sh)) return false;
  return true;
}

// One line's entry for sprite k, row o of it.
static inline void sprite_entry(sprite_line_entry *e, u32 k, u32 o, u32 w1) {
  // the table starts on a multiple of 0x200: an entry's eight bytes never wrap
  VANTREL_ASSERT(!(satb & 7));
  const u32 a = (satb + (k << 3)) & 0xFFF8;
  e->row = (u16)o;
  e->x = *(const u16a *)&vram[a + 6] & 0x1FF;
  e->pattern = *(const u16a *)&vram[a + 4];
  e->extra = (w1 >> 8) & 0x0F;
}

// The walk of the table along its links for the line after line: the
// sprites on it in walk order, up to the limit (one more sets the overflow
// flag), at most s of them visited, and none at or past max_k.
template <u32 SH> static u32 sprite_walk(sprite_line_entry *e, int line, u32 limit, u32 max_k, s32 s) {
  const u32 ly = (u32)(line + 129);
  u32 n = 0, k = 0;
  do {
    const u32 w0 = SAT_W(k << 3), w1 = SAT_W((k << 3) + 2);
    const u32 o = ly - ((w0 >> SH) & 0x1FF);
    if (__builtin_expect(o < ((w1 >> 5) & 0x18) + 8, 0)) {
      if (n >= limit) {
        status |= VDP_STATUS_OVERFLOW;
        break;
      }
      sprite_entry(&e[n++], k, o, w1);
    }
    k = w1 & 0x7F;
  } while (--s > 0 && k - 1 < max_k - 1);
  return n;
}

// The same from the kept walk: the line's bits in walk order.
static u32 sprite_cover_line(sprite_line_entry *e, int line, u32 limit) {
  const u32 *m = sprite_cover[line + 1];
  u32 n = 0;
  for (u32 j = 0; j < COVER_WORDS; j++) {
    for (u32 b = m[j]; b; b &= b - 1) {
      if (n >= limit) {
        status |= VDP_STATUS_OVERFLOW;
        return n;
      }
      const u32 p = 32 * j + (u32)__builtin_ctz(b), at = cover_at[p];
      // (a carry out of the offset's sum falls on bits the mask drops)
      const u32 a = (satb + at) & 0xFFF8;
      sprite_line_entry *o = &e[n++];
      o->row = (u16)(line + cover_row0[p]);
      o->x = *(const u16a *)&vram[a + 6] & 0x1FF;
      o->pattern = *(const u16a *)&vram[a + 4];
      o->extra = (u16)(at >> 16);
    }
  }
  return n;
}

static void __attribute__((noinline)) parse_satb_walk(int line, u32 key) {
  const int aw = VP.active_w;
  const u32 limit = config.no_sprite_limit ? 80 : (u32)(aw >> 4);
  const u32 max_k = aw >> 2;
  const u32 sh = im2_flag ? 1 : 0;
  int list = (line + 1) & 1;
  sprite_line_entry *e = obj_info[list];
  s32 s = max_sprite_pixels >> 2;
  const u32 i = (u32)(line + 1);
  // the entries written since the last line (all where no span was kept)
  u32 lo = sat_touch_lo, hi = sat_touch_hi;
  if (lo > hi) {
    lo = 0;
    hi = 0x7F;
  }
  sat_touch_lo = 0xFF;
  sat_touch_hi = 0;
  if (speed.plain) {
    sat_touched = 0;
    sprite_cover_key = ~0u;
  } else {
    // the walk is taken in from the second line of a key on, and not on a
    // line whose links changed (a table whose links change on every line
    // walks every other line)
    bool take = sprite_walk_key == key;
    sprite_walk_key = key;
    if (sat_touched) {
      sat_touched = 0;
      if (sprite_cover_key == key && !sprite_cover_sync(sh, lo, hi)) {
        sprite_cover_key = ~0u;
        take = false;
      }
    }
    if (sprite_cover_key != key && take) sprite_cover_key = sprite_cover_build(sh, max_k, s) ? key : ~0u;
    if (sprite_cover_key == key && i < COVER_LINES) {
      object_count[list] = sprite_cover_line(e, line, limit);
      if (!object_count[list]) line_path.sprite_walks_skipped++;
      return;
    }
  }
  object_count[list] = sh ? sprite_walk<1>(e, line, limit, max_k, s) : sprite_walk<0>(e, line, limit, max_k, s);
}

static void __attribute__((noinline)) parse_satb_cover(int line) {
  const u32 limit = config.no_sprite_limit ? 80 : (u32)(VP.active_w >> 4);
  const u32 list = (u32)(line + 1) & 1;
  object_count[list] = (u8)sprite_cover_line(obj_info[list], line, limit);
}

// interlace, table length and budget: the walk's key
static inline u32 sprite_key_of(void) {
  return (im2_flag ? 1u : 0u) | ((u32)(VP.active_w >> 2) << 1) | ((u32)(max_sprite_pixels >> 2) << 16);
}
static u32 sprite_key_now = ~0u;
void sprite_key_update(void) { sprite_key_now = sprite_key_of(); }

void parse_satb_m5(int line) {
  const u32 key = speed.plain ? sprite_key_of() : sprite_key_now;
  // (a writer not calling sprite_key_update() shows here)
  VANTREL_ASSERT(key == sprite_key_of());
  u32 i = (u32)(line + 1);
  if (!sat_touched && sprite_cover_key == key && i < COVER_LINES && !speed.plain) {
    // the table stood still: the line's sprites straight from the kept walk
    // (whose key the last walk had too)
    const u32 *m = sprite_cover[i];
    if (!(m[0] | m[1] | m[2])) {
      object_count[i & 1] = 0;
      line_path.sprite_walks_skipped++;
      return;
    }
    parse_satb_cover(line);
    return;
  }
  parse_satb_walk(line, key);
}

// The shadow/highlight sprite line, with room for the parts of sprites
// beside the active width: all 0 between lines (the merge into the planes
// clears what the sprites drew). With speed.plain it is cleared before the
// sprites and after the merge instead.
alignas(16) static u8 ste_obj_line[0x200];

#if defined(__SSE2__)
// The merge of the shadow/highlight sprite line buf into the planes over
// [x0, x1), where the sprites drew, the cheap way beside it.
static void ste_merge_line(u8 *b0, u8 *buf, int aw, int x0, int x1) {
  const u8 *m = lut[LUT_BG_OBJ_STE];
  int x = ste_merge_words<false, swar_word>(b0, buf, 0, x0);
  for (; x < x0; x++) b0[x] = m[(u32)b0[x] << 8];
  x = ste_merge_words<true, swar_word>(b0, buf, x, x1);
  for (; x < x1; x++) {
    b0[x] = m[((u32)b0[x] << 8) | buf[x]];
    buf[x] = 0;
  }
  x = ste_merge_words<false, swar_word>(b0, buf, x, aw);
  for (; x < aw; x++) b0[x] = m[(u32)b0[x] << 8];
}
#endif

void ste_merge_columns(u8 *b0, u8 *buf, int aw, u32 cols) {
  typedef u32 __attribute__((may_alias)) word;
  const u8 *m = lut[LUT_BG_OBJ_STE];
  VANTREL_ASSERT(!(((uintptr_t)b0 | (uintptr_t)buf) & 3));
  int x = 0;
  for (; x + 16 <= aw; x += 16, cols >>= 1) {
    word *d = (word *)(b0 + x);
    if (!(cols & 1)) {
      const u32 a0 = d[0], a1 = d[1], a2 = d[2], a3 = d[3];
      if ((a0 | a1 | a2 | a3) & 0x80808080u) {
        d[0] = ste_planes_w<u32>(a0);
        d[1] = ste_planes_w<u32>(a1);
        d[2] = ste_planes_w<u32>(a2);
        d[3] = ste_planes_w<u32>(a3);
      }
      continue;
    }
    const word *o = (const word *)(buf + x);
    for (int k = 0; k < 4; k++) ste_merge_word<u32>(b0 + x + 4 * k, buf + x + 4 * k, o[k], m);
  }
  for (; x < aw; x++) {
    b0[x] = m[((u32)b0[x] << 8) | buf[x]];
    buf[x] = 0;
  }
}

void ste_merge_columns_post(u8 *b0, u8 *buf, int aw, u32 cols) {
  typedef u32 __attribute__((may_alias)) word;
  const u8 *m = lut[LUT_BG_OBJ_STE];
  VANTREL_ASSERT(!(((uintptr_t)b0 | (uintptr_t)buf) & 3));
  const int whole = aw & ~15;
  for (; cols; cols &= cols - 1) {
    const int x = 16 * __builtin_ctz(cols);
    if (x >= whole) break;
    word *o = (word *)(buf + x), *d = (word *)(b0 + x);
#pragma GCC unroll 4
    for (int k = 0; k < 4; k++) {
      if (!o[k]) continue;
      d[k] = ste_cover_pre(d[k]);
      u8 *db = (u8 *)(d + k), *ob = (u8 *)(o + k);
#pragma GCC unroll 4
      for (int i = 0; i < 4; i++) db[i] = m[((u32)db[i] << 8) | ob[i]];
      o[k] = 0;
    }
  }
  for (int x = whole; x < aw; x++) {
    b0[x] = m[((u32)(b0[x] | ((b0[x] & 0x40) << 1)) << 8) | buf[x]];
    buf[x] = 0;
  }
}

// The cells [0, cells) of one sprite's row into the line at dst: the
// pattern-cache row of each cell, with the palette and priority bits attr.
// Returns whether a pixel fell on one already drawn (a collision).
template <bool STE, bool IM2, bool PLAIN>
static inline bool sprite_cells(u8 *dst, u32 pat, u32 row, u32 base_i, u32 attr, s32 cells) {
  const u8 *t = lut[STE ? LUT_OBJ_STE : LUT_BG_OBJ];
  bool hit = false;
  for (s32 j = 0; j < cells; j++, dst += 8) {
    u32 off;
    if (IM2) {
      u32 q = (pat + name_lut[base_i + j]) & 0x3FF;
      off = (((q << 1) | (pat & 0x1800)) << 6 | ((((row & 7) << 1) | odd_frame) << 3)) ^ ((pat >> 6) & 0x40);
    } else {
      u32 q = ((pat & 0x7FF) + name_lut[base_i + j]) & 0x7FF;
      off = ((q | (pat & 0x1800)) << 6) + ((row & 7) << 3);
    }
    const u8 *src = bg_pattern_cache + off;
    if (PLAIN) {
      for (int k = 0; k < 8; k++) {
        u32 c = src[k];
        if (c) {
          u32 d = dst[k];
          dst[k] = t[(d << 8) | c | attr];
          hit |= (d & 0x80) != 0;
        }
      }
    } else {
      hit |= sprite_row_words<STE, swar_word>(dst, src, attr);
    }
  }
  return hit;
}
template <bool STE, bool IM2>
static __attribute__((noinline)) bool sprite_cells_plain(u8 *dst, u32 pat, u32 row, u32 base_i, u32 attr, s32 cells) {
  return sprite_cells<STE, IM2, true>(dst, pat, row, base_i, attr, cells);
}

template <bool STE, bool IM2> static __attribute__((noinline)) void render_obj_m5_t(int list) {
  const int aw = VP.active_w;
  const s32 budget = config.no_sprite_limit ? 2560 : max_sprite_pixels;
  const bool plain = speed.plain;
  u8 *buf = STE ? &ste_obj_line[0x20] : &linebuf[0][0x20];
  u32 count = object_count[list & 1];
  if (count > 80) count = 80;

  if (STE && plain) memset(ste_obj_line, 0, aw + 64);
  s32 lo = aw, hi = 0; // the span the sprites drew on
  u32 cols = 0;        // and its columns of sixteen pixels in the line (bit 0: 0-15)

  if (!count) {
    spr_ovr = 0;
  } else {
    s32 p = 0;
    bool masked = false, seen = spr_ovr != 0, ended = false;
    const sprite_line_entry *e = obj_info[list & 1];
    for (u32 i = 0; i < count; i++, e++) {
      s32 x = e->x;
      if (x)
        seen = true;
      else if (seen)
        masked = true;
      s32 w = 8 * (((e->extra >> 2) & 3) + 1);
      s32 before = p;
      p += w;
      s32 sx = x - 128;
      if (sx + w > 0 && sx < aw && !masked) {
        s32 cells = w >> 3;
        if (p > budget) cells = (budget - before) >> 3;
        u32 pat = e->pattern, row = e->row;
        u32 base_i = ((row & 0x18) >> 1) | ((e->extra & 0x0F) << 4) | ((pat & 0x1800) >> 3);
        u32 attr = (pat >> 9) & 0x70;
        u8 *dst = buf + sx;
        if (STE && cells > 0) {
          const s32 end = sx + 8 * cells;
          if (sx < lo) lo = sx;
          if (end > hi) hi = end;
          const u32 c0 = sx < 0 ? 0 : (u32)sx >> 4, c1 = (u32)((end < aw ? end : aw) + 15) >> 4;
          cols |= ((1u << (c1 - c0)) - 1) << c0;
        }
        if (plain ? sprite_cells_plain<STE, IM2>(dst, pat, row, base_i, attr, cells)
                  : sprite_cells<STE, IM2, false>(dst, pat, row, base_i, attr, cells))
          status |= VDP_STATUS_COLLISION;
      }
      if (p >= budget) {
        spr_ovr = (p >= aw) ? 1 : 0;
        ended = true;
        break;
      }
    }
    if (!ended) spr_ovr = 0;
  }

  if (STE) {
    u8 *b0 = &linebuf[0][0x20];
    // a covered line drawn as the merge leaves it where no sprite drew
    const bool post = RENDER_COVER_POST && ste_line_post;
    if (RENDER_COVER_POST) ste_line_post = false;
    VANTREL_ASSERT(!post || (!plain && !IM2));
    if (plain) {
      const u8 *m = lut[LUT_BG_OBJ_STE];
      for (int x = 0; x < aw; x++) b0[x] = m[((u32)b0[x] << 8) | buf[x]];
      memset(ste_obj_line, 0, aw + 64); // all 0 again for the other way
    } else {
      // the span rounded out to sixteen pixels (its columns on a 32-bit
      // CPU), kept in the line; the parts beside the line cleared after
#if defined(__SSE2__)
      s32 x0 = lo < 0 ? 0 : (lo & ~15), x1 = hi > aw - 15 ? aw : ((hi + 15) & ~15);
      if (x0 > x1) x0 = x1;
      ste_merge_line(b0, buf, aw, x0, x1);
      (void)cols;
      (void)post;
#else
      (post ? ste_merge_columns_post : ste_merge_columns)(b0, buf, aw, cols);
#endif
      if (lo < 0) memset(buf + lo, 0, (size_t)-lo);
      if (hi > aw) memset(buf + aw, 0, (size_t)(hi - aw));
    }
  }
}

// Without shadow/highlight a line without sprites only clears the flag of
// sprite pixels running out.
void render_obj_m5(int list) {
  if (object_count[list & 1])
    render_obj_m5_t<false, false>(list);
  else
    spr_ovr = 0;
}
void render_obj_m5_ste(int list) { render_obj_m5_t<true, false>(list); }
void render_obj_m5_im2(int list) {
  if (object_count[list & 1])
    render_obj_m5_t<false, true>(list);
  else
    spr_ovr = 0;
}
void render_obj_m5_im2_ste(int list) { render_obj_m5_t<true, true>(list); }

// Line renderer: pattern cache, backgrounds, sprites, palette and output.
#pragma once
#include "core/shared.h"
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Layer-merge tables, indexed by (existing byte << 8) | new byte.
enum { LUT_BG = 0, LUT_BG_OBJ = 1, LUT_BG_STE = 2, LUT_OBJ_STE = 3, LUT_BG_OBJ_STE = 4, LUT_BG_OBJ_M4 = 5 };

struct sprite_line_entry {
  u16 row;
  u16 x;
  u16 pattern;
  u16 extra;
};

struct window_span {
  u8 left;
  u8 right;
  u8 enable;
};

extern u8 linebuf[2][0x200];
extern u16 pixel[0x100];
// Counts every change to pixel[]: the output keeps converted rows by it.
// Whatever writes pixel[] calls pixel_changed() after (the kept rows check
// it in the checked builds).
extern u32 pixel_generation;
// Rows copied from the row above, whose indices and palette they share.
extern u32 last_row_copies;
void remap_memo_clear(void);
// After a state load has set the palette: the colours' generation goes back
// to the one before the load where the colours are the same.
void render_load_done(void);
// Whatever else draws into the frame buffer (a crosshair, a clear) calls
// frame_buffer_touched() after, so kept rows are written again.
void frame_buffer_touched(void);
extern u32 frame_buffer_stamp; // the count of such writes
// The kept rows' copy of n bytes: plain, and with SSE2 where the target has it.
void copy_row_plain(void *dst, const void *src, int n);
#if defined(__SSE2__)
#define RENDER_HAVE_SSE2 1
void copy_row_sse2(void *dst, const void *src, int n);
#endif
static inline void copy_row(void *dst, const void *src, int n) {
#if defined(RENDER_HAVE_SSE2)
  copy_row_sse2(dst, src, n);
#else
  copy_row_plain(dst, src, n);
#endif
}
// The conversion of w line-buffer indices to colours through pixel[]:
// plain, and with SSE2 where the target has it.
void remap_run_plain(u16 *dst, const u8 *s, int w);
#if defined(RENDER_HAVE_SSE2)
void remap_run_sse2(u16 *dst, const u8 *s, int w);
#endif
static inline void remap_run(u16 *dst, const u8 *s, int w) {
#if defined(RENDER_HAVE_SSE2)
  remap_run_sse2(dst, s, w);
#else
  remap_run_plain(dst, s, w);
#endif
}
typedef void (*remap_fn)(u16 *dst, const u8 *s, int w);
// A row moved from a kept row (indices ki, colours ko: s[x] = ki[x + d]
// where the picture scrolled by d), sixteen pixels at a time: groups the kept
// row holds moved copy their colours, the others are converted by run; the
// kept row takes in the new one. shown: dst already shows ko. ko null: dst
// shows the kept colours and is moved in place (no colours kept). Returns
// the groups converted. Plain (words), and with SSE2 where the target has it.
int remap_moved_plain(u16 *dst, u8 *ki, u16 *ko, const u8 *s, int w, int d, bool shown, remap_fn run);
#if defined(RENDER_HAVE_SSE2)
int remap_moved_sse2(u16 *dst, u8 *ki, u16 *ko, const u8 *s, int w, int d, bool shown, remap_fn run);
#endif
static inline int remap_moved(u16 *dst, u8 *ki, u16 *ko, const u8 *s, int w, int d, bool shown, remap_fn run) {
#if defined(RENDER_HAVE_SSE2)
  return remap_moved_sse2(dst, ki, ko, s, w, d, shown, run);
#else
  return remap_moved_plain(dst, ki, ko, s, w, d, shown, run);
#endif
}
// Rows made so.
extern u32 remap_moved_rows;
// The 8-bit modes' conversion two bytes at a time through a table of colour
// pairs, which follows pixel[] where its indices and their |0x20, |0x80 and
// |0xA0 forms share colours: ready tells (patching the table) whether it may
// be used for the current pixel[]; forget drops it with the kept rows.
bool remap_pairs_ready(void);
void remap_pairs_forget(void);
void remap_run_pairs(u16 *dst, const u8 *s, int w);
// Mode 5's: a table of pairs over the classes 0x00-0x7F of pixel[] (the low
// six bits where every index's shadow and normal forms share their colour),
// the sprite and highlight bytes looked up one by one.
bool remap_m5_pairs_ready(void);
void remap_m5_pairs_forget(void);
void remap_run_m5_pairs(u16 *dst, const u8 *s, int w);
// A kept plane line not copied to line buffer 0 yet: n bytes from src go to
// linebuf[0] + 0x20 + lo. Whatever reads or writes buffer 0 settles it
// first; a kept line of the same span that follows takes its place.
// The backdrop fills over it wait with it (kept_fills: bit 0 the left
// column, bits 1 up the border width on each side).
// What every line reads to find it unchanged, in one record (one base to
// reach it: on a PIC target each global apart costs a load of its address).
struct line_path_record {
  const u8 *kept_src;
  s32 kept_lo, kept_n;
  u32 kept_fills;
  // The kept plane line that line buffer 0 now holds, as the Mode 5 planes
  // leave it (a number no other kept drawing had); 0: drawn some other way.
  u32 plane_serial;
  // Lines taken from the planes' kept lines; rows taken from the kept rows.
  u32 plane_memo_hits, remap_memo_hits;
  // Rows output from a kept plane line without comparing their bytes, and
  // lines whose sprite walk was skipped (no sprite of the table covers them).
  u32 kept_line_outputs, sprite_walks_skipped;
};
extern line_path_record line_path;
// Lines taken again as a kept line was last taken (see line_replays_drop).
extern u32 lines_replayed;
// A line whose plane line and row were both kept (no sprite on it) goes
// the same way again without its tests while the serials it was found
// under stand and nothing else it follows from moved: whatever may change
// that unseen by them (a register written with another value, the
// renderers chosen again, a kept result dropped, a reset or a load) drops
// every such line; a line taken another way, or its row written, drops
// that line's.
extern u32 line_replay_epoch;
void line_replays_wrapped(void);
static inline void line_replays_drop(void) {
  if (++line_replay_epoch == 0) line_replays_wrapped();
}
void line_fills_apply(u32 fills);
static inline void line_settle(void) {
  if (line_path.kept_src) {
    copy_row(&linebuf[0][0x20 + line_path.kept_lo], line_path.kept_src, line_path.kept_n);
    line_path.kept_src = nullptr;
    if (line_path.kept_fills) line_fills_apply(line_path.kept_fills);
  }
}
// Before a drawing that writes bytes [lo, lo + n) of the line: a kept line
// inside them is dropped instead of copied.
static inline void line_settle_outside(s32 lo, s32 n) {
  if (line_path.kept_src && !line_path.kept_fills && line_path.kept_lo >= lo &&
      line_path.kept_lo + line_path.kept_n <= lo + n)
    line_path.kept_src = nullptr;
  line_settle();
}
static inline void line_defer(const u8 *src, s32 lo, s32 n) {
  VANTREL_ASSERT(src && lo >= -0x20 && n >= 0 && 0x20 + lo + n <= (s32)sizeof(linebuf[0]));
  if (line_path.kept_src && (lo != line_path.kept_lo || n != line_path.kept_n)) line_settle();
  line_path.kept_src = src;
  line_path.kept_lo = lo;
  line_path.kept_n = n;
  line_path.kept_fills = 0;
}
static inline void pixel_changed(void) {
  if (++pixel_generation == 0) remap_memo_clear();
}
extern u16 pixel_lut[3][0x200];
extern u16 pixel_lut_m4[0x40];
// Constant tables: plane/sprite merge by kind (index a << 8 | b), the
// bit-plane spread of two plane bytes, sprite cell order by flip and size.
struct render_table_set {
  u8 lut[6][0x10000];
  u32 bp_lut[0x10000];
  u8 name_lut[0x400];
  constexpr render_table_set();
};
extern const render_table_set render_tables;
static constexpr const u8 (&lut)[6][0x10000] = render_tables.lut;
static constexpr const u32 (&bp_lut)[0x10000] = render_tables.bp_lut;
static constexpr const u8 (&name_lut)[0x400] = render_tables.name_lut;
extern u8 bg_pattern_cache[0x80000];
// Which cached rows repeat, by name bits 0-10 and 12 (pattern, upside down;
// a row flipped across repeats where it does upright): bit t set where row
// t + 1 of the cell as shown is row t again. Whatever changes a
// pattern's cached rows clears its repeats and marks them to be worked out
// again (pattern_repeat_known, once asked for).
extern u8 pattern_row_repeat[0x1800];
extern u32 pattern_repeat_stale[0x800 / 32];
void pattern_repeat_take(u32 n);
static inline void pattern_repeat_known(u32 n) {
  if (pattern_repeat_stale[n >> 5] >> (n & 31) & 1) pattern_repeat_take(n);
}
static inline u32 pattern_repeats(u32 name) { return pattern_row_repeat[name & 0x17FF]; }
static inline void pattern_repeat_drop(u32 n) {
  pattern_row_repeat[n] = pattern_row_repeat[n | 0x1000] = 0;
  pattern_repeat_stale[n >> 5] |= 1u << (n & 31);
}
// The pattern cache's changes, by block of 64 patterns: the clock of the
// last update of any pattern in the block. A kept plane line stays good while
// no block its names use has moved past the clock it was kept at.
extern u32 pattern_clock;
extern u32 pattern_block_clock[32];
// Lines whose plane B a front opaque over them left undrawn.
extern u32 front_cover_lines;
// Of their kept lines, those moved by a new scroll of plane A.
extern u32 front_cover_moves;
void plane_memo_clear(void);
// Every write that may change what the Mode 5 planes' kept lines are keyed
// by (a register, VSRAM, the picture width, a reset or a state load) marks
// their set-up to be worked out again.
extern u32 *const plane_setup_live;
static inline void plane_setup_touch(void) { *plane_setup_live = ~0u; }
// Lines that repeated the kept line above them (the same rows of the same
// names, where those rows repeat), taken without drawing.
extern u32 line_repeats;
void m4_memo_clear(void);
// One tick for each cache update, before its patterns are marked.
static inline u32 pattern_tick(void) {
  if (++pattern_clock == 0) plane_memo_clear();
  return pattern_clock;
}
static inline void pattern_block_changed(u32 n, u32 clock) { pattern_block_clock[(n >> 6) & 31] = clock; }
static inline bool pattern_blocks_kept(u32 blocks, u32 stamp) {
  if (stamp == pattern_clock) return true; // no update since
  for (; blocks; blocks &= blocks - 1)
    if (pattern_block_clock[__builtin_ctz(blocks)] > stamp) return false;
  return true;
}
// A kept line that keeps missing (a scrolling picture) is stored again only
// every eighth miss: any stored line stays a right answer for its key, so
// this only costs hits, and only until the picture stands still.
static inline bool memo_store_due(u32 &misses) { return (misses++ & 7) == 0; }
extern const u16 tms_palette[16];
extern const u8 tms_crom[16];
extern const u64 atex_table[8];

extern sprite_line_entry obj_info[2][80];
extern u8 object_count[2];
extern u8 spr_ovr;
extern u8 spr_fifth;
// The overflow flag the list build left waiting enters the status as the
// line is drawn; in the TMS9918 modes with the fifth sprite's number.
void sprite_overflow_take(void);
extern u16 spr_col;
extern window_span clip[2];

// The word the portable paths work in: 64 bits where the target's registers
// hold them, 32 on a 32-bit CPU (the handheld), where 64-bit work takes two
// registers and its multiplies a call.
#if UINTPTR_MAX > 0xFFFFFFFFu
typedef u64 swar_word;
#else
typedef u32 swar_word;
#endif

// A word from or to any byte address: a direct unaligned load or store
// (memcpy of a word goes through the stack on some 32-bit targets).
template <typename W> static inline W swar_load(const u8 *p) {
  typedef W __attribute__((aligned(1), may_alias)) unaligned_w;
  return *(const unaligned_w *)p;
}
template <typename W> static inline void swar_store(u8 *p, W v) {
  typedef W __attribute__((aligned(1), may_alias)) unaligned_w;
  *(unaligned_w *)p = v;
}

// Copies one 8-pixel pattern-cache row (8-byte aligned) to the line buffer,
// adding the palette and priority bits of attr (an atex_table entry, the
// same byte eight times) to every pixel.
static inline void put_cell_row(u8 *dst, const u8 *src, u64 attr) {
#if UINTPTR_MAX > 0xFFFFFFFFu
  u64 p;
  memcpy(&p, src, 8);
  p |= attr;
  memcpy(dst, &p, 8);
#else
  typedef u32 __attribute__((may_alias)) aligned_u32;
  const u32 a = (u32)attr;
  swar_store<u32>(dst, ((const aligned_u32 *)src)[0] | a);
  swar_store<u32>(dst + 4, ((const aligned_u32 *)src)[1] | a);
#endif
}

// Bytes holding only bit B spread to 0xFF: one multiply where the word fits
// a register, (x << (8 - B)) - (x >> B) where a multiply of it is a call.
template <int B, typename W> static inline W swar_spread(W x) {
  if (sizeof(W) <= sizeof(uintptr_t)) return (W)((x >> B) * 0xFF);
  return (W)((x << (8 - B)) - (x >> B));
}

// Byte masks of a word of pixels at once: 0xFF where the colour (low four
// bits) is not 0, and where bit 6 (priority) is set.
template <typename W> static inline W swar_opaque_w(W v) {
  const W low = (W)0x0F0F0F0F0F0F0F0Full, b4 = (W)0x1010101010101010ull;
  return swar_spread<4, W>(((v & low) + low) & b4);
}
template <typename W> static inline W swar_priority_w(W v) { return swar_spread<6, W>(v & (W)0x4040404040404040ull); }
static inline u64 swar_opaque(u64 v) { return swar_opaque_w<u64>(v); }
static inline u64 swar_priority(u64 v) { return swar_priority_w<u64>(v); }

// The plane merge of one word of pixels, none with bit 7 set (the tables'
// own rule, worked out on the whole word).
template <bool STE, typename W> static inline W merge_planes_word(W a, W b) {
  const W b6 = (W)0x4040404040404040ull;
  const W bo = swar_opaque_w<W>(b);
  if (!((a | b) & b6)) {
    // no priority pixel: b where opaque, else a where opaque; b opaque
    // throughout or not at all takes fewer steps
    if (bo == (W) ~(W)0) return b;
    const W ac = a & swar_opaque_w<W>(a);
    if (!bo) return ac;
    return ac ^ ((ac ^ b) & bo);
  }
  // flags in bit 4 of each byte, from the constants of bo: a opaque, and a
  // opaque with priority (bit 6) over b without it; spread to bytes once
  const W low = (W)0x0F0F0F0F0F0F0F0Full, b4 = (W)0x1010101010101010ull;
  const W ao4 = ((a & low) + low) & b4;
  const W over4 = ao4 & (((a ^ b) & a) >> 2);
  const W sel_b = bo ^ (bo & swar_spread<4, W>(over4));
  const W ac = a & swar_spread<4, W>(ao4);
  W r = ac ^ ((ac ^ b) & sel_b);
  if (STE) r |= (W)(((a | b) & b6) << 1);
  return r;
}

// The plane merge of words of W from x on, two words a step (one test of
// bit 7 for both), words where no byte has bit 7 set by merge_planes_word,
// the others through the table; returns where it stopped (fewer than one
// word left). Where both lines are word-aligned (line buffers are) the
// loads and stores are plain ones: a 32-bit CPU without unaligned access
// takes two instructions for each other one. DRAWN: the lines as the planes
// draw them, no byte with bit 7 (none tested for).
template <bool STE, typename W, bool ALIGNED, bool DRAWN = false>
static inline int merge_planes_run(u8 *dst, const u8 *src, int x, int n) {
  typedef W __attribute__((aligned(ALIGNED ? sizeof(W) : 1), may_alias)) word;
  const u8 *table = lut[STE ? LUT_BG_STE : LUT_BG];
  const W b7 = (W)0x8080808080808080ull;
  const int ws = (int)sizeof(W);
  for (; x + 2 * ws <= n; x += 2 * ws) {
    word *d = (word *)(dst + x);
    const word *s = (const word *)(src + x);
    W a0 = d[0], b0 = s[0], a1 = d[1], b1 = s[1];
    VANTREL_ASSERT(!DRAWN || !((a0 | b0 | a1 | b1) & b7));
    if (DRAWN) {
      // no priority and b opaque throughout both words (bit 4 of each sum
      // is a pixel's colour not 0): b as it is
      const W low = (W)0x0F0F0F0F0F0F0F0Full, b4 = (W)0x1010101010101010ull, b6 = (W)0x4040404040404040ull;
      const W both = ((b0 & low) + low) & ((b1 & low) + low);
      // (laid out as the straight path: a covering front plane keeps taking it)
      if (__builtin_expect(!((a0 | b0 | a1 | b1) & b6) && (both & b4) == b4, 1)) {
        d[0] = b0;
        d[1] = b1;
        continue;
      }
    }
    if (!DRAWN && ((a0 | b0 | a1 | b1) & b7)) {
      for (int k = 0; k < 2 * ws; k++) dst[x + k] = table[((u32)dst[x + k] << 8) | src[x + k]];
      continue;
    }
    d[0] = merge_planes_word<STE, W>(a0, b0);
    d[1] = merge_planes_word<STE, W>(a1, b1);
  }
  for (; x + ws <= n; x += ws) {
    word *d = (word *)(dst + x);
    W a = d[0], b = *(const word *)(src + x);
    VANTREL_ASSERT(!DRAWN || !((a | b) & b7));
    if (!DRAWN && ((a | b) & b7)) {
      for (int k = 0; k < ws; k++) dst[x + k] = table[((u32)dst[x + k] << 8) | src[x + k]];
      continue;
    }
    d[0] = merge_planes_word<STE, W>(a, b);
  }
  return x;
}
template <bool STE, typename W, bool DRAWN = false>
static inline int merge_planes_words(u8 *dst, const u8 *src, int x, int n) {
  if (!(((uintptr_t)(dst + x) | (uintptr_t)(src + x)) & (sizeof(W) - 1)))
    return merge_planes_run<STE, W, true, DRAWN>(dst, src, x, n);
  return merge_planes_run<STE, W, false, DRAWN>(dst, src, x, n);
}

// One 8-pixel sprite cell row (pattern-cache bytes, colours 0-15, 8-byte
// aligned) drawn into the line at dst with the sprite's palette and priority
// bits attr (0x00-0x70): LUT_OBJ_STE into the shadow/highlight sprite line
// with STE, LUT_BG_OBJ over the planes without. Words where no pixel has
// bit 7 (no sprite pixel drawn there yet; with STE, words of 0s) take the
// tables' rule on whole words, the others go through the table. Returns
// whether a pixel fell on one already drawn (a collision).
template <bool STE, typename W> static inline bool sprite_row_words(u8 *dst, const u8 *src, u32 attr) {
  const u8 *t = lut[STE ? LUT_OBJ_STE : LUT_BG_OBJ];
  const W b7 = (W)0x8080808080808080ull, low6 = (W)0x3F3F3F3F3F3F3F3Full, ones = (W)0x0101010101010101ull;
  const W aw = (W)(ones * (attr | 0x80));
  typedef W __attribute__((may_alias)) aligned_w;
  bool hit = false;
#pragma GCC unroll 2
  for (int x = 0; x < 8; x += (int)sizeof(W)) {
    const W c = ((const aligned_w *)src)[x / sizeof(W)];
    if (!c) continue;
    const W d = swar_load<W>(dst + x);
    // the shadow/highlight sprite line holds only 0s beside sprite pixels:
    // a word not 0 goes through the table
    if (STE ? d != 0 : (d & b7) != 0) {
      for (int k = 0; k < (int)sizeof(W); k++) {
        const u32 v = src[x + k];
        if (v) {
          const u32 e = dst[x + k];
          dst[x + k] = t[(e << 8) | v | attr];
          hit |= (e & 0x80) != 0;
        }
      }
      continue;
    }
    if (STE) {
      // over 0s: the sprite's bits on its opaque pixels (colours are 0-15,
      // so the carry into bit 4 alone marks them)
      const W m = (c + (W)0x0F0F0F0F0F0F0F0Full) & (W)0x1010101010101010ull;
      swar_store<W>(dst + x, c | (aw & ((m << 4) - m)));
      continue;
    }
    // flags in bit 4 of each byte, spread once: the sprite pixel opaque (its
    // colour 0-15 alone), and an opaque priority plane pixel, which stays
    // over a sprite without priority
    const W low = (W)0x0F0F0F0F0F0F0F0Full, b4 = (W)0x1010101010101010ull;
    const W cm = swar_spread<4, W>((c + low) & b4);
    const W keep = (attr & 0x40) ? (W)0 : swar_spread<4, W>(((d & low) + low) & (d >> 2) & b4);
    const W s = c | aw, r = ((s ^ ((s ^ d) & keep)) & low6) | b7;
    swar_store<W>(dst + x, d ^ ((d ^ r) & cm));
  }
  return hit;
}

// One Mode 4 sprite row of eight pixels (pattern-cache bytes, 8-byte
// aligned) merged into the line at dst by LUT_BG_OBJ_M4's rule, a word of W
// at a time: drawn where the sprite pixel is opaque and no sprite pixel is
// there yet, over the plane pixel unless that one has priority and a colour.
// Returns the first pixel that fell on a sprite pixel (a collision), or -1.
// m4_sprite_word: one word of it (c: pattern-cache colours, 0-15), hit the
// bytes (bit 7) that fell on a sprite pixel.
// Its constants are arguments, for a caller that keeps them in registers.
template <typename W> struct m4_sprite_k {
  W k80 = (W)0x8080808080808080ull, k7f = (W)0x7F7F7F7F7F7F7F7Full, k0f = (W)0x0F0F0F0F0F0F0F0Full,
    k90 = (W)0x9090909090909090ull;
};

template <typename W> static inline W m4_sprite_word(W a, W c, W &hit, const m4_sprite_k<W> &k) {
  // flags in bit 7 of each byte: a sprite colour, a line colour, a line
  // pixel with priority (bit 5)
  const W k80 = k.k80, k7f = k.k7f, k0f = k.k0f, k90 = k.k90;
  const W o7 = (c + k7f) & k80;
  hit = o7 & a;
  const W put7 = o7 ^ hit;
  const W pri7 = ((a & k0f) + k7f) & (a << 2) & put7, np7 = put7 ^ pri7;
  // priority over an opaque line pixel: bit 7 set, bit 6 cleared
  const W dpri = pri7 | (((a << 1) & pri7) >> 1);
  // else the sprite's colour, palette 1
  const W np = np7 | (np7 - (np7 >> 7));
  return a ^ dpri ^ ((a ^ (c | k90)) & np);
}

template <typename W> static inline int m4_sprite_row(u8 *dst, const u8 *src, const m4_sprite_k<W> &k) {
  typedef W __attribute__((may_alias)) aligned_w;
  int first = -1;
#pragma GCC unroll 2
  for (int x = 0; x < 8; x += (int)sizeof(W)) {
    const W c = ((const aligned_w *)src)[x / sizeof(W)];
    if (!c) continue;
    W hit;
    swar_store<W>(dst + x, m4_sprite_word<W>(swar_load<W>(dst + x), c, hit, k));
    if (hit && first < 0) {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      first = x + (sizeof(W) == 8 ? __builtin_clzll((u64)hit) : __builtin_clz((u32)hit)) / 8;
#else
      first = x + (sizeof(W) == 8 ? __builtin_ctzll((u64)hit) : __builtin_ctz((u32)hit)) / 8;
#endif
    }
  }
  return first;
}
template <typename W> static inline int m4_sprite_row(u8 *dst, const u8 *src) {
  return m4_sprite_row<W>(dst, src, m4_sprite_k<W>());
}

// The plane merge (LUT_BG, or LUT_BG_STE with STE) of line b into line a,
// sixteen pixels a step with SSE2, a word of them otherwise (DRAWN: lines
// without bit 7, as the planes draw them).
template <bool STE, bool DRAWN = false> static inline void merge_planes_t(u8 *dst, const u8 *src, int n) {
  const u8 *table = lut[STE ? LUT_BG_STE : LUT_BG];
  int x = 0;
#if defined(__SSE2__)
  // sixteen at a time, the same rule on byte lanes
  const __m128i low = _mm_set1_epi8(0x0F), pri = _mm_set1_epi8(0x40), zero = _mm_setzero_si128();
  for (; x + 16 <= n; x += 16) {
    __m128i a = _mm_loadu_si128((const __m128i *)(dst + x));
    __m128i b = _mm_loadu_si128((const __m128i *)(src + x));
    if (_mm_movemask_epi8(_mm_or_si128(a, b))) break;         // bit 7 somewhere: the words below
    __m128i at = _mm_cmpeq_epi8(_mm_and_si128(a, low), zero); // a transparent
    __m128i bt = _mm_cmpeq_epi8(_mm_and_si128(b, low), zero);
    // an opaque priority a over a low b; b loses there and where transparent
    __m128i a_over = _mm_andnot_si128(at, _mm_cmpeq_epi8(_mm_and_si128(_mm_andnot_si128(b, a), pri), pri));
    __m128i b_loses = _mm_or_si128(bt, a_over);
    __m128i r = _mm_or_si128(_mm_andnot_si128(b_loses, b), _mm_and_si128(_mm_andnot_si128(at, a), b_loses));
    if (STE)
      r = _mm_or_si128(r, _mm_add_epi8(_mm_and_si128(_mm_or_si128(a, b), pri), _mm_and_si128(_mm_or_si128(a, b), pri)));
    _mm_storeu_si128((__m128i *)(dst + x), r);
  }
#endif
  x = merge_planes_words<STE, swar_word, DRAWN>(dst, src, x, n);
  for (; x < n; x++) dst[x] = table[((u32)dst[x] << 8) | src[x]];
}
static inline void merge_planes(u8 *dst, const u8 *src, bool ste, int n) {
  if (ste)
    merge_planes_t<true>(dst, src, n);
  else
    merge_planes_t<false>(dst, src, n);
}
// The same for the two planes' lines as drawn (pattern-cache bytes with the
// palette and priority bits: no bit 7).
static inline void merge_drawn_planes(u8 *dst, const u8 *src, bool ste, int n) {
  if (ste)
    merge_planes_t<true, true>(dst, src, n);
  else
    merge_planes_t<false, true>(dst, src, n);
}

// The plane merge of a line with one plane of 0s (either way round, the
// tables give the same) in place: colour 0 drops its palette and priority,
// and with STE a priority pixel sets bit 7.
template <bool STE, typename W> static inline void merge_over_blank_t(u8 *line, int n) {
  const u8 *table = lut[STE ? LUT_BG_STE : LUT_BG];
  const W b7 = (W)0x8080808080808080ull, b6 = (W)0x4040404040404040ull;
  int x = 0;
  for (; x + (int)sizeof(W) <= n; x += sizeof(W)) {
    W v = swar_load<W>(line + x);
    if (v & b7) {
      for (int k = 0; k < (int)sizeof(W); k++) line[x + k] = table[line[x + k]];
      continue;
    }
    W r = v & swar_opaque_w<W>(v);
    if (STE) r |= (W)((v & b6) << 1);
    swar_store<W>(line + x, r);
  }
  for (; x < n; x++) line[x] = table[line[x]];
}
static inline void merge_over_blank(u8 *line, bool ste, int n) {
  if (ste)
    merge_over_blank_t<true, swar_word>(line, n);
  else
    merge_over_blank_t<false, swar_word>(line, n);
}

// LUT_BG_OBJ_STE with no sprite pixel (the new byte 0), a word at a time:
// the low six bits kept, bit 7 moved to bit 6, the palette dropped where the
// colour is 0.
template <typename W> static inline W ste_no_sprite_w(W a) {
  W r = (a & (W)0x3F3F3F3F3F3F3F3Full) | ((a >> 1) & (W)0x4040404040404040ull);
  return r & (swar_opaque_w<W>(a) | (W)0xC0C0C0C0C0C0C0C0ull);
}
static inline u64 ste_no_sprite(u64 a) { return ste_no_sprite_w<u64>(a); }

#if defined(__SSE2__)
// LUT_BG_OBJ_STE on sixteen plane bytes a and sprite-line bytes b. A sprite
// pixel over the planes (not under an opaque priority plane pixel while it
// has none) shows its colour, at normal intensity where it or the planes
// have priority; colour 14 of palettes 0-2 always shows normal; in palette
// 3, colour 14 lights the planes one step (shadow to normal, normal to
// highlight) and colour 15 shadows them. The planes alone are shadowed where
// neither has priority.
static inline __m128i ste_sprite_sse2(__m128i a, __m128i b) {
  const __m128i zero = _mm_setzero_si128(), low4 = _mm_set1_epi8(0x0F), low6 = _mm_set1_epi8(0x3F);
  const __m128i b6 = _mm_set1_epi8(0x40), b7 = _mm_set1_epi8((char)0x80);
  const __m128i at = _mm_cmpeq_epi8(_mm_and_si128(a, low4), zero);
  const __m128i bt = _mm_cmpeq_epi8(_mm_and_si128(b, low4), zero);
  // an opaque priority plane pixel over a sprite pixel without priority
  const __m128i keep = _mm_andnot_si128(at, _mm_cmpeq_epi8(_mm_and_si128(_mm_andnot_si128(b, a), b6), b6));
  const __m128i win = _mm_andnot_si128(_mm_or_si128(bt, keep), _mm_cmpeq_epi8(zero, zero));
  const __m128i cb = _mm_and_si128(b, low6);
  const __m128i op15 = _mm_cmpeq_epi8(cb, low6), op14 = _mm_cmpeq_epi8(cb, _mm_set1_epi8(0x3E));
  const __m128i c14 = _mm_andnot_si128(op14, _mm_cmpeq_epi8(_mm_and_si128(b, low4), _mm_set1_epi8(0x0E)));
  const __m128i shade = _mm_and_si128(_mm_srli_epi16(a, 1), b6);
  const __m128i step = _mm_or_si128(_mm_and_si128(a, b7), _mm_xor_si128(shade, b6));
  __m128i from_a = _mm_andnot_si128(at, _mm_and_si128(a, low6));
  from_a = _mm_or_si128(from_a, _mm_andnot_si128(win, shade));
  from_a = _mm_or_si128(from_a, _mm_and_si128(_mm_and_si128(win, op14), step));
  const __m128i from_b = _mm_or_si128(cb, _mm_and_si128(_mm_or_si128(_mm_or_si128(b, shade), c14), b6));
  const __m128i use_b = _mm_andnot_si128(_mm_or_si128(op14, op15), win);
  return _mm_or_si128(_mm_and_si128(use_b, from_b), _mm_andnot_si128(use_b, from_a));
}
#endif

// LUT_BG_OBJ_STE without a sprite pixel on a plane byte the shadow/highlight
// plane merge left (LUT_BG_STE: colour 0 leaves bits 0-5 clear, bit 6 only
// with bit 7): the low six bits kept, bit 7 (a plane with priority) moved to
// bit 6; a byte without bit 7 stays as it is.
template <typename W> static inline W ste_planes_w(W a) {
  const W r = (a & (W)0x3F3F3F3F3F3F3F3Full) | ((a >> 1) & (W)0x4040404040404040ull);
  VANTREL_ASSERT(r == ste_no_sprite_w<W>(a));
  return r;
}

// A word of line buffer bytes at p (aligned to it where it fits a register).
template <typename W> static inline W ste_load(const u8 *p) {
  typedef W __attribute__((may_alias)) aligned_w;
  if (sizeof(W) <= sizeof(u32)) return *(const aligned_w *)p;
  return swar_load<W>(p);
}
template <typename W> static inline void ste_store(u8 *p, W v) {
  typedef W __attribute__((may_alias)) aligned_w;
  if (sizeof(W) <= sizeof(u32))
    *(aligned_w *)p = v;
  else
    swar_store<W>(p, v);
}

// One word of that merge: b the sprite line's word at o.
template <typename W> static inline void ste_merge_word(u8 *d, u8 *o, W b, const u8 *t) {
  if (!b) {
    const W a = ste_load<W>(d);
    if (a & (W)0x8080808080808080ull) ste_store<W>(d, ste_planes_w<W>(a));
    return;
  }
#pragma GCC unroll 8
  for (int k = 0; k < (int)sizeof(W); k++) d[k] = t[((u32)d[k] << 8) | o[k]];
  ste_store<W>(o, (W)0);
}

// The shadow/highlight sprite line obj (kept all 0 between lines) merged
// into the planes in dst (as the plane merge left them) over [x, n),
// clearing obj as it goes: sixteen bytes a step with SSE2; otherwise a word
// of them (dst + x and obj + x aligned to 4), words without a sprite pixel
// the cheap way, the others through the table (a 32-bit CPU takes fewer
// steps for four table bytes than for the rule on a word). Without OBJ a
// span no sprite drew on, obj not read. Returns where it stopped (less than
// a word left).
template <bool OBJ, typename W> static inline int ste_merge_words(u8 *dst, u8 *obj, int x, int n) {
  const u8 *t = lut[LUT_BG_OBJ_STE];
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; x + 16 <= n; x += 16) {
    const __m128i a = _mm_loadu_si128((const __m128i *)(dst + x));
    const __m128i b = OBJ ? _mm_loadu_si128((const __m128i *)(obj + x)) : zero;
    if (!OBJ || _mm_movemask_epi8(_mm_cmpeq_epi8(b, zero)) == 0xFFFF) {
      if (!_mm_movemask_epi8(a)) continue; // no plane with priority: left as it is
      const __m128i r =
          _mm_or_si128(_mm_and_si128(a, _mm_set1_epi8(0x3F)), _mm_and_si128(_mm_srli_epi16(a, 1), _mm_set1_epi8(0x40)));
      VANTREL_ASSERT(_mm_movemask_epi8(_mm_cmpeq_epi8(r, ste_sprite_sse2(a, zero))) == 0xFFFF);
      _mm_storeu_si128((__m128i *)(dst + x), r);
      continue;
    }
    _mm_storeu_si128((__m128i *)(dst + x), ste_sprite_sse2(a, b));
    _mm_storeu_si128((__m128i *)(obj + x), zero);
  }
#endif
  if (x + (int)sizeof(W) > n) return x;
  VANTREL_ASSERT(!(((uintptr_t)(dst + x) | (uintptr_t)(obj + x)) & 3));
  // stepped by pointer to the last whole word; on a 32-bit CPU two words a
  // step (one test of each line for both)
  const int end = x + (n - x) / (int)sizeof(W) * (int)sizeof(W);
  const int pairs = sizeof(W) == 4 ? (end - x) / (2 * (int)sizeof(W)) : 0;
  u8 *o = obj + x, *d = dst + x;
  for (u8 *e = d + pairs * 2 * (int)sizeof(W); d != e; d += 2 * sizeof(W), o += 2 * sizeof(W)) {
    const W b0 = OBJ ? ste_load<W>(o) : (W)0, b1 = OBJ ? ste_load<W>(o + sizeof(W)) : (W)0;
    if (!(b0 | b1)) {
      const W a0 = ste_load<W>(d), a1 = ste_load<W>(d + sizeof(W));
      // no plane with priority (bit 7, which bit 6 comes with): left as
      // they are (a word without it comes out of ste_planes_w the same)
      if ((a0 | a1) & (W)0x8080808080808080ull) {
        ste_store<W>(d, ste_planes_w<W>(a0));
        ste_store<W>(d + sizeof(W), ste_planes_w<W>(a1));
      }
      continue;
    }
    ste_merge_word<W>(d, o, b0, t);
    ste_merge_word<W>(d + sizeof(W), o + sizeof(W), b1, t);
  }
  for (; d != dst + end; d += sizeof(W), o += sizeof(W)) ste_merge_word<W>(d, o, OBJ ? ste_load<W>(o) : (W)0, t);
  return end;
}

void render_init(void);
void render_reset(void);
void render_line(int line);
// render_line without the Mode 5 kept lines' replay: the 8-bit consoles'
// frame (their VDP has no Mode 5).
void render_line_full(int line);
void blank_line(int line, int offset, int width);
// The sprites of a line that is not drawn (a border line of a picture shown
// without its border), over the backdrop: they leave only their flags.
void render_obj_unseen(int list);
// A line of a frame the host does not show: only the sprite pass, for the
// status flags and the next line's sprites it leaves.
void render_line_unseen(int line);
void remap_line(int line);
void color_update_m4(int index, unsigned int data);
void color_update_m5(int index, unsigned int data);
void window_clip(unsigned int data, unsigned int h40);
void update_bg_pattern_cache_m4(int count);
void update_bg_pattern_cache_m5(int count);

void render_bg_m0(int line);
void render_bg_m1(int line);
void render_bg_m1x(int line);
void render_bg_m2(int line);
void render_bg_m3(int line);
void render_bg_m3x(int line);
void render_bg_inv(int line);
void render_bg_m4(int line);
void render_bg_m5(int line);
void render_bg_m5_vs(int line);
void render_bg_m5_im2(int line);
void render_bg_m5_im2_vs(int line);

void render_obj_tms(int list);
void render_obj_m4(int list);
void render_obj_m5(int list);
void render_obj_m5_ste(int list);
void render_obj_m5_im2(int list);
void render_obj_m5_im2_ste(int list);

void parse_satb_tms(int line);
void parse_satb_m4(int line);
// The Mode 4 list build from the table at s, a word of W of Y bytes a step
// (swar_word in use; both widths for tests).
template <typename W> void parse_satb_m4_scan(int line, u32 s);
void parse_satb_m5(int line);
// The sprite walk's key (interlace mode 2, table length, budget) worked out
// again: called wherever im2_flag, VP.active_w or max_sprite_pixels changes.
void sprite_key_update(void);

extern void (*render_bg)(int line);
extern void (*render_obj)(int list);
extern void (*parse_satb)(int line);
extern void (*update_bg_pattern_cache)(int count);

// Line renderer frame: merge tables, colour tables, palette cache, pattern
// cache, the per-line driver and the output to the frame buffer.
#include "video/vdp_render.h"
#include "video/vdp_plane_memo.h"
#include "core/speed.h"
#include "video/vdp_private.h"
#include "video/ntsc.h"
#include "core/system.h"
#include "host/host_services.h"
#include "host/config.h"

#define VP bitmap.viewport

typedef u16 __attribute__((may_alias)) u16a;

alignas(8) u8 linebuf[2][0x200];
line_path_record line_path;
u16 pixel[0x100];
u32 pixel_generation = 1;
u16 pixel_lut[3][0x200];
u16 pixel_lut_m4[0x40];
alignas(8) u8 bg_pattern_cache[0x80000];
u8 pattern_row_repeat[0x1800];
u32 pattern_repeat_stale[0x800 / 32];

const u16 tms_palette[16] = {0x0000, 0x0000, 0x2648, 0x5ECF, 0x52BD, 0x7BBE, 0xD289, 0x475E,
                             0xF2AA, 0xFBCF, 0xD60A, 0xE670, 0x2567, 0xC2F7, 0xCE59, 0xFFFF};
const u8 tms_crom[16] = {0x00, 0x00, 0x08, 0x0C, 0x10, 0x30, 0x01, 0x3C,
                         0x02, 0x03, 0x05, 0x0F, 0x04, 0x33, 0x15, 0x3F};
const u64 atex_table[8] = {0x0000000000000000ull, 0x1010101010101010ull, 0x2020202020202020ull, 0x3030303030303030ull,
                           0x4040404040404040ull, 0x5050505050505050ull, 0x6060606060606060ull, 0x7070707070707070ull};

sprite_line_entry obj_info[2][80];
u8 object_count[2];
u8 spr_ovr;
u8 spr_fifth; // TMS9918: 0x80 | number of the fifth sprite waiting with spr_ovr
u16 spr_col;
window_span clip[2];

void (*render_bg)(int line);
void (*render_obj)(int list);
void (*parse_satb)(int line);
void (*update_bg_pattern_cache)(int count);

// ---------------------------------------------------------------------------
// Tables

static constexpr u8 merge(int t, u32 a, u32 b) {
  u32 ao = a & 0x0F, bo = b & 0x0F;
  switch (t) {
    case LUT_BG:
    case LUT_BG_STE: {
      u32 r = 0;
      if (bo && !(ao && (a & 0x40) && !(b & 0x40)))
        r = b & 0x7F;
      else if (ao)
        r = a & 0x7F;
      else
        r = 0;
      if (t == LUT_BG_STE && ((a | b) & 0x40)) r |= 0x80;
      return r;
    }
    case LUT_BG_OBJ: {
      if (!bo || (a & 0x80)) return a;
      u32 w = (ao && (a & 0x40) && !(b & 0x40)) ? a : b;
      return (w & 0x3F) | 0x80;
    }
    case LUT_OBJ_STE:
      if (!bo) return a;
      if (a & 0x80) return ao ? a : (a & 0xC0);
      return (b & 0x7F) | 0x80;
    case LUT_BG_OBJ_STE: {
      u32 i = (a & 0x80) ? 0x40 : 0, r = 0;
      if (bo && !(ao && (a & 0x40) && !(b & 0x40))) {
        u32 s = b & 0x3F;
        if (s == 0x3F)
          r = a & 0x3F;
        else if (s == 0x3E)
          r = (a & 0x3F) | ((a & 0x80) ? 0x80 : 0x40);
        else if (s == 0x0E || s == 0x1E || s == 0x2E)
          r = s | 0x40;
        else
          r = ((b & 0x40) || i) ? (s | 0x40) : s;
      } else {
        r = (a & 0x3F) | i;
      }
      if (!(r & 0x0F)) r &= 0xC0;
      return r;
    }
    default: // LUT_BG_OBJ_M4
      if (!bo || (a & 0x80)) return a;
      if ((a & 0x20) && ao) return (a & 0x3F) | 0x80;
      return (b & 0x0F) | 0x90;
  }
}

static inline u16 rgb565(u32 r, u32 g, u32 b) {
  return (((r << 1) | (r >> 3)) << 11) | (((g << 2) | (g >> 2)) << 5) | ((b << 1) | (b >> 3));
}

// The merge, bit-plane and sprite name tables never change: computed while
// compiling, so a load builds none of them.
constexpr render_table_set::render_table_set() : lut(), bp_lut(), name_lut() {
  for (int t = 0; t < 6; t++)
    for (u32 i = 0; i < 0x10000; i++) lut[t][i] = merge(t, i >> 8, i & 0xFF);

  for (u32 i = 0; i < 0x400; i++) {
    u32 vf = (i >> 9) & 1, hf = (i >> 8) & 1, w = ((i >> 6) & 3) + 1, h = ((i >> 4) & 3) + 1;
    u32 row = (i >> 2) & 3, col = i & 3;
    if (row >= h || col >= w) {
      name_lut[i] = 0xFF;
      continue;
    }
    u32 r = vf ? h - 1 - row : row;
    u32 c = hf ? w - 1 - col : col;
    name_lut[i] = (u8)(r + c * h);
  }

  // each byte of a plane pair spreads to one bit of eight 4-bit pixels
  u32 hi[0x100] = {}, lo[0x100] = {};
  for (u32 b = 0; b < 0x100; b++)
    for (int p = 0; p < 8; p++)
      if (b & (0x80 >> p)) {
        hi[b] |= 8u << (4 * p);
        lo[b] |= 4u << (4 * p);
      }
  for (u32 i = 0; i < 0x10000; i++) bp_lut[i] = hi[i >> 8] | lo[i & 0xFF];
}

extern constexpr render_table_set render_tables{};

void render_init(void) {
  static bool built; // the colour tables never change: built at the first set-up
  if (built) return;
  built = true;
  for (u32 c = 0; c < 0x200; c++) {
    u32 r = c & 7, g = (c >> 3) & 7, b = (c >> 6) & 7;
    pixel_lut[0][c] = rgb565(r, g, b);
    pixel_lut[1][c] = rgb565(r << 1, g << 1, b << 1);
    pixel_lut[2][c] = rgb565(r + 7, g + 7, b + 7);
  }
  for (u32 c = 0; c < 0x40; c++) {
    u32 r = c & 3, g = (c >> 2) & 3, b = (c >> 4) & 3;
    pixel_lut_m4[c] = rgb565((r << 2) | r, (g << 2) | g, (b << 2) | b);
  }
}

// The colours and their generation before a state load's reset.
static u16 load_pixels[0x100];
static u32 load_generation;

void render_load_done(void) {
  // the same colours as before the load: rows kept under them still hold
  if (load_generation && bytes_same(load_pixels, pixel, sizeof(pixel))) pixel_generation = load_generation;
  load_generation = 0;
}

void render_reset(void) {
  line_replays_drop();
  if (!reset_do_not_clear_buffers) {
    if (bitmap.pixels) memset(bitmap.pixels, 0, (size_t)bitmap.line_bytes * bitmap.buffer_height);
    frame_buffer_touched();
    memset(linebuf, 0, sizeof(linebuf));
    line_path.kept_src = nullptr; // cleared over
    memset(pixel, 0, sizeof(pixel));
    pixel_changed();
    memset(bg_pattern_cache, 0, sizeof(bg_pattern_cache));
    memset(pattern_row_repeat, 0, sizeof(pattern_row_repeat));
    memset(pattern_repeat_stale, 0xFF, sizeof(pattern_repeat_stale));
    u32 c = pattern_tick();
    for (u32 n = 0; n < 0x800; n += 64) pattern_block_changed(n, c);
  }
  if (reset_do_not_clear_buffers && !speed.plain) {
    // a state load: the kept lines stay, keyed as they are by the video
    // memory and registers the load restores (changed patterns are marked
    // by the load); the colours they were kept under are noted to be
    // compared once the load has set the palette again
    memcpy(load_pixels, pixel, sizeof(pixel));
    load_generation = pixel_generation;
  } else {
    remap_memo_clear(); // kept lines start again from the reset
    plane_memo_clear();
    load_generation = 0;
  }
  object_count[0] = object_count[1] = 0;
  spr_col = 0;
  spr_ovr = 0;
  spr_fifth = 0;
}

// ---------------------------------------------------------------------------
// Palettes

void color_update_m5(int index, unsigned int data) {
  u32 d = (reg[0] & VDP_R0_MODE4) ? (data & 0x1FF) : (data & 0x49);
  index &= 0x3F;
  pixel_changed();
  if (reg[12] & VDP_R12_SHADOW) {
    pixel[index] = pixel_lut[0][d];
    pixel[index | 0x40] = pixel_lut[1][d];
    pixel[index | 0x80] = pixel_lut[2][d];
  } else {
    u16 c = pixel_lut[1][d];
    pixel[index] = pixel[index | 0x40] = pixel[index | 0x80] = c;
  }
}

void color_update_m4(int index, unsigned int data) {
  u32 tc = (index & 0x0F) ? (index & 0x0F) : (reg[7] & VDP_R7_BACKDROP);
  bool m4 = reg[0] & VDP_R0_MODE4;
  u16 c;
  switch (system_hw) {
    case HW_SG1000:
    case HW_SG1000_II: c = tms_palette[tc]; break;
    case HW_GAME_GEAR: c = rgb565(data & 0x0F, (data >> 4) & 0x0F, (data >> 8) & 0x0F); break;
    case HW_GAME_GEAR_MS: c = pixel_lut_m4[data & 0x3F]; break;
    default:
      if (system_hw & 0x80)
        c = m4 ? pixel_lut_m4[data & 0x3F] : pixel_lut_m4[0];
      else
        c = m4 ? pixel_lut_m4[data & 0x3F] : pixel_lut_m4[tms_crom[tc]];
      break;
  }
  index &= 0xFF;
  pixel_changed();
  if (!m4) {
    if (index == 0x40 || index == (int)((reg[7] & VDP_R7_BACKDROP) | 0x10)) {
      pixel[0x40] = pixel[0x10] = pixel[0x30] = pixel[0x90] = pixel[0xB0] = c;
    }
    if (!(index & 0x0F)) return;
  }
  pixel[index] = c;
  pixel[index | 0x20] = c;
  pixel[index | 0x80] = c;
  pixel[index | 0xA0] = c;
}

// ---------------------------------------------------------------------------
// Pattern cache

// Row r of pattern n from its upright pixels 0-3 and 4-7 (a word each, in
// memory order) into the four copies, plane bytes apart.
static inline void cache_row(u32 n, u32 r, u32 plane, u32 u0, u32 u1) {
  typedef u32 __attribute__((may_alias)) cache_word;
  u8 *c = bg_pattern_cache + n * 64;
  const u32 h0 = __builtin_bswap32(u1), h1 = __builtin_bswap32(u0);
  cache_word *nrm = (cache_word *)(c + r * 8), *hf = (cache_word *)(c + plane + r * 8);
  cache_word *vf = (cache_word *)(c + 2 * plane + (7 - r) * 8), *hv = (cache_word *)(c + 3 * plane + (7 - r) * 8);
  nrm[0] = vf[0] = u0;
  nrm[1] = vf[1] = u1;
  hf[0] = hv[0] = h0;
  hf[1] = hv[1] = h1;
}

// The repeats of pattern n's rows from its cached rows: shown upside down,
// row t + 1 is row 6 - t of the upright cell.
void pattern_repeat_take(u32 n) {
  typedef u32 __attribute__((may_alias)) cache_word;
  n &= 0x7FF;
  const cache_word *c = (const cache_word *)(bg_pattern_cache + n * 64);
  u32 up = 0, down = 0;
  for (u32 t = 0; t < 7; t++) {
    const u32 same = (c[2 * t] == c[2 * t + 2]) & (c[2 * t + 1] == c[2 * t + 3]);
    up |= same << t;
    down |= same << (6 - t);
  }
  pattern_row_repeat[n] = (u8)up;
  pattern_row_repeat[n | 0x1000] = (u8)down;
  pattern_repeat_stale[n >> 5] &= ~(1u << (n & 31));
}

// The four pixels of a word of pattern row (bits 15-12 the leftmost) one
// to a byte, the rightmost in the lowest: a flipped row's bytes in memory
// order on a little-endian CPU.
static inline u32 pattern_nibbles(u32 w) {
  const u32 y = (w | (w << 8)) & 0x00FF00FFu;
  return (y | (y << 4)) & 0x0F0F0F0Fu;
}
// Four pixels, the leftmost in the lowest byte, in memory order.
static inline u32 pattern_upright(u32 v) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return __builtin_bswap32(v);
#else
  return v;
#endif
}

void update_bg_pattern_cache_m5(int count) {
  u32 clock = pattern_tick();
  for (int i = 0; i < count; i++) {
    u32 n = bg_name_list[i] & 0x7FF;
    pattern_block_changed(n, clock);
    u32 dirty = bg_name_dirty[n];
    for (u32 r = 0; dirty; r++, dirty >>= 1) {
      if (!(dirty & 1)) continue;
      u32 a = n * 32 + r * 4;
      // pixels 0-3 and 4-7 a word each
      const u32 f0 = pattern_nibbles(*(u16a *)&vram[a]), f1 = pattern_nibbles(*(u16a *)&vram[a + 2]);
      cache_row(n, r, 0x20000, pattern_upright(f0), pattern_upright(f1));
    }
    bg_name_dirty[n] = 0;
  }
  // (apart: in the loop above it takes registers the rows' work needs)
  for (int i = 0; i < count; i++) pattern_repeat_drop(bg_name_list[i] & 0x7FF);
}

void update_bg_pattern_cache_m4(int count) {
  u32 clock = pattern_tick();
  for (int i = 0; i < count; i++) {
    u32 n = bg_name_list[i] & 0x7FF;
    pattern_block_changed(n, clock);
    u32 dirty = bg_name_dirty[n];
    bg_name_dirty[n] = 0;
    if (n >= 0x200) continue; // beyond the 16 KB that Mode 4 decodes
    // its rows land on the upright cells of four Mode 5 patterns
    for (u32 k = n; k < 0x800; k += 0x200) pattern_repeat_drop(k);
    for (u32 r = 0; dirty; r++, dirty >>= 1) {
      if (!(dirty & 1)) continue;
      const u8 *b = &vram[n * 32 + r * 4];
      u32 v = (bp_lut[(b[1] << 8) | b[0]] >> 2) | bp_lut[(b[3] << 8) | b[2]];
      // pixel x in bits 4x to 4x + 3: pixels 0-3 reversed into their bytes
      cache_row(n, r, 0x8000, pattern_upright(__builtin_bswap32(pattern_nibbles(v & 0xFFFF))),
                pattern_upright(__builtin_bswap32(pattern_nibbles(v >> 16))));
    }
  }
}

// ---------------------------------------------------------------------------
// Line driver and output

// Fills columns [start, start + width) of line buffer 0 with the backdrop,
// kept inside the buffer.
static void fill_backdrop(int start, int width) {
  line_settle();
  int a = start + 0x20, b = a + width;
  if (a < 0) a = 0;
  if (b > 0x200) b = 0x200;
  if (b > a) memset(&linebuf[0][a], 0x40, b - a);
}

// What line buffer 0 holds while render_line outputs it: the kept plane
// line (0: not known) and the fills over it (left column, borders; Mode 4
// lines are numbered apart from the Mode 5 ones).
static u32 line_source, line_source_fills;
enum { FILLS_LEFT = 1, FILLS_MODE4 = 0x80000000u };

// The fills of a kept line, once its bytes are in line buffer 0.
void line_fills_apply(u32 fills) {
  line_path.kept_fills = 0;
  if (fills & FILLS_LEFT) fill_backdrop(0, 8);
  int bx = (int)((fills & ~FILLS_MODE4) >> 1);
  if (bx > 0) {
    fill_backdrop(-bx, bx);
    fill_backdrop(VP.active_w, bx);
  }
}

// remap_line, inlined where a kept line is output (most lines of a still
// picture: their row found unchanged without a call).
struct remap_memo_row;
static inline __attribute__((always_inline)) remap_memo_row *remap_line_in(int line);

// A line with the display off (apart: render_line's kept line then needs
// fewer registers kept over its calls).
static __attribute__((noinline)) void render_line_off(int line) {
  int bx = VP.border_x, aw = VP.active_w;
  if (system_hw < 0x80) {
    sprite_overflow_take();
    parse_satb(line);
  }
  fill_backdrop(-bx, aw + 2 * bx);
  remap_line(line);
}

// The calls render_line makes apart from its kept line: each there once, so
// the kept line keeps few values over its calls.
static __attribute__((noinline)) void render_line_patterns(void) {
  update_bg_pattern_cache(bg_list_index);
  bg_list_index = 0;
}

// The rest of a line after its planes when it is not a kept one (inline: out
// of line it costs the busy programs more than the saves it spares): sprites
// drawn, fills, the sprite table parsed, the row converted.
static inline void render_line_drawn(int line) {
  line_settle();
  render_obj(line & 1);
  const int bx = VP.border_x;
  const bool left_blank = (reg[0] & VDP_R0_LEFT_BLANK) && system_hw >= 0x12;
  const u32 fills = (left_blank ? (u32)FILLS_LEFT : 0u) | ((bx > 0 ? (u32)bx : 0u) << 1);
  if (fills) line_fills_apply(fills);
  if (line < VP.active_h - 1) parse_satb(line);
  remap_line(line);
}

// (kept lines replayed: below, beside the rows' output)
static void line_replay_note(int line, const remap_memo_row *row);

// The line after its planes: with NOTED, planes from their kept line
// (Mode 5), noted for line_replay when its row is kept as well.
template <bool NOTED> static inline __attribute__((always_inline)) void render_line_rest(int line) {
  // a kept plane line with no sprite on it: the line buffer follows from
  // the kept line and the fills below alone
  const u32 kept = line_path.plane_serial;
  line_path.plane_serial = 0;
  const bool m4 = render_obj == render_obj_m4;
  if (!kept || !(m4 || render_obj == render_obj_m5) || object_count[line & 1]) {
    render_line_drawn(line);
    return;
  }
  // all the sprite pass does without sprites
  if (m4)
    sprite_overflow_take();
  else
    spr_ovr = 0;
  // (the fields read after the calls: fewer values kept over them)
  const int bx = VP.border_x;
  const bool left_blank = (reg[0] & VDP_R0_LEFT_BLANK) && system_hw >= 0x12;
  const u32 fills = (left_blank ? (u32)FILLS_LEFT : 0u) | ((bx > 0 ? (u32)bx : 0u) << 1);
  // what the row is made from, set before the calls below (which read
  // neither): only the line number kept over them
  line_source = kept;
  line_source_fills = (left_blank ? 1u : 0u) | ((u32)bx << 1) | (m4 ? (u32)FILLS_MODE4 : 0u);
  if (line_path.kept_src && fills <= 0x201 && !speed.plain) {
    // the fills wait with the kept line: a row output from its number needs neither
    line_path.kept_fills = fills;
  } else if (fills) {
    line_fills_apply(fills);
  }
  const remap_memo_row *row_kept = remap_line_in(line);
  line_source = 0;
  // the row kept as well (the sprites' Mode 5, the fills waiting with the line)
  if (NOTED && row_kept && !m4 && (u32)line < PLANE_MEMO_LINES && line_path.kept_src && !speed.plain)
    line_replay_note(line, row_kept);
  // (last, reading nothing the row's output wrote: only the line number
  // kept over the calls above)
  if (line < VP.active_h - 1) parse_satb(line);
}

__attribute__((noinline)) void render_line_full(int line) {
  if (!(reg[1] & VDP_R1_DISPLAY_ON)) {
    render_line_off(line);
    return;
  }
  if (bg_list_index) render_line_patterns();
  // (every plane drawing settles a kept line waiting itself; the test of
  // the Mode 5 kept line inline: no call for most still lines)
  if (render_bg == render_bg_m5) {
    const u32 pair = plane_line_pair(line);
    if (!plane_memo_kept(line, pair)) {
      render_bg_m5_drawn(line, pair);
      render_line_rest<false>(line);
      return;
    }
    render_line_rest<true>(line);
    return;
  }
  render_bg(line);
  render_line_rest<false>(line);
}

void render_obj_unseen(int list) {
  int bx = VP.border_x, aw = VP.active_w;
  fill_backdrop(-bx, aw + 2 * bx);
  render_obj(list);
  fill_backdrop(-bx, aw + 2 * bx);
}

void render_line_unseen(int line) {
  if (reg[1] & VDP_R1_DISPLAY_ON) {
    render_obj_unseen(line & 1);
    if (line < VP.active_h - 1) parse_satb(line);
  } else if (system_hw < 0x80) {
    sprite_overflow_take();
    parse_satb(line);
  }
}

void blank_line(int line, int offset, int width) {
  fill_backdrop(offset, width);
  remap_line(line);
}

// The last conversion of each frame buffer row: its indices, the palette
// generation it was made under, and the colours it gave.
enum { REMAP_MEMO_ROWS = 576, REMAP_MEMO_WIDTH = 352 };
struct remap_memo_row {
  u32 generation; // 0: empty
  u32 misses;     // since the last hit
  s32 width;
  s32 moved; // the move (in pixels) the last moved row took from it
  // input[] is the kept plane line src with the fills src_fills (src 0: not known)
  u32 src, src_fills;
  // The frame buffer row still holds out[]: where it was written, and the
  // count of foreign writes then (0: not known to hold it).
  u16 *shown_at;
  u32 shown_stamp;
  // out[] left behind: the row moved in place, only the frame buffer row at
  // shown_at holds the colours (while shown_stamp stands)
  u32 out_stale;
  alignas(8) u8 input[REMAP_MEMO_WIDTH];
  alignas(8) u16 out[REMAP_MEMO_WIDTH];
};
static remap_memo_row remap_memo[REMAP_MEMO_ROWS];
u32 frame_buffer_stamp = 1;

void frame_buffer_touched(void) {
  if (++frame_buffer_stamp == 0) frame_buffer_stamp = 1;
}

// Copies n bytes of a kept row, two words a step; with SSE2 128 (the string
// move the compiler puts for memcpy, or for a plain loop it takes for one,
// costs more than a short row takes).
void copy_row_plain(void *dst, const void *src, int n) {
  u8 *d = (u8 *)dst;
  const u8 *s = (const u8 *)src;
  int i = 0;
  const int wb = (int)sizeof(swar_word);
#if STATE_DOUBLES
  // both 8-byte aligned, or both after one word: 64 bytes a step in FPU
  // double moves
  if (n >= 68 && !(((uintptr_t)d ^ (uintptr_t)s) & 7) && !((uintptr_t)d & 3)) {
    typedef u32 __attribute__((may_alias)) aligned_u32;
    if ((uintptr_t)d & 4) {
      *(aligned_u32 *)d = *(const aligned_u32 *)s;
      i = 4;
    }
    state_copy_doubles((double *)(d + i), (const double *)(s + i), (size_t)(n - i));
    i += (n - i) & ~63;
    // and the doubles of the tail one at a time
    typedef double __attribute__((may_alias)) raw;
    for (; i + 8 <= n; i += 8) {
      double v = *(const raw *)(s + i);
      __asm__("" : "+f"(v));
      *(raw *)(d + i) = v;
    }
  }
#endif
  if (!(((uintptr_t)d | (uintptr_t)s) & (wb - 1))) {
    // both aligned (buffer rows mostly are): four plain words a step
    typedef swar_word __attribute__((may_alias)) aligned_word;
    aligned_word *dw = (aligned_word *)(d + i);
    const aligned_word *sw = (const aligned_word *)(s + i);
    for (; i + 4 * wb <= n; i += 4 * wb, dw += 4, sw += 4) {
      swar_word v0 = sw[0], v1 = sw[1], v2 = sw[2], v3 = sw[3];
      dw[0] = v0;
      dw[1] = v1;
      dw[2] = v2;
      dw[3] = v3;
    }
    typedef u32 __attribute__((may_alias)) aligned_u32;
    for (; i + 4 <= n; i += 4) *(aligned_u32 *)(d + i) = *(const aligned_u32 *)(s + i);
  }
  for (; i + 2 * wb <= n; i += 2 * wb) {
    swar_word v0 = swar_load<swar_word>(s + i), v1 = swar_load<swar_word>(s + i + sizeof(swar_word));
    swar_store<swar_word>(d + i, v0);
    swar_store<swar_word>(d + i + sizeof(swar_word), v1);
  }
  for (; i < n; i++) d[i] = s[i];
}

#if defined(__SSE2__)
void copy_row_sse2(void *dst, const void *src, int n) {
  u8 *d = (u8 *)dst;
  const u8 *s = (const u8 *)src;
  int i = 0;
  for (; i + 64 <= n; i += 64) {
    __m128i a = _mm_loadu_si128((const __m128i *)(s + i)), b = _mm_loadu_si128((const __m128i *)(s + i + 16));
    __m128i c = _mm_loadu_si128((const __m128i *)(s + i + 32)), e = _mm_loadu_si128((const __m128i *)(s + i + 48));
    _mm_storeu_si128((__m128i *)(d + i), a);
    _mm_storeu_si128((__m128i *)(d + i + 16), b);
    _mm_storeu_si128((__m128i *)(d + i + 32), c);
    _mm_storeu_si128((__m128i *)(d + i + 48), e);
  }
  for (; i + 16 <= n; i += 16) _mm_storeu_si128((__m128i *)(d + i), _mm_loadu_si128((const __m128i *)(s + i)));
  for (; i + 4 <= n; i += 4) {
    u32 v;
    memcpy(&v, s + i, 4);
    memcpy(d + i, &v, 4);
  }
  for (; i < n; i++) d[i] = s[i];
}
#endif

static void last_row_forget(void);
u32 remap_moved_rows;

void remap_memo_clear(void) {
  line_replays_drop();
  last_row_forget();
  for (remap_memo_row &m : remap_memo) {
    m.generation = 0;
    m.misses = 0;
    m.shown_stamp = 0;
    m.out_stale = 0;
  }
  pixel_generation = 1;
  remap_pairs_forget();
  remap_m5_pairs_forget();
}

// A kept row's colours are still pixel[] of its indices: holds as long as
// whatever writes pixel[] calls pixel_changed() after.
static bool memo_row_current(const remap_memo_row *m, int w) {
  const u16 *out = m->out_stale ? m->shown_at : m->out;
  for (int i = 0; i < w; i++)
    if (out[i] != pixel[m->input[i]]) return false;
  return true;
}

static inline bool remap_flat(u32 v) { return v == ((v >> 8) | (v << 24)); }
// Four indices b (aligned, the word v) to colours at o (aligned).
static inline void remap_four(u16 *__restrict o, const u8 *__restrict b, u32 v, const u16 *__restrict pal) {
  typedef u32 __attribute__((may_alias)) aligned_u32;
  if (remap_flat(v)) {
    const u32 c = pal[v & 0xFF] * 0x10001u;
    ((aligned_u32 *)o)[0] = c;
    ((aligned_u32 *)o)[1] = c;
    return;
  }
  u16 p0 = pal[b[0]], p1 = pal[b[1]], p2 = pal[b[2]], p3 = pal[b[3]];
  o[0] = p0;
  o[1] = p1;
  o[2] = p2;
  o[3] = p3;
}
// Indices to colours: where both rows are word-aligned, eight at a time,
// one look-up and four word stores where the eight are the same (flat
// cells), four where each half is; with SSE2 eight gathered into one
// register and stored at once.
void remap_run_plain(u16 *__restrict dst, const u8 *__restrict s, int w) {
  int i = 0;
  const u16 *__restrict pal = pixel;
  if (!(((uintptr_t)dst | (uintptr_t)s) & 3)) {
    typedef u32 __attribute__((may_alias)) aligned_u32;
    const aligned_u32 *sw = (const aligned_u32 *)s;
    aligned_u32 *dw = (aligned_u32 *)dst;
    const int n8 = w >> 3;
    for (int k = 0; k < n8; k++, sw += 2, dw += 4) {
      const u32 v0 = sw[0], v1 = sw[1];
      if (v0 == v1 && remap_flat(v0)) {
        const u32 c = pal[v0 & 0xFF] * 0x10001u;
        dw[0] = c;
        dw[1] = c;
        dw[2] = c;
        dw[3] = c;
        continue;
      }
      remap_four((u16 *)dw, (const u8 *)sw, v0, pal);
      remap_four((u16 *)dw + 4, (const u8 *)sw + 4, v1, pal);
    }
    i = n8 << 3;
  }
  for (; i + 4 <= w; i += 4) {
    u16 p0 = pal[s[i]], p1 = pal[s[i + 1]], p2 = pal[s[i + 2]], p3 = pal[s[i + 3]];
    dst[i] = p0;
    dst[i + 1] = p1;
    dst[i + 2] = p2;
    dst[i + 3] = p3;
  }
  for (; i < w; i++) dst[i] = pal[s[i]];
}

#if defined(__SSE2__)
// Eight indices' colours gathered into one register.
static inline __m128i gather8(const u8 *s) {
  __m128i v = _mm_cvtsi32_si128(pixel[s[0]]);
  v = _mm_insert_epi16(v, pixel[s[1]], 1);
  v = _mm_insert_epi16(v, pixel[s[2]], 2);
  v = _mm_insert_epi16(v, pixel[s[3]], 3);
  v = _mm_insert_epi16(v, pixel[s[4]], 4);
  v = _mm_insert_epi16(v, pixel[s[5]], 5);
  v = _mm_insert_epi16(v, pixel[s[6]], 6);
  v = _mm_insert_epi16(v, pixel[s[7]], 7);
  return v;
}

void remap_run_sse2(u16 *dst, const u8 *s, int w) {
  int i = 0;
  for (; i + 8 <= w; i += 8) _mm_storeu_si128((__m128i *)(dst + i), gather8(s + i));
  for (; i < w; i++) dst[i] = pixel[s[i]];
}
#endif

// Mode 4 and the TMS9918 modes: pixel[] holds one colour for an index and
// its |0x20, |0x80 and |0xA0 forms, so the colour of a byte without bit 6
// (the backdrop) follows from its low five bits. Two bytes' colours at once
// from a table of pairs, indexed by both bytes' five bits where they stand
// in a halfword (b0 & 31 | (b1 & 31) << 8: 32 KB of which the 1024 entries
// in use fill 4 KB, runs of 32 entries 1 KB apart), so that one shift and
// one mask of a word give both halves' offsets. The table is patched where
// pixel[] changed once the palette stood still for a row, or for eight
// where the last patch served fewer rows than that: a palette rewritten
// (nearly) every line keeps the plain look-ups.
enum { PAIR_PAYS = 8 };
// How a table kept for pixel[] follows it: 2 where it follows generation
// g (a row served), 1 where it is due to follow g now, 0 where the palette
// has not stood long enough.
struct table_follow {
  u32 generation; // the pixel[] generation the table follows (0: none)
  u32 seen;       // the generation the last row came under
  u32 stood;      // rows output under it
  u32 wait;       // rows a new palette stands before the table follows (0: one)
  u32 served;     // rows output through the table since its last patch
};
static inline int table_state(table_follow &t, u32 g) {
  if (t.generation == g) {
    t.served++;
    return 2;
  }
  if (t.seen != g) {
    t.seen = g;
    t.stood = 0;
    return 0;
  }
  return ++t.stood < t.wait ? 0 : 1;
}
// After the table followed g: the next palette waits for eight rows where
// this one served fewer.
static inline void table_followed(table_follow &t, u32 g) {
  t.wait = t.served < PAIR_PAYS ? PAIR_PAYS : 0;
  t.served = 1;
  t.generation = g;
}
static u32 pair_colours[0x2000];
static struct {
  table_follow follow;
  u32 unfit;   // a generation whose pixel[] has no such classes
  u16 cls[32]; // the colours of indices 0-31 the table holds
} pairs;

static inline u32 pair_index(u32 b0, u32 b1) { return (b0 & 31) | (b1 & 31) << 8; }

static void pair_patch(u32 c) {
  const u32 cc = pairs.cls[c];
  for (u32 x = 0; x < 32; x++) {
    pair_colours[pair_index(c, x)] = cc | (u32)pairs.cls[x] << 16;
    pair_colours[pair_index(x, c)] = pairs.cls[x] | cc << 16;
  }
}

void remap_pairs_forget(void) { pairs.follow.generation = pairs.follow.seen = pairs.unfit = 0; }

// The table patched to follow pixel[] of generation g, where it can.
static __attribute__((noinline)) bool pairs_follow(u32 g) {
  if (!bytes_same(pixel, pixel + 0x20, 0x40) || !bytes_same(pixel, pixel + 0x80, 0x40) ||
      !bytes_same(pixel, pixel + 0xA0, 0x40)) {
    pairs.unfit = g;
    return false;
  }
  u32 changed = 0;
  for (u32 c = 0; c < 32; c++)
    if (pairs.cls[c] != pixel[c]) changed |= 1u << c;
  memcpy(pairs.cls, pixel, sizeof(pairs.cls));
  if (__builtin_popcount(changed) > 16) {
    for (u32 b1 = 0; b1 < 32; b1++)
      for (u32 b0 = 0; b0 < 32; b0++) pair_colours[pair_index(b0, b1)] = pairs.cls[b0] | (u32)pairs.cls[b1] << 16;
  } else {
    for (; changed; changed &= changed - 1) pair_patch((u32)__builtin_ctz(changed));
  }
  table_followed(pairs.follow, g);
  return true;
}

static inline bool pairs_ready(void) {
  const u32 g = pixel_generation;
  const int state = table_state(pairs.follow, g);
  if (state != 1 || pairs.unfit == g) return state == 2;
  return pairs_follow(g);
}

bool remap_pairs_ready(void) { return pairs_ready(); }

// Four bytes a word from a word-aligned source to a word-aligned row: the
// word's five-bit fields moved up by two are both halves' byte offsets in
// the table (the low halfword, and the high one shifted down), so a word
// costs one shift, one mask, two offsets, two look-ups and two stores. Four
// words share one backdrop test; four with a backdrop byte are looked up one
// by one. Two such steps a loop pass.
typedef u32 __attribute__((may_alias)) pair_word;
static inline __attribute__((always_inline)) void pairs_plain4(u16 *o, const u8 *b, const u16 *pal) {
  u16 p0 = pal[b[0]], p1 = pal[b[1]], p2 = pal[b[2]], p3 = pal[b[3]];
  o[0] = p0;
  o[1] = p1;
  o[2] = p2;
  o[3] = p3;
}
static inline __attribute__((always_inline)) void pairs_word(pair_word *o, u32 v, const u8 *tab) {
  const u32 m = (v << 2) & 0x7C7C7C7Cu;
  const u32 c0 = *(const pair_word *)(tab + (m & 0xFFFF));
  const u32 c1 = *(const pair_word *)(tab + (m >> 16));
  o[0] = c0;
  o[1] = c1;
}
static inline __attribute__((always_inline)) void pairs_step16(pair_word *o, const pair_word *q, const u8 *tab,
                                                               const u16 *pal) {
  const u32 v0 = q[0], v1 = q[1], v2 = q[2], v3 = q[3];
  if ((v0 | v1 | v2 | v3) & 0x40404040u) {
    for (int k = 0; k < 4; k++) pairs_plain4((u16 *)(o + 2 * k), (const u8 *)(q + k), pal);
    return;
  }
  pairs_word(o, v0, tab);
  pairs_word(o + 2, v1, tab);
  pairs_word(o + 4, v2, tab);
  pairs_word(o + 6, v3, tab);
}

void remap_run_pairs(u16 *__restrict dst, const u8 *__restrict s, int w) {
  const u16 *__restrict pal = pixel;
  int i = 0;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; i < w && ((uintptr_t)(s + i) & 3); i++) dst[i] = pal[s[i]];
  if (!((uintptr_t)(dst + i) & 3)) {
    const pair_word *sw = (const pair_word *)(s + i);
    pair_word *dw = (pair_word *)(dst + i);
    const u8 *tab = (const u8 *)pair_colours;
    const int n4 = (w - i) >> 2;
    const pair_word *const end32 = sw + (n4 & ~7), *const end4 = sw + n4;
    for (; sw != end32; sw += 8, dw += 16) {
      pairs_step16(dw, sw, tab, pal);
      pairs_step16(dw + 8, sw + 4, tab, pal);
    }
    if (n4 & 4) {
      pairs_step16(dw, sw, tab, pal);
      sw += 4;
      dw += 8;
    }
    for (; sw != end4; sw++, dw += 2) {
      if (*sw & 0x40404040u)
        pairs_plain4((u16 *)dw, (const u8 *)sw, pal);
      else
        pairs_word(dw, *sw, tab);
    }
    i += n4 << 2;
  }
#endif
  for (; i < w; i++) dst[i] = pal[s[i]];
}

// Mode 5: pairs of pixel[] for the 128 classes 0x00-0x7F (the shadow and
// the normal forms), two bytes' colours at a time; a word with a sprite or
// highlight byte (bit 7) is looked up a byte at a time, a flat one in the
// doubled colours. Where every index's shadow and normal forms share their
// colour (shadow/highlight off) a byte's class is its low six bits. A word
// of four bytes m (masked to their classes) gives both pairs' byte offsets
// in t = m ^ m << 3, at t & k and (t >> 16) & k: a one-to-one fold of 14
// bits each with k = 0xFFFC, and of 12 (the table's first 16 KB) with
// k = 0x3FFC for the six-bit classes.
// Patched, as the 8-bit table, where pixel[] changed once the palette stood
// still.
enum { M5_CLASSES = 0x80 };
static u32 m5_pair_colours[M5_CLASSES * M5_CLASSES];
static u32 m5_dup_colours[0x100]; // every index's colour in both halves
static struct {
  table_follow follow;
  u32 span;            // classes the table holds (64 or 128; 0: none)
  u32 mask;            // a word's classes: v & mask
  u32 window;          // and the offsets' bits (k above)
  u16 cls[M5_CLASSES]; // the colours of the classes the table holds
} m5pairs;

static inline u32 m5_pair_index(u32 c0, u32 c1) {
  const u32 m = c0 | c1 << 8;
  return ((m ^ (m << 3)) & m5pairs.window) >> 2;
}

static void m5_pair_patch(u32 c, u32 span) {
  const u32 cc = m5pairs.cls[c];
  for (u32 x = 0; x < span; x++) {
    m5_pair_colours[m5_pair_index(c, x)] = cc | (u32)m5pairs.cls[x] << 16;
    m5_pair_colours[m5_pair_index(x, c)] = m5pairs.cls[x] | cc << 16;
  }
}

void remap_m5_pairs_forget(void) { m5pairs.follow.generation = m5pairs.follow.seen = m5pairs.span = 0; }

static __attribute__((noinline)) void m5_pairs_follow(u32 g) {
  const bool alike = bytes_same(pixel, pixel + 0x40, 0x80); // the shadow and normal forms
  // the other class width puts every pair elsewhere
  const u32 span = alike ? 0x40 : 0x80, held = m5pairs.span == span ? span : 0;
  u32 changed[M5_CLASSES / 32] = {};
  u32 n = 0;
  for (u32 c = 0; c < span; c++)
    if (c >= held || m5pairs.cls[c] != pixel[c]) {
      changed[c >> 5] |= 1u << (c & 31);
      n++;
    }
  memcpy(m5pairs.cls, pixel, span * sizeof(u16));
  m5pairs.window = alike ? 0x3FFC : 0xFFFC;
  for (u32 c = 0; c < 0x100; c++) m5_dup_colours[c] = pixel[c] * 0x10001u;
  if (n > span / 4) {
    for (u32 c1 = 0; c1 < span; c1++)
      for (u32 c0 = 0; c0 < span; c0++)
        m5_pair_colours[m5_pair_index(c0, c1)] = m5pairs.cls[c0] | (u32)m5pairs.cls[c1] << 16;
  } else {
    for (u32 k = 0; k < M5_CLASSES / 32; k++)
      for (u32 b = changed[k]; b; b &= b - 1) m5_pair_patch(k * 32 + (u32)__builtin_ctz(b), span);
  }
  m5pairs.span = span;
  m5pairs.mask = alike ? 0x3F3F3F3Fu : 0x7F7F7F7Fu;
  table_followed(m5pairs.follow, g);
}

static inline bool m5_pairs_ready(void) {
  const u32 g = pixel_generation;
  const int state = table_state(m5pairs.follow, g);
  if (state == 1) m5_pairs_follow(g);
  return state != 0;
}

bool remap_m5_pairs_ready(void) { return m5_pairs_ready(); }

// Four bytes (the word v, aligned at b) to colours at o (aligned): a flat
// word from the doubled colours, a word with a bit 7 byte one look-up a
// byte, any other from the pairs. WIDE: the classes of 128 (bit 7 already
// found clear, so mask keeps all of v). m5_mixed: a word not flat.
template <bool WIDE>
static inline void m5_mixed(u32 *__restrict o, const u8 *__restrict b, u32 v, const u8 *__restrict tab, u32 mask,
                            u32 window) {
  typedef u32 __attribute__((may_alias)) aligned_u32;
  if (v & 0x80808080u) {
    const u16 *__restrict pal = pixel;
    u16 p0 = pal[b[0]], p1 = pal[b[1]], p2 = pal[b[2]], p3 = pal[b[3]];
    u16a *h = (u16a *)o;
    h[0] = p0;
    h[1] = p1;
    h[2] = p2;
    h[3] = p3;
    return;
  }
  const u32 m = WIDE ? v : v & mask, t = m ^ (m << 3);
  const u32 c0 = *(const aligned_u32 *)(tab + (t & window));
  const u32 c1 = *(const aligned_u32 *)(tab + ((t >> 16) & window));
  o[0] = c0;
  o[1] = c1;
}
template <bool WIDE>
static inline void m5_four(u32 *__restrict o, const u8 *__restrict b, u32 v, const u8 *__restrict tab,
                           const u8 *__restrict dup, u32 mask, u32 window) {
  typedef u32 __attribute__((may_alias)) aligned_u32;
  if (remap_flat(v)) {
    const u32 c = *(const aligned_u32 *)(dup + ((v << 2) & 0x3FC));
    o[0] = c;
    o[1] = c;
    return;
  }
  m5_mixed<WIDE>(o, b, v, tab, mask, window);
}

// Eight bytes (the words at sw) to colours at dw: the doubled colours once
// where they are the same (a mixed first word goes on with no test of the
// pair).
template <bool WIDE>
static inline __attribute__((always_inline)) void m5_eight(u32 *__restrict dw, const u32 *__restrict sw,
                                                           const u8 *__restrict tab, const u8 *__restrict dup, u32 mask,
                                                           u32 window) {
  typedef u32 __attribute__((may_alias)) aligned_u32;
  const u32 v0 = ((const aligned_u32 *)sw)[0], v1 = ((const aligned_u32 *)sw)[1];
  if (remap_flat(v0)) {
    const u32 c = *(const aligned_u32 *)(dup + ((v0 << 2) & 0x3FC));
    ((aligned_u32 *)dw)[0] = c;
    ((aligned_u32 *)dw)[1] = c;
    if (v0 == v1) {
      ((aligned_u32 *)dw)[2] = c;
      ((aligned_u32 *)dw)[3] = c;
      return;
    }
  } else {
    m5_mixed<WIDE>(dw, (const u8 *)sw, v0, tab, mask, window);
  }
  m5_four<WIDE>(dw + 2, (const u8 *)sw + 4, v1, tab, dup, mask, window);
}

// Eight bytes a step from a word-aligned source to a word-aligned row: one
// look-up of the doubled colours where the eight are the same (flat cells),
// four bytes at a time otherwise.
template <bool WIDE> static inline void remap_run_m5_pairs_t(u16 *__restrict dst, const u8 *__restrict s, int w) {
  const u16 *__restrict pal = pixel;
  const u8 *const e = s + w;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  for (; s != e && ((uintptr_t)s & 3); s++, dst++) *dst = pal[*s];
  if (!((uintptr_t)dst & 3)) {
    typedef u32 __attribute__((may_alias)) aligned_u32;
    const aligned_u32 *sw = (const aligned_u32 *)s;
    aligned_u32 *dw = (aligned_u32 *)dst;
    const u8 *tab = (const u8 *)m5_pair_colours, *dup = (const u8 *)m5_dup_colours;
    const u32 mask = m5pairs.mask, window = m5pairs.window;
    const aligned_u32 *end = sw + (((e - s) >> 3) << 1);
    // (two steps a pass: the loop's own instructions once for both)
    const aligned_u32 *end2 = sw + (((e - s) >> 4) << 2);
    for (; sw != end2; sw += 4, dw += 8) {
      m5_eight<WIDE>(dw, sw, tab, dup, mask, window);
      m5_eight<WIDE>(dw + 4, sw + 2, tab, dup, mask, window);
    }
    if (sw != end) {
      m5_eight<WIDE>(dw, sw, tab, dup, mask, window);
      sw += 2;
      dw += 4;
    }
    if (e - (const u8 *)sw >= 4) {
      m5_four<WIDE>(dw, (const u8 *)sw, *sw, tab, dup, mask, window);
      sw++;
      dw += 2;
    }
    s = (const u8 *)sw;
    dst = (u16 *)dw;
  }
#endif
  for (; s != e; s++, dst++) *dst = pal[*s];
}
void remap_run_m5_pairs(u16 *__restrict dst, const u8 *__restrict s, int w) {
  if (m5pairs.span == 0x80)
    remap_run_m5_pairs_t<true>(dst, s, w);
  else
    remap_run_m5_pairs_t<false>(dst, s, w);
}

// The groups of a moved row converted by run, taken into the kept row (its
// colours only where it keeps them: K).
template <bool K> static inline void moved_convert(u16 *dst, u8 *ki, u16 *ko, const u8 *s, int x, int n, remap_fn run) {
  if (n <= 0) return;
  run(dst + x, s + x, n);
  copy_row(ki + x, s + x, n);
  if (K) copy_row(ko + x, dst + x, 2 * n);
}

// The groups of sixteen at x whose kept counterpart at x + d lies inside
// the row: [lo, hi).
static inline void moved_inside(int w, int d, int &lo, int &hi) {
  const int whole = w & ~15;
  lo = d < 0 ? (-d + 15) & ~15 : 0;
  hi = w - d - 16 < 0 ? 0 : ((w - d - 16) & ~15) + 16;
  if (lo > whole) lo = whole;
  if (hi > whole) hi = whole;
  if (hi < lo) hi = lo;
}

#if defined(__SSE2__)

// Sixteen indices a and their colours c0, c1 at x of the row and the kept row.
template <bool K> static inline void moved_put(u16 *dst, u8 *ki, u16 *ko, int x, __m128i a, __m128i c0, __m128i c1) {
  _mm_storeu_si128((__m128i *)(ki + x), a);
  if (K) {
    _mm_storeu_si128((__m128i *)(ko + x), c0);
    _mm_storeu_si128((__m128i *)(ko + x + 8), c1);
  }
  _mm_storeu_si128((__m128i *)(dst + x), c0);
  _mm_storeu_si128((__m128i *)(dst + x + 8), c1);
}

// One inside group of sixteen at x (kept counterpart at x + d; its colours
// in ko, or without K in the row itself).
template <bool STILL, bool K> static inline int moved_group_sse2(u16 *dst, u8 *ki, u16 *ko, const u8 *s, int x, int d) {
  const __m128i a = _mm_loadu_si128((const __m128i *)(s + x));
  const __m128i b = _mm_loadu_si128((const __m128i *)(ki + x + d));
  __m128i c0, c1;
  int n = 0;
  if (_mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) != 0xFFFF) {
    c0 = gather8(s + x);
    c1 = gather8(s + x + 8);
    n = 1;
  } else {
    if (STILL) return 0; // the frame buffer row already shows them
    const u16 *kc = K ? ko : dst;
    c0 = _mm_loadu_si128((const __m128i *)(kc + x + d));
    c1 = _mm_loadu_si128((const __m128i *)(kc + x + d + 8));
  }
  moved_put<K>(dst, ki, ko, x, a, c0, c1);
  return n;
}
#endif

// The groups beside the inside ones converted: with SSE2 the whole groups
// gathered in place.
template <bool SSE2, bool K>
static inline __attribute__((always_inline)) void moved_edge(u16 *dst, u8 *ki, u16 *ko, const u8 *s, int x, int n,
                                                             remap_fn run) {
#if defined(__SSE2__)
  if (SSE2)
    for (; n >= 16; x += 16, n -= 16)
      moved_put<K>(dst, ki, ko, x, _mm_loadu_si128((const __m128i *)(s + x)), gather8(s + x), gather8(s + x + 8));
#endif
  moved_convert<K>(dst, ki, ko, s, x, n, run);
}

// The same a word at a time.
template <bool STILL, bool K>
static inline int moved_group_plain(u16 *dst, u8 *ki, u16 *ko, const u8 *s, int x, int d, remap_fn run) {
  typedef swar_word W;
  const int n = 16 / (int)sizeof(W);
  W a[16 / sizeof(W)], diff = 0;
  for (int k = 0; k < n; k++) {
    a[k] = swar_load<W>(s + x + k * (int)sizeof(W));
    diff |= a[k] ^ swar_load<W>(ki + x + d + k * (int)sizeof(W));
  }
  if (diff) {
    moved_convert<K>(dst, ki, ko, s, x, 16, run);
    return 1;
  }
  if (STILL) return 0;
  // every load before the first store: the kept row's group overlaps its own
  const u16 *kc = K ? ko : dst;
  W c[32 / sizeof(W)];
  for (int k = 0; k < 2 * n; k++) c[k] = swar_load<W>((const u8 *)(kc + x + d) + k * (int)sizeof(W));
  for (int k = 0; k < n; k++) swar_store<W>(ki + x + k * (int)sizeof(W), a[k]);
  for (int k = 0; k < 2 * n; k++) {
    if (K) swar_store<W>((u8 *)(ko + x) + k * (int)sizeof(W), c[k]);
    swar_store<W>((u8 *)(dst + x) + k * (int)sizeof(W), c[k]);
  }
  return 0;
}

// Row s (w indices) to colours at dst from a kept row (indices ki, colours ko
// under the current palette) that held it moved by d pixels (s[x] = ki[x + d]
// where the picture scrolled): a group of sixteen whose indices the kept row
// holds at x + d copies their colours, any other (a sprite that moved, the
// edge the picture scrolled in from) is converted. The kept row becomes s and
// its colours on the way, the groups taken in the order that reads each kept
// byte before it is replaced (upwards for d > 0, downwards for d < 0). shown:
// dst still shows ko (unmoved groups that are the same not written again).
// Without K (ko null) dst itself shows the kept colours and is moved in
// place, the same order serving it; ko is neither read nor kept.
// Returns the groups converted.
template <bool SSE2, bool STILL, bool K>
static int remap_moved_t(u16 *dst, u8 *ki, u16 *ko, const u8 *s, int w, int d, remap_fn run) {
  int lo, hi, n = 0;
  moved_inside(w, d, lo, hi);
  // the groups beside: the ones above the inside before it where they are
  // read by none of it, the ones below after it
  // (none, the call not taken: one pixel's move leaves one edge group)
  if (d <= 0 && hi < w) moved_edge<SSE2, K>(dst, ki, ko, s, hi, w - hi, run);
  auto group = [&](int x) {
#if defined(__SSE2__)
    return SSE2 ? moved_group_sse2<STILL, K>(dst, ki, ko, s, x, d)
                : moved_group_plain<STILL, K>(dst, ki, ko, s, x, d, run);
#else
    return moved_group_plain<STILL, K>(dst, ki, ko, s, x, d, run);
#endif
  };
  if (d < 0) {
    for (int x = hi - 16; x >= lo; x -= 16) n += group(x);
  } else {
    for (int x = lo; x < hi; x += 16) n += group(x);
  }
  if (lo) moved_edge<SSE2, K>(dst, ki, ko, s, 0, lo, run);
  if (d > 0 && hi < w) moved_edge<SSE2, K>(dst, ki, ko, s, hi, w - hi, run);
  return n + ((lo + 15) >> 4) + ((w - hi + 15) >> 4);
}
template <bool SSE2>
static int remap_moved_k(u16 *dst, u8 *ki, u16 *ko, const u8 *s, int w, int d, bool shown, remap_fn run) {
  if (!ko)
    return d == 0 ? remap_moved_t<SSE2, true, false>(dst, ki, ko, s, w, d, run)
                  : remap_moved_t<SSE2, false, false>(dst, ki, ko, s, w, d, run);
  return d == 0 && shown ? remap_moved_t<SSE2, true, true>(dst, ki, ko, s, w, d, run)
                         : remap_moved_t<SSE2, false, true>(dst, ki, ko, s, w, d, run);
}
int remap_moved_plain(u16 *dst, u8 *ki, u16 *ko, const u8 *s, int w, int d, bool shown, remap_fn run) {
  return remap_moved_k<false>(dst, ki, ko, s, w, d, shown, run);
}
#if defined(__SSE2__)
// (run: the gather, inline, for the groups inside)
int remap_moved_sse2(u16 *dst, u8 *ki, u16 *ko, const u8 *s, int w, int d, bool shown, remap_fn run) {
  return remap_moved_k<true>(dst, ki, ko, s, w, d, shown, run);
}
#endif

#if defined(RENDER_HAVE_SSE2)
#define RENDER_MOVED_ROWS 1
#else
#define RENDER_MOVED_ROWS 0
#endif

// Whether kept indices ki hold row s moved by d: sixteen of them at a
// quarter and at three quarters of the row tried (a sprite may cover one).
static inline bool moved_probe_at(const u8 *ki, const u8 *s, int w, int d, int x) {
  if (x + d < 0 || x + d + 16 > w) return false;
#if defined(__SSE2__)
  const __m128i a = _mm_loadu_si128((const __m128i *)(s + x)), b = _mm_loadu_si128((const __m128i *)(ki + x + d));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(a, b)) == 0xFFFF;
#else
  swar_word diff = 0;
  for (int k = 0; k < 16; k += (int)sizeof(swar_word))
    diff |= swar_load<swar_word>(s + x + k) ^ swar_load<swar_word>(ki + x + d + k);
  return !diff;
#endif
}
static bool moved_probe(const u8 *ki, const u8 *s, int w, int d) {
  return moved_probe_at(ki, s, w, d, (w >> 2) & ~15) || moved_probe_at(ki, s, w, d, ((w * 3) >> 2) & ~15);
}

// The move that takes kept row m to row s, where one does: the kept row's
// last, the one the rows above took, or (when the row would be kept again
// anyway) any of up to 16 pixels either way; -0x10000: none.
static s32 moved_hint;
static int moved_find(const remap_memo_row *m, const u8 *s, int w) {
  if (moved_probe(m->input, s, w, m->moved)) return m->moved;
  if (moved_hint != m->moved && moved_probe(m->input, s, w, moved_hint)) return moved_hint;
  if (m->misses & 7) return -0x10000;
  for (int d = -16; d <= 16; d++)
    if (moved_probe(m->input, s, w, d)) return d;
  return -0x10000;
}

// The conversion a row takes: with SSE2 the gather (eight gathered at once
// cost less than either table of pairs), otherwise the table of pairs of
// its mode where that is ready.
static inline remap_fn remap_fn_for(bool m5) {
#if defined(RENDER_HAVE_SSE2)
  (void)m5;
  return remap_run_sse2;
#else
  if (!speed.plain && (m5 ? m5_pairs_ready() : pairs_ready())) return m5 ? remap_run_m5_pairs : remap_run_pairs;
  return remap_run_plain;
#endif
}

// A row is kept as the other kept results are, every 8th miss; one that has
// missed 64 times running (a picture that never stands still) every 32nd.
static inline bool remap_store_due(u32 &misses) {
  const u32 n = misses++;
  return (n & (n < 64 ? 7u : 31u)) == 0;
}

// The last row output: its indices (in: its own copy, or the kept row of
// its frame buffer row, which only that row's output changes), the palette
// generation, and the frame buffer row that shows their colours while the
// count of foreign writes stays (out 0: none). A row below with the same
// indices (a background whose lines repeat down a cell) copies those colours.
static struct {
  u16 *out;
  const u8 *in; // null: not known (a row known by its kept line alone)
  u32 stamp;
  u32 generation;
  s32 width;
  u32 src, src_fills; // the kept line and fills its indices are (src 0: not known)
  u32 misses;         // rows tried since the last copy
  u32 wait;           // rows before the next is tried (rows that keep differing)
  alignas(16) u8 input[REMAP_MEMO_WIDTH];
} last_row;
u32 last_row_copies;
static void last_row_forget(void) { last_row.out = nullptr; }
static inline void last_row_is(u16 *dst, const u8 *in, int w) {
  last_row.out = dst;
  last_row.in = in;
  last_row.stamp = frame_buffer_stamp;
  last_row.generation = pixel_generation;
  last_row.width = w;
  last_row.src = line_source;
  last_row.src_fills = line_source_fills;
}
// The row just output (indices s, colours dst) kept for its frame buffer row.
static void memo_row_store(remap_memo_row *m, u16 *dst, const u8 *s, int w, u32 src, u32 fills) {
  m->generation = pixel_generation;
  m->width = w;
  m->src = src;
  m->src_fills = fills;
  copy_row(m->input, s, w);
  copy_row(m->out, dst, 2 * w);
  if (RENDER_MOVED_ROWS) m->out_stale = 0;
  m->shown_at = dst;
  m->shown_stamp = frame_buffer_stamp;
}

// The row above output from the same kept line and fills (and palette,
// width, frame buffer): its colours.
static bool __attribute__((noinline)) last_row_take(remap_memo_row *m, u16 *dst, const u8 *s, int w) {
  if (last_row.src_fills != line_source_fills || !last_row.out || last_row.generation != pixel_generation ||
      last_row.width != w || last_row.stamp != frame_buffer_stamp || speed.plain)
    return false;
  copy_row(dst, last_row.out, 2 * w);
  last_row_copies++;
  line_path.kept_line_outputs++;
  if (m && remap_store_due(m->misses)) {
    line_settle();
    memo_row_store(m, dst, s, w, line_source, line_source_fills);
  }
  return true;
}

// Whether n bytes at a and b are the same; without SSE2, where both are
// word-aligned, eight words a step, leaving at the first that differs (a
// load each and a branch a word, where words folded together cost more).
static inline bool rows_same(const u8 *a, const u8 *b, size_t n) {
#if !defined(RENDER_HAVE_SSE2)
  if (!(((uintptr_t)a | (uintptr_t)b) & 3)) {
    typedef u32 __attribute__((may_alias)) aligned_u32;
    const aligned_u32 *x = (const aligned_u32 *)a, *y = (const aligned_u32 *)b;
    size_t k = 0;
    for (; k + 8 <= n / 4; k += 8)
      if (x[k] != y[k] || x[k + 1] != y[k + 1] || x[k + 2] != y[k + 2] || x[k + 3] != y[k + 3] ||
          x[k + 4] != y[k + 4] || x[k + 5] != y[k + 5] || x[k + 6] != y[k + 6] || x[k + 7] != y[k + 7])
        return false;
    return bytes_same(x + k, y + k, n - 4 * k);
  }
#endif
  return bytes_same(a, b, n);
}

// The indices s the same as the kept ones k: a word at each end tried first
// (rows that differ mostly differ there already).
static inline bool row_ends_then_same(const u8 *k, const u8 *s, int w) {
  if (w >= 8 && (swar_load<u32>(s) != swar_load<u32>(k) || swar_load<u32>(s + w - 4) != swar_load<u32>(k + w - 4)))
    return false;
  return rows_same(k, s, (size_t)w);
}
static inline bool last_row_same(const u8 *s, int w) { return last_row.in && row_ends_then_same(last_row.in, s, w); }

// The row from line buffer 0 (columns start to start + w) into frame buffer
// row row at dst, through the kept rows or converted.
static void __attribute__((noinline)) remap_row(int row, int start, int w, u16 *dst);

void remap_line(int line) { remap_line_in(line); }

u32 frame_view_serial = 1;

// A moved buffer or another pitch puts rows at other places.
static inline void frame_buffer_seen(void) {
  static void *seen_pixels;
  static s32 seen_pitch;
  if (bitmap.pixels != seen_pixels || bitmap.line_bytes != seen_pitch) {
    seen_pixels = bitmap.pixels;
    seen_pitch = bitmap.line_bytes;
    if (++frame_buffer_stamp == 0) frame_buffer_stamp = 1; // (no call: the kept rows' path saves no registers)
  }
}

// Where lines go, worked out at frame_view_serial: lines first to
// first + count - 1 (no wrap, none off the buffer) are rows first_row on,
// step rows apart, with the span start to start + w of the line buffer.
static struct {
  u32 serial;
  s32 first;
  u32 count;
  s32 start, w;
  s32 first_row, row_step;
  u8 *first_dst;
  s32 dst_step;
} view;

// The span of line buffer 0 output: false when there is none.
static inline bool view_span(int *start_out, int *w_out) {
  int bx = VP.border_x;
  int w = VP.active_w + 2 * bx;
  int start = 0x20 - bx;
  // Keep the span inside the line buffer and the frame buffer row.
  if (start < 0) {
    w += start;
    start = 0;
  }
  if (start + w > 0x200) w = 0x200 - start;
  if (w > bitmap.buffer_width) w = bitmap.buffer_width;
  *start_out = start;
  *w_out = w;
  return w > 0 && bitmap.pixels && lines_per_frame;
}

// The frame buffer row line goes to (-1: none).
static inline int line_row(int line) {
  int row = line + VP.border_y;
  if ((unsigned)row >= (unsigned)lines_per_frame) row %= lines_per_frame;
  if (row < 0) return -1;
  if (interlaced && config.interlace_double) row = row * 2 + odd_frame;
  return row < bitmap.buffer_height ? row : -1;
}

static void __attribute__((noinline)) view_settle(void) {
  view.serial = frame_view_serial;
  view.count = 0;
  frame_buffer_seen();
  if (!view_span(&view.start, &view.w) || bitmap.buffer_height <= 0) return;
  const int by = VP.border_y, il = interlaced && config.interlace_double;
  int first = by < 0 ? -by : 0;
  // rows up to the frame's last line, and inside the buffer
  int last = lines_per_frame - 1 - by;
  const int fit = il ? (bitmap.buffer_height - 1 - odd_frame) / 2 - by : bitmap.buffer_height - 1 - by;
  if (fit < last) last = fit;
  if (last < first) return;
  view.first = first;
  view.count = (u32)(last - first + 1);
  view.first_row = il ? (first + by) * 2 + odd_frame : first + by;
  view.row_step = il ? 2 : 1;
  view.first_dst = (u8 *)bitmap.pixels + (size_t)view.first_row * bitmap.line_bytes;
  view.dst_step = view.row_step * bitmap.line_bytes;
}

u32 lines_replayed;
u32 line_replay_epoch = 1;

// A line render_line last took whole from its kept plane line and kept
// row, with the serials it was found under and the kept line it left
// waiting in buffer 0's place.
struct line_replay_record {
  u32 epoch;   // line_replay_epoch then; 0: none
  u32 vram_at; // a VRAM clock taken then (the pattern cache changes only after a VRAM write)
  u32 pixels_at, frame_at, view_at, setup;
  const u8 *src; // the kept line left waiting: its bytes, span and fills
  s32 lo, n;
  u32 fills;
  const remap_memo_row *row; // its row's kept colours (the checked builds test them)
} __attribute__((aligned(64)));
static line_replay_record line_replays[PLANE_MEMO_LINES];

void line_replays_wrapped(void) {
  memset(line_replays, 0, sizeof(line_replays));
  line_replay_epoch = 1;
}

// VRAM written since the note (patterns perhaps updated): the line's kept
// plane line tested as the planes test it (its scroll, name rows and patterns),
// and the note brought up to date when it holds.
static __attribute__((noinline)) bool line_replay_recheck(int line, line_replay_record &f) {
  plane_memo_line *m = &plane_memo[line];
  if (m->key.scroll != key_scroll(plane_line_pair(line)) || !plane_memo_vram_kept(m)) return false;
  f.vram_at = vram_clock_take();
  return true;
}

// What a kept line's way leaves, taken again from its note.
static inline void line_replay_take(const line_replay_record &f) {
  VANTREL_ASSERT(memo_row_current(f.row, f.row->width));
  line_path.kept_src = f.src;
  line_path.kept_lo = f.lo;
  line_path.kept_n = f.n;
  line_path.kept_fills = f.fills;
  line_path.plane_serial = 0;
  line_path.plane_memo_hits++;
  line_path.remap_memo_hits++;
  line_path.kept_line_outputs++;
  lines_replayed++;
  spr_ovr = 0;
}

enum { REPLAY_NONE, REPLAY_TAKEN, REPLAY_RECHECK };

// The kept line's way taken again as it last went, without its tests
// (REPLAY_TAKEN); REPLAY_NONE when there is no note or anything it was
// found under has moved (the note then dropped); REPLAY_RECHECK when VRAM
// was written since (line_replay_recheck then). The sprite table is parsed
// after it as after every line.
static inline __attribute__((always_inline)) int line_replay(int line) {
  if ((u32)line >= PLANE_MEMO_LINES) return REPLAY_NONE;
  line_replay_record *f = &line_replays[line];
  __asm__("" : "+r"(f)); // (held in a register, not worked out again)
  // (a note dropped, or made before a change that drops every note)
  if (f->epoch != line_replay_epoch) return REPLAY_NONE;
  // the tests the kept way would fail (the last: a kept line of another span
  // waiting, which is copied before this one is drawn)
  if (bg_list_index || f->pixels_at != pixel_generation || f->frame_at != frame_buffer_stamp ||
      f->view_at != frame_view_serial || f->setup != plane_setup.live || object_count[line & 1] || speed.plain ||
      config.ntsc_filter || config.lcd_ghosting ||
      (line_path.kept_src && (line_path.kept_lo != f->lo || line_path.kept_n != f->n))) {
    // taken the long way now: noted again if it is kept
    f->epoch = 0;
    return REPLAY_NONE;
  }
  if (vram_last_write > f->vram_at) return REPLAY_RECHECK;
  line_replay_take(*f);
  return REPLAY_TAKEN;
}

// A kept line taken with nothing drawn or written on the way, noted for
// line_replay. (Every row written apart from its own line's way comes with
// a register, colour or view changed, which drops the note.)
static __attribute__((noinline)) void line_replay_note(int line, const remap_memo_row *row) {
  line_replay_record &f = line_replays[line];
  f.row = row;
  f.epoch = line_replay_epoch;
  f.vram_at = vram_clock_take();
  f.pixels_at = pixel_generation;
  f.frame_at = frame_buffer_stamp;
  f.view_at = frame_view_serial;
  f.setup = plane_setup.live;
  f.src = line_path.kept_src;
  f.lo = line_path.kept_lo;
  f.n = line_path.kept_n;
  f.fills = line_path.kept_fills;
}

// A line replayed after VRAM writes found to leave its kept plane line as
// it stands, or taken the long way.
static __attribute__((noinline)) void render_line_rechecked(int line) {
  line_replay_record &f = line_replays[line];
  if (!line_replay_recheck(line, f)) {
    f.epoch = 0;
    render_line_full(line);
    return;
  }
  line_replay_take(f);
  if (line < VP.active_h - 1) parse_satb(line);
}

void render_line(int line) {
  const int r = line_replay(line);
  if (r == REPLAY_TAKEN) {
    if (line < VP.active_h - 1) parse_satb(line);
    return;
  }
  if (r == REPLAY_RECHECK)
    render_line_rechecked(line);
  else
    render_line_full(line);
}

// The row's kept colours when the row was found showing them (nothing
// written); else null.
static inline remap_memo_row *remap_line_in(int line) {
  int start, w, row;
  u16 *dst;
  if (view.serial != frame_view_serial) view_settle();
  const u32 k = (u32)(line - view.first);
  if (k < view.count && !speed.plain) {
    start = view.start;
    w = view.w;
    row = view.first_row + (int)k * view.row_step;
    dst = (u16 *)(view.first_dst + (ptrdiff_t)k * view.dst_step);
    // (a writer not calling frame_view_changed() shows here)
    VANTREL_ASSERT(line_row(line) == row && view_span(&start, &w) && start == view.start && w == view.w &&
                   dst == (u16 *)((u8 *)bitmap.pixels + (size_t)row * bitmap.line_bytes));
  } else {
    if (!view_span(&start, &w)) return nullptr;
    row = line_row(line);
    if (row < 0) return nullptr;
    frame_buffer_seen();
    dst = (u16 *)((u8 *)bitmap.pixels + (size_t)row * bitmap.line_bytes);
  }
  // The kept plane line and fills the row was last made from, under the same
  // palette, and the row still showing its colours: nothing to write.
  const u32 src = line_source;
  if (src && row < REMAP_MEMO_ROWS) {
    remap_memo_row *m = &remap_memo[row];
    if (m->src == src && m->src_fills == line_source_fills && m->shown_at == dst &&
        m->shown_stamp == frame_buffer_stamp && m->generation == pixel_generation && m->width == w &&
        !config.ntsc_filter && !config.lcd_ghosting && !speed.plain) {
      VANTREL_ASSERT(w <= REMAP_MEMO_WIDTH);
      VANTREL_ASSERT(memo_row_current(m, w));
      // (the filter's own kept row was dropped when this one was written:
      // only remap_row filters, and it leaves the row not shown here)
      VANTREL_ASSERT(row >= NTSC_MEMO_ROWS || !ntsc_row_shown[row]);
      line_path.kept_line_outputs++;
      m->misses = 0;
      line_path.remap_memo_hits++;
      return m;
    }
  }
  remap_row(row, start, w, dst);
  return nullptr;
}

static void remap_row(int row, int start, int w, u16 *dst) {
  const u8 *s = &linebuf[0][start];
  // any other way of writing the row leaves it not known to hold the kept colours
  remap_memo_row *m = (row < REMAP_MEMO_ROWS && w <= REMAP_MEMO_WIDTH) ? &remap_memo[row] : nullptr;
  u32 shown = m ? m->shown_stamp : 0;
  if (RENDER_MOVED_ROWS && m && m->out_stale && (m->shown_at != dst || shown != frame_buffer_stamp)) {
    // the row that held the kept colours was written over: made again
    // from the kept indices (under another palette the row is not used)
    if (m->generation == pixel_generation) remap_run(m->out, m->input, m->width);
    m->out_stale = 0;
  }
  if (row < REMAP_MEMO_ROWS) remap_memo[row].shown_stamp = 0;
  if (dst == last_row.out) last_row.out = nullptr;
  if (!config.ntsc_filter) ntsc_row_written(row);
  if (config.ntsc_filter) {
    last_row.out = nullptr;
    line_settle();
    if (reg[12] & VDP_R12_H40)
      md_ntsc_blit(md_ntsc, pixel, s, w, row);
    else
      sms_ntsc_blit(sms_ntsc, pixel, s, w, row);
    return;
  }

  u32 g = config.lcd_ghosting;
  if (!g) {
    // Without ghosting a row's colours follow from its indices and pixel[]
    // alone: the same indices under the same palette copy the kept colours.
    // the same kept plane line and fills give the same indices
    const u32 src = line_source, fills = line_source_fills;
    bool same = m && m->generation == pixel_generation && m->width == w && !speed.plain;
    bool tagged = same && src && m->src == src && m->src_fills == fills;
    if (!tagged && src && last_row.src == src && last_row_take(m, dst, s, w)) return;
    if (!tagged) line_settle();
    if (same && (tagged || row_ends_then_same(m->input, s, w))) {
      VANTREL_ASSERT(memo_row_current(m, w));
      if (src) {
        line_path.kept_line_outputs += tagged;
        m->src = src;
        m->src_fills = fills;
      }
      // the row already shows them unless it moved or something else drew on it
      if (m->shown_at != dst || shown != frame_buffer_stamp) copy_row(dst, m->out, 2 * w);
      m->shown_at = dst;
      m->shown_stamp = frame_buffer_stamp;
      m->misses = 0;
      line_path.remap_memo_hits++;
      return;
    }
    // the row above with the same indices under the same palette; where
    // rows keep differing, tried every 32nd row
    // (a row kept that way is stored as a converted one: a picture standing
    // still then keeps it shown)
    // (on a 32-bit CPU the check and the copy, in FPU double moves, cost
    // half the table of pairs' conversion)
    bool copied = false;
    if (last_row.wait) {
      last_row.wait--;
    } else if (last_row.out && last_row.generation == pixel_generation && last_row.width == w &&
               last_row.stamp == frame_buffer_stamp && !speed.plain && last_row_same(s, w)) {
      copy_row(dst, last_row.out, 2 * w);
      last_row.misses = 0;
      last_row_copies++;
      copied = true;
    } else {
      last_row.wait = ++last_row.misses < 8 ? 0 : 31;
    }
    // the kept row moved (a scrolled picture): only what it does not hold
    // (with SSE2: on a 32-bit CPU the moved groups' unaligned words cost more
    // than the table of pairs)
    if (RENDER_MOVED_ROWS && same && !copied) {
      const int d = moved_find(m, s, w);
      if (d != -0x10000) {
        const bool here = m->shown_at == dst && shown == frame_buffer_stamp;
        const bool m5 = render_obj != render_obj_m4 && render_obj != render_obj_tms;
        // shown in place: the row's own colours are moved, the kept ones left
        remap_moved(dst, m->input, here ? nullptr : m->out, s, w, d, here, remap_fn_for(m5));
        m->out_stale = here;
        m->moved = moved_hint = d;
        m->src = src;
        m->src_fills = fills;
        m->shown_at = dst;
        m->shown_stamp = frame_buffer_stamp;
        m->misses = 0;
        remap_moved_rows++;
        last_row_is(dst, m->input, w);
        VANTREL_ASSERT(memo_row_current(m, w));
        return;
      }
    }
    const bool m5 = render_obj != render_obj_m4 && render_obj != render_obj_tms;
    if (!copied) remap_fn_for(m5)(dst, s, w);
    if (!copied && !last_row.wait && w <= REMAP_MEMO_WIDTH && !speed.plain) {
      last_row_is(dst, last_row.input, w);
      copy_row(last_row.input, s, w);
    } else if (!copied && src && !speed.plain) {
      last_row_is(dst, nullptr, w); // known by its kept line alone
    } else if (copied && src) {
      // the same indices as the row above: from the same kept line as well
      last_row.src = src;
      last_row.src_fills = fills;
    }
    if (m && remap_store_due(m->misses)) memo_row_store(m, dst, s, w, src, fills);
    return;
  }
  line_settle();
  for (int i = 0; i < w; i++) {
    u32 n = pixel[s[i]], o = dst[i];
    u32 nr = n >> 11, ng = (n >> 5) & 0x3F, nb = n & 0x1F;
    u32 orr = o >> 11, og = (o >> 5) & 0x3F, ob = o & 0x1F;
    if (orr > nr) nr += (g * (orr - nr)) >> 8;
    if (og > ng) ng += (g * (og - ng)) >> 8;
    if (ob > nb) nb += (g * (ob - nb)) >> 8;
    dst[i] = (nr << 11) | (ng << 5) | nb;
  }
}

// 320-wide NTSC filter: 4 input pixels become 8 output pixels.
#include "video/ntsc.h"
#include "host/host_services.h"

const ntsc_setup md_ntsc_composite = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr};
const ntsc_setup md_ntsc_svideo = {0, 0, 0, 0, 0, 0, 0.2, -1, -1, 0, nullptr, nullptr};
const ntsc_setup md_ntsc_rgb = {0, 0, 0, 0, 0.2, 0, 0.7, -1, -1, -1, nullptr, nullptr};
const ntsc_setup md_ntsc_monochrome = {0, -1, 0, 0, 0.2, 0, 0, -0.2, -0.2, -1, nullptr, nullptr};

// clang-format off
static const ntsc_filter_kind md_kind = {
    0.4f, 1.0f, 0.3f, 0.6f, 0.0193797f, 8, 16, 2,
    {{21, +1, {0.1f, 0.9f, 0.9f, 0.1f}}, {21, -1, {0.1f, 0.9f, 0.9f, 0.1f}}, {0, 0, {0, 0, 0, 0}}},
    0};
// clang-format on

void md_ntsc_init(md_ntsc_table *table, const ntsc_setup *setup) {
  if (!table) return;
  ntsc_table_generation++;
  ntsc_build_table(&md_kind, setup ? setup : &md_ntsc_composite, &table->table[0][0], MD_NTSC_COLORS);
}

// Top 3 bits of each RGB565 component.
static inline u32 md_index(u32 p) { return ((p >> 13) & 7) | (((p >> 8) & 7) << 3) | (((p >> 2) & 7) << 6); }

#define MD_PIXEL(t)                                                                                               \
  (*out++ = ntsc_clamp_rgb565(k0[t] + k1[(t + 6) % 8 + 16] + k2[(t + 4) % 8] + k3[(t + 2) % 8 + 16] + x0[t + 8] + \
                              x1[(t + 6) % 8 + 24] + x2[(t + 4) % 8 + 8] + x3[(t + 2) % 8 + 24]))
#define MD_INPUT(k, x, e) (x = k, k = (e))

// Whether the input bytes at in[-7 .. 3] equal those at in[-11 .. -1].
static inline bool md_repeats(const u8 *in) {
  u64 a8, b8;
  u32 a4, b4;
  memcpy(&a8, in - 7, 8);
  memcpy(&b8, in - 11, 8);
  memcpy(&a4, in, 4);
  memcpy(&b4, in - 4, 4);
  return a8 == b8 && a4 == b4;
}

void md_ntsc_blit_plain(const md_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row) {
  int chunks = width / 4;
  // never wider than the frame buffer's row
  if (chunks > bitmap.buffer_width / 8) chunks = bitmap.buffer_width / 8;
  if (chunks <= 0 || !table || !bitmap.pixels || row < 0 || row >= bitmap.buffer_height) return;
  u16 *out = (u16 *)((u8 *)bitmap.pixels + (size_t)row * bitmap.line_bytes);
#define E(v) table->table[md_index(palette[v])]
  const u32 *Z = E(0);
  const u32 *k0 = Z, *k1 = E(input[0]), *k2 = E(input[1]), *k3 = E(input[2]);
  const u32 *x0 = Z, *x1 = Z, *x2 = Z, *x3 = Z;
  input += 3;
  for (int n = 1; n < chunks; n++) {
    // the eleven input pixels behind this group are those behind the one
    // before, moved by four: the same eight pixels again
    if (n >= 3 && md_repeats(input)) {
      MD_INPUT(k0, x0, E(input[0]));
      MD_INPUT(k1, x1, E(input[1]));
      MD_INPUT(k2, x2, E(input[2]));
      MD_INPUT(k3, x3, E(input[3]));
      input += 4;
      memcpy(out, out - 8, 16);
      out += 8;
      continue;
    }
    MD_INPUT(k0, x0, E(*input++));
    MD_PIXEL(0);
    MD_PIXEL(1);
    MD_INPUT(k1, x1, E(*input++));
    MD_PIXEL(2);
    MD_PIXEL(3);
    MD_INPUT(k2, x2, E(*input++));
    MD_PIXEL(4);
    MD_PIXEL(5);
    MD_INPUT(k3, x3, E(*input++));
    MD_PIXEL(6);
    MD_PIXEL(7);
  }
  MD_INPUT(k0, x0, E(*input));
  MD_PIXEL(0);
  MD_PIXEL(1);
  MD_INPUT(k1, x1, Z);
  MD_PIXEL(2);
  MD_PIXEL(3);
  MD_INPUT(k2, x2, Z);
  MD_PIXEL(4);
  MD_PIXEL(5);
  MD_INPUT(k3, x3, Z);
  MD_PIXEL(6);
  MD_PIXEL(7);
#undef E
}

#ifdef NTSC_HAVE_SSE2
// Input position m (the line's pixel m - 1; black before and after) adds its
// row's 16 entries from 16 * (m & 1) to output pixels 2m .. 2m + 15, counted
// from 8 before the first written one. Every output sums eight rows.
#define MD_SIMD_MAX_CHUNKS 256
void md_ntsc_blit_sse2(const md_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row) {
  int chunks = width / 4;
  if (chunks > bitmap.buffer_width / 8) chunks = bitmap.buffer_width / 8;
  if (chunks <= 0 || !table || !bitmap.pixels || row < 0 || row >= bitmap.buffer_height) return;
  if (chunks > MD_SIMD_MAX_CHUNKS) {
    md_ntsc_blit_plain(table, palette, input, width, row);
    return;
  }
  u16 *out = (u16 *)((u8 *)bitmap.pixels + (size_t)row * bitmap.line_bytes);
#define E(v) table->table[md_index(palette[v])]
  const u32 *rows[4 * MD_SIMD_MAX_CHUNKS + 12];
  const u32 **r = rows + 8; // r[m] for m = -8 .. 4 * chunks + 3, made when needed
  const u32 *Z = E(0);
  // the input bytes by position, 0 (the border's byte) outside the line
  u8 bytes[4 * MD_SIMD_MAX_CHUNKS + 16];
  u8 *vb = bytes + 8;
  memset(bytes, 0, 9);
  memcpy(vb + 1, input, (size_t)(4 * chunks));
  memset(vb + 4 * chunks + 1, 0, 7);
  int made = -9; // rows made up to this position
  __m128i last = _mm_setzero_si128();
  for (int p = 8; p < 8 * chunks + 8; p += 8, out += 8) {
    const int h = p / 2;
    // the same eleven bytes behind as the eight pixels before
    if (p > 8) {
      if (md_repeats(vb + h)) {
        _mm_storeu_si128((__m128i *)out, last);
        continue;
      }
    }
    if (made < h - 8) made = h - 8;
    while (made < h + 3) {
      made++;
      r[made] = (made >= 1 && made <= 4 * chunks) ? E(input[made - 1]) : Z;
    }
    __m128i g[2];
    for (int i = 0; i < 2; i++) {
      const u32 **q = r + h + 2 * i;
      __m128i v = ntsc_load4(q[0]);
      v = _mm_add_epi32(v, ntsc_load4(q[-1] + 18));
      v = _mm_add_epi32(v, ntsc_load4(q[-2] + 4));
      v = _mm_add_epi32(v, ntsc_load4(q[-3] + 22));
      v = _mm_add_epi32(v, ntsc_load4(q[-4] + 8));
      v = _mm_add_epi32(v, ntsc_load4(q[-5] + 26));
      v = _mm_add_epi32(v, ntsc_load4(q[-6] + 12));
      v = _mm_add_epi32(v, ntsc_load2_2(q[-7] + 30, q[1] + 16));
      g[i] = ntsc_clamp_rgb565_x4(v);
    }
    last = ntsc_pack_x8(g[0], g[1]);
    _mm_storeu_si128((__m128i *)out, last);
  }
#undef E
}
#endif

void md_ntsc_blit(const md_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row) {
  int chunks = width / 4;
  if (chunks > bitmap.buffer_width / 8) chunks = bitmap.buffer_width / 8;
  if (chunks <= 0 || !table || !bitmap.pixels || row < 0 || row >= bitmap.buffer_height) return;
  if (ntsc_memo_fetch(table, palette, input, width, row, chunks * 8)) return;
#ifdef NTSC_HAVE_SSE2
  md_ntsc_blit_sse2(table, palette, input, width, row);
#else
  md_ntsc_blit_plain(table, palette, input, width, row);
#endif
  ntsc_memo_keep(table, input, width, row, chunks * 8);
}

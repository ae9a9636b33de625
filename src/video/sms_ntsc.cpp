// 256-wide NTSC filter: 3 input pixels become 7 output pixels.
#include "video/ntsc.h"
#include "host/host_services.h"

const ntsc_setup sms_ntsc_composite = {0, 0, 0, 0, 0, 0, 0.25, 0, 0, 0, nullptr, nullptr};
const ntsc_setup sms_ntsc_svideo = {0, 0, 0, 0, 0, 0, 0.25, -1, -1, 0, nullptr, nullptr};
const ntsc_setup sms_ntsc_rgb = {0, 0, 0, 0, 0.2, 0, 0.7, -1, -1, -1, nullptr, nullptr};
const ntsc_setup sms_ntsc_monochrome = {0, -1, 0, 0, 0.2, 0, 0.2, -0.2, -0.2, -1, nullptr, nullptr};

// clang-format off
static const ntsc_filter_kind sms_kind = {
    0.4f, 1.2f, 0.8f, 1.6f, 0.019634955f, 16, 14, 3,
    {{353, +1, {1, 1, 0.6667f, 0}}, {22, -1, {0.3333f, 1, 1, 0.3333f}}, {154, +1, {0, 0.6667f, 1, 1}}},
    1};
// clang-format on

void sms_ntsc_init(sms_ntsc_table *table, const ntsc_setup *setup) {
  if (!table) return;
  ntsc_table_generation++;
  ntsc_build_table(&sms_kind, setup ? setup : &sms_ntsc_composite, &table->table[0][0], SMS_NTSC_COLORS);
}

// Top 4 bits of each RGB565 component.
static inline u32 sms_index(u32 p) { return (p >> 12) | (((p >> 7) & 15) << 4) | (((p >> 1) & 15) << 8); }

#define SMS_PIXEL(t)                                                                                     \
  (*out++ = ntsc_clamp_rgb565(k0[t] + k1[(t + 12) % 7 + 14] + k2[(t + 10) % 7 + 28] + x0[(t + 7) % 14] + \
                              x1[(t + 5) % 7 + 21] + x2[(t + 3) % 7 + 35]))
#define SMS_INPUT(k, x, e) (x = k, k = (e))

// Whether the input bytes at in[-5 .. 2] equal those at in[-8 .. -1].
static inline bool sms_repeats(const u8 *in) {
  u64 a8, b8;
  memcpy(&a8, in - 5, 8);
  memcpy(&b8, in - 8, 8);
  return a8 == b8;
}

void sms_ntsc_blit_plain(const sms_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row) {
  if (width < 0 || !table || !bitmap.pixels || row < 0 || row >= bitmap.buffer_height) return;
  int chunks = width / 3, extra = width % 3;
  // never wider than the frame buffer's row
  int max_chunks = bitmap.buffer_width / 7 - 1;
  if (max_chunks < 0) return;
  if (chunks > max_chunks) chunks = max_chunks;
  u16 *out = (u16 *)((u8 *)bitmap.pixels + (size_t)row * bitmap.line_bytes);
#define E(v) table->table[sms_index(palette[v])]
  const u32 *Z = E(0);
  const u32 *black = table->table[0];
  const u32 *k0 = Z;
  const u32 *k1 = extra == 2 ? E(input[0]) : black;
  const u32 *k2 = extra == 2 ? E(input[1]) : extra == 1 ? E(input[0]) : black;
  const u32 *x0 = Z, *x1 = Z, *x2 = Z;
  input += extra;
  for (int n = 0; n < chunks; n++) {
    // the eight input pixels behind this group are those behind the one
    // before, moved by three: the same seven pixels again
    if (n >= 3 && sms_repeats(input)) {
      SMS_INPUT(k0, x0, E(input[0]));
      SMS_INPUT(k1, x1, E(input[1]));
      SMS_INPUT(k2, x2, E(input[2]));
      input += 3;
      memcpy(out, out - 7, 14);
      out += 7;
      continue;
    }
    SMS_INPUT(k0, x0, E(*input++));
    SMS_PIXEL(0);
    SMS_PIXEL(1);
    SMS_INPUT(k1, x1, E(*input++));
    SMS_PIXEL(2);
    SMS_PIXEL(3);
    SMS_INPUT(k2, x2, E(*input++));
    SMS_PIXEL(4);
    SMS_PIXEL(5);
    SMS_PIXEL(6);
  }
  SMS_INPUT(k0, x0, Z);
  SMS_PIXEL(0);
  SMS_PIXEL(1);
  SMS_INPUT(k1, x1, Z);
  SMS_PIXEL(2);
  SMS_PIXEL(3);
  SMS_INPUT(k2, x2, Z);
  SMS_PIXEL(4);
  SMS_PIXEL(5);
  SMS_PIXEL(6);
#undef E
}

#ifdef NTSC_HAVE_SSE2
// Input position m = 3c + j adds its row's 14 entries from 14 * j to output
// pixels 7c + 2j onwards; positions -2 and -1 are the pixels left over from
// groups of 3 (or black), the rest before and after are the border colour.
#define SMS_SIMD_MAX_CHUNKS 256
// Seven pixels; with more to come the eighth lane is written too (it is the
// next group's first, written again there).
static inline void store7(u16 *out, __m128i px, bool more) {
  if (more) {
    _mm_storeu_si128((__m128i *)out, px);
    return;
  }
  _mm_storel_epi64((__m128i *)out, px);
  out[4] = (u16)_mm_extract_epi16(px, 4);
  out[5] = (u16)_mm_extract_epi16(px, 5);
  out[6] = (u16)_mm_extract_epi16(px, 6);
}
void sms_ntsc_blit_sse2(const sms_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row) {
  if (width < 0 || !table || !bitmap.pixels || row < 0 || row >= bitmap.buffer_height) return;
  int chunks = width / 3, extra = width % 3;
  int max_chunks = bitmap.buffer_width / 7 - 1;
  if (max_chunks < 0) return;
  if (chunks > max_chunks) chunks = max_chunks;
  if (chunks > SMS_SIMD_MAX_CHUNKS) {
    sms_ntsc_blit_plain(table, palette, input, width, row);
    return;
  }
  u16 *out = (u16 *)((u8 *)bitmap.pixels + (size_t)row * bitmap.line_bytes);
#define E(v) table->table[sms_index(palette[v])]
  const u32 *rows[3 * SMS_SIMD_MAX_CHUNKS + 9];
  const u32 **r = rows + 6; // r[m] for m = -6 .. 3 * chunks + 2
  const u32 *Z = E(0);
  const u32 *black = table->table[0];
  for (int m = -6; m <= -3; m++) r[m] = Z;
  r[-2] = extra == 2 ? E(input[0]) : black;
  r[-1] = extra == 2 ? E(input[1]) : extra == 1 ? E(input[0]) : black;
  input += extra;
  // the input bytes by position from 0, then 0 (the border's byte)
  u8 bytes[3 * SMS_SIMD_MAX_CHUNKS + 8];
  memcpy(bytes, input, (size_t)(3 * chunks));
  memset(bytes + 3 * chunks, 0, 8);
  int made = -1; // rows made up to this position
  __m128i last = _mm_setzero_si128();
  for (int c = 0; c <= chunks; c++, out += 7) {
    // the same eight bytes behind as the seven pixels before
    if (c >= 3) {
      if (sms_repeats(bytes + 3 * c)) {
        store7(out, last, c < chunks);
        continue;
      }
    }
    if (made < 3 * c - 6) made = 3 * c - 6;
    while (made < 3 * c + 2) {
      made++;
      r[made] = made < 3 * chunks ? E(input[made]) : Z;
    }
    const u32 *a = r[3 * c], *b = r[3 * c + 1], *k = r[3 * c + 2];
    const u32 *a1 = r[3 * c - 3], *b1 = r[3 * c - 2], *k1 = r[3 * c - 1];
    const u32 *b2 = r[3 * c - 5], *k2 = r[3 * c - 4];
    // pixels 0-3: the second slot's row changes after pixel 1
    __m128i v = ntsc_load4(a);
    v = _mm_add_epi32(v, ntsc_load4(a1 + 7));
    v = _mm_add_epi32(v, ntsc_load4(k1 + 31));
    v = _mm_add_epi32(v, ntsc_load4(k2 + 38));
    v = _mm_add_epi32(v, ntsc_load2_2(b1 + 19, b + 14));
    v = _mm_add_epi32(v, ntsc_load2_2(b2 + 26, b1 + 21));
    // pixels 4-6 (the fourth lane reads in-row entries and is dropped)
    __m128i w = ntsc_load4(a + 4);
    w = _mm_add_epi32(w, ntsc_load4(b + 16));
    w = _mm_add_epi32(w, ntsc_load4(k + 28));
    w = _mm_add_epi32(w, ntsc_load4(a1 + 11));
    w = _mm_add_epi32(w, ntsc_load4(b1 + 23));
    w = _mm_add_epi32(w, ntsc_load4(k1 + 35));
    last = ntsc_pack_x8(ntsc_clamp_rgb565_x4(v), ntsc_clamp_rgb565_x4(w));
    store7(out, last, c < chunks);
  }
#undef E
}
#endif

void sms_ntsc_blit(const sms_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row) {
  if (width < 0 || !table || !bitmap.pixels || row < 0 || row >= bitmap.buffer_height) return;
  int chunks = width / 3, max_chunks = bitmap.buffer_width / 7 - 1;
  if (max_chunks < 0) return;
  if (chunks > max_chunks) chunks = max_chunks;
  int out_pixels = (chunks + 1) * 7;
  if (ntsc_memo_fetch(table, palette, input, width, row, out_pixels)) return;
#ifdef NTSC_HAVE_SSE2
  sms_ntsc_blit_sse2(table, palette, input, width, row);
#else
  sms_ntsc_blit_plain(table, palette, input, width, row);
#endif
  ntsc_memo_keep(table, input, width, row, out_pixels);
}

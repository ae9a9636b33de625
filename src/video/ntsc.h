// NTSC composite filters: a 256-wide one (3 input pixels become 7) and a
// 320-wide one (4 become 8). The init turns analogue settings into a table of
// kernel contributions per colour; the blit only adds table entries.
#pragma once
#include "core/shared.h"

struct ntsc_setup {
  double hue;        // decoder angle, units of pi
  double saturation; // chroma gain - 1
  double contrast;
  double brightness;
  double sharpness;
  double gamma;
  double luma_bandwidth;
  double chroma_crosstalk; // chroma leaking into luma (colour artefacts)
  double luma_crosstalk;   // luma leaking into chroma (colour fringes)
  double chroma_blur;
  const float *decoder_coeffs; // 6 values, null for the default decoder
  u8 *palette_bytes;           // unused, null
};

#define SMS_NTSC_COLORS 4096
#define SMS_NTSC_ENTRIES 42
#define MD_NTSC_COLORS 512
#define MD_NTSC_ENTRIES 32

struct sms_ntsc_table {
  u32 table[SMS_NTSC_COLORS][SMS_NTSC_ENTRIES];
};
struct md_ntsc_table {
  u32 table[MD_NTSC_COLORS][MD_NTSC_ENTRIES];
};

#define SMS_NTSC_TABLE_BYTES ((int)sizeof(sms_ntsc_table))
#define MD_NTSC_TABLE_BYTES ((int)sizeof(md_ntsc_table))

extern const ntsc_setup sms_ntsc_composite, sms_ntsc_svideo, sms_ntsc_rgb, sms_ntsc_monochrome;
extern const ntsc_setup md_ntsc_composite, md_ntsc_svideo, md_ntsc_rgb, md_ntsc_monochrome;

// Fill a table from a preset (null: the filter's composite preset).
void sms_ntsc_init(sms_ntsc_table *table, const ntsc_setup *setup);
void md_ntsc_init(md_ntsc_table *table, const ntsc_setup *setup);

// Filter width line-buffer bytes through palette into frame-buffer row.
// The plain blits run on any machine; where the compiler targets SSE2 the
// _sse2 ones give the same pixels four at a time and the blits above use them.
void sms_ntsc_blit(const sms_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row);
void md_ntsc_blit(const md_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row);
void sms_ntsc_blit_plain(const sms_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row);
void md_ntsc_blit_plain(const md_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row);
#if defined(__SSE2__)
#define NTSC_HAVE_SSE2 1
void sms_ntsc_blit_sse2(const sms_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row);
void md_ntsc_blit_sse2(const md_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row);
#endif

// Output width of a line of width input pixels.
static inline int sms_ntsc_out_width(int width) { return (width / 3 + 1) * 7; }
static inline int md_ntsc_out_width(int width) { return (width / 4) * 8; }

// Shared by both filters' inits: the constants that tell them apart.
struct ntsc_filter_kind {
  float a_mid, a_max, f_mid, f_max; // crosstalk ranges
  float luma_step;                  // luma kernel step factor
  int levels;                       // input levels per component
  int entries;                      // entries per alignment
  int alignments;
  struct {
    int offset, sign;
    float w[4];
  } align[3];
  int rescaled; // 1: seven rescaled kernels (256-wide)
};
// Rows made before: a blit whose table, palette, input bytes and output
// width are those of a kept row (from any row, this frame or an earlier one)
// copies its pixels instead of filtering again. The inits count table
// changes.
extern u32 ntsc_table_generation;
#define NTSC_MEMO_ROWS 576   // rows kept by row
#define NTSC_MEMO_SLOTS 1024 // rows kept by input, a power of two
#define NTSC_MEMO_INPUT 0x200
#define NTSC_MEMO_OUT 720
// True when the row was written from a kept one.
bool ntsc_memo_fetch(const void *table, const u16 *palette, const u8 *input, int width, int row, int out_pixels);
// Keeps the row just filtered (after a refused fetch of the same blit).
void ntsc_memo_keep(const void *table, const u8 *input, int width, int row, int out_pixels);
// Blits served from kept rows (for tests).
extern u32 ntsc_memo_hits;
// Forgets every kept row.
void ntsc_memo_clear(void);
// The frame buffer's write count (frame_buffer_stamp) when each row got its
// own kept pixels; 0 when something else wrote it since. A row still
// showing them is not written again.
extern u32 ntsc_row_shown[NTSC_MEMO_ROWS];
static inline void ntsc_row_written(int row) {
  if ((unsigned)row < NTSC_MEMO_ROWS) ntsc_row_shown[row] = 0;
}

// Fills colors rows of entries_per_colour values; colour components come
// from index bits (levels 16: 4 bits each, levels 8: 3 bits each).
void ntsc_build_table(const ntsc_filter_kind *kind, const ntsc_setup *setup, u32 *out, int colors);

// Packed colour bias: 512 in each 10-bit field.
#define NTSC_BIAS 0x40100400u

// Saturate the three packed fields and convert to RGB565.
static inline u16 ntsc_clamp_rgb565(u32 s) {
  u32 u = (s >> 9) & 0x300C03;
  u32 m = 0x20280A02 - u;
  s |= m;
  m -= u;
  s &= m;
  return (u16)(((s >> 13) & 0xF800) | ((s >> 8) & 0x07E0) | ((s >> 4) & 0x001F));
}

#if defined(__SSE2__)
#include <emmintrin.h>
// ntsc_clamp_rgb565 on four packed sums; the colour in each lane's low half.
static inline __m128i ntsc_clamp_rgb565_x4(__m128i s) {
  __m128i u = _mm_and_si128(_mm_srli_epi32(s, 9), _mm_set1_epi32(0x300C03));
  __m128i m = _mm_sub_epi32(_mm_set1_epi32(0x20280A02), u);
  s = _mm_or_si128(s, m);
  m = _mm_sub_epi32(m, u);
  s = _mm_and_si128(s, m);
  __m128i r = _mm_and_si128(_mm_srli_epi32(s, 13), _mm_set1_epi32(0xF800));
  __m128i g = _mm_and_si128(_mm_srli_epi32(s, 8), _mm_set1_epi32(0x07E0));
  __m128i b = _mm_and_si128(_mm_srli_epi32(s, 4), _mm_set1_epi32(0x001F));
  return _mm_or_si128(_mm_or_si128(r, g), b);
}
// Eight RGB565 pixels from two clamped groups (sign-extended so the
// saturating pack keeps every value).
static inline __m128i ntsc_pack_x8(__m128i a, __m128i b) {
  a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
  b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
  return _mm_packs_epi32(a, b);
}
static inline __m128i ntsc_load4(const u32 *p) { return _mm_loadu_si128((const __m128i *)p); }
// Two entries of a for the low lanes, two of b for the high ones.
static inline __m128i ntsc_load2_2(const u32 *a, const u32 *b) {
  return _mm_unpacklo_epi64(_mm_loadl_epi64((const __m128i *)a), _mm_loadl_epi64((const __m128i *)b));
}
#endif

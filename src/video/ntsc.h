// NTSC composite filters: a 256-wide one (3 input pixels become 7) and a
// 320-wide one (4 become 8). The init turns analogue settings into a table of
// kernel contributions per colour; the blit only adds table entries.
#pragma once
#include "core/shared.h"

struct ntsc_setup {
  double hue;              // decoder angle, units of pi
  double saturation;       // chroma gain - 1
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
void sms_ntsc_blit(const sms_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row);
void md_ntsc_blit(const md_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row);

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
  struct { int offset, sign; float w[4]; } align[3];
  int rescaled;                     // 1: seven rescaled kernels (256-wide)
};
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

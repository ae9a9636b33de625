// Table construction shared by the two NTSC filters: luma and chroma
// kernels, levels with gamma, the colour decoder and the per-colour entries.
#include "video/ntsc.h"
#include "core/speed.h"
#include <cmath>
#include "host/host_services.h"
#include "video/vdp_render.h"

// Turns filter settings into a table holding, for each colour, the packed amounts it adds to
// nearby output pixels, and keeps filtered rows for reuse. ntsc_build_table prepares kernels,
// levels and the decoder, then fills the entries colour by colour. A blit asks ntsc_memo_fetch
// first and, if refused, filters the row and calls ntsc_memo_keep. Both share one static palette,
// its epoch and two row stores without locking, so blits must not overlap.
static const float PI_F = 3.14159265358979323846f;
static const float default_decoder[6] = {0.956f, 0.621f, -0.272f, -0.647f, -1.105f, 1.702f};

static inline u32 pack(const float *d, float y, float i, float q) {
  u32 r = (u32)(s32)(y + d[0] * i + d[1] * q);
  u32 g = (u32)(s32)(y + d[2] * i + d[3] * q);
  u32 b = (u32)(s32)(y + d[4] * i + d[5] * q);
  return (r << 21) | (g << 11) | (b << 1);
}

// A setting of -1 gives 0 (no leak) and 0 gives mid. Above 0 the slope changes: with mid 0.4 and
// max 1.0, a setting of 1 gives (0.6 + 1) * 0.4 = 0.64.
static inline float crosstalk(double v, float mid, float max) {
  float a = (float)v;
  if (a > 0) a *= max - mid;
  return (a + 1) * mid;
}

// K[0..32] chroma kernel, K[33..65] luma kernel.
static void build_kernels(const ntsc_filter_kind *kind, const ntsc_setup *setup, float *kernel) {
  float *k = kernel + 33 + 16; // k[-16 .. 16]
  float r = 1 + (float)setup->sharpness * 0.032f;
  double rn_d = r;
  // Five squarings raise r to the 32nd power.
  for (int i = 0; i < 5; i++) rn_d *= rn_d;
  float rn = (float)rn_d;
  float bw = (float)setup->luma_bandwidth + 1;
  float step = (bw * bw + 1) * kind->luma_step;
  k[0] = 32;
  // With r at 1 the formula below is 0/0 at x = 0, so near there the centre keeps its limit, 32.
  bool skip_centre = rn >= 0.981f && rn <= 1.056f;
  for (int x = -16; x <= 16; x++) {
    if (x == 0 && skip_centre) continue;
    float t = x * step;
    float rc = r * (float)cos(t);
    // Closed form of the sum of r^n * cos(n * t) for n = 0 to 31, with the n = 0 term halved.
    k[x] = (1 - rc - rn * (float)cos(32 * t) + rn * r * (float)cos(31 * t)) / (1 - 2 * rc + r * r) - 0.5f;
  }
  float sum = 0;
  for (int i = 0; i <= 32; i++) {
    float x = PI_F * 2 / 32 * i;
    // A Blackman window fades the ends to about zero; dividing by the sum afterwards gives the
    // luma kernel unit gain.
    float w = 0.42f - 0.5f * (float)cos(x) + 0.08f * (float)cos(x * 2);
    k[i - 16] *= w;
    sum += k[i - 16];
  }
  float scale = 1 / sum;
  for (int i = 0; i <= 32; i++) k[i - 16] *= scale;

  float b = (float)setup->chroma_blur;
  // Negative blur sharpens steeply: -1 becomes about -46.2 here and an exponent factor of about
  // -0.97 below, against -0.03125 for a setting of 0.
  if (b < 0) b = (float)pow(b, 8) * (-30 / 0.65f);
  b = -0.03125f + 0.0203125f * b;
  float even = 0, odd = 0;
  for (int i = -16; i <= 16; i++) {
    float c = (float)exp(i * i * b);
    kernel[i + 16] = c;
    if ((i + 16) & 1)
      odd += c;
    else
      even += c;
  }
  even = 1 / even;
  odd = 1 / odd;
  for (int i = 0; i <= 32; i++) kernel[i] *= (i & 1) ? odd : even;
}

void ntsc_build_table(const ntsc_filter_kind *kind, const ntsc_setup *setup, u32 *out, int colors) {
  float contrast = (float)setup->contrast * 128 + 256;
  float bright = (float)setup->brightness * 128 + 512.5f;
  float a = crosstalk(setup->chroma_crosstalk, kind->a_mid, kind->a_max);
  float f = crosstalk(setup->luma_crosstalk, kind->f_mid, kind->f_max);

  float base[66];
  build_kernels(kind, setup, base);
  // Static, so only one rescaled table can be built at a time.
  static float rescaled[7 * 66];
  const float *K = base;
  if (kind->rescaled) {
    float w = 1;
    for (int n = 0; n < 7; n++) {
      // Each copy blends a tap with the one before it, shifting the kernel by a further eighth:
      // the first is 7/8 of base[i] plus 1/8 of base[i - 1], the last 1/8 and 7/8.
      w -= 1.0f / 8;
      float carry = 0;
      for (int i = 0; i < 66; i++) {
        float m = base[i] * w;
        rescaled[n * 66 + i] = m + carry;
        carry = base[i] - m;
      }
    }
    K = rescaled;
  }

  float level[16];
  float g = 1.1333f - (float)setup->gamma * 0.5f;
  // With contrast and brightness at 0, levels run from 512.5 for black to 768.5 for full.
  for (int i = 0; i < kind->levels; i++) level[i] = (float)pow((float)i / (kind->levels - 1), g) * contrast + bright;

  const float *coeff = setup->decoder_coeffs ? setup->decoder_coeffs : default_decoder;
  float sat = (float)setup->saturation + 1;
  float h = (float)setup->hue * PI_F;
  // Hue rotates each I/Q coefficient pair and saturation scales it; a saturation of -1 zeroes all
  // six, leaving grey.
  float s = (float)sin(h) * sat, co = (float)cos(h) * sat;
  float d[6];
  for (int j = 0; j < 3; j++) {
    float ij = coeff[j * 2], qj = coeff[j * 2 + 1];
    d[j * 2] = ij * co - qj * s;
    d[j * 2 + 1] = ij * s + qj * co;
  }

  int bits = kind->levels == 16 ? 4 : 3;
  int comp_mask = kind->levels - 1;
  int per_colour = kind->alignments * kind->entries;
  for (int c = 0; c < colors; c++) {
    // Red is in the lowest index bits, so with 16 levels c = 0x00F is full red. The blits' index
    // functions must keep this order.
    float R = level[c & comp_mask], G = level[(c >> bits) & comp_mask], B = level[(c >> (2 * bits)) & comp_mask];
    float y = R * 0.299f + G * 0.587f + B * 0.114f;
    float i = R * 0.596f - G * 0.275f - B * 0.321f;
    float q = R * 0.212f - G * 0.523f + B * 0.311f;
    u32 P = pack(d, y, i, q);
    y -= 512.5f;
    u32 *e = out + (size_t)c * per_colour;
    u32 *dst = e;
    for (int al = 0; al < kind->alignments; al++) {
      const float *w = kind->align[al].w;
      float n = (float)kind->align[al].sign;
      float yy = y * f * n;
      // Four successive signal samples carry +I, +Q, -I and -Q; w says how much of the input pixel
      // falls on each. Luma leaks into chroma by f here, and chroma into luma by a below.
      float ic0 = (i + yy) * w[0], qc1 = (q + yy) * w[1], ic2 = (i - yy) * w[2], qc3 = (q - yy) * w[3];
      float ea = a * n;
      float ii = i * ea, qq = q * ea;
      float yc0 = (y + ii) * w[0], yc1 = (y + qq) * w[1], yc2 = (y - ii) * w[2], yc3 = (y - qq) * w[3];
      int j = kind->align[al].offset;
      for (int x = 0; x < kind->entries; x++) {
        float fi = K[j] * ic0 + K[j + 2] * ic2;
        float fq = K[j + 1] * qc1 + K[j + 3] * qc3;
        float fy = K[j + 33] * yc0 + K[j + 34] * yc1 + K[j + 35] * yc2 + K[j + 36] * yc3 + 512.5f;
        *dst++ = pack(d, fy, fi, fq) - NTSC_BIAS;
        if (kind->rescaled)
          j = j < 396 ? j + 65 : j - 398;
        else
          j--;
      }
    }
    // Make a line of one colour sum exactly to P in every output pixel.
    if (kind->rescaled) {
      // Each output pixel adds exactly one of these corrected entries, which absorbs the rounding
      // error and also restores the bias that the other entries lack. The indices must match those
      // summed by the blits.
      for (int t = 0; t < 7; t++)
        e[t + 31] = P - (e[t] + e[(t + 12) % 14 + 14] + e[(t + 10) % 14 + 28] + e[t + 7] + e[t + 19]);
    } else {
      for (int t = 0; t < 4; t++)
        e[t + 22] = P - (e[t] + e[t + 18] + e[t + 4] + e[t + 8] + e[(t + 10) % 16 + 16] + e[(t + 12) % 16] +
                         e[(t + 14) % 16 + 16]);
    }
  }
}

// ---- kept rows ----

u32 ntsc_table_generation = 1;

// Rows are found by row (the same line again in a later frame) and by their
// input (the same line on another row). The palette is compared once per blit against
// the last one seen; a different one starts a new palette epoch.
struct ntsc_memo_row {
  const void *table;
  // Catches a table rebuilt at the same address, which the pointer alone would not show.
  u32 generation; // 0: empty
  u32 palette_epoch;
  s32 width, out_pixels;
  u16 *shown_at; // where a kept row's pixels were last put (see ntsc_row_shown)
  u8 input[NTSC_MEMO_INPUT];
  u16 out[NTSC_MEMO_OUT];
};
static ntsc_memo_row memo_by_row[NTSC_MEMO_ROWS];    // the last blit of each row
static ntsc_memo_row memo_by_input[NTSC_MEMO_SLOTS]; // by a hash of the input
static u16 memo_palette[0x100];
static u32 memo_palette_epoch = 1;
// The renderer's colours as last compared, by their generation: unchanged
// ones need no compare.
static u32 memo_pixel_generation;
u32 ntsc_memo_hits;
u32 ntsc_row_shown[NTSC_MEMO_ROWS];

// Guards the fixed arrays of a kept row. Row has no upper limit here: rows from NTSC_MEMO_ROWS up
// are kept by input only.
static inline bool memo_usable(int width, int row, int out_pixels) {
  return width >= 0 && width <= NTSC_MEMO_INPUT && row >= 0 && out_pixels > 0 && out_pixels <= NTSC_MEMO_OUT;
}

static u32 memo_slot(const void *table, const u8 *input, int width, int out_pixels) {
  const u64 k = 0x9E3779B97F4A7C15ull;
  u64 h[4] = {(u64)(uintptr_t)table, (u64)(u32)width, (u64)(u32)out_pixels, 0};
  int i = 0;
  // four independent chains of 32 bytes a step
  for (; i + 32 <= width; i += 32) {
    for (int j = 0; j < 4; j++) {
      u64 w;
      memcpy(&w, input + i + 8 * j, 8);
      h[j] = (h[j] ^ w) * k;
    }
  }
  // Bytes left after the 32-byte steps go into the last chain; a width of 70 leaves 6.
  for (; i < width; i++) h[3] = (h[3] ^ input[i]) * k;
  u64 t = ((h[0] * k ^ h[1]) * k ^ h[2]) * k ^ h[3];
  t *= k;
  // Takes high bits, where the multiplications mix best. The mask needs a power-of-two slot count.
  return (u32)(t >> 40) & (NTSC_MEMO_SLOTS - 1);
}

static inline bool memo_matches(const ntsc_memo_row &m, const void *table, const u8 *input, int width, int out_pixels) {
  // The cheap fields are tested before the bytes. Comparing the whole input means a hash collision
  // costs only a miss, not wrong pixels.
  return !speed.plain && m.generation == ntsc_table_generation && m.palette_epoch == memo_palette_epoch &&
         m.table == table && m.width == width && m.out_pixels == out_pixels &&
         bytes_same(m.input, input, (size_t)width);
}

static inline void memo_store(ntsc_memo_row &m, const void *table, const u8 *input, int width, const u16 *out,
                              int out_pixels) {
  m.table = table;
  m.generation = ntsc_table_generation;
  m.palette_epoch = memo_palette_epoch;
  m.width = width;
  m.out_pixels = out_pixels;
  memcpy(m.input, input, (size_t)width);
  memcpy(m.out, out, (size_t)out_pixels * 2);
}

static inline u16 *memo_dest(int row) { return (u16 *)((u8 *)bitmap.pixels + (size_t)row * bitmap.line_bytes); }

bool ntsc_memo_fetch(const void *table, const u16 *palette, const u8 *input, int width, int row, int out_pixels) {
  if (!memo_usable(width, row, out_pixels)) return false;
  // Must come before any lookup, because matching relies on the current epoch.
  if (palette != pixel || memo_pixel_generation != pixel_generation) {
    if (!bytes_same(memo_palette, palette, sizeof(memo_palette))) {
      memcpy(memo_palette, palette, sizeof(memo_palette));
      // Outdates every kept row at once without touching them. Going back to an earlier palette
      // also gets a new epoch, so its old rows stay unmatched.
      memo_palette_epoch++;
    }
    memo_pixel_generation = palette == pixel ? pixel_generation : 0;
  }
  // pixel[] under an unchanged generation is the palette last compared
  VANTREL_ASSERT(palette != pixel || !memcmp(memo_palette, pixel, sizeof(memo_palette)));
  u16 *dst = memo_dest(row);
  ntsc_memo_row *r = row < NTSC_MEMO_ROWS ? &memo_by_row[row] : nullptr;
  if (r && memo_matches(*r, table, input, width, out_pixels)) {
    // the row still shows them unless it moved or something else drew on it
    if (r->shown_at != dst || ntsc_row_shown[row] != frame_buffer_stamp) memcpy(dst, r->out, (size_t)out_pixels * 2);
    r->shown_at = dst;
    ntsc_row_shown[row] = frame_buffer_stamp;
    ntsc_memo_hits++;
    return true;
  }
  const ntsc_memo_row &m = memo_by_input[memo_slot(table, input, width, out_pixels)];
  // A miss writes no pixels; the caller must filter the row itself.
  if (!memo_matches(m, table, input, width, out_pixels)) return false;
  memcpy(dst, m.out, (size_t)out_pixels * 2);
  if (r) { // the row's own from now on: the next frame finds it without the hash
    memo_store(*r, table, input, width, m.out, out_pixels);
    r->shown_at = dst;
    ntsc_row_shown[row] = frame_buffer_stamp;
  }
  ntsc_memo_hits++;
  return true;
}

// Called right after ntsc_memo_fetch refused the same blit.
void ntsc_memo_keep(const void *table, const u8 *input, int width, int row, int out_pixels) {
  // No palette is passed: rows are tagged with the epoch that the preceding fetch settled, so no
  // other palette may come between the two calls.
  if (!memo_usable(width, row, out_pixels)) return;
  // Pixels are read back from the frame buffer, so the filter must already have written all
  // out_pixels of them.
  u16 *out = memo_dest(row);
  if (row < NTSC_MEMO_ROWS) {
    memo_store(memo_by_row[row], table, input, width, out, out_pixels);
    memo_by_row[row].shown_at = out;
    ntsc_row_shown[row] = frame_buffer_stamp;
  }
  memo_store(memo_by_input[memo_slot(table, input, width, out_pixels)], table, input, width, out, out_pixels);
}

void ntsc_memo_clear(void) {
  // Generation 0 alone marks a row empty; its pixels stay in place, unused.
  for (ntsc_memo_row &m : memo_by_row) m.generation = 0;
  memset(ntsc_row_shown, 0, sizeof(ntsc_row_shown));
  memo_pixel_generation = 0;
  for (ntsc_memo_row &m : memo_by_input) m.generation = 0;
  memo_palette_epoch++;
}

// 320-wide NTSC filter: 4 input pixels become 8 output pixels.
#include "video/ntsc.h"
#include "host/host_services.h"

const ntsc_setup md_ntsc_composite = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr};
const ntsc_setup md_ntsc_svideo = {0, 0, 0, 0, 0, 0, 0.2, -1, -1, 0, nullptr, nullptr};
const ntsc_setup md_ntsc_rgb = {0, 0, 0, 0, 0.2, 0, 0.7, -1, -1, -1, nullptr, nullptr};
const ntsc_setup md_ntsc_monochrome = {0, -1, 0, 0, 0.2, 0, 0, -0.2, -0.2, -1, nullptr, nullptr};

static const ntsc_filter_kind md_kind = {
    0.4f, 1.0f, 0.3f, 0.6f, 0.0193797f, 8, 16, 2,
    {{21, +1, {0.1f, 0.9f, 0.9f, 0.1f}}, {21, -1, {0.1f, 0.9f, 0.9f, 0.1f}}, {0, 0, {0, 0, 0, 0}}},
    0};

void md_ntsc_init(md_ntsc_table *table, const ntsc_setup *setup) {
  if (!table) return;
  ntsc_build_table(&md_kind, setup ? setup : &md_ntsc_composite, &table->table[0][0], MD_NTSC_COLORS);
}

// Top 3 bits of each RGB565 component.
static inline u32 md_index(u32 p) { return ((p >> 13) & 7) | (((p >> 8) & 7) << 3) | (((p >> 2) & 7) << 6); }

#define MD_PIXEL(t)                                                                                  \
  (*out++ = ntsc_clamp_rgb565(k0[t] + k1[(t + 6) % 8 + 16] + k2[(t + 4) % 8] + k3[(t + 2) % 8 + 16] + \
                              x0[t + 8] + x1[(t + 6) % 8 + 24] + x2[(t + 4) % 8 + 8] + x3[(t + 2) % 8 + 24]))
#define MD_INPUT(k, x, e) (x = k, k = (e))

void md_ntsc_blit(const md_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row) {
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

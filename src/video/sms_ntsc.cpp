// 256-wide NTSC filter: 3 input pixels become 7 output pixels.
#include "video/ntsc.h"
#include "host/host_services.h"

const ntsc_setup sms_ntsc_composite = {0, 0, 0, 0, 0, 0, 0.25, 0, 0, 0, nullptr, nullptr};
const ntsc_setup sms_ntsc_svideo = {0, 0, 0, 0, 0, 0, 0.25, -1, -1, 0, nullptr, nullptr};
const ntsc_setup sms_ntsc_rgb = {0, 0, 0, 0, 0.2, 0, 0.7, -1, -1, -1, nullptr, nullptr};
const ntsc_setup sms_ntsc_monochrome = {0, -1, 0, 0, 0.2, 0, 0.2, -0.2, -0.2, -1, nullptr, nullptr};

static const ntsc_filter_kind sms_kind = {
    0.4f, 1.2f, 0.8f, 1.6f, 0.019634955f, 16, 14, 3,
    {{353, +1, {1, 1, 0.6667f, 0}}, {22, -1, {0.3333f, 1, 1, 0.3333f}}, {154, +1, {0, 0.6667f, 1, 1}}},
    1};

void sms_ntsc_init(sms_ntsc_table *table, const ntsc_setup *setup) {
  if (!table) return;
  ntsc_build_table(&sms_kind, setup ? setup : &sms_ntsc_composite, &table->table[0][0], SMS_NTSC_COLORS);
}

// Top 4 bits of each RGB565 component.
static inline u32 sms_index(u32 p) { return (p >> 12) | (((p >> 7) & 15) << 4) | (((p >> 1) & 15) << 8); }

#define SMS_PIXEL(t)                                                                                        \
  (*out++ = ntsc_clamp_rgb565(k0[t] + k1[(t + 12) % 7 + 14] + k2[(t + 10) % 7 + 28] + x0[(t + 7) % 14] + \
                              x1[(t + 5) % 7 + 21] + x2[(t + 3) % 7 + 35]))
#define SMS_INPUT(k, x, e) (x = k, k = (e))

void sms_ntsc_blit(const sms_ntsc_table *table, const u16 *palette, const u8 *input, int width, int row) {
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

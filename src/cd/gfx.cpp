// Mega CD graphics unit, the Word-RAM 1M views and the Word-RAM DMA writers.
#include "cd/gfx.h"
#include "cart/md_cart.h"
#include "cd/ga_regs.h"
#include "m68k/m68k.h"
#include <cstring>

// Draws scaled and rotated stamps into an image buffer in 2M Word-RAM, and gives the 1M banks
// their dot and cell views and their DMA copies. gfx_init must run first, since drawing, dot
// writes and the cell view read its tables. gfx_start turns the registers into working geometry;
// gfx_update then draws the lines due by a given time, and on the last one clears the busy byte
// and requests the interrupt. The save block carries the operation's state but not the tables.
// Word-RAM holds host-order words, so byte accesses flip bit 0 of the offset.
#define CD ext.cd_hw
#define GFX ext.cd_hw.gfx

// ---------------------------------------------------------------------------
// Tables.

void gfx_init(void) {
  memset(&GFX, 0, sizeof(GFX));

  // clang-format off
  static const struct { u32 first, last, h, base; } regions[5] = {
      {0x0000, 0x3FFF, 32, 0x0000}, {0x4000, 0x5FFF, 16, 0x0000}, {0x6000, 0x6FFF, 8, 0x8000},
      {0x7000, 0x77FF, 4, 0xC000}, {0x7800, 0x7FFF, 4, 0xE000}};
  // clang-format on
  for (const auto &r : regions) {
    for (u32 i = r.first; i <= r.last; i++) {
      u32 c = (i - r.first) / 8, row = i % 8;
      GFX.cell_image_lut[i] = (u16)(r.base + ((c % r.h) * 8 + row) * 256 + (c / r.h) * 4);
    }
  }

  // Merges two dots per byte by priority mode: 0 takes the new dot, 1 keeps a nonzero old dot, 2
  // lets only nonzero new dots through, 3 keeps the old. In mode 1, old 0x50 and new 0x37 give
  // 0x57.
  for (u32 m = 0; m < 4; m++) {
    for (u32 o = 0; o < 256; o++) {
      for (u32 n = 0; n < 256; n++) {
        u32 v = 0;
        for (u32 sh = 0; sh < 8; sh += 4) {
          u32 on = (o >> sh) & 0xF, nn = (n >> sh) & 0xF, r;
          switch (m) {
            case 0: r = nn; break;
            case 1: r = on ? on : nn; break;
            case 2: r = nn ? nn : on; break;
            default: r = on; break;
          }
          v |= r << sh;
        }
        GFX.priority_lut[m][o][n] = (u8)v;
      }
    }
  }

  // Index is row, column, flip, rotation from the top bit down. The flip is applied before the
  // rotation; index 1 (dot 0,0 turned once) fetches dot 7, the right end of the top row.
  for (u32 i = 0; i < 512; i++) {
    u32 row = i >> 6, col = (i >> 3) & 7, flip = (i >> 2) & 1, rot = i & 3;
    if (flip) col ^= 7;
    if (rot & 2) {
      col ^= 7;
      row ^= 7;
    }
    if (rot & 1) {
      u32 t = col;
      col = row ^ 7;
      row = t;
    }
    GFX.stamp_dot_lut[i] = (u8)(row * 8 + col);
  }

  for (u32 i = 0; i < 256; i++) {
    u32 row = i >> 6, col = (i >> 4) & 3, size = (i >> 3) & 1, flip = (i >> 2) & 1, rot = i & 3;
    u32 b = size ? 3 : 1;
    u32 x = col & b, y = row & b;
    if (flip) x ^= b;
    if (rot & 2) {
      x ^= b;
      y ^= b;
    }
    u32 cc, cr;
    if (rot & 1) {
      cc = y ^ b;
      cr = x;
    } else {
      cc = x;
      cr = y;
    }
    // Cells of a stamp are stored column by column: in a 32-dot stamp, column 1, row 2 is cell 1 *
    // 4 + 2 = 6.
    GFX.stamp_cell_lut[i] = (u8)(cc * (b + 1) + cr);
  }
}

void gfx_reset(void) { GFX.line_time = 0; }

// ---------------------------------------------------------------------------
// Operation.

void gfx_start(u32 value, u32 time) {
  // The unit works on 2M Word-RAM only, so a start in 1M mode is ignored.
  if (ga_b(GA_MEMORY_MODE) & 0x04) return;
  u8 *wram = CD.word_ram_2m;
  GFX.trace_ptr = (u16 *)(wram + ((value * 4) & 0x3FFF8));
  u32 map_mask;
  // clang-format off
  switch ((ga_b(GA_STAMP_SIZE) >> 1) & 3) {
    // Coordinates carry 11 fraction bits, so a shift of 15 selects 16-dot stamps and 16 selects
    // 32-dot ones. dot_mask spans 256 or 4096 dots, map_shift is log2 of the stamps per map row,
    // and map_mask aligns the base to the map size: 16 * 16 entries of 2 bytes need 512 bytes,
    // hence 0x3FE00.
    case 0: GFX.stamp_shift = 15; GFX.map_shift = 4; GFX.dot_mask = 0x7FFFF; map_mask = 0x3FE00; break;
    case 1: GFX.stamp_shift = 16; GFX.map_shift = 3; GFX.dot_mask = 0x7FFFF; map_mask = 0x3FF80; break;
    case 2: GFX.stamp_shift = 15; GFX.map_shift = 8; GFX.dot_mask = 0x7FFFFF; map_mask = 0x20000; break;
    default: GFX.stamp_shift = 16; GFX.map_shift = 7; GFX.dot_mask = 0x7FFFFF; map_mask = 0x38000; break;
  }
  // clang-format on
  GFX.line_time = time;
  ga_b(GA_STAMP_BUSY) = 0x80;
  GFX.map_ptr = (u16 *)(wram + ((ga_w(GA_STAMP_MAP) * 4u) & map_mask));
  // Step from the last dot of a cell row to the same row of the next column: a column of n + 1
  // cells holds (n + 1) * 64 dots, less the 7 already walked, which gives n * 64 + 57.
  GFX.cell_step = (u16)((ga_w(GA_IMAGE_VCELLS) & 0x1F) * 64 + 57);
  // Counted in dots, two per byte: a 64-dot cell boundary plus the dot offset inside that cell.
  GFX.buffer_start = ((ga_w(GA_IMAGE_START) * 8u) & 0x7FFC0) + (ga_w(GA_IMAGE_OFFSET) & 0x3F);
  GFX.line_cost = ga_w(GA_IMAGE_HDOTS) * 20u;
}

// Word-RAM 2M byte at a 68000-order offset (wrapped inside the 256 KB).
static inline u8 &wram_byte(u32 offset) { return CD.word_ram_2m[(offset & 0x3FFFF) ^ 1]; }

static void render_line(void) {
  u8 *wram = CD.word_ram_2m;
  u32 off = (u32)((u8 *)GFX.trace_ptr - wram) & 0x3FFF8;
  // Start positions have 3 fraction bits and the signed deltas 11; the shift by 8 aligns them. A
  // start word of 0x0080 is dot 16 and becomes 0x8000.
  u32 x = get16(wram + off) << 8;
  u32 y = get16(wram + off + 2) << 8;
  s32 dx = (s16)get16(wram + off + 4);
  s32 dy = (s16)get16(wram + off + 6);
  GFX.trace_ptr = (u16 *)(wram + ((off + 8) & 0x3FFF8));

  const u32 map_off = (u32)((u8 *)GFX.map_ptr - wram) & 0x3FFFE;
  const u32 dot_mask = GFX.dot_mask;
  const u32 stamp_shift = GFX.stamp_shift, map_shift = GFX.map_shift;
  const u32 cell_step = GFX.cell_step;
  u32 f = GFX.buffer_start;
  u32 w = ga_w(GA_IMAGE_HDOTS);
  const u8 *prio = &GFX.priority_lut[(ga_b(GA_MEMORY_MODE) >> 3) & 3][0][0];
  const u32 ctrl = ga_b(GA_STAMP_SIZE);
  const u32 size_bit = (ctrl & 2) << 2;

  while (w--) {
    u32 dot = 0;
    bool inside;
    // With repeat on, coordinates wrap around the map. Otherwise they wrap at 24 bits, so stepping
    // below zero gives a large value that counts as outside and draws dot 0.
    if (ctrl & 1) {
      x &= dot_mask;
      y &= dot_mask;
      inside = true;
    } else {
      x &= 0xFFFFFF;
      y &= 0xFFFFFF;
      inside = !((x | y) & ~dot_mask);
    }
    if (inside) {
      u32 index = ((y >> stamp_shift) << map_shift) | (x >> stamp_shift);
      u16 entry = get16(wram + ((map_off + index * 2) & 0x3FFFE));
      // Stamp 0 is blank: its dot stays 0 and still goes through the priority merge below.
      u32 s = entry & 0x7FF;
      if (s) {
        u32 r = entry >> 13;
        // Bits 11-13 of each coordinate pick the dot in a cell, bits 14-15 the cell in the stamp;
        // r holds the flip and rotation bits.
        u32 di = GFX.stamp_dot_lut[((y >> 5) & 0x1C0) | ((x >> 8) & 0x38) | r];
        u32 ci = GFX.stamp_cell_lut[((y >> 8) & 0xC0) | ((x >> 10) & 0x30) | size_bit | r];
        u32 n = s * 256 + ci * 64 + di;
        u8 b = wram_byte(n >> 1);
        dot = (n & 1) ? (b & 0xF) : (b >> 4);
      }
    }
    u8 &dst = wram_byte(f >> 1);
    u32 old = dst;
    // Only one nibble differs from the old byte; the other merges with itself and so survives
    // every priority mode.
    u32 nb = (f & 1) ? ((old & 0xF0) | dot) : ((old & 0x0F) | (dot << 4));
    dst = prio[old * 256 + nb];
    f += ((f & 7) == 7) ? cell_step : 1;
    x += (u32)dx;
    y += (u32)dy;
  }
  // Eight dots on is the next row of the cell, and after its eighth row the cell below, since
  // columns are contiguous.
  GFX.buffer_start += 8;
}

void gfx_update(u32 time) {
  // The signed difference stays correct when the clock wraps. The busy byte is not tested here, so
  // a call with no operation running can request the interrupt again.
  s32 d = (s32)(time - GFX.line_time);
  if (d <= 0) return;
  u32 rem = ga_b(GA_IMAGE_VDOTS);
  // a zero line cost ends the operation at the first update past its start
  u32 n = GFX.line_cost ? ((u32)d + GFX.line_cost - 1) / GFX.line_cost : rem;
  // n rounds up, so a line is drawn as soon as its time begins: at 5120 per line, 6000 elapsed
  // gives 2 lines and moves line_time to 10240 past the start. Calls before that moment return
  // early.
  if (n < rem) {
    GFX.line_time += n * GFX.line_cost;
    ga_b(GA_IMAGE_VDOTS) = (u8)(rem - n);
    while (n--) render_line();
    return;
  }
  ga_b(GA_IMAGE_VDOTS) = 0;
  ga_b(GA_STAMP_BUSY) = 0;
  if (s68k.halt_bits & HALT_POLL_GFX) {
    s68k.halt_bits = 0;
    s68k.cycle_count = CD.line_base;
  }
  // The request is latched only if level 1 is enabled at this moment. The shift moves level n from
  // bit n to bit n - 1.
  if (ga_b(GA_IRQ_MASK) & 0x02) {
    CD.pending_irqs |= 0x02;
    s68k_update_irq((CD.pending_irqs & ga_b(GA_IRQ_MASK)) >> 1);
  }
  while (rem--) render_line();
}

// ---------------------------------------------------------------------------
// Save block.

int gfx_context_save(u8 *state) {
  u8 *wram = CD.word_ram_2m;
  put32(state, GFX.line_time);
  put32(state + 4, GFX.line_cost);
  put32(state + 8, GFX.dot_mask);
  state[12] = GFX.stamp_shift;
  state[13] = GFX.map_shift;
  put16(state + 14, GFX.cell_step);
  put32(state + 16, GFX.buffer_start);
  // Pointers are saved as Word-RAM offsets, as addresses do not hold between runs; a pointer not
  // yet set is saved as 0.
  put32(state + 20, GFX.trace_ptr ? (u32)((u8 *)GFX.trace_ptr - wram) : 0);
  put32(state + 24, GFX.map_ptr ? (u32)((u8 *)GFX.map_ptr - wram) : 0);
  return GFX_CONTEXT_SIZE;
}

int gfx_context_load(u8 *state) {
  u8 *wram = CD.word_ram_2m;
  GFX.line_time = get32(state);
  GFX.line_cost = get32(state + 4);
  // Limits coordinates to the larger map size, which bounds the map index computed from them.
  GFX.dot_mask = get32(state + 8) & 0x7FFFFF;
  // 0 until the first operation sets the stamp size up
  GFX.stamp_shift = state[12] == 16 ? 16 : state[12] == 0 ? 0 : 15;
  GFX.map_shift = state[13] & 0xF;
  GFX.cell_step = get16(state + 14);
  GFX.buffer_start = get32(state + 16);
  // offsets kept inside Word-RAM
  GFX.trace_ptr = (u16 *)(wram + (get32(state + 20) & 0x3FFF8));
  GFX.map_ptr = (u16 *)(wram + (get32(state + 24) & 0x3FFFE));
  return GFX_CONTEXT_SIZE;
}

// ---------------------------------------------------------------------------
// Word-RAM 1M views.

// Dot image: each bank byte seen as a word with one dot per byte.
template <int B> static u32 dot_read8(u32 a) {
  // The view is twice the bank's size: address bit 0 picks the nibble, the even address taking the
  // high one.
  u8 b = CD.word_ram_1m[B][((a >> 1) & 0x1FFFF) ^ 1];
  return (a & 1) ? (b & 0x0F) : (b >> 4);
}
template <int B> static u32 dot_read16(u32 a) {
  u8 b = CD.word_ram_1m[B][((a >> 1) & 0x1FFFF) ^ 1];
  // Spreads the two dots over the word's bytes: 0xAB reads as 0x0A0B.
  return ((b & 0xF0) << 4) | (b & 0x0F);
}
template <int B> static void dot_write8(u32 a, u32 d) {
  u8 &b = CD.word_ram_1m[B][((a >> 1) & 0x1FFFF) ^ 1];
  u32 old = b;
  u32 nb = (a & 1) ? ((old & 0xF0) | (d & 0x0F)) : (((d & 0x0F) << 4) | (old & 0x0F));
  // Dot writes obey the priority mode, unlike the cell view's writes, which store directly.
  b = GFX.priority_lut[(ga_b(GA_MEMORY_MODE) >> 3) & 3][old][nb];
}
template <int B> static void dot_write16(u32 a, u32 d) {
  u8 &b = CD.word_ram_1m[B][((a >> 1) & 0x1FFFF) ^ 1];
  u32 nb = (((d >> 8) & 0x0F) << 4) | (d & 0x0F);
  b = GFX.priority_lut[(ga_b(GA_MEMORY_MODE) >> 3) & 3][b][nb];
}

// Cell image: the bank rearranged into 8x8-dot cells.
static inline u32 cell_offset(u32 a) {
  u32 v = a & 0x1FFFF;
  // Table entries are 16 bits wide, so bit 16 comes from the address itself. Callers add the low
  // bits that select a byte or word in the long.
  return GFX.cell_image_lut[v >> 2] | (v & 0x10000);
}
template <int B> static u32 cell_read8(u32 a) { return CD.word_ram_1m[B][(cell_offset(a) | (a & 3)) ^ 1]; }
template <int B> static u32 cell_read16(u32 a) { return get16(CD.word_ram_1m[B] + (cell_offset(a) | (a & 2))); }
template <int B> static void cell_write8(u32 a, u32 d) { CD.word_ram_1m[B][(cell_offset(a) | (a & 3)) ^ 1] = (u8)d; }
template <int B> static void cell_write16(u32 a, u32 d) {
  put16(CD.word_ram_1m[B] + (cell_offset(a) | (a & 2)), (u16)d);
}

const word_ram_view dot_image[2] = {{dot_read8<0>, dot_read16<0>, dot_write8<0>, dot_write16<0>},
                                    {dot_read8<1>, dot_read16<1>, dot_write8<1>, dot_write16<1>}};
const word_ram_view cell_image[2] = {{cell_read8<0>, cell_read16<0>, cell_write8<0>, cell_write16<0>},
                                     {cell_read8<1>, cell_read16<1>, cell_write8<1>, cell_write16<1>}};

// ---------------------------------------------------------------------------
// DMA writers into Word-RAM: buffer byte pairs become 68000 words.

static void word_ram_dma(u8 *dst, u32 wrap, u32 words) {
  u32 s = CD.cdc.dac;
  u32 reg = ga_w(GA_DMA_ADDR);
  // Both registers are advanced before the copy, which works from the old values in s and reg. The
  // address register counts 8-byte units, so 1024 words move the source by 2048 and the register
  // by 256.
  CD.cdc.dac = (u16)(s + 2 * words);
  ga_w(GA_DMA_ADDR) = (u16)(reg + (words >> 2));
  u32 o = s & 0x3FFE, t = (reg * 8) & wrap;
  const u8 *buf = CD.cdc.buffer;
  while (words--) {
    put16(dst + t, (u16)((buf[o] << 8) | buf[o + 1]));
    // The source wraps in the 16 KB buffer and the destination in its bank, so a transfer may
    // cross either end.
    o = (o + 2) & 0x3FFE;
    t = (t + 2) & wrap;
  }
}

void word_ram_0_dma_w(u32 words) { word_ram_dma(CD.word_ram_1m[0], 0x1FFFE, words); }
void word_ram_1_dma_w(u32 words) { word_ram_dma(CD.word_ram_1m[1], 0x1FFFE, words); }
void word_ram_2M_dma_w(u32 words) { word_ram_dma(CD.word_ram_2m, 0x3FFFE, words); }

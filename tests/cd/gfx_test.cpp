#include "cd_fixture.h"
#include <gtest/gtest.h>

// Word-RAM 2M in 68000 byte order.
static void wb(u32 off, u8 v) { ext.cd_hw.word_ram_2m[off ^ 1] = v; }
static u8 rb(u32 off) { return ext.cd_hw.word_ram_2m[off ^ 1]; }
static void ww(u32 off, u16 v) {
  wb(off, (u8)(v >> 8));
  wb(off + 1, (u8)v);
}
static u32 dot_at(u32 n) { return (n & 1) ? (rb(n >> 1) & 0xF) : (rb(n >> 1) >> 4); }
static void set_dot(u32 n, u32 v) {
  u8 b = rb(n >> 1);
  wb(n >> 1, (n & 1) ? (u8)((b & 0xF0) | v) : (u8)((b & 0x0F) | (v << 4)));
}

// Dot (row R, column C) of 16x16 stamp s: 2x2 cells stored column by column.
static u32 stamp_dot_addr(u32 s, u32 R, u32 C) { return s * 256 + ((C / 8) * 2 + R / 8) * 64 + (R % 8) * 8 + C % 8; }
static u32 pattern(u32 R, u32 C) { return ((R * 3 + C) % 15) + 1; }

// Image dot (line L, dot i) of a buffer at dot address base with H cells per column.
static u32 image_addr(u32 base, u32 H, u32 L, u32 i) { return base + ((i / 8) * H + L / 8) * 64 + (L % 8) * 8 + i % 8; }

class Graphics : public ::testing::Test {
 protected:
  void SetUp() override {
    cd_machine();
    for (u32 R = 0; R < 16; R++)
      for (u32 C = 0; C < 16; C++) set_dot(stamp_dot_addr(1, R, C), pattern(R, C));
    ga_w(GA_STAMP_MAP) = 0x8000;   // map at 0x20000
    ga_w(GA_IMAGE_VCELLS) = 1;     // two cells per column
    ga_w(GA_IMAGE_START) = 0x1000; // image at 0x4000 (dot 0x8000)
    ga_w(GA_IMAGE_OFFSET) = 0;
    ga_w(GA_IMAGE_HDOTS) = 16;
    ga_w(GA_IMAGE_VSIZE) = 16;
    ga_b(GA_IRQ_MASK) = 0x02;
  }
  void trace(u32 lines, u32 x0, s16 dx, s16 dy) {
    for (u32 l = 0; l < lines; l++) {
      ww(0x30000 + l * 8, (u16)x0);
      ww(0x30002 + l * 8, (u16)(l << 3));
      ww(0x30004 + l * 8, (u16)dx);
      ww(0x30006 + l * 8, (u16)dy);
    }
  }
  void run(void) {
    sub_w16(0xFF8066, 0xC000); // trace at 0x30000
    gfx_update(0x7FFFFFF);
  }
};

TEST_F(Graphics, RotationFlipAndScaling) {
  struct Case {
    u16 entry;
    s16 dx;
    u32 x0;
    int kind; // 0 plain, 1 flip, 2 rot 1, 3 rot 2, 4 half scale, 5 empty, 6 out of map
  } cases[] = {{0x0001, 0x800, 0, 0}, {0x8001, 0x800, 0, 1}, {0x2001, 0x800, 0, 2},          {0x4001, 0x800, 0, 3},
               {0x0001, 0x400, 0, 4}, {0x0000, 0x800, 0, 5}, {0x0001, 0x800, 0x1000 << 3, 6}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.kind);
    memset(ext.cd_hw.word_ram_2m + 0x4000, 0, 0x1000);
    ww(0x20000, c.entry);
    trace(16, c.x0, c.dx, 0);
    ga_w(GA_IMAGE_VSIZE) = 16;
    run();
    EXPECT_EQ(ga_b(GA_STAMP_BUSY), 0);
    for (u32 L = 0; L < 16; L++) {
      for (u32 i = 0; i < 16; i++) {
        u32 want;
        switch (c.kind) {
          case 0: want = pattern(L, i); break;
          case 1: want = pattern(L, 15 - i); break;
          case 2: want = pattern(i, 15 - L); break;
          case 3: want = pattern(15 - L, 15 - i); break;
          case 4: want = pattern(L, i / 2); break;
          default: want = 0; break;
        }
        ASSERT_EQ(dot_at(image_addr(0x8000, 2, L, i)), want) << "line " << L << " dot " << i;
      }
    }
  }
  EXPECT_TRUE(ext.cd_hw.pending_irqs & 0x02);
}

TEST_F(Graphics, PriorityModesAndRepeat) {
  ww(0x20000, 0x0000); // empty stamp everywhere: dots are 0
  trace(1, 0, 0x800, 0);
  ga_w(GA_IMAGE_VSIZE) = 1;
  set_dot(image_addr(0x8000, 2, 0, 0), 7);
  ga_b(GA_MEMORY_MODE) = (ga_b(GA_MEMORY_MODE) & ~0x18) | 0x10; // overwrite: 0 keeps the old dot
  run();
  EXPECT_EQ(dot_at(image_addr(0x8000, 2, 0, 0)), 7u);
  ga_b(GA_MEMORY_MODE) &= ~0x18; // plain write stores the 0
  ga_w(GA_IMAGE_VSIZE) = 1;
  run();
  EXPECT_EQ(dot_at(image_addr(0x8000, 2, 0, 0)), 0u);
  // with repeat a position left of the map wraps to its right edge
  ww(0x20000 + 15 * 2, 0x0001); // stamp 1 at map column 15
  ga_b(GA_STAMP_SIZE) = 0x01;
  trace(1, (u32)(-8 * 16) & 0xFFFF, 0x800, 0); // 16 dots left of 0
  ga_w(GA_IMAGE_VSIZE) = 1;
  run();
  for (u32 i = 0; i < 16; i++) EXPECT_EQ(dot_at(image_addr(0x8000, 2, 0, i)), pattern(0, i));
}

TEST_F(Graphics, LineTimingAndStartInOneMegMode) {
  ga_w(GA_IMAGE_HDOTS) = 50; // 1000 units per line
  ga_w(GA_IMAGE_VSIZE) = 4;
  trace(4, 0, 0x800, 0);
  sub_w16(0xFF8066, 0xC000);
  ext.cd_hw.gfx.line_time = 0;
  gfx_update(1);
  EXPECT_EQ(ext.cd_hw.gfx.line_time, 1000u);
  EXPECT_EQ(ga_b(GA_IMAGE_VDOTS), 3);
  gfx_update(2500);
  EXPECT_EQ(ga_b(GA_IMAGE_VDOTS), 1);
  EXPECT_EQ(ga_b(GA_STAMP_BUSY), 0x80);
  s68k.halt_bits = HALT_POLL_GFX;
  ext.cd_hw.line_base = 4321;
  gfx_update(3001);
  EXPECT_EQ(ga_b(GA_STAMP_BUSY), 0);
  EXPECT_EQ(s68k.halt_bits, 0u);
  EXPECT_EQ(s68k.cycle_count, 4321u);
  // a start in 1M mode changes nothing but the register
  sub_w8(0xFF8003, 0x05);
  sub_w16(0xFF8066, 0x1234);
  EXPECT_EQ(ga_w(GA_TRACE_VECTOR), 0x1234);
  EXPECT_EQ(ga_b(GA_STAMP_BUSY), 0);
}

TEST(WordRamDma, CountersAndWrap) {
  cd_machine();
  for (u32 i = 0; i < 16; i++) ext.cd_hw.cdc.buffer[i] = (u8)(0x10 + i);
  ext.cd_hw.cdc.dac = 0;
  ga_w(GA_DMA_ADDR) = 0;
  word_ram_2M_dma_w(3);
  EXPECT_EQ(ext.cd_hw.cdc.dac, 6);
  EXPECT_EQ(ga_w(GA_DMA_ADDR), 0);
  EXPECT_EQ(rb(0), 0x10);
  EXPECT_EQ(rb(1), 0x11);
  ext.cd_hw.cdc.dac = 0;
  ga_w(GA_DMA_ADDR) = 0x3FFF; // 2 bytes... 8 before the end of a 1M bank
  word_ram_0_dma_w(4);
  EXPECT_EQ(ga_w(GA_DMA_ADDR), 0x4000);
  EXPECT_EQ(ext.cd_hw.word_ram_1m[0][0x1FFF8 ^ 1], 0x10);
  EXPECT_EQ(ext.cd_hw.word_ram_1m[0][0x1FFFE ^ 1], 0x16);
  ga_w(GA_DMA_ADDR) = 0;
  ext.cd_hw.cdc.dac = 0;
  sub_w8(0xFF8002, 0x01); // PRG-RAM protected below 0x200: nothing written
  prg_ram_dma_w(4);
  EXPECT_EQ(ga_w(GA_DMA_ADDR), 1);
  EXPECT_EQ(ext.cd_hw.cdc.dac, 8);
  EXPECT_EQ(ext.cd_hw.prg_ram[1], 0);
}

TEST_F(Graphics, BufferOffsetCrossesIntoNextCellColumn) {
  ww(0x20000, 0x0001);
  trace(1, 0, 0x800, 0);
  ga_w(GA_IMAGE_OFFSET) = 5; // column 5 of the first cell
  ga_w(GA_IMAGE_HDOTS) = 4;
  ga_w(GA_IMAGE_VSIZE) = 1;
  run();
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(dot_at(0x8000 + 5 + i), pattern(0, i));
  EXPECT_EQ(dot_at(0x8000 + 2 * 64), pattern(0, 3)); // two cells per column further on
  EXPECT_EQ(dot_at(0x8000 + 8), 0u);                 // the row below stays untouched
}

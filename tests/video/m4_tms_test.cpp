// 8-bit pictures: Mode 4 (Master System, Game Gear) and the TMS9918 modes,
// compared with plain per-pixel models.
#include "vdp_test.h"
#include <random>

#include "m4_model.h"

namespace {

struct M4Test : VdpTest {
  std::mt19937 rng{99};

  static void ctrl(u32 b0, u32 b1) {
    vdp_sms_ctrl_w(b0);
    vdp_sms_ctrl_w(b1);
  }
  static void reg8(u32 r, u32 d) { ctrl(d, 0x80 | r); }
  static void vram_at(u32 a) { ctrl(a & 0xFF, 0x40 | ((a >> 8) & 0x3F)); }

  u16 expected(int x, int line, u16 (*rgb)(u32)) const {
    M4Model m{vram, cram, reg, vscroll};
    return m.pixel(x, line, rgb);
  }

  void random_scene(bool gg) {
    reg8(0, 0x26); // Mode 4, left column masked, line interrupt off
    reg8(1, 0xC0);
    reg8(2, 0xFF);
    reg8(5, 0xFF);
    reg8(6, 0xFF);
    reg8(7, 0x03);
    vram_at(0);
    for (int a = 0; a < 0x3F00; a++) vdp_z80_data_w(rng() & 0xFF);
    // 40 sprites, then the end marker.
    for (int i = 0; i < 40; i++) vdp_z80_data_w(rng() % 200);
    vdp_z80_data_w(0xD0);
    for (int i = 41; i < 128; i++) vdp_z80_data_w(0);
    for (int i = 0; i < 64; i++) vdp_z80_data_w(i & 1 ? rng() & 0xFF : rng() % 256);
    ctrl(0x00, 0xC0);
    for (int i = 0; i < 32; i++) {
      u32 c = rng() & (gg ? 0xFFF : 0x3F);
      if (gg) {
        vdp_z80_data_w(c & 0xFF);
        vdp_z80_data_w(c >> 8);
      } else {
        vdp_z80_data_w(c);
      }
    }
  }

  void render_frame(int h) {
    parse_satb(-1);
    for (int l = 0; l < h; l++) {
      v_counter = l;
      render_line(l);
    }
  }
};

} // namespace

TEST_F(M4Test, MasterSystemPictureWithScrollLocksAndSprites) {
  struct {
    u8 r0, r8, r9;
  } cases[] = {{0x26, 0, 0}, {0x26, 0x5B, 0x13}, {0x66, 0x5B, 0x60}, {0xA6, 0x21, 0xD5}, {0xEE, 3, 7}};
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << (int)c.r0 << " " << (int)c.r8 << " " << (int)c.r9);
    boot(HW_MASTER_SYSTEM);
    bitmap.viewport.active_h = 192;
    random_scene(false);
    reg8(0, c.r0);
    reg8(8, c.r8);
    vscroll = c.r9;
    render_frame(192);
    expect_picture(192, 256, [&](int l, int x) { return expected(x, l, sms_rgb); });
  }
}

// Patterns written while the picture is off, then a TMS9918 mode (more
// patterns written there) and Mode 4 again before any line is drawn: the
// Mode 4 picture shows them all.
TEST_F(M4Test, PatternsWrittenBeforeAModeChangeShowInMode4) {
  boot(HW_MASTER_SYSTEM);
  bitmap.viewport.active_h = 192;
  random_scene(false);
  render_frame(192);
  reg8(1, 0x80); // display off
  vram_at(0);
  for (int a = 0; a < 0x2000; a++) vdp_z80_data_w(rng() & 0xFF);
  reg8(0, 0x00); // a TMS9918 mode
  vram_at(0x2000);
  for (int a = 0; a < 0x400; a++) vdp_z80_data_w(rng() & 0xFF);
  reg8(0, 0x26); // Mode 4 again
  reg8(1, 0xC0);
  render_frame(192);
  expect_picture(192, 256, [&](int l, int x) { return expected(x, l, sms_rgb); });
}

TEST_F(M4Test, GameGearPictureIsCroppedAndMasked) {
  boot(HW_GAME_GEAR);
  bitmap.viewport.active_h = 192;
  random_scene(true);
  render_frame(192);
  // Output row r shows line r + 24, column c shows x = c + 48.
  expect_picture(144, 160, [&](int r, int c) { return expected(c + 48, r + 24, gg_rgb); });
  for (int c = 0; c < 160; c++) EXPECT_EQ(px(150, c), gg_rgb(cram[16 + 3])) << "below the window: backdrop";
}

TEST_F(M4Test, SpriteOverflowZoomAndCollision) {
  boot(HW_MASTER_SYSTEM);
  bitmap.viewport.active_h = 192;
  reg8(1, 0xC1); // display, zoom
  reg8(5, 0xFF);
  reg8(6, 0xFF);
  // Pattern 0x100: every pixel colour 1.
  vram_at(0x2000);
  for (int i = 0; i < 32; i++) vdp_z80_data_w(i % 4 == 0 ? 0xFF : 0);
  vram_at(0x3F00);
  for (int i = 0; i < 9; i++) vdp_z80_data_w(9); // nine sprites on lines 10..
  vdp_z80_data_w(0xD0);
  vram_at(0x3F80);
  for (int i = 0; i < 9; i++) {
    vdp_z80_data_w(20 * i);
    vdp_z80_data_w(0);
  }
  update_bg_pattern_cache(bg_list_index);
  bg_list_index = 0;
  status = 0;
  parse_satb(9);
  EXPECT_EQ(object_count[0], 8);
  EXPECT_EQ(spr_ovr, 0x40);
  v_counter = 10;
  render_obj_m4(0);
  EXPECT_TRUE(status & 0x40);
  // First four zoomed to 16 pixels, the rest 8: columns 16-19 empty.
  memset(linebuf[0], 0, sizeof(linebuf[0]));
  parse_satb(9);
  render_obj_m4(0);
  EXPECT_EQ(linebuf[0][0x20 + 15] & 0x0F, 1);
  EXPECT_EQ(linebuf[0][0x20 + 16] & 0x0F, 0);
  EXPECT_EQ(linebuf[0][0x20 + 87] & 0x0F, 1);
  EXPECT_EQ(linebuf[0][0x20 + 88], 0);
  // Collision position.
  vram_at(0x3F80 + 2);
  vdp_z80_data_w(3);
  status = 0;
  v_counter = 0x85;
  memset(linebuf[0], 0, sizeof(linebuf[0]));
  parse_satb(9);
  render_obj_m4(0);
  EXPECT_TRUE(status & 0x20);
  EXPECT_EQ(spr_col, 0x8508);
}

// The Mode 4 list build against a plain scan of the 64 entries: random
// tables (Y values around the line, the end marker, the wrap above the
// picture), every line including the top border's, all heights, zoom, tall
// sprites and the limit off, on each kind of VDP.
TEST_F(M4Test, SpriteListMatchesThePlainScan) {
  const u8 kinds[] = {HW_MASTER_SYSTEM, HW_MASTER_SYSTEM_II, HW_GAME_GEAR, HW_MEGA_DRIVE};
  for (u8 hw : kinds) {
    for (int h : {192, 224, 240}) {
      for (int flags = 0; flags < 8; flags++) {
        SCOPED_TRACE(testing::Message() << "hw " << (int)hw << " height " << h << " flags " << flags);
        boot(hw);
        bitmap.viewport.active_h = h;
        reg[1] = 0x40 | (flags & 3); // bit 0 zoom, bit 1 tall
        reg[5] = 0x7F | (rng() & 0x80);
        config.no_sprite_limit = flags >> 2;
        u32 base = ((u32)reg[5] << 7) & 0x3F00;
        for (int trial = 0; trial < 6; trial++) {
          for (int i = 0; i < 256; i++) vram[base + i] = rng() & 0xFF;
          u32 centre = rng() % 256;
          for (int i = 0; i < 64; i++) {
            u32 r = rng() % 8;
            if (r < 4)
              vram[base + i] = (centre + rng() % 40) & 0xFF; // crowd a few lines
            else if (r == 4 && rng() % 4 == 0)
              vram[base + i] = 0xD0;
            else if (r == 5)
              vram[base + i] = 0xE0 + rng() % 32; // above the top
          }
          vram_changed_all(); // written past the ports
          for (int line = -16; line < 262; line++) {
            // the table rewritten between lines (now and then, or on every
            // line for a stretch), the size changed once
            if (trial >= 3 && (line % 29 == 3 || (trial == 4 && line >= 100 && line < 180))) {
              vram_at(base + rng() % 64);
              vdp_z80_data_w((centre + rng() % 40) & 0xFF);
            }
            if (trial == 5 && line == 120) reg[1] ^= 2;
            if (trial >= 3 && line % 37 == 5) {
              // the whole table written again with its own bytes, now and
              // then with one column or pattern changed
              u8 again[256];
              memcpy(again, &vram[base], 256);
              if (line % 2) again[0x80 + rng() % 128] ^= 1 + rng() % 255;
              vram_at(base);
              for (u8 b : again) vdp_z80_data_w(b);
            }
            // plain scan
            u32 m = (system_hw <= 0x20) ? (0x7F | ((reg[5] & 1) << 7)) : 0xFF;
            s32 tall = (reg[1] & 2) ? 16 : 8;
            bool zoom = (reg[1] & 1) && system_hw < 0x80;
            u32 limit = config.no_sprite_limit ? 80 : 8, n = 0;
            u8 ovr = 0;
            sprite_line_entry want[80];
            for (u32 i = 0; i < 64; i++) {
              s32 y = vram[base + i];
              if (y == 0xD0 && h <= 192) break;
              if (y > h + 16) y -= 256;
              s32 o = line - y;
              if (zoom) o >>= 1;
              if (o < 0 || o >= tall) continue;
              if (n >= limit) {
                if (line >= 0 && line < h) ovr = 0x40;
                break;
              }
              want[n].row = o;
              want[n].x = vram[base + ((0x80 + 2 * i) & m)];
              want[n].pattern = vram[base + ((0x81 + 2 * i) & m)];
              n++;
            }
            // the build in use (kept lists among them), and the scan in both word widths
            void (*const builds[])(int) = {
                parse_satb_m4,
                [](int l) { parse_satb_m4_scan<u32>(l, ((u32)reg[5] << 7) & 0x3F00); },
                [](int l) { parse_satb_m4_scan<u64>(l, ((u32)reg[5] << 7) & 0x3F00); },
            };
            for (int b = 0; b < 3; b++) {
              spr_ovr = 0;
              builds[b](line);
              int list = (line + 1) & 1;
              ASSERT_EQ(object_count[list], n) << "line " << line << " build " << b;
              ASSERT_EQ(spr_ovr, ovr) << "line " << line << " build " << b;
              for (u32 k = 0; k < n; k++) {
                ASSERT_EQ(obj_info[list][k].row, want[k].row) << "line " << line << " entry " << k << " build " << b;
                ASSERT_EQ(obj_info[list][k].x, want[k].x) << "line " << line << " entry " << k << " build " << b;
                ASSERT_EQ(obj_info[list][k].pattern, want[k].pattern)
                    << "line " << line << " entry " << k << " build " << b;
              }
            }
          }
        }
      }
    }
  }
}

// Mode 4 sprites against a plain per-pixel merge through the table: random
// lines (bytes with the sprite bit already set among them), sprites across
// both edges, zoom, the shift left by eight, on the first and later VDPs.
TEST_F(M4Test, SpritesMatchThePlainMerge) {
  for (u8 hw : {HW_MASTER_SYSTEM, HW_MASTER_SYSTEM_II}) {
    boot(hw);
    bitmap.viewport.active_h = 192;
    for (int i = 0; i < 0x80000; i++) bg_pattern_cache[i] = (rng() % 3) ? rng() & 0x0F : 0;
    for (int trial = 0; trial < 3000; trial++) {
      SCOPED_TRACE(testing::Message() << "hw " << (int)hw << " trial " << trial);
      reg[0] = (rng() & 1) ? 0x08 : 0x00;
      reg[1] = 0x40 | (rng() & 3);
      reg[6] = rng() & 0xFF;
      v_counter = rng() % 192;
      status = (rng() & 3) ? 0 : VDP_STATUS_COLLISION;
      spr_col = 0x1234;
      spr_ovr = 0;
      u32 count = rng() % 12;
      object_count[0] = count;
      for (u32 k = 0; k < count; k++) {
        obj_info[0][k].row = rng() % 16;
        obj_info[0][k].x = (rng() & 1) ? rng() % 256 : 240 + rng() % 16;
        obj_info[0][k].pattern = rng() & 0xFF;
      }
      for (int i = 0; i < 0x200; i++) linebuf[0][i] = (rng() % 5) ? rng() & 0x7F : rng() & 0xFF;
      std::vector<u8> want(linebuf[0], linebuf[0] + 0x200);
      u8 want_status = status;
      u16 want_col = spr_col;
      // plain merge
      {
        u8 *dst = &want[0x20];
        const u8 *t = lut[LUT_BG_OBJ_M4];
        s32 w = 8 << (reg[1] & 1);
        u32 m = (((u32)reg[6] << 6) | ((reg[1] & 2) >> 1)) ^ 0xFE3F;
        if (system_hw >= 0x21) m |= 0xC0;
        for (u32 k = 0; k < count; k++) {
          const sprite_line_entry *e = &obj_info[0][k];
          if (system_hw <= 0x20 && k == 4) w = 8;
          u32 q = (e->pattern | 0x100) & m & 0x1FF;
          const u8 *src = bg_pattern_cache + ((q << 6) | ((e->row & 15) << 3));
          s32 x = e->x - ((reg[0] & 8) ? 8 : 0);
          for (s32 p = 0; p < w; p++) {
            s32 col = x + p;
            u32 c = src[p >> (w == 16 ? 1 : 0)];
            if (col < 0 || col > 255 || !c) continue;
            u32 d = dst[col];
            dst[col] = t[(d << 8) | c];
            if ((d & 0x80) && !(want_status & VDP_STATUS_COLLISION)) {
              want_col = ((v_counter & 0xFF) << 8) | ((col + 13) >> 1);
              want_status |= VDP_STATUS_COLLISION;
            }
          }
        }
      }
      render_obj_m4(0);
      ASSERT_EQ(std::vector<u8>(linebuf[0], linebuf[0] + 0x200), want);
      ASSERT_EQ(status, want_status);
      ASSERT_EQ(spr_col, want_col);
    }
  }
}

// The whole-row sprite merge in both word widths against the table, pixel
// by pixel: every line byte (sprite bit, priority, colour) under every
// sprite colour, and the first pixel that fell on a sprite pixel.
TEST_F(M4Test, SpriteRowWordsMatchTheTable) {
  boot(HW_MASTER_SYSTEM);
  const u8 *t = lut[LUT_BG_OBJ_M4];
  int (*const forms[])(u8 *, const u8 *) = {m4_sprite_row<u32>, m4_sprite_row<u64>};
  for (int trial = 0; trial < 20000; trial++) {
    alignas(8) u8 src[8];
    u8 line[8];
    for (int i = 0; i < 8; i++) {
      src[i] = (rng() % 3) ? rng() & 0x0F : 0;
      line[i] = (rng() % 4) ? rng() & 0x7F : rng() & 0xFF;
    }
    u8 want[8];
    int want_hit = -1;
    for (int i = 0; i < 8; i++) {
      want[i] = src[i] ? t[(line[i] << 8) | src[i]] : line[i];
      if (src[i] && (line[i] & 0x80) && want_hit < 0) want_hit = i;
    }
    for (int f = 0; f < 2; f++) {
      u8 got[9];
      memcpy(got + 1, line, 8); // an odd place, as on the line buffer
      ASSERT_EQ(forms[f](got + 1, src), want_hit) << "trial " << trial << " form " << f;
      ASSERT_EQ(memcmp(got + 1, want, 8), 0) << "trial " << trial << " form " << f;
    }
  }
}

struct TmsTest : M4Test {
  static void tctrl(u32 b0, u32 b1) {
    vdp_tms_ctrl_w(b0);
    vdp_tms_ctrl_w(b1);
  }
};

TEST_F(TmsTest, GraphicsTwoPictureAndSprites) {
  boot(HW_SG1000);
  bitmap.viewport.active_h = 192;
  tctrl(0x02, 0x80); // M2
  tctrl(0xC2, 0x81); // 16 KB, display, 16x16 sprites
  tctrl(0x0E, 0x82); // names 0x3800
  tctrl(0xFF, 0x83); // colours 0x2000
  tctrl(0x03, 0x84); // patterns 0x0000
  tctrl(0x76, 0x85); // sprites 0x3B00
  tctrl(0x00, 0x86); // sprite patterns 0x0000
  tctrl(0x05, 0x87);
  tctrl(0x00, 0x40);
  for (int a = 0; a < 0x3800; a++) vdp_z80_data_w(rng() & 0xFF);
  for (int a = 0x3800; a < 0x3B00; a++) vdp_z80_data_w(rng() & 0xFF);
  // Three sprites, then the end marker.
  const u8 spr[] = {20, 30, 4, 0x07, 25, 38, 8, 0x0A, 100, 200, 12, 0x8C, 0xD0};
  for (u8 b : spr) vdp_z80_data_w(b);
  render_frame(192);

  TmsG2Model m{vram, spr, 5};
  expect_picture(192, 256, [&](int l, int x) { return tms_palette[m.colour(x, l)]; });
}

TEST_F(TmsTest, FifthSpriteSetsOverflowAndItsNumber) {
  boot(HW_SG1000);
  bitmap.viewport.active_h = 192;
  tctrl(0xC0, 0x81);
  tctrl(0x76, 0x85);
  tctrl(0x00, 0x7B);
  for (int i = 0; i < 6; i++) {
    vdp_z80_data_w(50);
    vdp_z80_data_w(i * 10);
    vdp_z80_data_w(0);
    vdp_z80_data_w(1);
  }
  vdp_z80_data_w(0xD0);
  status = 0;
  parse_satb(51);
  EXPECT_EQ(object_count[0], 4);
  EXPECT_EQ(status & 0x5F, 0) << "flag and number wait for the line to be drawn";
  render_obj_tms(0);
  EXPECT_EQ(status & 0x5F, 0x44);
  // Lines below the crowd reach the end marker: the number stays while
  // the flag is set, and follows the scan again once it is read.
  parse_satb(60);
  render_obj_tms(1);
  EXPECT_EQ(status & 0x5F, 0x44);
  status &= 0x1F;
  parse_satb(61);
  EXPECT_EQ(status & 0x5F, 6);
}

TEST_F(TmsTest, TmsModesOnMegaDriveVdpAreBlack) {
  boot(HW_MEGA_DRIVE);
  for (int i = 0x10; i < 0x20; i++) EXPECT_EQ(pixel[i], 0) << i;
  boot(HW_MASTER_SYSTEM);
  reg[0] = 0;
  color_update_m4(0x1F, 0);
  EXPECT_EQ(pixel[0x1F], sms_rgb(0x3F)) << "TMS white on a Master System";
}

TEST_F(TmsTest, TextAndMulticolourModes) {
  std::mt19937 r(5);
  boot(HW_SG1000);
  bitmap.viewport.active_h = 192;
  tctrl(0xD0, 0x81); // 16 KB, display, text mode (M1)
  tctrl(0x0E, 0x82); // names 0x3800
  tctrl(0x01, 0x84); // patterns 0x0800
  tctrl(0xF4, 0x87); // white on dark blue
  tctrl(0x00, 0x40);
  for (int a = 0; a < 0x4000; a++) vdp_z80_data_w(r() & 0xFF);
  render_frame(192);
  expect_picture(192, 256, [&](int l, int x) -> u16 {
    if (x < 8 || x >= 248) return tms_palette[4]; // side margins: backdrop
    int c = (x - 8) / 6, i = (x - 8) % 6;
    u32 p = vram[0x0800 + (l & 7) + 8 * vram[0x3800 + (l >> 3) * 40 + c]];
    return tms_palette[((p >> (7 - i)) & 1) ? 15 : 4];
  });

  boot(HW_SG1000);
  bitmap.viewport.active_h = 192;
  tctrl(0xC8, 0x81); // display, multicolour (M3)
  tctrl(0x0E, 0x82);
  tctrl(0x00, 0x84); // patterns 0x0000
  tctrl(0x76, 0x85);
  tctrl(0x03, 0x87);
  tctrl(0x00, 0x40);
  for (int a = 0; a < 0x4000; a++) vdp_z80_data_w(a == 0x3B00 ? 0xD0 : r() & 0xFF);
  render_frame(192);
  expect_picture(192, 256, [&](int l, int x) -> u16 {
    u32 name = vram[0x3800 + (l >> 3) * 32 + (x >> 3)];
    u32 b = vram[8 * name + ((l >> 2) & 7)];
    u32 col = (x & 4) ? (b & 15) : (b >> 4);
    return tms_palette[col ? col : 3];
  });
}

TEST_F(M4Test, SpriteTableAddressingAndLineZeroOverflow) {
  boot(HW_MASTER_SYSTEM);
  bitmap.viewport.active_h = 192;
  reg8(5, 0xFE); // bit 0 clear: x and names from offset 2i
  vram_at(0x3F00);
  vdp_z80_data_w(9);
  vdp_z80_data_w(0xD0);
  parse_satb(9);
  ASSERT_EQ(object_count[0], 1);
  EXPECT_EQ(obj_info[0][0].x, 9) << "byte 0x3F00: the y table itself";
  EXPECT_EQ(obj_info[0][0].pattern, 0xD0);
  // Nine sprites on line 0: the list built before line 0 raises no overflow.
  boot(HW_MASTER_SYSTEM);
  bitmap.viewport.active_h = 192;
  reg8(5, 0xFF);
  vram_at(0x3F00);
  for (int i = 0; i < 9; i++) vdp_z80_data_w(0xFF); // y = -1: line 0 is row 0
  vdp_z80_data_w(0xD0);
  spr_ovr = 0;
  parse_satb(-1);
  EXPECT_EQ(object_count[0], 8);
  EXPECT_EQ(spr_ovr, 0);
  parse_satb(0); // line 1: row 1
  EXPECT_EQ(spr_ovr, 0x40);
}

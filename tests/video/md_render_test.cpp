// Mode 5 pictures: planes, window, scroll modes and sprites, compared pixel
// by pixel with a plain per-pixel model of the layers.
#include "vdp_test.h"
#include <random>

#include "md5_model.h"
#include "core/speed.h"

namespace {

struct PlaneCase {
  bool h40;
  u8 r11, r17, r18;
};

struct MdRenderTest : VdpTest {
  u8 vbytes[0x10000];
  Md5Model model(bool h40) {
    for (u32 a = 0; a < 0x10000; a++) vbytes[a] = vbyte(a);
    return Md5Model{h40, h40 ? 320 : 256, 224, vbytes, reg, cram, vsram};
  }

  std::mt19937 rng{1234};

  void fill_random_vram(u32 from, u32 to) {
    command(1, from);
    for (u32 a = from; a < to; a += 2) vdp_68k_data_w(rng() & 0xFFFF);
  }

  // Planes A 0xC000, B 0xE000, window 0xB000, scroll table 0xF000,
  // sprites 0xFC00, planes of 64 x 32 cells.
  void layout() {
    reg_w(2, 0x30);
    reg_w(3, 0x2C);
    reg_w(4, 0x07);
    reg_w(5, 0x7E);
    reg_w(13, 0x3C);
    reg_w(16, 0x01);
    fill_random_vram(0x0000, 0xFC00);
    command(1, 0xFC00);
    for (int i = 0; i < 0x200; i++) vdp_68k_data_w(0);
    for (int i = 0; i < 64; i++) cram_w(i, rng() & 0x1FF);
    for (int i = 0; i < 40; i++) vsram_w(i, rng() & 0x3FF);
  }

  void render_frame() {
    status &= ~VDP_STATUS_VBLANK;
    parse_satb(-1);
    for (int l = 0; l < bitmap.viewport.active_h; l++) {
      v_counter = l;
      render_line(l);
    }
  }

  // An H40 machine with the layout above, in shadow/highlight mode or not.
  void start_h40(u32 seed, bool ste) {
    rng.seed(seed);
    boot_md(true);
    if (ste) reg_w(12, 0x81 | 0x08);
    layout();
  }

  // The frame, each line's buffer 0 (past both ends of the line too, where
  // sprites off the line look for collisions) and the picture appended.
  void render_frame_into(std::vector<u8> &lines, std::vector<u16> &picture) {
    status &= ~VDP_STATUS_VBLANK;
    parse_satb(-1);
    for (int l = 0; l < 224; l++) {
      v_counter = l;
      render_line(l);
      lines.insert(lines.end(), linebuf[0], linebuf[0] + 0x200);
    }
    picture.insert(picture.end(), fb, fb + 224 * 720);
  }

  // The plain pass's lines and pictures and the other's the same.
  static void expect_same_passes(const std::vector<u8> (&lines)[2], const std::vector<u16> (&pictures)[2]) {
    ASSERT_EQ(lines[0].size(), lines[1].size());
    for (size_t l = 0; l < lines[0].size() / 0x200; l++)
      ASSERT_EQ(0, memcmp(&lines[0][l * 0x200], &lines[1][l * 0x200], 0x200))
          << "line " << l % 224 << " frame " << l / 224;
    EXPECT_TRUE(pictures[0] == pictures[1]);
  }

  void expect_frame(const Md5Model &m, bool sprites) {
    expect_picture(m.height, m.width, [&](int l, int x) {
      Layer s = sprites ? m.sprite_at(x, l) : Layer{0, 0, 0};
      return m.pixel_at(x, l, sprites ? &s : nullptr);
    });
  }
};

} // namespace

TEST_F(MdRenderTest, PlanesWindowAndScrollModesMatchPerPixelModel) {
  const PlaneCase cases[] = {
      {true, 0x00, 0x00, 0x00},  // full-screen scroll, no window
      {false, 0x00, 0x00, 0x00}, // H32
      {true, 0x03, 0x00, 0x00},  // per-line scroll
      {false, 0x02, 0x00, 0x00}, // per-cell scroll
      {true, 0x04, 0x00, 0x00},  // two-cell vertical scroll, H40
      {false, 0x07, 0x00, 0x00}, // two-cell vertical with per-line horizontal, H32
      {true, 0x03, 0x82, 0x00},  // window on the right from pair 2
      {true, 0x03, 0x03, 0x00},  // window on the left, 3 pairs
      {false, 0x00, 0x05, 0x8A}, // window left in H32, window lines from line 80
      {true, 0x00, 0x00, 0x05},  // window lines 0-39 only
      {true, 0x00, 0x9F, 0x00},  // hp beyond the width, right: no window
  };
  const bool ste_modes[] = {false, true};
  for (bool ste : ste_modes)
    for (const PlaneCase &c : cases) {
      SCOPED_TRACE(testing::Message() << "h40 " << c.h40 << " r11 " << std::hex << (int)c.r11 << " r17 " << (int)c.r17
                                      << " r18 " << (int)c.r18 << " s/h " << ste);
      boot_md(c.h40);
      if (ste) reg_w(12, (c.h40 ? 0x81 : 0) | 0x08);
      layout();
      reg_w(11, c.r11);
      reg_w(17, c.r17);
      reg_w(18, c.r18);
      reg_w(7, 0x15);
      render_frame();
      Md5Model m = model(c.h40);
      expect_frame(m, false);
    }
}

// Every plane size, with whole-screen and per-line scroll: the name rows
// wrap at their own width (the pairs drawn straight along a row between).
TEST_F(MdRenderTest, PlaneSizesMatchPerPixelModel) {
  for (u8 r16 : {0x00, 0x03, 0x10, 0x11, 0x30})
    for (u8 r11 : {0x00, 0x03})
      for (bool h40 : {true, false}) {
        SCOPED_TRACE(testing::Message() << "r16 " << std::hex << (int)r16 << " r11 " << (int)r11 << " h40 " << h40);
        boot_md(h40);
        layout();
        reg_w(16, r16);
        reg_w(11, r11);
        reg_w(7, 0x15);
        render_frame();
        expect_frame(model(h40), false);
      }
}

TEST_F(MdRenderTest, SpritesWithPriorityFlipsAndSizesMatchModel) {
  for (int mode = 0; mode < 4; mode++) {
    bool h40 = mode & 1, ste = mode & 2;
    SCOPED_TRACE(testing::Message() << (h40 ? "H40" : "H32") << (ste ? " shadow/highlight" : ""));
    boot_md(h40);
    if (ste) reg_w(12, (h40 ? 0x81 : 0) | 0x08);
    layout();
    reg_w(11, 0x00);
    // Ten sprites linked in a list, all sizes and flips, some overlapping.
    u32 base = h40 ? 0xFC00 : 0xFC00;
    reg_w(5, h40 ? 0x7E : 0x7E);
    for (int i = 0; i < 10; i++) {
      u32 y = 128 + (rng() % 200), x = 128 + (rng() % (h40 ? 300 : 240));
      u32 size = rng() & 0x0B; // widths 1 or 3 cells: ten sprites fit the pixel budget
      u32 link = i < 9 ? i + 1 : 0;
      u32 attr = rng() & 0xFFFF;
      vram_fill_words(base + i * 8, {(u16)y, (u16)((size << 8) | link), (u16)attr, (u16)x});
    }
    render_frame();
    Md5Model m = model(h40);
    expect_frame(m, true);
  }
}

TEST_F(MdRenderTest, SpriteLimitsMaskingAndOverflow) {
  boot_md(false);
  reg_w(5, 0x7E); // 0xFC00
  // Pattern 1: all pixels colour 1.
  command(1, 0x20);
  for (int i = 0; i < 16; i++) vdp_68k_data_w(0x1111);
  cram_w(1, 0x00E);
  // 17 sprites of 8x8 on line 0: the 17th sets the overflow flag.
  for (int i = 0; i < 17; i++) vram_fill_words(0xFC00 + i * 8, {128, (u16)(i < 16 ? i + 1 : 0), 1, (u16)(128 + 8 * i)});
  // After sprite 0 (x != 0), a sprite at x = 0 masks the rest.
  status &= ~VDP_STATUS_OVERFLOW;
  parse_satb(-1);
  EXPECT_EQ(object_count[0], 16);
  EXPECT_TRUE(status & VDP_STATUS_OVERFLOW);

  // Masking: sprite 1 at x = 0 hides sprites 2.. on the line.
  vram_w(0xFC00 + 8 + 6, 0);
  v_counter = 0;
  parse_satb(-1);
  render_line(0);
  EXPECT_EQ(px(0, 0), md_rgb(0x00E)); // sprite 0 at x 0..7
  EXPECT_EQ(px(0, 16), md_rgb(cram[0])) << "sprite 2 masked";

  // H32 pixel budget: 240 pixels used, then a 32-pixel sprite shows 2 cells.
  boot_md(false);
  reg_w(5, 0x7E);
  command(1, 0x20);
  for (int i = 0; i < 16 * 16; i++) vdp_68k_data_w(0x1111);
  cram_w(1, 0x00E);
  for (int i = 0; i < 7; i++) // 7 sprites of 32 pixels = 224, then 16 more
    vram_fill_words(0xFC00 + i * 8, {128, (u16)(0x0C00 | (i + 1)), 1, 300});
  vram_fill_words(0xFC00 + 7 * 8, {128, (u16)(0x0400 | 8), 1, 300});
  vram_fill_words(0xFC00 + 8 * 8, {128, 0x0C00, 1, 128});
  v_counter = 0;
  parse_satb(-1);
  render_line(0);
  for (int x = 0; x < 16; x++) EXPECT_EQ(px(0, x), md_rgb(0x00E)) << x;
  for (int x = 16; x < 32; x++) EXPECT_EQ(px(0, x), md_rgb(cram[0])) << x;
  EXPECT_EQ(spr_ovr, 1) << "the line ran out of sprite pixels";
}

// Shadow/highlight sprites partly beside the line, at both edges, on lines
// 0-7 and again on lines 8-15, one sprite a line at each place: nothing of
// the first ones stays behind for the second to collide with; two that
// overlap on lines 20-27 collide. The same with the plain paths.
TEST_F(MdRenderTest, ShadowSpriteCollisionsOnlyWhereSpritesMeet) {
  for (int plain = 0; plain < 2; plain++) {
    SCOPED_TRACE(plain ? "plain" : "kept");
    speed.plain = plain != 0;
    boot_md(true);
    reg_w(12, 0x81 | 0x08);
    reg_w(5, 0x7E); // 0xFC00
    command(1, 0x20);
    for (int i = 0; i < 16; i++) vdp_68k_data_w(0x1111);
    const u16 left = 128 - 4, right = 128 + 320 - 4;
    const u16 table[6][2] = {{128, left}, {128, right}, {136, left}, {136, right}, {148, 200}, {148, 204}};
    for (int i = 0; i < 6; i++)
      vram_fill_words(0xFC00 + i * 8, {table[i][0], (u16)(i < 5 ? i + 1 : 0), 1, table[i][1]});
    parse_satb(-1);
    for (int l = 0; l < 28; l++) {
      status &= ~VDP_STATUS_COLLISION;
      v_counter = l;
      render_line(l);
      EXPECT_EQ((status & VDP_STATUS_COLLISION) != 0, l >= 20) << "line " << l;
    }
  }
  speed.plain = false;
}

TEST_F(MdRenderTest, ShadowHighlightOperators) {
  boot_md(false);
  reg_w(12, 0x08); // H32, shadow/highlight
  reg_w(5, 0x7E);
  reg_w(2, 0x30);
  reg_w(4, 0x07);
  // Pattern 1 colour 1, pattern 2 colour 15, pattern 3 colour 14.
  for (int p = 1; p <= 3; p++) {
    u16 v = p == 1 ? 0x1111 : p == 2 ? 0xFFFF : 0xEEEE;
    command(1, p * 32);
    for (int i = 0; i < 16; i++) vdp_68k_data_w(v);
  }
  cram_w(1, 0x0A4);
  cram_w(0x3E, 0x1FF);
  cram_w(0x0E, 0x111);
  // Plane B low priority everywhere: pattern 1; left half (cells 0-15) high priority.
  command(1, 0xE000);
  for (int i = 0; i < 64 * 32; i++) vdp_68k_data_w((i % 64) < 16 && (i % 64) >= 8 ? 0x8001 : 0x0001);
  // Sprites: palette 3 colour 15 (shadow) at x 0, palette 3 colour 14 (highlight) at x 32,
  // palette 0 colour 14 at x 96 (shown normal over shadow), shadow op over high bg at x 64.
  vram_fill_words(0xFC00, {128, 1, 0x6002, 128});
  vram_fill_words(0xFC08, {128, 2, 0x6003, 160});
  vram_fill_words(0xFC10, {128, 3, 0x6002, 192});
  vram_fill_words(0xFC18, {128, 0, 0x0003, 256});
  v_counter = 0;
  parse_satb(-1);
  render_line(0);
  u32 c = 0x0A4;
  u16 shadow = level565(c & 7, (c >> 3) & 7, (c >> 6) & 7);
  u16 normal = md_rgb(c);
  u16 high = level565((c & 7) + 7, ((c >> 3) & 7) + 7, ((c >> 6) & 7) + 7);
  EXPECT_EQ(px(0, 150), shadow) << "low-priority background is shadowed";
  EXPECT_EQ(px(0, 4), shadow) << "shadow operator";
  EXPECT_EQ(px(0, 36), normal) << "highlight operator over shadowed background";
  EXPECT_EQ(px(0, 64 + 4), normal) << "high-priority background is not shadowed, operator ignored";
  EXPECT_EQ(px(0, 128 + 4), md_rgb(0x111)) << "colour 14 of palette 0 is never shadowed";
  EXPECT_NE(high, normal);
}

TEST_F(MdRenderTest, MidLineDisplayChanges) {
  for (bool h40 : {true, false}) {
    boot_md(h40);
    reg_w(4, 0x07);
    command(1, 0x20);
    for (int i = 0; i < 16; i++) vdp_68k_data_w(0x1111);
    command(1, 0xE000);
    for (int i = 0; i < 32 * 32; i++) vdp_68k_data_w(0x0001);
    cram_w(1, 0x038);
    cram_w(2, 0x007);
    reg_w(7, 0x02);
    v_counter = 10;
    mcycles_vdp = 10 * 3420;
    m68k.cycle_count = mcycles_vdp + 100;
    render_line(10);
    m68k.cycle_count = mcycles_vdp + 1660;
    reg_w(1, 0x04);
    int p = h40 ? 116 : 96;
    EXPECT_EQ(px(10, p - 1), md_rgb(0x038));
    EXPECT_EQ(px(10, p), md_rgb(0x007));
    EXPECT_EQ(px(10, (h40 ? 320 : 256) - 1), md_rgb(0x007));
    // Enabling late in the line redraws it with half the sprite budget,
    // which comes back afterwards.
    m68k.cycle_count = mcycles_vdp + 400;
    reg_w(1, 0x44);
    EXPECT_EQ(max_sprite_pixels, h40 ? 320 : 256);
    EXPECT_EQ(px(10, 300 - (h40 ? 0 : 100)), md_rgb(0x038));
  }
}

TEST_F(MdRenderTest, PaletteWithoutColourBitAndRegisterIgnoredOutsideMode5) {
  boot(HW_MEGA_DRIVE);
  reg_w(12, 0x81);
  EXPECT_EQ(reg[12], 0) << "register 12 write dropped in Mode 4";
  boot_md(false);
  reg_w(0, 0x00);
  cram_w(3, 0x1FF);
  EXPECT_EQ(pixel[3], level565(2, 2, 2));
  reg_w(0, 0x04);
  EXPECT_EQ(pixel[3], level565(14, 14, 14));
}

TEST_F(MdRenderTest, InterlaceMode2RowsAndFlips) {
  boot_md(false);
  reg_w(12, 0x06);
  interlaced = 1;
  frame_view_changed();
  im2_flag = 1;
  odd_frame = 1;
  frame_view_changed();
  sprite_key_update();
  reg_w(11, 0); // reselect renderers with im2_flag
  reg_w(2, 0x30);
  reg_w(4, 0x07);
  // Patterns 2 and 3 form cell 1: row r of the 16-row cell has colour r.
  command(1, 2 * 32);
  for (int r = 0; r < 16; r++) {
    u16 v = r * 0x1111;
    vdp_68k_data_w(v);
    vdp_68k_data_w(v);
  }
  for (int i = 1; i < 16; i++) cram_w(i, i * 3);
  vram_w(0xC000, 0x0001); // plane A cell 0: cell 1
  vram_w(0xC002, 0x1001); // plane A cell 1: cell 1 flipped vertically
  v_counter = 0;
  render_line(0);
  EXPECT_EQ(px(0, 0), md_rgb(1 * 3)) << "odd field, line 0: row 1";
  EXPECT_EQ(px(0, 8), md_rgb(14 * 3)) << "flipped: row 14";
}

TEST_F(MdRenderTest, LateDisplayEnableHalvesTheSpriteBudget) {
  for (u32 pos : {300u, 400u}) {
    SCOPED_TRACE(pos);
    boot_md(true);
    reg_w(5, 0x7E);
    command(1, 0x20);
    for (int i = 0; i < 16 * 4; i++) vdp_68k_data_w(0x1111);
    cram_w(1, 0x00E);
    // Ten 32-pixel sprites side by side on line 10.
    for (int i = 0; i < 10; i++)
      vram_fill_words(0xFC00 + i * 8, {(u16)(128 + 10), (u16)(0x0C00 | (i < 9 ? i + 1 : 0)), 1, (u16)(128 + 32 * i)});
    // and one on line 11 at link 36, past the halved walk's 32 links
    for (int i = 10; i < 40; i++)
      vram_fill_words(0xFC00 + i * 8, {(u16)(128 + (i == 36 ? 11 : 200)), (u16)(i < 39 ? i + 1 : 0), 1, 128});
    vram_w(0xFC00 + 9 * 8 + 2, 0x0C0A);
    v_counter = 9;
    parse_satb(9);
    v_counter = 10;
    mcycles_vdp = 10 * 3420;
    reg_w(1, 0x04);
    m68k.cycle_count = mcycles_vdp + pos;
    reg_w(1, 0x44);
    int shown = pos >= 361 ? 128 : 320;
    EXPECT_EQ(px(10, shown - 1), md_rgb(0x00E));
    if (shown < 320) {
      EXPECT_EQ(px(10, shown), md_rgb(cram[0]));
    }
    EXPECT_EQ(object_count[1], pos >= 361 ? 10 : 11) << "line 11's sprites under the line's budget";
    EXPECT_EQ(max_sprite_pixels, 320);
  }
}

TEST_F(MdRenderTest, SpriteLinkBeyondTheTableEndsTheWalk) {
  boot_md(false);
  reg_w(5, 0x7E);
  vram_fill_words(0xFC00, {128, 64, 1, 200}); // link 64: past the H32 table
  parse_satb(-1);
  EXPECT_EQ(object_count[0], 1);
  vram_fill_words(0xFC00, {128, 2, 1, 200});
  vram_fill_words(0xFC10, {128, 0, 1, 210});
  parse_satb(-1);
  EXPECT_EQ(object_count[0], 2) << "sprite 0, then its link 2";
}

// A line's sprites from the kept cover of a table that stands still, as a
// full walk finds them: random tables (heights, links that loop or run past
// the table, many sprites on a line), with and without the sprite limit,
// every line of the frame: the same sprites in the same order, and the same
// overflow.
TEST_F(MdRenderTest, SpritesFromTheCoverMatchTheWalk) {
  struct found {
    u8 count;
    bool overflow;
    sprite_line_entry e[80];
  };
  for (int round = 0; round < 24; round++) {
    SCOPED_TRACE(round);
    boot_md(true);
    reg_w(5, 0x7E);
    config.no_sprite_limit = round & 1;
    for (int i = 0; i < 80; i++) {
      u16 link = (u16)((round & 2) ? rng() % 96 : (i + 1) % 80);
      vram_fill_words(0xFC00 + i * 8, {(u16)(100 + rng() % 160), (u16)(((rng() & 0xF) << 8) | link),
                                       (u16)(rng() & 0xFFFF), (u16)(rng() & 0x1FF)});
    }
    std::vector<found> walk(262), cover(262);
    for (int pass = 0; pass < 2; pass++) {
      speed.plain = pass == 0;
      std::vector<found> &f = pass ? cover : walk;
      for (int line = -1; line < 261; line++) {
        status &= ~VDP_STATUS_OVERFLOW;
        parse_satb(line);
        found &r = f[line + 1];
        int list = (line + 1) & 1;
        r.count = object_count[list];
        r.overflow = (status & VDP_STATUS_OVERFLOW) != 0;
        memcpy(r.e, obj_info[list], sizeof(r.e));
      }
    }
    speed.plain = false;
    config.no_sprite_limit = 0;
    for (int l = 0; l < 262; l++) {
      ASSERT_EQ(walk[l].count, cover[l].count) << "line " << l - 1;
      EXPECT_EQ(walk[l].overflow, cover[l].overflow) << "line " << l - 1;
      for (int n = 0; n < walk[l].count; n++) {
        const sprite_line_entry &a = walk[l].e[n], &b = cover[l].e[n];
        ASSERT_TRUE(a.row == b.row && a.x == b.x && a.pattern == b.pattern && a.extra == b.extra)
            << "line " << l - 1 << " sprite " << n;
      }
    }
  }
}

// A plane of names 0 over a blank pattern 0 leaves the other plane to go
// straight into the line: the same line buffer (past both ends too, where
// sprites off the line look for collisions) and picture as the plain path
// and the model, with the other plane's palette and priority bits or
// without, in shadow/highlight mode, beside the window, and where pattern 0
// is not blank in every row (the planes then merge as usual).
TEST_F(MdRenderTest, BlankPlaneLinesMatchThePlainPath) {
  struct BlankCase {
    const char *name;
    u32 blank_base; // name table cleared (B 0xE000, A 0xC000)
    u16 other_mask; // kept of the other plane's names (0x1FFF: no palette or priority)
    bool ste;
    u8 r17;
    bool pattern0_half; // rows 4-7 of pattern 0 not blank
    // 1: the blank plane unscrolled, its pairs of names past 20 (drawn on
    // no line) not 0; 2: unscrolled, pair 19's (the last drawn) not 0; 3:
    // scrolled by 21 pairs less a pixel, pair 5's (partly visible) not 0
    int beyond;
  };
  const BlankCase cases[] = {
      {"plane B blank", 0xE000, 0xFFFF, false, 0x00, false, 0},
      {"plane B blank, plane A without palette", 0xE000, 0x1FFF, false, 0x00, false, 0},
      {"plane B blank, plane A without priority", 0xE000, 0x7FFF, false, 0x00, false, 0},
      {"plane B blank, shadow/highlight", 0xE000, 0xFFFF, true, 0x00, false, 0},
      {"plane B blank, window on the right", 0xE000, 0xFFFF, false, 0x85, false, 0},
      {"plane B blank, window on the left", 0xE000, 0x1FFF, true, 0x03, false, 0},
      {"plane A blank", 0xC000, 0xFFFF, false, 0x00, false, 0},
      {"plane A blank, plane B without palette", 0xC000, 0x1FFF, false, 0x00, false, 0},
      {"plane A blank, plane B without priority", 0xC000, 0x7FFF, true, 0x00, false, 0},
      {"plane A blank, shadow/highlight", 0xC000, 0xFFFF, true, 0x00, false, 0},
      {"plane B names 0, pattern 0 half drawn", 0xE000, 0x1FFF, false, 0x00, true, 0},
      {"plane B blank where drawn, names beyond the line", 0xE000, 0xFFFF, false, 0x00, false, 1},
      {"plane A blank where drawn, names beyond the line", 0xC000, 0x7FFF, true, 0x00, false, 1},
      {"plane B names 0 but the last pair's", 0xE000, 0xFFFF, false, 0x00, false, 2},
      {"plane A names 0 but the last pair's", 0xC000, 0x1FFF, false, 0x00, false, 2},
      {"plane B names 0 but the partly visible pair's", 0xE000, 0x7FFF, true, 0x00, false, 3},
      {"plane A names 0 but the partly visible pair's", 0xC000, 0xFFFF, false, 0x00, false, 3},
  };
  for (const BlankCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> lines[2];
    std::vector<u16> pictures[2];
    for (int pass = 0; pass < 2; pass++) {
      speed.plain = pass == 0;
      start_h40(99, c.ste);
      reg_w(11, 0x03); // per-line scroll: every fine offset
      reg_w(17, c.r17);
      reg_w(7, 0x15);
      command(1, c.blank_base);
      for (int i = 0; i < 0x800; i++) vdp_68k_data_w(0);
      const u32 other = c.blank_base == 0xE000 ? 0xC000 : 0xE000;
      for (u32 a = other; a < other + 0x1000; a += 2) vram_w(a, vword(a) & c.other_mask);
      for (u32 a = 0xB000; c.r17 && a < 0xC000; a += 2) vram_w(a, vword(a) & c.other_mask);
      command(1, 0);
      for (int i = 0; i < 16; i++) vdp_68k_data_w(c.pattern0_half && i >= 8 ? 0x1230 : 0);
      if (c.beyond) {
        // pairs of cells 0-19 drawn (with a pixel of scroll, pairs 5 to 25,
        // 5 partly visible); the rest of the 32 not
        const u32 scroll = c.blank_base == 0xE000 ? 2 : 0;
        for (int l = 0; l < 224; l++) vram_w(0xF000 + l * 4 + scroll, c.beyond == 3 ? 0x1A1 : 0);
        const u32 from = c.beyond == 1 ? 21 : c.beyond == 2 ? 19 : 5, to = c.beyond == 1 ? 32 : from + 1;
        for (u32 r = 0; r < 32; r++)
          for (u32 cell = 2 * from; cell < 2 * to; cell++)
            vram_w(c.blank_base + r * 128 + cell * 2, (u16)(1 + (rng() & 0xFFFE)));
      }
      // past both ends of the line: bytes a sprite would collide with
      for (int i = 0; i < 0x200; i++) linebuf[0][i] = (u8)(0x80 | i);
      render_frame_into(lines[pass], pictures[pass]);
      if (pass) expect_frame(model(true), false);
    }
    speed.plain = false;
    expect_same_passes(lines, pictures);
  }
}

// A front (plane A and the window) opaque over a line hides plane B, which
// is then not drawn: the same line buffer (past both ends too) and picture
// as the plain path and the model, over frames that scroll by pixels and
// cells, with priority on neither plane, on the front alone, on plane B
// under a front without it, in shadow/highlight mode, beside the window and
// on window lines, with sprites moving over it (shadow/highlight operators
// among them, also over lines that repeat the one above); lines whose
// front has a transparent pixel (one pattern row, names of patterns that
// are not opaque) merge as usual, then try again.
TEST_F(MdRenderTest, CoveringFrontLinesMatchThePlainPath) {
  struct CoverCase {
    const char *name;
    u16 a_or, a_and; // plane A's and the window's names: (random & a_and) | a_or
    u16 b_and;       // plane B's names
    bool ste;
    u8 r11, r17, r18;
    bool hole;    // row 3 of pattern 7 has a transparent pixel
    int covers;   // lines covered: 0 none, 1 some but not all, 2 some or all
    bool sprites; // sprites moving over the lines, some with shadow/highlight operators
    bool repeat;  // rows of both planes' patterns alike, every line the same scroll
  };
  const CoverCase cases[] = {
      {"no priority", 0x0000, 0x63FF, 0x7FFF, false, 0x03, 0x00, 0x00, false, 2, false, false},
      {"front all priority over plane B with it", 0x8000, 0xFBFF, 0xFFFF, true, 0x03, 0x00, 0x00, false, 2, false,
       false},
      {"front priority mixed, plane B without", 0x0000, 0xFBFF, 0x7FFF, true, 0x03, 0x00, 0x00, false, 2, false, false},
      {"front priority mixed, plane B with it", 0x0000, 0xFBFF, 0xFFFF, false, 0x03, 0x00, 0x00, false, 0, false,
       false},
      {"a hole in one pattern row", 0x0000, 0xE3FF, 0x7FFF, true, 0x00, 0x00, 0x00, true, 1, false, false},
      {"front names of any pattern", 0x0000, 0xFFFF, 0x7FFF, false, 0x03, 0x00, 0x00, false, 0, false, false},
      {"per-cell scroll, window on the right", 0x0000, 0xFBFF, 0x7FFF, true, 0x02, 0x85, 0x00, false, 2, false, false},
      {"window on the left", 0x8000, 0xFBFF, 0xFFFF, false, 0x03, 0x03, 0x00, true, 1, false, false},
      {"window lines", 0x0000, 0xFBFF, 0x7FFF, true, 0x03, 0x00, 0x0A, false, 2, false, false},
      {"sprites over a front without priority", 0x0000, 0xFBFF, 0x7FFF, true, 0x03, 0x00, 0x00, false, 2, true, false},
      {"sprites over a front all priority", 0x8000, 0xFBFF, 0xFFFF, true, 0x03, 0x00, 0x00, false, 2, true, false},
      {"sprites on window lines", 0x0000, 0xFBFF, 0x7FFF, true, 0x03, 0x00, 0x0A, false, 2, true, false},
      {"sprites without shadow/highlight", 0x0000, 0xFBFF, 0x7FFF, false, 0x03, 0x00, 0x00, false, 2, true, false},
      {"sprites under lines repeated", 0x0051, 0xE000, 0x6000, true, 0x03, 0x00, 0x00, false, 2, true, true},
  };
  for (const CoverCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<u8> lines[2];
    std::vector<u16> pictures[2];
    const u32 covered_before = front_cover_lines, repeats_before = line_repeats;
    for (int pass = 0; pass < 2; pass++) {
      speed.plain = pass == 0;
      start_h40(77, c.ste);
      reg_w(11, c.r11);
      reg_w(17, c.r17);
      reg_w(18, c.r18);
      reg_w(7, 0x15);
      // patterns 0-0x57F (below the tables) opaque in every pixel
      for (u32 a = 0; a < 0xB000; a += 2) vram_w(a, vword(a) | 0x1111);
      if (c.hole) vram_w(7 * 32 + 3 * 4 + 2, 0x1101);
      for (u32 a = 0xC000; a < 0xD000; a += 2) vram_w(a, (vword(a) & c.a_and) | c.a_or);
      for (u32 a = 0xB000; a < 0xC000; a += 2) vram_w(a, (vword(a) & c.a_and) | c.a_or);
      for (u32 a = 0xE000; a < 0xF000; a += 2) vram_w(a, vword(a) & c.b_and);
      if (c.hole)
        for (u32 a = 0xC000; a < 0xD000; a += 64) vram_w(a + 2 * (rng() & 31), 7);
      for (int i = 0; i < 0x200; i++) linebuf[0][i] = (u8)(0x80 | i);
      for (u32 r = 0; c.repeat && r < 8; r++) {
        vram_fill_words(0x51 * 32 + r * 4, {0x1234, 0x5F6E});
        vram_fill_words(r * 4, {0x9ABC, 0xD1F2});
      }
      // pattern 0x50: colours 14 and 15 (the operators in palette 3) among others
      for (u32 r = 0; r < 8; r++) vram_fill_words(0x50 * 32 + r * 4, {(u16)(0xEF1E ^ (r << 4)), 0xFE0F});
      u32 sprite_x[24] = {};
      for (int frame = 0; frame < 20; frame++) {
        // 24 sprites of any size, of pattern 0x50 or of plane A's names (with
        // transparent pixels), moving sideways: each line meets a few
        for (int i = 0; c.sprites && i < 24; i++) {
          if (!frame) sprite_x[i] = 64 + rng() % 400;
          const u32 y = 128 + (u32)i * 9 + (rng() & 7), size = rng() & 0x0F, link = i < 23 ? i + 1 : 0;
          const u32 pattern = (i & 3) ? 0x600 + (rng() & 0x7F) : 0x50;
          vram_fill_words(0xFC00 + i * 8, {(u16)y, (u16)((size << 8) | link), (u16)((rng() & 0xF800) | pattern),
                                           (u16)((sprite_x[i] + (u32)frame * (3 + i % 5)) & 0x1FF)});
        }
        // every fine offset, and whole cells, on some line
        // (with sprites the scroll stands still from frame 14 on: kept lines
        // under moving sprites)
        const int sf = c.sprites && frame > 14 ? 14 : frame;
        for (int l = 0; l < 224; l++) {
          const int by = c.repeat ? 0 : l;
          vram_w(0xF000 + l * 4, (u16)(sf * 3 + by * (sf & 1 ? 16 : 5)));
          vram_w(0xF002 + l * 4, (u16)(sf * 7 + by * 3));
        }
        if (frame == 10 && c.hole) vram_w(7 * 32 + 3 * 4 + 2, 0x1111); // the hole filled
        // priority on plane B's rows 4-7 for five frames
        for (u32 r = 4; (frame == 5 || frame == 10) && r < 8; r++)
          vram_w(0xE000 + r * 128 + 2 * (rng() & 63), (u16)(vword(0xE000 + r * 128) | (frame == 5 ? 0x8000 : 0)));
        render_frame_into(lines[pass], pictures[pass]);
      }
      if (pass) expect_frame(model(true), c.sprites);
    }
    speed.plain = false;
    expect_same_passes(lines, pictures);
    const u32 covered = front_cover_lines - covered_before;
    if (c.covers == 0) {
      EXPECT_EQ(covered, 0u);
    } else {
      EXPECT_GT(covered, 0u);
    }
    if (c.covers == 1) {
      EXPECT_LT(covered, 20u * 224) << "some merged";
    }
    if (c.repeat) {
      EXPECT_GT(line_repeats - repeats_before, 0u);
    }
  }
}

TEST_F(MdRenderTest, RewrittenRowIsDecodedAloneInAllFourCopies) {
  boot_md(false);
  command(1, 5 * 32);
  for (int i = 0; i < 16; i++) vdp_68k_data_w(0x1234);
  update_bg_pattern_cache(bg_list_index);
  bg_list_index = 0;
  u8 *c = bg_pattern_cache + 5 * 64;
  c[2 * 8] = 0x0F; // stand-in for stale cache contents in row 2
  vram_w(5 * 32 + 3 * 4, 0xABCD);
  ASSERT_EQ(bg_list_index, 1);
  EXPECT_EQ(bg_name_dirty[5], 1 << 3);
  update_bg_pattern_cache(bg_list_index);
  EXPECT_EQ(c[2 * 8], 0x0F) << "row 2 not decoded again";
  EXPECT_EQ(c[3 * 8 + 0], 0x0A);
  EXPECT_EQ(c[0x20000 + 3 * 8 + 7], 0x0A) << "horizontally flipped";
  EXPECT_EQ(c[0x40000 + 4 * 8 + 0], 0x0A) << "vertically flipped";
  EXPECT_EQ(c[0x60000 + 4 * 8 + 7], 0x0A) << "both";
}

// Rows of random patterns decoded into all four copies (upright, flipped
// either way and both), a pixel's colour its four bits of the row's words,
// leftmost in bits 15-12: rows rewritten alone and whole patterns, decoded
// a few at a time or many at once.
TEST_F(MdRenderTest, PatternRowsDecodeIntoAllFourCopies) {
  boot_md(true);
  std::mt19937 rng(21);
  for (int pass = 0; pass < 3; pass++) {
    for (int k = 0; k < 300; k++) {
      const u32 n = rng() & 0x7FF, r = rng() & 7;
      if (pass == 1) {
        command(1, n * 32);
        for (int i = 0; i < 16; i++) vdp_68k_data_w((u16)rng());
      } else {
        vram_w(n * 32 + r * 4, (u16)rng());
        vram_w(n * 32 + r * 4 + 2, (u16)rng());
      }
      if (pass == 2 || (k & 15) == 15) {
        update_bg_pattern_cache(bg_list_index);
        bg_list_index = 0;
      }
    }
    update_bg_pattern_cache(bg_list_index);
    bg_list_index = 0;
    for (u32 n = 0; n < 0x800; n++) {
      const u8 *c = bg_pattern_cache + n * 64;
      for (u32 r = 0; r < 8; r++)
        for (u32 x = 0; x < 8; x++) {
          const u32 w = vword(n * 32 + r * 4 + (x >> 2) * 2), px = (w >> (12 - 4 * (x & 3))) & 15;
          ASSERT_EQ(c[r * 8 + x], px) << n << " " << r << " " << x;
          ASSERT_EQ(c[0x20000 + r * 8 + 7 - x], px) << n << " " << r << " " << x;
          ASSERT_EQ(c[0x40000 + (7 - r) * 8 + x], px) << n << " " << r << " " << x;
          ASSERT_EQ(c[0x60000 + (7 - r) * 8 + 7 - x], px) << n << " " << r << " " << x;
        }
    }
  }
}

// The word-at-a-time merges against the merge tables: every pair of bytes
// in all eight places, and random words mixing pixels with and without
// bit 7 (those go through the table). Each form on its own: the one the
// target runs (SSE2 where it has it), and the 32- and 64-bit word twins,
// whichever the build runs.
using merge_fn = void (*)(u8 *, const u8 *, bool, int);
static void merge_words32(u8 *d, const u8 *s, bool ste, int n) {
  int x = ste ? merge_planes_words<true, u32>(d, s, 0, n) : merge_planes_words<false, u32>(d, s, 0, n);
  for (; x < n; x++) d[x] = lut[ste ? LUT_BG_STE : LUT_BG][((u32)d[x] << 8) | s[x]];
}
static void merge_words64(u8 *d, const u8 *s, bool ste, int n) {
  int x = ste ? merge_planes_words<true, u64>(d, s, 0, n) : merge_planes_words<false, u64>(d, s, 0, n);
  for (; x < n; x++) d[x] = lut[ste ? LUT_BG_STE : LUT_BG][((u32)d[x] << 8) | s[x]];
}

// A sprite cell row drawn a word at a time against the sprite tables, in
// 32- and 64-bit words, with and without shadow/highlight: every attribute,
// lines with and without sprite pixels already drawn (bit 7), transparent
// and opaque pattern pixels, and the collision answer.
template <bool STE, typename W> static void sprite_rows_match() {
  const u8 *t = lut[STE ? LUT_OBJ_STE : LUT_BG_OBJ];
  std::mt19937 rng(STE ? 3 : 4);
  for (int i = 0; i < 40000; i++) {
    alignas(8) u8 dst[8], src[8], want[8];
    const u32 attr = (rng() & 7) << 4;
    bool hit = false;
    for (int k = 0; k < 8; k++) {
      // a shadow/highlight sprite line holds 0 or drawn bytes (bit 7 set)
      const u32 r = rng();
      if (STE)
        dst[k] = (i & 1) && !(r & 7) ? (u8)(0x80 | (r >> 8)) : 0;
      else
        dst[k] = (u8)((r >> 8) & ((i & 1) && !(r & 7) ? 0xFF : 0x7F));
      src[k] = (i & 2) && (r & 0x10000) ? 0 : (u8)((r >> 20) & 15);
      want[k] = src[k] ? t[((u32)dst[k] << 8) | src[k] | attr] : dst[k];
      hit |= src[k] && (dst[k] & 0x80);
    }
    ASSERT_EQ(hit, (sprite_row_words<STE, W>(dst, src, attr))) << i;
    ASSERT_EQ(0, memcmp(dst, want, 8)) << i << " attr " << attr;
  }
}

TEST(MdRenderMerge, SpriteRowWordsMatchTheTables) {
  render_init();
  sprite_rows_match<false, u32>();
  sprite_rows_match<false, u64>();
  sprite_rows_match<true, u32>();
  sprite_rows_match<true, u64>();
}

// The shadow/highlight sprite line merged into the planes a word at a time
// (32 and 64 bits) and sixteen bytes a step (SSE2, where the target has it),
// against LUT_BG_OBJ_STE: every sprite byte over every byte the plane merge
// can leave, then lines where words with and without sprite pixels mix; the
// sprite line is left all 0.
using ste_merge_fn = int (*)(u8 *, u8 *, int, int);
static bool plane_merge_byte(u32 a) { return ((a & 0x0F) || !(a & 0x3F)) && (!(a & 0x40) || (a & 0x80)); }
TEST(MdRenderMerge, ShadowSpriteMergeMatchesTheTable) {
  render_init();
  // the cheap form without sprite pixels takes what the plane merge leaves
  for (u32 i = 0; i < 0x10000; i++) ASSERT_TRUE(plane_merge_byte(lut[LUT_BG_STE][i])) << i;
  const u8 *t = lut[LUT_BG_OBJ_STE];
  const ste_merge_fn forms[] = {ste_merge_words<true, swar_word>, ste_merge_words<true, u32>,
                                ste_merge_words<true, u64>};
  for (ste_merge_fn merge : forms) {
    for (u32 a = 0; a < 256; a++) {
      if (!plane_merge_byte(a)) continue;
      for (u32 b = 0; b < 256; b++) {
        alignas(16) u8 dst[24], obj[24];
        memset(dst, (int)a, 24);
        memset(obj, (int)b, 24);
        ASSERT_EQ(merge(dst, obj, 0, 24), 24);
        for (int k = 0; k < 24; k++) ASSERT_EQ(t[(a << 8) | b], dst[k]) << a << " " << b;
        for (int k = 0; k < 24; k++) ASSERT_EQ(obj[k], 0) << a << " " << b;
      }
    }
    std::mt19937 rng(11);
    for (int i = 0; i < 30000; i++) {
      // from 20000 on, lines of an odd count of words (the last one alone)
      const int n = i < 20000 ? 64 : 60 - 8 * (i & 1);
      alignas(16) u8 dst[64], obj[64], want[64];
      for (int k = 0; k < n; k++) {
        dst[k] = (u8)rng();
        if (!plane_merge_byte(dst[k])) dst[k] = (u8)((dst[k] & 0x0F) ? dst[k] | 0x80 : dst[k] & 0x80);
        // runs of sprite pixels (0 or bit 7 set, as the sprite pass leaves them)
        obj[k] = ((k >> 2) + i) % 3 ? 0 : (u8)(0x80 | rng());
        want[k] = t[((u32)dst[k] << 8) | obj[k]];
      }
      // what is left past the last whole word goes through the table
      const int done = merge(dst, obj, 0, n);
      ASSERT_TRUE(done == n || (i >= 20000 && done >= n - 7 && done % 4 == 0)) << i << " " << done;
      for (int k = done; k < n; k++) {
        dst[k] = t[((u32)dst[k] << 8) | obj[k]];
        obj[k] = 0;
      }
      ASSERT_EQ(0, memcmp(dst, want, n)) << i;
      for (int k = 0; k < n; k++) ASSERT_EQ(obj[k], 0) << i << " " << k;
    }
  }
  // a span without sprites: the planes' bytes alone, the sprite line not read
  for (u32 a = 0; a < 256; a++) {
    if (!plane_merge_byte(a)) continue;
    alignas(16) u8 dst[24], obj[24];
    memset(dst, (int)a, 24);
    memset(obj, 0xFF, 24);
    ASSERT_EQ((ste_merge_words<false, swar_word>(dst, obj, 0, 24)), 24);
    for (int k = 0; k < 24; k++) ASSERT_EQ(t[a << 8], dst[k]) << a;
  }
}

// The same merge by columns of sixteen pixels (the form without SSE2):
// lines of both widths and one with a part column at its end, columns with
// sprite pixels among ones without (whose sprite bytes it must not read,
// here not 0), against LUT_BG_OBJ_STE; the sprite line's drawn columns are
// left all 0.
TEST(MdRenderMerge, ShadowSpriteMergeByColumnsMatchesTheTable) {
  render_init();
  const u8 *t = lut[LUT_BG_OBJ_STE];
  std::mt19937 rng(12);
  for (int i = 0; i < 6000; i++) {
    const int aw = i % 3 == 0 ? 256 : i % 3 == 1 ? 320 : 328;
    const u32 cols = (u32)rng() & ((1u << (aw >> 4)) - 1);
    alignas(16) u8 dst[336], obj[336], want[336];
    for (int k = 0; k < aw; k++) {
      dst[k] = (u8)rng();
      if (!plane_merge_byte(dst[k])) dst[k] = (u8)((dst[k] & 0x0F) ? dst[k] | 0x80 : dst[k] & 0x80);
      const bool drawn = k >= (aw & ~15) || ((cols >> (k >> 4)) & 1);
      obj[k] = !drawn ? 0xFF : (rng() % 3) ? 0 : (u8)(0x80 | rng());
      want[k] = t[((u32)dst[k] << 8) | (drawn ? obj[k] : 0)];
    }
    ste_merge_columns(dst, obj, aw, cols);
    ASSERT_EQ(0, memcmp(dst, want, aw)) << i;
    for (int k = 0; k < aw; k++)
      ASSERT_EQ(obj[k], k >= (aw & ~15) || ((cols >> (k >> 4)) & 1) ? 0 : 0xFF) << i << " " << k;
  }
}

// The same merge over a covering front's line in the form it takes where no
// sprite drew (bit 7 clear, bit 6 its priority, which is the plane merge's
// bit 7 too; the form a CPU without SSE2 draws): that form is the merge's
// without sprite pixels, and columns with sprite pixels give the table's
// bytes of the plane merge's form; the sprite line's drawn columns are left
// all 0, the others not read.
TEST(MdRenderMerge, ShadowSpriteMergeOverCoveringFrontMatchesTheTable) {
  render_init();
  const u8 *t = lut[LUT_BG_OBJ_STE];
  const auto pre = [](u32 b) { return b | ((b & 0x40) << 1); };
  for (u32 b = 1; b < 0x80; b++)
    if (b & 0x0F) {
      ASSERT_EQ(t[pre(b) << 8], b) << b;
    }
  std::mt19937 rng(13);
  for (int i = 0; i < 6000; i++) {
    const int aw = i % 3 == 0 ? 256 : i % 3 == 1 ? 320 : 328;
    const u32 cols = (u32)rng() & ((1u << (aw >> 4)) - 1);
    alignas(16) u8 dst[336], obj[336], want[336], in[336];
    for (int k = 0; k < aw; k++) {
      in[k] = (u8)(rng() & 0x7F);
      if (!(in[k] & 0x0F)) in[k] |= 1 + (rng() % 15);
      const bool drawn = k >= (aw & ~15) || ((cols >> (k >> 4)) & 1);
      obj[k] = !drawn ? 0xFF : (rng() % 3) ? 0 : (u8)(0x80 | rng());
      want[k] = drawn && obj[k] ? t[(pre(in[k]) << 8) | obj[k]] : in[k];
    }
    memcpy(dst, in, aw);
    ste_merge_columns_post(dst, obj, aw, cols);
    ASSERT_EQ(0, memcmp(dst, want, aw)) << i;
    for (int k = 0; k < aw; k++)
      ASSERT_EQ(obj[k], k >= (aw & ~15) || ((cols >> (k >> 4)) & 1) ? 0 : 0xFF) << i << " " << k;
  }
}

// The merge of the planes' lines as drawn (no byte with bit 7, none tested
// for), in the form the target runs and both word widths, against the
// tables: every pair of such bytes, then random lines of them at every
// alignment, words of the second line all transparent or all opaque among
// them, with and without priority.
template <bool STE, typename W> static void merge_drawn_words(u8 *d, const u8 *s, bool, int n) {
  int x = merge_planes_words<STE, W, true>(d, s, 0, n);
  for (; x < n; x++) d[x] = lut[STE ? LUT_BG_STE : LUT_BG][((u32)d[x] << 8) | s[x]];
}
TEST(MdRenderMerge, DrawnPlaneMergeMatchesTheTables) {
  render_init();
  for (int ste = 0; ste < 2; ste++) {
    const merge_fn forms[] = {merge_drawn_planes, ste ? merge_drawn_words<true, u32> : merge_drawn_words<false, u32>,
                              ste ? merge_drawn_words<true, u64> : merge_drawn_words<false, u64>};
    const u8 *t = lut[ste ? LUT_BG_STE : LUT_BG];
    for (merge_fn merge : forms) {
      for (u32 a = 0; a < 0x80; a++)
        for (u32 b = 0; b < 0x80; b++) {
          u8 dst[40], src[40];
          memset(dst, (int)a, 40);
          memset(src, (int)b, 40);
          merge(dst, src, ste != 0, 40);
          for (int k = 0; k < 40; k++) ASSERT_EQ(t[(a << 8) | b], dst[k]) << ste << " " << a << " " << b;
        }
      std::mt19937 rng(21 + ste);
      for (int i = 0; i < 30000; i++) {
        // from 20000 on, no priority in either line
        const u8 bits = i < 20000 ? 0x7F : 0x3F;
        alignas(16) u8 dbuf[72], sbuf[72];
        const int offs[][2] = {{0, 0}, {4, 4}, {0, 1}, {2, 0}};
        u8 *dst = dbuf + offs[i & 3][0], *src = sbuf + offs[i & 3][1];
        u8 want[61];
        for (int k = 0; k < 61; k++) {
          dst[k] = (u8)(rng() & bits);
          src[k] = (u8)(rng() & bits);
          const int run = ((k >> 3) + i) % 4;
          if (run == 0) src[k] &= 0x70;
          if (run == 1 && !(src[k] & 0x0F)) src[k] |= 8;
          want[k] = t[((u32)dst[k] << 8) | src[k]];
        }
        merge(dst, src, ste != 0, 61);
        ASSERT_EQ(0, memcmp(dst, want, 61)) << ste << " " << i;
      }
      // an opaque back plane under stretches of an empty front (palette
      // bits without colour), a pixel of either now and then not so
      for (int i = 0; i < 4000; i++) {
        alignas(16) u8 dbuf[72], sbuf[72];
        u8 *dst = dbuf + (i & 4), *src = sbuf + (i & 1);
        u8 want[64];
        for (int k = 0; k < 64; k++) {
          dst[k] = (u8)((rng() & 0x3F) | 1);
          src[k] = (u8)(rng() & 0x30);
          if (rng() % 97 == 0) dst[k] &= 0x30;
          if (rng() % 89 == 0) src[k] |= 0x0C;
          if (ste && rng() % 101 == 0) src[k] |= 0x40;
          want[k] = t[((u32)dst[k] << 8) | src[k]];
        }
        merge(dst, src, ste != 0, 64);
        ASSERT_EQ(0, memcmp(dst, want, 64)) << ste << " empty front " << i;
      }
    }
  }
}

TEST(MdRenderMerge, WordMergesMatchTheTables) {
  render_init();
  const merge_fn forms[] = {merge_planes, merge_words32, merge_words64};
  for (merge_fn merge : forms) {
    for (int ste = 0; ste < 2; ste++) {
      const u8 *t = lut[ste ? LUT_BG_STE : LUT_BG];
      for (u32 a = 0; a < 256; a++) {
        for (u32 b = 0; b < 256; b++) {
          // 24 bytes: a 16-byte step (where the target has one) and an 8-byte one
          u8 dst[24], src[24];
          memset(dst, (int)a, 24);
          memset(src, (int)b, 24);
          merge(dst, src, ste != 0, 24);
          for (int k = 0; k < 24; k++) ASSERT_EQ(t[(a << 8) | b], dst[k]) << ste << " " << a << " " << b;
        }
      }
      std::mt19937 rng(7 + ste);
      for (int i = 0; i < 30000; i++) {
        // both lines word-aligned, or either one off by a byte or three;
        // from 20000 on, runs of eight transparent bytes in the second line
        // (words of it all transparent or all opaque)
        alignas(16) u8 dbuf[56], sbuf[56];
        const int offs[][2] = {{0, 0}, {1, 1}, {0, 3}, {3, 0}};
        u8 *dst = dbuf + offs[i & 3][0], *src = sbuf + offs[i & 3][1];
        u8 want[45];
        for (int k = 0; k < 45; k++) {
          // bit 7 only now and then, so most steps take the word paths
          dst[k] = (u8)(rng() & ((i & 4) && !(rng() & 15) ? 0xFF : 0x7F));
          src[k] = (u8)(rng() & ((i & 8) && !(rng() & 15) ? 0xFF : 0x7F));
          if (i >= 20000 && ((k >> 3) + i) % 3 == 0) src[k] &= 0xF0;
          if (i >= 20000 && ((k >> 3) + i) % 3 == 1 && !(src[k] & 0x0F)) src[k] |= 1;
          want[k] = t[((u32)dst[k] << 8) | src[k]];
        }
        merge(dst, src, ste != 0, 45);
        ASSERT_EQ(0, memcmp(dst, want, 45)) << i;
      }
    }
  }
  // a line merged with a plane of 0s, in place, either plane being the blank one
  for (int ste = 0; ste < 2; ste++)
    for (u32 a = 0; a < 256; a++) {
      const u8 *t = lut[ste ? LUT_BG_STE : LUT_BG];
      u8 l32[13], l64[13], lsel[13];
      memset(l32, (int)a, 13);
      memset(l64, (int)a, 13);
      memset(lsel, (int)a, 13);
      if (ste) {
        merge_over_blank_t<true, u32>(l32, 13);
        merge_over_blank_t<true, u64>(l64, 13);
      } else {
        merge_over_blank_t<false, u32>(l32, 13);
        merge_over_blank_t<false, u64>(l64, 13);
      }
      merge_over_blank(lsel, ste != 0, 13);
      for (int k = 0; k < 13; k++) {
        ASSERT_EQ(t[a], l32[k]) << ste << " " << a;
        ASSERT_EQ(t[a], l64[k]) << ste << " " << a;
        ASSERT_EQ(t[a], lsel[k]) << ste << " " << a;
        // drawn bytes (no bit 7): the same either way round
        if (a < 0x80) {
          ASSERT_EQ(t[a << 8], l32[k]) << ste << " " << a;
        }
      }
    }
  for (u32 a = 0; a < 256; a++) {
    u64 w = 0x0101010101010101ull * a;
    u64 r = ste_no_sprite(w);
    for (int k = 0; k < 8; k++) ASSERT_EQ(lut[LUT_BG_OBJ_STE][a << 8], (u8)(r >> (8 * k))) << a;
  }
}

// Line output: the kept conversion of each frame buffer row, and the Game
// Gear window, against plain conversions and whole-picture renders.
#include "vdp_test.h"
#include <memory>
#include <random>

#include "core/speed.h"
#include "video/ntsc.h"
#include "host/libretro_host.h"

namespace {

struct LineOutputTest : VdpTest {
  static constexpr int kLine = 40;

  static void sms_ctrl(u32 b0, u32 b1) {
    vdp_sms_ctrl_w(b0);
    vdp_sms_ctrl_w(b1);
  }

  // Row of the frame buffer that kLine goes to.
  static u16 *out_row() {
    int row = (kLine + bitmap.viewport.border_y) % lines_per_frame;
    if (interlaced && config.interlace_double) row = row * 2 + odd_frame;
    return (u16 *)((u8 *)bitmap.pixels + (size_t)row * bitmap.line_bytes);
  }
  static int out_width() { return bitmap.viewport.active_w + 2 * bitmap.viewport.border_x; }
  static const u8 *out_input() { return &linebuf[0][0x20 - bitmap.viewport.border_x]; }

  // What the row must hold: every index through pixel[].
  static std::vector<u16> plain() {
    std::vector<u16> v(out_width());
    for (int i = 0; i < out_width(); i++) v[i] = pixel[out_input()[i]];
    return v;
  }
  static std::vector<u16> shown() { return std::vector<u16>(out_row(), out_row() + out_width()); }
};

// Each machine's palette filled with distinct colours, a line of every index.
void scene(LineOutputTest &t, u8 hw) {
  if (hw & 0x80) {
    t.boot_md(false);
    for (int i = 0; i < 64; i++) VdpTest::cram_w(i, (i * 37 + 5) & 0x1FF);
  } else {
    t.boot(hw);
    bitmap.viewport.active_w = 256;
    frame_view_changed();
    bitmap.viewport.active_h = 192;
    LineOutputTest::sms_ctrl(0x04, 0x80); // Mode 4
    LineOutputTest::sms_ctrl(0x00, 0xC0);
    for (int i = 0; i < 32; i++) {
      if (hw == HW_GAME_GEAR) {
        vdp_z80_data_w((i * 53 + 7) & 0xFF);
        vdp_z80_data_w(i & 0x0F);
      } else {
        vdp_z80_data_w((i * 11 + 3) & 0x3F);
      }
    }
  }
  v_counter = 250; // in the blanking: port writes redraw nothing
  for (int i = 0; i < 0x200; i++) linebuf[0][i] = (u8)(i * 5 + 1);
}

u16 other_fb[VDP_FB_HEIGHT * VDP_FB_WIDTH];
u8 saved_state[VDP_CONTEXT_SIZE];

// The saved block loaded back as a load during play does: a reset that keeps
// the buffers, then the block.
void load_saved_state() {
  reset_do_not_clear_buffers = 1;
  render_reset();
  vdp_reset();
  reset_do_not_clear_buffers = 0;
  bitmap.viewport.active_w = 256;
  frame_view_changed();
  vdp_context_load(saved_state);
  v_counter = 250;
}

struct MemoCase {
  const char *name;
  u8 hw;
  void (*change)(); // leaves the line's indices as they are
};

const MemoCase kMemoCases[] = {
    {"cram write", HW_MEGA_DRIVE, [] { VdpTest::cram_w(6, 0x1FF); }},
    {"backdrop entry chosen", HW_MEGA_DRIVE, [] { VdpTest::reg_w(7, 0x0B); }},
    {"shadow/highlight on", HW_MEGA_DRIVE, [] { VdpTest::reg_w(12, 0x08); }},
    {"colour width narrowed", HW_MEGA_DRIVE, [] { VdpTest::reg_w(0, 0x00); }},
    {"master system cram write", HW_MASTER_SYSTEM_II,
     [] {
       LineOutputTest::sms_ctrl(0x03, 0xC0);
       vdp_z80_data_w(0x3F);
     }},
    {"master system to a TMS mode", HW_MASTER_SYSTEM_II, [] { LineOutputTest::sms_ctrl(0x00, 0x80); }},
    {"game gear palette pair", HW_GAME_GEAR,
     [] {
       LineOutputTest::sms_ctrl(0x0A, 0xC0);
       vdp_z80_data_w(0xFF);
       vdp_z80_data_w(0x0F);
     }},
    {"colour changed while ghosting, then ghosting off", HW_MEGA_DRIVE,
     [] {
       config.lcd_ghosting = 160;
       VdpTest::cram_w(6, 0); // darker: the old colour lingers
       remap_line(LineOutputTest::kLine);
       config.lcd_ghosting = 0;
     }},
    {"ghosting on and off, same colours", HW_GAME_GEAR,
     [] {
       config.lcd_ghosting = 160;
       LineOutputTest::sms_ctrl(0x0A, 0xC0);
       vdp_z80_data_w(0x00);
       vdp_z80_data_w(0x00);
       remap_line(LineOutputTest::kLine);
       config.lcd_ghosting = 0;
       LineOutputTest::sms_ctrl(0x0A, 0xC0);
       vdp_z80_data_w((10 * 53 + 7) & 0xFF);
       vdp_z80_data_w(10);
     }},
    {"ntsc filter on and off", HW_MASTER_SYSTEM_II,
     [] {
       static std::unique_ptr<sms_ntsc_table> table(new sms_ntsc_table);
       sms_ntsc_init(table.get(), nullptr);
       sms_ntsc = table.get();
       config.ntsc_filter = 1;
       remap_line(LineOutputTest::kLine);
       config.ntsc_filter = 0;
       sms_ntsc = nullptr;
     }},
    {"state loaded", HW_MEGA_DRIVE,
     [] {
       vdp_context_save(saved_state);
       VdpTest::cram_w(6, 0x1FF);
       remap_line(LineOutputTest::kLine);
       load_saved_state();
     }},
    {"master system state loaded", HW_MASTER_SYSTEM_II,
     [] {
       vdp_context_save(saved_state);
       LineOutputTest::sms_ctrl(0x03, 0xC0);
       vdp_z80_data_w(0x3F);
       remap_line(LineOutputTest::kLine);
       load_saved_state();
     }},
    {"frame buffer moved", HW_MEGA_DRIVE,
     [] {
       memset(other_fb, 0, sizeof(other_fb));
       bitmap.pixels = other_fb;
       frame_view_changed();
     }},
    {"frame buffer pitch", HW_GAME_GEAR,
     [] {
       bitmap.line_bytes = 1024;
       frame_view_changed();
     }},
    {"row drawn over (a crosshair)", HW_MEGA_DRIVE,
     [] {
       memset(LineOutputTest::out_row(), 0xAA, 64);
       frame_buffer_touched();
     }},
    {"light-gun crosshair drawn on the row", HW_MEGA_DRIVE, [] { draw_cursor(20, LineOutputTest::kLine, 0xF800); }},
    {"another line's row drawn here under another pitch", HW_MEGA_DRIVE,
     [] {
       // at twice the pitch, row kLine / 2 lies where row kLine lay
       u8 keep[0x200];
       memcpy(keep, linebuf[0], sizeof(keep));
       for (int i = 0; i < 0x200; i++) linebuf[0][i] = (u8)(i * 3 + 9);
       bitmap.line_bytes *= 2;
       frame_view_changed();
       remap_line(LineOutputTest::kLine / 2);
       bitmap.line_bytes /= 2;
       frame_view_changed();
       memcpy(linebuf[0], keep, sizeof(keep));
     }},
    {"palette written directly", HW_MASTER_SYSTEM_II,
     [] {
       pixel[(LineOutputTest::kLine * 5 + 1) & 0xFF] ^= 0x7BEF;
       pixel_changed();
     }},
    {"borders shown", HW_MEGA_DRIVE,
     [] {
       bitmap.viewport.border_x = 14;
       frame_view_changed();
     }},
    {"double-field interlace", HW_MEGA_DRIVE,
     [] {
       interlaced = 1;
       config.interlace_double = 1;
       odd_frame = 1;
       frame_view_changed();
     }},
    // the VDP's own writers of where rows go
    {"odd field begun in the blanking, both fields shown", HW_MEGA_DRIVE,
     [] {
       interlaced = 1;
       config.interlace_double = 1;
       frame_view_changed();
       remap_line(LineOutputTest::kLine);
       vdp_vblank_start(true);
     }},
    {"odd field from a state", HW_MEGA_DRIVE,
     [] {
       interlaced = 1;
       config.interlace_double = 1;
       odd_frame = 1;
       u8 block[64];
       const int n = vdp_extra_save(block);
       odd_frame = 0;
       frame_view_changed();
       remap_line(LineOutputTest::kLine);
       vdp_extra_load(block, n);
     }},
    {"interlace latched at frame start", HW_MEGA_DRIVE,
     [] {
       config.interlace_double = 1;
       VdpTest::reg_w(12, 0x02);
       vdp_latch_interlace();
     }},
    {"wide mode set in the blanking", HW_MEGA_DRIVE, [] { VdpTest::reg_w(12, 0x81); }},
    {"wide mode set on the first line", HW_MEGA_DRIVE,
     [] {
       v_counter = 0;
       VdpTest::reg_w(12, 0x81);
       v_counter = 250;
     }},
    {"borders from a reset", HW_MEGA_DRIVE,
     [] {
       config.borders = BORDER_LEFT_RIGHT;
       reset_do_not_clear_buffers = 1;
       vdp_reset();
       reset_do_not_clear_buffers = 0;
       config.borders = 0;
     }},
};

TEST_F(LineOutputTest, KeptRowsShowEveryColourChange) {
  for (const MemoCase &c : kMemoCases) {
    SCOPED_TRACE(c.name);
    scene(*this, c.hw);
    remap_line(kLine);
    ASSERT_EQ(shown(), plain());
    u32 hits = line_path.remap_memo_hits;
    remap_line(kLine);
    ASSERT_EQ(line_path.remap_memo_hits, hits + 1) << "the same line again copies the kept row";
    ASSERT_EQ(shown(), plain());

    c.change();
    EXPECT_NE(shown(), plain()) << "the change leaves the row showing something else";
    remap_line(kLine);
    EXPECT_EQ(shown(), plain());

    bitmap.pixels = fb;
    bitmap.line_bytes = VDP_FB_WIDTH * 2;
    interlaced = 0;
    odd_frame = 0;
    config.interlace_double = 0;
    frame_view_changed();
  }
}

// A filtered row kept and shown is not written again while it still shows;
// once anything else wrote it (the plain output with the filter off, a
// crosshair, another buffer) the next filtered line writes it again.
TEST_F(LineOutputTest, FilteredRowWrittenAgainAfterOtherWrites) {
  static std::unique_ptr<sms_ntsc_table> table(new sms_ntsc_table);
  sms_ntsc_init(table.get(), nullptr);
  ntsc_memo_clear();
  scene(*this, HW_MASTER_SYSTEM_II);
  sms_ntsc = table.get();
  config.ntsc_filter = 1;
  const int n = VDP_FB_WIDTH;
  auto row = [&] { return std::vector<u16>(out_row(), out_row() + n); };
  remap_line(kLine);
  const std::vector<u16> filtered = row();
  u32 hits = ntsc_memo_hits;
  remap_line(kLine);
  EXPECT_EQ(ntsc_memo_hits, hits + 1);
  EXPECT_EQ(row(), filtered);

  config.ntsc_filter = 0;
  remap_line(kLine);
  EXPECT_EQ(shown(), plain());
  config.ntsc_filter = 1;
  remap_line(kLine);
  EXPECT_EQ(row(), filtered) << "after the plain output";

  memset(out_row(), 0xAA, 64);
  frame_buffer_touched();
  remap_line(kLine);
  EXPECT_EQ(row(), filtered) << "after a crosshair";

  memset(other_fb, 0, sizeof(other_fb));
  bitmap.pixels = other_fb;
  frame_view_changed();
  remap_line(kLine);
  EXPECT_EQ(row(), filtered) << "in another buffer";
  bitmap.pixels = fb;
  frame_view_changed();
  remap_line(kLine);
  EXPECT_EQ(row(), filtered) << "back in the first buffer";

  config.ntsc_filter = 0;
  sms_ntsc = nullptr;
}

// A row that kept changing (a scrolling picture) is kept again within eight
// frames of standing still, and every frame shows its own colours.
TEST_F(LineOutputTest, ChangingRowIsKeptOnceItStandsStill) {
  scene(*this, HW_MEGA_DRIVE);
  for (int f = 0; f < 21; f++) {
    for (int i = 0; i < 0x200; i++) linebuf[0][i] = (u8)(i * 5 + f);
    remap_line(kLine);
    ASSERT_EQ(shown(), plain()) << f;
  }
  u32 hits = line_path.remap_memo_hits;
  for (int f = 0; f < 10; f++) {
    remap_line(kLine);
    ASSERT_EQ(shown(), plain()) << f;
  }
  EXPECT_GE(line_path.remap_memo_hits, hits + 2);
}

// A row that has changed for long is kept less often, but still once it
// stands still, and every frame shows the plain colours meanwhile.
TEST_F(LineOutputTest, LongChangingRowIsKeptLaterOnceItStandsStill) {
  const struct { int changing, still, kept_by; } cases[] = {{21, 10, 8}, {64, 40, 32}, {300, 40, 32}};
  for (auto &c : cases) {
    scene(*this, HW_MEGA_DRIVE);
    for (int f = 0; f < c.changing; f++) {
      for (int i = 0; i < 0x200; i++) linebuf[0][i] = (u8)(i * 5 + f * 3);
      remap_line(kLine);
      ASSERT_EQ(shown(), plain()) << c.changing << " changing, frame " << f;
    }
    for (int i = 0; i < 0x200; i++) linebuf[0][i] = (u8)(i * 7 + 1);
    int first_hit = -1;
    for (int f = 0; f < c.still; f++) {
      u32 hits = line_path.remap_memo_hits;
      remap_line(kLine);
      ASSERT_EQ(shown(), plain()) << c.changing << " changing, still frame " << f;
      if (line_path.remap_memo_hits != hits && first_hit < 0) first_hit = f;
    }
    EXPECT_GE(first_hit, 0) << c.changing << " changing";
    EXPECT_LE(first_hit, c.kept_by) << c.changing << " changing";
  }
}

TEST_F(LineOutputTest, PaletteGenerationWrapsToEmptyRows) {
  scene(*this, HW_MASTER_SYSTEM_II);
  remap_line(kLine);
  pixel_generation = 0xFFFFFFFFu;
  remap_line(kLine); // kept under the last generation before the wrap
  pixel[(kLine * 5 + 1) & 0xFF] ^= 0x7BEF;
  pixel_changed();
  EXPECT_EQ(pixel_generation, 1u);
  remap_line(kLine);
  EXPECT_EQ(shown(), plain());
}

// Rows whose indices repeat the row above (cells of one colour down a cell
// row) against one look-up per pixel, with whatever may come between two
// such rows: a palette write, the row above drawn over (a crosshair) or
// written through the filter or the ghosting, another frame buffer, and
// rows that never repeat for long.
TEST_F(LineOutputTest, RowsRepeatingTheRowAboveShowTheirOwnColours) {
  struct Case {
    const char *name;
    void (*between)(int line); // before the line's output
    u32 copies;                // at least so many rows copied from the row above
  };
  static const Case cases[] = {
      {"nothing", [](int) {}, 300},
      {"palette written every third row",
       [](int l) {
         if (l % 3 == 0) VdpTest::cram_w(l & 63, (l * 29) & 0x1FF);
       },
       100},
      {"row above drawn over",
       [](int l) {
         u16 *above = (u16 *)((u8 *)bitmap.pixels + (size_t)(l - 1 + bitmap.viewport.border_y) * bitmap.line_bytes);
         for (int i = 0; i < 40; i++) above[i * 7] ^= 0x1234;
         frame_buffer_touched();
         // (the crosshair is redrawn over the row above each time)
       },
       0},
      {"row above written with ghosting",
       [](int l) {
         config.lcd_ghosting = 100;
         VdpTest::cram_w(l & 63, (l * 29 + 3) & 0x1FF);
         remap_line(l - 1);
         config.lcd_ghosting = 0;
         VdpTest::cram_w(l & 63, (l * 37 + 5) & 0x1FF);
       },
       0},
      {"another buffer every fourth row",
       [](int l) {
         bitmap.pixels = (l & 4) ? other_fb : fb;
         frame_view_changed();
       },
       0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    scene(*this, HW_MEGA_DRIVE);
    memset(other_fb, 0, sizeof(other_fb));
    const u32 copies = last_row_copies;
    std::mt19937 rng(3);
    for (int frame = 0; frame < 3; frame++)
      for (int l = 1; l < 200; l++) {
        // runs of four to eight rows alike, each row 16 cells of random colours
        if (l % 8 == 1 || (frame == 2 && rng() % 3 == 0))
          for (int x = 0; x < 0x200; x += 8) memset(&linebuf[0][x], (int)(rng() & 0xFF), 8);
        if (frame == 1 && l % 8 == 5) linebuf[0][0x20 + (int)(rng() % 320)] ^= 0x41; // one pixel
        c.between(l);
        remap_line(l);
        const int row = l + bitmap.viewport.border_y;
        const u16 *got = (const u16 *)((u8 *)bitmap.pixels + (size_t)row * bitmap.line_bytes);
        for (int i = 0; i < out_width(); i++)
          ASSERT_EQ(got[i], pixel[out_input()[i]]) << "line " << l << " pixel " << i;
      }
    bitmap.pixels = fb;
    frame_view_changed();
    EXPECT_GE(last_row_copies, copies + c.copies);
  }
}

// A still picture whose rows repeat the row above: once it has stood for a
// few frames its rows are kept ones that stay shown, not copied again.
TEST_F(LineOutputTest, StillRowsRepeatingTheRowAboveEndUpKept) {
  scene(*this, HW_MEGA_DRIVE);
  u32 copies = 0, hits = 0;
  for (int f = 0; f < 12; f++) {
    copies = last_row_copies;
    hits = line_path.remap_memo_hits;
    for (int l = 1; l < 100; l++) {
      for (int x = 0; x < 0x200; x++) linebuf[0][x] = (u8)((x >> 3) * 7 + (l >> 3));
      remap_line(l);
      const u16 *got = (const u16 *)((u8 *)bitmap.pixels + (size_t)(l + bitmap.viewport.border_y) * bitmap.line_bytes);
      for (int i = 0; i < out_width(); i++) ASSERT_EQ(got[i], pixel[out_input()[i]]) << "frame " << f << " line " << l;
    }
  }
  EXPECT_EQ(last_row_copies, copies) << "the last frame copied no row";
  EXPECT_EQ(line_path.remap_memo_hits, hits + 99) << "every row of it kept";
}

// Rows of a picture scrolling sideways under moving sprites, one row line
// after line as frames go by, against one look-up per pixel: the rows made
// from their kept rows moved show their own colours, also after a palette
// write, a change of scroll direction, a still frame, the row drawn over and
// the frame buffer moved (rows moved in place keep their colours only there).
TEST_F(LineOutputTest, ScrolledRowsUnderMovingSpritesShowTheirOwnColours) {
  scene(*this, HW_MEGA_DRIVE);
  std::mt19937 rng(11);
  u8 plane[0x400];
  for (int i = 0; i < 0x400; i++) plane[i] = (u8)(rng() % 3 ? (i / 5) * 3 : rng());
  const u32 moved = remap_moved_rows;
  int scroll = 100;
  for (int f = 0; f < 60; f++) {
    const int step = f < 20 ? 1 : f < 30 ? -3 : f < 35 ? 0 : f < 45 ? 16 : -17;
    scroll += step;
    if (f == 25) VdpTest::cram_w(9, 0x155);
    if (f == 40) {
      memset(fb, 0x33, 512);
      frame_buffer_touched();
    }
    if (f == 32 || f == 50) {
      memset(other_fb, 0, sizeof(other_fb));
      bitmap.pixels = other_fb;
      frame_view_changed();
    }
    if (f == 34 || f == 52) {
      bitmap.pixels = fb;
      frame_view_changed();
    }
    for (int l = 20; l < 28; l++) {
      for (int x = 0; x < 0x200; x++) linebuf[0][x] = plane[(x + scroll + l * 7) & 0x3FF];
      for (int k = 0; k < 3; k++) { // sprites
        const int sx = 0x20 + (int)((f * 5 + k * 101 + l) % 300);
        for (int i = 0; i < 13; i++) linebuf[0][sx + i] = (u8)(0x80 | (k * 16 + i));
      }
      remap_line(l);
      const int row = l + bitmap.viewport.border_y;
      const u16 *got = (const u16 *)((u8 *)bitmap.pixels + (size_t)row * bitmap.line_bytes);
      for (int i = 0; i < out_width(); i++)
        ASSERT_EQ(got[i], pixel[out_input()[i]]) << "frame " << f << " line " << l << " pixel " << i;
    }
  }
#ifdef RENDER_HAVE_SSE2
  EXPECT_GT(remap_moved_rows, moved + 200) << "scrolled rows made from their kept rows";
#else
  EXPECT_EQ(remap_moved_rows, moved) << "the 32-bit CPU's table of pairs takes them";
#endif
}

// The Game Gear's 160x144 window against the extended view of the same
// frames: the shown pixels, the collision and overflow status and the
// collision position line by line are the same; with borders on, the
// columns beside the window show the backdrop.
struct GgWindowTest : VdpTest {
  std::mt19937 rng{1234};
  static void ctrl(u32 b0, u32 b1) {
    vdp_sms_ctrl_w(b0);
    vdp_sms_ctrl_w(b1);
  }
  void scene(u32 seed, u8 r0, u8 r1) {
    rng.seed(seed);
    ctrl(r0, 0x80);
    ctrl(r1, 0x81);
    ctrl(0xFF, 0x82);
    ctrl(0xFF, 0x85);
    ctrl(0xFF, 0x86);
    ctrl(0x03, 0x87);
    ctrl(rng() & 0xFF, 0x88);
    ctrl(rng() & 0xFF, 0x89);
    ctrl(0x00, 0x40);
    for (int a = 0; a < 0x3F00; a++) vdp_z80_data_w(rng() & 0xFF);
    // sprites over the whole 256x192 area, many on a line
    for (int i = 0; i < 64; i++) vdp_z80_data_w(rng() % 200);
    for (int i = 64; i < 128; i++) vdp_z80_data_w(0);
    for (int i = 0; i < 64; i++) {
      vdp_z80_data_w(rng() & 0xFF);
      vdp_z80_data_w(rng() & 0xFF);
    }
    ctrl(0x00, 0xC0);
    for (int i = 0; i < 64; i++) vdp_z80_data_w(rng() & 0xFF);
  }
  // One frame; the status and collision position after every line.
  std::vector<u32> frame() {
    std::vector<u32> st;
    vscroll = reg[9];
    parse_satb(-1);
    for (int l = 0; l < 192; l++) {
      v_counter = l;
      render_line(l);
      st.push_back((status << 16) | spr_col);
    }
    v_counter = 250;
    return st;
  }
  void boot_gg(bool extended, bool borders) {
    boot(HW_GAME_GEAR);
    config.gg_extended_screen = extended;
    config.borders = borders ? 3 : 0;
    vdp_reset();
    bitmap.viewport.active_w = 256;
    frame_view_changed();
    bitmap.viewport.active_h = 192;
    bitmap.viewport.border_y = extended ? 0 : borders ? 24 : -24;
    frame_view_changed();
  }
  u16 px(int row, int col) const { return fb[row * VDP_FB_WIDTH + col]; }
  // A 256x192 screen: the Game Gear's window in it, or the whole of it.
  void boot_m4(u8 hw) {
    if (hw == HW_GAME_GEAR) {
      boot_gg(false, false);
    } else {
      boot(hw);
      bitmap.viewport.active_w = 256;
      frame_view_changed();
      bitmap.viewport.active_h = 192;
    }
  }
};

TEST_F(GgWindowTest, WindowMatchesTheExtendedView) {
  const struct { u8 r0, r1; } modes[] = {{0x06, 0xC0}, {0x26, 0xC2}, {0x46, 0xC0}, {0x86, 0xC2}, {0x16, 0xC3}};
  for (u32 seed = 0; seed < 12; seed++) {
    for (auto m : modes) {
      SCOPED_TRACE(testing::Message() << "seed " << seed << " r0 " << (int)m.r0 << " r1 " << (int)m.r1);
      boot_gg(true, false);
      scene(seed, m.r0, m.r1);
      std::vector<u32> want = frame();
      std::vector<u16> full(fb, fb + 192 * VDP_FB_WIDTH);

      boot_gg(false, false);
      scene(seed, m.r0, m.r1);
      EXPECT_EQ(frame(), want);
      for (int r = 0; r < 144; r++)
        for (int c = 0; c < 160; c++) ASSERT_EQ(px(r, c), full[(r + 24) * VDP_FB_WIDTH + c + 48]) << r << "," << c;

      boot_gg(false, true);
      scene(seed, m.r0, m.r1);
      EXPECT_EQ(frame(), want);
      u16 backdrop = pixel[0x40];
      for (int r = 0; r < 192; r++) {
        for (int c = 0; c < 256; c++) {
          bool in = r >= 24 && r < 168 && c >= 48 && c < 208;
          ASSERT_EQ(px(r + 24, c + 14), in ? full[r * VDP_FB_WIDTH + c] : backdrop) << r << "," << c;
        }
      }
    }
  }
}

} // namespace

namespace {

// The kept rows' copy, plain and with SSE2, over lengths and offsets, the
// two rows' alignments alike (word and 8-byte steps), a word apart or not.
TEST(KeptRowCopy, PlainAndSse2GiveTheSameRow) {
  std::mt19937 rng(5);
  alignas(8) static u8 src[0x410];
  for (u8 &v : src) v = rng() & 0xFF;
  alignas(8) u8 base[0x400], want[0x400], got[0x400];
  memset(base, 0x5A, sizeof(base));
  for (int shift : {3, 0, 8, 4})
    for (int off = 0; off < 17; off++) {
      for (int n = 0; n <= 704; n += 1 + (n > 70) * 13) {
        SCOPED_TRACE(testing::Message() << "offset " << off << " shift " << shift << " bytes " << n);
        memcpy(want, base, sizeof(want));
        for (int i = 0; i < n; i++) want[off + i] = src[off + shift + i];
        memcpy(got, base, sizeof(got));
        copy_row_plain(&got[off], &src[off + shift], n);
        ASSERT_EQ(0, memcmp(got, want, sizeof(got)));
#ifdef RENDER_HAVE_SSE2
        memcpy(got, base, sizeof(got));
        copy_row_sse2(&got[off], &src[off + shift], n);
        ASSERT_EQ(0, memcmp(got, want, sizeof(got)));
#endif
      }
    }
}

// Indices to colours, plain and with SSE2, against one look-up per pixel:
// rows of flat runs (four and more the same) broken by single pixels, and
// rows of flat cells (eight the same) with one half or single pixels
// broken, every length and both rows aligned or not.
TEST(LineConversion, PlainAndSse2MatchOneLookUpPerPixel) {
  std::mt19937 rng(6);
  for (int i = 0; i < 0x100; i++) pixel[i] = (u16)(rng() & 0xFFFF);
  alignas(8) u8 src[0x180];
  alignas(8) u16 got[0x180], want[0x180];
  for (int rows = 0; rows < 2; rows++) {
    if (rows == 0) {
      for (int i = 0; i < 0x180; i++) src[i] = (rng() % 5) ? src[i > 0 ? i - 1 : 0] : (u8)rng();
    } else {
      for (int c = 0; c < 0x180; c += 8) {
        const u8 v = (u8)rng(), kind = rng() % 4;
        for (int k = 0; k < 8; k++) src[c + k] = v;
        if (kind == 1) src[c + rng() % 8] ^= 0x40;                   // one pixel
        for (int k = 4; kind == 2 && k < 8; k++) src[c + k] = v ^ 1; // two flat halves
        if (kind == 3) src[c + rng() % 4] = (u8)rng();               // the left half
      }
    }
    for (int soff = 0; soff < 4; soff++)
      for (int doff = 0; doff < 2; doff++)
        for (int n = 0; n <= 330; n += 1 + (n > 20) * 7) {
          SCOPED_TRACE(testing::Message() << "offsets " << soff << " " << doff << " pixels " << n);
          for (int k = 0; k < 0x180; k++) want[k] = got[k] = 0x5A5A;
          for (int k = 0; k < n; k++) want[doff + k] = pixel[src[soff + k]];
          remap_run_plain(got + doff, src + soff, n);
          ASSERT_EQ(0, memcmp(got, want, sizeof(got)));
#ifdef RENDER_HAVE_SSE2
          for (int k = 0; k < 0x180; k++) got[k] = 0x5A5A;
          remap_run_sse2(got + doff, src + soff, n);
          ASSERT_EQ(0, memcmp(got, want, sizeof(got)));
#endif
        }
  }
}

// A row made from a kept row moved by d, plain and with SSE2, against one
// look-up per pixel: kept rows holding the new one moved by every d up to a
// group and a pixel either way, with groups changed (sprites) and without,
// the frame buffer row showing the kept colours or not, or moved in place
// (no kept colours), every width class; the kept row holds the new indices
// and colours after.
TEST(LineConversion, MovedRowsMatchOneLookUpPerPixel) {
  std::mt19937 rng(12);
  for (int i = 0; i < 0x100; i++) pixel[i] = (u16)rng();
  typedef int (*moved_fn)(u16 *, u8 *, u16 *, const u8 *, int, int, bool, remap_fn);
  std::vector<moved_fn> forms = {remap_moved_plain};
#ifdef RENDER_HAVE_SSE2
  forms.push_back(remap_moved_sse2);
#endif
  alignas(16) u8 base[0x200], s[0x180], ki[0x180];
  alignas(16) u16 ko[0x180], dst[0x180];
  for (int i = 0; i < 0x200; i++) base[i] = (u8)rng();
  for (moved_fn form : forms)
    for (int w : {320, 256, 336, 350, 40, 17, 15, 0})
      for (int d = -17; d <= 17; d++)
        for (int kind = 0; kind < 6; kind++) {
          SCOPED_TRACE(testing::Message() << "width " << w << " move " << d << " kind " << kind);
          const bool in_place = kind & 4, shown = in_place || (kind & 1);
          for (int x = 0; x < w; x++) ki[x] = base[0x40 + x - d]; // s[x] = ki[x + d]
          for (int x = 0; x < w; x++) s[x] = base[0x40 + x];
          if (kind & 2)
            for (int k = 0; k < 4; k++) s[rng() % (w ? w : 1)] ^= 0x81;
          for (int x = 0; x < 0x180; x++) {
            ko[x] = x < w ? pixel[ki[x]] : 0x5A5A;
            dst[x] = shown && x < w ? ko[x] : 0xA5A5;
          }
          const int converted = form(dst, ki, in_place ? nullptr : ko, s, w, d, shown, remap_run_plain);
          if (!(kind & 2) && w >= 320 && d >= -16 && d <= 16) {
            EXPECT_LE(converted, 2) << "groups the kept row holds are copied";
          }
          for (int x = 0; x < w; x++) {
            ASSERT_EQ(dst[x], pixel[s[x]]) << "pixel " << x;
            ASSERT_EQ(ki[x], s[x]) << "kept index " << x;
            if (!in_place) {
              ASSERT_EQ(ko[x], pixel[s[x]]) << "kept colour " << x;
            }
          }
          for (int x = w; x < 0x180; x++) ASSERT_EQ(dst[x], 0xA5A5) << "beyond the row " << x;
        }
}

// n pixels of row + soff converted to a row at doff against one look-up per
// pixel, the rest of the row left as it was.
void expect_run(void (*run)(u16 *, const u8 *, int), const u8 *row, int soff, int doff, int n) {
  SCOPED_TRACE(testing::Message() << "offsets " << soff << " " << doff << " pixels " << n);
  alignas(8) u16 got[0x200], want[0x200];
  for (int k = 0; k < 0x200; k++) want[k] = got[k] = 0x5A5A;
  for (int k = 0; k < n; k++) want[doff + k] = pixel[row[soff + k]];
  run(got + doff, row + soff, n);
  ASSERT_EQ(0, memcmp(got, want, sizeof(got)));
}

// pixel[] written: a table of pairs is ready once the palette stood for a
// row (for eight where the table's last patch served fewer rows).
void settle_table(bool (*ready)()) {
  pixel_changed();
  EXPECT_FALSE(ready()) << "a palette just written waits for a second row";
  int rows = 1;
  while (!ready() && rows < 9) rows++;
  EXPECT_LE(rows, 8);
  for (int r = 0; r < 8; r++) EXPECT_TRUE(ready());
}

// The 8-bit modes' pair table against one look-up per pixel: palettes laid
// out as Mode 4 and the TMS9918 modes lay them out (an index and its |0x20,
// |0x80 and |0xA0 forms alike, the backdrop apart), rows holding every index
// at every place of a word, every length from both rows' alignments, and
// every palette entry changed between rows, alone and many at once.
TEST(LineConversion, PairTableMatchesOneLookUpPerPixel) {
  std::mt19937 rng(8);
  auto set_entry = [](u32 c, u16 v) { pixel[c] = pixel[c | 0x20] = pixel[c | 0x80] = pixel[c | 0xA0] = v; };
  for (int i = 0; i < 0x100; i++) pixel[i] = (u16)rng();
  for (u32 c = 0; c < 32; c++) set_entry(c, (u16)rng());
  auto settle = [] { settle_table(remap_pairs_ready); };
  alignas(8) u8 src[0x200];
  // a row of every index, each at all four places of a word, and one where
  // the indices in use come in runs with backdrop bytes among them
  for (int i = 0; i < 0x200; i++) src[i] = (u8)((i * 5 + (i >> 8)) & 0xFF);
  auto check = [](const u8 *row, int soff, int doff, int n) { expect_run(remap_run_pairs, row, soff, doff, n); };
  settle();
  alignas(8) u8 runs[0x200];
  for (int i = 0; i < 0x200; i++) runs[i] = (rng() % 9) ? (u8)((rng() % 4) * 0x20 + rng() % 32) : 0x40;
  for (const u8 *row : {(const u8 *)src, (const u8 *)runs})
    for (int soff = 0; soff < 4; soff++)
      for (int doff = 0; doff < 2; doff++)
        for (int n = 0; n <= 330; n += 1 + (n > 20) * 7) check(row, soff, doff, n);

  for (u32 c = 0; c < 32; c++) {
    SCOPED_TRACE(testing::Message() << "entry " << c);
    set_entry(c, (u16)rng());
    settle();
    check(src, 0, 0, 0x1FC);
    check(runs, 1, 1, 320);
  }
  for (u32 many : {3u, 17u, 32u}) {
    SCOPED_TRACE(testing::Message() << many << " entries at once");
    for (u32 c = 0; c < many; c++) set_entry((c * 7) & 31, (u16)rng());
    settle();
    check(src, 0, 0, 0x1FC);
  }

  // a palette rewritten before every row keeps the plain look-ups, and one
  // rewritten before nearly every row soon does too
  for (int r = 0; r < 4; r++) {
    set_entry(5, (u16)rng());
    pixel_changed();
    EXPECT_FALSE(remap_pairs_ready());
  }
  int made = 0;
  for (int r = 0; r < 64; r++) {
    set_entry(5, (u16)rng());
    pixel_changed();
    made += remap_pairs_ready() + remap_pairs_ready(); // two rows under each
  }
  EXPECT_LE(made, 2);
  settle();
  check(src, 0, 0, 0x1FC);
  // forms of an index that differ: no table for such a palette
  pixel[0x25] ^= 1;
  pixel_changed();
  EXPECT_FALSE(remap_pairs_ready());
  EXPECT_FALSE(remap_pairs_ready());
  pixel[0x25] ^= 1;
  settle();
  check(src, 0, 0, 0x1FC);
  // the kept rows dropped (a reset): made again from the colours as they are
  remap_memo_clear();
  for (u32 c = 0; c < 32; c++) set_entry(c, (u16)rng());
  settle();
  check(src, 0, 0, 0x1FC);
}

// Mode 5's pair table against one look-up per pixel, under palettes laid
// out with shadow/highlight off (an index's shadow, normal and highlight
// forms alike) and on (all three apart), the bytes above them apart too:
// rows of every index at every place of a word, rows of flat cells broken
// by pixels of every kind, every length from both rows' alignments, and
// palette entries changed between rows, alone and many at once.
TEST(LineConversion, Mode5PairTableMatchesOneLookUpPerPixel) {
  std::mt19937 rng(9);
  auto set_entry = [](u32 c, u16 v, bool sh) {
    pixel[c] = sh ? (u16)(v >> 1) : v;
    pixel[c | 0x40] = v;
    pixel[c | 0x80] = sh ? (u16)(v | 0x8410) : v;
  };
  auto fill = [&](bool sh) {
    for (int i = 0; i < 0x100; i++) pixel[i] = (u16)rng();
    for (u32 c = 0; c < 0x40; c++) set_entry(c, (u16)rng(), sh);
  };
  auto settle = [] { settle_table(remap_m5_pairs_ready); };
  alignas(8) u8 every[0x200], cells[0x200];
  // every index at all four places of a word; flat cells of shadow, normal
  // and highlight bytes with one pixel, one half or nothing broken
  for (int i = 0; i < 0x200; i++) every[i] = (u8)((i * 5 + (i >> 8)) & 0xFF);
  for (int c = 0; c < 0x200; c += 8) {
    const u8 v = (u8)(rng() % 0xC0), kind = rng() % 4;
    for (int k = 0; k < 8; k++) cells[c + k] = v;
    if (kind == 1) cells[c + rng() % 8] = (u8)rng();
    for (int k = 4; kind == 2 && k < 8; k++) cells[c + k] = (u8)(v ^ 0x40);
  }
  auto check = [](const u8 *row, int soff, int doff, int n) { expect_run(remap_run_m5_pairs, row, soff, doff, n); };
  // every pair of bytes, as the first and the second two of a word
  auto check_pairs = [&] {
    alignas(8) u8 row[0x200];
    for (int a = 0; a < 0x100; a++) {
      for (int b = 0; b < 0x100; b++) {
        row[2 * b] = (u8)a;
        row[2 * b + 1] = (u8)b;
      }
      check(row, 0, 0, 0x200);
    }
  };
  auto check_rows = [&] {
    check(every, 0, 0, 0x1FC);
    check(cells, 1, 1, 320);
    check(cells, 0, 0, 0x1F8);
    check_pairs();
  };
  for (bool sh : {false, true, false}) {
    SCOPED_TRACE(sh ? "shadow/highlight" : "one colour a palette entry");
    fill(sh);
    settle();
    for (const u8 *row : {(const u8 *)every, (const u8 *)cells})
      for (int soff = 0; soff < 4; soff++)
        for (int doff = 0; doff < 2; doff++)
          for (int n = 0; n <= 330; n += 1 + (n > 20) * 7) check(row, soff, doff, n);
    for (u32 c = 0; c < 0x40; c += 3) {
      SCOPED_TRACE(testing::Message() << "entry " << c);
      set_entry(c, (u16)rng(), sh);
      settle();
      check_rows();
    }
    for (u32 many : {5u, 17u, 64u}) {
      SCOPED_TRACE(testing::Message() << many << " entries at once");
      for (u32 c = 0; c < many; c++) set_entry((c * 7) & 0x3F, (u16)rng(), sh);
      settle();
      check_rows();
    }
    // the bytes past the three forms change alone
    pixel[0xC5] ^= 0x1234;
    settle();
    check_rows();
  }
  // one form of an index apart: from then on the palette is one with
  // shadow/highlight on
  pixel[0x85] ^= 1;
  settle();
  check_rows();
  // shadow/highlight off and on again around one entry's change: the pairs
  // of the normal forms kept from before follow the change
  fill(true);
  settle();
  for (u32 c = 0; c < 0x40; c++) pixel[c] = pixel[c | 0x80] = pixel[c | 0x40];
  settle();
  set_entry(5, (u16)rng(), false);
  settle();
  check_rows();
  pixel[7] ^= 0x0841;
  settle();
  check_rows();
  // a palette rewritten before nearly every row keeps the plain look-ups
  int made = 0;
  for (int r = 0; r < 64; r++) {
    pixel[0x13] = (u16)rng();
    pixel_changed();
    made += remap_m5_pairs_ready() + remap_m5_pairs_ready();
  }
  EXPECT_LE(made, 2);
  settle();
  check_rows();
  // the kept rows dropped (a reset): made again from the colours as they are
  remap_memo_clear();
  fill(false);
  settle();
  check_rows();
}

} // namespace

namespace {

// Kept plane lines: after each change made between frames, a frame drawn
// with the kept lines equals one drawn with none kept.
struct PlaneMemoTest : VdpTest {
  std::mt19937 rng{77};
  void scene(u8 r12, u8 r17, u8 r18) {
    boot_md(r12 & 1);
    reg_w(2, 0x30);
    reg_w(3, 0x2C);
    reg_w(4, 0x07);
    reg_w(5, 0x7E);
    reg_w(13, 0x3C);
    reg_w(11, 0x03);
    reg_w(16, 0x01);
    reg_w(12, r12);
    reg_w(17, r17);
    reg_w(18, r18);
    reg_w(7, 0x21);
    bitmap.viewport.active_w = (r12 & 1) ? 320 : 256;
    frame_view_changed();
    command(1, 0);
    for (int a = 0; a < 0xFC00; a += 2) vdp_68k_data_w(rng() & 0xFFFF);
    for (int i = 0; i < 16; i++)
      vram_fill_words(0xFC00 + i * 8, {(u16)(128 + rng() % 200), (u16)(((rng() & 0x0B) << 8) | (i < 15 ? i + 1 : 0)),
                                       (u16)(rng() & 0xFFFF), (u16)(128 + rng() % 300)});
    // the same scroll on runs of lines, so lines repeat
    for (int l = 0; l < 224; l++) vram_fill_words(0xF000 + l * 4, {(u16)((l / 32) * 3), (u16)((l / 16) * 5)});
    for (int i = 0; i < 64; i++) cram_w(i, rng() & 0x1FF);
  }
  // The overflow and collision flags each line raised, in the last frame.
  std::vector<u16> line_status;
  // One frame as the frame loop draws it; fresh: with nothing kept (kept
  // lines and rows dropped, the whole sprite table taken as written before
  // every line).
  // mid (when given) runs after every eighth line is drawn, as a write
  // made early in that line.
  std::vector<u16> frame(bool fresh = false, void (*mid)() = nullptr) {
    const u16 flags = VDP_STATUS_OVERFLOW | VDP_STATUS_COLLISION;
    if (fresh) {
      plane_memo_clear();
      remap_memo_clear();
    }
    line_status.clear();
    status &= ~(VDP_STATUS_VBLANK | flags);
    if (fresh) sat_touched = 1;
    parse_satb(-1);
    for (int l = 0; l < 224; l++) {
      v_counter = l;
      if (fresh) sat_touched = 1;
      render_line(l);
      if (mid && l % 8 == 3) mid();
      line_status.push_back(status & flags);
      status &= ~flags;
    }
    v_counter = 250;
    status |= VDP_STATUS_VBLANK;
    return std::vector<u16>(fb, fb + 224 * VDP_FB_WIDTH);
  }
  // The frame after a change (kPlaneCases) with its status flags, as drawn
  // with nothing kept; the view and filter the changes set put back after.
  std::vector<u16> changed_frame_as_drawn() {
    std::vector<u16> kept = frame();
    std::vector<u16> kept_status = line_status;
    EXPECT_TRUE(kept == frame(true));
    EXPECT_EQ(kept_status, line_status);
    bitmap.viewport.border_x = 0;
    frame_view_changed();
    config.ntsc_filter = 0;
    sms_ntsc = nullptr;
    md_ntsc = nullptr;
    return kept;
  }
};

// A VRAM word (host order) set without the port and the pattern cache, its
// block marked written as every VRAM writer of the VDP marks it.
void poke_word(u32 a, u16 w) {
  memcpy(&vram[a], &w, 2);
  vram_written(a);
}

// A VDP state loaded as the host loads one, after a reset that keeps the buffers.
void load_vdp_state(const u8 *block) {
  reset_do_not_clear_buffers = 1;
  render_reset();
  vdp_reset();
  reset_do_not_clear_buffers = 0;
  vdp_context_load(block);
  bitmap.viewport.active_w = (reg[12] & 1) ? 320 : 256;
  frame_view_changed();
  v_counter = 250;
}

struct PlaneCase {
  const char *name;
  void (*change)();
  bool needs_window = false; // shows only where the window is on
  bool quiet = false;        // may leave the picture as it was
};

// A DMA of len bytes a step apart (r23: 0x80 fill, 0xC0 copy from src)
// started by command cd at dst; a fill's data word after (-1: none).
void vram_dma(u32 len, u32 src, u32 r23, u32 cd, u32 dst, int data) {
  VdpTest::reg_w(1, 0x54);
  VdpTest::reg_w(15, 1);
  VdpTest::reg_w(19, len & 0xFF);
  VdpTest::reg_w(20, (len >> 8) & 0xFF);
  VdpTest::reg_w(21, src & 0xFF);
  VdpTest::reg_w(22, (src >> 8) & 0xFF);
  VdpTest::reg_w(23, r23);
  VdpTest::command(cd, dst);
  if (data >= 0) vdp_68k_data_w(data);
  VdpTest::reg_w(15, 2);
  VdpTest::reg_w(1, 0x44);
}

// Names of the first 64 patterns only: a write to another pattern leaves
// the kept lines good, one to these draws them again.
TEST_F(PlaneMemoTest, OnlyPatternsTheLinesUseDropThem) {
  scene(0x81, 0x00, 0x00);
  for (u32 base : {0xC000u, 0xE000u}) {
    command(1, base);
    for (int i = 0; i < 64 * 32; i++) vdp_68k_data_w((rng() & 0xF83F));
  }
  frame();
  frame();
  u32 hits = line_path.plane_memo_hits;
  vram_fill_words(0x400 * 32, {0x1234, 0x5678}); // pattern 0x400
  std::vector<u16> kept = frame();
  EXPECT_EQ(line_path.plane_memo_hits, hits + 224) << "every line copied";
  plane_memo_clear();
  EXPECT_TRUE(kept == frame());
  frame();
  hits = line_path.plane_memo_hits;
  vram_fill_words(0x21 * 32, {0x1234, 0x5678}); // pattern 0x21, in use
  kept = frame();
  EXPECT_LT(line_path.plane_memo_hits, hits + 10) << "lines drawn again";
  plane_memo_clear();
  EXPECT_TRUE(kept == frame());
}

const PlaneCase kPlaneCases[] = {
    {"plane A name",
     [] {
       VdpTest::vram_fill_words(0xC000 + 10 * 128 + 60, {0x2123, 0x0456});
     }},
    {"plane B name",
     [] {
       VdpTest::vram_fill_words(0xE000 + 3 * 128 + 40, {0x6001, 0x0002});
     }},
    {"window name",
     [] {
       VdpTest::vram_fill_words(0xB000 + 27 * 128, {0x4011, 0x4012, 0x4013});
     },
     true},
    {"pattern data",
     [] {
       for (u32 n = 0; n < 0x600; n += 0x40) VdpTest::vram_fill_words(n * 32 + 4, {0x1234, 0x5678});
     }},
    {"horizontal scroll",
     [] {
       VdpTest::vram_fill_words(0xF000 + 20 * 4, {0x0007, 0x0101});
     }},
    {"vertical scroll", [] { VdpTest::vsram_w(1, 9); }},
    {"plane A base", [] { VdpTest::reg_w(2, 0x28); }},
    {"plane B base", [] { VdpTest::reg_w(4, 0x06); }},
    {"plane size", [] { VdpTest::reg_w(16, 0x03); }},
    {"window rows", [] { VdpTest::reg_w(18, 0x06); }},
    {"window columns", [] { VdpTest::reg_w(17, 0x83); }},
    {"shadow/highlight", [] { VdpTest::reg_w(12, (reg[12] ^ 0x08)); }},
    {"scroll table base", [] { VdpTest::reg_w(13, 0x3D); }},
    // VRAM changed behind the pattern cache's back: the kept lines still
    // compare their scroll and name rows
    {"scroll words poked",
     [] {
       poke_word(0xF000 + 200 * 4, 0x0007);
       poke_word(0xF000 + 200 * 4 + 2, 0x0005);
     }},
    {"plane A names poked",
     [] {
       for (u32 a : {25 * 128 + 60, 5 * 128 + 12, 25 * 128 + 12}) poke_word(0xC000 + a, 0x2123);
     }},
    {"plane B name poked", [] { poke_word(0xE000 + 5 * 128 + 40, 0x6001); }},
    {"window names poked",
     [] {
       for (u32 a : {21 * 128 + 8, 21 * 64 + 8, 21 * 64 + 40}) poke_word(0xB000 + a, 0x4011);
     },
     true},
    {"left column blanked", [] { VdpTest::reg_w(0, 0x24); }},
    {"palette rewritten",
     [] {
       for (int i = 0; i < 64; i++) VdpTest::cram_w(i, i * 7);
     }},
    {"sprites moved",
     [] {
       for (u32 i : {0u, 5u, 9u}) VdpTest::vram_w(0xFC00 + i * 8, (u16)(150 + 20 * i));
     }},
    {"sprite link cut", [] { VdpTest::vram_w(0xFC00 + 3 * 8 + 2, 0x0F00); }},
    {"sprite sizes",
     [] {
       for (u32 i = 0; i < 15; i++) VdpTest::vram_w(0xFC00 + i * 8 + 2, (u16)(0x0F00 | (i + 1)));
     }},
    {"sprite table filled by DMA", [] { vram_dma(40, 0, 0x80, 0x21, 0xFC20, 0x9090); }},
    {"sprite table copied by DMA", [] { vram_dma(48, 0xC100, 0xC0, 0x31, 0xFC10, -1); }},
    {"sprite bytes through the Z80 port",
     [] {
       VdpTest::command(1, 0xFC30);
       for (int i = 0; i < 16; i++) vdp_z80_data_w(0x55 + i);
     }},
    {"sprite table base", [] { VdpTest::reg_w(5, 0x7C); }},
    {"frame buffer drawn over",
     [] {
       memset(VdpTest::fb + 40 * VDP_FB_WIDTH, 0x5A, 8 * VDP_FB_WIDTH * 2);
       frame_buffer_touched();
     },
     false, true},
    {"borders shown",
     [] {
       bitmap.viewport.border_x = 14;
       frame_view_changed();
     }},
    {"interlace mode 2",
     [] {
       VdpTest::reg_w(12, reg[12] | 0x06);
       vdp_latch_interlace();
     }},
    {"display width",
     [] {
       VdpTest::reg_w(12, reg[12] ^ 0x81);
       bitmap.viewport.active_w = (reg[12] & 1) ? 320 : 256;
       frame_view_changed();
     },
     false, true},
    {"mode 4", [] { VdpTest::reg_w(1, 0x40); }},
    {"ntsc filter",
     [] {
       static std::unique_ptr<sms_ntsc_table> narrow(new sms_ntsc_table);
       static std::unique_ptr<md_ntsc_table> wide(new md_ntsc_table);
       static bool made;
       if (!made) {
         sms_ntsc_init(narrow.get(), nullptr);
         md_ntsc_init(wide.get(), nullptr);
         made = true;
       }
       sms_ntsc = narrow.get();
       md_ntsc = wide.get();
       config.ntsc_filter = 1;
     }},
    {"state loaded",
     [] {
       static u8 block[VDP_CONTEXT_SIZE];
       vdp_context_save(block);
       for (int i = 0; i < 0x400; i++) block[i * 37 % 0xE000] ^= 0x5A;
       load_vdp_state(block);
     }},
};

// A picture that scrolled for long is kept again once it stands still (its
// lines stored the less often the longer they kept missing), as drawn
// afresh.
TEST_F(PlaneMemoTest, LongScrolledPictureIsKeptOnceItStops) {
  scene(0x81, 0x00, 0x00);
  for (int f = 0; f < 100; f++) {
    for (int l = 0; l < 224; l++) vram_fill_words(0xF000 + l * 4, {(u16)(f + l / 32), (u16)(2 * f)});
    frame();
  }
  const u32 hits = line_path.plane_memo_hits;
  std::vector<u16> kept;
  for (int f = 0; f < 40; f++) kept = frame();
  EXPECT_GT(line_path.plane_memo_hits, hits + 224 * 4) << "kept within 40 still frames";
  EXPECT_TRUE(kept == frame(true));
}

TEST_F(PlaneMemoTest, KeptLinesFollowEveryChange) {
  const struct {
    u8 r12, r17, r18;
  } views[] = {{0x81, 0x00, 0x00}, {0x00, 0x00, 0x00}, {0x89, 0x00, 0x94}, {0x81, 0x05, 0x00}, {0x00, 0x88, 0x0C}};
  for (auto v : views) {
    for (const PlaneCase &c : kPlaneCases) {
      SCOPED_TRACE(testing::Message() << c.name << ", r12 " << (int)v.r12 << " r17 " << (int)v.r17 << " r18 "
                                      << (int)v.r18);
      rng.seed(77);
      scene(v.r12, v.r17, v.r18);
      frame();
      frame();
      u32 hits = line_path.plane_memo_hits, outputs = line_path.kept_line_outputs,
          skipped = line_path.sprite_walks_skipped, replayed = lines_replayed;
      std::vector<u16> before = frame();
      if (!v.r17 && !v.r18) {
        EXPECT_GT(line_path.plane_memo_hits, hits + 100) << "a still picture is copied";
        if (!(v.r12 & 8)) {
          EXPECT_GT(line_path.kept_line_outputs, outputs + 10) << "lines without sprites output as kept";
          EXPECT_GT(lines_replayed, replayed + 10) << "lines beside the sprites' taken as they went";
        }
      }
      EXPECT_GT(line_path.sprite_walks_skipped, skipped + 10) << "lines without sprites skip the walk";
      c.change();
      std::vector<u16> kept = changed_frame_as_drawn();
      if (!c.quiet && (!c.needs_window || v.r17 || v.r18)) {
        EXPECT_FALSE(kept == before) << "the change shows";
      }
    }
  }
}

// The same changes over a still picture without sprites, whose lines are
// taken again as they last went (names of the first 64 patterns only: a
// VRAM write elsewhere leaves them to be taken so): each frame after a
// change equals the one drawn with nothing kept.
TEST_F(PlaneMemoTest, LinesTakenAsTheyWentFollowEveryChange) {
  for (const PlaneCase &c : kPlaneCases) {
    SCOPED_TRACE(c.name);
    rng.seed(77);
    scene(0x81, 0x00, 0x00);
    for (u32 base : {0xC000u, 0xE000u}) {
      command(1, base);
      for (int i = 0; i < 64 * 32; i++) vdp_68k_data_w((rng() & 0xF83F));
    }
    for (int i = 0; i < 16; i++) vram_w(0xFC00 + i * 8, 0); // every sprite above the picture
    frame();
    frame();
    // (a write the lines' patterns miss: their pattern blocks then known,
    // the lines kept again on the next frame)
    vram_w(0xFD00, 0x1234);
    frame();
    frame();
    const u32 replayed = lines_replayed;
    frame();
    EXPECT_GT(lines_replayed, replayed + 150) << "the lines taken as they went";
    c.change();
    changed_frame_as_drawn();
  }
}

// The count of changes that drop every line's way starting again: no line
// noted before takes its way after (the left column blanked here, which
// nothing else the lines test shows).
TEST_F(PlaneMemoTest, LinesNotedBeforeTheCountStartsAgainAreDrawn) {
  rng.seed(77);
  scene(0x81, 0x00, 0x00);
  for (int i = 0; i < 16; i++) vram_w(0xFC00 + i * 8, 0);
  line_replay_epoch = ~0u;
  line_replays_drop(); // (the count started again: no note left, the count at 1)
  frame();
  frame();
  u32 replayed = lines_replayed;
  frame();
  ASSERT_GT(lines_replayed, replayed + 150);
  line_replay_epoch = ~0u;
  reg_w(0, 0x24);
  replayed = lines_replayed;
  std::vector<u16> kept = frame();
  EXPECT_EQ(lines_replayed, replayed);
  EXPECT_TRUE(kept == frame(true));
}

// VRAM writes of every kind, into a row of plane A's names (0xC000 + 10 *
// 128) and beside it in the same 256 bytes, in the next row's 256 bytes and
// far from every name, over names of patterns none of the writes touch: the
// kept lines are those the plain path draws, only the lines of a row
// written are drawn again, and kept again they stand for the whole picture.
struct VramWriteCase {
  const char *name;
  void (*write)(u32 a); // two or more words at a
};

void vram_words_w(u32 a) { VdpTest::vram_fill_words(a, {0x2123, 0x0456}); }
void vram_fill_w(u32 a) { vram_dma(4, 0, 0x80, 0x21, a, 0x2123); }
void vram_copy_w(u32 a) { vram_dma(6, 0x3000, 0xC0, 0x31, a, -1); }
void vram_bus_dma_w(u32 a) {
  for (int i = 0; i < 4; i++) work_ram[0x100 + 2 * i] = 0x21, work_ram[0x101 + 2 * i] = (u8)(0x23 + i);
  vram_dma(4, 0x8080, 0x7F, 0x21, a, -1);
}
void vram_state_w(u32 a) {
  static u8 block[VDP_CONTEXT_SIZE];
  vdp_context_save(block);
  block[sizeof(sat) + a] ^= 0x5A; // (VRAM follows the sprite table's copy)
  block[sizeof(sat) + a + 3] ^= 0x11;
  load_vdp_state(block);
}

const VramWriteCase kVramWrites[] = {
    {"port", vram_words_w},       {"DMA fill", vram_fill_w},
    {"DMA copy", vram_copy_w},    {"68000 to VRAM DMA", vram_bus_dma_w},
    {"state load", vram_state_w},
};

TEST_F(PlaneMemoTest, KeptLinesFollowVramWritesOfEveryKind) {
  const struct {
    const char *name;
    u32 at;
    bool shows; // changes the picture
  } places[] = {
      {"into the row", 0xC000 + 10 * 128 + 60, true},
      {"beside it, same 256 bytes, off screen", 0xC000 + 11 * 128 + 100, false},
      {"the next 256 bytes", 0xC000 + 12 * 128 + 8, true},
      {"far from the names", 0xFD00, false},
  };
  for (const VramWriteCase &c : kVramWrites) {
    for (auto p : places) {
      for (bool again : {false, true}) {
        SCOPED_TRACE(testing::Message() << c.name << ", " << p.name << (again ? ", twice" : ""));
        rng.seed(77);
        scene(0x81, 0, 0);
        for (u32 base : {0xC000u, 0xE000u}) { // names of the first 64 patterns
          command(1, base);
          for (int i = 0; i < 64 * 32; i++) vdp_68k_data_w((rng() & 0xF83F));
        }
        frame();
        std::vector<u16> before = frame();
        c.write(p.at);
        if (again) {
          frame();
          c.write(p.at); // the same bytes again (a state load: undoes the first)
        }
        u32 hits = line_path.plane_memo_hits;
        std::vector<u16> kept = frame();
        if (c.write != vram_state_w) {
          EXPECT_GE(line_path.plane_memo_hits, hits + 224 - 8) << "only the lines of the row written drawn again";
        }
        speed.plain = true;
        std::vector<u16> plain = frame(true);
        speed.plain = false;
        EXPECT_TRUE(kept == plain);
        if (p.shows && !(again && c.write == vram_state_w)) {
          EXPECT_FALSE(kept == before) << "the write shows";
        }
        hits = line_path.plane_memo_hits;
        EXPECT_TRUE(frame() == plain);
        EXPECT_EQ(line_path.plane_memo_hits, hits + 224) << "a still picture again: every line copied";
        const u32 replayed = lines_replayed;
        EXPECT_TRUE(frame() == plain);
        EXPECT_GT(lines_replayed, replayed + 20) << "and the lines beside the sprites' taken as they went";
      }
    }
  }
}

// Writes early in a line that output a kept plane line: what the VDP
// redraws or outputs again follows from the line as drawn.
struct MidLineCase {
  const char *name;
  void (*write)(); // leaves the registers and colours as they were
};

const MidLineCase kMidLineCases[] = {
    {"palette entry and back",
     [] {
       u16 c = cram[5];
       VdpTest::cram_w(5, c ^ 0x1FF);
       VdpTest::cram_w(5, c);
     }},
    {"backdrop and back",
     [] {
       u8 r = reg[7];
       VdpTest::reg_w(7, r ^ 0x05);
       VdpTest::reg_w(7, r);
     }},
    {"display off and on",
     [] {
       VdpTest::reg_w(1, 0x04);
       VdpTest::reg_w(1, 0x44);
     }},
    {"plane base written again", [] { VdpTest::reg_w(2, reg[2]); }},
};

TEST_F(PlaneMemoTest, WritesEarlyInAKeptLineOutputItAsDrawn) {
  for (const MidLineCase &c : kMidLineCases) {
    for (u8 r12 : {0x81, 0x00}) {
      SCOPED_TRACE(testing::Message() << c.name << ", r12 " << (int)r12);
      rng.seed(77);
      scene(r12, 0x00, 0x00);
      frame();
      frame();
      u32 hits = line_path.plane_memo_hits;
      std::vector<u16> kept = frame(false, c.write);
      std::vector<u16> kept_status = line_status;
      EXPECT_GT(line_path.plane_memo_hits, hits + 100) << "the lines are kept ones";
      EXPECT_TRUE(kept == frame(true, c.write));
      EXPECT_EQ(kept_status, line_status);
      EXPECT_TRUE(kept == frame(true)) << "the writes leave the picture as it was";
    }
  }
}

// Frames through Mode 5's table of pairs (where the host uses it) equal
// those of the plain paths, shadow/highlight off and on: after colours
// written between frames, one or all, after shadow/highlight switched, and
// with a colour written after every eighth line.
TEST_F(PlaneMemoTest, PairTableFramesMatchThePlainPaths) {
  struct Step {
    const char *name;
    void (*between)();
    void (*mid)();
  };
  const Step steps[] = {
      {"still", [] {}, nullptr},
      {"one colour written", [] { cram_w(5, cram[5] ^ 0x0E0); }, nullptr},
      {"every colour written",
       [] {
         for (int i = 0; i < 64; i++) cram_w(i, (i * 0x53 + 0x21) & 0x1FF);
       },
       nullptr},
      {"shadow/highlight switched", [] { reg_w(12, reg[12] ^ 0x08); }, nullptr},
      {"a colour written between lines", [] {},
       [] {
         const int line = v_counter;
         v_counter = 250; // as in the blanking between them: the line drawn stays
         cram_w(9, (line * 7) & 0x1FF);
         v_counter = line;
       }},
      {"shadow/highlight switched back", [] { reg_w(12, reg[12] ^ 0x08); }, nullptr},
  };
  for (u8 r12 : {0x81, 0x89, 0x08}) {
    rng.seed(78);
    scene(r12, 0x00, 0x00);
    for (const Step &st : steps) {
      SCOPED_TRACE(testing::Message() << st.name << ", r12 " << (int)r12);
      st.between();
      std::vector<u16> first = frame(false, st.mid), second = frame(false, st.mid);
      speed.plain = true;
      std::vector<u16> plain = frame(true, st.mid);
      speed.plain = false;
      if (!st.mid) {
        EXPECT_TRUE(first == plain); // (the writes in lines start from the last frame's colour)
      }
      EXPECT_TRUE(second == plain);
    }
  }
}

// Writes between lines (after every eighth line, as in the blanking between
// two) to what the kept lines are keyed by: the register values go round
// three, so lines meet again a set-up an earlier line or frame had. Frames
// with writes, then still ones, equal the plain path's, and the picture is
// copied once it stood still for long enough to be kept again.
u8 pick3(u32 k, u8 a, u8 b, u8 c) { return k % 3 == 0 ? a : k % 3 == 1 ? b : c; }

int between_line; // the line a write between lines follows

struct BetweenLinesCase {
  const char *name;
  void (*write)(u32 k);      // k: the write's number in the run
  bool few_patterns = false; // names of the first 64 patterns only
};

const BetweenLinesCase kBetweenLines[] = {
    {"scroll table words",
     [](u32 k) {
       for (int l = 0; l < 8; l++)
         VdpTest::vram_fill_words(0xF000 + (between_line + 1 + l) * 4, {(u16)(k % 3), (u16)(5 * (k % 3))});
     }},
    {"vertical scroll", [](u32 k) { VdpTest::vsram_w(k & 1, (u16)(8 * (k % 3))); }},
    {"vertical scroll written as it was", [](u32) { VdpTest::vsram_w(1, vsram[1]); }},
    {"scroll table base", [](u32 k) { VdpTest::reg_w(13, k % 3 ? 0x3C : 0x3D); }},
    {"scroll mode", [](u32 k) { VdpTest::reg_w(11, pick3(k, 0x03, 0x00, 0x02)); }},
    {"plane size", [](u32 k) { VdpTest::reg_w(16, pick3(k, 0x01, 0x11, 0x00)); }},
    {"plane A base", [](u32 k) { VdpTest::reg_w(2, pick3(k, 0x30, 0x28, 0x20)); }},
    {"plane B base", [](u32 k) { VdpTest::reg_w(4, pick3(k, 0x07, 0x06, 0x05)); }},
    {"window base", [](u32 k) { VdpTest::reg_w(3, pick3(k, 0x2C, 0x28, 0x24)); }},
    {"window rows", [](u32 k) { VdpTest::reg_w(18, pick3(k, 0x00, 0x86, 0x05)); }},
    {"window columns", [](u32 k) { VdpTest::reg_w(17, pick3(k, 0x85, 0x0A, 0x00)); }},
    {"shadow/highlight", [](u32 k) { VdpTest::reg_w(12, (reg[12] & ~0x08) | (k % 3 == 1 ? 0x08 : 0)); }},
    {"plane base written as it was", [](u32) { VdpTest::reg_w(2, reg[2]); }},
    // a sprite moved to start on the line below (its link kept; the table's
    // patterns none the lines use: the lines stay kept)
    {"sprite onto the next line",
     [](u32 k) { VdpTest::vram_fill_words(0xFC00 + 8 * (k % 16), {(u16)(128 + between_line + 1)}); }, true},
    // patterns of a block in use, then of two the lines use none of
    {"pattern data",
     [](u32 k) {
       VdpTest::vram_fill_words((k % 3 ? 0x780 + 0x40 * (k % 3) : 0x21) * 32 + 4 * (k % 8), {(u16)k, 0x5678});
     },
     true},
};

const BetweenLinesCase *between_case;
u32 between_count;
void write_between() {
  const int line = between_line = v_counter;
  v_counter = 250; // the line drawn stays
  between_case->write(between_count++);
  v_counter = line;
}

TEST_F(PlaneMemoTest, WritesBetweenLinesMatchThePlainPaths) {
  for (const BetweenLinesCase &c : kBetweenLines) {
    for (u8 r12 : {0x81, 0x00}) {
      SCOPED_TRACE(testing::Message() << c.name << ", r12 " << (int)r12);
      enum { FRAMES = 16 };
      std::vector<u16> got[2][FRAMES];
      u32 still_hits = 0;
      for (int pass = 0; pass < 2; pass++) {
        speed.plain = pass == 0;
        rng.seed(77);
        scene(r12, 0x00, 0x00);
        if (c.few_patterns) {
          for (u32 base : {0xB000u, 0xC000u, 0xE000u}) {
            command(1, base);
            for (int i = 0; i < 64 * 32; i++) vdp_68k_data_w((rng() & 0xF83F));
          }
        }
        between_case = &c;
        between_count = 0;
        for (int f = 0; f < FRAMES; f++) {
          const u32 hits = line_path.plane_memo_hits;
          got[pass][f] = frame(false, f == 0 || f >= 4 ? nullptr : write_between);
          if (f == FRAMES - 1) still_hits = line_path.plane_memo_hits - hits;
        }
      }
      speed.plain = false;
      for (int f = 0; f < FRAMES; f++) EXPECT_TRUE(got[1][f] == got[0][f]) << "frame " << f;
      EXPECT_GT(still_hits, 100u) << "a still picture again: its lines copied";
    }
  }
}

// Plane A over a blank plane B (names 0, pattern 0 blank), scrolled
// sideways by another step each frame, plane B's scroll changed on one
// frame, with the writes between lines above on some frames: each frame
// equals the plain path's. Kept lines moved by the step stay copied while
// the picture scrolls (where the move pays).
TEST_F(PlaneMemoTest, ScrolledLinesOverABlankPlaneMatchThePlainPaths) {
  static const int steps[] = {1, 1, -1, 3, -7, 16, -16, 17, 31, -32, 33, 0, 200, -2, 1, 1, 5, -5, 9, 1, 1, 1, 1, 1};
  enum { FRAMES = sizeof(steps) / sizeof(steps[0]) };
  std::vector<const BetweenLinesCase *> cases = {nullptr};
  for (const BetweenLinesCase &c : kBetweenLines) cases.push_back(&c);
  for (const BetweenLinesCase *c : cases) {
    for (u8 r12 : {0x81, 0x00}) {
      for (bool attr : {false, true}) {
        if (c && attr) continue;
        SCOPED_TRACE(testing::Message() << (c ? c->name : "no writes") << ", r12 " << (int)r12
                                        << (attr ? ", palette and priority bits" : ""));
        std::vector<u16> got[2][FRAMES];
        u32 moved_hits = 0;
        for (int pass = 0; pass < 2; pass++) {
          speed.plain = pass == 0;
          rng.seed(79);
          scene(r12, 0x00, 0x00);
          vram_fill_words(0xE000, std::vector<u16>(0x800, 0)); // plane B
          vram_fill_words(0x0000, std::vector<u16>(16, 0));    // pattern 0
          command(1, 0xC000);
          // (patterns below the scroll table, which is written every frame)
          for (int i = 0; i < 0x800; i++) vdp_68k_data_w((rng() & (attr ? 0xF800 : 0x1800)) | (rng() % 0x700));
          between_case = c;
          between_count = 0;
          u32 scroll = 0;
          for (int f = 0; f < FRAMES; f++) {
            scroll += steps[f];
            for (int l = 0; l < 224; l++)
              vram_fill_words(0xF000 + l * 4, {(u16)(scroll + (l / 8) % 3 * 5), (u16)(f == 13 ? 8 : 0)});
            const u32 hits = line_path.plane_memo_hits;
            got[pass][f] = frame(false, c && f % 4 == 2 ? write_between : nullptr);
            if (f >= FRAMES - 4) moved_hits += line_path.plane_memo_hits - hits;
          }
        }
        speed.plain = false;
        for (int f = 0; f < FRAMES; f++) EXPECT_TRUE(got[1][f] == got[0][f]) << "frame " << f;
#if defined(__SSE2__)
        if (!c && !attr) {
          EXPECT_GT(moved_hits, 4u * 200) << "moved lines copied";
        }
#endif
      }
    }
  }
}

// Every way into the sprite table brings a sprite onto lines no sprite
// covered while the table stood still: the sprite shows there.
struct SpriteWriteCase {
  const char *name;
  void (*write)(); // puts sprite 0 on line 64 (y 192)
};

u8 sprite_state[VDP_CONTEXT_SIZE];

const SpriteWriteCase kSpriteWrites[] = {
    {"68000 word", [] { VdpTest::vram_w(0xFC00, 192); }},
    {"Z80 bytes",
     [] {
       VdpTest::reg_w(15, 1);
       VdpTest::command(1, 0xFC00);
       vdp_z80_data_w(0xC0); // the port's bytes in host order
       vdp_z80_data_w(0x00);
       VdpTest::reg_w(15, 2);
     }},
    // the word itself lands before the table, the fill bytes (0xC0) in it
    {"DMA fill", [] { vram_dma(2, 0, 0x80, 0x21, 0xFBFE, 0xC0C0); }},
    {"DMA copy",
     [] {
       VdpTest::vram_w(0x8000, 192);
       vram_dma(2, 0x8000, 0xC0, 0x31, 0xFC00, -1);
     }},
    {"state load",
     [] {
       reset_do_not_clear_buffers = 1;
       render_reset();
       vdp_reset();
       reset_do_not_clear_buffers = 0;
       vdp_context_load(sprite_state);
       v_counter = 250;
     }},
};

TEST_F(PlaneMemoTest, SpriteTableWritesReachTheLinesTheyCover) {
  for (const SpriteWriteCase &c : kSpriteWrites) {
    SCOPED_TRACE(c.name);
    boot_md(true);
    reg_w(2, 0x30);
    reg_w(4, 0x07);
    reg_w(5, 0x7E);
    vram_fill_words(0x20, std::vector<u16>(16, 0x1111)); // pattern 1: colour 1
    cram_w(1, 0x1FF);
    vram_fill_words(0xFC00, {192, 0x0000, 0x0001, 128 + 50}); // line 64, pattern 1
    vdp_context_save(sprite_state);
    vram_w(0xFC00, 0); // off the screen
    frame();
    std::vector<u16> empty = frame();
    u32 skipped = line_path.sprite_walks_skipped;
    frame();
    EXPECT_GE(line_path.sprite_walks_skipped, skipped + 200) << "no line has a sprite";
    c.write();
    EXPECT_EQ(sat[0] | (sat[1] << 8), 192);
    std::vector<u16> kept = frame();
    EXPECT_EQ(kept[64 * VDP_FB_WIDTH + 50], md_rgb(0x1FF)) << "the sprite shows";
    EXPECT_TRUE(kept == frame(true));
    EXPECT_FALSE(kept == empty);
  }
}

// The walk skipped on lines no sprite covers: for tables of many shapes and
// every walk (interlace, width, budget, limit), each line's sprite list,
// count and overflow equal those of the full walk.
TEST_F(PlaneMemoTest, SkippedSpriteWalksMatchTheFullWalk) {
  std::mt19937 r(91);
  u32 skipped = line_path.sprite_walks_skipped;
  for (int table = 0; table < 12; table++) {
    boot_md(true);
    reg_w(5, 0x7E);
    std::vector<u16> words(80 * 4);
    for (int i = 0; i < 80; i++) {
      u16 *e = &words[i * 4];
      switch (table % 4) {
        case 0: // scattered, random links (loops end by the budget)
          e[0] = r() & 0x3FF;
          e[1] = (u16)(((r() & 0x0F) << 8) | (r() & 0x7F));
          break;
        case 1: // a chain running past the H32 table end
          e[0] = 100 + (r() % 300);
          e[1] = (u16)(((r() & 0x0F) << 8) | (i < 79 ? i + 1 : 0));
          break;
        case 2: // many on the same lines: the per-line limit
          e[0] = 180 + (r() % 8);
          e[1] = (u16)(((r() & 0x0F) << 8) | (i < 79 ? i + 1 : 0));
          break;
        default: // around the first line and the last
          e[0] = (r() & 1) ? 120 + (r() % 16) : 340 + (r() % 40);
          e[1] = (u16)(((r() & 0x0F) << 8) | (i < 79 ? i + 1 : 0));
          break;
      }
      e[2] = r() & 0xFFFF;
      e[3] = r() & 0x1FF;
    }
    vram_fill_words(0xFC00, words);
    const struct {
      bool im2, h40, limit;
      u16 budget;
    } walks[] = {{false, true, true, 320}, {false, false, true, 256}, {true, true, true, 320},
                 {false, true, true, 128}, {false, true, false, 320}, {true, false, false, 256}};
    for (auto w : walks) {
      SCOPED_TRACE(testing::Message() << "table " << table << " im2 " << w.im2 << " h40 " << w.h40 << " limit "
                                      << w.limit << " budget " << w.budget);
      im2_flag = w.im2;
      bitmap.viewport.active_w = w.h40 ? 320 : 256;
      frame_view_changed();
      config.no_sprite_limit = !w.limit;
      max_sprite_pixels = w.budget;
      sprite_key_update();
      for (int line = -1; line < 300; line++) {
        auto walk = [&] {
          status &= ~VDP_STATUS_OVERFLOW;
          memset(obj_info, 0xEE, sizeof(obj_info));
          parse_satb(line);
          int list = (line + 1) & 1;
          std::vector<u16> v{(u16)object_count[list], (u16)(status & VDP_STATUS_OVERFLOW)};
          for (int i = 0; i < object_count[list]; i++) {
            const sprite_line_entry &e = obj_info[list][i];
            v.insert(v.end(), {e.row, e.x, e.pattern, e.extra});
          }
          return v;
        };
        sat_touched = 1;
        std::vector<u16> full = walk();
        ASSERT_EQ(walk(), full) << "line " << line << ", the skip worked out on this line";
        ASSERT_EQ(walk(), full) << "line " << line << ", the skip kept";
      }
    }
    im2_flag = 0;
    sprite_key_update();
    config.no_sprite_limit = 0;
  }
  EXPECT_GT(line_path.sprite_walks_skipped, skipped + 3000) << "lines skipped";
}

// The kept walk brought up to writes between lines: a table written through
// the ports between any two lines (Y, size, link, the pattern and X words,
// a run of whole entries moved up or down by a few lines), for every
// walk, gives each line the sprites, count and overflow of the plain walk.
TEST_F(PlaneMemoTest, SpriteTableWritesBetweenLinesMatchThePlainWalk) {
  std::mt19937 r(5);
  for (int table = 0; table < 8; table++) {
    const struct {
      bool im2, h40, limit;
      u16 budget;
    } w = {table == 3, table != 5, table != 6, (u16)(table == 4 ? 128 : table == 5 ? 256 : 320)};
    SCOPED_TRACE(testing::Message() << "table " << table);
    // the same writes, line by line, in both passes
    struct write {
      u16 a, v;
      int move; // not 0: the Y word moved by this many lines (v unused)
    };
    std::vector<std::vector<write>> writes(300);
    for (auto &line : writes) {
      const int n = r() % 4 == 0 ? (int)(r() % 6) : 0;
      for (int i = 0; i < n; i++) {
        const u32 k = r() % 80, word = r() % 4;
        u16 v = r() & 0xFFFF;
        if (word == 0) v = (u16)(100 + r() % 300) << (w.im2 ? 1 : 0);
        if (word == 1 && (r() & 3)) v = (u16)((v & 0x0F00) | ((k + 1) % 80)); // the chain kept (mostly)
        line.push_back({(u16)(0xFC00 + 8 * k + 2 * word), v, 0});
      }
      if (r() % 8 == 0) { // a run of whole entries moved by -3 to 3 lines
        const u32 k0 = r() % 70;
        const int move = (int)(r() % 7) - 3;
        for (u32 k = k0; k < k0 + 10; k++) line.push_back({(u16)(0xFC00 + 8 * k), 0, move});
      }
    }
    std::vector<std::vector<u16>> got[2];
    for (int pass = 0; pass < 2; pass++) {
      speed.plain = pass == 0;
      boot_md(w.h40);
      reg_w(5, 0x7E);
      std::mt19937 t(table);
      for (int i = 0; i < 80; i++)
        vram_fill_words(0xFC00 + i * 8, {(u16)((100 + t() % 300) << (w.im2 ? 1 : 0)),
                                         (u16)(((t() & 0x0F) << 8) | (table == 7 ? t() % 96 : (i + 1) % 80)),
                                         (u16)(t() & 0xFFFF), (u16)(t() & 0x1FF)});
      im2_flag = w.im2;
      config.no_sprite_limit = !w.limit;
      max_sprite_pixels = w.budget;
      sprite_key_update();
      for (int line = -1; line < 299; line++) {
        for (const write &wr : writes[line + 1]) {
          // a move: the Y word read back from the table's copy
          u16 y;
          memcpy(&y, &sat[wr.a & 0x3FF], 2);
          vram_w(wr.a, wr.move ? (u16)(y + wr.move * (w.im2 ? 2 : 1)) : wr.v);
        }
        status &= ~VDP_STATUS_OVERFLOW;
        parse_satb(line);
        const int list = (line + 1) & 1;
        std::vector<u16> v{(u16)object_count[list], (u16)(status & VDP_STATUS_OVERFLOW)};
        for (int i = 0; i < object_count[list]; i++) {
          const sprite_line_entry &e = obj_info[list][i];
          v.insert(v.end(), {e.row, e.x, e.pattern, e.extra});
        }
        got[pass].push_back(v);
      }
    }
    speed.plain = false;
    im2_flag = 0;
    sprite_key_update();
    config.no_sprite_limit = 0;
    for (size_t l = 0; l < got[0].size(); l++) ASSERT_EQ(got[1][l], got[0][l]) << "line " << (int)l - 1;
  }
}

} // namespace

namespace {

// Kept Mode 4 lines, the same way: after each change between frames, a
// frame drawn with the kept lines equals one drawn with none kept.
struct M4MemoCase {
  const char *name;
  void (*change)();
  u8 shows_on = 0; // the one machine where the change reaches the screen; 0: both
};

void m4_ctrl(u32 b0, u32 b1) {
  vdp_sms_ctrl_w(b0);
  vdp_sms_ctrl_w(b1);
}

const M4MemoCase kM4MemoCases[] = {
    {"name written",
     [] {
       m4_ctrl(0x40, 0x40 | 0x38); // 0x3840: row 1
       for (int i = 0; i < 8; i++) vdp_z80_data_w(0x11 + i);
     }},
    {"pattern written",
     [] {
       m4_ctrl(0x00, 0x40);
       for (int i = 0; i < 0x800; i++) vdp_z80_data_w(i * 13);
     }},
    // written past the ports, marked as every writer of VRAM marks it
    {"name row poked",
     [] {
       for (int i = 0; i < 64; i += 2) vram[0x3800 + 10 * 64 + i] ^= 0x03;
       vram_written(0x3800 + 10 * 64);
     }},
    {"locked row poked",
     [] {
       for (int i = 0; i < 64; i += 2) vram[0x3800 + 19 * 64 + i] ^= 0x05;
       vram_written(0x3800 + 19 * 64);
     }},
    {"horizontal scroll", [] { m4_ctrl(0x13, 0x88); }},
    {"fine scroll alone", [] { m4_ctrl((reg[8] & 0xF8) | ((reg[8] + 3) & 7), 0x88); }},
    {"vertical scroll", [] { m4_ctrl(0x21, 0x89); }},
    {"vertical scroll by a cell row", [] { m4_ctrl((reg[9] + 8) % 224, 0x89); }},
    {"top rows locked", [] { m4_ctrl(0x46 | 0x80, 0x80); }, HW_MASTER_SYSTEM_II},
    {"right columns unlocked", [] { m4_ctrl(0x06, 0x80); }},
    {"name table moved", [] { m4_ctrl(0xFD, 0x82); }},
    {"extended view",
     [] {
       config.gg_extended_screen = 1;
       bitmap.viewport.border_x = 0;
       bitmap.viewport.border_y = 0;
       frame_view_changed();
     },
     HW_GAME_GEAR},
};

// Names changed and written back, in a line's row and beside it in the
// same 256 bytes of VRAM, leave the kept lines standing; a name changed
// after that still shows: the frames are the ones drawn with nothing kept.
TEST_F(GgWindowTest, KeptMode4LinesOutliveNamesWrittenAsTheyWere) {
  for (u8 hw : {HW_MASTER_SYSTEM_II, HW_GAME_GEAR}) {
    for (u8 r0 : {0x06, 0x86}) { // right columns locked, or not
      SCOPED_TRACE(testing::Message() << "hw " << (int)hw << " r0 " << (int)r0);
      boot_m4(hw);
      scene(9, r0, 0xC0);
      m4_ctrl(0x00, 0x88);
      m4_ctrl(0x00, 0x89);
      // names of patterns below the table's own bytes (0x3800 up), whose
      // writes change those patterns
      m4_ctrl(0x00, 0x40 | 0x38);
      for (int i = 0; i < 0x380; i++) {
        vdp_z80_data_w((i * 7) & 0xFF);
        vdp_z80_data_w((i >> 2) & 0x1E);
      }
      frame();
      frame();
      auto rewrite = [](u32 a, int n) {
        std::vector<u8> was(&vram[a], &vram[a] + n);
        m4_ctrl(a & 0xFF, 0x40 | (a >> 8));
        for (int i = 0; i < n; i++) vdp_z80_data_w(was[i] ^ 0x21);
        m4_ctrl(a & 0xFF, 0x40 | (a >> 8));
        for (int i = 0; i < n; i++) vdp_z80_data_w(was[i]);
      };
      auto matches_plain = [&] {
        std::vector<u32> kept_status = frame();
        std::vector<u16> kept(fb, fb + 192 * VDP_FB_WIDTH);
        plane_memo_clear();
        EXPECT_EQ(frame(), kept_status);
        EXPECT_TRUE(kept == std::vector<u16>(fb, fb + 192 * VDP_FB_WIDTH));
      };
      frame();
      rewrite(0x3800 + 2 * 64, 64); // row 2 (lines 16-23), the rows beside it in the same bytes
      rewrite(0x3800 + 19 * 64, 8);
      u32 hits = line_path.plane_memo_hits;
      frame();
      EXPECT_GE(line_path.plane_memo_hits, hits + 190) << "every line kept but what the sprites cover";
      matches_plain();
      frame();
      rewrite(0x3800 + 1 * 64, 2);
      m4_ctrl(0x00 + 3 * 64 + 8, 0x40 | 0x38); // row 3, name 4: another name
      vdp_z80_data_w(vram[0x3800 + 3 * 64 + 8] ^ 0x05);
      matches_plain();
    }
  }
}

// A picture scrolled sideways frame after frame (coarse, fine, back, round
// the end) takes its kept lines turned round: the frames and statuses are
// the ones drawn with nothing kept.
TEST_F(GgWindowTest, KeptMode4LinesFollowTheHorizontalScroll) {
  const u8 scrolls[] = {0x08, 0x0B, 0xF3, 0x00, 0x01, 0x7F, 0x40, 0x41, 0xFF, 0x08};
  for (u8 hw : {HW_MASTER_SYSTEM_II, HW_GAME_GEAR}) {
    for (u8 r0 : {0x06, 0x46}) { // with the top rows locked, or not
      SCOPED_TRACE(testing::Message() << "hw " << (int)hw << " r0 " << (int)r0);
      std::vector<std::vector<u32>> runs[2];
      for (int pass = 0; pass < 2; pass++) {
        speed.plain = pass == 0;
        boot_m4(hw);
        scene(5, r0, 0xC0);
        ctrl(0x00, 0x88);
        frame();
        frame();
        for (u8 h : scrolls) {
          ctrl(h, 0x88);
          u32 hits = line_path.plane_memo_hits;
          std::vector<u32> st = frame();
          if (pass && hw != HW_GAME_GEAR) {
            EXPECT_GT(line_path.plane_memo_hits, hits + 150) << "scroll " << (int)h << ": lines turned round";
          }
          st.insert(st.end(), fb, fb + 192 * VDP_FB_WIDTH);
          runs[pass].push_back(st);
        }
      }
      speed.plain = false;
      for (size_t i = 0; i < runs[0].size(); i++) EXPECT_TRUE(runs[0][i] == runs[1][i]) << "scroll " << (int)scrolls[i];
    }
  }
}

// Names of patterns 0-47 only (the first three groups of 16 of pattern
// block 0): a pattern written in the block's fourth group, or far from
// the names, leaves the kept lines standing; one written in a group in use
// draws its lines again; whichever it is, the frames are the ones drawn
// with the plain paths. Then the same with the sprite table and names
// among the patterns in use (block 7), the table rewritten every frame.
TEST_F(GgWindowTest, KeptMode4LinesFollowWritesByGroupOfPatterns) {
  struct Write {
    const char *name;
    u32 at, n;
    bool kept; // every line but what the sprites cover stays
  };
  const Write writes[] = {
      {"pattern 0x31, the block's unused group", 0x31 * 32, 32, true},
      {"pattern 0x120, far", 0x120 * 32, 64, true},
      {"pattern 0x05, in use", 0x05 * 32 + 8, 4, false},
      {"pattern 0x2F, the last in use", 0x2F * 32 + 28, 4, false},
  };
  // a frame from a cleared status, then the picture
  auto shown = [this](bool plain) {
    speed.plain = plain;
    status = 0;
    spr_col = 0;
    std::vector<u32> st = frame();
    st.insert(st.end(), fb, fb + 192 * VDP_FB_WIDTH);
    speed.plain = false;
    return st;
  };
  for (u8 hw : {HW_MASTER_SYSTEM_II, HW_GAME_GEAR}) {
    for (const Write &w : writes) {
      SCOPED_TRACE(testing::Message() << w.name << ", hw " << (int)hw);
      boot_m4(hw);
      scene(11, 0x06, 0xC0);
      ctrl(0x00, 0x40 | 0x38);
      for (int i = 0; i < 0x380; i++) {
        vdp_z80_data_w((i * 5) % 48);
        vdp_z80_data_w((i >> 3) & 0x06); // flips
      }
      frame();
      frame();
      ctrl(w.at & 0xFF, 0x40 | (w.at >> 8));
      for (u32 i = 0; i < w.n; i++) vdp_z80_data_w(vram[w.at + i] ^ (0x11 + i));
      u32 hits = line_path.plane_memo_hits;
      std::vector<u32> st = shown(false);
      if (w.kept) {
        EXPECT_GE(line_path.plane_memo_hits, hits + 150) << "lines kept";
      } else {
        EXPECT_LT(line_path.plane_memo_hits, hits + 150) << "lines drawn again";
      }
      EXPECT_TRUE(st == shown(true));
    }
  }
  // names of patterns 0x1C0-0x1FF, whose bytes hold the names and the
  // sprite table: the table's heights rewritten each frame (group 0x1F)
  // and one name each frame
  for (u8 hw : {HW_MASTER_SYSTEM_II, HW_GAME_GEAR}) {
    SCOPED_TRACE(testing::Message() << "names over the tables, hw " << (int)hw);
    boot_m4(hw);
    scene(12, 0x06, 0xC0);
    ctrl(0x00, 0x40 | 0x38);
    for (int i = 0; i < 0x380; i++) {
      vdp_z80_data_w(0xC0 + (i * 7) % 64);
      vdp_z80_data_w(0x01);
    }
    for (int f = 0; f < 12; f++) {
      ctrl(0x00, 0x40 | 0x3F);
      for (int i = 0; i < 12; i++) vdp_z80_data_w((f * 13 + i * 17) % 200);
      const u32 a = 0x3800 + ((f * 37) % 0x380) * 2;
      ctrl(a & 0xFF, 0x40 | (a >> 8));
      vdp_z80_data_w(0xC0 + f);
      std::vector<u32> st = shown(false);
      EXPECT_TRUE(st == shown(true)) << "frame " << f;
    }
  }
}

TEST_F(GgWindowTest, KeptMode4LinesFollowEveryChange) {
  for (u8 hw : {HW_MASTER_SYSTEM_II, HW_GAME_GEAR}) {
    for (const M4MemoCase &c : kM4MemoCases) {
      SCOPED_TRACE(testing::Message() << c.name << ", hw " << (int)hw);
      boot_m4(hw);
      scene(3, 0x86, 0xC0); // right columns locked
      frame();
      u32 hits = line_path.plane_memo_hits;
      std::vector<u32> st = frame();
      std::vector<u16> before(fb, fb + 192 * VDP_FB_WIDTH);
      EXPECT_GT(line_path.plane_memo_hits, hits + 100) << "a still picture is copied";
      c.change();
      std::vector<u32> kept_status = frame();
      std::vector<u16> kept(fb, fb + 192 * VDP_FB_WIDTH);
      plane_memo_clear();
      EXPECT_EQ(frame(), kept_status);
      EXPECT_TRUE(kept == std::vector<u16>(fb, fb + 192 * VDP_FB_WIDTH));
      if (!c.shows_on || c.shows_on == hw) {
        EXPECT_FALSE(kept == before) << "the change shows";
      }
    }
  }
}

// A still Mode 4 picture (its lines kept, each waiting in buffer 0's place
// as the row is output) switched between lines to each TMS9918 mode and
// back: every frame equals the one drawn with nothing kept, so each mode's
// drawing takes the place of the kept line waiting.
TEST_F(GgWindowTest, Mode4LinesWaitingGiveWayToTheTmsModes) {
  struct TmsMode {
    const char *name;
    u8 r0, r1; // mode bits: r0 M2 (0x02), r1 M1 (0x10) and M3 (0x08)
  };
  static const TmsMode modes[] = {
      {"graphics I", 0x00, 0x00},  {"graphics II", 0x02, 0x00},
      {"multicolour", 0x00, 0x08}, {"multicolour, split tables", 0x02, 0x08},
      {"text", 0x00, 0x10},        {"text, split tables", 0x02, 0x10},
      {"invalid", 0x00, 0x18},
  };
  for (const TmsMode &m : modes) {
    for (const bool sprites : {false, true}) {
      SCOPED_TRACE(testing::Message() << m.name << (sprites ? ", sprites on the switch lines" : ""));
      std::vector<u16> got[2][4];
      u32 still_hits = 0;
      for (int pass = 0; pass < 2; pass++) {
        speed.plain = pass == 0;
        boot_m4(HW_MASTER_SYSTEM_II);
        scene(5, 0x06, 0xC0);
        // the end mark first: the line after the switch draws no list parsed
        // in Mode 4; or ten sprites over both switch lines, whose lists (with
        // no colour byte in Mode 4) the first TMS line draws
        ctrl(0x00, 0x7F);
        if (sprites) {
          for (int i = 0; i < 10; i++) vdp_z80_data_w(i < 5 ? 52 + i : 112 + i);
          vdp_z80_data_w(0xD0);
          ctrl(0x80, 0x7F);
          for (int i = 0; i < 10; i++) {
            vdp_z80_data_w(16 + 20 * i);
            vdp_z80_data_w(i);
          }
        } else {
          vdp_z80_data_w(0xD0);
        }
        for (int f = 0; f < 4; f++) {
          const u32 hits = line_path.plane_memo_hits;
          vscroll = reg[9];
          parse_satb(-1);
          for (int l = 0; l < 192; l++) {
            // the mode from line 60 of frame 2 to line 120 of frame 3
            if ((f == 2 && l == 60) || (f == 3 && l == 120)) {
              v_counter = 250; // (the line just drawn stays)
              const bool tms = f == 2;
              ctrl(tms ? m.r0 : 0x06, 0x80);
              ctrl(0xC0 | (tms ? m.r1 : 0), 0x81);
            }
            v_counter = l;
            render_line(l);
          }
          v_counter = 250;
          got[pass][f].assign(fb, fb + 192 * VDP_FB_WIDTH);
          if (f == 1) still_hits = line_path.plane_memo_hits - hits;
        }
      }
      speed.plain = false;
      for (int f = 0; f < 4; f++) EXPECT_TRUE(got[1][f] == got[0][f]) << "frame " << f;
      EXPECT_FALSE(got[0][2] == got[0][1]) << "the mode shows";
      EXPECT_GT(still_hits, 150u) << "the still frame's lines kept";
    }
  }
}

} // namespace

namespace {

// Mode 4 on the Mega Drive VDP: its kept lines and sprite lists follow the
// same write stamps as the 8-bit consoles'. After each change between
// frames (through the Z80's and the 68000's ports, a Mode 5 DMA between
// Mode 4 frames, a state load), into what the lines use, beside it in the
// same 256 bytes and far from it, the frame and every line's status are
// those drawn with the plain paths.
struct MdMode4Test : VdpTest {
  std::mt19937 rng{4321};
  static void zctrl(u32 b0, u32 b1) {
    vdp_z80_ctrl_w(b0);
    vdp_z80_ctrl_w(b1);
  }
  static void zvram_at(u32 a) { zctrl(a & 0xFF, 0x40 | ((a >> 8) & 0x3F)); }
  void scene() {
    boot(HW_MEGA_DRIVE);
    bitmap.viewport.active_w = 256;
    frame_view_changed();
    bitmap.viewport.active_h = 192;
    zctrl(0x04, 0x80);
    zctrl(0x40, 0x81); // display on, 8x8 sprites
    zctrl(0xFF, 0x82); // names at 0x3800
    zctrl(0xFF, 0x85); // sprite table at 0x3F00
    zctrl(0xFF, 0x86);
    zctrl(0x00, 0x88);
    zctrl(0x00, 0x89);
    zvram_at(0);
    for (int a = 0; a < 0x3800; a++) vdp_z80_data_w(rng() & 0xFF);
    // names of the first 256 patterns only (0x0000-0x1FFF)
    for (int i = 0; i < 0x380; i++) {
      vdp_z80_data_w(rng() & 0xFF);
      vdp_z80_data_w(rng() & 0x06);
    }
    for (int i = 0; i < 64; i++) vdp_z80_data_w(i == 40 ? 0xD0 : rng() % 180);
    for (int i = 64; i < 128; i++) vdp_z80_data_w(0);
    for (int i = 0; i < 64; i++) { // sprite patterns 0x100-0x13F (0x2000-0x27FF)
      vdp_z80_data_w(rng() & 0xFF);
      vdp_z80_data_w(rng() & 0x3F);
    }
    zctrl(0x00, 0xC0);
    for (int i = 0; i < 32; i++) vdp_z80_data_w(rng() & 0x3F);
  }
  // One frame: the status and collision position after every line, then
  // the picture.
  static std::vector<u32> frame() {
    std::vector<u32> st;
    status &= ~(VDP_STATUS_OVERFLOW | VDP_STATUS_COLLISION);
    spr_col = 0;
    vscroll = reg[9];
    parse_satb(-1);
    for (int l = 0; l < 192; l++) {
      v_counter = l;
      render_line(l);
      st.push_back(((status & (VDP_STATUS_OVERFLOW | VDP_STATUS_COLLISION)) << 16) | spr_col);
    }
    v_counter = 250;
    st.insert(st.end(), fb, fb + 192 * VDP_FB_WIDTH);
    return st;
  }
};

struct MdMode4Case {
  const char *name;
  void (*change)();
  bool shows = true; // the picture or a status changes
};

// The 68000's view of a Mode 4 VRAM word: the address bits as the port maps them.
void m4_68k_words(u32 a, std::initializer_list<u16> w) {
  vdp_68k_ctrl_w(0x4000 | (a & 0x3FFF));
  for (u16 x : w) vdp_68k_data_w(x);
}

const MdMode4Case kMdMode4Cases[] = {
    {"name written (Z80)",
     [] {
       MdMode4Test::zvram_at(0x3800 + 5 * 64 + 6);
       vdp_z80_data_w(vram[0x3800 + 5 * 64 + 6] ^ 0x13);
     }},
    {"name written back as it was (Z80)",
     [] {
       MdMode4Test::zvram_at(0x3800 + 5 * 64 + 6);
       vdp_z80_data_w(vram[0x3800 + 5 * 64 + 6] ^ 0x13);
       MdMode4Test::zvram_at(0x3800 + 5 * 64 + 6);
       vdp_z80_data_w(vram[0x3800 + 5 * 64 + 6] ^ 0x13);
     },
     false},
    {"pattern in use written (Z80)",
     [] {
       MdMode4Test::zvram_at(0x0040);
       for (int i = 0; i < 64; i++) vdp_z80_data_w(i * 29);
     }},
    {"unused pattern beside the table (Z80)",
     [] {
       MdMode4Test::zvram_at(0x3E00 + 0xC0);
       for (int i = 0; i < 32; i++) vdp_z80_data_w(i * 7);
     },
     false},
    {"far pattern (68000)",
     [] {
       m4_68k_words(0x2C00, {0x1234, 0x5678, 0x9ABC});
     },
     false},
    {"names written (68000)",
     [] {
       m4_68k_words(0x1C00 + 3 * 32, {0x0111, 0x0222, 0x0333, 0x0444});
     }},
    {"sprite heights (Z80)",
     [] {
       MdMode4Test::zvram_at(0x3F00);
       for (int i = 0; i < 12; i++) vdp_z80_data_w(20 + 9 * i);
     }},
    {"sprite columns and patterns (68000)",
     [] {
       m4_68k_words(0x1F80 + 0x40, {0x0811, 0x1822, 0x2833, 0x3844, 0x4855, 0x5866});
     }},
    {"sprite table rewritten as it was (Z80)",
     [] {
       std::vector<u8> was(&vram[0x3F00], &vram[0x3F00] + 256);
       MdMode4Test::zvram_at(0x3F00);
       for (u8 b : was) vdp_z80_data_w(b);
     },
     false},
    {"Mode 5 DMA fill over the sprite table and names",
     [] {
       VdpTest::reg_w(1, 0x54); // Mode 5, DMA on
       VdpTest::reg_w(15, 1);
       VdpTest::reg_w(19, 0x40);
       VdpTest::reg_w(20, 0x00);
       VdpTest::reg_w(23, 0x80);
       VdpTest::command(0x21, 0x3F10);
       vdp_68k_data_w(0x3C3C);
       VdpTest::reg_w(15, 2);
       VdpTest::reg_w(1, 0x40); // Mode 4 again
     }},
    {"Mode 5 DMA copy into a name row",
     [] {
       VdpTest::reg_w(1, 0x54);
       VdpTest::reg_w(15, 1);
       VdpTest::reg_w(19, 0x20);
       VdpTest::reg_w(20, 0x00);
       VdpTest::reg_w(21, 0x00);
       VdpTest::reg_w(22, 0x10);
       VdpTest::reg_w(23, 0xC0);
       VdpTest::command(0x30, 0x3800 + 9 * 64);
       VdpTest::reg_w(15, 2);
       VdpTest::reg_w(1, 0x40);
     }},
    {"state loaded",
     [] {
       static u8 block[VDP_CONTEXT_SIZE];
       vdp_context_save(block);
       MdMode4Test::zvram_at(0x3800 + 7 * 64);
       for (int i = 0; i < 64; i++) vdp_z80_data_w(i);
       MdMode4Test::zvram_at(0x3F00);
       for (int i = 0; i < 64; i++) vdp_z80_data_w(100 + i);
       MdMode4Test::frame(); // kept lines and lists of the changed VRAM
       load_vdp_state(block);
       bitmap.viewport.active_w = 256;
       frame_view_changed();
       bitmap.viewport.active_h = 192;
     },
     false},
};

TEST_F(MdMode4Test, KeptLinesAndSpriteListsFollowEveryWrite) {
  for (const MdMode4Case &c : kMdMode4Cases) {
    SCOPED_TRACE(c.name);
    scene();
    ASSERT_TRUE(render_bg == render_bg_m4 && parse_satb == parse_satb_m4);
    frame();
    u32 hits = line_path.plane_memo_hits;
    std::vector<u32> before = frame();
    EXPECT_GT(line_path.plane_memo_hits, hits + 100) << "a still picture is copied";
    c.change();
    ASSERT_TRUE(render_bg == render_bg_m4);
    std::vector<u32> kept = frame();
    speed.plain = true;
    std::vector<u32> plain = frame();
    speed.plain = false;
    EXPECT_TRUE(kept == plain) << "the frame drawn with the plain paths";
    EXPECT_EQ(kept != before, c.shows) << "the change shows";
    EXPECT_TRUE(frame() == plain) << "and the frame after it";
  }
}

} // namespace

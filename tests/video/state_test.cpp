// Save-state block round trip and hardening, and the line output stage.
#include "vdp_test.h"
#include <random>

struct StateTest : VdpTest {
  std::mt19937 rng{7};
  std::vector<u16> frame_copy() const { return std::vector<u16>(fb, fb + 576 * 720); }
  void scene() {
    boot_md(true);
    reg_w(2, 0x30);
    reg_w(4, 0x07);
    reg_w(5, 0x7E);
    reg_w(13, 0x3C);
    reg_w(11, 0x03);
    reg_w(12, 0x89); // H40, shadow/highlight
    reg_w(7, 0x21);
    command(1, 0);
    for (int a = 0; a < 0xFC00; a += 2) vdp_68k_data_w(rng() & 0xFFFF);
    for (int i = 0; i < 20; i++) {
      u16 e[4] = {(u16)(128 + rng() % 200), (u16)(((rng() & 0x0B) << 8) | (i < 19 ? i + 1 : 0)), (u16)(rng() & 0xFFFF),
                  (u16)(128 + rng() % 300)};
      vram_fill_words(0xFC00 + i * 8, {e[0], e[1], e[2], e[3]});
    }
    for (int i = 0; i < 64; i++) cram_w(i, rng() & 0x1FF);
    for (int i = 0; i < 40; i++) vsram_w(i, rng() & 0x3FF);
    command(0x21, 0x1234); // leave some port state behind
  }
  void render_frame() { draw_md_frame(); }
};

TEST_F(StateTest, RoundTripGivesTheSameFrameAndState) {
  for (int fast = 0; fast < 2; fast++) {
    SCOPED_TRACE(fast ? "fast" : "plain");
    scene();
    static u8 block[VDP_CONTEXT_SIZE], block2[VDP_CONTEXT_SIZE];
    ASSERT_EQ(vdp_context_save(block), VDP_CONTEXT_SIZE);
    render_frame();
    auto before = frame_copy();
    memset(fb, 0, sizeof(fb));
    // Reset as the machine's state loader does, then load.
    reset_do_not_clear_buffers = fast;
    render_reset();
    vdp_reset();
    reset_do_not_clear_buffers = 0;
    bitmap.viewport.active_w = 320;
    frame_view_changed();
    bitmap.viewport.active_h = 224;
    ASSERT_EQ(vdp_context_load(block), VDP_CONTEXT_SIZE);
    EXPECT_EQ(vdp_68k_data_w, vdp_68k_data_w_m5);
    EXPECT_EQ(render_obj, render_obj_m5_ste);
    ASSERT_EQ(vdp_context_save(block2), VDP_CONTEXT_SIZE);
    EXPECT_EQ(memcmp(block, block2, VDP_CONTEXT_SIZE), 0);
    v_counter = 250;
    render_frame();
    EXPECT_TRUE(before == frame_copy());
  }
}

TEST_F(StateTest, FastLoadMarksOnlyChangedPatterns) {
  scene();
  static u8 block[VDP_CONTEXT_SIZE];
  vdp_context_save(block);
  render_frame(); // cache clean
  ASSERT_EQ(bg_list_index, 0);
  block[0x400 + 5 * 32 + 3] ^= 0xFF; // pattern 5 differs
  reset_do_not_clear_buffers = 1;
  render_reset();
  vdp_reset();
  reset_do_not_clear_buffers = 0;
  vdp_context_load(block);
  ASSERT_EQ(bg_list_index, 1);
  EXPECT_EQ(bg_name_list[0], 5);
  EXPECT_EQ(bg_name_dirty[5], 0xFF);
  EXPECT_EQ(bg_name_dirty[6], 0);
}

TEST_F(StateTest, BadFieldsAreBroughtIntoRange) {
  scene();
  static u8 block[VDP_CONTEXT_SIZE];
  vdp_context_save(block);
  u32 big = 0xFFFFFFF0;
  s32 odd = -77;
  memset(block + 0x1052C, 0x77, 4);   // fifo_idx
  memcpy(block + 0x1053B, &big, 4);   // dma_length
  block[0x1053F] = 0xFE;              // dma_type
  memcpy(block + 0x10542, &odd, 4);   // cached_write
  block[0x10525] = 0xC9;              // pending
  block[0x10500 + 23] = 0xFF;         // DMA source register
  memset(block + 0x10400, 0xFF, 128); // colours wider than 9 bits
  memset(block + 0x10480, 0xFF, 128); // scroll values wider than 11 bits
  vdp_reset();
  vdp_context_load(block);
  EXPECT_LT(fifo_idx, 4u);
  EXPECT_LE(dma_length, 0x10000u);
  EXPECT_LT(dma_type, 4);
  EXPECT_EQ(cached_write, -1);
  EXPECT_LT(pending, 4);
  EXPECT_EQ(pixel[0x41], pixel_lut[1][0x1FF]) << "colours taken at the palette's width";
  // The machine keeps running on it.
  v_counter = 10;
  mcycles_vdp = 34200;
  status &= ~VDP_STATUS_VBLANK;
  vdp_dma_update(mcycles_vdp);
  vdp_68k_data_w(0x1234);
  vdp_68k_ctrl_r(mcycles_vdp + 100);
  render_line(10);
}

// The extension section keeps address bit 16 of the 128 KB addressing in
// its last byte; a section from before it (one byte shorter) still loads
// its other fields, any other length loads nothing, and a stray value is
// brought into range.
TEST_F(StateTest, ExtensionSectionKeepsAddressBit16) {
  scene();
  command(0x01, 0x0100);
  vdp_68k_ctrl_w(0x4100);
  vdp_68k_ctrl_w(0x0004); // second word, bit 2: address bit 16
  ASSERT_EQ(addr_a16, 1);
  v_counter = 77;
  u8 ext[64];
  int n = vdp_extra_save(ext);
  const u8 line = 77;
  struct Case {
    int len;
    u8 last;
    u8 want_a16, want_line;
  };
  const Case cases[] = {{n, 1, 1, line}, {n - 1, 1, 0, line}, {n + 1, 1, 0, 0}, {n, 0xFF, 1, line}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.len << ", last byte " << (int)c.last);
    ext[n - 1] = c.last;
    ext[n] = 0;
    vdp_reset();
    v_counter = 0;
    vdp_extra_load(ext, c.len);
    EXPECT_EQ(addr_a16, c.want_a16);
    EXPECT_EQ(v_counter & 0xFF, c.want_line);
  }
}

TEST_F(StateTest, PalMachineAndEightBitLineCount) {
  scene();
  static u8 block[VDP_CONTEXT_SIZE];
  vdp_context_save(block);
  boot(HW_MEGA_DRIVE, 1);
  vdp_context_load(block);
  EXPECT_TRUE(status & VDP_STATUS_PAL);

  boot(HW_MASTER_SYSTEM_II);
  vdp_sms_ctrl_w(0x06);
  vdp_sms_ctrl_w(0x80);
  vdp_sms_ctrl_w(0x70);
  vdp_sms_ctrl_w(0x81); // 224 lines: M1 and M2 with Mode 4
  EXPECT_EQ(vc_max, vc_table[2]);
  vdp_context_save(block);
  boot(HW_MASTER_SYSTEM_II);
  bitmap.viewport.change_flags = 0;
  vdp_context_load(block);
  EXPECT_EQ(vc_max, vc_table[2]);
  EXPECT_TRUE(bitmap.viewport.change_flags & VIEW_MODE);
}

TEST_F(StateTest, LineOutputGhostingCropAndInterlace) {
  boot(HW_MASTER_SYSTEM);
  bitmap.viewport.active_h = 192;
  pixel[0x40] = 0xFFFF;
  blank_line(5, 0, 256);
  EXPECT_EQ(px(5, 10), 0xFFFF);
  config.lcd_ghosting = 204;
  pixel[0x40] = 0x0000;
  blank_line(5, 0, 256);
  EXPECT_EQ(px(5, 10), (24 << 11) | (50 << 5) | 24);
  pixel[0x40] = 0xFFFF;
  blank_line(5, 0, 256);
  EXPECT_EQ(px(5, 10), 0xFFFF) << "a brighter colour shows at once";
  config.lcd_ghosting = 0;

  // Double-field interlace: line L of the odd field at row 2 (L + border_y) + 1.
  interlaced = 1;
  odd_frame = 1;
  config.interlace_double = 1;
  bitmap.viewport.border_y = 8;
  frame_view_changed();
  pixel[0x40] = 0x1234;
  blank_line(3, 0, 256);
  EXPECT_EQ(px(23, 0), 0x1234);
  interlaced = 0;
  frame_view_changed();

  // Game Gear crop: the first 24 lines are not output.
  boot(HW_GAME_GEAR);
  memset(fb, 0, sizeof(fb));
  pixel[0x40] = 0x4321;
  blank_line(10, -bitmap.viewport.border_x, bitmap.viewport.active_w + 2 * bitmap.viewport.border_x);
  for (int r = 0; r < 10; r++) EXPECT_EQ(px(r, 0), 0);
  blank_line(30, 48, 160);
  EXPECT_EQ(px(6, 0), 0x4321);
  EXPECT_EQ(px(6, 159), 0x4321);
  EXPECT_EQ(px(6, 160), 0);
}

// Frame loops: line order, processor slices, interrupts, rendering and the
// mode latches. The chips' entry points are replaced at link time by
// recorders (see CMakeLists.txt), so each frame's schedule can be checked
// call by call.
#include <gtest/gtest.h>
#include <vector>
#include "core/system.h"
#include "core/speed.h"
#include "core/genesis.h"
#include "host/libretro_host.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include "video/vdp_private.h"
#include "video/vdp_render.h"
#include "input/input.h"
#include "cart/md_cart.h"

struct call {
  char what; // 'M' 68000 run, 'Z' Z80 run, 'I' 68000 level added, 'S' level set,
             // 'R' line rendered, 'B' line blanked, 'N' NMI line, 'O' sprites drawn,
             // 'P' sprites parsed, 'D' DMA carried on at a line's start, 'C' CD update,
             // 'V' SVP
  int value;
};

static std::vector<call> calls;
static int polls, refreshes;
static int cd_runs;      // 68000 runs of the Mega CD's form (a nested run puts the outer one's target back)
static u32 dma_start_at; // the 68000's run to this time starts a DMA (0: none)

static int count(char what, int value = -9999) {
  int n = 0;
  for (const call &c : calls)
    if (c.what == what && (value == -9999 || c.value == value)) n++;
  return n;
}

static std::vector<int> values(char what) {
  std::vector<int> v;
  for (const call &c : calls)
    if (c.what == what) v.push_back(c.value);
  return v;
}

extern "C" {
// clang-format off
void __wrap__Z8m68k_runj(u32 t) { calls.push_back({ 'M', (int)t }); m68k.cycle_count = t; if (t == dma_start_at) dma_length = 1; }
void __wrap__Z11m68k_run_cdj(u32 t) { calls.push_back({ 'M', (int)t }); m68k.cycle_count = t; cd_runs++; }
void __wrap__Z7z80_runj(unsigned t) { calls.push_back({ 'Z', (int)t }); Z80.cycle_count = t; }
void __wrap__Z10scd_updatej(unsigned t) { calls.push_back({ 'C', (int)t }); m68k.cycle_count = t; }
void __wrap__Z15m68k_update_irqj(unsigned l) { calls.push_back({ 'I', (int)l }); }
void __wrap__Z12m68k_set_irqj(unsigned l) { calls.push_back({ 'S', (int)l }); }
void __wrap__Z11render_linei(int l) { calls.push_back({ 'R', l }); }
void __wrap__Z16render_line_fulli(int l) { calls.push_back({ 'R', l }); }
void __wrap__Z10blank_lineiii(int l, int, int) { calls.push_back({ 'B', l }); }
void __wrap__Z16z80_set_nmi_linej(unsigned s) { calls.push_back({ 'N', (int)s }); }
void __wrap__Z12vdp_dma_linej(unsigned t) { calls.push_back({ 'D', (int)t }); }
void __wrap__Z11ssp1601_runi(int n) { calls.push_back({ 'V', n }); }
// (every line of a frame with a slot that follows the line comes here)
void __wrap__Z19input_refresh_slotsv(void) { refreshes++; }
void __wrap__Z16osd_input_updatev(void) { polls++; }
// clang-format on
}

static void obj_recorder(int l) { calls.push_back({'O', l}); }
static void satb_recorder(int l) { calls.push_back({'P', l}); }

class frame_loop : public ::testing::Test {
 protected:
  void SetUp() override {
    calls.clear();
    polls = refreshes = cd_runs = 0;
    dma_start_at = 0;
    memset(reg, 0, sizeof(reg));
    memset(&config, 0, sizeof(config));
    memset(&bitmap.viewport, 0, sizeof(bitmap.viewport));
    memset(&input, 0, sizeof(input));
    reg[1] = 0x44; // Mode 5, display on, no frame interrupt
    lines_per_frame = 262;
    vdp_pal = 0;
    system_hw = HW_MEGA_DRIVE;
    v_counter = 0;
    h_counter = 0xFF;
    hint_pending = vint_pending = 0;
    status = 0;
    interlaced = 0;
    frame_view_changed();
    dma_length = 0;
    zstate = 1;
    m68k.cycle_count = 0;
    Z80.cycle_count = 0;
    Z80.irq_line = 0;
    svp = nullptr;
    pause_b = 0;
    work_ram[0x1FFB] = 0;
    ext.md_cart.extra_hw = 0;
    render_obj = obj_recorder;
    parse_satb = satb_recorder;
    bitmap.viewport.change_flags = VIEW_MODE;
  }
};

TEST_F(frame_loop, mega_drive_ntsc_schedule) {
  dma_start_at = (262 - 224) * 3420; // in the last blanking line
  system_frame_gen(0);
  EXPECT_EQ(mcycles_vdp, 262u * 3420);
  // the 68000 runs to the frame interrupt (800, H32), then to every line's end
  std::vector<int> m = values('M');
  ASSERT_EQ(m.size(), 263u);
  EXPECT_EQ(m[0], 800);
  for (int i = 1; i <= 262; i++) ASSERT_EQ(m[i], i * 3420) << i;
  EXPECT_EQ(values('Z'), m);       // the Z80 follows the 68000 on every slice
  EXPECT_EQ(m68k.cycle_count, 0u); // rebased to the next frame
  EXPECT_EQ(Z80.cycle_count, 0u);
  EXPECT_EQ(count('R'), 224);
  EXPECT_EQ(values('R').front(), 0);
  EXPECT_EQ(values('R').back(), 223);
  // the DMA is carried on from the start of every active line after it
  std::vector<int> d = values('D');
  ASSERT_EQ(d.size(), 224u);
  for (int i = 0; i < 224; i++) ASSERT_EQ(d[i], (262 - 224 + i) * 3420) << i;
  EXPECT_EQ(count('B'), 0); // no borders
  EXPECT_EQ(polls, 1);
  EXPECT_EQ(refreshes, 0); // 3-button pads: no slot follows the line
  EXPECT_EQ(vint_pending, 0x20);
  EXPECT_TRUE(status & 0x80);
  EXPECT_FALSE(status & 0x08);  // VBLANK cleared on the last line
  EXPECT_EQ(count('S'), 0);     // frame interrupt disabled
  EXPECT_EQ(count('P', -1), 1); // sprites of line 0 parsed
  EXPECT_EQ(v_counter, 223);
  EXPECT_EQ(bitmap.viewport.active_h, 224);
  EXPECT_EQ(bitmap.viewport.active_w, 256);
  EXPECT_TRUE(bitmap.viewport.change_flags & VIEW_GEOMETRY);
  EXPECT_FALSE(bitmap.viewport.change_flags & VIEW_MODE);
}

// The slots are refreshed on every line of the frames (Mega Drive and
// 8-bit) that have one that follows the line (a 6-button pad's time-out, a
// light gun's aim), on none of the others; the kinds are looked at again
// each frame, and with speed.plain every line refreshes.
TEST_F(frame_loop, input_slots_refreshed_on_the_lines_of_frames_that_follow_them) {
  struct frame_case {
    u8 hw;
    int slot;
    u8 kind; // at slot, 3-button pads elsewhere
    bool plain;
    int refreshes;
  };
  static const frame_case cases[] = {
      {HW_MEGA_DRIVE, 0, DEV_PAD_3B, false, 0},    {HW_MEGA_DRIVE, 4, DEV_PAD_6B, false, 262},
      {HW_MEGA_DRIVE, 0, DEV_PAD_3B, false, 0},    {HW_MEGA_DRIVE, 5, DEV_LIGHT_GUN, false, 262},
      {HW_MEGA_DRIVE, 0, DEV_PAD_2B, false, 0},    {HW_MEGA_DRIVE, 0, DEV_PAD_3B, true, 262},
      {HW_MASTER_SYSTEM, 0, DEV_PAD_2B, false, 0}, {HW_MASTER_SYSTEM, 4, DEV_LIGHT_GUN, false, 262},
      {HW_MASTER_SYSTEM, 4, DEV_PAD_2B, false, 0}, {HW_MASTER_SYSTEM, 0, DEV_PAD_2B, true, 262},
  };
  for (const frame_case &c : cases) {
    memset(input.device_kind, DEV_PAD_3B, sizeof(input.device_kind));
    input.device_kind[c.slot] = c.kind;
    system_hw = c.hw;
    speed.plain = c.plain;
    refreshes = 0;
    if (c.hw == HW_MEGA_DRIVE)
      system_frame_gen(0);
    else
      system_frame_sms(0);
    speed.plain = false;
    EXPECT_EQ(refreshes, c.refreshes) << (&c - cases);
  }
}

TEST_F(frame_loop, pal_frame_length_and_held_z80) {
  lines_per_frame = 313;
  frame_view_changed();
  vdp_pal = 1;
  zstate = 3;           // bus held by the 68000
  reg[1] = 0x64 | 0x08; // V30, frame interrupt on
  system_frame_gen(0);
  EXPECT_EQ(mcycles_vdp, 313u * 3420);
  EXPECT_EQ(count('M'), 314);
  EXPECT_EQ(cd_runs, 0); // a lone 68000 never nests: the plain run
  EXPECT_EQ(count('Z'), 0);
  EXPECT_EQ(count('R'), 240);
  EXPECT_EQ(count('D'), 0); // no DMA running: no line carries one on
  EXPECT_EQ(count('S', 6), 1);
  EXPECT_EQ(Z80.irq_line, 0); // held for the first blanking line only
}

TEST_F(frame_loop, frame_interrupt_skipped_after_vdp_reset) {
  reg[1] = 0x64;
  v_counter = 224; // the counter already stands on the first blanking line
  bitmap.viewport.active_h = bitmap.viewport.prev_h = 224;
  bitmap.viewport.change_flags = 0;
  system_frame_gen(0);
  EXPECT_EQ(vint_pending, 0);
  EXPECT_EQ(count('S'), 0);
  EXPECT_EQ(values('M')[0], 3420); // no stop for the frame interrupt
  calls.clear();
  system_frame_gen(0);
  EXPECT_EQ(vint_pending, 0x20);
  EXPECT_EQ(count('S', 6), 1);
  EXPECT_EQ(values('M')[0], 800);
}

// The frame interrupt is raised as the H counter reaches 0x02, which lies
// at another master-clock time in each width.
TEST_F(frame_loop, frame_interrupt_moment_follows_the_width) {
  const struct {
    u8 r12;
    int mclk;
  } cases[] = {{0x00, 800}, {0x81, 812}};
  for (const auto &c : cases) {
    calls.clear();
    reg[12] = c.r12;
    reg[1] = 0x64;
    system_frame_gen(0);
    EXPECT_EQ(values('M')[0], c.mclk) << (int)c.r12;
    EXPECT_EQ(values('Z')[0], c.mclk) << (int)c.r12; // the Z80's interrupt too
    EXPECT_EQ(count('S', 6), 1) << (int)c.r12;
  }
}

TEST_F(frame_loop, line_interrupt_counter) {
  reg[0] = 0x10;
  reg[10] = 0;
  h_counter = 0;
  system_frame_gen(0);
  EXPECT_EQ(count('I', 4), 225); // every active line and the first blanking line
  EXPECT_EQ(hint_pending, 0x10);

  calls.clear();
  reg[10] = 0xFF;
  h_counter = 0xFF;
  system_frame_gen(0);
  EXPECT_EQ(count('I'), 0);

  calls.clear();
  reg[10] = 99; // every 100th line
  system_frame_gen(0);
  EXPECT_EQ(count('I', 4), 2); // lines 99 and 199
}

TEST_F(frame_loop, skipped_frame_keeps_borders_and_timing) {
  config.borders = 1;
  vdp_pal = 1;
  lines_per_frame = 313;
  bitmap.viewport.border_x = 14;
  frame_view_changed();
  system_frame_gen(1);
  EXPECT_EQ(count('R'), 0);
  EXPECT_EQ(bitmap.viewport.border_y, 32); // (24 + 8) lines above and below 224
  EXPECT_EQ(count('B'), 64);
  EXPECT_EQ(count('M'), 314);
  EXPECT_EQ(mcycles_vdp, 313u * 3420);
  std::vector<int> b = values('B');
  EXPECT_EQ(b.front(), 224);
  EXPECT_EQ(b.back(), 312);
}

TEST_F(frame_loop, display_off_skips_sprite_parse_but_clears_vblank) {
  reg[1] = 0x04;
  status = 0x0008;
  system_frame_gen(0);
  EXPECT_EQ(count('P'), 0);
  EXPECT_FALSE(status & 0x0008);
}

TEST_F(frame_loop, interlace_latch_picks_renderers) {
  reg[12] = 0x06 | 0x81; // interlace mode 2, H40
  system_frame_gen(0);
  EXPECT_EQ(interlaced, 1);
  EXPECT_EQ(im2_flag, 1);
  EXPECT_TRUE(render_bg == render_bg_m5_im2);
  EXPECT_TRUE(render_obj == render_obj_m5_im2);
  EXPECT_EQ(bitmap.viewport.active_w, 320);
  EXPECT_TRUE(bitmap.viewport.change_flags & VIEW_INTERLACE);
  EXPECT_EQ(bitmap.viewport.prev_w, 320); // width checked at the end of the frame

  bitmap.viewport.change_flags = VIEW_MODE;
  reg[12] = 0x02 | 0x08;
  reg[11] = 0x04;
  system_frame_gen(0);
  EXPECT_EQ(im2_flag, 0);   // mode 2 to mode 1: the renderers follow
  EXPECT_EQ(interlaced, 1); // still interlaced: the geometry stands
  EXPECT_TRUE(render_bg == render_bg_m5_vs);
  EXPECT_TRUE(render_obj == render_obj_m5_ste);
  EXPECT_FALSE(bitmap.viewport.change_flags & VIEW_INTERLACE);
  interlaced = 0;
  frame_view_changed();
  bitmap.viewport.change_flags = VIEW_MODE;
  system_frame_gen(0);
  EXPECT_TRUE(render_bg == render_bg_m5_vs);
  EXPECT_TRUE(render_obj == render_obj_m5_ste);
}

TEST_F(frame_loop, svp_runs_each_line) {
  static char fake;
  svp = (svp_state *)&fake;
  system_frame_gen(0);
  EXPECT_EQ(count('V', 800), 262);
}

TEST_F(frame_loop, mega_cd_runs_through_the_cd_update) {
  system_hw = HW_MEGA_CD;
  system_frame_scd(0);
  EXPECT_EQ(count('M'), 1); // only the run to the frame interrupt
  EXPECT_EQ(cd_runs, 1);
  EXPECT_EQ(count('C'), 262);
  EXPECT_EQ(count('V'), 0);
  EXPECT_EQ(mcycles_vdp, 262u * 3420);
}

class sms_frame : public frame_loop {
 protected:
  void SetUp() override {
    frame_loop::SetUp();
    system_hw = HW_MASTER_SYSTEM_II;
    reg[0] = 0x06;
    reg[1] = 0x60; // display on, frame interrupt on, 192 lines
  }
};

TEST_F(sms_frame, schedule_and_frame_interrupt) {
  system_frame_sms(0);
  EXPECT_EQ(bitmap.viewport.active_h, 192);
  EXPECT_EQ(count('M'), 0);
  std::vector<int> z = values('Z');
  ASSERT_EQ(z.size(), 262u);
  for (int i = 0; i < 262; i++) ASSERT_EQ(z[i], (i + 1) * 3420);
  EXPECT_EQ(count('R'), 192);
  EXPECT_EQ(vint_pending, 0x20);
  EXPECT_EQ(Z80.irq_line, 1);
  EXPECT_EQ(Z80.cycle_count, 0u);
  EXPECT_EQ(count('P', -1), 1);
}

TEST_F(sms_frame, mode_latch_heights_and_game_gear_window) {
  const struct {
    u8 r0, r1;
    int h;
  } modes[] = {{0x06, 0x70, 224}, {0x06, 0x68, 240}, {0x06, 0x60, 192}};
  for (auto &m : modes) {
    reg[0] = m.r0;
    reg[1] = m.r1;
    bitmap.viewport.change_flags = VIEW_MODE;
    system_frame_sms(0);
    EXPECT_EQ(bitmap.viewport.active_h, m.h);
    EXPECT_EQ(bitmap.viewport.border_y, 0);
  }
  system_hw = HW_GAME_GEAR;
  reg[1] = 0x60;
  bitmap.viewport.change_flags = VIEW_MODE;
  const u32 view = frame_view_serial;
  system_frame_sms(0);
  EXPECT_EQ(bitmap.viewport.border_y, -24); // 144-line window
  EXPECT_NE(frame_view_serial, view) << "rows moved up: their places worked out again";
  config.borders = 1;
  vdp_pal = 1;
  lines_per_frame = 313;
  frame_view_changed();
  bitmap.viewport.change_flags = VIEW_MODE;
  system_frame_sms(0);
  EXPECT_EQ(bitmap.viewport.border_y, 48);
}

TEST_F(sms_frame, sprites_reach_into_the_top_border) {
  config.borders = 1;
  system_frame_sms(0);
  EXPECT_EQ(bitmap.viewport.border_y, 24);
  // the last 15 lines before line 0: 14 border lines of the loop and the last
  // line; each list made a line ahead (from the 16th line before line 0),
  // and line 0's
  EXPECT_EQ(count('O'), 15);
  EXPECT_EQ(count('P'), 15 + 1);
  calls.clear();
  config.borders = 0;
  bitmap.viewport.change_flags = VIEW_MODE;
  system_frame_sms(0);
  EXPECT_EQ(count('O'), 0);
  EXPECT_EQ(count('B'), 0);
  // the Master System's 315-5124 finds those sprites with no border shown
  calls.clear();
  system_hw = HW_MASTER_SYSTEM;
  system_frame_sms(0);
  EXPECT_EQ(count('O'), 15);
  EXPECT_EQ(count('P'), 15 + 1);
  EXPECT_EQ(count('B'), 0);
}

TEST_F(sms_frame, pause_button_pulses_nmi_once_per_press) {
  input.buttons[0] = BTN_START;
  system_frame_sms(0);
  system_frame_sms(0);
  EXPECT_EQ(count('N', 1), 1);
  EXPECT_EQ(count('N', 0), 1);
  input.buttons[0] = 0;
  system_frame_sms(0);
  input.buttons[0] = BTN_START;
  system_frame_sms(0);
  EXPECT_EQ(count('N', 1), 2);

  calls.clear();
  system_hw = HW_GAME_GEAR;
  pause_b = 0;
  system_frame_sms(0);
  EXPECT_EQ(count('N'), 0);
}

TEST_F(sms_frame, line_interrupt_nudges_a_z80_on_the_boundary) {
  reg[0] = 0x16;
  reg[10] = 0;
  h_counter = 0;
  system_frame_sms(0);
  // the Z80 stood on a line boundary each time: one instruction first
  EXPECT_EQ(count('Z'), 262 + 193);
  EXPECT_EQ(values('Z')[0], 1);
}

TEST_F(sms_frame, three_d_glasses_skip_the_other_eye) {
  ext.md_cart.extra_hw = EXTRA_3D_GLASSES;
  work_ram[0x1FFB] = 1;
  system_frame_sms(0);
  EXPECT_EQ(count('R'), 0);
  work_ram[0x1FFB] = 0;
  system_frame_sms(0);
  EXPECT_EQ(count('R'), 192);
}

TEST_F(sms_frame, mega_drive_vdp_in_8_bit_mode) {
  system_hw = HW_MD_8BIT_MODE;
  reg[1] = 0x60;
  status = 0xFF00;
  system_frame_sms(0);
  EXPECT_EQ(status & 0xFF00, 0); // the whole upper byte cleared
  EXPECT_EQ(count('O'), 0);
  EXPECT_EQ(count('P', -1), 1);
}

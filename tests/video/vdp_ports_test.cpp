// Ports, status, HV counter, interrupts and register side effects.
#include "vdp_test.h"
#include "video/vdp_plane_memo.h"
#include "core/speed.h"
#include "core/mem68k.h"

namespace {
std::vector<int> irq_calls;
void irq_hook(unsigned int level) { irq_calls.push_back(level); }
void irq_delay_hook(unsigned int level) { irq_calls.push_back(0x100 | level); }
} // namespace

struct PortsTest : VdpTest {};

TEST_F(PortsTest, HCounterTablesAtTheirJumpPoints) {
  boot(HW_MEGA_DRIVE);
  // clang-format off
  struct { const u8 *t; int cycle; u8 hc; } pts[] = {
      {cycle2hc32, 0, 0x85},    {cycle2hc32, 299, 0x93},  {cycle2hc32, 300, 0xE9}, {cycle2hc32, 760, 0x00},
      {cycle2hc32, 3419, 0x84}, {cycle2hc40, 0, 0xA5},    {cycle2hc40, 271, 0xB5}, {cycle2hc40, 272, 0xB6},
      {cycle2hc40, 280, 0xE4},  {cycle2hc40, 288, 0xE5},  {cycle2hc40, 304, 0xE6}, {cycle2hc40, 321, 0xE7},
      {cycle2hc40, 651, 0xF7},  {cycle2hc40, 652, 0xF8},  {cycle2hc40, 3419, 0xA4}};
  // clang-format on
  for (auto &p : pts) EXPECT_EQ(p.t[p.cycle], p.hc) << p.cycle;
}

TEST_F(PortsTest, VCounterJumpsAndInterlace) {
  boot_md(false);
  hvc_latch = 0;
  struct {
    int line;
    u16 v;
  } pts[] = {{0, 0x00}, {234, 0xEA}, {235, 0xE5}, {261, 0xFF}};
  for (auto &p : pts) {
    v_counter = p.line;
    mcycles_vdp = p.line * 3420;
    EXPECT_EQ(vdp_hvc_r(mcycles_vdp) >> 8, p.v) << p.line;
  }
  // A read past the end of the line sees the next line.
  v_counter = 10;
  mcycles_vdp = 10 * 3420;
  EXPECT_EQ(vdp_hvc_r(mcycles_vdp + 3420) >> 8, 11);
  // Interlace mode 2: (2V AND 0xFE) | bit 8 of 2V.
  interlaced = 1;
  frame_view_changed();
  im2_flag = 1;
  v_counter = 200;
  mcycles_vdp = 200 * 3420;
  EXPECT_EQ(vdp_hvc_r(mcycles_vdp) >> 8, ((400 & 0xFE) | 1));
  // Latched in Mode 5: the value regardless of time.
  interlaced = 0;
  frame_view_changed();
  reg_w(0, 0x06);
  u32 l = hvc_latch;
  EXPECT_TRUE(l & HVC_LATCHED);
  EXPECT_EQ(vdp_hvc_r(mcycles_vdp + 1234), l & 0xFFFF);
  reg_w(0, 0x04);
  EXPECT_EQ(hvc_latch, 0u);
}

TEST_F(PortsTest, StatusFlagsVintCollisionAndDmaBusy) {
  boot_md(true);
  v_counter = 224;
  mcycles_vdp = 224 * 3420;
  status &= ~VDP_STATUS_VBLANK;
  EXPECT_FALSE(vdp_68k_ctrl_r(mcycles_vdp + 700) & VDP_STATUS_VINT);
  EXPECT_TRUE(vdp_68k_ctrl_r(mcycles_vdp + 800) & VDP_STATUS_VINT) << "shown before the frame loop raises it";
  status |= VDP_STATUS_COLLISION | VDP_STATUS_OVERFLOW;
  EXPECT_TRUE(vdp_68k_ctrl_r(mcycles_vdp + 1000) & VDP_STATUS_COLLISION);
  EXPECT_FALSE(vdp_68k_ctrl_r(mcycles_vdp + 1000) & (VDP_STATUS_COLLISION | VDP_STATUS_OVERFLOW));
  // Busy flag of a fill stays until its end time.
  status |= VDP_STATUS_DMA;
  dma_length = 0;
  dma_endCycles = mcycles_vdp + 2000;
  EXPECT_TRUE(vdp_68k_ctrl_r(mcycles_vdp + 1500) & VDP_STATUS_DMA);
  EXPECT_FALSE(vdp_68k_ctrl_r(mcycles_vdp + 2000) & VDP_STATUS_DMA);
  EXPECT_FALSE(status & VDP_STATUS_DMA);
}

// The word a poll loop's steady status read takes gives what the port's
// full read gives at that time, and leaves the port as that read does:
// over both widths, lines inside the picture and on the frame interrupt's
// line, the display on and off, the Z80's interrupt line, and times over
// the line and past it.
TEST_F(PortsTest, SteadyStatusWordAsTheFullRead) {
  int steady = 0;
  for (int h40 = 0; h40 < 2; h40++)
    for (int line : {100, 224, 230})
      for (int display = 0; display < 2; display++)
        for (int z80_irq = 0; z80_irq < 2; z80_irq++)
          for (u32 dt : {0u, 300u, 700u, 765u, 790u, 2000u, 3419u, 3520u})
            for (u32 extra : {0u, (u32)VDP_STATUS_VINT | VDP_STATUS_ODD}) {
              u32 word[2], st[2], pend[2];
              bool got = false;
              for (int pass = 0; pass < 2; pass++) {
                boot_md(h40);
                m68k.bank_map[0xC0].read_word = vdp_read_word;
                reg_w(1, display ? 0x64 : 0x24);
                v_counter = line;
                mcycles_vdp = line * 3420;
                status = (status & ~(VDP_STATUS_VBLANK | VDP_STATUS_VINT)) | extra |
                         (line >= 224 ? (u32)VDP_STATUS_VBLANK : 0u);
                Z80.irq_line = z80_irq;
                pending = 1;
                const u32 t = mcycles_vdp + dt, next = 0xA5A5;
                if (pass == 0) {
                  const u32 want = (line >= 224 || !display) ? 1 : 0;
                  got = vdp_status_steady_word(0xC00004, 3, want, t, next, &word[0]);
                  EXPECT_FALSE(vdp_status_steady_word(0xC00004, 3, want ^ 1, t, next, &word[1]));
                } else {
                  word[1] = vdp_68k_status_word(t, next);
                }
                st[pass] = status;
                pend[pass] = pending;
              }
              SCOPED_TRACE(testing::Message() << "h40 " << h40 << " line " << line << " display " << display << " z80 "
                                              << z80_irq << " +" << dt << " extra " << extra);
              ASSERT_TRUE(got);
              steady++;
              EXPECT_EQ(word[0], word[1]);
              EXPECT_EQ(st[0], st[1]);
              EXPECT_EQ(pend[0], pend[1]);
            }
  EXPECT_EQ(steady, 2 * 3 * 2 * 2 * 8 * 2);
}

// The HBlank flag by the H counter: set from 0xB3 (H40) or 0x93 (H32),
// clear from 0x06 or 0x05; clear where the line (and the V counter) starts.
// Both processors' status reads see it at their bus cycle's time.
TEST_F(PortsTest, HBlankFlagEdgesByTheHCounter) {
  struct Edge {
    bool h40;
    u32 cycle; // into the line
    u8 h;      // H counter there
    bool set;
  };
  // clang-format off
  static const Edge edges[] = {
      {true, 0, 0xA5, false},   {true, 223, 0xB2, false}, {true, 224, 0xB3, true}, {true, 280, 0xE4, true},
      {true, 875, 0x05, true},  {true, 876, 0x06, false}, {true, 3419, 0xA4, false},
      {false, 0, 0x85, false},  {false, 279, 0x92, false}, {false, 280, 0x93, true}, {false, 300, 0xE9, true},
      {false, 859, 0x04, true}, {false, 860, 0x05, false}, {false, 3419, 0x84, false}};
  // clang-format on
  for (const Edge &e : edges) {
    boot_md(e.h40);
    v_counter = 100;
    mcycles_vdp = 100 * 3420;
    status &= ~VDP_STATUS_VBLANK;
    u32 t = mcycles_vdp + e.cycle;
    SCOPED_TRACE(testing::Message() << (e.h40 ? "H40" : "H32") << " cycle " << e.cycle);
    EXPECT_EQ(vdp_hvc_r(t) & 0xFF, e.h);
    m68k.cycle_count += t - m68k_read_time(); // the 68000's read bus cycle at t
    EXPECT_EQ((vdp_68k_status_r() & VDP_STATUS_HBLANK) != 0, e.set) << "68000";
    EXPECT_EQ((vdp_z80_ctrl_r(t) & VDP_STATUS_HBLANK) != 0, e.set) << "Z80";
    // the same clock a line before or after the current one (its first
    // clock past the line too): the H counter and flag of that clock
    for (u32 at : {t - 3420, t + 3420, t + 2 * 3420}) {
      EXPECT_EQ(vdp_hvc_r(at) & 0xFF, e.h) << "at " << at;
      m68k.cycle_count += at - m68k_read_time();
      EXPECT_EQ((vdp_68k_status_r() & VDP_STATUS_HBLANK) != 0, e.set) << "68000 at " << at;
    }
  }
}

TEST_F(PortsTest, Z80StatusReadAtTheFrameInterruptSuppressesIt) {
  boot(HW_MASTER_SYSTEM);
  v_counter = 192;
  mcycles_vdp = 192 * 3420;
  u32 s = vdp_z80_ctrl_r(mcycles_vdp + 3425);
  EXPECT_TRUE(s & 0x80);
  EXPECT_EQ(v_counter, 193) << "the frame loop's test for this line fails";
  EXPECT_EQ(Z80.irq_line, 0);
  EXPECT_EQ(s & 0x1F, 0x1F) << "Mode 4 reads ones in the low bits";
}

TEST_F(PortsTest, GameGearCramPairsAndLoneOddWrite) {
  boot(HW_GAME_GEAR);
  vdp_sms_ctrl_w(0x00);
  vdp_sms_ctrl_w(0xC0);
  vdp_z80_data_w(0x0F);
  vdp_z80_data_w(0x0E);
  EXPECT_EQ(cram[0], 0x0E0F);
  EXPECT_EQ(vdp_z80_data_r(), 0x0E0Fu);
  // A lone odd write after reset pairs with an empty latch, never below it.
  boot(HW_GAME_GEAR);
  vdp_sms_ctrl_w(0x03);
  vdp_sms_ctrl_w(0xC0);
  vdp_z80_data_w(0x0A);
  EXPECT_EQ(cram[1], 0x0AFF);
  for (int i = 0; i < 0x40; i++)
    if (i != 1) {
      EXPECT_EQ(cram[i], 0) << i;
    }
}

TEST_F(PortsTest, Mode5ReadsOfCramAndVsram) {
  boot_md(false);
  cram_w(5, 0x1FF);
  vsram_w(0, 0x1234);
  fifo[fifo_idx] = 0xFFFF;
  command(8, 10);
  EXPECT_EQ(vdp_68k_data_r(), 0x0EEEu | 0xF111u);
  command(4, 0x50);
  u16 f = fifo[fifo_idx];
  EXPECT_EQ(vdp_68k_data_r(), (0x1234u & 0x7FF) | (f & 0xF800u));
}

TEST_F(PortsTest, ControlPortSequences) {
  boot_md(false);
  reg_w(19, 4);
  command(0x21, 0x1000); // DMA bit without register 1 bit 4
  EXPECT_EQ(dma_length, 0u);
  EXPECT_EQ(code, 0x21);
  EXPECT_EQ(addr, 0x1000);
  // SG-1000: the first byte waits; Master System: it sets the low byte at once.
  boot(HW_SG1000);
  addr = 0x1234;
  vdp_tms_ctrl_w(0x56);
  EXPECT_EQ(addr, 0x1234);
  boot(HW_MASTER_SYSTEM);
  addr = 0x1234;
  vdp_sms_ctrl_w(0x56);
  EXPECT_EQ(addr, 0x1256);
  // Register 1 bit 2 cannot be set on a Master System.
  vdp_z80_ctrl_r(0); // a status read ends the sequence
  vdp_sms_ctrl_w(0xE4);
  vdp_sms_ctrl_w(0x81);
  EXPECT_EQ(reg[1], 0xE0);
}

// A register write through the 68000's control port, of the value the
// register holds and of another one, leaves the VDP as the full register
// path (speed.plain) does, and touches the planes' set-up exactly when a
// register they follow changes.
TEST_F(PortsTest, RegisterWritesThroughThePortAsThePlainPath) {
  const u32 plane_regs =
      (1u << 2) | (1u << 3) | (1u << 4) | (1u << 11) | (1u << 12) | (1u << 13) | (1u << 16) | (1u << 17) | (1u << 18);
  for (u32 m4 = 0; m4 < 2; m4++)
    for (u32 r = 0; r < 24; r++) {
      for (u32 flip : {0x00u, 0x55u, 0xAAu}) {
        std::vector<uintptr_t> after[2];
        for (int pass = 0; pass < 2; pass++) {
          speed.plain = pass == 0;
          boot_md(true);
          reg_w(15, 2);
          if (m4) reg_w(1, reg[1] & ~VDP_R1_MODE5);
          command(0x01, 0x1234);
          v_counter = 230;
          mcycles_vdp = 230 * 3420;
          m68k.cycle_count = mcycles_vdp + 100;
          plane_setup.live = 5;
          const u32 v = reg[r] ^ flip;
          vdp_68k_ctrl_w(0x8000 | (r << 8) | v);
          const bool touched = plane_setup.live == ~0u;
          EXPECT_EQ(touched, pass == 0 || (((plane_regs >> r) & 1) && flip))
              << "register " << r << " flip " << flip << " mode 4 " << m4;
          after[pass].assign(reg, reg + 0x20);
          after[pass].insert(after[pass].end(), pixel, pixel + 0x100);
          const frame_viewport &vp = bitmap.viewport;
          for (uintptr_t x : {(uintptr_t)code,
                              (uintptr_t)addr,
                              (uintptr_t)pending,
                              (uintptr_t)fifo_byte_access,
                              (uintptr_t)satb,
                              (uintptr_t)ntab,
                              (uintptr_t)ntbb,
                              (uintptr_t)ntwb,
                              (uintptr_t)hscb,
                              (uintptr_t)sat_base_mask,
                              (uintptr_t)sat_addr_mask,
                              (uintptr_t)hscroll_mask,
                              (uintptr_t)playfield_shift,
                              (uintptr_t)playfield_col_mask,
                              (uintptr_t)playfield_row_mask,
                              (uintptr_t)border,
                              (uintptr_t)max_sprite_pixels,
                              (uintptr_t)vc_max,
                              (uintptr_t)hctab,
                              (uintptr_t)render_bg,
                              (uintptr_t)render_obj,
                              (uintptr_t)vp.change_flags,
                              (uintptr_t)vp.active_w,
                              (uintptr_t)dma_length,
                              (uintptr_t)hvc_latch})
            after[pass].push_back(x);
        }
        speed.plain = false;
        EXPECT_TRUE(after[0] == after[1]) << "register " << r << " flip " << flip << " mode 4 " << m4;
      }
    }
}

TEST_F(PortsTest, InterruptEnableAndAcknowledge) {
  boot_md(false);
  set_irq_line = irq_hook;
  set_irq_line_delay = irq_delay_hook;
  irq_calls.clear();
  vint_pending = 0x20;
  reg_w(1, 0x64); // frame interrupt enabled while pending
  hint_pending = 0x10;
  reg_w(0, 0x14); // line interrupt enabled while pending, frame one pending and enabled
  reg_w(1, 0x44); // frame interrupt off, line still on
  ASSERT_EQ(irq_calls.size(), 3u);
  EXPECT_EQ(irq_calls[0], 0x106);
  EXPECT_EQ(irq_calls[1], 6);
  EXPECT_EQ(irq_calls[2], 4);
  EXPECT_EQ(vdp_68k_irq_ack(4), -1);
  EXPECT_EQ(hint_pending, 0) << "no frame interrupt enabled: the line one is taken";
}

TEST_F(PortsTest, TableBasesAndWidthSwitch) {
  boot_md(false);
  reg_w(5, 0x7F);
  EXPECT_EQ(satb, 0xFE00);
  v_counter = 100;
  bitmap.viewport.change_flags = 0;
  reg_w(12, 0x81);
  EXPECT_EQ(satb, 0xFC00);
  EXPECT_EQ(bitmap.viewport.active_w, 256) << "line 100: width changes next frame";
  EXPECT_TRUE(bitmap.viewport.change_flags & VIEW_MODE);
  v_counter = 1;
  mcycles_vdp = 3420;
  reg_w(12, 0x00);
  EXPECT_EQ(bitmap.viewport.active_w, 256);
  reg_w(12, 0x81);
  EXPECT_EQ(bitmap.viewport.active_w, 320) << "line 1: at once";
}

TEST_F(PortsTest, ResetViewportsAndPresets) {
  boot(HW_GAME_GEAR);
  EXPECT_EQ(bitmap.viewport.border_x, -48);
  EXPECT_EQ(bitmap.viewport.border_y, -24);
  boot(HW_MASTER_SYSTEM);
  EXPECT_EQ(reg[0], 0x36);
  EXPECT_EQ(reg[1], 0x80);
  EXPECT_EQ(render_bg, render_bg_m4);
  boot(HW_SG1000);
  EXPECT_EQ(reg[0], 0);
  EXPECT_EQ(render_bg, render_bg_m0);
}

TEST_F(PortsTest, Z80RegisterWriteLateInTheLineDrawsTheNextLineFirst) {
  boot(HW_MASTER_SYSTEM);
  bitmap.viewport.active_h = 192;
  vdp_sms_ctrl_w(0x40);
  vdp_sms_ctrl_w(0x81); // display on, Mode 4
  v_counter = 20;
  mcycles_vdp = 20 * 3420;
  Z80.cycle_count = mcycles_vdp + 3406;
  vdp_sms_ctrl_w(0x33);
  vdp_sms_ctrl_w(0x88);
  EXPECT_EQ(v_counter, 21) << "3406 + 15 reaches the next line";
  EXPECT_EQ(reg[8], 0x33);
  Z80.cycle_count = mcycles_vdp + 3000;
  v_counter = 20;
  vdp_sms_ctrl_w(0x34);
  vdp_sms_ctrl_w(0x88);
  EXPECT_EQ(v_counter, 20);
}

TEST_F(PortsTest, VCounterJumpPerModeAndTiming) {
  // clang-format off
  struct { u8 hw, pal, r1; u16 lines, last, first_after; } cases[] = {
      {HW_MEGA_DRIVE, 0, 0x44, 262, 0xEA, 0xE5},  // NTSC 224: 234 then 235 - 262
      {HW_MEGA_DRIVE, 1, 0x44, 313, 0x02, 0xCA},  // PAL 224: 258 (0x102) then 259 - 313
      {HW_MEGA_DRIVE, 1, 0x4C, 313, 0x0A, 0xD2},  // PAL 240: 266 then 267 - 313
      {HW_MASTER_SYSTEM, 0, 0xC0, 262, 0xDA, 0xD5},  // 192 lines: 218 then 219 - 262
  };
  // clang-format on
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << (int)c.hw << " pal " << (int)c.pal << " r1 " << (int)c.r1);
    boot(c.hw, c.pal);
    if (c.hw == HW_MEGA_DRIVE) {
      v_counter = 250;
      reg_w(1, 0x04);
      reg_w(1, c.r1);
    }
    EXPECT_EQ(lines_per_frame, c.lines);
    hvc_latch = 0;
    u16 jump = vc_max;
    v_counter = jump;
    mcycles_vdp = jump * 3420;
    EXPECT_EQ(vdp_hvc_r(mcycles_vdp) >> 8, c.last);
    v_counter = jump + 1;
    mcycles_vdp += 3420;
    EXPECT_EQ(vdp_hvc_r(mcycles_vdp) >> 8, c.first_after);
  }
}

TEST_F(PortsTest, Mode4From68000WordMapping) {
  boot(HW_MEGA_DRIVE); // Mode 4 after reset
  v_counter = 250;
  // One command word is a whole command in Mode 4.
  vdp_68k_ctrl_w(0x4000 | 0x0010);
  EXPECT_EQ(pending, 0);
  EXPECT_EQ(addr, 0x10);
  vdp_68k_data_w(0x1234);
  // Word offset ((a << 1) & 0x3FC) | ((a & 0x200) >> 8) | (a & 0x3C00) for a = 0x10 is 0x20.
  u16 w;
  memcpy(&w, &vram[0x20], 2);
  EXPECT_EQ(w, 0x1234);
  EXPECT_EQ(addr, 0x11);
  vdp_68k_data_w(0xABCD); // odd address: the same word, bytes swapped
  memcpy(&w, &vram[0x20], 2);
  EXPECT_EQ(w, 0xCDAB);
  vdp_68k_ctrl_w(0x0010);
  EXPECT_EQ(vdp_68k_data_r(), 0xCDABu);
  vdp_68k_ctrl_w(0x4000 | 0x0200);
  vdp_68k_data_w(0x5678);
  memcpy(&w, &vram[0x02], 2);
  EXPECT_EQ(w, 0x5678) << "address bit 9 selects the odd word of a pair";
  // Colour: bits 9-11 fold into bits 6-8.
  vdp_68k_ctrl_w(0xC000 | 5);
  vdp_68k_data_w(0x0E3F);
  EXPECT_EQ(cram[5], 0x1FF);
}

// Z80 status read on the Mega Drive's VDP: a collision found on the current
// line stays unreported during the line's first 105 master cycles.
TEST_F(PortsTest, MegaDriveVdpCollisionHiddenEarlyInItsLine) {
  boot(HW_MD_8BIT_MODE);
  bitmap.viewport.active_h = 192;
  v_counter = 50;
  mcycles_vdp = 50 * 3420;
  spr_col = (50 << 8) | 108;
  struct {
    u32 t;
    bool shown;
  } reads[] = {{0, false}, {104, false}, {105, true}, {3000, true}};
  for (auto &r : reads) {
    status |= VDP_STATUS_COLLISION;
    bool shown = vdp_z80_ctrl_r(mcycles_vdp + r.t) & VDP_STATUS_COLLISION;
    EXPECT_EQ(shown, r.shown) << r.t;
    EXPECT_EQ((status & VDP_STATUS_COLLISION) != 0, !r.shown) << "kept for a later read at " << r.t;
  }
  // on another line it is reported at once
  v_counter = 51;
  mcycles_vdp = 51 * 3420;
  status |= VDP_STATUS_COLLISION;
  EXPECT_TRUE(vdp_z80_ctrl_r(mcycles_vdp) & VDP_STATUS_COLLISION);
}

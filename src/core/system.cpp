// Machine construction, hard reset and the per-frame line loops.
#include "core/system.h"
#include "core/speed.h"
#include "core/genesis.h"
#include "core/io_ctrl.h"
#include "host/config.h"
#include "host/host_services.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include "video/vdp_ctrl.h"
#include "video/vdp_render.h"
#include "sound/sound.h"
#include "sound/pico_adpcm.h"
#include "input/input.h"
#include "cart/md_cart.h"
#include "cd/scd.h"

u8 system_hw;
u8 system_bios;
u32 system_clock = MCLK_NTSC;
u8 region_code = REGION_CODE_US;
u8 vdp_pal;
u32 mcycles_vdp;
u8 reset_do_not_clear_buffers; // a state load rebuilds the machine without wiping memory
s16 SVP_cycles = 800;
u8 pause_b;
u32 z80_catch_ups;
#if defined(VANTREL_CHECKS)
u32 vantrel_checks_passed;
#endif

int system_extra_save(u8 *p) {
  p[0] = pause_b;
  return 1;
}

void system_extra_load(const u8 *p, int len) {
  if (len == 1) pause_b = p[0] & 1;
}

void system_init(void) {
  gen_init();
  io_init();
  vdp_init();
  // the renderer's tables depend on nothing: built for the first machine only
  static bool render_tables_built;
  if (!render_tables_built) {
    render_init();
    render_tables_built = true;
  }
  sound_init();
}

void system_reset(void) {
  gen_reset(1);
  io_reset();
  render_reset();
  vdp_reset();
  sound_reset();
  audio_reset();
}

// Picture size latch of the Mega Drive VDP at frame start.
static void latch_mode_md(void) {
  frame_viewport &vp = bitmap.viewport;
  if (!(vp.change_flags & VIEW_MODE)) return;

  if (vdp_latch_interlace())
    vp.change_flags = VIEW_GEOMETRY | VIEW_INTERLACE;
  else
    vp.change_flags &= ~VIEW_MODE;

  int b = config.borders & 1;
  int p = vdp_pal;
  int h;
  if (reg[1] & VDP_R1_MODE5) {
    if (reg[1] & VDP_R1_V30) {
      h = 240;
      vp.border_y = 24 * p * b;
    } else {
      h = 224;
      vp.border_y = (24 * p + 8) * b;
    }
  } else {
    h = 192;
    vp.border_y = 24 * (p + 1) * b;
  }
  vp.active_h = h;
  vp.active_w = (reg[12] & VDP_R12_H40) ? 320 : 256;
  plane_setup_touch();
  frame_view_changed();
  sprite_key_update();
  if (h != vp.prev_h) {
    vp.prev_h = h;
    vp.change_flags |= VIEW_GEOMETRY;
  }
}

// Picture size latch of the 8-bit VDPs at frame start.
static void latch_mode_sms(void) {
  frame_viewport &vp = bitmap.viewport;
  if (!(vp.change_flags & VIEW_MODE)) return;
  vp.change_flags &= ~VIEW_MODE;

  int m = (reg[1] & VDP_R1_MODE_BITS) | (reg[0] & VDP_R0_MODE_BITS);
  int h = m == 0x0E ? 240 : m == 0x16 ? 224 : 192;
  if (config.borders & 1)
    vp.border_y = (48 * vdp_pal + 240 - h) / 2;
  else if (system_hw == HW_GAME_GEAR && !config.gg_extended_screen)
    vp.border_y = (144 - h) / 2;
  else
    vp.border_y = 0;
  vp.active_h = h;
  vp.active_w = (reg[12] & VDP_R12_H40) ? 320 : 256;
  plane_setup_touch();
  frame_view_changed();
  sprite_key_update();
  if (h != vp.prev_h) {
    vp.prev_h = h;
    vp.change_flags |= VIEW_GEOMETRY;
  }
}

static inline void blank_border_line(int line) {
  const frame_viewport &vp = bitmap.viewport;
  blank_line(line, -vp.border_x, vp.active_w + 2 * vp.border_x);
}

static inline bool is_border_line(int line, int h, int top) { return line < h + top || line >= lines_per_frame - top; }

static void end_of_frame_width(void) {
  frame_viewport &vp = bitmap.viewport;
  if (vp.active_w != vp.prev_w) {
    vp.prev_w = vp.active_w;
    vp.change_flags |= VIEW_GEOMETRY;
  }
}

// The Pico's voice chip plays up to the 68000's time before each run, so
// that its FIFO interrupt stands when the run begins. EXTRA: a Pico or an
// SVP cartridge (a plain Mega Drive has neither to look for).
template <bool EXTRA> static inline void pico_catch_up(void) {
  if (EXTRA && system_hw == HW_PICO) pico_adpcm_run(m68k.cycle_count);
}

// A parked Z80 is left behind; the run that catches up at the end of the
// frame, or the one a bus request or reset makes, ends where the runs of
// each line would have.
static inline void z80_run_line(u32 target) {
  if (z80_parked)
    z80_parked = target;
  else
    z80_run(target);
}

// Runs the processors of a 68000 machine to the end of the current line:
// the main 68000 (on the Mega CD both 68000s and the CD hardware), then
// the Z80 while it runs, then the SVP.
template <bool CD, bool EXTRA> static inline void run_line_md(u32 target) {
  pico_catch_up<EXTRA>();
  if (CD) {
    scd_update(target);
  } else {
    m68k_run(target);
  }
  if (zstate == ZSTATE_RUNNING) z80_run_line(target);
  if (EXTRA && svp) ssp1601_run(SVP_cycles);
}

// The 68000's line interrupt, when the VDP made one wait and register 0
// enables it.
static inline void hint_raise_md(void) {
  if (reg[0] & VDP_R0_HINT_ON) m68k_update_irq(4);
}

// The input slots that follow the line (follow: the frame has any).
static inline void input_line_refresh(bool follow) {
  if (follow) input_refresh_slots();
}

template <bool CD, bool EXTRA> static void frame_md(int do_skip) {
  if (CD) ext.cd_hw.line_base = 0;

  vdp_frame_start();
  mcycles_vdp = 0;
  latch_mode_md();

  const frame_viewport &vp = bitmap.viewport;
  const int h = vp.active_h;
  const int top = vp.border_y;
  const bool follow = input_frame_follows();

  // first line of vertical blanking
  if (top) blank_border_line(h);
  vdp_vblank_start(true);
  input_line_refresh(follow);
  if (vdp_line_counter_out()) hint_raise_md();
  osd_input_update();

  // vertical interrupt, unless the counter already stands on this line
  if (v_counter != h) {
    v_counter = h;
    const u32 vint = vdp_vint_mclk();
    pico_catch_up<EXTRA>();
    if (CD)
      m68k_run_cd(vint);
    else
      m68k_run(vint);
    if (zstate == ZSTATE_RUNNING) z80_run(vint);
    vdp_frame_interrupt_pending();
    if (reg[1] & VDP_R1_VINT_ON) m68k_set_irq(6);
    Z80.irq_line = 1;
  }
  if (CD) {
    scd_update(MCLK_PER_LINE);
  } else {
    pico_catch_up<EXTRA>();
    m68k_run(MCLK_PER_LINE);
  }
  if (zstate == ZSTATE_RUNNING) z80_run(MCLK_PER_LINE);
  Z80.irq_line = 0;
  if (EXTRA && svp) ssp1601_run(SVP_cycles);
  mcycles_vdp = MCLK_PER_LINE;

  // rest of the blanking
  int line;
  for (line = h + 1; line < lines_per_frame - 1; line++) {
    v_counter = line;
    if (is_border_line(line, h, top)) blank_border_line(line);
    input_line_refresh(follow);
    run_line_md<CD, EXTRA>(mcycles_vdp + MCLK_PER_LINE);
    mcycles_vdp += MCLK_PER_LINE;
  }

  // last line: prepare line 0
  v_counter = line;
  if (top) blank_border_line(line);
  vdp_line_counter_reload();
  vdp_vblank_end(mcycles_vdp);
  input_line_refresh(follow);
  run_line_md<CD, EXTRA>(mcycles_vdp + MCLK_PER_LINE);
  mcycles_vdp += MCLK_PER_LINE;

  // active lines
  for (line = 0; line < h; line++) {
    v_counter = line;
    if (dma_length) vdp_dma_line(mcycles_vdp);
    if (!do_skip)
      render_line(line);
    else
      render_line_unseen(line);
    input_line_refresh(follow);
    if (vdp_line_counter_step()) hint_raise_md();
    run_line_md<CD, EXTRA>(mcycles_vdp + MCLK_PER_LINE);
    mcycles_vdp += MCLK_PER_LINE;
  }

  end_of_frame_width();
  if (CD) scd_end_frame(ext.cd_hw.line_base);
  input_end_frame(mcycles_vdp);
  // (the host may change the Z80's RAM between frames: each frame parks anew)
  if (z80_parked > 1 && zstate == ZSTATE_RUNNING) {
    z80_run(z80_parked);
    z80_catch_ups++;
  }
  z80_unpark();
  Z80.cycle_count -= mcycles_vdp;
  m68k.cycle_count -= mcycles_vdp;
  m68k.refresh_next -= mcycles_vdp;
}

void system_frame_gen(int do_skip) {
  if (system_hw == HW_PICO || svp)
    frame_md<false, true>(do_skip);
  else
    frame_md<false, false>(do_skip);
}

void system_frame_scd(int do_skip) { frame_md<true, false>(do_skip); }

// Raises the Z80's interrupt line for a line interrupt the VDP made wait;
// a Z80 that stands exactly on a line boundary executes one instruction first.
static inline void hint_raise_z80(void) {
  if (reg[0] & VDP_R0_HINT_ON) {
    if (Z80.cycle_count % MCLK_PER_LINE == 0) z80_run(Z80.cycle_count + 1);
    Z80.irq_line = 1;
  }
}

void system_frame_sms(int do_skip) {
  const bool md_vdp = (system_hw & 0x80) != 0;

  vdp_frame_start();
  mcycles_vdp = 0;
  if (md_vdp)
    latch_mode_md();
  else
    latch_mode_sms();

  const frame_viewport &vp = bitmap.viewport;
  const int h = vp.active_h;
  const int top = vp.border_y;
  const bool follow = input_frame_follows();

  v_counter = h;
  if (top > 0) blank_border_line(h);

  if (md_vdp) vdp_vblank_start(false);

  input_line_refresh(follow);
  if (vdp_line_counter_out()) hint_raise_z80();
  osd_input_update();
  z80_run(MCLK_PER_LINE);

  // frame interrupt at the end of the first blanking line
  if (v_counter == h) {
    vdp_frame_interrupt_pending();
    if (reg[1] & VDP_R1_VINT_ON) Z80.irq_line = 1;
  }

  mcycles_vdp = MCLK_PER_LINE;
  // Sprites of the lines before line 0 show in the top border; the 315-5124
  // (Mark III, Master System) finds them, and their collisions, whether the
  // border is shown or not. The first of these lines only makes the list of
  // the next.
  const bool border_sprites_unseen = system_hw == HW_MARK_III || system_hw == HW_MASTER_SYSTEM;
  const int first_sprite_line = lines_per_frame - 16;
  int line;
  for (line = h + 1; line < lines_per_frame - 1; line++) {
    v_counter = line;
    bool shown = is_border_line(line, h, top);
    if (!md_vdp && line >= first_sprite_line && (shown || border_sprites_unseen)) {
      if (line > first_sprite_line && (reg[1] & VDP_R1_DISPLAY_ON)) {
        if (shown)
          render_obj((line - lines_per_frame) & 1);
        else
          render_obj_unseen((line - lines_per_frame) & 1);
      }
      parse_satb(line - lines_per_frame);
    }
    if (shown) blank_border_line(line);
    input_line_refresh(follow);
    z80_run(mcycles_vdp + MCLK_PER_LINE);
    mcycles_vdp += MCLK_PER_LINE;
  }

  // last line
  v_counter = line;
  if (top > 0) {
    if (!md_vdp && (reg[1] & VDP_R1_DISPLAY_ON)) render_obj(1);
    blank_border_line(line);
  } else if (border_sprites_unseen && (reg[1] & VDP_R1_DISPLAY_ON)) {
    render_obj_unseen(1);
  }
  vdp_line_counter_reload();

  // pause button (none on the Game Gear) and 3-D glasses
  if (system_hw != HW_GAME_GEAR) {
    if (!(input.buttons[0] & BTN_START)) {
      pause_b = 0;
    } else if (!pause_b) {
      pause_b = 1;
      z80_set_nmi_line(1);
      z80_set_nmi_line(0);
    }
  }
  int skip = do_skip || ((work_ram[0x1FFB] & 1) && (ext.md_cart.extra_hw & EXTRA_3D_GLASSES));

  // sprites of line 0
  if (!md_vdp)
    parse_satb(-1);
  else
    vdp_vblank_end(mcycles_vdp);
  input_line_refresh(follow);
  z80_run(mcycles_vdp + MCLK_PER_LINE);
  mcycles_vdp += MCLK_PER_LINE;
  vdp_latch_vscroll();

  // active lines
  for (line = 0; line < h; line++) {
    if (dma_length) vdp_dma_line(mcycles_vdp);
    // a line the VDP's ports already rendered early is not drawn twice
    if (v_counter != line) {
      v_counter = line;
      if (!skip)
        md_vdp ? render_line(line) : render_line_full(line);
      else
        render_line_unseen(line);
    }
    input_line_refresh(follow);
    if (vdp_line_counter_step()) hint_raise_z80();
    z80_run(mcycles_vdp + MCLK_PER_LINE);
    mcycles_vdp += MCLK_PER_LINE;
  }

  end_of_frame_width();
  input_end_frame(mcycles_vdp);
  Z80.cycle_count -= mcycles_vdp;
}

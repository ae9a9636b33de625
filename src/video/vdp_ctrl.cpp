// Video display processor: registers, ports, status, HV counter, DMA, FIFO
// and the save-state block.
#include "video/vdp_private.h"
#include "video/vdp_render.h"
#include "core/system.h"
#include "core/mem68k.h"
#include "core/genesis.h"
#include "core/io_ctrl.h"
#include "host/host_services.h"
#include "host/config.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include "cart/md_cart.h"
#include "cd/scd.h"

#define VP bitmap.viewport
#define MD_VDP (system_hw & 0x80)

typedef u16 __attribute__((may_alias)) u16a;
#define VRAM_W(a) (*(u16a *)&vram[(a)])
#define SAT_W(a) (*(u16a *)&sat[(a)])

u8 reg[0x20];
alignas(8) u8 sat[0x400];
u8 sat_touched = 1;
u8 sat_touch_lo = 0, sat_touch_hi = 0x7F;
alignas(8) u8 vram[0x10000]; // 8: a state image copies it in FPU double moves
u16 cram[0x40];
u16 vsram[0x40];

u16 addr;
u16 addr_latch;
u8 addr_a16;
u8 code;
u8 pending;
u16 fifo[4];
u32 fifo_idx;
s32 cached_write;
u8 border;

u16 status;
u8 hint_pending;
u8 vint_pending;
void (*set_irq_line)(unsigned int level);
void (*set_irq_line_delay)(unsigned int level);

u16 v_counter;
u8 h_counter;
u16 lines_per_frame;
u16 vc_max;
const u8 *hctab;
u32 hvc_latch;
u8 odd_frame;
u8 interlaced;
u8 im2_flag;

u32 dma_length;
u16 dma_src;
u8 dma_type;
u32 dma_endCycles;
s32 dmafill;
s32 fifo_write_cnt;
s32 fifo_slots;
u32 fifo_cycles;
s32 fifo_byte_access;

u16 ntab, ntbb, ntwb, satb, hscb;
u16 sat_base_mask, sat_addr_mask;
u8 hscroll_mask, playfield_shift, playfield_col_mask;
u16 playfield_row_mask;
u16 max_sprite_pixels;
u16 vscroll;

u16 bg_name_list[0x800];
u8 bg_name_dirty[0x800];
u16 bg_list_index;
u8 do_not_invalidate_tile_cache;

u32 vram_clock = 1;
u32 vram_block_clock[256];
u32 vram_last_write;

// The clock starts again: no kept drawing may hold a value from before.
void vram_clock_wrapped(void) {
  plane_memo_clear();
  line_replays_drop();
  vram_clock = 1;
  memset(vram_block_clock, 0, sizeof(vram_block_clock));
  vram_last_write = 0;
}

void vram_changed_all(void) {
  for (u32 &b : vram_block_clock) b = vram_clock;
  vram_last_write = vram_clock;
}

void (*vdp_68k_data_w)(unsigned int data);
unsigned int (*vdp_68k_data_r)(void);
void (*vdp_z80_data_w)(unsigned int data);
unsigned int (*vdp_z80_data_r)(void);

const u16 vc_table[8] = {218, 242, 234, 258, 218, 242, 262, 266};
u8 cycle2hc32[MCLK_PER_LINE];
u8 cycle2hc40[MCLK_PER_LINE];
const u8 dma_timing[4] = {16, 18, 166, 204};
const u32 fifo_timing_h32[20] = {230,  510,  810,  970,  1130, 1450, 1610, 1770, 2090, 2250,
                                 2410, 2730, 2890, 3050, 3350, 3370, 3650, 3930, 4230, 4390};
const u32 fifo_timing_h40[22] = {352,  820,  948,  1076, 1332, 1460, 1588, 1844, 1972, 2100, 2356,
                                 2484, 2612, 2868, 2996, 3124, 3364, 3380, 3772, 4240, 4368, 4496};

// clang-format off
static void (*const render_bg_modes[16])(int) = {
    render_bg_m0,  render_bg_m2,  render_bg_m4,  render_bg_m4, render_bg_m3,  render_bg_m3x,
    render_bg_m4,  render_bg_m4,  render_bg_m1,  render_bg_m1x, render_bg_m4, render_bg_m4,
    render_bg_inv, render_bg_inv, render_bg_m4,  render_bg_m4};
// clang-format on

static const u8 hscroll_mask_table[4] = {0x00, 0x07, 0xF8, 0xFF};
static const u8 shift_table[4] = {6, 7, 0, 8};
static const u8 col_mask_table[4] = {15, 31, 15, 63};
static const u16 row_mask_table[4] = {255, 511, 767, 1023};

static void vdp_dma_68k_ext(unsigned int length);
static void vdp_dma_68k_ram(unsigned int length);
static void vdp_dma_68k_io(unsigned int length);
static void vdp_dma_fill(unsigned int length);
static void vdp_dma_copy(unsigned int length);

static void (*const dma_func[16])(unsigned int) = {vdp_dma_68k_ext, vdp_dma_68k_ext, vdp_dma_68k_ext, vdp_dma_68k_ext,
                                                   vdp_dma_68k_ram, vdp_dma_68k_io,  vdp_dma_68k_ram, vdp_dma_68k_ram,
                                                   vdp_dma_fill,    vdp_dma_fill,    vdp_dma_fill,    vdp_dma_fill,
                                                   vdp_dma_copy,    vdp_dma_copy,    vdp_dma_copy,    vdp_dma_copy};

// ---------------------------------------------------------------------------
// Helpers

static inline void mark_dirty(u32 a) {
  u32 n = (a >> 5) & 0x7FF;
  if (!bg_name_dirty[n] && bg_list_index < 0x800) bg_name_list[bg_list_index++] = n;
  bg_name_dirty[n] |= 1 << ((a >> 2) & 7);
  vram_written(a);
}

static inline bool in_sat(u32 a) { return (a & sat_base_mask) == satb; }

// Patterns 0 to n-1 listed for decoding again, whole.
static void patterns_listed_all(u32 n) {
  for (u32 i = 0; i < n; i++) {
    bg_name_list[i] = i;
    bg_name_dirty[i] = 0xFF;
  }
}

static inline u32 fill_length(void) {
  u32 len = (reg[20] << 8) | reg[19];
  return len ? len : 0x10000;
}

// 9-bit colour from a 68000 data word.
static inline u32 cram_color(u32 w) { return ((w & 0xE0) >> 2) | ((w & 0xE00) >> 3) | ((w & 0x0E) >> 1); }

static inline u32 cram_expand(u32 c) { return ((c & 0x1C0) << 3) | ((c & 0x38) << 2) | ((c & 7) << 1); }

static void palette_m5_all(void) {
  color_update_m5(0, cram[border]);
  for (int i = 1; i < 0x40; i++) color_update_m5(i, cram[i]);
}

static void palette_m4_all(void) {
  for (int i = 0; i < 0x20; i++) color_update_m4(i, cram[i]);
  color_update_m4(0x40, cram[(border & 0x0F) | 0x10]);
}

// Mode 5 CRAM store of entry (a >> 1) with palette refresh.
static void cram_store_m5(u32 a, u32 c) {
  u32 i = (a >> 1) & 0x3F;
  if (cram[i] == c) return;
  cram[i] = c;
  if (i & 0x0F) color_update_m5(i, c);
  if (border == i) color_update_m5(0, c);
}

// Mode 4 / TMS CRAM store.
static void cram_store_m4(u32 i, u32 v) {
  if (cram[i] == v) return;
  cram[i] = v;
  color_update_m4(i, v);
  if (i == (u32)((border & 0x0F) | 0x10)) color_update_m4(0x40, v);
}

static inline bool active_line_now(u32 cycles) {
  return v_counter < VP.active_h && (reg[1] & VDP_R1_DISPLAY_ON) && cycles <= mcycles_vdp + VDP_LINE_REDRAW_MCLK;
}

static void redraw_rule(u32 cycles) {
  if (active_line_now(cycles)) render_line(v_counter);
}

static bool glasses_skip(void) { return (ext.md_cart.extra_hw & EXTRA_3D_GLASSES) && (work_ram[0x1FFB] & 1); }

// A processor that has run past the end of the current line draws the next
// line before its access takes effect.
static void early_line(u32 cycles) {
  if (cycles - mcycles_vdp >= MCLK_PER_LINE) {
    u32 l = (v_counter + 1) % lines_per_frame;
    if ((s32)l < VP.active_h && !glasses_skip()) {
      v_counter = l;
      render_line(l);
    }
  }
}

// Slots of the line's table passed by a time: the table's entries lie at
// least 16 cycles apart, so a 16-cycle step holds at most one of them, and
// the count up to the step's start leaves one compare.
static u8 fifo_passed_h32[(4390 >> 4) + 1];
static u8 fifo_passed_h40[(4496 >> 4) + 1];

static void build_fifo_table(u8 *passed, u32 steps, const u32 *timing) {
  u32 i = 0;
  for (u32 b = 0; b < steps; b++) {
    while (timing[i] < b << 4) i++;
    passed[b] = i;
  }
}

// The current width's slot table: its times, the entries passed by each
// step, the steps and its last entry (one record: one base address).
struct fifo_width_table {
  const u32 *timing;
  const u8 *passed;
  u32 steps, last;
};
static const fifo_width_table fifo_widths[2] = {{fifo_timing_h32, fifo_passed_h32, sizeof(fifo_passed_h32), 19},
                                                {fifo_timing_h40, fifo_passed_h40, sizeof(fifo_passed_h40), 21}};
static const fifo_width_table *fifo_width = &fifo_widths[0];

u32 fifo_slots_passed(u32 t) {
  const fifo_width_table &w = *fifo_width;
  if ((t >> 4) >= w.steps) return w.last + 1;
  u32 i = w.passed[t >> 4];
  return i + (t >= w.timing[i]);
}

static void build_hc_tables(void) {
  int c = 0;
  // H32: 0x85..0x93 (20 cycles each), then 0xE9..0x84.
  for (int h = 0x85; h <= 0x93; h++)
    for (int k = 0; k < 20; k++) cycle2hc32[c++] = h;
  for (int h = 0xE9; c < MCLK_PER_LINE; h++)
    for (int k = 0; k < 20 && c < MCLK_PER_LINE; k++) cycle2hc32[c++] = h & 0xFF;
  // H40.
  c = 0;
  for (int h = 0xA5; h <= 0xB5; h++)
    for (int k = 0; k < 16; k++) cycle2hc40[c++] = h;
  for (int k = 0; k < 8; k++) cycle2hc40[c++] = 0xB6;
  for (int k = 0; k < 8; k++) cycle2hc40[c++] = 0xE4;
  for (int k = 0; k < 16; k++) cycle2hc40[c++] = 0xE5;
  static const u8 lens[18] = {17, 20, 20, 20, 18, 20, 20, 20, 19, 19, 20, 20, 20, 18, 20, 20, 20, 17};
  for (int i = 0; i < 18; i++)
    for (int k = 0; k < lens[i]; k++) cycle2hc40[c++] = 0xE6 + i;
  for (int h = 0xF8; c < MCLK_PER_LINE; h++)
    for (int k = 0; k < 16 && c < MCLK_PER_LINE; k++) cycle2hc40[c++] = h & 0xFF;
}

// ---------------------------------------------------------------------------
// Construction and reset

void vdp_init(void) {
  lines_per_frame = vdp_pal ? 313 : 262;
  frame_view_changed();
  if (is_68k_machine()) {
    set_irq_line = m68k_set_irq;
    set_irq_line_delay = m68k_set_irq_delay;
  } else {
    set_irq_line = z80_set_irq_line;
    set_irq_line_delay = z80_set_irq_line;
  }
  build_hc_tables();
  build_fifo_table(fifo_passed_h32, sizeof(fifo_passed_h32), fifo_timing_h32);
  build_fifo_table(fifo_passed_h40, sizeof(fifo_passed_h40), fifo_timing_h40);
}

void vdp_reset(void) {
  if (!reset_do_not_clear_buffers) {
    memset(sat, 0, sizeof(sat));
    sat_touch_all();
    memset(vram, 0, sizeof(vram));
    vram_changed_all();
    memset(cram, 0, sizeof(cram));
    memset(vsram, 0, sizeof(vsram));
    memset(fifo, 0, sizeof(fifo));
  }
  memset(reg, 0, sizeof(reg));
  plane_setup_touch();
  line_replays_drop();
  addr = addr_latch = 0;
  addr_a16 = 0;
  code = pending = border = 0;
  hint_pending = vint_pending = 0;
  dmafill = 0;
  dma_src = 0;
  dma_type = 0;
  dma_length = 0;
  dma_endCycles = 0;
  odd_frame = im2_flag = interlaced = 0;
  fifo_write_cnt = 0;
  fifo_cycles = 0;
  fifo_slots = 0;
  fifo_idx = 0;
  cached_write = -1;
  fifo_byte_access = 1;
  ntab = ntbb = ntwb = satb = hscb = 0;
  vscroll = 0;
  hscroll_mask = 0;
  playfield_shift = 6;
  playfield_col_mask = 15;
  playfield_row_mask = 255;
  sat_base_mask = 0xFE00;
  sat_addr_mask = 0x1FF;

  if (!reset_do_not_clear_buffers) {
    bg_list_index = 0;
    memset(bg_name_dirty, 0, sizeof(bg_name_dirty));
    memset(bg_name_list, 0, sizeof(bg_name_list));
  }

  window_clip(0, 0);

  VP.active_w = VP.prev_w = 256;
  VP.active_h = VP.prev_h = 192;
  hvc_latch = HVC_LATCHED;
  hctab = cycle2hc32;
  vc_max = vc_table[vdp_pal];
  v_counter = 192;
  h_counter = 0xFF;
  max_sprite_pixels = 256;
  sprite_key_update();
  fifo_width = &fifo_widths[0];
  update_bg_pattern_cache = update_bg_pattern_cache_m4;

  u8 b = config.borders;
  bool lr = b & BORDER_LEFT_RIGHT, tb = b & BORDER_TOP_BOTTOM;
  if (MD_VDP) {
    status = VDP_STATUS_FIFO_EMPTY | vdp_pal;
    VP.border_x = lr ? 14 : 0;
    VP.border_y = tb ? 24 * (vdp_pal + 1) : 0;
    render_bg = render_bg_m4;
    render_obj = render_obj_m4;
    parse_satb = parse_satb_m4;
  } else {
    status = 0;
    if (system_hw == HW_GAME_GEAR && !config.gg_extended_screen) {
      VP.border_x = lr ? 14 : -48;
      VP.border_y = tb ? 24 * (vdp_pal + 1) : -24;
    } else {
      VP.border_x = lr ? 14 : 0;
      VP.border_y = tb ? 24 * (vdp_pal + 1) : 0;
    }
    render_bg = render_bg_m0;
    render_obj = render_obj_tms;
    parse_satb = parse_satb_tms;
  }
  frame_view_changed();

  vdp_68k_data_w = vdp_68k_data_w_m4;
  vdp_68k_data_r = vdp_68k_data_r_m4;
  vdp_z80_data_r = vdp_z80_data_r_m4;
  switch (system_hw) {
    case HW_SG1000:
    case HW_SG1000_II: vdp_z80_data_w = vdp_z80_data_w_sg; break;
    case HW_MARK_III:
    case HW_MASTER_SYSTEM:
    case HW_MASTER_SYSTEM_II:
    case HW_GAME_GEAR_MS: vdp_z80_data_w = vdp_z80_data_w_ms; break;
    case HW_GAME_GEAR: vdp_z80_data_w = vdp_z80_data_w_gg; break;
    default: vdp_z80_data_w = vdp_z80_data_w_m4; break;
  }

  reg[10] = 0xFF;

  if (system_hw == HW_MASTER_SYSTEM || system_hw == HW_MASTER_SYSTEM_II) {
    if (!((config.bios_flags & CONFIG_BIOS_ENABLE) && (system_bios & BIOS_MS))) {
      vdp_reg_w(0, 0x36, 0);
      vdp_reg_w(1, 0x80, 0);
      for (int r = 2; r <= 6; r++) vdp_reg_w(r, 0xFF, 0);
      render_bg = render_bg_m4;
      render_obj = render_obj_m4;
      parse_satb = parse_satb_m4;
    }
  } else if (system_hw == HW_MEGA_DRIVE || system_hw == HW_MEGA_CD) {
    if ((config.bios_flags & CONFIG_BIOS_ENABLE) && !(system_bios & BIOS_MD_TMSS)) {
      vdp_reg_w(0, 0x04, 0);
      vdp_reg_w(1, 0x04, 0);
      vdp_reg_w(12, 0x81, 0);
      vdp_reg_w(15, 0x02, 0);
    }
  }

  for (int i = 0; i < 0x20; i++) color_update_m4(i, 0);
  color_update_m4(0x40, 0);
}

// ---------------------------------------------------------------------------
// Register writes

static void select_m5_renderers(void) {
  line_replays_drop();
  if (reg[11] & VDP_R11_VSCROLL_CELLS)
    render_bg = im2_flag ? render_bg_m5_im2_vs : render_bg_m5_vs;
  else
    render_bg = im2_flag ? render_bg_m5_im2 : render_bg_m5;
}

static void select_m5_sprites(void) {
  line_replays_drop();
  if (reg[12] & VDP_R12_SHADOW)
    render_obj = im2_flag ? render_obj_m5_im2_ste : render_obj_m5_ste;
  else
    render_obj = im2_flag ? render_obj_m5_im2 : render_obj_m5;
}

static void mode_switch(u32 d, u32 cycles) {
  line_replays_drop();
  u32 n;
  if (d & 4) {
    parse_satb = parse_satb_m5;
    update_bg_pattern_cache = update_bg_pattern_cache_m5;
    select_m5_renderers();
    select_m5_sprites();
    palette_m5_all();
    vdp_68k_data_w = vdp_68k_data_w_m5;
    vdp_z80_data_w = vdp_z80_data_w_m5;
    vdp_68k_data_r = vdp_68k_data_r_m5;
    vdp_z80_data_r = vdp_z80_data_r_m5;
    hvc_latch = 0;
    if (reg[0] & VDP_R0_HVC_LATCH) hvc_latch = vdp_hvc_r(cycles) | HVC_LATCHED;
    n = 2048;
  } else {
    parse_satb = parse_satb_m4;
    update_bg_pattern_cache = update_bg_pattern_cache_m4;
    render_bg = render_bg_m4;
    render_obj = render_obj_m4;
    palette_m4_all();
    vdp_68k_data_w = vdp_68k_data_w_m4;
    vdp_z80_data_w = vdp_z80_data_w_m4;
    vdp_68k_data_r = vdp_68k_data_r_m4;
    vdp_z80_data_r = vdp_z80_data_r_m4;
    hvc_latch = vdp_hvc_r(cycles) | HVC_LATCHED;
    n = 512;
  }
  bg_list_index = n;
  if (!do_not_invalidate_tile_cache) patterns_listed_all(n);
  vram_changed_all(); // the pattern cache decoded again in the other form
  VP.change_flags |= VIEW_MODE;
  vc_max = vc_table[((d >> 2) & 3) * 2 + vdp_pal];
}

static void reg_write(unsigned int r, unsigned int d, unsigned int cycles) {
  r &= 0x1F;
  d &= 0xFF;
  if (!(reg[1] & VDP_R1_MODE5) && r > 10) return;

  switch (r) {
    case 0: {
      u32 c = d ^ reg[0];
      reg[0] = d;
      if (c & hint_pending) {
        if (reg[1] & vint_pending)
          set_irq_line(6);
        else if (d & 0x10)
          set_irq_line_delay(4);
        else
          set_irq_line(0);
      }
      if (c & 0x04) {
        if (!MD_VDP) return;
        if (reg[1] & VDP_R1_MODE5)
          palette_m5_all();
        else
          palette_m4_all();
      }
      if ((c & 0x02) && MD_VDP && (reg[1] & VDP_R1_MODE5)) hvc_latch = (d & 2) ? (vdp_hvc_r(cycles) | HVC_LATCHED) : 0;
      return;
    }

    case 1: {
      u32 c = d ^ reg[1];
      reg[1] = d;
      if ((c & 0x80) && system_hw == HW_SG1000) {
        memcpy(&vram[0x4000], &vram[0], 0x4000);
        for (u32 i = 0; i < 0x4000; i += 2) {
          u32 j = (d & 0x80) ? (((i << 6) & 0x1000) | ((i >> 1) & 0x0FC0) | (i & 0x203F))
                             : (((i >> 6) & 0x0040) | ((i << 1) & 0x1F80) | (i & 0x203F));
          vram[j] = vram[0x4000 + i];
          vram[j + 1] = vram[0x4001 + i];
        }
        vram_changed_all();
      }
      if ((c & 0x40) && v_counter < VP.active_h) {
        s32 t = (s32)(cycles - mcycles_vdp);
        if (t <= VDP_LINE_REDRAW_MCLK) {
          if ((d & 0x40) && t >= VDP_LATE_DISPLAY_MCLK) max_sprite_pixels = 128;
          sprite_key_update();
          render_line(v_counter);
          max_sprite_pixels = (reg[12] & VDP_R12_H40) ? 320 : 256;
          sprite_key_update();
        } else if (MD_VDP) {
          s32 p =
              (reg[12] & VDP_R12_H40) ? ((t - VDP_LINE_REDRAW_MCLK) >> 3) + 16 : ((t - VDP_LINE_REDRAW_MCLK) / 10) + 16;
          if (p < VP.active_w) {
            if (d & 0x40) {
              render_line(v_counter);
              blank_line(v_counter, 0, p);
            } else {
              blank_line(v_counter, p, VP.active_w - p);
            }
          }
        }
      }
      if (c & vint_pending) {
        if (d & 0x20)
          set_irq_line_delay(6);
        else if (hint_pending & reg[0])
          set_irq_line(4);
        else
          set_irq_line(0);
      }
      if (!MD_VDP) {
        if (c & 4) reg[1] &= ~4;
        return;
      }
      if ((c & 0x08) && (d & 4)) {
        VP.change_flags |= VIEW_MODE;
        vc_max = vc_table[((d >> 2) & 3) * 2 + vdp_pal];
      }
      if (c & 4) mode_switch(d, cycles);
      return;
    }

    case 2:
    case 3:
    case 4:
      reg[r] = d;
      if (r == 2)
        ntab = (d << 10) & 0xE000;
      else if (r == 3)
        ntwb = (d << 10) & ((reg[12] & VDP_R12_H40) ? 0xF000 : 0xF800);
      else
        ntbb = (d << 13) & 0xE000;
      redraw_rule(cycles);
      return;

    case 5:
      reg[5] = d;
      satb = (d << 9) & sat_base_mask;
      return;

    case 7:
      reg[7] = d;
      if ((d & 0x3F) == border) return;
      border = d & 0x3F;
      if (reg[1] & VDP_R1_MODE5)
        color_update_m5(0, cram[border]);
      else
        color_update_m4(0x40, cram[(d & 0x0F) | 0x10]);
      if (v_counter < VP.active_h && cycles <= mcycles_vdp + VDP_LINE_REDRAW_MCLK) remap_line(v_counter);
      return;

    case 8:
      early_line(MD_VDP ? cycles : cycles + 15);
      reg[8] = d;
      return;

    case 11:
      reg[11] = d;
      hscroll_mask = hscroll_mask_table[d & 3];
      select_m5_renderers();
      return;

    case 12: {
      u32 c = d ^ reg[12];
      reg[12] = d;
      if (c & 0x08) {
        palette_m5_all();
        select_m5_sprites();
      }
      if (c & 0x06) VP.change_flags |= VIEW_MODE;
      if (c & 0x01) {
        if (fifo_slots) vdp_fifo_update(cycles);
        u32 h40 = d & 1;
        ntwb = (reg[3] << 10) & (h40 ? 0xF000 : 0xF800);
        sat_base_mask = h40 ? 0xFC00 : 0xFE00;
        sat_addr_mask = h40 ? 0x3FF : 0x1FF;
        satb = (reg[5] << 9) & sat_base_mask;
        hctab = h40 ? cycle2hc40 : cycle2hc32;
        window_clip(reg[17], h40);
        max_sprite_pixels = h40 ? 320 : 256;
        fifo_width = &fifo_widths[h40];
        s32 w = max_sprite_pixels;
        if (v_counter >= VP.active_h) {
          VP.active_w = w;
          frame_view_changed();
        } else if (v_counter < 2) {
          VP.active_w = w;
          frame_view_changed();
          sprite_key_update();
          render_line(0);
          if (v_counter == 1) render_line(1);
        } else {
          VP.change_flags |= VIEW_MODE;
        }
        sprite_key_update();
      }
      return;
    }

    case 13:
      reg[13] = d;
      hscb = (d << 10) & 0xFFFF;
      return;

    case 16:
      reg[16] = d;
      playfield_shift = shift_table[d & 3];
      playfield_col_mask = col_mask_table[d & 3];
      playfield_row_mask = row_mask_table[(d >> 4) & 3];
      return;

    case 17:
      reg[17] = d;
      window_clip(d, reg[12] & VDP_R12_H40);
      return;

    default: reg[r] = d; return;
  }
}

// The registers the Mode 5 planes' kept lines follow from (name tables,
// scroll mode and table, shadow/highlight, width, plane size, window): a
// write to another one, or of the value a register holds, leaves their
// set-up as it is.
static const u32 plane_setup_regs = 0x7381C;

// (a line drawn on the way sees the registers half written)
void vdp_reg_w(unsigned int r, unsigned int d, unsigned int cycles) {
  const bool changed = reg[r & 0x1F] != (d & 0xFF);
  const bool keyed = ((plane_setup_regs >> (r & 0x1F)) & 1 && changed) || speed.plain;
  if (changed) line_replays_drop();
  if (keyed) plane_setup_touch();
  reg_write(r, d, cycles);
  if (keyed) plane_setup_touch();
}

// ---------------------------------------------------------------------------
// The FIFO's words into VRAM, VSRAM and CRAM

// 128 KB addressing on the 64 KB of VRAM the console has: the VDP makes
// byte accesses at the word address A16-A1 laid out as a Mode 4 address
// (A1 selects the byte of the word, A10 goes to bit 1, A2-A9 stay, A11-A16
// go to bits 10-15), and only the data's low byte lands (its high byte at an
// odd address). The array index is that byte address as it stands.
static void vram128_w(u32 data) {
  u32 a = ((u32)addr_a16 << 16) | addr;
  if (a & 1) data >>= 8;
  u32 b = ((a >> 1) & 1) | ((a >> 9) & 2) | (a & 0x3FC) | ((a >> 1) & 0xFC00);
  if (in_sat(b & 0xFFFE)) {
    sat[b & sat_addr_mask] = data & 0xFF;
    sat_touch(b & sat_addr_mask);
  }
  if (vram[b] != (u8)data) {
    vram[b] = data & 0xFF;
    mark_dirty(b);
  }
}

// The rarer targets of a FIFO word: 128 KB VRAM, VSRAM, CRAM and the
// undefined codes; addr stepped after.
static __attribute__((noinline)) void bus_w_other(u32 data) {
  switch (code & VDP_CODE_WRITE_MASK) {
    case VDP_CODE_VRAM_W: vram128_w(data); break;
    case VDP_CODE_VSRAM_W:
      vsram[(addr & 0x7E) >> 1] = data;
      plane_setup_touch();
      if ((reg[11] & VDP_R11_VSCROLL_CELLS) && active_line_now(m68k.cycle_count)) render_line(v_counter);
      break;
    case VDP_CODE_CRAM_W: {
      u32 c = cram_color(data);
      u32 i = (addr >> 1) & 0x3F;
      if (cram[i] != c) {
        cram[i] = c;
        if (i & 0x0F) color_update_m5(i, c);
        if (border == i) color_update_m5(0, c);
        if (active_line_now(m68k.cycle_count)) remap_line(v_counter);
      }
      break;
    }
    default: m68k.cycle_count += 2; break;
  }
  addr += reg[15];
}

// A word into 64 KB VRAM at byte address a (odd: its bytes swapped), the
// sprite table's copy kept with it; the table's place passed in.
static inline void vram_word_w(u32 a, u32 data, u32 sat_base, u32 base_mask, u32 addr_mask) {
  u32 w = a & 0xFFFE;
  if (a & 1) data = ((data >> 8) | (data << 8)) & 0xFFFF;
  if ((w & base_mask) == sat_base) {
    SAT_W(w & addr_mask) = data;
    sat_touch(w & addr_mask);
  }
  if (VRAM_W(w) != data) {
    VRAM_W(w) = data;
    mark_dirty(w);
  }
}

static inline bool code_is_vram64(void) {
  return (code & VDP_CODE_WRITE_MASK) == VDP_CODE_VRAM_W && !(reg[1] & VDP_R1_VRAM128);
}

// A 16-bit word into the FIFO; the common 64 KB VRAM write done in line and
// addr stepped (true), or the word left for bus_w_other (false).
static inline bool bus_w_vram(u32 data) {
  fifo[fifo_idx] = data;
  fifo_idx = (fifo_idx + 1) & 3;
  if (!code_is_vram64()) return false;
  vram_word_w(addr, data, satb, sat_base_mask, sat_addr_mask);
  addr += reg[15];
  return true;
}

static inline void bus_w(u32 data) {
  data &= 0xFFFF;
  if (!bus_w_vram(data)) bus_w_other(data);
}

// ---------------------------------------------------------------------------
// DMA

static void dma_start(u32 cycles, bool from_z80) {
  switch (reg[23] >> 6) {
    case 2:
      dma_type = 2;
      dmafill = 1;
      status |= VDP_STATUS_DMA;
      dma_endCycles = 0xFFFFFFFF;
      return;
    case 3:
      dma_type = 3;
      dma_length = fill_length();
      dma_src = (reg[22] << 8) | reg[21];
      vdp_dma_update(cycles);
      return;
    default:
      if (from_z80) return;
      dma_type = ((code & 6) == 0) ? 1 : 0;
      dma_length = fill_length();
      dma_src = (reg[22] << 8) | reg[21];
      if (system_hw == HW_MEGA_CD) {
        if ((u32)(reg[23] & 0x70) == (u32)((scd_cart_area_bank() >> 1) + 0x10)) {
          dma_length--;
          addr += reg[15];
        }
      } else if (svp && !(reg[23] & 0x60)) {
        dma_length--;
        addr += reg[15];
      }
      vdp_dma_update(cycles);
      return;
  }
}

void vdp_dma_update(unsigned int cycles) {
  u32 rate, left;
  if (status & VDP_STATUS_VBLANK) {
    left = (lines_per_frame - VP.active_h - 1) * MCLK_PER_LINE - cycles;
    rate = dma_timing[2 + (reg[12] & VDP_R12_H40)];
  } else {
    left = mcycles_vdp + MCLK_PER_LINE - cycles;
    rate = dma_timing[((reg[1] & VDP_R1_DISPLAY_ON) ? 0 : 2) + (reg[12] & VDP_R12_H40)];
  }
  // A time past the end of the line (or of blanking) leaves nothing this time.
  if ((s32)left < 0) left = 0;
  if (dma_type & 1) rate >>= 1;

  u32 budget = (rate * left) / MCLK_PER_LINE;
  u32 n, used;
  if (dma_length < budget) {
    n = dma_length;
    used = (dma_length * MCLK_PER_LINE) / rate;
  } else {
    n = budget;
    used = left;
  }

  if (dma_type < 2) {
    u32 end = cycles + used;
    if ((s32)(end - m68k.cycle_count) > 0) m68k.cycle_count = end;
  } else {
    status |= VDP_STATUS_DMA;
    dma_endCycles = cycles + used;
  }

  if (n > 0) {
    dma_length -= n;
    dma_func[reg[23] >> 4](n);
    if (dma_length == 0) {
      u32 src = (((reg[22] << 8) | reg[21]) + ((reg[20] << 8) | reg[19])) & 0xFFFF;
      reg[21] = src & 0xFF;
      reg[22] = src >> 8;
      reg[19] = reg[20] = 0;
      if (cached_write >= 0) {
        u32 w = cached_write;
        cached_write = -1;
        vdp_68k_ctrl_w(w);
      }
    }
  }
}

static inline u32 dma_src_addr(void) { return ((u32)dma_src << 1) | ((u32)(reg[23] & VDP_R23_SRC_HIGH) << 17); }
static inline u32 dma_next(u32 s) { return ((s + 2) & 0x1FFFF) | ((u32)(reg[23] & VDP_R23_SRC_HIGH) << 17); }

// DMA of n words into 64 KB VRAM from memory that reads without a handler,
// from source address s: the port's state held in locals over the run, as
// no store to VRAM changes it. Returns the source address after the run.
template <class Read> static inline u32 dma_vram64_run(u32 s, u32 n, Read read) {
  const u32 inc = reg[15], high = (u32)(reg[23] & VDP_R23_SRC_HIGH) << 17;
  const u32 base = satb, base_mask = sat_base_mask, addr_mask = sat_addr_mask;
  u32 a = addr, i = fifo_idx;
  do {
    u32 w = read(s);
    fifo[i] = w;
    i = (i + 1) & 3;
    vram_word_w(a, w, base, base_mask, addr_mask);
    a = (a + inc) & 0xFFFF;
    s = ((s + 2) & 0x1FFFF) | high;
  } while (--n);
  addr = a;
  fifo_idx = i;
  return s;
}

static inline u32 slot_word(u32 s) {
  const m68k_map_slot &slot = m68k.bank_map[(s >> 16) & 0xFF];
  return slot.mem_base ? *(u16a *)(slot.mem_base + (s & 0xFFFE)) : 0xFFFF;
}

static void vdp_dma_68k_ext(unsigned int length) {
  u32 s = dma_src_addr();
  // both banks of the 128 KB source window read as memory
  const m68k_map_slot *window = &m68k.bank_map[(s >> 16) & 0xFE];
  if (code_is_vram64() && !window[0].read_word && !window[1].read_word) {
    dma_src = dma_vram64_run(s, length, slot_word) >> 1;
    return;
  }
  do {
    const m68k_map_slot &slot = m68k.bank_map[(s >> 16) & 0xFF];
    u32 w = slot.read_word ? slot.read_word(s) : slot.mem_base ? *(u16a *)(slot.mem_base + (s & 0xFFFE)) : 0xFFFF;
    bus_w(w & 0xFFFF);
    s = dma_next(s);
  } while (--length);
  dma_src = s >> 1;
}

static inline u32 work_ram_word(u32 s) { return *(u16a *)&work_ram[s & 0xFFFE]; }

static void vdp_dma_68k_ram(unsigned int length) {
  u32 s = dma_src_addr();
  if (code_is_vram64()) {
    dma_src = dma_vram64_run(s, length, work_ram_word) >> 1;
    return;
  }
  do {
    bus_w(*(u16a *)&work_ram[s & 0xFFFE]);
    s = dma_next(s);
  } while (--length);
  dma_src = s >> 1;
}

static void vdp_dma_68k_io(unsigned int length) {
  u32 s = dma_src_addr();
  do {
    u32 w;
    if (s < 0xA10000) {
      w = (zstate == ZSTATE_BUS_GRANTED) ? 0xFFFF : *(u16a *)&work_ram[s & 0xFFFE];
    } else if (s < 0xA10020) {
      u32 v = io_68k_read((s >> 1) & 0x0F) & 0xFF;
      w = (v << 8) | v;
    } else {
      w = *(u16a *)&work_ram[s & 0xFFFE];
    }
    bus_w(w);
    s = dma_next(s);
  } while (--length);
  dma_src = s >> 1;
}

// A fill's n bytes from a (a + n at most 0x10000, none in the sprite
// table's window) stepped by one: stored at once, each pattern they reach
// listed and marked once, each block's clock set once.
static void fill_run(u32 a, u32 n, u8 f) {
  memset(&vram[a], f, n);
  const u32 e = a + n - 1;
  for (u32 p = a >> 5; p <= e >> 5; p++) {
    const u32 lo = p << 5 > a ? 0 : (a >> 2) & 7, hi = (p << 5) + 31 < e ? 7 : (e >> 2) & 7;
    if (!bg_name_dirty[p] && bg_list_index < 0x800) bg_name_list[bg_list_index++] = p;
    bg_name_dirty[p] |= (u8)((2u << hi) - (1u << lo));
  }
  for (u32 b = a >> 8; b <= e >> 8; b++) vram_block_clock[b] = vram_clock;
  vram_last_write = vram_clock;
}

// Whether the n bytes from a (no wrap) reach the sprite table's window.
static inline bool run_in_sat(u32 a, u32 n) {
  return (a & sat_base_mask) <= satb && ((a + n - 1) & sat_base_mask) >= satb;
}

static void vdp_dma_fill(unsigned int length) {
  switch (code & VDP_CODE_WRITE_MASK) {
    case VDP_CODE_VRAM_W: {
      u8 f = fifo[(fifo_idx + 3) & 3] >> 8;
      // stepped by one: runs up to the end of VRAM set at once
      while (reg[15] == 1 && !speed.plain) {
        const u32 n = length < 0x10000u - addr ? length : 0x10000u - addr;
        if (run_in_sat(addr, n)) break;
        fill_run(addr, n, f);
        addr += n;
        if (!(length -= n)) return;
      }
      do {
        if (in_sat(addr)) {
          sat[addr & sat_addr_mask] = f;
          sat_touch(addr & sat_addr_mask);
        }
        vram[addr] = f;
        mark_dirty(addr);
        addr += reg[15];
      } while (--length);
      return;
    }
    case VDP_CODE_CRAM_W: {
      u32 c = cram_color(fifo[fifo_idx]);
      do {
        cram_store_m5(addr, c);
        addr += reg[15];
      } while (--length);
      return;
    }
    case VDP_CODE_VSRAM_W: {
      u16 f = fifo[fifo_idx];
      do {
        vsram[(addr & 0x7E) >> 1] = f;
        plane_setup_touch();
        addr += reg[15];
      } while (--length);
      return;
    }
    default: addr += length * reg[15]; return;
  }
}

static void vdp_dma_copy(unsigned int length) {
  if (!(code & 0x10)) return;
  do {
    u8 b = vram[dma_src];
    if (in_sat(addr)) {
      sat[addr & sat_addr_mask] = b;
      sat_touch(addr & sat_addr_mask);
    }
    vram[addr] = b;
    mark_dirty(addr);
    addr += reg[15];
    dma_src++;
  } while (--length);
}

// ---------------------------------------------------------------------------
// FIFO

static inline u32 fifo_slot_time(s32 i) {
  const fifo_width_table &w = *fifo_width;
  if (i < 0) i = 0;
  if (i > (s32)w.last) i = w.last;
  return w.timing[i];
}

// The entries drained by a time, and the time the next one drains.
static inline __attribute__((always_inline)) void fifo_update(u32 cycles) {
  s32 per_line = dma_timing[reg[12] & VDP_R12_H40];
  u32 next = v_counter + 1u;
  if (next >= lines_per_frame) next %= lines_per_frame;
  s32 base = (s32)next * per_line;
  s32 i = (s32)fifo_slots_passed(cycles - mcycles_vdp);
  s32 now = base + i;
  s32 done = (s32)((u32)(now - fifo_slots) >> fifo_byte_access);
  if (done > 0) {
    fifo_write_cnt -= done;
    status &= ~VDP_STATUS_FIFO_FULL;
    if (fifo_write_cnt <= 0) {
      fifo_write_cnt = 0;
      fifo_slots = now;
      status |= VDP_STATUS_FIFO_EMPTY;
      fifo_cycles = mcycles_vdp + fifo_slot_time(fifo_byte_access + i);
      return;
    }
    fifo_slots += done << fifo_byte_access;
  }
  fifo_cycles = mcycles_vdp + fifo_slot_time(fifo_byte_access + fifo_slots - base);
}

void vdp_fifo_update(unsigned int cycles) { fifo_update(cycles); }

// (apart on x86-64: a write in the blanking, where the FIFO is not
// followed, then saves no registers; on a 32-bit MIPS CPU the call costs
// the writes during the display more than that saves)
#if defined(__x86_64__)
static __attribute__((noinline)) void fifo_account_active(void) {
#else
static inline __attribute__((always_inline)) void fifo_account_active(void) {
#endif
  fifo_update(m68k.cycle_count);
  status &= ~VDP_STATUS_FIFO_EMPTY;
  if (fifo_write_cnt < 4) {
    if (++fifo_write_cnt == 4) status |= VDP_STATUS_FIFO_FULL;
  } else {
    fifo_slots += fifo_byte_access + 1;
    // Wait for the oldest entry; never move the processor's time backwards.
    if ((s32)(fifo_cycles - m68k.cycle_count) > 0) m68k.cycle_count = fifo_cycles;
  }
}

static inline __attribute__((always_inline)) void fifo_account(void) {
  if ((status & VDP_STATUS_VBLANK) || !(reg[1] & VDP_R1_DISPLAY_ON)) return;
  fifo_account_active();
}

// ---------------------------------------------------------------------------
// Control ports

static inline void fifo_width_from_code(void) { fifo_byte_access = ((code & 0x0F) < 3) ? 1 : 0; }

// Out of line, so that the port's plain writes keep no frame.
static __attribute__((noinline)) void ctrl_reg_w(u32 data) {
  fifo_width_from_code();
  vdp_reg_w((data >> 8) & 0x1F, data & 0xFF, m68k.cycle_count);
}

// Registers 6, 9, 10, 14, 15 and 19 to 23: in Mode 5 reg_write stores
// them and nothing else, and none is one the planes' kept lines follow.
static const u32 store_only_regs = 0xF8C640;
static_assert(!(store_only_regs & plane_setup_regs), "a kept lines' register");

static __attribute__((noinline)) void ctrl_dma_start(void) {
  dma_start(m68k.cycle_count, false);
  fifo_width_from_code();
}

void vdp_68k_ctrl_w(unsigned int data) {
  data &= 0xFFFF;
  if (!pending) {
    if (dma_length && dma_type < 2) {
      cached_write = data;
      return;
    }
    // The port's own state is complete before a register write, which may
    // run the next instruction inside itself (a delayed interrupt).
    code = (code & 0x3C) | ((data >> 14) & 3);
    addr = addr_latch | (data & 0x3FFF);
    if ((data & 0xC000) == 0x8000) {
      // a register a Mode 5 write only stores (auto-increment, line
      // counter, DMA length and source): no call
      const u32 r = (data >> 8) & 0x1F;
      if (((store_only_regs >> r) & 1) && (reg[1] & VDP_R1_MODE5) && !speed.plain) {
        reg[r] = data;
        return fifo_width_from_code();
      }
      return ctrl_reg_w(data);
    }
    pending = reg[1] & VDP_R1_MODE5;
  } else {
    pending = 0;
    addr_latch = (data & 3) << 14;
    addr_a16 = (data >> 2) & 1;
    code = ((data >> 2) & 0x3C) | (code & 3);
    addr = addr_latch | (addr & 0x3FFF);
    if ((code & 0x20) && (reg[1] & VDP_R1_DMA_ON)) return ctrl_dma_start();
  }
  fifo_width_from_code();
}

void vdp_z80_ctrl_w(unsigned int data) {
  data &= 0xFF;
  switch (pending) {
    case 0:
      addr_latch = data;
      pending = 1;
      return;
    case 1:
      code = (code & 0x3C) | ((data >> 6) & 3);
      addr = (addr_latch | (addr & 0xC000) | ((data & 0x3F) << 8)) & 0xFFFF;
      if ((code & 3) == 2) {
        vdp_reg_w(data & 0x1F, addr_latch & 0xFF, Z80.cycle_count);
        pending = 0;
        return;
      }
      pending = (reg[1] & VDP_R1_MODE5) >> 1;
      if (!pending && !(code & 3)) {
        fifo[0] = vram[addr & 0x3FFF];
        addr += reg[15] + 1;
      }
      return;
    case 2:
      addr_latch = data;
      pending = 3;
      return;
    default: {
      pending = 0;
      u32 l = addr_latch;
      addr_a16 = (l >> 2) & 1;
      code = ((l >> 2) & 0x3C) | (code & 3);
      addr = ((l << 14) | (addr & 0x3FFF)) & 0xFFFF;
      if ((code & 0x20) && (reg[1] & VDP_R1_DMA_ON)) dma_start(Z80.cycle_count, true);
      return;
    }
  }
}

// Shared first/second byte handling of the 8-bit control ports; returns
// true once the second byte has set code and address.
static bool ctrl8_byte(u32 data, bool low_at_once) {
  if (!pending) {
    addr_latch = data;
    if (low_at_once) addr = (addr & 0x3F00) | data;
    pending = 1;
    return false;
  }
  pending = 0;
  code = (data >> 6) & 3;
  addr = ((data << 8) | (addr_latch & 0xFF)) & 0x3FFF;
  if (code == 0) {
    fifo[0] = vram[addr];
    addr = (addr + 1) & 0x3FFF;
  }
  return true;
}

void vdp_sms_ctrl_w(unsigned int data) {
  data &= 0xFF;
  if (!ctrl8_byte(data, true)) return;
  if (code == 2) {
    u32 m0 = (reg[1] & VDP_R1_MODE_BITS) | (reg[0] & VDP_R0_MODE_BITS);
    vdp_reg_w(data & 0x0F, addr_latch & 0xFF, Z80.cycle_count);
    u32 m1 = (reg[1] & VDP_R1_MODE_BITS) | (reg[0] & VDP_R0_MODE_BITS);
    if (m1 != m0) {
      if (system_hw > 0x20) {
        s32 h;
        if (m1 == 0x0E) {
          h = 240;
          vc_max = vc_table[6 + vdp_pal];
        } else if (m1 == 0x16) {
          h = 224;
          vc_max = vc_table[2 + vdp_pal];
        } else {
          h = 192;
          vc_max = vc_table[vdp_pal];
        }
        if (h != VP.active_h) VP.change_flags |= VIEW_MODE;
      }
      render_bg = render_bg_modes[m1 >> 1];
      if ((m0 ^ m1) & 4) {
        if (m1 & 4) {
          parse_satb = parse_satb_m4;
          render_obj = render_obj_m4;
          // every pattern decoded again (the TMS9918 modes dropped the
          // list), but in a state load, which lists what it changes
          bg_list_index = 512;
          if (!do_not_invalidate_tile_cache) patterns_listed_all(512);
          vram_changed_all();
        } else {
          parse_satb = parse_satb_tms;
          render_obj = render_obj_tms;
          bg_list_index = 0;
        }
        palette_m4_all();
      }
    }
  }
}

void vdp_tms_ctrl_w(unsigned int data) {
  data &= 0xFF;
  if (!ctrl8_byte(data, false)) return;
  if (code >= 2) {
    u32 r = data & 7;
    vdp_reg_w(r, addr_latch & 0xFF, Z80.cycle_count);
    if (r < 2) render_bg = render_bg_modes[((reg[1] >> 3) & 3) * 4 + ((reg[0] >> 1) & 1)];
  }
}

// ---------------------------------------------------------------------------
// Data ports

static inline u32 m4_word_addr(u32 a) { return ((a << 1) & 0x3FC) | ((a & 0x200) >> 8) | (a & 0x3C00); }

void vdp_68k_data_w_m4(unsigned int data) {
  pending = 0;
  fifo_account();
  if (code & 2) {
    cram_store_m4(addr & 0x1F, ((data & 0xE00) >> 3) | (data & 0x3F));
  } else {
    u32 a = m4_word_addr(addr);
    data &= 0xFFFF;
    if (addr & 1) data = ((data >> 8) | (data << 8)) & 0xFFFF;
    if (VRAM_W(a) != data) {
      VRAM_W(a) = data;
      mark_dirty(a);
    }
  }
  addr += reg[15] + 1;
}

// A fill's data word written: the fill runs.
static __attribute__((noinline)) void dma_fill_start(void) {
  dmafill = 0;
  dma_length = fill_length();
  vdp_dma_update(m68k.cycle_count);
}

static __attribute__((noinline)) void data_w_m5_other(u32 data) {
  bus_w_other(data);
  if (dmafill) dma_fill_start();
}

// The plain VRAM write ends in jumps only, so that it keeps no frame.
void vdp_68k_data_w_m5(unsigned int data) {
  pending = 0;
  fifo_account();
  data &= 0xFFFF;
  if (!bus_w_vram(data)) return data_w_m5_other(data);
  if (dmafill) return dma_fill_start();
}

unsigned int vdp_68k_data_r_m4(void) {
  pending = 0;
  u32 d = VRAM_W(m4_word_addr(addr));
  addr += reg[15] + 1;
  return d;
}

unsigned int vdp_68k_data_r_m5(void) {
  u32 d = 0;
  pending = 0;
  switch (code & VDP_CODE_READ_MASK) {
    case VDP_CODE_VRAM_R: d = VRAM_W(addr & 0xFFFE); break;
    case VDP_CODE_VSRAM_R: {
      u32 o = addr & 0x7E;
      if (o >= 0x50) o = 0;
      d = (vsram[o >> 1] & 0x7FF) | (fifo[fifo_idx] & 0xF800);
      break;
    }
    case VDP_CODE_CRAM_R: d = cram_expand(cram[(addr & 0x7E) >> 1]) | (fifo[fifo_idx] & 0xF111); break;
    case VDP_CODE_VRAM8_R: d = (fifo[fifo_idx] & 0xFF00) | vram[addr]; break;
    default: break;
  }
  addr += reg[15];
  return d;
}

void vdp_z80_data_w_m5(unsigned int data) {
  data &= 0xFF;
  pending = 0;
  fifo[fifo_idx] = data << 8;
  fifo_idx = (fifo_idx + 1) & 3;
  switch (code & VDP_CODE_WRITE_MASK) {
    case VDP_CODE_CRAM_W: {
      u32 i = (addr & 0x7E) >> 1;
      u32 old = cram[i], c;
      if (addr & 1)
        c = ((data & 0x0E) << 5) | (old & 0x3F);
      else
        c = ((data >> 1) & 7) | ((data & 0xE0) >> 2) | (old & 0x1C0);
      cram_store_m5(addr, c);
      break;
    }
    case VDP_CODE_VSRAM_W:
      ((u8 *)vsram)[addr & 0x7F] = data;
      plane_setup_touch();
      break;
    case VDP_CODE_VRAM_W:
      if (in_sat(addr)) {
        sat[addr & sat_addr_mask] = data;
        sat_touch(addr & sat_addr_mask);
      }
      if (vram[addr] != data) {
        vram[addr] = data;
        mark_dirty(addr);
      }
      break;
    default: break;
  }
  addr += reg[15];
  if (dmafill) {
    dmafill = 0;
    dma_length = fill_length();
    vdp_dma_update(Z80.cycle_count);
  }
}

unsigned int vdp_z80_data_r_m5(void) {
  u32 d = 0;
  pending = 0;
  switch (code & VDP_CODE_READ_MASK) {
    case VDP_CODE_VRAM_R: d = vram[addr]; break;
    case VDP_CODE_VSRAM_R: d = ((u8 *)vsram)[addr & 0x7F]; break;
    case VDP_CODE_CRAM_R: {
      u32 w = cram_expand(cram[(addr & 0x7E) >> 1]);
      d = (addr & 1) ? (w >> 8) : (w & 0xFF);
      break;
    }
    default: break;
  }
  addr += reg[15];
  return d;
}

static inline void vram_w8(u32 a, u32 data) {
  a &= 0x3FFF;
  if (vram[a] != data) {
    vram[a] = data;
    mark_dirty(a);
  }
}

void vdp_z80_data_w_m4(unsigned int data) {
  data &= 0xFF;
  pending = 0;
  if (code & 2)
    cram_store_m4(addr & 0x1F, data);
  else
    vram_w8(addr, data);
  addr += reg[15] + 1;
}

unsigned int vdp_z80_data_r_m4(void) {
  pending = 0;
  u32 d = fifo[0];
  fifo[0] = vram[addr & 0x3FFF];
  addr += reg[15] + 1;
  return d;
}

void vdp_z80_data_w_ms(unsigned int data) {
  data &= 0xFF;
  pending = 0;
  if (code < 3) {
    early_line(Z80.cycle_count);
    vram_w8(addr, data);
  } else {
    cram_store_m4(addr & 0x1F, data);
  }
  fifo[0] = data;
  addr++;
}

void vdp_z80_data_w_gg(unsigned int data) {
  data &= 0xFF;
  pending = 0;
  if (code < 3) {
    early_line(Z80.cycle_count);
    vram_w8(addr, data);
    fifo[0] = data;
  } else if (!(addr & 1)) {
    cached_write = data;
    fifo[0] = data;
  } else {
    // The latch holds one byte; a lone odd write pairs with whatever it holds.
    u32 v = (data << 8) | (cached_write & 0xFF);
    cram_store_m4((addr >> 1) & 0x1F, v);
    fifo[0] = v;
  }
  addr++;
}

void vdp_z80_data_w_sg(unsigned int data) {
  pending = 0;
  vram[addr & 0x3FFF] = data & 0xFF;
  vram_written(addr & 0x3FFF);
  addr++;
}

// ---------------------------------------------------------------------------
// Status, HV counter, interrupt acknowledge

// The clock within its line: a time on the current line (which starts at a
// whole number of lines) without the division.
static inline u32 line_clock(u32 cycles) {
  const u32 off = cycles - mcycles_vdp;
  return off < MCLK_PER_LINE ? off : cycles % MCLK_PER_LINE;
}

// The HBlank flag follows the H counter: set from 0xB3 (H40) or 0x93 (H32),
// past the last position before the counter jumps, and clear again from 0x06
// (H40) or 0x05 (H32), a few positions after it wrapped to 0. It is clear
// where the line starts (where the V counter steps).
static inline bool hblank_at(u32 clock) {
  u32 h = hctab[clock];
  return (reg[12] & VDP_R12_H40) ? (h >= 0xB3 || h < 0x06) : (h >= 0x93 || h < 0x05);
}
static inline bool hblank_flag(u32 cycles) { return hblank_at(line_clock(cycles)); }

u32 vdp_vint_mclk(void) { return (reg[12] & VDP_R12_H40) ? VINT_MCLK_H40 : VINT_MCLK_H32; }

// The frame interrupt flag stands from its own moment on the first blanking
// line, a little before the interrupt is raised (which sets it in `status`,
// where the acknowledge clears it).
static inline bool vint_flag_early(u32 t) {
  if (v_counter != VP.active_h || Z80.irq_line == 1) return false;
  return t >= mcycles_vdp + ((reg[12] & VDP_R12_H40) ? VINT_FLAG_MCLK_H40 : VINT_FLAG_MCLK_H32);
}

// Status word at time t, as the 68000 side reads it.
static inline __attribute__((always_inline)) u32 status_68k_at(u32 t) {
  if (fifo_write_cnt) vdp_fifo_update(t);
  u32 s = status;
  if ((s & VDP_STATUS_DMA) && !dma_length && t >= dma_endCycles) s &= ~VDP_STATUS_DMA;
  status = s & 0xFF9F;
  pending = 0;
  if (!(reg[1] & VDP_R1_DISPLAY_ON)) s |= VDP_STATUS_VBLANK;
  if (vint_flag_early(t)) s |= VDP_STATUS_VINT;
  if (hblank_flag(t)) s |= VDP_STATUS_HBLANK;
  return s;
}

unsigned int vdp_68k_status_at(unsigned int t) { return status_68k_at(t); }

// The word a 68000 word read of the status port gives at time t: the bus's
// undriven bits come from the word after the read (next).
static inline __attribute__((always_inline)) u32 status_word_at(u32 t, u32 next) {
  return (status_68k_at(t) & 0x3FF) | (next & 0xFC00);
}
u32 vdp_68k_status_word(u32 t, u32 next) { return status_word_at(t, next); }

unsigned int vdp_68k_ctrl_r(unsigned int cycles) { return vdp_68k_status_at(cycles + m68k_cycles()); }

unsigned int vdp_68k_status_r(void) { return vdp_68k_status_at(m68k_read_time()); }

unsigned int vdp_z80_ctrl_r(unsigned int cycles) {
  if ((status & VDP_STATUS_DMA) && !dma_length && cycles >= dma_endCycles) status &= ~VDP_STATUS_DMA;
  if (cycles - mcycles_vdp >= MCLK_PER_LINE) {
    if (v_counter == VP.active_h) {
      status |= VDP_STATUS_VINT;
      v_counter++;
    } else {
      early_line(cycles);
    }
  }
  u32 s = status;
  status = s & 0xFF1F;
  pending = 0;
  u32 r = s;
  if (MD_VDP) {
    if (!(reg[1] & VDP_R1_DISPLAY_ON)) r |= VDP_STATUS_VBLANK;
    // (by the division: the line's start kept for it would cost the 8-bit
    // consoles' reads a saved register)
    if (hblank_at(cycles % MCLK_PER_LINE)) r |= VDP_STATUS_HBLANK;
  } else if (reg[0] & VDP_R0_MODE4) {
    r |= 0x1F;
  }
  if ((r & VDP_STATUS_COLLISION) && v_counter == (spr_col >> 8)) {
    bool hide;
    if (MD_VDP) {
      hide = (cycles % MCLK_PER_LINE) < 105;
    } else {
      u32 h = hctab[(cycles + 545) % MCLK_PER_LINE];
      hide = h < (u32)(spr_col & 0xFF) || h >= 0xF4;
    }
    if (hide) {
      r &= ~VDP_STATUS_COLLISION;
      status |= VDP_STATUS_COLLISION;
    }
  }
  vint_pending = 0;
  hint_pending = 0;
  Z80.irq_line = 0;
  return r;
}

// A status read at `cycles` on the 8-bit VDPs that changes nothing: no
// flag or latch for it to clear, no interrupt line for it to drop, and
// within the current line (one past it raises the frame flag or draws the
// next line). Then every read up to the line's end gives the same byte.
bool vdp_z80_ctrl_steady(unsigned int cycles, u8 *value, u32 *until) {
  if (MD_VDP || (status & (VDP_STATUS_DMA | 0xE0)) || pending || vint_pending || hint_pending || Z80.irq_line)
    return false;
  if (cycles - mcycles_vdp >= MCLK_PER_LINE) return false;
  u32 r = status;
  if (reg[0] & VDP_R0_MODE4) r |= 0x1F;
  *value = (u8)r;
  *until = mcycles_vdp + MCLK_PER_LINE;
  return true;
}

// The line counter read at `cycles` (the latch holds only the H counter
// here): the same up to the line's end.
bool vdp_v_counter_steady(unsigned int cycles, u8 *value, u32 *until) {
  if (MD_VDP || (hvc_latch && (reg[1] & VDP_R1_MODE5)) || cycles - mcycles_vdp >= MCLK_PER_LINE) return false;
  *value = (u8)(vdp_hvc_r(cycles) >> 8);
  *until = mcycles_vdp + MCLK_PER_LINE;
  return true;
}

unsigned int vdp_hvc_r(unsigned int cycles) {
  u32 h;
  if (hvc_latch) {
    if (reg[1] & VDP_R1_MODE5) return hvc_latch & 0xFFFF;
    h = hvc_latch & 0xFF;
  } else {
    h = hctab[line_clock(cycles)];
  }
  u32 v = (cycles - mcycles_vdp < MCLK_PER_LINE) ? v_counter : (v_counter + 1u) % lines_per_frame;
  if ((s32)v > (s32)vc_max) v -= lines_per_frame;
  if (interlaced) {
    v <<= im2_flag;
    v = (v & ~1u) | ((v >> 8) & 1);
  }
  return ((v << 8) & 0xFFFF) | h;
}

void vdp_test_w(unsigned int data) {}

static inline __attribute__((always_inline)) bool status_steady(u32 address, u32 bit, int *set) {
  if (bit != 3 || (address & 1) || (address & 0xFC) != 0x04) return false;
  if (m68k.bank_map[(address >> 16) & 0xFF].read_word != vdp_read_word) return false;
  // a sprite flag set reads set once, then clear
  if (fifo_write_cnt || (status & (VDP_STATUS_DMA | VDP_STATUS_COLLISION | VDP_STATUS_OVERFLOW))) return false;
  *set = (status & VDP_STATUS_VBLANK) || !(reg[1] & VDP_R1_DISPLAY_ON);
  return true;
}

bool vdp_status_steady(u32 address, u32 bit, int *set) { return status_steady(address, bit, set); }

// (status_word_at with what status_steady found: the FIFO empty, the DMA
// and sprite flags clear, so that the read clears no flag)
bool vdp_status_steady_word(u32 address, u32 bit, u32 want, u32 t, u32 next, u32 *word) {
  int set;
  if (!status_steady(address, bit, &set) || (u32)set != want) return false;
  u32 s = status;
  pending = 0;
  if (set) s |= VDP_STATUS_VBLANK;
  if (vint_flag_early(t)) s |= VDP_STATUS_VINT;
  if (hblank_flag(t)) s |= VDP_STATUS_HBLANK;
  *word = (s & 0x3FF) | (next & 0xFC00);
  return true;
}

// The acknowledge clears the pending bit of the interrupt the VDP drives:
// the frame one when pending and enabled, else the line one when pending and
// enabled. A request taken after its enable bit was dropped clears neither,
// so both stay pending for their next enable.
int vdp_68k_irq_ack(int int_level) {
  if (vint_pending & reg[1]) {
    vint_pending = 0;
    status &= ~VDP_STATUS_VINT;
    m68k_set_irq((hint_pending & reg[0]) ? 4 : 0);
  } else {
    hint_pending &= ~reg[0];
    m68k_set_irq(0);
  }
  return -1;
}

// ---------------------------------------------------------------------------
// Frame loop

void vdp_frame_start(void) {
  fifo_write_cnt = 0;
  fifo_slots = 0;
}

// Takes the interlace mode at frame start; true when interlacing itself
// turned on or off. A change between modes 1 and 2 changes the renderers only.
bool vdp_latch_interlace(void) {
  u8 il = (reg[12] >> 1) & 1;
  u8 im2 = (reg[12] & VDP_R12_INTERLACE) == VDP_R12_INTERLACE;
  if (il == interlaced && im2 == im2_flag) return false;
  bool changed = il != interlaced;
  interlaced = il;
  im2_flag = im2;
  if (changed) odd_frame = il;
  frame_view_changed();
  sprite_key_update();
  if (reg[1] & VDP_R1_MODE5) {
    select_m5_renderers();
    select_m5_sprites();
  }
  return changed;
}

void vdp_vblank_start(bool md_frame) {
  if (md_frame)
    status = (status & ~(VDP_STATUS_DMA | VDP_STATUS_ODD | VDP_STATUS_FIFO_FULL)) | VDP_STATUS_FIFO_EMPTY |
             VDP_STATUS_VBLANK;
  else
    status = (status & 0x00FF & ~(VDP_STATUS_DMA | VDP_STATUS_ODD)) | VDP_STATUS_VBLANK;
  if (interlaced) {
    odd_frame ^= 1;
    frame_view_changed();
    status |= odd_frame << 4;
  }
  if (dma_length) vdp_dma_update(0);
}

void vdp_vblank_end(unsigned int cycles) {
  status &= ~VDP_STATUS_VBLANK;
  if (dma_length) vdp_dma_update(cycles);
  if (reg[1] & VDP_R1_DISPLAY_ON) parse_satb(-1);
}

void vdp_dma_line(unsigned int cycles) {
  if (dma_length) vdp_dma_update(cycles);
}

bool vdp_line_counter_out(void) {
  if (h_counter) return false;
  hint_pending = VDP_HINT_PENDING;
  return true;
}

void vdp_line_counter_reload(void) { h_counter = reg[10]; }

void vdp_frame_interrupt_pending(void) {
  status |= VDP_STATUS_VINT;
  vint_pending = VDP_VINT_PENDING;
}

void vdp_latch_vscroll(void) { vscroll = reg[9]; }

// ---------------------------------------------------------------------------
// Save-state block

// Port, status and DMA fields stored after the register file, in order.
struct context_field {
  void *ptr;
  u32 size;
};
// clang-format off
static const context_field context_fields[] = {
    {&addr, 2},        {&addr_latch, 2},   {&code, 1},         {&pending, 1},    {&status, 2},
    {&dmafill, 4},     {&fifo_idx, 4},     {fifo, 8},          {&h_counter, 1},  {&hint_pending, 1},
    {&vint_pending, 1}, {&dma_length, 4},  {&dma_type, 1},     {&dma_src, 2},    {&cached_write, 4}};
// clang-format on

// clang-format off
static const context_field extra_fields[] = {{&v_counter, 2}, {&odd_frame, 1},     {&interlaced, 1},  {&im2_flag, 1},
                                             {&hvc_latch, 4}, {&dma_endCycles, 4}, {&fifo_cycles, 4}, {&border, 1},
                                             {&addr_a16, 1}};
// clang-format on
// Images written before address bit 16 was kept hold only the fields before it.
static const u32 extra_fields_before_a16 = 8;

int vdp_extra_save(u8 *p) {
  int pos = 0;
  for (const context_field &f : extra_fields) {
    state_copy_small(p + pos, f.ptr, f.size);
    pos += (int)f.size;
  }
  return pos;
}

void vdp_extra_load(const u8 *p, int len) {
  int need = 0, older = 0;
  for (u32 i = 0; i < sizeof(extra_fields) / sizeof(extra_fields[0]); i++) {
    need += extra_fields[i].size;
    if (i < extra_fields_before_a16) older += extra_fields[i].size;
  }
  if (len != need && len != older) return;
  int pos = 0;
  for (const context_field &f : extra_fields)
    if (pos + (int)f.size <= len) state_load_bytes(p, pos, f.ptr, f.size);
  addr_a16 &= 1;
  if (v_counter >= lines_per_frame) v_counter = lines_per_frame - 1;
  odd_frame &= 1;
  interlaced &= 1;
  frame_view_changed();
  im2_flag &= 1;
  sprite_key_update();
  if (hvc_latch > 0x1FFFF) hvc_latch = 0;
  // the registers chose the renderers before the image's interlace mode stood
  if (MD_VDP && (reg[1] & VDP_R1_MODE5)) {
    select_m5_renderers();
    select_m5_sprites();
  }
}

int vdp_context_save(u8 *state) {
  state_copy(state + VDP_VRAM_AT, vram, sizeof(vram));
  return vdp_context_save_but_vram(state);
}

int vdp_context_save_but_vram(u8 *state) {
  int pos = 0;
  state_save_bytes(state, pos, sat, sizeof(sat));
  pos += sizeof(vram);
  state_save_bytes(state, pos, cram, sizeof(cram));
  state_save_bytes(state, pos, vsram, sizeof(vsram));
  state_save_bytes(state, pos, reg, sizeof(reg));
  for (const context_field &f : context_fields) {
    state_copy_small(state + pos, f.ptr, f.size);
    pos += (int)f.size;
  }
  VANTREL_ASSERT(pos == VDP_CONTEXT_SIZE);
  return pos;
}

int vdp_context_load(const u8 *state) {
  int pos = 0;
  u8 regs[0x20];

  do_not_invalidate_tile_cache = 1;
  u32 k = bg_list_index;

  state_load_bytes(state, pos, sat, sizeof(sat));
  sat_touch_all();
  const u8 *vram_block = state + pos;
  pos += sizeof(vram);
  state_load_bytes(state, pos, cram, sizeof(cram));
  state_load_bytes(state, pos, vsram, sizeof(vsram));
  plane_setup_touch();
  state_load_bytes(state, pos, regs, sizeof(regs));

  if (MD_VDP) {
    for (int i = 0; i < 0x20; i++) vdp_reg_w(i, regs[i], 0);
  } else if (system_hw < HW_MARK_III) {
    for (int i = 0; i < 8; i++) reg[i] = regs[i];
    render_bg = render_bg_modes[((reg[1] >> 3) & 3) * 4 + ((reg[0] >> 1) & 1)];
  } else {
    for (int i = 0; i < 0x10; i++) {
      pending = 1;
      addr_latch = regs[i];
      vdp_sms_ctrl_w(0x80 | i);
    }
  }

  for (const context_field &f : context_fields) state_load_bytes(state, pos, f.ptr, f.size);
  VANTREL_ASSERT(pos == VDP_CONTEXT_SIZE);

  // Fields that index tables or count work are brought into range.
  code &= 0x3F;
  pending &= 3;
  fifo_idx &= 3;
  dmafill = dmafill ? 1 : 0;
  dma_type &= 3;
  hint_pending &= 0x10;
  vint_pending &= 0x20;
  if (dma_length > 0x10000) dma_length = 0x10000;
  if (cached_write < -1 || cached_write > 0xFFFF) cached_write = -1;

  fifo_byte_access = ((code & 0x0F) < 3) ? 1 : 0;
  if (MD_VDP) status = (status & ~1) | vdp_pal;

  u32 n;
  if (reg[1] & VDP_R1_MODE5) {
    n = 2048;
    palette_m5_all();
  } else {
    n = 512;
    palette_m4_all();
  }
  bg_list_index = n;

  if (n == k) {
    memcpy(vram, vram_block, sizeof(vram));
    patterns_listed_all(n);
  } else {
    bg_list_index = k;
    for (u32 i = 0; i < 0x800; i++) {
      if (!bytes_same(&vram[i << 5], vram_block + (i << 5), 32)) {
        memcpy(&vram[i << 5], vram_block + (i << 5), 32);
        if (!bg_name_dirty[i] && bg_list_index < 0x800) bg_name_list[bg_list_index++] = i;
        bg_name_dirty[i] = 0xFF;
      }
    }
  }

  vram_changed_all();
  do_not_invalidate_tile_cache = 0;
  render_load_done();
  line_replays_drop();
  return VDP_CONTEXT_SIZE;
}

// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "video/vdp_ctrl.h"
#include "video/vdp_render.h"
#include "video/ntsc.h"
#define WEAK __attribute__((weak))
WEAK u8 reg[0x20];
WEAK u8 vram[0x10000];
WEAK u8 cram[0x80];
WEAK u8 vsram[0x80];
WEAK u16 status;
WEAK u16 v_counter;
WEAK u8 h_counter;
WEAK u8 hint_pending;
WEAK u8 vint_pending;
WEAK u32 dma_length;
WEAK u8 interlaced;
WEAK u8 im2_flag;
WEAK u8 odd_frame;
WEAK u32 fifo_write_cnt;
WEAK u32 fifo_slots;
WEAK u16 vscroll;
WEAK u16 lines_per_frame;
WEAK u16 vc_max;
WEAK const u8 *hctab;
WEAK u32 hvc_latch;
WEAK void (*set_irq_line)(unsigned int level) = nullptr;
WEAK void (*set_irq_line_delay)(unsigned int level) = nullptr;
WEAK void (*vdp_68k_data_w)(unsigned int data) = nullptr;
WEAK unsigned int (*vdp_68k_data_r)(void) = nullptr;
WEAK void (*vdp_z80_data_w)(unsigned int data) = nullptr;
WEAK unsigned int (*vdp_z80_data_r)(void) = nullptr;
WEAK void vdp_init(void) {}
WEAK void vdp_reset(void) {}
WEAK int vdp_context_save(u8 *) { return 0; }
WEAK int vdp_context_load(u8 *) { return 0; }
WEAK void vdp_dma_update(unsigned int) {}
WEAK void vdp_68k_ctrl_w(unsigned int) {}
WEAK void vdp_z80_ctrl_w(unsigned int) {}
WEAK void vdp_sms_ctrl_w(unsigned int) {}
WEAK void vdp_tms_ctrl_w(unsigned int) {}
WEAK unsigned int vdp_68k_ctrl_r(unsigned int) { return 0; }
WEAK unsigned int vdp_z80_ctrl_r(unsigned int) { return 0; }
WEAK unsigned int vdp_hvc_r(unsigned int) { return 0; }
WEAK void vdp_test_w(unsigned int) {}
WEAK int vdp_68k_irq_ack(int) { return 0; }
WEAK void vdp_reg_w(unsigned int, unsigned int, unsigned int) {}
WEAK void render_init(void) {}
WEAK void render_reset(void) {}
WEAK void render_line(int) {}
WEAK void blank_line(int, int, int) {}
WEAK void remap_line(int) {}
WEAK void color_update_m4(int, unsigned int) {}
WEAK void color_update_m5(int, unsigned int) {}
WEAK void render_bg_m5(int) {}
WEAK void render_bg_m5_vs(int) {}
WEAK void render_bg_m5_im2(int) {}
WEAK void render_bg_m5_im2_vs(int) {}
WEAK void render_obj_m5(int) {}
WEAK void render_obj_m5_ste(int) {}
WEAK void render_obj_m5_im2(int) {}
WEAK void render_obj_m5_im2_ste(int) {}
WEAK void parse_satb_m5(int) {}
WEAK void (*render_bg)(int line) = nullptr;
WEAK void (*render_obj)(int line) = nullptr;
WEAK void (*parse_satb)(int line) = nullptr;
WEAK void sms_ntsc_init(void *, int) {}
WEAK void md_ntsc_init(void *, int) {}

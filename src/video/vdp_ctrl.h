// Video display processor: registers, ports, DMA/FIFO, counters, interrupts.
#pragma once
#include "core/shared.h"

#define HVC_LATCHED 0x10000
#define HVC_GUN_LATCHED 0x20000

extern u8 reg[0x20];
extern u8 vram[0x10000];   // host-order 16-bit words
extern u8 cram[0x80];
extern u8 vsram[0x80];
extern u16 status;
extern u16 v_counter;
extern u8 h_counter;
extern u8 hint_pending;
extern u8 vint_pending;
extern u32 dma_length;
extern u8 interlaced;
extern u8 im2_flag;
extern u8 odd_frame;
extern u32 fifo_write_cnt;
extern u32 fifo_slots;
extern u16 vscroll;
extern u16 lines_per_frame;
extern u16 vc_max;
extern const u8 *hctab;
extern u32 hvc_latch;

extern void (*set_irq_line)(unsigned int level);
extern void (*set_irq_line_delay)(unsigned int level);

extern void (*vdp_68k_data_w)(unsigned int data);
extern unsigned int (*vdp_68k_data_r)(void);
extern void (*vdp_z80_data_w)(unsigned int data);
extern unsigned int (*vdp_z80_data_r)(void);

void vdp_init(void);
void vdp_reset(void);
int vdp_context_save(u8 *state);
int vdp_context_load(u8 *state);
void vdp_dma_update(unsigned int cycles);
void vdp_68k_ctrl_w(unsigned int data);
void vdp_z80_ctrl_w(unsigned int data);
void vdp_sms_ctrl_w(unsigned int data);
void vdp_tms_ctrl_w(unsigned int data);
unsigned int vdp_68k_ctrl_r(unsigned int cycles);
unsigned int vdp_z80_ctrl_r(unsigned int cycles);
unsigned int vdp_hvc_r(unsigned int cycles);
void vdp_test_w(unsigned int data);
int vdp_68k_irq_ack(int int_level);
void vdp_reg_w(unsigned int r, unsigned int d, unsigned int cycles);

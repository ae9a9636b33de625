// Clock-stepped OPN2 (YM2612 / YM3438) model: one call per internal clock,
// 24 clocks per output sample (42 master cycles per clock).
#pragma once
#include "core/shared.h"

// The record is saved raw in save states: its layout is fixed (1,256 bytes).
struct opn2_chip {
  u32 cycles; // clock within the 24-clock sample
  u32 slot;
  u32 channel;
  s16 mol, mor;   // this clock's output
  u16 write_data; // bit 8: register bank
  u8 write_a, write_d;
  u8 write_a_en, write_d_en;
  u8 write_busy, write_busy_cnt;
  u8 write_fm_address, write_fm_data;
  u8 write_last_address, pad0;
  u16 address;
  u8 data;
  u8 pin_test_in;
  u8 pin_irq;
  u8 busy;
  u8 lfo_en, lfo_freq, lfo_pm, lfo_am, lfo_cnt, lfo_inc, lfo_quotient, pad1;
  u16 pg_fnum;
  u8 pg_block, pg_kcode;
  u8 pad2[2];
  u32 pg_inc[24];
  u32 pg_phase[24];
  u8 pg_reset[24];
  u32 pg_read;
  u8 eg_cycle, eg_cycle_stop, eg_shift, eg_shift_lock, eg_timer_low_lock, pad3;
  u16 eg_timer;
  u8 eg_timer_inc, pad4;
  u16 eg_quotient;
  u8 eg_custom_timer, eg_rate, eg_ksv, eg_inc, eg_ratemax;
  u8 eg_sl[2];
  u8 eg_lfo_am;
  u8 eg_tl[2];
  u8 eg_state[24];
  u16 eg_level[24];
  u16 eg_out[24];
  u8 eg_kon[24];
  u8 eg_kon_csm[24];
  u8 eg_kon_latch[24];
  u8 eg_csm_mode[24];
  u8 eg_ssg_enable[24];
  u8 eg_ssg_pgrst_latch[24];
  u8 eg_ssg_repeat_latch[24];
  u8 eg_ssg_hold_up_latch[24];
  u8 eg_ssg_dir[24];
  u8 eg_ssg_inv[24];
  u8 pad5[2];
  u32 eg_read[2];
  u8 eg_read_inc, pad6;
  s16 fm_op1[6][2];
  s16 fm_op2[6];
  s16 fm_out[24];
  u16 fm_mod[24];
  s16 ch_acc[6];
  s16 ch_out[6];
  s16 ch_lock;
  u8 ch_lock_l, ch_lock_r;
  s16 ch_read;
  u16 timer_a_cnt, timer_a_reg;
  u8 timer_a_load_lock, timer_a_load, timer_a_enable, timer_a_reset, timer_a_load_latch;
  u8 timer_a_overflow_flag, timer_a_overflow, pad7;
  u16 timer_b_cnt;
  u8 timer_b_subcnt, pad8;
  u16 timer_b_reg;
  u8 timer_b_load_lock, timer_b_load, timer_b_enable, timer_b_reset, timer_b_load_latch;
  u8 timer_b_overflow_flag, timer_b_overflow;
  u8 mode_test_21[8];
  u8 mode_test_2c[8];
  u8 mode_ch3;
  u8 mode_kon_channel;
  u8 mode_kon_operator[4];
  u8 mode_kon[24];
  u8 mode_csm;
  u8 mode_kon_csm;
  u8 dacen;
  s16 dacdata;
  u8 ks[24], ar[24], sr[24], dt[24], multi[24], sl[24], rr[24], dr[24], am[24], tl[24], ssg_eg[24];
  u16 fnum[6];
  u8 block[6];
  u8 kcode[6];
  u16 fnum_3ch[6];
  u8 block_3ch[6];
  u8 kcode_3ch[6];
  u8 reg_a4, reg_ac;
  u8 connect[6], fb[6], pan_l[6], pan_r[6], ams[6], pms[6];
  u8 status, pad9;
  u32 status_time;
};

#define OPN2_RECORD_SIZE 1256

void OPN2_Reset(opn2_chip *chip);
// Chip types: bit 0 the YM2612's DAC ladder, bit 1 the YM3438's status reads.
enum { OPN2_CHIP_YM2612 = 1, OPN2_CHIP_YM3438 = 2 };
void OPN2_SetChipType(u32 type);
void OPN2_Clock(opn2_chip *chip, s16 *buffer);
// n clocks in one call: out takes n output pairs (left, right), as n calls
// of OPN2_Clock would give them.
void OPN2_Run(opn2_chip *chip, u32 n, s16 *out);
// A write taken during a run: clock is the clocks run before it, counted
// from base.
struct opn2_write {
  u32 clock;
  u8 port, data;
};
// n clocks as OPN2_Run, with the writes (clocks in order, base .. base + n)
// made at their clocks as OPN2_Write between runs would make them.
void OPN2_RunWrites(opn2_chip *chip, u32 n, s16 *out, const opn2_write *w, u32 count, u32 base);
// The output summed by windows of 24 clocks instead of given pair by pair.
struct opn2_sums {
  s16 (*ring)[2]; // the pairs of the last 24 clocks by their window position
  u32 pos;        // window position of the next clock
  u32 acc;        // the window's pairs so far, summed as left + 65536 * right
  u32 *sums;      // each window's sum, as acc, as it ends
  u32 count;      // windows ended
};
// OPN2_RunWrites into s: sums needs room for n / 24 + 1 windows. The ring
// ends as the pairs one by one would leave it.
void OPN2_RunSums(opn2_chip *chip, u32 n, opn2_sums *s, const opn2_write *w, u32 count, u32 base);
void OPN2_Write(opn2_chip *chip, u32 port, u8 data);
u32 OPN2_Read(opn2_chip *chip, u32 port);
// What OPN2_Read(port) would return after `clocks` more clocks, without
// running them, and in *change the least count above `clocks` after which
// it differs (0: not before a write). False while a write waits for its
// clock.
bool OPN2_ReadAfter(const opn2_chip *chip, u32 port, u32 clocks, u8 *value, u32 *change);
// A read made `clocks` clocks before the chip gets to run them: the value
// OPN2_Read would return then, and the record left so that after those
// clocks it is as if they had run before the read. False while a write
// waits for its clock.
bool OPN2_ReadLater(opn2_chip *chip, u32 port, u32 clocks, u8 *value);
// The status side of the chip (busy count, timers, write interface, last
// status read), to be run ahead of the chip while writes wait for it: after
// the same clocks and writes its reads give what the chip's would.
struct opn2_status {
  u32 cycles, status_time;
  u16 write_data, address;
  u8 write_a, write_d, write_a_en, write_d_en, write_fm_address;
  u8 write_busy, write_busy_cnt, busy, status;
  u16 timer_a_cnt, timer_a_reg;
  u8 timer_a_load_lock, timer_a_load, timer_a_enable, timer_a_reset, timer_a_load_latch;
  u8 timer_a_overflow_flag, timer_a_overflow;
  u16 timer_b_cnt, timer_b_reg;
  u8 timer_b_subcnt;
  u8 timer_b_load_lock, timer_b_load, timer_b_enable, timer_b_reset, timer_b_load_latch;
  u8 timer_b_overflow_flag, timer_b_overflow;
};
void OPN2_StatusOf(const opn2_chip *chip, opn2_status *s);
// n clocks, as OPN2_Run would run them.
void OPN2_StatusRun(opn2_status *s, u32 n);
void OPN2_StatusWrite(opn2_status *s, u32 port, u8 data);
// From clock `from` (counted from base) the writes in turn at their clocks,
// then on to clock `to`: OPN2_StatusRun and OPN2_StatusWrite in turn.
void OPN2_StatusRunWrites(opn2_status *s, const opn2_write *w, u32 count, u32 base, u32 from, u32 to);
// OPN2_StatusRunWrites, then OPN2_StatusRead of the port.
u32 OPN2_StatusRunRead(opn2_status *s, const opn2_write *w, u32 count, u32 base, u32 from, u32 to, u32 port);
u32 OPN2_StatusRead(opn2_status *s, u32 port);
// OPN2_StatusRun of n clocks, then OPN2_StatusRead of the port.
u32 OPN2_StatusPassRead(opn2_status *s, u32 n, u32 port);
// OPN2_ReadAfter of the status record.
bool OPN2_StatusReadAfter(const opn2_status *s, u32 port, u32 clocks, u8 *value, u32 *change);

// Bounds every field of a loaded record that the model uses as an index,
// shift or loop step.
void OPN2_Sanitize(opn2_chip *chip);

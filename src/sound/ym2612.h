// Table-driven YM2612 / YM3438 engine: one output entry per chip sample.
#pragma once
#include "core/shared.h"

// fm_chip_variant
#ifndef FM_CHIP_VARIANT_DEFINED
#define FM_CHIP_VARIANT_DEFINED
enum { FM_CHIP_DISCRETE = 0, FM_CHIP_ASIC = 1, FM_CHIP_ENHANCED = 2 };
#endif

#define YM2612_CONTEXT_SIZE 3384
#define YM2612_RECORD_SIZE 3336

void YM2612Init(void);
void YM2612Config(u8 type);
void YM2612ResetChip(void);
void YM2612Update(s32 *buffer, int length);
// The same run with its output owed: the timers move at once, the entries
// are made by YM2612Flush, which every other entry point but the status,
// the latch and the timer registers' writes calls first. The caller reads
// the buffer only after a flush; runs end to end are made in one.
void YM2612UpdateLater(s32 *buffer, int length);
void YM2612Flush(void);
// A data write to a timer register (24-27 latched) after the run owed up
// to it (as YM2612UpdateLater makes it, none for length 0), returning the
// status and the counts as YM2612Flags leaves them.
unsigned int YM2612TimerWrite(s32 *buffer, int length, unsigned int v, int *a, int *b);
void YM2612Write(unsigned int a, unsigned int v);
unsigned int YM2612Read(void);
// The address latch (0x100 set for the second bank).
unsigned int YM2612Latch(void);
// The latch itself, which an address write (YM2612Write at an even
// address) sets to the register number, 0x100 added for the second bank.
u16 *YM2612LatchRef(void);
// The mode register (27) as its writes leave it. A write that changes only
// the flag reset bits may be set here, its resets handed to the chip later
// through YM2612TimerWrite at their samples.
u32 *YM2612ModeRef(void);
// Timer A's and timer B's periods in samples (overflow to overflow).
void YM2612Periods(int *a, int *b);
// DAC bytes written in order (the latch left as it is), and with diff for
// each the difference its level makes to every sample's stereo pair against
// the level before the first: the DAC adds to the mix on its own. False
// (diff left as it is) when they make none (the DAC is off) or diff is null.
bool YM2612DacWrites(const u8 *data, int n, s32 *diff);
// DAC bytes written at entries of the owed runs, heard when the runs are
// made: byte i from entry at[i] of the buffer at base on (rising, within
// the owed runs or at their end). False, nothing taken, when they do not
// all fall there or cannot be kept (then YM2612DacWrites takes them).
bool YM2612DacOwed(const u8 *data, const s32 *at, int n, const s32 *base);
bool YM2612DacOn(void);
// A DAC byte written while the DAC is off (the latch left as it is): the
// chip keeps it, nothing hears it before a write that turns the DAC on.
void YM2612DacOff(u8 v);
// The status after `samples` more samples as YM2612Update would leave it,
// without making them; and the least count above `samples` after which it
// differs (0: not before the next write).
unsigned int YM2612ReadAfter(int samples);
int YM2612ReadChange(int samples);
// The status as it stands, and the counts of samples after which timer A's
// and timer B's flags are up (0: not before the next write).
unsigned int YM2612Flags(int *a, int *b);
// The stereo pair six channel outputs (any values a channel can give) mix
// to under the present pan and chip type, by the path the engine takes
// (fast: SIMD where built), the portable one with its shortcut for
// channels on both sides, and the portable one without: for tests.
void YM2612MixCheck(const s32 *out, s32 *fast, s32 *portable, s32 *plain);
// The channel-by-channel runs mixed by the portable build's way or with
// SIMD where built, returning the setting before: tests run both on any
// build.
bool YM2612MixPortable(bool on);
// What the entries made since the last call hold (the count starts again):
// none made, all of them the level put in lv, or more than one level (or
// some added to). Runs under speed.plain always give the last.
enum { YM2612_FLAT_NONE, YM2612_FLAT_ONE, YM2612_FLAT_MANY };
int YM2612FlatRuns(s32 *lv);
int YM2612SaveContext(u8 *state);
int YM2612LoadContext(const u8 *state);

// Chip tables, shared with the clock-stepped model. ym2612_build_tables
// fills the computed ones once (later calls return at once).
#define YM2612_TL_TAB_LEN (13 * 512)
extern s16 ym2612_tl_tab[YM2612_TL_TAB_LEN];
extern u16 ym2612_sin_tab[1024];
extern s16 ym2612_lfo_pm_table[128 * 8 * 32];
extern const u8 ym2612_dt_tab[4][32];
extern const u8 ym2612_opn_fktable[16];
extern const u8 ym2612_eg_inc[19 * 8];
extern const u8 ym2612_eg_rate_select[128];
extern const u8 ym2612_eg_rate_shift[128];
extern const u8 ym2612_lfo_samples_per_step[8];
extern const u8 ym2612_lfo_ams_depth_shift[4];
void ym2612_build_tables(void);

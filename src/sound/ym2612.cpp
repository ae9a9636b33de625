// YM2612 FM synthesiser: six 4-operator channels, LFO, timers, channel-3
// special mode with CSM, and the DAC replacing channel 6.
#include "sound/ym2612.h"
#include "core/speed.h"
// Pairs of neighbouring stores (the feedback history above all) are kept as
// plain stores: joined into one vector store they lengthen the chain from
// one sample's first operator to the next sample's.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC optimize("no-tree-slp-vectorize")
#endif
#include <cmath>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

enum { EG_OFF = 0, EG_REL = 1, EG_SUS = 2, EG_DEC = 3, EG_ATT = 4 };
enum { MAX_ATT_INDEX = 1023, ENV_QUIET = 832 };

// Operator output targets (stored as small indexes in the record).
enum { CON_C1 = 0, CON_C2, CON_M2, CON_MEM, CON_OUT, CON_ALL };

struct fm_slot {
  u32 DT; // detune row index (0-7)
  u8 KSR; // 3 - KS
  u8 pad0[3];
  u32 ar, d1r, d2r, rr;
  u8 ksr; // key code >> KSR
  u8 pad1[3];
  u32 mul;
  u32 phase;
  s32 Incr;
  u8 state;
  u8 pad2[3];
  u32 tl;
  s32 volume;
  u32 sl;
  u32 vol_out;
  u8 eg_sh_ar, eg_sel_ar, eg_sh_d1r, eg_sel_d1r, eg_sh_d2r, eg_sel_d2r, eg_sh_rr, eg_sel_rr;
  u8 ssg, ssgn, key, pad3;
  u32 AMmask;
};

struct fm_ch {
  fm_slot SLOT[4];
  u8 ALGO, FB, pad0[2];
  s32 op1_out[2];
  u32 connect1, connect3, connect2, connect4, mem_connect;
  s32 mem_value;
  s32 pms;
  u8 ams, pad1[3];
  u32 fc;
  u8 kcode, pad2[3];
  u32 block_fnum;
};

struct fm_3slot {
  u32 fc[3];
  u8 fn_h;
  u8 kcode[3];
  u32 block_fnum[3];
  u8 key_csm, pad[3];
};

struct ym2612_state {
  fm_ch CH[6];
  u8 dacen, pad0[3];
  s32 dacout;
  u16 address;
  u8 status;
  u8 tb_prescale; // samples since timer B's prescaler last wrapped (0-15)
  u32 mode;
  u8 fn_h, pad2[3];
  s32 TA, TAL, TAC;
  s32 TB, TBL, TBC;
  s32 dt_tab[8][32];
  fm_3slot SL3;
  u32 pan[12];
  u32 eg_cnt, eg_timer;
  u8 lfo_cnt, pad3[3];
  u32 lfo_timer, lfo_timer_overflow;
  u32 LFO_AM, LFO_PM;
};

static_assert(sizeof(fm_slot) == 76, "slot record");
static_assert(sizeof(fm_ch) == 360, "channel record");
static_assert(offsetof(ym2612_state, dacen) == 2160, "record layout");
static_assert(offsetof(ym2612_state, dt_tab) == 2204, "record layout");
static_assert(offsetof(ym2612_state, SL3) == 3228, "record layout");
static_assert(offsetof(ym2612_state, pan) == 3260, "record layout");
static_assert(offsetof(ym2612_state, LFO_PM) == 3332, "record layout");
static_assert(sizeof(ym2612_state) == YM2612_RECORD_SIZE, "record size");

static ym2612_state ym2612;
// Runs owed (see YM2612UpdateLater): their length, from owed_buf. Their
// entries are written when they are made, but for the first owed_added,
// zeroed for differences added to them before (the DAC's, made by the
// caller): the runs add to those.
static s32 *owed_buf;
static int owed_len, owed_added;
static u8 chip_type = FM_CHIP_DISCRETE;
// the cut of a carrier's output: the 9-bit DAC of the older chips
enum : u32 { CARRIER_CUT = 0xFFFFFFE0u };
static u32 carrier_mask = ~0u;
static s32 out_fm[6];

// Phase increments under phase modulation, kept per channel for the LFO
// phase value they were worked out for; a write to a register they depend
// on, a reset or a state load drops them.
static u32 pm_key[6];
static u32 pm_inc[6][4];
#define PM_KEY_NONE 0xFFFFFFFFu

// Values worked out from the registers once for the updates that follow
// (phase increments, the SSG-EG summary, the pan and ladder values): a
// write to a register they come from (reg_changes_kept), a reset, a state
// load or a variant change marks them stale.
static bool regs_changed = true;
static u8 ssg_all; // all slots' SSG-EG settings ORed

// What a channel adds to the stereo pair for one output: its pan masks and
// the discrete chip's DAC ladder offsets (the change for outputs < 0; the
// offset of outputs >= 0 is summed over the six channels in mix_pos).
static u32 mix_pl[6], mix_pr[6];
static s32 mix_negl[6], mix_negr[6], mix_pos;
static bool dac_even; // the sixth channel's term the same on both sides

// Each slot's envelope rate shift for its present state (EG_SH_OFF when
// off or when a step cannot change it), slot c * 4 + s at byte c * 4 + s:
// a step at a counter with tz trailing zeros moves only the slots with a
// shift <= tz. The slots a write may have changed (states, rates, levels,
// key scale) are marked and worked out again at the next update.
enum { EG_SH_OFF = 127 };
alignas(8) static u8 eg_sh_now[24];

// The shifts are tested a machine word at a time: eight slots on a 64-bit
// CPU, four on a 32-bit one, where 64-bit arithmetic takes pairs of
// instructions.
#if UINTPTR_MAX > 0xFFFFFFFFu
typedef u64 eg_word;
static inline int eg_ctz(u64 m) { return __builtin_ctzll(m); }
[[maybe_unused]] static inline u64 eg_bswap(u64 v) { return __builtin_bswap64(v); }
#else
typedef u32 eg_word;
static inline int eg_ctz(u32 m) { return __builtin_ctz(m); }
[[maybe_unused]] static inline u32 eg_bswap(u32 v) { return __builtin_bswap32(v); }
#endif
enum { EG_WORD_SLOTS = sizeof(eg_word) };
static u32 eg_sh_stale = 0xFFFFFFu;

// The SSG-EG summary and the mix values are worked out again only after
// writes to their own registers (SSG-EG, pan) or when everything is.
static bool ssg_stale = true, mix_stale = true;

// The channels silent through a whole update (channels_parked), worked out
// again after a write that may change it or a slot's envelope coming to
// rest.
static u32 parked_kept;
static bool parked_stale = true;
static u8 run_list[6], parked_nrun; // the channels worked out, in order

static inline void pm_cache_clear(void) {
  for (int c = 0; c < 6; c++) pm_key[c] = PM_KEY_NONE;
  regs_changed = true;
}

// A reset, a state load or a variant change: every kept value is stale.
static inline void kept_all_stale(void) {
  pm_cache_clear();
  ssg_stale = mix_stale = parked_stale = true;
  eg_sh_stale = 0xFFFFFFu;
}

s16 ym2612_tl_tab[YM2612_TL_TAB_LEN];
u16 ym2612_sin_tab[1024];
s16 ym2612_lfo_pm_table[128 * 8 * 32];
#define tl_tab ym2612_tl_tab
#define sin_tab ym2612_sin_tab
#define lfo_pm_table ym2612_lfo_pm_table
// The level table followed by zeros up to the greatest index an envelope
// cut to ENV_QUIET and the largest sine entry (4275) can give, so the
// operators look up without a range test.
#define TL_OP_LEN ((ENV_QUIET << 3) + 4276)
static s16 tl_op[TL_OP_LEN];
// On x86-64 the runs keep their phases shifted to the top of the word, the
// sine index in bits 22-31, and modulations in the same units: each entry
// of tl_op beside its value as a modulation, (entry >> 1) << 22, one row
// serving both (see op_top).
// Elsewhere on 32 bits a modulation is a pointer into sin_ext, the sine
// entries as byte offsets into tl_pair's rows twice over: an operator's
// entry is at the pointer plus its phase's index (both parts below 1024,
// the wrap at 1024 is the table's), and tl_pair holds beside each entry
// its value as such a pointer (see op_ptr).
#if defined(__x86_64__)
#define RUN_TOP 1
#define RUN_PTR 0
#elif !defined(__i386__) && UINTPTR_MAX == 0xFFFFFFFFu
#define RUN_TOP 0
#define RUN_PTR 1
static u16 sin_ext[2048];
#else
#define RUN_TOP 0
#define RUN_PTR 0
#endif
#if RUN_TOP || RUN_PTR
static s32 tl_pair[TL_OP_LEN][2];
#endif
static u16 sin_off[1024]; // the sine table's entries doubled: byte offsets into tl_op

const u8 ym2612_dt_tab[4][32] = {
    {0},
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
};

const u8 ym2612_opn_fktable[16] = {0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 3};

// clang-format off
const u8 ym2612_eg_inc[19 * 8] = {
  0, 1, 0, 1, 0, 1, 0, 1,  0, 1, 0, 1, 1, 1, 0, 1,  0, 1, 1, 1, 0, 1, 1, 1,  0, 1, 1, 1, 1, 1, 1, 1,
  1, 1, 1, 1, 1, 1, 1, 1,  1, 1, 1, 2, 1, 1, 1, 2,  1, 2, 1, 2, 1, 2, 1, 2,  1, 2, 2, 2, 1, 2, 2, 2,
  2, 2, 2, 2, 2, 2, 2, 2,  2, 2, 2, 4, 2, 2, 2, 4,  2, 4, 2, 4, 2, 4, 2, 4,  2, 4, 4, 4, 2, 4, 4, 4,
  4, 4, 4, 4, 4, 4, 4, 4,  4, 4, 4, 8, 4, 4, 4, 8,  4, 8, 4, 8, 4, 8, 4, 8,  4, 8, 8, 8, 4, 8, 8, 8,
  8, 8, 8, 8, 8, 8, 8, 8,  16, 16, 16, 16, 16, 16, 16, 16,  0, 0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

#define O(a) ((a)*8)
// clang-format off
const u8 ym2612_eg_rate_select[128] = {
  // 0-33: no progress; 34, 35: rows 2, 3
  O(18), O(18), O(18), O(18), O(18), O(18), O(18), O(18), O(18), O(18), O(18), O(18),
  O(18), O(18), O(18), O(18), O(18), O(18), O(18), O(18), O(18), O(18), O(18), O(18),
  O(18), O(18), O(18), O(18), O(18), O(18), O(18), O(18), O(18), O(18), O(2), O(3),
  // 36-79: row index mod 4
  O(0), O(1), O(2), O(3), O(0), O(1), O(2), O(3), O(0), O(1), O(2), O(3), O(0), O(1), O(2), O(3),
  O(0), O(1), O(2), O(3), O(0), O(1), O(2), O(3), O(0), O(1), O(2), O(3), O(0), O(1), O(2), O(3),
  O(0), O(1), O(2), O(3), O(0), O(1), O(2), O(3), O(0), O(1), O(2), O(3),
  // 80-91: rows 4-15
  O(4), O(5), O(6), O(7), O(8), O(9), O(10), O(11), O(12), O(13), O(14), O(15),
  // 92-127: row 16
  O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16),
  O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16),
  O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16), O(16),
};
// clang-format on
#undef O

// clang-format off
const u8 ym2612_eg_rate_shift[128] = {
  11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,
  11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11, 11,
  10, 10, 10, 10, 9, 9, 9, 9, 8, 8, 8, 8, 7, 7, 7, 7, 6, 6, 6, 6,
  5, 5, 5, 5, 4, 4, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1,
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
};
// clang-format on

static const u32 sl_table[16] = {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 992};

const u8 ym2612_lfo_samples_per_step[8] = {108, 77, 71, 67, 62, 44, 8, 5};
const u8 ym2612_lfo_ams_depth_shift[4] = {8, 3, 1, 0};

// Phase modulation step values per F-number bit (4-10) and PMS depth.
// clang-format off
static const u8 lfo_pm_output[7][8][8] = {
  {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
   {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1}},
  {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
   {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 2, 2, 2, 3}},
  {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0},
   {0, 0, 0, 0, 0, 0, 0, 1}, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 1, 1, 2, 2, 2, 3}, {0, 0, 2, 3, 4, 4, 5, 6}},
  {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 1},
   {0, 0, 0, 1, 1, 1, 1, 2}, {0, 0, 1, 1, 2, 2, 2, 3}, {0, 0, 2, 3, 4, 4, 5, 6}, {0, 0, 4, 6, 8, 8, 10, 12}},
  {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 1, 1, 1, 2, 2}, {0, 0, 1, 1, 2, 2, 3, 3},
   {0, 0, 1, 2, 2, 2, 3, 4}, {0, 0, 2, 3, 4, 4, 5, 6}, {0, 0, 4, 6, 8, 8, 10, 12}, {0, 0, 8, 12, 16, 16, 20, 24}},
  {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 2, 2, 2, 2}, {0, 0, 0, 2, 2, 2, 4, 4}, {0, 0, 2, 2, 4, 4, 6, 6},
   {0, 0, 2, 4, 4, 4, 6, 8}, {0, 0, 4, 6, 8, 8, 10, 12}, {0, 0, 8, 12, 16, 16, 20, 24}, {0, 0, 16, 24, 32, 32, 40, 48}},
  {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 4, 4, 4, 4}, {0, 0, 0, 4, 4, 4, 8, 8}, {0, 0, 4, 4, 8, 8, 12, 12},
   {0, 0, 4, 8, 8, 8, 12, 16}, {0, 0, 8, 12, 16, 16, 20, 24}, {0, 0, 16, 24, 32, 32, 40, 48}, {0, 0, 32, 48, 64, 64, 80, 96}},
};
// clang-format on

#define eg_inc ym2612_eg_inc
#define eg_rate_select ym2612_eg_rate_select
#define eg_rate_shift ym2612_eg_rate_shift

void ym2612_build_tables(void) {
  static bool built; // constant tables: built at the first set-up
  if (built) return;
  built = true;
  for (int x = 0; x < 256; x++) {
    double m = floor(pow(2.0, -(x + 1) / 256.0) * 65536.0);
    int n = (int)m;
    n = (n >> 5) + ((n >> 4) & 1);
    n <<= 2;
    tl_tab[x * 2] = (s16)n;
    tl_tab[x * 2 + 1] = (s16)-n;
    for (int k = 1; k < 13; k++) {
      tl_tab[x * 2 + k * 512] = (s16)(n >> k);
      tl_tab[x * 2 + 1 + k * 512] = (s16) - (n >> k);
    }
  }
  memcpy(tl_op, tl_tab, sizeof(tl_tab)); // the rest stays 0
#if RUN_TOP
  for (int i = 0; i < TL_OP_LEN; i++) {
    tl_pair[i][0] = tl_op[i];
    tl_pair[i][1] = (s32)((u32)(tl_op[i] >> 1) << 22);
  }
#elif RUN_PTR
  for (int i = 0; i < TL_OP_LEN; i++) {
    tl_pair[i][0] = tl_op[i];
    tl_pair[i][1] = (s32)((u32)(uintptr_t)sin_ext + ((u32)tl_op[i] & 0x7FE));
  }
#endif
  for (int i = 0; i < 1024; i++) {
    double s = sin((2 * i + 1) * M_PI / 1024.0);
    double o = log(1.0 / fabs(s)) * 11.541560327111707;
    int c = (int)(o * 64.0);
    int n = (c >> 1) + (c & 1);
    sin_tab[i] = (u16)(n * 2 + (s < 0.0 ? 1 : 0));
    sin_off[i] = (u16)(sin_tab[i] * 2);
  }
#if RUN_PTR
  for (int i = 0; i < 2048; i++) sin_ext[i] = (u16)(sin_tab[i & 1023] * 8);
#endif
  for (int d = 0; d < 8; d++)
    for (int f = 0; f < 128; f++)
      for (int s = 0; s < 8; s++) {
        u8 v = 0;
        for (int b = 0; b < 7; b++)
          if (f & (1 << b)) v = (u8)(v + lfo_pm_output[b][d][s]);
        int base = f * 256 + d * 32;
        lfo_pm_table[base + s] = v;
        lfo_pm_table[base + (s ^ 7) + 8] = v;
        lfo_pm_table[base + s + 16] = -v;
        lfo_pm_table[base + (s ^ 7) + 24] = -v;
      }
}

// Envelope output of a slot whose state is above release.
static inline u32 slot_out_state(const fm_slot *s) {
  if ((s->ssg & 8) && (s->ssgn ^ (s->ssg & 4))) return ((u32)(512 - s->volume) & 0x3FF) + s->tl;
  return (u32)s->volume + s->tl;
}

static inline void slot_restart(fm_slot *s) {
  s->phase = 0;
  s->ssgn = 0;
  if (s->ar + s->ksr < 94) {
    s->state = (s->volume <= 0) ? (s->sl ? EG_DEC : EG_SUS) : EG_ATT;
  } else {
    s->volume = 0;
    s->state = s->sl ? EG_DEC : EG_SUS;
  }
  s->vol_out = slot_out_state(s);
}

static inline void slot_release(fm_slot *s) {
  s->state = EG_REL;
  if (s->ssg & 8) {
    if (s->ssgn ^ (s->ssg & 4)) s->volume = 512 - s->volume;
    if (s->volume >= 512) {
      s->volume = MAX_ATT_INDEX;
      s->state = EG_OFF;
    }
    s->vol_out = (u32)s->volume + s->tl;
  }
}

static inline void fm_keyon(fm_ch *ch, int s, int chan) {
  fm_slot *sl = &ch->SLOT[s];
  if (!sl->key && (chan != 2 || !ym2612.SL3.key_csm)) slot_restart(sl);
  sl->key = 1;
}

static inline void fm_keyoff(fm_ch *ch, int s, int chan) {
  fm_slot *sl = &ch->SLOT[s];
  if (sl->key && (chan != 2 || !ym2612.SL3.key_csm) && sl->state > EG_REL) slot_release(sl);
  sl->key = 0;
}

static inline void fm_keyon_csm(fm_slot *sl) {
  if (!sl->key && !ym2612.SL3.key_csm) slot_restart(sl);
}

static inline void fm_keyoff_csm(fm_slot *sl) {
  if (!sl->key && sl->state > EG_REL) slot_release(sl);
}

static void set_rates_ar(fm_slot *s) {
  if (s->ar + s->ksr < 94) {
    s->eg_sh_ar = eg_rate_shift[s->ar + s->ksr];
    s->eg_sel_ar = eg_rate_select[s->ar + s->ksr];
  } else {
    s->eg_sh_ar = 0;
    s->eg_sel_ar = 18 * 8;
  }
}

static void set_rates_all(fm_slot *s) {
  set_rates_ar(s);
  s->eg_sh_d1r = eg_rate_shift[s->d1r + s->ksr];
  s->eg_sel_d1r = eg_rate_select[s->d1r + s->ksr];
  s->eg_sh_d2r = eg_rate_shift[s->d2r + s->ksr];
  s->eg_sel_d2r = eg_rate_select[s->d2r + s->ksr];
  s->eg_sh_rr = eg_rate_shift[s->rr + s->ksr];
  s->eg_sel_rr = eg_rate_select[s->rr + s->ksr];
}

static void setup_connection(fm_ch *ch) {
  static const u8 con[8][5] = {
      {CON_C1, CON_C2, CON_MEM, CON_OUT, CON_M2},   {CON_MEM, CON_C2, CON_MEM, CON_OUT, CON_M2},
      {CON_C2, CON_C2, CON_MEM, CON_OUT, CON_M2},   {CON_C1, CON_C2, CON_MEM, CON_OUT, CON_C2},
      {CON_C1, CON_C2, CON_OUT, CON_OUT, CON_MEM},  {CON_ALL, CON_OUT, CON_OUT, CON_OUT, CON_M2},
      {CON_C1, CON_OUT, CON_OUT, CON_OUT, CON_MEM}, {CON_OUT, CON_OUT, CON_OUT, CON_OUT, CON_MEM},
  };
  const u8 *c = con[ch->ALGO & 7];
  ch->connect1 = c[0];
  ch->connect3 = c[1];
  ch->connect2 = c[2];
  ch->connect4 = c[3];
  ch->mem_connect = c[4];
}

static inline __attribute__((always_inline)) void set_timers(u32 v) {
  if ((ym2612.mode ^ v) & 0xC0) {
    ym2612.CH[2].SLOT[0].Incr = -1;
    if ((v & 0xC0) != 0x80 && ym2612.SL3.key_csm) {
      for (int s = 0; s < 4; s++) fm_keyoff_csm(&ym2612.CH[2].SLOT[s]);
      ym2612.SL3.key_csm = 0;
    }
  }
  // A rising load bit loads the counter at the next sample's end, which
  // counts nothing; timer A then counts every sample, timer B at each wrap
  // of the free-running prescaler, 16 samples apart.
  if ((v & 1) && !(ym2612.mode & 1)) ym2612.TAC = ym2612.TAL + 1;
  if ((v & 2) && !(ym2612.mode & 2)) {
    int tick = 16 - ym2612.tb_prescale; // the next wrap, 1-16 samples ahead
    if (tick == 1) tick = 17;           // it comes with the load: the one after
    ym2612.TBC = tick + ym2612.TBL - 16;
  }
  ym2612.mode = v;
  ym2612.status &= ~(v >> 4);
}

static inline __attribute__((always_inline)) void write_mode(int r, int v) {
  switch (r) {
    case 0x22:
      if (v & 8) {
        ym2612.lfo_timer_overflow = ym2612_lfo_samples_per_step[v & 7];
      } else {
        ym2612.lfo_timer_overflow = 0;
        ym2612.lfo_timer = 0;
        ym2612.lfo_cnt = 0;
        ym2612.LFO_PM = 0;
        ym2612.LFO_AM = 126;
      }
      break;
    case 0x24:
      ym2612.TA = (ym2612.TA & 0x03) | (v << 2);
      ym2612.TAL = 1024 - ym2612.TA;
      break;
    case 0x25:
      ym2612.TA = (ym2612.TA & 0x3FC) | (v & 3);
      ym2612.TAL = 1024 - ym2612.TA;
      break;
    case 0x26:
      ym2612.TB = v;
      ym2612.TBL = (256 - v) << 4;
      break;
    case 0x27: set_timers((u32)v); break;
    case 0x28: {
      int c = v & 3;
      if (c == 3) break;
      if (v & 4) c += 3;
      fm_ch *ch = &ym2612.CH[c];
      // bits 4-7: operators 1, 2, 3, 4 (record slots 0, 2, 1, 3)
      // clang-format off
      if (v & 0x10) fm_keyon(ch, 0, c); else fm_keyoff(ch, 0, c);
      if (v & 0x20) fm_keyon(ch, 2, c); else fm_keyoff(ch, 2, c);
      if (v & 0x40) fm_keyon(ch, 1, c); else fm_keyoff(ch, 1, c);
      if (v & 0x80) fm_keyon(ch, 3, c); else fm_keyoff(ch, 3, c);
      // clang-format on
      break;
    }
    case 0x2A: ym2612.dacout = ((int)v - 0x80) * 64; break; // as YM2612DacWrites sets it
    case 0x2B: ym2612.dacen = v & 0x80; break;
  }
}

static void write_reg(int r, int v) {
  int c = r & 3;
  if (c == 3) return;
  if (r >= 0x100) c += 3;
  fm_ch *ch = &ym2612.CH[c];
  fm_slot *sl = &ch->SLOT[(r >> 2) & 3];

  switch (r & 0xF0) {
    case 0x30:
      sl->mul = (v & 0x0F) ? (v & 0x0F) * 2 : 1;
      sl->DT = (v >> 4) & 7;
      ch->SLOT[0].Incr = -1;
      break;
    case 0x40:
      sl->tl = (u32)(v & 0x7F) << 3;
      if ((sl->ssg & 8) && (sl->ssgn ^ (sl->ssg & 4)) && sl->state > EG_REL)
        sl->vol_out = ((u32)(512 - sl->volume) & 0x3FF) + sl->tl;
      else
        sl->vol_out = (u32)sl->volume + sl->tl;
      break;
    case 0x50: {
      u8 old = sl->KSR;
      sl->KSR = (u8)(3 - (v >> 6));
      if (sl->KSR != old) ch->SLOT[0].Incr = -1;
      sl->ar = (v & 0x1F) ? 32 + ((v & 0x1F) << 1) : 0;
      set_rates_ar(sl);
      break;
    }
    case 0x60:
      sl->d1r = (v & 0x1F) ? 32 + ((v & 0x1F) << 1) : 0;
      sl->eg_sh_d1r = eg_rate_shift[sl->d1r + sl->ksr];
      sl->eg_sel_d1r = eg_rate_select[sl->d1r + sl->ksr];
      sl->AMmask = (v & 0x80) ? ~0u : 0;
      break;
    case 0x70:
      sl->d2r = (v & 0x1F) ? 32 + ((v & 0x1F) << 1) : 0;
      sl->eg_sh_d2r = eg_rate_shift[sl->d2r + sl->ksr];
      sl->eg_sel_d2r = eg_rate_select[sl->d2r + sl->ksr];
      break;
    case 0x80:
      sl->sl = sl_table[v >> 4];
      if (sl->state == EG_DEC && (u32)sl->volume >= sl->sl) sl->state = EG_SUS;
      sl->rr = 34 + ((v & 0x0F) << 2);
      sl->eg_sh_rr = eg_rate_shift[sl->rr + sl->ksr];
      sl->eg_sel_rr = eg_rate_select[sl->rr + sl->ksr];
      break;
    case 0x90:
      sl->ssg = v & 0x0F;
      if (sl->state > EG_REL) sl->vol_out = slot_out_state(sl);
      break;
    case 0xA0:
      switch ((r >> 2) & 3) {
        case 0: {
          u32 fn = (((u32)ym2612.fn_h & 7) << 8) + (u32)v;
          u8 blk = ym2612.fn_h >> 3;
          ch->kcode = (u8)((blk << 2) | ym2612_opn_fktable[fn >> 7]);
          ch->fc = (fn << blk) >> 1;
          ch->block_fnum = ((u32)ym2612.fn_h << 8) | (u32)v;
          ch->SLOT[0].Incr = -1;
          break;
        }
        case 1: ym2612.fn_h = v & 0x3F; break;
        case 2:
          if (r < 0x100) {
            u32 fn = (((u32)ym2612.SL3.fn_h & 7) << 8) + (u32)v;
            u8 blk = ym2612.SL3.fn_h >> 3;
            ym2612.SL3.kcode[c] = (u8)((blk << 2) | ym2612_opn_fktable[fn >> 7]);
            ym2612.SL3.fc[c] = (fn << blk) >> 1;
            ym2612.SL3.block_fnum[c] = ((u32)ym2612.SL3.fn_h << 8) | (u32)v;
            ym2612.CH[2].SLOT[0].Incr = -1;
          }
          break;
        case 3:
          if (r < 0x100) ym2612.SL3.fn_h = v & 0x3F;
          break;
      }
      break;
    case 0xB0:
      switch ((r >> 2) & 3) {
        case 0:
          ch->ALGO = v & 7;
          ch->FB = (u8)(10 - ((v >> 3) & 7));
          setup_connection(ch);
          break;
        case 1:
          ch->pms = (v & 7) * 32;
          ch->ams = ym2612_lfo_ams_depth_shift[(v >> 4) & 3];
          ym2612.pan[c * 2] = (v & 0x80) ? ~0u : 0;
          ym2612.pan[c * 2 + 1] = (v & 0x40) ? ~0u : 0;
          break;
      }
      break;
  }
}

static void ym2612_write_reg(int r, int v) {
  if ((r & 0xF0) == 0x20) {
    if (r < 0x100) write_mode(r, v);
  } else {
    write_reg(r, v);
  }
}

void YM2612Init(void) {
  YM2612Flush();
  memset(&ym2612, 0, sizeof(ym2612));
  // feedback bits 0: none, as register value 0 gives (shift 10)
  for (int c = 0; c < 6; c++) ym2612.CH[c].FB = 10;
  kept_all_stale();
  ym2612_build_tables();
  for (int d = 0; d < 4; d++)
    for (int k = 0; k < 32; k++) {
      ym2612.dt_tab[d][k] = ym2612_dt_tab[d][k];
      ym2612.dt_tab[d + 4][k] = -(s32)ym2612_dt_tab[d][k];
    }
}

void YM2612Config(u8 type) {
  YM2612Flush();
  chip_type = type;
  kept_all_stale();
  carrier_mask = (type < FM_CHIP_ENHANCED) ? CARRIER_CUT : ~0u;
}

void YM2612ResetChip(void) {
  YM2612Flush();
  kept_all_stale();
  ym2612.LFO_AM = 126;
  ym2612.eg_timer = 0;
  ym2612.eg_cnt = 0;
  ym2612.lfo_timer = 0;
  ym2612.lfo_cnt = 0;
  ym2612.LFO_PM = 0;
  ym2612.lfo_timer_overflow = 0;
  ym2612.TAC = 0;
  ym2612.TBC = 0;
  ym2612.tb_prescale = 0;
  ym2612.SL3.key_csm = 0;
  ym2612.dacen = 0;
  ym2612.dacout = 0;
  set_timers(0x30);
  ym2612.TB = 0;
  ym2612.TBL = 256 << 4;
  ym2612.TA = 0;
  ym2612.TAL = 1024;
  for (int c = 0; c < 6; c++) {
    fm_ch *ch = &ym2612.CH[c];
    ch->mem_value = 0;
    ch->op1_out[0] = ch->op1_out[1] = 0;
    for (int s = 0; s < 4; s++) {
      fm_slot *sl = &ch->SLOT[s];
      sl->Incr = -1;
      sl->key = 0;
      sl->phase = 0;
      sl->ssgn = 0;
      sl->state = EG_OFF;
      sl->volume = MAX_ATT_INDEX;
      sl->vol_out = MAX_ATT_INDEX;
    }
  }
  for (int i = 0xB6; i >= 0xB4; i--) {
    ym2612_write_reg(i, 0xC0);
    ym2612_write_reg(i | 0x100, 0xC0);
  }
  for (int i = 0xB2; i >= 0x30; i--) {
    ym2612_write_reg(i, 0);
    ym2612_write_reg(i | 0x100, 0);
  }
}

// Registers whose writes change what is kept between updates (phase
// increments and their LFO forms, the SSG-EG summary, pan): the channel 3
// mode bits of 27 (the timer bits beside them are rewritten thousands of
// times a frame by drivers timing their samples), detune and multiple (3x), key scale (5x), SSG-EG (9x), the frequencies
// (Ax) and pan with LFO sensitivity (B4-B6). Key-ons, levels, rates, the
// DAC and the timers keep them.
static inline bool mode_bits_change(u32 v) { return ((v ^ ym2612.mode) & 0xC0) != 0; }

static inline bool reg_changes_kept(u32 r, u32 v) {
  switch (r & 0xF0) {
    case 0x20: return r == 0x27 && mode_bits_change(v);
    case 0x30:
    case 0x50:
    case 0x90:
    case 0xA0: return true;
    case 0xB0: return (r & 0x0C) == 0x04;
    default: return false;
  }
}

// The slots (bit c * 4 + s) whose envelope state or rates a write of v to
// register r may change: a key-on's or the mode's (CSM) channel, a level,
// rate, sustain level or SSG-EG slot, a frequency's channel (key scaling).
static inline u32 eg_slots_written(u32 r, u32 v) {
  if (r == 0x27) return mode_bits_change(v) ? 0xFu << 8 : 0;
  if (r == 0x28) return (v & 3) == 3 ? 0 : 0xFu << (4 * ((v & 3) + ((v & 4) ? 3 : 0)));
  const u32 c = (r & 3) + ((r & 0x100) ? 3 : 0);
  if ((r & 3) == 3 || c > 5) return 0;
  switch (r & 0xFC) {
    case 0xA0: return 0xFu << (4 * c);
    case 0xA8: return r < 0x100 ? 0xFu << 8 : 0;
    default: return (r & 0xF0) >= 0x40 && (r & 0xF0) <= 0x90 ? 1u << (4 * c + ((r >> 2) & 3)) : 0;
  }
}

// Writes that leave the parked channels as they are: the timers' values,
// the DAC's value, its enable written as it stands, and register 27 but for the channel 3 mode and, in CSM mode,
// timer A's run bit.
static inline bool parks_change(u32 r, u32 v) {
  if ((r >= 0x24 && r <= 0x26) || r == 0x2A) return false;
  if (r == 0x2B) return ((v ^ ym2612.dacen) & 0x80) != 0;
  if (r != 0x27) return true;
  const u32 d = v ^ ym2612.mode;
  return (d & 0xC0) || ((d & 1) && (v & 0xC0) == 0x80);
}

// Writes that change nothing an owed run's output depends on: the timers'
// values, and register 27 but for the channel 3 mode and, in CSM mode,
// timer A's run bit (the runs are owed only while no CSM key-on can come).
static inline bool leaves_output(u32 r, u32 v) { return r >= 0x24 && r <= 0x27 && parks_change(r, v) == false; }

// The same for any register: also the DAC's enable written as it stands
// (drivers write it again with each sample they start).
static inline bool write_leaves_output(u32 r, u32 v) {
  return r == 0x2B ? ((v ^ ym2612.dacen) & 0x80) == 0 : leaves_output(r, v);
}

void YM2612Write(unsigned int a, unsigned int v) {
  v &= 0xFF;
  switch (a & 3) {
    case 0: ym2612.address = (u16)v; break;
    case 2: ym2612.address = (u16)(v | 0x100); break;
    default:
      if (owed_len && !write_leaves_output(ym2612.address, v)) YM2612Flush();
      if (reg_changes_kept(ym2612.address, v)) {
        pm_cache_clear();
        if ((ym2612.address & 0xF0) == 0x90)
          ssg_stale = true;
        else if ((ym2612.address & 0xF0) == 0xB0)
          mix_stale = true;
      }
      eg_sh_stale |= eg_slots_written(ym2612.address, v);
      if (parks_change(ym2612.address, v)) parked_stale = true;
      ym2612_write_reg(ym2612.address, (int)v);
      break;
  }
}

unsigned int YM2612Read(void) { return ym2612.status & 0xFF; }

unsigned int YM2612Latch(void) { return ym2612.address; }

u16 *YM2612LatchRef(void) { return &ym2612.address; }

u32 *YM2612ModeRef(void) { return &ym2612.mode; }

void YM2612Periods(int *a, int *b) {
  *a = ym2612.TAL;
  *b = ym2612.TBL;
}

// Samples until a timer's flag rises (its overflow sets it), 0 when it does
// not: the flag is up, or the timer or its flag is off. Timer A counts down
// each sample, timer B by a whole run after it, both overflowing at <= 0.
static inline int timer_a_samples(void) {
  if ((ym2612.mode & 5) != 5 || (ym2612.status & 1)) return 0;
  return ym2612.TAC > 1 ? ym2612.TAC : 1;
}
static inline int timer_b_samples(void) {
  if ((ym2612.mode & 0x0A) != 0x0A || (ym2612.status & 2)) return 0;
  return ym2612.TBC > 1 ? ym2612.TBC : 1;
}

unsigned int YM2612ReadAfter(int samples) {
  unsigned int s = ym2612.status;
  int a = timer_a_samples(), b = timer_b_samples();
  if (a && samples >= a) s |= 1;
  if (b && samples >= b) s |= 2;
  return s & 0xFF;
}

unsigned int YM2612Flags(int *a, int *b) {
  *a = timer_a_samples();
  *b = timer_b_samples();
  return ym2612.status & 0xFF;
}

int YM2612ReadChange(int samples) {
  int a = timer_a_samples(), b = timer_b_samples();
  int m = a > samples ? a : 0;
  if (b > samples && (!m || b < m)) m = b;
  return m;
}

static void refresh_slot(fm_slot *s, u32 fc, u32 kc, const s32 *dt) {
  fc = (u32)(fc + dt[kc]) & 0x1FFFF;
  s->Incr = (s32)((fc * s->mul) >> 1);
  u8 ksr = (u8)(kc >> s->KSR);
  if (s->ksr != ksr) {
    s->ksr = ksr;
    set_rates_all(s);
  }
}

static void refresh_channel(fm_ch *ch) {
  if (ch->SLOT[0].Incr != -1) return;
  for (int s = 0; s < 4; s++) refresh_slot(&ch->SLOT[s], ch->fc, ch->kcode, ym2612.dt_tab[ch->SLOT[s].DT]);
}

static inline u8 eg_shift_now(const fm_slot *s) {
  // sustain at the floor without SSG-EG: each step leaves volume and output
  // as they are
  if (s->state == EG_SUS && s->volume == MAX_ATT_INDEX && !(s->ssg & 8) && s->vol_out == (u32)s->volume + s->tl &&
      !speed.plain)
    return EG_SH_OFF;
  // the shifts of attack, decay, sustain and release lie two bytes apart in
  // that order; states are at most EG_ATT (a loaded one too)
  static_assert(offsetof(fm_slot, eg_sh_rr) - offsetof(fm_slot, eg_sh_ar) == 2 * (EG_ATT - EG_REL), "shift order");
  const u8 *sh = (const u8 *)s + offsetof(fm_slot, eg_sh_ar);
  return s->state ? sh[2 * (EG_ATT - s->state)] : (u8)EG_SH_OFF;
}

// Slot sl's shift into its byte now of eg_sh_now.
static inline void eg_shift_set(const fm_slot *sl, u8 *now) {
  const u8 sh = eg_shift_now(sl);
  if (sh == EG_SH_OFF && *now != EG_SH_OFF) parked_stale = true; // at rest: its channel may park
  *now = sh;
}
static inline void eg_shift_refresh(int i) { eg_shift_set(&ym2612.CH[i >> 2].SLOT[i & 3], &eg_sh_now[i]); }

static void eg_shift_refresh_stale(void) {
  for (u32 m = eg_sh_stale; m; m &= m - 1) eg_shift_refresh(__builtin_ctz(m));
  eg_sh_stale = 0;
}

// One envelope step at counter value cnt (1-4095); tz is its count of
// trailing zero bits: a rate with shift sh steps when the low sh bits of
// cnt are zero, that is when sh <= tz. DUE: the slot is known to step (its
// shift in eg_sh_now, that of its state, is <= tz).
template <bool DUE = false> static inline __attribute__((always_inline)) void advance_eg(fm_slot *s, u32 cnt, u32 tz) {
  if (s->state == EG_OFF) return; // the common idle case, before the jump table
  switch (s->state) {
    case EG_ATT:
      if (DUE || s->eg_sh_ar <= tz) {
        s->volume += (~s->volume * eg_inc[s->eg_sel_ar + ((cnt >> s->eg_sh_ar) & 7)]) >> 4;
        if (s->volume <= 0) {
          s->volume = 0;
          s->state = s->sl ? EG_DEC : EG_SUS;
        }
        s->vol_out = slot_out_state(s);
      }
      break;
    case EG_DEC:
      if (DUE || s->eg_sh_d1r <= tz) {
        int inc = eg_inc[s->eg_sel_d1r + ((cnt >> s->eg_sh_d1r) & 7)];
        if (__builtin_expect(s->ssg & 8, 0)) { // SSG-EG: the rare case
          if (s->volume < 512) {
            s->volume += 4 * inc;
            s->vol_out = slot_out_state(s);
          }
        } else {
          s->volume += inc;
          s->vol_out = (u32)s->volume + s->tl;
        }
        if ((u32)s->volume >= s->sl) s->state = EG_SUS;
      }
      break;
    case EG_SUS:
      if (DUE || s->eg_sh_d2r <= tz) {
        int inc = eg_inc[s->eg_sel_d2r + ((cnt >> s->eg_sh_d2r) & 7)];
        if (__builtin_expect(s->ssg & 8, 0)) {
          if (s->volume < 512) {
            s->volume += 4 * inc;
            s->vol_out = slot_out_state(s);
          }
        } else {
          s->volume += inc;
          if (s->volume > MAX_ATT_INDEX) s->volume = MAX_ATT_INDEX;
          s->vol_out = (u32)s->volume + s->tl;
        }
      }
      break;
    case EG_REL:
      if (DUE || s->eg_sh_rr <= tz) {
        int inc = eg_inc[s->eg_sel_rr + ((cnt >> s->eg_sh_rr) & 7)];
        if (__builtin_expect(s->ssg & 8, 0)) {
          if (s->volume < 512) s->volume += 4 * inc;
          if (s->volume >= 512) {
            s->state = EG_OFF;
            s->volume = MAX_ATT_INDEX;
          }
        } else {
          s->volume += inc;
          if (s->volume >= MAX_ATT_INDEX) {
            s->state = EG_OFF;
            s->volume = MAX_ATT_INDEX;
          }
        }
        s->vol_out = (u32)s->volume + s->tl;
      }
      break;
  }
}

static inline void update_ssg(fm_slot *s) {
  if (!(s->ssg & 8) || s->volume < 512 || s->state <= EG_REL) return;
  if (s->ssg & 1) {
    if (s->ssg & 2) s->ssgn = 4;
    if (s->state != EG_ATT && !(s->ssgn ^ (s->ssg & 4))) s->volume = MAX_ATT_INDEX;
  } else {
    if (s->ssg & 2)
      s->ssgn ^= 4;
    else
      s->phase = 0;
    if (s->state != EG_ATT) {
      if (s->ar + s->ksr < 94) {
        s->state = EG_ATT;
      } else {
        s->volume = 0;
        s->state = s->sl ? EG_DEC : EG_SUS;
      }
    }
  }
  if (s->ssgn ^ (s->ssg & 4))
    s->vol_out = ((u32)(512 - s->volume) & 0x3FF) + s->tl;
  else
    s->vol_out = (u32)s->volume + s->tl;
}

static inline s32 op_calc(u32 phase, u32 env, s32 pm, u32 mask) {
  const u32 p = (env << 3) + sin_tab[((phase >> 10) + (u32)pm) & 0x3FF];
  // env < ENV_QUIET here: the index stays inside the zero-padded table
  return (s32)((u32)tl_op[p] & mask);
}

// The channel's phase increments at LFO phase value lfo_pm, kept in pm_inc.
static void pm_inc_refresh(const fm_ch *ch, int chan, u32 lfo_pm) {
  pm_key[chan] = lfo_pm;
  u32 b = ch->block_fnum;
  s32 off = lfo_pm_table[(((b >> 4) & 0x7F) << 8) + ch->pms + lfo_pm];
  if (off) {
    u32 blk = (b & 0xFFFF) >> 11;
    u32 g = (((b << 1) + (u32)off) & 0xFFF) << blk >> 2;
    for (int s = 0; s < 4; s++) {
      const fm_slot *sl = &ch->SLOT[s];
      pm_inc[chan][s] = (sl->mul * ((u32)(ym2612.dt_tab[sl->DT][ch->kcode] + (s32)g) & 0x1FFFF)) >> 1;
    }
  } else {
    for (int s = 0; s < 4; s++) pm_inc[chan][s] = (u32)ch->SLOT[s].Incr;
  }
}

static void update_phase_lfo(fm_ch *ch, int chan) {
  if (pm_key[chan] != ym2612.LFO_PM || speed.plain) pm_inc_refresh(ch, chan, ym2612.LFO_PM);
  for (int s = 0; s < 4; s++) ch->SLOT[s].phase += pm_inc[chan][s];
}

static void update_phase_lfo_ch3(fm_ch *ch) {
  static const int fsel[4] = {1, 0, 2, -1}; // record slot -> register pair A9, A8, AA, own
  for (int s = 0; s < 4; s++) {
    fm_slot *sl = &ch->SLOT[s];
    u32 b = fsel[s] < 0 ? ch->block_fnum : ym2612.SL3.block_fnum[fsel[s]];
    s32 off = lfo_pm_table[(((b >> 4) & 0x7F) << 8) + ch->pms + ym2612.LFO_PM];
    if (off) {
      u32 blk = (b & 0xFFFF) >> 11;
      u32 g = (((b << 1) + (u32)off) & 0xFFF) << blk >> 2;
      sl->phase += (sl->mul * ((u32)(ym2612.dt_tab[sl->DT][ch->kcode] + (s32)g) & 0x1FFFF)) >> 1;
    } else {
      sl->phase += (u32)sl->Incr;
    }
  }
}

static inline s32 op_out(const fm_slot *sl, u32 AM, s32 pm, u32 mask) {
  u32 e = sl->vol_out + (AM & sl->AMmask);
  return e < ENV_QUIET ? op_calc(sl->phase, e, pm, mask) : 0;
}

static inline void advance_phase(fm_ch *ch, int chan) {
  if (ch->pms) {
    if (chan == 2 && (ym2612.mode & 0xC0))
      update_phase_lfo_ch3(ch);
    else
      update_phase_lfo(ch, chan);
  } else {
    ch->SLOT[0].phase += (u32)ch->SLOT[0].Incr;
    ch->SLOT[1].phase += (u32)ch->SLOT[1].Incr;
    ch->SLOT[2].phase += (u32)ch->SLOT[2].Incr;
    ch->SLOT[3].phase += (u32)ch->SLOT[3].Incr;
  }
}

// One sample of a channel. The operators run in the order 1, 3, 2, 4; each
// algorithm's connections (and the value delayed from the previous sample,
// d) are written out so the accumulators stay in registers.
__attribute__((always_inline)) static inline void chan_calc(fm_ch *ch, int chan) {
  const fm_slot *S = ch->SLOT;
  // All four envelopes below the audible floor (the LFO only attenuates
  // further): every operator outputs 0, so only the feedback history and
  // the delayed value of the algorithms that keep one move.
  if (S[0].vol_out >= ENV_QUIET && S[1].vol_out >= ENV_QUIET && S[2].vol_out >= ENV_QUIET &&
      S[3].vol_out >= ENV_QUIET && !speed.plain) {
    ch->op1_out[0] = ch->op1_out[1];
    ch->op1_out[1] = 0;
    if ((0x2F >> ch->ALGO) & 1) ch->mem_value = 0; // algorithms 0-3 and 5
    advance_phase(ch, chan);
    return;
  }

  u32 AM = ym2612.LFO_AM >> ch->ams;
  // carriers' outputs are cut to the DAC's bits (carrier_mask), the
  // modulators' never: operator 1 is a carrier in algorithm 7 only
  const u32 cm = carrier_mask, m1 = ch->ALGO == 7 ? cm : ~0u;

  u32 e = S[0].vol_out + (AM & S[0].AMmask);
  s32 o1 = 0;
  if (e < ENV_QUIET) {
    s32 f = (ch->FB < 10) ? (ch->op1_out[0] + ch->op1_out[1]) >> ch->FB : 0;
    o1 = op_calc(S[0].phase, e, f, m1);
  }
  ch->op1_out[0] = ch->op1_out[1];
  ch->op1_out[1] = o1;

  s32 d = ch->mem_value, o2, o3, o4, out;
  switch (ch->ALGO) {
    case 0: // 1 -> 2 -> 3 -> 4, operator 3 fed by the last sample's operator 2
      o3 = op_out(&S[1], AM, d >> 1, ~0u);
      o2 = op_out(&S[2], AM, o1 >> 1, ~0u);
      o4 = op_out(&S[3], AM, o3 >> 1, cm);
      ch->mem_value = o2;
      out = o4;
      break;
    case 1:
      o3 = op_out(&S[1], AM, d >> 1, ~0u);
      o2 = op_out(&S[2], AM, 0, ~0u);
      o4 = op_out(&S[3], AM, o3 >> 1, cm);
      ch->mem_value = o1 + o2;
      out = o4;
      break;
    case 2:
      o3 = op_out(&S[1], AM, d >> 1, ~0u);
      o2 = op_out(&S[2], AM, 0, ~0u);
      o4 = op_out(&S[3], AM, (o1 + o3) >> 1, cm);
      ch->mem_value = o2;
      out = o4;
      break;
    case 3:
      o3 = op_out(&S[1], AM, 0, ~0u);
      o2 = op_out(&S[2], AM, o1 >> 1, ~0u);
      o4 = op_out(&S[3], AM, (d + o3) >> 1, cm);
      ch->mem_value = o2;
      out = o4;
      break;
    case 4:
      o3 = op_out(&S[1], AM, 0, ~0u);
      o2 = op_out(&S[2], AM, o1 >> 1, cm);
      o4 = op_out(&S[3], AM, o3 >> 1, cm);
      out = o2 + o4;
      break;
    case 5:
      o3 = op_out(&S[1], AM, d >> 1, cm);
      o2 = op_out(&S[2], AM, o1 >> 1, cm);
      o4 = op_out(&S[3], AM, o1 >> 1, cm);
      ch->mem_value = o1;
      out = o3 + o2 + o4;
      break;
    case 6:
      o3 = op_out(&S[1], AM, 0, cm);
      o2 = op_out(&S[2], AM, o1 >> 1, cm);
      o4 = op_out(&S[3], AM, 0, cm);
      out = o3 + o2 + o4;
      break;
    default:
      o3 = op_out(&S[1], AM, 0, cm);
      o2 = op_out(&S[2], AM, 0, cm);
      o4 = op_out(&S[3], AM, 0, cm);
      out = o1 + o3 + o2 + o4;
      break;
  }
  out_fm[chan] += out;
  advance_phase(ch, chan);
}

static inline s32 mix_clamp(s32 o) {
  o = o < -8192 ? -8192 : o;
  return o > 8191 ? 8191 : o;
}

// A channel's term of the mix (see mix_portable) for output o.
static inline s32 mix_term(s32 o, u32 pan, s32 neg) { return (s32)((u32)o & pan) + ((o >> 31) & neg); }

// The six channel outputs clamped, panned and summed into one stereo pair.
// (CLAMP false: outputs known to be within the bounds)
template <bool CLAMP = true> static inline void mix_portable(const s32 *out, s32 *buffer) {
  s32 lt = mix_pos, rt = mix_pos;
#pragma GCC unroll 6
  for (int c = 0; c < 6; c++) {
    const s32 o = CLAMP ? mix_clamp(out[c]) : out[c];
    const s32 neg = o >> 31; // all ones for a negative output: no branch on the sign
    lt += (s32)((u32)o & mix_pl[c]) + (neg & mix_negl[c]);
    rt += (s32)((u32)o & mix_pr[c]) + (neg & mix_negr[c]);
  }
  buffer[0] = lt;
  buffer[1] = rt;
}

// Every channel on both sides (the usual pan): one sum serves both, and a
// negative output adds the same ladder step to it whatever the channel.
static bool mix_centred;
static s32 mix_neg_centred;

template <bool CLAMP = true> static inline void mix_centred_sum(const s32 *out, s32 *buffer) {
  // the ladder's step once for each negative output
  s32 t = mix_pos;
  u32 negative = 0;
#pragma GCC unroll 6
  for (int c = 0; c < 6; c++) {
    const s32 o = CLAMP ? mix_clamp(out[c]) : out[c];
    t += o;
    negative += (u32)o >> 31;
  }
  buffer[0] = buffer[1] = t + (s32)negative * mix_neg_centred;
}

template <bool CLAMP = true> static inline void mix_portable_kept(const s32 *out, s32 *buffer) {
  if (mix_centred)
    mix_centred_sum<CLAMP>(out, buffer);
  else
    mix_portable<CLAMP>(out, buffer);
}

#if defined(__SSE2__)
// The same in 16-bit lanes (channels 0-5, two empty ones): a channel's
// output is at most four operators of +-8172, so four times it packs with
// saturation to 16 bits exactly at the clamp's bounds, and a channel's
// panned term (-8448..8191) fits a lane.
static __m128i mix_pl16, mix_pr16, mix_negl16, mix_negr16;

static void mix_lanes_refresh(void) {
  s16 pl[8] = {0}, pr[8] = {0}, nl[8] = {0}, nr[8] = {0};
  for (int c = 0; c < 6; c++) {
    pl[c] = (s16)mix_pl[c];
    pr[c] = (s16)mix_pr[c];
    nl[c] = (s16)mix_negl[c];
    nr[c] = (s16)mix_negr[c];
  }
  mix_pl16 = _mm_loadu_si128((const __m128i *)pl);
  mix_pr16 = _mm_loadu_si128((const __m128i *)pr);
  mix_negl16 = _mm_loadu_si128((const __m128i *)nl);
  mix_negr16 = _mm_loadu_si128((const __m128i *)nr);
}

static inline void mix_simd(const s32 *out, s32 *buffer) {
  const __m128i a = _mm_slli_epi32(_mm_loadu_si128((const __m128i *)out), 2);
  const __m128i b = _mm_slli_epi32(_mm_loadl_epi64((const __m128i *)(out + 4)), 2);
  const __m128i o = _mm_srai_epi16(_mm_packs_epi32(a, b), 2);
  const __m128i neg = _mm_srai_epi16(o, 15);
  const __m128i l = _mm_add_epi16(_mm_and_si128(o, mix_pl16), _mm_and_si128(neg, mix_negl16));
  const __m128i r = _mm_add_epi16(_mm_and_si128(o, mix_pr16), _mm_and_si128(neg, mix_negr16));
  const __m128i one = _mm_set1_epi16(1);
  const __m128i ml = _mm_madd_epi16(l, one), mr = _mm_madd_epi16(r, one);
  __m128i t = _mm_add_epi32(_mm_unpacklo_epi32(ml, mr), _mm_unpackhi_epi32(ml, mr));
  t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
  t = _mm_add_epi32(t, _mm_set1_epi32(mix_pos));
  _mm_storel_epi64((__m128i *)buffer, t);
}
static inline void mix_of(const s32 *out, s32 *buffer) { mix_simd(out, buffer); }
#else
static inline void mix_lanes_refresh(void) {}
static inline void mix_of(const s32 *out, s32 *buffer) { mix_portable_kept(out, buffer); }
#endif
static inline void mix_channels(s32 *buffer) { mix_of(out_fm, buffer); }

// The DAC's output as the sixth channel's, within the mix's bounds (a
// loaded state's value is not trusted to be in the written range).
static inline s32 dac_clamp(s32 v) { return v < -8192 ? -8192 : v > 8191 ? 8191 : v; }
static inline s32 dac_level(void) { return dac_clamp(ym2612.dacout); }

// The DAC values through a run: dac_lv[k] from sample dac_from[k] on
// (dac_from[0] is 0), for the runs made after the DAC has moved on.
enum { DAC_PLAN_MAX = 256 };
static int dac_from[DAC_PLAN_MAX], dac_n;
static s32 dac_lv[DAC_PLAN_MAX];
static inline void dac_plan_start(void) {
  dac_from[0] = 0;
  dac_lv[0] = ym2612.dacout;
  dac_n = 1;
}

// The LFO's step to its next value.
static inline void lfo_move(void) {
  ym2612.lfo_timer = 0;
  ym2612.lfo_cnt = (ym2612.lfo_cnt + 1) & 127;
  ym2612.LFO_AM = (ym2612.lfo_cnt < 64) ? (u32)(ym2612.lfo_cnt ^ 63) << 1 : (u32)(ym2612.lfo_cnt & 63) << 1;
  ym2612.LFO_PM = ym2612.lfo_cnt >> 2;
}

// One sample of the LFO.
static inline void lfo_step(void) {
  if (!ym2612.lfo_timer_overflow) return;
  if (++ym2612.lfo_timer >= ym2612.lfo_timer_overflow) lfo_move();
}

static u8 any_ssg_slots;
// One sample of the whole chip. The first nrun channels are worked out, or
// with listed the nrun of run_list: the rest, silent for the whole of the
// present update, are moved on at its end (park_advance).
__attribute__((always_inline)) static inline void update_sample(s32 *buffer, int nrun, bool listed) {
  out_fm[0] = out_fm[1] = out_fm[2] = out_fm[3] = out_fm[4] = out_fm[5] = 0;

  if (any_ssg_slots & 8) {
    for (int c = 0; c < 6; c++)
      for (int s = 0; s < 4; s++) update_ssg(&ym2612.CH[c].SLOT[s]);
    for (int i = 0; i < 24; i++) eg_shift_refresh(i);
  }

  if (ym2612.dacen) out_fm[5] = dac_level();
  if (listed) {
    for (int k = 0; k < nrun; k++) chan_calc(&ym2612.CH[run_list[k]], run_list[k]);
  } else {
    for (int c = 0; c < nrun; c++) chan_calc(&ym2612.CH[c], c);
  }

  lfo_step();

  if (++ym2612.eg_timer >= 3) {
    ym2612.eg_timer = 0;
    ym2612.eg_cnt++;
    if (ym2612.eg_cnt == 4096) ym2612.eg_cnt = 1;
    const u32 tz = (u32)__builtin_ctz(ym2612.eg_cnt); // never 0 here
    // bytes with their high bit set after (shift | 0x80) - (tz + 1) hold a
    // shift > tz: those slots stay as they are
    const eg_word ones = (eg_word) ~(eg_word)0 / 0xFF, hi = ones * 0x80, t = (eg_word)(tz + 1) * ones;
    for (int w = 0; w < 24 / EG_WORD_SLOTS; w++) {
      eg_word v;
      memcpy(&v, eg_sh_now + EG_WORD_SLOTS * w, sizeof(v));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
      v = eg_bswap(v); // byte k of the word at bits 8k up
#endif
      for (eg_word m = ~((v | hi) - t) & hi; m; m &= m - 1) {
        const int i = EG_WORD_SLOTS * w + (eg_ctz(m) >> 3);
        advance_eg(&ym2612.CH[i >> 2].SLOT[i & 3], ym2612.eg_cnt, tz);
        eg_shift_refresh(i);
      }
    }
  }

  mix_channels(buffer);

  // timer A, with the CSM key-on of channel 3
  ym2612.SL3.key_csm <<= 1;
  if (ym2612.mode & 1) {
    if (--ym2612.TAC <= 0) {
      if (ym2612.mode & 4) ym2612.status |= 1;
      ym2612.TAC = ym2612.TAL;
      if ((ym2612.mode & 0xC0) == 0x80) {
        for (int s = 0; s < 4; s++) fm_keyon_csm(&ym2612.CH[2].SLOT[s]);
        for (int i = 8; i < 12; i++) eg_shift_refresh(i);
        ym2612.SL3.key_csm = 1;
        return;
      }
    }
  }
  if (ym2612.SL3.key_csm & 2) {
    for (int s = 0; s < 4; s++) fm_keyoff_csm(&ym2612.CH[2].SLOT[s]);
    for (int i = 8; i < 12; i++) eg_shift_refresh(i);
    ym2612.SL3.key_csm = 0;
  }
}

// The envelope counter after n samples, as n single samples leave it: it
// steps every third sample, from 4095 on to 1.
// The first sample at which a counter that steps when it reaches top after
// its increment steps, from t.
static inline int first_step(u32 t, u32 top) { return t + 1 >= top ? 0 : (int)(top - t - 1); }

// The running LFO through n samples as n lfo_step leave it: its steps
// counted, the values those of the last.
static void lfo_skip(int n) {
  const u32 top = ym2612.lfo_timer_overflow, t = ym2612.lfo_timer;
  const int f = first_step(t, top);
  if (f >= n) {
    ym2612.lfo_timer = t + (u32)n;
    return;
  }
  const u32 steps = (u32)(n - 1 - f) / top + 1;
  ym2612.lfo_cnt = (u8)((ym2612.lfo_cnt + steps - 1) & 127);
  lfo_move();
  ym2612.lfo_timer = (u32)(n - 1 - f) - (steps - 1) * top; // samples since the last step
}

static void eg_counter_skip(int n) {
  const u32 total = ym2612.eg_timer + (u32)n; // eg_timer is 0-2
  u32 steps = total / 3;
  ym2612.eg_timer = total % 3;
  if (steps) {
    u32 cnt = ym2612.eg_cnt; // 0-4095
    if (!cnt) {
      cnt = 1;
      steps--;
    }
    ym2612.eg_cnt = (cnt - 1 + steps) % 4095 + 1;
  }
}

// Timer A after n samples without a CSM key-on: it counts down from TAC,
// overflows at <= 0 and starts again from TAL.
static inline __attribute__((always_inline)) void timer_a_skip(int n) {
  if (!(ym2612.mode & 1)) return;
  const s32 first = ym2612.TAC > 1 ? ym2612.TAC : 1; // the sample of the first overflow
  if (n < first) {
    ym2612.TAC -= n;
    return;
  }
  if (ym2612.mode & 4) ym2612.status |= 1;
  ym2612.TAC = ym2612.TAL - (n - first) % ym2612.TAL; // TAL is 1-1024
}

// The parked channels after a run of n samples, as n silent samples leave
// them: phases moved by n increments, the feedback history emptied (its
// older half holds the newer one's value after a single sample) and the
// delayed value of the algorithms that keep one at 0.
__attribute__((noinline)) static void park_advance(u32 parked, int n) {
  for (int c = 0; parked; c++, parked >>= 1) {
    if (!(parked & 1)) continue;
    fm_ch *ch = &ym2612.CH[c];
    ch->op1_out[0] = n >= 2 ? 0 : ch->op1_out[1];
    ch->op1_out[1] = 0;
    if ((0x2F >> ch->ALGO) & 1) ch->mem_value = 0;
    for (int s = 0; s < 4; s++) ch->SLOT[s].phase += (u32)ch->SLOT[s].Incr * (u32)n;
  }
}

// A chip with every envelope off, no SSG-EG and no CSM key-on to come
// produces the same level every sample: the run is done in one go, with
// the counters, phases and channel histories left as the per-sample path
// leaves them (timer A is the caller's). Returns false when the chip is
// not idle.
static bool update_idle(s32 *buffer, int length, u8 any_ssg, int added) {
  any_ssg_slots = any_ssg;
  if (length <= 0 || (any_ssg & 8) || ym2612.SL3.key_csm || speed.plain) return false;
  if ((ym2612.mode & 1) && (ym2612.mode & 0xC0) == 0x80) return false;
  const int nch = ym2612.dacen ? 5 : 6;
  for (int c = 0; c < 6; c++) {
    const fm_ch *ch = &ym2612.CH[c];
    for (int s = 0; s < 4; s++)
      if (ch->SLOT[s].state != EG_OFF || (c < nch && ch->SLOT[s].vol_out < ENV_QUIET)) return false;
    if (c < nch && ch->pms) return false;
  }

  park_advance((1u << nch) - 1, length);

  // the level of each DAC value: channels silent, the DAC on the sixth if
  // enabled
  for (int k = 0; k < dac_n; k++) {
    out_fm[0] = out_fm[1] = out_fm[2] = out_fm[3] = out_fm[4] = out_fm[5] = 0;
    if (nch == 5) out_fm[5] = dac_clamp(dac_lv[k]);
    s32 lv[2];
    mix_channels(lv);
    const int e = k + 1 < dac_n && dac_from[k + 1] < length ? dac_from[k + 1] : length;
    const int m = e < added ? e : added;
    int i = dac_from[k];
    for (; i < m; i++) {
      buffer[2 * i] += lv[0];
      buffer[2 * i + 1] += lv[1];
    }
    // (the put pairs of a silent chip, the usual case, four a turn)
#pragma GCC unroll 4
    for (; i < e; i++) {
      buffer[2 * i] = lv[0];
      buffer[2 * i + 1] = lv[1];
    }
  }

  // the LFO and the envelope counter moved by the whole run at once
  if (ym2612.lfo_timer_overflow) lfo_skip(length);
  eg_counter_skip(length);
  return true;
}

// A run with channels parked, out of line: the common run keeps the
// registers of the update to itself.
__attribute__((noinline)) static void update_listed(s32 *buffer, int length, int nrun) {
  for (int i = 0; i < length; i++) update_sample(buffer + 2 * i, nrun, true);
}

// The channels silent through a whole update: every envelope below the
// audible floor and not stepping (off, or sustained at the floor), no
// SSG-EG on them, no CSM key-on to come for channel 3, and phases that move
// by their plain increments (no vibrato, or the LFO stopped at 0, whose
// offset is 0). Within the run nothing but a write changes that, and
// writes come between updates.
__attribute__((noinline)) static u32 channels_parked(int nch) {
  u32 parked = 0;
  const bool lfo_still = !ym2612.lfo_timer_overflow && !ym2612.LFO_PM;
  const bool csm = ym2612.SL3.key_csm || ((ym2612.mode & 1) && (ym2612.mode & 0xC0) == 0x80);
  for (int c = 0; c < nch; c++) {
    const fm_ch *ch = &ym2612.CH[c];
    if ((ch->pms && !lfo_still) || (c == 2 && csm)) continue;
    bool quiet = true;
    for (int s = 0; s < 4; s++) {
      const fm_slot *sl = &ch->SLOT[s];
      quiet &= eg_sh_now[c * 4 + s] == EG_SH_OFF && sl->vol_out >= ENV_QUIET && !(sl->ssg & 8);
    }
    parked |= (u32)quiet << c;
  }
  return parked;
}

// The parked channels and the list of the others worked out again.
static void park_refresh(void) {
  const int nch = ym2612.dacen ? 5 : 6;
  parked_kept = channels_parked(nch);
  parked_nrun = 0;
  for (int c = 0; c < nch; c++)
    if (!((parked_kept >> c) & 1)) run_list[parked_nrun++] = (u8)c;
  parked_stale = false;
}

// The values kept from the registers, worked out again after a change.
static void regs_refresh(void) {
  for (int c = 0; c < 6; c++) {
    if (c == 2 && (ym2612.mode & 0xC0)) {
      fm_ch *ch = &ym2612.CH[2];
      if (ch->SLOT[0].Incr == -1) {
        refresh_slot(&ch->SLOT[0], ym2612.SL3.fc[1], ym2612.SL3.kcode[1], ym2612.dt_tab[ch->SLOT[0].DT]);
        refresh_slot(&ch->SLOT[2], ym2612.SL3.fc[2], ym2612.SL3.kcode[2], ym2612.dt_tab[ch->SLOT[2].DT]);
        refresh_slot(&ch->SLOT[1], ym2612.SL3.fc[0], ym2612.SL3.kcode[0], ym2612.dt_tab[ch->SLOT[1].DT]);
        refresh_slot(&ch->SLOT[3], ch->fc, ch->kcode, ym2612.dt_tab[ch->SLOT[3].DT]);
      }
    } else {
      refresh_channel(&ym2612.CH[c]);
    }
  }

  // SSG-EG settings only change between calls
  if (ssg_stale) {
    u8 any_ssg = 0;
    for (int c = 0; c < 6; c++)
      for (int s = 0; s < 4; s++) any_ssg |= ym2612.CH[c].SLOT[s].ssg;
    ssg_all = any_ssg;
    ssg_stale = false;
  }
  regs_changed = false;
  if (!mix_stale) return;
  mix_stale = false;

  const bool discrete = chip_type == FM_CHIP_DISCRETE;
  mix_pos = discrete ? 6 * 128 : 0;
  bool centred = true;
  for (int c = 0; c < 6; c++) {
    mix_pl[c] = ym2612.pan[c * 2];
    mix_pr[c] = ym2612.pan[c * 2 + 1];
    mix_negl[c] = discrete ? (mix_pl[c] ? -224 : -256) : 0;
    mix_negr[c] = discrete ? (mix_pr[c] ? -224 : -256) : 0;
    centred &= (mix_pl[c] & mix_pr[c]) == ~0u;
  }
  mix_centred = centred && !speed.plain;
  dac_even = mix_pl[5] == mix_pr[5] && mix_negl[5] == mix_negr[5];
  mix_neg_centred = discrete ? -224 : 0;
  mix_lanes_refresh();
}

// ---- channel by channel ----
// Within an update nothing but the LFO, the envelope counter and timer A's
// CSM key-on couples the channels: with the first two worked out for the
// run beforehand (and no CSM key-on to come), each channel runs the whole
// run with its state in registers, then the run is mixed.
// A run's length at most: each channel's set-up and plan per run spread
// over as many samples as its indexes allow.
enum { RUN_MAX = 256 };
static_assert(RUN_MAX <= 256, "a run's sample indexes are kept in bytes");
// The LFO's steps in the run: run_lfo[k] the first sample of value k + 1,
// whose AM and PM values are lfo_am_at[k + 1], lfo_pm_at[k + 1] (value 0
// the run's first).
static u8 run_lfo[RUN_MAX], run_nlfo, lfo_am_at[RUN_MAX + 1], lfo_pm_at[RUN_MAX + 1];
// The envelope steps of the run in order, every third sample: counter,
// sample and the counter's trailing zeros + 1, one record a step (one index
// for all three).
struct eg_step {
  u16 cnt;
  u8 at, tz1;
};
static eg_step run_step[RUN_MAX];
static u8 run_nstep;
// six channel outputs per sample, and a row past the last where the
// loops end
alignas(16) static s32 run_out[RUN_MAX + 1][8];

// The LFO and the envelope counter through n samples, as n single samples
// move them: step by step.
static void run_counters(int n) {
  run_nlfo = 0;
  lfo_am_at[0] = (u8)ym2612.LFO_AM;
  lfo_pm_at[0] = (u8)ym2612.LFO_PM;
  if (ym2612.lfo_timer_overflow) {
    const u32 top = ym2612.lfo_timer_overflow, t = ym2612.lfo_timer;
    int last = -1;
    for (int i = first_step(t, top); i < n; i += (int)top) {
      lfo_move();
      last = i;
      if (i + 1 < n) {
        run_lfo[run_nlfo++] = (u8)(i + 1);
        lfo_am_at[run_nlfo] = (u8)ym2612.LFO_AM;
        lfo_pm_at[run_nlfo] = (u8)ym2612.LFO_PM;
      }
      if (top >= (u32)n) break; // no second step (and no overflow of i)
    }
    ym2612.lfo_timer = last < 0 ? t + (u32)n : (u32)(n - 1 - last);
  }
  // the counter and the count in registers (the byte stores may alias
  // the record)
  // (the steps' count known first: the loop keeps one index)
  const u32 t = ym2612.eg_timer;
  u32 cnt = ym2612.eg_cnt;
  const int f = first_step(t, 3), nk = f < n ? (n - f + 2) / 3 : 0;
  int i = f;
  for (eg_step *st = run_step; st != run_step + nk; st++, i += 3) {
    cnt = cnt == 4095 ? 1 : cnt + 1;
    st->cnt = (u16)cnt;
    st->at = (u8)i;
    st->tz1 = (u8)(__builtin_ctz(cnt) + 1);
  }
  run_nstep = (u8)nk;
  ym2612.eg_cnt = cnt;
  ym2612.eg_timer = nk ? (u32)(n + 2 - i) : t + (u32)n; // n - 1 - the last step's sample
}

// The first envelope step at or after sample b.
static inline int step_from(int b) {
  if (!run_nstep || b <= run_step[0].at) return 0;
  const int k = (b - run_step[0].at + 2) / 3;
  return k < run_nstep ? k : run_nstep;
}

// A least shift (see step_next) as the mask of the counter's bits that must
// be zero: 2^least - 1, or above every counter where no shift steps (no
// shift exceeds 11, the trailing zeros of 2048).
static inline u32 least_mask(u32 least) { return least > 11 ? 0xFFFFFFu : (1u << least) - 1; }

// The first step from k on that moves a slot with shift least (a channel's
// least, as its least_mask m), or run_nstep: the first counter from step
// k's on with least trailing zeros, the counters rising by one a step and
// 4095 followed by 1.
static inline int step_next(int k, u32 m) {
  const int nstep = run_nstep;
  if (!m) return k; // every step (k is at most nstep)
  if (k >= nstep) return nstep;
  const u32 cnt = run_step[k].cnt;
  u32 d = (0u - cnt) & m;
  if (cnt + d > 4095) d = 4095 - cnt + m + 1; // past the wrap: the first multiple is 2^least itself
  return d < (u32)(nstep - k) ? k + (int)d : nstep;
}

// The least envelope rate shift of a channel's slots, from its bytes h of
// eg_sh_now (EG_SH_OFF: none steps).
static inline u32 eg_least_of(const u8 *h) {
  const u32 a = h[0] < h[1] ? h[0] : h[1], b = h[2] < h[3] ? h[2] : h[3];
  return a < b ? a : b;
}
static inline u32 eg_least(int c) { return eg_least_of(eg_sh_now + 4 * c); }

// The due slots found a byte at a time on 32-bit MIPS (a load and a compare
// each), elsewhere all four at once: a byte's high bit stays clear after
// (shift | 0x80) - (tz + 1) when its shift is <= tz.
#if defined(__x86_64__) || defined(__i386__)
enum { EG_DUE_BYTES = 0 };
#else
enum { EG_DUE_BYTES = 1 };
#endif

// An envelope step of a channel's due slots S (a shift <= tz), their shifts
// at now in eg_sh_now, each stepped slot s handed to after(s) at once;
// moved set when a shift may have moved.
template <typename F>
static inline __attribute__((always_inline)) void eg_step_slots(fm_slot *S, u8 *now, u32 cnt, u32 tz, bool *moved,
                                                                F after) {
  u32 w;
  memcpy(&w, now, sizeof(w));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap32(w); // slot s at bits 8s up
#endif
  const u32 due = EG_DUE_BYTES ? 0 : ~((w | 0x80808080u) - (tz + 1) * 0x01010101u) & 0x80808080u;
  auto step = [&](int s) __attribute__((always_inline)) {
    const u8 was = S[s].state;
    advance_eg<true>(&S[s], cnt, tz);
    // the shift moves only with the state, or in sustain at the floor (where
    // it may stop stepping): otherwise the one kept stands
    if (S[s].state != was || (was == EG_SUS && S[s].volume == MAX_ATT_INDEX) || speed.plain) {
      eg_shift_set(&S[s], &now[s]);
      *moved = true;
    }
  };
    // the slots in turn, each at a place known when compiled
#pragma GCC unroll 4
  for (int s = 0; s < 4; s++)
    // (a slot's own step alone moves its shift)
    if (EG_DUE_BYTES ? now[s] <= tz : (due & (0x80u << 8 * s)) != 0) {
      step(s);
      after(s);
    }
}

// The same, returning the least shift after.
__attribute__((noinline)) static u32 eg_step_channel(fm_slot *S, u8 *now, u32 cnt, u32 tz) {
  bool moved = false;
  eg_step_slots(S, now, cnt, tz, &moved, [](int) {});
  return eg_least_of(now);
}

// A slot's level row in tl_op (level plus AM, cut to ENV_QUIET where every
// entry is 0), or in tl_pair.
static inline const u8 *tl_row(const fm_slot *sl, u32 am) {
  const u32 e = sl->vol_out + (am & sl->AMmask);
#if RUN_TOP || RUN_PTR
  return (const u8 *)tl_pair + ((e < ENV_QUIET ? e : (u32)ENV_QUIET) << 6);
#else
  return (const u8 *)tl_op + ((e < ENV_QUIET ? e : (u32)ENV_QUIET) << 4);
#endif
}

// An operator at phase p modulated by m2, twice the modulation: the phase's
// sine index doubled, ((p >> 10) + m) & 0x3FF times two, is
// ((p >> 9) + 2m) & 0x7FE, as 2m has bit 0 clear.
[[maybe_unused]] static inline s32 op_row(const u8 *row, u32 p, s32 m2, u32 mask) {
  const u32 k = ((p >> 9) + (u32)m2) & 0x7FE;
  // both offsets even: aligned entries of the two tables
  const s16 v = *(const s16 *)(row + *(const u16 *)((const u8 *)sin_off + k));
  return (s32)((u32)v & mask);
}
static inline s32 twice_half(s32 o) { return o & -2; } // 2 * (o >> 1)

// The same with the phase p at the top of the word and the modulation m in
// its units: the sine index is the sum's top 10 bits (the wrap for free),
// its entry pair the operator's value and that value as a modulation.
[[maybe_unused]] static inline const s32 *op_top(const u8 *row, u32 p, u32 m) {
  return (const s32 *)(row + 8 * (size_t)sin_tab[(p + m) >> 22]);
}

// The same with the modulation m a pointer into sin_ext: twice the
// modulation wrapped to 1024 (as twice the phase's index is) past its start.
[[maybe_unused]] static inline const s32 *op_ptr(const u8 *row, u32 p, u32 m) {
  return (const s32 *)(row + *(const u16 *)((const u8 *)(uintptr_t)m + ((p >> 9) & 0x7FE)));
}

// The runs' modulations: none, an output o as one, and feedback from the
// sum of operator 1's last two outputs (shift: FB, less one but in the top
// form).
static inline u32 mod_none(void) {
#if RUN_PTR
  return (u32)(uintptr_t)sin_ext;
#else
  return 0;
#endif
}
static inline u32 mod_of(s32 o) {
  return RUN_TOP ? (u32)(o >> 1) << 22 : RUN_PTR ? mod_none() + ((u32)o & 0x7FE) : (u32)twice_half(o);
}
static inline u32 fb_mod(s32 sum, u32 sh) {
  return RUN_TOP ? (u32)(sum >> sh) << 22 : RUN_PTR ? mod_none() + ((u32)(sum >> sh) & 0x7FE) : (u32)(sum >> sh) & ~1u;
}
enum { FB_SHIFT_LESS = RUN_TOP ? 0 : 1 };

// Q: the slots (bit s: slot s, of slots 0 and 1) at the quiet floor, whose
// every entry would be 0: their outputs are 0 without a look-up. Quiet
// slots outside Q look up the zero rows. With Q_ANY any slot may be quiet:
// a quiet slot's row is null, tested each sample.
enum { Q_ANY = 16 };
static inline bool slot_quiet(const fm_slot *sl, u32 am) { return sl->vol_out + (am & sl->AMmask) >= ENV_QUIET; }
template <int Q> static inline const u8 *row_q(const fm_slot *sl, u32 am) {
  return Q == Q_ANY && slot_quiet(sl, am) ? nullptr : tl_row(sl, am);
}
template <int Q, int SL> static inline bool op_none(const u8 *row) { return Q == Q_ANY ? !row : (Q >> SL) & 1; }
// An operator's output (cut by mask) modulated by m, in the runs' form.
template <int Q, int SL> static inline s32 op_q(const u8 *row, u32 p, u32 m, u32 mask) {
  if (op_none<Q, SL>(row)) return 0;
#if RUN_TOP
  return (s32)((u32)op_top(row, p, m)[0] & mask);
#elif RUN_PTR
  return (s32)((u32)op_ptr(row, p, m)[0] & mask);
#else
  return op_row(row, p, (s32)m, mask);
#endif
}
// An operator's output as a modulation, uncut.
template <int Q, int SL> static inline u32 op_qm(const u8 *row, u32 p, u32 m) {
#if RUN_TOP
  return op_none<Q, SL>(row) ? 0 : (u32)op_top(row, p, m)[1];
#elif RUN_PTR
  return op_none<Q, SL>(row) ? mod_none() : (u32)op_ptr(row, p, m)[1];
#else
  return mod_of(op_q<Q, SL>(row, p, m, ~0u));
#endif
}
template <int Q> static inline bool quiet_holds(const fm_slot *S, u32 am) {
  if (Q == Q_ANY) return true;
  return (!(Q & 1) || slot_quiet(&S[0], am)) && (!(Q & 2) || slot_quiet(&S[1], am));
}

// A channel's envelope from sample b towards e at AM value am, worked out
// before its samples: the run's segments, each up to (not including) sample
// stop with its slots' rows t (as row_q gives them). A segment ends after
// the sample of an envelope step that moves a slot; the last at e, or
// earlier where a step lifts a slot of Q off the floor. Returns their count.
struct eg_seg {
  const u8 *t[4];
  int stop;
};
enum { SEG_MAX = RUN_MAX / 3 + 2 }; // a run's steps and one
static eg_seg run_seg[SEG_MAX];

// Segments joined where a step leaves every row where it was: on 32-bit
// MIPS (a segment's start costs more there than the rows' compares).
#if defined(__x86_64__) || defined(__i386__)
enum { SEG_JOIN = 0 };
#else
enum { SEG_JOIN = 1 };
#endif

template <int Q> __attribute__((noinline)) static int eg_plan(fm_ch *ch, int c, int b, int e, u32 am) {
  fm_slot *S = ch->SLOT;
  u8 *now = eg_sh_now + 4 * c;
  const u8 *t[4];
  for (int s = 0; s < 4; s++) t[s] = row_q<Q>(&S[s], am);
  u32 lm = least_mask(eg_least_of(now)); // the least shift's mask
  int k = step_next(step_from(b), lm);
  const int nstep = run_nstep;
  eg_seg *g = run_seg;
  for (;;) {
    memcpy(g->t, t, sizeof(t));
    const eg_step *const st = &run_step[k];
    const int due = k < nstep ? st->at : (int)RUN_MAX;
    if (due >= e) {
      g->stop = e;
      return (int)(g - run_seg) + 1;
    }
    g->stop = due + 1;
    // the rows move only with the slots stepped; a step that leaves every
    // row where it was (a level change within a row cut at the floor, an
    // increment of 0) may extend the segment instead of ending it
    bool moved = false, same = SEG_JOIN && !speed.plain;
    eg_step_slots(
        S, now, st->cnt, st->tz1 - 1u, &moved, [&](int s) __attribute__((always_inline)) {
          const u8 *r = row_q<Q>(&S[s], am);
          same &= r == t[s];
          t[s] = r;
        });
    if (moved) lm = least_mask(eg_least_of(now));
    k = step_next(k + 1, lm);
    if (due + 1 == e || (Q && !quiet_holds<Q>(S, am))) return (int)(g - run_seg) + 1;
    if (!same) g++;
  }
}

// mix_clamp with one test where the output is within the bounds (the
// common case): for the runs without SIMD.
static inline s32 run_clamp(s32 o) {
  if (__builtin_expect((u32)(o + 8192) < 16384u, 1)) return o;
  return o < 0 ? -8192 : 8191;
}

// Without SIMD the portable mix takes the runs' outputs unclamped: the
// runs with two carriers or more (algorithms 4-7) keep theirs within the
// bounds as they make them (clamping again changes nothing).
#if defined(__SSE2__)
enum { RUN_CLAMPS = 0 };
#else
enum { RUN_CLAMPS = 1 };
#endif

// With few registers (x86) the loop adds the increments from where they
// lie, an add from memory each, and counts its index up to 0 from below the
// stop (one compare fewer), keeping its registers for the rest.
#if defined(__x86_64__) || defined(__i386__)
#define RUN_INC(s) incs[s]
#define RUN_LOOP for (ptrdiff_t j = out - last; j; j += 8)
#define RUN_OUT last[j]
#else
#define RUN_INC(s) i##s
#define RUN_LOOP for (; out != last; out += 8)
#define RUN_OUT *out
#endif

// The runs take two samples a turn (the 32-bit x86 form one).
#if defined(__i386__)
#define RUN_PAIRS 0
#else
#define RUN_PAIRS 1
#endif

// With few registers (x86) the runs take the carriers' cut as a constant
// (one register fewer in the loop): a form for each chip type's.
#if defined(__x86_64__) || defined(__i386__)
enum { RUN_CUTS = 2 };
#else
enum { RUN_CUTS = 1 };
#endif

// The value delayed to the next sample (d) kept as a modulation (by
// algorithms 0, 2 and 5, whose d only modulates) in the top and pointer
// forms; the record keeps the output.
template <int ALG> struct run_d {
  enum { MOD = (RUN_TOP || RUN_PTR) && (ALG == 0 || ALG == 2 || ALG == 5) };
};

// A channel with algorithm ALG (with feedback when FB, the slots of Q
// quiet) from sample b towards e at one AM value and one set of phase
// increments. Returns the sample it stopped at: e, or earlier where an
// envelope step lifts a slot of Q off the floor. Its envelope is worked out
// first (eg_plan), then its samples segment by segment; inc holds the
// increments, in the top form followed by the same shifted as its phases.
template <int ALG, bool FB, int Q, bool CUT>
static int chan_run(fm_ch *ch, int c, int b, int e, u32 am, const u32 *inc) {
  fm_slot *S = ch->SLOT;
  const int top = RUN_TOP ? 12 : 0; // the phases' shift in the loop
  u32 p0 = S[0].phase << top, p1 = S[1].phase << top, p2 = S[2].phase << top, p3 = S[3].phase << top;
  [[maybe_unused]] const u32 i0 = inc[0], i1 = inc[1], i2 = inc[2], i3 = inc[3];
  const u32 *const incs = RUN_TOP ? inc + 4 : inc; // the top form's beside them
  constexpr bool DM = run_d<ALG>::MOD;
  s32 h0 = ch->op1_out[0], h1 = ch->op1_out[1];
  u32 d = DM ? mod_of(ch->mem_value) : (u32)ch->mem_value;
  const u32 fb = ch->FB - (u32)FB_SHIFT_LESS;
  const u32 cm = RUN_CUTS == 1 ? carrier_mask : CUT ? (u32)CARRIER_CUT : ~0u, m1 = ALG == 7 ? cm : ~0u;
  const int nseg = eg_plan<Q>(ch, c, b, e, am);
  s32 *out = &run_out[b][c];
  // one sample, its output to dst
  auto one = [&](const u8 *t0, const u8 *t1, const u8 *t2, const u8 *t3, s32 *dst) __attribute__((always_inline)) {
    const u32 f = FB ? fb_mod(h0 + h1, fb) : mod_none();
    const s32 o1 = op_q<Q, 0>(t0, p0, f, m1);
    // operator 1 as a modulation, where it is one
    const u32 n1 = RUN_TOP || RUN_PTR ? op_qm<Q, 0>(t0, p0, f) : mod_of(o1);
    h0 = h1;
    h1 = o1;
    const u32 dm = DM ? d : mod_of((s32)d);
    s32 o2, o3, o4, o;
    u32 m3; // operator 3 as a modulation
    switch (ALG) {
      case 0: // 1 -> 2 -> 3 -> 4, operator 3 fed by the last sample's operator 2
        m3 = op_qm<Q, 1>(t1, p1, dm);
        d = DM ? op_qm<Q, 2>(t2, p2, n1) : (u32)op_q<Q, 2>(t2, p2, n1, ~0u);
        o4 = op_q<Q, 3>(t3, p3, m3, cm);
        o = o4;
        break;
      case 1:
        m3 = op_qm<Q, 1>(t1, p1, dm);
        o2 = op_q<Q, 2>(t2, p2, mod_none(), ~0u);
        o4 = op_q<Q, 3>(t3, p3, m3, cm);
        d = (u32)(o1 + o2);
        o = o4;
        break;
      case 2:
        o3 = op_q<Q, 1>(t1, p1, dm, ~0u);
        d = DM ? op_qm<Q, 2>(t2, p2, mod_none()) : (u32)op_q<Q, 2>(t2, p2, mod_none(), ~0u);
        o4 = op_q<Q, 3>(t3, p3, mod_of(o1 + o3), cm);
        o = o4;
        break;
      case 3:
        o3 = op_q<Q, 1>(t1, p1, mod_none(), ~0u);
        o2 = op_q<Q, 2>(t2, p2, n1, ~0u);
        o4 = op_q<Q, 3>(t3, p3, mod_of((s32)d + o3), cm);
        d = (u32)o2;
        o = o4;
        break;
      case 4:
        m3 = op_qm<Q, 1>(t1, p1, mod_none());
        o2 = op_q<Q, 2>(t2, p2, n1, cm);
        o4 = op_q<Q, 3>(t3, p3, m3, cm);
        o = o2 + o4;
        break;
      case 5:
        o3 = op_q<Q, 1>(t1, p1, dm, cm);
        o2 = op_q<Q, 2>(t2, p2, n1, cm);
        o4 = op_q<Q, 3>(t3, p3, n1, cm);
        d = DM ? n1 : (u32)o1;
        o = o3 + o2 + o4;
        break;
      case 6:
        o3 = op_q<Q, 1>(t1, p1, mod_none(), cm);
        o2 = op_q<Q, 2>(t2, p2, n1, cm);
        o4 = op_q<Q, 3>(t3, p3, mod_none(), cm);
        o = o3 + o2 + o4;
        break;
      default:
        o3 = op_q<Q, 1>(t1, p1, mod_none(), cm);
        o2 = op_q<Q, 2>(t2, p2, mod_none(), cm);
        o4 = op_q<Q, 3>(t3, p3, mod_none(), cm);
        o = o1 + o3 + o2 + o4;
        break;
    }
    *dst = ALG >= 4 && RUN_CLAMPS ? run_clamp(o) : o;
    p0 += RUN_INC(0);
    p1 += RUN_INC(1);
    p2 += RUN_INC(2);
    p3 += RUN_INC(3);
#if RUN_PTR
    // the phases opaque to the compiler: carried from segment to segment in
    // their registers, not worked out again after each loop with multiplies
    __asm__("" : "+r"(p0), "+r"(p1), "+r"(p2), "+r"(p3));
#endif
  };
  for (const eg_seg *g = run_seg; g != run_seg + nseg; g++) {
    const u8 *const t0 = g->t[0], *const t1 = g->t[1], *const t2 = g->t[2], *const t3 = g->t[3];
    s32 *const last = &run_out[g->stop][c];
    // two samples a turn (an odd one first): on x86-64 by an index counting
    // up to 0, elsewhere by the output pointer
#if RUN_PAIRS && RUN_TOP
    ptrdiff_t j = out - last;
    if (j & 8) {
      one(t0, t1, t2, t3, last + j);
      j += 8;
    }
    for (; j; j += 16) {
      one(t0, t1, t2, t3, last + j);
      one(t0, t1, t2, t3, last + j + 8);
    }
#elif RUN_PAIRS
    if ((last - out) & 8) {
      one(t0, t1, t2, t3, out);
      out += 8;
    }
    for (; out != last; out += 16) {
      one(t0, t1, t2, t3, out);
      one(t0, t1, t2, t3, out + 8);
    }
#else
    RUN_LOOP one(t0, t1, t2, t3, &RUN_OUT);
#endif
    out = last;
  }
  const int stop = run_seg[nseg - 1].stop;
  if (DM) {
    // the record's delayed value: the last sample's output of operator 2
    // (of operator 1 for algorithm 5)
    const u8 *const t2 = run_seg[nseg - 1].t[2];
    d = ALG == 5 ? (u32)h1 : (u32)op_q<Q, 2>(t2, p2 - incs[2], ALG == 0 ? mod_of(h1) : mod_none(), ~0u);
  }
  if (RUN_TOP) {
    // the phases' top bits, shifted out in the loop
    const u32 n = (u32)(stop - b);
    p0 = S[0].phase + i0 * n;
    p1 = S[1].phase + i1 * n;
    p2 = S[2].phase + i2 * n;
    p3 = S[3].phase + i3 * n;
  }
  S[0].phase = p0;
  S[1].phase = p1;
  S[2].phase = p2;
  S[3].phase = p3;
  ch->op1_out[0] = h0;
  ch->op1_out[1] = h1;
  ch->mem_value = (s32)d;
  return stop;
}

typedef int (*chan_run_fn)(fm_ch *, int, int, int, u32, const u32 *);
// by algorithm, then with feedback, then by the slots known quiet (none,
// slot 0, slots 0 and 1, any)
#define CHAN_RUNS(FB, Q, CUT)                                                                         \
  chan_run<0, FB, Q, CUT>, chan_run<1, FB, Q, CUT>, chan_run<2, FB, Q, CUT>, chan_run<3, FB, Q, CUT>, \
      chan_run<4, FB, Q, CUT>, chan_run<5, FB, Q, CUT>, chan_run<6, FB, Q, CUT>, chan_run<7, FB, Q, CUT>
#define CHAN_RUNS_BY_CUT(CUT)                                                                           \
  CHAN_RUNS(false, 0, CUT), CHAN_RUNS(true, 0, CUT), CHAN_RUNS(false, 1, CUT), CHAN_RUNS(true, 1, CUT), \
      CHAN_RUNS(false, 3, CUT), CHAN_RUNS(true, 3, CUT), CHAN_RUNS(false, Q_ANY, CUT), CHAN_RUNS(true, Q_ANY, CUT)
// then by the carriers' cut (the older chips') or none where the runs take it as a constant
#if defined(__x86_64__) || defined(__i386__)
#define CHAN_RUNS_CUT , CHAN_RUNS_BY_CUT(true)
#else
#define CHAN_RUNS_CUT
#endif
static const chan_run_fn chan_runs[64 * RUN_CUTS] = {CHAN_RUNS_BY_CUT(false) CHAN_RUNS_CUT};
#undef CHAN_RUNS_CUT
#undef CHAN_RUNS_BY_CUT
#undef CHAN_RUNS

// The row of chan_runs for the slots at the quiet floor at AM value am:
// slot 0 alone (the feedback operator), slots 0 and 1 alone, or any other
// set tested each sample.
static inline int quiet_row(const fm_slot *S, u32 am) {
  u32 q = 0;
  for (int s = 0; s < 4; s++) q |= (u32)slot_quiet(&S[s], am) << s;
  return q == 0 ? 0 : q == 1 ? 16 : q == 3 ? 32 : 48;
}

// A channel through n samples: in one go, or from one LFO step to the next
// where its tremolo or vibrato follows the LFO.
static void chan_run_lfo(fm_ch *ch, int c, int n) {
  const fm_slot *S = ch->SLOT;
  const chan_run_fn *runs =
      chan_runs + ((ch->ALGO & 7) | (ch->FB < 10 ? 8 : 0) | (RUN_CUTS > 1 && carrier_mask != ~0u ? 64 : 0));
  const u32 amm = S[0].AMmask | S[1].AMmask | S[2].AMmask | S[3].AMmask;
  const bool am_moves = ch->ams < 8 && amm, pm_moves = ch->pms != 0;
  u32 plain_inc[4];
  const u32 *inc = plain_inc;
  for (int s = 0; s < 4; s++) plain_inc[s] = (u32)S[s].Incr;
#if RUN_TOP
  // beside the increments, the loop's: shifted as its phases are
  u32 top_inc[8];
#endif
  const int steps = am_moves || pm_moves ? run_nlfo : 0;
  for (int k = 0, b = 0; k <= steps; k++) {
    const int e = k < steps ? run_lfo[k] : n;
    if (pm_moves) {
      if (pm_key[c] != lfo_pm_at[k]) pm_inc_refresh(ch, c, lfo_pm_at[k]);
      inc = pm_inc[c];
    }
#if RUN_TOP
    if (k == 0 || pm_moves) {
      for (int s = 0; s < 4; s++) top_inc[s] = inc[s];
      for (int s = 0; s < 4; s++) top_inc[s + 4] = inc[s] << 12;
    }
    inc = top_inc;
#endif
    const u32 am = (u32)lfo_am_at[k] >> ch->ams;
    while (b < e) b = runs[quiet_row(S, am)](ch, c, b, e, am, inc);
  }
}

// Whether a step with tz1 (trailing zeros + 1) moves one of channel c's
// slots: a shift below tz1.
static inline bool eg_due(int c, u32 tz1) {
  u32 w;
  memcpy(&w, eg_sh_now + 4 * c, sizeof(w));
  return (~((w | 0x80808080u) - tz1 * 0x01010101u) & 0x80808080u) != 0;
}

// A channel sample by sample as update_sample works it (SSG-EG on its
// slots, channel 3's own frequencies under vibrato), or with calc false
// only its envelopes (the sixth under the DAC).
__attribute__((noinline)) static void chan_run_plain(fm_ch *ch, int c, int n, bool ssg, bool calc) {
  int kl = 0, ks = 0; // the LFO value and the next envelope step
  for (int i = 0; i < n; i++) {
    if (ssg) {
      for (int s = 0; s < 4; s++) update_ssg(&ch->SLOT[s]);
      for (int s = 0; s < 4; s++) eg_shift_refresh(4 * c + s);
    }
    if (calc) {
      if (kl < run_nlfo && run_lfo[kl] == i) kl++;
      ym2612.LFO_AM = lfo_am_at[kl];
      ym2612.LFO_PM = lfo_pm_at[kl];
      out_fm[c] = 0;
      chan_calc(ch, c);
      run_out[i][c] = mix_clamp(out_fm[c]);
    }
    if (ks < run_nstep && run_step[ks].at == i) {
      const u32 tz1 = run_step[ks].tz1;
      if (eg_due(c, tz1)) eg_step_channel(ch->SLOT, eg_sh_now + 4 * c, run_step[ks].cnt, tz1 - 1);
      ks++;
    }
  }
}

static inline bool chan_ssg(const fm_ch *ch) {
  return ((ch->SLOT[0].ssg | ch->SLOT[1].ssg | ch->SLOT[2].ssg | ch->SLOT[3].ssg) & 8) != 0;
}

// The portable build mixes a chunk channel by channel where not every
// channel is on both sides or few channels run: only those channels add to
// the pairs, each with its pan chosen once, and the clamp only where two
// carriers or more can pass it (one operator gives at most +-8168). Else
// the outputs are kept within the bounds (so clamped) and mixed sample by
// sample without the clamp. Tests switch it on in any build.
#if defined(__SSE2__)
static bool mix_portable_on = false;
#else
static bool mix_portable_on = true;
#endif
bool YM2612MixPortable(bool on) {
  const bool was = mix_portable_on;
  mix_portable_on = on;
  return was;
}

// Channel c's n outputs within the mix's bounds. Each within them is
// 0..16383 once 8192 is added, so their OR is too: only a run with one past
// them (rare) is written again.
static void outputs_clamp(int c, int n) {
  u32 any = 0;
  for (int i = 0; i < n; i++) any |= (u32)(run_out[i][c] + 8192);
  if (__builtin_expect(any <= 16383u, 1)) return;
  for (int i = 0; i < n; i++) run_out[i][c] = mix_clamp(run_out[i][c]);
}

// A pair's side: the term added to it, or with ADD false the term itself.
template <bool ADD> static inline void mix_put(s32 *side, s32 t) { *side = ADD ? *side + t : t; }

// Channel c's outputs b..e-1 of the chunk panned and added to the pairs
// from buffer (or put there, ADD false), with base added to both sides;
// with BOTH the channel is on both sides (the same term each).
template <bool CLAMP, bool BOTH, bool ADD> static void mix_one(s32 *buffer, int c, int b, int e, s32 base) {
  const s32 *o = &run_out[b][c];
  const u32 pl = mix_pl[c], pr = mix_pr[c];
  const s32 nl = mix_negl[c], nr = mix_negr[c];
#pragma GCC unroll 2
  for (int i = b; i < e; i++, o += 8, buffer += 2) {
    const s32 v = CLAMP ? mix_clamp(*o) : *o;
    const s32 neg = v >> 31;
    if (BOTH) {
      const s32 t = v + (neg & nl) + base;
      mix_put<ADD>(buffer, t);
      mix_put<ADD>(buffer + 1, t);
    } else {
      mix_put<ADD>(buffer, (s32)((u32)v & pl) + (neg & nl) + base);
      mix_put<ADD>(buffer + 1, (s32)((u32)v & pr) + (neg & nr) + base);
    }
  }
}

enum { MIX_PASSES = 4, MIX_PASSES_SIMD = 2 };
// Samples b..e-1 of a chunk mixed sample by sample, added to the pairs
// from buffer or put there.
template <void (*MIX)(const s32 *, s32 *), bool ADD> static inline void mix_chunk(s32 *buffer, int b, int e) {
  // two samples a turn: the loop's own cost paid half as often
#pragma GCC unroll 2
  for (int i = b; i < e; i++, buffer += 2) {
    s32 v[2];
    MIX(run_out[i], v);
    mix_put<ADD>(buffer, v[0]);
    mix_put<ADD>(buffer + 1, v[1]);
  }
}
#if defined(__SSE2__)
// One sample's six outputs clamped into 16-bit lanes, as mix_simd takes them.
static inline __m128i mix_lanes(const s32 *out) {
  const __m128i a = _mm_slli_epi32(_mm_loadu_si128((const __m128i *)out), 2);
  const __m128i b = _mm_slli_epi32(_mm_loadl_epi64((const __m128i *)(out + 4)), 2);
  return _mm_srai_epi16(_mm_packs_epi32(a, b), 2);
}

// A sample's two sides (pan masks pl, pr and ladder steps nl, nr) as the
// sums of lane pairs (four partial sums each).
static inline void mix_sides(__m128i o, __m128i pl, __m128i pr, __m128i nl, __m128i nr, __m128i *l, __m128i *r) {
  const __m128i one = _mm_set1_epi16(1), neg = _mm_srai_epi16(o, 15);
  *l = _mm_madd_epi16(_mm_add_epi16(_mm_and_si128(o, pl), _mm_and_si128(neg, nl)), one);
  *r = _mm_madd_epi16(_mm_add_epi16(_mm_and_si128(o, pr), _mm_and_si128(neg, nr)), one);
}

// mix_chunk's SIMD form two samples at a time, their four sums gathered in
// one register: every term is the one mix_simd adds (the sums wrap, so their
// order does not matter). Centred, both sides are the same sum.
template <bool ADD> static void mix_chunk_simd(s32 *buffer, int b, int e) {
  const __m128i pos = _mm_set1_epi32(mix_pos), one = _mm_set1_epi16(1);
  int i = b;
  for (; i + 2 <= e; i += 2, buffer += 4) {
    const __m128i o0 = mix_lanes(run_out[i]), o1 = mix_lanes(run_out[i + 1]);
    __m128i t;
    if (mix_centred) {
      const __m128i n0 = _mm_and_si128(_mm_srai_epi16(o0, 15), mix_negl16);
      const __m128i n1 = _mm_and_si128(_mm_srai_epi16(o1, 15), mix_negl16);
      const __m128i m0 = _mm_madd_epi16(_mm_add_epi16(o0, n0), one), m1 = _mm_madd_epi16(_mm_add_epi16(o1, n1), one);
      t = _mm_add_epi32(_mm_unpacklo_epi32(m0, m1), _mm_unpackhi_epi32(m0, m1)); // halves of both
      t = _mm_add_epi32(t, _mm_shuffle_epi32(t, _MM_SHUFFLE(1, 0, 3, 2)));
      t = _mm_add_epi32(_mm_shuffle_epi32(t, _MM_SHUFFLE(1, 1, 0, 0)), pos);
    } else {
      __m128i l0, r0, l1, r1;
      mix_sides(o0, mix_pl16, mix_pr16, mix_negl16, mix_negr16, &l0, &r0);
      mix_sides(o1, mix_pl16, mix_pr16, mix_negl16, mix_negr16, &l1, &r1);
      const __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(l0, r0), _mm_unpackhi_epi32(l0, r0));
      const __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(l1, r1), _mm_unpackhi_epi32(l1, r1));
      t = _mm_add_epi32(_mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1)), pos);
    }
    __m128i *const d = (__m128i *)buffer;
    _mm_storeu_si128(d, ADD ? _mm_add_epi32(_mm_loadu_si128(d), t) : t);
  }
  if (i < e) mix_chunk<mix_of, ADD>(buffer, i, e);
}
#endif
typedef void (*mix_one_fn)(s32 *, int, int, int, s32);
// by clamp, then both sides, then added
static const mix_one_fn mix_ones[8] = {
    mix_one<false, false, false>, mix_one<false, false, true>, mix_one<false, true, false>, mix_one<false, true, true>,
    mix_one<true, false, false>,  mix_one<true, false, true>,  mix_one<true, true, false>,  mix_one<true, true, true>};
// What the mix adds to both sides of every pair of a chunk: span_base[j]
// from sample span_at[j] of the chunk on (span_at[span_n] is its end).
// With the DAC's term the same on both sides (dac_even) it is in the
// bases, one for each value it holds in the chunk, instead of a pass of
// its own.
static int span_at[RUN_MAX + 1], span_n;
static s32 span_base[RUN_MAX];
// Span j's samples within b..e-1: s..t-1 (none when s >= t).
static inline void span_within(int j, int b, int e, int *s, int *t) {
  *s = span_at[j] > b ? span_at[j] : b;
  *t = span_at[j + 1] < e ? span_at[j + 1] : e;
}

static void mix_chunk_by_channel(s32 *buffer, int b, int e, bool add) {
  bool first = true; // the bases added once per pair, with the first channel
  for (int k = 0; k <= parked_nrun; k++) {
    const int c = k < parked_nrun ? run_list[k] : 5;
    if (k == parked_nrun && (!ym2612.dacen || dac_even)) break;
    const bool both = (mix_pl[c] & mix_pr[c]) == ~0u, clamp = !RUN_CLAMPS && k < parked_nrun && ym2612.CH[c].ALGO >= 4;
    const mix_one_fn mix = mix_ones[(clamp ? 4 : 0) | (both ? 2 : 0) | (add ? 1 : 0)];
    if (first) {
      for (int j = 0; j < span_n; j++) {
        int s, t;
        span_within(j, b, e, &s, &t);
        if (s < t) mix(buffer + 2 * (s - b), c, s, t, span_base[j]);
      }
    } else {
      mix(buffer, c, b, e, 0);
    }
    first = false;
    add = true; // the first channel puts, the others add
  }
  if (!first) return;
  for (int j = 0; j < span_n; j++) {
    const s32 base = span_base[j];
    int s, t;
    span_within(j, b, e, &s, &t);
    for (int i = 2 * (s - b); i < 2 * (t - b); i++) buffer[i] = add ? buffer[i] + base : base;
  }
}

// Samples b..e-1 of a chunk mixed the run's way into the pairs from buffer.
static void mix_part(s32 *buffer, int b, int e, bool add, bool by_channel) {
  if (b >= e) return;
  if (by_channel)
    mix_chunk_by_channel(buffer, b, e, add);
  else if (mix_portable_on && mix_centred) // the choice made once for the chunk
    (add ? mix_chunk<mix_centred_sum<false>, true> : mix_chunk<mix_centred_sum<false>, false>)(buffer, b, e);
  else if (mix_portable_on)
    (add ? mix_chunk<mix_portable<false>, true> : mix_chunk<mix_portable<false>, false>)(buffer, b, e);
  else
#if defined(__SSE2__)
    (add ? mix_chunk_simd<true> : mix_chunk_simd<false>)(buffer, b, e);
#else
    (add ? mix_chunk<mix_of, true> : mix_chunk<mix_of, false>)(buffer, b, e);
#endif
}

// Whether the run can go channel by channel: no CSM key-on can come.
static inline bool by_channel_ok(void) {
  return !speed.plain && !ym2612.SL3.key_csm && !((ym2612.mode & 1) && (ym2612.mode & 0xC0) == 0x80);
}

// The update channel by channel: the listed channels run, the parked ones
// are moved on at the end, the sixth under the DAC keeps its envelopes
// (timer A is the caller's).
static void update_by_channel(s32 *buffer, int length, u8 any_ssg, int added) {
  const int total = length;
  int dac_k = 0;
  while (length > 0) {
    const int n = length < RUN_MAX ? length : RUN_MAX;
    run_counters(n);
    const u32 lfo_am = ym2612.LFO_AM, lfo_pm = ym2612.LFO_PM;
    // every channel on both sides: the portable per-sample mix's shortcut
    // costs less than a pass for each of more than MIX_PASSES channels
    // (the SIMD mix costs as much as MIX_PASSES_SIMD passes)
    const int passes = parked_nrun + (ym2612.dacen && !dac_even ? 1 : 0);
    const bool by_channel = mix_portable_on ? !mix_centred || passes <= MIX_PASSES : passes <= MIX_PASSES_SIMD;
    if (by_channel) {
      span_at[0] = 0;
      span_at[1] = n;
      span_base[0] = mix_pos;
      span_n = 1;
    }
    for (int k = 0; k < parked_nrun; k++) {
      const int c = run_list[k];
      fm_ch *ch = &ym2612.CH[c];
      const bool ssg = (any_ssg & 8) && chan_ssg(ch);
      if (ssg || (c == 2 && (ym2612.mode & 0xC0) && ch->pms))
        chan_run_plain(ch, c, n, ssg, true);
      else {
        chan_run_lfo(ch, c, n);
        if (!RUN_CLAMPS && mix_portable_on && !by_channel && ch->ALGO >= 4) outputs_clamp(c, n);
      }
    }
    for (u32 m = by_channel ? 0 : parked_kept; m; m &= m - 1) {
      const int c = __builtin_ctz(m);
      for (int i = 0; i < n; i++) run_out[i][c] = 0;
    }
    if (ym2612.dacen) {
      fm_ch *ch = &ym2612.CH[5];
      const bool ssg = (any_ssg & 8) && chan_ssg(ch);
      if (ssg || eg_least(5) != EG_SH_OFF) chan_run_plain(ch, 5, n, ssg, false);
      const int pos = total - length; // the chunk's first sample in the run
      while (dac_k + 1 < dac_n && dac_from[dac_k + 1] <= pos) dac_k++;
      if (by_channel && dac_even) {
        // a span for each value, from the first of the chunk on
        const u32 pan = mix_pl[5];
        const s32 neg = mix_negl[5];
        span_n = 0;
        for (int j = dac_k; j < dac_n && (j == dac_k || dac_from[j] < pos + n); j++) {
          span_at[span_n] = j == dac_k ? 0 : dac_from[j] - pos;
          span_base[span_n++] = mix_pos + mix_term(dac_clamp(dac_lv[j]), pan, neg);
        }
        span_at[span_n] = n;
      } else {
        for (int i = 0; i < n; i++) {
          if (dac_k + 1 < dac_n && dac_from[dac_k + 1] <= pos + i) dac_k++;
          run_out[i][5] = dac_clamp(dac_lv[dac_k]);
        }
      }
    }
    ym2612.LFO_AM = lfo_am;
    ym2612.LFO_PM = lfo_pm;
    // the pairs holding differences added to, the rest put
    const int pos = total - length, k = added <= pos ? 0 : added - pos < n ? added - pos : n;
    mix_part(buffer, 0, k, true, by_channel);
    mix_part(buffer + 2 * k, k, n, false, by_channel);
    buffer += 2 * n;
    length -= n;
  }
  if (parked_kept) park_advance(parked_kept, total);
}

// Everything kept worked out again (speed.plain).
static void kept_drop_all(void) {
  kept_all_stale();
  for (int c = 0; c < 6; c++) ym2612.CH[c].SLOT[0].Incr = -1;
}

// What the entries made since the last YM2612FlatRuns hold: one level
// throughout (a silent chip), or more (or some added to).
static int flat_kind = YM2612_FLAT_MANY;
static s32 flat_lv[2];
static inline void flat_note(const s32 *buffer, bool one) {
  if (!one)
    flat_kind = YM2612_FLAT_MANY;
  else if (flat_kind == YM2612_FLAT_NONE) {
    flat_lv[0] = buffer[0];
    flat_lv[1] = buffer[1];
    flat_kind = YM2612_FLAT_ONE;
  } else if (buffer[0] != flat_lv[0] || buffer[1] != flat_lv[1])
    flat_kind = YM2612_FLAT_MANY;
}

int YM2612FlatRuns(s32 *lv) {
  const int k = flat_kind;
  lv[0] = flat_lv[0];
  lv[1] = flat_lv[1];
  flat_kind = YM2612_FLAT_NONE;
  return k;
}

// The output of a run without a CSM key-on to come, added to the first
// `added` pairs of the buffer and put into the rest, timers left as they
// are: in one go when idle, else channel by channel.
static void run_sound(s32 *buffer, int length, int added) {
  if (regs_changed) regs_refresh();
  if (eg_sh_stale) eg_shift_refresh_stale();
  const u8 any_ssg = ssg_all;
  if (update_idle(buffer, length, any_ssg, added)) {
    // one level throughout unless the DAC moves in the run or entries were added to
    flat_note(buffer, added <= 0 && (!ym2612.dacen || dac_n == 1));
    return;
  }
  flat_kind = YM2612_FLAT_MANY;
  if (parked_stale) park_refresh();
  update_by_channel(buffer, length, any_ssg, added);
}

// Timer B after a run of length samples (timer A counts in the run).
static inline __attribute__((always_inline)) void timer_b_run(int length) {
  ym2612.tb_prescale = (u8)((ym2612.tb_prescale + length) & 15);
  if (ym2612.mode & 2) {
    ym2612.TBC -= length;
    if (ym2612.TBC <= 0) {
      if (ym2612.mode & 8) ym2612.status |= 2;
      do ym2612.TBC += ym2612.TBL;
      while (ym2612.TBC <= 0);
    }
  }
}

// Runs owed: the timers have moved through them, their output is made
// when something it depends on is about to change or is read. They lie end
// to end in the caller's buffer.
void YM2612Flush(void) {
  if (!owed_len) return;
  s32 *b = owed_buf;
  const int n = owed_len, added = owed_added;
  owed_len = owed_added = 0;
  run_sound(b, n, added);
}

void YM2612Update(s32 *buffer, int length) {
  YM2612Flush();
  if (speed.plain) kept_drop_all();
  if (length > 0 && by_channel_ok()) {
    dac_plan_start();
    run_sound(buffer, length, 0);
    timer_a_skip(length);
    timer_b_run(length);
    return;
  }
  // sample by sample (speed.plain, or a CSM key-on may come); a refreshed
  // increment is never -1 again: the refresh waits for a change
  if (regs_changed) regs_refresh();
  if (eg_sh_stale) eg_shift_refresh_stale();
  any_ssg_slots = ssg_all;
  if (parked_stale) park_refresh();
  if (length > 0) flat_kind = YM2612_FLAT_MANY;
  if (!parked_kept || speed.plain || length <= 0) {
    const int nch = ym2612.dacen ? 5 : 6;
    for (int i = 0; i < length; i++) update_sample(buffer + 2 * i, nch, false);
  } else {
    update_listed(buffer, length, parked_nrun);
    park_advance(parked_kept, length);
  }
  timer_b_run(length);
}

static inline __attribute__((always_inline)) void update_later(s32 *buffer, int length) {
  if (speed.plain || length <= 0 || !by_channel_ok() || (owed_len && buffer != owed_buf + 2 * owed_len)) {
    YM2612Update(buffer, length);
    return;
  }
  if (!owed_len) {
    owed_buf = buffer;
    owed_added = 0;
    dac_plan_start();
  }
  owed_len += length;
  timer_a_skip(length);
  timer_b_run(length);
}

void YM2612UpdateLater(s32 *buffer, int length) { update_later(buffer, length); }

unsigned int YM2612TimerWrite(s32 *buffer, int length, unsigned int v, int *a, int *b) {
  v &= 0xFF;
  if (length > 0) update_later(buffer, length);
  const u32 r = ym2612.address;
  // the timers' values, their run and flag bits: nothing else moves
  if (leaves_output(r, v))
    write_mode((int)r, (int)v);
  else
    YM2612Write(1, v);
  *a = timer_a_samples();
  *b = timer_b_samples();
  return ym2612.status & 0xFF;
}

bool YM2612DacWrites(const u8 *data, int n, s32 *diff) {
  if (n <= 0) return false;
  if (!ym2612.dacen && !speed.plain) {
    // not heard: the runs owed need no plan (the DAC comes on only after
    // they are made)
    ym2612.dacout = ((s32)data[n - 1] - 0x80) * 64;
    return false;
  }
  if (dac_n == DAC_PLAN_MAX) YM2612Flush();
  const s32 first = dac_level();
  ym2612.dacout = ((s32)data[n - 1] - 0x80) * 64; // the DAC keeps the last
  if (owed_len) {
    // the runs owed from here on hear the new value
    if (dac_from[dac_n - 1] != owed_len) dac_from[dac_n++] = owed_len;
    dac_lv[dac_n - 1] = ym2612.dacout;
  }
  if (!ym2612.dacen || !diff) return false;
  if (regs_changed) regs_refresh();
  // the owed entries the differences may be added to: the runs add to them
  if (owed_added < owed_len) {
    memset(owed_buf + 2 * owed_added, 0, (size_t)(owed_len - owed_added) * 2 * sizeof(s32));
    owed_added = owed_len;
  }
  const u32 pl = mix_pl[5], pr = mix_pr[5];
  const s32 nl = mix_negl[5], nr = mix_negr[5];
  const s32 bl = mix_term(first, pl, nl), br = mix_term(first, pr, nr);
  for (int i = 0; i < n; i++) {
    const s32 o = ((s32)data[i] - 0x80) * 64; // as the register write sets it, always in range
    diff[2 * i] = mix_term(o, pl, nl) - bl;
    diff[2 * i + 1] = mix_term(o, pr, nr) - br;
  }
  return true;
}

bool YM2612DacOwed(const u8 *data, const s32 *at, int n, const s32 *base) {
  if (n <= 0 || !owed_len || speed.plain) return false;
  // entry 0 of base as an entry of the owed runs
  const intptr_t off = ((intptr_t)base - (intptr_t)owed_buf) / (intptr_t)(2 * sizeof(s32));
  if (off + at[0] < dac_from[dac_n - 1] || off + at[n - 1] > owed_len) return false;
  if (dac_n + n > DAC_PLAN_MAX) {
    YM2612Flush();
    return false;
  }
  for (int i = 0; i < n; i++) {
    const int e = (int)(off + at[i]);
    if (dac_from[dac_n - 1] < e) dac_from[dac_n++] = e; // a byte at the same entry replaces the one before
    dac_lv[dac_n - 1] = ((s32)data[i] - 0x80) * 64;
  }
  ym2612.dacout = dac_lv[dac_n - 1];
  return true;
}

bool YM2612DacOn(void) { return ym2612.dacen != 0; }

void YM2612DacOff(u8 v) { ym2612.dacout = ((s32)v - 0x80) * 64; }

void YM2612MixCheck(const s32 *out, s32 *fast, s32 *portable, s32 *plain) {
  YM2612Flush();
  if (regs_changed) regs_refresh();
  mix_of(out, fast);
  mix_portable_kept(out, portable);
  mix_portable(out, plain);
}

// ---- save state ----

// the operator output targets, side by side
enum { LINKS_SIZE = offsetof(fm_ch, mem_value) - offsetof(fm_ch, connect1) };
static_assert(LINKS_SIZE == 5 * 4, "connect1-4 and mem_connect together");

int YM2612SaveContext(u8 *state) {
  YM2612Flush();
  // the record as it stands, then its references as zeros (rebuilt on load)
  state_copy(state, &ym2612, YM2612_RECORD_SIZE);
  for (int c = 0; c < 6; c++) {
    u8 *ch = state + offsetof(ym2612_state, CH) + c * sizeof(fm_ch);
    for (int s = 0; s < 4; s++) put32(ch + offsetof(fm_ch, SLOT) + s * sizeof(fm_slot) + offsetof(fm_slot, DT), 0);
    for (int k = 0; k < LINKS_SIZE; k += 4) put32(ch + offsetof(fm_ch, connect1) + k, 0);
  }
  u8 *p = state + YM2612_RECORD_SIZE;
  for (int c = 0; c < 6; c++)
    for (int s = 0; s < 4; s++) {
      *p++ = (u8)ym2612.CH[c].SLOT[s].DT;
      *p++ = 0;
    }
  VANTREL_ASSERT(p - state == YM2612_CONTEXT_SIZE);
  return YM2612_CONTEXT_SIZE;
}

static inline s32 clamp_s32(s32 v, s32 lo, s32 hi) { return v < lo ? lo : v > hi ? hi : v; }

static void bound_rate(u8 *sh, u8 *sel) {
  if (*sh > 11) *sh = 11;
  if (*sel > 18 * 8) *sel = 18 * 8;
  *sel &= ~7;
}

int YM2612LoadContext(const u8 *state) {
  YM2612Flush();
  kept_all_stale();
  flat_kind = YM2612_FLAT_MANY;
  memcpy(&ym2612, state, YM2612_RECORD_SIZE);
  const u8 *p = state + YM2612_RECORD_SIZE;
  for (int c = 0; c < 6; c++)
    for (int s = 0; s < 4; s++, p += 2) ym2612.CH[c].SLOT[s].DT = p[0] & 7;
  VANTREL_ASSERT(p - state == YM2612_CONTEXT_SIZE);

  // the image is not trusted: keep indexes, shifts and loop steps in range
  for (int c = 0; c < 6; c++) {
    fm_ch *ch = &ym2612.CH[c];
    ch->ALGO &= 7;
    if (ch->FB < 3 || ch->FB > 10) ch->FB = 10;
    ch->op1_out[0] = clamp_s32(ch->op1_out[0], -8192, 8191);
    ch->op1_out[1] = clamp_s32(ch->op1_out[1], -8192, 8191);
    ch->mem_value = clamp_s32(ch->mem_value, -65536, 65535);
    ch->pms &= 7 * 32;
    if (ch->ams > 8) ch->ams = 8;
    ch->kcode &= 31;
    ch->block_fnum &= 0x3FFF;
    setup_connection(ch);
    for (int s = 0; s < 4; s++) {
      fm_slot *sl = &ch->SLOT[s];
      if (sl->KSR > 3) sl->KSR = 3;
      sl->ksr &= 31;
      if (sl->ar > 94) sl->ar = 94;
      if (sl->d1r > 94) sl->d1r = 94;
      if (sl->d2r > 94) sl->d2r = 94;
      if (sl->rr > 94) sl->rr = 94;
      if (sl->mul > 30) sl->mul = 30;
      if (sl->state > EG_ATT) sl->state = EG_OFF;
      sl->volume = clamp_s32(sl->volume, 0, MAX_ATT_INDEX);
      bound_rate(&sl->eg_sh_ar, &sl->eg_sel_ar);
      bound_rate(&sl->eg_sh_d1r, &sl->eg_sel_d1r);
      bound_rate(&sl->eg_sh_d2r, &sl->eg_sel_d2r);
      bound_rate(&sl->eg_sh_rr, &sl->eg_sel_rr);
      sl->ssg &= 0x0F;
      sl->ssgn &= 4;
    }
  }
  for (int i = 0; i < 3; i++) {
    ym2612.SL3.kcode[i] &= 31;
    ym2612.SL3.block_fnum[i] &= 0x3FFF;
  }
  for (int i = 0; i < 12; i++) ym2612.pan[i] = ym2612.pan[i] ? ~0u : 0;
  ym2612.address &= 0x1FF;
  ym2612.TAL = clamp_s32(ym2612.TAL, 1, 1024);
  ym2612.TBL = clamp_s32(ym2612.TBL, 16, 4096);
  ym2612.TAC = clamp_s32(ym2612.TAC, -1, 1025);
  ym2612.TBC = clamp_s32(ym2612.TBC, -4096, 4096 + 16);
  ym2612.tb_prescale &= 15;
  ym2612.lfo_cnt &= 127;
  ym2612.LFO_PM &= 31;
  if (ym2612.LFO_AM > 126) ym2612.LFO_AM = 126;
  if (ym2612.lfo_timer_overflow > 108) ym2612.lfo_timer_overflow = 108;
  ym2612.eg_cnt &= 4095;
  if (ym2612.eg_timer > 2) ym2612.eg_timer = 0;
  return YM2612_CONTEXT_SIZE;
}

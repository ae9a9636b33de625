// YM2413 (OPLL): nine 2-operator channels, or six plus five rhythm sounds.
#include "sound/ym2413.h"
#include "core/speed.h"
#include <cmath>

// Each operator's sample is worked out as a logarithm: envelope attenuation plus a log-sine value
// index an exponent table, and the modulator's output shifts the carrier's phase. OPLLWriteReg
// turns register writes into ready-made rates, levels and phase steps, so the sample loop mostly
// adds and looks up. For each sample, update steps the LFOs, computes the channels, writes one
// stereo pair, then advances envelopes, phases and noise. A run in which the whole chip is silent
// is done in one go, and its zeros may stay unwritten. YM2413Init has to build the tables before
// the rest is used.
enum { EG_OFF = 0, EG_REL = 1, EG_SUS = 2, EG_DEC = 3, EG_ATT = 4, EG_DMP = 5 };
// An envelope level is shifted left by 5 before the sine's value is added, so at 5632 >> 5 = 176
// even the wave's peak lands past tl_tab and the operator can be skipped.
enum { MAX_ATT_INDEX = 255, TL_TAB_LEN = 11 * 512, ENV_QUIET = TL_TAB_LEN >> 5 };
#define LFO_AM_TAB_ELEMENTS 210

// One operator. The rate fields ar, dr and rr hold 0 or 16 + 4 * the register nibble (20 to 76),
// ready to have ksr added as an index into the 96-entry rate tables. The eg_sh/eg_sel pairs cache
// the result of that lookup and must be refreshed whenever a rate or ksr changes.
struct opll_slot {
  u32 ar, dr, rr;
  u8 KSR, ksl, ksr, mul;
  // The top of a 10-bit wave position in bits 16 to 25; the bits above are whole cycles, so
  // wrapping at 32 bits does no harm.
  u32 phase;
  u32 freq;
  u8 fb_shift, pad0[3];
  s32 op1_out[2];
  u8 eg_type, state, pad1[2];
  u32 TL;
  // TL plus the key scaling, cached: recompute it after any change to TL, ksl or the channel's
  // ksl_base.
  s32 TLL;
  // Envelope attenuation, from 0 (loudest) to MAX_ATT_INDEX (silent).
  s32 volume;
  u32 sl;
  u8 eg_sh_dp, eg_sel_dp, eg_sh_ar, eg_sel_ar, eg_sh_dr, eg_sel_dr, eg_sh_rr, eg_sel_rr, eg_sh_rs, eg_sel_rs;
  u8 pad2[2];
  // One bit for each source holding the key: 1 from the channel's own key bit, 2 from the rhythm
  // register. The note lasts until both are clear.
  u32 key;
  // All ones or zero, so that ANDing with it applies or drops the tremolo without a branch.
  u32 AMmask;
  u8 vib, pad3[3];
  u32 wavetable;
};

struct opll_ch {
  opll_slot SLOT[2];
  u32 block_fnum;
  u32 fc;
  u32 ksl_base;
  u8 kcode;
  u8 sus;
  u8 pad[2];
};

// The whole state as one record, reached from outside through YM2413GetContextPtr, so field order
// and padding are part of the format and the asserts below pin them. LFO_AM and LFO_PM stay out of
// it because they are derived again from the counters before each sample is computed.
struct ym2413_state {
  opll_ch P_CH[9];
  // Only the high nibble (the instrument) is kept current: a write that changes just the volume
  // goes to the carrier's TL and leaves this byte as it was.
  u8 instvol_r[9];
  u8 pad0[3];
  u32 eg_cnt, eg_timer, eg_timer_add, eg_timer_overflow;
  u8 rhythm, pad1[3];
  u32 lfo_am_cnt, lfo_am_inc, lfo_pm_cnt, lfo_pm_inc;
  u32 noise_rng, noise_p, noise_f;
  // Row 0 is the instrument written through registers 0 to 7, rows 1 to 15 are picked by a
  // channel's instrument nibble, and rows 16 to 18 are loaded into channels 6 to 8 in rhythm mode.
  u8 inst_tab[19][8];
  u32 fn_tab[1024];
  u8 address;
  u8 status;
  u8 pad2[2];
  u8 reserved[16];
};

static_assert(sizeof(opll_slot) == 84, "slot record");
static_assert(sizeof(opll_ch) == 184, "channel record");
static_assert(offsetof(ym2413_state, instvol_r) == 1656, "record layout");
static_assert(offsetof(ym2413_state, inst_tab) == 1716, "record layout");
static_assert(offsetof(ym2413_state, fn_tab) == 1868, "record layout");
static_assert(offsetof(ym2413_state, address) == 5964, "record layout");
static_assert(sizeof(ym2413_state) == YM2413_CONTEXT_SIZE, "record size");

static ym2413_state ym2413;
static s32 tl_tab[TL_TAB_LEN];
static u32 sin_tab[2048];
static s32 output[2];
static u32 LFO_AM;
static s32 LFO_PM;

static const u8 table[19][8] = {
    {0x49, 0x4c, 0x4c, 0x12, 0x00, 0x00, 0x00, 0x00}, {0x61, 0x61, 0x1e, 0x17, 0xf0, 0x78, 0x00, 0x17},
    {0x13, 0x41, 0x1e, 0x0d, 0xd7, 0xf7, 0x13, 0x13}, {0x13, 0x01, 0x99, 0x04, 0xf2, 0xf4, 0x11, 0x23},
    {0x21, 0x61, 0x1b, 0x07, 0xaf, 0x64, 0x40, 0x27}, {0x22, 0x21, 0x1e, 0x06, 0xf0, 0x75, 0x08, 0x18},
    {0x31, 0x22, 0x16, 0x05, 0x90, 0x71, 0x00, 0x13}, {0x21, 0x61, 0x1d, 0x07, 0x82, 0x80, 0x10, 0x17},
    {0x23, 0x21, 0x2d, 0x16, 0xc0, 0x70, 0x07, 0x07}, {0x61, 0x61, 0x1b, 0x06, 0x64, 0x65, 0x10, 0x17},
    {0x61, 0x61, 0x0c, 0x18, 0x85, 0xf0, 0x70, 0x07}, {0x23, 0x01, 0x07, 0x11, 0xf0, 0xa4, 0x00, 0x22},
    {0x97, 0xc1, 0x24, 0x07, 0xff, 0xf8, 0x22, 0x12}, {0x61, 0x10, 0x0c, 0x05, 0xf2, 0xf4, 0x40, 0x44},
    {0x01, 0x01, 0x55, 0x03, 0xf3, 0x92, 0xf3, 0xf3}, {0x61, 0x41, 0x89, 0x03, 0xf1, 0xf4, 0xf0, 0x13},
    {0x01, 0x01, 0x16, 0x00, 0xfd, 0xf8, 0x2f, 0x6d}, {0x01, 0x01, 0x00, 0x00, 0xd8, 0xd8, 0xf9, 0xf8},
    {0x05, 0x01, 0x00, 0x00, 0xf8, 0xba, 0x49, 0x55},
};

// Multipliers are stored doubled so that the one-half setting stays an integer: entry 0 is 1,
// entry 1 is 2.
static const u8 mul_tab[16] = {1, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 20, 24, 24, 30, 30};
// Right shifts for ksl_base. As that is at most 112, a shift of 31 always gives 0 and switches key
// scaling off.
static const u8 ksl_shift[4] = {31, 2, 1, 0};

// clang-format off
static const u8 ksl_tab[8 * 16] = {
  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
  0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 6, 8, 10, 12, 14, 16,
  0, 0, 0, 0, 0, 6, 10, 14, 16, 20, 22, 24, 26, 28, 30, 32,
  0, 0, 0, 10, 16, 22, 26, 30, 32, 36, 38, 40, 42, 44, 46, 48,
  0, 0, 16, 26, 32, 38, 42, 46, 48, 52, 54, 56, 58, 60, 62, 64,
  0, 16, 32, 42, 48, 54, 58, 62, 64, 68, 70, 72, 74, 76, 78, 80,
  0, 32, 48, 58, 64, 70, 74, 78, 80, 84, 86, 88, 90, 92, 94, 96,
  0, 48, 64, 74, 80, 86, 90, 94, 96, 100, 102, 104, 106, 108, 110, 112,
};

// Fifteen rows of eight increments, taken in turn by three bits of the envelope counter. Row 14 is
// all zero, for a rate that never moves.
static const u8 eg_inc[15 * 8] = {
  0, 1, 0, 1, 0, 1, 0, 1,  0, 1, 0, 1, 1, 1, 0, 1,  0, 1, 1, 1, 0, 1, 1, 1,  0, 1, 1, 1, 1, 1, 1, 1,
  1, 1, 1, 1, 1, 1, 1, 1,  1, 1, 1, 2, 1, 1, 1, 2,  1, 2, 1, 2, 1, 2, 1, 2,  1, 2, 2, 2, 1, 2, 2, 2,
  2, 2, 2, 2, 2, 2, 2, 2,  2, 2, 2, 4, 2, 2, 2, 4,  2, 4, 2, 4, 2, 4, 2, 4,  2, 4, 4, 4, 2, 4, 4, 4,
  4, 4, 4, 4, 4, 4, 4, 4,  8, 8, 8, 8, 8, 8, 8, 8,  0, 0, 0, 0, 0, 0, 0, 0,
};

static u8 eg_rate_select[96];
static u8 eg_rate_shift[96];

// Vibrato offsets for the doubled F-number: the row is the F-number's top three bits, the column
// LFO_PM.
static const s8 lfo_pm_table[8 * 8] = {
  0, 0, 0, 0, 0, 0, 0, 0,  1, 0, 0, 0, -1, 0, 0, 0,  2, 1, 0, -1, -2, -1, 0, 1,  3, 1, 0, -1, -3, -1, 0, 1,
  4, 2, 0, -2, -4, -2, 0, 2,  5, 2, 0, -2, -5, -2, 0, 2,  6, 3, 0, -3, -6, -3, 0, 3,  7, 3, 0, -3, -7, -3, 0, 3,
};
// clang-format on

static u8 lfo_am_table[LFO_AM_TAB_ELEMENTS];

static void init_tables(void) {
  for (int x = 0; x < 256; x++) {
    // Entries come in pairs, +n then -n, so the index's low bit is the sign. For x = 0, m is 65358
    // and n is 2042, the largest output; each further block of 512 halves the values.
    int m = (int)floor(pow(2.0, -(x + 1) / 256.0) * 65536.0);
    int n = (m >> 5) + ((m >> 4) & 1);
    tl_tab[x * 2] = n;
    tl_tab[x * 2 + 1] = -n;
    for (int k = 1; k < 11; k++) {
      tl_tab[x * 2 + k * 512] = n >> k;
      tl_tab[x * 2 + 1 + k * 512] = -(n >> k);
    }
  }
  for (int i = 0; i < 1024; i++) {
    double s = sin((2 * i + 1) * M_PI / 1024.0);
    // The scale makes one halving of the sine worth 512 index steps, a whole tl_tab block. The
    // last step doubles n to free the low bit for the sign, which survives adding the envelope
    // because env << 5 is even.
    int c = (int)(log(1.0 / fabs(s)) * 11.541560327111707 * 64.0);
    int n = (c >> 1) + (c & 1);
    sin_tab[i] = (u32)(n * 2 + (s < 0.0 ? 1 : 0));
  }
  // The second wave is the same sine with its negative half replaced by an index past tl_tab,
  // which op_calc turns into 0.
  for (int i = 0; i < 1024; i++) sin_tab[1024 + i] = (i & 512) ? (u32)TL_TAB_LEN : sin_tab[i];

  // Indexes below 16 come from a rate of 0 and get the all-zero row, so such an envelope stands
  // still. From 16 on, four indexes share a shift: 16 gives 13 (one update in 8192 ticks), 63
  // gives 2. From 68 on there is an update on each tick and only the increments grow.
  for (int i = 0; i < 96; i++) {
    int sh, row;
    // clang-format off
    if (i < 16) { sh = 0; row = 14; }
    else if (i < 64) { sh = 13 - (i - 16) / 4; row = i & 3; }
    else if (i < 68) { sh = 1; row = i & 3; }
    else if (i < 76) { sh = 0; row = 4 + (i - 68); }
    else { sh = 0; row = 12; }
    // clang-format on
    eg_rate_shift[i] = (u8)sh;
    eg_rate_select[i] = (u8)(row * 8);
  }
  int k = 0;
  for (int i = 0; i < 7; i++) lfo_am_table[k++] = 0;
  for (int v = 1; v <= 25; v++)
    for (int j = 0; j < 4; j++) lfo_am_table[k++] = (u8)v;
  for (int j = 0; j < 3; j++) lfo_am_table[k++] = 26;
  for (int v = 25; v >= 1; v--)
    for (int j = 0; j < 4; j++) lfo_am_table[k++] = (u8)v;
}

// These steps are per output sample: the envelope and the noise move once a sample, the AM table
// by one entry in 64 samples (0x1000000 / 0x40000) and the PM table by one in 1024.
static void set_fixed_steps(void) {
  for (int i = 0; i < 1024; i++) ym2413.fn_tab[i] = (u32)i * 4096;
  ym2413.eg_timer_add = 0x10000;
  ym2413.eg_timer_overflow = 0x10000;
  ym2413.lfo_am_inc = 0x40000;
  ym2413.lfo_pm_inc = 0x4000;
  ym2413.noise_f = 0x10000;
}

void YM2413Init(void) {
  init_tables();
  memset(&ym2413, 0, sizeof(ym2413));
  set_fixed_steps();
}

// ---- slot parameters ----

static inline void set_ar_rate(opll_slot *s) {
  // With ar = 76 and ksr = 2 the sum is 78 and the row of eights is used: from 255 the attack adds
  // (-256 * 8) >> 2 = -512, so one update reaches the 0 clamp.
  if (s->ar + s->ksr < 16 + 62) {
    s->eg_sh_ar = eg_rate_shift[s->ar + s->ksr];
    s->eg_sel_ar = eg_rate_select[s->ar + s->ksr];
  } else {
    s->eg_sh_ar = 0;
    s->eg_sel_ar = 13 * 8;
  }
}

// Call this after a change to the channel's fc, kcode or sus, or to the slot's mul or KSR. The ar,
// dr and rr lookups are redone only when ksr moves, since set_ar_dr and set_sl_rr refresh them for
// a changed rate.
static void calc_fcslot(opll_ch *ch, opll_slot *s) {
  s->freq = ch->fc * s->mul;
  u8 ksr = ch->kcode >> s->KSR;
  if (s->ksr != ksr) {
    s->ksr = ksr;
    set_ar_rate(s);
    s->eg_sh_dr = eg_rate_shift[s->dr + ksr];
    s->eg_sel_dr = eg_rate_select[s->dr + ksr];
    s->eg_sh_rr = eg_rate_shift[s->rr + ksr];
    s->eg_sel_rr = eg_rate_select[s->rr + ksr];
  }
  // The release rate used when the slot's own rr does not apply: 36 with sus set, otherwise 44.
  // With ksr at most 15 both stay inside the 96 entries, as does the damping rate of 68.
  u32 rs = ch->sus ? 16 + (5 << 2) : 16 + (7 << 2);
  s->eg_sh_rs = eg_rate_shift[rs + s->ksr];
  s->eg_sel_rs = eg_rate_select[rs + s->ksr];
  u32 dp = 16 + (13 << 2);
  s->eg_sh_dp = eg_rate_shift[dp + s->ksr];
  s->eg_sel_dp = eg_rate_select[dp + s->ksr];
}

// Slots are numbered 0 to 17 across the chip: slot / 2 is the channel, and an odd number is its
// carrier.
static void set_mul(int slot, int v) {
  opll_ch *ch = &ym2413.P_CH[slot / 2];
  opll_slot *s = &ch->SLOT[slot & 1];
  s->mul = mul_tab[v & 15];
  s->KSR = (v & 0x10) ? 0 : 2;
  s->eg_type = (v & 0x20) ? 1 : 0;
  s->vib = (v & 0x40) ? 1 : 0;
  s->AMmask = (v & 0x80) ? ~0u : 0;
  calc_fcslot(ch, s);
}

// Only the modulator takes its level from the instrument; the carrier's TL comes from the
// channel's volume register.
static void set_ksl_tl(int chan, int v) {
  opll_ch *ch = &ym2413.P_CH[chan];
  opll_slot *s = &ch->SLOT[0];
  s->ksl = ksl_shift[v >> 6];
  s->TL = (u32)(v & 0x3F) << 1;
  s->TLL = (s32)(s->TL + (ch->ksl_base >> s->ksl));
}

static void set_ksl_wave_fb(int chan, int v) {
  opll_ch *ch = &ym2413.P_CH[chan];
  opll_slot *m = &ch->SLOT[0];
  m->wavetable = (v & 0x08) ? 1024 : 0;
  // Feedback settings 1 to 7 become shifts of 9 to 15 on the 16-bit phase fraction; 0 is kept as
  // the mark for no feedback, which chan_calc tests.
  m->fb_shift = (v & 7) ? (u8)((v & 7) + 8) : 0;
  opll_slot *c = &ch->SLOT[1];
  c->wavetable = (v & 0x10) ? 1024 : 0;
  c->ksl = ksl_shift[v >> 6];
  c->TLL = (s32)(c->TL + (ch->ksl_base >> c->ksl));
}

static void set_ar_dr(int slot, int v) {
  opll_slot *s = &ym2413.P_CH[slot / 2].SLOT[slot & 1];
  s->ar = (v >> 4) ? 16 + ((v >> 4) << 2) : 0;
  set_ar_rate(s);
  s->dr = (v & 15) ? 16 + ((v & 15) << 2) : 0;
  s->eg_sh_dr = eg_rate_shift[s->dr + s->ksr];
  s->eg_sel_dr = eg_rate_select[s->dr + s->ksr];
}

static void set_sl_rr(int slot, int v) {
  opll_slot *s = &ym2413.P_CH[slot / 2].SLOT[slot & 1];
  // Sustain level in envelope units, 0 to 120, compared directly with volume in the decay stage.
  s->sl = (u32)(v >> 4) * 8;
  s->rr = (v & 15) ? 16 + ((v & 15) << 2) : 0;
  s->eg_sh_rr = eg_rate_shift[s->rr + s->ksr];
  s->eg_sel_rr = eg_rate_select[s->rr + s->ksr];
}

// Envelope stage, volume, phase and the carrier's TL are left alone, so a sounding note goes on
// with the new settings.
static void load_instrument(int chan, int slot, const u8 *inst) {
  set_mul(slot, inst[0]);
  set_mul(slot + 1, inst[1]);
  set_ksl_tl(chan, inst[2]);
  set_ksl_wave_fb(chan, inst[3]);
  set_ar_dr(slot, inst[4]);
  set_ar_dr(slot + 1, inst[5]);
  set_sl_rr(slot, inst[6]);
  set_sl_rr(slot + 1, inst[7]);
}

static void update_instrument_zero(int r) {
  const u8 *inst = ym2413.inst_tab[0];
  // In rhythm mode channels 6 to 8 hold rows 16 to 18, so an edit of row 0 must not reach them
  // even if their stored instrument nibble is 0.
  int chan_max = (ym2413.rhythm & 0x20) ? 6 : 9;
  for (int chan = 0; chan < chan_max; chan++) {
    if (ym2413.instvol_r[chan] & 0xF0) continue;
    switch (r) {
      case 0: set_mul(chan * 2, inst[0]); break;
      case 1: set_mul(chan * 2 + 1, inst[1]); break;
      case 2: set_ksl_tl(chan, inst[2]); break;
      case 3: set_ksl_wave_fb(chan, inst[3]); break;
      case 4: set_ar_dr(chan * 2, inst[4]); break;
      case 5: set_ar_dr(chan * 2 + 1, inst[5]); break;
      case 6: set_sl_rr(chan * 2, inst[6]); break;
      case 7: set_sl_rr(chan * 2 + 1, inst[7]); break;
    }
  }
}

static inline void key_on(opll_slot *s, u32 key_set) {
  // A slot already held by the other key source is not restarted. A new note begins with damping,
  // which fades out what is left of the old one before the attack.
  if (!s->key) s->state = EG_DMP;
  s->key |= key_set;
}

// key_clr is the inverted mask: ~2u drops the rhythm key and keeps the channel's own. The
// comparison relies on the enum's order, in which only EG_OFF and EG_REL are not above EG_REL; a
// slot that is off stays off.
static inline void key_off(opll_slot *s, u32 key_clr) {
  if (s->key) {
    s->key &= key_clr;
    if (!s->key && s->state > EG_REL) s->state = EG_REL;
  }
}

static void OPLLWriteReg(int r, int v) {
  v &= 0xFF;
  r &= 0xFF;
  switch (r & 0xF0) {
    case 0x00:
      if (r < 8) {
        ym2413.inst_tab[0][r] = (u8)v;
        update_instrument_zero(r);
      } else if (r == 0x0E) {
        u8 old = ym2413.rhythm;
        ym2413.rhythm = v & 0x3F;
        if (v & 0x20) {
          // Instruments are loaded only when the mode bit changes, because later writes to this
          // register just play drums and would otherwise overwrite the drum levels.
          if (!(old & 0x20)) {
            load_instrument(6, 12, ym2413.inst_tab[16]);
            load_instrument(7, 14, ym2413.inst_tab[17]);
            load_instrument(8, 16, ym2413.inst_tab[18]);
            opll_slot *s = &ym2413.P_CH[7].SLOT[0];
            // In this mode the high nibble is a volume for the modulator slot, which sounds on its
            // own. It must follow load_instrument, which sets TL from the instrument: a stored
            // 0x35 gives 3 << 3 = 24.
            s->TL = (u32)(ym2413.instvol_r[7] >> 4) << 3;
            s->TLL = (s32)(s->TL + (ym2413.P_CH[7].ksl_base >> s->ksl));
            s = &ym2413.P_CH[8].SLOT[0];
            s->TL = (u32)(ym2413.instvol_r[8] >> 4) << 3;
            s->TLL = (s32)(s->TL + (ym2413.P_CH[8].ksl_base >> s->ksl));
          }
          opll_ch *c6 = &ym2413.P_CH[6], *c7 = &ym2413.P_CH[7], *c8 = &ym2413.P_CH[8];
          // clang-format off
          if (v & 0x10) { key_on(&c6->SLOT[0], 2); key_on(&c6->SLOT[1], 2); }
          else { key_off(&c6->SLOT[0], ~2u); key_off(&c6->SLOT[1], ~2u); }
          if (v & 0x01) key_on(&c7->SLOT[0], 2); else key_off(&c7->SLOT[0], ~2u);
          if (v & 0x08) key_on(&c7->SLOT[1], 2); else key_off(&c7->SLOT[1], ~2u);
          if (v & 0x04) key_on(&c8->SLOT[0], 2); else key_off(&c8->SLOT[0], ~2u);
          if (v & 0x02) key_on(&c8->SLOT[1], 2); else key_off(&c8->SLOT[1], ~2u);
          // clang-format on
        } else {
          if (old & 0x20) {
            // Volume writes in rhythm mode do not touch instvol_r for these channels, so it still
            // names the instruments to bring back.
            load_instrument(6, 12, ym2413.inst_tab[ym2413.instvol_r[6] >> 4]);
            load_instrument(7, 14, ym2413.inst_tab[ym2413.instvol_r[7] >> 4]);
            load_instrument(8, 16, ym2413.inst_tab[ym2413.instvol_r[8] >> 4]);
          }
          for (int c = 6; c < 9; c++) {
            key_off(&ym2413.P_CH[c].SLOT[0], ~2u);
            key_off(&ym2413.P_CH[c].SLOT[1], ~2u);
          }
        }
      }
      break;
    case 0x10:
    case 0x20: {
      int chan = r & 0x0F;
      // Register numbers 9 to 15 in the low nibble mirror channels 0 to 6.
      if (chan >= 9) chan -= 9;
      opll_ch *ch = &ym2413.P_CH[chan];
      u32 bf;
      if (r & 0x20) {
        bf = (ch->block_fnum & 0x0FF) | ((u32)(v & 0x0F) << 8);
        if (v & 0x10) {
          key_on(&ch->SLOT[0], 1);
          key_on(&ch->SLOT[1], 1);
        } else {
          key_off(&ch->SLOT[0], ~1u);
          key_off(&ch->SLOT[1], ~1u);
        }
        // Set before the frequency part below, as calc_fcslot picks the release rate from it.
        ch->sus = v & 0x20;
      } else {
        bf = (ch->block_fnum & 0xF00) | (u32)v;
      }
      // bf is 12 bits: block in bits 9 to 11, F-number in bits 0 to 8. Everything derived from it
      // is rebuilt only when it changes, so a plain key write is cheap.
      if (ch->block_fnum != bf) {
        ch->block_fnum = bf;
        ch->kcode = (u8)(bf >> 8);
        // bf >> 5 is the block and the F-number's top four bits, 0 to 127, exactly the size of the
        // table.
        ch->ksl_base = ksl_tab[bf >> 5];
        // The table is indexed with the doubled F-number (as the vibrato
        // path does) so that F-number 290 at block 4 plays 440 Hz.
        u32 d = bf * 2;
        u32 blk = (d & 0x1C00) >> 10;
        ch->fc = ym2413.fn_tab[d & 0x3FF] >> (7 - blk);
        ch->SLOT[0].TLL = (s32)(ch->SLOT[0].TL + (ch->ksl_base >> ch->SLOT[0].ksl));
        ch->SLOT[1].TLL = (s32)(ch->SLOT[1].TL + (ch->ksl_base >> ch->SLOT[1].ksl));
        calc_fcslot(ch, &ch->SLOT[0]);
        calc_fcslot(ch, &ch->SLOT[1]);
      }
      break;
    }
    case 0x30: {
      int chan = r & 0x0F;
      if (chan >= 9) chan -= 9;
      opll_ch *ch = &ym2413.P_CH[chan];
      opll_slot *car = &ch->SLOT[1];
      car->TL = (u32)(v & 0x0F) << 3;
      car->TLL = (s32)(car->TL + (ch->ksl_base >> car->ksl));
      // With rhythm on, the high nibble is no instrument: channels 7 and 8 use it as their
      // modulator's level, and channel 6 ignores it.
      if (chan >= 6 && (ym2413.rhythm & 0x20)) {
        if (chan >= 7) {
          opll_slot *mod = &ch->SLOT[0];
          mod->TL = (u32)(v >> 4) << 3;
          mod->TLL = (s32)(mod->TL + (ch->ksl_base >> mod->ksl));
        }
      } else if ((ym2413.instvol_r[chan] & 0xF0) != (v & 0xF0)) {
        ym2413.instvol_r[chan] = (u8)v;
        load_instrument(chan, chan * 2, ym2413.inst_tab[v >> 4]);
      }
      break;
    }
    default: break;
  }
}

void YM2413ResetChip(void) {
  ym2413.eg_timer = 0;
  ym2413.eg_cnt = 0;
  // The generator must not start at 0: with no bit set, it would shift zeros forever.
  ym2413.noise_rng = 1;
  memcpy(ym2413.inst_tab, table, sizeof(table));
  OPLLWriteReg(0x0F, 0);
  for (int i = 0x3F; i >= 0x10; i--) OPLLWriteReg(i, 0);
  for (int c = 0; c < 9; c++)
    for (int s = 0; s < 2; s++) {
      opll_slot *sl = &ym2413.P_CH[c].SLOT[s];
      sl->wavetable = 0;
      // Clearing the key bits only sends a sounding slot into release, so it is silenced here
      // outright.
      sl->state = EG_OFF;
      sl->volume = MAX_ATT_INDEX;
    }
}

void YM2413Write(unsigned int a, unsigned int v) {
  // Bit 1 of the address selects the status latch, whose bit 0 gates the output in update;
  // otherwise bit 0 tells data from register number.
  if (a & 2)
    ym2413.status = v & 1;
  else if (a & 1)
    OPLLWriteReg(ym2413.address, (int)v);
  else
    ym2413.address = (u8)v;
}

unsigned int YM2413Read(void) { return (ym2413.status & 7) | 0xF8; }

u8 *YM2413GetContextPtr(void) { return (u8 *)&ym2413; }
unsigned int YM2413GetContextSize(void) { return YM2413_CONTEXT_SIZE; }

// ---- sample generation ----

static inline s32 op_calc(u32 phase, u32 env, s32 pm, u32 wave) {
  // pm is in output units, shifted by 17 so that one unit moves the carrier by two of the wave's
  // 1024 steps. The sum can still pass the table when env is below ENV_QUIET, because the sine
  // adds its own attenuation, hence the test.
  u32 p = (env << 5) + sin_tab[wave + ((((phase & ~0xFFFFu) + ((u32)pm << 17)) >> 16) & 0x3FF)];
  return p < TL_TAB_LEN ? tl_tab[p] : 0;
}

static inline s32 op_calc1(u32 phase, u32 env, s32 pm, u32 wave) {
  // Here pm is already scaled to the 16-bit phase fraction. With feedback 7 a sum of 4084 << 15
  // moves the wave by 2042 steps, nearly two cycles; with feedback 1 by 31.
  u32 p = (env << 5) + sin_tab[wave + ((((phase & ~0xFFFFu) + (u32)pm) >> 16) & 0x3FF)];
  return p < TL_TAB_LEN ? tl_tab[p] : 0;
}

static inline u32 volume_calc(const opll_slot *s) { return (u32)(s->TLL + s->volume) + (LFO_AM & s->AMmask); }

static void chan_calc(opll_ch *ch, int dest) {
  opll_slot *m = &ch->SLOT[0];
  u32 env = volume_calc(m);
  // Feedback is the sum of the last two modulator outputs. With a history of (a, b) it is a + b,
  // the carrier is modulated by b, one sample late, and (b, new) is kept. A silent modulator still
  // shifts in a 0, so old output does not linger.
  s32 out = m->op1_out[0] + m->op1_out[1];
  m->op1_out[0] = m->op1_out[1];
  s32 pm = m->op1_out[0];
  m->op1_out[1] = 0;
  if (env < ENV_QUIET) {
    if (!m->fb_shift) out = 0;
    m->op1_out[1] = op_calc1(m->phase, env, (s32)((u32)out << m->fb_shift), m->wavetable);
  }
  opll_slot *c = &ch->SLOT[1];
  env = volume_calc(c);
  if (env < ENV_QUIET) output[dest] += op_calc(c->phase, env, pm, c->wavetable);
}

static void rhythm_calc(u32 noise) {
  opll_ch *c6 = &ym2413.P_CH[6], *c7 = &ym2413.P_CH[7], *c8 = &ym2413.P_CH[8];
  // bass drum: a normal channel into the rhythm sum
  chan_calc(c6, 1);

  opll_slot *hh = &c7->SLOT[0], *sd = &c7->SLOT[1], *tom = &c8->SLOT[0], *tc = &c8->SLOT[1];
  // hh, sd and tc do not run through the wave by their own phase: bits of these two phases and the
  // noise bit pick a few fixed positions. For p7 = 4 and p8 = 0, a is 1, so hh reads 0x234 or,
  // with noise, 0x2D0.
  u32 p7 = hh->phase >> 16, p8 = tc->phase >> 16;
  u32 b2 = (p7 >> 2) & 1, b7 = (p7 >> 7) & 1, b3 = (p7 >> 3) & 1;
  u32 c3 = (p8 >> 3) & 1, c5 = (p8 >> 5) & 1;
  u32 a = ((b2 ^ b7) | b3 | c3 | c5) & 1;

  u32 env = volume_calc(hh);
  if (env < ENV_QUIET) {
    u32 idx = a ? (noise ? 0x2D0 : 0x234) : (noise ? 0x34 : 0xD0);
    output[1] += op_calc1(idx << 16, env, 0, hh->wavetable);
  }
  env = volume_calc(sd);
  if (env < ENV_QUIET) {
    // The position follows bit 8 of hh's phase, not sd's own. 0x100 and 0x300 are the wave's two
    // peaks, while 0 and 0x200 lie next to its zero crossings.
    u32 idx = ((p7 >> 8) & 1) ? (noise ? 0x300 : 0x200) : (noise ? 0 : 0x100);
    output[1] += op_calc1(idx << 16, env, 0, sd->wavetable);
  }
  env = volume_calc(tom);
  if (env < ENV_QUIET) output[1] += op_calc1(tom->phase, env, 0, tom->wavetable);
  env = volume_calc(tc);
  if (env < ENV_QUIET) output[1] += op_calc1((a ? 0x300u : 0x100u) << 16, env, 0, tc->wavetable);
}

// The noise generator, one sample on.
static inline void noise_step(void) {
  ym2413.noise_p += ym2413.noise_f;
  u32 n = ym2413.noise_p >> 16;
  ym2413.noise_p &= 0xFFFF;
  while (n--) {
    if (ym2413.noise_rng & 1) ym2413.noise_rng ^= 0x800302;
    ym2413.noise_rng >>= 1;
  }
}

// Runs after the sample is computed, so a change made here is first heard in the next one.
static void advance(void) {
  ym2413.eg_timer += ym2413.eg_timer_add;
  while (ym2413.eg_timer >= ym2413.eg_timer_overflow) {
    ym2413.eg_timer -= ym2413.eg_timer_overflow;
    u32 j = ++ym2413.eg_cnt;
    for (int c = 0; c < 9; c++) {
      opll_ch *ch = &ym2413.P_CH[c];
      for (int k = 0; k < 2; k++) {
        const int i = 2 * c + k;
        opll_slot *s = &ch->SLOT[k];
        if (s->state == EG_OFF) continue;
        switch (s->state) {
          case EG_DMP:
            // A stage acts only when the low sh bits of the counter are 0, and the next three bits
            // pick the increment. With sh = 2 and row 2, ticks 0, 4, 8 and 12 add 0, 1, 1 and 1.
            if (!(j & ((1u << s->eg_sh_dp) - 1))) {
              s->volume += eg_inc[s->eg_sel_dp + ((j >> s->eg_sh_dp) & 7)];
              if (s->volume >= MAX_ATT_INDEX) {
                s->volume = MAX_ATT_INDEX;
                s->state = EG_ATT;
                // The phase restarts only once the slot is silent, so the jump in the wave is not
                // heard.
                s->phase = 0;
              }
            }
            break;
          case EG_ATT:
            if (!(j & ((1u << s->eg_sh_ar) - 1))) {
              // ~volume is -(volume + 1), so the step shrinks as the level nears 0: with increment
              // 1, 255 goes to 191, and 3 to 2. The arithmetic shift rounds down, so a nonzero
              // increment always moves at least 1 and the attack ends.
              s->volume += (~s->volume * eg_inc[s->eg_sel_ar + ((j >> s->eg_sh_ar) & 7)]) >> 2;
              if (s->volume <= 0) {
                s->volume = 0;
                s->state = EG_DEC;
              }
            }
            break;
          case EG_DEC:
            if (!(j & ((1u << s->eg_sh_dr) - 1))) {
              s->volume += eg_inc[s->eg_sel_dr + ((j >> s->eg_sh_dr) & 7)];
              if ((u32)s->volume >= s->sl) s->state = EG_SUS;
            }
            break;
          case EG_SUS:
            // With eg_type set the level holds until key off; without it the note keeps fading at
            // rr while the key is down, and stays in this stage even at full attenuation.
            if (!s->eg_type && !(j & ((1u << s->eg_sh_rr) - 1))) {
              s->volume += eg_inc[s->eg_sel_rr + ((j >> s->eg_sh_rr) & 7)];
              if (s->volume >= MAX_ATT_INDEX) s->volume = MAX_ATT_INDEX;
            }
            break;
          case EG_REL:
            // A melodic channel's modulator keeps its level in release, so the tone holds its
            // colour while the carrier fades. In rhythm mode slots 12 and up are released on both
            // sides, since a modulator can be a drum of its own.
            if ((i & 1) || ((ym2413.rhythm & 0x20) && i >= 12)) {
              u8 sh, sel;
              if (s->eg_type && !ch->sus) {
                sh = s->eg_sh_rr;
                sel = s->eg_sel_rr;
              } else {
                sh = s->eg_sh_rs;
                sel = s->eg_sel_rs;
              }
              if (!(j & ((1u << sh) - 1))) {
                s->volume += eg_inc[sel + ((j >> sh) & 7)];
                if (s->volume >= MAX_ATT_INDEX) {
                  s->volume = MAX_ATT_INDEX;
                  s->state = EG_OFF;
                }
              }
            }
            break;
          default: break;
        }
      }
    }
  }

  // Phases; the vibrato step depends on the channel's frequency only, so it
  // is worked out once for both operators.
  for (int c = 0; c < 9; c++) {
    opll_ch *ch = &ym2413.P_CH[c];
    opll_slot *m = &ch->SLOT[0], *k = &ch->SLOT[1];
    u32 step = 0;
    s32 o = 0;
    if (m->vib | k->vib) {
      // For F-number 290 the row is 4, so with LFO_PM at 0 the doubled number 580 becomes 584. An
      // offset of 0 falls back to the cached freq, which is the same step.
      o = lfo_pm_table[((ch->block_fnum & 0x01C0) >> 6) * 8 + LFO_PM];
      if (o) {
        u32 v = ch->block_fnum * 2 + (u32)o;
        u32 blk = (v & 0x1C00) >> 10;
        step = ym2413.fn_tab[v & 0x3FF] >> (7 - blk);
      }
    }
    m->phase += (m->vib && o) ? step * m->mul : m->freq;
    k->phase += (k->vib && o) ? step * k->mul : k->freq;
  }

  noise_step();
}

// The LFO counters, one sample on.
static inline void lfo_step(void) {
  ym2413.lfo_am_cnt += ym2413.lfo_am_inc;
  if (ym2413.lfo_am_cnt >= ((u32)LFO_AM_TAB_ELEMENTS << 24)) ym2413.lfo_am_cnt -= (u32)LFO_AM_TAB_ELEMENTS << 24;
  LFO_AM = lfo_am_table[ym2413.lfo_am_cnt >> 24] >> 1;
  ym2413.lfo_pm_cnt += ym2413.lfo_pm_inc;
  LFO_PM = (ym2413.lfo_pm_cnt >> 24) & 7;
}

// The noise generator eight steps on from each value of its low byte: the
// steps are linear and the bits above the byte reach bit 0 only after
// eight, so eight steps take (rng >> 8) ^ eight_steps[rng & 0xFF].
struct noise_eight_steps {
  u32 v[256];
  constexpr noise_eight_steps() : v() {
    for (u32 b = 0; b < 256; b++) {
      u32 r = b;
      for (int i = 0; i < 8; i++) r = ((r & 1) ? r ^ 0x800302 : r) >> 1;
      v[b] = r;
    }
  }
};
static constexpr noise_eight_steps noise_eight;

// The counters of an idle run of n samples in one go: each adds its step n
// times (the AM count wrapping at its table's end, the envelope timer
// counting its overflows), the noise generator steps as often as its
// phase carries.
static void idle_run(int n) {
  const u64 m = (u64)LFO_AM_TAB_ELEMENTS << 24;
  // Worked in 64 bits since the product can pass 32. After 13440 samples, 210 entries of 64, the
  // count is back where it was.
  ym2413.lfo_am_cnt = (u32)(((u64)ym2413.lfo_am_cnt + (u64)ym2413.lfo_am_inc * (u32)n) % m);
  LFO_AM = lfo_am_table[ym2413.lfo_am_cnt >> 24] >> 1;
  ym2413.lfo_pm_cnt += ym2413.lfo_pm_inc * (u32)n;
  LFO_PM = (ym2413.lfo_pm_cnt >> 24) & 7;
  u64 t = (u64)ym2413.eg_timer + (u64)ym2413.eg_timer_add * (u32)n;
  if (ym2413.eg_timer_overflow == 0x10000) {
    ym2413.eg_cnt += (u32)(t >> 16);
    ym2413.eg_timer = (u32)t & 0xFFFF;
  } else {
    ym2413.eg_cnt += (u32)(t / ym2413.eg_timer_overflow);
    ym2413.eg_timer = (u32)(t % ym2413.eg_timer_overflow);
  }
  u64 p = (u64)ym2413.noise_p + (u64)ym2413.noise_f * (u32)n;
  u64 steps = p >> 16;
  ym2413.noise_p = (u32)p & 0xFFFF;
  u32 r = ym2413.noise_rng;
  // With 20 steps due, two jumps of eight and four single steps give the same value as twenty
  // calls of noise_step.
  for (; steps >= 8; steps -= 8) r = (r >> 8) ^ noise_eight.v[r & 0xFF];
  for (; steps; steps--) r = ((r & 1) ? r ^ 0x800302 : r) >> 1;
  ym2413.noise_rng = r;
}

// Idle runs (not with speed.plain) leave their entries unwritten, 0 from
// zero_from on; a sounding run or YM2413ZeroFrame writes them. zero_all:
// every entry made since YM2413ZeroFrame was 0.
static s32 *zero_from;
static bool zero_all = true;

// The pending run is dropped even when end does not lie beyond its start, so an old pointer is
// never filled later.
static void zero_fill(s32 *end) {
  if (zero_from && end > zero_from) memset(zero_from, 0, (size_t)((char *)end - (char *)zero_from));
  zero_from = nullptr;
}

void YM2413ZeroFill(s32 *end) { zero_fill(end); }

// For a buffer that will not be read: the pending run is forgotten without being written.
void YM2413ZeroForget(void) {
  zero_from = nullptr;
  zero_all = true;
}

// Ends a frame and returns whether it was all zero. Only with both that and leave are the entries
// left unwritten, and the caller must then take them as 0 instead of reading them.
bool YM2413ZeroFrame(s32 *end, bool leave) {
  const bool z = zero_all;
  if (!(z && leave)) zero_fill(end);
  zero_from = nullptr;
  zero_all = true;
  return z;
}

// Every envelope off and below the audible floor, no vibrato: the output is
// 0 throughout and only the counters, phases and feedback histories move,
// which a run does in one go. Returns false when the chip is not idle.
static bool update_idle(s32 *buffer, int length, bool leave) {
  if (length <= 0) return false;
  for (int c = 0; c < 9; c++)
    for (int k = 0; k < 2; k++) {
      const opll_slot *sl = &ym2413.P_CH[c].SLOT[k];
      // The tremolo need not be checked, as it only adds attenuation. Vibrato rules the shortcut
      // out because the phase step would change within the run.
      if (sl->state != EG_OFF || sl->vib || (u32)(sl->TLL + sl->volume) < ENV_QUIET) return false;
    }
  // the channels chan_calc runs shift their modulator's history
  int computed = (ym2413.rhythm & 0x20) ? 7 : 9;
  for (int c = 0; c < computed; c++) {
    opll_slot *m = &ym2413.P_CH[c].SLOT[0];
    // One sample moves the newer output to the older place; from two samples on both are 0.
    m->op1_out[0] = length >= 2 ? 0 : m->op1_out[1];
    m->op1_out[1] = 0;
  }
  for (int c = 0; c < 9; c++)
    for (int k = 0; k < 2; k++) ym2413.P_CH[c].SLOT[k].phase += ym2413.P_CH[c].SLOT[k].freq * (u32)length;
  output[0] = output[1] = 0;
  if (!speed.plain) {
    idle_run(length);
    if (!leave)
      memset(buffer, 0, (size_t)length * 2 * sizeof(*buffer));
    else if (!zero_from)
      zero_from = buffer;
    return true;
  }
  for (int i = 0; i < length; i++) {
    lfo_step();
    buffer[0] = buffer[1] = 0;
    buffer += 2;
    ym2413.eg_timer += ym2413.eg_timer_add;
    while (ym2413.eg_timer >= ym2413.eg_timer_overflow) {
      ym2413.eg_timer -= ym2413.eg_timer_overflow;
      ++ym2413.eg_cnt;
    }
    noise_step();
  }
  return true;
}

static inline __attribute__((always_inline)) void update(s32 *buffer, int length, bool leave) {
  if (update_idle(buffer, length, leave)) return;
  if (length > 0) {
    zero_all = false;
    // Idle entries before this run are written first, up to where its own samples begin.
    zero_fill(buffer);
  }
  for (int i = 0; i < length; i++) {
    output[0] = output[1] = 0;
    lfo_step();

    int melodic = (ym2413.rhythm & 0x20) ? 6 : 9;
    for (int c = 0; c < melodic; c++) chan_calc(&ym2413.P_CH[c], 0);
    if (ym2413.rhythm & 0x20) rhythm_calc(ym2413.noise_rng & 1);

    // Drums count double: 1000 melodic and 300 rhythm give (1000 + 600) * 2 = 3200. A cleared
    // status bit mutes the output only, and the chip runs on.
    s32 out = ((output[0] + output[1] * 2) * 2) * (ym2413.status & 1);
    buffer[0] = out;
    buffer[1] = out;
    buffer += 2;
    advance();
  }
}

void YM2413Update(s32 *buffer, int length) { update(buffer, length, false); }

// Idle entries may be left unwritten, so YM2413ZeroFill or YM2413ZeroFrame has to settle them
// before the buffer is read.
void YM2413UpdateLeaving(s32 *buffer, int length) { update(buffer, length, true); }

// Brings a record filled from outside into the ranges the lookups and shifts rely on; values that
// can be derived are rebuilt from their sources.
void YM2413Sanitize(void) {
  set_fixed_steps();
  ym2413.rhythm &= 0x3F;
  ym2413.status &= 1;
  if (ym2413.eg_timer >= ym2413.eg_timer_overflow) ym2413.eg_timer = 0;
  if (ym2413.lfo_am_cnt >= ((u32)LFO_AM_TAB_ELEMENTS << 24)) ym2413.lfo_am_cnt = 0;
  ym2413.noise_p &= 0xFFFF;
  memset(ym2413.reserved, 0, sizeof(ym2413.reserved));
  for (int c = 0; c < 9; c++) {
    opll_ch *ch = &ym2413.P_CH[c];
    ch->block_fnum &= 0xFFF;
    ch->kcode &= 15;
    if (ch->ksl_base > 112) ch->ksl_base = 112;
    for (int s = 0; s < 2; s++) {
      opll_slot *sl = &ch->SLOT[s];
      // 76 plus the largest ksr, 15, is 91, inside the 96 rate entries.
      if (sl->ar > 76) sl->ar = 76;
      if (sl->dr > 76) sl->dr = 76;
      if (sl->rr > 76) sl->rr = 76;
      if (sl->KSR != 0) sl->KSR = 2;
      // A shift of 32 or more on ksl_base would be undefined, so anything but the four table
      // values becomes 31, meaning no scaling.
      if (sl->ksl > 2 && sl->ksl != 31) sl->ksl = 31;
      sl->ksr &= 15;
      if (sl->mul > 30) sl->mul = 30;
      if (sl->fb_shift > 15) sl->fb_shift = 15;
      if (sl->state > EG_DMP) sl->state = EG_OFF;
      if (sl->volume < 0) sl->volume = 0;
      if (sl->volume > MAX_ATT_INDEX) sl->volume = MAX_ATT_INDEX;
      if (sl->TL > 127) sl->TL = 127;
      sl->TLL = (s32)(sl->TL + (ch->ksl_base >> sl->ksl));
      sl->wavetable = sl->wavetable ? 1024 : 0;
      // The ten bytes from eg_sh_dp on are five shift and row pairs and are walked as an array, so
      // those fields must stay adjacent and in this order.
      u8 *rates = &sl->eg_sh_dp;
      for (int k = 0; k < 10; k += 2) {
        if (rates[k] > 13) rates[k] = 13;
        // The row offset must be a multiple of 8 and at most 112, so that adding 7 still ends at
        // 119, the last entry of eg_inc. A value of 101 becomes 96.
        if (rates[k + 1] > 14 * 8) rates[k + 1] = 14 * 8;
        rates[k + 1] &= ~7;
      }
      // tl_tab peaks at 2042, so this is a loose bound; it keeps the feedback sum shifted by 15
      // within 32 bits.
      if (sl->op1_out[0] < -4096 || sl->op1_out[0] > 4096) sl->op1_out[0] = 0;
      if (sl->op1_out[1] < -4096 || sl->op1_out[1] > 4096) sl->op1_out[1] = 0;
    }
  }
}

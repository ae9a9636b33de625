// Clock-stepped OPN2 model.
//
// Each call of OPN2_Clock is one internal clock (6 chip clocks, 42 master
// cycles); OPN2_Run does a run of them in one call, a group of six clocks
// (one operator of each channel) at a time. A sample takes 24 clocks; clock c computes operator c / 6 (register
// order: operator 1, 3, 2, 4) of channel c % 6, so a channel's operators run
// in the order their modulation needs them, and the DAC shows channel c % 6
// on every clock: any 24 consecutive clocks hold each channel 4 times.
//
// Choices of this model:
// - Output scale: each clock outputs the channel's 9-bit DAC value
//   (-256..255, 0 when its side is off), so one sample (24 clocks) sums to 4x
//   the six channels' 9-bit outputs. After the caller's x11 a full-scale
//   channel is 11,264, 1.375 times the table-driven engine's 8,192.
// - YM2612 ladder (chip type bit 0): a non-negative channel adds +1 and a
//   negative one -1 on each of its clocks, on both sides whatever the pan.
// - Status hold time: on the YM2612 type, ports 1-3 return the last status
//   read from port 0 for 12,000 clocks (about 9.4 ms), then 0.
// - Envelope, phase and LFO arithmetic use the same tables and rate rules as
//   the table-driven engine; register writes land on the next clock, and a
//   data write keeps the busy flag set for the following 32 clocks.
#include "sound/opn2.h"
#include "sound/ym2612.h"
#include "core/speed.h"

static_assert(sizeof(opn2_chip) == OPN2_RECORD_SIZE, "record size");
static_assert(offsetof(opn2_chip, pg_inc) == 48, "record layout");
static_assert(offsetof(opn2_chip, eg_state) == 290, "record layout");
static_assert(offsetof(opn2_chip, eg_read) == 652, "record layout");
static_assert(offsetof(opn2_chip, fm_op1) == 662, "record layout");
static_assert(offsetof(opn2_chip, timer_a_cnt) == 824, "record layout");
static_assert(offsetof(opn2_chip, mode_test_21) == 849, "record layout");
static_assert(offsetof(opn2_chip, ks) == 900, "record layout");
static_assert(offsetof(opn2_chip, fnum) == 1164, "record layout");
static_assert(offsetof(opn2_chip, status_time) == 1252, "record layout");

enum { EG_ATTACK = 0, EG_DECAY = 1, EG_SUSTAIN = 2, EG_RELEASE = 3 };
enum { STATUS_HOLD_CLOCKS = 12000, BUSY_CLOCKS = 32 };

static u32 chip_type = 2;
static bool tables_ready = false;

// The level table followed by zeros up to the greatest index an envelope
// below the quiet floor (832) and the largest sine entry (4275) give: the
// operators look up without a range test.
enum { OP_TL_LEN = (832 << 3) + 4276 };
static s16 op_tl[OP_TL_LEN];
static_assert(OP_TL_LEN >= YM2612_TL_TAB_LEN, "the level table fits");
// The sine table's entries as byte offsets into op_tl.
static u16 op_sin2[1024];
// By the ladder (off, on): a channel output's (9 bits, index its two's
// complement) DAC pair word on both sides (see dac_pair_of).
static u32 both_words[2][512];

static void opn2_tables(void) {
  if (tables_ready) return;
  ym2612_build_tables();
  memcpy(op_tl, ym2612_tl_tab, sizeof(ym2612_tl_tab));
  // batch_eg_next: the envelope periods divide 4096
  for (u32 i = 0; i < 128; i++) VANTREL_ASSERT(ym2612_eg_rate_shift[i] <= 11);
  // one operator's output within 14 bits (con_sum needs no clamp for it)
  for (u32 i = 0; i < YM2612_TL_TAB_LEN; i++) VANTREL_ASSERT(op_tl[i] >= -8192 && op_tl[i] <= 8191);
  for (u32 l = 0; l < 2; l++)
    for (u32 i = 0; i < 512; i++) {
      const s32 v = i < 256 ? (s32)i : (s32)i - 512, step = ((v >> 31) | 1) & -(s32)l;
      both_words[l][i] = (u32)(v + step) * 0x10001u;
    }
  for (u32 i = 0; i < 1024; i++) {
    VANTREL_ASSERT(ym2612_sin_tab[i] < 4276);
    op_sin2[i] = (u16)(2 * ym2612_sin_tab[i]);
  }
  tables_ready = true;
}

// An operator's phase increment and envelope rates depend only on
// registers and the LFO's phase step, so they are worked out again only
// after one of those changed (a frequency, detune/multiple, rate, PMS or
// mode write, an LFO step, a reset, a loaded record, another chip). A record
// changed from outside goes through OPN2_Reset or OPN2_Sanitize.
static const opn2_chip *pg_chip;
enum { SLOT_KEPT = 1, SLOT_QUIET = 2, SLOT_ON = 4, SLOT_OFF = 8 };
// SLOT_KEPT: the values below are current. By channel, its four operators
// (register order) in one word.
alignas(4) static u8 slot_states[6][4];
static inline u8 &slot_state(u32 ch, u32 g) { return slot_states[ch][g]; }
static inline u8 &slot_state(u32 slot) { return slot_states[slot % 6][slot / 6]; }
// the channel's four flags, operator g in bits 8g up
static inline u32 channel_states(u32 ch) {
  u32 w;
  memcpy(&w, slot_states[ch], sizeof(w));
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
  w = __builtin_bswap32(w);
#endif
  return w;
}
static bool kept_plain; // speed.plain as the kept values last saw it
static u8 eg_ksr[24];
// Per envelope state: the envelope counter's bits that must be clear for a
// step (bit 16 set where the state never steps: an attack at rate 94 up),
// and its rate's counter shift and increment row.
struct eg_rate {
  u32 mask;
  u8 shift, select;
};
static eg_rate eg_rates[24][4];
// the envelope's offset: total level and LFO amplitude
static u16 env_add[24];
// SLOT_QUIET: an operator found idle (see opn2_slot_idle) stays so until a
// key on; the flag is dropped on every key-on register write and CSM key on.
// SLOT_ON, SLOT_OFF: an operator keyed on / off, its key state as its key
// input, without SSG-EG: until a key-on write, a CSM key change, a mode or
// SSG-EG write, its key and SSG steps have nothing to do.
// Channels found idle in all four operators (see opn2_channel) whose
// phase steps wait: from[ch] the whole sample (counted in samples) from
// which they are owed. Only within one run of the operators (opn2_clocks
// settles them at its end and before clocks of part of a sample): the
// register writes between runs never meet them; a sample's end settles
// them before it changes their phase steps or keys (LFO, CSM).
static struct {
  u32 mask, samples;
  u32 from[6];
} idle;

// The channels of mask.
static void idle_settle(opn2_chip *chip, u32 mask = 0x3F) {
  mask &= idle.mask;
  idle.mask &= ~mask;
  for (u32 ch = 0; mask; ch++, mask >>= 1) {
    if (!(mask & 1)) continue;
    const u32 k = idle.samples - idle.from[ch];
    for (u32 g = 0; g < 4; g++) chip->pg_phase[g * 6 + ch] += chip->pg_inc[g * 6 + ch] * k;
  }
}

// The channels whose phase steps follow the LFO.
static inline u32 pm_channels(const opn2_chip *chip) {
  u32 m = 0;
  for (u32 ch = 0; ch < 6; ch++) m |= (chip->pms[ch] != 0) << ch;
  return m;
}

static inline void slots_key_changed(u32 ch) {
  for (u32 g = 0; g < 4; g++) slot_state(ch, g) &= (u8) ~(SLOT_QUIET | SLOT_ON | SLOT_OFF);
}
static inline void pg_inputs_changed(void) { memset(slot_states, 0, sizeof(slot_states)); }
static inline void pg_slot_changed(u32 slot) { slot_state(slot) &= (u8)~SLOT_KEPT; }

// The DAC pairs of the chip last run are worked out again after a pan
// write, a reset, a loaded record, another chip or chip type.
static bool dac_stale = true;
static inline void pg_channel_changed(u32 ch) {
  for (u32 g = 0; g < 4; g++) pg_slot_changed(g * 6 + ch);
}
// the LFO's phase step moves the channels with phase modulation
static inline void pg_lfo_pm_changed(const opn2_chip *chip) {
  for (u32 ch = 0; ch < 6; ch++)
    if (chip->pms[ch]) pg_channel_changed(ch);
}

void OPN2_SetChipType(u32 type) {
  chip_type = type;
  dac_stale = true;
}

void OPN2_Reset(opn2_chip *chip) {
  pg_inputs_changed();
  dac_stale = true;
  opn2_tables();
  memset(chip, 0, sizeof(*chip));
  for (int i = 0; i < 24; i++) {
    chip->eg_state[i] = EG_RELEASE;
    chip->eg_level[i] = 0x3FF;
    chip->eg_out[i] = 0x3FF;
    chip->multi[i] = 1;
  }
  for (int i = 0; i < 6; i++) {
    chip->pan_l[i] = 1;
    chip->pan_r[i] = 1;
  }
  chip->lfo_am = 126;
}

// ---- timers and the write interface ----
//
// Shared by the chip and its status record (opn2_status): the same fields
// by name.

// Registers 24-27 (bank 0) as the timers see them.
template <class C> static inline void timers_write(C *chip, u32 r, u8 d) {
  switch (r) {
    case 0x24: chip->timer_a_reg = (u16)((chip->timer_a_reg & 3) | (d << 2)); break;
    case 0x25: chip->timer_a_reg = (u16)((chip->timer_a_reg & 0x3FC) | (d & 3)); break;
    case 0x26: chip->timer_b_reg = d; break;
    case 0x27: {
      chip->timer_a_load = d & 1;
      chip->timer_b_load = (d >> 1) & 1;
      chip->timer_a_enable = (d >> 2) & 1;
      chip->timer_b_enable = (d >> 3) & 1;
      chip->timer_a_reset = (d >> 4) & 1;
      chip->timer_b_reset = (d >> 5) & 1;
      if (chip->timer_a_reset) chip->timer_a_overflow_flag = 0;
      if (chip->timer_b_reset) chip->timer_b_overflow_flag = 0;
      // a rising load bit loads the counter at the next sample boundary,
      // which counts nothing (load_lock: that load is waiting)
      if (chip->timer_a_load && !chip->timer_a_load_latch) chip->timer_a_load_lock = 1;
      if (chip->timer_b_load && !chip->timer_b_load_latch) chip->timer_b_load_lock = 1;
      if (!chip->timer_a_load) chip->timer_a_load_lock = 0;
      if (!chip->timer_b_load) chip->timer_b_load_lock = 0;
      chip->timer_a_load_latch = chip->timer_a_load;
      chip->timer_b_load_latch = chip->timer_b_load;
      break;
    }
  }
}

// Timer A at a sample's end, one count per sample; true when it overflowed.
template <class C> static inline bool timer_a_end(C *chip) {
  bool a_over = false;
  if (chip->timer_a_load_lock) {
    chip->timer_a_load_lock = 0;
    chip->timer_a_cnt = chip->timer_a_reg;
    chip->timer_a_overflow = 0;
  } else if (chip->timer_a_load) {
    if (++chip->timer_a_cnt >= 1024) {
      chip->timer_a_cnt = chip->timer_a_reg;
      chip->timer_a_overflow = 1;
      if (chip->timer_a_enable) chip->timer_a_overflow_flag = 1;
      a_over = true;
    } else {
      chip->timer_a_overflow = 0;
    }
  }
  return a_over;
}

// Timer B at a sample's end: one count per 16 samples from a free-running
// prescaler.
template <class C> static inline void timer_b_end(C *chip) {
  chip->timer_b_subcnt = (chip->timer_b_subcnt + 1) & 15;
  if (chip->timer_b_load_lock) {
    chip->timer_b_load_lock = 0;
    chip->timer_b_cnt = chip->timer_b_reg;
    chip->timer_b_overflow = 0;
  } else if (!chip->timer_b_subcnt && chip->timer_b_load) {
    if (++chip->timer_b_cnt >= 256) {
      chip->timer_b_cnt = chip->timer_b_reg;
      chip->timer_b_overflow = 1;
      if (chip->timer_b_enable) chip->timer_b_overflow_flag = 1;
    } else {
      chip->timer_b_overflow = 0;
    }
  }
}

// The timers at a sample's end; true when timer A overflowed.
template <class C> static inline bool timers_end_sample(C *chip) {
  const bool a_over = timer_a_end(chip);
  timer_b_end(chip);
  return a_over;
}

// The busy count and the status hold time over n clocks.
template <class C> static inline void busy_pass(C *chip, u32 n) {
  if (chip->write_busy) {
    u32 left = 32 - (chip->write_busy_cnt & 31u);
    if (n >= left) {
      chip->write_busy_cnt = 0;
      chip->write_busy = 0;
    } else {
      chip->write_busy_cnt = (u8)(chip->write_busy_cnt + n);
    }
  }
  chip->busy = chip->write_busy;
  chip->status_time = chip->status_time > n ? chip->status_time - n : 0;
}

// A write at the port: the one still waiting for its clock is carried out
// first (do_write).
template <class C> static inline void port_write(C *chip, u32 port, u8 data, void (*do_write)(C *)) {
  if (chip->write_a_en || chip->write_d_en) do_write(chip);
  chip->write_data = (u16)(((port & 2) << 7) | data);
  if (port & 1) {
    chip->write_d = 1;
    chip->write_d_en = 1;
    chip->write_busy = 1;
    chip->write_busy_cnt = 0;
    chip->busy = 1;
  } else {
    chip->write_a = 1;
    chip->write_a_en = 1;
  }
}

template <class C> static inline u32 port_read(C *chip, u32 port) {
  if ((port & 3) == 0 || (chip_type & 2)) {
    chip->status = (u8)((chip->busy << 7) | (chip->timer_b_overflow_flag << 1) | chip->timer_a_overflow_flag);
    chip->status_time = (chip_type & 2) ? 0 : STATUS_HOLD_CLOCKS;
    return chip->status;
  }
  return chip->status_time ? chip->status : 0;
}

// ---- register interface ----

// Register 28's channel and operator bits as the record keeps them: the
// channel (0xFF: none).
static inline u32 kon_fields(opn2_chip *chip, u8 d) {
  u32 c = d & 3;
  if (c == 3) {
    chip->mode_kon_channel = 0xFF;
    return 0xFF;
  }
  if (d & 4) c += 3;
  chip->mode_kon_channel = (u8)c;
  for (int op = 0; op < 4; op++) chip->mode_kon_operator[op] = (d >> (4 + op)) & 1;
  return c;
}

static void opn2_write_reg(opn2_chip *chip, u32 addr, u8 d) {
  u32 bank = addr >> 8;
  u32 r = addr & 0xFF;
  if (r < 0x30) {
    if (bank) return;
    switch (r) {
      case 0x21:
        for (int i = 0; i < 8; i++) chip->mode_test_21[i] = (d >> i) & 1;
        break;
      case 0x22:
        chip->lfo_en = (d & 8) ? 0x7F : 0;
        chip->lfo_freq = d & 7;
        if (!chip->lfo_en) {
          chip->lfo_cnt = 0;
          chip->lfo_quotient = 0;
          if (chip->lfo_pm) pg_lfo_pm_changed(chip);
          chip->lfo_pm = 0;
          if (chip->lfo_am != 126)
            for (u32 slot = 0; slot < 24; slot++)
              if (chip->am[slot]) pg_slot_changed(slot);
          chip->lfo_am = 126;
        }
        break;
      case 0x24:
      case 0x25:
      case 0x26: timers_write(chip, r, d); break;
      case 0x27: {
        u8 ch3 = (d >> 6) & 3;
        if (chip->mode_csm && ch3 != 2)
          for (int op = 0; op < 4; op++) chip->eg_kon_csm[op * 6 + 2] = 0;
        // the same mode keeps channel 3's key inputs
        if (chip->mode_ch3 != ch3) {
          slots_key_changed(2);
          pg_channel_changed(2);
        }
        chip->mode_ch3 = ch3;
        chip->mode_csm = ch3 == 2;
        timers_write(chip, 0x27, d);
        break;
      }
      case 0x28: {
        const u32 c = kon_fields(chip, d);
        if (c == 0xFF) break;
        slots_key_changed(c);
        // bits 4-7: operators 1, 2, 3, 4; register order 1, 3, 2, 4
        static const int opreg[4] = {0, 2, 1, 3};
        for (int op = 0; op < 4; op++) chip->mode_kon[opreg[op] * 6 + c] = chip->mode_kon_operator[op];
        break;
      }
      case 0x2A: chip->dacdata = (s16)(((int)d - 128) * 2); break;
      case 0x2B: chip->dacen = d >> 7; break;
      case 0x2C:
        for (int i = 0; i < 8; i++) chip->mode_test_2c[i] = (d >> i) & 1;
        break;
    }
    return;
  }
  u32 c = r & 3;
  if (c == 3) return;
  c += bank * 3;
  u32 slot = ((r >> 2) & 3) * 6 + c;
  switch (r & 0xF0) {
    case 0x30:
      chip->multi[slot] = (d & 15) ? (d & 15) * 2 : 1;
      chip->dt[slot] = (d >> 4) & 7;
      pg_slot_changed(slot);
      break;
    case 0x40:
      chip->tl[slot] = d & 0x7F;
      pg_slot_changed(slot);
      break;
    case 0x50:
      chip->ks[slot] = d >> 6;
      chip->ar[slot] = d & 0x1F;
      pg_slot_changed(slot);
      break;
    case 0x60:
      chip->am[slot] = d >> 7;
      chip->dr[slot] = d & 0x1F;
      pg_slot_changed(slot);
      break;
    case 0x70:
      chip->sr[slot] = d & 0x1F;
      pg_slot_changed(slot);
      break;
    case 0x80:
      chip->sl[slot] = (d >> 4) == 15 ? 31 : (d >> 4);
      chip->rr[slot] = d & 15;
      pg_slot_changed(slot);
      break;
    case 0x90:
      chip->ssg_eg[slot] = d & 15;
      chip->eg_ssg_enable[slot] = (d >> 3) & 1;
      slot_state(slot) &= (u8) ~(SLOT_ON | SLOT_OFF);
      break;
    case 0xA0:
      switch ((r >> 2) & 3) {
        case 0: {
          u32 fn = ((u32)(chip->reg_a4 & 7) << 8) | d;
          u32 blk = (chip->reg_a4 >> 3) & 7;
          chip->fnum[c] = (u16)fn;
          chip->block[c] = (u8)blk;
          chip->kcode[c] = (u8)((blk << 2) | ym2612_opn_fktable[fn >> 7]);
          pg_channel_changed(c);
          break;
        }
        case 1: chip->reg_a4 = d & 0x3F; break;
        case 2:
          if (!bank) {
            u32 fn = ((u32)(chip->reg_ac & 7) << 8) | d;
            u32 blk = (chip->reg_ac >> 3) & 7;
            chip->fnum_3ch[c] = (u16)fn;
            chip->block_3ch[c] = (u8)blk;
            chip->kcode_3ch[c] = (u8)((blk << 2) | ym2612_opn_fktable[fn >> 7]);
            pg_channel_changed(2);
          }
          break;
        case 3:
          if (!bank) chip->reg_ac = d & 0x3F;
          break;
      }
      break;
    case 0xB0:
      switch ((r >> 2) & 3) {
        case 0:
          chip->connect[c] = d & 7;
          chip->fb[c] = (d >> 3) & 7;
          break;
        case 1:
          chip->pms[c] = d & 7;
          pg_channel_changed(c);
          chip->ams[c] = (d >> 4) & 3;
          chip->pan_l[c] = (d >> 7) & 1;
          chip->pan_r[c] = (d >> 6) & 1;
          dac_stale = true;
          break;
      }
      break;
  }
}

static void opn2_do_write(opn2_chip *chip) {
  if (chip->write_a_en) {
    chip->write_a_en = 0;
    chip->write_a = 0;
    chip->address = (u16)(chip->write_data & 0x1FF);
    chip->write_last_address = (u8)chip->write_data;
    chip->write_fm_address = 1;
  }
  if (chip->write_d_en) {
    chip->write_d_en = 0;
    chip->write_d = 0;
    chip->data = (u8)chip->write_data;
    chip->write_fm_data = 1;
    if (chip->write_fm_address) opn2_write_reg(chip, chip->address, chip->data);
  }
}

void OPN2_Write(opn2_chip *chip, u32 port, u8 data) { port_write(chip, port, data, opn2_do_write); }

u32 OPN2_Read(opn2_chip *chip, u32 port) { return port_read(chip, port); }

// ---- status ahead of time ----

// Clocks from now to the end of the m-th sample from now (m >= 1): the
// timers count on a sample's last clock.
template <class C> static inline u32 sample_end(const C *chip, u32 m) {
  u32 c = chip->cycles >= 24 ? 0 : chip->cycles;
  return 24 - c + (m - 1) * 24;
}

// The status flags after n more clocks (no write waiting): busy until the
// busy count wraps, the timer flags from the clocks their overflow needs.
struct opn2_ahead {
  u32 busy_end, ta, tb; // clocks until busy drops / a flag rises, 0 none
};

template <class C> static opn2_ahead ahead_of(const C *chip) {
  opn2_ahead h = {0, 0, 0};
  if (chip->write_busy) h.busy_end = 32 - (chip->write_busy_cnt & 31);
  // a load still waiting takes the next sample end and counts from the one
  // after
  if (!chip->timer_a_overflow_flag && chip->timer_a_load && chip->timer_a_enable) {
    u32 cnt = chip->timer_a_load_lock ? chip->timer_a_reg : chip->timer_a_cnt;
    h.ta = sample_end(chip, (cnt >= 1023 ? 1 : 1024 - cnt) + chip->timer_a_load_lock);
  }
  if (!chip->timer_b_overflow_flag && chip->timer_b_load && chip->timer_b_enable) {
    u32 lock = chip->timer_b_load_lock;
    u32 cnt = lock ? chip->timer_b_reg : chip->timer_b_cnt > 255 ? 255 : chip->timer_b_cnt;
    u32 tick = 16 - (chip->timer_b_subcnt & 15); // the next prescaler wrap, 1-16 samples ahead
    if (lock && tick == 1) tick = 17;            // it comes with the load: the one after
    h.tb = sample_end(chip, tick + (255 - cnt) * 16);
  }
  return h;
}

template <class C> static u8 read_ahead(const C *chip, const opn2_ahead &h, u32 port, u32 n) {
  if ((port & 3) == 0 || (chip_type & 2)) {
    u32 busy = n == 0 ? chip->busy : (chip->write_busy && n < h.busy_end);
    u32 ta = chip->timer_a_overflow_flag || (h.ta && n >= h.ta);
    u32 tb = chip->timer_b_overflow_flag || (h.tb && n >= h.tb);
    return (u8)((busy << 7) | (tb << 1) | ta);
  }
  return chip->status_time > n ? chip->status : 0;
}

template <class C> static bool read_after(const C *chip, u32 port, u32 clocks, u8 *value, u32 *change) {
  if (chip->write_a_en || chip->write_d_en) return false;
  opn2_ahead h = ahead_of(chip);
  u8 v = read_ahead(chip, h, port, clocks);
  // the answer is the same between these points
  const u32 points[5] = {1, h.busy_end, h.ta, h.tb, chip->status_time};
  u32 first = 0;
  for (u32 p : points)
    if (p > clocks && (!first || p < first) && read_ahead(chip, h, port, p) != v) first = p;
  *value = v;
  *change = first;
  return true;
}

bool OPN2_ReadAfter(const opn2_chip *chip, u32 port, u32 clocks, u8 *value, u32 *change) {
  return read_after(chip, port, clocks, value, change);
}

bool OPN2_ReadLater(opn2_chip *chip, u32 port, u32 clocks, u8 *value) {
  if (chip->write_a_en || chip->write_d_en) return false;
  u8 v = read_ahead(chip, ahead_of(chip), port, clocks);
  if ((port & 3) == 0 || (chip_type & 2)) {
    chip->status = v;
    // the clocks still to come count the hold time down from the read
    chip->status_time = (chip_type & 2) ? 0 : STATUS_HOLD_CLOCKS + clocks;
  }
  *value = v;
  return true;
}

// ---- the status record ----

void OPN2_StatusOf(const opn2_chip *chip, opn2_status *s) {
  s->cycles = chip->cycles;
  s->status_time = chip->status_time;
  s->write_data = chip->write_data;
  s->address = chip->address;
  s->write_a = chip->write_a;
  s->write_d = chip->write_d;
  s->write_a_en = chip->write_a_en;
  s->write_d_en = chip->write_d_en;
  s->write_fm_address = chip->write_fm_address;
  s->write_busy = chip->write_busy;
  s->write_busy_cnt = chip->write_busy_cnt;
  s->busy = chip->busy;
  s->status = chip->status;
  s->timer_a_cnt = chip->timer_a_cnt;
  s->timer_a_reg = chip->timer_a_reg;
  s->timer_a_load_lock = chip->timer_a_load_lock;
  s->timer_a_load = chip->timer_a_load;
  s->timer_a_enable = chip->timer_a_enable;
  s->timer_a_reset = chip->timer_a_reset;
  s->timer_a_load_latch = chip->timer_a_load_latch;
  s->timer_a_overflow_flag = chip->timer_a_overflow_flag;
  s->timer_a_overflow = chip->timer_a_overflow;
  s->timer_b_cnt = chip->timer_b_cnt;
  s->timer_b_reg = chip->timer_b_reg;
  s->timer_b_subcnt = chip->timer_b_subcnt;
  s->timer_b_load_lock = chip->timer_b_load_lock;
  s->timer_b_load = chip->timer_b_load;
  s->timer_b_enable = chip->timer_b_enable;
  s->timer_b_reset = chip->timer_b_reset;
  s->timer_b_load_latch = chip->timer_b_load_latch;
  s->timer_b_overflow_flag = chip->timer_b_overflow_flag;
  s->timer_b_overflow = chip->timer_b_overflow;
}

// opn2_do_write for the registers the status sees.
static inline __attribute__((always_inline)) void status_write_now(opn2_status *s) {
  if (s->write_a_en) {
    s->write_a_en = 0;
    s->write_a = 0;
    s->address = (u16)(s->write_data & 0x1FF);
    s->write_fm_address = 1;
  }
  if (s->write_d_en) {
    s->write_d_en = 0;
    s->write_d = 0;
    if (s->write_fm_address && s->address >= 0x24 && s->address <= 0x27) timers_write(s, s->address, (u8)s->write_data);
  }
}

// Timer A over `ends` sample ends (timer_a_end that many times): the first
// overflow comes after 1024 - count ends, then one every 1024 - reg.
template <class C> static inline void timer_a_ends(C *s, u32 ends) {
  if (s->timer_a_load_lock) {
    s->timer_a_load_lock = 0;
    s->timer_a_cnt = s->timer_a_reg;
    s->timer_a_overflow = 0;
    ends--;
  }
  if (!ends || !s->timer_a_load) return;
  const u32 first = 1024 - (s->timer_a_cnt & 0x3FF);
  if (ends < first) {
    s->timer_a_cnt = (u16)(s->timer_a_cnt + ends);
    s->timer_a_overflow = 0;
    return;
  }
  const u32 r = (ends - first) % (1024 - (s->timer_a_reg & 0x3FF));
  s->timer_a_cnt = (u16)(s->timer_a_reg + r);
  s->timer_a_overflow = r == 0;
  if (s->timer_a_enable) s->timer_a_overflow_flag = 1;
}

// Timer B over `ends` sample ends (timer_b_end that many times): the
// prescaler's wraps count, the first overflow after 256 - count of them,
// then one every 256 - reg.
template <class C> static inline void timer_b_ends(C *s, u32 ends) {
  if (!ends) return;
  if (s->timer_b_load_lock) {
    timer_b_end(s);
    ends--;
  }
  const u32 sub = (s->timer_b_subcnt & 15u) + ends;
  s->timer_b_subcnt = (u8)(sub & 15);
  const u32 ticks = sub >> 4;
  if (!ticks || !s->timer_b_load) return;
  const u32 cnt = s->timer_b_cnt, first = cnt < 255 ? 256 - cnt : 1;
  if (ticks < first) {
    s->timer_b_cnt = (u16)(cnt + ticks);
    s->timer_b_overflow = 0;
    return;
  }
  const u32 r = (ticks - first) % (256 - (s->timer_b_reg & 0xFF));
  s->timer_b_cnt = (u16)((s->timer_b_reg & 0xFF) + r);
  s->timer_b_overflow = r == 0;
  if (s->timer_b_enable) s->timer_b_overflow_flag = 1;
}

static inline __attribute__((always_inline)) void status_run(opn2_status *s, u32 n) {
  if (!n) return;
  if (s->write_a_en || s->write_d_en) status_write_now(s);
  busy_pass(s, n);
  u32 c = (s->cycles >= 24 ? 0 : s->cycles) + n;
  if (c < 24) {
    s->cycles = c; // within the sample
    return;
  }
  u32 ends = c / 24;
  s->cycles = c % 24;
  timer_a_ends(s, ends);
  timer_b_ends(s, ends);
}

void OPN2_StatusRun(opn2_status *s, u32 n) { status_run(s, n); }

// the same, for port_write's pointer (always_inline cannot go through one)
static inline void status_do_write(opn2_status *s) { status_write_now(s); }

void OPN2_StatusWrite(opn2_status *s, u32 port, u8 data) { port_write(s, port, data, status_do_write); }

// The sample ends of n more clocks (n > 0): the timers move on.
static inline __attribute__((always_inline)) void status_clocks(opn2_status *s, u32 n) {
  const u32 c = (s->cycles >= 24 ? 0 : s->cycles) + n;
  if (c < 24) {
    s->cycles = c;
    return;
  }
  const u32 ends = c / 24;
  s->cycles = c % 24;
  timer_a_ends(s, ends);
  timer_b_ends(s, ends);
}

// status_run and port_write in turn. What the writes leave follows from
// few of them: the timers move on to each write to their registers and
// to the end, the busy count from the last data write, the hold time over
// all the clocks, the address from the last address write carried out;
// the last write still waits where no clock follows it.
static inline __attribute__((always_inline)) void status_run_writes(opn2_status *s, const opn2_write *w, u32 count,
                                                                    u32 base, u32 from, u32 to) {
  if (!count) {
    status_run(s, to - from);
    return;
  }
  // the write waiting is carried out at the first write at the latest
  if (s->write_a_en || s->write_d_en) status_write_now(s);
  const u32 last = count - 1, last_t = w[last].clock - base;
  const bool waits = last_t == to;
  u32 at = from, data_t = ~0u; // the timers' clock; the last data write's
  u32 addr = s->address, fm = s->write_fm_address;
  for (u32 i = 0; i < count; i++) {
    const u32 t = w[i].clock - base;
    if (w[i].port & 1) {
      data_t = t;
      if (fm && addr - 0x24u < 4 && !(waits && i == last)) {
        if (t != at) status_clocks(s, t - at);
        at = t;
        timers_write(s, addr, w[i].data);
      }
    } else if (!(waits && i == last)) {
      addr = ((w[i].port & 2) << 7) | w[i].data;
      fm = 1;
    }
  }
  if (to != at) status_clocks(s, to - at);
  s->status_time = s->status_time > to - from ? s->status_time - (to - from) : 0;
  if (data_t != ~0u) {
    s->write_busy = 1;
    s->write_busy_cnt = 0;
    s->busy = 1;
  } else {
    data_t = from;
  }
  if (to != data_t) {
    if (s->write_busy) {
      const u32 left = 32 - (s->write_busy_cnt & 31u);
      if (to - data_t >= left) {
        s->write_busy_cnt = 0;
        s->write_busy = 0;
      } else {
        s->write_busy_cnt = (u8)(s->write_busy_cnt + (to - data_t));
      }
    }
    s->busy = s->write_busy;
  }
  s->write_data = (u16)(((w[last].port & 2) << 7) | w[last].data);
  s->address = (u16)addr;
  s->write_fm_address = (u8)fm;
  const u8 d = waits && (w[last].port & 1), a = waits && !(w[last].port & 1);
  s->write_d = s->write_d_en = d;
  s->write_a = s->write_a_en = a;
}

void OPN2_StatusRunWrites(opn2_status *s, const opn2_write *w, u32 count, u32 base, u32 from, u32 to) {
  status_run_writes(s, w, count, base, from, to);
}

static __attribute__((noinline)) u32 status_writes_read(opn2_status *s, const opn2_write *w, u32 count, u32 base,
                                                        u32 from, u32 to, u32 port) {
  status_run_writes(s, w, count, base, from, to);
  return port_read(s, port);
}

u32 OPN2_StatusPassRead(opn2_status *s, u32 n, u32 port) {
  status_run(s, n);
  return port_read(s, port);
}

// Most reads find no write since the last: those in few registers.
u32 OPN2_StatusRunRead(opn2_status *s, const opn2_write *w, u32 count, u32 base, u32 from, u32 to, u32 port) {
  if (count) return status_writes_read(s, w, count, base, from, to, port);
  return OPN2_StatusPassRead(s, to - from, port);
}

u32 OPN2_StatusRead(opn2_status *s, u32 port) { return port_read(s, port); }

bool OPN2_StatusReadAfter(const opn2_status *s, u32 port, u32 clocks, u8 *value, u32 *change) {
  return read_after(s, port, clocks, value, change);
}

// ---- envelope ----

static inline u32 eg_rate_index(u32 r, u32 scale) { return r ? 32 + scale * r : 0; }

static inline u32 slot_ksr(const opn2_chip *chip, u32 slot, u32 kc) { return kc >> (3 - chip->ks[slot]); }

static void eg_key_on(opn2_chip *chip, u32 slot, u32 ksr) {
  chip->pg_phase[slot] = 0;
  chip->eg_ssg_inv[slot] = 0;
  if (eg_rate_index(chip->ar[slot], 2) + ksr < 94) {
    chip->eg_state[slot] = chip->eg_level[slot] == 0 ? (chip->sl[slot] ? EG_DECAY : EG_SUSTAIN) : EG_ATTACK;
  } else {
    chip->eg_level[slot] = 0;
    chip->eg_state[slot] = chip->sl[slot] ? EG_DECAY : EG_SUSTAIN;
  }
}

static void eg_key_off(opn2_chip *chip, u32 slot) {
  if (chip->eg_state[slot] == EG_RELEASE) return;
  chip->eg_state[slot] = EG_RELEASE;
  if (chip->eg_ssg_enable[slot]) {
    u32 lvl = chip->eg_level[slot];
    if (chip->eg_ssg_inv[slot] ^ ((chip->ssg_eg[slot] >> 2) & 1)) lvl = (512 - lvl) & 0x3FF;
    if (lvl >= 512) lvl = 0x3FF;
    chip->eg_level[slot] = (u16)lvl;
    chip->eg_ssg_inv[slot] = 0;
  }
}

static inline bool eg_inverted(const opn2_chip *chip, u32 slot) {
  return chip->eg_ssg_enable[slot] && chip->eg_state[slot] != EG_RELEASE &&
         (chip->eg_ssg_inv[slot] ^ ((chip->ssg_eg[slot] >> 2) & 1));
}

static inline void eg_ssg(opn2_chip *chip, u32 slot, u32 ksr) {
  if (!chip->eg_ssg_enable[slot] || chip->eg_level[slot] < 512 || chip->eg_state[slot] == EG_RELEASE) return;
  u32 ssg = chip->ssg_eg[slot];
  if (ssg & 1) {
    if (ssg & 2) chip->eg_ssg_inv[slot] = 1;
    if (chip->eg_state[slot] != EG_ATTACK && !(chip->eg_ssg_inv[slot] ^ ((ssg >> 2) & 1))) chip->eg_level[slot] = 0x3FF;
  } else {
    if (ssg & 2)
      chip->eg_ssg_inv[slot] ^= 1;
    else
      chip->pg_phase[slot] = 0;
    if (chip->eg_state[slot] != EG_ATTACK) {
      if (eg_rate_index(chip->ar[slot], 2) + ksr < 94) {
        chip->eg_state[slot] = EG_ATTACK;
      } else {
        chip->eg_level[slot] = 0;
        chip->eg_state[slot] = chip->sl[slot] ? EG_DECAY : EG_SUSTAIN;
      }
    }
  }
}

// NO_SSG: the operator has SSG-EG off; reaching the bottom it drops
// SLOT_OFF from *flags (the steady path then finds it idle).
template <bool NO_SSG = false>
static inline __attribute__((always_inline)) void eg_step(opn2_chip *chip, u32 slot, u8 *flags = nullptr) {
  const u32 cnt = chip->eg_timer;
  const u32 st = chip->eg_state[slot] & 3;
  const eg_rate &rate = eg_rates[slot][st];
  if ((cnt | 0x10000u) & rate.mask) return;
  const int inc = ym2612_eg_inc[rate.select + ((cnt >> rate.shift) & 7)];
  const bool ssg = !NO_SSG && chip->eg_ssg_enable[slot];
  int lvl = chip->eg_level[slot];
  switch (st) {
    case EG_ATTACK:
      lvl += (~lvl * inc) >> 4;
      if (lvl <= 0) {
        lvl = 0;
        chip->eg_state[slot] = chip->sl[slot] ? EG_DECAY : EG_SUSTAIN;
      }
      break;
    case EG_DECAY:
      if (ssg) {
        if (lvl < 512) lvl += 4 * inc;
      } else {
        lvl += inc;
      }
      if (lvl >= (int)chip->sl[slot] << 5) chip->eg_state[slot] = EG_SUSTAIN;
      break;
    case EG_SUSTAIN:
      if (ssg) {
        if (lvl < 512) lvl += 4 * inc;
      } else {
        lvl += inc;
      }
      break;
    default:
      if (ssg) {
        if (lvl < 512) lvl += 4 * inc;
        if (lvl >= 512) lvl = 0x3FF;
      } else {
        lvl += inc;
      }
      break;
  }
  if (lvl >= 0x3FF) {
    lvl = 0x3FF;
    if (NO_SSG) *flags &= (u8)~SLOT_OFF;
  }
  chip->eg_level[slot] = (u16)lvl;
}

// ---- phase ----

static u32 pg_increment(opn2_chip *chip, u32 slot, u32 ch, u32 g, u32 kc_op) {
  u32 fn = chip->fnum[ch], blk = chip->block[ch];
  if (ch == 2 && chip->mode_ch3 && g != 3) {
    static const int sel[3] = {1, 0, 2}; // operator 1 <- A9, 3 <- A8, 2 <- AA
    fn = chip->fnum_3ch[sel[g]];
    blk = chip->block_3ch[sel[g]];
  }
  u32 kc = kc_op;
  u32 fc;
  u32 pms = chip->pms[ch];
  s32 off = pms ? ym2612_lfo_pm_table[(((fn >> 4) & 0x7F) << 8) + pms * 32 + chip->lfo_pm] : 0;
  if (off) {
    // with phase modulation the detune follows the channel's own key code
    fc = ((((fn << 1) + (u32)off) & 0xFFF) << blk) >> 2;
    kc = chip->kcode[ch];
  } else {
    fc = (fn << blk) >> 1;
  }
  u32 dtv = ym2612_dt_tab[chip->dt[slot] & 3][kc];
  if (chip->dt[slot] & 4)
    fc -= dtv;
  else
    fc += dtv;
  fc &= 0x1FFFF;
  return (fc * chip->multi[slot]) >> 1;
}

static inline u16 env_offset(const opn2_chip *chip, u32 slot, u32 ch) {
  u32 env = (u32)chip->tl[slot] << 3;
  if (chip->am[slot]) env += chip->lfo_am >> ym2612_lfo_ams_depth_shift[chip->ams[ch]];
  return (u16)env;
}

// Key code of operator group g of channel ch: channel 3's first three
// operators take their own in its special mode.
static inline u32 slot_kc(const opn2_chip *chip, u32 ch, u32 g) {
  return (g != 3 && ch == 2 && chip->mode_ch3) ? chip->kcode_3ch[g == 0 ? 1 : g == 1 ? 0 : 2] : chip->kcode[ch];
}

__attribute__((cold)) static void slot_refresh(opn2_chip *chip, u32 slot, u32 ch, u32 g) {
  slot_state(ch, g) |= SLOT_KEPT;
  u32 kc = slot_kc(chip, ch, g);
  u32 ksr = slot_ksr(chip, slot, kc);
  eg_ksr[slot] = (u8)ksr;
  const u32 idx[4] = {eg_rate_index(chip->ar[slot], 2) + ksr, eg_rate_index(chip->dr[slot], 2) + ksr,
                      eg_rate_index(chip->sr[slot], 2) + ksr, 34 + 4 * chip->rr[slot] + ksr};
  for (u32 st = 0; st < 4; st++) {
    eg_rate &rate = eg_rates[slot][st];
    rate.shift = ym2612_eg_rate_shift[idx[st]];
    rate.select = ym2612_eg_rate_select[idx[st]];
    rate.mask = (1u << rate.shift) - 1;
  }
  if (idx[EG_ATTACK] >= 94) eg_rates[slot][EG_ATTACK].mask = 0x10000u;
  chip->pg_inc[slot] = pg_increment(chip, slot, ch, g, kc);
  env_add[slot] = env_offset(chip, slot, ch);
}

// ---- operator ----

// env below the quiet floor.
static inline s32 op_out(u32 phase, s32 mod, u32 env) {
  return op_tl[(env << 3) + ym2612_sin_tab[((phase >> 10) + (u32)mod) & 0x3FF]];
}

// Modulation input of operator group G (register order 1, 3, 2, 4) of a
// channel, from the outputs of this sample's earlier operators and the
// value delayed from the previous sample: per algorithm, masks taking
// operator 1, operator 3 and the delayed operator 2.
#define M_ -1
static const s32 op_inputs[4][8][3] = {
    {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
    {{0, 0, M_}, {0, 0, M_}, {0, 0, M_}, {0, 0, 0}, {0, 0, 0}, {0, 0, M_}, {0, 0, 0}, {0, 0, 0}},
    {{M_, 0, 0}, {0, 0, 0}, {0, 0, 0}, {M_, 0, 0}, {M_, 0, 0}, {M_, 0, 0}, {M_, 0, 0}, {0, 0, 0}},
    {{0, M_, 0}, {0, M_, 0}, {M_, M_, 0}, {0, M_, M_}, {0, M_, 0}, {M_, 0, 0}, {0, 0, 0}, {0, 0, 0}},
};

template <u32 G> static inline s32 op_input(const opn2_chip *chip, u32 ch) {
  u32 con = chip->connect[ch] & 7;
  // operator 3 takes the delayed operator 2 in algorithms 0, 1, 2 and 5,
  // operator 2 takes operator 1 in 0, 3, 4, 5 and 6
  if (G == 1) return (0x27u >> con) & 1 ? chip->fm_op2[ch] : 0;
  if (G == 2) return (0x79u >> con) & 1 ? chip->fm_out[ch] : 0;
  const s32 *m = op_inputs[G][con];
  return (chip->fm_out[ch] & m[0]) + (chip->fm_out[6 + ch] & m[1]) + (chip->fm_op2[ch] & m[2]);
}

#undef M_

// Each channel's DAC output pair (left in the low half, right in the high
// half), kept while the channel's output, pans and the chip type stay;
// their pairs summed as left + 65536 * right, all six and channels 0 ..
// head_r; the chip type's ladder (bit 0). The pairs also as words of left
// + 65536 * right (word); summing whole samples only these follow the
// outputs, out is left behind (stale) till the run needs it. The pans and
// the ladder as masks (all ones: on). One record: one base address
// reaches all of it.
static struct {
  u32 out[6];
  u32 sum_all, sum_head, head_r, ladder;
  u32 word[6];
  bool stale;
  s32 pan_l[6], pan_r[6], ladder_m;
} dac = {{0}, 0, 0, 5, 0, {0}, false, {0}, {0}, 0};

// A DAC pair word as left + 65536 * right.
static inline u32 pair_word(u32 v) { return (v ^ 0x8000u) - 0x8000u; }

static inline void opn2_dac_set(const opn2_chip *chip, u32 ch) {
  s32 v = chip->ch_out[ch];
  s32 step = dac.ladder ? (v < 0 ? -1 : 1) : 0;
  u32 l = (u16)((chip->pan_l[ch] ? v : 0) + step);
  u32 r = (u16)((chip->pan_r[ch] ? v : 0) + step);
  const u32 w = l | r << 16, d = pair_word(w) - pair_word(dac.out[ch]);
  dac.out[ch] = w;
  dac.word[ch] = pair_word(w);
  dac.sum_all += d;
  if (ch <= dac.head_r) dac.sum_head += d;
}

// The head sum from channel 0 to r.
static void dac_head_to(u32 r) {
  dac.head_r = r;
  dac.sum_head = 0;
  for (u32 ch = 0; ch <= r; ch++) dac.sum_head += pair_word(dac.out[ch]);
}

static inline void opn2_dac_all(const opn2_chip *chip) {
  dac.ladder = chip_type & 1;
  dac.ladder_m = -(s32)dac.ladder;
  for (u32 ch = 0; ch < 6; ch++) {
    dac.pan_l[ch] = -(s32)(chip->pan_l[ch] != 0);
    dac.pan_r[ch] = -(s32)(chip->pan_r[ch] != 0);
    opn2_dac_set(chip, ch);
  }
}

// Channel ch's pair word for output v (as opn2_dac_set makes it) as left +
// 65536 * right.
static inline u32 dac_pair_of(s32 v, u32 ch) {
  const s32 step = ((v >> 31) | 1) & dac.ladder_m;
  return (u32)((v & dac.pan_l[ch]) + step) + ((u32)((v & dac.pan_r[ch]) + step) << 16);
}

// The pairs from their words, after a run summing whole samples.
static void dac_refresh(void) {
  dac.stale = false;
  for (u32 ch = 0; ch < 6; ch++) {
    const u32 p = dac.word[ch];
    dac.out[ch] = (p & 0xFFFFu) | ((p + 0x8000u) & 0xFFFF0000u);
  }
}

// A channel's output at a sample's end: its pair into the DAC (SUMS: only
// its word and the sums).
template <bool SUMS> static inline __attribute__((always_inline)) void opn2_dac_out(opn2_chip *chip, u32 ch, s32 out) {
  if (chip->ch_out[ch] == out) return;
  chip->ch_out[ch] = (s16)out;
  if (SUMS) {
    const u32 p = dac_pair_of(out, ch), d = p - dac.word[ch];
    dac.word[ch] = p;
    dac.sum_all += d;
    if (ch <= dac.head_r) dac.sum_head += d;
    dac.stale = true;
  } else {
    opn2_dac_set(chip, ch);
  }
}

// The carriers of algorithm con summed and clamped to 14 bits; op2 takes
// the value the algorithm delays into the next sample.
template <class T>
static inline __attribute__((always_inline)) s32 con_sum(u32 con, s32 o1, s32 o3, s32 o2, s32 o4, T &op2) {
  s32 sum;
  switch (con) {
    case 0:
    case 2:
    case 3:
      op2 = (s16)o2;
      sum = o4;
      break;
    case 1:
      op2 = (s16)(o1 + o2);
      sum = o4;
      break;
    case 4: sum = o2 + o4; break;
    case 5:
      op2 = (s16)o1;
      sum = o3 + o2 + o4;
      break;
    case 6: sum = o3 + o2 + o4; break;
    default: sum = o1 + o3 + o2 + o4; break;
  }
  if (sum > 8191)
    sum = 8191;
  else if (sum < -8192)
    sum = -8192;
  return sum;
}

// CON: the channel's algorithm, 8 where it is read from the record.
template <bool STORE = true, u32 CON = 8, bool SUMS = false>
static inline __attribute__((always_inline)) void opn2_finish_channel(opn2_chip *chip, u32 ch, s32 o1, s32 o3, s32 o2,
                                                                      s32 o4) {
  const s32 sum = con_sum(CON < 8 ? CON : chip->connect[ch] & 7, o1, o3, o2, o4, chip->fm_op2[ch]);
  if (STORE) chip->ch_acc[ch] = (s16)sum;
  s32 out = sum >> 5; // 9-bit DAC
  if (ch == 5 && chip->dacen) out = chip->dacdata >> 0;
  opn2_dac_out<SUMS>(chip, ch, out);
}

// opn2_finish_channel with every operator's output 0.
template <bool SUMS>
static inline __attribute__((always_inline)) void opn2_finish_quiet(opn2_chip *chip, u32 ch, u32 con) {
  if ((0x2Fu >> con) & 1) chip->fm_op2[ch] = 0;
  chip->ch_acc[ch] = 0;
  opn2_dac_out<SUMS>(chip, ch, ch == 5 && chip->dacen ? chip->dacdata : 0);
}

// An operator in release at the bottom of its envelope with no key on
// outputs 0 and its envelope step leaves it where it is: only its phase
// moves. Found idle before (SLOT_QUIET in st), its envelope output and
// output hold the values this gives them.
template <u32 G>
static inline __attribute__((always_inline)) void opn2_slot_idle(opn2_chip *chip, u32 slot, u32 ch, u32 st) {
  if (!(st & SLOT_QUIET)) {
    chip->eg_out[slot] = 0x3FF;
    chip->fm_out[slot] = 0;
  }
  if (G == 0) {
    chip->fm_op1[ch][0] = chip->fm_op1[ch][1];
    chip->fm_op1[ch][1] = 0;
  }
  if (!(st & SLOT_KEPT)) slot_refresh(chip, slot, ch, G);
  chip->pg_phase[slot] += chip->pg_inc[slot];
}

// The key and SSG-EG steps of the operator; *lvl its envelope level, or
// above 0x3FF when it was idle (and went through opn2_slot_idle).
template <u32 G, bool PLAIN>
static inline __attribute__((always_inline)) void opn2_slot_key(opn2_chip *chip, u32 slot, u32 ch, u32 st,
                                                                u32 *lvl_out) {
  *lvl_out = 0x400;
  if (st & SLOT_QUIET) {
    opn2_slot_idle<G>(chip, slot, ch, st);
    return;
  }
  u8 kon = chip->mode_kon[slot] | chip->eg_kon_csm[slot];
  if (!PLAIN && !kon && !chip->eg_kon[slot] && chip->eg_state[slot] == EG_RELEASE && chip->eg_level[slot] == 0x3FF) {
    slot_state(ch, G) = (u8)(st | SLOT_QUIET);
    opn2_slot_idle<G>(chip, slot, ch, st);
    return;
  }
  if (!(st & SLOT_KEPT)) slot_refresh(chip, slot, ch, G);

  // key on / off (register and CSM)
  if (kon != chip->eg_kon[slot]) {
    if (!kon != !chip->eg_kon[slot]) {
      if (kon)
        eg_key_on(chip, slot, eg_ksr[slot]);
      else
        eg_key_off(chip, slot);
    }
    chip->eg_kon[slot] = kon;
  }

  // envelope level, SSG-EG's inversion applied
  u32 lvl;
  if (chip->eg_ssg_enable[slot]) {
    eg_ssg(chip, slot, eg_ksr[slot]);
    lvl = chip->eg_level[slot];
    if (eg_inverted(chip, slot)) lvl = (512 - lvl) & 0x3FF;
  } else {
    lvl = chip->eg_level[slot];
    if (!PLAIN) slot_state(ch, G) |= kon ? SLOT_ON : SLOT_OFF;
  }
  *lvl_out = lvl;
}

// The envelope output with total level and LFO amplitude, the operator's
// output from its modulation input (operators 2-4: in, or with IN_CHIP
// the earlier outputs in the record), its phase and envelope steps.
// STORE: the values only the record keeps and each sample replaces
// (envelope output, output) stored, in the last sample of a run.
template <u32 G, bool IN_CHIP, bool STORE = true, bool NO_SSG = false>
static inline __attribute__((always_inline)) s32 opn2_slot_run(opn2_chip *chip, u32 slot, u32 ch, u32 lvl, u32 eg_cycle,
                                                               s32 in) {
  u32 env = lvl + env_add[slot];
  if (STORE) chip->eg_out[slot] = (u16)(env > 0x3FF ? 0x3FF : env);

  s32 out = 0;
  if (env < 832) {
    s32 mod;
    if (G == 0) {
      u32 fb = chip->fb[ch];
      mod = fb ? (chip->fm_op1[ch][0] + chip->fm_op1[ch][1]) >> (10 - fb) : 0;
    } else {
      mod = (IN_CHIP ? op_input<G>(chip, ch) : in) >> 1;
    }
    chip->fm_mod[slot] = (u16)mod; // kept from the last sample it was heard in
    out = op_out(chip->pg_phase[slot], mod, env);
  }
  if (G == 0) {
    chip->fm_op1[ch][0] = chip->fm_op1[ch][1];
    chip->fm_op1[ch][1] = (s16)out;
  }
  if (STORE) chip->fm_out[slot] = (s16)out;

  // phase advance after the output
  chip->pg_phase[slot] += chip->pg_inc[slot];

  if (eg_cycle) eg_step<NO_SSG>(chip, slot, NO_SSG ? &slot_state(ch, G) : nullptr);
  return out;
}

// Operator group G (register order 1, 3, 2, 4) of channel ch, modulation
// input in: its output.
// PLAIN: nothing kept, nothing skipped.
template <u32 G, bool PLAIN, bool IN_CHIP>
static inline __attribute__((always_inline)) s32 opn2_op(opn2_chip *chip, u32 ch, u32 eg_cycle, s32 in) {
  const u32 slot = G * 6 + ch;
  u32 st = PLAIN ? 0 : slot_state(ch, G);
  u32 lvl;
  // keyed off at the bottom it may have gone idle: the full step finds out
  if ((st & SLOT_ON) || ((st & SLOT_OFF) && chip->eg_level[slot] != 0x3FF)) {
    if (!(st & SLOT_KEPT)) slot_refresh(chip, slot, ch, G);
    lvl = chip->eg_level[slot];
  } else {
    opn2_slot_key<G, PLAIN>(chip, slot, ch, st, &lvl);
    if (lvl > 0x3FF) return 0;
  }
  return opn2_slot_run<G, IN_CHIP>(chip, slot, ch, lvl, eg_cycle, in);
}

// Clock G * 6 + ch, on its own.
template <u32 G, bool PLAIN>
static inline __attribute__((always_inline)) void opn2_slot(opn2_chip *chip, u32 ch, u32 eg_cycle) {
  opn2_op<G, PLAIN, true>(chip, ch, eg_cycle, 0);
  if (G == 3)
    opn2_finish_channel(chip, ch, chip->fm_out[ch], chip->fm_out[6 + ch], chip->fm_out[12 + ch], chip->fm_out[18 + ch]);
}

// Operator G of channel ch in a whole sample; STEADY: keyed on or off,
// its key and SSG steps with nothing to do (SLOT_ON or SLOT_OFF,
// SLOT_KEPT). Keyed off at the bottom it may have gone idle: after an
// envelope step there the next sample's full step finds out (till then
// these give what the idle step does).
// IDLE: it may also be idle (SLOT_QUIET in w, the channel's flags).
template <u32 G, bool STEADY, bool EG, bool STORE, bool IDLE = false>
static inline __attribute__((always_inline)) s32 opn2_op_of(opn2_chip *chip, u32 ch, s32 in, u32 w = 0) {
  if (!STEADY) return opn2_op<G, false, false>(chip, ch, EG, in);
  if (IDLE && (w >> 8 * G & SLOT_QUIET)) {
    opn2_slot_idle<G>(chip, G * 6 + ch, ch, SLOT_QUIET | SLOT_KEPT);
    return 0;
  }
  const u32 slot = G * 6 + ch, lvl = chip->eg_level[slot];
  return opn2_slot_run<G, false, STORE, true>(chip, slot, ch, lvl, EG, in);
}

template <bool STEADY, bool EG, bool STORE, u32 CON = 8, bool IDLE = false, bool SUMS = false>
static inline __attribute__((always_inline)) void opn2_channel_ops(opn2_chip *chip, u32 ch, u32 con, u32 w = 0) {
  if (CON < 8) con = CON;
  s32 op2 = chip->fm_op2[ch]; // the previous sample's
  s32 o1 = opn2_op_of<0, STEADY, EG, STORE, IDLE>(chip, ch, 0, w);
  s32 o3 = opn2_op_of<1, STEADY, EG, STORE, IDLE>(chip, ch, (0x27u >> con) & 1 ? op2 : 0, w);
  s32 o2 = opn2_op_of<2, STEADY, EG, STORE, IDLE>(chip, ch, (0x79u >> con) & 1 ? o1 : 0, w);
  const s32 *m = op_inputs[3][con];
  s32 o4 = opn2_op_of<3, STEADY, EG, STORE, IDLE>(chip, ch, (o1 & m[0]) + (o3 & m[1]) + (op2 & m[2]), w);
  opn2_finish_channel<STORE, CON, SUMS>(chip, ch, o1, o3, o2, o4);
}

// A channel's four clocks of one sample in a row (not plain): its clocks
// touch nothing of the other channels', and what they share holds still
// within the sample, so the order gives what clock order does. EG: the
// sample steps the envelopes. SUMS: only the pair words and the sums
// follow the outputs (not with STORE).
template <bool EG, bool STORE, bool SUMS = false>
static inline __attribute__((always_inline)) void opn2_channel(opn2_chip *chip, u32 ch) {
  u32 con = chip->connect[ch] & 7;
  const u32 w = channel_states(ch);
  if ((w & 0x03030303u) == 0x03030303u) {
    // all four found idle before (see opn2_slot_idle)
    if (__builtin_expect(idle.mask >> ch & 1, 1)) {
      // and nothing left from before: only the DAC may change
      opn2_dac_out<SUMS>(chip, ch, ch == 5 && chip->dacen ? chip->dacdata : 0);
      return;
    }
    u32 *phase = &chip->pg_phase[ch];
    const u32 *inc = &chip->pg_inc[ch];
    phase[0] += inc[0];
    phase[6] += inc[6];
    phase[12] += inc[12];
    phase[18] += inc[18];
    chip->fm_op1[ch][0] = chip->fm_op1[ch][1];
    chip->fm_op1[ch][1] = 0;
    opn2_finish_quiet<SUMS>(chip, ch, con);
    if (!chip->fm_op1[ch][0]) {
      // the feedback gone too: every sample from the next gives the same
      // but for the phases
      idle.mask |= 1u << ch;
      idle.from[ch] = idle.samples + 1;
    }
  } else if ((w & 0x01010101u) == 0x01010101u && ((w | w >> 1) & 0x04040404u) == 0x04040404u) {
    // each kept, keyed on or off: the algorithm's routing fixed (but in
    // the rare last sample of a run)
    if (STORE) {
      opn2_channel_ops<true, EG, STORE, 8, false, SUMS>(chip, ch, con);
      return;
    }
    switch (con) {
      case 0: opn2_channel_ops<true, EG, STORE, 0, false, SUMS>(chip, ch, con); break;
      case 1: opn2_channel_ops<true, EG, STORE, 1, false, SUMS>(chip, ch, con); break;
      case 2: opn2_channel_ops<true, EG, STORE, 2, false, SUMS>(chip, ch, con); break;
      case 3: opn2_channel_ops<true, EG, STORE, 3, false, SUMS>(chip, ch, con); break;
      case 4: opn2_channel_ops<true, EG, STORE, 4, false, SUMS>(chip, ch, con); break;
      case 5: opn2_channel_ops<true, EG, STORE, 5, false, SUMS>(chip, ch, con); break;
      case 6: opn2_channel_ops<true, EG, STORE, 6, false, SUMS>(chip, ch, con); break;
      default: opn2_channel_ops<true, EG, STORE, 7, false, SUMS>(chip, ch, con); break;
    }
  } else if ((w & 0x01010101u) == 0x01010101u && ((w | w >> 1 | w << 1) & 0x04040404u) == 0x04040404u) {
    // each kept, keyed on or off or idle
    opn2_channel_ops<true, EG, STORE, 8, true, SUMS>(chip, ch, con, w);
  } else {
    opn2_channel_ops<false, EG, STORE, 8, false, SUMS>(chip, ch, con);
  }
}

// The six channels of a whole sample (opn2_channel), each form in a
// function of its own.
template <bool EG, bool STORE, bool SUMS> __attribute__((noinline)) static void opn2_channels(opn2_chip *chip) {
  for (u32 ch = 0; ch < 6; ch++) opn2_channel<EG, STORE, SUMS>(chip, ch);
}

// A DAC pair word (left in the low half) into an output pair.
static inline void put_pair(s16 *out, u32 v) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  memcpy(out, &v, sizeof(v));
#else
  out[0] = (s16)v;
  out[1] = (s16)(v >> 16);
#endif
}

static inline void opn2_out_pair(s16 *out, u32 ch) { put_pair(out, dac.out[ch]); }

// Clocks G * 6 + ch0 .. G * 6 + ch1 - 1, one output pair each.
template <u32 G, bool PLAIN>
static inline __attribute__((always_inline)) void opn2_group(opn2_chip *chip, u32 ch0, u32 ch1, s16 *out) {
  u32 eg_cycle = chip->eg_cycle;
  for (u32 ch = ch0; ch < ch1; ch++, out += 2) {
    opn2_slot<G, PLAIN>(chip, ch, eg_cycle);
    if (PLAIN) opn2_dac_set(chip, ch);
    opn2_out_pair(out, ch);
  }
}

static void opn2_end_sample(opn2_chip *chip) {
  // LFO
  if (chip->lfo_en) {
    if (++chip->lfo_quotient >= ym2612_lfo_samples_per_step[chip->lfo_freq & 7]) {
      chip->lfo_quotient = 0;
      chip->lfo_cnt = (chip->lfo_cnt + 1) & 127;
      const u8 am = (u8)(chip->lfo_cnt < 64 ? (chip->lfo_cnt ^ 63) << 1 : (chip->lfo_cnt & 63) << 1);
      if (am != chip->lfo_am) {
        chip->lfo_am = am;
        for (u32 slot = 0; slot < 24; slot++)
          if (chip->am[slot]) env_add[slot] = env_offset(chip, slot, slot % 6);
      }
      if (chip->lfo_pm != chip->lfo_cnt >> 2) {
        if (idle.mask) idle_settle(chip, pm_channels(chip));
        pg_lfo_pm_changed(chip);
      }
      chip->lfo_pm = chip->lfo_cnt >> 2;
    }
  }
  // CSM key-on lasts one sample
  if (chip->eg_kon_csm[2] | chip->eg_kon_csm[8] | chip->eg_kon_csm[14] | chip->eg_kon_csm[20]) {
    if (idle.mask) idle_settle(chip, 1u << 2);
    slots_key_changed(2);
    for (int op = 0; op < 4; op++) chip->eg_kon_csm[op * 6 + 2] = 0;
  }
  // CSM: timer A's overflow keys channel 3 on
  if (timers_end_sample(chip) && chip->mode_csm) {
    if (idle.mask) idle_settle(chip, 1u << 2);
    for (int op = 0; op < 4; op++) chip->eg_kon_csm[op * 6 + 2] = 1;
    slots_key_changed(2);
  }
}

// The envelope clock at a sample's start: one step every third sample,
// counter 1-4095.
static inline void opn2_eg_clock(opn2_chip *chip) {
  chip->eg_cycle = 0;
  if (++chip->eg_quotient >= 3) {
    chip->eg_quotient = 0;
    if (++chip->eg_timer >= 4096) chip->eg_timer = 1;
    chip->eg_cycle = 1;
  }
}

// The write interface over a run of n clocks: a write waiting lands on the
// first clock (no other comes during the run), the busy count and the
// status hold time move on.
static inline void opn2_pass(opn2_chip *chip, u32 n) {
  if (chip->write_a_en || chip->write_d_en) opn2_do_write(chip);
  busy_pass(chip, n);
}

// Where the output goes when it is summed (out null in the runs below),
// the clocks the run has after the present opn2_clocks, and the pairs of
// the last whole sample not yet in the ring (ring_owed): its first 18
// clocks showed ring_old, its last 6 show dac.out; ring_pos its first
// clock's position. Those are settled before anything else goes into the
// ring or dac.out changes. One record: one base address reaches it all.
static struct {
  opn2_sums *to;
  u32 run_after, ring_pos;
  u32 ring_old[6];
  bool ring_owed;
} summed;

// Pairs of k clocks into the windows.
static inline void sum_pairs(opn2_sums *s, const s16 (*p)[2], u32 k) {
  for (u32 i = 0; i < k; i++) {
    memcpy(s->ring[s->pos], p[i], sizeof(p[i]));
    s->acc += (u32)(s32)p[i][0] + ((u32)(s32)p[i][1] << 16);
    if (++s->pos == 24) {
      s->sums[s->count++] = s->acc;
      s->acc = 0;
      s->pos = 0;
    }
  }
}

static void ring_settle(void) {
  if (!summed.ring_owed) return;
  summed.ring_owed = false;
  u32 pos = summed.ring_pos;
  for (u32 c = 0; c < 24; c++) {
    put_pair(summed.to->ring[pos], c < 18 ? summed.ring_old[c % 6] : dac.out[c - 18]);
    pos = pos == 23 ? 0 : pos + 1;
  }
}

// A whole sample's output into the windows: clock c shows channel c % 6's
// output of the last sample (old) for c < 18, of this one (now) from 18 on.
// The window ends after clock 6q + r (23 - pos): it holds q + 1 showings
// of channels 0 .. r and q of the others, from the last sample while q < 3.
static inline void sum_sample(opn2_sums *s, u32 q, u32 s_old, u32 h_old) {
  if (q < 3) {
    s->sums[s->count++] = s->acc + q * s_old + h_old;
    s->acc = (3 - q) * s_old - h_old + dac.sum_all;
  } else {
    s->sums[s->count++] = s->acc + 3 * s_old + dac.sum_head;
    s->acc = dac.sum_all - dac.sum_head;
  }
}

// Writes taken at the start of each whole sample of a run (opn2_run_taken,
// while on): i the next, at the clock (from base) the next sample starts.
static struct {
  const opn2_write *w;
  u32 i, count, base, at;
  bool on;
} taken;

// The writes landing within the sample at taken.at, all late
// (opn2_write_late), and the write interface's clocks up to its end: the
// sample then runs whole, after their effects.
static inline void opn2_take_writes(opn2_chip *chip) {
  const u32 at = taken.at;
  u32 cur = at; // none waits: the last sample's pass took it
  for (; taken.i < taken.count; taken.i++) {
    const opn2_write &w = taken.w[taken.i];
    const u32 t = w.clock - taken.base;
    if (t >= at + 24) break;
    if (t > cur) opn2_pass(chip, t - cur);
    cur = t;
    OPN2_Write(chip, w.port, w.data);
  }
  opn2_pass(chip, at + 24 - cur);
  taken.at = at + 24;
}

static const u8 div6[24] = {0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3};

// What a register write landing within a sample acts on: nothing before
// the sample's last clock (channel 6's DAC output) and its end (late: the
// DAC, the timers, channel 3's mode bits kept, the test, latch and unused
// registers), one channel's clocks from its own on (the channel), or more
// (the LFO, channel 3's mode, the pans: the DAC pairs from its clock on).
enum { WRITE_LATE = 6, WRITE_WIDE = 7, WRITE_DAC = 8 };
static inline u32 write_reach(u32 addr, u8 d, u32 mode_ch3) {
  const u32 bank = addr >> 8, r = addr & 0xFF;
  if (r < 0x30) {
    if (bank) return WRITE_LATE;
    if (r == 0x22) return WRITE_WIDE;
    if (r == 0x28) return (d & 3) == 3 ? WRITE_LATE : (d & 3) + (d & 4 ? 3 : 0);
    return r != 0x27 || (u32)(d >> 6) == mode_ch3 ? WRITE_LATE : WRITE_WIDE;
  }
  const u32 c = r & 3;
  if (c == 3 || r >= 0xB8) return WRITE_LATE;
  if (r >= 0xB4) return WRITE_WIDE;
  if ((r & 0xF4) == 0xA4) return WRITE_LATE; // A4-A6, AC-AE: latches
  if ((r & 0xFC) == 0xA8) return bank ? WRITE_LATE : 2;
  return c + bank * 3;
}

// The writes of one channel each inside a batch's samples (see
// batch_take_writes), in order: batch sample, clock within it, channel,
// register and data, the frequency latches as they stood.
enum { SPLIT_MAX = 16, SPLIT_LIST = 64 };
struct split_write {
  u16 k;
  u8 t, ch, data;
  u16 addr;
  u8 a4, ac;
};
static struct {
  split_write w[SPLIT_LIST];
  u32 count;
} split;

// A split write carried out: what the record keeps of the last write
// (frequency latches, register 28's fields) stays as the writes in order
// left it.
static void split_apply(opn2_chip *chip, const split_write &e) {
  const u8 a4 = chip->reg_a4, ac = chip->reg_ac, kc = chip->mode_kon_channel;
  u8 ko[4];
  memcpy(ko, chip->mode_kon_operator, sizeof(ko));
  chip->reg_a4 = e.a4;
  chip->reg_ac = e.ac;
  opn2_write_reg(chip, e.addr, e.data);
  chip->reg_a4 = a4;
  chip->reg_ac = ac;
  chip->mode_kon_channel = kc;
  memcpy(chip->mode_kon_operator, ko, sizeof(ko));
}

// ---- whole samples channel by channel ----
//
// A batch: whole summed samples (not a run's last) whose late writes reach
// only channel 6's DAC output and the timers, with CSM off and the LFO
// stepping at most at the last one's end. Between their ends nothing a
// channel reads changes but the envelope clock and the DAC, kept here by
// sample, and no channel touches another's values: each runs all of them
// in turn, a steady one (see opn2_channel) with its operators' values in
// locals.
enum { BATCH_MAX = 512 };
static_assert(BATCH_MAX <= 65536, "split_write keeps a batch sample in 16 bits");
static struct {
  u32 word[BATCH_MAX][6]; // each channel's pair word (dac_pair_of) after each sample
  u8 dacen[BATCH_MAX];
  s16 dacdata[BATCH_MAX];
  // the samples that step the envelopes and their counters (timer0: the
  // counter before the first sample); by sample, the first of them not
  // before it
  u16 eg_at[BATCH_MAX], eg_timer[BATCH_MAX], eg_first[BATCH_MAX];
  u32 eg_count, timer0;
  // a steady channel's operator outputs (register order) by sample, after
  // the value of the sample before the first
  s16 out[4][BATCH_MAX + 1];
} batch;

// Batch sample k's envelope counter after its clock; *eg: the sample
// steps the envelopes.
static inline u32 batch_eg_of(u32 k, u32 *eg) {
  const u32 i = batch.eg_first[k];
  *eg = i < batch.eg_count && batch.eg_at[i] == k;
  return i + *eg ? batch.eg_timer[i + *eg - 1] : batch.timer0;
}

// An operator's values through a batch; mod where the modulation heard
// is kept.
// tl: the envelope with its offset as the address of its row in op_tl
// (a byte offset of 16 times it); mask: the envelope state's rate's.
struct batch_op {
  u32 phase, inc, lvl, add, st, mask;
  uintptr_t tl;
  u16 *mod;
};

static inline __attribute__((always_inline)) uintptr_t batch_tl(u32 lvl, u32 add) {
  return (uintptr_t)op_tl + ((lvl + add) << 4);
}

static inline __attribute__((always_inline)) batch_op batch_op_in(opn2_chip *chip, u32 slot) {
  const u32 lvl = chip->eg_level[slot], add = env_add[slot];
  const u32 st = chip->eg_state[slot] & 3u;
  return {chip->pg_phase[slot], chip->pg_inc[slot], lvl, add, st, eg_rates[slot][st].mask,
          batch_tl(lvl, add),   &chip->fm_mod[slot]};
}

// An operator idle through the batch: out of hearing, its envelope still.
static inline __attribute__((always_inline)) void batch_op_quiet(batch_op &o) {
  o.add = 0x10000u;
  o.mask = 0x10000u;
  o.tl = batch_tl(o.lvl, o.add);
}

static inline __attribute__((always_inline)) void batch_op_out(opn2_chip *chip, u32 slot, const batch_op &o) {
  chip->pg_phase[slot] = o.phase;
  chip->eg_level[slot] = (u16)o.lvl;
  chip->eg_state[slot] = (u8)o.st;
}

// An envelope step of o (its rate's counter bits clear at cnt), eg_step
// without SSG-EG: true where the level reached the bottom.
static inline __attribute__((always_inline)) bool batch_op_eg(const opn2_chip *chip, u32 slot, batch_op &o, u32 cnt) {
  const eg_rate &rate = eg_rates[slot][o.st];
  const int inc = ym2612_eg_inc[rate.select + ((cnt >> rate.shift) & 7)];
  int lvl = (int)o.lvl;
  switch (o.st) {
    case EG_ATTACK:
      lvl += (~lvl * inc) >> 4;
      if (lvl <= 0) {
        lvl = 0;
        o.st = chip->sl[slot] ? EG_DECAY : EG_SUSTAIN;
        o.mask = eg_rates[slot][o.st].mask;
      }
      break;
    case EG_DECAY:
      lvl += inc;
      if (lvl >= (int)chip->sl[slot] << 5) {
        o.st = EG_SUSTAIN;
        o.mask = eg_rates[slot][o.st].mask;
      }
      break;
    default: lvl += inc; break;
  }
  if (lvl >= 0x3FF) {
    o.lvl = 0x3FF;
    o.tl = batch_tl(o.lvl, o.add);
    return true;
  }
  o.lvl = (u32)lvl;
  o.tl = batch_tl(o.lvl, o.add);
  return false;
}

// The delayed operator 2 an operator of algorithm CON reads in batch
// sample j: from the outputs of sample j - 1 (batch.out[.][j]; at the
// first sample, the value kept before it).
template <u32 CON> static inline __attribute__((always_inline)) s32 batch_op2(u32 j) {
  if (CON == 1) return (s16)(batch.out[0][j] + batch.out[2][j]);
  if (CON == 5) return batch.out[0][j];
  return batch.out[2][j];
}

// Twice operator G's (register order) modulation in batch sample j of
// algorithm CON, from the outputs of the operators before it (see
// op_input); G 0: its feedback from f0, f1 (fb 0: none).
// Only its low 11 bits are used.
template <u32 G, u32 CON> static inline __attribute__((always_inline)) u32 batch_mod2(u32 j, s32 f0, s32 f1, u32 fb) {
  if (G == 0) return fb ? (u32)((f0 + f1) >> (10 - fb)) << 1 : 0;
  if (G == 1) return (u32)((0x27u >> CON) & 1 ? batch_op2<CON>(j) : 0) & ~1u;
  if (G == 2) return (u32)((0x79u >> CON) & 1 ? batch.out[0][j + 1] : 0) & ~1u;
  const s32 *m = op_inputs[3][CON];
  return (u32)((batch.out[0][j + 1] & m[0]) + (batch.out[1][j + 1] & m[1]) + (m[2] ? batch_op2<CON>(j) : 0)) & ~1u;
}

// op_out's sine entry at phase with twice the modulation mod2: its byte
// offset in op_sin2 with the index's shift left out.
static inline __attribute__((always_inline)) u32 batch_sin(u32 phase, u32 mod2) {
  return *(const u16 *)((const u8 *)op_sin2 + (((phase >> 9) + mod2) & 0x7FEu));
}

// The carriers of algorithm CON in batch sample j summed and clamped to 14
// bits (as con_sum: one operator alone stays within them), operator 4's
// output o4; batch_carriers: the channel output, the DAC's 9 bits of it.
template <u32 CON> static inline __attribute__((always_inline)) s32 batch_sum(u32 j, s32 o4) {
  const s16 *o1 = batch.out[0] + 1, *o3 = batch.out[1] + 1, *o2 = batch.out[2] + 1;
  s32 sum;
  switch (CON) {
    case 4: sum = o2[j] + o4; break;
    case 5:
    case 6: sum = o3[j] + o2[j] + o4; break;
    case 7: sum = o1[j] + o3[j] + o2[j] + o4; break;
    default: sum = o4; break;
  }
  if (CON >= 4) {
    if (sum > 8191)
      sum = 8191;
    else if (sum < -8192)
      sum = -8192;
  }
  return sum;
}
template <u32 CON> static inline __attribute__((always_inline)) s32 batch_carriers(u32 j, s32 o4) {
  return batch_sum<CON>(j, o4) >> 5;
}

// dac_pair_of with the pans as masks (BOTH: on both sides, the pair one
// value twice).
template <bool BOTH>
static inline __attribute__((always_inline)) u32 batch_word(s32 out, s32 pan_l, s32 pan_r, s32 ladder) {
  const s32 step = ((out >> 31) | 1) & ladder;
  return BOTH ? (u32)(out + step) * 0x10001u : (u32)((out & pan_l) + step) + ((u32)((out & pan_r) + step) << 16);
}

// Operator 4 of algorithm CON through batch samples j .. end - 1 at a
// level that holds (HEARD: in hearing), with channel ch's pair words
// (panned to both sides: words, both_words of the ladder) in place of its
// outputs: end. *out: the last output.
template <u32 CON, bool HEARD>
static inline __attribute__((always_inline)) u32 batch_op4_words(batch_op &o, u32 j, u32 end, u32 ch, const u32 *words,
                                                                 s32 *out) {
  u32 phase = o.phase;
  const u32 inc = o.inc;
  const uintptr_t tl = o.tl;
  u32 mod2 = 0;
  s32 o4 = 0;
  u32 *word = &batch.word[j][ch];
  for (; j < end; j++, word += 6) {
    if (HEARD) {
      mod2 = batch_mod2<3, CON>(j, 0, 0, 0);
      o4 = *(const s16 *)(tl + batch_sin(phase, mod2));
      phase += inc;
    }
    // the 9-bit output's entry (4 bytes) from the 14-bit sum
    *word = *(const u32 *)((const u8 *)words + (((u32)batch_sum<CON>(j, o4) >> 3) & 0x7FCu));
  }
  if (HEARD) {
    o.phase = phase;
    *o.mod = (u16)(mod2 >> 1); // kept from the last sample heard
  }
  *out = batch_carriers<CON>(j - 1, o4);
  return j;
}

// Operator G of algorithm CON heard through batch samples j .. end - 1 at
// a level that holds (FB: operator 1 with its feedback): end.
template <u32 G, u32 CON, bool FB>
static inline __attribute__((always_inline)) u32 batch_op_heard(batch_op &o, s16 *to, u32 j, u32 end, s32 &f0, s32 &f1,
                                                                u32 fb) {
  u32 phase = o.phase;
  const u32 inc = o.inc;
  const uintptr_t tl = o.tl;
  u32 mod2 = 0;
  for (; j < end; j++) {
    mod2 = batch_mod2<G, CON>(j, f0, f1, FB ? fb : 0);
    // op_out
    const s32 out = *(const s16 *)(tl + batch_sin(phase, mod2));
    phase += inc;
    to[j] = (s16)out;
    if (G == 0) {
      f0 = f1;
      f1 = out;
    }
  }
  o.phase = phase;
  *o.mod = (u16)(mod2 >> 1); // kept from the last sample heard
  return j;
}

// The first of the batch's envelope clocks after the i-th (its counter not
// a multiple of the rate's period mask + 1) that steps an envelope at that
// rate (batch.eg_count: none). The counter counts up by one a clock, from
// 4095 to 1: the period (a power of two up to 2048) is then first reached
// at counter mask + 1.
static inline u32 batch_eg_next(u32 i, u32 mask) {
  const u32 count = batch.eg_count;
  if (mask & 0x10000u) return count;
  const u32 t = batch.eg_timer[i], d = (0u - t) & mask;
  const u32 next = i + d + (t + d == 4096 ? mask : 0);
  return next < count ? next : count;
}

// Operator G of algorithm CON (slot) through batch samples j .. e - 1, its
// outputs into batch.out[G][j + 1 ..], run a stretch between envelope
// steps at a time (the level, so the loudness, holds within one); off:
// it stops past a step that takes it to the bottom, setting *hit. Where it
// stopped.
// WORDS: operator 4 making channel ch's pair words (see batch_op4_words).
template <u32 G, u32 CON, bool WORDS = false>
static inline __attribute__((always_inline)) u32 batch_op_span(const opn2_chip *chip, u32 slot, batch_op &o, u32 j,
                                                               u32 e, bool off, s32 &f0, s32 &f1, u32 fb, bool *hit,
                                                               const u32 *words = nullptr, s32 *out = nullptr) {
  s16 *to = batch.out[G] + 1;
  const u32 count = batch.eg_count;
  u32 i = batch.eg_first[j];
  for (;;) {
    if (j >= e) return e;
    // the next sample that steps this envelope
    if (i < count && ((batch.eg_timer[i] | 0x10000u) & o.mask)) i = batch_eg_next(i, o.mask);
    const u32 s = i < count ? batch.eg_at[i] : (u32)BATCH_MAX;
    const u32 end = s < e ? s + 1 : e;
    if (WORDS) {
      if (o.tl < (uintptr_t)op_tl + 832 * 16) {
        j = batch_op4_words<CON, true>(o, j, end, slot - 18, words, out);
      } else {
        o.phase += o.inc * (end - j);
        j = batch_op4_words<CON, false>(o, j, end, slot - 18, words, out);
      }
    } else if (o.tl < (uintptr_t)op_tl + 832 * 16) {
      if (G == 0 && fb)
        j = batch_op_heard<G, CON, true>(o, to, j, end, f0, f1, fb);
      else
        j = batch_op_heard<G, CON, false>(o, to, j, end, f0, f1, fb);
    } else {
      // out of hearing: silent, the phase steps on
      o.phase += o.inc * (end - j);
      if (G == 0) {
        f0 = end - j > 1 ? 0 : f1;
        f1 = 0;
      }
      for (; j < end; j++) to[j] = 0;
    }
    if (s >= e) return e;
    const u32 cnt = batch.eg_timer[i++];
    if (batch_op_eg(chip, slot, o, cnt) && off) {
      *hit = true;
      return j;
    }
  }
}

// Channel ch's pair words of batch samples k .. n - 1 from its operators'
// outputs (con_sum: one operator alone stays within 14 bits); DAC: channel
// 6 with the DAC's samples; BOTH: panned to both sides. Its last output
// (out where none).
template <u32 CON, bool DAC, bool BOTH>
static inline __attribute__((always_inline)) s32 batch_words(u32 ch, u32 k, u32 n, s32 out, s32 pan_l, s32 pan_r,
                                                             s32 ladder) {
  const s16 *o4 = batch.out[3] + 1;
  u32 *word = &batch.word[k][ch];
  for (u32 j = k; j < n; j++, word += 6) {
    out = batch_carriers<CON>(j, o4[j]);
    if (DAC && batch.dacen[j]) out = batch.dacdata[j];
    *word = batch_word<BOTH>(out, pan_l, pan_r, ladder);
  }
  return out;
}

// Samples k .. n - 1 of the batch on steady channel ch (flags w) of
// algorithm CON, as opn2_channel_ops<true, EG, false, CON, IDLE, true>
// would run them one by one (IDLE: the operators with SLOT_QUIET in w
// idle): up to n, or past the first sample whose envelope step takes an
// operator's SLOT_OFF (the flags changed). Where it stopped.
// The operators one at a time over all the samples, each from the
// outputs of those it hears (1, 2, then 3 and 4, which read 2 a sample
// late), the last with the channel's sums and pair words, or these in a
// pass of their own.
template <u32 CON>
__attribute__((noinline)) static u32 batch_steady(opn2_chip *chip, u32 ch, u32 w, bool idle_ops, u32 k, u32 n) {
  batch_op op[4] = {batch_op_in(chip, ch), batch_op_in(chip, 6 + ch), batch_op_in(chip, 12 + ch),
                    batch_op_in(chip, 18 + ch)};
  const u32 fb = chip->fb[ch];
  const u32 off = w & 0x08080808u;
  // an idle operator: out of hearing, no envelope step
  const u32 quiet = idle_ops ? w & 0x02020202u : 0;
  for (u32 g = 0; g < 4; g++)
    if (quiet >> 8 * g & 2) batch_op_quiet(op[g]);
  const s32 op2_in = chip->fm_op2[ch];
  const batch_op in[4] = {op[0], op[1], op[2], op[3]};
  // dac_pair_of's masks
  const s32 pan_l = dac.pan_l[ch], pan_r = dac.pan_r[ch], ladder = dac.ladder_m;
  const s32 out_in = chip->ch_out[ch];
  // on both sides, no DAC: operator 4 makes the pair words
  const bool words4 = ch != 5 && (pan_l & pan_r) == -1;
  s32 f0 = 0, f1 = 0, out = out_in;
  bool hit[4];
  // an operator stopping early: all again up to there
  for (u32 e = n;;) {
    for (u32 g = 0; g < 4; g++) {
      op[g] = in[g];
      hit[g] = false;
    }
    f0 = chip->fm_op1[ch][0];
    f1 = chip->fm_op1[ch][1];
    const u32 e0 = e;
    e = batch_op_span<0, CON>(chip, ch, op[0], k, e, off & 0x08u, f0, f1, fb, &hit[0]);
    e = batch_op_span<2, CON>(chip, 12 + ch, op[2], k, e, off & 0x080000u, f0, f1, fb, &hit[2]);
    // the value before the first sample
    if (CON == 1) {
      batch.out[0][k] = 0;
      batch.out[2][k] = (s16)op2_in;
    } else {
      batch.out[CON == 5 ? 0 : 2][k] = (s16)op2_in;
    }
    e = batch_op_span<1, CON>(chip, 6 + ch, op[1], k, e, off & 0x0800u, f0, f1, fb, &hit[1]);
    out = out_in;
    if (words4)
      e = batch_op_span<3, CON, true>(chip, 18 + ch, op[3], k, e, off & 0x08000000u, f0, f1, fb, &hit[3],
                                      both_words[ladder & 1], &out);
    else
      e = batch_op_span<3, CON>(chip, 18 + ch, op[3], k, e, off & 0x08000000u, f0, f1, fb, &hit[3]);
    if (e == e0) {
      n = e;
      break;
    }
  }
  // keyed off at the bottom: the next sample's full step finds out
  for (u32 g = 0; g < 4; g++)
    if (hit[g]) slot_state(ch, g) &= (u8)~SLOT_OFF;
  if (!words4) {
    if ((pan_l & pan_r) == -1)
      out = batch_words<CON, true, true>(ch, k, n, out_in, pan_l, pan_r, ladder);
    else
      out = ch == 5 ? batch_words<CON, true, false>(ch, k, n, out_in, pan_l, pan_r, ladder)
                    : batch_words<CON, false, false>(ch, k, n, out_in, pan_l, pan_r, ladder);
  }
  const s32 op2 = (0x2Fu >> CON) & 1 ? batch_op2<CON>(n) : op2_in;
  batch_op_out(chip, ch, op[0]);
  batch_op_out(chip, 6 + ch, op[1]);
  batch_op_out(chip, 12 + ch, op[2]);
  batch_op_out(chip, 18 + ch, op[3]);
  chip->fm_op1[ch][0] = (s16)f0;
  chip->fm_op1[ch][1] = (s16)f1;
  chip->fm_op2[ch] = (s16)op2;
  chip->ch_out[ch] = (s16)out;
  dac.word[ch] = batch.word[n - 1][ch];
  return n;
}

// One sample of channel ch on its own (any flags), batch sample k.
template <bool EG> __attribute__((noinline)) static void batch_one(opn2_chip *chip, u32 ch) {
  opn2_channel<EG, false, true>(chip, ch);
}

// Channel ch's split writes in batch sample k from split.w[j] on, up to
// clock clk of the sample: where the next of them is.
static inline u32 split_apply_to(opn2_chip *chip, u32 ch, u32 k, u32 j, u32 clk) {
  for (; j < split.count && split.w[j].k == k; j++) {
    const split_write &e = split.w[j];
    if (e.ch != ch) continue;
    if (e.t > clk) break;
    split_apply(chip, e);
  }
  return j;
}

// The next of channel ch's split writes from split.w[j] on.
static inline u32 split_next(u32 ch, u32 j) {
  while (j < split.count && split.w[j].ch != ch) j++;
  return j;
}

// Batch sample k of channel ch clock by clock (operator G at clock 6G +
// ch), its split writes (from split.w[j] on) at their clocks: where the
// next of its writes is.
__attribute__((noinline)) static u32 split_channel(opn2_chip *chip, u32 ch, u32 k, u32 j, u32 base) {
  u32 eg;
  chip->eg_timer = (u16)batch_eg_of(k, &eg);
  chip->dacen = batch.dacen[k];
  chip->dacdata = batch.dacdata[k];
  idle.samples = base + k;
  if (idle.mask >> ch & 1) idle_settle(chip, 1u << ch);
  j = split_apply_to(chip, ch, k, j, ch);
  opn2_op<0, false, true>(chip, ch, eg, 0);
  j = split_apply_to(chip, ch, k, j, 6 + ch);
  opn2_op<1, false, true>(chip, ch, eg, 0);
  j = split_apply_to(chip, ch, k, j, 12 + ch);
  opn2_op<2, false, true>(chip, ch, eg, 0);
  j = split_apply_to(chip, ch, k, j, 18 + ch);
  opn2_op<3, false, true>(chip, ch, eg, 0);
  opn2_finish_channel<true, 8, true>(chip, ch, chip->fm_out[ch], chip->fm_out[6 + ch], chip->fm_out[12 + ch],
                                     chip->fm_out[18 + ch]);
  return split_next(ch, split_apply_to(chip, ch, k, j, 23));
}

// Batch samples 0 .. n - 1 of channel ch; idle.samples counted at the
// first.
static void batch_channel(opn2_chip *chip, u32 ch, u32 n, u32 base) {
  // the sample of the channel's next split write
  u32 j = split_next(ch, 0);
  u32 stop = j < split.count ? split.w[j].k : n;
  for (u32 k = 0; k < n;) {
    if (k == stop) {
      j = split_channel(chip, ch, k, j, base);
      stop = j < split.count ? split.w[j].k : n;
      batch.word[k][ch] = dac.word[ch];
      k++;
      continue;
    }
    const u32 w = channel_states(ch);
    if ((w & 0x03030303u) == 0x03030303u && (idle.mask >> ch & 1)) {
      // idle with nothing owed: only the DAC moves, all to the end
      s32 out = 0;
      if (ch == 5) {
        const s32 pan_l = dac.pan_l[ch], pan_r = dac.pan_r[ch], ladder = dac.ladder_m;
        if ((pan_l & pan_r) == -1) {
          // (the DAC's input within 9 bits)
          const u32 *words = both_words[ladder & 1];
          for (; k < stop; k++) {
            out = batch.dacen[k] ? batch.dacdata[k] : 0;
            batch.word[k][ch] = words[(u32)out & 0x1FFu];
          }
        } else {
          for (; k < stop; k++) {
            out = batch.dacen[k] ? batch.dacdata[k] : 0;
            const s32 step = ((out >> 31) | 1) & ladder;
            batch.word[k][ch] = (u32)((out & pan_l) + step) + ((u32)((out & pan_r) + step) << 16);
          }
        }
      } else {
        const u32 word = dac_pair_of(0, ch);
        u32 *to = &batch.word[k][ch];
        // four samples a step
        for (; k + 4 <= stop; k += 4, to += 24) to[0] = to[6] = to[12] = to[18] = word;
        for (; k < stop; k++, to += 6) *to = word;
      }
      chip->ch_out[ch] = (s16)out;
      dac.word[ch] = batch.word[k - 1][ch];
      continue;
    }
    // the forms of opn2_channel: steady, or steady with idle operators
    const bool steady = ((w | w >> 1) & 0x04040404u) == 0x04040404u;
    if ((w & 0x03030303u) != 0x03030303u && (w & 0x01010101u) == 0x01010101u &&
        (steady || ((w | w >> 1 | w << 1) & 0x04040404u) == 0x04040404u)) {
      const bool i = !steady;
      switch (chip->connect[ch] & 7) {
        case 0: k = batch_steady<0>(chip, ch, w, i, k, stop); break;
        case 1: k = batch_steady<1>(chip, ch, w, i, k, stop); break;
        case 2: k = batch_steady<2>(chip, ch, w, i, k, stop); break;
        case 3: k = batch_steady<3>(chip, ch, w, i, k, stop); break;
        case 4: k = batch_steady<4>(chip, ch, w, i, k, stop); break;
        case 5: k = batch_steady<5>(chip, ch, w, i, k, stop); break;
        case 6: k = batch_steady<6>(chip, ch, w, i, k, stop); break;
        default: k = batch_steady<7>(chip, ch, w, i, k, stop); break;
      }
      continue;
    }
    u32 eg;
    chip->eg_timer = (u16)batch_eg_of(k, &eg);
    chip->dacen = batch.dacen[k];
    chip->dacdata = batch.dacdata[k];
    idle.samples = base + k;
    if (eg)
      batch_one<true>(chip, ch);
    else
      batch_one<false>(chip, ch);
    batch.word[k][ch] = dac.word[ch];
    k++;
  }
}

// The windows of batch samples 0 .. m - 1 into to, as sum_sample gives
// them sample by sample, the head sum of channels 0 .. R; *acc and the
// sums of the sample before (*s_old, *h_old) carried on.
// A batch sample's pair words summed: channels 0 .. R, and the others.
template <u32 R> static inline __attribute__((always_inline)) u32 batch_head(const u32 *w) {
  u32 h = w[0];
  for (u32 ch = 1; ch <= R; ch++) h += w[ch];
  return h;
}
template <u32 R> static inline __attribute__((always_inline)) u32 batch_rest(const u32 *w) {
  u32 r = 0;
  for (u32 ch = R + 1; ch < 6; ch++) r += w[ch];
  return r;
}

template <u32 R> static void batch_sums(u32 *to, u32 m, u32 q, u32 *acc_in, u32 *s_in, u32 *h_in) {
  u32 acc = *acc_in, s_old = *s_in, h_old = *h_in;
  // (q the same for all: a loop for each form)
  const u32 *w = batch.word[0];
  if (q < 3) {
    for (u32 k = 0; k < m; k++, w += 6) {
      const u32 h_new = batch_head<R>(w), s_new = h_new + batch_rest<R>(w);
      to[k] = acc + q * s_old + h_old;
      acc = (3 - q) * s_old - h_old + s_new;
      s_old = s_new;
      h_old = h_new;
    }
  } else {
    for (u32 k = 0; k < m; k++, w += 6) {
      const u32 h_new = batch_head<R>(w), s_new = h_new + batch_rest<R>(w);
      to[k] = acc + 3 * s_old + h_new;
      acc = s_new - h_new;
      s_old = s_new;
      h_old = h_new;
    }
  }
  *acc_in = acc;
  *s_in = s_old;
  *h_in = h_old;
}

// opn2_take_writes in batch sample k: the sample's writes (none waiting
// before them) carried out in turn at once, as the clocks after each
// would carry them out, but those of one channel (write_reach) kept in
// split for the channel's run, then the write interface's clocks to the
// sample's end; the *ends sample ends owed settled before a write to the
// timers' registers.
static void batch_take_writes(opn2_chip *chip, u32 k, u32 *ends) {
  const u32 at = taken.at, base = taken.base, count = taken.count;
  const opn2_write *const ws = taken.w;
  u32 data_at = 0, i = taken.i;
  bool data = false;
  for (; i < count; i++) {
    const opn2_write &w = ws[i];
    const u32 t = w.clock - base;
    if (t >= at + 24) break;
    chip->write_data = (u16)(((w.port & 2) << 7) | w.data);
    if (w.port & 1) {
      chip->data = w.data;
      chip->write_fm_data = 1;
      if (chip->write_fm_address) {
        const u32 ch = chip->address == 0x2A ? (u32)WRITE_DAC : write_reach(chip->address, w.data, chip->mode_ch3);
        if (ch == WRITE_DAC) {
          chip->dacdata = (s16)(((int)w.data - 128) * 2); // most of them
        } else if (ch < 6) {
          split.w[split.count++] = {(u16)k, (u8)(t - at), (u8)ch, w.data, chip->address, chip->reg_a4, chip->reg_ac};
          if ((chip->address & 0xFF) == 0x28) kon_fields(chip, w.data);
        } else {
          if (*ends && chip->address - 0x24u < 4) {
            // the sample ends owed first: the timers' registers
            timer_a_ends(chip, *ends);
            timer_b_ends(chip, *ends);
            *ends = 0;
          }
          opn2_write_reg(chip, chip->address, w.data);
        }
      }
      data = true;
      data_at = t;
    } else {
      chip->address = (u16)(chip->write_data & 0x1FF);
      chip->write_last_address = w.data;
      chip->write_fm_address = 1;
    }
  }
  taken.i = i;
  chip->status_time = chip->status_time > 24 ? chip->status_time - 24 : 0;
  if (data) {
    // busy from the last data write on (less than 32 clocks to the end)
    chip->write_busy = 1;
    chip->write_busy_cnt = (u8)(at + 24 - data_at);
    chip->busy = 1;
  } else if (chip->write_busy) {
    const u32 left = 32 - (chip->write_busy_cnt & 31u);
    if (24 >= left) {
      chip->write_busy_cnt = 0;
      chip->write_busy = 0;
    } else {
      chip->write_busy_cnt = (u8)(chip->write_busy_cnt + 24);
    }
    chip->busy = chip->write_busy;
  } else {
    chip->busy = 0;
  }
  taken.at = at + 24;
}

// From a whole sample's start (not the run's last) of a summed run, while
// CSM is off: the samples of a batch, their writes taken, each channel
// through all of them, their windows summed; the last sample's end left
// to the caller. The samples run.
static u32 opn2_batch(opn2_chip *chip, u32 n, u32 q) {
  // up to the run's last sample (not in it), the LFO's step (at the last
  // one's end) or BATCH_MAX
  u32 m = (n - 24) / 24 + 1;
  const u32 by_run = (n + summed.run_after - 48) / 24 + 1;
  if (by_run < m) m = by_run;
  if (m > BATCH_MAX) m = BATCH_MAX;
  if (chip->lfo_en) {
    const u32 per = ym2612_lfo_samples_per_step[chip->lfo_freq & 7], at = chip->lfo_quotient;
    const u32 by_lfo = at + 1 >= per ? 1 : per - at;
    if (by_lfo < m) m = by_lfo;
  }
  // the write interface's clocks owed, taken in one before a write and at
  // the end, and the sample ends (opn2_end_sample, where only the timers and
  // the LFO's count move) before a write to the timers' registers and at
  // the end
  u32 owed = 0, ends = 0, at = taken.at;
  // the next write's clock (none: past every sample)
  u32 next = taken.on && taken.i < taken.count ? taken.w[taken.i].clock - taken.base : ~0u;
  split.count = 0;
  // the envelope clock (opn2_eg_clock) and the DAC's input here: the
  // writes move no envelope clock
  u32 eg_count = 0, eg_q = chip->eg_quotient, eg_t = chip->eg_timer, eg_c = chip->eg_cycle;
  batch.timer0 = eg_t;
  u32 dac_on = chip->dacen;
  s16 dac_in = chip->dacdata;
  for (u32 k = 0; k < m; k++, at += 24) {
    if (k) ends++;
    if (next < at + 24) {
      if (k && split.count > SPLIT_LIST - SPLIT_MAX) {
        m = k; // no room for another sample's split writes
        ends--;
        break;
      }
      // nothing waits (the last pass took it)
      if (owed) busy_pass(chip, owed);
      owed = 0;
      taken.at = at;
      batch_take_writes(chip, k, &ends);
      next = taken.i < taken.count ? taken.w[taken.i].clock - taken.base : ~0u;
      dac_on = chip->dacen;
      dac_in = chip->dacdata;
    } else {
      owed += 24;
    }
    batch.eg_first[k] = (u16)eg_count;
    eg_c = 0;
    if (++eg_q >= 3) {
      eg_q = 0;
      if (++eg_t >= 4096) eg_t = 1;
      eg_c = 1;
      batch.eg_at[eg_count] = (u16)k;
      batch.eg_timer[eg_count++] = (u16)eg_t;
    }
    batch.dacen[k] = (u8)dac_on;
    batch.dacdata[k] = dac_in;
  }
  chip->eg_quotient = (u16)eg_q;
  chip->eg_timer = (u16)eg_t;
  chip->eg_cycle = (u8)eg_c;
  batch.eg_count = eg_count;
  if (taken.on) taken.at = at;
  // (without taken writes the run passed its clocks before)
  if (!taken.on) owed = 0;
  if (owed) busy_pass(chip, owed);
  if (ends) {
    timer_a_ends(chip, ends);
    timer_b_ends(chip, ends);
  }
  if (chip->lfo_en) chip->lfo_quotient = (u8)(chip->lfo_quotient + m - 1);
  const u32 base = idle.samples, timer = chip->eg_timer, dacen = chip->dacen;
  const s16 dacdata = chip->dacdata;
  // the sums before (a sample on its own moves them)
  u32 s_old = dac.sum_all, h_old = dac.sum_head;
  for (u32 ch = 0; ch < 6; ch++) batch_channel(chip, ch, m, base);
  chip->eg_timer = (u16)timer;
  chip->dacen = (u8)dacen;
  chip->dacdata = dacdata;
  idle.samples = base + m;
  // the windows, as sum_sample gives them sample by sample
  opn2_sums *s = summed.to;
  u32 *to = s->sums + s->count;
  s->count += m;
  switch (dac.head_r) {
    case 0: batch_sums<0>(to, m, q, &s->acc, &s_old, &h_old); break;
    case 1: batch_sums<1>(to, m, q, &s->acc, &s_old, &h_old); break;
    case 2: batch_sums<2>(to, m, q, &s->acc, &s_old, &h_old); break;
    case 3: batch_sums<3>(to, m, q, &s->acc, &s_old, &h_old); break;
    case 4: batch_sums<4>(to, m, q, &s->acc, &s_old, &h_old); break;
    default: batch_sums<5>(to, m, q, &s->acc, &s_old, &h_old); break;
  }
  dac.sum_all = s_old;
  dac.sum_head = h_old;
  dac.stale = true;
  return m;
}

// The operators over n clocks, after opn2_pass (with taken.on: whole
// samples, each after its writes and passes); out null: into summed.to.
static void opn2_clocks(opn2_chip *chip, u32 n, s16 *out) {
  const bool plain = speed.plain;
  if (chip != pg_chip || plain != kept_plain) {
    opn2_tables();
    pg_chip = chip;
    kept_plain = plain;
    pg_inputs_changed();
    dac_stale = true;
  }
  if (dac_stale) {
    if (!out) ring_settle();
    opn2_dac_all(chip);
    dac_stale = false;
  }
  u32 c = chip->cycles;
  if (c >= 24) c = 0;
  u32 last = c;
  while (n) {
    if (!c && n >= 24 && !plain) {
      // a whole sample; the record's own values and the ring from the
      // run's last whole sample
      const bool ends = n - 24 + (out ? 0 : summed.run_after) < 24;
      u32 q = 0, s_old = 0, h_old = 0;
      if (!out && !ends && !chip->mode_csm &&
          !(chip->eg_kon_csm[2] | chip->eg_kon_csm[8] | chip->eg_kon_csm[14] | chip->eg_kon_csm[20])) {
        const u32 e = 23 - summed.to->pos;
        q = div6[e];
        if (e - q * 6 != dac.head_r) {
          if (dac.stale) dac_refresh();
          dac_head_to(e - q * 6);
        }
        n -= 24 * opn2_batch(chip, n, q);
        last = 23;
        opn2_end_sample(chip);
        continue;
      }
      if (taken.on) opn2_take_writes(chip);
      opn2_eg_clock(chip);
      if (out) {
        // the first 18 clocks show the channels' outputs of the last sample
        for (u32 k = 0; k < 18; k += 6)
          for (u32 ch = 0; ch < 6; ch++) opn2_out_pair(out + 2 * (k + ch), ch);
      } else {
        const u32 e = 23 - summed.to->pos;
        q = div6[e];
        if (dac.stale && (ends || e - q * 6 != dac.head_r)) dac_refresh();
        if (e - q * 6 != dac.head_r) dac_head_to(e - q * 6);
        s_old = dac.sum_all;
        h_old = dac.sum_head;
        if (ends) {
          memcpy(summed.ring_old, dac.out, sizeof(summed.ring_old));
          summed.ring_owed = true;
          summed.ring_pos = summed.to->pos;
        }
      }
      if (!ends && !out) {
        // the pairs left for later
        if (chip->eg_cycle)
          opn2_channels<true, false, true>(chip);
        else
          opn2_channels<false, false, true>(chip);
      } else if (!ends) {
        if (chip->eg_cycle)
          opn2_channels<true, false, false>(chip);
        else
          opn2_channels<false, false, false>(chip);
      } else {
        if (chip->eg_cycle)
          opn2_channels<true, true, false>(chip);
        else
          opn2_channels<false, true, false>(chip);
      }
      if (out) {
        for (u32 ch = 0; ch < 6; ch++) opn2_out_pair(out + 36 + 2 * ch, ch);
        out += 48;
      } else {
        sum_sample(summed.to, q, s_old, h_old);
      }
      n -= 24;
      last = 23;
      idle.samples++;
      opn2_end_sample(chip);
      continue;
    }
    if (dac.stale) dac_refresh();
    if (idle.mask) idle_settle(chip);
    u32 g = div6[c], ch = c - g * 6;
    u32 k = 6 - ch < n ? 6 - ch : n;
    if (!c) opn2_eg_clock(chip);
    alignas(4) s16 part[6][2];
    s16 *to = out ? out : &part[0][0];
    if (!out) ring_settle();
    if (plain) switch (g) {
        case 0: opn2_group<0, true>(chip, ch, ch + k, to); break;
        case 1: opn2_group<1, true>(chip, ch, ch + k, to); break;
        case 2: opn2_group<2, true>(chip, ch, ch + k, to); break;
        default: opn2_group<3, true>(chip, ch, ch + k, to); break;
      }
    else
      switch (g) {
        case 0: opn2_group<0, false>(chip, ch, ch + k, to); break;
        case 1: opn2_group<1, false>(chip, ch, ch + k, to); break;
        case 2: opn2_group<2, false>(chip, ch, ch + k, to); break;
        default: opn2_group<3, false>(chip, ch, ch + k, to); break;
      }
    if (out) {
      out += 2 * k;
    } else {
      sum_pairs(summed.to, part, k);
    }
    n -= k;
    c += k;
    last = c - 1;
    if (c == 24) {
      opn2_end_sample(chip);
      c = 0;
    }
  }

  if (dac.stale) dac_refresh();
  if (idle.mask) idle_settle(chip);
  // what the last clock left on the DAC and phase read-out
  u32 ch = last % 6;
  chip->pg_read = chip->pg_phase[last];
  chip->ch_lock = chip->ch_out[ch];
  chip->ch_lock_l = chip->pan_l[ch];
  chip->ch_lock_r = chip->pan_r[ch];
  chip->mol = (s16)dac.out[ch];
  chip->mor = (s16)(dac.out[ch] >> 16);
  chip->cycles = c;
  chip->slot = c;
  chip->channel = ch == 5 ? 0 : ch + 1;
}

static void opn2_run(opn2_chip *chip, u32 n, s16 *out) {
  opn2_pass(chip, n);
  opn2_clocks(chip, n, out);
}

void OPN2_Run(opn2_chip *chip, u32 n, s16 *out) {
  if (n) opn2_run(chip, n, out);
}

// The output pairs from clock k on (none when summed).
static inline s16 *pairs_at(s16 *out, u32 k) { return out ? out + 2 * k : nullptr; }

// From done (a sample's first clock) on, the whole samples up to the
// first whose writes are not all late or split (write_reach) or the end of
// the run's n clocks, in one run taking the writes *i .. within them:
// where it ends.
static u32 opn2_run_taken(opn2_chip *chip, u32 done, u32 n, s16 *out, const opn2_write *w, u32 *i, u32 count,
                          u32 base) {
  // the write waiting lands on the first clock, before the run looks at
  // the pans
  if (chip->write_a_en || chip->write_d_en) opn2_do_write(chip);
  u32 addr = chip->address, fm_addr = chip->write_fm_address;
  // the whole samples in the run, up to the one the first data write not
  // late lands in (the writes' clocks are from done on)
  const u32 total = (n - done) / 24;
  u32 m = total;
  // a sample with writes of one channel each is split in a batch (summed,
  // CSM off, not the run's last sample), with at most SPLIT_MAX of them
  const bool can_split = !out && !chip->mode_csm &&
                         !(chip->eg_kon_csm[2] | chip->eg_kon_csm[8] | chip->eg_kon_csm[14] | chip->eg_kon_csm[20]);
  u32 sample = ~0u, in_sample = 0;
  for (u32 j = *i; j < count; j++) {
    const u32 t = w[j].clock - base;
    if (t >= done + 24 * total) break;
    if (!(w[j].port & 1)) {
      addr = ((w[j].port & 2) << 7) | w[j].data;
      fm_addr = 1;
      continue;
    }
    if (!fm_addr) continue;
    if (addr == 0x2A) continue; // a DAC byte
    const u32 reach = write_reach(addr, w[j].data, chip->mode_ch3);
    if (reach == WRITE_LATE) continue;
    const u32 k = (t - done) / 24;
    if (k != sample) {
      sample = k;
      in_sample = 0;
    }
    if (reach == WRITE_WIDE || !can_split || done + 24 * k + 48 > n || ++in_sample > SPLIT_MAX) {
      m = k;
      break;
    }
  }
  if (!m) return done;
  taken.w = w;
  taken.i = *i;
  taken.count = count;
  taken.base = base;
  taken.at = done;
  taken.on = true;
  summed.run_after = n - done - 24 * m;
  opn2_clocks(chip, 24 * m, pairs_at(out, done));
  taken.on = false;
  *i = taken.i;
  return done + 24 * m;
}

static void opn2_run_writes(opn2_chip *chip, u32 n, s16 *out, const opn2_write *w, u32 count, u32 base) {
  u32 done = 0;
  for (u32 i = 0;;) {
    u32 t = i < count ? w[i].clock - base : n;
    if (t > done && !speed.plain) {
      // to the next sample's start, then whole samples taking their writes
      u32 c = chip->cycles >= 24 ? 0 : chip->cycles;
      u32 b = done + (24 - c) % 24;
      if (t >= b && b + 24 <= n) {
        if (b > done) {
          summed.run_after = n - b;
          opn2_run(chip, b - done, pairs_at(out, done));
          done = b;
        }
        const u32 d = opn2_run_taken(chip, done, n, out, w, &i, count, base);
        if (d > done) {
          done = d;
          continue;
        }
      }
    }
    if (t > done) {
      summed.run_after = n - t;
      opn2_run(chip, t - done, pairs_at(out, done));
      done = t;
    }
    if (i == count) break;
    OPN2_Write(chip, w[i].port, w[i].data);
    i++;
  }
}

void OPN2_RunWrites(opn2_chip *chip, u32 n, s16 *out, const opn2_write *w, u32 count, u32 base) {
  opn2_run_writes(chip, n, out, w, count, base);
}

void OPN2_RunSums(opn2_chip *chip, u32 n, opn2_sums *s, const opn2_write *w, u32 count, u32 base) {
  summed.to = s;
  if (s->pos >= 24) s->pos = 0;
  opn2_run_writes(chip, n, nullptr, w, count, base);
  ring_settle();
}

void OPN2_Clock(opn2_chip *chip, s16 *buffer) { OPN2_Run(chip, 1, buffer); }

static inline u8 bound8(u8 v, u8 hi) { return v > hi ? hi : v; }

void OPN2_Sanitize(opn2_chip *chip) {
  opn2_tables();
  pg_inputs_changed();
  dac_stale = true;
  if (chip->cycles >= 24) chip->cycles = 0;
  chip->slot = chip->cycles;
  chip->channel = chip->cycles % 6;
  chip->write_busy_cnt &= 31;
  chip->address &= 0x1FF;
  chip->lfo_freq &= 7;
  chip->lfo_cnt &= 127;
  chip->lfo_pm &= 31;
  chip->lfo_am = bound8(chip->lfo_am, 126);
  chip->eg_quotient %= 3;
  chip->eg_timer &= 4095;
  chip->timer_a_cnt &= 0x3FF;
  chip->timer_a_reg &= 0x3FF;
  chip->timer_b_cnt &= 0xFF;
  chip->timer_b_reg &= 0xFF;
  chip->timer_b_subcnt &= 15;
  chip->timer_a_load_lock &= chip->timer_a_load & 1;
  chip->timer_b_load_lock &= chip->timer_b_load & 1;
  chip->dacdata = (s16)(chip->dacdata < -256 ? -256 : chip->dacdata > 255 ? 255 : chip->dacdata);
  for (int i = 0; i < 24; i++) {
    chip->eg_state[i] &= 3;
    chip->eg_level[i] &= 0x3FF;
    chip->ks[i] &= 3;
    chip->ar[i] &= 31;
    chip->dr[i] &= 31;
    chip->sr[i] &= 31;
    chip->rr[i] &= 15;
    chip->dt[i] &= 7;
    chip->multi[i] = bound8(chip->multi[i], 30);
    chip->sl[i] &= 31;
    chip->tl[i] &= 0x7F;
    chip->ssg_eg[i] &= 15;
    chip->eg_ssg_inv[i] &= 1;
    chip->am[i] &= 1;
    chip->fm_out[i] = (s16)(chip->fm_out[i] < -8192 ? -8192 : chip->fm_out[i] > 8191 ? 8191 : chip->fm_out[i]);
  }
  for (int i = 0; i < 6; i++) {
    chip->fnum[i] &= 0x7FF;
    chip->block[i] &= 7;
    chip->kcode[i] &= 31;
    chip->fnum_3ch[i] &= 0x7FF;
    chip->block_3ch[i] &= 7;
    chip->kcode_3ch[i] &= 31;
    chip->connect[i] &= 7;
    chip->fb[i] &= 7;
    chip->ams[i] &= 3;
    chip->pms[i] &= 7;
    chip->ch_out[i] = (s16)(chip->ch_out[i] < -256 ? -256 : chip->ch_out[i] > 255 ? 255 : chip->ch_out[i]);
    for (int j = 0; j < 2; j++)
      chip->fm_op1[i][j] = (s16)(chip->fm_op1[i][j] < -8192  ? -8192
                                 : chip->fm_op1[i][j] > 8191 ? 8191
                                                             : chip->fm_op1[i][j]);
  }
  if (chip->status_time > STATUS_HOLD_CLOCKS) chip->status_time = STATUS_HOLD_CLOCKS;
}

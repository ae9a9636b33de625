// The Pico's ADPCM voice chip: FIFO, decoder and its level steps in the
// FM/PSG band-limited buffer.
#include "sound/pico_adpcm.h"
#include "sound/sound.h"
#include "core/system.h"
#include "host/config.h"
#include "m68k/m68k.h"

// Plays queued 4-bit samples lazily: nothing advances until a data write, control write, status
// read or frame end brings a time, and pico_adpcm_run then decodes each nibble due by it. Accesses
// run the chip first, so they act on the state as of their own time. The decoder's output reaches
// the sound buffer only as level differences. Times are master clocks into the frame, so
// pico_adpcm_end_frame must move the pending sample time back at each frame's end.
pico_adpcm_state pico_adpcm;

// Signal change per step-size state and nibble magnitude (bits 2-0); bit 3
// is the sign. The state then moves by the magnitude's adjustment.
// clang-format off
static const u8 step_delta[16][8] = {
    {0,  0,  1,  2,  3,   5,   7,  10}, {0,  1,  2,  3,  4,   6,   8,  13},
    {0,  1,  2,  4,  5,   7,  10,  15}, {0,  1,  3,  4,  6,   9,  13,  19},
    {0,  2,  3,  5,  8,  11,  15,  23}, {0,  2,  4,  7, 10,  14,  19,  29},
    {0,  3,  5,  8, 12,  16,  22,  33}, {1,  4,  7, 10, 15,  20,  29,  43},
    {1,  4,  8, 13, 18,  25,  35,  53}, {1,  6, 10, 16, 22,  31,  43,  64},
    {2,  7, 12, 19, 27,  37,  51,  76}, {2,  9, 16, 24, 34,  46,  64,  96},
    {3, 11, 19, 29, 41,  57,  79, 117}, {4, 13, 24, 36, 50,  69,  96, 143},
    {4, 16, 29, 44, 62,  85, 118, 175}, {6, 20, 36, 54, 76, 104, 144, 214}};
static const s8 step_adjust[8] = {-1, -1, 0, 0, 1, 2, 2, 3};
// Output level per signal unit for each attenuation (about 3 dB a step).
static const u8 volume_gain[8] = {64, 45, 32, 23, 16, 11, 8, 6};
// clang-format on

enum { SAVE_BYTES = PICO_FIFO_SIZE + 2 + 2 + 2 + 1 + 1 + 2 + 4 + 8 };
// Bound on a frame-relative time: a frame and the longest period.
#define PICO_MAX_TIME 0x200000u

// The delta comes from the step state before it moves. From signal 0 and step 0, nibble 7 gives 10
// and step 3; nibble 15 then subtracts 19, giving -9 and step 6.
void pico_adpcm_decode(u8 nibble, s16 *signal, u8 *step) {
  int d = step_delta[*step][nibble & 7];
  int s = *signal + ((nibble & 8) ? -d : d);
  *signal = (s16)(s < -128 ? -128 : s > 127 ? 127 : s);
  int t = *step + step_adjust[nibble & 7];
  *step = (u8)(t < 0 ? 0 : t > 15 ? 15 : t);
}

// One sample period in master clocks << 16.
static inline u64 period(void) {
  // The 16 fraction bits keep the rounding of the division from building up as drift; the cast
  // comes first because the shifted clock overflows 32 bits.
  return (u64)(((pico_adpcm.control >> 8) & 15) + 1) * (((u64)system_clock << 16) / 16000);
}

// The request is a level, recomputed whenever count or control changes: 63 waiting nibbles raise
// it, 64 drop it.
static inline void irq_line(void) {
  const pico_adpcm_state &c = pico_adpcm;
  bool on = (c.control & PICO_CTRL_IRQ_ON) && c.count < PICO_FIFO_SIZE / 2;
  m68k_set_ext_irq(on ? PICO_ADPCM_IRQ_LEVEL : 0);
}

// The level is recorded even without a buffer, so later differences start from the right value.
static inline void set_level(u32 time, s32 level) {
  pico_adpcm_state &c = pico_adpcm;
  blip_buffer *b = snd.buffers[SND_BUF_FM_PSG];
  if (level != c.level && b) {
    void (*add)(blip_buffer *, u32, int, int) = config.psg_precise_steps ? blip_add_delta : blip_add_delta_fast;
    add(b, time, level - c.level, level - c.level);
  }
  c.level = level;
}

static void stop(u32 time) {
  pico_adpcm_state &c = pico_adpcm;
  c.busy = 0;
  c.signal = 0;
  c.step = 0;
  set_level(time, 0);
}

void pico_adpcm_run(u32 time) {
  pico_adpcm_state &c = pico_adpcm;
  if (!c.busy) return;
  u64 end = (u64)time << 16;
  if (c.next > end) return;
  // Period and gain hold for the whole loop because a control write runs the chip before changing
  // them.
  u64 p = period();
  s32 gain = volume_gain[c.control & 7];
  u16 before = c.count;
  while (c.next <= end) {
    u32 t = (u32)(c.next >> 16);
    // The last nibble's level lasts a full period; only the next due time finds the FIFO empty and
    // stops.
    if (!c.count) {
      stop(t);
      break;
    }
    pico_adpcm_decode(c.fifo[c.head], &c.signal, &c.step);
    c.head = (c.head + 1) % PICO_FIFO_SIZE;
    c.count--;
    set_level(t, c.signal * gain);
    c.next += p;
  }
  if (c.count != before) irq_line();
}

void pico_adpcm_data_w(u32 time, u32 data, int nibbles) {
  pico_adpcm_state &c = pico_adpcm;
  pico_adpcm_run(time);
  for (int i = nibbles - 1; i >= 0 && c.count < PICO_FIFO_SIZE; i--) {
    c.fifo[(c.head + c.count) % PICO_FIFO_SIZE] = (u8)((data >> (4 * i)) & 15);
    c.count++;
  }
  // Only an idle chip gets a new start time; a busy one keeps its sample schedule.
  if (!c.busy && c.count) {
    c.busy = 1;
    c.next = ((u64)time << 16) + period();
  }
  irq_line();
}

void pico_adpcm_ctrl_w(u32 time, u32 data, u32 mask) {
  pico_adpcm_state &c = pico_adpcm;
  pico_adpcm_run(time);
  // The mask keeps a low-byte write from resetting. The reset bit is outside PICO_CTRL_KEPT, so it
  // is never stored.
  if (data & mask & PICO_CTRL_RESET) {
    c.head = c.count = 0;
    stop(time);
  }
  c.control = (u16)((c.control & ~mask) | (data & mask & PICO_CTRL_KEPT));
  irq_line();
}

u32 pico_adpcm_status_r(u32 time) {
  pico_adpcm_run(time);
  const pico_adpcm_state &c = pico_adpcm;
  u32 s = c.control;
  if (!c.busy) s |= PICO_STAT_IDLE;
  // Full from 125 nibbles, when fewer than four places remain.
  if (c.count > PICO_FIFO_SIZE - 4) s |= PICO_STAT_FULL;
  if (c.count < PICO_FIFO_SIZE / 2) s |= PICO_STAT_LOW;
  if (!c.count) s |= PICO_STAT_EMPTY;
  return s;
}

void pico_adpcm_end_frame(u32 cycles) {
  pico_adpcm_state &c = pico_adpcm;
  pico_adpcm_run(cycles);
  // No underflow: a chip still busy after the run has its next sample beyond cycles.
  if (c.busy) c.next -= (u64)cycles << 16;
}

void pico_adpcm_reset(void) {
  memset(&pico_adpcm, 0, sizeof(pico_adpcm));
  m68k_set_ext_irq(0);
}

int pico_adpcm_save(u8 *p) {
  const pico_adpcm_state &c = pico_adpcm;
  if (!c.busy && !c.count && !c.control && !c.level && !c.signal && !c.step) return -1;
  memcpy(p, c.fifo, PICO_FIFO_SIZE);
  int n = PICO_FIFO_SIZE;
  put16(p + n, c.head);
  put16(p + n + 2, c.count);
  put16(p + n + 4, c.control);
  p[n + 6] = c.busy;
  p[n + 7] = c.step;
  put16(p + n + 8, (u16)c.signal);
  put32(p + n + 10, (u32)c.level);
  put32(p + n + 14, (u32)c.next);
  put32(p + n + 18, (u32)(c.next >> 32));
  return SAVE_BYTES;
}

// Refused whole (the reset's state stands) unless every field is one the
// chip can reach.
void pico_adpcm_load(const u8 *p, int len) {
  if (len != SAVE_BYTES || system_hw != HW_PICO) return;
  pico_adpcm_state c;
  memset(&c, 0, sizeof(c));
  memcpy(c.fifo, p, PICO_FIFO_SIZE);
  int n = PICO_FIFO_SIZE;
  c.head = get16(p + n);
  c.count = get16(p + n + 2);
  c.control = get16(p + n + 4);
  c.busy = p[n + 6];
  c.step = p[n + 7];
  c.signal = (s16)get16(p + n + 8);
  c.level = (s32)get32(p + n + 10);
  c.next = get32(p + n + 14) | (u64)get32(p + n + 18) << 32;
  // The level bound is the signal's extreme times the largest gain, 64. Waiting nibbles require a
  // busy chip, since only a write to an idle one starts it.
  if (c.head >= PICO_FIFO_SIZE || c.count > PICO_FIFO_SIZE || (c.control & ~PICO_CTRL_KEPT) || c.busy > 1 ||
      c.step > 15 || c.signal < -128 || c.signal > 127 || c.level < -128 * 64 || c.level > 128 * 64 ||
      (c.count && !c.busy) || (c.busy && (c.next >> 16) >= PICO_MAX_TIME))
    return;
  for (u8 &v : c.fifo) v &= 15;
  pico_adpcm = c;
  // The interrupt request isn't in the image, so it is derived again from the loaded count and
  // control.
  irq_line();
}

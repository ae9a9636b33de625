// PSG as an event generator: every output toggle becomes a level step in the
// FM/PSG band-limited buffer at its master-clock time.
#include "sound/psg.h"
#include "sound/sound.h"
#include "sound/blip_buf.h"
#include "host/config.h"
#include "core/speed.h"

psg_state psg;

// One PSG step is 240 master cycles (the chip clock / 16).
#define PSG_MCYCLES_RATIO 240
// Longest half-period (period 1024) and a bound on frame-relative times.
#define PSG_MAX_HALF_PERIOD (0x400 * PSG_MCYCLES_RATIO)
#define PSG_MAX_FRAME 0x200000u
// Loudest channel level: attenuation 0 at a 200 % preamp.
#define PSG_MAX_LEVEL (2800 * 2)

// clang-format off
static const u16 chanVolume[16] = {2800, 2224, 1766, 1403, 1114, 885, 703, 558,
                                   443,  352,  280,  222,  176,  140, 111, 0};
// clang-format on
static const u8 noiseFeedback[10] = {0, 1, 1, 0, 1, 0, 0, 1, 1, 0};
static const u8 noiseBitMask[2] = {6, 9};
static const u8 noiseShiftWidth[2] = {14, 15};

typedef void (*delta_fn)(blip_buffer *, u32, int, int);

static inline delta_fn psg_delta_fn(void) { return config.psg_precise_steps ? blip_add_delta : blip_add_delta_fast; }

void psg_init(int model) {
  model = model ? 1 : 0;
  for (int i = 0; i < 4; i++) psg.chanAmp[i][0] = psg.chanAmp[i][1] = 100;
  psg.zeroFreqInc = model ? PSG_MCYCLES_RATIO : 0x400 * PSG_MCYCLES_RATIO;
  psg.noiseShiftWidth = noiseShiftWidth[model];
  psg.noiseBitMask = noiseBitMask[model];
}

void psg_reset(void) {
  for (int i = 0; i < 8; i++) psg.regs[i] = 0;
  for (int i = 0; i < 3; i++) {
    psg.freqInc[i] = psg.zeroFreqInc;
    psg.freqCounter[i] = 0;
    psg.polarity[i] = -1;
  }
  for (int i = 0; i < 4; i++) {
    psg.chanDelta[i][0] = psg.chanDelta[i][1] = 0;
    psg.chanOut[i][0] = psg.chanOut[i][1] = 0;
  }
  psg.freqCounter[3] = 0;
  psg.polarity[3] = -1;
  psg.freqInc[3] = 16 * PSG_MCYCLES_RATIO;
  psg.latch = 3;
  psg.noiseShiftValue = 1 << psg.noiseShiftWidth;
  psg.clocks = 0;
}

// Carries a channel's counter past the given time by whole half-periods,
// flipping its polarity once for each, with no output.
static inline void psg_skip(int ch, u32 end) {
  u32 inc = (u32)psg.freqInc[ch];
  u32 cnt = (u32)psg.freqCounter[ch];
  if (inc && cnt < end) {
    u32 periods = (end - cnt + inc - 1) / inc;
    psg.freqCounter[ch] = (s32)(cnt + periods * inc);
    if (periods & 1) psg.polarity[ch] = -psg.polarity[ch];
  }
}

// The noise generator's shift register one step on.
static inline s32 psg_noise_shift(s32 s) {
  const s32 fb = (psg.regs[6] & 4) ? noiseFeedback[s & psg.noiseBitMask] : (s & 1);
  return (s >> 1) | (fb << psg.noiseShiftWidth);
}

// A muted noise channel carried past the given time: its steps are all
// zero, so only the counter, the polarity and the shift register (one step
// for each half-period that turns the polarity positive) move.
static void psg_noise_skip(u32 end) {
  const u32 inc = (u32)psg.freqInc[3], cnt = (u32)psg.freqCounter[3];
  if (cnt >= end) return;
  const u32 flips = (end - cnt + inc - 1) / inc;
  psg.freqCounter[3] = (s32)(cnt + flips * inc);
  u32 shifts = psg.polarity[3] < 0 ? (flips + 1) / 2 : flips / 2;
  if (flips & 1) psg.polarity[3] = -psg.polarity[3];
  s32 v = psg.noiseShiftValue;
  for (; shifts; shifts--) v = psg_noise_shift(v);
  psg.noiseShiftValue = v;
}

static void psg_update(u32 end) {
  blip_buffer *b = snd.buffers[SND_BUF_FM_PSG];
  delta_fn add = psg_delta_fn();
  for (int ch = 0; ch < 4; ch++) {
    if (psg.chanDelta[ch][0] | psg.chanDelta[ch][1]) {
      add(b, psg.clocks, psg.chanDelta[ch][0], psg.chanDelta[ch][1]);
      psg.chanDelta[ch][0] = psg.chanDelta[ch][1] = 0;
    }
    if (psg.freqInc[ch] <= 0) continue; // not set up yet
    if (ch < 3) {
      // a muted tone only moves its counter: its steps are all zero
      if (!(psg.chanOut[ch][0] | psg.chanOut[ch][1])) {
        psg_skip(ch, end);
        continue;
      }
      while ((u32)psg.freqCounter[ch] < end) {
        psg.polarity[ch] = -psg.polarity[ch];
        add(b, (u32)psg.freqCounter[ch], psg.polarity[ch] * psg.chanOut[ch][0], psg.polarity[ch] * psg.chanOut[ch][1]);
        psg.freqCounter[ch] += psg.freqInc[ch];
      }
    } else if (!(psg.chanOut[3][0] | psg.chanOut[3][1]) && !speed.plain) {
      psg_noise_skip(end);
    } else {
      while ((u32)psg.freqCounter[3] < end) {
        psg.polarity[3] = -psg.polarity[3];
        if (psg.polarity[3] > 0) {
          const s32 old = psg.noiseShiftValue & 1;
          const s32 s = psg_noise_shift(psg.noiseShiftValue);
          psg.noiseShiftValue = s;
          s32 d = (s & 1) - old;
          if (d) add(b, (u32)psg.freqCounter[3], d * psg.chanOut[3][0], d * psg.chanOut[3][1]);
        }
        psg.freqCounter[3] += psg.freqInc[3];
      }
    }
  }
}

// Moves the time base to the first step boundary at or after the given time.
// Without an output buffer nothing is produced; the channel counters are
// then carried along by whole half-periods so that output resumes at once.
static void psg_catch_up(u32 clocks) {
  if (psg.clocks >= clocks) return;
  if (snd.buffers[SND_BUF_FM_PSG]) {
    psg_update(clocks);
  } else {
    for (int ch = 0; ch < 4; ch++) psg_skip(ch, clocks);
  }
  psg.clocks += ((clocks - psg.clocks + PSG_MCYCLES_RATIO - 1) / PSG_MCYCLES_RATIO) * PSG_MCYCLES_RATIO;
}

static void psg_set_volume(int c, int data, int high) {
  s32 level = chanVolume[data & 0x0F];
  s32 l = level * psg.chanAmp[c][0] / 100;
  s32 r = level * psg.chanAmp[c][1] / 100;
  if (high) {
    psg.chanDelta[c][0] += l - psg.chanOut[c][0];
    psg.chanDelta[c][1] += r - psg.chanOut[c][1];
  }
  psg.chanOut[c][0] = l;
  psg.chanOut[c][1] = r;
  psg.regs[2 * c + 1] = level;
}

void psg_write(unsigned int clocks, unsigned int data) {
  psg_catch_up(clocks);
  if (data & 0x80) psg.latch = (data >> 4) & 7;
  int r = psg.latch;
  switch (r) {
    case 0:
    case 2:
    case 4: {
      s32 n =
          (data & 0x80) ? ((psg.regs[r] & 0x3F0) | (data & 0x0F)) : (s32)(((data & 0x3F) << 4) | (psg.regs[r] & 0x0F));
      int c = r >> 1;
      psg.freqInc[c] = n ? n * PSG_MCYCLES_RATIO : psg.zeroFreqInc;
      if (r == 4 && (psg.regs[6] & 3) == 3) psg.freqInc[3] = psg.freqInc[2];
      psg.regs[r] = n;
      break;
    }
    case 1:
    case 3:
    case 5: psg_set_volume(r >> 1, data, psg.polarity[r >> 1] > 0); break;
    case 7: psg_set_volume(3, data, psg.noiseShiftValue & 1); break;
    case 6: {
      int rate = data & 3;
      if (rate == 3) {
        psg.freqInc[3] = psg.freqInc[2];
        psg.freqCounter[3] = psg.freqCounter[2];
      } else {
        psg.freqInc[3] = (16 << rate) * PSG_MCYCLES_RATIO;
      }
      if (psg.noiseShiftValue & 1) {
        psg.chanDelta[3][0] -= psg.chanOut[3][0];
        psg.chanDelta[3][1] -= psg.chanOut[3][1];
      }
      psg.noiseShiftValue = 1 << psg.noiseShiftWidth;
      psg.regs[6] = data & 0xFF;
      break;
    }
  }
}

void psg_config(unsigned int clocks, unsigned int preamp, unsigned int panning) {
  psg_catch_up(clocks);
  for (int c = 0; c < 4; c++) {
    psg.chanAmp[c][0] = (panning >> (c + 4)) & 1 ? (s32)preamp : 0;
    psg.chanAmp[c][1] = (panning >> c) & 1 ? (s32)preamp : 0;
    s32 l = psg.regs[2 * c + 1] * psg.chanAmp[c][0] / 100;
    s32 r = psg.regs[2 * c + 1] * psg.chanAmp[c][1] / 100;
    int high = (c < 3) ? (psg.polarity[c] > 0) : (psg.noiseShiftValue & 1);
    if (high) {
      psg.chanDelta[c][0] += l - psg.chanOut[c][0];
      psg.chanDelta[c][1] += r - psg.chanOut[c][1];
    }
    psg.chanOut[c][0] = l;
    psg.chanOut[c][1] = r;
  }
}

void psg_end_frame(unsigned int clocks) {
  psg_catch_up(clocks);
  psg.clocks -= clocks;
  for (int c = 0; c < 4; c++) psg.freqCounter[c] -= clocks;
}

static void psg_output(s32 out[2]) {
  out[0] = out[1] = 0;
  for (int c = 0; c < 3; c++)
    if (psg.polarity[c] > 0) {
      out[0] += psg.chanOut[c][0];
      out[1] += psg.chanOut[c][1];
    }
  if (psg.noiseShiftValue & 1) {
    out[0] += psg.chanOut[3][0];
    out[1] += psg.chanOut[3][1];
  }
}

// Level steps written since the last catch-up, not yet in the buffer.
int psg_extra_save(u8 *p) {
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 2; j++, p += 4) put32(p, psg.chanDelta[i][j]);
  return 32;
}

void psg_extra_load(const u8 *p, int len) {
  if (len != 32) return;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 2; j++, p += 4) {
      s32 d = get32(p);
      psg.chanDelta[i][j] = (d < -2 * PSG_MAX_LEVEL || d > 2 * PSG_MAX_LEVEL) ? 0 : d;
    }
}

int psg_context_save(u8 *state) {
  u8 *p = state;
  put32(p, (s32)psg.clocks);
  p += 4;
  put32(p, psg.latch);
  p += 4;
  put32(p, psg.noiseShiftValue);
  p += 4;
  for (int i = 0; i < 8; i++, p += 4) put32(p, psg.regs[i]);
  for (int i = 0; i < 4; i++, p += 4) put32(p, psg.freqInc[i]);
  for (int i = 0; i < 4; i++, p += 4) put32(p, psg.freqCounter[i]);
  for (int i = 0; i < 4; i++, p += 4) put32(p, psg.polarity[i]);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 2; j++, p += 4) put32(p, psg.chanOut[i][j]);
  VANTREL_ASSERT(p - state == PSG_CONTEXT_SIZE);
  return PSG_CONTEXT_SIZE;
}

int psg_context_load(const u8 *state) {
  s32 before[2], after[2];
  psg_output(before);
  const u8 *p = state;
  psg.clocks = (u32)get32(p);
  p += 4;
  psg.latch = get32(p);
  p += 4;
  psg.noiseShiftValue = get32(p);
  p += 4;
  for (int i = 0; i < 8; i++, p += 4) psg.regs[i] = get32(p);
  for (int i = 0; i < 4; i++, p += 4) psg.freqInc[i] = get32(p);
  for (int i = 0; i < 4; i++, p += 4) psg.freqCounter[i] = get32(p);
  for (int i = 0; i < 4; i++, p += 4) psg.polarity[i] = get32(p);
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 2; j++, p += 4) psg.chanOut[i][j] = get32(p);
  VANTREL_ASSERT(p - state == PSG_CONTEXT_SIZE);

  // A state image is not trusted: keep every field within what the chip can
  // hold, so that the latch indexes the registers and no counter loop stalls.
  psg.latch &= 7;
  psg.noiseShiftValue &= (2 << psg.noiseShiftWidth) - 1;
  if (!psg.noiseShiftValue) psg.noiseShiftValue = 1 << psg.noiseShiftWidth;
  for (int i = 0; i < 8; i++) psg.regs[i] &= (i == 6) ? 0xFF : (i & 1) ? 0xFFFF : 0x3FF;
  if (psg.clocks > PSG_MAX_FRAME) psg.clocks = 0;
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 2; j++)
      if (psg.chanOut[i][j] < 0 || psg.chanOut[i][j] > PSG_MAX_LEVEL) psg.chanOut[i][j] = 0;
  for (int i = 0; i < 4; i++) {
    if (psg.freqInc[i] <= 0 || psg.freqInc[i] > PSG_MAX_HALF_PERIOD) psg.freqInc[i] = psg.zeroFreqInc;
    psg.polarity[i] = psg.polarity[i] > 0 ? 1 : -1;
    s32 ahead = psg.freqCounter[i] - (s32)psg.clocks;
    if (ahead < -PSG_MAX_HALF_PERIOD || ahead > PSG_MAX_HALF_PERIOD) psg.freqCounter[i] = (s32)psg.clocks;
  }

  psg_output(after);
  if (snd.buffers[SND_BUF_FM_PSG])
    psg_delta_fn()(snd.buffers[SND_BUF_FM_PSG], psg.clocks, after[0] - before[0], after[1] - before[1]);
  return PSG_CONTEXT_SIZE;
}

// SN76489-style programmable sound generator (discrete and integrated).
#pragma once
#include "core/shared.h"

struct psg_state {
  u32 clocks;
  s32 latch;
  s32 zeroFreqInc;
  s32 noiseShiftValue;
  s32 noiseShiftWidth;
  s32 noiseBitMask;
  s32 regs[8];
  s32 freqInc[4];
  s32 freqCounter[4];
  s32 polarity[4];
  s32 chanDelta[4][2];
  s32 chanOut[4][2];
  s32 chanAmp[4][2];
};

extern psg_state psg;

enum { PSG_DISCRETE = 0, PSG_INTEGRATED = 1, PSG_PAN_ALL = 0xFF };
// Less than the struct's 200 bytes (50 words of 4), so the block cannot be a plain copy of psg.
#define PSG_CONTEXT_SIZE 124

void psg_init(int model);
void psg_reset(void);
void psg_write(unsigned int clocks, unsigned int data);
void psg_config(unsigned int clocks, unsigned int preamp, unsigned int panning);
void psg_end_frame(unsigned int clocks);
// Pending level steps, for the save image's extension.
int psg_extra_save(u8 *p);
// len runs from 0 to 32: sound_extra_load passes on whatever a short record holds.
void psg_extra_load(const u8 *p, int len);
int psg_context_save(u8 *state);
// Returns the bytes read: sound_context_load takes the FM time base from right after them.
int psg_context_load(const u8 *state);

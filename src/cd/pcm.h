// Mega CD PCM sound chip: eight sample voices over 64 KB of wave RAM.
#pragma once
#include "core/shared.h"

struct pcm_channel {
  u32 address; // position, 16.11 fixed point
  u32 start;   // start position, same format
  u16 loop_start;
  u16 step; // increment per sample, 5.11 fixed point
  u8 envelope;
  u8 pan; // low nibble left, high nibble right
};

struct pcm_chip {
  pcm_channel channels[8];
  s16 last_out[2];
  u8 *bank;      // selected 4 KB window of wave_ram
  u8 enabled;    // 0x80 while the chip sounds
  u8 channel_on; // bit j: channel j runs
  u8 selected;   // channel that registers 0-6 address
  u8 wave_ram[0x10000];
  u32 cycle_count; // CD clock time up to which samples exist (multiple of 1536)
};

enum { PCM_CONTEXT_SIZE = 65672 };

void pcm_init(double clock, int rate);
void pcm_reset(void);
void pcm_update(int samples);
void pcm_run(int samples);
void pcm_write(u32 address, u8 data);
u8 pcm_read(u32 address);
void pcm_ram_dma_w(u32 words);
int pcm_context_save(u8 *state);
int pcm_context_load(u8 *state);

// Sound: output stage, FM engine selection and chip catch-up.
#pragma once
#include "core/shared.h"

struct blip_buffer;

struct sound_output {
  int sample_rate;
  double frame_rate;
  blip_buffer *blips[3];
};

extern sound_output snd;

int audio_init(int samplerate, double framerate);
void audio_set_rate(int samplerate, double framerate);
void audio_reset(void);
void audio_shutdown(void);
int audio_update(s16 *buffer);

void sound_init(void);
void sound_reset(void);
int sound_context_save(u8 *state);
int sound_context_load(u8 *state);
void sound_update_fm_function_pointers(void);
void save_sound_buffer(void);
void restore_sound_buffer(void);

extern void (*fm_reset)(unsigned int cycles);
extern void (*fm_write)(unsigned int cycles, unsigned int address, unsigned int data);
extern unsigned int (*fm_read)(unsigned int cycles, unsigned int address);

void psg_write(unsigned int clocks, unsigned int data);
void psg_config(unsigned int clocks, unsigned int preamp, unsigned int panning);

unsigned int YM2413Read(void);
void YM2612Config(u8 type);
void OPN2_SetChipType(u32 type);

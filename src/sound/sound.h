// Sound: output stage, FM engine selection and chip catch-up.
#pragma once
#include "core/shared.h"
#include "sound/blip_buf.h"
#include "sound/psg.h"
#include "sound/ym2612.h"

// snd_buffer_index
enum { SND_BUF_FM_PSG = 0, SND_BUF_PCM = 1, SND_BUF_CDDA = 2 };

// fm_cycle_exact_mode (also the chip type of the clocked engine)
enum { FM_CYCLE_EXACT_OFF = 0, FM_CYCLE_EXACT_YM2612 = 1, FM_CYCLE_EXACT_YM3438 = 2 };

struct sound_output {
  s32 output_rate;
  double frames_per_second;
  s32 ready;
  blip_buffer *buffers[3];
  blip_buffer_state *snapshots[3];
  s32 fm_last_saved[2];
  s16 cdda_last_saved[2];
};

extern sound_output snd;

int audio_init(int samplerate, double framerate);
void audio_set_rate(int samplerate, double framerate);
void audio_reset(void);
void audio_shutdown(void);
void audio_set_equalizer(void);
int audio_update(s16 *buffer);

void sound_init(void);
void sound_reset(void);
int sound_update(unsigned int cycles);
int sound_context_save(u8 *state);
int sound_context_load(u8 *state);
void sound_update_fm_function_pointers(void);
// FM chip timing the block has no room for (busy flag end), for the save
// image's extension.
int sound_extra_save(u8 *p);
void sound_extra_load(const u8 *p, int len);
// The mixer's buffered tail (time fraction, integrators, the steps already
// added for the next samples, last FM and CD levels), so that sound after
// a load goes on as it would have.
int sound_output_save(u8 *p);
void sound_output_load(const u8 *p, int len);
void save_sound_buffer(void);
void restore_sound_buffer(void);

extern void (*YM_Update)(s32 *buffer, int length);
extern void (*fm_reset)(unsigned int cycles);
extern void (*fm_write)(unsigned int cycles, unsigned int address, unsigned int data);
extern unsigned int (*fm_read)(unsigned int cycles, unsigned int address);

// For the Mega Drive's FM engines: the byte a read of the chip at `cycles`
// gives, and in *until the first time after it at which a read may give
// another (UINT32_MAX: none before a write or a reset). A read in between
// leaves the chip as any later one in between does. False when the engine
// cannot tell.
bool fm_read_stable(unsigned int cycles, unsigned int address, u8 *value, u32 *until);

unsigned int YM2413Read(void);
void YM2612Config(u8 type);
void OPN2_SetChipType(u32 type);

// Sizes of the sound block for each engine path.
#define SOUND_CONTEXT_SIZE_CLOCKED 1493
#define SOUND_CONTEXT_SIZE_TABLE 3513
#define SOUND_CONTEXT_SIZE_8BIT 6112

// Mega CD hardware: gate array, drive, data controller, graphics, PCM.
#pragma once
#include "core/shared.h"

void scd_init(void);
void scd_reset(int hard);
void scd_update(unsigned int cycles);
void scd_end_frame(unsigned int cycles);
int scd_context_save(u8 *state);
int scd_context_load(u8 *state);
int cdd_load(const char *filename, char *header);
void cdd_unload(void);
extern int cd_disc_loaded;
// Audio of the CD hardware, driven by the audio output stage.
void pcm_init(double clock, int rate);
void pcm_update(int samples);
void cdd_init(int rate);
void cdd_read_audio(unsigned int samples);
s16 *cdd_last_audio(void);  // the drive's last left/right audio level (cd_drive.last_audio)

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
u8 cd_cart_area_bank(void); // cd_cart_slot.cd_area_bank: first 64 KB bank of the CD area


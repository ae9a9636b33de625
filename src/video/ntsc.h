// NTSC composite filters for the 8-bit and 16-bit pictures.
#pragma once
#include "core/shared.h"

#define SMS_NTSC_TABLE_BYTES 688128
#define MD_NTSC_TABLE_BYTES 65536

enum { NTSC_PRESET_MONOCHROME = 0, NTSC_PRESET_COMPOSITE = 1, NTSC_PRESET_SVIDEO = 2, NTSC_PRESET_RGB = 3 };

void sms_ntsc_init(void *table, int preset);
void md_ntsc_init(void *table, int preset);

// Line blits: filter width line-buffer bytes through palette into frame row.
void sms_ntsc_blit(const void *table, const u16 *palette, const u8 *input, int width, int row);
void md_ntsc_blit(const void *table, const u16 *palette, const u8 *input, int width, int row);

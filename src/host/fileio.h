// Whole-file loading, CRC-32, system/save paths and backup-RAM files.
#pragma once
#include "core/shared.h"

// Reads a file into buf up to maxsize bytes; refuses files over 10 MB.
// Returns the bytes read, or 0. When extension is not null, the file's
// extension (up to 3 chars) is stored there.
int load_archive(const char *filename, unsigned char *buffer, int maxsize, char *extension);

u32 crc32(u32 crc, const u8 *buf, u32 len);

// System-directory paths, built at load.
extern char MD_BIOS[256];
extern char GG_BIOS[256];
extern char MS_BIOS_EU[256];
extern char MS_BIOS_JP[256];
extern char MS_BIOS_US[256];
extern char CD_BIOS_EU[256];
extern char CD_BIOS_US[256];
extern char CD_BIOS_JP[256];
extern char SK_ROM[256];
extern char SK_UPMEM[256];
extern char GG_ROM[256];
extern char AR_ROM[256];
extern char CART_BRAM[256];
extern char CD_BRAM_EU[256];
extern char CD_BRAM_US[256];
extern char CD_BRAM_JP[256];

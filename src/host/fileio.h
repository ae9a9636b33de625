// Whole-file loading, CRC-32, system/save paths and backup-RAM files.
#pragma once
#include "core/shared.h"
#include "host/host_services.h"

// Reads a file into buf up to maxsize bytes; refuses files over 10 MB.
// Returns the bytes read, or 0. When extension is not null, the file's
// extension (up to 3 chars) is stored there.
int load_archive(const char *filename, unsigned char *buffer, int maxsize, char *extension);
#define MAX_ARCHIVE_SIZE 0xA00000
// The last three characters of filename (fewer when it is shorter) into
// extension, NUL-filled to 4 bytes.
void file_extension(const char *filename, char *extension);
// load_archive without a word in the log, whatever happens.
int load_archive_quiet(const char *filename, unsigned char *buffer, int maxsize);

u32 crc32(u32 crc, const u8 *buf, u32 len);

// System-directory paths, built at load.
extern char MD_BIOS[HOST_PATH_BYTES];
extern char GG_BIOS[HOST_PATH_BYTES];
extern char MS_BIOS_EU[HOST_PATH_BYTES];
extern char MS_BIOS_JP[HOST_PATH_BYTES];
extern char MS_BIOS_US[HOST_PATH_BYTES];
extern char CD_BIOS_EU[HOST_PATH_BYTES];
extern char CD_BIOS_US[HOST_PATH_BYTES];
extern char CD_BIOS_JP[HOST_PATH_BYTES];
extern char SK_ROM[HOST_PATH_BYTES];
extern char SK_UPMEM[HOST_PATH_BYTES];
extern char GG_ROM[HOST_PATH_BYTES];
extern char AR_ROM[HOST_PATH_BYTES];
extern char CART_BRAM[HOST_PATH_BYTES];
extern char CD_BRAM_EU[HOST_PATH_BYTES];
extern char CD_BRAM_US[HOST_PATH_BYTES];
extern char CD_BRAM_JP[HOST_PATH_BYTES];

// Builds "<dir>/<name>" into a path buffer of HOST_PATH_BYTES. A result that does not
// fit is refused: the buffer is left empty, an error is logged and false
// returned.
bool build_path(char *out, const char *dir, const char *name);

// Builds the system-directory paths from dir and CART_BRAM from save_dir.
void build_system_paths(const char *dir);
// Builds CD_BRAM_EU/US/JP: the per-region files, or with per_game the
// content's base name with ".brm" (left empty when there is no base name).
void build_bram_paths(int per_game);

// Mega CD backup RAM (internal 8 KB image and the RAM cartridge).
#define BRM_FOOTER_SIZE 64
#define BRM_INTERNAL_SIZE 0x2000
extern const u8 brm_format[BRM_FOOTER_SIZE]; // footer template, counts 0
extern u32 brm_crc[2];                       // [0] internal, [1] cartridge

bool brm_is_formatted(const u8 *image, u32 size);
// Zeroes the image and writes the footer with (size / 64) - 3 free blocks.
void brm_format_image(u8 *image, u32 size);
// Reads up to size bytes of path into image (zeros after a short file);
// returns the file's length, or -1 when it does not open. crc receives the
// image's CRC when it opened.
s32 brm_read_file(const char *path, u8 *image, u32 size, u32 *crc);
// Writes the image back when its CRC differs from *crc and it is formatted.
// The data goes to a temporary file that replaces path only once every
// byte is written. Returns 1 written, 0 nothing to write, -1 failed (the old
// file and *crc are kept, an error is logged).
int brm_write_file(const char *path, const u8 *image, u32 size, u32 *crc);
// Load and write-back of the Mega CD's images, by region_code. A damaged or
// wrong-sized file is renamed NAME.bak (never over an existing file) before
// its image is formatted anew.
void brm_load_all(void);
void brm_save_all(void);

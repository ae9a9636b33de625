// Whole-file reader, system/save-directory paths and the Mega CD's
// backup-RAM files.
#include <cstdio>
#include <cstring>
#include <streams/file_stream.h>
#include "host/fileio.h"
#include "host/libretro_host.h"
#include "core/system.h"
#include "cd/scd.h"
#include "cart/md_cart.h"

char MD_BIOS[HOST_PATH_BYTES];
char GG_BIOS[HOST_PATH_BYTES];
char MS_BIOS_EU[HOST_PATH_BYTES];
char MS_BIOS_JP[HOST_PATH_BYTES];
char MS_BIOS_US[HOST_PATH_BYTES];
char CD_BIOS_EU[HOST_PATH_BYTES];
char CD_BIOS_US[HOST_PATH_BYTES];
char CD_BIOS_JP[HOST_PATH_BYTES];
char SK_ROM[HOST_PATH_BYTES];
char SK_UPMEM[HOST_PATH_BYTES];
char GG_ROM[HOST_PATH_BYTES];
char AR_ROM[HOST_PATH_BYTES];
char CART_BRAM[HOST_PATH_BYTES];
char CD_BRAM_EU[HOST_PATH_BYTES];
char CD_BRAM_US[HOST_PATH_BYTES];
char CD_BRAM_JP[HOST_PATH_BYTES];

#define PATH_SIZE HOST_PATH_BYTES
#define CHUNK_SIZE 0x10000

void file_extension(const char *filename, char *extension) {
  size_t len = strlen(filename);
  const char *tail = len >= 3 ? filename + len - 3 : filename;
  memset(extension, 0, 4);
  memcpy(extension, tail, strlen(tail));
}

static int read_whole(const char *filename, unsigned char *buffer, int maxsize, char *extension, bool quiet) {
  if (!filename || !*filename || !buffer || maxsize <= 0) {
    if (!quiet) host_log(LOG_ERROR, "Unable to open file.\n");
    return 0;
  }
  RFILE *fd = filestream_open(filename, RETRO_VFS_FILE_ACCESS_READ, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  if (!fd) {
    if (quiet) return 0;
    // a missing 8-bit BIOS is normal
    if (!strcmp(filename, MS_BIOS_US) || !strcmp(filename, MS_BIOS_EU) || !strcmp(filename, MS_BIOS_JP) ||
        !strcmp(filename, GG_BIOS))
      return 0;
    if (!strcmp(filename, CD_BIOS_US) || !strcmp(filename, CD_BIOS_EU) || !strcmp(filename, CD_BIOS_JP))
      host_log(LOG_ERROR, "Unable to open CD BIOS: %s.\n", filename);
    else
      host_log(LOG_ERROR, "Unable to open file.\n");
    return 0;
  }

  int64_t filesize = -1;
  if (filestream_seek(fd, 0, RETRO_VFS_SEEK_POSITION_END) >= 0) filesize = filestream_tell(fd);
  if (filesize > MAX_ARCHIVE_SIZE) {
    filestream_close(fd);
    if (!quiet) host_log(LOG_ERROR, "File is too large.\n");
    return 0;
  }
  if (filesize <= 0) {
    filestream_close(fd);
    if (!quiet) host_log(LOG_ERROR, "Unable to read file.\n");
    return 0;
  }

  int size = filesize < maxsize ? (int)filesize : maxsize;
  if (!quiet) host_log(LOG_INFO, "INFORMATION - Loading %d bytes ...\n", size);

  if (extension) file_extension(filename, extension);

  int done = 0;
  if (filestream_seek(fd, 0, RETRO_VFS_SEEK_POSITION_START) == 0) {
    while (done < size) {
      int piece = size - done < CHUNK_SIZE ? size - done : CHUNK_SIZE;
      int64_t got = filestream_read(fd, buffer + done, piece);
      if (got != piece) break;
      done += piece;
    }
  }
  filestream_close(fd);
  if (done != size) {
    if (!quiet) host_log(LOG_ERROR, "Unable to read file.\n");
    return 0;
  }
  return size;
}

int load_archive(const char *filename, unsigned char *buffer, int maxsize, char *extension) {
  return read_whole(filename, buffer, maxsize, extension, false);
}

int load_archive_quiet(const char *filename, unsigned char *buffer, int maxsize) {
  return read_whole(filename, buffer, maxsize, nullptr, true);
}

bool build_path(char *out, const char *dir, const char *name) {
  if (!dir || !*dir) dir = "."; // no folder: the current one
  size_t len = strlen(dir);
  const char *sep = dir[len - 1] == '/' || dir[len - 1] == '\\' ? "" : "/";
  int n = snprintf(out, PATH_SIZE, "%s%s%s", dir, sep, name);
  if (n < 0 || n >= PATH_SIZE) {
    out[0] = 0;
    host_log(LOG_ERROR, "Path too long, file ignored: %s%s%s\n", dir, sep, name);
    return false;
  }
  return true;
}

void build_system_paths(const char *dir) {
  build_path(GG_ROM, dir, "ggenie.bin");
  build_path(AR_ROM, dir, "areplay.bin");
  build_path(SK_ROM, dir, "sk.bin");
  build_path(SK_UPMEM, dir, "sk2chip.bin");
  build_path(MD_BIOS, dir, "bios_MD.bin");
  build_path(GG_BIOS, dir, "bios.gg");
  build_path(MS_BIOS_EU, dir, "bios_E.sms");
  build_path(MS_BIOS_US, dir, "bios_U.sms");
  build_path(MS_BIOS_JP, dir, "bios_J.sms");
  build_path(CD_BIOS_EU, dir, "bios_CD_E.bin");
  build_path(CD_BIOS_US, dir, "bios_CD_U.bin");
  build_path(CD_BIOS_JP, dir, "bios_CD_J.bin");
  build_path(CART_BRAM, save_dir ? save_dir : "", "cart.brm");
}

void build_bram_paths(int per_game) {
  const char *dir = save_dir ? save_dir : "";
  if (!per_game) {
    build_path(CD_BRAM_EU, dir, "scd_E.brm");
    build_path(CD_BRAM_US, dir, "scd_U.brm");
    build_path(CD_BRAM_JP, dir, "scd_J.brm");
    return;
  }
  // without a base name there is no per-game file to use
  CD_BRAM_EU[0] = CD_BRAM_US[0] = CD_BRAM_JP[0] = 0;
  if (!g_rom_name[0]) return;
  char name[PATH_SIZE];
  int n = snprintf(name, sizeof(name), "%s.brm", g_rom_name);
  if (n < 0 || n >= (int)sizeof(name)) {
    host_log(LOG_ERROR, "Path too long, file ignored: %s.brm\n", g_rom_name);
    return;
  }
  if (build_path(CD_BRAM_EU, dir, name)) {
    strcpy(CD_BRAM_US, CD_BRAM_EU);
    strcpy(CD_BRAM_JP, CD_BRAM_EU);
  }
}

// Footer of a formatted backup RAM; bytes 16-23 receive the free-block count.
// clang-format off
const u8 brm_format[BRM_FOOTER_SIZE] = {
  0x5f, 0x5f, 0x5f, 0x5f, 0x5f, 0x5f, 0x5f, 0x5f, 0x5f, 0x5f, 0x5f, 0x00, 0x00, 0x00, 0x00, 0x40,
  0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
  'S', 'E', 'G', 'A', '_', 'C', 'D', '_', 'R', 'O', 'M', 0x00, 0x01, 0x00, 0x00, 0x00,
  'R', 'A', 'M', '_', 'C', 'A', 'R', 'T', 'R', 'I', 'D', 'G', 'E', '_', '_', '_'
};
// clang-format on

u32 brm_crc[2];

bool brm_is_formatted(const u8 *image, u32 size) {
  if (size < BRM_FOOTER_SIZE) return false;
  return !memcmp(image + size - 32, brm_format + 32, 32);
}

void brm_format_image(u8 *image, u32 size) {
  if (size < BRM_FOOTER_SIZE) return;
  u8 *footer = image + size - BRM_FOOTER_SIZE;
  memset(image, 0, size - BRM_FOOTER_SIZE);
  memcpy(footer, brm_format, BRM_FOOTER_SIZE);
  u32 free_blocks = size / 64 - 3;
  for (int i = 0; i < 4; i++) {
    footer[16 + 2 * i] = (u8)(free_blocks >> 8);
    footer[17 + 2 * i] = (u8)free_blocks;
  }
}

s32 brm_read_file(const char *path, u8 *image, u32 size, u32 *crc) {
  if (!path || !*path) return -1;
  RFILE *fd = filestream_open(path, RETRO_VFS_FILE_ACCESS_READ, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  if (!fd) return -1;
  int64_t length = filestream_get_size(fd);
  u32 done = 0;
  while (done < size) {
    u32 piece = size - done < CHUNK_SIZE ? size - done : CHUNK_SIZE;
    int64_t got = filestream_read(fd, image + done, piece);
    if (got <= 0) break;
    done += (u32)got;
    if ((u32)got < piece) break;
  }
  filestream_close(fd);
  if (done < size) {
    host_log(LOG_ERROR, "Backup RAM file is short (%u of %u bytes): %s\n", done, size, path);
    memset(image + done, 0, size - done); // nothing of an earlier image stays
  }
  *crc = crc32(0, image, size);
  if (length < done) length = done;
  return length > INT32_MAX ? INT32_MAX : (s32)length;
}

// Backup-RAM files that must not be written over: their damaged contents
// could not be kept aside. [0] internal, [1] cartridge.
static bool brm_keep_file[2];

// Keeps a damaged or wrong-sized backup-RAM file as NAME.bak (or NAME.1.bak
// to NAME.9.bak when that exists; an existing file is never replaced) before
// a fresh image takes its place. False when no name was free or the rename
// failed: the file then stays as it is and is not written over.
static bool brm_keep_damaged(const char *path, s32 length, u32 size) {
  char bak[PATH_SIZE + 8];
  for (int i = 0; i < 10; i++) {
    int n = i ? snprintf(bak, sizeof(bak), "%s.%d.bak", path, i) : snprintf(bak, sizeof(bak), "%s.bak", path);
    if (n < 0 || n >= PATH_SIZE) break;
    RFILE *old = filestream_open(bak, RETRO_VFS_FILE_ACCESS_READ, RETRO_VFS_FILE_ACCESS_HINT_NONE);
    if (old) {
      filestream_close(old);
      continue;
    }
    if (filestream_rename(path, bak) != 0) break;
    host_log(LOG_ERROR,
             "Backup RAM file %s is damaged (%d bytes, %u expected); kept as %s, a formatted one replaces it.\n", path,
             (int)length, size, bak);
    return true;
  }
  host_log(LOG_ERROR, "Backup RAM file %s is damaged and cannot be kept aside; it will not be written over.\n", path);
  return false;
}

// Reads one image; a file that is there but damaged or of the wrong size is
// kept aside and the image formatted anew.
static void brm_load_image(int which, const char *path, u8 *image, u32 size) {
  brm_keep_file[which] = false;
  s32 length = brm_read_file(path, image, size, &brm_crc[which]);
  bool formatted = length >= 0 && brm_is_formatted(image, size);
  bool kept_aside = false;
  if (length >= 0 && (!formatted || (u32)length != size)) {
    kept_aside = brm_keep_damaged(path, length, size);
    brm_keep_file[which] = !kept_aside;
  }
  // a freshly formatted image is always written back: the CRC of an
  // earlier content's image must not stand for it
  if (!formatted) {
    brm_format_image(image, size);
    brm_crc[which] = 0;
  }
  // the file is gone: the image in use is written at unload, changed or not
  if (kept_aside) brm_crc[which] = ~crc32(0, image, size);
}

int brm_write_file(const char *path, const u8 *image, u32 size, u32 *crc) {
  u32 new_crc = crc32(0, image, size);
  if (new_crc == *crc || !brm_is_formatted(image, size)) return 0;
  if (!path || !*path) {
    host_log(LOG_ERROR, "No backup RAM file to write.\n");
    return -1;
  }
  char temp[PATH_SIZE + 8];
  int n = snprintf(temp, sizeof(temp), "%s.tmp", path);
  if (n < 0 || n >= (int)sizeof(temp)) {
    host_log(LOG_ERROR, "Path too long, backup RAM not written: %s\n", path);
    return -1;
  }
  RFILE *fd = filestream_open(temp, RETRO_VFS_FILE_ACCESS_WRITE, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  if (!fd) {
    host_log(LOG_ERROR, "Unable to write backup RAM: %s\n", path);
    return -1;
  }
  u32 done = 0;
  while (done < size) {
    u32 piece = size - done < CHUNK_SIZE ? size - done : CHUNK_SIZE;
    if (filestream_write(fd, image + done, piece) != piece) break;
    done += piece;
  }
  bool ok = done == size && filestream_flush(fd) == 0;
  ok = filestream_close(fd) == 0 && ok;
  if (!ok || filestream_rename(temp, path) != 0) {
    filestream_delete(temp);
    host_log(LOG_ERROR, "Unable to write backup RAM: %s\n", path);
    return -1;
  }
  *crc = new_crc;
  return 1;
}

// The internal backup-RAM file of the console's region; null for the
// Japanese 50 Hz code, which no Mega CD has.
static const char *brm_region_path(void) {
  switch (region_code) {
    case REGION_CODE_EU: return CD_BRAM_EU;
    case REGION_CODE_US: return CD_BRAM_US;
    case REGION_CODE_JP_NTSC: return CD_BRAM_JP;
    default: return nullptr;
  }
}

void brm_load_all(void) {
  const char *path = brm_region_path();
  if (!path) return;
  // no file: an unformatted image, formatted and written at unload
  brm_load_image(0, path, ext.cd_hw.backup_ram, BRM_INTERNAL_SIZE);
  const cd_cart_slot &slot = ext.cd_hw.cart_slot;
  if (slot.ram_cart_id && slot.ram_cart_mask < sizeof(slot.area))
    brm_load_image(1, CART_BRAM, ext.cd_hw.cart_slot.area, slot.ram_cart_mask + 1);
}

void brm_save_all(void) {
  const char *path = brm_region_path();
  if (!path) return;
  if (!brm_keep_file[0]) brm_write_file(path, ext.cd_hw.backup_ram, BRM_INTERNAL_SIZE, &brm_crc[0]);
  const cd_cart_slot &slot = ext.cd_hw.cart_slot;
  if (slot.ram_cart_id && slot.ram_cart_mask < sizeof(slot.area) && !brm_keep_file[1])
    brm_write_file(CART_BRAM, ext.cd_hw.cart_slot.area, slot.ram_cart_mask + 1, &brm_crc[1]);
}

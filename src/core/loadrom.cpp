// Content loading: disc or cartridge image, dump formats, header, console
// and region choice, BIOS images.
#include <cstdio>
#include <cstring>
#include <cctype>
#include "core/loadrom.h"
#include "core/system.h"
#include "host/config.h"
#include "host/fileio.h"
#include "host/zip_entry.h"
#include "host/host_services.h"
#include "input/input.h"
#include "cart/md_cart.h"
#include "cart/sms_cart.h"
#include "cd/scd.h"

rom_header_info rominfo;
u8 romtype;
u8 rom_region;
s32 old_system[2] = {-1, -1};

// clang-format off
static const peripheral_entry peripheralinfo[15] = {
  { "J", "3B Joypad" }, { "6", "6B Joypad" }, { "K", "Keyboard" }, { "P", "Printer" },
  { "B", "Control Ball" }, { "F", "Floppy Drive" }, { "L", "Activator" }, { "4", "Team Player" },
  { "0", "MS Joypad" }, { "R", "RS232C Serial" }, { "T", "Tablet" }, { "V", "Paddle" },
  { "C", "CD-ROM" }, { "M", "Mega Mouse" }, { "G", "Menacer" },
};
// clang-format on

// clang-format off
static const company_entry companyinfo[64] = {
  { "ACLD", "Ballistic" }, { "RSI", "Razorsoft" }, { "SEGA", "SEGA" }, { "TREC", "Treco" },
  { "VRGN", "Virgin Games" }, { "WSTN", "Westone" }, { "10", "Takara" }, { "11", "Taito or Accolade" },
  { "12", "Capcom" }, { "13", "Data East" }, { "14", "Namco or Tengen" }, { "15", "Sunsoft" },
  { "16", "Bandai" }, { "17", "Dempa" }, { "18", "Technosoft" }, { "19", "Technosoft" },
  { "20", "Asmik" }, { "22", "Micronet" }, { "23", "Vic Tokai" }, { "24", "American Sammy" },
  { "29", "Kyugo" }, { "32", "Wolfteam" }, { "33", "Kaneko" }, { "35", "Toaplan" },
  { "36", "Tecmo" }, { "40", "Toaplan" }, { "42", "UFL Company Limited" }, { "43", "Human" },
  { "45", "Game Arts" }, { "47", "Sage's Creation" }, { "48", "Tengen" }, { "49", "Renovation or Telenet" },
  { "50", "Electronic Arts" }, { "56", "Razorsoft" }, { "58", "Mentrix" }, { "60", "Victor Musical Ind." },
  { "69", "Arena" }, { "70", "Virgin" }, { "73", "Soft Vision" }, { "74", "Palsoft" },
  { "76", "Koei" }, { "79", "U.S. Gold" }, { "81", "Acclaim/Flying Edge" }, { "83", "Gametek" },
  { "86", "Absolute" }, { "87", "Mindscape" }, { "93", "Sony" }, { "95", "Konami" },
  { "97", "Tradewest" }, { "100", "T*HQ Software" }, { "101", "Tecmagik" }, { "112", "Designer Software" },
  { "113", "Psygnosis" }, { "119", "Accolade" }, { "120", "Code Masters" }, { "125", "Interplay" },
  { "130", "Activision" }, { "132", "Shiny & Playmates" }, { "144", "Atlus" }, { "151", "Infogrames" },
  { "161", "Fox Interactive" }, { "177", "Ubisoft" }, { "239", "Disney Interactive" }, { "---", "Unknown" },
};
// clang-format on

// Light-gun titles: text in the overseas title, gun on port 2, aim offsets.
struct gun_title {
  const char *text;
  u8 port_kind;
  s32 x_offset;
  s32 y_offset;
};

static const gun_title gun_titles[] = {
    {"MENACER", PORT_MENACER, 82, 0},
    {"T2 ; THE ARCADE GAME", PORT_MENACER, 133, -8},
    {"BODY COUNT", PORT_MENACER, 68, -24},
    {"CORPSE KILLER", PORT_MENACER, 64, -8},
    {"CRIME PATROL", PORT_MENACER, 61, 0},
    {"MAD DOG II THE LOST GOLD", PORT_MENACER, 70, 18},
    {"MAD DOG MCCREE", PORT_MENACER, 49, 0},
    {"WHO SHOT JOHNNY ROCK?", PORT_MENACER, 60, 30},
    {"LETHAL ENFORCERS", PORT_JUSTIFIERS, 0, 0},
    {"SNATCHER", PORT_JUSTIFIERS, 0, 0},
};

static const u64 kLowBytes = 0x00FF00FF00FF00FFull;

// Sum of n big-endian words, modulo 0x10000: the first byte of each word
// counts 256 times. Eight bytes a step, in 16-bit lanes emptied before
// they can overflow.
static u16 word_sum(const u8 *p, u32 n) {
  u32 first = 0, second = 0, i = 0;
  while (n - i >= 4) {
    u32 steps = (n - i) / 4 < 256 ? (n - i) / 4 : 256;
    u64 a = 0, b = 0;
    for (u32 k = 0; k < steps; k++, i += 4) {
      u64 x;
      memcpy(&x, p + 2 * i, 8);
      a += x & kLowBytes;
      b += (x >> 8) & kLowBytes;
    }
    for (int l = 0; l < 4; l++) {
      first += (u32)(a >> (16 * l)) & 0xFFFF;
      second += (u32)(b >> (16 * l)) & 0xFFFF;
    }
  }
  for (; i < n; i++) {
    first += p[2 * i];
    second += p[2 * i + 1];
  }
  return (u16)((first << 8) + second);
}

// Clears what lies after an image of len bytes, up to what the header parser,
// the checksum and the byte swap may read, without reaching into the BIOS
// storage that shares the ROM area.
static void clear_after_image(u8 *rom, u32 len) {
  u32 limit = len <= 0x400000 ? 0x400000 : len <= 0x800000 ? 0x800000 : ROM_AREA_SIZE;
  u32 end = len + 2 > 0x8000 ? len + 2 : 0x8000;
  if (end > limit) end = limit;
  if (end > len) memset(rom + len, 0, end - len);
}

void deinterleave_block(u8 *src) {
  static u8 block[0x4000];
  memcpy(block, src, 0x4000);
  for (int i = 0; i < 0x2000; i++) {
    src[i * 2] = block[0x2000 + i];
    src[i * 2 + 1] = block[i];
  }
}

// Copies a 48-byte title, cutting every run of spaces to one.
static void copy_title(char *dst, const u8 *src) {
  int j = 0;
  dst[j++] = (char)src[0];
  for (int i = 1; i < 48; i++) {
    if (src[i] == ' ' && dst[j - 1] == ' ') continue;
    dst[j++] = (char)src[i];
  }
  dst[j] = 0;
}

void getrominfo(const char *rom_text) {
  const u8 *rom = (const u8 *)rom_text;
  memset(&rominfo, 0, sizeof(rominfo));

  if (system_hw & 0x80) {
    memcpy(rominfo.console_name, rom + 0x100, 16);
    memcpy(rominfo.company_date_text, rom + 0x110, 16);
    copy_title(rominfo.title_domestic, rom + 0x120);
    copy_title(rominfo.title_overseas, rom + 0x150);
    memcpy(rominfo.rom_kind, rom + 0x180, 2);
    memcpy(rominfo.serial_code, rom + 0x182, 12);
    rominfo.header_checksum = (u16)(rom[0x18E] << 8 | rom[0x18F]);

    u32 len = ext.md_cart.rom_size;
    if (len > ROM_AREA_SIZE) len = ROM_AREA_SIZE;
    if (len > 512) {
      rominfo.computed_checksum = word_sum(rom + 0x200, (len - 512 + 1) / 2);
    }
    rominfo.image_header_checksum = rominfo.header_checksum;
    rominfo.image_computed_checksum = rominfo.computed_checksum;
    memcpy(&rominfo.rom_start, rom + 0x1A0, 4);
    memcpy(&rominfo.rom_end, rom + 0x1A4, 4);
    memcpy(rominfo.region_text, rom + 0x1F0, 16);

    for (int i = 0x190; i < 0x19E; i++)
      for (int n = 0; n < 14; n++)
        if (rom[i] == (u8)peripheralinfo[n].letter[0]) rominfo.peripheral_mask |= 1 << n;
    return;
  }

  static const u32 header_pos[3] = {0x1FF0, 0x3FF0, 0x7FF0};
  int h = -1;
  for (int i = 0; i < 3; i++) {
    if (!memcmp(rom + header_pos[i], "TMR SEGA", 8)) {
      h = (int)header_pos[i];
      break;
    }
  }
  if (h < 0 || (u32)h >= ext.md_cart.rom_size) return;

  rominfo.header_checksum = (u16)(rom[h + 0x0A] | rom[h + 0x0B] << 8);
  rominfo.image_header_checksum = rominfo.header_checksum;
  snprintf(rominfo.serial_code, sizeof(rominfo.serial_code), "%02d%02x%02x-%d", rom[h + 0x0E] >> 4, rom[h + 0x0D],
           rom[h + 0x0C], rom[h + 0x0E] & 0x0F);

  int region = rom[h + 0x0F] >> 4;
  static const char *const region_names[8] = {nullptr,      nullptr,    nullptr,     "SMS Japan",
                                              "SMS Export", "GG Japan", "GG Export", "GG International"};
  if (region < 8 && region_names[region])
    strcpy(rominfo.region_text, region_names[region]);
  else
    snprintf(rominfo.region_text, sizeof(rominfo.region_text), "Unknown (%d)", region);

  static const u32 rom_ends[16] = {0x3FFFF, 0x7FFFF, 0xFFFFF, 0,      0,      0,      0,      0,
                                   0,       0,       0x1FFF,  0x3FFF, 0x7FFF, 0xBFFF, 0xFFFF, 0x1FFFF};
  rominfo.rom_start = 0;
  rominfo.rom_end = rom_ends[rom[h + 0x0F] & 0x0F];
}

static u8 region_from_header(void) {
  const char *t = rominfo.region_text;
  if (!strncmp(t, "eur", 3) || !strncmp(t, "EUR", 3) || !strncmp(t, "Eur", 3)) return REGION_CODE_EU;
  if (!strncmp(t, "jap", 3) || !strncmp(t, "JAP", 3)) return REGION_CODE_JP_NTSC;
  if (!strncmp(t, "usa", 3) || !strncmp(t, "USA", 3)) return REGION_CODE_US;

  int flags = 0;
  for (int i = 0; i < 4; i++) {
    u8 c = (u8)toupper((u8)t[i]);
    if (c == 'U')
      flags |= 4;
    else if (c == 'J' || c == 'K')
      flags |= 1;
    else if (c == 'E')
      flags |= 8;
    else if (c < 0x10)
      flags |= c;
    else if (c >= 0x80)
      flags |= c & 0x0F;
    else if (c >= '0' && c <= '9')
      flags |= c - '0';
    else if (c >= 'A' && c <= 'F')
      flags |= c - 'A' + 10;
  }
  return (flags & 4)   ? REGION_CODE_US
         : (flags & 1) ? REGION_CODE_JP_NTSC
         : (flags & 8) ? REGION_CODE_EU
         : (flags & 2) ? REGION_CODE_JP_PAL
                       : REGION_CODE_US;
}

void get_region(const char *rom) {
  if (rom) {
    u8 region;
    if (system_hw == HW_MEGA_CD) {
      u8 b = (u8)rom[0x20B];
      region = b == 0x64 ? REGION_CODE_EU : b == 0xA1 ? REGION_CODE_JP_NTSC : REGION_CODE_US;
    } else if (system_hw & 0x80) {
      region = region_from_header();
      const char *s = rominfo.serial_code;
      if ((strstr(s, "T-45033") && rominfo.header_checksum == 0x0F81) || strstr(s, "T-69046-50") ||
          strstr(s, "T-120106-00") || strstr(s, "T-97126 -50") || strstr(s, "T-70096 -00"))
        region = REGION_CODE_EU;
      else if (rominfo.computed_checksum == 0x532E && strstr(s, "1011-00"))
        region = REGION_CODE_JP_NTSC;
    } else {
      region = (u8)sms_cart_region_detect();
    }
    region_code = rom_region = region;
  } else {
    region_code = rom_region;
  }

  // clang-format off
  switch (config.forced_region) {
  case 1: region_code = REGION_CODE_US; vdp_pal = 0; break;
  case 2: region_code = REGION_CODE_EU; vdp_pal = 1; break;
  case 3: region_code = REGION_CODE_JP_NTSC; vdp_pal = 0; break;
  case 4: region_code = REGION_CODE_JP_PAL; vdp_pal = 1; break;
  default: vdp_pal = (region_code >> 6) & 1; break;
  }
  // clang-format on
  system_clock = vdp_pal ? MCLK_PAL : MCLK_NTSC;

  if (config.forced_video_timing == 1)
    vdp_pal = 0;
  else if (config.forced_video_timing == 2)
    vdp_pal = 1;
  if (config.forced_master_clock == 1)
    system_clock = MCLK_NTSC;
  else if (config.forced_master_clock == 2)
    system_clock = MCLK_PAL;
}

static bool region_bits_match(void) { return (system_bios & BIOS_REGION_MASK) == (region_code >> 4); }

int load_bios(int system) {
  switch (system) {
    case HW_MEGA_CD: {
      if ((system_bios & BIOS_CD) && region_bits_match()) return -1;
      const char *path = region_code == REGION_CODE_US   ? CD_BIOS_US
                         : region_code == REGION_CODE_EU ? CD_BIOS_EU
                                                         : CD_BIOS_JP;
      int n = load_archive(path, ext.cd_hw.cd_bios, 0x20000, nullptr);
      if (n > 0) {
        swap_byte_pairs(ext.cd_hw.cd_bios, (u32)n & ~1u);
        system_bios = ((system_bios | BIOS_CD) & 0xF0) | (region_code >> 4);
      }
      return n;
    }
    case HW_GAME_GEAR:
    case HW_GAME_GEAR_MS: {
      if (system_bios & BIOS_GG) return -1;
      system_bios &= ~(BIOS_MS | BIOS_GG);
      if (ext.md_cart.rom_size > 0x400000) return 0;
      int n = load_archive(GG_BIOS, ext.md_cart.rom_area + 0x400000, 0x400000, nullptr);
      if (n > 0) system_bios |= BIOS_GG;
      return n;
    }
    case HW_MASTER_SYSTEM:
    case HW_MASTER_SYSTEM_II: {
      if ((system_bios & BIOS_MS) && region_bits_match()) return -1;
      system_bios &= ~(BIOS_MS | BIOS_GG);
      if (ext.md_cart.rom_size > 0x400000) return 0;
      const char *path = region_code == REGION_CODE_US   ? MS_BIOS_US
                         : region_code == REGION_CODE_EU ? MS_BIOS_EU
                                                         : MS_BIOS_JP;
      int n = load_archive(path, ext.md_cart.rom_area + 0x400000, 0x400000, nullptr);
      if (n > 0) system_bios = ((system_bios | BIOS_MS) & 0xF0) | (region_code >> 4);
      return n;
    }
    default: system_bios &= ~(BIOS_CD | BIOS_MS | BIOS_GG); return 0;
  }
}

// A cartridge that needs the Mega CD may come with a disc image of the same
// name: the content path with its extension replaced by ".iso" (".ISO" when
// the content's extension is in capitals).
static void load_companion_disc(const char *path) {
  const char *dot = strrchr(path, '.');
  const char *slash = strrchr(path, '/');
  const char *bslash = strrchr(path, '\\');
  if (bslash > slash) slash = bslash;
  size_t pos = dot ? (size_t)(dot - path) : 0;
  if (!dot || (slash && dot < slash) || pos < 1 || pos + 5 > HOST_PATH_BYTES)
    return; // no extension in the file name: no disc to look for
  bool capitals = dot[1] != 0;
  for (const char *c = dot + 1; *c; c++) capitals &= !islower((u8)*c);
  char iso[HOST_PATH_BYTES];
  memcpy(iso, path, pos);
  strcpy(iso + pos, capitals ? ".ISO" : ".iso");
  cdd_load(iso, scd_cdc_buffer());
}

static void apply_forced_system(void) {
  u8 forced = config.forced_system;
  if (forced == HW_MEGA_DRIVE) {
    if (system_hw < 0x80) system_hw = HW_MD_8BIT_MODE;
  } else if (forced == HW_GAME_GEAR) {
    if (system_hw != HW_GAME_GEAR) system_hw = HW_GAME_GEAR_MS;
  } else if (forced) {
    system_hw = forced;
  }
}

static void setup_light_guns(void) {
  for (int i = 0; i < 2; i++)
    if (old_system[i] != -1) input.port_kind[i] = (u8)old_system[i];
  input.gun_y_offset = 0;
  input.gun_x_offset = input.port_kind[1] == PORT_MENACER ? 64 : 0;

  for (const gun_title &g : gun_titles) {
    if (!strstr(rominfo.title_overseas, g.text)) continue;
    for (int i = 0; i < 2; i++)
      if (old_system[i] == -1) old_system[i] = input.port_kind[i];
    input.port_kind[0] = PORT_GAMEPAD;
    input.port_kind[1] = g.port_kind;
    if (g.port_kind == PORT_JUSTIFIERS) {
      input.gun_x_offset = strstr(rominfo.title_overseas, "GUN FIGHTERS") ? 24 : 0;
    } else {
      input.gun_x_offset = g.x_offset;
      if (g.y_offset) input.gun_y_offset = g.y_offset;
    }
    break;
  }
}

static int image_limit(void) { return ext.cd_hw.cdd.disc_loaded ? 0x800000 : ROM_AREA_SIZE; }

// Chooses the console by the extension and undoes the dump format of the
// len raw bytes in the ROM area; returns the image's length, 0 refused.
static u32 decode_image(u32 len, char *extension) {
  u8 *rom = ext.md_cart.rom_area;
  clear_after_image(rom, len);

  for (int i = 0; i < 4; i++) extension[i] = (char)toupper((u8)extension[i]);
  if (!strcmp(extension, "SMS")) {
    system_hw = HW_MASTER_SYSTEM_II;
  } else if (!memcmp(extension + 1, "GG", 2)) {
    system_hw = HW_GAME_GEAR;
  } else if (!memcmp(extension + 1, "SG", 2)) {
    system_hw = HW_SG1000;
  } else {
    system_hw = HW_MEGA_DRIVE;
    if (!strcmp(extension, "MDX")) {
      // 4-byte prefix, ROM bytes XORed with 0x40, one trailing byte
      if (len <= 5) {
        host_log(LOG_ERROR, "MDX file too short (%u bytes).\n", len);
        return 0;
      }
      for (u32 i = 4; i < len - 1; i++) rom[i - 4] = rom[i] ^ 0x40;
      len -= 5;
      clear_after_image(rom, len);
    }
    // an odd last byte pairs with the 0 kept after the image
    if (!memcmp(rom + 0x100, "ESAGM GE ARDVI E", 16) || !memcmp(rom + 0x100, "ESAGG NESESI", 12))
      swap_byte_pairs(rom, (len + 1) & ~1u);
  }

  // 512-byte copier header; Mega Drive dumps of that kind are interleaved
  if ((len % 1024) == 512 && memcmp(rom + 0x100, "SEGA", 4)) {
    len -= 512;
    memmove(rom, rom + 512, len);
    if (system_hw == HW_MEGA_DRIVE)
      for (u32 off = 0; off + 0x4000 <= len; off += 0x4000) deinterleave_block(rom + off);
  }
  clear_after_image(rom, len);
  return len;
}

static u32 image_crc(u32 len) { return crc32(0, ext.md_cart.rom_area, len < ROM_AREA_SIZE ? len : ROM_AREA_SIZE); }

// What the file behind the host's image says about it.
enum { DUMP_UNKNOWN, DUMP_SAME, DUMP_PATCHED };
struct dump_keys {
  u16 header_checksum;
  u16 computed_checksum;
  u32 crc;
};

// Reads the file the host's image came from, through the ROM area: when its
// bytes differ from the image, decodes it and takes the table keys from it.
static int read_dump_keys(const rom_source &src, int limit, dump_keys *keys) {
  u8 *rom = ext.md_cart.rom_area;
  int n = src.path ? load_archive_quiet(src.path, rom, limit) : zip_read_entry(src.archive, src.member, rom, limit);
  if (n <= 0) return DUMP_UNKNOWN;
  size_t want = src.size < (size_t)limit ? src.size : (size_t)limit;
  if ((size_t)n == want && !memcmp(rom, src.data, want)) return DUMP_SAME;
  char extension[4];
  file_extension(src.name, extension);
  u32 len = decode_image((u32)n, extension);
  if (!len) return DUMP_UNKNOWN;
  ext.md_cart.rom_size = len;
  getrominfo((const char *)rom);
  keys->header_checksum = rominfo.header_checksum;
  keys->computed_checksum = rominfo.computed_checksum;
  keys->crc = system_hw & 0x80 ? 0 : image_crc(len);
  return DUMP_PATCHED;
}

// Copies the host's image into the ROM area, refused like a file over 10 MB;
// returns the bytes taken.
static int copy_host_image(const rom_source &src, int limit, char *extension) {
  if (src.size > MAX_ARCHIVE_SIZE) {
    host_log(LOG_ERROR, "File is too large.\n");
    return 0;
  }
  if (!src.size) {
    host_log(LOG_ERROR, "Unable to read file.\n");
    return 0;
  }
  int size = src.size < (size_t)limit ? (int)src.size : limit;
  host_log(LOG_INFO, "INFORMATION - Loading %d bytes ...\n", size);
  file_extension(src.name, extension);
  memcpy(ext.md_cart.rom_area, src.data, size);
  return size;
}

// Reads a cartridge image and undoes its dump format; returns its length,
// or 0 when nothing usable was read. For the host's image, *dump tells
// what its file said and keys holds that file's table keys.
static u32 load_cartridge_image(const rom_source &src, int *dump, dump_keys *keys) {
  u8 *rom = ext.md_cart.rom_area;
  char extension[4];
  int limit = image_limit();
  int n;
  *dump = DUMP_UNKNOWN;
  if (src.data) {
    if (src.path || src.archive) *dump = read_dump_keys(src, limit, keys);
    n = copy_host_image(src, limit, extension);
  } else {
    n = load_archive(src.path, rom, limit, extension);
  }
  if (n > 0x400000) system_bios &= ~(BIOS_MS | BIOS_GG);
  if (n > 0x800000) system_bios &= ~BIOS_CD;
  if (n <= 0) {
    system_bios &= ~(BIOS_CD | BIOS_MS | BIOS_GG);
    return 0;
  }
  return decode_image((u32)n, extension);
}

// The tables are keyed by the file the image was patched from, when that
// could be read; the image's own checksums stay beside them.
static void set_dump_keys(const rom_source &src, int dump, const dump_keys &keys) {
  if (dump == DUMP_PATCHED) {
    rominfo.header_checksum = keys.header_checksum;
    rominfo.computed_checksum = keys.computed_checksum;
    rominfo.patched = 1;
    if (!(system_hw & 0x80)) {
      rominfo.image_crc = image_crc(ext.md_cart.rom_size);
      rominfo.dump_crc = keys.crc;
    }
    host_log(LOG_INFO, "Patched image: the cartridge tables use the checksums of %s%s%s.\n",
             src.path ? src.path : src.archive, src.path ? "" : "#", src.path ? "" : src.member);
  } else if (dump == DUMP_UNKNOWN && src.data) {
    host_log(LOG_INFO, "The image's file cannot be read: the cartridge tables use the image's own checksums.\n");
  }
}

static bool is_disc_header(const u8 *data, size_t size) {
  return (size >= 14 && !memcmp(data, "SEGADISCSYSTEM", 14)) ||
         (size >= 30 && !memcmp(data + 16, "SEGADISCSYSTEM", 14));
}

int load_rom(const char *path) {
  rom_source src = {path, nullptr, 0, path, nullptr, nullptr};
  return load_rom_source(src);
}

int load_rom_source(const rom_source &src) {
  const char *path = src.path;
  if (!path && !src.data) return 0;
  if (!src.name) return 0;
  u8 *rom = ext.md_cart.rom_area;

  ggenie_shutdown();
  areplay_shutdown();

  // an image over 8 MB overlaid the drive's records
  if (ext.md_cart.rom_size > 0x800000) ext.cd_hw.cdd.disc_loaded = 0;

  // a disc is read from its file, never from the host's copy
  int disc = 0;
  if (path) {
    disc = cdd_load(path, (char *)rom);
  } else {
    cdd_unload();
    if (is_disc_header(src.data, src.size)) {
      host_log(LOG_ERROR, "A disc image loads from its own file, not from an archive.\n");
      return 0;
    }
  }
  int dump = DUMP_UNKNOWN;
  dump_keys keys = {};
  if (disc < 0) return 0;
  if (disc > 0) {
    system_hw = HW_MEGA_CD;
    ext.cd_hw.cart_slot.cd_area_bank = CD_BOOT_DISC;
    ext.md_cart.rom_size = (u32)disc;
  } else {
    u32 len = load_cartridge_image(src, &dump, &keys);
    if (!len) return 0;
    ext.md_cart.rom_size = len;
  }

  getrominfo((const char *)rom);
  set_dump_keys(src, dump, keys);
  get_region((const char *)rom);

  bool cartridge = true;
  if (system_hw == HW_MEGA_DRIVE) {
    swap_byte_pairs(rom, (ext.md_cart.rom_size + 1) & ~1u); // an odd last byte pairs with the 0 after it
    if (strstr(rominfo.console_name, "SEGA PICO"))
      system_hw = romtype = HW_PICO;
    else
      romtype = HW_MEGA_DRIVE;
  } else if (strstr(rominfo.console_name, "SEGA PICO")) {
    system_hw = romtype = HW_PICO;
  } else {
    romtype = system_hw;
    if (system_hw == HW_MEGA_CD) {
      if (load_bios(HW_MEGA_CD) == 0) {
        cdd_unload();
        return 0;
      }
      cartridge = false;
    }
  }

  if (cartridge) {
    if (strstr(rominfo.rom_kind, "BR")) {
      // the content is the Mega CD BIOS itself
      system_hw = HW_MEGA_CD;
      u32 n = ext.md_cart.rom_size < 0x20000 ? ext.md_cart.rom_size : 0x20000;
      // the BIOS storage overlays the image: copy through a bounce buffer
      static u8 bios[0x20000];
      memcpy(bios, rom, n);
      memset(bios + n, 0, sizeof(bios) - n);
      ext.cd_hw.cart_slot.cd_area_bank = CD_BOOT_DISC;
      memcpy(ext.cd_hw.cd_bios, bios, sizeof(bios));
      system_bios = ((system_bios | BIOS_CD) & 0xF0) | (region_code >> 4);
    } else if (ext.md_cart.rom_size <= 0x800000 && ext.cd_hw.cdd.disc_loaded) {
      // a cartridge that comes with CD audio tracks
      if (load_bios(HW_MEGA_CD)) {
        system_hw = HW_MEGA_CD;
        ext.cd_hw.cart_slot.cd_area_bank = CD_BOOT_CART;
      } else {
        cdd_unload();
      }
    } else if ((strstr(rominfo.title_domestic, "FLUX") || strstr(rominfo.title_domestic, "WONDER LIBRARY") ||
                strstr(rominfo.serial_code, "T-5740")) &&
               config.forced_system == 0) {
      // cartridges that need the Mega CD, with or without a disc
      if (load_bios(HW_MEGA_CD)) {
        if (path) load_companion_disc(path);
        system_hw = HW_MEGA_CD;
        ext.cd_hw.cart_slot.cd_area_bank = CD_BOOT_CART;
      }
    }
  }

  apply_forced_system();

  // An 8-bit image ends where the BIOS slot begins: beyond 4 MB it covers
  // the BIOS, the open-bus page and, past 8 MB, the save buffer.
  if ((system_hw < 0x80 || system_hw == HW_MD_8BIT_MODE) && ext.md_cart.rom_size > 0x400000) {
    host_log(LOG_ERROR, "8-bit cartridge image too large (%u bytes, 4 MB at most).\n", ext.md_cart.rom_size);
    return 0;
  }

  setup_light_guns();
  return 1;
}

const char *get_company(void) {
  char code[6];
  memcpy(code, rominfo.company_date_text + 3, 5);
  code[5] = 0;
  char *s = code;
  char *dash = strchr(s, '-');
  if (dash) s = dash + 1;
  char *space = strchr(s, ' ');
  if (space) *space = 0;
  size_t len = strlen(s);
  if (!len) return "Unknown";
  for (int i = 0; i < 63; i++)
    if (!strncmp(companyinfo[i].code, s, len)) return companyinfo[i].name;
  return "Unknown";
}

const char *get_peripheral(int index) {
  if (index < 0 || index > 14) return "Unknown";
  return peripheralinfo[index].name;
}

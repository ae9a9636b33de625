// Cartridge image loading, header parsing, console and region choice.
#pragma once
#include "core/shared.h"

// Parsed cartridge (or disc) header, rebuilt for every load.
struct rom_header_info {
  char console_name[18];      // 0x100-0x10F
  char company_date_text[18]; // 0x110-0x11F
  char title_domestic[50];    // 0x120-0x14F, runs of spaces cut to one
  char title_overseas[50];    // 0x150-0x17F, same
  char rom_kind[4];           // 0x180-0x181 ("GM", "BR" ...)
  char serial_code[14];       // 0x182-0x18D; 8-bit: product code and version
  // The keys of the cartridge tables (boards, save memory, region) are the
  // checksums of the file as dumped: a soft patch changes the image the game
  // runs, not these. The image's own are kept beside them.
  u16 header_checksum;       // stored in the header
  u16 computed_checksum;     // sum of the image's words from 0x200
  u32 rom_start;             // 0x1A0 as stored
  u32 rom_end;               // 0x1A4 as stored; 8-bit: from the size code
  char region_text[18];      // 0x1F0-0x1FF; 8-bit: region name
  u16 peripheral_mask;       // bit n: peripheral letter n present
  u16 image_header_checksum; // the image's own, also when patched
  u16 image_computed_checksum;
  u8 patched;    // the image differs from the file it came from
  u32 image_crc; // 8-bit, patched: CRC-32 of the image as loaded...
  u32 dump_crc;  // ...and of the file
};

// The content to load: a file the core reads (data null), or the host's
// image of a cartridge (data, size), perhaps patched, that came from the file
// path, or from the member of a zip archive when path is null (both null
// when the file cannot be read). The content's type is the extension that
// name ends with.
struct rom_source {
  const char *path;
  const u8 *data;
  size_t size;
  const char *name;
  const char *archive;
  const char *member;
};

struct peripheral_entry {
  char letter[2];
  char name[14];
};

struct company_entry {
  char code[6];
  char name[26];
};

extern rom_header_info rominfo;
extern u8 romtype;
extern u8 rom_region;

int load_bios(int system);
int load_rom(const char *filename);
int load_rom_source(const rom_source &src);
void getrominfo(const char *rom);
void get_region(const char *rom);
void deinterleave_block(u8 *block);
const char *get_company(void);
const char *get_peripheral(int index);

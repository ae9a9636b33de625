// Cartridge image loading, header parsing, console and region choice.
#pragma once
#include "core/shared.h"

struct rom_header_info {
  char consoletype[18];
  char copyright[18];
  char domestic[50];
  char international[50];
  char ROMType[4];
  char product[14];
  u16 checksum;     // checksum stored in the header
  u16 realchecksum; // checksum computed over the image
  u32 romstart;
  u32 romend;
  char country[18];
  u16 peripherals;  // peripheral_mask
};

extern rom_header_info rominfo;
extern u8 romtype;

int load_bios(int system);
int load_rom(const char *filename);
void get_region(const char *header);
const char *get_company(void);
const char *get_peripheral(int index);

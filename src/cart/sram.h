// Cartridge save memory: battery RAM detection and the host save buffer.
#pragma once
#include "core/shared.h"

enum { SAVE_SRAM = 0, SAVE_I2C_EEPROM = 1, SAVE_SPI_EEPROM = 2, SAVE_93C46_EEPROM = 3 };

struct save_memory {
  u8 present;
  u8 enabled;
  u8 kind;
  u32 start_addr;
  u32 end_addr;
  u8 *buffer;
  u32 size; // bytes of the buffer the host stores
};

extern save_memory sram;

// The battery RAM of a "SEGA SSF" cartridge: its mapper's page 31.
#define SSF_SAVE_RAM_SIZE 0x80000
// Set while the machine is rebuilt around the loaded game: sram_init then
// keeps what that battery RAM holds.
extern u8 sram_keep;

void sram_init(void);
u32 sram_read_byte(u32 address);
u32 sram_read_word(u32 address);
void sram_write_byte(u32 address, u32 data);
void sram_write_word(u32 address, u32 data);

// 8-bit cartridges and BIOS slots (SG-1000, Mark III, Master System,
// Game Gear) with their bank-switching mappers.
#pragma once
#include "core/shared.h"

// sms_rom_bank.mapper codes. Page size: 1 KB below 0x10, 8 KB with bit
// 0x20, 32 KB for 0x40, 16 KB otherwise.
enum {
  MAPPER_NONE = 0x00,
  MAPPER_TEREBI = 0x01,
  MAPPER_SG_RAM_2K = 0x02,
  MAPPER_SG_RAM_8K = 0x03,
  MAPPER_SG_RAM_8K_LOW = 0x04,
  MAPPER_SG_SYSRAM_8K = 0x05,
  MAPPER_SEGA = 0x10,
  MAPPER_SEGA_X = 0x11,
  MAPPER_SEGA_93C46 = 0x12,
  MAPPER_CODIES = 0x13,
  MAPPER_MULTI_16K = 0x14,
  MAPPER_KOREA = 0x15,
  MAPPER_KOREA_16K = 0x16,
  MAPPER_KOREA_8K = 0x20,
  MAPPER_MSX = 0x21,
  MAPPER_MSX_FIXED_LOW = 0x22,
  MAPPER_MULTI_32K = 0x40
};

// One slot's image: the mapper registers as last written, the mapper code
// and the image size in the mapper's pages (0 = empty slot).
struct sms_rom_bank {
  u8 regs[4];
  u8 mapper;
  u16 pages;
};

// The slot currently mapped into the Z80's space.
struct sms_slot_state {
  u8 *rom_base;
  u8 *regs;
  u8 mapper;
  u16 pages;
};

// Cartridge database row, keyed by the CRC-32 of the whole image.
struct sms_game_entry {
  u32 crc;
  u8 glasses_3d;
  u8 fm_unit;
  u8 port1_device; // port_kind for control port 1, 0 = none
  u8 mapper;
  u8 system; // console_model
  u8 region; // region_code
  u8 unused[2];
};

#define SMS_GAME_COUNT 230

extern sms_rom_bank cart_rom;
extern sms_rom_bank bios_rom;
extern sms_slot_state slot;
extern const sms_game_entry game_list[SMS_GAME_COUNT];

void sms_cart_init(void);
void sms_cart_reset(void);
// value = complement of the byte written to port 0x3E
// (bit 6 = cartridge slot enabled, bit 3 = BIOS slot enabled).
void sms_cart_switch(u8 value);
u8 sms_cart_region_detect(void);
// Bytes of system RAM at 0xC000, mirrored up to 0xFFFF.
u32 sms_system_ram_size(void);
int sms_cart_context_save(u8 *state);
int sms_cart_context_load(u8 *state);

// Lays out the 64 Z80 pages and installs the data handlers of the slot.
void mapper_reset(void);

// Bank-switching cores of the 16 KB, 8 KB and 32 KB mappers.
void mapper_16k_w(int reg, u8 value);
void mapper_8k_w(int reg, u8 value);
void mapper_32k_w(u8 value);

// Z80 data handlers of the mapper table.
unsigned char read_mapper_default(unsigned int address);
unsigned char read_mapper_terebi(unsigned int address);
unsigned char read_mapper_93c46(unsigned int address);
unsigned char read_mapper_korea_8k(unsigned int address);
void write_mapper_none(unsigned int address, unsigned char data);
void write_mapper_sega(unsigned int address, unsigned char data);
void write_mapper_93c46(unsigned int address, unsigned char data);
void write_mapper_codies(unsigned int address, unsigned char data);
void write_mapper_multi_16k(unsigned int address, unsigned char data);
void write_mapper_korea(unsigned int address, unsigned char data);
void write_mapper_korea_16k(unsigned int address, unsigned char data);
void write_mapper_korea_8k(unsigned int address, unsigned char data);
void write_mapper_msx(unsigned int address, unsigned char data);
void write_mapper_multi_32k(unsigned int address, unsigned char data);
void write_mapper_terebi(unsigned int address, unsigned char data);

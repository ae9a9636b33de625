// Two-wire (I2C) serial EEPROMs of Mega Drive cartridges: detection by
// product code, board wirings and the chip's bit-level protocol. The chip's
// memory is the save buffer: EEPROM byte n is buffer byte n.
#pragma once
#include "core/shared.h"

enum i2c_state {
  I2C_STAND_BY = 0,
  I2C_WAIT_STOP = 1,
  I2C_GET_DEVICE_ADDR = 2,
  I2C_GET_WORD_ADDR_7BITS = 3,
  I2C_GET_WORD_ADDR_HIGH = 4,
  I2C_GET_WORD_ADDR_LOW = 5,
  I2C_WRITE_DATA = 6,
  I2C_READ_DATA = 7
};

struct i2c_eeprom_state {
  u8 sda; // SDA as last driven by the console (1 = released)
  u8 scl;
  u8 old_sda;
  u8 old_scl;
  u8 cycles;      // clock within the 9-clock byte frame
  u8 rw;          // 1 = read
  u32 slave_mask; // device-select bits above the word-address bits
  u16 word_address;
  u8 buffer; // byte being received
  u32 state;
  u8 address_bits; // 7, 8 or 16
  u16 size_mask;
  u16 pagewrite_mask;
  u8 scl_in_bit;
  u8 sda_in_bit;
  u8 sda_out_bit;
};

struct i2c_chip_spec {
  u8 address_bits;
  u16 size_mask;
  u16 pagewrite_mask;
};

struct i2c_game_entry {
  char product_code[16];
  u32 rom_signature; // 0 = any
  u16 checksum;      // 0 = any
  void (*wiring)(void);
  s8 chip; // -1 = no EEPROM on the board
};

#define I2C_SPEC_ROWS 13
#define I2C_DATABASE_ROWS 33
extern const i2c_chip_spec i2c_specs[I2C_SPEC_ROWS];
extern const i2c_game_entry i2c_database[I2C_DATABASE_ROWS];

extern i2c_eeprom_state eeprom_i2c;

void eeprom_i2c_init(void);
void eeprom_i2c_update(void);
u8 eeprom_i2c_out(void);

// Board wirings.
void mapper_i2c_sega_init(void);
void mapper_i2c_ea_init(void);
void mapper_i2c_acclaim_16M_init(void);
void mapper_i2c_acclaim_32M_init(void);
void mapper_i2c_jcart_init(void);

// Bus handlers of the wirings.
u32 mapper_i2c_generic_read8(u32 address);
u32 mapper_i2c_generic_read16(u32 address);
void mapper_i2c_generic_write8(u32 address, u32 data);
void mapper_i2c_generic_write16(u32 address, u32 data);
void mapper_acclaim_32M_write8(u32 address, u32 data);
void mapper_acclaim_32M_write16(u32 address, u32 data);
u32 mapper_i2c_jcart_read8(u32 address);
u32 mapper_i2c_jcart_read16(u32 address);

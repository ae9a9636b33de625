// SPI serial EEPROM (64 KB addressable) of the T-5740 board; its memory is
// the save buffer.
#pragma once
#include "core/shared.h"

enum { SPI_STANDBY = 0, SPI_GET_OPCODE = 1, SPI_GET_ADDRESS = 2, SPI_WRITE_BYTE = 3, SPI_READ_BYTE = 4 };

struct spi_eeprom_state {
  u8 cs; // chip select as last written (1 = deselected)
  u8 clk;
  u8 out;    // SO line
  u8 status; // bit 1 write-enable latch, bits 3-2 block protection
  u8 opcode;
  u8 buffer;
  u16 addr;
  u32 cycles;
  u32 state;
};

extern spi_eeprom_state spi_eeprom;

void eeprom_spi_init(void);
// bit 0 SI, bit 1 SCK, bit 2 enable, bit 3 chip select (1 = deselect)
void eeprom_spi_write(u8 data);
// $A130xx read handler: the SO line in bit 0.
u32 eeprom_spi_read(u32 address);

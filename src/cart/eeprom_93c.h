// 93C46 Microwire serial EEPROM (64 words) of some 8-bit cartridges.
#pragma once
#include "core/shared.h"

enum { MW_STANDBY = 0, MW_WAIT_START = 1, MW_GET_OPCODE = 2, MW_WRITE_WORD = 3, MW_READ_WORD = 4 };

struct eeprom_93c_state {
  u8 enabled; // switched in at Z80 0x8000 by the mapper's control register
  u8 cs;
  u8 clk;
  u8 data;
  u8 cycles;
  u8 we;
  u8 opcode;
  u16 buffer;
  u32 state;
};

extern eeprom_93c_state eeprom_93c;

void eeprom_93c_init(void);
void eeprom_93c_write(u8 data); // bit 0 DI, bit 1 clock, bit 2 chip select
u8 eeprom_93c_read(void);

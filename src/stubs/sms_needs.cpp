// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "cart/eeprom_93c.h"
#include "cart/sram.h"
#define WEAK __attribute__((weak))
WEAK eeprom_93c_state eeprom_93c;
WEAK void eeprom_93c_init(void) {
  eeprom_93c = eeprom_93c_state();
  eeprom_93c.data = 1;
  eeprom_93c.state = MW_WAIT_START;
  sram.kind = SAVE_93C46_EEPROM;
}
WEAK void eeprom_93c_write(u8 data) {
  eeprom_93c.cs = (data >> 2) & 1;
  eeprom_93c.clk = (data >> 1) & 1;
}
WEAK u8 eeprom_93c_read(void) { return (u8)(eeprom_93c.data | (eeprom_93c.cs << 2) | 2); }

// SPI serial EEPROM: instruction, 16-bit address and data bytes shifted in
// on rising clock edges, with the write-enable latch and block protection.
#include "cart/eeprom_spi.h"
#include "cart/sram.h"

spi_eeprom_state spi_eeprom;

void eeprom_spi_init(void) {
  memset(&spi_eeprom, 0, sizeof(spi_eeprom));
  spi_eeprom.out = 1;
  spi_eeprom.state = SPI_GET_OPCODE;
  sram.kind = SAVE_SPI_EEPROM;
  // the chip needs the save buffer (absent for ROMs over 8 MB)
  sram.enabled = sram.buffer ? 1 : 0;
}

static inline u8 chip_byte(u16 addr) { return sram.buffer ? sram.buffer[addr] : 0xFF; }

// Block protection: 1 keeps the upper quarter, 2 the upper half, 3 all.
static inline int writable(u16 addr) {
  switch ((spi_eeprom.status >> 2) & 3) {
    case 0: return 1;
    case 1: return addr < 0xC000;
    case 2: return addr < 0x8000;
    default: return 0;
  }
}

static void opcode_bit(u8 si) {
  spi_eeprom_state &e = spi_eeprom;
  e.opcode |= si;
  if (++e.cycles < 8) {
    e.opcode <<= 1;
    return;
  }
  e.cycles = 0;
  switch (e.opcode) {
    case 1: // write status
      e.buffer = 0;
      e.state = SPI_WRITE_BYTE;
      break;
    case 2: // write
    case 3: // read
      e.addr = 0;
      e.state = SPI_GET_ADDRESS;
      break;
    case 4: // write disable
      e.status &= ~2;
      e.state = SPI_STANDBY;
      break;
    case 5: // read status
      e.buffer = e.status;
      e.state = SPI_READ_BYTE;
      break;
    case 6: // write enable
      e.status |= 2;
      e.state = SPI_STANDBY;
      break;
    default: e.state = SPI_STANDBY; break;
  }
}

static void rising_edge(u8 si) {
  spi_eeprom_state &e = spi_eeprom;
  switch (e.state) {
    case SPI_GET_OPCODE: opcode_bit(si); break;
    case SPI_GET_ADDRESS:
      e.addr |= si;
      if (++e.cycles < 16) {
        e.addr <<= 1;
        break;
      }
      e.cycles = 0;
      if (e.opcode & 1) {
        e.buffer = chip_byte(e.addr);
        e.state = SPI_READ_BYTE;
      } else {
        e.buffer = 0;
        e.state = SPI_WRITE_BYTE;
      }
      break;
    case SPI_WRITE_BYTE:
      e.buffer |= si;
      if (++e.cycles < 8) {
        e.buffer <<= 1;
        break;
      }
      e.cycles = 0;
      if (e.opcode == 1) {
        e.status = (e.buffer & 0x0C) | (e.status & 2);
        e.state = SPI_STANDBY;
        break;
      }
      if ((e.status & 2) && writable(e.addr) && sram.buffer) sram.buffer[e.addr] = e.buffer;
      e.buffer = 0;
      e.addr = (u16)((e.addr & 0xFF80) | ((e.addr + 1) & 0x7F)); // within the 128-byte page
      break;
    case SPI_READ_BYTE:
      e.out = (e.buffer >> (7 - e.cycles)) & 1;
      if (++e.cycles < 8) break;
      e.cycles = 0;
      if (e.opcode == 3) {
        e.addr++;
        e.buffer = chip_byte(e.addr);
      }
      break;
    default: break;
  }
}

void eeprom_spi_write(u8 data) {
  spi_eeprom_state &e = spi_eeprom;
  if (data & 4) {
    if (data & 8) {
      e.out = 1;
      e.cycles = 0;
      e.opcode = 0;
      e.state = SPI_GET_OPCODE;
    } else if ((data & 2) && !e.clk) {
      rising_edge(data & 1);
    }
  }
  e.cs = (data >> 3) & 1;
  e.clk = (data >> 1) & 1;
}

u32 eeprom_spi_read(u32 address) { return spi_eeprom.out; }

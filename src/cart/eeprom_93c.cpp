// 93C46 Microwire EEPROM: 64 16-bit words in the first 128 bytes of the
// save buffer, word n as the host-order value at bytes 2n and 2n+1.
#include "cart/eeprom_93c.h"
#include "cart/sram.h"

// Emulates a serial EEPROM clocked one bit at a time, with the save buffer as its memory. Each
// write compares the clock with its last level, and a rising edge while the chip is selected feeds
// one bit to the state machine: start bit, eight opcode bits, then a data word in or out. Finished
// commands other than reads park in standby, so chip select must drop before the next one.
eeprom_93c_state eeprom_93c;

static inline u16 word_at(u32 n) {
  u16 w = 0xFFFF;
  if (sram.buffer) memcpy(&w, sram.buffer + 2 * (n & 0x3F), 2);
  return w;
}

static inline void set_word(u32 n, u16 w) {
  if (sram.buffer) memcpy(sram.buffer + 2 * (n & 0x3F), &w, 2);
}

void eeprom_93c_init(void) {
  eeprom_93c_state &e = eeprom_93c;
  e.enabled = e.cs = e.clk = e.cycles = e.we = e.opcode = 0;
  e.buffer = 0;
  e.data = 1;
  e.state = MW_WAIT_START;
  sram.kind = SAVE_93C46_EEPROM;
}

static void opcode_done(void) {
  eeprom_93c_state &e = eeprom_93c;
  // The top two bits are the command and the low six the word: 0x85 is command 2, a read, of word
  // 5.
  u32 a = e.opcode & 0x3F;
  switch (e.opcode >> 6) {
    case 2: // read
      e.buffer = word_at(a);
      e.cycles = 0;
      e.data = 0; // dummy bit
      e.state = MW_READ_WORD;
      return;
    case 1: // write
      break;
    case 3: // erase
      if (e.we) set_word(a, 0xFFFF);
      e.state = MW_STANDBY;
      return;
    default:
      switch ((e.opcode >> 4) & 3) {
        case 1: // write all
          break;
        case 2: // erase all
          if (e.we && sram.buffer) memset(sram.buffer, 0xFF, 128);
          e.state = MW_STANDBY;
          return;
        default: // write disable / enable
          // Bit 4 tells the two apart: 0x30 sets the write latch and 0x00 clears it. Erases and
          // writes change nothing while it is clear.
          e.we = (e.opcode >> 4) & 1;
          e.state = MW_STANDBY;
          return;
      }
      break;
  }
  e.buffer = 0;
  e.cycles = 0;
  e.state = MW_WRITE_WORD;
}

static void rising_edge(u8 di) {
  eeprom_93c_state &e = eeprom_93c;
  switch (e.state) {
    case MW_WAIT_START:
      if (di) {
        e.opcode = 0;
        e.cycles = 0;
        e.state = MW_GET_OPCODE;
      }
      break;
    case MW_GET_OPCODE:
      if (di) e.opcode |= (u8)(1 << (7 - e.cycles));
      if (++e.cycles == 8) opcode_done();
      break;
    case MW_WRITE_WORD:
      if (di) e.buffer |= (u16)(1 << (15 - e.cycles));
      if (++e.cycles < 16) break;
      if (e.we) {
        // Bit 6 is set in a single-word write (01aaaaaa) but clear in a write-all (0001xxxx).
        if (e.opcode & 0x40)
          set_word(e.opcode & 0x3F, e.buffer);
        else
          for (u32 n = 0; n < 64; n++) set_word(n, e.buffer);
      }
      e.state = MW_STANDBY;
      break;
    case MW_READ_WORD:
      e.data = (e.buffer >> (15 - e.cycles)) & 1;
      if (++e.cycles < 16) break;
      e.cycles = 0;
      // Clocking on reads the following word with no new command. After word 63 the carry leaves
      // the six address bits, so reading goes on at word 0.
      e.opcode++;
      e.buffer = word_at(e.opcode & 0x3F);
      break;
    default: break;
  }
}

void eeprom_93c_write(u8 data) {
  eeprom_93c_state &e = eeprom_93c;
  if (!(data & 4)) {
    if (e.cs) {
      // Deselecting abandons a half-received command or word, and the output returns to 1.
      e.data = 1;
      e.state = MW_WAIT_START;
    }
  } else if ((data & 2) && !e.clk) {
    rising_edge(data & 1);
  }
  e.cs = (data >> 2) & 1;
  e.clk = (data >> 1) & 1;
}

u8 eeprom_93c_read(void) { return (u8)(eeprom_93c.data | (eeprom_93c.cs << 2) | 2); }

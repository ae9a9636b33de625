// Two-wire serial EEPROMs: product-code database, board wirings and the
// chip's protocol, clocked by the game's writes to the SCL and SDA lines.
#include "cart/eeprom_i2c.h"
#include "cart/md_cart.h"
#include "cart/sram.h"
#include "core/loadrom.h"
#include "core/mem68k.h"
#include "core/membnk.h"
#include "input/input.h"
#include "m68k/m68k.h"

// Emulates two-wire serial EEPROMs from the level changes of their clock and data lines, with the
// save buffer as the chip's memory. At load time eeprom_i2c_init picks a chip and a wiring, which
// puts bus handlers over cartridge banks; it therefore has to run after the save buffer is set up
// and after the plain ROM mapping that those handlers replace. From then on write handlers set SDA
// and SCL and call eeprom_i2c_update, which compares them with the previous levels and moves the
// state machine, while read handlers fetch the output bit from eeprom_i2c_out.
i2c_eeprom_state eeprom_i2c;

// clang-format off
const i2c_chip_spec i2c_specs[I2C_SPEC_ROWS] = {
    {7, 0x007F, 3},    {8, 0x00FF, 3},    {8, 0x007F, 7},    {8, 0x00FF, 7},  {8, 0x01FF, 15},
    {8, 0x03FF, 15},   {8, 0x07FF, 15},   {16, 0x0FFF, 31},  {16, 0x1FFF, 31}, {16, 0x1FFF, 63},
    {16, 0x3FFF, 63},  {16, 0x7FFF, 63},  {16, 0xFFFF, 127},
};
// clang-format on

#define EA mapper_i2c_ea_init
#define SEGA mapper_i2c_sega_init
#define ACC16 mapper_i2c_acclaim_16M_init
#define ACC32 mapper_i2c_acclaim_32M_init
#define JCART mapper_i2c_jcart_init

// The last field indexes i2c_specs: chip 5 is {8, 0x03FF, 15}, a 1 KB chip with 8-bit word
// addresses and 16-byte write pages. Rows sharing a product code are told apart by ROM signature
// and checksum.
const i2c_game_entry i2c_database[I2C_DATABASE_ROWS] = {
    {"T-50176", 0, 0, EA, 0},
    {"T-50396", 0, 0, EA, 0},
    {"T-50446", 0, 0, EA, 0},
    {"T-50516", 0, 0, EA, 0},
    {"T-50606", 0, 0, EA, 0},
    {" T-12046", 0, 0, SEGA, 0},
    {" T-12053", 0, 0, SEGA, 0},
    {"MK-1215", 0, 0, SEGA, 0},
    {"MK-1228", 0, 0, SEGA, 0},
    {"G-5538", 0, 0, SEGA, 0},
    {"PR-1993", 0, 0, SEGA, 0},
    {" G-4060", 0, 0, SEGA, 0},
    {"00001211", 0, 0, SEGA, 0},
    {"00004076", 0, 0, SEGA, 0},
    {"G-4524", 0, 0, SEGA, 0},
    {"00054503", 0, 0, SEGA, 0},
    {"T-81033", 0, 0, ACC16, 1},
    {"T-081326", 0, 0, ACC16, 1},
    {"T-081276", 0, 0, ACC32, 3},
    {"T-81406", 0, 0, ACC32, 4},
    {"T-081586", 0, 0, ACC32, 6},
    {"T-81476", 0, 0, ACC32, 9},
    {"T-81576", 0, 0, ACC32, 9},
    {"T-120106", 0, 0, JCART, 5},
    {"00000000", 0x444E4C44, 0x168B, JCART, 5},
    {"00000000", 0x444E4C44, 0x165E, JCART, 6},
    {"T-120096", 0, 0, JCART, 6},
    {"T-120146", 0, 0, JCART, 9},
    {"00000000", 0xFFFFFFFC, 0x168B, JCART, -1},
    {"00000000", 0xFFFFFFFC, 0x165E, JCART, -1},
    {"T-120066", 0, 0, JCART, -1},
    {"T-123456", 0, 0, JCART, -1},
    {"XXXXXXXX", 0, 0xDF39, JCART, -1},
};

#undef EA
#undef SEGA
#undef ACC16
#undef ACC32
#undef JCART

static inline int has(const char *field, const char *text) { return strstr(field, text) != nullptr; }

// Chip byte address inside the 64 KB save buffer.
static inline u32 chip_index(void) { return (eeprom_i2c.word_address | eeprom_i2c.slave_mask) & 0xFFFF; }

// Each argument is a bit position in the data bus, used as a shift count by the generic handlers.
static void set_lines(u8 scl_in, u8 sda_in, u8 sda_out) {
  eeprom_i2c.scl_in_bit = scl_in;
  eeprom_i2c.sda_in_bit = sda_in;
  eeprom_i2c.sda_out_bit = sda_out;
}

static void generic_handlers(u32 first, u32 last, bus_write_fn w8, bus_write_fn w16, bus_write_fn zw) {
  for (u32 i = first; i <= last; i++)
    bank_set_handlers(i, mapper_i2c_generic_read8, mapper_i2c_generic_read16, w8, w16, mapper_i2c_generic_read8, zw);
}

// ---------------------------------------------------------------------------
// Board wirings.

void mapper_i2c_sega_init(void) {
  generic_handlers(0x20, 0x3F, mapper_i2c_generic_write8, mapper_i2c_generic_write16, mapper_i2c_generic_write8);
  set_lines(1, 0, 0);
}

void mapper_i2c_ea_init(void) {
  generic_handlers(0x20, 0x3F, mapper_i2c_generic_write8, mapper_i2c_generic_write16, mapper_i2c_generic_write8);
  set_lines(6, 7, 7);
}

void mapper_i2c_acclaim_16M_init(void) {
  // The word handler also serves byte writes here, so bytes at even addresses drive the lines too,
  // unlike on the boards using mapper_i2c_generic_write8.
  generic_handlers(0x20, 0x3F, mapper_i2c_generic_write16, mapper_i2c_generic_write16, mapper_i2c_generic_write16);
  set_lines(1, 0, 1);
}

void mapper_i2c_acclaim_32M_init(void) {
  // Only writes are hooked: banks 0x20-0x2F keep reading ROM until mapper_acclaim_32M_write16
  // switches the EEPROM in.
  for (u32 i = 0x20; i < 0x30; i++) {
    m68k.bank_map[i].write_byte = mapper_acclaim_32M_write8;
    m68k.bank_map[i].write_word = mapper_acclaim_32M_write16;
    zbank_memory_map[i].write_byte = mapper_acclaim_32M_write8;
  }
  set_lines(0, 0, 0);
}

void mapper_i2c_jcart_init(void) {
  // eeprom_i2c_init sets the kind before it calls the wiring, so boards listed with chip -1 skip
  // this and get no EEPROM writes.
  if (sram.kind == SAVE_I2C_EEPROM) {
    for (u32 i = 0x30; i < 0x38; i++) {
      m68k.bank_map[i].write_byte = mapper_i2c_generic_write16;
      m68k.bank_map[i].write_word = mapper_i2c_generic_write16;
      zbank_memory_map[i].write_byte = mapper_i2c_generic_write16;
    }
  }
  if (has(rominfo.serial_code, "T-120106") || has(rominfo.serial_code, "T-120146")) {
    // These two boards have no pads: the upper banks return the EEPROM bit and ignore writes.
    generic_handlers(0x38, 0x3F, m68k_unused_8_w, m68k_unused_16_w, zbank_unused_w);
  } else {
    // two extra pad connectors on the cartridge
    ext.md_cart.extra_hw |= EXTRA_JCART;
    for (u32 i = 0x38; i < 0x40; i++)
      bank_set_handlers(i, mapper_i2c_jcart_read8, mapper_i2c_jcart_read16, jcart_write, jcart_write,
                        mapper_i2c_jcart_read8, jcart_write);
  }
  set_lines(1, 0, 7);
}

// ---------------------------------------------------------------------------
// Detection.

static u32 rom_signature(void) {
  const u8 *rom = ext.md_cart.rom_area;
  // The ROM area holds host-order words, so each byte pair is swapped back to get the first long
  // as the 68000 reads it.
  return (u32)rom[1] << 24 | (u32)rom[0] << 16 | (u32)rom[3] << 8 | rom[2];
}

static const i2c_game_entry *find_board(void) {
  u32 range = sram.end_addr - sram.start_addr;
  // The search runs from the last row up and the first full match wins. Codes match anywhere in
  // the serial field, and a zero checksum or signature accepts any ROM.
  for (int i = I2C_DATABASE_ROWS - 1; i >= 0; i--) {
    const i2c_game_entry &row = i2c_database[i];
    if (!has(rominfo.serial_code, row.product_code)) continue;
    // a code with a leading space only counts for a tiny declared range
    if (row.product_code[0] == ' ' && range >= 3) return nullptr;
    if (row.checksum && row.checksum != rominfo.header_checksum) continue;
    if (row.rom_signature && row.rom_signature != rom_signature()) continue;
    return &row;
  }
  return nullptr;
}

static void use_chip(int index) {
  eeprom_i2c.address_bits = i2c_specs[index].address_bits;
  eeprom_i2c.size_mask = i2c_specs[index].size_mask;
  eeprom_i2c.pagewrite_mask = i2c_specs[index].pagewrite_mask;
}

void eeprom_i2c_init(void) {
  sram.kind = SAVE_SRAM;
  memset(&eeprom_i2c, 0, sizeof(eeprom_i2c));
  // Both lines idle high, so a first write that leaves them released is not taken for an edge.
  eeprom_i2c.sda = eeprom_i2c.scl = eeprom_i2c.old_sda = eeprom_i2c.old_scl = 1;
  // without a save buffer (ROMs over 8 MB) there is no chip to keep
  if (!sram.buffer) return;

  const i2c_game_entry *row = find_board();
  if (row) {
    if (row->chip >= 0) {
      sram.kind = SAVE_I2C_EEPROM;
      sram.enabled = 1;
      use_chip(row->chip);
    }
    row->wiring();
    // A board without a chip goes on to the header test below.
    if (sram.kind == SAVE_I2C_EEPROM) return;
  }
  if (sram.present && (ext.md_cart.rom_area[0x1B2 ^ 1] == 0xE8 || sram.end_addr - sram.start_addr < 2)) {
    sram.kind = SAVE_I2C_EEPROM;
    // An unlisted cartridge gets the smallest protocol: 7-bit addresses and 128 bytes. The header
    // test above flips the low address bit because the bytes of each ROM word are swapped.
    use_chip(0);
    mapper_i2c_sega_init();
  }
}

// ---------------------------------------------------------------------------
// Protocol.

static void begin_transfer(void) {
  i2c_eeprom_state &e = eeprom_i2c;
  e.cycles = 0;
  if (e.address_bits == 7) {
    // With 7-bit chips the first byte already carries the word address and the read flag, so there
    // is no device-select byte and slave_mask stays 0.
    e.word_address = 0;
    e.state = I2C_GET_WORD_ADDR_7BITS;
  } else {
    // The word address is kept: a game sets it with a write frame, then sends a new START and a
    // read frame that begins from there.
    e.slave_mask = 0;
    e.state = I2C_GET_DEVICE_ADDR;
  }
}

// One address bit b: bits above the chip's size move the device-select bits
// down instead.
static inline void address_bit(u32 b) {
  // On a 16-bit chip with size mask 0x1FFF, device select 1 starts as 0x10000; address bits 15, 14
  // and 13 each shift it down once, giving 0x2000, just above the chip's own range.
  i2c_eeprom_state &e = eeprom_i2c;
  if (e.size_mask < (1u << b))
    e.slave_mask >>= 1;
  else
    e.word_address |= (u16)(e.sda << b);
}

static void rising_edge(void) {
  i2c_eeprom_state &e = eeprom_i2c;
  switch (e.state) {
    case I2C_GET_DEVICE_ADDR:
      if (e.cycles >= 5 && e.cycles <= 7)
        e.slave_mask |= (u32)e.sda << (7 - e.cycles);
      else if (e.cycles == 8)
        e.rw = e.sda;
      break;
    case I2C_GET_WORD_ADDR_7BITS:
      if (e.cycles < 8)
        e.word_address |= (u16)(e.sda << (7 - e.cycles));
      else if (e.cycles == 8)
        e.rw = e.sda;
      break;
    case I2C_GET_WORD_ADDR_HIGH:
      // Bits arrive highest first: clock 1 gives bit 15 and clock 8 gives bit 8. Clock 9 is the
      // acknowledge and carries no address.
      if (e.cycles < 9) address_bit(16 - e.cycles);
      break;
    case I2C_GET_WORD_ADDR_LOW:
      if (e.cycles < 9) address_bit(8 - e.cycles);
      break;
    case I2C_WRITE_DATA:
      if (e.cycles < 9) {
        e.buffer |= (u8)(e.sda << (8 - e.cycles));
      } else {
        // The byte is stored on the ninth clock, so a transfer stopped earlier leaves the memory
        // unchanged.
        sram.buffer[chip_index()] = e.buffer;
        u16 page = e.pagewrite_mask;
        // Only the bits inside the page count up: with page mask 3, address 0x07 is followed by
        // 0x04.
        e.word_address = (u16)((e.word_address & ~page) | ((e.word_address + 1) & page));
        e.buffer = 0;
      }
      break;
    case I2C_READ_DATA:
      if (e.cycles == 9) {
        // SDA left high on the ninth clock means the console wants no more bytes; held low, it
        // asks for the next one, wrapping at the chip's size.
        if (e.sda)
          e.state = I2C_WAIT_STOP;
        else
          e.word_address = (e.word_address + 1) & e.size_mask;
      }
      break;
    default: break;
  }
}

static void end_of_frame(void) {
  i2c_eeprom_state &e = eeprom_i2c;
  switch (e.state) {
    case I2C_GET_DEVICE_ADDR:
      // Puts the select bits above the word address: select 3 on an 8-bit chip becomes 0x300, so
      // word 0x10 is buffer byte 0x310.
      e.slave_mask <<= e.address_bits;
      if (e.rw) {
        e.state = I2C_READ_DATA;
      } else {
        e.word_address = 0;
        e.state = e.address_bits == 16 ? I2C_GET_WORD_ADDR_HIGH : I2C_GET_WORD_ADDR_LOW;
      }
      break;
    case I2C_GET_WORD_ADDR_7BITS:
      // Received bits are ORed in, so the buffer has to start at zero.
      e.buffer = 0;
      e.state = e.rw ? I2C_READ_DATA : I2C_WRITE_DATA;
      break;
    case I2C_GET_WORD_ADDR_HIGH: e.state = I2C_GET_WORD_ADDR_LOW; break;
    case I2C_GET_WORD_ADDR_LOW:
      e.buffer = 0;
      e.state = I2C_WRITE_DATA;
      break;
    default: break;
  }
  // The falling edge that closes clock 9 also opens clock 1 of the next byte.
  e.cycles = 1;
}

void eeprom_i2c_update(void) {
  i2c_eeprom_state &e = eeprom_i2c;
  // SDA moving while the clock stays high is a START (falling) or a STOP (rising). If both lines
  // change in one write, this is false and the write counts as a clock edge.
  int scl_high = e.old_scl && e.scl;
  if (e.state == I2C_STAND_BY) {
    if (scl_high && e.old_sda && !e.sda) begin_transfer();
  } else if (e.state == I2C_WAIT_STOP) {
    if (scl_high && !e.old_sda && e.sda) e.state = I2C_STAND_BY;
  } else if (scl_high) {
    if (e.old_sda && !e.sda)
      begin_transfer();
    else if (!e.old_sda && e.sda)
      e.state = I2C_STAND_BY;
  } else if (!e.old_scl && e.scl) {
    rising_edge();
  } else if (e.old_scl && !e.scl) {
    if (e.cycles < 9)
      e.cycles++;
    else
      end_of_frame();
  }
  e.old_sda = e.sda;
  e.old_scl = e.scl;
}

u8 eeprom_i2c_out(void) {
  const i2c_eeprom_state &e = eeprom_i2c;
  if (e.state == I2C_READ_DATA && e.cycles < 9) {
    if (!e.cycles) return 0;
    // Clock 1 shows bit 7 and clock 8 shows bit 0 of the addressed byte.
    return (sram.buffer[chip_index()] >> (8 - e.cycles)) & 1;
  }
  if (e.cycles == 9) return 0; // the chip's acknowledge
  return e.sda;
}

// ---------------------------------------------------------------------------
// Bus handlers.

u32 mapper_i2c_generic_read8(u32 address) {
  if (address & 1) return (u32)eeprom_i2c_out() << eeprom_i2c.sda_out_bit;
  return m68k_read_bus_8(address);
}

u32 mapper_i2c_generic_read16(u32 address) { return (u32)eeprom_i2c_out() << eeprom_i2c.sda_out_bit; }

void mapper_i2c_generic_write16(u32 address, u32 data) {
  // Both lines are set before the single update, so a rising clock samples the data bit of the
  // same write.
  eeprom_i2c.sda = (data >> eeprom_i2c.sda_in_bit) & 1;
  eeprom_i2c.scl = (data >> eeprom_i2c.scl_in_bit) & 1;
  eeprom_i2c_update();
}

void mapper_i2c_generic_write8(u32 address, u32 data) {
  if (address & 1) mapper_i2c_generic_write16(address, data);
}

void mapper_acclaim_32M_write8(u32 address, u32 data) {
  if (address & 1)
    eeprom_i2c.sda = data & 1;
  else
    eeprom_i2c.scl = data & 1;
  // Each byte write moves one line only, the odd address SDA and the even one SCL, so a full clock
  // takes several writes.
  eeprom_i2c_update();
}

void mapper_acclaim_32M_write16(u32 address, u32 data) {
  // Bit 0 of a word write selects what banks 0x20-0x2F read: 1 for ROM, 0 for the EEPROM bit. It
  // does not clock the chip.
  if (data & 1) {
    for (u32 i = 0x20; i < 0x30; i++) {
      m68k.bank_map[i].read_byte = nullptr;
      m68k.bank_map[i].read_word = nullptr;
      zbank_memory_map[i].read_byte = nullptr;
    }
  } else {
    for (u32 i = 0x20; i < 0x30; i++) {
      m68k.bank_map[i].read_byte = mapper_i2c_generic_read8;
      m68k.bank_map[i].read_word = mapper_i2c_generic_read16;
      zbank_memory_map[i].read_byte = mapper_i2c_generic_read8;
    }
  }
}

u32 mapper_i2c_jcart_read16(u32 address) { return ((u32)eeprom_i2c_out() << 7) | jcart_read(address); }

u32 mapper_i2c_jcart_read8(u32 address) {
  u32 pads = jcart_read(address);
  // Bit 7 of the odd byte belongs to the EEPROM, so the pad value is cut to seven bits; the even
  // byte is pad data alone.
  if (address & 1) return ((u32)eeprom_i2c_out() << 7) | (pads & 0x7F);
  return (pads >> 8) & 0xFF;
}

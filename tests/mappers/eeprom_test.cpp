// Serial EEPROMs driven line by line through their bus handlers: I2C boards
// and their detection, the T-5740 board's SPI chip and the 93C46.
#include "bus.h"
#include "cart/eeprom_93c.h"

namespace {

// ---------------------------------------------------------------------------
// I2C

// A console with the given serial and, when start <= end, a header save
// declaration; byte_1b2 is the header byte at 0x1B2.
void build_i2c(const char *serial, u32 start = 1, u32 end = 0, u8 byte_1b2 = 0, u32 signature = 0, u16 checksum = 0) {
  machine_clear();
  fill_rom(0x100000);
  strcpy(rominfo.serial_code, serial);
  rominfo.header_checksum = checksum;
  if (signature) rom_put32(0, signature);
  if (start <= end) {
    rom_put16(0x1B0, 0x5241);
    rom_put16(0x1B2, (u16)(byte_1b2 << 8));
    rom_put32(0x1B4, start);
    rom_put32(0x1B8, end);
  } else {
    rom_put16(0x1B2, (u16)(byte_1b2 << 8));
  }
  gen_init();
}

// The console's side of the two-wire bus on the Sega wiring (SCL bit 1,
// SDA bit 0 at odd addresses of 0x200000-0x3FFFFF).
struct I2cMaster {
  u32 address = 0x200001;
  void lines(int scl, int sda) { write8(address, (u32)(scl << 1 | sda)); }
  int sda_in() { return read8(address) & 1; }
  void start() {
    lines(1, 1);
    lines(1, 0);
    lines(0, 0);
  }
  void stop() {
    lines(0, 0);
    lines(1, 0);
    lines(1, 1);
  }
  bool send(u8 v) {
    for (int i = 7; i >= 0; i--) {
      int b = (v >> i) & 1;
      lines(0, b);
      lines(1, b);
      lines(0, b);
    }
    lines(0, 1);
    lines(1, 1);
    bool ack = sda_in() == 0;
    lines(0, 1);
    return ack;
  }
  u8 receive(bool ack) {
    u8 v = 0;
    for (int i = 0; i < 8; i++) {
      lines(0, 1);
      lines(1, 1);
      v = (u8)(v << 1 | sda_in());
      lines(0, 1);
    }
    int a = ack ? 0 : 1;
    lines(0, a);
    lines(1, a);
    lines(0, a);
    return v;
  }
};

TEST(I2c, DetectionByProductCodeAndHeader) {
  struct {
    const char *serial;
    u32 start, end;
    u8 b1b2;
    u32 signature;
    u16 checksum;
    u8 kind, address_bits;
    u16 size_mask;
    u8 jcart;
  } rows[] = {
      // a leading space counts only with a tiny declared range
      {"GM T-12046 -00", 0x200001, 0x200001, 0, 0, 0, SAVE_I2C_EEPROM, 7, 0x7F, 0},
      {"GM T-12046 -00", 0x200001, 0x20FFFF, 0, 0, 0, SAVE_SRAM, 0, 0, 0},
      {"GM T-12046 -00", 0x200001, 0x20FFFF, 0xE8, 0, 0, SAVE_I2C_EEPROM, 7, 0x7F, 0},
      {"GM 00000000-00", 0x200001, 0x20FFFF, 0xE8, 0, 0, SAVE_I2C_EEPROM, 7, 0x7F, 0},
      {"GM 00000000-00", 1, 0, 0xE8, 0, 0, SAVE_SRAM, 0, 0, 0}, // nothing declared
      {"GM T-50176 -00", 1, 0, 0, 0, 0, SAVE_I2C_EEPROM, 7, 0x7F, 0},
      {"GM T-081276-00", 1, 0, 0, 0, 0, SAVE_I2C_EEPROM, 8, 0xFF, 0},
      {"GM T-81476 -00", 1, 0, 0, 0, 0, SAVE_I2C_EEPROM, 16, 0x1FFF, 0},
      {"GM T-120096-00", 1, 0, 0, 0, 0, SAVE_I2C_EEPROM, 8, 0x7FF, 1},
      {"GM T-120106-00", 1, 0, 0, 0, 0, SAVE_I2C_EEPROM, 8, 0x3FF, 0},
      {"GM T-120066-00", 1, 0, 0, 0, 0, SAVE_SRAM, 0, 0, 1},
      {"GM 00000000-00", 1, 0, 0, 0x444E4C44, 0x168B, SAVE_I2C_EEPROM, 8, 0x3FF, 1},
      {"GM 00000000-00", 1, 0, 0, 0x444E4C44, 0x165E, SAVE_I2C_EEPROM, 8, 0x7FF, 1},
      {"GM 00000000-00", 1, 0, 0, 0xFFFFFFFC, 0x168B, SAVE_SRAM, 0, 0, 1},
      {"GM 00000000-00", 1, 0, 0, 0x12345678, 0x168B, SAVE_SRAM, 0, 0, 0},
  };
  for (auto &r : rows) {
    build_i2c(r.serial, r.start, r.end, r.b1b2, r.signature, r.checksum);
    SCOPED_TRACE(std::string(r.serial) + " " + std::to_string(r.checksum));
    EXPECT_EQ(sram.kind, r.kind);
    EXPECT_EQ(eeprom_i2c.address_bits, r.address_bits);
    EXPECT_EQ(eeprom_i2c.size_mask, r.size_mask);
    EXPECT_EQ((ext.md_cart.extra_hw & EXTRA_JCART) != 0, r.jcart != 0);
    EXPECT_EQ(eeprom_i2c.state, (u32)I2C_STAND_BY);
    if (r.kind == SAVE_I2C_EEPROM) {
      EXPECT_EQ(sram.enabled, 1);
    }
  }
}

TEST(I2c, WiringsPlaceTheirHandlers) {
  build_i2c("GM T-50176 -00"); // EA: SCL bit 6, SDA bit 7
  EXPECT_EQ(eeprom_i2c.scl_in_bit, 6);
  EXPECT_EQ(eeprom_i2c.sda_out_bit, 7);
  EXPECT_EQ(m68k.bank_map[0x3F].read_byte, mapper_i2c_generic_read8);
  write16(0x200000, 0x40); // SCL high, SDA low with SCL high: a start
  EXPECT_EQ(eeprom_i2c.state, (u32)I2C_GET_WORD_ADDR_7BITS);

  build_i2c("GM T-81033 -00"); // Acclaim 16M: even addresses and words too
  EXPECT_EQ(m68k.bank_map[0x20].write_byte, mapper_i2c_generic_write16);
  EXPECT_EQ(eeprom_i2c.sda_out_bit, 1);
  write8(0x200000, 0x02);
  EXPECT_EQ(eeprom_i2c.scl, 1);
  EXPECT_EQ(eeprom_i2c.sda, 0);
  EXPECT_EQ(read16(0x200000), 0u);

  build_i2c("GM T-81406 -00"); // Acclaim 32M: reads switched by word writes
  EXPECT_EQ(m68k.bank_map[0x20].read_byte, nullptr);
  EXPECT_EQ(m68k.bank_map[0x30].write_byte, m68k_unused_8_w);
  write16(0x200000, 0);
  EXPECT_EQ(m68k.bank_map[0x2F].read_byte, mapper_i2c_generic_read8);
  EXPECT_EQ(zbank_memory_map[0x2F].read_byte, mapper_i2c_generic_read8);
  write8(0x200001, 0); // SDA
  write8(0x200000, 1); // SCL
  EXPECT_EQ(eeprom_i2c.sda, 0);
  EXPECT_EQ(eeprom_i2c.scl, 1);
  write16(0x200000, 1);
  EXPECT_EQ(m68k.bank_map[0x2F].read_byte, nullptr);

  build_i2c("GM T-120096-00"); // J-Cart: chip writes at 0x300000, pads at 0x380000
  EXPECT_EQ(m68k.bank_map[0x30].write_word, mapper_i2c_generic_write16);
  EXPECT_EQ(m68k.bank_map[0x38].read_byte, mapper_i2c_jcart_read8);
  EXPECT_EQ(m68k.bank_map[0x38].write_byte, jcart_write);
  u32 pads = jcart_read(0x380000);
  EXPECT_EQ(read16(0x380000), ((u32)eeprom_i2c_out() << 7) | pads);
  EXPECT_EQ(read8(0x380000), (pads >> 8) & 0xFF);
  EXPECT_EQ(read8(0x380001), ((u32)eeprom_i2c_out() << 7) | (pads & 0x7F));

  build_i2c("GM T-120146-00"); // the chip's SDA comes back at 0x380000
  EXPECT_EQ(m68k.bank_map[0x38].read_word, mapper_i2c_generic_read16);
  EXPECT_EQ(m68k.bank_map[0x38].write_byte, m68k_unused_8_w);
  EXPECT_EQ(eeprom_i2c.sda_out_bit, 7);
}

TEST(I2c, SevenBitChipPageWriteAndSequentialRead) {
  build_i2c("GM MK-1215 -00");
  ASSERT_EQ(sram.kind, SAVE_I2C_EEPROM);
  I2cMaster m;
  // even byte addresses read open bus, not SDA
  EXPECT_EQ(read8(0x200000), m68k_read_bus_8(0x200000));

  m.start();
  EXPECT_TRUE(m.send(0x7E << 1));
  for (u8 v : {0x11, 0x22, 0x33, 0x44}) EXPECT_TRUE(m.send(v));
  m.stop();
  EXPECT_EQ(sram.buffer[0x7E], 0x11);
  EXPECT_EQ(sram.buffer[0x7F], 0x22);
  EXPECT_EQ(sram.buffer[0x7C], 0x33); // the page of four wraps
  EXPECT_EQ(sram.buffer[0x7D], 0x44);
  EXPECT_EQ(sram.buffer[0x80], 0xFF);
  EXPECT_EQ(eeprom_i2c.state, (u32)I2C_STAND_BY);

  sram.buffer[0] = 0x5A;
  m.start();
  EXPECT_TRUE(m.send(0x7E << 1 | 1));
  EXPECT_EQ(m.receive(true), 0x11);
  EXPECT_EQ(m.receive(true), 0x22);
  EXPECT_EQ(m.receive(false), 0x5A); // wrapped from 0x7F to 0
  EXPECT_EQ(eeprom_i2c.state, (u32)I2C_WAIT_STOP);
  // without acknowledge the chip waits for a stop: a start does nothing
  m.start();
  m.send(0x10 << 1);
  m.send(0x99);
  EXPECT_EQ(sram.buffer[0x10], 0xFF);
  m.stop();
  EXPECT_EQ(eeprom_i2c.state, (u32)I2C_STAND_BY);
}

TEST(I2c, DeviceSelectAndWordAddressOfLargerChips) {
  // 8 address bits: device select 3 goes above them
  build_i2c("GM T-120096-00"); // 2 KB: select bits are memory bits
  I2cMaster j;
  j.address = 0x300001; // J-Cart chip writes (SDA bit 0, SCL bit 1), word handler
  j.start();
  j.send(0xA0 | 3 << 1);
  j.send(0x45);
  j.send(0x77);
  j.stop();
  EXPECT_EQ(sram.buffer[0x345], 0x77);

  // 16 address bits, 8 KB: the three top address bits move the select down
  build_i2c("GM MK-1215 -00");
  eeprom_i2c.address_bits = 16;
  eeprom_i2c.size_mask = 0x1FFF;
  eeprom_i2c.pagewrite_mask = 31;
  I2cMaster m16;
  m16.start();
  EXPECT_TRUE(m16.send(0xA0 | 1 << 1));
  m16.send(0x00);
  m16.send(0x10);
  m16.send(0x99);
  m16.stop();
  EXPECT_EQ(sram.buffer[0x2010], 0x99);
  // select 0: page write, then a random read (dummy write, repeated start)
  m16.start();
  m16.send(0xA0);
  m16.send(0x04);
  m16.send(0x5E);
  m16.send(0x61);
  m16.send(0x62);
  m16.send(0x63); // back to 0x440 within the page of 32
  m16.stop();
  EXPECT_EQ(sram.buffer[0x45E], 0x61);
  EXPECT_EQ(sram.buffer[0x45F], 0x62);
  EXPECT_EQ(sram.buffer[0x440], 0x63);
  m16.start();
  m16.send(0xA0);
  m16.send(0x04);
  m16.send(0x5E);
  m16.start();
  m16.send(0xA1);
  EXPECT_EQ(m16.receive(true), 0x61);
  EXPECT_EQ(m16.receive(false), 0x62);
  m16.stop();

  // a 64 KB chip with device select 7 stays inside the save buffer
  eeprom_i2c.size_mask = 0xFFFF;
  eeprom_i2c.pagewrite_mask = 127;
  m16.start();
  m16.send(0xA0 | 7 << 1);
  m16.send(0x01);
  m16.send(0x23);
  m16.send(0x42);
  m16.stop();
  EXPECT_EQ(sram.buffer[0x0123], 0x42);
  m16.start();
  m16.send(0xA1 | 7 << 1); // current-address read
  EXPECT_EQ(m16.receive(false), 0xFF);
  m16.stop();
}

// ---------------------------------------------------------------------------
// SPI, through the T-5740 board's register 9 and its $A130xx read.

class Spi : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_clear();
    strcpy(rominfo.serial_code, "GM T-5740");
    build_md(0x400000);
  }
  static void line(u8 d) { ctrl_io_write_byte(0xA13009, d); }
  static void deselect() { line(0x0C); }
  static int so() { return ctrl_io_read_byte(0xA13001) & 1; }
  static void bit(int b) {
    line((u8)(4 | b));
    line((u8)(4 | 2 | b));
  }
  static void send(u32 v, int bits = 8) {
    for (int i = bits - 1; i >= 0; i--) bit((v >> i) & 1);
  }
  static u8 receive() {
    u8 v = 0;
    for (int i = 0; i < 8; i++) {
      bit(0);
      v = (u8)(v << 1 | so());
    }
    return v;
  }
  static void write_bytes(u16 addr, const std::vector<u8> &bytes) {
    deselect();
    send(0x02);
    send(addr, 16);
    for (u8 b : bytes) send(b);
    deselect();
  }
  static u8 status() {
    deselect();
    send(0x05);
    u8 v = receive();
    deselect();
    return v;
  }
};

TEST_F(Spi, WriteEnableLatchAndPageWrap) {
  write_bytes(0x0100, {0x12});
  EXPECT_EQ(sram.buffer[0x100], 0xFF); // no write enable: shifted in, not stored
  deselect();
  send(0x06);
  deselect();
  EXPECT_EQ(status(), 0x02);
  std::vector<u8> bytes(130);
  for (int i = 0; i < 130; i++) bytes[i] = (u8)i;
  write_bytes(0x0100, bytes);
  EXPECT_EQ(sram.buffer[0x100], 128);
  EXPECT_EQ(sram.buffer[0x101], 129);
  EXPECT_EQ(sram.buffer[0x102], 2);
  EXPECT_EQ(sram.buffer[0x17F], 127);
  EXPECT_EQ(sram.buffer[0x180], 0xFF);
  EXPECT_EQ(status(), 0x02); // the latch stays set after a write
  deselect();
  send(0x04);
  deselect();
  EXPECT_EQ(status(), 0x00);
  write_bytes(0x0200, {0x34});
  EXPECT_EQ(sram.buffer[0x200], 0xFF);
}

TEST_F(Spi, BlockProtection) {
  // clang-format off
  struct {
    u8 bp;
    u16 addr;
    bool stored;
  } rows[] = {{1, 0xBFFF, true}, {1, 0xC000, false}, {2, 0x7FFF, true}, {2, 0x8000, false},
              {3, 0x0000, false}, {0, 0xFFFF, true}};
  // clang-format on
  for (auto &r : rows) {
    deselect();
    send(0x06);
    deselect();
    send(0x01);
    send((u32)(r.bp << 2 | 0xF1)); // only bits 3-2 are taken
    deselect();
    EXPECT_EQ(status(), (u8)(r.bp << 2 | 2));
    sram.buffer[r.addr] = 0xFF;
    write_bytes(r.addr, {0x5A});
    EXPECT_EQ(sram.buffer[r.addr] == 0x5A, r.stored) << int(r.bp) << " " << r.addr;
  }
}

TEST_F(Spi, ReadRunsPastTheTopAddress) {
  sram.buffer[0xFFFF] = 0xAB;
  sram.buffer[0x0000] = 0xCD;
  sram.buffer[0x0001] = 0xEF;
  deselect();
  send(0x03);
  send(0xFFFF, 16);
  EXPECT_EQ(receive(), 0xAB);
  EXPECT_EQ(receive(), 0xCD);
  EXPECT_EQ(receive(), 0xEF);
  deselect();
  EXPECT_EQ(so(), 1);
  // with the enable bit clear the lines are only latched
  line(0x00);
  line(0x02);
  EXPECT_EQ(spi_eeprom.state, (u32)SPI_GET_OPCODE);
  EXPECT_EQ(spi_eeprom.cycles, 0u);
}

// ---------------------------------------------------------------------------
// 93C46

class Mw : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_clear();
    build_md(0x100000);
    eeprom_93c_init();
  }
  static void deselect() { eeprom_93c_write(0); }
  static void bit(int b) {
    eeprom_93c_write((u8)(4 | b));
    eeprom_93c_write((u8)(4 | 2 | b));
  }
  static void instruction(u8 op) {
    deselect();
    bit(1);
    for (int i = 7; i >= 0; i--) bit((op >> i) & 1);
  }
  static u16 word(u32 n) {
    u16 w;
    memcpy(&w, sram.buffer + 2 * n, 2);
    return w;
  }
  static u16 read_word() {
    u16 v = 0;
    for (int i = 0; i < 16; i++) {
      bit(0);
      v = (u16)(v << 1 | (eeprom_93c_read() & 1));
    }
    return v;
  }
  static void write_word(u8 n, u16 v) {
    instruction((u8)(0x40 | n));
    for (int i = 15; i >= 0; i--) bit((v >> i) & 1);
    deselect();
  }
};

TEST_F(Mw, EraseAllNeedsTheEnableInstruction) {
  EXPECT_EQ(sram.kind, SAVE_93C46_EEPROM);
  memset(sram.buffer, 0, 130);
  instruction(0x20); // erase all
  deselect();
  EXPECT_EQ(sram.buffer[0], 0);
  write_word(3, 0x1234);
  EXPECT_EQ(word(3), 0);
  instruction(0x30); // enable
  instruction(0x20);
  deselect();
  for (int i = 0; i < 128; i++) ASSERT_EQ(sram.buffer[i], 0xFF) << i;
  EXPECT_EQ(sram.buffer[128], 0);
  write_word(5, 0x1234);
  EXPECT_EQ(word(5), 0x1234);
  instruction(0xC5); // erase one word
  deselect();
  EXPECT_EQ(word(5), 0xFFFF);
  instruction(0x10); // write all
  for (int i = 15; i >= 0; i--) bit((0xA55A >> i) & 1);
  deselect();
  EXPECT_EQ(word(0), 0xA55A);
  EXPECT_EQ(word(63), 0xA55A);
  EXPECT_EQ(sram.buffer[128], 0);
  instruction(0x00); // disable
  write_word(7, 0);
  EXPECT_EQ(word(7), 0xA55A);
}

TEST_F(Mw, ReadWithDummyBitAndContinuation) {
  for (u32 n = 0; n < 64; n++) {
    u16 w = (u16)(0x1000 + n * 0x111);
    memcpy(sram.buffer + 2 * n, &w, 2);
  }
  deselect();
  eeprom_93c_write(4); // selected, DO released
  EXPECT_EQ(eeprom_93c_read(), 7);
  instruction(0x80 | 62);
  EXPECT_EQ(eeprom_93c_read() & 1, 0); // dummy bit
  EXPECT_EQ(read_word(), word(62));
  EXPECT_EQ(read_word(), word(63));
  EXPECT_EQ(read_word(), word(0)); // past word 63
  deselect();
  EXPECT_EQ(eeprom_93c_read(), 3); // deselected: DO 1, CS 0
  EXPECT_EQ(eeprom_93c.state, (u32)MW_WAIT_START);
}

} // namespace

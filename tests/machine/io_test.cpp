// I/O chip registers on the 68000 and the 8-bit consoles.
#include "machine_fixture.h"

namespace {

struct port_probe {
  int writes = 0;
  u8 data = 0, mask = 0, lines = 0x3F;
};
port_probe probe[2];
// clang-format off
u8 probe1_read(void) { return probe[0].lines; }
u8 probe2_read(void) { return probe[1].lines; }
void probe1_write(u8 d, u8 m) { probe[0].writes++; probe[0].data = d; probe[0].mask = m; }
void probe2_write(u8 d, u8 m) { probe[1].writes++; probe[1].data = d; probe[1].mask = m; }
// clang-format on

class Io : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_clear();
    probe[0] = probe[1] = port_probe();
  }
  void install_probes() {
    port[0].read_data = probe1_read;
    port[0].write_data = probe1_write;
    port[1].read_data = probe2_read;
    port[1].write_data = probe2_write;
  }
};

TEST_F(Io, VersionRegisterPerConsoleAndRegion) {
  // clang-format off
  struct {
    u8 hw, region, bios;
    u8 version;
  } rows[] = {
      {HW_MEGA_DRIVE, REGION_CODE_EU, 1, 0xE1}, {HW_MEGA_DRIVE, REGION_CODE_US, 0, 0xA0},
      {HW_MEGA_DRIVE, REGION_CODE_JP_NTSC, 0, 0x20}, {HW_MEGA_DRIVE, REGION_CODE_JP_PAL, 0, 0x60},
      {HW_MEGA_CD, REGION_CODE_JP_NTSC, 0, 0x00}, {HW_MEGA_CD, REGION_CODE_EU, 1, 0xC1},
      {HW_PICO, REGION_CODE_US, 0, 0xA0},
  };
  // clang-format on
  for (auto &r : rows) {
    system_hw = r.hw;
    region_code = r.region;
    config.bios_flags = r.bios;
    io_reset();
    EXPECT_EQ(io_68k_read(0), r.version) << std::hex << int(r.hw) << " " << int(r.region);
  }
  EXPECT_EQ(io_reg[IO_TXDATA_1], 0xFF);
  EXPECT_EQ(io_reg[IO_TXDATA_2], 0xFF);
  EXPECT_EQ(io_reg[IO_TXDATA_EXT], 0xFB);
}

TEST_F(Io, DataAndControlRegisters) {
  system_hw = HW_MEGA_DRIVE;
  io_reset();
  install_probes();
  io_68k_write(4, 0x40); // TH output on port 1
  EXPECT_EQ(probe[0].writes, 1);
  EXPECT_EQ(probe[0].data, 0x00);
  EXPECT_EQ(probe[0].mask, 0x40);
  io_68k_write(4, 0x40); // same value: no call
  EXPECT_EQ(probe[0].writes, 1);
  io_68k_write(1, 0x40);
  EXPECT_EQ(probe[0].writes, 2);
  EXPECT_EQ(probe[0].data, 0x40);
  EXPECT_EQ(probe[0].mask, 0x40);
  probe[0].lines = 0x15;            // device drives bits 0-5 (and TH low)
  EXPECT_EQ(io_68k_read(1), 0x55u); // TH from the latch, bit 7 from the latch (0)
  io_68k_write(1, 0xC0);
  EXPECT_EQ(io_68k_read(1), 0xD5u);

  // serial control keeps bits 3-7, receive registers and version read-only
  io_68k_write(9, 0xFF);
  EXPECT_EQ(io_reg[9], 0xF8);
  io_68k_write(8, 0x12);
  EXPECT_EQ(io_reg[8], 0);
  io_68k_write(0, 0x00);
  EXPECT_NE(io_reg[0], 0);
  io_68k_write(13, 0x34);
  EXPECT_EQ(io_68k_read(13), 0x34u);

  // through the 68000's control area: odd bytes and words
  m68k.pc = 0;
  static u8 rom[0x10000];
  m68k.bank_map[0].mem_base = rom;
  ctrl_io_write_byte(0xA1000B, 0x20); // port 2 control
  EXPECT_EQ(probe[1].mask, 0x20);
  ctrl_io_write_byte(0xA1000A, 0x00); // even byte: ignored
  EXPECT_EQ(io_reg[5], 0x20);
  ctrl_io_write_word(0xA1000A, 0x1260);
  EXPECT_EQ(io_reg[5], 0x60);
  EXPECT_EQ(ctrl_io_read_word(0xA1000A), 0x6060u);
}

TEST_F(Io, PortHandlerInstallation) {
  input.port_kind[0] = PORT_GAMEPAD;
  input.port_kind[1] = PORT_MENACER;
  io_init();
  EXPECT_EQ(port[0].read_data, gamepad_1_read);
  EXPECT_EQ(port[1].read_data, menacer_read);
  EXPECT_EQ(port[1].write_data, dummy_write);
  EXPECT_EQ(port[2].read_data, dummy_read);
  input.port_kind[0] = 200; // unknown kinds get the empty handlers
  input.port_kind[1] = PORT_WAY_PLAY;
  io_init();
  EXPECT_EQ(port[0].read_data, dummy_read);
  EXPECT_EQ(port[1].write_data, wayplay_2_write);
}

TEST_F(Io, MasterSystemIoControlLatchesTheHCounter) {
  static u8 table[3420];
  for (int i = 0; i < 3420; i++) table[i] = i / 20;
  hctab = table;
  system_hw = HW_MASTER_SYSTEM_II;
  region_code = REGION_CODE_US;
  io_reset();
  EXPECT_EQ(io_reg[IO_SMS_IO_CTRL], 0xFF);
  install_probes();
  hvc_latch = 0;
  io_z80_write(1, 0x55, 400);
  EXPECT_EQ(hvc_latch, 0u);
  io_z80_write(1, 0x75, 400 + 3420); // TH A level rises
  EXPECT_EQ(hvc_latch, HVC_LATCHED | 20u);
  hvc_latch = 0;
  io_z80_write(1, 0x75, 800);
  EXPECT_EQ(hvc_latch, 0u);
  // lines and directions handed to the pads
  EXPECT_EQ(probe[0].data, 0x60 & (0x75 << 1));
  EXPECT_EQ(probe[0].mask, ((0xFF & ~0x75) << 5) & 0x60);
  EXPECT_EQ(probe[1].data, (0x75 >> 1) & 0x60);

  // a Japanese console keeps only the directions, so every write latches
  region_code = REGION_CODE_JP_NTSC;
  io_z80_write(1, 0x75, 800);
  EXPECT_EQ(io_reg[IO_SMS_IO_CTRL], 0x05);
  hvc_latch = 0;
  io_z80_write(1, 0x75, 800);
  EXPECT_EQ(hvc_latch, HVC_LATCHED | 40u);
}

TEST_F(Io, MasterSystemPortReads) {
  system_hw = HW_MASTER_SYSTEM;
  region_code = REGION_CODE_US;
  io_reset();
  install_probes();
  probe[0].lines = 0x7E; // port 1: up pressed
  probe[1].lines = 0x3D; // port 2: down pressed, TH low
  EXPECT_EQ(io_z80_read(0), (0x7Eu & 0x3F) | 0x40);
  EXPECT_EQ(io_z80_read(1), 0x40u | 0x30 | 0x0F);
  // TH A and TR B as outputs, driven low
  io_reg[IO_SMS_IO_CTRL] = 0xFF & ~0x02 & ~0x04 & ~0x20 & ~0x40;
  EXPECT_EQ(io_z80_read(1), 0x30u | 0x07);
  // TR A as output, driven high
  io_reg[IO_SMS_IO_CTRL] = 0xFE;
  probe[0].lines = 0x1F;
  EXPECT_EQ(io_z80_read(0) & 0x20, 0x20u);
  // memory control bit 2 disables the I/O ports
  io_reg[IO_SMS_MEM_CTRL] = 0x04;
  EXPECT_EQ(z80_ms_port_r(0xDC), 0xFF);
}

TEST_F(Io, GameGearRegisters) {
  system_hw = HW_GAME_GEAR;
  region_code = REGION_CODE_US;
  io_reset();
  EXPECT_EQ(io_gg_read(0), 0xC0u);
  input.buttons[0] = BTN_START;
  EXPECT_EQ(io_gg_read(0), 0x40u);
  EXPECT_EQ(z80_gg_port_r(0x00), 0x40);
  io_gg_write(5, 0xFF);
  EXPECT_EQ(io_gg_read(5), 0xF8u);
  io_gg_write(1, 0x03);
  EXPECT_EQ(io_gg_read(1), 0x7Fu | 0x03);
  io_gg_write(4, 0x00); // read-only
  EXPECT_EQ(io_gg_read(4), 0xFFu);
  io_gg_write(6, 0x0F);
  EXPECT_EQ(io_reg[IO_GG_STEREO], 0x0F);
  EXPECT_EQ(io_gg_read(6), 0xFFu);
  // in Master System mode the registers are not there
  system_hw = HW_GAME_GEAR_MS;
  EXPECT_EQ(z80_gg_port_r(0x00), 0xFF);
}

} // namespace

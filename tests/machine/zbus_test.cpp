// Z80 bus arbitration, the Z80's memory map and bank window, and the port
// decoders of the 8-bit consoles.
#include "machine_fixture.h"
#include "core/speed.h"
#include "host/host_services.h"

namespace {

class ZBus : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_clear();
    build_md(0x20000);
    gen_reset(1);
  }
};

enum { BUSREQ, BUSREL, RESET_RELEASE, RESET_HOLD };

// From state, event -> state, Z80 handlers on bank 0xA0, Z80 time rounded up
// from t, FM reset.
TEST_F(ZBus, ArbitrationTable) {
  struct {
    u8 from;
    int event;
    u8 to;
    bool z80_handlers;
    bool resume_time;
    bool fm_reset;
    // clang-format off
  } rows[] = {
      {1, BUSREQ, 3, true, false, false},        {0, BUSREQ, 2, false, false, false},
      {2, BUSREQ, 2, false, false, false},       {3, BUSREQ, 3, true, false, false},
      {3, BUSREL, 1, false, true, false},        {2, BUSREL, 0, false, false, false},
      {0, BUSREL, 0, false, false, false},       {1, BUSREL, 1, false, false, false},
      {0, RESET_RELEASE, 1, false, true, true},  {2, RESET_RELEASE, 3, true, false, true},
      {1, RESET_RELEASE, 1, false, false, false}, {3, RESET_RELEASE, 3, true, false, false},
      {1, RESET_HOLD, 0, false, false, true},    {3, RESET_HOLD, 2, false, false, true},
      {0, RESET_HOLD, 0, false, false, true},    {2, RESET_HOLD, 2, false, false, true},
  };
  // clang-format on
  for (auto &r : rows) {
    zstate = r.from;
    // bank 0xA0 as it stands in the starting state
    m68k.bank_map[0xA0].read_byte = (r.from == 3) ? z80_read_byte : m68k_read_bus_8;
    chips.fm_reset_t.clear();
    Z80.cycle_count = 5;
    const u32 t = 1000; // rounds up to 1005
    switch (r.event) {
      case BUSREQ: gen_zbusreq_w(1, t); break;
      case BUSREL: gen_zbusreq_w(0, t); break;
      case RESET_RELEASE: gen_zreset_w(1, t); break;
      case RESET_HOLD: gen_zreset_w(0, t); break;
    }
    SCOPED_TRACE(testing::Message() << "from " << int(r.from) << " event " << r.event);
    EXPECT_EQ(zstate, r.to);
    EXPECT_EQ(m68k.bank_map[0xA0].read_byte == z80_read_byte, r.z80_handlers);
    if (r.resume_time) {
      EXPECT_EQ(Z80.cycle_count, 1005u);
    }
    EXPECT_EQ(chips.fm_reset_t.size(), r.fm_reset ? 1u : 0u);
    if (r.fm_reset) {
      EXPECT_EQ(chips.fm_reset_t[0], t);
    }
  }
}

// The Z80 writes the bus request or reset register through its own window:
// a request or a held reset stops it right after that write (nothing past
// it runs) until the 68000 gives the bus back, from where it stopped, or
// releases the reset, from address 0; the other values change nothing.
TEST_F(ZBus, Z80StopsItselfThroughItsWindow) {
  std::vector<unsigned char> prog = support::read_bytes(Z80_SELF_STOP_BIN);
  ASSERT_FALSE(prog.empty());
  const u32 slice = 20 * MCLK_PER_LINE;
  struct {
    const char *what;
    u16 reg;
    u8 value;
    u8 stopped_in;     // zstate after the write (running: not stopped)
    bool fm_reset;     // the held reset resets the FM chip too
    u8 starts, passes; // after the 68000 lets it go on
  } rows[] = {
      {"reset held", 0x9200, 0, ZSTATE_RESET, true, 2, 0},
      {"bus requested", 0x9100, 1, ZSTATE_BUS_GRANTED, false, 1, 1},
      {"reset released", 0x9200, 1, ZSTATE_RUNNING, false, 1, 1},
      {"bus given back", 0x9100, 0, ZSTATE_RUNNING, false, 1, 1},
  };
  for (auto &r : rows) {
    SCOPED_TRACE(r.what);
    memset(zram, 0, 0x2000);
    memcpy(zram, prog.data(), prog.size());
    zram[0x1F10] = r.reg & 0xFF;
    zram[0x1F11] = r.reg >> 8;
    zram[0x1F12] = r.value;
    zstate = ZSTATE_RESET;
    gen_zreset_w(1, 0); // the 68000 lets the Z80 run from 0
    chips.fm_reset_t.clear();
    z80_run(slice);
    EXPECT_EQ(zstate, r.stopped_in);
    EXPECT_EQ(zram[0x1F00], 1);
    if (r.stopped_in == ZSTATE_RUNNING) {
      EXPECT_EQ(zram[0x1F01], 1);
      continue;
    }
    EXPECT_EQ(zram[0x1F01], 0); // nothing after the write ran
    EXPECT_EQ(chips.fm_reset_t.size(), r.fm_reset ? 1u : 0u);
    EXPECT_EQ(m68k.bank_map[0xA0].read_byte == z80_read_byte, r.stopped_in == ZSTATE_BUS_GRANTED);

    if (r.stopped_in == ZSTATE_RESET)
      gen_zreset_w(1, 2 * slice);
    else
      gen_zbusreq_w(0, 2 * slice);
    EXPECT_EQ(zstate, ZSTATE_RUNNING);
    z80_run(3 * slice);
    EXPECT_EQ(zram[0x1F00], r.starts);
    EXPECT_EQ(zram[0x1F01], r.passes);
  }
}

TEST_F(ZBus, ResetPutsTheBusInStateZero) {
  zstate = 3;
  zbank = 0x8000;
  gen_reset(0);
  EXPECT_EQ(zstate, 0);
  EXPECT_EQ(zbank, 0u);
  EXPECT_EQ(m68k.bank_map[0xA0].read_word, m68k_read_bus_16);
  EXPECT_EQ(m68k.bank_map[0xA0].write_byte, m68k_unused_8_w);
}

// The Z80 starts at the 68000's reset time rounded down to 15; the 68000's
// own count then carries the reset's fetch cost (280 clocks) on top.
TEST_F(ZBus, ResetStartTimes) {
  gen_reset(1);
  EXPECT_EQ(Z80.cycle_count, 784170u); // 784,184 rounded down to 7, then to 15
  EXPECT_GE(m68k.cycle_count, 784182u);
  EXPECT_LE(m68k.cycle_count, 784182u + 280u);
  vdp_pal = 1;
  lines_per_frame = 313;
  frame_view_changed();
  gen_reset(1);
  EXPECT_EQ(Z80.cycle_count, 866264u - 866264u % 7 - (866264u - 866264u % 7) % 15);
  for (int i = 0; i < 20; i++) {
    gen_reset(0);
    EXPECT_EQ(Z80.cycle_count % 15, 0u);
    EXPECT_LT(Z80.cycle_count, 313u * 3420u);
    u32 lead = m68k.cycle_count - Z80.cycle_count;
    EXPECT_LE(lead, 14u + 280u);
    EXPECT_EQ((m68k.cycle_count - (lead > 14 ? 280 : 0)) % 7, 0u);
  }
}

TEST_F(ZBus, HardResetClearsMemoriesSoftKeepsThem) {
  work_ram[5] = 1;
  zram[5] = 2;
  gen_reset(0);
  EXPECT_EQ(work_ram[5], 1);
  EXPECT_EQ(zram[5], 2);
  reset_do_not_clear_buffers = 1;
  gen_reset(1);
  EXPECT_EQ(work_ram[5], 1);
  reset_do_not_clear_buffers = 0;
  gen_reset(1);
  EXPECT_EQ(work_ram[5], 0);
  EXPECT_EQ(zram[5], 0);
}

TEST_F(ZBus, BankRegisterShiftsNineBits) {
  for (int b : {1, 0, 0, 0, 0, 0, 0, 0, 1}) gen_zbank_w(b);
  EXPECT_EQ(zbank, 0x808000u);
  for (int i = 0; i < 9; i++) z80_memory_w(0x6000, 1);
  EXPECT_EQ(zbank, 0xFF8000u);
  z80_memory_w(0x6100, 0); // other pages of 0x6000-0x7EFF are ignored
  EXPECT_EQ(zbank, 0xFF8000u);
}

TEST_F(ZBus, Z80MemoryMap) {
  z80_memory_w(0x1FFF, 0x42);
  EXPECT_EQ(zram[0x1FFF], 0x42);
  EXPECT_EQ(z80_memory_r(0x3FFF), 0x42); // mirrored
  EXPECT_EQ(z80_readmap[63], zram + 0x1C00);
  z80_memory_w(0x4003, 0x99);
  EXPECT_EQ(chips.fm_w.back(), 0x399u);
  EXPECT_EQ(z80_memory_r(0x5FFD), 0x81);
  EXPECT_EQ(z80_memory_r(0x6000), 0xFF);

  // window on the work RAM: reads 0xFF, writes go through
  zbank = 0xFF0000;
  work_ram[0x0001] = 0x55;
  EXPECT_EQ(z80_memory_r(0x8000), 0xFF);
  z80_memory_w(0x8000, 0x66);
  EXPECT_EQ(work_ram[0x0001], 0x66); // host-order words: 68000 byte 0 at offset 1
  // window on the cartridge ROM: direct reads, writes ignored
  zbank = 0x018000;
  const u8 rom_18123 = (u8)((0x18122 >> 8) ^ 0x18122); // host-order words
  EXPECT_EQ(z80_memory_r(0x8123), rom_18123);
  z80_memory_w(0x8123, 0);
  EXPECT_EQ(z80_memory_r(0x8123), rom_18123);
}

TEST_F(ZBus, WindowOnTheVideoChipAndControlArea) {
  chips.vdp_data = 0xBEEF;
  EXPECT_EQ(z80_memory_r(0x7F00), 0xBE);
  EXPECT_EQ(z80_memory_r(0x7F01), 0xEF);
  z80_memory_w(0x7F00, 0x21);
  EXPECT_EQ(chips.vdp_data_w.back(), 0x2121u);
  EXPECT_EQ(zbank_read_vdp(0xC00018), 0xFF);

  zbank = 0xA10000;
  u8 seen = 0, mask = 0;
  static u8 *pd, *pm;
  pd = &seen;
  pm = &mask;
  port[0].write_data = [](u8 d, u8 m) {
    *pd = d;
    *pm = m;
  };
  z80_memory_w(0x8003, 0x40);
  EXPECT_EQ(io_reg[1], 0x40);
  EXPECT_EQ(seen, 0x40);
  z80_memory_w(0x8002, 0x11);
  EXPECT_EQ(io_reg[1], 0x40);

  Z80.cycle_count = 123;
  z80_memory_w(0x9300, 0); // page 0x13: the Z80 locks up
  EXPECT_EQ(Z80.cycle_count, 0xFFFFFFFFu);
  EXPECT_EQ(zstate, 0);

  config.force_dtack = 1;
  Z80.cycle_count = 123;
  zstate = 1;
  EXPECT_EQ(z80_memory_r(0x9300), 0xFF);
  EXPECT_EQ(Z80.cycle_count, 123u + ZBUS_WAIT_MEM); // acknowledged, after the bus wait
  EXPECT_EQ(zstate, 1);
  config.force_dtack = 0;

  // bus request through the window
  zstate = 1;
  z80_memory_w(0x9101, 1);
  EXPECT_EQ(zstate, 1);
  z80_memory_w(0x9100, 1);
  EXPECT_EQ(zstate, 3);
  EXPECT_EQ(z80_memory_r(0x9100), 0xFF);
  // the window's default over the illegal 68000 areas is a lock-up
  zbank = 0x900000;
  Z80.cycle_count = 1;
  z80_memory_r(0x8000);
  EXPECT_EQ(Z80.cycle_count, 0xFFFFFFFFu);
}

// Every Z80 access to the 68000 bus waits for the bus, and the 68000 loses
// the bus for as long; the Z80's own RAM and the FM chip are not on it.
TEST_F(ZBus, AccessesToThe68000BusWaitOnBothSides) {
  zbank = 0x000000; // cartridge
  struct {
    const char *what;
    bool write;
    u16 address;
    u32 wait;
    // clang-format off
  } rows[] = {
      {"Z80 RAM read",         false, 0x0100, 0},
      {"Z80 RAM write",        true,  0x0100, 0},
      {"HV counter read",      false, 0x7F08, ZBUS_WAIT_VDP},
      {"PSG write",            true,  0x7F11, ZBUS_WAIT_VDP},
      {"cartridge read",       false, 0x8000, ZBUS_WAIT_MEM},
      {"cartridge write",      true,  0x8123, ZBUS_WAIT_MEM},
  };
  // clang-format on
  for (auto &r : rows) {
    SCOPED_TRACE(r.what);
    Z80.cycle_count = 3000;
    m68k.cycle_count = 7000;
    if (r.write)
      z80_memory_w(r.address, 0x9F);
    else
      z80_memory_r(r.address);
    EXPECT_EQ(Z80.cycle_count, 3000 + r.wait);
    EXPECT_EQ(m68k.cycle_count, 7000 + r.wait);
  }
  // the window onto the video chip waits as its ports do
  zbank = 0xC00000;
  Z80.cycle_count = 3000;
  z80_memory_r(0x8008);
  EXPECT_EQ(Z80.cycle_count, 3000u + ZBUS_WAIT_VDP);
}

// The run loop reads the window onto plain memory in line: the bytes, the
// Z80's and the 68000's times come out as through the handlers (the plain
// path), and the video chip's window still answers through its handler.
TEST_F(ZBus, RunLoopReadsTheWindowAsTheHandlersDo) {
  std::vector<unsigned char> prog = support::read_bytes(Z80_BANK_READS_BIN);
  ASSERT_FALSE(prog.empty());
  const struct {
    u32 at;
    u16 word;
  } rom[] = {{0x0122, 0x5A3C}, {0x0456, 0x9617}, {0x7FFE, 0x0B81}, {0x1000, 0xC4E2},
             {0x0010, 0x7F33}, {0x0704, 0x2D68}, {0x0200, 0x1357}};
  for (auto &w : rom) rom_put16(w.at, w.word);
  // 0x1F00..0x1F09: (0x8123) (HL) (DE) (BC) 1+(HL) (IX+5) (0x8200) pair, video window twice
  const u8 want[] = {0x3C, 0x96, 0x81, 0xC4, 0x80, 0x68, 0x13, 0x57, 0xFF, 0xFF};
  u32 z80_end[2], m68k_end[2];
  for (int plain = 0; plain < 2; plain++) {
    SCOPED_TRACE(plain ? "plain" : "in line");
    speed.plain = plain;
    memset(zram, 0, 0x2000);
    memcpy(zram, prog.data(), prog.size());
    zstate = ZSTATE_RESET;
    gen_zreset_w(1, 0);
    m68k.cycle_count = 0;
    z80_run(3000 * Z80_MCLK_PER_CYCLE);
    for (u32 i = 0; i < sizeof(want); i++) EXPECT_EQ(zram[0x1F00 + i], want[i]) << "byte " << i;
    EXPECT_EQ(zbank, 0xC00000u);
    z80_end[plain] = Z80.cycle_count;
    m68k_end[plain] = m68k.cycle_count;
  }
  speed.plain = false;
  EXPECT_EQ(z80_end[0], z80_end[1]);
  // ten window reads: eight of the cartridge, two of the video chip
  EXPECT_EQ(m68k_end[0], 8u * ZBUS_WAIT_MEM + 2u * ZBUS_WAIT_VDP);
  EXPECT_EQ(m68k_end[1], m68k_end[0]);
}

// ---------------------------------------------------------------------------
// 8-bit port decoders.

class Ports8 : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_clear();
    // the PSG and FM unit take real writes here
    system_hw = HW_MASTER_SYSTEM;
    audio_init(44100, 0.0);
    sound_init();
    sound_reset();
    machine_clear();
  }
  void TearDown() override { audio_shutdown(); }
};

TEST_F(Ports8, UnusedPortsAndTheMasterSystemBus) {
  static u8 page[0x400];
  for (int i = 0; i < 64; i++) z80_readmap[i] = page;
  page[0x101] = 0x3A; // IN A,(0x3A) at 0x100
  Z80.pc.w.word = 0x102;
  system_hw = HW_MASTER_SYSTEM;
  EXPECT_EQ(z80_unused_port_r(0x3A), 0x3A);
  system_hw = HW_MASTER_SYSTEM_II;
  EXPECT_EQ(z80_unused_port_r(0x3A), 0xFF);
  EXPECT_EQ(z80_sg_port_r(0x40), 0xFF);
}

TEST_F(Ports8, Sg1000PsgHoldsTheBus) {
  system_hw = HW_SG1000;
  Z80.cycle_count = 1000;
  z80_sg_port_w(0x7F, 0x9F);
  EXPECT_EQ(Z80.cycle_count, 1480u);
  z80_sg_port_w(0x3E, 0x00); // ignored, no delay
  EXPECT_EQ(Z80.cycle_count, 1480u);
}

TEST_F(Ports8, JapaneseMasterSystemAudioControl) {
  system_hw = HW_MASTER_SYSTEM;
  region_code = REGION_CODE_JP_NTSC;
  config.sms_fm_unit = 1;
  io_reg[IO_GG_STEREO] = 0xFF;
  z80_ms_port_w(0xF2, 1);
  EXPECT_EQ(io_reg[IO_GG_STEREO], 1);
  ASSERT_FALSE(chips.fm_w.empty());
  EXPECT_EQ(chips.fm_w.back(), 0x201u);
  EXPECT_EQ(z80_ms_port_r(0xF2), 1);
  z80_ms_port_w(0xF0, 0x10);
  EXPECT_EQ(chips.fm_w.back(), 0xF010u);

  // export console: every port with bit 2 clear goes to the FM unit as it
  // is, with bit 2 set is ignored; the audio-control value is not kept
  region_code = REGION_CODE_US;
  chips.fm_w.clear();
  z80_ms_port_w(0xF2, 3);
  ASSERT_EQ(chips.fm_w.size(), 1u);
  EXPECT_EQ(chips.fm_w[0], 0xF203u);
  EXPECT_EQ(io_reg[IO_GG_STEREO], 1);
  z80_ms_port_w(0xF4, 3);
  EXPECT_EQ(chips.fm_w.size(), 1u);

  // without the FM unit nothing reaches it
  config.sms_fm_unit = 0;
  region_code = REGION_CODE_JP_NTSC;
  chips.fm_w.clear();
  z80_ms_port_w(0xF0, 1);
  EXPECT_TRUE(chips.fm_w.empty());
}

} // namespace

namespace {

// Reset of the 8-bit consoles: RAM fill and the Z80 start registers.
TEST(Reset8bit, RamFillAndStartRegisters) {
  struct {
    u8 hw, region, bios;
    u8 ram;     // work RAM after a hard reset
    u16 sp, hl; // expected after the hard reset (0 = left alone)
  } rows[] = {
      {HW_MARK_III, REGION_CODE_JP_NTSC, 0, 0xF0, 0, 0},
      {HW_MASTER_SYSTEM, REGION_CODE_JP_NTSC, 0, 0xF0, 0xDFF0, 0},
      {HW_MASTER_SYSTEM, REGION_CODE_US, 0, 0x00, 0xDFF0, 0},
      {HW_GAME_GEAR, REGION_CODE_US, 0, 0x00, 0xDFF0, 0},
      {HW_SG1000, REGION_CODE_JP_NTSC, 0, 0x00, 0, 0},
      {HW_MD_8BIT_MODE, REGION_CODE_US, 0, 0x00, 0xDFFF, 0xE001},
  };
  for (auto &r : rows) {
    machine_clear();
    system_hw = r.hw;
    region_code = r.region;
    config.bios_flags = r.bios;
    ext.md_cart.rom_size = 0x8000;
    memset(ext.md_cart.rom_area, 0, 0x8000);
    gen_init();
    Z80.sp.w.word = 0x1234;
    Z80.hl.w.word = 0;
    work_ram[0x100] = 0x55;
    gen_reset(1);
    SCOPED_TRACE(testing::Message() << std::hex << int(r.hw) << " " << int(r.region));
    EXPECT_EQ(work_ram[0x100], r.ram);
    EXPECT_EQ(Z80.sp.w.word, r.sp ? r.sp : 0x1234);
    EXPECT_EQ(Z80.hl.w.word, r.hl);
    if (r.hw == HW_MD_8BIT_MODE) {
      EXPECT_EQ(Z80.r, 4);
    }
    // the fill comes back on a soft reset
    work_ram[0x100] = 0x55;
    gen_reset(0);
    EXPECT_EQ(work_ram[0x100], r.ram == 0xF0 ? 0xF0 : 0x55);
  }
  // with the BIOS option and a BIOS loaded the stack is the BIOS's own
  machine_clear();
  system_hw = HW_MASTER_SYSTEM_II;
  config.bios_flags = 1;
  gen_init();
  system_bios = BIOS_MS;
  Z80.sp.w.word = 0x1234;
  gen_reset(1);
  EXPECT_EQ(Z80.sp.w.word, 0x1234);
  system_bios = 0;
}

TEST(Ports8bit, PortHandlersPerConsole) {
  // clang-format off
  struct {
    u8 hw;
    unsigned char (*r)(unsigned int);
    void (*w)(unsigned int, unsigned char);
  } rows[] = {
      {HW_SG1000, z80_sg_port_r, z80_sg_port_w},       {HW_SG1000_II, z80_sg_port_r, z80_sg_port_w},
      {HW_MARK_III, z80_m3_port_r, z80_m3_port_w},     {HW_MASTER_SYSTEM, z80_ms_port_r, z80_ms_port_w},
      {HW_MASTER_SYSTEM_II, z80_ms_port_r, z80_ms_port_w}, {HW_GAME_GEAR, z80_gg_port_r, z80_gg_port_w},
      {HW_GAME_GEAR_MS, z80_gg_port_r, z80_gg_port_w}, {HW_MD_8BIT_MODE, z80_md_port_r, z80_md_port_w},
      {HW_MEGA_DRIVE, z80_unused_port_r, z80_unused_port_w},
  };
  // clang-format on
  for (auto &r : rows) {
    machine_clear();
    system_hw = r.hw;
    ext.md_cart.rom_size = 0x8000;
    memset(ext.md_cart.rom_area, 0, 0x8000);
    gen_init();
    EXPECT_EQ(z80_readport, r.r) << std::hex << int(r.hw);
    EXPECT_EQ(z80_writeport, r.w) << std::hex << int(r.hw);
  }
}

u32 io_write_time;
u8 io_write_data;
void time_probe(u8 d, u8 m) {
  io_write_data = d;
  io_write_time = Z80.cycle_count;
}

TEST(Ports8bit, MegaDrive8BitModeDecoding) {
  machine_clear();
  system_hw = HW_MD_8BIT_MODE;
  static u8 table[3420];
  for (int i = 0; i < 3420; i++) table[i] = i & 0xFF;
  hctab = table;
  hvc_latch = 0;
  io_reg[IO_SMS_IO_CTRL] = 0xFF;
  port[0].write_data = time_probe;
  Z80.cycle_count = 1000;
  io_reg[IO_SMS_IO_CTRL] = 0x55;
  z80_md_port_w(0x3F, 0x75); // I/O control, latched at time + 560
  EXPECT_EQ(hvc_latch, HVC_LATCHED | ((1000 + 560) & 0xFF));
  hvc_latch = 0;
  z80_md_port_w(0x3E, 0x00); // memory control is not decoded here
  EXPECT_EQ(io_reg[IO_SMS_MEM_CTRL], 0);
  EXPECT_EQ(z80_md_port_r(0x00), 0xFF);
  // I/O ports, and FM status only with the unit on
  EXPECT_EQ(z80_md_port_r(0xF0), 0xFF);
}

} // namespace

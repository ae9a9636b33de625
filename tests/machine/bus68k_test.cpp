// 68000 bus decoding: open bus, lock-ups, the control-area pages, the Z80
// area, the video ports, TMSS, the boot-ROM switch and the Pico I/O.
#include "machine_fixture.h"
#include "sound/pico_adpcm.h"

namespace {

class Bus68k : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_clear();
    build_md(0x20000);
    // the instruction stream at 0x000100 holds the word 0xABCD
    rom_put16(0x100, 0xABCD);
    m68k.pc = 0x100;
  }
};

TEST_F(Bus68k, OpenBusReadsTheInstructionStream) {
  EXPECT_EQ(m68k_read_bus_16(0x123456), 0xABCDu);
  EXPECT_EQ(m68k_read_bus_8(0x123456), 0xABu);
  EXPECT_EQ(m68k_read_bus_8(0x123457), 0xCDu);
  // unmapped cartridge space 0x400000-0x7FFFFF reads it too
  EXPECT_EQ(m68k.bank_map[0x40].read_word(0x400000), 0xABCDu);
}

// Every page of $A1xxxx that is not decoded locks the 68000 up; the decoded
// ones never do (Mega Drive, bus not granted).
TEST_F(Bus68k, ControlAreaPageTable) {
  const u8 decoded[] = {0x00, 0x10, 0x11, 0x12, 0x13, 0x20, 0x30, 0x40, 0x41, 0x44, 0x50};
  for (u32 page = 0; page < 0x100; page++) {
    bool listed = std::find(std::begin(decoded), std::end(decoded), page) != std::end(decoded);
    u32 a = 0xA10000 | page << 8 | 0x02;
    for (int kind = 0; kind < 4; kind++) {
      arm_lockup();
      switch (kind) {
        case 0: ctrl_io_read_byte(a); break;
        case 1: ctrl_io_read_word(a); break;
        case 2: ctrl_io_write_byte(a | 1, 0); break;
        case 3: ctrl_io_write_word(a, 0); break;
      }
      EXPECT_EQ(locked_up(), !listed) << std::hex << "page " << page << " access " << kind;
    }
  }
}

TEST_F(Bus68k, UndecodedPagesReadOpenBus) {
  for (u32 a : {0xA11000u, 0xA11200u, 0xA11300u, 0xA14000u, 0xA14400u, 0xA12000u, 0xA13000u, 0xA15000u})
    EXPECT_EQ(ctrl_io_read_word(a), 0xABCDu) << std::hex << a;
  // I/O page offsets with bits 5-7 set
  EXPECT_EQ(ctrl_io_read_byte(0xA10021), 0xCDu);
  EXPECT_EQ(ctrl_io_read_word(0xA10040), 0xABCDu);
}

TEST_F(Bus68k, SvpRegistersWithoutTheChip) {
  for (u32 a : {0xA15000u, 0xA15002u, 0xA15004u}) {
    EXPECT_EQ(ctrl_io_read_word(a), 0xABCDu);
    arm_lockup();
    ctrl_io_write_word(a, 0x1234);
    ctrl_io_write_byte(a + 1, 0x12);
    EXPECT_FALSE(locked_up());
    EXPECT_EQ(zbank_read_ctrl_io(a), 0xFFu);
  }
}

TEST_F(Bus68k, LockupHaltsUnlessForcedAcknowledge) {
  arm_lockup();
  EXPECT_EQ(m68k.bank_map[0x90].read_word(0x900000), 0xABCDu);
  EXPECT_TRUE(locked_up());

  config.force_dtack = 1;
  arm_lockup();
  EXPECT_EQ(m68k.bank_map[0x90].read_byte(0x900001), 0xCDu);
  m68k.bank_map[0x90].write_word(0x900000, 0);
  ctrl_io_write_byte(0xA1FF00, 0);
  EXPECT_FALSE(locked_up());
}

TEST_F(Bus68k, BusRequestStatusBit) {
  gen_reset(1);
  m68k.pc = 0x100;
  // reset held: bus not granted
  EXPECT_EQ(ctrl_io_read_byte(0xA11100) & 1, 1u);
  EXPECT_EQ(ctrl_io_read_byte(0xA11101), 0xCDu);
  ctrl_io_write_word(0xA11100, 0x0100); // request while held: state 2
  EXPECT_EQ(zstate, ZSTATE_RESET_BUSREQ);
  EXPECT_EQ(ctrl_io_read_byte(0xA11100) & 1, 1u);
  EXPECT_EQ(ctrl_io_read_word(0xA11100), 0xABCDu | 0x0100u);
  ctrl_io_write_byte(0xA11201, 1); // odd: ignored
  EXPECT_EQ(zstate, ZSTATE_RESET_BUSREQ);
  ctrl_io_write_byte(0xA11200, 1); // release the reset: granted
  EXPECT_EQ(zstate, ZSTATE_BUS_GRANTED);
  EXPECT_EQ(ctrl_io_read_byte(0xA11100), 0xAAu);
  EXPECT_EQ(ctrl_io_read_word(0xA11100), 0xAACDu);
  ctrl_io_write_byte(0xA11101, 0); // odd: ignored
  EXPECT_EQ(zstate, ZSTATE_BUS_GRANTED);
  ctrl_io_write_word(0xA11100, 0x0000);
  EXPECT_EQ(zstate, ZSTATE_RUNNING);
}

TEST_F(Bus68k, Z80AreaWhileGranted) {
  gen_reset(1);
  gen_zreset_w(1, 0);
  gen_zbusreq_w(1, 0);
  ASSERT_EQ(zstate, ZSTATE_BUS_GRANTED);
  m68k_map_slot &z = m68k.bank_map[0xA0];

  m68k.cycle_count = 100;
  z.write_byte(0xA01234, 0x5A);
  EXPECT_EQ(zram[0x1234], 0x5A);
  EXPECT_EQ(m68k.cycle_count, 114u); // RAM access wait
  z.write_word(0xA0A000, 0x6699);    // bit 15 ignored, high byte stored
  EXPECT_EQ(zram[0x0000], 0x66);
  EXPECT_EQ(z.read_byte(0xA03234), 0x5Au); // 8 KB mirrored
  EXPECT_EQ(z.read_word(0xA01234), 0x5A5Au);

  z.write_byte(0xA04001, 0x2B);
  ASSERT_EQ(chips.fm_w.size(), 1u);
  EXPECT_EQ(chips.fm_w[0], 0x12Bu);
  EXPECT_EQ(z.read_word(0xA04002), 0x8282u);

  // bank register: a word write passes the data's high byte
  for (int i = 0; i < 9; i++) z.write_word(0xA06000, 0x0100);
  EXPECT_EQ(zbank, 0xFF8000u);
  z.write_byte(0xA0E0FF, 0); // page 0x60 of the mirror
  EXPECT_EQ(zbank, 0x7F8000u);

  arm_lockup();
  EXPECT_EQ(z.read_byte(0xA0FF00), 0xFFu);
  EXPECT_FALSE(locked_up());
  EXPECT_EQ(z.read_byte(0xA06100), 0xFFu);
  EXPECT_FALSE(locked_up());
  z.write_byte(0xA0FF00, 0); // write page compares 7 bits: locks up
  EXPECT_TRUE(locked_up());
  arm_lockup();
  z.read_word(0xA07F00);
  EXPECT_TRUE(locked_up());
  arm_lockup();
  z.write_byte(0xA07F11, 0);
  EXPECT_TRUE(locked_up());
}

TEST_F(Bus68k, Z80AreaClosedWithoutTheBus) {
  gen_reset(1);
  m68k.pc = 0x100;
  m68k_map_slot &z = m68k.bank_map[0xA0];
  zram[0] = 0x77;
  EXPECT_EQ(z.read_word(0xA00000), 0xABCDu);
  z.write_byte(0xA00000, 0x11);
  EXPECT_EQ(zram[0], 0x77);
}

TEST_F(Bus68k, VideoPorts) {
  m68k_map_slot &v = m68k.bank_map[0xC0];
  chips.vdp_data = 0x5678;
  EXPECT_EQ(v.read_byte(0xC00000), 0x56u);
  EXPECT_EQ(v.read_byte(0xC00003), 0x78u);
  EXPECT_EQ(v.read_word(0xC00102), 0x5678u); // repeats every 256 bytes
  v.write_byte(0xC00001, 0x12);
  v.write_word(0xD80002, 0x3456);
  ASSERT_EQ(chips.vdp_data_w.size(), 2u);
  EXPECT_EQ(chips.vdp_data_w[0], 0x1212u);
  EXPECT_EQ(chips.vdp_data_w[1], 0x3456u);

  struct {
    u32 offset;
    bool read_locks, write_locks;
  } rows[] = {{0x08, false, true}, {0x0C, false, true},  {0x10, true, false},  {0x11, true, false},
              {0x17, true, false}, {0x18, false, false}, {0x1B, false, false}, {0x1C, false, false},
              {0x20, true, true},  {0xFE, true, true}};
  for (auto &r : rows) {
    arm_lockup();
    v.read_byte(0xC00000 | r.offset);
    EXPECT_EQ(locked_up(), r.read_locks) << std::hex << r.offset;
    arm_lockup();
    v.write_byte(0xC00000 | r.offset, 0x9F);
    EXPECT_EQ(locked_up(), r.write_locks) << std::hex << r.offset;
  }
  EXPECT_EQ(v.read_word(0xC00018), 0xABCDu);
}

TEST_F(Bus68k, TmssLocksAndUnlocksTheVideoChip) {
  config.bios_flags = 1;
  gen_reset(1);
  m68k.pc = 0x100;
  for (u8 b : {0xC0, 0xC8, 0xD0, 0xD8}) {
    EXPECT_EQ(m68k.bank_map[b].read_word, m68k_lockup_r_16);
    EXPECT_EQ(zbank_memory_map[b].read_byte, zbank_lockup_r);
  }
  ctrl_io_write_word(0xA14000, ('S' << 8) | 'E');
  EXPECT_EQ(m68k.bank_map[0xC0].read_word, m68k_lockup_r_16);
  ctrl_io_write_word(0xA14002, ('G' << 8) | 'A');
  for (u8 b : {0xC0, 0xC8, 0xD0, 0xD8}) {
    EXPECT_EQ(m68k.bank_map[b].read_word, vdp_read_word);
    EXPECT_EQ(zbank_memory_map[b].write_byte, zbank_write_vdp);
  }
  ctrl_io_write_word(0xA14002, 0x4741 + 1);
  EXPECT_EQ(m68k.bank_map[0xD8].write_byte, m68k_lockup_w_8);
  // byte writes never reach the register
  ctrl_io_write_word(0xA14002, ('G' << 8) | 'A');
  ctrl_io_write_byte(0xA14003, 'B');
  EXPECT_EQ(m68k.bank_map[0xC0].read_word, vdp_read_word);

  // without the boot-ROM option the register is not there
  config.bios_flags = 0;
  gen_reset(1);
  EXPECT_EQ(m68k.bank_map[0xC0].read_word, vdp_read_word);
  ctrl_io_write_word(0xA14000, 0);
  EXPECT_EQ(m68k.bank_map[0xC0].read_word, vdp_read_word);
}

TEST_F(Bus68k, BootRomSwitch) {
  config.bios_flags = 1;
  EXPECT_EQ(gen_bankswitch_r(), 0xFFu); // no boot ROM loaded
  system_bios = BIOS_MD_TMSS;
  for (u32 i = 0; i < sizeof(boot_rom); i += 2) *(u16 *)(boot_rom + i) = 0xB000 | i;
  u8 *cart_bank0 = m68k.bank_map[0].mem_base;
  gen_reset(1);
  u8 *boot = m68k.bank_map[0].mem_base;
  EXPECT_NE(boot, cart_bank0);
  EXPECT_EQ(*(u16 *)(boot + 0x10), 0xB010);
  EXPECT_EQ(*(u16 *)(boot + 0x810), 0xB010); // 2 KB mirrored over the bank
  EXPECT_EQ(*(u16 *)(boot + 0xFFFE), 0xB7FE);
  EXPECT_EQ(gen_bankswitch_r(), 0u);
  m68k.pc = 0x100;
  EXPECT_EQ(ctrl_io_read_byte(0xA14101) & 1, 0u);

  ctrl_io_write_byte(0xA14101, 1);
  EXPECT_EQ(m68k.bank_map[0].mem_base, cart_bank0);
  EXPECT_EQ(zbank_read_ctrl_io(0xA14101), 0xFFu);
  EXPECT_EQ(zbank_read_ctrl_io(0xA14100), 0xFFu);
  // a hard reset maps the boot ROM again and keeps the cartridge for the switch
  gen_reset(1);
  EXPECT_EQ(m68k.bank_map[0].mem_base, boot);
  gen_reset(1);
  gen_bankswitch_w(1);
  EXPECT_EQ(m68k.bank_map[0].mem_base, cart_bank0);
  gen_bankswitch_w(0);
  EXPECT_EQ(zbank_read_ctrl_io(0xA14101), 0xFEu);
}

// On consoles whose reset never maps the boot ROM there is no cartridge
// bank kept aside, so the switch does nothing.
TEST_F(Bus68k, BootRomSwitchOnlyOnTheMegaDrive) {
  config.bios_flags = 1;
  system_bios = BIOS_MD_TMSS;
  for (u8 hw : {HW_MEGA_CD, HW_PICO}) {
    machine_clear();
    system_bios = BIOS_MD_TMSS;
    build_md(0x20000, hw);
    u8 *bank0 = m68k.bank_map[0].mem_base;
    ext.md_cart.bank0_base = (u8 *)0x1234; // whatever the slot holds there
    gen_bankswitch_w(1);
    gen_bankswitch_w(0);
    gen_bankswitch_w(1);
    EXPECT_EQ(m68k.bank_map[0].mem_base, bank0) << std::hex << int(hw);
  }
  system_bios = 0;
}

TEST_F(Bus68k, PicoIo) {
  machine_clear();
  build_md(0x20000, HW_PICO);
  rom_put16(0x100, 0xABCD);
  m68k.pc = 0x100;
  region_code = REGION_CODE_EU;
  input.buttons[0] = BTN_A | BTN_UP;
  input.analog_xy[0][0] = 0x0123;
  input.analog_xy[0][1] = 0x01F0;
  pico_current = 3;
  m68k_map_slot &p = m68k.bank_map[0x80];
  EXPECT_EQ(p.read_byte(0x800001), 0x60u);
  EXPECT_EQ(p.read_byte(0x800003), 0xBEu);
  EXPECT_EQ(p.read_byte(0x800005), 0x01u);
  EXPECT_EQ(p.read_byte(0x800007), 0x23u);
  EXPECT_EQ(p.read_word(0x80000A), 0xABF0u); // even byte open bus, odd byte pen y low
  EXPECT_EQ(p.read_byte(0x800009), 0x01u);
  EXPECT_EQ(p.read_byte(0x80000D), 0x07u);
  EXPECT_EQ(p.read_word(0x800010), 0xFFFFu);
  EXPECT_EQ(p.read_byte(0x800012), 0x80u);
  EXPECT_EQ(p.read_byte(0x800020), 0xABu);
  // the voice chip's ports: data at $800010, control and status at $800012
  // (bit 15 idle); the other addresses ignore writes
  pico_adpcm_reset();
  p.write_word(0x800012, 0x0307);
  EXPECT_EQ(p.read_word(0x800012), 0x8367u);
  p.write_byte(0x800011, 0x12);
  EXPECT_EQ(p.read_byte(0x800012), 0x03u) << "busy";
  EXPECT_EQ(p.read_word(0x800010), 0xFFFFu);
  p.write_word(0x800002, 0x5555);
  EXPECT_EQ(p.read_byte(0x800003), 0xBEu);
  // no I/O chip: $A1xxxx reads open bus and ignores writes
  EXPECT_EQ(m68k.bank_map[0xA1].read_word(0xA10000), 0xABCDu);
}

TEST_F(Bus68k, IdlePollDetection) {
  m68k.run_target = 5000;
  m68k.cycle_count = 100;
  m68k.pc = 0x200;
  m68k_poll_detect(0x8000); // arms
  EXPECT_EQ(m68k.idle_poll.reg_mask, 0x8000u);
  m68k.cycle_count = 500;
  m68k.pc = 0x300;
  m68k_poll_detect(0x8000); // another instruction: nothing
  EXPECT_EQ(m68k.idle_poll.reg_mask, 0x8000u);
  m68k.pc = 0x200;
  m68k_poll_detect(0x8000); // confirms
  EXPECT_EQ(m68k.idle_poll.reg_mask, 0x8001u);
  EXPECT_EQ(m68k.halt_bits, 0u);
  m68k.cycle_count = 1300;
  m68k_poll_detect(0x8000); // third in time: sleeps
  EXPECT_EQ(m68k.halt_bits, 0x8000u);
  EXPECT_EQ(m68k.cycle_count, 5000u);

  m68k.halt_bits = 0;
  m68k.cycle_count = 9000; // past the deadline: re-armed, mask kept
  m68k_poll_detect(0x8000);
  EXPECT_EQ(m68k.idle_poll.reg_mask, 0x8001u);
  EXPECT_EQ(m68k.idle_poll.deadline, 9840u);
  EXPECT_EQ(m68k.halt_bits, 0u);

  s68k.idle_poll.reg_mask = 0x8009;
  m68k_poll_sync(0x8000);
  EXPECT_EQ(m68k.idle_poll.reg_mask, 0x0001u);
  EXPECT_EQ(s68k.idle_poll.reg_mask, 0x0009u);
}

} // namespace

// Time 0, running, the first refresh slot one period ahead.
static void refresh_start() {
  m68k.cycle_count = 0;
  m68k.refresh_next = M68K_REFRESH_PERIOD;
  m68k.halt_bits = 0;
  m68k.pending_level = 0;
}

// The memory refresh: a slot every 896 clocks makes the next instruction
// from the cartridge wait 14; from work RAM nothing, nor while halted.
TEST_F(Bus68k, RefreshSlotsHoldCartridgeFetchesOnly) {
  for (u32 i = 0; i < 0x400; i += 2) {
    rom_put16(0x200 + i, 0x4E71); // nop, 4 cycles
    u16 nop = 0x4E71;
    memcpy(work_ram + i, &nop, 2);
  }
  struct {
    const char *what;
    u32 pc;
    bool halted_first;
    u32 nops; // executed in 4 slots' time (3,584 clocks)
    // clang-format off
  } rows[] = {
      {"cartridge",                  0x000200, false, 127}, // three waits: 42 clocks
      {"work RAM",                   0xFF0000, false, 128},
      {"cartridge after a halt",     0x000200, true,  127}, // the halt's slots cost nothing
  };
  // clang-format on
  for (auto &r : rows) {
    SCOPED_TRACE(r.what);
    refresh_start();
    u32 start = 0;
    if (r.halted_first) {
      m68k.halt_bits = HALT_STOP;
      m68k_run(3 * M68K_REFRESH_PERIOD + 100);
      m68k.halt_bits = 0;
      start = m68k.cycle_count;
      // the next slot is the first after the halt
      EXPECT_EQ(m68k.refresh_next, 4u * M68K_REFRESH_PERIOD);
      m68k.refresh_next = start + M68K_REFRESH_PERIOD;
    }
    m68k.pc = r.pc;
    m68k_run(start + 4 * M68K_REFRESH_PERIOD);
    EXPECT_EQ((m68k.pc - r.pc) / 2, r.nops);
  }
}

// Runs that end at a slot's edge: 32 nops of 28 clocks end exactly on the
// slot at 896, and the wait goes to the instruction fetched there, inside
// the run when its target lies past the slot, in the next run otherwise;
// the 64th nop crosses the slot at 1792 and the wait follows it.
TEST_F(Bus68k, RefreshSlotAtTheRunsEnd) {
  for (u32 i = 0; i < 0x400; i += 2) rom_put16(0x200 + i, 0x4E71); // nop
  struct {
    const char *what;
    u32 target, nops, cycle_count, refresh_next;
    // clang-format off
  } rows[] = {
      {"to the slot",                896,     32, 896,  896},
      {"one clock past it",          897,     32, 910,  1792},
      {"to the wait's end",          910,     32, 910,  1792},
      {"one clock past the wait",    911,     33, 938,  1792},
      {"a clock before the next",    1791,    64, 1806, 1792},
      {"past the nop crossing it",   1807,    64, 1820, 2688},
  };
  // clang-format on
  for (auto &r : rows) {
    SCOPED_TRACE(r.what);
    refresh_start();
    m68k.pc = 0x200;
    m68k_run(r.target);
    EXPECT_EQ((m68k.pc - 0x200) / 2, r.nops);
    EXPECT_EQ(m68k.cycle_count, r.cycle_count);
    EXPECT_EQ(m68k.refresh_next, r.refresh_next);
  }
}

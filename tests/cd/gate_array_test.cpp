#include "cd_fixture.h"
#include "core/genesis.h"
#include "core/mem68k.h"
#include <gtest/gtest.h>

class GateArray : public ::testing::Test {
 protected:
  void SetUp() override { cd_machine(); }
};

TEST_F(GateArray, HardResetState) {
  EXPECT_EQ(main_r16(0xA12000), 0x0002);
  EXPECT_EQ(main_r16(0xA12002), 0x0001);
  EXPECT_EQ(sub_r16(0xFF8000), 0x0001);
  EXPECT_EQ(sub_r8(0xFF8001), 0x01);
  EXPECT_TRUE(s68k.halt_bits & HALT_LINE);
  EXPECT_EQ(ga_w(GA_CDD_CTRL_WORD), 0x0100);
  EXPECT_EQ(ga_w(GA_CDD_CMD_LAST), 0xFFFF);
  EXPECT_EQ(ext.cd_hw.sub_cycles_per_line, 3184u);
  u16 v;
  memcpy(&v, ext.cd_hw.cd_bios + 0x72, 2);
  EXPECT_EQ(v, 0xFFFF);
  EXPECT_EQ(main_r16(0xA12006), 0xFFFF);
  system_clock = 53203424; // 50 Hz master clock
  scd_init();
  EXPECT_EQ(ext.cd_hw.sub_cycles_per_line, 3214u);
  system_clock = 53693175;
}

TEST_F(GateArray, SubResetRegisterAndPeripheralReset) {
  sub_w16(0xFF8000, 0x0001);
  EXPECT_EQ(sub_r8(0xFF8000), 0x00);
  sub_w8(0xFF8033, 0x3C);
  sub_w8(0xFF8003, 0x19); // priority bits only
  sub_w16(0xFF8000, 0x0000);
  EXPECT_EQ(ga_b(GA_IRQ_MASK), 0x00);           // peripheral registers cleared
  EXPECT_EQ(ga_b(GA_MEMORY_MODE) & 0x05, 0x01); // memory mode kept
  EXPECT_EQ(main_r16(0xA12000) & 0xFF, 0x02);
  sub_w8(0xFF8001, 0x55);
  EXPECT_EQ(sub_r8(0xFF8001), 0x01);
}

// The sub side's LED byte: the high byte of its reset register, byte or
// word, and byte 0x06 too; the main side's reset register stays as it was.
TEST_F(GateArray, LedByteAccessPaths) {
  struct {
    bool word;
    u32 address, data;
    u32 led;
  } cases[] = {{false, 0xFF8000, 0xA5, 0xA5}, {true, 0xFF8000, 0x5A01, 0x5A}, {false, 0xFF8006, 0x3C, 0x3C}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.address);
    u32 main_before = main_r16(0xA12000);
    if (c.word)
      sub_w16(c.address, c.data);
    else
      sub_w8(c.address, c.data);
    EXPECT_EQ(sub_r8(0xFF8000), c.led);
    EXPECT_EQ(sub_r16(0xFF8000), c.led << 8 | 0x01);
    EXPECT_EQ(main_r16(0xA12000), main_before);
  }
}

TEST_F(GateArray, PrgRamProtectionAndMirrors) {
  sub_w8(0xFF8002, 0xFF);
  sub_w8(0x001000, 0x11);
  EXPECT_EQ(ext.cd_hw.prg_ram[0x1000 ^ 1], 0);
  sub_w8(0x01FE00, 0x22);
  EXPECT_EQ(ext.cd_hw.prg_ram[0x1FE00 ^ 1], 0x22);
  sub_w16(0x101000, 0x3333); // mirror honours the boundary too
  EXPECT_EQ(sub_r16(0x001000), 0);
  sub_w8(0xFF8002, 0x00);
  sub_w16(0x001001, 0xABCD); // odd word write lands on the even word
  EXPECT_EQ(sub_r16(0x001000), 0xABCD);
  EXPECT_EQ(sub_r16(0x101000), 0xABCD);
}

TEST_F(GateArray, BackupRamAndOpenBus) {
  ext.cd_hw.backup_ram[0] = 0x5A;
  EXPECT_EQ(sub_r8(0xFE0000), 0xFF);
  EXPECT_EQ(sub_r8(0xFE0001), 0x5A);
  EXPECT_EQ(sub_r16(0xFE0000), 0xFF5A);
  sub_w16(0xFE0000, 0x1234);
  EXPECT_EQ(ext.cd_hw.backup_ram[0], 0x34);
  sub_w8(0xFE0002, 0x77);
  EXPECT_EQ(ext.cd_hw.backup_ram[1], 0);
  sub_w8(0xFE4003, 0x77); // repeats every 16 KB
  EXPECT_EQ(ext.cd_hw.backup_ram[1], 0x77);
  // 2M mode: 0x0C0000 reads the word at the sub-CPU's program counter
  s68k.pc = 0x000400;
  sub_w16(0x000400, 0x4E71);
  EXPECT_EQ(sub_r16(0x0C0000), 0x4E71);
  EXPECT_EQ(sub_r8(0x0C0001), 0x71);
}

TEST_F(GateArray, WordRam2MMirrors) {
  main_w8(0x240001, 0x5A); // mirror: both bytes
  EXPECT_EQ(main_r16(0x200000), 0x5A5A);
  main_w8(0x200003, 0x11); // direct: own byte
  EXPECT_EQ(main_r16(0x200002), 0x0011);
  sub_w8(0x180005, 0x22);
  EXPECT_EQ(sub_r16(0x080004), 0x2222);
  EXPECT_EQ(main_r16(0x240004), 0x2222);
  main_w16(0x060000, 0xBEEF); // PRG-RAM window mirror
  EXPECT_EQ(sub_r16(0x000000), 0xBEEF);
}

TEST_F(GateArray, WordRamSwitchAndViews) {
  for (u32 i = 0; i < 8; i++) sub_w16(0x080000 + i * 2, 0x1100 * (i + 1) + i);
  // 1M with RET = 1: main has bank 1, sub bank 0
  sub_w8(0xFF8003, 0x05);
  EXPECT_EQ(ga_b(GA_MEMORY_MODE) & 0x07, 0x05);
  EXPECT_EQ(main_r16(0x200000), 0x2201); // words 1, 3, 5 ... of the 2M image
  EXPECT_EQ(sub_r16(0x0C0000), 0x1100);  // words 0, 2, 4 ...
  EXPECT_EQ(sub_r16(0x0C0002), 0x3302);
  // dot view of bank 0: byte 0 of bank 0 is 0x11 -> 0x0101
  EXPECT_EQ(sub_r16(0x080000), 0x0101);
  EXPECT_EQ(sub_r16(0x180002), 0x0000); // mirror follows; byte 1 = 0x00
  sub_w16(0x080010, 0x1234);
  EXPECT_EQ(ext.cd_hw.word_ram_1m[0][8 ^ 1], 0x24);
  EXPECT_EQ(sub_r16(0x080010), 0x0204);
  // cell view of the main bank: offset 4 = dot-image bytes 0x100-0x103
  ext.cd_hw.word_ram_1m[1][0x100 ^ 1] = 0xAB;
  EXPECT_EQ(main_r8(0x220004), 0xAB);
  ext.cd_hw.word_ram_1m[1][0x10004 ^ 1] = 0xCD;
  EXPECT_EQ(main_r8(0x230200), 0xCD);
  // RET = 0 swaps the banks
  sub_w8(0xFF8003, 0x04);
  EXPECT_EQ(main_r16(0x200000), 0x1100);
  // back to 2M: the banks are interleaved again
  sub_w8(0xFF8003, 0x01);
  EXPECT_EQ(sub_r16(0x080002), 0x2201);
  EXPECT_EQ(sub_r16(0x080000), 0x1100);
  EXPECT_EQ(ga_b(GA_MEMORY_MODE) & 0x07, 0x01);
}

TEST_F(GateArray, DmnaRetHandshake) {
  sub_w8(0xFF8003, 0x00); // RET = 0 from the sub side changes nothing
  EXPECT_EQ(ga_b(GA_MEMORY_MODE) & 3, 1);
  main_w8(0xA12003, 0x02); // main gives Word-RAM away
  EXPECT_EQ(ga_b(GA_MEMORY_MODE) & 3, 2);
  EXPECT_EQ(ext.cd_hw.dmna_request, 1);
  sub_w8(0xFF8003, 0x01); // sub returns it
  EXPECT_EQ(ga_b(GA_MEMORY_MODE) & 3, 1);
  EXPECT_EQ(ext.cd_hw.dmna_request, 0);
  // 1M -> 2M with RET 0 while a request is pending goes to the sub-CPU
  sub_w8(0xFF8003, 0x04);
  main_w8(0xA12003, 0x02);
  sub_w8(0xFF8003, 0x00);
  EXPECT_EQ(ga_b(GA_MEMORY_MODE) & 7, 2);
}

TEST_F(GateArray, FontAndStopwatch) {
  sub_w8(0xFF804D, 0x21);
  sub_w16(0xFF804E, 0x8001);
  EXPECT_EQ(sub_r16(0xFF8050), 0x2111);
  EXPECT_EQ(sub_r16(0xFF8056), 0x1112);
  EXPECT_EQ(sub_r8(0xFF8057), 0x12);
  EXPECT_EQ(sub_r8(0xFF8050), 0x21);

  ext.cd_hw.stopwatch_base = 1000;
  s68k.cycle_count = 1000 + 1535;
  EXPECT_EQ(sub_r16(0xFF800C), 0);
  s68k.cycle_count = 1000 + 1536;
  EXPECT_EQ(sub_r16(0xFF800C), 1);
  s68k.cycle_count = 1000 + 2000;
  sub_w16(0xFF800C, 0x0123);
  EXPECT_EQ(ext.cd_hw.stopwatch_base, 1000u + 1536);
  s68k.cycle_count = 1000 + 3072;
  EXPECT_EQ(sub_r16(0xFF800C), 1);
}

TEST_F(GateArray, InterruptsMaskAndAcknowledge) {
  sub_w8(0xFF8033, 0x06);
  EXPECT_EQ(ga_b(GA_LEVEL2) & 0x80, 0x80);
  main_w8(0xA12000, 0x01); // level 2 request (sub-CPU halted: no catch-up)
  EXPECT_EQ(ext.cd_hw.pending_irqs, 0x04);
  EXPECT_EQ(main_r8(0xA12000) & 1, 1);
  EXPECT_EQ(s68k.pending_level, 0x200u);
  ext.cd_hw.pending_irqs |= 0x02;
  sub_w8(0xFF8033, 0x04); // level 1 off: its request is dropped
  EXPECT_EQ(ext.cd_hw.pending_irqs, 0x04);
  scd_68k_irq_ack(2);
  EXPECT_EQ(ext.cd_hw.pending_irqs, 0);
  EXPECT_EQ(main_r8(0xA12000) & 1, 0);
  EXPECT_EQ(s68k.pending_level, 0u);
  // subcode buffer mirror
  ga_w(GA_SUBCODE_BUF + 0x40) = 0x4321;
  EXPECT_EQ(sub_r16(0xFF81C0), 0x4321);
  // a drive command goes out when its last nibble is written, by a word
  // write of 0x4A or a byte write of 0x4B; both keep the nibbles written
  sub_w16(0xFF804A, 0x1234);
  EXPECT_EQ(ga_w(GA_CDD_CMD_LAST), 0x0204);
  EXPECT_EQ(ga_b(GA_CDD_STATUS), CD_CHECKSUM_ERROR) << "0xF x 8 + 2 sums to 0x7A: the checksum is 5, not 4";
  for (u32 a = 0xFF8042; a < 0xFF804A; a += 2) sub_w16(a, 0);
  sub_w8(0xFF804A, 0);
  EXPECT_EQ(ga_b(GA_CDD_STATUS), CD_CHECKSUM_ERROR) << "the byte write of 0x4A sends nothing";
  sub_w8(0xFF804B, 0x5F); // status command, checksum 0xF
  EXPECT_EQ(ga_w(GA_CDD_CMD_LAST), 0x000F);
  EXPECT_EQ(ga_b(GA_CDD_STATUS), CD_NO_DISC);
}

TEST_F(GateArray, LineTimerAndDriveSteps) {
  m68k.halt_bits = HALT_LINE; // both processors idle
  sub_w8(0xFF8033, 0x18);
  // timer value 1 (1536 units): one level-3 request per line
  sub_w8(0xFF8031, 1);
  int level3 = 0, level4 = 0;
  ext.cd_hw.line_base = 0;
  for (u32 l = 0; l < 262; l++) {
    scd_update((l + 1) * 3420);
    EXPECT_EQ(ext.cd_hw.line_base, (l + 1) * 3184);
    if (ext.cd_hw.pending_irqs & 0x08) level3++;
    if (ext.cd_hw.pending_irqs & 0x10) level4++;
    ext.cd_hw.pending_irqs &= ~0x18;
  }
  EXPECT_EQ(level3, 262);
  EXPECT_EQ(ext.cd_hw.line_base, 834208u);
  // the host clock (HOCK) is off after reset: the drive reports nothing
  EXPECT_EQ(level4, 0);
  // once it is on, the drive reports on every 75 Hz step (one per 2,000,000
  // accumulator units of 9,552 a line: lines 210 and 419), commands or not
  s68k.cycle_count = ext.cd_hw.line_base;
  sub_w8(0xFF8037, 0x04);
  EXPECT_EQ(ext.cd_hw.pending_irqs & 0x10, 0x10) << "HOCK raised";
  ext.cd_hw.pending_irqs &= ~0x10;
  level4 = 0;
  for (u32 l = 262; l < 262 + 420; l++) {
    scd_update((l + 1) * 3420);
    if (ext.cd_hw.pending_irqs & 0x10) level4++;
    ext.cd_hw.pending_irqs &= ~0x10;
  }
  EXPECT_EQ(level4, 2);
  // timer 10: average period of exactly 15,360 units
  sub_w8(0xFF8031, 10);
  s68k.cycle_count = ext.cd_hw.line_base;
  u32 start = ext.cd_hw.line_base;
  int expiries = 0;
  for (u32 l = 0; l < 500; l++) {
    ext.cd_hw.pending_irqs = 0;
    scd_update((682 + l + 1) * 3420);
    if (ext.cd_hw.pending_irqs & 0x08) expiries++;
  }
  EXPECT_EQ(expiries, (int)((ext.cd_hw.line_base - start) / 15360));
}

TEST_F(GateArray, HandshakeProgramsOnBothCpus) {
  std::vector<u8> main_prog = read_bin(CD_MAIN_BIN), sub_prog = read_bin(CD_SUB_BIN);
  ASSERT_FALSE(main_prog.empty());
  ASSERT_FALSE(sub_prog.empty());
  load_words(ext.cd_hw.cd_bios, main_prog);
  load_words(ext.cd_hw.prg_ram, sub_prog);
  scd_reset(1);
  m68k_pulse_reset();
  for (int f = 0; f < 3; f++) cd_frame();
  u16 result;
  memcpy(&result, work_ram, 2);
  EXPECT_EQ(result, 0x1235);
  EXPECT_EQ(sub_r16(0x1000), 1); // one level-2 interrupt taken
  EXPECT_EQ(main_r8(0xA12000) & 1, 0);
  EXPECT_EQ(ga_w(GA_COMM_STATUS), 0x1235);
  // the sub-CPU runs: main's PRG-RAM window reads open bus
  EXPECT_EQ(m68k.bank_map[2].read_word, m68k_read_bus_16);
}

TEST_F(GateArray, IdlePollParksAndWriteReleases) {
  s68k.halt_bits = 0;
  s68k.run_target = 50000;
  s68k.pc = 0x1234;
  for (u32 gap : {400u, 392u}) {
    SCOPED_TRACE(gap);
    s68k.idle_poll.reg_mask = 0;
    s68k.halt_bits = 0;
    s68k.cycle_count = 1000;
    for (int i = 0; i < 3; i++) {
      sub_r8(0xFF800E);
      if (i < 2) s68k.cycle_count += gap;
    }
    if (gap == 400)
      EXPECT_EQ(s68k.halt_bits, 0u);
    else {
      EXPECT_EQ(s68k.halt_bits, (u32)HALT_POLL_MAIN_FLAG);
      EXPECT_EQ(s68k.cycle_count, 50000u);
    }
  }
  // a DBcc-style clear of the mask between reads prevents parking
  s68k.halt_bits = 0;
  s68k.idle_poll.reg_mask = 0;
  s68k.cycle_count = 1000;
  sub_r8(0xFF800E);
  sub_r8(0xFF800E);
  s68k.idle_poll.reg_mask = 0;
  sub_r8(0xFF800E);
  EXPECT_EQ(s68k.halt_bits, 0u);

  // a sub-CPU write to the sub flags releases a main CPU parked on them
  m68k.halt_bits = HALT_POLL_SUB_FLAG;
  m68k.cycle_count = 0;
  s68k.cycle_count = 3184;
  sub_w8(0xFF800F, 0x5A);
  EXPECT_EQ(m68k.halt_bits, 0u);
  EXPECT_EQ(m68k.cycle_count, 3420u);
  EXPECT_EQ(main_r8(0xA1200F), 0x5A);
  // a stopped main CPU is neither run nor released
  m68k.halt_bits = HALT_STOP;
  sub_w8(0xFF800F, 0x11);
  EXPECT_EQ(m68k.halt_bits, (u32)HALT_STOP);
}

TEST_F(GateArray, OneMegViewsEdgeCases) {
  sub_w8(0xFF8003, 0x05); // sub has bank 0 as dots at 0x080000
  u8 *bank0 = ext.cd_hw.word_ram_1m[0];
  // clang-format off
  struct { u32 a; u8 old, mode, data, want; } dots[] = {
      {0x080000, 0x35, 0, 0x1F, 0xF5}, {0x080001, 0x35, 0, 0x1F, 0x3F}, {0x080000, 0x30, 1, 0x05, 0x30},
      {0x080000, 0x03, 1, 0x05, 0x53}, {0x080000, 0x30, 2, 0x00, 0x30}, {0x080000, 0x30, 2, 0x05, 0x50},
      {0x080000, 0x30, 3, 0x05, 0x30}};
  // clang-format on
  for (const auto &c : dots) {
    bank0[0 ^ 1] = c.old;
    ga_b(GA_MEMORY_MODE) = (u8)((ga_b(GA_MEMORY_MODE) & ~0x18) | (c.mode << 3));
    sub_w8(c.a, c.data);
    EXPECT_EQ(bank0[0 ^ 1], c.want) << std::hex << (int)c.old << " mode " << (int)c.mode;
  }
  // cell image offsets against dot-image bytes
  // clang-format off
  struct { u32 offset, byte; } cells[] = {{0x0, 0x0}, {0x4, 0x100}, {0x20, 0x800}, {0x400, 0x4},
                                           {0x10200, 0x10004}, {0x18000, 0x18000}, {0x1E020, 0x1E800}};
  // clang-format on
  for (const auto &c : cells) {
    bank0[c.byte ^ 1] = 0xC3;
    EXPECT_EQ(cell_image[0].read8(0x220000 + c.offset), 0xC3u) << std::hex << c.offset;
    bank0[c.byte ^ 1] = 0;
  }
}

// The sub-CPU's interrupts through the gate array: vectors from PRG-RAM,
// the acknowledge clearing the pending bit, the fallback to vector 15.
TEST_F(GateArray, SubCpuInterruptEntryThroughTheMap) {
  auto put32 = [](u32 a, u32 v) {
    sub_w16(a, v >> 16);
    sub_w16(a + 2, v & 0xFFFF);
  };
  put32(0x000000, 0x8000);
  put32(0x000004, 0x200);
  put32(0x00003C, 0x500); // vector 15
  put32(0x000070, 0);     // level 4: empty
  put32(0x000074, 0x400); // level 5
  for (u32 a = 0x200; a < 0x600; a += 2) sub_w16(a, 0x4E71);
  s68k_pulse_reset();
  EXPECT_EQ(s68k.pc, 0x200u);
  EXPECT_EQ(s68k.regs[15], 0x8000u);
  s68k_set_reg(M68K_REG_SR, 0x2400);
  ga_b(GA_IRQ_MASK) = 0x30;
  ext.cd_hw.pending_irqs = 0x30;
  s68k_update_irq((0x30 & 0x30) >> 1);
  EXPECT_EQ(s68k.pending_level, 0x500u);
  s68k.cycle_count = 0;
  s68k_run(216);
  EXPECT_EQ(s68k.pc, 0x400u);
  EXPECT_EQ(s68k_get_reg(M68K_REG_SR) & 0x2700, 0x2500u);
  EXPECT_EQ(sub_r16(0x8000 - 6), 0x2400u); // pushed SR
  EXPECT_EQ(ext.cd_hw.pending_irqs, 0x10); // acknowledged level 5 only
  EXPECT_EQ(s68k.pending_level, 0x400u);
  EXPECT_EQ(s68k.cycle_count, 216u);
  // lowering the mask takes level 4, whose empty vector falls back to 15
  s68k_set_reg(M68K_REG_SR, 0x2000);
  EXPECT_EQ(s68k.pc, 0x500u);
  EXPECT_EQ(ext.cd_hw.pending_irqs, 0);
  EXPECT_EQ(s68k.pending_level, 0u);
}

// Either 68000 reading the memory mode from one instruction three times,
// each within its window of the last, parks to the end of its run with the
// register's mask as halt reason; a read past the window only re-arms. The
// other CPU's write wakes it at the writer's time in its own clocks (one line:
// 3420 master clocks, 3184 CD clocks) and both detectors drop the register.
TEST_F(GateArray, IdlePollParksEitherCpuUntilTheOtherWrites) {
  struct {
    m68k_cpu_state *cpu, *other;
    u32 window;
    u32 (*read)(u32);
    void (*write)(u32, u32);
    u32 read_at, write_at, writer_time, wake_time;
  } cases[] = {
      {&m68k, &s68k, M68K_POLL_WINDOW_MCLK, main_r8, sub_w8, 0xA12003, 0xFF8003, 3184, 3420},
      {&s68k, &m68k, S68K_POLL_WINDOW_CLOCKS, sub_r8, main_w8, 0xFF8003, 0xA12003, 3420, 3184},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.window);
    m68k_cpu_state &cpu = *c.cpu;
    cpu.halt_bits = 0;
    cpu.run_target = 100000;
    cpu.cycle_count = 1000;
    cpu.pc = 0x400;
    c.read(c.read_at); // arms
    cpu.cycle_count += c.window + 1;
    c.read(c.read_at); // too late: arms again
    cpu.cycle_count += c.window;
    c.read(c.read_at); // confirms
    EXPECT_EQ(cpu.halt_bits, 0u);
    cpu.pc = 0x404;
    cpu.cycle_count += c.window;
    c.read(c.read_at); // another instruction: nothing
    cpu.pc = 0x400;
    c.read(c.read_at); // parks
    EXPECT_EQ(cpu.halt_bits, (u32)HALT_POLL_MEMORY_MODE);
    EXPECT_EQ(cpu.cycle_count, 100000u);

    c.other->cycle_count = c.writer_time;
    c.write(c.write_at, ga_b(GA_MEMORY_MODE) & 0xC0);
    EXPECT_EQ(cpu.halt_bits, 0u);
    EXPECT_EQ(cpu.cycle_count, c.wake_time);
    EXPECT_EQ((m68k.idle_poll.reg_mask | s68k.idle_poll.reg_mask) & HALT_POLL_MEMORY_MODE, 0u);
  }
}

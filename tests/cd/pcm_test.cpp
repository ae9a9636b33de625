/*
 * Drives the PCM sound chip through sub-CPU register writes and checks the samples it mixes, its
 * channel addresses, its register reads and its save block. The fixture resets machine and chip; a
 * test then fills wave RAM, programs voices, switches channels on and steps with pcm_run, reading
 * results straight from ext.cd_hw.pcm. Some tests also set chip fields directly to reach a state
 * quickly.
 */
#include "cd_fixture.h"
#include "sound/blip_buf.h"
#include "sound/sound.h"
#include <gtest/gtest.h>

class Pcm : public ::testing::Test {
 protected:
  void SetUp() override {
    cd_machine();
    // The buffer hangs off the global snd and outlives a test, so it is made only when absent.
    if (!snd.buffers[SND_BUF_PCM]) {
      snd.buffers[SND_BUF_PCM] = blip_new(8192);
      blip_set_rates(snd.buffers[SND_BUF_PCM], 32552, 32552);
    }
    pcm_reset();
    s68k.cycle_count = 0;
  }
  void TearDown() override { pcm_update(0); }
  // Sub-CPU view: chip address n at 0xFF0000 + 2n + 1.
  static void w(u32 n, u8 d) { sub_w8(0xFF0001 + n * 2, d); }
  static u8 r(u32 n) { return (u8)sub_r8(0xFF0001 + n * 2); }
  static void voice(int j, u8 env, u8 pan, u16 step, u16 loop, u8 start) {
    // Selects channel j with the chip enabled; the writes to registers 0 to 6 that follow land on
    // that channel, so this comes first.
    w(7, (u8)(0xC0 | j));
    w(0, env);
    w(1, pan);
    w(2, (u8)step);
    w(3, (u8)(step >> 8));
    w(4, (u8)loop);
    w(5, (u8)(loop >> 8));
    w(6, start);
  }
};

TEST_F(Pcm, LevelsClipAndSignMagnitude) {
  for (u32 i = 0; i < 0x1000; i++) ext.cd_hw.pcm.wave_ram[i] = 0xFE;
  for (int j = 0; j < 8; j++) voice(j, 255, 0xFF, 0x800, 0, 0);
  // Register 8 is active low: 0 switches on all eight channels. One voice gives 126 * 255 * 15 >>
  // 5 = 15060, so eight reach 120480 and clip at 32767.
  w(8, 0x00);
  pcm_run(1);
  EXPECT_EQ(ext.cd_hw.pcm.last_out[0], 32767);
  EXPECT_EQ(ext.cd_hw.pcm.last_out[1], 32767);

  // clang-format off
  struct { u8 b, env, pan; s16 l, r; } cases[] = {
      {0x7F, 1, 0x01, -4, 0}, {0x80, 255, 0xFF, 0, 0}, {0x00, 255, 0xFF, 0, 0},
      {0xFE, 255, 0xF0, 0, 15060}, {0x01, 1, 0x11, -1, -1}};
  // clang-format on
  for (const auto &c : cases) {
    pcm_reset();
    ext.cd_hw.pcm.wave_ram[0] = c.b;
    ext.cd_hw.pcm.wave_ram[1] = c.b;
    voice(0, c.env, c.pan, 0, 0, 0);
    w(7, 0x80);
    w(8, 0xFE);
    pcm_run(1);
    // Bit 7 set means positive, and the shift rounds down: 0x7F gives -127 >> 5 = -4. The low pan
    // nibble feeds the left side, the high one the right.
    EXPECT_EQ(ext.cd_hw.pcm.last_out[0], c.l) << (int)c.b;
    EXPECT_EQ(ext.cd_hw.pcm.last_out[1], c.r) << (int)c.b;
  }
}

TEST_F(Pcm, PitchLoopAndRegisters) {
  u8 *wr = ext.cd_hw.pcm.wave_ram;
  wr[0x100] = 0x81;
  wr[0x101] = 0x82;
  wr[0x102] = 0xFF;
  voice(1, 255, 0xFF, 0x400, 0x100, 0); // half a byte per sample
  EXPECT_EQ(ext.cd_hw.pcm.channels[1].address, 0u);
  // Addresses carry 11 fraction bits, so step 0x400 is half a byte.
  ext.cd_hw.pcm.channels[1].address = 0x100 << 11;
  w(7, 0x80);
  w(8, 0xFD);
  pcm_run(4); // bytes 0x100, 0x100, 0x101, 0x101
  EXPECT_EQ(ext.cd_hw.pcm.channels[1].address, 0x102u << 11);
  pcm_run(1); // loop byte: jump, play 0x100 without advancing
  EXPECT_EQ(ext.cd_hw.pcm.channels[1].address, 0x100u << 11);
  EXPECT_EQ(r(0x13), 0x01);
  EXPECT_EQ(r(0x12), 0x00);
  ext.cd_hw.pcm.channels[1].address = 0x1234567;
  EXPECT_EQ(r(0x13), (0x1234567 >> 19) & 0xFF);
  EXPECT_EQ(r(0x12), (0x1234567 >> 11) & 0xFF);
  // the start register of a running channel only sets start; switching off rewinds
  w(7, 0xC1);
  w(6, 0x02);
  EXPECT_EQ(ext.cd_hw.pcm.channels[1].address, 0x1234567u);
  w(8, 0xFF);
  EXPECT_EQ(ext.cd_hw.pcm.channels[1].address, 0x02u << 19);
  EXPECT_EQ(ext.cd_hw.pcm.channel_on, 0);
  // control: select channel 3, then bank 5; 0x40 selects 0 and disables
  w(7, 0xC3);
  w(7, 0x85);
  EXPECT_EQ(ext.cd_hw.pcm.selected, 3);
  EXPECT_EQ(ext.cd_hw.pcm.bank, wr + 0x5000);
  EXPECT_EQ(ext.cd_hw.pcm.enabled, 0x80);
  // Chip addresses from 0x1000 are a window on the selected bank, here 0x5000 + 3.
  w(0x1003, 0x77);
  EXPECT_EQ(wr[0x5003], 0x77);
  EXPECT_EQ(r(0x1003), 0x77);
  w(7, 0x40);
  EXPECT_EQ(ext.cd_hw.pcm.selected, 0);
  EXPECT_EQ(ext.cd_hw.pcm.enabled, 0);
  EXPECT_EQ(r(0), 0xFF);
  s68k.pc = 0x300; // even byte: open bus, the high byte of the word at PC
  sub_w16(0x300, 0xA55A);
  EXPECT_EQ(sub_r8(0xFF0000), 0xA5u);
}

TEST_F(Pcm, CatchUpDisableAndSaveBlock) {
  ext.cd_hw.pcm.cycle_count = 0;
  s68k.cycle_count = 3073;
  r(0);
  // A register read catches the chip up in whole samples of 1536 cycles, rounding up: 3073 needs
  // three, 4608.
  EXPECT_EQ(ext.cd_hw.pcm.cycle_count, 4608u);
  ext.cd_hw.pcm.last_out[0] = 1000;
  ext.cd_hw.pcm.last_out[1] = -500;
  ext.cd_hw.pcm.enabled = 0;
  pcm_run(1);
  EXPECT_EQ(ext.cd_hw.pcm.last_out[0], 0);
  EXPECT_EQ(ext.cd_hw.pcm.last_out[1], 0);

  static u8 block[PCM_CONTEXT_SIZE];
  ext.cd_hw.pcm.channels[2].step = 0x1234;
  ext.cd_hw.pcm.wave_ram[0xFFFF] = 0x42;
  EXPECT_EQ(pcm_context_save(block), PCM_CONTEXT_SIZE);
  EXPECT_EQ(block[16 * 2 + 10], 0x34);
  // Only the low nibble picks the bank, so 0x13 loads as bank 3.
  block[132] = 0x13;
  pcm_reset();
  EXPECT_EQ(pcm_context_load(block), PCM_CONTEXT_SIZE);
  EXPECT_EQ(ext.cd_hw.pcm.bank, ext.cd_hw.pcm.wave_ram + 0x3000);
  EXPECT_EQ(ext.cd_hw.pcm.channels[2].step, 0x1234);
  EXPECT_EQ(ext.cd_hw.pcm.wave_ram[0xFFFF], 0x42);
}

// An SVP cartridge through the libretro entry points: the 68000 program and
// the SSP1601 program of programs/svp_bus.s talk through the DRAM.
#include <gtest/gtest.h>
#include <vector>
#include "core_host.h"
#include "cart/svp.h"
#include "core/genesis.h"

namespace {

u16 ram_word(u32 a) { return *(const u16 *)(work_ram + (a & 0xFFFF)); }

TEST(SvpBus, ProgramsTalkThroughTheDram) {
  ASSERT_TRUE(core_host::start(SVP_BUS_BIN));
  ASSERT_NE(svp, nullptr);
  for (int f = 0; f < 30 && ram_word(0xFF000C) != 0xC0DE; f++) retro_run();

  EXPECT_EQ(ram_word(0xFF000C), 0xC0DE);
  EXPECT_EQ(ram_word(0xFF0000), 0x5678); // the SSP's first answer
  EXPECT_EQ(ram_word(0xFF0002), 0x1234);
  EXPECT_EQ(ram_word(0xFF0004), 0x1234);
  EXPECT_EQ(ram_word(0xFF0006), 0x3412); // bytes 0x34 (view 1, odd) and 0x12 (view 2, even)
  EXPECT_EQ(ram_word(0xFF0008), 0x119A);
  EXPECT_EQ(ram_word(0xFF000A), 0x00AA); // copied from the mailbox
  // the processor ended in its closing loop
  EXPECT_EQ(ssp_reg_value(&svp->dsp, SSP_PC) & 0xFFFE, 0x278E);

  // a save state carries the DRAM and the processor
  std::vector<u8> image(retro_serialize_size());
  ASSERT_EQ(image.size(), 0xFD000u);
  ASSERT_TRUE(retro_serialize(image.data(), image.size()));
  u16 *dram = (u16 *)svp->data_ram;
  dram[0x81] = 0;
  u32 pc = svp->dsp.general_regs[SSP_PC];
  svp->dsp.general_regs[SSP_PC] = 0;
  ASSERT_TRUE(retro_unserialize(image.data(), image.size()));
  EXPECT_EQ(dram[0x81], 0x00AA);
  EXPECT_EQ(svp->dsp.general_regs[SSP_PC], pc);
  core_host::stop();
}

} // namespace

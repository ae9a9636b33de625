// The SVP chip from the 68000's side: its banks, the DRAM mailbox hook, the
// cell views, reset and the cartridge's save-state block with the chip.
#include "svp_fixture.h"
#include "core/membnk.h"
#include "core/mem68k.h"
#include "m68k/m68k.h"
#include <vector>

namespace {

// 68000 accesses through the slot as the memory access does: a handler when
// the slot has one, else the base (byte A at host byte A ^ 1).
u32 read16(u32 a) {
  const m68k_map_slot &s = m68k.bank_map[(a >> 16) & 0xFF];
  if (s.read_word) return s.read_word(a) & 0xFFFF;
  return *(const u16 *)(s.mem_base + (a & 0xFFFE));
}
u32 read8(u32 a) {
  const m68k_map_slot &s = m68k.bank_map[(a >> 16) & 0xFF];
  if (s.read_byte) return s.read_byte(a) & 0xFF;
  return s.mem_base[(a & 0xFFFF) ^ 1];
}
void write16(u32 a, u32 d) {
  m68k_map_slot &s = m68k.bank_map[(a >> 16) & 0xFF];
  if (s.write_word)
    s.write_word(a, d);
  else
    *(u16 *)(s.mem_base + (a & 0xFFFE)) = (u16)d;
}
void write8(u32 a, u32 d) {
  m68k_map_slot &s = m68k.bank_map[(a >> 16) & 0xFF];
  if (s.write_byte)
    s.write_byte(a, d);
  else
    s.mem_base[(a & 0xFFFF) ^ 1] = (u8)d;
}

class Svp : public SvpChip {};

TEST_F(Svp, DramBanksAndMailboxWrites) {
  write16(0x300010, 0x1234);
  EXPECT_EQ(dram()[0x08], 0x1234);
  write16(0x31FFFE, 0xBEEF);
  EXPECT_EQ(dram()[0xFFFF], 0xBEEF);
  write8(0x300021, 0x56);
  EXPECT_EQ(dram()[0x10], 0x0056);
  EXPECT_EQ(read16(0x31FFFE), 0xBEEFu);
  EXPECT_EQ(read8(0x300010), 0x12u);

  struct {
    u32 address;
    bool word;
    u32 data;
    u32 flags_after;
  } cases[] = {
      {0x30FE06, true, 0, SSP_WAIT_30FE06 | SSP_WAIT_30FE08},
      {0x30FE06, false, 1, SSP_WAIT_30FE06 | SSP_WAIT_30FE08},
      {0x30FE07, false, 1, SSP_WAIT_30FE06 | SSP_WAIT_30FE08},
      {0x30FE06, true, 1, SSP_WAIT_30FE08},
      {0x30FE08, true, 0x8000, 0},
  };
  dsp().run_flags = SSP_WAIT_30FE06 | SSP_WAIT_30FE08;
  for (const auto &c : cases) {
    if (c.word)
      write16(c.address, c.data);
    else
      write8(c.address, c.data);
    EXPECT_EQ(dsp().run_flags, c.flags_after) << std::hex << c.address << " " << c.data;
  }
  EXPECT_EQ(dram()[0xFE08 / 2], 0x8000);
  // the Z80 window writes bytes straight into the DRAM too
  EXPECT_EQ(zbank_memory_map[0x30].write_byte, nullptr);
  EXPECT_EQ(zbank_memory_map[0x31].read_byte, nullptr);
}

TEST_F(Svp, CellViews) {
  for (u32 i = 0; i < 0x8000; i++) dram()[i] = (u16)(i * 3 + 0x100);
  struct {
    u32 address;
    u32 dram_byte;
  } words[] = {
      {0x390004, 0x0100}, {0x390080, 0x0004}, {0x390002, 0x0002}, {0x392000, 0x2000}, {0x39007E, 0x1F02},
      {0x3A0004, 0x0100}, {0x3A0040, 0x0004}, {0x3A1000, 0x1000}, {0x3A0FFE, 0x0FFE},
  };
  for (const auto &c : words) EXPECT_EQ(read16(c.address), dram()[c.dram_byte / 2]) << std::hex << c.address;
  // bytes: high byte at even, low byte at odd addresses, through the view
  dram()[0] = 0xA1B2;
  EXPECT_EQ(read8(0x3A0001), 0xB2u);
  EXPECT_EQ(read8(0x3A0000), 0xA1u);
  EXPECT_EQ(read8(0x390005), dram()[0x80] & 0xFF);
  EXPECT_EQ(zbank_memory_map[0x39].read_byte(0x390005), dram()[0x80] & 0xFFu);
  // a walk down view 1 reads successive 32-byte rows of a tile column
  for (u32 n = 0; n < 8; n++) EXPECT_EQ(read16(0x390000 + n * 4), dram()[n * 0x80]);
}

TEST_F(Svp, ResetRefreshesTheRomCopyOnly) {
  EXPECT_EQ(prog()[0x400], rom()[0x400]);
  EXPECT_EQ(prog()[0xFFFF], rom()[0xFFFF]);
  prog()[0x123] = 0x4444; // instruction RAM
  prog()[0x500] = 0x5555; // ROM copy
  rom()[0x600] = 0x6666;
  set_reg(SSP_X, 0x7777);
  dsp().run_flags = SSP_WAIT_XST;
  svp_reset();
  EXPECT_EQ(prog()[0x123], 0x4444);
  EXPECT_EQ(prog()[0x500], rom()[0x500]);
  EXPECT_EQ(prog()[0x600], 0x6666);
  EXPECT_EQ(reg(SSP_PC), 0x400);
  EXPECT_EQ(reg(SSP_X), 0x7777);
  EXPECT_EQ(dsp().run_flags, 0u);
  EXPECT_EQ(dsp().general_regs[SSP_GR0], 0xFFFF0000u);
}

TEST_F(Svp, SaveBlockRoundTrip) {
  std::vector<u8> block(200000, 0xCC);
  prog()[0x3FF] = 0x1111;
  dram()[0xFFFF] = 0x2222;
  dsp().internal_ram[1][0xFF] = 0x3333;
  set_reg(SSP_STACK, 6);
  dsp().pm_write_cfg[4] = 0x04180010;
  ASSERT_EQ(md_cart_context_save(block.data()), 134468);
  EXPECT_EQ(block[134468], 0xCC);

  std::vector<u8> saved = block;
  prog()[0x3FF] = 0;
  dram()[0xFFFF] = 0;
  memset(&dsp(), 0, sizeof dsp());
  ASSERT_EQ(md_cart_context_load(block.data()), 134468);
  EXPECT_EQ(prog()[0x3FF], 0x1111);
  EXPECT_EQ(dram()[0xFFFF], 0x2222);
  EXPECT_EQ(dsp().internal_ram[1][0xFF], 0x3333);
  EXPECT_EQ(reg(SSP_STACK), 6);
  EXPECT_EQ(dsp().pm_write_cfg[4], 0x04180010u);
  md_cart_context_save(block.data());
  EXPECT_EQ(block, saved);

  // a return-stack index past the stack is refused and changes nothing
  u8 *stack_slot = block.data() + 68 + 0x800 + 0x20000 + 0x400 + SSP_STACK * 4;
  stack_slot[2] = 7;
  dram()[0] = 0x9999;
  EXPECT_EQ(md_cart_context_load(block.data()), 0);
  EXPECT_EQ(dram()[0], 0x9999);
  EXPECT_EQ(reg(SSP_STACK), 6);
}

TEST_F(Svp, NoChipNoBlock) {
  svp = nullptr;
  std::vector<u8> block(200, 0);
  EXPECT_EQ(md_cart_context_save(block.data()), 68);
  EXPECT_EQ(md_cart_context_load(block.data()), 68);
}

} // namespace

// The 68000's side of the handshake: XST and PM0 at $A15000-$A15005.
namespace {
TEST_F(Svp, ControlRegistersFromThe68000) {
  dsp().run_flags = SSP_WAIT_XST;
  set_reg(SSP_PM0, 0x0001);
  ctrl_io_write_byte(0xA15000, 0x55); // bytes are ignored
  EXPECT_EQ(reg(SSP_XST), 0u);
  ctrl_io_write_word(0xA15002, 0xBEEF);
  EXPECT_EQ(reg(SSP_XST), 0xBEEFu);
  EXPECT_EQ(reg(SSP_PM0), 0x0003u);
  EXPECT_EQ(dsp().run_flags, 0u);
  ctrl_io_write_word(0xA15004, 0x1111); // not XST: ignored
  EXPECT_EQ(reg(SSP_XST), 0xBEEFu);

  EXPECT_EQ(ctrl_io_read_word(0xA15000), 0xBEEFu);
  EXPECT_EQ(ctrl_io_read_byte(0xA15002), 0xBEu);
  EXPECT_EQ(ctrl_io_read_byte(0xA15003), 0xEFu);
  EXPECT_EQ(ctrl_io_read_word(0xA15004), 0x0003u); // PM0, then bit 0 clears
  EXPECT_EQ(reg(SSP_PM0), 0x0002u);
  EXPECT_EQ(ctrl_io_read_byte(0xA15005), 0x02u);
}
} // namespace

#include "cd_fixture.h"
#include "cart/sram.h"
#include "core/membnk.h"
#include "core/mem68k.h"
#include "core/genesis.h"
#include <gtest/gtest.h>

TEST(RamCartridge, RegistersDataAndProtect) {
  cd_machine();
  EXPECT_EQ(sram.buffer, nullptr);
  EXPECT_EQ(main_r16(0x400000), 0xFF06);
  EXPECT_EQ(main_r8(0x400001), 0x06);
  EXPECT_EQ(main_r8(0x400000), 0xFF);
  main_w8(0x600003, 0x5A);
  EXPECT_EQ(ext.cd_hw.cart_slot.area[1], 0x5A);
  main_w16(0x600002, 0x1234);
  EXPECT_EQ(ext.cd_hw.cart_slot.area[1], 0x34);
  main_w8(0x600002, 0x99);
  EXPECT_EQ(ext.cd_hw.cart_slot.area[1], 0x34);
  EXPECT_EQ(main_r16(0x6FFFFE), 0xFF00 | ext.cd_hw.cart_slot.area[0x7FFFF]);
  main_w8(0x700001, 0x02); // closed
  EXPECT_EQ(main_r8(0x700001), 0x02);
  main_w8(0x600003, 0x11);
  EXPECT_EQ(ext.cd_hw.cart_slot.area[1], 0x34);
  zbank_memory_map[0x60].write_byte(0x600003, 0x11);
  EXPECT_EQ(ext.cd_hw.cart_slot.area[1], 0x34);
  main_w16(0x700000, 0x0001); // word write opens it
  zbank_memory_map[0x60].write_byte(0x600003, 0x11);
  EXPECT_EQ(ext.cd_hw.cart_slot.area[1], 0x11);
  EXPECT_EQ(zbank_memory_map[0x40].read_byte(0x400001), 0x06u);
}

TEST(ScdState, RoundTripKeepsModesAndWindow) {
  cd_machine();
  static u8 scratch[0x10000];
  u32 cd_sizes = (u32)cdc_context_save(scratch) + (u32)cdd_context_save(scratch);
  // 1M mode with RET = 1, the sub-CPU running, a pending request and registers
  sub_w16(0x080000, 0x1357);
  sub_w8(0xFF8003, 0x05);
  main_w8(0xA12003, 0x42); // window bank 1, DMNA request
  main_w8(0xA12001, 0x01);
  ext.cd_hw.word_ram_1m[1][0x10] = 0xA5;
  ext.cd_hw.prg_ram[0x20000 + 6] = 0x66;
  sub_w8(0xFF8031, 7);
  s68k.regs[3] = 0xDEADBEEF;
  s68k.cycle_count = 1234;
  std::vector<u8> block(0x100000);
  int n = scd_context_save(block.data());
  EXPECT_EQ((u32)n, 0x20Eu + GFX_CONTEXT_SIZE + cd_sizes + PCM_CONTEXT_SIZE + 0xC0000 + 116);
  EXPECT_EQ(n, 871568); // disc booting: no cartridge block

  cd_machine();
  EXPECT_EQ(scd_context_load(block.data()), n);
  EXPECT_EQ(ga_b(GA_MEMORY_MODE) & 0x07, 0x05);
  EXPECT_EQ(ext.cd_hw.dmna_request, 1);
  EXPECT_EQ(ext.cd_hw.word_ram_1m[1][0x10], 0xA5);
  EXPECT_EQ(main_r8(0x200000 + (0x10 ^ 1)), 0xA5); // main sees bank 1 directly
  EXPECT_EQ(sub_r16(0x080000), 0x0103);            // sub's dot view of bank 0
  EXPECT_EQ(m68k.bank_map[2].mem_base, ext.cd_hw.prg_ram + 0x20000);
  EXPECT_EQ(m68k.bank_map[2].read_byte, m68k_read_bus_8); // locked while the sub-CPU runs
  EXPECT_EQ(s68k.regs[3], 0xDEADBEEFu);
  EXPECT_EQ(s68k.cycle_count, 1234u);
  EXPECT_EQ(ga_b(GA_TIMER), 7);
  // 2M again: the next sub-CPU RET = 1 hands Word-RAM back and clears the request
  sub_w8(0xFF8003, 0x01);
  EXPECT_EQ(ext.cd_hw.dmna_request, 0);
}

TEST(CartridgeBoot, CdAreaFromBank40) {
  cd_machine();
  ext.cd_hw.cart_slot.cd_area_bank = CD_BOOT_CART;
  memset(ext.md_cart.rom_area, 0, 0x20000);
  ext.md_cart.rom_size = 0x20000;
  ext.md_cart.rom_area[0x100 ^ 1] = 'S';
  memset(zbank_memory_map, 0, sizeof(zbank_memory_map));
  gen_init();
  scd_reset(1);
  EXPECT_EQ(ext.cd_hw.cart_slot.ram_cart_id, 0);
  EXPECT_EQ(main_r8(0x000100), (u32)'S'); // the cartridge at bank 0
  ext.cd_hw.cd_bios[0x10 ^ 1] = 0x77;
  EXPECT_EQ(main_r8(0x400010), 0x77u);
  main_w16(0x460000, 0x1357); // PRG-RAM window mirror folds onto bank 0x42
  EXPECT_EQ(sub_r16(0x000000), 0x1357);
  main_w16(0x640002, 0x2468); // Word-RAM mirror folds onto bank 0x60
  EXPECT_EQ(sub_r16(0x080002), 0x2468);
  u16 v;
  memcpy(&v, ext.cd_hw.cd_bios + 0x70, 2);
  EXPECT_EQ(v, 0x00FF);
  static u8 block[0x100000];
  int n = scd_context_save(block);
  EXPECT_EQ(n, 871568 + 68); // with the cartridge block
  ext.cd_hw.cart_slot.cd_area_bank = CD_BOOT_DISC;
}

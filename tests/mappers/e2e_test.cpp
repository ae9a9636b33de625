// Assembled 68000 programs run on the whole machine, loaded as the host
// loads content; results come back through work RAM and the save buffer.
#include <gtest/gtest.h>
#include <libretro.h>
#include <vector>
#include "cart/md_cart.h"
#include "cart/sram.h"
#include "core/loadrom.h"
#include "core/system.h"
#include "host/config.h"
#include "host/fileio.h"
#include "core/genesis.h"
#include "core/state.h"
#include "host/libretro_host.h"
#include "input/input.h"
#include "m68k/m68k.h"

RETRO_API void *retro_get_memory_data(unsigned id);
RETRO_API size_t retro_get_memory_size(unsigned id);

namespace {

// Loads and runs a program for some frames; a save file, when given, is put
// into the save buffer before the first frame as the host does.
void run(const char *path, const std::vector<u8> *save, int frames = 10, u8 lock_on = LOCK_ON_NONE) {
  memset(&config, 0, sizeof(config));
  config.lock_on_device = lock_on;
  config.forced_region = 1;
  config.psg_preamp = 150;
  config.fm_preamp = 100;
  memset(&input, 0, sizeof(input));
  input.port_kind[0] = input.port_kind[1] = PORT_GAMEPAD;
  is_running = 0;
  ASSERT_TRUE(load_rom(path));
  system_init();
  system_reset();
  if (save) memcpy(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), save->data(), save->size());
  is_running = 1;
  for (int f = 0; f < frames; f++) system_frame_gen(0);
}

u8 result(u32 n) { return ((u8 *)retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM))[n ^ 1]; }

bool done(void) { return result(0xFC) == 'D' && result(0xFD) == 'O' && result(0xFE) == 'N' && result(0xFF) == 'E'; }

TEST(MappersE2e, EepromProgramKeepsItsCountInTheSaveFile) {
  run(EEPROM_68K_BIN, nullptr);
  ASSERT_TRUE(done());
  EXPECT_EQ(sram.kind, SAVE_I2C_EEPROM);
  EXPECT_EQ(result(0), 0xFF); // a fresh chip
  EXPECT_EQ(result(1), 0x00);
  EXPECT_EQ(result(2), 'O');
  EXPECT_EQ(result(3), 'K');
  EXPECT_EQ(result(4), 6); // every address and data byte acknowledged
  size_t n = retro_get_memory_size(RETRO_MEMORY_SAVE_RAM);
  ASSERT_EQ(n, 0x13u);
  const u8 *data = (const u8 *)retro_get_memory_data(RETRO_MEMORY_SAVE_RAM);
  std::vector<u8> file(data, data + n);
  EXPECT_EQ(file[0x10], 0x00);
  EXPECT_EQ(file[0x11], 'O');
  EXPECT_EQ(file[0x12], 'K');

  run(EEPROM_68K_BIN, &file);
  ASSERT_TRUE(done());
  EXPECT_EQ(result(0), 0x00);
  EXPECT_EQ(result(1), 0x01);
  EXPECT_EQ(sram.buffer[0x10], 0x01);
}

u16 ram_word(u32 n) { return (u16)(result(n) << 8 | result(n + 1)); }

void clear_done(void) { memset((u8 *)retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM) + 0xFC, 0, 4); }

u16 cart_word(u32 a) { return *(u16 *)(ext.md_cart.rom_area + a); }

TEST(MappersE2e, GameGenieProgramPatchesTheCartridge) {
  snprintf(GG_ROM, sizeof(GG_ROM), "%s", GGENIE_68K_BIN);
  run(GGENIE_CART_BIN, nullptr, 5, LOCK_ON_GAME_GENIE);
  ASSERT_EQ(ggenie.enabled, 1);
  ASSERT_TRUE(done());
  EXPECT_EQ(ram_word(0), 0x2222);
  EXPECT_EQ(cart_word(0x300), 0x2222);
  EXPECT_EQ(m68k.bank_map[0].mem_base, ext.md_cart.rom_area);

  // a soft reset runs the device again; its new code replaces the old one
  clear_done();
  gen_reset(0);
  for (int f = 0; f < 5; f++) system_frame_gen(0);
  ASSERT_TRUE(done());
  EXPECT_EQ(ram_word(0), 0x3333);
  // a hard reset puts the cartridge's own word back
  gen_reset(1);
  EXPECT_EQ(cart_word(0x300), 0x1111);
  ggenie_shutdown();
  EXPECT_EQ(cart_word(0x300), 0x1111);
  GG_ROM[0] = 0;
}

} // namespace

// The extended SSF mapper: the program banks the 512 KB battery RAM in as
// page 31, counts its runs there and leaves marks across its banks; the
// host sizes the save file right after load and gets it all back.
TEST(MappersE2e, SsfProgramKeepsItsBatteryRamInTheSaveFile) {
  memset(&config, 0, sizeof(config));
  is_running = 0;
  ASSERT_TRUE(load_rom(SSF_68K_BIN));
  system_init();
  system_reset();
  // before the program's first register write
  EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), (size_t)SSF_SAVE_RAM_SIZE);

  run(SSF_68K_BIN, nullptr);
  ASSERT_TRUE(done());
  EXPECT_EQ(result(0), 0xFF); // erased battery RAM
  EXPECT_EQ(result(1), 0x00);
  EXPECT_EQ(result(2), 'S');
  EXPECT_EQ(result(3), 'E');
  EXPECT_EQ(result(4), 0xFF); // writes off: nothing written
  EXPECT_EQ(result(5), 0xFF);
  EXPECT_EQ(ram_word(6), 0x5031); // "P1": ROM page 1 in window 2
  EXPECT_EQ(ram_word(8), 0x5031); // and read-only
  EXPECT_EQ(ram_word(10), 0x1234);
  EXPECT_EQ(result(12), 0x00); // the same battery RAM in window 6
  EXPECT_EQ(result(13), 'W');
  // the code under the running program stayed: window 0 shows page 0
  EXPECT_EQ(m68k.bank_map[0].mem_base, ext.md_cart.rom_area);

  // the whole 512 KB go to the save file, in 68000 byte order
  ASSERT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), (size_t)SSF_SAVE_RAM_SIZE);
  const u8 *data = (const u8 *)retro_get_memory_data(RETRO_MEMORY_SAVE_RAM);
  std::vector<u8> file(data, data + SSF_SAVE_RAM_SIZE);
  EXPECT_EQ(file[0], 0x00);
  EXPECT_EQ(file[3], 'W');
  EXPECT_EQ(file[0x10000], 'S');
  EXPECT_EQ(file[0x20000], 0x12);
  EXPECT_EQ(file[0x20001], 0x34);
  EXPECT_EQ(file[0x7FFFF], 'E');

  // the next run reads its count from the file
  file[2] = 0x42;
  run(SSF_68K_BIN, &file);
  ASSERT_TRUE(done());
  EXPECT_EQ(result(0), 0x00);
  EXPECT_EQ(result(1), 0x01);
  EXPECT_EQ(result(4), 0x42);
  EXPECT_EQ(result(5), 0x42);
}

// A state restores which banks show the battery RAM and whether it takes
// writes; the RAM's contents stay where the save file has them.
TEST(MappersE2e, SsfStateRestoresTheBatteryRamBanks) {
  run(SSF_68K_BIN, nullptr);
  ASSERT_TRUE(done());
  std::vector<u8> state(STATE_SIZE);
  ASSERT_GT(state_save(state.data()), 0);
  system_reset(); // the board back to its identity map, writes off
  EXPECT_NE(m68k.bank_map[0x38].mem_base, sram.buffer);
  ASSERT_GT(state_load(state.data()), 0);
  for (u32 i = 0; i < 8; i++) EXPECT_EQ(m68k.bank_map[0x38 + i].mem_base, sram.buffer + i * 0x10000) << i;
  EXPECT_EQ(m68k.bank_map[0x30].mem_base, ext.md_cart.rom_area + 6 * 0x80000);
  // writes reach it through the bus again
  m68k.bank_map[0x39].write_byte(0x390001, 0x5A);
  EXPECT_EQ(sram.buffer[0x10001], 0x5A);
  EXPECT_EQ(m68k.bank_map[0x39].read_word(0x390000), (u32)('S' << 8 | 0x5A));

  // a state that puts battery RAM banks on a cartridge without them is refused
  run(EEPROM_68K_BIN, nullptr);
  EXPECT_EQ(state_load(state.data()), 0);
}

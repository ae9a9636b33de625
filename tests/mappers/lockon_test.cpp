// Game Genie and Action Replay: device files, register handlers, ROM-word
// patches and their undoing, and what each reset does.
#include "bus.h"
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include "host/fileio.h"

namespace {

class LockOnDevice : public ::testing::Test {
 protected:
  std::string dir;
  void SetUp() override {
    machine_clear();
    dir = support::make_temp_dir("mappers_lockon_");
    snprintf(GG_ROM, sizeof(GG_ROM), "%s/ggenie.bin", dir.c_str());
    snprintf(AR_ROM, sizeof(AR_ROM), "%s/areplay.bin", dir.c_str());
  }
  void TearDown() override {
    ggenie_shutdown();
    areplay_shutdown();
    support::remove_tree(dir);
    GG_ROM[0] = AR_ROM[0] = 0;
  }
  static u8 file_byte(size_t i) { return (u8)(i * 13 + 7); }
  // A device image: pattern bytes, an optional first byte and a title.
  static void write_file(const char *path, size_t size, int first = -1, const char *title = nullptr,
                         size_t title_at = 0x120) {
    std::vector<u8> data(size);
    for (size_t i = 0; i < size; i++) data[i] = file_byte(i);
    if (first >= 0) data[0] = (u8)first;
    if (title) memcpy(data.data() + title_at, title, 16);
    support::write_bytes(path, data);
  }
  static void power_on(u8 device, u32 rom_size = 0x100000) {
    config.lock_on_device = device;
    build_md(rom_size);
    config.lock_on_device = device;
    gen_reset(1);
  }
  static u16 cart_word(u32 a) { return *(u16 *)(ext.md_cart.rom_area + a); }
};

// ---------------------------------------------------------------------------
// Game Genie

TEST_F(LockOnDevice, GameGenieRomAndRegisters) {
  write_file(GG_ROM, 0x8000);
  power_on(LOCK_ON_GAME_GENIE);
  ASSERT_EQ(ggenie.enabled, 1);
  EXPECT_EQ(m68k.bank_map[0].mem_base, ggenie.rom);
  EXPECT_EQ(read8(0x000123), file_byte(0x123)); // file order through the map
  EXPECT_EQ(read8(0x008123), file_byte(0x123)); // the 32 KB twice
  write8(0x000004, 0x12);
  write8(0x000005, 0x34);
  EXPECT_EQ(ggenie.regs[2], 0x1234);
  write16(0x000002, 0x0100);
  EXPECT_EQ(ggenie.regs[1], 0x0101);
  write16(0x000006, 0xBEEF);
  write16(0x000000, 0x0200); // registers shown instead of the ROM
  EXPECT_EQ(read16(0x000006), 0xBEEFu);
  EXPECT_EQ(read8(0x000006), 0xBEu);
  EXPECT_EQ(read8(0x000007), 0xEFu);
  EXPECT_EQ(zbank_memory_map[0].read_byte, ggenie_read_byte);
  write16(0x000000, 0x0000);
  EXPECT_EQ(read8(0x000123), file_byte(0x123));

  // cartridge mapped without the lock: registers stay writable
  write16(0x000000, 0x0400);
  EXPECT_EQ(m68k.bank_map[0].mem_base, ext.md_cart.rom_area);
  EXPECT_EQ(m68k.bank_map[0].write_byte, ggenie_write_byte);
  write16(0x000004, 0x0055);
  EXPECT_EQ(ggenie.regs[2], 0x0055);
}

TEST_F(LockOnDevice, GameGeniePatchesAndResets) {
  write_file(GG_ROM, 0x8000);
  power_on(LOCK_ON_GAME_GENIE);
  u16 original = cart_word(0x012000);
  u16 original2 = cart_word(0x03FFFE);
  write16(0x000004, 0x0001);
  write16(0x000006, 0x2000);
  write16(0x000008, 0x4E71);
  write16(0x00000A, 0x0003); // code 1 (not enabled)
  write16(0x00000C, 0xFFFE);
  write16(0x00000E, 0x1111);
  write16(0x000000, 0x0501);
  EXPECT_EQ(m68k.bank_map[0].mem_base, ext.md_cart.rom_area);
  EXPECT_EQ(read16(0x012000), 0x4E71u);
  EXPECT_EQ(cart_word(0x03FFFE), original2);
  write16(0x000004, 0x0007); // locked: writes are ignored
  EXPECT_EQ(ggenie.regs[2], 0x0001);

  // a soft reset shows the device again with the code applied
  gen_reset(0);
  EXPECT_EQ(m68k.bank_map[0].mem_base, ggenie.rom);
  EXPECT_EQ(cart_word(0x012000), 0x4E71);
  EXPECT_EQ(ggenie.regs[3], 0x2000);
  // the device program hands over again: the original word is kept
  write16(0x000000, 0x0503); // codes 0 and 1
  EXPECT_EQ(cart_word(0x03FFFE), 0x1111);
  gen_reset(1);
  EXPECT_EQ(cart_word(0x012000), original);
  EXPECT_EQ(cart_word(0x03FFFE), original2);
  EXPECT_EQ(ggenie.regs[0], 0);
  EXPECT_EQ(m68k.bank_map[0].mem_base, ggenie.rom);

  // codes enabled without the lock were never applied: nothing to restore
  u16 first = cart_word(0);
  write16(0x000000, 0x003F);
  gen_reset(1);
  EXPECT_EQ(cart_word(0), first);

  // an odd code address patches the word it lies in
  write16(0x000004, 0x0001);
  write16(0x000006, 0x2001);
  write16(0x000008, 0xABCD);
  write16(0x000000, 0x0501);
  EXPECT_EQ(cart_word(0x012000), 0xABCD);
  ggenie_shutdown(); // another game is loaded
  EXPECT_EQ(cart_word(0x012000), original);
  EXPECT_EQ(ggenie.enabled, 0);
}

TEST_F(LockOnDevice, GameGenieRefusals) {
  // missing file: the cartridge boots directly
  power_on(LOCK_ON_GAME_GENIE);
  EXPECT_EQ(ggenie.enabled, 0);
  EXPECT_EQ(m68k.bank_map[0].mem_base, ext.md_cart.rom_area);
  // a cartridge reaching into the device's place
  write_file(GG_ROM, 0x8000);
  machine_clear();
  power_on(LOCK_ON_GAME_GENIE, 0x810001);
  EXPECT_EQ(ggenie.enabled, 0);
  EXPECT_EQ(m68k.bank_map[0].mem_base, ext.md_cart.rom_area);
}

// ---------------------------------------------------------------------------
// Action Replay

TEST_F(LockOnDevice, ActionReplayTypes) {
  struct {
    size_t size;
    int first;
    const char *title;
    size_t title_at;
    u8 type;
  } rows[] = {
      {0x8000, -1, "ACTION REPLAY   ", 0x120, AR_TYPE_AR},
      {0x10000, -1, "ACTION REPLAY   ", 0x120, 0},
      {0x10000, 0x42, "ACTION REPLAY 2 ", 0x120, AR_TYPE_PRO1},
      {0x8000, 0x42, "ACTION REPLAY 2 ", 0x120, AR_TYPE_PRO1},
      {0x20000, 0x60, "ACTION REPLAY II", 0x3C6, AR_TYPE_PRO2},
      {0x20000, 0x42, "ACTION REPLAY II", 0x3C6, 0},
      {0x18000, 0x60, "ACTION REPLAY II", 0x3C6, 0},
      {0x8000, -1, "SOMETHING ELSE  ", 0x120, 0},
  };
  for (auto &r : rows) {
    machine_clear();
    write_file(AR_ROM, r.size, r.first, r.title, r.title_at);
    power_on(LOCK_ON_ACTION_REPLAY);
    SCOPED_TRACE(std::string(r.title) + " " + std::to_string(r.size));
    EXPECT_EQ(action_replay.type, r.type);
    if (r.type) {
      EXPECT_EQ(m68k.bank_map[0].mem_base, action_replay.rom);
      EXPECT_EQ(read8(0x000201), file_byte(0x201));
      EXPECT_EQ(areplay_get_status(), AR_SWITCH_OFF);
    } else {
      EXPECT_EQ(m68k.bank_map[0].mem_base, ext.md_cart.rom_area);
      EXPECT_EQ(areplay_get_status(), -1);
    }
  }
}

TEST_F(LockOnDevice, ActionReplayHandOverWithTheSwitchOff) {
  write_file(AR_ROM, 0x8000, -1, "ACTION REPLAY   ");
  power_on(LOCK_ON_ACTION_REPLAY);
  u16 original = cart_word(0x002468);
  write16(0x010000, 0x4E75); // value
  write16(0x010002, 0x1234); // word address 0x1234
  write16(0x010004, 0x0000);
  write16(0x010020, 0x9999); // no register there
  EXPECT_EQ(action_replay.regs[1], 0x1234);
  write16(0x010006, 0xFFFF);
  EXPECT_EQ(m68k.bank_map[0].mem_base, ext.md_cart.rom_area);
  EXPECT_EQ(cart_word(0x002468), original);
  gen_reset(0); // switch off: a soft reset changes nothing
  EXPECT_EQ(m68k.bank_map[0].mem_base, ext.md_cart.rom_area);
  EXPECT_EQ(action_replay.regs[0], 0x4E75);
  gen_reset(1);
  EXPECT_EQ(m68k.bank_map[0].mem_base, action_replay.rom);
  EXPECT_EQ(action_replay.regs[0], 0);
}

TEST_F(LockOnDevice, ActionReplaySwitchPatchesAndRestores) {
  write_file(AR_ROM, 0x8000, -1, "ACTION REPLAY   ");
  power_on(LOCK_ON_ACTION_REPLAY);
  u16 original = cart_word(0x024468);
  action_replay.regs[0] = 0x4E71;
  action_replay.regs[1] = 0x2234;
  action_replay.regs[2] = 0x0100; // bit 16 of the word address
  areplay_set_status(AR_SWITCH_ON);
  EXPECT_EQ(action_replay.addr[0], 0x24468u);
  EXPECT_EQ(cart_word(0x024468), 0x4E71);
  areplay_set_status(AR_SWITCH_ON); // already on: nothing saved twice
  EXPECT_EQ(action_replay.old[0], original);
  areplay_set_status(AR_SWITCH_TRAINER); // counts as off on the plain device
  EXPECT_EQ(areplay_get_status(), AR_SWITCH_OFF);
  EXPECT_EQ(cart_word(0x024468), original);
  areplay_set_status(AR_SWITCH_ON);
  // the mode register re-applies the codes while the switch is on
  write16(0x010000, 0x6000);
  write16(0x010006, 0xFFFF);
  EXPECT_EQ(cart_word(0x024468), 0x6000);
  areplay_shutdown();
  EXPECT_EQ(cart_word(0x024468), original);
  EXPECT_EQ(areplay_get_status(), -1);
}

TEST_F(LockOnDevice, ActionReplayProRamAndPro2HandOver) {
  write_file(AR_ROM, 0x10000, 0x42, "ACTION REPLAY 2 ");
  power_on(LOCK_ON_ACTION_REPLAY);
  ASSERT_EQ(action_replay.type, AR_TYPE_PRO1);
  EXPECT_EQ(read16(0x420010), 0xFFFFu); // filled at power-on
  write8(0x420011, 0xA5);
  EXPECT_EQ(read16(0x420010), 0xA5A5u);
  write16(0x420012, 0x1234);
  EXPECT_EQ(read16(0x420012), 0x1234u);
  EXPECT_EQ(zbank_memory_map[0x42].write_byte, ar_write_ram_8);
  gen_reset(0);
  EXPECT_EQ(read16(0x420010), 0xA5A5u);
  gen_reset(1);
  EXPECT_EQ(read16(0x420010), 0xFFFFu);

  machine_clear();
  write_file(AR_ROM, 0x20000, 0x60, "ACTION REPLAY II", 0x3C6);
  power_on(LOCK_ON_ACTION_REPLAY);
  ASSERT_EQ(action_replay.type, AR_TYPE_PRO2);
  EXPECT_EQ(m68k.bank_map[0x60].mem_base, action_replay.ram);
  write16(0x100076, 0xFFFF);
  write16(0x100078, 0xFFFE);
  EXPECT_EQ(m68k.bank_map[0].mem_base, action_replay.rom);
  write16(0x100078, 0xFFFF);
  EXPECT_EQ(m68k.bank_map[0].mem_base, ext.md_cart.rom_area);
}

} // namespace

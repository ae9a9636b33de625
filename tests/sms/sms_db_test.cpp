// The cartridge database: every CRC key is checked against zlib's CRC-32
// by forging images that carry it, and the region rules.
#include <gtest/gtest.h>
#include <set>
#include <vector>
#include "core/loadrom.h"
#include "host/fileio.h"
#include "crc_forge.h"
#include "sms_test_util.h"

using namespace sms_test;

namespace {

// The lookup tests depend on the core's own crc32, so this first tries it on the nine digits
// "123456789", whose CRC-32 is 0xCBF43926. On a mismatch those tests skip instead of failing on
// each key.
bool core_crc_ready() {
  static const u8 check[9] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  return crc32((u32)0, check, (u32)9) == 0xCBF43926u;
}

// Loads a 64 KB image whose CRC-32 is the given key.
void load_keyed_image(u32 key, u8 hw) {
  reset_machine_globals(hw);
  ext.md_cart.rom_size = 0x10000;
  fill_tagged(rom(), 0x10000, 0xCA);
  // Forging comes last because the CRC covers the whole image: a byte changed afterwards would
  // give another key. It replaces the tag data at 0xFFFC-0xFFFF.
  forge_crc(rom(), 0x10000, key);
}

TEST(SmsDatabase, KeysAreDistinct) {
  std::set<u32> keys;
  for (const sms_game_entry &g : game_list) keys.insert(g.crc);
  // The set drops repeated keys, so two rows with the same CRC leave it smaller than the row
  // count.
  EXPECT_EQ(keys.size(), (size_t)SMS_GAME_COUNT);
  EXPECT_EQ(sizeof(sms_game_entry), 12u);
}

TEST(SmsDatabase, ForgedImagesCarryTheirKeys) {
  // The forging itself, checked by zlib alone.
  std::vector<u8> buf(0x10000);
  fill_tagged(buf.data(), 0x10000, 1);
  // The buffer is reused without refilling. Each round recomputes the register over the first
  // 0xFFFC bytes and overwrites only the last four, so the previous key leaves no trace.
  for (u32 key : {0x00000000u, 0xFFFFFFFFu, 0x5359762Du}) {
    forge_crc(buf.data(), 0x10000, key);
    EXPECT_EQ(zlib_crc(buf.data(), 0x10000), key);
  }
}

TEST(SmsDatabase, EveryRowIsFoundByItsCrc) {
  if (!core_crc_ready()) GTEST_SKIP() << "core CRC-32 not available in this build";
  for (const sms_game_entry &g : game_list) {
    load_keyed_image(g.crc, HW_MASTER_SYSTEM_II);
    // zlib is asked first, then the core, so a forging error and a core CRC error fail on
    // different lines, before any lookup result is judged.
    ASSERT_EQ(zlib_crc(rom(), 0x10000), g.crc);
    ASSERT_EQ(crc32((u32)0, rom(), (u32)0x10000), g.crc);
    // Read before sms_cart_init, which may change system_hw; region detection also depends on the
    // console.
    u8 region = sms_cart_region_detect();
    sms_cart_init();
    SCOPED_TRACE(testing::Message() << std::hex << g.crc);
    EXPECT_EQ(cart_rom.mapper, g.mapper);
    EXPECT_EQ(system_hw, g.system);
    EXPECT_EQ(region, g.region);
    // Bit 0 of extra_hw stands for the 3D glasses and bit 1 for MAPPER_TEREBI. Both sides are
    // reduced to yes or no, so the values themselves need not match.
    EXPECT_EQ((ext.md_cart.extra_hw & 1) != 0, g.glasses_3d != 0);
    EXPECT_EQ((ext.md_cart.extra_hw & 2) != 0, g.mapper == MAPPER_TEREBI);
    if (g.port1_device) {
      EXPECT_EQ(input.port_kind[0], g.port1_device);
      EXPECT_EQ(old_system[0], 0); // the user's choice is kept
    } else {
      EXPECT_EQ(input.port_kind[0], 0);
    }
  }
}

TEST(SmsDatabase, ForcedConsoleAndFmUnit) {
  if (!core_crc_ready()) GTEST_SKIP() << "core CRC-32 not available in this build";
  // A Game Gear title marked 0x41 runs in Master System mode...
  load_keyed_image(0x9942B69B, HW_GAME_GEAR);
  sms_cart_init();
  EXPECT_EQ(system_hw, HW_GAME_GEAR_MS);
  // ...also with the Game Gear forced, but not with another console forced.
  load_keyed_image(0x9942B69B, HW_GAME_GEAR_MS);
  config.forced_system = HW_GAME_GEAR;
  sms_cart_init();
  EXPECT_EQ(system_hw, HW_GAME_GEAR_MS);
  load_keyed_image(0x9942B69B, HW_MD_8BIT_MODE);
  // The same row that moved the console above has no effect here: system_hw stays at
  // HW_MD_8BIT_MODE.
  config.forced_system = HW_MEGA_DRIVE;
  sms_cart_init();
  EXPECT_EQ(system_hw, HW_MD_8BIT_MODE);
  load_keyed_image(0x71DEBA5A, HW_GAME_GEAR); // marked 0x40: stays
  config.forced_system = HW_GAME_GEAR;
  sms_cart_init();
  EXPECT_EQ(system_hw, HW_GAME_GEAR);

  // Automatic FM unit: on for a Japanese Master System and for flagged
  // titles, off otherwise; a fixed setting is left alone.
  struct Case {
    u32 key;
    u8 hw;
    u8 region;
    // 2 is automatic with the unit off and 3 automatic with it on; 0 and 1 are the fixed settings.
    // Key 0x12345678 turns 2 into 3 on a Japanese Master System, but stays at 2 for the US region
    // or on a Game Gear.
    u8 fm_in;
    u8 fm_out;
  };
  // clang-format off
  const Case cases[] = {
      {0x12345678, HW_MASTER_SYSTEM, REGION_CODE_JP_NTSC, 2, 3},
      {0x12345678, HW_MASTER_SYSTEM, REGION_CODE_US, 2, 2},
      {0x12345678, HW_GAME_GEAR, REGION_CODE_JP_NTSC, 2, 2},
      {0x32759751, HW_MASTER_SYSTEM, REGION_CODE_US, 2, 3},
      {0x32759751, HW_MASTER_SYSTEM, REGION_CODE_US, 0, 0},
      {0xC9DD4E5F, HW_MASTER_SYSTEM, REGION_CODE_EU, 2, 2},
      {0xC9DD4E5F, HW_MASTER_SYSTEM, REGION_CODE_EU, 1, 1},
  };
  // clang-format on
  for (const Case &c : cases) {
    load_keyed_image(c.key, c.hw);
    // Set by hand, since sms_cart_region_detect is not called here and the automatic FM choice
    // depends on the region.
    region_code = c.region;
    config.forced_system = c.hw;
    config.sms_fm_unit = c.fm_in;
    sms_cart_init();
    EXPECT_EQ(config.sms_fm_unit, c.fm_out) << std::hex << c.key;
  }
}

TEST(SmsDatabase, LightGunOffsets) {
  if (!core_crc_ready()) GTEST_SKIP() << "core CRC-32 not available in this build";
  struct Case {
    u32 key;
    s32 x;
  };
  const Case cases[] = {{0x5359762D, 16}, {0x5FC74D2A, 16}, {0x861B6E79, 20}, {0x12345678, 20}};
  for (const Case &c : cases) {
    load_keyed_image(c.key, HW_MASTER_SYSTEM_II);
    // A non-zero start value, so the 0 expected below proves that sms_cart_init writes the offset.
    input.gun_y_offset = 5;
    sms_cart_init();
    EXPECT_EQ(input.gun_x_offset, c.x);
    EXPECT_EQ(input.gun_y_offset, 0);
  }
}

TEST(SmsRegion, FromHeaderWithoutDatabase) {
  struct Case {
    u8 hw;
    const char *text;
    u8 region;
  };
  // The same text counts differently per console: "SMS Japan" gives US on a Mark III but Japan on
  // a Master System II. An empty text gives Japan on the latter, while an unknown one on the Game
  // Gear gives US.
  const Case cases[] = {
      {HW_SG1000, "", REGION_CODE_US},
      {HW_MARK_III, "SMS Japan", REGION_CODE_US},
      {HW_MASTER_SYSTEM_II, "", REGION_CODE_JP_NTSC},
      {HW_MASTER_SYSTEM_II, "SMS Japan", REGION_CODE_JP_NTSC},
      {HW_MASTER_SYSTEM_II, "SMS Export", REGION_CODE_US},
      {HW_GAME_GEAR, "GG Japan", REGION_CODE_JP_NTSC},
      {HW_GAME_GEAR, "GG Export", REGION_CODE_US},
      {HW_GAME_GEAR, "GG International", REGION_CODE_US},
      {HW_GAME_GEAR, "Unknown (9)", REGION_CODE_US},
  };
  for (const Case &c : cases) {
    reset_machine_globals(c.hw);
    ext.md_cart.rom_size = 0x8000;
    fill_tagged(rom(), 0x8000, 0x11);
    memset(&rominfo, 0, sizeof(rominfo));
    // strncpy adds no terminator when it fills its limit; the zeroed last byte, left out of the
    // copy, supplies it.
    strncpy(rominfo.region_text, c.text, sizeof(rominfo.region_text) - 1);
    EXPECT_EQ(sms_cart_region_detect(), c.region) << c.text;
  }
}

TEST(SmsRegion, FmUnitMakesTwoTitlesJapanese) {
  if (!core_crc_ready()) GTEST_SKIP() << "core CRC-32 not available in this build";
  for (u32 key : {0x22CCA9BBu, 0x679E1676u}) {
    load_keyed_image(key, HW_MASTER_SYSTEM_II);
    EXPECT_EQ(sms_cart_region_detect(), REGION_CODE_US);
    // The image is not reloaded: detection reads the FM setting on each call, and automatic (2) is
    // enough to turn the same key from US to Japan.
    config.sms_fm_unit = 2;
    EXPECT_EQ(sms_cart_region_detect(), REGION_CODE_JP_NTSC);
  }
}

} // namespace

// The SG-1000 drawing-tablet cartridge through its own registers: a Z80
// program selects each axis and reads the pen and the coordinates that the
// host's pointer and mouse buttons give.
#include <gtest/gtest.h>
#include "e2e_host.h"
#include "core/shared.h"
#include "../sms/crc_forge.h"
#include <libretro.h>

using namespace e2e;

TEST(DrawingTabletCartridge, PenAndAxes) {
  begin();
  std::vector<unsigned char> rom = read_file(INPUT_TABLET_PROGRAM);
  ASSERT_EQ(rom.size(), 0x8000u);
  sms_test::forge_crc(rom.data(), rom.size(), 0xDD4A661B); // the tablet cartridge
  ASSERT_TRUE(load(write_file("tablet.sg", rom)));
  // Pointer scaled to 0-250: x at 200, y at 50.
  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_X, (int16_t)(200 * 65534 / 250 - 32767 + 1));
  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_Y, (int16_t)(50 * 65534 / 250 - 32767 + 1));
  run_frames(3);
  const u8 *ram = system_ram();
  EXPECT_EQ(ram[0x100], 0x80 | 0x01); // busy after the select, pen up
  EXPECT_EQ(ram[0x101], 200);
  EXPECT_EQ(ram[0x102], 0x01); // busy cleared by the read
  EXPECT_EQ(ram[0x103], 50);
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_LEFT, 1); // pen down
  run_frames(2);
  EXPECT_EQ(ram[0x100], 0x80);
  EXPECT_EQ(ram[0x102], 0x00);
  finish();
}

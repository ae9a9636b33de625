// The ROM loader on disc images: the console becomes the Mega CD and the
// region comes from the disc header; without a CD BIOS the disc is closed.
#include "disc_fixture.h"
#include <streams/file_stream.h>
#include "core/loadrom.h"
#include "core/system.h"
#include "host/config.h"
#include "host/fileio.h"
#include "input/input.h"

namespace {

struct loader_test : disc_test {
  void SetUp() override {
    disc_test::SetUp();
    filestream_vfs_init(nullptr);
    memset(&config, 0, sizeof(config));
    system_bios = 0;
    region_code = REGION_CODE_US;
    ext.md_cart.rom_size = 0;
    old_system[0] = old_system[1] = -1;
    build_system_paths(dir.path.c_str());
  }
};

bytes european_disc(int sectors) {
  bytes img = iso_image(sectors);
  img[0x20B] = 0x64; // Europe
  return img;
}

TEST_F(loader_test, disc_boots_with_its_region_bios) {
  std::string iso = dir.write("game.iso", european_disc(200));
  dir.write("bios_CD_E.bin", bytes(0x20000, 0x11));
  ASSERT_EQ(load_rom(iso.c_str()), 1);
  EXPECT_EQ(system_hw, HW_MEGA_CD);
  EXPECT_EQ(region_code, REGION_CODE_EU);
  EXPECT_EQ(ext.cd_hw.cart_slot.cd_area_bank, CD_BOOT_DISC);
  EXPECT_EQ(drive().disc_loaded, 1);
  EXPECT_EQ(track(1).end_frame, 200);
}

TEST_F(loader_test, no_bios_closes_the_disc) {
  std::string iso = dir.write("game.iso", european_disc(200));
  EXPECT_EQ(load_rom(iso.c_str()), 0);
  EXPECT_EQ(drive().disc_loaded, 0);
  EXPECT_EQ(toc().last_track, 0);
}

TEST_F(loader_test, damaged_chd_is_refused) {
  EXPECT_EQ(load_rom(dir.write("bad.chd", bytes(200, 0x4D)).c_str()), 0);
  EXPECT_EQ(drive().disc_loaded, 0);
}

} // namespace

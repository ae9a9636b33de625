// The shared joy-test program through the libretro entry points: every
// button pressed on a 3- or 6-button pad shows on its own place of the
// screen, in the order of the program's legend, and buttons a pad does not
// have show nothing.
#include <gtest/gtest.h>
#include "e2e_host.h"
#include <libretro.h>
#include <set>
#include <utility>
#include <vector>

using namespace e2e;

namespace {

typedef std::pair<int, int> cell; // column, row of an 8x8 cell

// The legend's order: U D L R A B C S X Y Z M, and the host button of each.
const unsigned legend[12] = {
    RETRO_DEVICE_ID_JOYPAD_UP, RETRO_DEVICE_ID_JOYPAD_DOWN, RETRO_DEVICE_ID_JOYPAD_LEFT, RETRO_DEVICE_ID_JOYPAD_RIGHT,
    RETRO_DEVICE_ID_JOYPAD_Y,  RETRO_DEVICE_ID_JOYPAD_B,    RETRO_DEVICE_ID_JOYPAD_A,    RETRO_DEVICE_ID_JOYPAD_START,
    RETRO_DEVICE_ID_JOYPAD_L,  RETRO_DEVICE_ID_JOYPAD_X,    RETRO_DEVICE_ID_JOYPAD_R,    RETRO_DEVICE_ID_JOYPAD_SELECT,
};

struct JoyTest : ::testing::Test {
  std::vector<uint16_t> baseline;

  void SetUp() override {
    std::string rom = std::string(SHARED_ROMS) + "/md/joy-test.bin";
    if (read_file(rom).empty()) GTEST_SKIP() << rom << " not found";
    begin();
    ASSERT_TRUE(load(rom));
  }
  void TearDown() override { finish(); }

  void start(unsigned port1_device, unsigned port2_device) {
    retro_set_controller_port_device(0, port1_device);
    retro_set_controller_port_device(1, port2_device);
    run_frames(60);
    ASSERT_EQ(host().width, 320u);
    ASSERT_EQ(host().height, 224u);
    baseline = host().frame;
  }

  // Cells that differ from the picture with nothing pressed.
  std::set<cell> changed_cells() {
    std::set<cell> out;
    const auto &f = host().frame;
    for (unsigned y = 0; y < host().height; y++)
      for (unsigned x = 0; x < host().width; x++)
        if (f[y * host().width + x] != baseline[y * host().width + x]) out.insert(cell(x / 8, y / 8));
    return out;
  }

  // Presses one host button, lets the program redraw, releases it.
  std::set<cell> press(unsigned host_port, unsigned id) {
    joypad(host_port, id, true);
    run_frames(4);
    std::set<cell> cells = changed_cells();
    clear_input();
    run_frames(4);
    EXPECT_TRUE(changed_cells().empty()) << "the picture did not return after release";
    return cells;
  }
};

} // namespace

TEST_F(JoyTest, SixButtonPadShowsEveryButton) {
  start(0x201, 0x101);
  std::vector<cell> where;
  for (int b = 0; b < 12; b++) {
    std::set<cell> cells = press(0, legend[b]);
    ASSERT_EQ(cells.size(), 1u) << "button " << b << " changed " << cells.size() << " cells";
    where.push_back(*cells.begin());
  }
  // One row, left to right in legend order, one letter every two cells.
  for (int b = 1; b < 12; b++) {
    EXPECT_EQ(where[b].second, where[0].second) << "button " << b;
    EXPECT_EQ(where[b].first, where[0].first + 2 * b) << "button " << b;
  }
}

TEST_F(JoyTest, ThreeButtonPadShowsItsEightButtons) {
  start(0x201, 0x101);
  std::set<cell> first_row = press(0, RETRO_DEVICE_ID_JOYPAD_UP);
  ASSERT_EQ(first_row.size(), 1u);
  cell u = *first_row.begin();
  for (int b = 0; b < 12; b++) {
    std::set<cell> cells = press(1, legend[b]); // port 2's pad: host port 1
    if (b < 8) {
      ASSERT_EQ(cells.size(), 1u) << "button " << b;
      EXPECT_EQ(*cells.begin(), cell(u.first + 2 * b, u.second + 1)) << "button " << b;
    } else {
      EXPECT_TRUE(cells.empty()) << "a 3-button pad has no button " << b;
    }
  }
}

TEST_F(JoyTest, ThreeButtonPadOnPortOne) {
  start(0x101, 0x101);
  for (int b = 8; b < 12; b++) EXPECT_TRUE(press(0, legend[b]).empty()) << "button " << b;
  EXPECT_EQ(press(0, legend[7]).size(), 1u);
}

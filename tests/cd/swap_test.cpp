// Disc swapping as a host does it: an M3U playlist of two discs as the
// content, the tray opened, the next disc chosen and the tray closed
// through the disk control interface, while the sub-CPU program keeps
// reading the data sector at 00:02:16 and records each disc's mark (its
// first byte) and each open tray ($FF) it sees. States keep the disc in
// the drive and the tray.
#include "core_host.h"
#include "files.h"
#include "cart/md_cart.h"
#include "cd/cdd.h"
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string g_dir;
std::string &g_log = core_host::log_text;
unsigned g_disk_version;
bool g_ext_interface;
retro_disk_control_ext_callback g_disk;

bool environment(unsigned cmd, void *data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE: ((retro_log_callback *)data)->log = core_host::log_to_text; return true;
    case RETRO_ENVIRONMENT_GET_DISK_CONTROL_INTERFACE_VERSION:
      if (!g_disk_version) return false;
      *(unsigned *)data = g_disk_version;
      return true;
    case RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE:
      g_disk = *(const retro_disk_control_ext_callback *)data;
      g_ext_interface = true;
      return true;
    case RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE: {
      // the plain interface is the extended one's first seven calls
      memset(&g_disk, 0, sizeof(g_disk));
      memcpy(&g_disk, data, sizeof(retro_disk_control_callback));
      g_ext_interface = false;
      return true;
    }
    default: return core_host::common_env(cmd, data, g_dir.c_str());
  }
}

// A disc: the header in its first sector, sector 16 opening with the mark.
std::vector<unsigned char> disc_image(unsigned char mark) {
  std::vector<unsigned char> img(40 * 2048);
  for (unsigned s = 1; s < 40; s++)
    for (unsigned k = 0; k < 2048; k++) img[s * 2048 + k] = (unsigned char)(s * 37 + k * 3);
  img[16 * 2048] = mark;
  memcpy(img.data(), "SEGADISCSYSTEM  ", 16);
  memset(img.data() + 0x100, ' ', 0x100);
  memcpy(img.data() + 0x100, "SEGA MEGA DRIVE ", 16);
  memcpy(img.data() + 0x180, "GM 00-0000-00", 13);
  memcpy(img.data() + 0x1F0, "U", 1);
  return img;
}

// What the sub-CPU program recorded, from PRG-RAM (see swap_sub.s).
std::vector<int> records() {
  const unsigned char *prg = ext.cd_hw.prg_ram;
  unsigned n = prg[0x1000 ^ 1] << 8 | prg[0x1001 ^ 1];
  std::vector<int> r;
  for (unsigned i = 0; i < n && i < 16; i++) r.push_back(prg[(0x1002 + i) ^ 1]);
  return r;
}
const int OPEN = 0xFF;

class DiscSwap : public ::testing::Test {
 protected:
  std::string playlist;
  bool running = false;
  void SetUp() override {
    g_dir = support::make_temp_dir("vantrel-cd-swap-");
    g_disk_version = 1;
    g_ext_interface = false;
    memset(&g_disk, 0, sizeof(g_disk));
    std::vector<unsigned char> bios = support::read_bytes(SWAP_MAIN_BIN);
    ASSERT_FALSE(bios.empty());
    ASSERT_TRUE(support::write_bytes(g_dir + "/bios_CD_U.bin", bios));
    ASSERT_EQ(mkdir((g_dir + "/discs").c_str(), 0755), 0);
    ASSERT_TRUE(support::write_bytes(g_dir + "/discs/Game (Disc 1).iso", disc_image(1)));
    ASSERT_TRUE(support::write_bytes(g_dir + "/discs/Game (Disc 2).iso", disc_image(2)));
    playlist = g_dir + "/Game.m3u";
    write_text(playlist, "# two discs\r\ndiscs/Game (Disc 1).iso\r\n\r\n  discs/Game (Disc 2).iso  \r\n");
  }
  void TearDown() override {
    stop();
    support::remove_tree(g_dir);
  }
  static void write_text(const std::string &path, const std::string &text) {
    ASSERT_TRUE(support::write_bytes(path, std::vector<unsigned char>(text.begin(), text.end())));
  }
  bool start(const std::string &path) {
    g_log.clear();
    running = core_host::start(path.c_str(), environment, core_host::no_video);
    if (!running) retro_deinit();
    return running;
  }
  void stop() {
    if (running) core_host::stop();
    running = false;
  }
  static void run(int frames) {
    for (int i = 0; i < frames; i++) retro_run();
  }
  static std::string label(unsigned i) {
    char s[64] = "(none)";
    if (g_disk.get_image_label && !g_disk.get_image_label(i, s, sizeof(s))) strcpy(s, "(refused)");
    return s;
  }
  // the tray opened, disc `index` chosen, the tray closed
  static void swap_to(unsigned index) {
    ASSERT_TRUE(g_disk.set_eject_state(true));
    run(30);
    ASSERT_TRUE(g_disk.set_image_index(index));
    ASSERT_TRUE(g_disk.set_eject_state(false));
    run(60);
  }
  static std::vector<unsigned char> state() {
    std::vector<unsigned char> s(retro_serialize_size());
    EXPECT_TRUE(retro_serialize(s.data(), s.size()));
    return s;
  }
};

TEST_F(DiscSwap, PlaylistDiscsSwapThroughTheTray) {
  ASSERT_TRUE(start(playlist)) << g_log;
  ASSERT_TRUE(g_ext_interface);
  EXPECT_EQ(g_disk.get_num_images(), 2u);
  EXPECT_EQ(g_disk.get_image_index(), 0u);
  EXPECT_EQ(label(0), "Game (Disc 1)");
  EXPECT_EQ(label(1), "Game (Disc 2)");
  char path[4096];
  ASSERT_TRUE(g_disk.get_image_path(1, path, sizeof(path)));
  EXPECT_EQ(std::string(path), g_dir + "/discs/Game (Disc 2).iso");
  EXPECT_FALSE(g_disk.get_image_path(2, path, sizeof(path)));
  run(60);
  EXPECT_EQ(records(), (std::vector<int>{1}));
  EXPECT_FALSE(g_disk.get_eject_state());
  EXPECT_FALSE(g_disk.set_image_index(1)) << "a disc is chosen with the tray open";

  ASSERT_TRUE(g_disk.set_eject_state(true));
  EXPECT_TRUE(g_disk.get_eject_state());
  run(30);
  EXPECT_EQ(records(), (std::vector<int>{1, OPEN})) << "the drive reports its tray open";
  EXPECT_EQ(ext.cd_hw.prg_ram[0x1020 ^ 1], CD_TRAY_OPEN);
  EXPECT_FALSE(g_disk.set_image_index(3));
  ASSERT_TRUE(g_disk.set_image_index(1));
  EXPECT_EQ(g_disk.get_image_index(), 1u);
  run(30);
  EXPECT_EQ(records(), (std::vector<int>{1, OPEN})) << "nothing read before the tray closes";
  ASSERT_TRUE(g_disk.set_eject_state(false));
  run(60);
  EXPECT_EQ(records(), (std::vector<int>{1, OPEN, 2})) << "the second disc's sector";
  EXPECT_EQ(g_disk.get_image_index(), 1u);
  EXPECT_NE(g_log.find("Disc 2 of 2 in the drive"), std::string::npos) << g_log;

  // and back to the first; "no disc" (index 2) closes an empty drive
  ASSERT_NO_FATAL_FAILURE(swap_to(0));
  EXPECT_EQ(records(), (std::vector<int>{1, OPEN, 2, OPEN, 1}));
  ASSERT_NO_FATAL_FAILURE(swap_to(2));
  EXPECT_EQ(ext.cd_hw.cdd.drive_status, CD_NO_DISC);
  EXPECT_EQ(g_disk.get_image_index(), 2u);
  EXPECT_EQ(records(), (std::vector<int>{1, OPEN, 2, OPEN, 1, OPEN}));
  ASSERT_NO_FATAL_FAILURE(swap_to(1));
  EXPECT_EQ(records(), (std::vector<int>{1, OPEN, 2, OPEN, 1, OPEN, 2}));
}

// A state records the disc in the drive and the tray: loaded while another
// disc is in, it puts its own disc back, positions and all, and runs on as
// the straight run does.
TEST_F(DiscSwap, StatesKeepTheirDisc) {
  ASSERT_TRUE(start(playlist)) << g_log;
  run(60);
  ASSERT_NO_FATAL_FAILURE(swap_to(1));
  ASSERT_EQ(records(), (std::vector<int>{1, OPEN, 2}));
  std::vector<unsigned char> disc2 = state();
  run(40);
  std::vector<unsigned char> straight(ext.cd_hw.prg_ram, ext.cd_hw.prg_ram + sizeof(ext.cd_hw.prg_ram));

  ASSERT_NO_FATAL_FAILURE(swap_to(0));
  ASSERT_EQ(records(), (std::vector<int>{1, OPEN, 2, OPEN, 1}));
  ASSERT_TRUE(retro_unserialize(disc2.data(), disc2.size()));
  EXPECT_EQ(g_disk.get_image_index(), 1u);
  EXPECT_FALSE(g_disk.get_eject_state());
  run(40);
  EXPECT_TRUE(std::vector<unsigned char>(ext.cd_hw.prg_ram, ext.cd_hw.prg_ram + sizeof(ext.cd_hw.prg_ram)) == straight)
      << "the run from the state differs from the straight run";
  run(60);
  EXPECT_EQ(records(), (std::vector<int>{1, OPEN, 2})) << "still the second disc";

  // saved with the tray held open: loaded, it is open again and the disc
  // chosen then goes in when it closes
  ASSERT_TRUE(g_disk.set_eject_state(true));
  ASSERT_TRUE(g_disk.set_image_index(0));
  run(30);
  std::vector<unsigned char> open = state();
  ASSERT_TRUE(g_disk.set_image_index(1));
  ASSERT_TRUE(g_disk.set_eject_state(false));
  run(60);
  ASSERT_TRUE(retro_unserialize(open.data(), open.size()));
  EXPECT_TRUE(g_disk.get_eject_state());
  EXPECT_EQ(g_disk.get_image_index(), 0u);
  run(30);
  EXPECT_EQ(records(), (std::vector<int>{1, OPEN, 2, OPEN})) << "the tray stays open";
  ASSERT_TRUE(g_disk.set_eject_state(false));
  run(60);
  EXPECT_EQ(records(), (std::vector<int>{1, OPEN, 2, OPEN, 1}));

  // a state whose disc file is gone leaves the disc in the drive
  std::vector<unsigned char> disc1 = state();
  ASSERT_NO_FATAL_FAILURE(swap_to(1));
  ASSERT_EQ(remove((g_dir + "/discs/Game (Disc 1).iso").c_str()), 0);
  g_log.clear();
  ASSERT_TRUE(retro_unserialize(disc1.data(), disc1.size()));
  EXPECT_NE(g_log.find("its disc 1 cannot be opened"), std::string::npos) << g_log;
  EXPECT_EQ(g_disk.get_image_index(), 1u);
}

// Discs added and replaced by the host, and one taken out of the list.
TEST_F(DiscSwap, DiscsAddedReplacedAndRemoved) {
  ASSERT_TRUE(start(playlist)) << g_log;
  run(60);
  ASSERT_TRUE(g_disk.set_eject_state(true));
  run(30);
  ASSERT_TRUE(g_disk.add_image_index());
  EXPECT_EQ(g_disk.get_num_images(), 3u);
  EXPECT_EQ(label(2), "(refused)") << "an empty slot has no label";
  std::string third = g_dir + "/Third.iso";
  ASSERT_TRUE(support::write_bytes(third, disc_image(3)));
  retro_game_info info = {third.c_str(), nullptr, 0, nullptr};
  ASSERT_TRUE(g_disk.replace_image_index(2, &info));
  EXPECT_EQ(label(2), "Third");
  ASSERT_TRUE(g_disk.set_image_index(2));
  ASSERT_TRUE(g_disk.set_eject_state(false));
  run(60);
  EXPECT_EQ(records(), (std::vector<int>{1, OPEN, 3}));

  // the first disc out of the list: the others move up
  ASSERT_TRUE(g_disk.set_eject_state(true));
  ASSERT_TRUE(g_disk.replace_image_index(0, nullptr));
  EXPECT_EQ(g_disk.get_num_images(), 2u);
  EXPECT_EQ(label(0), "Game (Disc 2)");
  EXPECT_EQ(g_disk.get_image_index(), 1u) << "the chosen disc keeps its place";
  run(30);
  ASSERT_TRUE(g_disk.set_eject_state(false));
  run(60);
  EXPECT_EQ(records(), (std::vector<int>{1, OPEN, 3, OPEN, 3})) << "the same disc back in";
  EXPECT_FALSE(g_disk.replace_image_index(1, &info)) << "not the disc in a closed drive";
}

// The plain interface for a host without the extended one; a single disc
// and a cartridge.
TEST_F(DiscSwap, InterfacesAndContents) {
  g_disk_version = 0;
  ASSERT_TRUE(start(g_dir + "/discs/Game (Disc 1).iso")) << g_log;
  EXPECT_FALSE(g_ext_interface);
  ASSERT_NE(g_disk.get_num_images, nullptr);
  EXPECT_EQ(g_disk.get_num_images(), 1u);
  run(60);
  ASSERT_TRUE(g_disk.set_eject_state(true));
  run(30);
  ASSERT_TRUE(g_disk.set_eject_state(false));
  run(60);
  EXPECT_EQ(records(), (std::vector<int>{1, OPEN, 1}));
  stop();

  // a cartridge has no discs to swap
  std::string cart = g_dir + "/cart.md";
  std::vector<unsigned char> rom(0x20000, 0);
  memcpy(rom.data() + 0x100, "SEGA MEGA DRIVE ", 16);
  ASSERT_TRUE(support::write_bytes(cart, rom));
  ASSERT_TRUE(start(cart)) << g_log;
  EXPECT_EQ(g_disk.get_num_images(), 0u);
  EXPECT_FALSE(g_disk.set_eject_state(true));
}

// The host's remembered disc starts the game when the playlist still has it
// at that place.
TEST_F(DiscSwap, InitialDiscFromTheHost) {
  const struct {
    unsigned index;
    std::string path;
    unsigned expect;
  } cases[] = {
      {1, g_dir + "/discs/Game (Disc 2).iso", 1},
      {1, g_dir + "/discs/Other.iso", 0},
      {5, g_dir + "/discs/Game (Disc 2).iso", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.path);
    retro_set_environment(environment);
    ASSERT_TRUE(g_disk.set_initial_image(c.index, c.path.c_str()));
    ASSERT_TRUE(start(playlist)) << g_log;
    EXPECT_EQ(g_disk.get_image_index(), c.expect);
    run(60);
    EXPECT_EQ(records(), (std::vector<int>{(int)c.expect + 1}));
    stop();
  }
}

} // namespace

// Whole-file reader, CRC-32, paths and the backup-RAM files.
#include "test_env.h"
#include "test_vfs.h"
#include <streams/file_stream.h>
#include "host/fileio.h"
#include "host/libretro_host.h"
#include "core/system.h"
#include "cd/scd.h"
#include "cart/md_cart.h"

TEST(crc32, standard_check_values) {
  EXPECT_EQ(crc32(0, (const u8 *)"123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32(0, (const u8 *)"", 0), 0u);
  EXPECT_EQ(crc32(0, nullptr, 10), 0u);
  // running CRC over pieces, across the eight-byte steps
  const char *text = "The quick brown fox jumps over the lazy dog";
  EXPECT_EQ(crc32(0, (const u8 *)text, 43), 0x414FA339u);
  u32 c = crc32(0, (const u8 *)text, 13);
  EXPECT_EQ(crc32(c, (const u8 *)text + 13, 30), 0x414FA339u);
}

class archive : public ::testing::Test {
 protected:
  temp_dir dir;
  std::vector<unsigned char> buf;
  void SetUp() override {
    host_install();
    test_vfs_reset();
    buf.assign(0xA00000 + 16, 0xEE);
  }
  void TearDown() override { filestream_vfs_init(nullptr); }
  std::string make(const char *name, size_t size) {
    std::vector<unsigned char> d(size);
    for (size_t i = 0; i < size; i++) d[i] = (unsigned char)(i * 7 + (i >> 16));
    std::string p = dir.file(name);
    EXPECT_TRUE(write_bytes(p, d));
    return p;
  }
};

TEST_F(archive, reads_whole_file_in_pieces_and_reports_extension) {
  std::string p = make("game.Gen", 200000);
  char ext[8];
  memset(ext, 'x', sizeof(ext));
  EXPECT_EQ(load_archive(p.c_str(), buf.data(), 0xA00000, ext), 200000);
  EXPECT_STREQ(ext, "Gen");
  std::vector<unsigned char> want = read_bytes(p);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), buf.begin()));
  EXPECT_EQ(buf[200000], 0xEE); // nothing written past the file
  EXPECT_TRUE(log_has("INFORMATION - Loading 200000 bytes ..."));
}

TEST_F(archive, limit_and_size_boundaries) {
  std::string boot = make("bios_MD.bin", 4096);
  EXPECT_EQ(load_archive(boot.c_str(), buf.data(), 2048, nullptr), 2048);
  EXPECT_EQ(buf[2048], 0xEE);

  std::string max = make("max.bin", 0xA00000);
  EXPECT_EQ(load_archive(max.c_str(), buf.data(), 0xA00000, nullptr), 0xA00000);

  std::string over = make("over.bin", 0xA00001);
  host.log.clear();
  EXPECT_EQ(load_archive(over.c_str(), buf.data(), 0xA00000, nullptr), 0);
  EXPECT_TRUE(log_has("File is too large."));
}

TEST_F(archive, refusals_are_logged) {
  EXPECT_EQ(load_archive(dir.file("missing.bin").c_str(), buf.data(), 1000, nullptr), 0);
  EXPECT_TRUE(log_has("E Unable to open file."));

  std::string empty = make("empty.md", 0);
  host.log.clear();
  EXPECT_EQ(load_archive(empty.c_str(), buf.data(), 1000, nullptr), 0);
  EXPECT_TRUE(log_has("E Unable to read file."));

  EXPECT_EQ(load_archive(nullptr, buf.data(), 1000, nullptr), 0);
  EXPECT_EQ(load_archive("", buf.data(), 1000, nullptr), 0);
  EXPECT_EQ(load_archive(empty.c_str(), buf.data(), 0, nullptr), 0);
}

TEST_F(archive, missing_bios_messages) {
  build_system_paths(dir.path.c_str());
  host.log.clear();
  EXPECT_EQ(load_archive(MS_BIOS_US, buf.data(), 0x400000, nullptr), 0);
  EXPECT_EQ(load_archive(GG_BIOS, buf.data(), 0x400000, nullptr), 0);
  EXPECT_TRUE(host.log.empty()); // a missing 8-bit BIOS is normal
  EXPECT_EQ(load_archive(CD_BIOS_EU, buf.data(), 0x20000, nullptr), 0);
  EXPECT_TRUE(log_has(("E Unable to open CD BIOS: " + dir.file("bios_CD_E.bin") + ".").c_str()));
}

TEST_F(archive, short_read_is_a_failure) {
  std::string p = make("short.bin", 100000);
  struct retro_vfs_interface_info info = {2, (struct retro_vfs_interface *)&test_vfs};
  filestream_vfs_init(&info);
  vfs_control.read_limit = 1000; // the host delivers less than asked
  EXPECT_EQ(load_archive(p.c_str(), buf.data(), 0xA00000, nullptr), 0);
  EXPECT_TRUE(log_has("E Unable to read file."));
  vfs_control.read_limit = -1;
  EXPECT_EQ(load_archive(p.c_str(), buf.data(), 0xA00000, nullptr), 100000);
  EXPECT_GT(vfs_control.reads, 1u);
}

TEST(paths, built_from_directories_and_refused_when_too_long) {
  host_install();
  char dirbuf[] = "/sys dir";
  save_dir = dirbuf;
  build_system_paths("/sys dir");
  EXPECT_STREQ(MD_BIOS, "/sys dir/bios_MD.bin");
  EXPECT_STREQ(CD_BIOS_JP, "/sys dir/bios_CD_J.bin");
  EXPECT_STREQ(MS_BIOS_EU, "/sys dir/bios_E.sms");
  EXPECT_STREQ(GG_BIOS, "/sys dir/bios.gg");
  EXPECT_STREQ(SK_UPMEM, "/sys dir/sk2chip.bin");
  EXPECT_STREQ(AR_ROM, "/sys dir/areplay.bin");
  EXPECT_STREQ(CART_BRAM, "/sys dir/cart.brm");

  // a directory that leaves no room for the name: no truncated path
  std::string longdir(4085, 'd');
  EXPECT_FALSE(build_path(MD_BIOS, longdir.c_str(), "bios_MD.bin")); // 4097 characters
  EXPECT_STREQ(MD_BIOS, "");
  EXPECT_TRUE(log_has("Path too long"));
  std::string fits(4083, 'd');
  EXPECT_TRUE(build_path(MD_BIOS, fits.c_str(), "bios_MD.bin")); // 4095 characters
  EXPECT_EQ(strlen(MD_BIOS), 4095u);
  // deep folders of a few hundred characters are ordinary
  std::string deep = "/" + std::string(300, 'd');
  EXPECT_TRUE(build_path(MD_BIOS, deep.c_str(), "bios_MD.bin"));
  EXPECT_EQ(std::string(MD_BIOS), deep + "/bios_MD.bin");
  // no folder means the current one, never the root; a folder given with its
  // separator gets no second one
  EXPECT_TRUE(build_path(MD_BIOS, "", "bios_MD.bin"));
  EXPECT_STREQ(MD_BIOS, "./bios_MD.bin");
  EXPECT_TRUE(build_path(MD_BIOS, "/", "bios_MD.bin"));
  EXPECT_STREQ(MD_BIOS, "/bios_MD.bin");

  build_bram_paths(0);
  EXPECT_STREQ(CD_BRAM_US, "/sys dir/scd_U.brm");
  strcpy(g_rom_name, "My Game");
  build_bram_paths(1);
  EXPECT_STREQ(CD_BRAM_EU, "/sys dir/My Game.brm");
  EXPECT_STREQ(CD_BRAM_JP, "/sys dir/My Game.brm");
  g_rom_name[0] = 0; // content without a base name: no ".brm" to open
  build_bram_paths(1);
  EXPECT_STREQ(CD_BRAM_US, "");
  save_dir = nullptr;
}

class backup_ram : public ::testing::Test {
 protected:
  temp_dir dir;
  std::vector<u8> image;
  void SetUp() override {
    host_install();
    test_vfs_reset();
    image.assign(BRM_INTERNAL_SIZE, 0xAA);
  }
  void TearDown() override { filestream_vfs_init(nullptr); }
};

TEST_F(backup_ram, format_and_footer) {
  EXPECT_FALSE(brm_is_formatted(image.data(), image.size()));
  brm_format_image(image.data(), image.size());
  EXPECT_TRUE(brm_is_formatted(image.data(), image.size()));
  for (size_t i = 0; i < BRM_INTERNAL_SIZE - 64; i++) ASSERT_EQ(image[i], 0) << i;
  const u8 *footer = image.data() + BRM_INTERNAL_SIZE - 64;
  EXPECT_EQ(memcmp(footer, "___________", 11), 0);
  EXPECT_EQ(footer[15], 0x40);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(footer[16 + 2 * i], 0x00);
    EXPECT_EQ(footer[17 + 2 * i], 0x7D); // 125 free blocks
  }
  EXPECT_EQ(memcmp(footer + 32, "SEGA_CD_ROM\0\1\0\0\0RAM_CARTRIDGE___", 32), 0);

  std::vector<u8> cart(0x80000, 0x55);
  brm_format_image(cart.data(), cart.size());
  EXPECT_EQ(cart[0x80000 - 64 + 16], 0x1F);
  EXPECT_EQ(cart[0x80000 - 64 + 17], 0xFD); // 8189 free blocks
  EXPECT_EQ(cart[0], 0);
}

TEST_F(backup_ram, read_missing_and_existing_files) {
  u32 crc = 1234;
  EXPECT_EQ(brm_read_file(dir.file("none.brm").c_str(), image.data(), image.size(), &crc), -1);
  EXPECT_EQ(crc, 1234u);
  EXPECT_EQ(brm_read_file("", image.data(), image.size(), &crc), -1);

  std::vector<u8> cart(0x80000);
  brm_format_image(cart.data(), cart.size());
  cart[100] = 42;
  std::string p = dir.file("cart.brm");
  ASSERT_TRUE(write_bytes(p, cart));
  std::vector<u8> back(0x80000, 0);
  struct retro_vfs_interface_info info = {2, (struct retro_vfs_interface *)&test_vfs};
  filestream_vfs_init(&info);
  EXPECT_EQ(brm_read_file(p.c_str(), back.data(), back.size(), &crc), 0x80000);
  EXPECT_EQ(back, cart);
  EXPECT_EQ(crc, crc32(0, cart.data(), cart.size()));
  EXPECT_EQ(vfs_control.reads, 8u); // eight 64 KB pieces

  back[7] = 1; // changed: written back in eight pieces, then renamed over the file
  EXPECT_EQ(brm_write_file(p.c_str(), back.data(), back.size(), &crc), 1);
  EXPECT_EQ(vfs_control.writes, 8u);
  EXPECT_EQ(vfs_control.renames, 1u);
  EXPECT_EQ(read_bytes(p), back);
}

TEST_F(backup_ram, write_back_only_changed_formatted_images) {
  std::string p = dir.file("scd_U.brm");
  brm_format_image(image.data(), image.size());
  u32 crc = 0;
  // freshly formatted (CRC 0): written even though the game never touched it
  EXPECT_EQ(brm_write_file(p.c_str(), image.data(), image.size(), &crc), 1);
  EXPECT_EQ(read_bytes(p), image);
  EXPECT_EQ(crc, crc32(0, image.data(), image.size()));
  EXPECT_EQ(access((p + ".tmp").c_str(), F_OK), -1); // no temporary file left

  // unchanged: nothing written
  EXPECT_EQ(brm_write_file(p.c_str(), image.data(), image.size(), &crc), 0);

  // unformatted by the game: never replaces the good file
  std::vector<u8> good = read_bytes(p);
  image[BRM_INTERNAL_SIZE - 1] = 0;
  image[5] = 9;
  EXPECT_EQ(brm_write_file(p.c_str(), image.data(), image.size(), &crc), 0);
  EXPECT_EQ(read_bytes(p), good);
}

TEST_F(backup_ram, failed_write_keeps_old_file_and_crc) {
  std::string p = dir.file("scd_E.brm");
  std::vector<u8> old(BRM_INTERNAL_SIZE);
  brm_format_image(old.data(), old.size());
  old[0] = 1;
  ASSERT_TRUE(write_bytes(p, old));
  brm_format_image(image.data(), image.size());
  image[0] = 2;

  // the host's file system stores only part of the data
  struct retro_vfs_interface_info info = {2, (struct retro_vfs_interface *)&test_vfs};
  filestream_vfs_init(&info);
  vfs_control.write_limit = 100;
  u32 crc = 77;
  host.log.clear();
  EXPECT_EQ(brm_write_file(p.c_str(), image.data(), image.size(), &crc), -1);
  EXPECT_EQ(crc, 77u);
  EXPECT_EQ(read_bytes(p), old);
  EXPECT_TRUE(log_has("E Unable to write backup RAM"));
  EXPECT_EQ(access((p + ".tmp").c_str(), F_OK), -1);

  // a save directory that cannot be written (here: a plain file)
  filestream_vfs_init(nullptr);
  std::string notdir = dir.file("plain");
  ASSERT_TRUE(write_bytes(notdir, {1}));
  host.log.clear();
  EXPECT_EQ(brm_write_file((notdir + "/scd_E.brm").c_str(), image.data(), image.size(), &crc), -1);
  EXPECT_EQ(crc, 77u);
  EXPECT_TRUE(log_has("E Unable to write backup RAM"));
}

TEST_F(backup_ram, load_all_formats_missing_internal_image) {
  char sd[256];
  strcpy(sd, dir.path.c_str());
  save_dir = sd;
  build_bram_paths(0);
  region_code = REGION_CODE_US;
  brm_crc[0] = 99;
  brm_load_all();
  // no file: 8128 zero bytes and a fresh footer, CRC 0 so it is written at unload
  EXPECT_EQ(brm_crc[0], 0u);
  EXPECT_TRUE(brm_is_formatted(ext.cd_hw.backup_ram, BRM_INTERNAL_SIZE));
  brm_save_all();
  EXPECT_EQ(read_bytes(dir.file("scd_U.brm")).size(), (size_t)BRM_INTERNAL_SIZE);
  save_dir = nullptr;
}

// A damaged or wrong-sized backup-RAM file is kept as NAME.bak, never over an
// existing one, and a freshly formatted image is written beside it.
TEST_F(backup_ram, damaged_files_are_kept_aside) {
  char sd[256];
  strcpy(sd, dir.path.c_str());
  save_dir = sd;
  build_bram_paths(0);
  region_code = REGION_CODE_US;
  std::string p = dir.file("scd_U.brm");
  std::vector<u8> good(BRM_INTERNAL_SIZE);
  brm_format_image(good.data(), good.size());
  good[10] = 0x42;
  std::vector<u8> unformatted(BRM_INTERNAL_SIZE, 0x33);
  // clang-format off
  const struct { const char *what; std::vector<u8> file; const char *kept_as; } cases[] = {
    { "4 KB file", std::vector<u8>(good.begin(), good.begin() + 0x1000), "scd_U.brm.bak" },
    { "no footer", unformatted, "scd_U.brm.1.bak" }, // the .bak of the first case stays
    { "formatted but 16 KB", [&] { std::vector<u8> v = good; v.resize(0x4000, 7); return v; }(), "scd_U.brm.2.bak" },
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(write_bytes(p, c.file));
    host.log.clear();
    brm_load_all();
    EXPECT_EQ(read_bytes(dir.file(c.kept_as)), c.file);
    EXPECT_TRUE(log_has((std::string("kept as ") + dir.file(c.kept_as)).c_str()));
    EXPECT_EQ(access(p.c_str(), F_OK), -1);
    brm_save_all();
    std::vector<u8> fresh = read_bytes(p);
    ASSERT_EQ(fresh.size(), (size_t)BRM_INTERNAL_SIZE);
    EXPECT_TRUE(brm_is_formatted(fresh.data(), BRM_INTERNAL_SIZE));
  }
  // the 16 KB file's first 8 KB were a good image: kept in use as well
  EXPECT_EQ(ext.cd_hw.backup_ram[10], 0x42);
  EXPECT_EQ(read_bytes(dir.file("scd_U.brm.bak")).size(), 0x1000u);

  // a good file is used as it is, nothing renamed
  ASSERT_TRUE(write_bytes(p, good));
  brm_load_all();
  EXPECT_EQ(access(dir.file("scd_U.brm.3.bak").c_str(), F_OK), -1);
  EXPECT_EQ(std::vector<u8>(ext.cd_hw.backup_ram, ext.cd_hw.backup_ram + BRM_INTERNAL_SIZE), good);

  // no free name left: the damaged file stays and is not written over
  for (int i = 3; i < 10; i++) ASSERT_TRUE(write_bytes(dir.file("scd_U.brm." + std::to_string(i) + ".bak"), {1}));
  ASSERT_TRUE(write_bytes(p, unformatted));
  host.log.clear();
  brm_load_all();
  EXPECT_TRUE(log_has("cannot be kept aside"));
  brm_save_all();
  EXPECT_EQ(read_bytes(p), unformatted);
  save_dir = nullptr;
}

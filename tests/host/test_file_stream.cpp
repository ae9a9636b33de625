// File streams through stdio and through a host's file system.
#include "test_env.h"
#include "test_vfs.h"
#include <streams/file_stream.h>
#define SKIP_STDIO_REDEFINES
#include <streams/file_stream_transforms.h>

// Runs one set of stream checks twice, over stdio and over the test host's file system, with the
// bool parameter choosing the route. SetUp installs the chosen backend before a test opens its
// first file; that choice outlives the test, so TearDown goes back to stdio. Tests write a file in
// a fresh folder, reopen it and compare contents and positions, and vfs_control.opens shows which
// route the opens took. The version test at the end stands outside the fixture and does its own
// set-up and restore.
class file_stream : public ::testing::TestWithParam<bool> {
 protected:
  temp_dir dir;
  void SetUp() override {
    test_vfs_reset();
    if (GetParam()) {
      struct retro_vfs_interface_info info = {2, (struct retro_vfs_interface *)&test_vfs};
      filestream_vfs_init(&info);
    } else {
      filestream_vfs_init(nullptr);
    }
  }
  void TearDown() override { filestream_vfs_init(nullptr); }
};

TEST_P(file_stream, write_read_seek_tell_gets) {
  std::string path = dir.file("a.txt");
  RFILE *f = filestream_open(path.c_str(), RETRO_VFS_FILE_ACCESS_WRITE, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  ASSERT_NE(f, nullptr);
  // The text has 21 characters; the 22nd byte is the literal's terminating zero, which becomes
  // part of the file.
  EXPECT_EQ(filestream_write(f, "line one\nline two\nend", 22), 22);
  EXPECT_EQ(filestream_tell(f), 22);
  EXPECT_EQ(filestream_close(f), 0);

  f = filestream_open(path.c_str(), RETRO_VFS_FILE_ACCESS_READ, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(filestream_seek(f, 0, RETRO_VFS_SEEK_POSITION_END), 22);
  EXPECT_EQ(filestream_tell(f), 22);
  EXPECT_EQ(filestream_seek(f, 5, RETRO_VFS_SEEK_POSITION_START), 5);
  char buf[32] = {};
  EXPECT_EQ(filestream_read(f, buf, 3), 3);
  EXPECT_STREQ(buf, "one");
  // The read of "one" moved the position from 5 to 8, so three back is 5 again.
  EXPECT_EQ(filestream_seek(f, -3, RETRO_VFS_SEEK_POSITION_CURRENT), 5);
  EXPECT_STREQ(filestream_gets(f, buf, sizeof(buf)), "one\n");
  EXPECT_STREQ(filestream_gets(f, buf, 5), "line"); // cut at len - 1
  // The cut call consumed only four characters (9 to 13), so the rest of that line comes next.
  EXPECT_STREQ(filestream_gets(f, buf, sizeof(buf)), " two\n");
  EXPECT_STREQ(filestream_gets(f, buf, sizeof(buf)), "end"); // last line without newline
  EXPECT_EQ(filestream_gets(f, buf, sizeof(buf)), nullptr);
  // a read past the end returns what is there
  filestream_seek(f, 20, RETRO_VFS_SEEK_POSITION_START);
  // Offset 20 of 22 leaves the "d" and the stored zero byte.
  EXPECT_EQ(filestream_read(f, buf, 10), 2);
  EXPECT_EQ(filestream_close(f), 0);
  if (GetParam())
    EXPECT_GE(vfs_control.opens, 2u);
  else
    EXPECT_EQ(vfs_control.opens, 0u);
}

TEST_P(file_stream, failures_give_null_and_negative_counts) {
  EXPECT_EQ(filestream_open(dir.file("missing").c_str(), RETRO_VFS_FILE_ACCESS_READ, 0), nullptr);
  EXPECT_EQ(filestream_open(dir.file("no/such/dir/x").c_str(), RETRO_VFS_FILE_ACCESS_WRITE, 0), nullptr);
  EXPECT_EQ(filestream_open("", RETRO_VFS_FILE_ACCESS_READ, 0), nullptr);
  EXPECT_EQ(filestream_open(nullptr, RETRO_VFS_FILE_ACCESS_READ, 0), nullptr);
  // Checked for stdio only, so the host route is not held to this.
  if (!GetParam()) { // a folder is no file
    EXPECT_EQ(filestream_open(dir.path.c_str(), RETRO_VFS_FILE_ACCESS_READ, 0), nullptr);
  }
  char buf[4];
  EXPECT_EQ(filestream_read(nullptr, buf, 4), -1);
  EXPECT_EQ(filestream_write(nullptr, buf, 4), -1);
  EXPECT_EQ(filestream_tell(nullptr), -1);
  EXPECT_EQ(filestream_seek(nullptr, 0, 0), -1);
  EXPECT_EQ(filestream_close(nullptr), -1);
  EXPECT_EQ(filestream_gets(nullptr, buf, 4), nullptr);
}

TEST_P(file_stream, positions_are_64_bit) {
  std::string path = dir.file("big");
  RFILE *f = filestream_open(path.c_str(), RETRO_VFS_FILE_ACCESS_WRITE, 0);
  ASSERT_NE(f, nullptr);
  // Above 2^32 (4294967296): a position cut to 32 bits would come back as 705032704.
  const int64_t far = 5000000000LL; // past 4 GB, nothing written there
  EXPECT_EQ(filestream_seek(f, far, RETRO_VFS_SEEK_POSITION_START), far);
  EXPECT_EQ(filestream_tell(f), far);
  filestream_close(f);
}

TEST_P(file_stream, stdio_style_wrappers) {
  std::string path = dir.file("b.txt");
  RFILE *f = rfopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(filestream_write(f, "abcdef\nxyz", 10), 10);
  EXPECT_EQ(rfclose(f), 0);

  f = rfopen(path.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buf[16] = {};
  EXPECT_EQ(rfread(buf, 2, 2, f), 2); // counts whole elements
  EXPECT_STREQ(buf, "abcd");
  EXPECT_EQ(rftell(f), 4);
  // Zero means success here, as with fseek, whereas filestream_seek gives the new position; rftell
  // has to confirm the move.
  EXPECT_EQ(rfseek(f, 0, SEEK_END), 0);
  EXPECT_EQ(rftell(f), 10);
  EXPECT_EQ(rfseek(f, 1, SEEK_SET), 0);
  EXPECT_STREQ(rfgets(buf, sizeof(buf), f), "bcdef\n");
  EXPECT_EQ(rfseek(f, -3, SEEK_END), 0);
  // Three from the end is offset 7, so only "xyz" is left of the 16 asked for.
  EXPECT_EQ(rfread(buf, 1, 16, f), 3);
  EXPECT_EQ(rfclose(f), 0);
  EXPECT_EQ(rfopen(dir.file("none").c_str(), "rb"), nullptr);
  // This file exists, so the null comes from the mode string.
  EXPECT_EQ(rfopen(path.c_str(), "q"), nullptr);
}

INSTANTIATE_TEST_SUITE_P(kit, file_stream, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i) { return i.param ? "host_vfs" : "stdio"; });

TEST(file_stream_vfs, version_1_interface_is_not_used) {
  test_vfs_reset();
  // The same function table as in the fixture; only the version differs, and the open must still
  // succeed without reaching it.
  struct retro_vfs_interface_info info = {1, (struct retro_vfs_interface *)&test_vfs};
  filestream_vfs_init(&info);
  temp_dir dir;
  RFILE *f = filestream_open(dir.file("x").c_str(), RETRO_VFS_FILE_ACCESS_WRITE, 0);
  ASSERT_NE(f, nullptr);
  filestream_close(f);
  EXPECT_EQ(vfs_control.opens, 0u);
  filestream_vfs_init(nullptr);
}

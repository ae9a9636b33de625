// A version 2 file system over stdio that counts its calls and can cut
// reads and writes short, to test the core's file handling through a host.
#pragma once
#include <libretro.h>

struct test_vfs_control {
  unsigned opens, reads, writes, renames;
  long read_limit;  // bytes a single read may return (< 0: no limit)
  long write_limit; // bytes a single write may store (< 0: no limit)
};

extern test_vfs_control vfs_control;
extern const struct retro_vfs_interface test_vfs;
void test_vfs_reset(void);

// A version 2 virtual file system over stdio, for the host tool and the
// tests that hand the core a file system of their own.
#pragma once
#include <libretro.h>

extern const struct retro_vfs_interface stdio_vfs;

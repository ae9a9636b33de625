// State images as the host takes and hands them back, for the state tests.
#pragma once
#include <gtest/gtest.h>
#include <libretro.h>
#include <cstring>
#include <vector>
#include "core/state.h"

using image = std::vector<unsigned char>;

inline image save() {
  image s(STATE_SIZE, 0);
  EXPECT_TRUE(retro_serialize(s.data(), s.size()));
  return s;
}

inline bool load(const image &s) { return retro_unserialize(s.data(), s.size()); }

inline u32 get32(const image &s, size_t at) {
  u32 v;
  memcpy(&v, &s[at], 4);
  return v;
}

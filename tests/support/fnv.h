// 64-bit FNV-1a, chained over everything fed to it: the tests' record of
// pictures, sound and chip states.
#pragma once
#include <cstddef>
#include <cstdint>

struct Fnv {
  uint64_t h = 0xcbf29ce484222325ull;
  void add(const void *data, size_t n) {
    const uint8_t *p = (const uint8_t *)data;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 0x100000001b3ull;
  }
  void add_u32(uint32_t v) { add(&v, sizeof(v)); }
};

// Byte view of the gate-array register words: byte n is the high byte of
// word n & ~1 when n is even, its low byte when n is odd.
#pragma once
#include "cart/md_cart.h"

static inline u8 ga_byte(u32 n) {
  u16 w = ext.cd_hw.ga_regs[n >> 1];
  return (n & 1) ? (u8)w : (u8)(w >> 8);
}
static inline void ga_set_byte(u32 n, u8 v) {
  u16 &w = ext.cd_hw.ga_regs[n >> 1];
  w = (n & 1) ? (u16)((w & 0xFF00) | v) : (u16)((w & 0x00FF) | (v << 8));
}
static inline void ga_set_word(u32 n, u16 v) { ext.cd_hw.ga_regs[n >> 1] = v; }

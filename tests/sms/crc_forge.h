// Images that carry a chosen CRC-32: the last four bytes are rewritten so
// that zlib's CRC-32 of the whole buffer becomes the target.
#pragma once
#include <zlib.h>
#include "core/shared.h"

namespace sms_test {

inline u32 zlib_crc(const u8 *p, size_t n) { return (u32)::crc32(0UL, p, (uInt)n); }

inline void forge_crc(u8 *buf, size_t len, u32 target) {
  u32 table[256];
  u8 top_index[256];
  for (u32 i = 0; i < 256; i++) {
    u32 c = i;
    for (int k = 0; k < 8; k++) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    table[i] = c;
    top_index[c >> 24] = (u8)i;
  }
  // Walk the register back from the target through four unknown bytes.
  u32 reg = zlib_crc(buf, len - 4) ^ 0xFFFFFFFFu;
  u32 want = target ^ 0xFFFFFFFFu;
  for (int k = 0; k < 4; k++) {
    u8 i = top_index[want >> 24];
    want = ((want ^ table[i]) << 8) | i;
  }
  want ^= reg;
  for (int k = 0; k < 4; k++) buf[len - 4 + k] = (u8)(want >> (8 * k));
}

} // namespace sms_test

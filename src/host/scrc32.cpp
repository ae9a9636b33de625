// CRC-32 (reflected, polynomial 0xEDB88320, inverted before and after).
#include "host/fileio.h"

// Checksums a buffer byte by byte through a table built on first use; passing an earlier result as
// crc continues it over the next block.
static u32 crc_table[256];
static bool crc_table_ready;

static void crc_table_build(void) {
  for (u32 n = 0; n < 256; n++) {
    u32 c = n;
    for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    crc_table[n] = c;
  }
  crc_table_ready = true;
}

#define CRC_STEP(c, p) c = crc_table[((c) ^ *(p)++) & 0xFF] ^ ((c) >> 8)

u32 crc32(u32 crc, const u8 *buf, u32 len) {
  // A null buffer gives 0, the starting value of a new checksum, whatever crc holds.
  if (!buf) return 0;
  if (!crc_table_ready) crc_table_build();
  u32 c = crc ^ 0xFFFFFFFFu;
  while (len >= 8) {
    // clang-format off
    CRC_STEP(c, buf); CRC_STEP(c, buf); CRC_STEP(c, buf); CRC_STEP(c, buf);
    CRC_STEP(c, buf); CRC_STEP(c, buf); CRC_STEP(c, buf); CRC_STEP(c, buf);
    // clang-format on
    len -= 8;
  }
  while (len--) CRC_STEP(c, buf);
  return c ^ 0xFFFFFFFFu;
}

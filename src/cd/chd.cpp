// CHD disc images: version 5 (compressed or plain hunk map) and versions 3
// and 4, read through the file-stream kit. Every field read from the file
// is checked before use; a bad image is refused, never trusted.
#include <cstdlib>
#include <zlib.h>
#include <lzma.h>
#include <FLAC/stream_decoder.h>
#include <zstd.h>
#include <streams/file_stream.h>
#define SKIP_STDIO_REDEFINES
#include <streams/file_stream_transforms.h>
#include "cd/chd.h"
#include "host/host_services.h"

// Limits of what this reader accepts.
#define CHD_MAX_HUNK_BYTES 0x100000u
// The cap keeps the 32-bit size arithmetic on hunk counts from wrapping: a full 1,048,576 hunks
// need 4 MB for the plain version 5 map (4 bytes each) and 12 MB for the rebuilt compressed one.
#define CHD_MAX_HUNKS 0x100000u
// Bounds the walk in chd_get_metadata, since entries are linked by file offsets and a chain could
// lead back to itself.
#define CHD_MAX_METADATA 4096

#include "cd/cd_frames.h"
#define CD_SUBCODE_BYTES 96

// hunk kinds of the map
enum {
  // Values 0 to 6 must stay equal to the V5_ type numbers, because read_map_v5 stores the type
  // byte of the map directly as the kind.
  HUNK_CODEC0 = 0, // 0-3: compressed with codec n of the header
  HUNK_NONE = 4,   // stored
  HUNK_SELF = 5,   // copy of another hunk of this file
  HUNK_PARENT = 6,
  HUNK_MINI = 7, // 8 bytes repeated (versions 3 and 4)
  HUNK_ZERO = 8, // no data: zero-filled (plain version 5 map)
};

struct chd_map_entry {
  // The meaning depends on kind: a file position for stored and compressed hunks, a hunk number
  // for HUNK_SELF, and the eight pattern bytes themselves for HUNK_MINI.
  u64 offset;
  u32 length;
  // Taken over the decompressed hunk: a CRC-16 in version 5, a CRC-32 in versions 3 and 4. A
  // version 5 value above 0xFFFF means there is nothing to compare.
  u32 crc;
  u8 kind;
};

struct chd_file {
  RFILE *file;
  s64 file_size;
  chd_header header;
  chd_map_entry *map;
  // Allocated with hunkbytes bytes, so no compressed length above hunkbytes may be read into it;
  // chd_open_file and chd_read both check that.
  u8 *compressed; // one hunk of compressed data
  u8 *scratch;    // de-interleaving buffer of the CD codecs
  z_stream zs;
  bool zs_ready;
  lzma_stream lz;
  bool lz_ready;
  ZSTD_DCtx *zstd;
  u16 *huff_lookup; // lookup table of the "huff" codec, made on first use
  FLAC__StreamDecoder *flac;
  // FLAC input and output of the current hunk
  const u8 *flac_in[2];
  u32 flac_in_len[2];
  // Counts through both input pieces as if they were one stream, so it includes the made-up header
  // in flac_in[0].
  u32 flac_in_pos;
  u8 *flac_out;
  u32 flac_out_samples;
  u32 flac_out_pos;
  bool flac_out_little; // samples stored little-endian
  bool flac_bad;
};

static inline u16 be16(const u8 *p) { return (u16)((p[0] << 8) | p[1]); }
static inline u32 be24(const u8 *p) { return ((u32)p[0] << 16) | ((u32)p[1] << 8) | p[2]; }
static inline u32 be32(const u8 *p) { return ((u32)p[0] << 24) | ((u32)p[1] << 16) | ((u32)p[2] << 8) | p[3]; }
static inline u64 be48(const u8 *p) { return ((u64)be16(p) << 32) | be32(p + 2); }
static inline u64 be64(const u8 *p) { return ((u64)be32(p) << 32) | be32(p + 4); }

// CRC-16 (CCITT polynomial, start 0xFFFF), a table step per byte
static u16 crc16_table[256];

static u16 crc16(const u8 *p, size_t n) {
  // The table is built on first use. Entry 1 serves as the mark because it is 0x1021 once built,
  // while entry 0 stays 0 even in a finished table.
  if (!crc16_table[1])
    for (u32 b = 0; b < 256; b++) {
      u16 crc = (u16)(b << 8);
      for (int i = 0; i < 8; i++) crc = (crc & 0x8000) ? (u16)((crc << 1) ^ 0x1021) : (u16)(crc << 1);
      crc16_table[b] = crc;
    }
  u16 crc = 0xFFFF;
  while (n--) crc = (u16)((crc << 8) ^ crc16_table[(crc >> 8) ^ *p++]);
  return crc;
}

static bool read_at(chd_file *chd, u64 offset, void *dst, u32 len) {
  // The length is compared with what remains after offset instead of adding the two, so a huge
  // offset from the file cannot wrap around and pass. The first test must come first, or the
  // subtraction itself would wrap.
  if (offset > (u64)chd->file_size || len > (u64)chd->file_size - offset) return false;
  if (rfseek(chd->file, (s64)offset, SEEK_SET) != 0) return false;
  return rfread(dst, 1, len, chd->file) == (s64)len;
}

// ---------------------------------------------------------------------------
// Bit reader and canonical Huffman decoder (hunk map and "huff" codec)

struct bit_reader {
  const u8 *data;
  u32 bytes;
  u64 pos; // in bits
  bool overflow;
};

// The next n bits (1 to 24) without taking them; bits past the end are 0.
static u32 bits_peek(const bit_reader *b, int n) {
  // Loads a 32-bit big-endian window at the current byte and shifts out the 0 to 7 bits already
  // used. That leaves at least 25 good bits, which is why n stops at 24.
  u64 byte = b->pos >> 3;
  u32 v = 0;
  if (byte + 4 <= b->bytes)
    v = be32(b->data + byte);
  else
    for (int i = 0; i < 4; i++) v = (v << 8) | (byte + i < b->bytes ? b->data[byte + i] : 0);
  return (v << (b->pos & 7)) >> (32 - n);
}

// n bits (0 to 32); reading past the end marks the reader overflowed.
static u32 bits_read(bit_reader *b, int n) {
  // Zero-width fields do occur, as the widths come from the map header, and bits_peek with n of 0
  // would shift by 32, which is undefined.
  if (n == 0) return 0;
  if (n > 24) {
    u32 high = bits_read(b, n - 16);
    return high << 16 | bits_read(b, 16);
  }
  u32 v = bits_peek(b, n);
  b->pos += (u32)n;
  if (b->pos > (u64)b->bytes * 8) b->overflow = true;
  return v;
}

#define HUFF_MAX_CODES 256
#define HUFF_MAX_BITS 16

struct huffman_tree {
  int codes;
  int maxbits;
  u8 bits[HUFF_MAX_CODES];
  int lookup_bits; // longest code length of the tree (at least 1)
  u16 *lookup;     // room for 1 << maxbits entries, 1 << lookup_bits used:
                   // value << 5 | code length, 0 = no code
};

// Canonical codes from the code lengths, longest codes first, and the
// lookup table; false for lengths that make no prefix code.
static bool huffman_assign(huffman_tree *h) {
  // Counts the codes of each length first; the next loop then replaces each count with the first
  // code of that length.
  u32 histo[33] = {0};
  h->lookup_bits = 1;
  for (int i = 0; i < h->codes; i++) {
    if (h->bits[i] > h->maxbits) return false;
    if (h->bits[i] > h->lookup_bits) h->lookup_bits = h->bits[i];
    histo[h->bits[i]]++;
  }
  u32 start = 0;
  // Works from the longest length up, halving the running total at each step because two codes
  // share one shorter prefix. An odd total means a prefix left half used, and more than 2 at
  // length 1 means too many codes. Lengths 1, 2, 2 give totals 2 at length 2 and 1 + 1 = 2 at
  // length 1, hence the codes 1, 00 and 01.
  for (int len = 32; len > 0; len--) {
    u32 sum = start + histo[len];
    if (len != 1 ? (sum & 1) != 0 : sum > 2) return false;
    histo[len] = start;
    start = sum >> 1;
  }
  memset(h->lookup, 0, sizeof(u16) << h->lookup_bits);
  for (int i = 0; i < h->codes; i++) {
    int len = h->bits[i];
    if (!len) continue;
    // the code's entries: every value that starts with it, a power of two
    u32 code = histo[len]++, span = 1u << (h->lookup_bits - len);
    // With lookup_bits 2, the one-bit code 1 has span 2 and fills entries 2 and 3, so a peek of 10
    // or 11 finds it. The doubling memcpy below relies on span being a power of two.
    u16 *d = h->lookup + code * span;
    d[0] = (u16)(i << 5 | len);
    for (u32 n = 1; n < span; n <<= 1) memcpy(d + n, d, n * sizeof(u16));
  }
  return true;
}

static int huffman_decode(const huffman_tree *h, bit_reader *b) {
  u16 e = h->lookup[bits_peek(b, h->lookup_bits)];
  // An entry of 0 cannot be a real code, as its length part would be at least 1. The overflow flag
  // doubles as the general error mark that callers test after their loops.
  if (!e) {
    b->overflow = true;
    return 0;
  }
  b->pos += e & 31;
  if (b->pos > (u64)b->bytes * 8) b->overflow = true;
  return e >> 5;
}

// Code lengths as fixed-width fields, a length of 1 escaping a run.
static bool huffman_import_rle(huffman_tree *h, bit_reader *b) {
  // The field must be wide enough to hold the longest length: the 16-code map tree with maxbits 8
  // uses 4-bit fields.
  int width = h->maxbits >= 16 ? 5 : h->maxbits >= 8 ? 4 : 3;
  int node = 0;
  while (node < h->codes) {
    u32 nb = bits_read(b, width);
    if (nb != 1)
      h->bits[node++] = (u8)nb;
    else {
      nb = bits_read(b, width);
      if (nb == 1)
        h->bits[node++] = 1;
      else {
        // The fields 1, 5, 2 mean 2 + 3 = 5 codes of length 5, while 1, 1 is a single length of 1.
        // A run past the last code is refused, as it would write beyond the code list.
        u32 rep = bits_read(b, width) + 3;
        if (node + rep > (u32)h->codes) return false;
        while (rep--) h->bits[node++] = (u8)nb;
      }
    }
  }
  return huffman_assign(h) && !b->overflow;
}

// Code lengths coded with a small Huffman tree of their own (value 0 starts
// a run of the last length, value v is length v - 1).
static bool huffman_import_huffman(huffman_tree *h, bit_reader *b) {
  u16 small_lookup[1 << 6];
  huffman_tree small;
  small.codes = 24;
  small.maxbits = 6;
  small.lookup = small_lookup;
  memset(small.bits, 0, sizeof(small.bits));
  small.bits[0] = (u8)bits_read(b, 3);
  // Values from 1 up to first - 1 get no code: a field of 2 makes first 3, so values 1 and 2 are
  // skipped. From there on 3-bit lengths follow until a 7, which ends the list and leaves the rest
  // at 0.
  int first = (int)bits_read(b, 3) + 1;
  u32 count = 0;
  for (int i = 1; i < 24; i++) {
    if (i < first || count == 7) continue;
    count = bits_read(b, 3);
    small.bits[i] = count == 7 ? 0 : (u8)count;
  }
  if (!huffman_assign(&small)) return false;
  int run_bits = 0;
  // Finds how many bits the long-run extension takes: 256 codes give 247, which needs 8 bits. A
  // 3-bit field of 7 makes rep 9 and adds that extension, so one run can reach 264, and the loop
  // cuts it off at the last code.
  for (u32 t = (u32)h->codes - 9; t; t >>= 1) run_bits++;
  int node = 0, last = 0;
  while (node < h->codes && !b->overflow) {
    int v = huffman_decode(&small, b);
    if (v) {
      last = v - 1;
      // Values go up to 23 and so could ask for a length of 22. Anything above maxbits is refused
      // here, before it can reach the lookup table sized for maxbits.
      if (last > h->maxbits) return false;
      h->bits[node++] = (u8)last;
    } else {
      u32 rep = bits_read(b, 3) + 2;
      if (rep == 9) rep += bits_read(b, run_bits);
      while (rep-- && node < h->codes) h->bits[node++] = (u8)last;
    }
  }
  return node == h->codes && huffman_assign(h) && !b->overflow;
}

// ---------------------------------------------------------------------------
// Maps

enum {
  V5_TYPE0 = 0,
  V5_NONE = 4,
  V5_SELF = 5,
  V5_PARENT = 6,
  V5_RLE_SMALL = 7,
  V5_RLE_LARGE = 8,
  V5_SELF_0 = 9,
  V5_SELF_1 = 10,
  V5_PARENT_SELF = 11,
  V5_PARENT_0 = 12,
  V5_PARENT_1 = 13
};

static chd_error read_map_v5(chd_file *chd) {
  chd_header &h = chd->header;
  u32 hunks = h.totalhunks;
  if (h.compression[0] == 0) {
    // plain map: 32-bit hunk numbers, 0 for a zero-filled hunk
    u32 bytes = hunks * 4;
    u8 *raw = (u8 *)malloc(bytes);
    if (!raw) return CHDERR_OUT_OF_MEMORY;
    bool ok = read_at(chd, h.mapoffset, raw, bytes);
    for (u32 i = 0; ok && i < hunks; i++) {
      u32 n = be32(raw + 4 * i);
      chd->map[i].kind = n ? HUNK_NONE : HUNK_ZERO;
      // The plain map gives positions in whole hunks, so entry 3 with 19,584-byte hunks lies at
      // byte 58,752.
      chd->map[i].offset = (u64)n * h.hunkbytes;
      chd->map[i].length = h.hunkbytes;
      // One above the largest CRC-16, which makes chd_read skip its comparison for this hunk.
      chd->map[i].crc = 0x10000; // no check
    }
    free(raw);
    return ok ? CHDERR_NONE : CHDERR_INVALID_FILE;
  }
  u8 mh[16];
  if (!read_at(chd, h.mapoffset, mh, 16)) return CHDERR_INVALID_FILE;
  u32 map_bytes = be32(mh);
  // File position of the first hunk's data. Stored and compressed entries carry no position of
  // their own; each starts where the previous one ended.
  u64 first = be48(mh + 4);
  u16 map_crc = be16(mh + 10);
  int length_bits = mh[12], self_bits = mh[13], parent_bits = mh[14];
  if (length_bits > 32 || self_bits > 32 || parent_bits > 32 || map_bytes > (u64)chd->file_size)
    return CHDERR_INVALID_FILE;
  u8 *comp = (u8 *)malloc(map_bytes ? map_bytes : 1);
  // The map is rebuilt here as 12-byte records (type, 24-bit length, 48-bit offset, CRC-16),
  // because the checksum in the map header covers that expanded form and not the packed bits.
  u8 *raw = (u8 *)malloc((size_t)hunks * 12);
  if (!comp || !raw) {
    free(comp);
    free(raw);
    return CHDERR_OUT_OF_MEMORY;
  }
  chd_error err = CHDERR_INVALID_FILE;
  bit_reader b = {comp, map_bytes, 0, false};
  u16 lookup[1 << 8];
  huffman_tree huff;
  huff.codes = 16;
  huff.maxbits = 8;
  huff.lookup = lookup;
  if (read_at(chd, h.mapoffset + 16, comp, map_bytes) && huffman_import_rle(&huff, &b)) {
    u32 rep = 0;
    u8 last = 0;
    // The first pass reads the types of all hunks, and the second continues in the same bit stream
    // with their lengths, offsets and checksums. The two cannot be merged, since the fields of
    // hunk 0 come after the type of the last hunk.
    for (u32 i = 0; i < hunks && !b.overflow; i++) {
      if (rep) {
        raw[12 * i] = last;
        rep--;
        continue;
      }
      int v = huffman_decode(&huff, &b);
      // A run code stands for the current hunk plus rep more, all of the last plain type. A small
      // run with value 0 covers 3 hunks; a large one with digits 1 and 2 has rep 2 + 16 + 16 + 2 =
      // 36 and covers 37.
      if (v == V5_RLE_SMALL) {
        raw[12 * i] = last;
        rep = 2 + huffman_decode(&huff, &b);
      } else if (v == V5_RLE_LARGE) {
        raw[12 * i] = last;
        rep = 2 + 16 + (huffman_decode(&huff, &b) << 4);
        rep += huffman_decode(&huff, &b);
      } else
        raw[12 * i] = last = (u8)v;
    }
    // These carry state from hunk to hunk, so the entries can only be decoded in order. V5_SELF_0
    // repeats the last self reference and V5_SELF_1 moves it on by one hunk.
    u64 cur = first, last_self = 0, last_parent = 0;
    for (u32 i = 0; i < hunks && !b.overflow; i++) {
      u8 *e = raw + 12 * i;
      u64 offset = cur;
      u32 length = 0;
      u16 crc = 0;
      switch (e[0]) {
        case 0:
        case 1:
        case 2:
        case 3:
          length = bits_read(&b, length_bits);
          cur += length;
          crc = (u16)bits_read(&b, 16);
          break;
        case V5_NONE:
          length = h.hunkbytes;
          cur += length;
          crc = (u16)bits_read(&b, 16);
          break;
        case V5_SELF: last_self = offset = bits_read(&b, self_bits); break;
        case V5_PARENT: last_parent = offset = bits_read(&b, parent_bits); break;
        case V5_SELF_1:
          last_self++;
          // fall through
        case V5_SELF_0:
          e[0] = V5_SELF;
          offset = last_self;
          break;
        case V5_PARENT_SELF:
          // The short forms are rewritten to their full type before the checksum is taken. Parent
          // offsets count units, not hunks: hunk 5 with 8 units to a hunk refers to unit 40.
          e[0] = V5_PARENT;
          last_parent = offset = (u64)i * h.hunkbytes / (h.unitbytes ? h.unitbytes : 1);
          break;
        case V5_PARENT_1:
          last_parent += h.hunkbytes / (h.unitbytes ? h.unitbytes : 1);
          // fall through
        case V5_PARENT_0:
          e[0] = V5_PARENT;
          offset = last_parent;
          break;
        default: b.overflow = true; break;
      }
      e[1] = (u8)(length >> 16);
      e[2] = (u8)(length >> 8);
      e[3] = (u8)length;
      for (int k = 0; k < 6; k++) e[4 + k] = (u8)(offset >> (40 - 8 * k));
      e[10] = (u8)(crc >> 8);
      e[11] = (u8)crc;
      chd_map_entry &m = chd->map[i];
      m.kind = e[0];
      m.offset = offset;
      m.length = length;
      m.crc = crc;
    }
    // Parent entries are decoded in full although chd_open_file turns such images down, because
    // this checksum needs every record to be right.
    if (!b.overflow && crc16(raw, (size_t)hunks * 12) == map_crc) err = CHDERR_NONE;
  }
  free(comp);
  free(raw);
  return err;
}

static chd_error read_map_v34(chd_file *chd) {
  chd_header &h = chd->header;
  u8 e[16];
  for (u32 i = 0; i < h.totalhunks; i++) {
    if (!read_at(chd, h.mapoffset + (u64)i * 16, e, 16)) return CHDERR_INVALID_FILE;
    chd_map_entry &m = chd->map[i];
    // For a mini hunk these eight bytes are the data itself and for a self hunk a hunk number, so
    // the value is not checked as a position here.
    m.offset = be64(e);
    m.crc = be32(e + 8);
    // The 24-bit length is split, with its low 16 bits first and the top 8 bits in byte 14; byte
    // 15 holds the type in its low four bits.
    m.length = be16(e + 12) | ((u32)e[14] << 16);
    switch (e[15] & 0x0F) {
      case 1: m.kind = HUNK_CODEC0; break;
      case 2: m.kind = HUNK_NONE; break;
      case 3: m.kind = HUNK_MINI; break;
      case 4: m.kind = HUNK_SELF; break;
      case 5: m.kind = HUNK_PARENT; break;
      default: return CHDERR_INVALID_FILE;
    }
  }
  return CHDERR_NONE;
}

// ---------------------------------------------------------------------------
// Opening and closing

static bool codec_known(u32 c) {
  return c == CHD_CODEC_ZLIB || c == CHD_CODEC_LZMA || c == CHD_CODEC_HUFF || c == CHD_CODEC_FLAC ||
         c == CHD_CODEC_ZSTD || c == CHD_CODEC_CD_ZLIB || c == CHD_CODEC_CD_LZMA || c == CHD_CODEC_CD_FLAC ||
         c == CHD_CODEC_CD_ZSTD;
}

static chd_error refuse(const char *why) {
  host_log(LOG_ERROR, "CHD image refused: %s\n", why);
  return CHDERR_INVALID_FILE;
}

static chd_error parse_header(chd_file *chd) {
  u8 raw[124];
  memset(raw, 0, sizeof(raw));
  if (!read_at(chd, 0, raw, 16) || memcmp(raw, "MComprHD", 8)) return refuse("not a CHD file");
  chd_header &h = chd->header;
  h.length = be32(raw + 8);
  h.version = be32(raw + 12);
  u32 want = h.version == 5 ? 124 : h.version == 4 ? 108 : h.version == 3 ? 120 : 0;
  if (!want) {
    host_log(LOG_ERROR, "CHD image refused: version %u is not supported\n", h.version);
    return CHDERR_UNSUPPORTED_VERSION;
  }
  // The length field must match the version exactly, because all the fixed field positions below
  // depend on it. Only then is the rest of the header read.
  if (h.length != want || !read_at(chd, 0, raw, want)) return refuse("truncated header");
  if (h.version == 5) {
    for (int i = 0; i < 4; i++) h.compression[i] = be32(raw + 16 + 4 * i);
    h.logicalbytes = be64(raw + 32);
    h.mapoffset = be64(raw + 40);
    h.metaoffset = be64(raw + 48);
    h.hunkbytes = be32(raw + 56);
    h.unitbytes = be32(raw + 60);
    static const u8 zero[20] = {0};
    if (memcmp(raw + 104, zero, 20)) return CHDERR_REQUIRES_PARENT;
    if (h.hunkbytes == 0 || h.hunkbytes > CHD_MAX_HUNK_BYTES) return refuse("bad hunk size");
    // Rounds up so that a partly filled last hunk counts: 10,000 bytes in 4,096-byte hunks make 3.
    // A size so large that the sum wraps comes out as 0 hunks and is refused.
    u64 hunks = (h.logicalbytes + h.hunkbytes - 1) / h.hunkbytes;
    if (hunks == 0 || hunks > CHD_MAX_HUNKS) return refuse("bad hunk count");
    h.totalhunks = (u32)hunks;
    for (int i = 0; i < 4; i++)
      if (h.compression[i] && !codec_known(h.compression[i])) {
        host_log(LOG_ERROR, "CHD image refused: codec '%c%c%c%c' is not supported\n", (char)(h.compression[i] >> 24),
                 (char)(h.compression[i] >> 16), (char)(h.compression[i] >> 8), (char)h.compression[i]);
        return CHDERR_UNSUPPORTED_FORMAT;
      }
  } else {
    h.flags = be32(raw + 16);
    u32 comp = be32(raw + 20);
    h.totalhunks = be32(raw + 24);
    h.logicalbytes = be64(raw + 28);
    h.metaoffset = be64(raw + 36);
    h.hunkbytes = h.version == 4 ? be32(raw + 44) : be32(raw + 76);
    h.mapoffset = want;
    h.unitbytes = h.hunkbytes;
    if (h.flags & 1) return CHDERR_REQUIRES_PARENT;
    if (comp > 2) return refuse("unsupported compression");
    // Both compression kinds 1 and 2 are read with zlib through slot 0, the only slot these
    // versions use. With 0 the slot stays empty, and a map entry that claims compression is then
    // refused on opening.
    h.compression[0] = comp ? CHD_CODEC_ZLIB : 0;
    if (h.hunkbytes == 0 || h.hunkbytes > CHD_MAX_HUNK_BYTES) return refuse("bad hunk size");
    // Each hunk has a 16-byte map entry, so a count whose map could not fit in the file is refused
    // before anything is allocated for it.
    if (h.totalhunks == 0 || h.totalhunks > CHD_MAX_HUNKS || (u64)h.totalhunks * 16 > (u64)chd->file_size)
      return refuse("bad hunk count");
  }
  return CHDERR_NONE;
}

chd_error chd_open_file(RFILE *file, int mode, chd_file *parent, chd_file **out) {
  if (!out) return CHDERR_INVALID_PARAMETER;
  *out = nullptr;
  if (!file || mode != CHD_OPEN_READ) return CHDERR_INVALID_PARAMETER;
  chd_file *chd = (chd_file *)calloc(1, sizeof(chd_file));
  if (!chd) return CHDERR_OUT_OF_MEMORY;
  chd->file = file;
  // The size is taken before the header is parsed, since read_at tests each access against it. A
  // failed tell becomes size 0, which makes all later reads of actual data fail cleanly.
  rfseek(file, 0, SEEK_END);
  chd->file_size = rftell(file);
  rfseek(file, 0, SEEK_SET);
  if (chd->file_size < 0) chd->file_size = 0;
  chd_error err = parse_header(chd);
  if (err == CHDERR_NONE) {
    chd->map = (chd_map_entry *)calloc(chd->header.totalhunks, sizeof(chd_map_entry));
    chd->compressed = (u8 *)malloc(chd->header.hunkbytes);
    chd->scratch = (u8 *)malloc(chd->header.hunkbytes);
    if (!chd->map || !chd->compressed || !chd->scratch) err = CHDERR_OUT_OF_MEMORY;
  }
  if (err == CHDERR_NONE) {
    err = chd->header.version == 5 ? read_map_v5(chd) : read_map_v34(chd);
    if (err == CHDERR_INVALID_FILE) refuse("damaged hunk map");
  }
  // Checks what can be settled for the whole map at once, so that chd_read meets only codec slots
  // that are filled. Self references are checked when they are followed.
  for (u32 i = 0; err == CHDERR_NONE && i < chd->header.totalhunks; i++) {
    const chd_map_entry &m = chd->map[i];
    if (m.kind == HUNK_PARENT)
      err = CHDERR_REQUIRES_PARENT;
    else if (m.kind < 4 && (chd->header.compression[m.kind] == 0 || m.length > chd->header.hunkbytes))
      err = refuse("damaged hunk map");
  }
  if (err == CHDERR_REQUIRES_PARENT) host_log(LOG_ERROR, "CHD image refused: it needs a parent image\n");
  if (err != CHDERR_NONE) {
    chd->file = nullptr; // the caller keeps its file
    chd_close(chd);
    return err;
  }
  *out = chd;
  return CHDERR_NONE;
}

void chd_close(chd_file *chd) {
  // Also used on a half-opened image: the structure starts zeroed, so parts never made are null or
  // not marked ready and are passed over. The stream in chd->file is not closed here.
  if (!chd) return;
  if (chd->zs_ready) inflateEnd(&chd->zs);
  if (chd->lz_ready) lzma_end(&chd->lz);
  if (chd->flac) FLAC__stream_decoder_delete(chd->flac);
  ZSTD_freeDCtx(chd->zstd);
  free(chd->huff_lookup);
  free(chd->map);
  free(chd->compressed);
  free(chd->scratch);
  free(chd);
}

const chd_header *chd_get_header(chd_file *chd) { return chd ? &chd->header : nullptr; }

chd_error chd_get_metadata(chd_file *chd, u32 searchtag, u32 searchindex, void *output, u32 outputlen, u32 *resultlen,
                           u32 *resulttag, u8 *resultflags) {
  if (!chd) return CHDERR_INVALID_PARAMETER;
  u64 offset = chd->header.metaoffset;
  for (int count = 0; offset && count < CHD_MAX_METADATA; count++) {
    u8 e[16];
    if (!read_at(chd, offset, e, 16)) return CHDERR_METADATA_NOT_FOUND;
    u32 tag = be32(e), length = be24(e + 5);
    u64 next = be64(e + 8);
    // The index is counted down only on entries with the wanted tag, because && skips the right
    // side otherwise; index 1 therefore means the second entry of that tag, whatever lies between.
    if (tag == searchtag && searchindex-- == 0) {
      u32 n = length < outputlen ? length : outputlen;
      if (output && n && !read_at(chd, offset + 16, output, n)) return CHDERR_READ_ERROR;
      // Five bytes of text in an 8-byte buffer get their zero at index 5. Text of 8 bytes or more
      // loses its last copied byte to the zero at index 7, and resultlen still reports the full
      // length, so a caller can see the cut.
      if (output && outputlen) // text comes back terminated
        ((u8 *)output)[length < outputlen ? length : outputlen - 1] = 0;
      if (resultlen) *resultlen = length;
      if (resulttag) *resulttag = tag;
      if (resultflags) *resultflags = e[4];
      return CHDERR_NONE;
    }
    offset = next;
  }
  return CHDERR_METADATA_NOT_FOUND;
}

// ---------------------------------------------------------------------------
// Codecs

static bool inflate_raw(chd_file *chd, const u8 *src, u32 len, u8 *dst, u32 out) {
  // The inflate state is set up once and only reset for later hunks. Negative window bits select
  // raw deflate, with no zlib header or trailing checksum.
  if (!chd->zs_ready) {
    memset(&chd->zs, 0, sizeof(chd->zs));
    if (inflateInit2(&chd->zs, -MAX_WBITS) != Z_OK) return false;
    chd->zs_ready = true;
  } else
    inflateReset(&chd->zs);
  chd->zs.next_in = (Bytef *)src;
  chd->zs.avail_in = len;
  chd->zs.next_out = dst;
  chd->zs.avail_out = out;
  int r = inflate(&chd->zs, Z_FINISH);
  // What counts is that the output is exactly full. Z_OK and Z_BUF_ERROR are accepted because the
  // output can fill before the end of the stream has been seen.
  return (r == Z_STREAM_END || r == Z_OK || r == Z_BUF_ERROR) && chd->zs.avail_out == 0;
}

// Raw LZMA stream with lc 3, lp 0, pb 2 and no end marker: decoded until
// the output is full.
static bool lzma_raw(chd_file *chd, const u8 *src, u32 len, u8 *dst, u32 out, u32 reduce) {
  lzma_options_lzma opt;
  memset(&opt, 0, sizeof(opt));
  // Takes the smallest power of two from 4,096 up that covers reduce, at most 64 MB. For 18,816
  // bytes that is 32,768, enough for matches to reach back to the start of the output.
  u32 dict = 1u << 12;
  while (dict < reduce && dict < (1u << 26)) dict <<= 1;
  opt.dict_size = dict;
  opt.lc = 3;
  opt.lp = 0;
  opt.pb = 2;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (!chd->lz_ready) {
    lzma_stream init = LZMA_STREAM_INIT;
    chd->lz = init;
  }
  // Called for every hunk: liblzma can set up a used stream again and keep its memory, so lzma_end
  // is left to chd_close.
  if (lzma_raw_decoder(&chd->lz, filters) != LZMA_OK) return false;
  chd->lz_ready = true;
  chd->lz.next_in = src;
  chd->lz.avail_in = len;
  chd->lz.next_out = dst;
  chd->lz.avail_out = out;
  lzma_ret r = lzma_code(&chd->lz, LZMA_RUN);
  if (r == LZMA_OK && chd->lz.avail_out) r = lzma_code(&chd->lz, LZMA_FINISH);
  return (r == LZMA_OK || r == LZMA_STREAM_END) && chd->lz.avail_out == 0;
}

// One or more Zstandard frames that fill the output exactly.
static bool zstd_raw(chd_file *chd, const u8 *src, u32 len, u8 *dst, u32 out) {
  if (!chd->zstd && !(chd->zstd = ZSTD_createDCtx())) return false;
  size_t r = ZSTD_decompressDCtx(chd->zstd, dst, out, src, len);
  // Output that is too short is no error to the library, so the size has to be compared as well.
  return !ZSTD_isError(r) && r == out;
}

// Bytes coded with a Huffman tree of up to 16-bit codes sent in front.
static bool huff_raw(chd_file *chd, const u8 *src, u32 len, u8 *dst, u32 out) {
  if (!chd->huff_lookup && !(chd->huff_lookup = (u16 *)malloc(sizeof(u16) << HUFF_MAX_BITS))) return false;
  huffman_tree h;
  h.codes = HUFF_MAX_CODES;
  h.maxbits = HUFF_MAX_BITS;
  h.lookup = chd->huff_lookup;
  bit_reader b = {src, len, 0, false};
  if (!huffman_import_huffman(&h, &b)) return false;
  // a value with no code counts as an error once the hunk is done
  u32 missing = 0;
  // The loop leaves out per-byte checks for speed. A missing code does not move the position and
  // bits past the end read as 0, so bad input cannot run out of bounds and the test after the loop
  // catches it.
  for (u32 i = 0; i < out; i++) {
    u16 e = h.lookup[bits_peek(&b, h.lookup_bits)];
    missing |= e == 0;
    b.pos += e & 31;
    dst[i] = (u8)(e >> 5);
  }
  return !missing && b.pos <= (u64)len * 8;
}

// FLAC frames without a stream header: a STREAMINFO block of 44.1 kHz
// 16-bit stereo is put in front of them.
static FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder *, FLAC__byte buf[], size_t *bytes,
                                               void *client) {
  chd_file *chd = (chd_file *)client;
  size_t want = *bytes, got = 0;
  u32 total0 = chd->flac_in_len[0];
  while (got < want) {
    // Picks the piece by position: 0 to 41 come from the made-up header and the rest from the
    // image data. One request may be filled from both.
    u32 pos = chd->flac_in_pos;
    int part = pos < total0 ? 0 : 1;
    u32 off = part ? pos - total0 : pos;
    if (off >= chd->flac_in_len[part]) {
      if (part) break;
      continue;
    }
    size_t n = chd->flac_in_len[part] - off;
    if (n > want - got) n = want - got;
    memcpy(buf + got, chd->flac_in[part] + off, n);
    got += n;
    chd->flac_in_pos += (u32)n;
  }
  *bytes = got;
  return got ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

static FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder *, FLAC__uint64 *pos, void *client) {
  *pos = ((chd_file *)client)->flac_in_pos;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

static FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder *, const FLAC__Frame *frame,
                                                 const FLAC__int32 *const buffer[], void *client) {
  chd_file *chd = (chd_file *)client;
  // flac_decode promises four bytes per stereo pair, so a frame of any other shape ends the
  // decoding instead of being converted.
  if (frame->header.channels != 2 || frame->header.bits_per_sample != 16) {
    chd->flac_bad = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  // A last frame may hold more samples than the hunk needs. The extra ones are dropped, which
  // keeps the writes inside dst.
  for (u32 i = 0; i < frame->header.blocksize && chd->flac_out_pos < chd->flac_out_samples; i++) {
    u8 *d = chd->flac_out + chd->flac_out_pos * 4;
    s32 l = buffer[0][i], r = buffer[1][i];
    // Index of the high byte within each sample: 0x1234 is stored as 34 12 with little set and as
    // 12 34 without.
    int hi = chd->flac_out_little ? 1 : 0;
    d[hi] = (u8)(l >> 8);
    d[1 - hi] = (u8)l;
    d[2 + hi] = (u8)(r >> 8);
    d[3 - hi] = (u8)r;
    chd->flac_out_pos++;
  }
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

static void flac_meta(const FLAC__StreamDecoder *, const FLAC__StreamMetadata *, void *) {}
static void flac_error(const FLAC__StreamDecoder *, FLAC__StreamDecoderErrorStatus, void *client) {
  ((chd_file *)client)->flac_bad = true;
}

// Decodes samples stereo pairs into dst, big-endian unless little is set;
// returns the bytes of src that the FLAC frames took, or -1.
static s32 flac_decode(chd_file *chd, const u8 *src, u32 len, u8 *dst, u32 samples, bool little) {
  // Halves the sample count until it is at most 2,048 to get the block size for the header: 4,704
  // pairs become 2,352 and then 1,176.
  u32 block = samples;
  while (block > 2048) block /= 2;
  u8 head[42] = {'f', 'L', 'a', 'C', 0x80, 0x00, 0x00, 0x22, (u8)(block >> 8), (u8)block, (u8)(block >> 8), (u8)block,
                 0, 0, 0, 0, 0, 0,
                 // 44100 Hz, 2 channels, 16 bits, unknown length
                 0x0A, 0xC4, 0x42, 0xF0, 0x00, 0x00, 0x00, 0x00};
  if (!chd->flac && !(chd->flac = FLAC__stream_decoder_new())) return -1;
  chd->flac_in[0] = head;
  chd->flac_in_len[0] = sizeof(head);
  chd->flac_in[1] = src;
  chd->flac_in_len[1] = len;
  chd->flac_in_pos = 0;
  chd->flac_out = dst;
  chd->flac_out_samples = samples;
  chd->flac_out_pos = 0;
  chd->flac_out_little = little;
  chd->flac_bad = false;
  if (FLAC__stream_decoder_init_stream(chd->flac, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write,
                                       flac_meta, flac_error, chd) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return -1;
  bool ok = FLAC__stream_decoder_process_until_end_of_metadata(chd->flac);
  // Decodes frame by frame and stops as soon as the hunk is full. It must not run on to the end of
  // the input, because in CD hunks the subcode follows the last frame.
  while (ok && !chd->flac_bad && chd->flac_out_pos < samples) {
    if (!FLAC__stream_decoder_process_single(chd->flac) ||
        FLAC__stream_decoder_get_state(chd->flac) == FLAC__STREAM_DECODER_END_OF_STREAM)
      ok = false;
  }
  FLAC__uint64 pos = 0;
  // The library reads ahead, so flac_in_pos may already be past the last frame. This call takes
  // off the bytes still unread in its buffer, and it has to come before finish, which discards
  // that state.
  if (ok && !FLAC__stream_decoder_get_decode_position(chd->flac, &pos)) ok = false;
  FLAC__stream_decoder_finish(chd->flac);
  if (!ok || chd->flac_bad || chd->flac_out_pos < samples || pos < sizeof(head) || pos - sizeof(head) > len) return -1;
  return (s32)(pos - sizeof(head));
}

// CD-ROM error correction (P and Q parity of a mode 1 sector), rebuilt
// where the image dropped it together with the sync pattern.
static u8 ecc_f[256], ecc_b[256];
static bool ecc_ready;

// Each parity pair covers minor_count bytes, taken minor_inc apart and wrapping at size. The first
// check byte goes to dest[major] and the second major_count further on. Bytes are counted from
// offset 12, so the sync pattern plays no part.
static void ecc_block(u8 *sector, u32 major_count, u32 minor_count, u32 major_mult, u32 minor_inc, u8 *dest) {
  const u8 *src = sector + 12;
  u32 size = major_count * minor_count;
  for (u32 major = 0; major < major_count; major++) {
    u32 index = (major >> 1) * major_mult + (major & 1);
    u8 a = 0, b = 0;
    for (u32 minor = 0; minor < minor_count; minor++) {
      u8 t = src[index];
      index += minor_inc;
      if (index >= size) index -= size;
      a ^= t;
      b ^= t;
      a = ecc_f[a];
    }
    a = ecc_b[ecc_f[a] ^ b];
    dest[major] = a;
    dest[major + major_count] = a ^ b;
  }
}

void chd_cd_ecc_generate(u8 *sector) {
  if (!ecc_ready) {
    // ecc_f doubles a value in the field of 256 elements with polynomial 0x11D, so 0x80 becomes
    // 0x1D. ecc_b is the inverse of i ^ 2i, that is, division by 3, which solves for the first
    // check byte.
    for (u32 i = 0; i < 256; i++) {
      u32 j = (i << 1) ^ (i & 0x80 ? 0x11D : 0);
      ecc_f[i] = (u8)j;
      ecc_b[i ^ j] = (u8)i;
    }
    ecc_ready = true;
  }
  // P must be made before Q. Q covers 52 * 43 = 2,236 bytes from offset 12, up to 0x8C8, and that
  // range includes the 172 P bytes at 0x81C.
  ecc_block(sector, 86, 24, 2, 86, sector + 0x81C);
  ecc_block(sector, 52, 43, 86, 88, sector + 0x8C8);
}

static const u8 cd_sync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// CD codecs: sector data with one codec, subcode with deflate, then
// interleaved back into 2448-byte frames.
static bool decode_cd(chd_file *chd, u32 codec, const u8 *src, u32 len, u8 *dst) {
  u32 hunk = chd->header.hunkbytes;
  u32 frames = hunk / 2448;
  // A hunk has to be a whole number of 2,448-byte frames, or the split into sector data and
  // subcode would not add up to the size of the scratch buffer.
  if (frames == 0 || hunk % 2448) return false;
  u8 *buf = chd->scratch;
  u32 data_bytes = frames * CD_SECTOR_BYTES, sub_bytes = frames * CD_SUBCODE_BYTES;
  u32 ecc_bytes = 0, base_len, header = 0;
  if (codec == CHD_CODEC_CD_FLAC) {
    // FLAC hunks have no length field in front; the byte count that flac_decode returns is the
    // only way to find where the subcode starts.
    s32 used = flac_decode(chd, src, len, buf, data_bytes / 4, false);
    if (used < 0) return false;
    header = (u32)used;
    base_len = 0;
  } else {
    // One bit per frame, rounded up to bytes, then the length of the sector data. A hunk of 8
    // frames (19,584 bytes) has 1 + 2 = 3 bytes in front; from 65,536 bytes on the length takes 3
    // bytes.
    ecc_bytes = (frames + 7) / 8;
    u32 len_bytes = hunk < 65536 ? 2 : 3;
    header = ecc_bytes + len_bytes;
    if (len < header) return false;
    base_len = be16(src + ecc_bytes);
    if (len_bytes > 2) base_len = (base_len << 8) | src[ecc_bytes + 2];
    if (base_len > len - header) return false;
    const u8 *base = src + header;
    bool ok = codec == CHD_CODEC_CD_ZLIB   ? inflate_raw(chd, base, base_len, buf, data_bytes)
              : codec == CHD_CODEC_CD_ZSTD ? zstd_raw(chd, base, base_len, buf, data_bytes)
                                           : lzma_raw(chd, base, base_len, buf, data_bytes, data_bytes);
    if (!ok) return false;
  }
  // the subcode: Zstandard in "cdzs" images, deflate in the others
  u32 sub_at = header + base_len;
  if (sub_at > len) return false;
  const u8 *sub = src + sub_at;
  u32 sub_len = len - sub_at;
  if (!(codec == CHD_CODEC_CD_ZSTD ? zstd_raw(chd, sub, sub_len, buf + data_bytes, sub_bytes)
                                   : inflate_raw(chd, sub, sub_len, buf + data_bytes, sub_bytes)))
    return false;
  for (u32 f = 0; f < frames; f++) {
    u8 *sector = dst + f * 2448;
    memcpy(sector, buf + f * CD_SECTOR_BYTES, CD_SECTOR_BYTES);
    memcpy(sector + CD_SECTOR_BYTES, buf + data_bytes + f * CD_SUBCODE_BYTES, CD_SUBCODE_BYTES);
    // A set bit, lowest first within each byte, marks a frame stored without sync and parity. It
    // must be rebuilt after the sector is copied, as the parity is worked out from the data in
    // place. FLAC hunks have ecc_bytes 0 and skip this.
    if (ecc_bytes && (src[f / 8] & (1 << (f % 8)))) {
      memcpy(sector, cd_sync, sizeof(cd_sync));
      chd_cd_ecc_generate(sector);
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// Hunks

chd_error chd_read(chd_file *chd, u32 hunknum, void *buffer) {
  if (!chd || !buffer) return CHDERR_INVALID_PARAMETER;
  chd_header &h = chd->header;
  // a copy of another hunk: follow the chain to hunks stored before it
  for (int hops = 0;; hops++) {
    if (hunknum >= h.totalhunks) return CHDERR_HUNK_OUT_OF_RANGE;
    const chd_map_entry &m = chd->map[hunknum];
    if (m.kind != HUNK_SELF) break;
    // Each step must go to a lower hunk number, so a chain cannot circle and the cast below loses
    // nothing. More than 64 steps are refused too.
    if (m.offset >= hunknum || hops > 64) return CHDERR_INVALID_DATA;
    hunknum = (u32)m.offset;
  }
  const chd_map_entry &m = chd->map[hunknum];
  u8 *dst = (u8 *)buffer;
  bool ok;
  switch (m.kind) {
    case HUNK_ZERO: memset(dst, 0, h.hunkbytes); return CHDERR_NONE;
    case HUNK_MINI:
      // Repeats the eight bytes of the offset field, highest first: 0x0102030405060708 gives 01 02
      // up to 08, then 01 again. This returns before the checksum test at the end.
      for (u32 i = 0; i < h.hunkbytes; i++) dst[i] = (u8)(m.offset >> (56 - 8 * (i & 7)));
      return CHDERR_NONE;
    case HUNK_NONE: ok = read_at(chd, m.offset, dst, h.hunkbytes); break;
    case 0:
    case 1:
    case 2:
    case 3: {
      u32 codec = h.compression[m.kind];
      // The compressed buffer and the decoder states belong to the image and are reused for each
      // hunk, so one chd_file must not be read from two threads at once.
      if (m.length > h.hunkbytes || !read_at(chd, m.offset, chd->compressed, m.length)) return CHDERR_READ_ERROR;
      const u8 *src = chd->compressed;
      u32 len = m.length;
      switch (codec) {
        case CHD_CODEC_ZLIB: ok = inflate_raw(chd, src, len, dst, h.hunkbytes); break;
        case CHD_CODEC_LZMA: ok = lzma_raw(chd, src, len, dst, h.hunkbytes, h.hunkbytes); break;
        case CHD_CODEC_HUFF: ok = huff_raw(chd, src, len, dst, h.hunkbytes); break;
        case CHD_CODEC_ZSTD: ok = zstd_raw(chd, src, len, dst, h.hunkbytes); break;
        case CHD_CODEC_FLAC:
          // 'L' or 'B': byte order of the 16-bit stereo samples, then the frames
          ok = len >= 1 && (src[0] == 'L' || src[0] == 'B') && h.hunkbytes % 4 == 0 &&
               flac_decode(chd, src + 1, len - 1, dst, h.hunkbytes / 4, src[0] == 'L') >= 0;
          break;
        default: ok = decode_cd(chd, codec, src, len, dst); break;
      }
      break;
    }
    default: return CHDERR_INVALID_DATA;
  }
  // On failure the buffer may already hold part of the hunk, or all of it with a wrong checksum,
  // so the caller must go by the return value and not by the contents.
  if (!ok) return CHDERR_DECOMPRESSION_ERROR;
  if (h.version == 5) {
    if (m.crc <= 0xFFFF && crc16(dst, h.hunkbytes) != m.crc) return CHDERR_DECOMPRESSION_ERROR;
  } else if (crc32(0, dst, h.hunkbytes) != m.crc)
    return CHDERR_DECOMPRESSION_ERROR;
  return CHDERR_NONE;
}

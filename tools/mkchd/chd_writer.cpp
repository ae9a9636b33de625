#include "chd_writer.h"
#include <zlib.h>
#include <lzma.h>
#include <zstd.h>
#include <FLAC/stream_encoder.h>
#include <cstring>
#include <stdexcept>

const chd_writer_codec_name chd_writer_codecs[10] = {
    {"cdzl", CHD_WRITE_CDZL}, {"cdlz", CHD_WRITE_CDLZ}, {"cdfl", CHD_WRITE_CDFL}, {"cdzs", CHD_WRITE_CDZS},
    {"zstd", CHD_WRITE_ZSTD}, {"zlib", CHD_WRITE_ZLIB}, {"lzma", CHD_WRITE_LZMA}, {"huff", CHD_WRITE_HUFF},
    {"flac", CHD_WRITE_FLAC}, {"none", CHD_WRITE_NONE}};

static void put_be(std::vector<uint8_t> &v, size_t at, uint64_t x, int bytes) {
  for (int i = 0; i < bytes; i++) v[at + i] = (uint8_t)(x >> (8 * (bytes - 1 - i)));
}

static uint16_t crc16(const uint8_t *p, size_t n) {
  uint16_t crc = 0xFFFF;
  while (n--) {
    crc ^= (uint16_t)(*p++ << 8);
    for (int i = 0; i < 8; i++) crc = (crc & 0x8000) ? (uint16_t)((crc << 1) ^ 0x1021) : (uint16_t)(crc << 1);
  }
  return crc;
}

static std::vector<uint8_t> deflate_raw(const uint8_t *src, size_t len) {
  z_stream zs;
  memset(&zs, 0, sizeof(zs));
  if (deflateInit2(&zs, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::runtime_error("deflateInit2");
  std::vector<uint8_t> out(deflateBound(&zs, len) + 16);
  zs.next_in = (Bytef *)src;
  zs.avail_in = (uInt)len;
  zs.next_out = out.data();
  zs.avail_out = (uInt)out.size();
  if (deflate(&zs, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

static std::vector<uint8_t> zstd_frame(const uint8_t *src, size_t len) {
  std::vector<uint8_t> out(ZSTD_compressBound(len));
  size_t n = ZSTD_compress(out.data(), out.size(), src, len, 19);
  if (ZSTD_isError(n)) throw std::runtime_error("zstd");
  out.resize(n);
  return out;
}

// Raw LZMA (lc 3, lp 0, pb 2), as the CD-LZMA codec reads it.
static std::vector<uint8_t> lzma_raw(const uint8_t *src, size_t len) {
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 9);
  opt.dict_size = 1u << 16;
  opt.lc = 3;
  opt.lp = 0;
  opt.pb = 2;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::vector<uint8_t> out(len + len / 2 + 1024);
  size_t pos = 0;
  if (lzma_raw_buffer_encode(filters, nullptr, src, len, out.data(), &pos, out.size()) != LZMA_OK)
    throw std::runtime_error("lzma");
  out.resize(pos);
  return out;
}

// FLAC frames of 16-bit stereo samples (big-endian unless little is set),
// without the stream header; blocks as long as the reader's stream header
// says (the samples halved until 2,048 or fewer).
static FLAC__StreamEncoderWriteStatus flac_collect(const FLAC__StreamEncoder *, const FLAC__byte buffer[], size_t bytes,
                                                   uint32_t samples, uint32_t, void *client) {
  if (samples)
    ((std::vector<uint8_t> *)client)->insert(((std::vector<uint8_t> *)client)->end(), buffer, buffer + bytes);
  return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
}

static std::vector<uint8_t> flac_frames(const uint8_t *src, size_t len, bool little = false) {
  uint32_t samples = (uint32_t)(len / 4), block = samples;
  while (block > 2048) block /= 2;
  std::vector<uint8_t> out;
  FLAC__StreamEncoder *enc = FLAC__stream_encoder_new();
  FLAC__stream_encoder_set_compression_level(enc, 8);
  FLAC__stream_encoder_set_channels(enc, 2);
  FLAC__stream_encoder_set_bits_per_sample(enc, 16);
  FLAC__stream_encoder_set_sample_rate(enc, 44100);
  FLAC__stream_encoder_set_blocksize(enc, block);
  if (FLAC__stream_encoder_init_stream(enc, flac_collect, nullptr, nullptr, nullptr, &out) !=
      FLAC__STREAM_ENCODER_INIT_STATUS_OK)
    throw std::runtime_error("flac");
  std::vector<FLAC__int32> pcm(samples * 2);
  const int hi = little ? 1 : 0;
  for (uint32_t i = 0; i < samples * 2; i++) pcm[i] = (int16_t)((src[2 * i + hi] << 8) | src[2 * i + 1 - hi]);
  FLAC__stream_encoder_process_interleaved(enc, pcm.data(), samples);
  FLAC__stream_encoder_finish(enc);
  FLAC__stream_encoder_delete(enc);
  return out;
}

struct bit_writer {
  std::vector<uint8_t> bytes;
  int bits = 0;
  void put(uint32_t v, int n) {
    for (int i = n - 1; i >= 0; i--) {
      if (bits % 8 == 0) bytes.push_back(0);
      if ((v >> i) & 1) bytes.back() |= (uint8_t)(0x80 >> (bits % 8));
      bits++;
    }
  }
};

// Frame stream of the tracks (2448-byte frames, each track padded to a
// multiple of 4 frames) and their CHT2 metadata texts.
static std::vector<uint8_t> frame_stream(const std::vector<chd_track_spec> &tracks, std::vector<std::string> &meta) {
  const int FRAME = 2448;
  std::vector<uint8_t> stream;
  int n = 0;
  for (const auto &t : tracks) {
    int unit = t.type == "MODE1" ? 2048 : 2352;
    int frames = (int)(t.sectors.size() / unit);
    for (int f = 0; f < frames; f++) {
      std::vector<uint8_t> fr(FRAME, 0);
      memcpy(fr.data(), t.sectors.data() + (size_t)f * unit, unit);
      stream.insert(stream.end(), fr.begin(), fr.end());
    }
    int padded = (frames + 3) & ~3;
    stream.resize(stream.size() + (size_t)(padded - frames) * FRAME, 0);
    char text[256];
    snprintf(text, sizeof(text), "TRACK:%d TYPE:%s SUBTYPE:NONE FRAMES:%d PREGAP:%d PGTYPE:%s PGSUB:RW POSTGAP:%d", ++n,
             t.type.c_str(), frames, t.pregap, t.pregap_stored ? "VAUDIO" : "MODE1", t.postgap);
    meta.push_back(text);
  }
  return stream;
}

// Metadata chain of CHT2 entries appended to out; returns its offset.
static uint64_t put_metadata(std::vector<uint8_t> &out, const std::vector<std::string> &meta) {
  uint64_t first = out.size();
  for (size_t i = 0; i < meta.size(); i++) {
    size_t at = out.size();
    uint32_t len = (uint32_t)meta[i].size() + 1;
    out.resize(at + 16 + len, 0);
    put_be(out, at, 0x43485432, 4);
    out[at + 4] = 0x01;
    put_be(out, at + 5, len, 3);
    uint64_t next = i + 1 < meta.size() ? at + 16 + len : 0;
    put_be(out, at + 8, next, 8);
    memcpy(out.data() + at + 16, meta[i].c_str(), len);
  }
  return first;
}

// Canonical codes of the given lengths, longest codes first, in the order
// the reader assigns them.
static void huffman_codes(const uint8_t *bits, int n, uint32_t *codes) {
  uint32_t histo[33] = {0};
  for (int i = 0; i < n; i++) histo[bits[i]]++;
  uint32_t start = 0;
  for (int len = 32; len > 0; len--) {
    uint32_t sum = start + histo[len];
    histo[len] = start;
    start = sum >> 1;
  }
  for (int i = 0; i < n; i++) codes[i] = bits[i] ? histo[bits[i]]++ : 0;
}

// Huffman code lengths of the byte counts, none longer than 16 bits (the
// counts halved until they fit); a lone value gets a 1-bit code.
static void huffman_lengths(uint32_t count[256], uint8_t bits[256]) {
  for (;;) {
    uint64_t weight[512];
    int parent[512], nodes = 256, used = 0;
    for (int i = 0; i < 256; i++) {
      weight[i] = count[i];
      parent[i] = -1;
      used += count[i] != 0;
    }
    if (used < 2) {
      for (int i = 0; i < 256; i++) bits[i] = count[i] ? 1 : 0;
      return;
    }
    for (;;) {
      int a = -1, b = -1;
      for (int i = 0; i < nodes; i++) {
        if (parent[i] != -1 || !weight[i]) continue;
        if (a < 0 || weight[i] < weight[a]) {
          b = a;
          a = i;
        } else if (b < 0 || weight[i] < weight[b])
          b = i;
      }
      if (b < 0) break;
      weight[nodes] = weight[a] + weight[b];
      parent[nodes] = -1;
      parent[a] = parent[b] = nodes++;
    }
    int longest = 0;
    for (int i = 0; i < 256; i++) {
      int len = 0;
      for (int n = i; count[i] && parent[n] != -1; n = parent[n]) len++;
      bits[i] = (uint8_t)len;
      longest = len > longest ? len : longest;
    }
    if (longest <= 16) return;
    for (int i = 0; i < 256; i++) count[i] = count[i] ? (count[i] + 1) / 2 : 0;
  }
}

// The "huff" codec: the tree's code lengths, coded with a small tree of 24
// values (0 would start a run, v is length v - 1; eight 4-bit codes and
// sixteen 5-bit ones), then every byte's code.
static std::vector<uint8_t> huff_bytes(const uint8_t *src, size_t len) {
  uint32_t count[256] = {0};
  for (size_t i = 0; i < len; i++) count[src[i]]++;
  uint8_t bits[256], small_bits[24];
  uint32_t codes[256], small_codes[24];
  huffman_lengths(count, bits);
  huffman_codes(bits, 256, codes);
  for (int i = 0; i < 24; i++) small_bits[i] = i < 8 ? 4 : 5;
  huffman_codes(small_bits, 24, small_codes);
  bit_writer bw;
  bw.put(small_bits[0], 3);
  bw.put(0, 3); // lengths follow from value 1 on
  for (int i = 1; i < 24; i++) bw.put(small_bits[i], 3);
  for (int i = 0; i < 256; i++) bw.put(small_codes[bits[i] + 1], small_bits[bits[i] + 1]);
  for (size_t i = 0; i < len; i++) bw.put(codes[src[i]], bits[src[i]]);
  return bw.bytes;
}

static bool whole_hunks(chd_writer_codec c) {
  return c == CHD_WRITE_ZSTD || c == CHD_WRITE_ZLIB || c == CHD_WRITE_LZMA || c == CHD_WRITE_HUFF ||
         c == CHD_WRITE_FLAC;
}

// One hunk packed with a codec of the whole hunk.
static std::vector<uint8_t> pack_whole(chd_writer_codec codec, const uint8_t *src, size_t len) {
  switch (codec) {
    case CHD_WRITE_ZLIB: return deflate_raw(src, len);
    case CHD_WRITE_LZMA: return lzma_raw(src, len);
    case CHD_WRITE_HUFF: return huff_bytes(src, len);
    case CHD_WRITE_FLAC: {
      // the byte order of the samples that packs smaller, then its frames
      std::vector<uint8_t> big = flac_frames(src, len, false), little = flac_frames(src, len, true);
      std::vector<uint8_t> &best = little.size() < big.size() ? little : big;
      best.insert(best.begin(), &best == &little ? 'L' : 'B');
      return best;
    }
    default: return zstd_frame(src, len);
  }
}

// P and Q parity of a mode 1 sector: pairs of Reed-Solomon check bytes over
// GF(2^8) (x^8 + x^4 + x^3 + x^2 + 1), P over 86 columns of 24 bytes from
// the header on, Q over 52 diagonals of 43 bytes from the header through P.
// Each pair (p0, p1) makes the column's sum and its sum weighted by powers
// of the generator both zero.
struct gf_tables {
  uint8_t exp[512], log[256];
  gf_tables() {
    unsigned x = 1;
    for (int i = 0; i < 255; i++) {
      exp[i] = exp[i + 255] = (uint8_t)x;
      log[x] = (uint8_t)i;
      x = (x << 1) ^ (x & 0x80 ? 0x11D : 0);
    }
    log[0] = 0;
  }
};

static void parity_pair(const uint8_t *area, const int *at, int n, uint8_t &p0, uint8_t &p1) {
  static const gf_tables gf;
  // with the weights of positions n - 1 ... 0 for the bytes and 1, 0 for
  // (p0, p1): p0 (g + 1) = sum of byte * g^(n - i + 1) + plain sum
  uint8_t sum = 0, weighted = 0;
  for (int i = 0; i < n; i++) {
    uint8_t t = area[at[i]];
    sum ^= t;
    if (t) weighted ^= gf.exp[gf.log[t] + (n - i + 1) % 255];
  }
  uint8_t rhs = (uint8_t)(weighted ^ sum);
  p0 = rhs ? gf.exp[gf.log[rhs] + 255 - gf.log[3]] : 0;
  p1 = (uint8_t)(p0 ^ sum);
}

static const uint8_t cd_sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};

// true if the sector holds the sync pattern and its P and Q parity
static bool mode1_parity_holds(const uint8_t *sector) {
  if (memcmp(sector, cd_sync, 12)) return false;
  const uint8_t *area = sector + 12;
  int at[43];
  for (int col = 0; col < 86; col++) {
    for (int i = 0; i < 24; i++) at[i] = col + 86 * i;
    uint8_t p0, p1;
    parity_pair(area, at, 24, p0, p1);
    if (p0 != sector[0x81C + col] || p1 != sector[0x81C + 86 + col]) return false;
  }
  for (int d = 0; d < 52; d++) {
    for (int i = 0; i < 43; i++) at[i] = ((d >> 1) * 86 + (d & 1) + 88 * i) % (52 * 43);
    uint8_t p0, p1;
    parity_pair(area, at, 43, p0, p1);
    if (p0 != sector[0x8C8 + d] || p1 != sector[0x8C8 + 52 + d]) return false;
  }
  return true;
}

// One hunk packed with a CD codec: sector data and subcode apart; sets the
// codec slot the hunk uses.
static std::vector<uint8_t> pack_cd(chd_writer_codec codec, const uint8_t *src, int fph, uint8_t &kind) {
  const int FRAME = 2448;
  std::vector<uint8_t> data((size_t)fph * 2352), sub((size_t)fph * 96), ecc((fph + 7) / 8, 0);
  for (int f = 0; f < fph; f++) {
    memcpy(&data[(size_t)f * 2352], src + (size_t)f * FRAME, 2352);
    memcpy(&sub[(size_t)f * 96], src + (size_t)f * FRAME + 2352, 96);
  }
  std::vector<uint8_t> hunk;
  std::vector<uint8_t> subc =
      codec == CHD_WRITE_CDZS ? zstd_frame(sub.data(), sub.size()) : deflate_raw(sub.data(), sub.size());
  // FLAC only where the hunk holds no sync pattern (audio)
  bool audio = memcmp(data.data(), cd_sync, 12) != 0;
  kind = codec == CHD_WRITE_CDFL ? (audio ? 1 : 0) : codec == CHD_WRITE_CDLZ ? 1 : 0;
  if (codec == CHD_WRITE_CDFL && audio) {
    hunk = flac_frames(data.data(), data.size());
  } else {
    // sync and parity that the reader rebuilds are left out (zero), the
    // sector's bit set
    for (int f = 0; f < fph; f++) {
      uint8_t *sector = &data[(size_t)f * 2352];
      if (mode1_parity_holds(sector)) {
        memset(sector, 0, 12);
        memset(sector + 0x81C, 0, 0x930 - 0x81C);
        ecc[f / 8] |= (uint8_t)(1 << (f % 8));
      }
    }
    std::vector<uint8_t> base = kind                      ? lzma_raw(data.data(), data.size())
                                : codec == CHD_WRITE_CDZS ? zstd_frame(data.data(), data.size())
                                                          : deflate_raw(data.data(), data.size());
    hunk.insert(hunk.begin(), ecc.begin(), ecc.end());
    hunk.push_back((uint8_t)(base.size() >> 8));
    hunk.push_back((uint8_t)base.size());
    hunk.insert(hunk.end(), base.begin(), base.end());
  }
  hunk.insert(hunk.end(), subc.begin(), subc.end());
  return hunk;
}

// The plain map: a 32-bit hunk number per hunk (its offset over the hunk
// size), 0 for a hunk of zeros, which takes no room.
static void put_plain_hunks(std::vector<uint8_t> &out, const std::vector<uint8_t> &stream, uint32_t hunkbytes) {
  uint32_t hunks = (uint32_t)(stream.size() / hunkbytes);
  size_t map_at = out.size();
  put_be(out, 40, map_at, 8);
  out.resize(map_at + (size_t)hunks * 4, 0);
  out.resize((out.size() + hunkbytes - 1) / hunkbytes * hunkbytes, 0);
  for (uint32_t h = 0; h < hunks; h++) {
    const uint8_t *src = stream.data() + (size_t)h * hunkbytes;
    bool zero = true;
    for (uint32_t i = 0; i < hunkbytes && zero; i++) zero = !src[i];
    if (zero) continue;
    put_be(out, map_at + (size_t)h * 4, out.size() / hunkbytes, 4);
    out.insert(out.end(), src, src + hunkbytes);
  }
}

std::vector<uint8_t> chd_build_cd(const std::vector<chd_track_spec> &tracks, int fph, chd_writer_codec codec) {
  const int FRAME = 2448;
  std::vector<std::string> meta;
  std::vector<uint8_t> stream = frame_stream(tracks, meta);
  const uint32_t hunkbytes = (uint32_t)(fph * FRAME);
  uint32_t hunks = (uint32_t)((stream.size() + hunkbytes - 1) / hunkbytes);
  stream.resize((size_t)hunks * hunkbytes, 0);

  std::vector<uint8_t> out(124, 0);
  memcpy(out.data(), "MComprHD", 8);
  put_be(out, 8, 124, 4);
  put_be(out, 12, 5, 4);
  static const uint32_t whole_tag[] = {0, 0, 0, 0, 0x7a737464, 0x7a6c6962, 0x6c7a6d61, 0x68756666, 0x666c6163, 0};
  if (whole_hunks(codec)) {
    put_be(out, 16, whole_tag[codec], 4); // zstd, zlib, lzma, huff or flac
  } else if (codec == CHD_WRITE_CDZS) {
    put_be(out, 16, 0x63647a73, 4); // cdzs
  } else if (codec != CHD_WRITE_NONE) {
    put_be(out, 16, 0x63647a6c, 4);                                        // cdzl
    put_be(out, 20, codec == CHD_WRITE_CDLZ ? 0x63646c7a : 0x6364666c, 4); // cdlz or cdfl
  }
  put_be(out, 32, stream.size(), 8);
  put_be(out, 56, hunkbytes, 4);
  put_be(out, 60, FRAME, 4);
  put_be(out, 48, put_metadata(out, meta), 8);
  if (codec == CHD_WRITE_NONE) {
    put_plain_hunks(out, stream, hunkbytes);
    return out;
  }
  // hunks; one that does not pack smaller is stored as it is
  uint64_t first = out.size();
  std::vector<uint32_t> lengths;
  std::vector<uint16_t> crcs;
  std::vector<uint8_t> kinds;
  for (uint32_t h = 0; h < hunks; h++) {
    const uint8_t *src = stream.data() + (size_t)h * hunkbytes;
    uint8_t kind = 0;
    std::vector<uint8_t> hunk = whole_hunks(codec) ? pack_whole(codec, src, hunkbytes) : pack_cd(codec, src, fph, kind);
    if (hunk.size() >= hunkbytes) {
      hunk.assign(src, src + hunkbytes);
      kind = 4;
    }
    kinds.push_back(kind);
    out.insert(out.end(), hunk.begin(), hunk.end());
    lengths.push_back((uint32_t)hunk.size());
    crcs.push_back(crc16(src, hunkbytes));
  }
  // map: codec 0 or 1 (or 4, stored) per hunk; Huffman tree of sixteen
  // 4-bit codes; a stored hunk has no length field
  bit_writer bw;
  for (int i = 0; i < 16; i++) bw.put(4, 4);
  for (uint32_t h = 0; h < hunks; h++) bw.put(kinds[h], 4);
  const int length_bits = 24;
  std::vector<uint8_t> raw((size_t)hunks * 12, 0);
  uint64_t offset = first;
  for (uint32_t h = 0; h < hunks; h++) {
    if (kinds[h] != 4) bw.put(lengths[h], length_bits);
    bw.put(crcs[h], 16);
    raw[h * 12] = kinds[h];
    put_be(raw, h * 12 + 1, lengths[h], 3);
    put_be(raw, h * 12 + 4, offset, 6);
    put_be(raw, h * 12 + 10, crcs[h], 2);
    offset += lengths[h];
  }
  size_t map_at = out.size();
  put_be(out, 40, map_at, 8);
  out.resize(map_at + 16, 0);
  put_be(out, map_at, bw.bytes.size(), 4);
  put_be(out, map_at + 4, first, 6);
  put_be(out, map_at + 10, crc16(raw.data(), raw.size()), 2);
  out[map_at + 12] = length_bits;
  out[map_at + 13] = 0;
  out[map_at + 14] = 0;
  out.insert(out.end(), bw.bytes.begin(), bw.bytes.end());
  return out;
}

std::vector<uint8_t> chd_build_cd_v4(const std::vector<chd_track_spec> &tracks, int fph) {
  std::vector<std::string> meta;
  std::vector<uint8_t> stream = frame_stream(tracks, meta);
  const uint32_t hunkbytes = (uint32_t)(fph * 2448);
  uint32_t hunks = (uint32_t)((stream.size() + hunkbytes - 1) / hunkbytes);
  stream.resize((size_t)hunks * hunkbytes, 0);
  std::vector<uint8_t> out(108 + (size_t)hunks * 16, 0);
  memcpy(out.data(), "MComprHD", 8);
  put_be(out, 8, 108, 4);
  put_be(out, 12, 4, 4);
  put_be(out, 20, 1, 4); // zlib
  put_be(out, 24, hunks, 4);
  put_be(out, 28, stream.size(), 8);
  put_be(out, 44, hunkbytes, 4);
  put_be(out, 36, put_metadata(out, meta), 8);
  for (uint32_t h = 0; h < hunks; h++) {
    const uint8_t *src = stream.data() + (size_t)h * hunkbytes;
    std::vector<uint8_t> z = deflate_raw(src, hunkbytes);
    size_t e = 108 + (size_t)h * 16;
    put_be(out, e, out.size(), 8);
    put_be(out, e + 8, crc32(0, src, hunkbytes), 4);
    out[e + 12] = (uint8_t)(z.size() >> 8);
    out[e + 13] = (uint8_t)z.size();
    out[e + 14] = (uint8_t)(z.size() >> 16);
    out[e + 15] = 1; // compressed
    out.insert(out.end(), z.begin(), z.end());
  }
  return out;
}

// Writes small CD images in the CHD version 5 format: hunks of 8 frames
// packed with one of the CD codecs or whole with a general codec (or
// stored under a plain map), a Huffman-coded hunk map and CHT2 track
// metadata.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct chd_track_spec {
  std::string type;             // "MODE1", "MODE1_RAW" or "AUDIO"
  std::vector<uint8_t> sectors; // 2352 bytes per frame (2048 for "MODE1")
  int pregap = 0;               // PREGAP frames
  bool pregap_stored = false;   // PGTYPE "V...": the pregap is in the sectors
  int postgap = 0;
};

// Codec of the hunks: 'cdzl' (deflate), 'cdlz' (LZMA), 'cdfl' (FLAC,
// for audio; data hunks fall back to 'cdzl'), 'cdzs' (Zstandard sectors
// and subcode); or each whole hunk as one 'zstd' frame, raw deflate
// ('zlib'), raw LZMA ('lzma'), 'huff' (a Huffman code of its bytes) or
// 'flac' (16-bit stereo frames in the byte order that packs smaller, after
// 'L' or 'B'). CHD_WRITE_NONE stores the hunks under a plain map, hunks
// of zeros left out. A hunk that does not pack smaller is stored. The CD
// codecs leave out the sync and P/Q parity of a mode 1 sector where the
// parity holds (the reader rebuilds them).
enum chd_writer_codec {
  CHD_WRITE_CDZL,
  CHD_WRITE_CDLZ,
  CHD_WRITE_CDFL,
  CHD_WRITE_CDZS,
  CHD_WRITE_ZSTD,
  CHD_WRITE_ZLIB,
  CHD_WRITE_LZMA,
  CHD_WRITE_HUFF,
  CHD_WRITE_FLAC,
  CHD_WRITE_NONE
};

// The codecs by the names mkchd takes.
struct chd_writer_codec_name {
  const char *name;
  chd_writer_codec codec;
};
extern const chd_writer_codec_name chd_writer_codecs[10];

// Builds the image in memory; frames per hunk is 8 unless given.
std::vector<uint8_t> chd_build_cd(const std::vector<chd_track_spec> &tracks, int frames_per_hunk = 8,
                                  chd_writer_codec codec = CHD_WRITE_CDZL);

// The same image in the version 4 format: whole hunks deflated, a map of
// 16-byte entries with CRC-32s, and CHT2 metadata.
std::vector<uint8_t> chd_build_cd_v4(const std::vector<chd_track_spec> &tracks, int frames_per_hunk = 4);

// Writes small CD images in the CHD version 5 format: hunks of 8 frames
// packed with one of the CD codecs (or whole with Zstandard), a
// Huffman-coded hunk map and CHT2 track metadata.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct chd_track_spec {
  std::string type;               // "MODE1", "MODE1_RAW" or "AUDIO"
  std::vector<uint8_t> sectors;   // 2352 bytes per frame (2048 for "MODE1")
  int pregap = 0;                 // PREGAP frames
  bool pregap_stored = false;     // PGTYPE "V...": the pregap is in the sectors
  int postgap = 0;
};

// Codec of the hunks: 'cdzl' (deflate), 'cdlz' (LZMA), 'cdfl' (FLAC,
// for audio; data hunks fall back to 'cdzl'), 'cdzs' (Zstandard sectors
// and subcode) or 'zstd' (each whole hunk one Zstandard frame).
enum chd_writer_codec { CHD_WRITE_CDZL, CHD_WRITE_CDLZ, CHD_WRITE_CDFL, CHD_WRITE_CDZS, CHD_WRITE_ZSTD };

// Builds the image in memory; frames per hunk is 8 unless given.
std::vector<uint8_t> chd_build_cd(const std::vector<chd_track_spec> &tracks, int frames_per_hunk = 8,
                                  chd_writer_codec codec = CHD_WRITE_CDZL);

// The same image in the version 4 format: whole hunks deflated, a map of
// 16-byte entries with CRC-32s, and CHT2 metadata.
std::vector<uint8_t> chd_build_cd_v4(const std::vector<chd_track_spec> &tracks, int frames_per_hunk = 4);

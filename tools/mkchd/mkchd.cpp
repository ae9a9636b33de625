// mkchd: builds a CD image in the CHD format from raw track files.
//   mkchd [-c CODEC] out.chd TYPE:file [TYPE:file ...]
// TYPE is MODE1 (2048-byte sectors), MODE1_RAW or AUDIO (2352-byte sectors,
// audio as big-endian samples). CODEC is cdzl (the default), cdlz, cdfl or
// cdzs (the CD codecs), zstd, zlib, lzma, huff or flac (each whole hunk),
// or none (hunks stored under a plain map).
#include "chd_writer.h"
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

int main(int argc, char **argv) {
  chd_writer_codec codec = CHD_WRITE_CDZL;
  int first = 1;
  if (argc > 2 && !strcmp(argv[1], "-c")) {
    bool known = false;
    for (const auto &c : chd_writer_codecs)
      if (!strcmp(argv[2], c.name)) {
        codec = c.codec;
        known = true;
      }
    if (!known) {
      fprintf(stderr, "%s: unknown codec\n", argv[2]);
      return 2;
    }
    first = 3;
  }
  if (argc < first + 2) {
    fprintf(stderr, "usage: %s [-c CODEC] out.chd TYPE:file [TYPE:file ...]\nCODEC:", argv[0]);
    for (const auto &c : chd_writer_codecs) fprintf(stderr, " %s", c.name);
    fprintf(stderr, "\n");
    return 2;
  }
  std::vector<chd_track_spec> tracks;
  for (int i = first + 1; i < argc; i++) {
    std::string arg = argv[i];
    size_t colon = arg.find(':');
    if (colon == std::string::npos) {
      fprintf(stderr, "%s: expected TYPE:file\n", argv[i]);
      return 2;
    }
    chd_track_spec t;
    t.type = arg.substr(0, colon);
    std::ifstream in(arg.substr(colon + 1), std::ios::binary);
    if (!in) {
      fprintf(stderr, "%s: cannot open\n", argv[i]);
      return 1;
    }
    t.sectors.assign(std::istreambuf_iterator<char>(in), {});
    tracks.push_back(t);
  }
  std::vector<uint8_t> image = chd_build_cd(tracks, 8, codec);
  std::ofstream out(argv[first], std::ios::binary);
  out.write((const char *)image.data(), (std::streamsize)image.size());
  return out ? 0 : 1;
}

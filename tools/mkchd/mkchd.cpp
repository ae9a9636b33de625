// mkchd: builds a CD image in the CHD format from raw track files.
//   mkchd out.chd TYPE:file [TYPE:file ...]
// TYPE is MODE1 (2048-byte sectors), MODE1_RAW or AUDIO (2352-byte sectors).
#include "chd_writer.h"
#include <cstdio>
#include <fstream>
#include <iterator>

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s out.chd TYPE:file [TYPE:file ...]\n", argv[0]);
    return 2;
  }
  std::vector<chd_track_spec> tracks;
  for (int i = 2; i < argc; i++) {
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
  std::vector<uint8_t> image = chd_build_cd(tracks);
  std::ofstream out(argv[1], std::ios::binary);
  out.write((const char *)image.data(), (std::streamsize)image.size());
  return out ? 0 : 1;
}

#include "files.h"
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>

namespace support {

std::string make_temp_dir(const char *prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
  if (!mkdtemp(&tmpl[0])) abort();
  return tmpl;
}

static int remove_entry(const char *p, const struct stat *, int, struct FTW *) {
  chmod(p, 0700);
  return remove(p);
}

void remove_tree(const std::string &path) {
  if (path.empty()) return;
  chmod(path.c_str(), 0700);
  nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

bool write_bytes(const std::string &path, const std::vector<unsigned char> &data) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

std::vector<unsigned char> read_bytes(const std::string &path) {
  std::vector<unsigned char> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

} // namespace support

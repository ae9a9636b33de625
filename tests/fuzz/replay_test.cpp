// Every reproducer the fuzzers found runs to its end through the entry
// points: a crash, an overrun or undefined behaviour fails the sanitizer build.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <string>
#include <vector>
#include "fuzz_host.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

TEST(FuzzReplay, EveryReproducerRuns) {
  std::vector<std::string> names;
  if (DIR *d = opendir(FUZZ_CORPUS)) {
    while (struct dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  for (const std::string &n : names) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> data = fuzz_read_file(std::string(FUZZ_CORPUS) + "/" + n);
    ASSERT_FALSE(data.empty()) << n << " is empty";
    EXPECT_EQ(LLVMFuzzerTestOneInput(data.data(), data.size()), 0);
  }
  retro_unload_game();
  fuzz_clean_saves();
}

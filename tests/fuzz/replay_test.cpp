// Every reproducer the fuzzers found runs to its end through the entry
// points: a crash, an overrun, undefined behaviour or a broken invariant
// (VANTREL_ASSERT, live there) fails the sanitizer build.
#include <gtest/gtest.h>
#include <algorithm>
#include <cstdint>
#include <dirent.h>
#include <string>
#include <vector>
#include "fuzz_host.h"
#include "core/shared.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

TEST(FuzzReplay, EveryReproducerRuns) {
  std::vector<std::string> names;
  if (DIR *d = opendir(FUZZ_CORPUS)) {
    while (struct dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
#if defined(VANTREL_CHECKS) && defined(FUZZ_RUNS_MACHINE)
  const u32 checks_before = vantrel_checks_passed;
#endif
  for (const std::string &n : names) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> data = fuzz_read_file(std::string(FUZZ_CORPUS) + "/" + n);
    ASSERT_FALSE(data.empty()) << n << " is empty";
    EXPECT_EQ(LLVMFuzzerTestOneInput(data.data(), data.size()), 0);
  }
  retro_unload_game();
  fuzz_clean_saves();
#if defined(VANTREL_CHECKS) && defined(FUZZ_RUNS_MACHINE)
  // the replay went through the invariant checks, not around them
  EXPECT_GT(vantrel_checks_passed, checks_before);
#endif
}

// Runs the shared single-step vectors through the harness.
#include <gtest/gtest.h>
#include "z80_vectors.h"
#include "z80/z80.h"
#include <algorithm>
#include <cstdio>
#include <filesystem>

TEST(Z80Vectors, EveryVectorOutsideTheDocumentedDifferencesPasses) {
  z80_vector_totals t = z80_run_vector_folder(Z80_VECTOR_DIR, true);
  ASSERT_GT(t.files, 0) << "no vectors in " << Z80_VECTOR_DIR;
  EXPECT_GT(t.passed, 0);
  EXPECT_EQ(t.failed, 0);
}

// The same vectors with the harness's reader declared to read the map and
// nothing else: the run loop then reads data straight from the map and
// runs the CB, DD and FD groups through tables of its own.
TEST(Z80Vectors, EveryVectorPassesAlikeWithTheMapReadStraight) {
  std::vector<std::string> files;
  for (const auto &e : std::filesystem::directory_iterator(Z80_VECTOR_DIR))
    if (e.path().extension() == ".txt") files.push_back(e.path().string());
  ASSERT_FALSE(files.empty()) << "no vectors in " << Z80_VECTOR_DIR;
  std::sort(files.begin(), files.end());
  std::vector<std::string> failures;
  z80_run_vector_file(files[0], &failures); // (installs the harness's reader)
  z80_set_map_data(z80_readmem);
  z80_vector_totals all;
  for (const auto &f : files) {
    z80_vector_totals t = z80_run_vector_file(f, &failures);
    all.passed += t.passed;
    all.failed += t.failed;
  }
  z80_set_map_data(nullptr);
  EXPECT_GT(all.passed, 30000);
  EXPECT_EQ(all.failed, 0);
  for (size_t i = 0; i < failures.size() && i < 10; i++) ADD_FAILURE() << failures[i];
}

TEST(Z80Vectors, EveryDifferenceCarriesItsReason) {
  for (const auto &d : z80_vector_differences()) {
    EXPECT_TRUE(d.name && *d.name);
    EXPECT_TRUE(d.reason && *d.reason);
  }
}

// A vector that expects q (the flags the instruction changed) passes under
// the listed p/q difference and is counted as documented; the same vector
// with q = 0 needs no difference.
TEST(Z80Vectors, ThePQDifferenceIsCounted) {
  const char *with_q =
      "test 80 0000\n"
      "init c8c7 ea62 51 5c 86 b1 e6 a7 a6 7e 3f 70 0 91c6 ae15 5f63 2945 c464 1112 2182 0 0 0 0 1\n"
      "ram c8c7=80\n"
      "final c8c8 ea62 ad 5c 86 b1 e6 ac a6 7e 3f 71 0 91c6 ae15 5f63 2945 c464 1112 2182 0 0 ac 0 1\n"
      "finalram c8c7=80\n"
      "ports \n"
      "cycles 4\n";
  std::string without_q = with_q;
  without_q.replace(without_q.find(" 0 0 ac 0 1"), 11, " 0 0 0 0 1");
  for (int q = 1; q >= 0; q--) {
    std::string path = ::testing::TempDir() + "/pq_vector.txt";
    FILE *f = fopen(path.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs(q ? with_q : without_q.c_str(), f);
    fclose(f);
    std::vector<std::string> failures;
    z80_vector_totals t = z80_run_vector_file(path, &failures);
    EXPECT_EQ(t.passed, 1) << (failures.empty() ? "" : failures[0]);
    EXPECT_EQ(t.documented, q);
    remove(path.c_str());
  }
}

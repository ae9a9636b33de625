// Runs the shared single-step vectors through the harness.
#include <gtest/gtest.h>
#include "z80_vectors.h"

TEST(Z80Vectors, EveryVectorOutsideTheDocumentedDifferencesPasses) {
  z80_vector_totals t = z80_run_vector_folder(Z80_VECTOR_DIR, true);
  ASSERT_GT(t.files, 0) << "no vectors in " << Z80_VECTOR_DIR;
  EXPECT_GT(t.passed, 0);
  EXPECT_EQ(t.failed, 0);
}

TEST(Z80Vectors, EveryDifferenceCarriesItsReason) {
  for (const auto &d : z80_vector_differences()) {
    EXPECT_TRUE(d.name && *d.name);
    EXPECT_TRUE(d.reason && *d.reason);
  }
}

// Every single-step vector outside the harness's documented differences.
#include "vectors.h"
#include <gtest/gtest.h>

TEST(M68kVectors, AllPassOutsideDocumentedDifferences) {
  m68k_vector_totals t = m68k_run_vector_folder(M68K_VECTORS_DIR, true);
  EXPECT_GT(t.files, 100);
  EXPECT_GT(t.passed, 10000);
  EXPECT_EQ(t.failed, 0);
}

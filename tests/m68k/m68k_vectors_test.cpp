// Every single-step vector outside the harness's documented differences.
#include "vectors.h"
#include <gtest/gtest.h>

TEST(M68kVectors, AllPassOutsideDocumentedDifferences) {
  m68k_vector_totals t = m68k_run_vector_folder(M68K_VECTORS_DIR, true);
  EXPECT_GT(t.files, 100);
  EXPECT_GT(t.passed, 10000);
  EXPECT_EQ(t.failed, 0);
}

// A vector's result is its own: the same outcome for every vector whether
// the set runs forwards, backwards or shuffled, and whatever the poison
// that fills the memory the vector does not list.
TEST(M68kVectors, OutcomesDoNotDependOnOrderOrPoison) {
  m68k_vector_totals base = m68k_run_vector_folder(M68K_VECTORS_DIR, false);
  const unsigned seed = m68k_vector_poison_seed();
  struct run {
    const char *name;
    m68k_vector_order order;
    unsigned shuffle, poison;
  };
  const run runs[] = {{"backwards", M68K_ORDER_BACKWARD, 0, seed},
                      {"shuffled", M68K_ORDER_SHUFFLED, 0x68000, seed},
                      {"other poison", M68K_ORDER_FORWARD, 0, 0xC0FFEE}};
  for (const run &r : runs) {
    SCOPED_TRACE(r.name);
    m68k_vector_set_poison_seed(r.poison);
    m68k_vector_totals t = m68k_run_vector_folder(M68K_VECTORS_DIR, true, r.order, r.shuffle);
    EXPECT_EQ(t.passed, base.passed);
    EXPECT_EQ(t.documented, base.documented);
    EXPECT_EQ(t.failed, 0);
    for (int i = 0; i < 6; i++) EXPECT_EQ(t.differences[i], base.differences[i]) << "difference " << i;
    EXPECT_EQ(t.outcomes, base.outcomes);
  }
  m68k_vector_set_poison_seed(seed);
}

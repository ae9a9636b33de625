// vantrel-m68k-vectors [folder] [-v] [--backward | --shuffle SEED] [--poison SEED]:
// runs the 68000 single-step vectors (seeds in hexadecimal).
#include "vectors.h"
#include <cstdlib>
#include <cstring>

// Turns the arguments into one run of the vector folder and its totals into the exit status; a
// later order, seed or folder replaces an earlier one.
int main(int argc, char **argv) {
  std::string folder = VANTREL_DEFAULT_VECTORS;
  bool verbose = false;
  m68k_vector_order order = M68K_ORDER_FORWARD;
  unsigned shuffle = 1;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "-v")) {
      verbose = true;
    } else if (!strcmp(argv[i], "--backward")) {
      order = M68K_ORDER_BACKWARD;
    } else if (!strcmp(argv[i], "--shuffle") && i + 1 < argc) {
      order = M68K_ORDER_SHUFFLED;
      shuffle = (unsigned)strtoul(argv[++i], nullptr, 16);
    } else if (!strcmp(argv[i], "--poison") && i + 1 < argc) {
      // Takes effect at once: the setter runs the setup first, so this seed overrides
      // VANTREL_VECTOR_SEED.
      m68k_vector_set_poison_seed((unsigned)strtoul(argv[++i], nullptr, 16));
    } else {
      folder = argv[i];
    }
  }
  m68k_vector_totals t = m68k_run_vector_folder(folder, verbose, order, shuffle);
  // A folder that can't be opened leaves files at 0, so it exits 1.
  return (t.failed == 0 && t.files > 0) ? 0 : 1;
}

// vantrel-m68k-vectors [folder] [-v]: runs the 68000 single-step vectors.
#include "vectors.h"
#include <cstring>

int main(int argc, char **argv) {
  std::string folder = VANTREL_DEFAULT_VECTORS;
  bool verbose = false;
  for (int i = 1; i < argc; i++) {
    if (!strcmp(argv[i], "-v"))
      verbose = true;
    else
      folder = argv[i];
  }
  m68k_vector_totals t = m68k_run_vector_folder(folder, verbose);
  return (t.failed == 0 && t.files > 0) ? 0 : 1;
}

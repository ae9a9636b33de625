// vantrel-z80-vectors [folder]: checks the Z80 against single-step vectors.
#include <cstdio>
#include "z80_vectors.h"

int main(int argc, char **argv) {
  std::string folder = argc > 1 ? argv[1] : "../shared/vectors/z80";
  z80_vector_totals t = z80_run_vector_folder(folder, true);
  if (t.files == 0) {
    fprintf(stderr, "no vector files in %s\n", folder.c_str());
    return 2;
  }
  return t.failed ? 1 : 0;
}

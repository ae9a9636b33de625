// Runs single-step Z80 vectors on a flat 64 KB memory and port space.
#pragma once
#include <string>
#include <vector>

struct z80_vector_totals {
  int passed = 0;     // matched exactly, or only where a documented difference applies
  int documented = 0; // of those, vectors where a documented difference was used
  int failed = 0;
  int files = 0;
};

// One documented difference between this core and the real chip.
struct z80_vector_difference {
  const char *name;
  const char *reason;
};
const std::vector<z80_vector_difference> &z80_vector_differences();

// Runs every *.txt file of a folder in name order. Prints one line per file
// (with the first mismatches of a failing file) when verbose, and returns the
// totals. Returns files = 0 when the folder cannot be read.
z80_vector_totals z80_run_vector_folder(const std::string &folder, bool verbose);

// Runs one file; appends a description of every failure to failures.
z80_vector_totals z80_run_vector_file(const std::string &path, std::vector<std::string> *failures);

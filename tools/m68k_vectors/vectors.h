// Single-step vector check of the main 68000 on a flat 16 MB memory map.
#pragma once
#include <string>

struct m68k_vector_totals {
  int passed;     // matched exactly, or only in documented differences
  int documented; // of which differed only in documented ways
  int failed;
  int files;
};

// Runs every *.txt file of the folder (sorted), prints one line per file
// and the closing "N passed, N failed" line. verbose prints each failure.
m68k_vector_totals m68k_run_vector_folder(const std::string &folder, bool verbose);

// Checks the vectors written in text (the folder's format) as if they came
// from the instruction file named file ("CHK", "MOVE.l", ...). True when all
// pass; why collects the differences found.
bool m68k_check_vector_text(const std::string &file, const std::string &text, std::string *why);

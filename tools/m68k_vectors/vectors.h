// Single-step vector check of the main 68000 on a flat 16 MB memory map.
#pragma once
#include <string>

enum m68k_vector_order { M68K_ORDER_FORWARD, M68K_ORDER_BACKWARD, M68K_ORDER_SHUFFLED };

struct m68k_vector_totals {
  int passed;     // matched exactly, or only in documented differences
  int documented; // of which differed only in documented ways
  int failed;
  int files;
  int differences[6];          // vectors per documented difference
  unsigned long long outcomes; // every vector's outcome, whatever the order
};

// Runs every vector of the folder's *.txt files (sorted by name, the
// vectors in file order, or all of them backwards or shuffled from the
// seed), prints one line per file and the closing "N passed, N failed"
// line. verbose prints each failure.
m68k_vector_totals m68k_run_vector_folder(const std::string &folder, bool verbose,
                                          m68k_vector_order order = M68K_ORDER_FORWARD, unsigned shuffle_seed = 1);

// Checks the vectors written in text (the folder's format) as if they came
// from the instruction file named file ("CHK", "MOVE.l", ...). True when all
// pass; why collects the differences found.
bool m68k_check_vector_text(const std::string &file, const std::string &text, std::string *why);

// The seed of the poison memory holds outside the vector's words
// (VANTREL_VECTOR_SEED, hexadecimal, changes it).
unsigned m68k_vector_poison_seed();
void m68k_vector_set_poison_seed(unsigned seed);

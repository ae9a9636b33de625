// The vector harness catches a wrong expected value in every area where the
// processor's design differs from the chip: each case takes a real vector,
// checks that it passes, then changes one expected value and checks that the
// harness now refuses it.
#include "vectors.h"
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The block of the vector whose name starts with name ("001 MOVE.w").
std::string vector_block(const std::string &file, const std::string &name) {
  std::ifstream f(std::string(M68K_VECTORS_DIR) + "/" + file + ".txt");
  std::string line, out;
  bool in = false;
  while (std::getline(f, line)) {
    if (line.rfind("test ", 0) == 0) {
      if (in) break;
      in = line.compare(5, name.size(), name) == 0;
    }
    if (in) out += line + "\n";
  }
  return out;
}

std::vector<std::string> split(const std::string &line) {
  std::istringstream is(line);
  std::vector<std::string> t;
  std::string w;
  while (is >> w) t.push_back(w);
  return t;
}

std::string join(const std::vector<std::string> &t) {
  std::string s;
  for (auto &w : t) s += (s.empty() ? "" : " ") + w;
  return s;
}

// Rewrites the line starting with key: edit gets its tokens (key first).
template <class F> std::string edit_line(const std::string &block, const std::string &key, F edit) {
  std::istringstream is(block);
  std::string line, out;
  while (std::getline(is, line)) {
    std::vector<std::string> t = split(line);
    if (!t.empty() && t[0] == key) {
      edit(t);
      line = join(t);
    }
    out += line + "\n";
  }
  return out;
}

std::string hex(unsigned long v) {
  char b[16];
  snprintf(b, sizeof b, "%lx", v);
  return b;
}

// final register n (d0-d7, a0-a6, usp, ssp, sr, pc) XOR x
std::string flip_reg(const std::string &block, int n, unsigned long x) {
  return edit_line(block, "final",
                   [&](std::vector<std::string> &t) { t[1 + n] = hex(strtoul(t[1 + n].c_str(), nullptr, 16) ^ x); });
}

unsigned long final_reg(const std::string &block, int n) {
  unsigned long v = 0;
  edit_line(block, "final", [&](std::vector<std::string> &t) { v = strtoul(t[1 + n].c_str(), nullptr, 16); });
  return v;
}

// the expected memory word at addr XOR x
std::string flip_word(const std::string &block, unsigned long addr, unsigned long x) {
  return edit_line(block, "finalram", [&](std::vector<std::string> &t) {
    for (size_t i = 1; i < t.size(); i++) {
      size_t eq = t[i].find('=');
      if (strtoul(t[i].substr(0, eq).c_str(), nullptr, 16) != addr) continue;
      t[i] = t[i].substr(0, eq + 1) + hex(strtoul(t[i].substr(eq + 1).c_str(), nullptr, 16) ^ x);
    }
  });
}

std::string set_cycles(const std::string &block, int c) {
  return edit_line(block, "cycles", [&](std::vector<std::string> &t) { t[1] = std::to_string(c); });
}

enum { D0 = 0, D3 = 3, D7 = 7, A0 = 8, A1 = 9, A3 = 11, A4 = 12, SSP = 16, SR = 17 };

// The same vector with another opcode (in memory, the prefetch and the
// chip's stacked instruction word): the chip faults on the odd PC-relative
// source before the rest of the instruction matters.
std::string with_opcode(const std::string &block, const std::string &from, const std::string &to) {
  std::string out;
  std::istringstream is(block);
  std::string line;
  while (std::getline(is, line)) {
    std::vector<std::string> t = split(line);
    if (!t.empty() && t[0] != "test") {
      for (auto &w : t) {
        if (w == from) w = to;
        size_t eq = w.find('=');
        if (eq != std::string::npos && w.substr(eq + 1) == from) w = w.substr(0, eq + 1) + to;
      }
      line = join(t);
    }
    out += line + "\n";
  }
  return out;
}

struct corruption {
  const char *area, *file, *vector;
  std::string (*change)(const std::string &);
};

const corruption cases[] = {
    // address errors: registers, flags, frame and memory are compared
    {"address error: A3", "MOVE.w", "001 MOVE.w", [](const std::string &b) { return flip_reg(b, A3, 2); }},
    {"address error: Z flag", "MOVE.w", "001 MOVE.w", [](const std::string &b) { return flip_reg(b, SR, 4); }},
    {"address error: frame access address", "MOVE.w", "001 MOVE.w",
     [](const std::string &b) { return flip_word(b, final_reg(b, SSP) + 4, 0x10); }},
    {"address error: stacked SR", "MOVE.w", "001 MOVE.w",
     [](const std::string &b) { return flip_word(b, final_reg(b, SSP) + 8, 1); }},
    // an odd branch target and an odd PC-relative read are run and compared
    {"odd branch target: D0", "Bcc", "001 Bcc", [](const std::string &b) { return flip_reg(b, D0, 1); }},
    {"odd branch target: SR at the fault", "Bcc", "001 Bcc",
     [](const std::string &b) { return flip_word(b, final_reg(b, SSP) + 8, 0x10); }},
    {"odd PC-relative read: D3", "AND.l", "055 AND.l", [](const std::string &b) { return flip_reg(b, D3, 0x100); }},
    // flags masked only where they are undefined
    {"division without overflow: N", "DIVU", "003 DIVU", [](const std::string &b) { return flip_reg(b, SR, 8); }},
    {"CHK without trap: Z", "CHK", "050 CHK", [](const std::string &b) { return flip_reg(b, SR, 4); }},
    // a byte write into a word the vector lists only after the instruction:
    // the byte written, and the other one, which must still hold the poison
    {"byte write: the byte written", "MOVE.b", "000 MOVE.b",
     [](const std::string &b) { return flip_word(b, 0xc321e2, 1); }},
    {"byte write: the byte left alone", "MOVE.b", "000 MOVE.b",
     [](const std::string &b) { return flip_word(b, 0xc321e2, 0x100); }},
    // costs compared
    {"CHK without trap: cycles", "CHK", "050 CHK", [](const std::string &b) { return set_cycles(b, 16); }},
    {"TRAPV without trap: cycles", "TRAPV", "000 TRAPV", [](const std::string &b) { return set_cycles(b, 34); }},
};

} // namespace

TEST(M68kVectors, CorruptedVectorsAreCaughtInEveryArea) {
  for (const corruption &c : cases) {
    SCOPED_TRACE(c.area);
    std::string block = vector_block(c.file, c.vector);
    ASSERT_FALSE(block.empty());
    std::string why;
    EXPECT_TRUE(m68k_check_vector_text(c.file, block, &why)) << why;
    std::string bad = c.change(block);
    ASSERT_NE(bad, block);
    why.clear();
    EXPECT_FALSE(m68k_check_vector_text(c.file, bad, &why));
    EXPECT_FALSE(why.empty());
  }
}

TEST(M68kVectors, CyclesPrintInDecimal) {
  std::string block = set_cycles(vector_block("TRAPV", "000 TRAPV"), 34);
  std::string why;
  EXPECT_FALSE(m68k_check_vector_text("TRAPV", block, &why));
  EXPECT_NE(why.find("cycles want 34 got 4"), std::string::npos) << why;
}

// An odd PC-relative source: the design completes the instruction, so what
// the completion changes is left out (all of SR for MOVE to SR, the step of
// a MOVE's (An)+ or -(An) destination, checked as that step) and nothing
// else.
TEST(M68kVectors, OddPcRelativeSourcesForgiveOnlyTheCompletion) {
  struct completion {
    const char *what, *file, *vector, *from, *file2, *to;
    int stepped; // the register the completion steps, -1: none
  };
  const completion cases[] = {
      {"MOVE (d16,PC),SR", "MOVEtoCCR", "026 MOVEtoCCR", "44fa", "MOVEtoSR", "46fa", -1},
      {"MOVE.w (d16,PC),-(A1)", "MOVE.w", "087 MOVE.w", "317a", "MOVE.w", "333a", A1},
      {"MOVE.w (d16,PC),(A1)+", "MOVE.w", "087 MOVE.w", "317a", "MOVE.w", "32fa", A1},
      {"MOVE.w (d16,PC),-(A7)", "MOVE.w", "087 MOVE.w", "317a", "MOVE.w", "3f3a", SSP},
      {"MOVE.l (d16,PC),(A0)+", "MOVE.l", "016 MOVE.l", "2d3a", "MOVE.l", "20fa", A0},
      {"MOVE.l (d16,PC),-(A4)", "MOVE.l", "016 MOVE.l", "2d3a", "MOVE.l", "293a", A4},
  };
  for (const completion &c : cases) {
    SCOPED_TRACE(c.what);
    std::string block = with_opcode(vector_block(c.file, c.vector), c.from, c.to);
    ASSERT_NE(block.find(c.to), std::string::npos);
    std::string why;
    EXPECT_TRUE(m68k_check_vector_text(c.file2, block, &why)) << why;
    if (c.stepped >= 0) {
      why.clear();
      EXPECT_FALSE(m68k_check_vector_text(c.file2, flip_reg(block, c.stepped, 4), &why)) << "step not checked";
    }
    why.clear();
    EXPECT_FALSE(m68k_check_vector_text(c.file2, flip_reg(block, D7, 1), &why)) << "D7 not compared";
    why.clear();
    EXPECT_FALSE(m68k_check_vector_text(c.file2, flip_reg(block, SSP, 0x100), &why)) << "SSP not compared";
  }
}

// Only an odd operand address counts as that difference: with an even one
// the chip's fault is a plain mismatch.
TEST(M68kVectors, AnEvenPcRelativeSourceIsNotForgiven) {
  std::string block = vector_block("MOVEtoCCR", "026 MOVEtoCCR");
  std::string why;
  ASSERT_TRUE(m68k_check_vector_text("MOVEtoCCR", block, &why)) << why;
  std::string even = with_opcode(block, "ffcb", "ffcc");
  ASSERT_NE(even, block);
  EXPECT_FALSE(m68k_check_vector_text("MOVEtoCCR", even, &why));
}

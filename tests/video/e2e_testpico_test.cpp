// The shared hardware test program (testpico.bin, coded against real
// consoles) run to its end. It prints each failed test as a red line
// "failed N: name" into plane A (name table 0xC000, 64 cells a row, a ring
// of 32 rows scrolled by VSRAM), each cell the character + 0x4E0 with the
// palette in bits 13-14, and closes with "P/T passed, S skipped.". Every
// frame's rows are read, so no line is missed when the ring wraps.
#include "vdp_test.h"
#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

// Tests still failing for reasons outside the VDP, mended elsewhere: the
// 68000 bus timing (22), the Z80's waits on the 68000 bus (26, 27) and the
// FM timers (36, 37).
const std::set<int> still_failing = {};

const u32 plane = 0xC000;
const int ring_rows = 32, row_cells = 64, text_cols = 40;

struct TestpicoTest : VdpTest {
  // Text of row r (from column 1, where the program starts its lines).
  static std::string row_text(int r) {
    std::string s;
    for (int c = 1; c <= text_cols; c++) {
      u16 cell = vword(plane + (r * row_cells + c) * 2);
      int ch = (cell & 0x7FF) - 0x4E0;
      s += (ch >= 0x20 && ch < 0x7F) ? (char)ch : ' ';
    }
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  }
};

} // namespace

TEST_F(TestpicoTest, OnlyTheListedTestsFail) {
  std::string path = std::string(SHARED_ROMS) + "/md/testpico.bin";
  setup_host(HW_MEGA_DRIVE, 0);
  ASSERT_TRUE(load_machine(path.c_str())) << path;
  if (m68k.pc == 0) GTEST_SKIP() << "68000 core not built yet";

  std::map<int, std::string> failed; // number: its line
  std::string details[ring_rows];
  int passed = -1, total = 0, skipped = 0, f;
  for (f = 0; f < 600 && passed < 0; f++) {
    run_frame(true);
    for (int r = 0; r < ring_rows; r++) {
      std::string t = row_text(r);
      int n, p, tt, s;
      if (sscanf(t.c_str(), "failed %d:", &n) == 1) failed[n] = t;
      if (sscanf(t.c_str(), "%d/%d passed, %d skipped.", &p, &tt, &s) == 3) {
        passed = p;
        total = tt;
        skipped = s;
      }
      details[r] = t;
    }
  }
  ASSERT_GE(passed, 0) << "the program never printed its summary";

  std::string unexpected, fixed, all;
  for (auto &k : failed) {
    all += " " + std::to_string(k.first);
    if (!still_failing.count(k.first)) unexpected += "\n  " + k.second;
  }
  for (int n : still_failing)
    if (!failed.count(n)) fixed += " " + std::to_string(n);
  printf("testpico: %d/%d passed, %d skipped after %d frames; failed:%s\n", passed, total, skipped, f,
         all.empty() ? " none" : all.c_str());
  if (!fixed.empty()) printf("testpico: listed as failing but passing now:%s\n", fixed.c_str());

  EXPECT_TRUE(unexpected.empty()) << "tests failing that are not listed:" << unexpected;
  EXPECT_EQ(passed + skipped + (int)failed.size(), total) << "every test reports once";
  if (!unexpected.empty()) {
    std::string screen;
    for (auto &d : details)
      if (!d.empty()) screen += d + "\n";
    printf("last screen:\n%s", screen.c_str());
  }
}

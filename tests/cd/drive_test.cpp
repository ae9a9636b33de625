// The Mega CD drive as a program talks to it, through the libretro entry
// points: a stand-in boot ROM and its sub-CPU program (programs/drive_*.s)
// on a disc made here from a cue sheet, a data track, two WAV tracks and a
// BINARY track. The sub-CPU sends its commands and reads the answers at the
// drive's reports; the test reads what it wrote down and the sound.
#include "core_host.h"
#include "files.h"
#include "wav_bytes.h"
#include "cart/md_cart.h"
#include "cd/cdd.h"
#include "cd/ga_regs.h"
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string g_dir;

bool environment(unsigned cmd, void *data) {
  if (cmd == RETRO_ENVIRONMENT_GET_LOG_INTERFACE) {
    ((retro_log_callback *)data)->log = core_host::log_line;
    return true;
  }
  return core_host::common_env(cmd, data, g_dir.c_str());
}

// Word and byte at 68000 address a of a RAM kept as host-order words.
unsigned ram_byte(const unsigned char *ram, unsigned a) { return ram[a ^ 1]; }
unsigned ram_word(const unsigned char *ram, unsigned a) { return ram_byte(ram, a) << 8 | ram_byte(ram, a + 1); }
unsigned ram_long(const unsigned char *ram, unsigned a) { return ram_word(ram, a) << 16 | ram_word(ram, a + 2); }
const unsigned char *work() { return (const unsigned char *)retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM); }

// What the programs leave. Main CPU, work RAM: $FF0000 its count when the
// sub-CPU ended that loop, $FF0002 done, from $FF0100 32 words read from
// $A12022. Sub-CPU, PRG-RAM: $1000 drive reports, $1004 subcode interrupts,
// $100C reports before HOCK, $1010/$1012 the stopwatch 8 reports apart,
// $1014/$1018 subcode interrupts 20 reports apart while playing, from $1100
// the answers (ten status bytes each, 16 bytes apart), from $1400 16 words
// read from $FF8012.
enum { ANSWERS = 0x1100 };

std::vector<int> answer(int k) {
  std::vector<int> v;
  for (int i = 0; i < 10; i++) v.push_back((int)ram_byte(ext.cd_hw.prg_ram, ANSWERS + 16 * k + i));
  return v;
}

// Status bytes with their checksum: the complement of the sum, low nibble.
std::vector<int> with_checksum(std::vector<int> v) {
  int sum = 0;
  for (int b : v) sum += b;
  v.push_back(~sum & 0xF);
  return v;
}

// 600 frames (8.000 s) of a square wave of the given amplitude.
std::vector<unsigned char> square_samples(int amplitude) {
  std::vector<unsigned char> s(600 * 2352);
  for (size_t i = 0; i < s.size() / 4; i++) {
    int v = (i / 50) & 1 ? amplitude : -amplitude;
    for (int c = 0; c < 2; c++) {
      s[4 * i + 2 * c] = (unsigned char)v;
      s[4 * i + 2 * c + 1] = (unsigned char)(v >> 8);
    }
  }
  return s;
}

// A data track of 300 sectors (00:02:00-00:06:00), then tracks 2 and 3 as
// WAV files and track 4 as raw samples, 600 frames each: they start at
// 00:06:00, 00:14:00 and 00:22:00, the lead-out at 00:30:00.
std::string make_disc(const std::string &dir) {
  std::vector<unsigned char> iso(300 * 2048);
  memcpy(iso.data(), "SEGADISCSYSTEM  ", 16);
  memset(iso.data() + 0x100, ' ', 0x100);
  memcpy(iso.data() + 0x100, "SEGA MEGA DRIVE ", 16);
  memcpy(iso.data() + 0x180, "GM 00-0000-00", 13);
  iso[0x1F0] = 'U';
  support::write_bytes(dir + "/drive.iso", iso);
  support::write_bytes(dir + "/drive 02.wav", support::wav_bytes(square_samples(4000)));
  support::write_bytes(dir + "/drive 03.wav", support::wav_bytes(square_samples(8000)));
  support::write_bytes(dir + "/drive 04.bin", square_samples(12000));
  std::string cue =
      "FILE \"drive.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
      "FILE \"drive 02.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
      "FILE \"drive 03.wav\" WAVE\n  TRACK 03 AUDIO\n    INDEX 01 00:00:00\n"
      "FILE \"drive 04.bin\" BINARY\n  TRACK 04 AUDIO\n    INDEX 01 00:00:00\n";
  std::string path = dir + "/drive.cue";
  support::write_bytes(path, std::vector<unsigned char>(cue.begin(), cue.end()));
  return path;
}

class CdDrive : public ::testing::Test {
 protected:
  static bool running;
  static void SetUpTestSuite() {
    g_dir = support::make_temp_dir("vantrel-cd-drive-");
    std::vector<unsigned char> bios = support::read_bytes(DRIVE_MAIN_BIN);
    ASSERT_FALSE(bios.empty());
    for (const char *name : {"bios_CD_U.bin", "bios_CD_E.bin", "bios_CD_J.bin"})
      ASSERT_TRUE(support::write_bytes(g_dir + "/" + name, bios));
    std::string disc = make_disc(g_dir);
    core_host::logged.clear();
    running = core_host::start(disc.c_str(), environment, core_host::no_video, core_host::peak_samples);
    ASSERT_TRUE(running) << core_host::logged;
    // the whole program: the loops, then the drive's stages
    for (int f = 0; f < 600 && sub_stage() != 3; f++) retro_run();
  }
  static void TearDownTestSuite() {
    if (running) core_host::stop();
    running = false;
    support::remove_tree(g_dir);
  }
  void SetUp() override { ASSERT_TRUE(running); }
  static unsigned sub_stage() { return ga_b(GA_COMM_STATUS + 0x0F); }
};
bool CdDrive::running;

TEST_F(CdDrive, ProgramsFinish) {
  EXPECT_EQ(ram_word(work(), 0x0002), 1u) << "main CPU";
  EXPECT_EQ(sub_stage(), 3u) << "sub-CPU";
}

// Commands are sent by ten byte writes as well as by five word writes: the
// write of $FF804B (or of the word at $FF804A) sends them. The table of
// contents of a data track and two WAV and one BINARY track of 600 frames
// each: no WAV track counts its header as a frame.
TEST_F(CdDrive, CommandsByBytesOrWordsAndTheTrackTimes) {
  const struct {
    int k;
    const char *what;
    std::vector<int> bytes;
  } answers[] = {
      {1, "status, byte writes: stopped with a disc", {9, 0, 0, 0, 0, 0, 0, 0, 0}},
      {2, "first and last track, byte writes", {9, 4, 0, 1, 0, 4, 0, 0, 0}},
      {3, "track 2 at 00:06:00 (WAV)", {9, 5, 0, 0, 0, 6, 0, 0, 2}},
      {4, "track 3 at 00:14:00 (WAV)", {9, 5, 0, 0, 1, 4, 0, 0, 3}},
      {5, "track 4 at 00:22:00 (BINARY)", {9, 5, 0, 0, 2, 2, 0, 0, 4}},
      {6, "lead-out at 00:30:00", {9, 3, 0, 0, 3, 0, 0, 0, 0}},
  };
  for (const auto &a : answers) EXPECT_EQ(answer(a.k), with_checksum(a.bytes)) << a.what;
  EXPECT_EQ(core_host::logged.find("Cue sheet"), std::string::npos) << core_host::logged;
}

// After a seek the drive answers "seeking" (2), then at its next report
// "paused" (4) at the target, and so do status requests (sent by byte
// writes); a position request agrees. The target, 00:14:00, is track 3's first frame.
TEST_F(CdDrive, StatusFollowsTheSeek) {
  EXPECT_EQ(answer(7), std::vector<int>({2, 0xF, 0, 0, 0, 0, 0, 0, 0, 0xE})) << "the seek's answer";
  EXPECT_EQ(answer(8), with_checksum({4, 0xF, 0, 0, 0, 0, 0, 0, 0})) << "the next report, no command sent";
  for (int k = 9; k <= 18; k++) EXPECT_EQ(answer(k), with_checksum({4, 2, 0, 3, 0, 0, 0, 0, 0})) << "status " << k;
  EXPECT_EQ(answer(19), with_checksum({4, 0, 0, 0, 1, 4, 0, 0, 0})) << "position: 00:14:00";
}

// A play from 00:06:00 answers "not ready" (0xF) while its delay of 10
// steps lasts, then track 2; every frame played raises the subcode
// interrupt (level 6), and the WAV track sounds at its level.
//
// Open point, decided: a subcode interrupt comes with every frame played,
// CD-DA included, with or without a subcode file: the drive hands the
// subcode of each frame it reads to the gate array, which raises level 6
// whatever the frame holds.
TEST_F(CdDrive, PlayStartsAfterItsDelayAndRaisesSubcodeInterrupts) {
  EXPECT_EQ(answer(20), std::vector<int>({1, 0xF, 0, 0, 0, 0, 0, 0, 0, 0xF}));
  for (int k = 21; k <= 29; k++) EXPECT_EQ(answer(k), answer(20)) << "status " << k << " during the delay";
  EXPECT_EQ(answer(30), with_checksum({1, 2, 0, 2, 0, 0, 0, 0, 0})) << "playing track 2";
  const unsigned char *p = ext.cd_hw.prg_ram;
  EXPECT_EQ(ram_long(p, 0x1018) - ram_long(p, 0x1014), 20u) << "one subcode interrupt per frame";
  core_host::audio_peak = 0;
  for (int f = 0; f < 30; f++) retro_run();
  EXPECT_GT(core_host::audio_peak, 3600) << "track 2 plays";
  EXPECT_LT(core_host::audio_peak, 5000) << "track 2, not a louder one";
  EXPECT_EQ(ext.cd_hw.cdd.current_track, 1);
}

// Open point, decided: with the host clock (HOCK) on, the drive reports
// every 1/75 s whether the host answers or not (the drive's serial link
// runs on its own clock); with it off it reports nothing. 8 reports take
// 8/75 s: 3,472 stopwatch ticks of 1,536 sub-CPU units (12.5 MHz / 384).
//
// Open point, decided: a command whose checksum nibble is wrong is not
// carried out; the drive answers with its checksum-error status (6), and
// its state stays as it was (stopped, 9).
TEST_F(CdDrive, ReportsWithHockAndChecksumErrors) {
  const unsigned char *p = ext.cd_hw.prg_ram;
  EXPECT_EQ(ram_long(p, 0x100C), 0u) << "reports before HOCK";
  unsigned ticks = (ram_word(p, 0x1012) - ram_word(p, 0x1010)) & 0xFFF;
  EXPECT_GE(ticks, 3465u);
  EXPECT_LE(ticks, 3480u);
  EXPECT_EQ(answer(0), with_checksum({6, 0, 0, 0, 0, 0, 0, 0, 0})) << "a play with a wrong checksum";
  EXPECT_EQ(answer(1)[0], CD_STOPPED) << "the play was not carried out";
}

// A poll loop whose body writes is never parked: the sub-CPU samples the
// count that the main CPU writes into $A12012 while it polls $A12020, and
// the main CPU samples the stopwatch that the sub-CPU copies into $FF8022
// while it polls $FF8010. Each sample is a few passes on from the last.
TEST_F(CdDrive, PollLoopsThatWriteKeepRunning) {
  const struct {
    const char *what;
    const unsigned char *ram;
    unsigned at, count;
    unsigned least, most; // step from one sample to the next
  } loops[] = {
      {"main CPU's count, as the sub-CPU reads it", ext.cd_hw.prg_ram, 0x1400, 16, 10, 16},
      {"stopwatch copied by the sub-CPU, as the main CPU reads it", work(), 0x0100, 32, 3, 6},
  };
  for (const auto &l : loops)
    for (unsigned i = 1; i < l.count; i++) {
      unsigned step = (ram_word(l.ram, l.at + 2 * i) - ram_word(l.ram, l.at + 2 * i - 2)) & 0xFFFF;
      EXPECT_GE(step, l.least) << l.what << ", sample " << i;
      EXPECT_LE(step, l.most) << l.what << ", sample " << i;
    }
}

} // namespace

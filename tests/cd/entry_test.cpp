// The Mega CD through the libretro entry points, as a host runs it: the
// stand-in boot ROM in the system folder under each region's name, a disc
// image as the content, the backup-RAM files in the save folder, options
// read again while running.
#include "core_host.h"
#include "files.h"
#include "cart/md_cart.h"
#include "core/system.h"
#include "cd/cdd.h"
#include <gtest/gtest.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

std::string g_dir;
std::map<std::string, std::string> g_options;
bool g_options_changed;
int g_audio_peak;

std::string &g_log = core_host::log_text;

bool environment(unsigned cmd, void *data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE: ((retro_log_callback *)data)->log = core_host::log_to_text; return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: return core_host::answer_option(g_options, (retro_variable *)data);
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *(bool *)data = g_options_changed;
      g_options_changed = false;
      return true;
    default: return core_host::common_env(cmd, data, g_dir.c_str());
  }
}

size_t audio(const int16_t *data, size_t frames) {
  for (size_t i = 0; i < frames * 2; i++) {
    int v = data[i] < 0 ? -data[i] : data[i];
    if (v > g_audio_peak) g_audio_peak = v;
  }
  return frames;
}

// Byte at 68000 address a of a RAM kept as host-order words.
unsigned char ram_byte(const unsigned char *ram, unsigned a) { return ram[a ^ 1]; }
unsigned ram_word(const unsigned char *ram, unsigned a) { return ram_byte(ram, a) << 8 | ram_byte(ram, a + 1); }
// Work RAM at $FF0000, as the host sees it.
unsigned char work_byte(unsigned a) {
  return ram_byte((const unsigned char *)retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM), a & 0xFFFF);
}
unsigned work_word(unsigned a) {
  return ram_word((const unsigned char *)retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM), a & 0xFFFF);
}

// What the programs leave, at their 68000 addresses.
// Main CPU, work RAM: $FF0000 RAM cartridge ID, $FF0001 its first data byte
// after the count; longs of poll turns at $FF0004 ($A1202F), $FF0024
// ($A12021), $FF0028 ($A1200F), $FF002C ($A12003); $FF0008 nine words read
// from $A12008, $FF001A/$FF001B the byte $A12004 before and after them;
// $FF0020 done; $FF0022 count of stopwatch records, from $FF0040 pairs of
// words (main side, sub side); $FF0030 the first 8 bytes of Word-RAM.
// Sub-CPU, PRG-RAM: $1000 block header, $1004 PT, $1006 backup RAM byte,
// $1008 the drive's ten status bytes, $1012 STAT0, $1013 STAT3, $1014 WA;
// words of poll turns at $1020 ($FF800E), $1022 ($FF8010), $1024 ($FF8003);
// the sector at $8000.

// Byte k of data sector s of the test disc.
unsigned char sector_byte(unsigned s, unsigned k) { return (unsigned char)(s * 37 + k * 3 + (k >> 8)); }

std::vector<unsigned char> disc_image() {
  std::vector<unsigned char> img(40 * 2048);
  for (unsigned s = 1; s < 40; s++)
    for (unsigned k = 0; k < 2048; k++) img[s * 2048 + k] = sector_byte(s, k);
  memcpy(img.data(), "SEGADISCSYSTEM  ", 16);
  memset(img.data() + 0x100, ' ', 0x100);
  memcpy(img.data() + 0x100, "SEGA MEGA DRIVE ", 16);
  memcpy(img.data() + 0x180, "GM 00-0000-00", 13);
  memcpy(img.data() + 0x1F0, "U", 1);
  return img;
}

class CdEntry : public ::testing::Test {
 protected:
  std::string disc;
  void SetUp() override {
    g_dir = support::make_temp_dir("vantrel-cd-entry-");
    g_options.clear();
    g_options_changed = false;
    std::vector<unsigned char> bios = support::read_bytes(ENTRY_MAIN_BIN);
    ASSERT_FALSE(bios.empty());
    // each region's file is marked in its last, unused byte
    const char *names[3] = {"bios_CD_U.bin", "bios_CD_E.bin", "bios_CD_J.bin"};
    for (int i = 0; i < 3; i++) {
      bios.back() = (unsigned char)"UEJ"[i];
      ASSERT_TRUE(support::write_bytes(g_dir + "/" + names[i], bios));
    }
    disc = g_dir + "/Test Disc.iso";
    ASSERT_TRUE(support::write_bytes(disc, disc_image()));
  }
  void TearDown() override {
    stop();
    support::remove_tree(g_dir);
  }
  bool running = false;
  void start(const std::string &path) {
    g_log.clear();
    running = core_host::start(path.c_str(), environment, core_host::no_video, audio);
    if (!running) retro_deinit();
    ASSERT_TRUE(running) << g_log;
  }
  // Unloads the content: the backup-RAM files are written now.
  void stop() {
    if (running) core_host::stop();
    running = false;
  }
  static void run(int frames) {
    for (int i = 0; i < frames; i++) retro_run();
  }
  std::vector<unsigned char> save_file(const char *name) { return support::read_bytes(g_dir + "/" + name); }
};

// A backup-RAM image holds the format's footer: the "SEGA_CD_ROM" and
// "RAM_CARTRIDGE___" lines and the free-block count four times.
void expect_formatted(const std::vector<unsigned char> &img, unsigned size) {
  ASSERT_EQ(img.size(), size);
  const unsigned char *f = img.data() + size - 64;
  EXPECT_EQ(0, memcmp(f + 32, "SEGA_CD_ROM\0\1\0\0\0RAM_CARTRIDGE___", 32));
  unsigned free_blocks = size / 64 - 3;
  for (int i = 0; i < 4; i++) EXPECT_EQ(f[16 + 2 * i] << 8 | f[17 + 2 * i], free_blocks) << i;
}

TEST_F(CdEntry, BackupRamAndRamCartridgeFormattedAtLoadAndWrittenAtUnload) {
  for (int session = 1; session <= 2; session++) {
    ASSERT_NO_FATAL_FAILURE(start(disc));
    run(40);
    EXPECT_EQ(work_byte(0xFF0000), 6) << "RAM cartridge ID";
    EXPECT_EQ(work_byte(0xFF0001), session) << "RAM cartridge byte, counted up";
    EXPECT_EQ(ram_byte(ext.cd_hw.prg_ram, 0x1006), session) << "backup RAM byte, counted up";
    stop();
    std::vector<unsigned char> internal = save_file("scd_U.brm"), cart = save_file("cart.brm");
    expect_formatted(internal, 0x2000);
    expect_formatted(cart, 0x80000);
    if (HasFailure()) return;
    EXPECT_EQ(internal[0], session);
    EXPECT_EQ(cart[0], session);
    EXPECT_TRUE(save_file("scd_E.brm").empty());
    EXPECT_TRUE(save_file("scd_J.brm").empty());
  }
}

// The files removed between two loads in one run of the library: the
// second load formats both images afresh and the game's same change must
// still create both files.
TEST_F(CdEntry, SecondLoadWritesFreshImagesAgain) {
  for (int session = 1; session <= 2; session++) {
    ASSERT_NO_FATAL_FAILURE(start(disc));
    run(40);
    stop();
    std::vector<unsigned char> internal = save_file("scd_U.brm"), cart = save_file("cart.brm");
    expect_formatted(internal, 0x2000);
    expect_formatted(cart, 0x80000);
    if (HasFailure()) return;
    EXPECT_EQ(internal[0], 1) << session;
    EXPECT_EQ(cart[0], 1) << session;
    remove((g_dir + "/scd_U.brm").c_str());
    remove((g_dir + "/cart.brm").c_str());
  }
}

TEST_F(CdEntry, PerGameBackupRamUsesTheDiscName) {
  g_options["vantrel_bram"] = "per game";
  ASSERT_NO_FATAL_FAILURE(start(disc));
  run(40);
  stop();
  std::vector<unsigned char> internal = save_file("Test Disc.brm");
  expect_formatted(internal, 0x2000);
  if (!HasFailure()) {
    EXPECT_EQ(internal[0], 1);
  }
  EXPECT_TRUE(save_file("scd_U.brm").empty());
}

// The sub-CPU reads the sector at 00:02:16 (block 16) through the drive's
// and the data controller's registers and moves it by DMA; the main CPU
// reads its first 16 bytes through $A12008.
TEST_F(CdEntry, SubCpuReadsADataSectorThroughTheRegisters) {
  ASSERT_NO_FATAL_FAILURE(start(disc));
  run(40);
  const unsigned char *prg = ext.cd_hw.prg_ram;
  ASSERT_EQ(work_word(0xFF0020), 1u) << "the main CPU did not finish";
  // the drive's answer to the read command: playing, busy, checksum 0x0F
  const unsigned char answer[10] = {1, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0x0F};
  for (int i = 0; i < 10; i++) EXPECT_EQ(ram_byte(prg, 0x1008 + i), answer[i]) << "status byte " << i;
  // block header: 00:02:16, mode 1, and a good block
  const unsigned char header[4] = {0x00, 0x02, 0x16, 0x01};
  for (int i = 0; i < 4; i++) EXPECT_EQ(ram_byte(prg, 0x1000 + i), header[i]) << "header byte " << i;
  EXPECT_EQ(ram_byte(prg, 0x1012), 0x80) << "STAT0";
  EXPECT_EQ(ram_byte(prg, 0x1013), 0x00) << "STAT3 in the decoder interrupt";
  // block pointer and write address set to $1000 and $2000 beforehand
  EXPECT_EQ(ram_word(prg, 0x1004), 0x1000u + 2352) << "block pointer after the first block";
  EXPECT_EQ(ram_word(prg, 0x1014), 0x2000u + 2352) << "write address after the first block";
  int bad_prg = 0, bad_word = 0;
  for (unsigned k = 0; k < 2048; k++) {
    bad_prg += ram_byte(prg, 0x8000 + k) != sector_byte(16, k);
    bad_word += ram_byte(ext.cd_hw.word_ram_2m, k) != sector_byte(16, k);
  }
  EXPECT_EQ(bad_prg, 0) << "sector bytes wrong in PRG-RAM";
  EXPECT_EQ(bad_word, 0) << "sector bytes wrong in Word-RAM";
  // handed back, the main CPU reads them at $200000
  for (unsigned k = 0; k < 8; k++) EXPECT_EQ(work_byte(0xFF0030 + k), sector_byte(16, k)) << "Word-RAM byte " << k;
  EXPECT_EQ(ram_byte(prg, 0x7FFF), 0) << "byte before the DMA area";
  EXPECT_EQ(ram_byte(prg, 0x8800), 0) << "byte after the DMA area";
  // host data port: DSR set before, EDT after, eight words, then no data
  EXPECT_EQ(work_byte(0xFF001A), 0x42);
  EXPECT_EQ(work_byte(0xFF001B), 0x82);
  for (unsigned i = 0; i < 8; i++)
    EXPECT_EQ(work_word(0xFF0008 + 2 * i), (unsigned)(sector_byte(16, 2 * i) << 8 | sector_byte(16, 2 * i + 1))) << i;
  EXPECT_EQ(work_word(0xFF0018), 0xFFFFu);
}

// A state saved on any frame of the read and loaded again gives the same
// memories at the end as the straight run.
TEST_F(CdEntry, StateSavedDuringTheReadResumesIt) {
  ASSERT_NO_FATAL_FAILURE(start(disc));
  const int total = 40;
  std::vector<std::vector<unsigned char>> states;
  int done_frame = 0;
  for (int f = 1; f <= total; f++) {
    retro_run();
    if (!done_frame && work_word(0xFF0020)) done_frame = f;
    if (f <= 16) {
      states.emplace_back(retro_serialize_size());
      ASSERT_TRUE(retro_serialize(states.back().data(), states.back().size())) << f;
    }
  }
  auto snapshot = [] {
    std::vector<unsigned char> m(ext.cd_hw.prg_ram, ext.cd_hw.prg_ram + sizeof(ext.cd_hw.prg_ram));
    m.insert(m.end(), ext.cd_hw.word_ram_2m, ext.cd_hw.word_ram_2m + sizeof(ext.cd_hw.word_ram_2m));
    const unsigned char *work = (const unsigned char *)retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM);
    m.insert(m.end(), work, work + 0x10000);
    return m;
  };
  std::vector<unsigned char> straight = snapshot();
  ASSERT_EQ(work_word(0xFF0020), 1u);
  ASSERT_EQ(work_word(0xFF0022), 16u) << "all stopwatch records";
  // the states span the seek, the block and the transfers
  EXPECT_GT(done_frame, 8);
  EXPECT_LE(done_frame, 16);
  for (size_t i = 0; i < states.size(); i++) {
    ASSERT_TRUE(retro_unserialize(states[i].data(), states[i].size())) << i;
    run(total - (int)(i + 1));
    EXPECT_TRUE(snapshot() == straight) << "state of frame " << i + 1;
  }
}

// A loop on a shared register byte sleeps at its third read and wakes
// when the other CPU writes that register: four turns, not thousands.
TEST_F(CdEntry, BytePollsSleepUntilTheOtherCpuWrites) {
  ASSERT_NO_FATAL_FAILURE(start(disc));
  run(40);
  const struct {
    const char *reg;
    unsigned turns;
  } polls[] = {
      {"$A1202F (main CPU)", (unsigned)(work_word(0xFF0004) << 16 | work_word(0xFF0006))},
      {"$A12021 (main CPU)", (unsigned)(work_word(0xFF0024) << 16 | work_word(0xFF0026))},
      {"$A1200F (main CPU)", (unsigned)(work_word(0xFF0028) << 16 | work_word(0xFF002A))},
      {"$A12003 (main CPU)", (unsigned)(work_word(0xFF002C) << 16 | work_word(0xFF002E))},
      {"$FF800E (sub-CPU)", ram_word(ext.cd_hw.prg_ram, 0x1020)},
      {"$FF8010 (sub-CPU)", ram_word(ext.cd_hw.prg_ram, 0x1022)},
      {"$FF8003 (sub-CPU)", ram_word(ext.cd_hw.prg_ram, 0x1024)},
  };
  for (const auto &p : polls) EXPECT_EQ(p.turns, 4u) << p.reg;
}

// The stopwatch counts sub-CPU time in 1536-unit ticks, 12 bits, the same
// from both sides and without a jump at the frame's end.
TEST_F(CdEntry, StopwatchCountsOnAcrossFrames) {
  ASSERT_NO_FATAL_FAILURE(start(disc));
  run(60);
  ASSERT_EQ(work_word(0xFF0022), 16u) << "records";
  unsigned per_frame = 262u * 3184u; // sub-CPU units of an NTSC frame
  for (unsigned i = 1; i < 16; i++) {
    unsigned prev = work_word(0xFF0040 + 4 * (i - 1)), now = work_word(0xFF0040 + 4 * i);
    unsigned sub = work_word(0xFF0042 + 4 * i);
    EXPECT_LT(now, 0x1000u);
    unsigned step = (now - prev) & 0xFFF;
    EXPECT_TRUE(step == per_frame / 1536 || step == per_frame / 1536 + 1) << i << ": " << step;
    // the sub-CPU read it shortly after the previous main-side read
    unsigned lag = (sub - prev) & 0xFFF;
    EXPECT_LE(lag, 2u) << i;
  }
}

// A region change restarts the machine with the new region's boot ROM; the
// backup RAM and the RAM cartridge are kept: the old region's file gets
// what the game wrote, the new region's image is loaded from its file.
TEST_F(CdEntry, RegionChangeKeepsTheBackupRam) {
  ASSERT_NO_FATAL_FAILURE(start(disc));
  run(40);
  EXPECT_EQ(ext.cd_hw.cd_bios[0x1FFFE], 'U');
  g_options["vantrel_region_detect"] = "pal";
  g_options_changed = true;
  run(60);
  EXPECT_EQ(retro_get_region(), (unsigned)RETRO_REGION_PAL);
  EXPECT_EQ(ext.cd_hw.cd_bios[0x1FFFE], 'E') << "the European boot ROM runs";
  EXPECT_EQ(work_word(0xFF0020), 1u) << "the program ran again";
  EXPECT_EQ(work_byte(0xFF0001), 2) << "RAM cartridge kept across the restart";
  stop();
  std::vector<unsigned char> us = save_file("scd_U.brm"), eu = save_file("scd_E.brm"), cart = save_file("cart.brm");
  expect_formatted(us, 0x2000);
  expect_formatted(eu, 0x2000);
  expect_formatted(cart, 0x80000);
  if (HasFailure()) return;
  EXPECT_EQ(us[0], 1) << "the American console's save before the change";
  EXPECT_EQ(eu[0], 1) << "the European console's own backup RAM";
  EXPECT_EQ(cart[0], 2);
}

// Without the new region's boot ROM file the restart keeps the loaded one
// and says which file it missed.
TEST_F(CdEntry, RegionChangeWithoutThatRegionsBootRomKeepsTheLoadedOne) {
  remove((g_dir + "/bios_CD_E.bin").c_str());
  ASSERT_NO_FATAL_FAILURE(start(disc));
  run(40);
  g_log.clear();
  g_options["vantrel_region_detect"] = "pal";
  g_options_changed = true;
  run(40);
  EXPECT_NE(g_log.find("Unable to open CD BIOS"), std::string::npos) << g_log;
  EXPECT_EQ(ext.cd_hw.cd_bios[0x1FFFE], 'U');
  EXPECT_EQ(work_word(0xFF0020), 1u) << "the program ran again";
  EXPECT_EQ(ram_byte(ext.cd_hw.prg_ram, 0x1006), 1) << "the European backup RAM, counted up";
}

// The boot-ROM option changed on a running Mega CD restarts it too; the
// program runs again on the kept images and counts both bytes on.
TEST_F(CdEntry, BootRomOptionChangeKeepsTheBackupRam) {
  ASSERT_NO_FATAL_FAILURE(start(disc));
  run(40);
  ASSERT_EQ(ram_byte(ext.cd_hw.prg_ram, 0x1006), 1);
  g_options["vantrel_bios"] = "enabled";
  g_options_changed = true;
  run(40);
  EXPECT_EQ(ram_byte(ext.cd_hw.prg_ram, 0x1006), 2) << "backup RAM byte";
  EXPECT_EQ(work_byte(0xFF0001), 2) << "RAM cartridge byte";
  stop();
  std::vector<unsigned char> internal = save_file("scd_U.brm"), cart = save_file("cart.brm");
  expect_formatted(internal, 0x2000);
  expect_formatted(cart, 0x80000);
  if (HasFailure()) return;
  EXPECT_EQ(internal[0], 2);
  EXPECT_EQ(cart[0], 2);
}

// A 44.1 kHz 16-bit stereo WAV file of a square wave.
std::vector<unsigned char> square_wav(unsigned frames, int amplitude) {
  unsigned bytes = frames * 4;
  std::vector<unsigned char> w(44 + bytes);
  auto put32 = [&](unsigned at, unsigned v) {
    for (int i = 0; i < 4; i++) w[at + i] = (unsigned char)(v >> (8 * i));
  };
  memcpy(&w[0], "RIFF", 4);
  put32(4, 36 + bytes);
  const unsigned char fmt[28] = {'W', 'A', 'V',  'E',  'f', 'm', 't',  ' ',  16, 0, 0, 0, 1,  0,
                                 2,   0,   0x44, 0xAC, 0,   0,   0x10, 0xB1, 2,  0, 4, 0, 16, 0};
  memcpy(&w[8], fmt, 28);
  memcpy(&w[36], "data", 4);
  put32(40, bytes);
  for (unsigned i = 0; i < frames; i++) {
    int v = (i / 50) & 1 ? amplitude : -amplitude;
    for (int c = 0; c < 2; c++) {
      w[44 + 4 * i + 2 * c] = (unsigned char)v;
      w[45 + 4 * i + 2 * c] = (unsigned char)(v >> 8);
    }
  }
  return w;
}

// The cartridge boots with the CD hardware from $400000; its sub-CPU sees
// one audio track and plays it.
TEST_F(CdEntry, CartridgeWithAudioTracksPlaysThem) {
  std::vector<unsigned char> cart = support::read_bytes(AUDIO_CART_BIN);
  ASSERT_FALSE(cart.empty());
  std::string path = g_dir + "/Audio Cart.bin";
  ASSERT_TRUE(support::write_bytes(path, cart));
  ASSERT_TRUE(support::write_bytes(g_dir + "/Audio Cart 01.wav", square_wav(44100, 12000)));
  ASSERT_NO_FATAL_FAILURE(start(path));
  run(5);
  g_audio_peak = 0;
  run(1);
  EXPECT_LT(g_audio_peak, 100) << "silence before the track starts";
  EXPECT_EQ(work_word(0xFF0000), 0x00FFu) << "boot ROM at $400000";
  EXPECT_EQ(work_word(0xFF0002), 0xFE00u);
  EXPECT_EQ(work_word(0xFF0004), 0x0001u) << "first track";
  EXPECT_EQ(work_word(0xFF0006), 0x0001u) << "last track";
  run(15);
  g_audio_peak = 0;
  run(30);
  EXPECT_GT(g_audio_peak, 8000) << "the track plays";
  EXPECT_EQ(ext.cd_hw.cdd.current_track, 0);
  // one second of track: it has ended well before two seconds
  run(75);
  g_audio_peak = 0;
  run(10);
  EXPECT_LT(g_audio_peak, 100) << "silence after the track";
  EXPECT_EQ(ext.cd_hw.cdd.drive_status, CD_END_OF_DISC);
}

// Without a boot ROM the same cartridge stays a plain Mega Drive
// cartridge: the tracks are closed and nothing answers at $A12000.
TEST_F(CdEntry, CartridgeWithAudioTracksWithoutBootRomIsAPlainCartridge) {
  for (const char *name : {"bios_CD_U.bin", "bios_CD_E.bin", "bios_CD_J.bin"}) remove((g_dir + "/" + name).c_str());
  // as in a library just started: a boot ROM loaded by an earlier test
  // stays in use for the same region
  system_bios = 0;
  std::string path = g_dir + "/Audio Cart.bin";
  ASSERT_TRUE(support::write_bytes(path, support::read_bytes(AUDIO_CART_BIN)));
  ASSERT_TRUE(support::write_bytes(g_dir + "/Audio Cart 01.wav", square_wav(44100, 12000)));
  ASSERT_NO_FATAL_FAILURE(start(path));
  run(30);
  EXPECT_EQ(ext.cd_hw.cdd.disc_loaded, 0);
  EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM), 0x10000u);
  EXPECT_EQ(work_word(0xFF0004), 0u) << "no sub-CPU answered";
}

} // namespace

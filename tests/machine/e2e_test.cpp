// End-to-end runs of assembled programs and the shared samples on a Mega
// Drive built by the real set-up path (ROM loader, machine set-up, frame
// loop). Results are read back through the host's memory areas.
#include "machine_fixture.h"
#include "core_host.h"
#include "fnv.h"
#include "core/state.h"
#include "core/speed.h"
#include "host/host_services.h"
#include <libretro.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

RETRO_API void *retro_get_memory_data(unsigned id);
RETRO_API size_t retro_get_memory_size(unsigned id);
extern u8 is_running;

namespace {

unsigned int null_vdp_r(void) { return 0; }
void null_vdp_w(unsigned int) {}
unsigned int null_fm_r(unsigned int, unsigned int) { return 0; }
void null_fm_w(unsigned int, unsigned int, unsigned int) {}
void null_fm_reset(unsigned int) {}

// Chips not built yet answer through inert stand-ins.
void cover_missing_chips(void) {
  if (!lines_per_frame) {
    lines_per_frame = vdp_pal ? 313 : 262;
    frame_view_changed();
  }
  if (!vdp_68k_data_r) vdp_68k_data_r = null_vdp_r;
  if (!vdp_68k_data_w) vdp_68k_data_w = null_vdp_w;
  if (!fm_read) fm_read = null_fm_r;
  if (!fm_write) fm_write = null_fm_w;
  if (!fm_reset) fm_reset = null_fm_reset;
}

bool cpu68k_built(void) {
  // the reset fetched the start address from the vector table
  u8 *b = m68k.bank_map[0].mem_base;
  u32 start = (u32) * (u16 *)(b + 4) << 16 | *(u16 *)(b + 6);
  return start != 0 && m68k.pc == start;
}

bool z80_built(void) { return Z80.irq_ack == z80_irq_callback; }

bool cpu_ok;   // the last run's 68000 left reset at its start address
bool sound_ok; // the sound chips' entry points were installed

struct run_options {
  u8 forced_region = 1; // 1 US, 2 EU, 3 JP
  u8 bios = 0;
  u8 force_dtack = 0;
  bool skip_tmss = false;
  int frames = 10;
  u8 fm_cycle_exact = 0;
  bool take_audio = false;
  const std::vector<u8> *save = nullptr;
  const std::vector<u8> *boot = nullptr; // boot ROM image, file order
};

// Loads the program as the host does and runs it. Returns false when the
// file did not load.
bool run(const char *path, const run_options &o) {
  memset(&config, 0, sizeof(config));
  config.forced_region = o.forced_region;
  config.bios_flags = o.bios;
  config.force_dtack = o.force_dtack;
  config.fm_cycle_exact = o.fm_cycle_exact;
  config.address_errors = 1;
  config.psg_preamp = 150;
  config.fm_preamp = 100;
  memset(&input, 0, sizeof(input));
  input.port_kind[0] = input.port_kind[1] = PORT_GAMEPAD;
  is_running = 0;
  system_bios &= ~BIOS_MD_TMSS;
  if (o.boot) {
    // as the host loads it: host-order words
    memset(boot_rom, 0xFF, sizeof(boot_rom));
    for (size_t i = 0; i + 1 < o.boot->size() && i + 1 < sizeof(boot_rom); i += 2) {
      boot_rom[i] = (*o.boot)[i + 1];
      boot_rom[i + 1] = (*o.boot)[i];
    }
    system_bios |= BIOS_MD_TMSS;
  }
  if (!load_rom(path)) return false;
  if (o.take_audio && audio_init(44100, 0.0) < 0) return false;
  if (o.skip_tmss) rom_put16(0x200, 1);
  system_init();
  sound_ok = fm_reset && fm_write && fm_read;
  cover_missing_chips();
  system_reset();
  cpu_ok = cpu68k_built();
  if (o.save) {
    // the host loads the save file before the first frame
    EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SAVE_RAM), 0x10000u);
    memcpy(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), o.save->data(), o.save->size());
  }
  is_running = 1;
  for (int f = 0; f < o.frames; f++) {
    system_frame_gen(0);
    // the host takes each frame's samples, which keeps the FM chip running
    static s16 samples[2 * 2048];
    if (o.take_audio) audio_update(samples);
  }
  return true;
}

u8 result(u32 n) { return ((u8 *)retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM))[n ^ 1]; }

bool done(void) { return result(0xFC) == 'D' && result(0xFD) == 'O' && result(0xFE) == 'N' && result(0xFF) == 'E'; }

class Machine : public ::testing::Test {
 protected:
  void SetUp() override {
    machine_clear();
    fm_read = nullptr;
    fm_write = nullptr;
    fm_reset = nullptr;
    vdp_68k_data_r = nullptr;
    vdp_68k_data_w = nullptr;
  }
};

TEST_F(Machine, ProgramChecksTheBusesAndTheIoChip) {
  ASSERT_TRUE(run(MACHINE_68K_BIN, run_options()));
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  ASSERT_TRUE(done());
  EXPECT_EQ(result(0), 0xA0); // overseas, 60 Hz, no expansion unit, no TMSS
  EXPECT_EQ(result(1), 1);
  EXPECT_EQ(result(2) & 1, 0);  // bus granted
  EXPECT_EQ(result(3), 0x3C);   // Z80 RAM written and read back by the 68000
  EXPECT_EQ(result(12) & 1, 1); // running again: not granted
  EXPECT_EQ(result(8), 0x40);
  EXPECT_EQ(result(9), 0x40); // TH from the output latch, bit 7 clear
  EXPECT_EQ(result(10), 0x42);
  EXPECT_EQ(result(11), 0x99);
  EXPECT_EQ(m68k.halt_bits & HALT_LINE, 0u);
  if (!z80_built()) GTEST_SKIP() << "Z80 core not built yet";
  EXPECT_EQ(result(4), 'S');
  EXPECT_EQ(result(5), 'E');
  EXPECT_EQ(result(6), 0xFF);
  EXPECT_EQ(result(7), 0xA5);
}

// The bus timing a console shows, measured by the program against the V
// counter from the start of line 0, with both FM engines.
TEST_F(Machine, BusTimingAsTheConsoleShowsIt) {
  for (u8 exact : {0, 1}) {
    SCOPED_TRACE(exact ? "clocked FM engine" : "table FM engine");
    machine_clear();
    run_options o;
    o.fm_cycle_exact = exact;
    o.take_audio = true;
    o.frames = 30;
    ASSERT_TRUE(run(TIMING_68K_BIN, o));

    ASSERT_EQ(result(0x20) << 8 | result(0x21), 0x600D) << "the program got through";

    // 107,360 nominal cycles from the cartridge lose 2 in every 128 to the
    // memory refresh: line 223 on a console (219 at nominal speed); from
    // work RAM the loop runs at nominal speed
    EXPECT_EQ(result(0), 223);
    EXPECT_EQ(result(1), 219);

    // timer B counts its 16-sample units from a free-running prescaler: its
    // shortest period flags at the prescaler's next wrap after the load, at
    // most 17 samples (5 lines) on; restarted 1,900 cycles (13 samples)
    // after a flag it flags at the next wrap, 16 samples (4-5 lines) after
    // that flag, and 2,600 cycles (18 samples) after, 32 samples (9-10
    // lines) after it
    EXPECT_LE(result(2), 5);
    EXPECT_EQ(result(3) & 3, 0) << "stopped, flag cleared";
    EXPECT_GE(result(4) - result(2), 4);
    EXPECT_LE(result(4) - result(2), 5);
    EXPECT_GE(result(5) - result(4), 9);
    EXPECT_LE(result(5) - result(4), 10);
    // timer A loaded at a timer B flag counts from the next sample: with 15
    // samples both flag together at timer B's next wrap
    EXPECT_EQ(result(6), 3);

    // the Z80's loop, 768 passes of two reads: on its own RAM 128 lines; on
    // a console 13% longer on the HV counter (17 lines) and 16-17% on the
    // cartridge (21-22 lines), each read waiting for the 68000's bus
    const int z80_ram = result(9), z80_vdp = result(11), z80_rom = result(13);
    EXPECT_EQ(z80_ram, 128);
    EXPECT_GE(z80_vdp - z80_ram, 16);
    EXPECT_LE(z80_vdp - z80_ram, 18);
    EXPECT_GE(z80_rom - z80_ram, 20);
    EXPECT_LE(z80_rom - z80_ram, 23);
    // and the 68000 is off its bus for each of the 1,536 reads: its own
    // loop ends as much later (a line either way for the phases)
    const int m68k_ram = result(8), m68k_vdp = result(10), m68k_rom = result(12);
    const int lost_vdp = 1536 * ZBUS_WAIT_VDP / MCLK_PER_LINE, lost_rom = 1536 * ZBUS_WAIT_MEM / MCLK_PER_LINE;
    EXPECT_GE(m68k_vdp - m68k_ram, lost_vdp);
    EXPECT_LE(m68k_vdp - m68k_ram, lost_vdp + 1);
    EXPECT_GE(m68k_rom - m68k_ram, lost_rom);
    EXPECT_LE(m68k_rom - m68k_ram, lost_rom + 1);
  }
}

TEST_F(Machine, VersionRegisterPerRegion) {
  struct {
    u8 region, bios, version;
  } rows[] = {{1, 0, 0xA0}, {2, 1, 0xE1}, {3, 0, 0x20}, {4, 0, 0x60}};
  for (auto &r : rows) {
    run_options o;
    o.forced_region = r.region;
    o.bios = r.bios;
    o.frames = 2;
    ASSERT_TRUE(run(MACHINE_68K_BIN, o));
    if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
    EXPECT_EQ(result(0), r.version) << int(r.region);
    EXPECT_EQ(result(1), 1) << "past TMSS";
  }
}

TEST_F(Machine, TmssLockHaltsTheProgramUntilUnlocked) {
  run_options o;
  o.bios = 1;
  o.skip_tmss = true;
  ASSERT_TRUE(run(MACHINE_68K_BIN, o));
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  EXPECT_EQ(result(1), 0);
  EXPECT_NE(m68k.halt_bits & HALT_LINE, 0u);
  EXPECT_FALSE(done());

  o.force_dtack = 1; // the access completes
  ASSERT_TRUE(run(MACHINE_68K_BIN, o));
  EXPECT_EQ(result(1), 1);
  EXPECT_TRUE(done());
}

TEST_F(Machine, BatteryRamSurvivesAHostRoundTrip) {
  ASSERT_TRUE(run(MACHINE_68K_BIN, run_options()));
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  ASSERT_TRUE(done());
  // the host saves the buffer up to its last byte that is not 0xFF
  size_t n = retro_get_memory_size(RETRO_MEMORY_SAVE_RAM);
  EXPECT_EQ(n, 6u);
  const u8 *data = (const u8 *)retro_get_memory_data(RETRO_MEMORY_SAVE_RAM);
  std::vector<u8> file(data, data + n);
  EXPECT_EQ(file[1], 0x42);
  EXPECT_EQ(file[3], 0x99);
  EXPECT_EQ(file[5], 0x00); // 0xFF + 1: first run
  EXPECT_EQ(file[0], 0xFF); // even bytes are not wired

  run_options again;
  again.save = &file;
  ASSERT_TRUE(run(MACHINE_68K_BIN, again));
  ASSERT_TRUE(done());
  EXPECT_EQ(sram.buffer[5], 0x01); // the program saw its first run's count
}

// The save file as a frontend keeps it: the headless host writes the save
// memory to a file at exit and loads it at the next start, and the program
// counts its runs in battery RAM.
TEST_F(Machine, SaveFileThroughTheHeadlessHost) {
  ASSERT_TRUE(run(MACHINE_68K_BIN, run_options()));
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  if (!sound_ok) GTEST_SKIP() << "sound chips not built yet: the whole core needs them";
  // a folder of its own: runs of other builds at the same time keep theirs
  std::string dir = support::make_temp_dir("vantrel-machine-");
  std::string srm = dir + "/machine_test.srm";
  std::string cmd = std::string("\"") + VANTREL_HOST + "\" --quiet --frames 20 --sram \"" + srm + "\" \"" +
                    MACHINE_68K_BIN + "\" > /dev/null";
  for (int pass = 1; pass <= 2; pass++) {
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    std::vector<u8> file = support::read_bytes(srm);
    ASSERT_EQ(file.size(), 6u) << "pass " << pass;
    EXPECT_EQ(file[1], 0x42);
    EXPECT_EQ(file[3], 0x99);
    EXPECT_EQ(file[5], pass - 1) << "run counter";
  }
  support::remove_tree(dir);
}

TEST_F(Machine, BootRomHandsOverToTheCartridge) {
  std::vector<u8> boot = support::read_bytes(MACHINE_BOOT_BIN);
  ASSERT_FALSE(boot.empty());
  run_options o;
  o.bios = 1;
  o.boot = &boot;
  ASSERT_TRUE(run(MACHINE_68K_BIN, o));
  system_bios &= ~BIOS_MD_TMSS;
  // the boot ROM's start address, not the cartridge's, came out of reset
  if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
  EXPECT_TRUE(done());
  EXPECT_EQ(result(0), 0xA1); // the version register shows the TMSS console
  EXPECT_EQ(result(1), 1);
  EXPECT_EQ(m68k.bank_map[0].mem_base, ext.md_cart.rom_area);
  EXPECT_EQ(ext.md_cart.bank0_base, ext.md_cart.rom_area);
  EXPECT_EQ(memcmp(tmss, "SEGA", 4), 0);
}

// With the boot-ROM option on, the video chip stays locked until a program
// writes "SEGA" to the TMSS register; every sample does so, uploads its Z80
// driver and runs on.
TEST_F(Machine, SharedSamplesBootAndKeepRunning) {
  const char *names[] = {"md/basics_hello-world.bin", "md/basics_image.bin", "md/joy-test.bin",
                         "md/snd_sound-test.bin"};
  for (const char *name : names) {
    std::string path = std::string(SHARED_ROMS) + "/" + name;
    if (!std::ifstream(path).good()) continue;
    run_options o;
    o.bios = 1;
    o.frames = 600;
    ASSERT_TRUE(run(path.c_str(), o)) << name;
    if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
    EXPECT_EQ(m68k.halt_bits & HALT_LINE, 0u) << name;
    EXPECT_GT(m68k.pc, 0x200u) << name; // left the vector table and reset code behind
    EXPECT_EQ(memcmp(tmss, "SEGA", 4), 0) << name;
    int driver_bytes = 0;
    for (u8 b : zram) driver_bytes += b != 0;
    EXPECT_GT(driver_bytes, 16) << name;
  }
}

// States taken after the run and loaded again: the program goes on from the
// image to the same results. The run before was an SVP cartridge (the
// program's image with the title that brings the chip), whose chip state
// lies in the ROM area that the next cartridge overwrites: that one has no
// SVP, its states hold none.
TEST_F(Machine, StatesAfterTheRunAndAfterAnSvpCartridge) {
  std::vector<u8> image = support::read_bytes(MACHINE_68K_BIN);
  ASSERT_GT(image.size(), 0x200u);
  memcpy(&image[0x150], "Virtua Racing", 13);
  std::string dir = support::make_temp_dir("vantrel-machine-");
  std::string svp_cart = dir + "/svp.md";
  ASSERT_TRUE(support::write_bytes(svp_cart, image));
  std::vector<u8> st(STATE_SIZE), again(STATE_SIZE);
  for (const char *path : {MACHINE_68K_BIN, svp_cart.c_str(), MACHINE_68K_BIN}) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(run(path, run_options()));
    if (!cpu_ok) GTEST_SKIP() << "68000 core not built yet";
    EXPECT_EQ(svp != nullptr, path == svp_cart);
    ASSERT_TRUE(done());
    ASSERT_GT(state_save(st.data()), 0);
    for (int f = 0; f < 5; f++) system_frame_gen(0);
    ASSERT_GT(state_load(st.data()), 0);
    ASSERT_GT(state_save(again.data()), 0);
    EXPECT_TRUE(st == again) << "the image loaded is the image saved";
    for (int f = 0; f < 5; f++) system_frame_gen(0);
    EXPECT_TRUE(done());
    machine_clear(); // as the fixture's set-up before each test
  }
  support::remove_tree(dir);
}

// Work RAM long at 68000 address 0xFF0000 + a (host-order words).
u32 ram_long(u32 a) { return (u32) * (const u16 *)(work_ram + a) << 16 | *(const u16 *)(work_ram + a + 2); }

Fnv poll_picture;
void poll_video(const void *data, unsigned w, unsigned h, size_t pitch) {
  if (!data) return;
  for (unsigned y = 0; y < h; y++) poll_picture.add((const u8 *)data + y * pitch, w * 2);
}

// Runs frames frames, keeping each one's picture and state image.
// The frame's samples into the same hash as its picture.
size_t poll_sound(const int16_t *data, size_t frames) {
  poll_picture.add((const u8 *)data, frames * 4);
  return frames;
}

void record_frames(int frames, std::vector<u64> &pictures, std::vector<std::vector<u8>> &images) {
  std::vector<u8> image(retro_serialize_size());
  for (int f = 0; f < frames; f++) {
    poll_picture = Fnv();
    retro_run();
    pictures.push_back(poll_picture.h);
    ASSERT_TRUE(retro_serialize(image.data(), image.size()));
    images.push_back(image);
  }
}

// Every frame's picture and state image the same in both runs.
void expect_same_frames(int frames, const std::vector<u64> (&pictures)[2],
                        const std::vector<std::vector<u8>> (&images)[2]) {
  ASSERT_EQ(pictures[0].size(), (size_t)frames);
  ASSERT_EQ(pictures[1].size(), (size_t)frames);
  for (int f = 0; f < frames; f++) {
    EXPECT_EQ(pictures[1][f], pictures[0][f]) << "frame " << f;
    const std::vector<u8> &a = images[0][f], &b = images[1][f];
    size_t at = 0;
    while (at < a.size() && a[at] == b[at]) at++;
    EXPECT_EQ(at, a.size()) << "frame " << f << ": state images differ from byte " << at;
  }
}

// The 68000 waiting in VDP status polls (absolute, through An, An loaded in
// the loop) while line interrupts are taken, the Z80 reads the cartridge
// through its window, the 68000 takes the Z80's bus and a VRAM fill runs:
// with the poll skip every frame's picture and state image are those of the
// program run pass by pass (the bus reporting no steady port).
// Runs the program with the status-poll skip and pass by pass: every frame's
// picture and state image are the same. own: the poll program, whose
// counters are checked too.
void skip_matches_every_pass(const char *path, int frames, bool own) {
  SCOPED_TRACE(path);
  std::vector<u64> pictures[2];
  std::vector<std::vector<u8>> images[2];
  for (int skip = 0; skip < 2; skip++) {
    SCOPED_TRACE(skip ? "with the skip" : "pass by pass");
    ASSERT_TRUE(core_host::start(path, core_host::no_env, poll_video));
    ASSERT_TRUE(m68k_read_steady != nullptr) << "the bus offers the status as steady";
    if (!skip) m68k_read_steady = nullptr;
    record_frames(frames, pictures[skip], images[skip]);
    if (own) {
      EXPECT_GE(ram_long(0), (u32)frames - 2) << "blanking periods seen";
      EXPECT_GE(ram_long(4), (u32)frames * 30) << "line interrupts";
      EXPECT_GE(ram_long(8), (u32)frames - 2) << "frame interrupts";
      EXPECT_NE(work_ram[0x11], 0) << "the Z80 ran";
    }
    core_host::stop();
  }
  expect_same_frames(frames, pictures, images);
}

// The poll program, and shared programs that wait for the blanking across
// the 68000's refresh slots (the hardware test program for the Pico storing
// the H/V counter on each pass).
TEST(StatusPoll, SkipLeavesEveryFrameAsEveryPassDoes) {
  skip_matches_every_pass(POLL_VDP_BIN, 40, true);
  skip_matches_every_pass(SHARED_ROMS "/md/basics_hello-world.bin", 60, false);
  skip_matches_every_pass(SHARED_ROMS "/md/snd_sound-test.bin", 60, false);
  skip_matches_every_pass(SHARED_ROMS "/md/testpico.bin", 60, false);
  skip_matches_every_pass(SHARED_ROMS "/md/joy-test.bin", 60, false);
}

// A Z80 left in loops to itself (JR, HALT, JP) is run once at the end of
// the frame instead of line by line: woken by the 68000 patching its RAM
// under a bus request, by frame interrupts and by a reset held in the middle
// of a frame, it gives every frame's picture and state image (its registers,
// cycle count and RAM) as the runs of each line do. joy-test leaves its Z80
// waiting from the start.
TEST(ParkedZ80, CaughtUpAtTheFrameEndAsLineByLine) {
  const struct {
    const char *path;
    int frames, parked; // frames run, at least parked in them
  } runs[] = {{PARK_68K_BIN, 30, 15}, {SHARED_ROMS "/md/joy-test.bin", 80, 40}};
  for (const auto &run : runs) {
    const char *const path = run.path;
    const int frames = run.frames;
    SCOPED_TRACE(path);
    std::vector<u64> pictures[2];
    std::vector<std::vector<u8>> images[2];
    u32 caught_up = 0;
    for (int plain = 0; plain < 2; plain++) {
      SCOPED_TRACE(plain ? "line by line" : "parked");
      speed.plain = plain;
      ASSERT_TRUE(core_host::start(path, core_host::no_env, poll_video, poll_sound));
      const u32 before = z80_catch_ups;
      record_frames(frames, pictures[plain], images[plain]);
      if (!plain) caught_up = z80_catch_ups - before;
      if (path == runs[0].path) {
        // two starts, each through both loops and at least three interrupts
        EXPECT_EQ(zram[0x1F00], 2) << "starts";
        EXPECT_EQ(zram[0x1F01], 2) << "passes of the first loop";
        EXPECT_GE(zram[0x1F02], 6) << "interrupts";
        EXPECT_EQ(zram[0x1F04], 2) << "arrivals at the last loop";
      }
      core_host::stop();
    }
    speed.plain = false;
    EXPECT_GE(caught_up, (u32)run.parked) << "frames the Z80 stood parked";
    expect_same_frames(frames, pictures, images);
  }
}

// Overlapping sprites set the collision flag on the lines they cover; the
// run that follows reads it in its first status read and clears it, so a
// run that skips passes must leave the register as the last pass read it
// (a line interrupt every other line gathers it).
TEST(StatusPoll, CollisionFlagClearedByTheFirstReadOnly) {
  skip_matches_every_pass(POLL_SPRITES_BIN, 30, false);
  ASSERT_TRUE(core_host::start(POLL_SPRITES_BIN, core_host::no_env, poll_video));
  for (int f = 0; f < 10; f++) retro_run();
  EXPECT_GE(ram_long(0), 8u) << "blanking periods seen";
  EXPECT_GE(ram_long(4), 2u) << "status reads with the collision flag";
  EXPECT_EQ(ram_long(8) & 0x20, 0u) << "the poll's last reads read the flag cleared";
  core_host::stop();
}

} // namespace

// Whole-core output hashes: each program runs 600 frames through the
// libretro entry points with the pad changing, in a process of its own,
// and the pictures (every frame, chained), all the sound and the state
// images (at frames 150, 300, 450 and 600, with the one of frame 300 loaded
// back) are hashed and compared with the recorded table hashes.txt beside
// this file.
//
// A change meant to alter the output re-records the table:
//   VANTREL_HASH_RECORD=1 build/tests/hash/hash_tests
// runs the cases (all, or those a --gtest_filter picks), prints their new
// lines and writes them into the table in the source folder; the other
// lines stay as they were.
#include <gtest/gtest.h>
#include <libretro.h>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include <sys/wait.h>
#include <unistd.h>
#include "core_host.h"
#include "files.h"
#include "fnv.h"
#include "core/speed.h"

namespace {

const int kFrames = 600;

// The pad through a run: pressed or not, by frame, port and button.
typedef bool (*pad_script)(int frame, unsigned port, unsigned id);

// Buttons pressed and released in turn, on both ports, with the second
// port a little behind.
bool changing_pad(int frame, unsigned port, unsigned id) {
  unsigned step = (unsigned)(frame / 7) + port * 3;
  if (step % 5 == 4) return false; // everything released now and then
  return ((step * 5 + id * 3) % 11) < 3;
}

// The sound test's menu: five steps right to the XGM2 driver, A to play.
bool xgm2_pad(int frame, unsigned port, unsigned id) {
  if (port) return false;
  if (frame >= 60 && frame <= 140 && frame % 20 == 0) return id == RETRO_DEVICE_ID_JOYPAD_RIGHT;
  return frame == 180 && id == RETRO_DEVICE_ID_JOYPAD_A;
}

struct Case {
  const char *name;
  const char *source;  // path of the program
  const char *content; // file name the core is given (its extension picks the console)
  std::map<std::string, std::string> options;
  pad_script pad = changing_pad;
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

#define MD_ROM(f) SHARED_ROMS "/md/" f
// clang-format off
#define NUKED_2612 {{"vantrel_ym2612", "nuked (ym2612)"}}
#define NUKED_3438 {{"vantrel_ym2612", "nuked (ym3438)"}}
// clang-format on

// clang-format off
const Case kCases[] = {
  {"md_hello_world", MD_ROM("basics_hello-world.bin"), "basics_hello-world.bin", {}},
  {"md_image", MD_ROM("basics_image.bin"), "basics_image.bin", {}},
  {"md_joy_test", MD_ROM("joy-test.bin"), "joy-test.bin", {}},
  {"md_sound_test", MD_ROM("snd_sound-test.bin"), "snd_sound-test.bin", {}},
  {"md_sound_test_asic", MD_ROM("snd_sound-test.bin"), "snd_sound-test.bin",
   {{"vantrel_ym2612", "ostrel (asic ym3438)"}}},
  {"md_sound_test_nuked_ym2612", MD_ROM("snd_sound-test.bin"), "snd_sound-test.bin", NUKED_2612},
  {"md_sound_test_nuked_ym3438", MD_ROM("snd_sound-test.bin"), "snd_sound-test.bin", NUKED_3438},
  {"md_sound_test_xgm2", MD_ROM("snd_sound-test.bin"), "snd_sound-test.bin", {}, xgm2_pad},
  {"md_sound_test_xgm2_nuked_ym2612", MD_ROM("snd_sound-test.bin"), "snd_sound-test.bin", NUKED_2612, xgm2_pad},
  {"md_demo", DEMO_BIN, "demo.md", {}},
  {"md_demo_nuked_ym2612", DEMO_BIN, "demo.md", NUKED_2612},
  {"md_planes", BIN_DIR "/video/md_planes.bin", "md_planes.md", {}},
  {"md_busy", BIN_DIR "/video/md_busy.bin", "md_busy.md", {}},
  {"md_window", BIN_DIR "/video/md_window.bin", "md_window.md", {}},
  {"md_irq", BIN_DIR "/video/md_irq.bin", "md_irq.md", {}},
  {"md_state_z80", BIN_DIR "/state/md_state.bin", "md_state.md", {}},
  {"md_machine_z80", BIN_DIR "/machine/machine_68k.bin", "machine_68k.md", {}},
  {"md_devices", BIN_DIR "/input/devices_m68k.bin", "devices.md", {}},
  {"pico_state", BIN_DIR "/state/pico_state.bin", "pico_state.md", {}},
  {"pico_pen", BIN_DIR "/input/pico_m68k.bin", "pico_pen.md", {}},
  {"pico_voice", BIN_DIR "/sound/pico_voice.bin", "pico_voice.md", {}},
  {"svp_bus", BIN_DIR "/svp/svp_bus.bin", "svp_bus.md", {}},
  {"mega_cd_standin", CD_BIOS_BIN, "disc.iso", {}},
  {"sms_picture", BIN_DIR "/video/sms_picture.bin", "sms_picture.sms", {}},
  {"sms_state", BIN_DIR "/state/sms_state.bin", "sms_state.sms", {}},
  {"sms_fm", BIN_DIR "/state/sms_state.bin", "sms_fm.sms", {{"vantrel_ym2413", "enabled"}}},
  {"gg_picture", BIN_DIR "/video/gg_picture.bin", "gg_picture.gg", {}},
  {"sg1000_picture", BIN_DIR "/video/sg_picture.bin", "sg_picture.sg", {}},
  {"mark3_probe", BIN_DIR "/sms/mark3_probe.bin", "mark3_probe.sms", {{"vantrel_system_hw", "mark-III"}}},
  {"md_8bit_mode", BIN_DIR "/video/sms_picture.bin", "sms_on_md.sms",
   {{"vantrel_system_hw", "mega drive / genesis"}}},
};
// clang-format on

struct RunRecord {
  Fnv picture, sound, state;
  int frame = 0;
  std::string dir;
  const Case *c = nullptr;
};
RunRecord run;

bool environment(unsigned cmd, void *data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_VARIABLE: return core_host::answer_option(run.c->options, (retro_variable *)data);
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE: *(bool *)data = false; return true;
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION: *(unsigned *)data = 0; return true;
    default: return core_host::common_env(cmd, data, run.dir.c_str());
  }
}

void video(const void *data, unsigned width, unsigned height, size_t pitch) {
  run.picture.add_u32(width);
  run.picture.add_u32(height);
  if (!data) {
    run.picture.add_u32(0xFFFFFFFFu); // frame repeated
    return;
  }
  for (unsigned y = 0; y < height; y++) run.picture.add((const uint8_t *)data + y * pitch, (size_t)width * 2);
}

size_t audio(const int16_t *data, size_t frames) {
  run.sound.add(data, frames * 4);
  return frames;
}

int16_t input(unsigned port, unsigned device, unsigned index, unsigned id) {
  if (device != RETRO_DEVICE_JOYPAD || port > 1 || id > RETRO_DEVICE_ID_JOYPAD_R) return 0;
  return run.c->pad(run.frame, port, id);
}

// Hashes the state image; the one of frame 300 is loaded back.
const char *add_state() {
  std::vector<uint8_t> image(retro_serialize_size());
  if (image.empty() || !retro_serialize(image.data(), image.size())) return "no state image";
  run.state.add_u32((uint32_t)image.size());
  run.state.add(image.data(), image.size());
  if (run.frame == 300 && !retro_unserialize(image.data(), image.size())) return "state image refused";
  return nullptr;
}

// A Mega CD data track: the disc header in sector 0, the rest filler.
std::vector<unsigned char> cd_image() {
  std::vector<unsigned char> img(16 * 2048, 0);
  memcpy(img.data(), "SEGADISCSYSTEM  ", 16);
  memset(img.data() + 0x100, ' ', 0x110);
  memcpy(img.data() + 0x100, "SEGA MEGA DRIVE ", 16);
  memcpy(img.data() + 0x180, "GM 00-0000-00", 13);
  memcpy(img.data() + 0x1F0, "JUE", 3);
  for (size_t i = 2048; i < img.size(); i++) img[i] = (unsigned char)i;
  return img;
}

struct Hashes {
  uint64_t picture, sound, state;
};

// The table: one line per case, "name picture sound state" in hex.
std::map<std::string, Hashes> read_table() {
  std::map<std::string, Hashes> t;
  std::ifstream f(HASH_TABLE);
  std::string line;
  while (std::getline(f, line)) {
    if (line.empty() || line[0] == '#') continue;
    char name[128];
    Hashes h;
    if (sscanf(line.c_str(), "%127s %" SCNx64 " %" SCNx64 " %" SCNx64, name, &h.picture, &h.sound, &h.state) == 4)
      t[name] = h;
  }
  return t;
}

void write_table(const std::map<std::string, Hashes> &t) {
  FILE *f = fopen(HASH_TABLE, "w");
  ASSERT_NE(f, nullptr) << HASH_TABLE;
  fprintf(f, "# case picture sound state (64-bit FNV-1a); written by VANTREL_HASH_RECORD=1 hash_tests\n");
  for (const auto &e : t)
    fprintf(f, "%s %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n", e.first.c_str(), e.second.picture, e.second.sound,
            e.second.state);
  fclose(f);
}

// What a case's run hands back: its hashes, or why it could not run.
struct Outcome {
  Hashes hashes;
  char error[200];
};

void run_case(const Case &c, Outcome &out, bool plain = false) {
  speed.plain = plain;
  run = RunRecord();
  run.c = &c;
  run.dir = support::make_temp_dir("vantrel-hash-");
  std::vector<unsigned char> program = support::read_bytes(c.source);
  std::string content = run.dir + "/" + c.content;
  bool written = !program.empty();
  if (written && !strcmp(c.name, "mega_cd_standin")) {
    // the stand-in boot ROM under each region's name, and the disc
    for (const char *bios : {"bios_CD_U.bin", "bios_CD_E.bin", "bios_CD_J.bin"})
      written = written && support::write_bytes(run.dir + "/" + bios, program);
    program = cd_image();
  }
  written = written && support::write_bytes(content, program);
  const char *error = !written ? "program missing" : nullptr;
  if (!error && !core_host::start(content.c_str(), environment, video, audio, input)) error = "refused";
  if (!error) {
    retro_set_controller_port_device(0, RETRO_DEVICE_JOYPAD);
    retro_set_controller_port_device(1, RETRO_DEVICE_JOYPAD);
    for (run.frame = 1; run.frame <= kFrames && !error; run.frame++) {
      retro_run();
      if (run.frame % 150 == 0) error = add_state();
    }
    core_host::stop();
  }
  support::remove_tree(run.dir);
  out.hashes = {run.picture.h, run.sound.h, run.state.h};
  snprintf(out.error, sizeof(out.error), "%s", error ? error : "");
}

// Each case runs in a process of its own, so that it starts from a core
// that has loaded nothing before it, whichever cases run and in what order.
struct Alone {
  const Case *c;
  bool plain;
};

bool run_alone(const Case &c, Outcome &out, bool plain = false) {
  const Alone a = {&c, plain};
  return support::run_in_child(
      [](const void *ctx, void *o) {
        const Alone &a = *(const Alone *)ctx;
        run_case(*a.c, *(Outcome *)o, a.plain);
      },
      &a, &out, sizeof(out));
}

void expect_recorded(const Case &c, const Hashes &now) {
  std::map<std::string, Hashes> t = read_table();
  auto it = t.find(c.name);
  ASSERT_NE(it, t.end()) << c.name << ": no recorded hashes in " << HASH_TABLE;
  const struct {
    const char *kind;
    uint64_t got, want;
  } kinds[] = {
      {"picture", now.picture, it->second.picture},
      {"sound", now.sound, it->second.sound},
      {"state", now.state, it->second.state},
  };
  for (const auto &k : kinds) {
    char got[20], want[20];
    snprintf(got, sizeof(got), "%016" PRIx64, k.got);
    snprintf(want, sizeof(want), "%016" PRIx64, k.want);
    EXPECT_EQ(k.got, k.want) << c.name << ": " << k.kind << " differs (" << got << ", recorded " << want << ")";
  }
}

class OutputHash : public ::testing::TestWithParam<Case> {};

TEST_P(OutputHash, MatchesTheRecordedHashes) {
  const Case &c = GetParam();
  Outcome out;
  ASSERT_TRUE(run_alone(c, out)) << c.name << ": the run ended without an answer";
  ASSERT_STREQ(out.error, "") << c.name << " (" << c.source << ")";
  const Hashes &now = out.hashes;
  if (getenv("VANTREL_HASH_RECORD")) {
    std::map<std::string, Hashes> t = read_table();
    t[c.name] = now;
    write_table(t);
    printf("%s %016" PRIx64 " %016" PRIx64 " %016" PRIx64 "\n", c.name, now.picture, now.sound, now.state);
    return;
  }
  expect_recorded(c, now);
}

// With every kept result, cache and idle skip turned off the output is the
// same, bit for bit.
TEST_P(OutputHash, SameWithThePlainPaths) {
  if (getenv("VANTREL_HASH_RECORD")) GTEST_SKIP() << "recording";
  const Case &c = GetParam();
  Outcome out;
  ASSERT_TRUE(run_alone(c, out, true)) << c.name << ": the run ended without an answer";
  ASSERT_STREQ(out.error, "") << c.name << " (" << c.source << ")";
  expect_recorded(c, out.hashes);
}

INSTANTIATE_TEST_SUITE_P(Programs, OutputHash, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// A program loaded after another in one process starts from the same
// machine as one loaded first: nothing of the earlier one (CPU registers,
// the VDP's FIFO, I/O registers of another console, the SVP chip of another
// cartridge, the pads' protocol state) stays behind. These run one after the other in one process.
TEST(OutputHashAfterOthers, SameAsLoadedFirst) {
  if (getenv("VANTREL_HASH_RECORD")) GTEST_SKIP() << "recording";
  for (const char *name :
       {"md_joy_test", "md_planes", "svp_bus", "sms_picture", "md_irq", "gg_picture", "pico_voice", "pico_state"}) {
    SCOPED_TRACE(name);
    const Case *c = nullptr;
    for (const Case &k : kCases)
      if (!strcmp(k.name, name)) c = &k;
    ASSERT_NE(c, nullptr);
    Outcome out;
    run_case(*c, out);
    ASSERT_STREQ(out.error, "");
    expect_recorded(*c, out.hashes);
  }
}

} // namespace

// Two copies of the core side by side: one runs straight, the other takes
// a state, runs the frame, loads the state back and runs the frame again
// (a host's run-ahead), with the pads changing under both. State images,
// pictures and sound must stay equal after every frame. A second pair
// hard-disables audio on every other frame: nothing but the sound handed
// over on those frames may differ.
#include <gtest/gtest.h>
#include <libretro.h>
#include <unistd.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "core_loader.h"
#include "host_answers.h"

namespace {

struct instance {
  core_api api;
  std::map<std::string, std::string> options;
  unsigned av = 3;    // answer of the audio/video query
  unsigned frame = 0; // frame whose input the pads give
  std::vector<uint16_t> picture;
  unsigned width = 0, height = 0;
  std::vector<int16_t> sound; // samples of the last run
};

instance cores[2];
std::string scratch;

// Pads: buttons pressed and released every few frames, Start held now and
// then (the 8-bit consoles' pause) and on frame 1, on both ports.
unsigned pad_bits(unsigned frame, unsigned port) {
  unsigned h = (frame >> 3) * 2654435761u + port * 40503u;
  h ^= h >> 13;
  unsigned bits = h & 0x0FFF & ~(1u << RETRO_DEVICE_ID_JOYPAD_START);
  if (frame == 1 || frame % 37 < 3 || (frame >= 300 && frame < 340)) bits |= 1u << RETRO_DEVICE_ID_JOYPAD_START;
  return bits;
}

template <int N> bool env(unsigned cmd, void *data) {
  instance &c = cores[N];
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_VARIABLE: return core_host::answer_option(c.options, (retro_variable *)data);
    case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE: *(int *)data = (int)c.av; return true;
    case RETRO_ENVIRONMENT_GET_INPUT_BITMASKS: return true;
    default: return core_host::common_env(cmd, data, scratch.c_str());
  }
}

template <int N> void video(const void *data, unsigned w, unsigned h, size_t pitch) {
  instance &c = cores[N];
  if (!data) return;
  c.width = w;
  c.height = h;
  core_host::copy_frame(c.picture, data, w, h, pitch);
}

template <int N> size_t audio_batch(const int16_t *s, size_t pairs) {
  cores[N].sound.insert(cores[N].sound.end(), s, s + pairs * 2);
  return pairs;
}

template <int N> void audio_sample(int16_t l, int16_t r) {
  cores[N].sound.push_back(l);
  cores[N].sound.push_back(r);
}

void poll() {}

template <int N> int16_t input(unsigned port, unsigned device, unsigned index, unsigned id) {
  if (port > 7 || (device & RETRO_DEVICE_MASK) != RETRO_DEVICE_JOYPAD) return 0;
  unsigned bits = pad_bits(cores[N].frame, port);
  if (id == RETRO_DEVICE_ID_JOYPAD_MASK) return (int16_t)bits;
  return id < 16 ? (bits >> id) & 1 : 0;
}

template <int N> bool open_core(const std::string &path) {
  core_api &a = cores[N].api;
  std::string error;
  std::vector<std::string> missing;
  if (!core_open(a, path.c_str(), error, missing)) {
    ADD_FAILURE() << path << ": " << error;
    for (const std::string &name : missing) ADD_FAILURE() << "missing " << name;
    return false;
  }
  a.set_environment(env<N>);
  a.set_video_refresh(video<N>);
  a.set_audio_sample(audio_sample<N>);
  a.set_audio_sample_batch(audio_batch<N>);
  a.set_input_poll(poll);
  a.set_input_state(input<N>);
  a.init();
  return true;
}

std::vector<uint8_t> read_file(const std::string &path) {
  std::vector<uint8_t> d;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return d;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) d.insert(d.end(), buf, buf + n);
  fclose(f);
  return d;
}

bool write_file(const std::string &path, const std::vector<uint8_t> &d) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(d.data(), 1, d.size(), f) == d.size();
  return fclose(f) == 0 && ok;
}

class RunAhead : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/vantrel-runahead-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    scratch = tmpl;
    std::vector<uint8_t> lib = read_file(VANTREL_CORE);
    ASSERT_FALSE(lib.empty());
    ASSERT_TRUE(write_file(scratch + "/first_libretro.so", lib));
    ASSERT_TRUE(write_file(scratch + "/second_libretro.so", lib));
    ASSERT_TRUE(open_core<0>(scratch + "/first_libretro.so"));
    ASSERT_TRUE(open_core<1>(scratch + "/second_libretro.so"));
  }
  static void TearDownTestSuite() {
    for (instance &c : cores)
      if (c.api.deinit) c.api.deinit();
    // the libraries stay mapped: the host's callbacks may still be held
    std::string cmd = "rm -rf '" + scratch + "'";
    if (system(cmd.c_str())) {}
  }
};

struct content {
  const char *label;
  const char *program; // built or shared program
  const char *name;    // file name the user gave it
  std::map<std::string, std::string> options;
  unsigned device = RETRO_DEVICE_JOYPAD; // on both control ports
};

// First difference of two byte runs, for the failure message.
std::string first_difference(const uint8_t *a, const uint8_t *b, size_t n) {
  size_t first = n, count = 0;
  for (size_t i = 0; i < n; i++)
    if (a[i] != b[i]) {
      if (first == n) first = i;
      count++;
    }
  char msg[96];
  snprintf(msg, sizeof(msg), "%zu bytes differ, first at 0x%zX (%02X vs %02X)", count, first, first < n ? a[first] : 0,
           first < n ? b[first] : 0);
  return msg;
}

bool start_both(const content &c) {
  std::vector<uint8_t> rom = read_file(c.program);
  if (rom.empty()) {
    ADD_FAILURE() << "no program " << c.program;
    return false;
  }
  std::string path = scratch + "/" + c.name;
  if (!write_file(path, rom)) return false;
  for (instance &i : cores) {
    i.options = c.options;
    i.av = 3;
    i.frame = 0;
    retro_game_info info = {path.c_str(), nullptr, 0, nullptr};
    if (!i.api.load_game(&info)) {
      ADD_FAILURE() << "content refused: " << c.name;
      return false;
    }
    for (unsigned port = 0; port < 2; port++) i.api.set_controller_port_device(port, c.device);
  }
  return true;
}

void stop_both() {
  for (instance &i : cores) i.api.unload_game();
}

// ROUND_TRIP alternates a host's two ways: a plain state on even frames, a
// fast one (bit 2 of the audio/video answer, the frame run ahead with
// video off) on odd frames.
// SHOWN_AHEAD draws the frame run ahead too (RetroArch shows that one):
// what the renderer kept from it must not stand in for the frame after the
// load.
enum pattern { ROUND_TRIP, HARD_DISABLE, SHOWN_AHEAD };

// Runs frames on both copies, compares after each; the first difference
// ends the run with a failure naming the frame.
void compare_runs(const content &c, pattern p, unsigned frames) {
  SCOPED_TRACE(testing::Message() << c.label
                                  << (p == ROUND_TRIP    ? " round trip"
                                      : p == SHOWN_AHEAD ? " shown ahead"
                                                         : " hard-disabled"));
  if (!start_both(c)) return;
  instance &a = cores[0], &b = cores[1];
  size_t n = a.api.serialize_size();
  ASSERT_EQ(n, b.api.serialize_size());
  std::vector<uint8_t> sa(n), sb(n), taken(n);
  for (unsigned f = 0; f < frames; f++) {
    a.frame = b.frame = f;
    a.sound.clear();
    a.api.run();
    if (p == HARD_DISABLE) {
      b.av = (f & 1) ? 3 | 8 : 3;
      b.sound.clear();
      b.api.run();
    } else {
      const bool fast = f & 1;
      b.av = fast ? 7 : 3;
      ASSERT_TRUE(b.api.serialize(taken.data(), n)) << "frame " << f;
      b.av = p == SHOWN_AHEAD ? (fast ? 7 : 3) : fast ? 6 : 3; // the frame run ahead is not shown
      b.api.run();
      b.av = fast ? 7 : 3;
      ASSERT_TRUE(b.api.unserialize(taken.data(), n)) << "frame " << f;
      b.av = 3;
      b.sound.clear();
      b.api.run();
    }
    b.av = 3;
    ASSERT_TRUE(a.api.serialize(sa.data(), n));
    ASSERT_TRUE(b.api.serialize(sb.data(), n));
    if (p == HARD_DISABLE) {
      size_t ram = a.api.get_memory_size(RETRO_MEMORY_SYSTEM_RAM);
      ASSERT_EQ(ram, b.api.get_memory_size(RETRO_MEMORY_SYSTEM_RAM));
      const uint8_t *ra = (const uint8_t *)a.api.get_memory_data(RETRO_MEMORY_SYSTEM_RAM);
      const uint8_t *rb = (const uint8_t *)b.api.get_memory_data(RETRO_MEMORY_SYSTEM_RAM);
      if (memcmp(ra, rb, ram)) {
        ADD_FAILURE() << "work RAM after frame " << f << ": " << first_difference(ra, rb, ram);
        break;
      }
    }
    if (sa != sb) {
      ADD_FAILURE() << "state image after frame " << f << ": " << first_difference(sa.data(), sb.data(), n);
      break;
    }
    if (a.width != b.width || a.height != b.height || a.picture != b.picture) {
      ADD_FAILURE() << "picture after frame " << f;
      break;
    }
    // the hard-disabled copy hands over no sound on odd frames; on the
    // others it is the straight run's
    if ((p != HARD_DISABLE || !(f & 1)) && a.sound != b.sound) {
      ADD_FAILURE() << "sound after frame " << f << ": " << a.sound.size() << " vs " << b.sound.size() << " samples";
      break;
    }
  }
  stop_both();
}

const std::map<std::string, std::string> no_options;

std::vector<content> contents() {
  std::vector<content> v;
  static const char *fm[] = {"ostrel (ym2612)", "ostrel (asic ym3438)", "ostrel (enhanced ym3438)", "nuked (ym2612)",
                             "nuked (ym3438)"};
  for (const char *e : fm) {
    v.push_back({e, SHARED_ROMS "/md/snd_sound-test.bin", "Sound Test (W).bin", {{"vantrel_ym2612", e}}});
  }
  v.push_back(
      {"low-pass", SHARED_ROMS "/md/snd_sound-test.bin", "Sound Test (W).bin", {{"vantrel_audio_filter", "low-pass"}}});
  v.push_back({"joy test", SHARED_ROMS "/md/joy-test.bin", "joy-test.md", no_options});
  // 6-button pads (their TH sequence and time-out) and the 4-Way Play
  v.push_back({"six buttons", SHARED_ROMS "/md/joy-test.bin", "joy-test.md", no_options,
               RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 1)});
  v.push_back({"4-way play", SHARED_ROMS "/md/joy-test.bin", "joy-test.md", no_options,
               RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 4)});
  v.push_back({"team player", SHARED_ROMS "/md/joy-test.bin", "joy-test.md", no_options,
               RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 6)});
  v.push_back({"hello world", SHARED_ROMS "/md/basics_hello-world.bin", "hello world.gen", no_options});
  v.push_back({"image", SHARED_ROMS "/md/basics_image.bin", "image.bin", no_options});
  v.push_back({"md state program", STATE_MD_BIN, "state program.md", no_options});
  v.push_back({"palette change", STATE_PALETTE_BIN, "palette program.md", no_options});
  v.push_back({"md overclocked", STATE_MD_BIN, "state program.md", {{"vantrel_overclock", "150%"}}});
  v.push_back({"pico", STATE_PICO_BIN, "pico program.md", no_options});
  // the voice chip's FIFO, decoder and interrupt, polled and interrupt-fed
  v.push_back({"pico voice", PICO_VOICE_BIN, "pico voice.md", no_options});
  v.push_back({"svp", SVP_BUS_BIN, "Virtua Racing (test).md", no_options});
  v.push_back({"mega cd", CD_STATE_BIN, "Mega CD stand-in.bin", no_options});
  v.push_back({"master system", DET_Z80_BIN, "pads (E).sms", no_options});
  v.push_back({"game gear", DET_Z80_BIN, "pads.gg", no_options});
  v.push_back({"sg-1000", DET_Z80_BIN, "pads.sg", no_options});
  v.push_back({"mark iii", DET_Z80_BIN, "pads (J).sms", {{"vantrel_system_hw", "mark-III"}}});
  v.push_back({"sms overclocked", DET_Z80_BIN, "pads (E).sms", {{"vantrel_overclock", "200%"}}});
  v.push_back(
      {"sms fm",
       DET_Z80_BIN,
       "pads fm (J).sms",
       {{"vantrel_system_hw", "master system"}, {"vantrel_region_detect", "ntsc-j"}, {"vantrel_ym2413", "enabled"}}});
  return v;
}

// Frames per run; VANTREL_RUNAHEAD_FRAMES asks for longer runs by hand.
unsigned run_frames() {
  const char *e = getenv("VANTREL_RUNAHEAD_FRAMES");
  unsigned n = e ? (unsigned)strtoul(e, nullptr, 10) : 0;
  return n > 600 ? n : 600;
}

// One test per content, so that a host of ctest jobs runs them side by side.
class RunAheadCase : public RunAhead, public testing::WithParamInterface<int> {};

TEST_P(RunAheadCase, EveryFrameRoundTripMatchesStraightRun) {
  const content c = contents()[GetParam()];
  compare_runs(c, ROUND_TRIP, run_frames());
}

TEST_P(RunAheadCase, FrameRunAheadShownMatchesStraightRun) {
  compare_runs(contents()[GetParam()], SHOWN_AHEAD, run_frames());
}

TEST_P(RunAheadCase, HardDisabledAudioChangesOnlyTheSound) {
  compare_runs(contents()[GetParam()], HARD_DISABLE, run_frames());
}

std::string case_name(const testing::TestParamInfo<int> &info) {
  std::string n = contents()[info.param].label;
  for (char &ch : n)
    if (!isalnum((unsigned char)ch)) ch = '_';
  return n;
}

INSTANTIATE_TEST_SUITE_P(Contents, RunAheadCase, testing::Range(0, (int)contents().size()), case_name);

} // namespace

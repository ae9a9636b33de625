// The Pico's voice chip through the libretro entry points: an assembled
// program streams a square wave, first polled with the chip as reset
// leaves it, then from the FIFO-low interrupt at a lower rate and volume.
// The sound handed to the host must carry each tone's pitch, length and
// level, the status words the program saw must be the chip's, and a state
// taken in the middle of a tone must go on exactly as the straight run.
#include <gtest/gtest.h>
#include <libretro.h>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>
#include "core_host.h"
#include "files.h"

namespace {

std::string dir;
std::vector<int16_t> sound; // stereo pairs since the last clear

bool env(unsigned cmd, void *data) { return core_host::common_env(cmd, data, dir.c_str()); }

size_t batch(const int16_t *s, size_t pairs) {
  sound.insert(sound.end(), s, s + pairs * 2);
  return pairs;
}

class PicoVoice : public testing::Test {
 protected:
  void SetUp() override {
    dir = support::make_temp_dir("vantrel-voice-");
    std::string path = dir + "/voice.md";
    ASSERT_TRUE(support::write_bytes(path, support::read_bytes(PICO_VOICE_BIN)));
    ASSERT_TRUE(core_host::start(path.c_str(), env, core_host::no_video, batch));
    retro_system_av_info av;
    retro_get_system_av_info(&av);
    rate = av.timing.sample_rate;
    sound.clear();
  }
  void TearDown() override {
    core_host::stop();
    support::remove_tree(dir);
  }
  // A word the program left in work RAM (words in host order).
  uint16_t ram(unsigned address) const {
    const uint16_t *w = (const uint16_t *)retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM);
    return w[(address & 0xFFFF) / 2];
  }
  void run(int frames) {
    for (int i = 0; i < frames; i++) retro_run();
  }
  std::vector<uint8_t> image() {
    std::vector<uint8_t> v(retro_serialize_size());
    EXPECT_TRUE(retro_serialize(v.data(), v.size()));
    return v;
  }
  double rate = 0;
};

enum : unsigned {
  ST_IDLE = 0xFF0100,
  ST_BUSY = 0xFF0102,
  ST_FULL = 0xFF0104,
  FULL_POLLS = 0xFF0106,
  ST_END1 = 0xFF0108,
  ST_IRQ1 = 0xFF010A,
  ST_IRQ2 = 0xFF010C,
  IRQS = 0xFF010E,
  ST_END2 = 0xFF0110,
  PASSES = 0xFF0112,
};

// One stretch of sound: samples start .. end (the last one away from
// silence), the level of its high plateau (the commonest level above the
// threshold) and the pitch from the rises through half that level.
struct tone {
  size_t start, end;
  int high, low;
  double hz;
};

// The left channel as the chips made it: the output stage's buffer lets
// its level leak away by 1/512 a sample (a DC blocker), which the running
// sum of what it let go puts back (to within a unit). Levels are taken
// from the silence's (the commonest one: the PSG's power-on step has left
// its mark on it).
std::vector<int> chip_levels(const std::vector<int16_t> &s) {
  std::vector<int> v(s.size() / 2);
  int64_t let_go = 0;
  std::map<int, int> seen;
  for (size_t i = 0; i < v.size(); i++) {
    v[i] = s[2 * i] + (int)(let_go / 512);
    let_go += s[2 * i];
    seen[v[i]]++;
  }
  int silence = 0, most = 0;
  for (auto &e : seen)
    if (e.second > most) {
      most = e.second;
      silence = e.first;
    }
  for (int &x : v) x -= silence;
  return v;
}

// Stretches of the chip level away from 0, joined across gaps of less
// than 20 ms.
std::vector<tone> tones(const std::vector<int> &s, double rate) {
  const int threshold = 200;
  const size_t join = (size_t)(0.02 * rate);
  std::vector<tone> out;
  size_t n = s.size();
  for (size_t i = 0; i < n; i++) {
    if (abs(s[i]) <= threshold) continue;
    if (!out.empty() && i - out.back().end < join)
      out.back().end = i;
    else
      out.push_back({i, i, 0, 0, 0});
  }
  for (tone &t : out) {
    std::map<int, int> seen;
    int low = 32767;
    for (size_t i = t.start; i <= t.end; i++) {
      if (s[i] > threshold) seen[s[i]]++;
      if (s[i] < low) low = s[i];
    }
    int best = 0;
    for (auto &e : seen)
      if (e.second > best) {
        best = e.second;
        t.high = e.first;
      }
    t.low = low;
    int mid = t.high / 2;
    size_t first = 0, last = 0, rises = 0;
    for (size_t i = t.start + 1; i <= t.end; i++)
      if (s[i - 1] < mid && s[i] >= mid) {
        if (!rises) first = i;
        last = i;
        rises++;
      }
    // the first sample of the stretch is a rise from the silence before
    if (s[t.start] >= mid) {
      rises++;
      first = t.start;
    }
    if (rises > 1) t.hz = (double)(rises - 1) * rate / (double)(last - first);
  }
  return out;
}

TEST_F(PicoVoice, TonesAndStatus) {
  run(1); // the PSG as power-on leaves it, until the program silences it
  sound.clear();
  for (int f = 0; f < 120 && !ram(PASSES); f++) run(1);
  ASSERT_EQ(ram(PASSES), 1) << "the program never finished its first pass";

  // status words as the program read them (bit 15 idle, 14 interrupt on,
  // 11-8 rate, 7 no room for a word, 6 below half, 5 empty, 2-0 volume)
  const struct {
    const char *what;
    unsigned address;
    uint16_t value;
  } seen[] = {
      {"idle after reset", ST_IDLE, 0x8060},  {"after the first word", ST_BUSY, 0x0040},
      {"FIFO without room", ST_FULL, 0x0080}, {"polled tone over", ST_END1, 0x8060},
      {"first interrupt", ST_IRQ1, 0xC162},   {"second interrupt", ST_IRQ2, 0x4142},
      {"fed tone over", ST_END2, 0x8162},
  };
  for (const auto &c : seen) EXPECT_EQ(ram(c.address), c.value) << c.what;
  EXPECT_GT(ram(FULL_POLLS), 0) << "the polled pass never found the FIFO without room";
  EXPECT_EQ(ram(IRQS), 20) << "one interrupt per batch, none after the last";

  for (size_t i = 0; i < sound.size(); i += 2) ASSERT_EQ(sound[i], sound[i + 1]) << "the chip is mono";
  std::vector<tone> t = tones(chip_levels(sound), rate);
  ASSERT_GE(t.size(), 2u);
  // 100 periods of 32 samples at 16 kHz, loudest: level 65 x 64; 40 periods
  // at 8 kHz, 6 dB down. A stretch ends with the last period's high half.
  const struct {
    double hz, seconds;
    int high;
  } want[] = {{500, 99.5 / 500, 65 * 64}, {250, 39.5 / 250, 65 * 32}};
  for (int i = 0; i < 2; i++) {
    SCOPED_TRACE(i ? "interrupt-fed tone" : "polled tone");
    EXPECT_NEAR(t[i].hz, want[i].hz, want[i].hz * 0.002);
    EXPECT_NEAR((double)(t[i].end - t[i].start) / rate, want[i].seconds, 0.001);
    EXPECT_NEAR(t[i].high, want[i].high, want[i].high / 100);
    EXPECT_NEAR(t[i].low, 0, want[i].high / 100);
  }
  // silence before the first tone and between the two
  EXPECT_GT((double)t[0].start / rate, 0.05);
  EXPECT_GT((double)(t[1].start - t[0].end) / rate, 0.08);
}

// A state taken in the middle of each tone: the frames after loading it
// give the same sound and the same machine as the frames after taking it.
TEST_F(PicoVoice, StateInTheMiddleOfATone) {
  const struct {
    const char *what;
    int frame;
  } points[] = {{"polled tone", 9}, {"interrupt-fed tone", 28}};
  int at = 0;
  for (const auto &p : points) {
    SCOPED_TRACE(p.what);
    run(p.frame - at);
    at = p.frame + 12;
    if (p.frame == 28) {
      ASSERT_GT(ram(IRQS), 2);
      ASSERT_LT(ram(IRQS), 18) << "the point lies inside the fed tone";
    }
    std::vector<uint8_t> saved = image();
    sound.clear();
    run(12);
    std::vector<int16_t> straight = sound;
    std::vector<uint8_t> after = image();
    ASSERT_TRUE(retro_unserialize(saved.data(), saved.size()));
    sound.clear();
    run(12);
    EXPECT_TRUE(sound == straight) << "sound after the load differs";
    EXPECT_TRUE(image() == after) << "machine after the load differs";
    int peak = 0;
    for (int16_t v : straight) peak = v > peak ? v : peak;
    EXPECT_GT(peak, 1000) << "the frames after the point are not in a tone";
  }
}

} // namespace

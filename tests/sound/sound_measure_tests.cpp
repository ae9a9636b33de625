// Measurements from rendered output: pitch from the clocks, noise rates,
// timers, and the two 68000 FM paths against each other.
#include <gtest/gtest.h>
#include <cmath>
#include <string>
#include <vector>
#include "sndlog.h"
#include "sound/sound.h"
#include "core/system.h"

static const double NTSC = 53693175.0;

// Frequency from rising crossings of the mid level (with hysteresis), left
// channel, skipping the first `skip` pairs.
static double measure_freq(const std::vector<s16> &v, size_t skip) {
  size_t n = v.size() / 2;
  int lo = 32767, hi = -32768;
  for (size_t i = skip; i < n; i++) {
    lo = std::min<int>(lo, v[i * 2]);
    hi = std::max<int>(hi, v[i * 2]);
  }
  double mid = (lo + hi) / 2.0, hyst = (hi - lo) * 0.2;
  bool armed = false;
  double first = -1, last = -1;
  int count = 0;
  for (size_t i = skip + 1; i < n; i++) {
    double a = v[(i - 1) * 2], b = v[i * 2];
    if (b < mid - hyst) armed = true;
    if (armed && a < mid && b >= mid) {
      double t = (i - 1) + (mid - a) / (b - a);
      if (first < 0)
        first = t;
      else
        count++;
      last = t;
      armed = false;
    }
  }
  return count > 0 ? count * 44100.0 / (last - first) : 0;
}

static double rms(const std::vector<s16> &v, size_t from, size_t to) {
  double s = 0;
  for (size_t i = from; i < to; i++) s += (double)v[i * 2] * v[i * 2];
  return std::sqrt(s / (double)(to - from));
}

static std::vector<s16> play(const std::string &log) {
  std::vector<s16> out;
  std::string err;
  EXPECT_TRUE(sndlog_play(log, out, &err)) << err;
  return out;
}

TEST(MeasurePitch, PsgTone) {
  auto out = play("console md\n0 psg 0x8E\n0 psg 0x0F\n0 psg 0x90\nframe 60\n");
  EXPECT_NEAR(measure_freq(out, 4410), NTSC / (480.0 * 254), 0.03); // 440.40
  auto pal = play("console md-pal\n0 psg 0x8E\n0 psg 0x0F\n0 psg 0x90\nframe 50\n");
  EXPECT_NEAR(measure_freq(pal, 4410), 53203424.0 / (480.0 * 254), 0.03);
}

TEST(MeasurePitch, PsgNoiseShiftRates) {
  // periodic noise: one set bit circulates through 16 stages, so the tone
  // is the shift rate / 16
  const double rate[3] = {NTSC / 7680, NTSC / 15360, NTSC / 30720};
  for (int r = 0; r < 3; r++) {
    auto out = play("console md\n0 psg " + std::to_string(0xE0 | r) + "\n0 psg 0xF0\nframe 60\n");
    EXPECT_NEAR(measure_freq(out, 4410) * 16, rate[r], rate[r] * 1e-4) << r;
  }
}

static std::string ym2612_tone(const char *engine) {
  return std::string("console md\nengine ") + engine +
         "\n"
         "0 fm 0 0x30\n0 fm 1 0x01\n" // op1: MUL 1
         "0 fm 0 0x40\n0 fm 1 0x00\n" // op1 TL 0
         "0 fm 0 0x44\n0 fm 1 0x7F\n0 fm 0 0x48\n0 fm 1 0x7F\n0 fm 0 0x4C\n0 fm 1 0x7F\n"
         "0 fm 0 0x50\n0 fm 1 0x1F\n" // AR 31
         "0 fm 0 0x60\n0 fm 1 0x00\n0 fm 0 0x70\n0 fm 1 0x00\n"
         "0 fm 0 0x80\n0 fm 1 0x0F\n"
         "0 fm 0 0xB0\n0 fm 1 0x07\n0 fm 0 0xB4\n0 fm 1 0xC0\n"
         "0 fm 0 0xA4\n0 fm 1 0x24\n0 fm 0 0xA0\n0 fm 1 0x3B\n" // block 4, F-number 1083
         "0 fm 0 0x28\n0 fm 1 0x10\n"
         "frame 60\n";
}

TEST(MeasurePitch, Ym2612BothPaths) {
  const double expect = 1083.0 * 16 / 2 * (NTSC / 1008) / (1 << 20); // 440.13
  for (const char *e : {"table", "ym2612", "ym3438"}) {
    auto out = play(ym2612_tone(e));
    EXPECT_NEAR(measure_freq(out, 4410), expect, 0.03) << e;
  }
}

TEST(MeasurePitch, Ym2413) {
  // user instrument: carrier MUL 1 sustained, modulator silent
  auto out = play(
      "console sms\nfmunit 1\n"
      "0 fm 0xF2 1\n"
      "0 fm 0xF0 0x00\n0 fm 0xF1 0x21\n0 fm 0xF0 0x01\n0 fm 0xF1 0x21\n"
      "0 fm 0xF0 0x02\n0 fm 0xF1 0x3F\n0 fm 0xF0 0x03\n0 fm 0xF1 0x00\n"
      "0 fm 0xF0 0x04\n0 fm 0xF1 0xF0\n0 fm 0xF0 0x05\n0 fm 0xF1 0xF0\n"
      "0 fm 0xF0 0x06\n0 fm 0xF1 0x00\n0 fm 0xF0 0x07\n0 fm 0xF1 0x00\n"
      "0 fm 0xF0 0x30\n0 fm 0xF1 0x00\n"
      "0 fm 0xF0 0x10\n0 fm 0xF1 0x22\n0 fm 0xF0 0x20\n0 fm 0xF1 0x19\n"
      "frame 60\n");
  EXPECT_NEAR(measure_freq(out, 4410), 440.0, 0.05);
}

// Timer overflow period measured by polling the status in master time.
static u32 timer_period(int engine, bool timer_b) {
  sndlog_setup s = {HW_MEGA_DRIVE, 0, engine, 0, 0, 100, 100};
  sndlog_begin(s);
  if (timer_b) {
    fm_write(0, 0, 0x26);
    fm_write(0, 1, 0xF0);
  } else {
    fm_write(0, 0, 0x24);
    fm_write(0, 1, 0xFC);
    fm_write(0, 0, 0x25);
    fm_write(0, 1, 0x00);
  }
  fm_write(100, 0, 0x27);
  fm_write(100, 1, timer_b ? 0x0A : 0x05);
  u32 hits[3] = {0, 0, 0};
  int nh = 0;
  for (u32 t = 200; t < 800000 && nh < 3; t += 42) {
    if (fm_read(t, 0) & (timer_b ? 2 : 1)) {
      hits[nh++] = t;
      fm_write(t + 1, 0, 0x27);
      fm_write(t + 1, 1, timer_b ? 0x2A : 0x15);
    }
  }
  EXPECT_EQ(nh, 3);
  return hits[2] - hits[1];
}

TEST(MeasureTimers, PeriodsInMasterTime) {
  for (int engine = 0; engine < 3; engine++) {
    EXPECT_NEAR((double)timer_period(engine, false), 16 * 1008.0, 84) << engine; // value 0x3F0
    EXPECT_NEAR((double)timer_period(engine, true), 256 * 1008.0, 84) << engine; // value 0xF0
  }
}

// A decaying tone played on both 68000 FM paths.
static std::string decay_log(const char *engine) {
  // the ASIC variant of the table engine has the same 9-bit DAC and no ladder
  return std::string("console md\nvariant 1\nengine ") + engine +
         "\n"
         "0 fm 0 0x30\n0 fm 1 0x01\n0 fm 0 0x40\n0 fm 1 0x00\n"
         "0 fm 0 0x44\n0 fm 1 0x7F\n0 fm 0 0x48\n0 fm 1 0x7F\n0 fm 0 0x4C\n0 fm 1 0x7F\n"
         "0 fm 0 0x50\n0 fm 1 0x1F\n0 fm 0 0x60\n0 fm 1 0x08\n0 fm 0 0x70\n0 fm 1 0x00\n"
         "0 fm 0 0x80\n0 fm 1 0xF8\n"
         "0 fm 0 0xB0\n0 fm 1 0x07\n0 fm 0 0xB4\n0 fm 1 0xC0\n"
         "0 fm 0 0xA4\n0 fm 1 0x24\n0 fm 0 0xA0\n0 fm 1 0x3B\n"
         "frame 5\n"
         "0 fm 0 0x28\n0 fm 1 0x10\n"
         "frame 60\n";
}

// Time (in output samples) at which the tone's per-period RMS falls to the
// given fraction of its peak, interpolated between periods.
static double decay_time(const std::vector<s16> &v, double fraction) {
  const int win = 100;
  std::vector<double> env;
  for (size_t i = 0; i + win <= v.size() / 2; i += win) env.push_back(rms(v, i, i + win));
  double peak = 0;
  size_t pk = 0;
  for (size_t i = 0; i < env.size(); i++)
    if (env[i] > peak) {
      peak = env[i];
      pk = i;
    }
  for (size_t i = pk + 1; i < env.size(); i++)
    if (env[i] < peak * fraction) {
      double f = (env[i - 1] - peak * fraction) / (env[i - 1] - env[i]);
      return ((double)(i - 1) + f) * win + win / 2.0;
    }
  return -1;
}

// Time at which the per-period RMS first reaches the fraction of its peak.
static double rise_time(const std::vector<s16> &v, double fraction) {
  const int win = 100;
  std::vector<double> env;
  for (size_t i = 0; i + win <= v.size() / 2; i += win) env.push_back(rms(v, i, i + win));
  double peak = 0;
  for (double e : env) peak = std::max(peak, e);
  for (size_t i = 1; i < env.size(); i++)
    if (env[i] >= peak * fraction) {
      double f = (peak * fraction - env[i - 1]) / (env[i] - env[i - 1]);
      return ((double)(i - 1) + f) * win + win / 2.0;
    }
  return -1;
}

TEST(MeasureEngines, SlowAttackTiming) {
  auto log = [](const char *engine) {
    std::string l = decay_log(engine);
    size_t p = l.find("0 fm 0 0x50\n0 fm 1 0x1F");
    l.replace(p, 24, "0 fm 0 0x50\n0 fm 1 0x0C"); // AR 12: an attack of about 0.1 s
    return l;
  };
  auto table = play(log("table"));
  auto clocked = play(log("ym3438"));
  for (double f : {0.2, 0.5, 0.8}) {
    double a = rise_time(table, f), b = rise_time(clocked, f);
    EXPECT_GT(a, 5 * 735.0);
    EXPECT_NEAR(a, b, 3.0) << f;
    if (f == 0.8) {
      EXPECT_GT(a - rise_time(table, 0.2), 500.0);
    } // a real ramp
  }
}

TEST(MeasureEngines, SamePitchEnvelopeAndLoudness) {
  auto table = play(decay_log("table"));
  auto clocked = play(decay_log("ym3438"));
  ASSERT_EQ(table.size(), clocked.size());
  size_t on = 5 * 735;
  EXPECT_NEAR(measure_freq(table, on + 200), measure_freq(clocked, on + 200), 0.05);
  // envelope: the decay reaches the same levels at the same time; the RMS
  // estimate over one period resolves about 3 output samples
  for (double f : {0.7, 0.5, 0.4}) {
    double a = decay_time(table, f), b = decay_time(clocked, f);
    EXPECT_GT(a, 0);
    EXPECT_NEAR(a, b, 3.0) << f;
  }
  // the two outputs line up within one output sample (cross-correlation
  // over the decay, lags of up to 5 samples)
  int best = 0;
  double bestc = -1e300;
  for (int lag = -5; lag <= 5; lag++) {
    double c = 0;
    for (size_t i = on + 1000; i < on + 20000; i++) c += (double)table[i * 2] * clocked[(i + lag) * 2];
    if (c > bestc) {
      bestc = c;
      best = lag;
    }
  }
  EXPECT_LE(std::abs(best), 1);

  // documented output scale of the clocked model: 11 x 4 clock sums of the
  // 9-bit DAC value against the table engine's 14-bit level, 1.375
  double ra = rms(table, on + 100, on + 2000), rb = rms(clocked, on + 100, on + 2000);
  EXPECT_NEAR(rb / ra, 1.375, 0.1);
}

TEST(MeasureYm2413, RhythmSoundsAreAudible) {
  // each rhythm sound on its own: bass drum, snare, tom-tom, top cymbal, high hat
  const int bits[5] = {0x10, 0x08, 0x04, 0x02, 0x01};
  for (int b : bits) {
    char log[1024];
    snprintf(log, sizeof(log),
             "console sms\nfmunit 1\n0 fm 0xF2 1\n"
             "0 fm 0xF0 0x16\n0 fm 0xF1 0x20\n0 fm 0xF0 0x26\n0 fm 0xF1 0x05\n"
             "0 fm 0xF0 0x17\n0 fm 0xF1 0x50\n0 fm 0xF0 0x27\n0 fm 0xF1 0x05\n"
             "0 fm 0xF0 0x18\n0 fm 0xF1 0xC0\n0 fm 0xF0 0x28\n0 fm 0xF1 0x01\n"
             "0 fm 0xF0 0x36\n0 fm 0xF1 0x00\n0 fm 0xF0 0x37\n0 fm 0xF1 0x00\n0 fm 0xF0 0x38\n0 fm 0xF1 0x00\n"
             "0 fm 0xF0 0x0E\n0 fm 0xF1 0x%02X\nframe 10\n",
             0x20 | b);
    auto out = play(log);
    EXPECT_GT(rms(out, 0, out.size() / 2), 100.0) << b;
  }
}

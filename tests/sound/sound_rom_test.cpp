// The shared sound-test program through the libretro entry points: its
// driver must make sound (listen-free checks on the output).
#include <gtest/gtest.h>
#include <libretro.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "m68k/m68k.h"
#include "sndlog.h"
#include "core_host.h"
#include "files.h"

// Boots the sound-test program in the libretro core, presses pad buttons from a script and checks
// that the recorded audio is neither silent, clipped nor offset. The libretro callbacks carry no
// context pointer, so they share these statics with play_rom, which sets the option and directory
// before starting the core. Each retro_run then reads the buttons and adds to the audio, which is
// measured once the core has stopped.
static std::vector<s16> rom_audio;
static unsigned rom_buttons;
static std::string rom_dir;

// Null makes rom_env report the variable as unset, which leaves the choice of FM engine to the
// core.
static const char *rom_fm_option;

static bool rom_env(unsigned cmd, void *data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      retro_variable *v = (retro_variable *)data;
      if (rom_fm_option && v->key && !strcmp(v->key, "vantrel_ym2612")) {
        v->value = rom_fm_option;
        return true;
      }
      return false;
    }
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY: *(const char **)data = rom_dir.c_str(); return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: return true;
    default: return false;
  }
}
static std::vector<u16> rom_frame;
static unsigned rom_w, rom_h;
static void rom_video(const void *data, unsigned w, unsigned h, size_t pitch) {
  // In libretro a null picture means the last one is repeated, so the stored frame stays as it is.
  if (!data) return;
  rom_w = w;
  rom_h = h;
  core_host::copy_frame(rom_frame, data, w, h, pitch);
}
static size_t rom_batch(const int16_t *data, size_t frames) {
  rom_audio.insert(rom_audio.end(), data, data + frames * 2);
  return frames;
}
static int16_t rom_state(unsigned port, unsigned device, unsigned, unsigned id) {
  if (port != 0 || device != RETRO_DEVICE_JOYPAD) return 0;
  // A mask query wants all buttons in one word, with bit numbers equal to the joypad ids, just as
  // rom_buttons holds them.
  if (id == RETRO_DEVICE_ID_JOYPAD_MASK) return (int16_t)rom_buttons;
  return (rom_buttons >> id) & 1;
}

static void play_rom(const char *fm_option, const char *wav) {
  rom_fm_option = fm_option;
  std::string path = std::string(VANTREL_SHARED_DIR) + "/roms/md/snd_sound-test.bin";
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) GTEST_SKIP() << "no shared sound-test program";
  fclose(f);
  rom_dir = support::make_temp_dir("vantrel-snd-");

  ASSERT_TRUE(core_host::start(path.c_str(), rom_env, rom_video, rom_batch, rom_state));
  // Drops the samples of an earlier test, since the buffer outlives each run.
  rom_audio.clear();
  // let it boot, then press A for a while (play), then listen
  // the menu: RIGHT chooses the next Z80 driver, DOWN a line, A plays it
  // (RIGHT four times: the XGM driver; A: the first tune, FM and PSG)
  std::string script = getenv("SOUND_ROM_KEYS") ? getenv("SOUND_ROM_KEYS") : "RRRRA";
  int frames = getenv("SOUND_ROM_FRAMES") ? atoi(getenv("SOUND_ROM_FRAMES")) : 720;
  for (int frame = 0; frame < frames; frame++) {
    rom_buttons = 0;
    // Each key gets 20 frames and is held for the first 4, so repeated letters count as separate
    // presses. The A of RRRRA has k = 4 and is down in frames 140 to 143. Before frame 60 the
    // quotient means nothing, hence the test below.
    size_t k = (size_t)(frame - 60) / 20;
    if (frame >= 60 && k < script.size() && (frame - 60) % 20 < 4) {
      switch (script[k]) {
        case 'R': rom_buttons = 1u << RETRO_DEVICE_ID_JOYPAD_RIGHT; break;
        case 'L': rom_buttons = 1u << RETRO_DEVICE_ID_JOYPAD_LEFT; break;
        case 'D': rom_buttons = 1u << RETRO_DEVICE_ID_JOYPAD_DOWN; break;
        case 'U': rom_buttons = 1u << RETRO_DEVICE_ID_JOYPAD_UP; break;
        case 'A': rom_buttons = 1u << RETRO_DEVICE_ID_JOYPAD_Y; break;
        case 'B': rom_buttons = 1u << RETRO_DEVICE_ID_JOYPAD_B; break;
        case 'C': rom_buttons = 1u << RETRO_DEVICE_ID_JOYPAD_A; break;
        case 'S': rom_buttons = 1u << RETRO_DEVICE_ID_JOYPAD_START; break;
      }
    }
    retro_run();
  }
  bool has_cpu = m68k.pc != 0;
  core_host::stop();
  support::remove_tree(rom_dir);
  if (!has_cpu) GTEST_SKIP() << "no 68000 in this build";

  sndlog_write_wav(wav, rom_audio, 44100);
  if (getenv("SOUND_ROM_PPM")) {
    FILE *p = fopen(getenv("SOUND_ROM_PPM"), "wb");
    fprintf(p, "P6 %u %u 255\n", rom_w, rom_h);
    // Widens RGB565 to 8 bits per channel by shifting, so white comes out as 248, 252, 248.
    for (u16 c : rom_frame) {
      fputc((c >> 11) << 3, p);
      fputc(((c >> 5) & 63) << 2, p);
      fputc((c & 31) << 3, p);
    }
    fclose(p);
  }
  size_t n = rom_audio.size() / 2;
  // 735 is 44100 / 60, so 720 frames must give more than 529200 sample pairs.
  ASSERT_GT(n, (size_t)frames * 735);
  // the tune plays from about 2 s on
  double sum = 0, sq = 0;
  int run = 0, longest = 0;
  size_t from = 3 * 44100;
  // Skips 3 s, the length of 180 frames at 735, so SOUND_ROM_FRAMES has to be at least 180 or this
  // unsigned difference wraps.
  n -= from;
  for (size_t i = from; i < from + n; i++) {
    double v = rom_audio[i * 2];
    sum += v;
    sq += v * v;
    bool clip = rom_audio[i * 2] >= 32767 || rom_audio[i * 2] <= -32768;
    // Counts neighbouring full-scale samples; up to three in a row still pass.
    run = clip ? run + 1 : 0;
    if (run > longest) longest = run;
  }
  double mean = sum / n, rms = std::sqrt(sq / n);
  EXPECT_GT(rms, 300.0) << "silent";
  EXPECT_LT(longest, 4) << "clipping run";
  // The allowance grows with loudness: at an RMS of 1000 the mean may reach just under 150.
  EXPECT_LT(std::fabs(mean), rms * 0.1 + 50) << "DC offset";
}

TEST(SoundRom, SoundTestProgramPlaysOnTheTableEngine) { play_rom(nullptr, "snd_sound-test.wav"); }
TEST(SoundRom, SoundTestProgramPlaysOnTheClockedEngine) { play_rom("nuked (ym2612)", "snd_sound-test-clocked.wav"); }

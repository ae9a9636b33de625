// Damaged images: seeded random changes to a CHD image, a cue sheet and a
// WAV header must load or be refused, and the drive must then run over the
// result without reading outside any buffer (the sanitizer build checks).
#include "disc_fixture.h"
#include "chd_writer.h"
#include "sound/sound.h"

namespace {

struct lcg {
  uint32_t s;
  uint32_t next() { return s = s * 1664525u + 1013904223u; }
  uint32_t below(uint32_t n) { return (next() >> 8) % n; }
};

struct mutation_test : disc_test {
  blip_buffer *saved = nullptr;
  void SetUp() override {
    disc_test::SetUp();
    saved = snd.buffers[SND_BUF_CDDA];
    snd.buffers[SND_BUF_CDDA] = blip_new(4410);
    cdd_init(44100);
  }
  void TearDown() override {
    disc_test::TearDown();
    blip_delete(snd.buffers[SND_BUF_CDDA]);
    snd.buffers[SND_BUF_CDDA] = saved;
  }
  // plays through whatever table of contents the image gave
  void exercise() {
    cdc_init();
    cdc_reset();
    ga_b(GA_CDC_ADDR) = 0x0A;
    cdc_reg_w(CDC_DECEN | CDC_WRRQ);
    cdd_reset();
    for (int t = 0; t <= toc().last_track && t < 4; t++) {
      int f = toc().track_list[t].start_frame + 150;
      command(3, f / 4500 % 100, f / 75 % 60, f % 75);
      drive().delay_steps = 0;
      ga_w(GA_FADER) = 0x4000;
      for (int i = 0; i < 6; i++) {
        cdd_update();
        ga_b(GA_CDD_MUTE) = 0;
        cdd_read_audio(800);
        s16 out[2 * 800];
        blip_read_samples(snd.buffers[SND_BUF_CDDA], out, 800);
      }
    }
  }
};

std::vector<chd_track_spec> small_disc() {
  chd_track_spec t1, t2;
  t1.type = "MODE1_RAW";
  t1.sectors = bin_image(12);
  t2.type = "AUDIO";
  t2.sectors = audio_frames(20);
  return {t1, t2};
}

TEST_F(mutation_test, chd_images) {
  const bytes v5 = chd_build_cd(small_disc(), 8, CHD_WRITE_CDFL);
  const bytes v4 = chd_build_cd_v4(small_disc());
  lcg r{12345};
  int loaded = 0;
  for (int i = 0; i < 150; i++) {
    bytes b = (i & 1) ? v4 : v5;
    int changes = 1 + (int)r.below(4);
    for (int k = 0; k < changes; k++) {
      // mostly the header, map and metadata, where a byte steers lengths
      size_t at = r.below(4) ? r.below((uint32_t)std::min<size_t>(b.size(), 400)) : r.below((uint32_t)b.size());
      b[at] = (u8)r.next();
    }
    if (r.below(8) == 0) b.resize(r.below((uint32_t)b.size()));
    int res = load(dir.write("m.chd", b));
    ASSERT_GE(res, -1);
    if (res == 1) {
      loaded++;
      exercise();
    }
    cdd_unload();
  }
  EXPECT_GT(loaded, 0);
}

TEST_F(mutation_test, cue_sheets_and_wav_files) {
  dir.write("game.bin", bin_image(30));
  bytes wav = wav_file(audio_frames(30));
  const std::string cue =
      "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
      "  TRACK 02 AUDIO\n    INDEX 00 00:00:20\n    INDEX 01 00:00:25\n"
      "FILE \"t3.wav\" WAVE\n  TRACK 03 AUDIO\n    PREGAP 00:02:00\n    INDEX 01 00:00:00\n"
      "FILE \"t4.bin\" BINARY\n  TRACK 04 AUDIO\n    INDEX 01 00:00:10\n";
  dir.write("t4.bin", audio_frames(15));
  static const char alphabet[] = "0123456789: \"\nFILETRACKINDEXPREGAPBINARYWAVEMODE1/2352AUDIO\\/";
  lcg r{777};
  for (int i = 0; i < 150; i++) {
    std::string c = cue;
    int changes = 1 + (int)r.below(5);
    for (int k = 0; k < changes; k++) c[r.below((uint32_t)c.size())] = alphabet[r.below(sizeof(alphabet) - 1)];
    bytes w = wav;
    w[r.below(64)] = (u8)r.next();
    if (r.below(4) == 0) w.resize(r.below((uint32_t)w.size()));
    dir.write("t3.wav", w);
    int res = load(dir.write_text("game.cue", c));
    // a sheet that yields no track is refused, one that does is a disc
    ASSERT_EQ(res, drive().disc_loaded ? 1 : -1);
    if (drive().disc_loaded) exercise();
    cdd_unload();
  }
}

} // namespace

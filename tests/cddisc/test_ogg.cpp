// Ogg Vorbis audio tracks, written by the mkogg tool where it is built.
#include "disc_fixture.h"
#include "sound/sound.h"

namespace {

// Runs Vorbis audio tracks through the disc loader and the drive. The fixture has the external
// mkogg tool write each stream into the test directory, and the tests then load it through a cue
// sheet or by file name next to the ISO. They check frame counts and offsets, refusal of unfit
// streams, and playback across a saved state.
struct ogg_test : disc_test {
  void SetUp() override {
#ifndef VANTREL_MKOGG
    // The skip macro returns from SetUp, so neither the base setup nor the test body runs in such
    // a build.
    GTEST_SKIP() << "mkogg not built (no Vorbis encoder development files)";
#endif
    disc_test::SetUp();
  }
  std::string ogg(const std::string &name, long samples, long rate = 44100, int channels = 2, long silent = 0) {
    std::string path = dir.file(name);
#ifdef VANTREL_MKOGG
    std::string cmd = std::string(VANTREL_MKOGG) + " '" + path + "' " + std::to_string(samples) + " " +
                      std::to_string(rate) + " " + std::to_string(channels) + " " + std::to_string(silent);
    // A fatal assertion needs a void function, so a failed tool run is only recorded here and the
    // path still comes back.
    EXPECT_EQ(system(cmd.c_str()), 0);
#endif
    return path;
  }
  std::string cue_with(const std::string &file) {
    return dir.write_text("game.cue",
                          "FILE \"game.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                          "FILE \"" +
                              file + "\" OGG\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  }
};

TEST_F(ogg_test, cue_sheet_counts_whole_frames) {
  dir.write("game.iso", iso_image(300));
  ogg("t2.ogg", 1000);
  ASSERT_EQ(load(cue_with("t2.ogg")), 1);
  ASSERT_EQ(toc().last_track, 2);
  EXPECT_NE(track(2).ogg_stream.datasource, nullptr);
  EXPECT_EQ(track(2).start_frame, 300);
  EXPECT_EQ(track(2).end_frame, 301); // 1,000 / 588 rounded down
  EXPECT_EQ(track(2).file_offset, 300 * 588);
}

TEST_F(ogg_test, search_rounds_up_and_prefers_ogg) {
  dir.write("game.iso", iso_image(300));
  ogg("game02.ogg", 1000);
  dir.write("game02.wav", wav_file(audio_frames(10)));
  ASSERT_EQ(load(dir.file("game.iso")), 1);
  ASSERT_EQ(toc().last_track, 2);
  EXPECT_NE(track(2).ogg_stream.datasource, nullptr);
  // The search puts 150 frames between the data and the audio: 300 + 150 = 450.
  EXPECT_EQ(track(2).start_frame, 450);
  EXPECT_EQ(track(2).end_frame, 452); // 1,000 / 588 rounded up
  // a stream silent at frame 100 skips two seconds
  cdd_unload();
  dir.write("game02.wav", bytes());
  ogg("game02.ogg", 100000, 44100, 2, 60000);
  ASSERT_EQ(load(dir.file("game.iso")), 1);
  // 100,000 / 588 rounds up to 171 frames, less the 150 skipped. Frame 100 is sample 58,800,
  // inside the 60,000 silent ones; 150 frames are 88,200 samples.
  EXPECT_EQ(track(2).end_frame, 450 + 171 - 150);
  EXPECT_EQ(track(2).file_offset, 450 * 588 - 88200);
}

TEST_F(ogg_test, wrong_rate_or_channels_end_the_sheet) {
  dir.write("game.iso", iso_image(300));
  ogg("r48.ogg", 48000, 48000);
  ogg("mono.ogg", 44100, 44100, 1);
  for (const char *f : {"r48.ogg", "mono.ogg"}) {
    SCOPED_TRACE(f);
    // The data track listed before the refused stream still makes a valid disc.
    ASSERT_EQ(load(cue_with(f)), 1);
    EXPECT_EQ(track(2).track_file, nullptr);
    EXPECT_EQ(track(2).ogg_stream.datasource, nullptr);
  }
}

TEST_F(ogg_test, plays_and_resumes) {
  dir.write("game.iso", iso_image(300));
  ogg("t2.ogg", 44100 * 3);
  ASSERT_EQ(load(cue_with("t2.ogg")), 1);
  blip_buffer *saved = snd.buffers[SND_BUF_CDDA];
  blip_buffer *b = snd.buffers[SND_BUF_CDDA] = blip_new(4410);
  cdd_init(44100);
  cdd_reset();
  // 6 x 75 = 450, less the 150 lead-in frames, gives frame 300.
  ga_b(GA_CDD_CMD) = 4; // seek to 00:06:00, track 2's start
  ga_b(GA_CDD_CMD_SEC) = 0;
  ga_b(GA_CDD_CMD_SEC + 1) = 6;
  cdd_process();
  ASSERT_EQ(drive().current_track, 1);
  ga_b(GA_CDD_MUTE) = 0;
  ga_w(GA_FADER) = 0x4000;
  // Asked before the read, because the read fills the buffer and changes the answer.
  int s = blip_clocks_needed(b, 735);
  cdd_read_audio(735);
  EXPECT_EQ(drive().track_sample_pos, s);
  // the tone starts at its peak, about half of full scale
  s16 out[2 * 735];
  EXPECT_EQ(blip_read_samples(b, out, 735), 735);
  u8 state[CDD_CONTEXT_SIZE];
  cdd_context_save(state);
  EXPECT_EQ(cdd_context_load(state), CDD_CONTEXT_SIZE);
  EXPECT_EQ(drive().track_sample_pos, s);
  cdd_read_audio(735);
  EXPECT_NE(drive().last_audio[0], 0);
  blip_delete(b);
  snd.buffers[SND_BUF_CDDA] = saved;
}

} // namespace

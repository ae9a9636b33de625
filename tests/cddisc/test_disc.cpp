// Disc images and their tables of contents: ISO/BIN, cue sheets, WAV
// tracks, the audio-track search, built-in layouts and refusals.
#include "disc_fixture.h"

TEST_F(disc_test, iso_of_100_sectors_gets_dummy_tracks) {
  ASSERT_EQ(load(dir.write("game.iso", iso_image(100))), 1);
  EXPECT_EQ(memcmp(header, "SEGADISCSYSTEM", 14), 0);
  EXPECT_EQ(drive().disc_loaded, 1);
  EXPECT_EQ(drive().sector_bytes, 2048);
  EXPECT_EQ(track(1).is_data, 1);
  EXPECT_EQ(track(1).end_frame, 150);
  // dummy audio tracks of 150 frames after 150-frame gaps, up to 99
  EXPECT_EQ(toc().last_track, 99);
  EXPECT_EQ(track(2).start_frame, 300);
  EXPECT_EQ(track(2).end_frame, 450);
  EXPECT_EQ(track(2).track_file, nullptr);
  EXPECT_EQ(toc().disc_end, 150 + 98 * 300);
  EXPECT_EQ(toc().track_list[99].start_frame, toc().disc_end);
}

TEST_F(disc_test, dummy_tracks_stop_past_252000_frames) {
  // data track ending at frame 1000: 99 tracks, the last ending at 30,400
  bytes img = iso_image(1000);
  ASSERT_EQ(load(dir.write("a.iso", img)), 1);
  EXPECT_EQ(toc().last_track, 99);
  EXPECT_EQ(track(99).end_frame, 30400);
}

TEST_F(disc_test, bin_2352_header_skips_sync) {
  ASSERT_EQ(load(dir.write("game.bin", bin_image(200))), 1);
  EXPECT_EQ(drive().sector_bytes, 2352);
  EXPECT_EQ(memcmp(header, "SEGADISCSYSTEM", 14), 0);
  EXPECT_EQ(memcmp(header + 0x100, "SEGA MEGA DRIVE", 15), 0);
  EXPECT_EQ(track(1).end_frame, 200);
}

TEST_F(disc_test, built_in_layouts_by_serial) {
  // clang-format off
  static const struct { const char *serial; int tracks, end; } cases[] = {
    {"G-6013  ", 29, 197194}, {"T-95035 ", 21, 265813}, {"T-127015", 52, 211971},
    {"T-113045", 15, 193896}, {"T-143025", 13, 199375}, {"MK-4410 ", 26, 190500},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.serial);
    ASSERT_EQ(load(dir.write("s.iso", iso_image(20, c.serial))), 1);
    EXPECT_EQ(toc().last_track, c.tracks);
    EXPECT_EQ(toc().disc_end, c.end);
    EXPECT_NE(track(1).track_file, nullptr);
    EXPECT_EQ(track(2).track_file, nullptr);
    EXPECT_EQ(track(2).start_frame, track(1).end_frame);
  }
  EXPECT_EQ(track(1).end_frame, 11994); // MK-4410's first length
}

TEST_F(disc_test, no_disc_and_unopenable_paths) {
  EXPECT_EQ(load(dir.write("rom.bin", bytes(4096, 0x4E))), 0);
  EXPECT_EQ(drive().disc_loaded, 0);
  EXPECT_EQ(toc().last_track, 0);
  EXPECT_EQ(load(dir.file("missing.iso")), -1);
  EXPECT_EQ(drive().disc_loaded, 0);
  memcpy(header, "SEGADISCSYSTEM", 14); // left by an earlier disc
  EXPECT_EQ(load(dir.write("short.iso", bytes(5, 'S'))), 0);
  memcpy(header, "SEGADISCSYSTEM", 14);
  EXPECT_EQ(load(dir.write("empty.iso", bytes())), 0);
  std::string long_path(300, 'a');
  EXPECT_EQ(cdd_load(long_path.c_str(), header), -1);
}

TEST_F(disc_test, single_bin_cue_with_index_00_and_pregaps) {
  // track 1 data (300 frames), track 2 audio with a 150-frame pregap stored in
  // the file (INDEX 00), track 3 audio with a PREGAP line of 2 seconds
  bytes img = bin_image(300);
  bytes a2 = audio_frames(150 + 600), a3 = audio_frames(450);
  img.insert(img.end(), a2.begin(), a2.end());
  img.insert(img.end(), a3.begin(), a3.end());
  dir.write("game.bin", img);
  std::string cue = dir.write_text("game.cue",
                                   "FILE \"game.bin\" BINARY\r\n"
                                   "  TRACK 01 MODE1/2352\r\n"
                                   "    INDEX 01 00:00:00\r\n"
                                   "  TRACK 02 AUDIO\r\n"
                                   "    INDEX 00 00:04:00\r\n"
                                   "    INDEX 01 00:06:00\r\n"
                                   "  TRACK 03 AUDIO\r\n"
                                   "    PREGAP 00:02:00\r\n"
                                   "    INDEX 01 00:16:00\r\n");
  ASSERT_EQ(load(cue), 1);
  ASSERT_EQ(toc().last_track, 3);
  EXPECT_EQ(track(1).is_data, 1);
  EXPECT_EQ(memcmp(header, "SEGADISCSYSTEM", 14), 0);
  EXPECT_EQ(track(1).end_frame, 300);        // track 2's INDEX 00
  EXPECT_EQ(track(2).start_frame, 450);      // INDEX 01 at 00:06:00
  EXPECT_EQ(track(2).end_frame, 1200 + 150); // track 3's start: 00:16:00 + pregap
  EXPECT_EQ(track(3).start_frame, 1350);
  // the last track ends at the file's length plus the pregaps
  EXPECT_EQ(track(3).end_frame, 1500 + 150);
  EXPECT_EQ(toc().disc_end, 1650);
  EXPECT_EQ(track(2).track_file, track(1).track_file);
  // frame f of track 3 lies at byte f * 2352 - file_offset: its start is file frame 1200
  EXPECT_EQ((long long)track(3).start_frame * 2352 - track(3).file_offset, 1200LL * 2352);
}

TEST_F(disc_test, cue_with_wav_per_track_and_pregap) {
  dir.write("game.iso", iso_image(300));
  bytes samples = audio_frames(10);
  bytes chunk = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'}; // "data" at an even offset after it
  dir.write("track 02.wav", wav_file(samples, chunk));
  std::string cue = dir.write_text("game.cue",
                                   "FILE \"game.iso\" BINARY\n"
                                   "  TRACK 01 MODE1/2048\n"
                                   "    INDEX 01 00:00:00\n"
                                   "FILE \"track 02.wav\" WAVE\n"
                                   "  TRACK 02 AUDIO\n"
                                   "    PREGAP 00:02:00\n"
                                   "    INDEX 01 00:00:00\n");
  ASSERT_EQ(load(cue), 1);
  ASSERT_EQ(toc().last_track, 2);
  EXPECT_EQ(track(1).end_frame, 300);
  EXPECT_EQ(track(2).start_frame, 450);
  // the track holds the data chunk's 10 frames, the headers not counted
  EXPECT_EQ(track(2).end_frame, 450 + 10);
  EXPECT_NE(track(2).track_file, track(1).track_file);
  // frame 450 plays from the first sample of the data chunk (offset 56)
  EXPECT_EQ(450LL * 2352 - track(2).file_offset, 56);
}

TEST_F(disc_test, wav_data_tag_at_odd_offset_is_not_found) {
  dir.write("game.iso", iso_image(300));
  bytes chunk = {'X', 1, 0, 0, 0, 'z', 'z'}; // pushes "data" to an odd offset
  dir.write("t2.wav", wav_file(audio_frames(2), chunk));
  std::string cue = dir.write_text("game.cue",
                                   "FILE \"game.iso\" BINARY\n  TRACK 01 MODE1/2048\n    INDEX 01 00:00:00\n"
                                   "FILE \"t2.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  ASSERT_EQ(load(cue), 1);
  EXPECT_EQ(toc().last_track, 1 + 98); // only the data track, then dummy tracks
  EXPECT_EQ(track(2).track_file, nullptr);
}

TEST_F(disc_test, same_name_cue_next_to_raw_image_and_shared_file_unload) {
  // game.bin holds tracks 1 and 3, track 2 has its own file; the cue sheet is
  // found from the image's name and its first track is the image itself
  bytes img = bin_image(300);
  bytes a = audio_frames(300);
  img.insert(img.end(), a.begin(), a.end());
  dir.write("game.bin", img);
  dir.write("t2.bin", audio_frames(100));
  dir.write_text("game.cue",
                 "FILE \"game.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                 "FILE \"t2.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  ASSERT_EQ(load(dir.file("game.bin")), 1);
  EXPECT_EQ(toc().last_track, 2);
  // the image's whole length counts as the disc so far
  EXPECT_EQ(track(1).end_frame, 600);
  EXPECT_EQ(track(2).start_frame, 600);
  EXPECT_EQ(track(2).end_frame, 700);
  cdd_unload(); // each handle closed once (the sanitizer build catches a double close)
  EXPECT_EQ(drive().disc_loaded, 0);
  EXPECT_EQ(toc().last_track, 0);
}

TEST_F(disc_test, audio_track_search_next_to_iso) {
  dir.write("game.iso", iso_image(300));
  // game02.wav then game03.wav; game01 does not exist, so the shift is 1
  bytes loud = audio_frames(200);
  dir.write("game02.wav", wav_file(loud));
  bytes silent(2352 * 200, 0);
  dir.write("game03.wav", wav_file(silent));
  ASSERT_EQ(load(dir.file("game.iso")), 1);
  ASSERT_EQ(toc().last_track, 3);
  // the search counts the sample data only: 200 frames
  EXPECT_EQ(track(2).start_frame, 450);
  EXPECT_EQ(track(2).end_frame, 650);
  EXPECT_EQ(450LL * 2352 - track(2).file_offset, 44);
  // silent at frame 100: two seconds skipped, and they become the gap
  EXPECT_EQ(track(3).start_frame, 800);
  EXPECT_EQ(track(3).end_frame, 800 + 50);
  EXPECT_EQ(800LL * 2352 - track(3).file_offset, 44 + 150 * 2352);
}

TEST_F(disc_test, audio_tracks_next_to_a_cartridge) {
  dir.write("rom.bin", bytes(0x20000, 0x4E));
  dir.write("rom01.wav", wav_file(audio_frames(20)));
  EXPECT_EQ(load(dir.file("rom.bin")), 0);
  EXPECT_EQ(drive().disc_loaded, 1);
  EXPECT_EQ(toc().last_track, 1);
  EXPECT_EQ(track(1).is_data, 0);
  EXPECT_EQ(track(1).start_frame, 150);
}

TEST_F(disc_test, malformed_cue_sheets_end_early) {
  dir.write("game.iso", iso_image(300));
  // clang-format off
  struct { const char *name, *text; int tracks; } cases[] = {
    {"skip.cue", "FILE \"game.iso\" BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:00:00\n"
                 " TRACK 03 AUDIO\n INDEX 01 00:10:00\n", 1},
    {"missing.cue", "FILE \"game.iso\" BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:00:00\n"
                    "FILE \"nothere.bin\" BINARY\n TRACK 02 AUDIO\n INDEX 01 00:00:00\n", 1},
    {"nowav.cue", "FILE \"game.iso\" BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:00:00\n"
                  "FILE \"game.iso\" WAVE\n TRACK 02 AUDIO\n INDEX 01 00:00:00\n", 1},
    {"empty.cue", "REM nothing here\n", 0},
    {"binary.cue", "\x01\x02\xff\xfe garbage without newline", 0},
  };
  // clang-format on
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int r = load(dir.write_text(c.name, c.text));
    if (c.tracks == 0) {
      EXPECT_EQ(r, -1); // refused, not run as a cartridge
      EXPECT_EQ(drive().disc_loaded, 0);
      continue;
    }
    EXPECT_EQ(r, 1);
    EXPECT_EQ(track(1).end_frame, 300);
    EXPECT_EQ(track(2).track_file, nullptr); // dummy tracks from the data-only rule
  }
  // a FILE name longer than the name buffer is cut, never overrun
  std::string cue = "FILE \"" + std::string(120, 'x') + "\" BINARY\n";
  for (int i = 0; i < 3; i++) cue += "FILE " + std::string(120, 'y') + " BINARY\n";
  EXPECT_EQ(load(dir.write_text("long.cue", cue)), -1);
  // times beyond 100 minutes are refused
  EXPECT_EQ(load(dir.write_text("far.cue",
                                "FILE \"game.iso\" BINARY\n TRACK 01 MODE1/2048\n"
                                " PREGAP 99:59:74\n INDEX 01 99:59:74\n")),
            -1);
}

TEST_F(disc_test, subcode_file_beside_the_image) {
  dir.write("game.iso", iso_image(200));
  dir.write("game.sub", bytes(96 * 10, 0xAA));
  ASSERT_EQ(load(dir.file("game.iso")), 1);
  EXPECT_NE(toc().subcode_file, nullptr);
}

// Cue sheets as tools and people write them, over track files made by
// genisoimage and sox (the project's own writers stand in where those are
// missing): the track table each sheet yields, or the refusal and its message.
#include "disc_fixture.h"
#include <cstdarg>
#include <sys/stat.h>
#include <unistd.h>
#include <libretro.h>
#include "core/loadrom.h"
#include "input/input.h"
#include "core/system.h"
#include "host/config.h"
#include "host/fileio.h"
#include "chd_writer.h"
#include <streams/file_stream.h>

namespace {

std::vector<std::string> logged;

void capture(enum retro_log_level, const char *fmt, ...) {
  char line[8192];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof(line), fmt, ap);
  va_end(ap);
  logged.push_back(line);
}

bool logging_env(unsigned cmd, void *data) {
  if (cmd != RETRO_ENVIRONMENT_GET_LOG_INTERFACE) return false;
  ((retro_log_callback *)data)->log = capture;
  return true;
}

bool log_has(const std::string &text) {
  for (const std::string &l : logged)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

bool run(const std::string &cmd) { return system((cmd + " >/dev/null 2>&1").c_str()) == 0; }
bool have(const char *tool) { return run(std::string("command -v ") + tool); }

long file_bytes(const std::string &path) {
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return -1;
  fseek(f, 0, SEEK_END);
  long n = ftell(f);
  fclose(f);
  return n;
}

int frames_of(long bytes, int unit) { return (int)((bytes + unit - 1) / unit); }

// The track files every sheet names: a data track with the disc header in its
// system area (genisoimage -G), one second of WAV audio and two seconds of raw
// little-endian samples (sox).
struct cue_files {
  int iso, wav, raw; // lengths in frames as a cue sheet counts them
  int wav_header;    // bytes in front of the WAV file's samples
};

// one second of audio in a WAV file with a list chunk, when sox is missing
bytes fallback_wav() { return wav_file(audio_frames(75), {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'a', 'b', 'c', 'd'}); }

cue_files make_track_files(const disc_dir &dir) {
  std::string d = "'" + dir.path + "'";
  dir.write("sysarea.bin", user_sector(0));
  bool made = have("genisoimage") && run("mkdir -p " + d + "/content && echo disc > " + d + "/content/readme.txt") &&
              run("genisoimage -quiet -G " + d + "/sysarea.bin -o " + d + "/game.iso " + d + "/content");
  if (!made) dir.write("game.iso", iso_image(175));
  made = have("sox") && run("sox -n -r 44100 -c 2 -b 16 " + d + "/t02.wav synth 1 sine 440") &&
         run("sox -n -r 44100 -c 2 -b 16 -e signed-integer -L -t raw " + d + "/track03.bin synth 2 sine 330");
  if (!made) {
    dir.write("t02.wav", fallback_wav());
    dir.write("track03.bin", audio_frames(150));
  }
  run("cp " + d + "/t02.wav '" + dir.file("Track 02.wav") + "'");
  cue_files f;
  f.iso = frames_of(file_bytes(dir.file("game.iso")), 2048);
  f.wav_header = made ? 44 : 56;
  // a WAV track is as long as its sample data, its headers not counted
  f.wav = frames_of(file_bytes(dir.file("t02.wav")) - f.wav_header, 2352);
  f.raw = frames_of(file_bytes(dir.file("track03.bin")), 2352);
  return f;
}

const char *const plain_sheet =
    "FILE \"game.iso\" BINARY\n"
    "  TRACK 01 MODE1/2048\n"
    "    INDEX 01 00:00:00\n"
    "FILE \"Track 02.wav\" WAVE\n"
    "  TRACK 02 AUDIO\n"
    "    PREGAP 00:02:00\n"
    "    INDEX 01 00:00:00\n"
    "FILE track03.bin BINARY\n"
    "  TRACK 03 AUDIO\n"
    "    INDEX 01 00:00:00\n";

std::string replace_all(std::string s, const std::string &from, const std::string &to) {
  for (size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size()) s.replace(at, from.size(), to);
  return s;
}

struct cue_test : disc_test {
  cue_files files;
  void SetUp() override {
    disc_test::SetUp();
    logged.clear();
    retro_set_environment(logging_env);
    retro_init();
    files = make_track_files(dir);
  }
};

struct sheet_case {
  const char *what;
  const char *sheet_name;
  std::string text;    // @DIR@ stands for the track files' folder
  int result;          // cdd_load's answer
  int tracks;          // tracks read from the sheet (3, 2 or 1), 0 when refused
  const char *message; // what the log must hold, @DIR@ as above
};

TEST_F(cue_test, sheets_as_tools_write_them) {
  const std::string tabs = replace_all(replace_all(plain_sheet, "    ", "\t\t"), "  ", "\t");
  const std::string lower =
      "file \"game.iso\" binary\n  track 01 mode1/2048\n    index 01 00:00:00\n"
      "File \"Track 02.wav\" Wave\n  Track 02 Audio\n    Pregap 00:02:00\n    Index 01 00:00:00\n"
      "file track03.bin binary\n  track 03 audio\n    index 1 00:00:00\n";
  const std::string absolute = replace_all(replace_all(replace_all(plain_sheet, "\"game.iso\"", "\"@DIR@/game.iso\""),
                                                       "\"Track 02.wav\"", "\"@DIR@/Track 02.wav\""),
                                           "track03.bin", "@DIR@/track03.bin");
  const std::string unquoted =
      "REM made by hand\nCATALOG 0000000000000\nFILE game.iso BINARY\n TRACK 01 MODE1/2048\n"
      "  INDEX 01 00:00:00\nFILE t02.wav WAVE\n TRACK 02 AUDIO\n  FLAGS DCP\n"
      "  PREGAP 00:02:00\n  INDEX 01 00:00:00\nFILE track03.bin BINARY\n TRACK 03 AUDIO\n"
      "  INDEX 00 00:00:00\n  INDEX 01 00:00:00\n";
  const sheet_case cases[] = {
      {"spaces, quoted and unquoted names", "game.cue", plain_sheet, 1, 3, ""},
      {"tabs", "tabs.cue", tabs, 1, 3, ""},
      {"keywords in any case", "lower.cue", lower, 1, 3, ""},
      {"byte-order mark", "bom.cue", "\xEF\xBB\xBF" + std::string(plain_sheet), 1, 3, ""},
      {"CRLF", "crlf.cue", replace_all(plain_sheet, "\n", "\r\n"), 1, 3, ""},
      {"CRLF with tabs, mark and capital extension", "GAME.CUE", "\xEF\xBB\xBF" + replace_all(tabs, "\n", "\r\n"), 1, 3,
       ""},
      {"absolute paths from another folder", "sheets/abs.cue", absolute, 1, 3, ""},
      {"unquoted names and other lines", "unquoted.cue", unquoted, 1, 3, ""},
      {"CR only, as older editors end lines", "cr.cue", replace_all(plain_sheet, "\n", "\r"), 1, 3, ""},
      {"2048-byte image declared MODE1/2352", "declared.cue", replace_all(plain_sheet, "MODE1/2048", "MODE1/2352"), 1,
       3, "Cue sheet: track 1 is declared MODE1/2352 but its file holds 2048-byte sectors; read as such"},
      {"unknown track mode", "mode9.cue", replace_all(plain_sheet, "MODE1/2048", "MODE9/9999"), -1, 0,
       "Cue sheet refused: line 2: unknown track mode MODE9/9999"},
      {"unknown mode of a later track", "mode9b.cue", replace_all(plain_sheet, "TRACK 03 AUDIO", "TRACK 03 AUDIO9"), 1,
       2, "line 9: unknown track mode AUDIO9; the 2 tracks before it are kept"},
      {"data track of mode 2", "mode2.cue", replace_all(plain_sheet, "MODE1/2048", "MODE2/2352"), -1, 0,
       "Cue sheet refused: line 2: track 1 is MODE2/2352; a Mega CD data track is MODE1/2048 or MODE1/2352"},
      {"missing first file", "first.cue", replace_all(plain_sheet, "game.iso", "lost.iso"), -1, 0,
       "Cue sheet refused: cannot open @DIR@/lost.iso"},
      {"missing later file", "later.cue", replace_all(plain_sheet, "Track 02.wav", "lost.wav"), 1, 1,
       "cannot open @DIR@/lost.wav; the 1 tracks before it are kept"},
      {"junk", "junk.cue", "\x01\x02\xff\xfe garbage without newline", -1, 0,
       "Cue sheet refused: line 1 cannot be read: ???? garbage"},
      {"empty", "empty.cue", "", -1, 0, "Cue sheet refused: no track in it"},
      {"only remarks", "rem.cue", "REM GENRE Game\r\nTITLE \"x\"\r\n", -1, 0, "Cue sheet refused: no track in it"},
      {"track before any file", "nofile.cue", "TRACK 01 MODE1/2048\nINDEX 01 00:00:00\n", -1, 0,
       "Cue sheet refused: line 1: TRACK 01 comes before any FILE line"},
      {"unreadable time", "time.cue", "FILE game.iso BINARY\n  TRACK 01 MODE1/2048\n  INDEX 01 00:6O:00\n", -1, 0,
       "Cue sheet refused: line 3 cannot be read: INDEX 01 00:6O:00"},
      {"file name without its closing quote", "quote.cue", "FILE \"game.iso BINARY\nTRACK 01 MODE1/2048\n", -1, 0,
       "Cue sheet refused: cannot open @DIR@/game.iso BINARY"},
  };
  const cue_files &f = files;
  mkdir(dir.file("sheets").c_str(), 0755);
  for (const sheet_case &c : cases) {
    SCOPED_TRACE(c.what);
    logged.clear();
    std::string sheet = dir.write_text(c.sheet_name, replace_all(c.text, "@DIR@", dir.path));
    int r = load(sheet);
    EXPECT_EQ(r, c.result);
    if (*c.message) {
      EXPECT_TRUE(log_has(replace_all(c.message, "@DIR@", dir.path)))
          << (logged.empty() ? std::string("nothing logged") : logged.back());
    } else {
      EXPECT_TRUE(logged.empty()) << logged.front();
    }
    if (c.result < 0) {
      EXPECT_EQ(drive().disc_loaded, 0);
      EXPECT_EQ(toc().last_track, 0);
      continue;
    }
    ASSERT_EQ(drive().disc_loaded, 1);
    EXPECT_EQ(drive().sector_bytes, 2048);
    EXPECT_EQ(memcmp(header, "SEGADISCSYSTEM", 14), 0);
    EXPECT_EQ(track(1).is_data, 1);
    EXPECT_EQ(track(1).start_frame, 0);
    EXPECT_EQ(track(1).end_frame, f.iso);
    if (c.tracks == 1) {
      // the data track alone gets the dummy audio tracks of a data-only image
      EXPECT_EQ(track(2).track_file, nullptr);
      EXPECT_EQ(track(2).start_frame, f.iso + 150);
      continue;
    }
    ASSERT_EQ(toc().last_track, c.tracks);
    EXPECT_EQ(track(2).start_frame, f.iso + 150); // after the 2-second pregap
    EXPECT_EQ(track(2).end_frame, f.iso + 150 + f.wav);
    EXPECT_EQ((long long)track(2).start_frame * 2352 - track(2).file_offset, f.wav_header); // past the WAV header
    if (c.tracks == 2) continue;
    EXPECT_EQ(track(3).start_frame, f.iso + 150 + f.wav);
    EXPECT_EQ(track(3).end_frame, f.iso + 150 + f.wav + f.raw);
    EXPECT_EQ((long long)track(3).start_frame * 2352 - track(3).file_offset, 0);
    EXPECT_EQ(toc().disc_end, track(3).end_frame);
    EXPECT_NE(track(3).track_file, track(2).track_file);
  }
}

// A RIFF WAVE file: a format chunk of fmt_bytes (16, 18 or 40 for the
// extensible kind) for the format tag, channels, rate and bits, the chunks
// in between, then the data chunk with its size as declared.
bytes riff_wav(unsigned tag, unsigned channels, unsigned rate, unsigned bits, unsigned fmt_bytes, const bytes &between,
               const bytes &samples, uint32_t declared) {
  bytes w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
  auto put = [&w](uint32_t v, int n) {
    for (int i = 0; i < n; i++) w.push_back((uint8_t)(v >> (8 * i)));
  };
  unsigned align = channels * bits / 8;
  put(fmt_bytes, 4);
  put(fmt_bytes == 40 ? 0xFFFE : tag, 2);
  put(channels, 2);
  put(rate, 4);
  put(rate * align, 4);
  put(align, 2);
  put(bits, 2);
  if (fmt_bytes >= 18) put(fmt_bytes - 18, 2);
  if (fmt_bytes == 40) {
    put(bits, 2);
    put(3, 4);   // channel mask
    put(tag, 2); // sub-format GUID, its first two bytes the format tag
    for (int i = 0; i < 14; i++) w.push_back((uint8_t)(0x10 * i));
  }
  w.insert(w.end(), between.begin(), between.end());
  w.insert(w.end(), {'d', 'a', 't', 'a'});
  put(declared, 4);
  w.insert(w.end(), samples.begin(), samples.end());
  return w;
}

// An audio file of another format ends the sheet with what it holds. WAV
// files are read by their chunks: an extensible header of the right format,
// a data chunk behind an odd-sized chunk (padded to an even size) and a data
// size that runs past the file's end (as a file written while streaming has
// it) are all read, the track as long as its samples.
TEST_F(cue_test, audio_files_read_by_their_format) {
  const bytes samples = audio_frames(20);
  const uint32_t n = (uint32_t)samples.size();
  const bytes odd_chunk = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  bytes no_data = riff_wav(1, 2, 44100, 16, 16, {}, {}, 0);
  no_data.resize(no_data.size() - 8);
  const struct {
    const char *what;
    bytes file;
    int frames;      // track 2's length, 0 when the sheet ends there
    long data_at;    // where its samples start
    std::string why; // the message, the file's path in front of it
  } cases[] = {
      {"plain", riff_wav(1, 2, 44100, 16, 16, {}, samples, n), 20, 44, ""},
      {"extensible header", riff_wav(1, 2, 44100, 16, 40, {}, samples, n), 20, 68, ""},
      {"odd chunk before the data", riff_wav(1, 2, 44100, 16, 18, odd_chunk, samples, n), 20, 58, ""},
      {"size past the end", riff_wav(1, 2, 44100, 16, 16, {}, samples, 0xFFFFFFFF), 20, 44, ""},
      {"partial last frame", riff_wav(1, 2, 44100, 16, 16, {}, bytes(samples.begin(), samples.end() - 4), n - 4), 20,
       44, ""},
      {"mono", riff_wav(1, 1, 44100, 16, 16, {}, samples, n), 0, 0,
       " is a WAV file of 44100 Hz, 1 channel(s), 16 bits; CD audio tracks must be 44,100 Hz 16-bit stereo"},
      {"22,050 Hz", riff_wav(1, 2, 22050, 16, 16, {}, samples, n), 0, 0,
       " is a WAV file of 22050 Hz, 2 channel(s), 16 bits; CD audio tracks must be 44,100 Hz 16-bit stereo"},
      {"8 bits", riff_wav(1, 2, 44100, 8, 16, {}, samples, n), 0, 0,
       " is a WAV file of 44100 Hz, 2 channel(s), 8 bits; CD audio tracks must be 44,100 Hz 16-bit stereo"},
      {"floating point", riff_wav(3, 2, 44100, 32, 18, {}, samples, n), 0, 0,
       " is a WAV file of format 3; CD audio tracks must be PCM (format 1)"},
      {"no data chunk", no_data, 0, 0, " is a WAV file without sample data"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    logged.clear();
    std::string path = dir.write("t.wav", c.file);
    ASSERT_EQ(load(dir.write_text("t.cue",
                                  "FILE game.iso BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
                                  "FILE t.wav WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n")),
              1);
    if (!c.frames) {
      EXPECT_TRUE(log_has(path + c.why + "; the 1 tracks before it are kept"))
          << (logged.empty() ? std::string("nothing logged") : logged.back());
      EXPECT_EQ(track(2).track_file, nullptr) << "dummy tracks after the data track";
      continue;
    }
    EXPECT_TRUE(logged.empty()) << logged.front();
    ASSERT_EQ(toc().last_track, 2);
    EXPECT_EQ(track(2).start_frame, files.iso);
    EXPECT_EQ(track(2).end_frame, files.iso + c.frames);
    EXPECT_EQ((long long)track(2).start_frame * 2352 - track(2).file_offset, c.data_at);
  }
#ifdef VANTREL_MKOGG
  for (const char *args : {"44100 44100 1", "44100 22050 2"}) {
    SCOPED_TRACE(args);
    logged.clear();
    std::string path = dir.file("t.ogg");
    ASSERT_EQ(system((std::string(VANTREL_MKOGG) + " '" + path + "' " + args).c_str()), 0);
    ASSERT_EQ(load(dir.write_text("o.cue",
                                  "FILE game.iso BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
                                  "FILE t.ogg OGG\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n")),
              1);
    bool mono = strstr(args, " 1") != nullptr;
    EXPECT_TRUE(log_has(path + " is Ogg Vorbis audio of " + (mono ? "44100 Hz, 1" : "22050 Hz, 2") +
                        " channel(s); CD audio tracks must be 44,100 Hz stereo; the 1 tracks before it are kept"))
        << (logged.empty() ? std::string("nothing logged") : logged.back());
  }
#endif
}

// A raw image longer than a 100-minute disc is refused (its sectors past
// that have no time to be reached at); one of exactly 449,999 sectors loads.
TEST_F(cue_test, raw_image_past_100_minutes) {
  for (long sectors : {449999L, 450000L}) {
    SCOPED_TRACE(sectors);
    logged.clear();
    std::string path = dir.write("long.iso", user_sector(0));
    ASSERT_EQ(truncate(path.c_str(), sectors * 2048), 0); // sparse: nothing but the header is written
    int r = load(path);
    if (sectors < 450000) {
      EXPECT_EQ(r, 1);
      EXPECT_EQ(track(1).end_frame, 449999);
      continue;
    }
    EXPECT_EQ(r, -1);
    EXPECT_EQ(drive().disc_loaded, 0);
    EXPECT_TRUE(log_has("Disc image refused: its 450000 sectors run past 100 minutes"))
        << (logged.empty() ? std::string("nothing logged") : logged.back());
  }
}

// Hosts pass names as they are on disk: extensions in any case choose the
// reader, and companions in capitals are found beside a name in capitals.
TEST_F(cue_test, extensions_in_any_case) {
  std::string sheet = dir.write_text("Mixed.Cue", plain_sheet);
  EXPECT_EQ(load(sheet), 1);
  EXPECT_EQ(toc().last_track, 3);

  std::vector<chd_track_spec> tracks(1);
  tracks[0].type = "MODE1_RAW";
  tracks[0].sectors = bin_image(20);
  EXPECT_EQ(load(dir.write("Game.Chd", chd_build_cd(tracks))), 1);
  EXPECT_EQ(drive().sector_bytes, 2352);
  EXPECT_NE(drive().chd_image, nullptr);

  // GAME.BIN with GAME.CUE and GAME.SUB beside it
  bytes img = bin_image(200), audio = audio_frames(100);
  img.insert(img.end(), audio.begin(), audio.end());
  dir.write("GAME.BIN", img);
  dir.write_text("GAME.CUE",
                 "FILE \"GAME.BIN\" BINARY\n TRACK 01 MODE1/2352\n  INDEX 01 00:00:00\n"
                 " TRACK 02 AUDIO\n  INDEX 01 00:02:50\n");
  dir.write("GAME.SUB", bytes(96 * 300, 0));
  EXPECT_EQ(load(dir.file("GAME.BIN")), 1);
  EXPECT_EQ(toc().last_track, 2);
  EXPECT_EQ(track(2).start_frame, 200);
  EXPECT_NE(toc().subcode_file, nullptr);
}

// A companion sheet beside a raw image with data: a bad one leaves the
// image as it is, with the problem in the log.
TEST_F(cue_test, damaged_sheet_beside_a_raw_image) {
  dir.write("disc.iso", iso_image(300));
  dir.write_text("disc.cue",
                 "FILE disc.iso BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
                 "FILE gone.wav WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n");
  EXPECT_EQ(load(dir.file("disc.iso")), 1);
  EXPECT_EQ(track(1).end_frame, 300);
  EXPECT_EQ(track(2).track_file, nullptr);
  EXPECT_TRUE(log_has("cannot open " + dir.file("gone.wav")));
}

// The loader refuses a sheet the reader refused instead of running its text
// as a cartridge; a good sheet with a BIOS in the system folder boots as a disc.
TEST_F(cue_test, loader_refuses_what_the_reader_refused) {
  filestream_vfs_init(nullptr);
  memset(&config, 0, sizeof(config));
  system_bios = 0;
  ext.md_cart.rom_size = 0;
  old_system[0] = old_system[1] = -1;
  build_system_paths(dir.path.c_str());
  dir.write("bios_CD_U.bin", bytes(0x20000, 0x11));
  dir.write("bios_CD_J.bin", bytes(0x20000, 0x11));
  dir.write("bios_CD_E.bin", bytes(0x20000, 0x11));
  for (const char *text : {"", "\tjunk\n", "FILE \"none.bin\" BINARY\n TRACK 01 MODE1/2352\n"}) {
    SCOPED_TRACE(text);
    logged.clear();
    EXPECT_EQ(load_rom(dir.write_text("BAD.CUE", text).c_str()), 0);
    EXPECT_TRUE(log_has("Cue sheet refused"));
    EXPECT_EQ(drive().disc_loaded, 0);
  }
  EXPECT_EQ(load_rom(dir.write_text("GAME.CUE", plain_sheet).c_str()), 1);
  EXPECT_EQ(system_hw, HW_MEGA_CD);
  EXPECT_EQ(ext.cd_hw.cart_slot.cd_area_bank, CD_BOOT_DISC);
  EXPECT_EQ(toc().last_track, 3);
}

// A FILE line may name a path of the longest length a path may have here.
TEST_F(cue_test, long_paths) {
  std::string deep = dir.path;
  while (deep.size() < 300) {
    deep += "/" + std::string(60, 'd');
    mkdir(deep.c_str(), 0755);
  }
  std::string iso = deep + "/game.iso";
  FILE *out = fopen(iso.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  bytes img = iso_image(160);
  fwrite(img.data(), 1, img.size(), out);
  fclose(out);
  std::string sheet = deep + "/game.cue";
  out = fopen(sheet.c_str(), "wb");
  fputs("FILE \"game.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n", out);
  fclose(out);
  EXPECT_EQ(load(sheet), 1);
  EXPECT_EQ(track(1).end_frame, 160);
  // and an absolute one from elsewhere
  EXPECT_EQ(load(dir.write_text("far.cue", "FILE \"" + iso + "\" BINARY\n TRACK 01 MODE1/2048\n INDEX 01 00:00:00\n")),
            1);
  EXPECT_EQ(track(1).end_frame, 160);
  // a name past the longest path is refused with the line, not cut short
  std::string huge = "FILE \"" + std::string(4200, 'n') + "\" BINARY\n";
  logged.clear();
  EXPECT_EQ(load(dir.write_text("huge.cue", huge)), -1);
  EXPECT_TRUE(log_has("Cue sheet refused: line 1 names a path that is too long"));
  logged.clear();
  EXPECT_EQ(load(dir.write_text("huger.cue", "REM " + std::string(5000, 'r') + "\n" + huge)), -1);
  EXPECT_TRUE(log_has("Cue sheet refused: line 1 is too long"));
}

} // namespace

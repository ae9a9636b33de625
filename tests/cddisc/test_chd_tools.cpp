// CHD images written by mkchd from one source disc (a data track with real
// sync, EDC and ECC, and an audio track ending in silence), in every codec
// it writes: each file is the writer's image of the same tracks, and reads
// back against the source.
#include "disc_fixture.h"
#include "cd/chd.h"
#include <streams/file_stream.h>
#define SKIP_STDIO_REDEFINES
#include <streams/file_stream_transforms.h>

#include "chd_writer.h"
#include <fstream>
#include <iterator>
#include <sys/wait.h>

#if defined(VANTREL_MKCHD)
namespace {

// the last 16 audio frames silent: two hunks of zeros
const int DATA_FRAMES = 96, AUDIO_FRAMES = 112, SILENT_FRAMES = 16;

// A mode 1 sector with its EDC and ECC, as a disc holds it.
bytes mode1_sector(int s) {
  bytes d = raw_sector(s, user_sector(s));
  u32 edc = 0;
  for (int i = 0; i < 2064; i++) {
    edc ^= d[i];
    for (int k = 0; k < 8; k++) edc = (edc >> 1) ^ (edc & 1 ? 0xD8018001u : 0);
  }
  for (int i = 0; i < 4; i++) d[2064 + i] = (u8)(edc >> (8 * i));
  chd_cd_ecc_generate(d.data());
  return d;
}

struct chd_tools_test : disc_test {
  bytes data, audio; // audio as little-endian samples, as in a .bin file
  void SetUp() override {
    disc_test::SetUp();
    for (int s = 0; s < DATA_FRAMES; s++) {
      bytes d = mode1_sector(s);
      data.insert(data.end(), d.begin(), d.end());
    }
    audio = audio_frames(AUDIO_FRAMES - SILENT_FRAMES, -3000);
    audio.resize((size_t)AUDIO_FRAMES * 2352, 0);
    dir.write("data.bin", data);
    dir.write("audio.bin", audio);
    bytes be = audio;
    for (size_t i = 0; i < be.size(); i += 2) std::swap(be[i], be[i + 1]);
    dir.write("audio_be.bin", be);
    tracks.resize(2);
    tracks[0].type = "MODE1_RAW";
    tracks[0].sectors = data;
    tracks[1].type = "AUDIO";
    tracks[1].sectors = be;
  }
  std::vector<chd_track_spec> tracks; // what mkchd is given, for the writer
  int run(const std::string &cmd) {
    int rc = system((cmd + " >/dev/null 2>&1").c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string mkchd(const char *codec) {
    std::string out = dir.file(std::string("mkchd-") + codec + ".chd");
    EXPECT_EQ(run(std::string(VANTREL_MKCHD) + " -c " + codec + " '" + out + "' 'MODE1_RAW:" + dir.file("data.bin") +
                  "' 'AUDIO:" + dir.file("audio_be.bin") + "'"),
              0)
        << codec;
    return out;
  }
  // mkchd's file is the writer's image (the writer of this build is mkchd's)
  void expect_writers_image(const std::string &path, chd_writer_codec codec) {
#ifdef VANTREL_MKCHD_SAME_BUILD
    EXPECT_TRUE(file(path) == chd_build_cd(tracks, 8, codec)) << path;
#else
    (void)path;
    (void)codec;
#endif
  }
  static bytes file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), {});
  }
  // The frame stream's 2,352-byte frames, read hunk by hunk.
  bytes frames(const std::string &path) {
    bytes all;
    RFILE *fd = rfopen(path.c_str(), "rb");
    EXPECT_NE(fd, nullptr) << path;
    if (!fd) return all;
    chd_file *chd = nullptr;
    EXPECT_EQ(chd_open_file(fd, CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE) << path;
    if (chd) {
      const chd_header *h = chd_get_header(chd);
      bytes hunk(h->hunkbytes);
      for (u32 i = 0; i < h->totalhunks; i++) {
        EXPECT_EQ(chd_read(chd, i, hunk.data()), CHDERR_NONE) << path << " hunk " << i;
        for (u32 f = 0; f + 2448 <= h->hunkbytes; f += 2448)
          all.insert(all.end(), hunk.begin() + f, hunk.begin() + f + 2352);
      }
      chd_close(chd);
    }
    rfclose(fd);
    return all;
  }
};

TEST_F(chd_tools_test, every_codec_reads_the_source) {
  std::vector<std::string> images;
  for (const auto &c : chd_writer_codecs) {
    images.push_back(mkchd(c.name));
    expect_writers_image(images.back(), c.codec);
  }
  // the plain map leaves the two hunks of silence out of the file
  const size_t hunk_bytes = 8 * 2448, hunks = (DATA_FRAMES + AUDIO_FRAMES) / 8;
  EXPECT_EQ(file(images.back()).size(), (hunks - 2 + 1) * hunk_bytes);
  const bytes reference = frames(images[0]);
  ASSERT_GE(reference.size(), (size_t)(DATA_FRAMES + AUDIO_FRAMES) * 2352);
  // data frames byte for byte; audio frames hold big-endian samples
  EXPECT_EQ(memcmp(reference.data(), data.data(), data.size()), 0);
  bool audio_equal = true;
  for (size_t i = 0; i < audio.size(); i++) audio_equal &= reference[data.size() + (i ^ 1)] == audio[i];
  EXPECT_TRUE(audio_equal);
  for (const std::string &path : images) {
    SCOPED_TRACE(path);
    bytes f = frames(path);
    ASSERT_GE(f.size(), data.size() + audio.size());
    EXPECT_EQ(memcmp(f.data(), reference.data(), data.size() + audio.size()), 0);
    // and through the drive: table of contents and user data
    ASSERT_EQ(load(path), 1);
    ASSERT_EQ(toc().last_track, 2);
    EXPECT_EQ(track(1).end_frame, DATA_FRAMES);
    EXPECT_EQ(track(2).end_frame, DATA_FRAMES + AUDIO_FRAMES);
    EXPECT_EQ(memcmp(header, "SEGADISCSYSTEM", 14), 0);
    bool same = true;
    for (int s = 0; s < DATA_FRAMES; s++) {
      u8 sector[2048];
      drive().pickup_frame = s;
      drive().current_track = 0;
      same &= cdd_read_data(sector) == 1 && !memcmp(sector, user_sector(s).data(), 2048);
    }
    EXPECT_TRUE(same);
    cdd_unload();
  }
}

// The CD codecs leave out the sync and parity of a mode 1 sector whose parity
// holds (the reader rebuilds them: the frames read back as the source), and
// keep a sector whose parity is damaged as it is.
TEST_F(chd_tools_test, parity_left_out_only_where_it_holds) {
  std::vector<chd_track_spec> damaged = tracks;
  for (int s = 0; s < DATA_FRAMES; s++) damaged[0].sectors[(size_t)s * 2352 + 0x81C + s % 276] ^= 0x40;
  for (chd_writer_codec codec : {CHD_WRITE_CDZL, CHD_WRITE_CDLZ, CHD_WRITE_CDFL, CHD_WRITE_CDZS}) {
    SCOPED_TRACE(codec);
    bytes good = chd_build_cd(tracks, 8, codec), bad = chd_build_cd(damaged, 8, codec);
    // 276 bytes of parity a sector, which pack to little less, left out
    EXPECT_LT(good.size() + (size_t)DATA_FRAMES * 100, bad.size());
    for (const auto *t : {&tracks, &damaged}) {
      bytes f = frames(dir.write(t == &tracks ? "good.chd" : "bad.chd", t == &tracks ? good : bad));
      ASSERT_GE(f.size(), (size_t)DATA_FRAMES * 2352);
      EXPECT_EQ(memcmp(f.data(), (*t)[0].sectors.data(), (size_t)DATA_FRAMES * 2352), 0);
    }
  }
}

// mkchd's command line: the default codec, and refusals of an unknown codec,
// a missing file and a track without a type.
TEST_F(chd_tools_test, command_line) {
  std::string out = dir.file("default.chd"), tool = VANTREL_MKCHD;
  std::string both = " 'MODE1_RAW:" + dir.file("data.bin") + "' 'AUDIO:" + dir.file("audio_be.bin") + "'";
  EXPECT_EQ(run(tool + " '" + out + "'" + both), 0);
  expect_writers_image(out, CHD_WRITE_CDZL);
  EXPECT_EQ(run(tool + " -c avhu '" + out + "' 'MODE1_RAW:" + dir.file("data.bin") + "'"), 2);
  EXPECT_EQ(run(tool + " '" + out + "' 'MODE1_RAW:" + dir.file("none.bin") + "'"), 1);
  EXPECT_EQ(run(tool + " '" + out + "' '" + dir.file("data.bin") + "'"), 2);
  EXPECT_EQ(run(tool + " '" + out + "'"), 2);
}

} // namespace
#endif

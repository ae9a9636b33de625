// CHD images written by Debian's chdman and by the project's own mkchd from
// one source disc (a data track with real sync, EDC and ECC, and an audio
// track), each read back against the source: every codec of CD images
// gives the same frames.
#include "disc_fixture.h"
#include "cd/chd.h"
#include <streams/file_stream.h>
#define SKIP_STDIO_REDEFINES
#include <streams/file_stream_transforms.h>

#if defined(VANTREL_CHDMAN) && defined(VANTREL_MKCHD)
namespace {

const int DATA_FRAMES = 96, AUDIO_FRAMES = 96; // chdman needs 8 hunks or more

// A mode 1 sector with its EDC and ECC, as a disc holds it.
bytes mode1_sector(int s) {
  bytes d = raw_sector(s, user_sector(s));
  u32 edc = 0;
  for (int i = 0; i < 2064; i++) {
    edc ^= d[i];
    for (int k = 0; k < 8; k++)
      edc = (edc >> 1) ^ (edc & 1 ? 0xD8018001u : 0);
  }
  for (int i = 0; i < 4; i++)
    d[2064 + i] = (u8)(edc >> (8 * i));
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
    audio = audio_frames(AUDIO_FRAMES, -3000);
    dir.write("data.bin", data);
    dir.write("audio.bin", audio);
    bytes be = audio;
    for (size_t i = 0; i < be.size(); i += 2)
      std::swap(be[i], be[i + 1]);
    dir.write("audio_be.bin", be);
    dir.write_text("disc.cue", "FILE \"data.bin\" BINARY\n  TRACK 01 MODE1/2352\n    INDEX 01 00:00:00\n"
                               "FILE \"audio.bin\" BINARY\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n");
  }
  std::string run(const std::string &cmd) {
    int rc = system((cmd + " >/dev/null 2>&1").c_str());
    EXPECT_EQ(rc, 0) << cmd;
    return cmd;
  }
  std::string chdman(const char *codec) {
    std::string out = dir.file(std::string("chdman-") + codec + ".chd");
    run(std::string(VANTREL_CHDMAN) + " createcd -f -c " + codec + " -i '" + dir.file("disc.cue") + "' -o '" + out +
        "'");
    return out;
  }
  std::string mkchd(const char *codec) {
    std::string out = dir.file(std::string("mkchd-") + codec + ".chd");
    run(std::string(VANTREL_MKCHD) + " -c " + codec + " '" + out + "' 'MODE1_RAW:" + dir.file("data.bin") +
        "' 'AUDIO:" + dir.file("audio_be.bin") + "'");
    return out;
  }
  // The frame stream's 2,352-byte frames, read hunk by hunk.
  bytes frames(const std::string &path) {
    bytes all;
    RFILE *fd = rfopen(path.c_str(), "rb");
    EXPECT_NE(fd, nullptr) << path;
    if (!fd)
      return all;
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
  const char *const by_chdman[] = {"cdzl", "cdlz", "cdfl", "huff", "zlib", "lzma", "flac"};
  const char *const by_mkchd[] = {"zstd", "cdzs", "cdzl"};
  std::vector<std::string> images;
  for (const char *c : by_chdman)
    images.push_back(chdman(c));
  for (const char *c : by_mkchd)
    images.push_back(mkchd(c));
  const bytes reference = frames(images[0]);
  ASSERT_GE(reference.size(), (size_t)(DATA_FRAMES + AUDIO_FRAMES) * 2352);
  // data frames byte for byte; audio frames hold big-endian samples
  EXPECT_EQ(memcmp(reference.data(), data.data(), data.size()), 0);
  bool audio_equal = true;
  for (size_t i = 0; i < audio.size(); i++)
    audio_equal &= reference[data.size() + (i ^ 1)] == audio[i];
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

} // namespace
#endif

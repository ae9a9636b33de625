// CHD images built by the test's own writer: table of contents, data
// sectors, CD audio across hunks, and damaged images refused.
#include "disc_fixture.h"
#include "cd/chd.h"
#include "sound/sound.h"
#include "chd_writer.h"
#include "cd/cdc.h"
#include "host/libretro_host.h"
#include <algorithm>
#include <cstdarg>
#include <streams/file_stream.h>
#define SKIP_STDIO_REDEFINES
#include <streams/file_stream_transforms.h>

namespace {

// big-endian audio frames as CHD images hold them: left = base + i, right = -left
bytes be_audio(int frames, int base) {
  bytes a((size_t)frames * 2352);
  for (int i = 0; i < frames * 588; i++) {
    int16_t l = (int16_t)(base + i), r = (int16_t)-l;
    a[4 * i] = (uint8_t)(l >> 8);
    a[4 * i + 1] = (uint8_t)l;
    a[4 * i + 2] = (uint8_t)(r >> 8);
    a[4 * i + 3] = (uint8_t)r;
  }
  return a;
}

std::vector<chd_track_spec> two_tracks(int pregap = 0, bool stored = false) {
  chd_track_spec t1, t2;
  t1.type = "MODE1_RAW";
  t1.sectors = bin_image(21);
  t2.type = "AUDIO";
  t2.sectors = be_audio(30, 0);
  t2.pregap = pregap;
  t2.pregap_stored = stored;
  return {t1, t2};
}

struct chd_test : disc_test {
  std::string image(const bytes &b) { return dir.write("disc.chd", b); }
};

// the codecs of the own writer: deflate, LZMA, FLAC for the audio hunks,
// Zstandard in the CD form; deflate, LZMA, Huffman, FLAC and Zstandard
// over whole hunks; hunks stored under a plain map
struct chd_codec_test : chd_test, ::testing::WithParamInterface<chd_writer_codec> {};
INSTANTIATE_TEST_SUITE_P(codecs, chd_codec_test,
                         ::testing::Values(CHD_WRITE_CDZL, CHD_WRITE_CDLZ, CHD_WRITE_CDFL, CHD_WRITE_CDZS,
                                           CHD_WRITE_ZSTD, CHD_WRITE_ZLIB, CHD_WRITE_LZMA, CHD_WRITE_HUFF,
                                           CHD_WRITE_FLAC, CHD_WRITE_NONE));

TEST_P(chd_codec_test, table_of_contents_and_sectors) {
  ASSERT_EQ(load(image(chd_build_cd(two_tracks(), 8, GetParam()))), 1);
  EXPECT_EQ(memcmp(header, "SEGADISCSYSTEM", 14), 0);
  EXPECT_EQ(drive().sector_bytes, 2352);
  ASSERT_EQ(toc().last_track, 2);
  EXPECT_EQ(track(1).is_data, 1);
  EXPECT_EQ(track(1).end_frame, 21);
  EXPECT_EQ(track(2).start_frame, 21);
  EXPECT_EQ(track(2).end_frame, 51);
  // track 1 takes 24 frames of the frame stream (21 raised to a multiple of 4)
  EXPECT_EQ(track(2).file_offset, (24 - 21) * 2448);
  EXPECT_EQ(toc().disc_end, 51);
  EXPECT_EQ(toc().subcode_file, nullptr);
  for (int f : {0, 7, 8, 20}) {
    SCOPED_TRACE(f);
    u8 sector[2048];
    drive().pickup_frame = f;
    drive().current_track = 0;
    cdd_read_data(sector);
    bytes want = user_sector(f);
    EXPECT_EQ(memcmp(sector, want.data(), 2048), 0);
  }
}

TEST_P(chd_codec_test, stored_pregap_and_audio_across_hunks) {
  ASSERT_EQ(load(image(chd_build_cd(two_tracks(10, true), 8, GetParam()))), 1);
  // the pregap counts in FRAMES and is stored: the track starts 10 frames
  // after the previous end and its data begins 10 frames into its part
  EXPECT_EQ(track(2).start_frame, 21 + 10);
  EXPECT_EQ(track(2).end_frame, 31 + 20);
  EXPECT_EQ((s64)track(2).file_offset + (s64)track(2).start_frame * 2448, (24 + 10) * 2448);
  blip_buffer *saved = snd.buffers[SND_BUF_CDDA];
  blip_buffer *b = snd.buffers[SND_BUF_CDDA] = blip_new(4410);
  cdd_init(44100);
  cdd_reset();
  ga_b(GA_CDD_CMD) = 4; // seek to the track's start, 00:02:31
  ga_b(GA_CDD_CMD_SEC) = 0;
  ga_b(GA_CDD_CMD_SEC + 1) = 2;
  ga_b(GA_CDD_CMD_FRAME) = 3;
  ga_b(GA_CDD_CMD_FRAME + 1) = 1;
  cdd_process();
  ASSERT_EQ(drive().current_track, 1);
  ga_b(GA_CDD_MUTE) = 0;
  ga_w(GA_FADER) = 0x4000;
  drive().fader_level = 1024;
  // 2,000 samples cross from the hunk of frames 32-39 into the next; sample
  // i of the track is 10 * 588 + i of the stored audio
  int s = blip_clocks_needed(b, 2000);
  cdd_read_audio(2000);
  EXPECT_EQ(drive().last_audio[0], (s16)(10 * 588 + s - 1));
  EXPECT_EQ(drive().last_audio[1], (s16) - (10 * 588 + s - 1));
  blip_delete(b);
  snd.buffers[SND_BUF_CDDA] = saved;
}

// Hunks that do not pack smaller (noise in a data track) are stored whole,
// and audio of little-endian samples (FLAC over whole hunks takes them in
// that order): every frame of the stream reads back as written.
TEST_P(chd_codec_test, stored_hunks_and_either_sample_order) {
  chd_track_spec noise, little;
  noise.type = "MODE1_RAW";
  noise.sectors.resize(16 * 2352);
  u32 x = 12345;
  for (u8 &b : noise.sectors) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = (u8)(x >> 24);
  }
  little.type = "AUDIO";
  little.sectors = be_audio(16, -500);
  for (size_t i = 0; i < little.sectors.size(); i += 2) std::swap(little.sectors[i], little.sectors[i + 1]);
  std::string path = image(chd_build_cd({noise, little}, 8, GetParam()));
  RFILE *fd = rfopen(path.c_str(), "rb");
  ASSERT_NE(fd, nullptr);
  chd_file *chd = nullptr;
  ASSERT_EQ(chd_open_file(fd, CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
  ASSERT_EQ(chd_get_header(chd)->totalhunks, 4u);
  std::vector<u8> hunk(8 * 2448);
  bool same = true;
  for (int f = 0; f < 32; f++) {
    if (f % 8 == 0) {
      ASSERT_EQ(chd_read(chd, f / 8, hunk.data()), CHDERR_NONE) << "hunk " << f / 8;
    }
    const bytes &src = f < 16 ? noise.sectors : little.sectors;
    same &= !memcmp(&hunk[f % 8 * 2448], &src[(size_t)(f % 16) * 2352], 2352);
  }
  EXPECT_TRUE(same);
  chd_close(chd);
  rfclose(fd);
}

// A hunk whose byte counts run as the Fibonacci numbers would take a
// Huffman code of 19 bits; the "huff" codec keeps its codes to 16 and the
// hunk still reads back.
TEST_F(chd_test, huffman_codes_kept_to_16_bits) {
  chd_track_spec t;
  t.type = "AUDIO";
  // values 1-19 F(1)...F(19) times, the rest (with the 768 bytes of
  // subcode) zero: one hunk
  t.sectors.assign(8 * 2352, 0);
  size_t at = 0;
  for (int v = 1, a = 1, b = 1; v <= 19; v++, b += a, a = b - a)
    for (int i = 0; i < a; i++) t.sectors[at++] = (u8)v;
  std::string path = image(chd_build_cd({t}, 8, CHD_WRITE_HUFF));
  RFILE *fd = rfopen(path.c_str(), "rb");
  ASSERT_NE(fd, nullptr);
  chd_file *chd = nullptr;
  ASSERT_EQ(chd_open_file(fd, CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
  std::vector<u8> hunk(8 * 2448);
  ASSERT_EQ(chd_read(chd, 0, hunk.data()), CHDERR_NONE);
  bool same = true;
  for (int f = 0; f < 8; f++) same &= !memcmp(&hunk[(size_t)f * 2448], &t.sectors[(size_t)f * 2352], 2352);
  EXPECT_TRUE(same);
  chd_close(chd);
  rfclose(fd);
}

TEST_F(chd_test, version_4_image) {
  ASSERT_EQ(load(image(chd_build_cd_v4(two_tracks()))), 1);
  EXPECT_EQ(memcmp(header, "SEGADISCSYSTEM", 14), 0);
  ASSERT_EQ(toc().last_track, 2);
  EXPECT_EQ(track(2).end_frame, 51);
  u8 sector[2048];
  drive().pickup_frame = 13;
  cdd_read_data(sector);
  bytes want = user_sector(13);
  EXPECT_EQ(memcmp(sector, want.data(), 2048), 0);
  // a map entry of an unknown kind refuses the image
  bytes b = chd_build_cd_v4(two_tracks());
  b[108 + 2 * 16 + 15] = 9;
  EXPECT_EQ(load(image(b)), -1);
}

TEST_F(chd_test, reader_interface) {
  std::string path = image(chd_build_cd(two_tracks()));
  RFILE *fd = rfopen(path.c_str(), "rb");
  ASSERT_NE(fd, nullptr);
  chd_file *chd = nullptr;
  ASSERT_EQ(chd_open_file(fd, CHD_OPEN_READ, nullptr, &chd), CHDERR_NONE);
  const chd_header *h = chd_get_header(chd);
  EXPECT_EQ(h->version, 5u);
  EXPECT_EQ(h->hunkbytes, 8u * 2448);
  EXPECT_EQ(h->totalhunks, 7u); // 24 + 32 frames in hunks of 8
  char text[256];
  u32 len = 0;
  ASSERT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, 1, text, sizeof(text), &len, nullptr, nullptr),
            CHDERR_NONE);
  EXPECT_EQ(strncmp(text, "TRACK:2 TYPE:AUDIO", 18), 0);
  EXPECT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, 2, text, sizeof(text), nullptr, nullptr, nullptr),
            CHDERR_METADATA_NOT_FOUND);
  // a short buffer still comes back terminated
  EXPECT_EQ(chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, 0, text, 8, nullptr, nullptr, nullptr), CHDERR_NONE);
  EXPECT_EQ(strlen(text), 7u);
  std::vector<u8> hunk(h->hunkbytes);
  EXPECT_EQ(chd_read(chd, 6, hunk.data()), CHDERR_NONE);
  EXPECT_EQ(chd_read(chd, 7, hunk.data()), CHDERR_HUNK_OUT_OF_RANGE);
  chd_close(chd);
  chd_close(nullptr);
  rfclose(fd);
}

TEST_F(chd_test, damaged_images_are_refused) {
  const bytes good = chd_build_cd(two_tracks());
  auto be32_at = [&](size_t at) {
    return (u32)good[at] << 24 | (u32)good[at + 1] << 16 | (u32)good[at + 2] << 8 | good[at + 3];
  };
  size_t map_at = (size_t)be32_at(44);
  size_t meta_at = (size_t)be32_at(52);
  size_t first_hunk = (size_t)be32_at(map_at + 6);
  struct mutation {
    const char *what;
    size_t at;
    std::vector<u8> value;
    size_t cut;
  };
  const mutation cases[] = {
      {"truncated header", 0, {}, 60},
      {"not a CHD", 0, {'X'}, 0},
      {"version 2", 12, {0, 0, 0, 2}, 0},
      {"hunk size 0", 56, {0, 0, 0, 0}, 0},
      {"hunk size not whole frames", 56, {0, 0, 0x4C, 0x00}, 0},
      {"huge logical size", 32, {0x7F, 0xFF, 0xFF, 0xFF}, 0},
      {"map past the end", 40, {0x7F, 0, 0, 0}, 0},
      {"map bytes past the end", map_at, {0x7F, 0xFF, 0xFF, 0xFF}, 0},
      {"map checksum", map_at + 10, {0x12, 0x34}, 0},
      {"first hunk data", first_hunk + 8, {0xDE, 0xAD, 0xBE, 0xEF}, 0},
      {"cut hunks", 0, {}, map_at - 100},
      {"metadata out of sequence", meta_at + 16 + 6, {'7'}, 0},
      {"metadata past the end", 48, {0x7F, 0, 0, 0}, 0},
      {"parent image", 104, {1}, 0},
      {"unknown codec", 16, {'a', 'v', 'h', 'u'}, 0},
  };
  for (const auto &m : cases) {
    SCOPED_TRACE(m.what);
    bytes b = good;
    if (m.cut) b.resize(m.cut);
    for (size_t i = 0; i < m.value.size(); i++) b[m.at + i] = m.value[i];
    EXPECT_EQ(load(image(b)), -1);
    EXPECT_EQ(drive().disc_loaded, 0);
    EXPECT_EQ(drive().chd_image, nullptr);
  }
  // a metadata chain that loops on itself ends
  bytes b = good;
  for (int i = 0; i < 8; i++)
    b[meta_at + 8 + i] = (u8)((u64)meta_at >> (56 - 8 * i)); // 64-bit field; size_t is 32 bits on some targets
  EXPECT_EQ(load(image(b)), 1);
  EXPECT_EQ(toc().last_track, 1);
}

std::vector<std::string> logged;
void log_line(enum retro_log_level, const char *fmt, ...) {
  char line[512];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof(line), fmt, ap);
  va_end(ap);
  logged.push_back(line);
}
bool log_env(unsigned cmd, void *data) {
  if (cmd != RETRO_ENVIRONMENT_GET_LOG_INTERFACE) return false;
  ((retro_log_callback *)data)->log = log_line;
  return true;
}

// A hunk that fails its check in a data track: the controller gets the
// block as a read error (zero data, STAT0 without CRCOK), never the sector
// it held before, and the hunk is logged once.
TEST_F(chd_test, damaged_hunk_reads_as_an_error) {
  environ_cb = log_env;
  retro_init();
  bytes b = chd_build_cd_v4(two_tracks()); // 4 frames per hunk
  size_t hunk3 = ((size_t)b[108 + 3 * 16 + 4] << 24 | (size_t)b[108 + 3 * 16 + 5] << 16 |
                  (size_t)b[108 + 3 * 16 + 6] << 8 | b[108 + 3 * 16 + 7]);
  b[hunk3 + 3] ^= 0x55;
  ASSERT_EQ(load(image(b)), 1);
  cd_data_controller &c = ext.cd_hw.cdc;
  cdc_init();
  cdc_reset();
  ga_b(GA_CDC_ADDR) = 10;
  cdc_reg_w(CDC_DECEN | CDC_WRRQ);
  const u8 head[4] = {0, 2, 0, 1};
  logged.clear();
  struct step {
    int frame;
    bool good;
  };
  for (step s : {step{11, true}, step{12, false}, step{15, false}, step{16, true}, step{13, false}}) {
    SCOPED_TRACE(s.frame);
    memset(c.buffer, 0xEE, sizeof(c.buffer)); // what the ring held before
    drive().pickup_frame = s.frame;
    cdc_decoder_update(head);
    const u8 *data = c.buffer + (c.pt & 0x3FFF) + 4;
    if (s.good) {
      EXPECT_EQ(c.stat[0], CDC_CRCOK);
      EXPECT_EQ(memcmp(data, user_sector(s.frame).data(), 2048), 0);
    } else {
      EXPECT_EQ(c.stat[0], CDC_UCEBLK);
      EXPECT_EQ(std::count(data, data + 2048, 0), 2048);
    }
  }
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("hunk 3"), std::string::npos) << logged[0];
  // the drive's reader says so too
  u8 sector[2048];
  drive().pickup_frame = 14;
  EXPECT_EQ(cdd_read_data(sector), 0);
  drive().pickup_frame = 10;
  EXPECT_EQ(cdd_read_data(sector), 1);
  retro_deinit();
  environ_cb = nullptr;
}

} // namespace

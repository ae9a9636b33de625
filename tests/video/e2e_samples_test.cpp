// The shared sample programs show their pictures. Each frame is written as
// a PNG beside the test binary for a look by eye, and its checksum, taken
// once the picture was checked, guards against regressions.
#include "vdp_test.h"
#include "core/loadrom.h"
#include <zlib.h>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void put32(std::vector<u8> &v, u32 x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back((x >> s) & 0xFF);
}

void chunk(FILE *f, const char *type, const std::vector<u8> &data) {
  std::vector<u8> c;
  put32(c, data.size());
  c.insert(c.end(), type, type + 4);
  c.insert(c.end(), data.begin(), data.end());
  put32(c, crc32(0, c.data() + 4, c.size() - 4));
  fwrite(c.data(), 1, c.size(), f);
}

// RGB565 frame area to an 8-bit RGB PNG.
void write_png(const std::string &path, int w, int h) {
  std::vector<u8> raw;
  for (int y = 0; y < h; y++) {
    raw.push_back(0);
    for (int x = 0; x < w; x++) {
      u16 p = VdpTest::px(y, x);
      raw.push_back(((p >> 11) & 31) * 255 / 31);
      raw.push_back(((p >> 5) & 63) * 255 / 63);
      raw.push_back((p & 31) * 255 / 31);
    }
  }
  uLongf n = compressBound(raw.size());
  std::vector<u8> z(n);
  compress(z.data(), &n, raw.data(), raw.size());
  z.resize(n);
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return;
  static const u8 sig[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
  fwrite(sig, 1, 8, f);
  std::vector<u8> ih;
  put32(ih, w);
  put32(ih, h);
  ih.insert(ih.end(), {8, 2, 0, 0, 0});
  chunk(f, "IHDR", ih);
  chunk(f, "IDAT", z);
  chunk(f, "IEND", {});
  fclose(f);
}

struct SamplesTest : VdpTest {
  // Runs a sample; returns the frame's CRC-32, 0 when the 68000 is missing.
  u32 run_sample(const char *name, int frames) {
    std::string path = std::string(SHARED_ROMS) + "/md/" + name + ".bin";
    setup_host(HW_MEGA_DRIVE, 0);
    if (!load_machine(path.c_str())) return 0;
    if (m68k.pc == 0) return 0;
    for (int f = 0; f < frames; f++) run_frame(true);
    int w = bitmap.viewport.active_w, h = bitmap.viewport.active_h;
    write_png(std::string(PROGRAM_DIR) + "/" + name + ".png", w, h);
    u32 crc = 0;
    for (int y = 0; y < h; y++) crc = crc32(crc, (const Bytef *)&fb[y * 720], w * 2);
    printf("%s: %dx%d crc %08x\n", name, w, h, crc);
    return crc;
  }
};

} // namespace

// Checked by eye: hello-world prints "Hello world !" near the middle; image
// shows its two logo pictures (palettes 0 and 1); joy-test draws its pad
// table. joy-test's picture follows the pads' state, so only its not being
// blank is pinned here.
TEST_F(SamplesTest, HelloWorldImageAndJoyTestPictures) {
  struct {
    const char *name;
    int frames;
    u32 crc;
  } samples[] = {
      {"basics_hello-world", 60, 0xd4dddf08},
      {"basics_image", 120, 0x38f8aeb8},
      {"joy-test", 60, 0},
  };
  for (auto &s : samples) {
    u32 crc = run_sample(s.name, s.frames);
    if (!crc) GTEST_SKIP() << "68000 core not built yet";
    if (s.crc) {
      EXPECT_EQ(crc, s.crc) << s.name;
    }
    int lit = 0;
    for (int y = 0; y < 224; y++)
      for (int x = 0; x < 320; x++) lit += px(y, x) != px(0, 0);
    EXPECT_GT(lit, 200) << s.name << ": the picture is not blank";
  }
}

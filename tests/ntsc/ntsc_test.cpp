// NTSC filters: deterministic tables per preset, output widths, flat colours
// and the 256-wide filter's handling of the pixels left over from groups of 3.
#include <gtest/gtest.h>
#include <cstring>
#include <memory>
#include <vector>
#include "video/ntsc.h"
#include "video/vdp_render.h"
#include "host/libretro_host.h"

namespace {

const u16 SENTINEL = 0xDEAD;
u16 frame[576][720];

struct preset_pair {
  const char *name;
  const ntsc_setup *sms, *md;
};
const preset_pair presets[] = {
    {"composite", &sms_ntsc_composite, &md_ntsc_composite},
    {"svideo", &sms_ntsc_svideo, &md_ntsc_svideo},
    {"rgb", &sms_ntsc_rgb, &md_ntsc_rgb},
    {"monochrome", &sms_ntsc_monochrome, &md_ntsc_monochrome},
};

class Ntsc : public ::testing::Test {
 protected:
  static std::unique_ptr<sms_ntsc_table> sms;
  static std::unique_ptr<md_ntsc_table> md;
  u16 palette[256];

  static void SetUpTestSuite() {
    sms.reset(new sms_ntsc_table);
    md.reset(new md_ntsc_table);
  }
  void SetUp() override {
    bitmap.pixels = &frame[0][0];
    bitmap.buffer_width = 720;
    bitmap.buffer_height = 576;
    bitmap.line_bytes = 1440;
    frame_view_changed();
    for (auto &row : frame)
      for (u16 &p : row) p = SENTINEL;
    for (int i = 0; i < 256; i++) palette[i] = (u16)(i * 0x9E37 + 0x1234);
  }
  static int written(int row) {
    int n = 0;
    while (n < 720 && frame[row][n] != SENTINEL) n++;
    for (int i = n; i < 720; i++)
      if (frame[row][i] != SENTINEL) return -1;
    return n;
  }
};
std::unique_ptr<sms_ntsc_table> Ntsc::sms;
std::unique_ptr<md_ntsc_table> Ntsc::md;

TEST_F(Ntsc, TablesAreDeterministicAndDistinctPerPreset) {
  std::vector<std::vector<u32>> sms_tables, md_tables;
  for (const auto &p : presets) {
    SCOPED_TRACE(p.name);
    sms_ntsc_init(sms.get(), p.sms);
    std::vector<u32> a(&sms->table[0][0], &sms->table[0][0] + SMS_NTSC_COLORS * SMS_NTSC_ENTRIES);
    memset(sms.get(), 0x55, sizeof *sms);
    sms_ntsc_init(sms.get(), p.sms);
    EXPECT_EQ(0, memcmp(a.data(), sms.get(), sizeof *sms));
    md_ntsc_init(md.get(), p.md);
    std::vector<u32> b(&md->table[0][0], &md->table[0][0] + MD_NTSC_COLORS * MD_NTSC_ENTRIES);
    memset(md.get(), 0x55, sizeof *md);
    md_ntsc_init(md.get(), p.md);
    EXPECT_EQ(0, memcmp(b.data(), md.get(), sizeof *md));
    for (const auto &t : sms_tables) EXPECT_NE(t, a);
    for (const auto &t : md_tables) EXPECT_NE(t, b);
    sms_tables.push_back(a);
    md_tables.push_back(b);
  }
  // no preset: the composite table
  sms_ntsc_init(sms.get(), nullptr);
  EXPECT_EQ(0, memcmp(sms_tables[0].data(), sms.get(), sizeof *sms));
  md_ntsc_init(md.get(), nullptr);
  EXPECT_EQ(0, memcmp(md_tables[0].data(), md.get(), sizeof *md));
  EXPECT_EQ(sizeof(sms_ntsc_table), 0xA8000u);
  EXPECT_EQ(sizeof(md_ntsc_table), 0x10000u);
}

TEST_F(Ntsc, OutputWidths) {
  sms_ntsc_init(sms.get(), nullptr);
  md_ntsc_init(md.get(), nullptr);
  std::vector<u8> line(720, 3);
  // H40 widths as the host reports them: ((w - 3) / 4 + 1) * 8
  int row = 0;
  for (int w : {348, 320, 322, 321, 8}) {
    md_ntsc_blit(md.get(), palette, line.data(), w, row);
    EXPECT_EQ(written(row), ((w - 3) / 4 + 1) * 8) << w;
    row++;
  }
  // H32 and 8-bit widths: (w / 3 + 1) * 7
  for (int w : {284, 160, 256, 255, 254, 0}) {
    sms_ntsc_blit(sms.get(), palette, line.data(), w, row);
    EXPECT_EQ(written(row), (w / 3 + 1) * 7) << w;
    row++;
  }
  // a line wider than the buffer can take is cut to whole groups that fit
  md_ntsc_blit(md.get(), palette, line.data(), 720, row);
  EXPECT_EQ(written(row), 720);
  sms_ntsc_blit(sms.get(), palette, line.data(), 720, ++row);
  EXPECT_EQ(written(row), 714);
  // rows outside the buffer are not written
  md_ntsc_blit(md.get(), palette, line.data(), 320, 576);
  sms_ntsc_blit(sms.get(), palette, line.data(), 256, -1);
}

TEST_F(Ntsc, FlatColourStaysFlat) {
  struct colour {
    u16 rgb565;
    bool exact;
  } colours[] = {
      {0xFFFF, true}, {0x0000, true}, {0xF800, true}, {0x07E0, true}, {0x001F, true}, {0x8410, false}, {0x4A69, false},
  };
  u8 line[348];
  memset(line, 1, sizeof line);
  for (const auto &p : presets) {
    sms_ntsc_init(sms.get(), p.sms);
    md_ntsc_init(md.get(), p.md);
    bool mono = p.sms == &sms_ntsc_monochrome;
    for (const auto &c : colours) {
      SCOPED_TRACE(std::string(p.name) + " " + std::to_string(c.rgb565));
      palette[0] = palette[1] = c.rgb565;
      md_ntsc_blit(md.get(), palette, line, 348, 0);
      sms_ntsc_blit(sms.get(), palette, line, 284, 1);
      for (int i = 1; i < 696; i++) ASSERT_EQ(frame[0][i], frame[0][0]) << i;
      for (int i = 1; i < 665; i++) ASSERT_EQ(frame[1][i], frame[1][0]) << i;
      if (c.exact && (!mono || c.rgb565 == 0 || c.rgb565 == 0xFFFF)) {
        EXPECT_EQ(frame[0][0], c.rgb565);
        EXPECT_EQ(frame[1][0], c.rgb565);
      }
    }
    // against another border colour the line stays flat away from its ends
    palette[0] = 0x0000;
    palette[1] = 0xFFFF;
    md_ntsc_blit(md.get(), palette, line, 348, 2);
    sms_ntsc_blit(sms.get(), palette, line, 284, 3);
    for (int i = 24; i < 696 - 24; i++) ASSERT_EQ(frame[2][i], 0xFFFF) << p.name << " " << i;
    for (int i = 24; i < 665 - 24; i++) ASSERT_EQ(frame[3][i], 0xFFFF) << p.name << " " << i;
    EXPECT_NE(frame[2][0], 0xFFFF);
    EXPECT_NE(frame[3][0], 0xFFFF);
  }
}

TEST_F(Ntsc, LeftoverPixelsOfThe256WideFilter) {
  sms_ntsc_init(sms.get(), nullptr);
  palette[0] = 0x0000; // border = colour value 0, so a black byte stands for a black slot
  u8 line[260];
  for (int i = 0; i < 260; i++) line[i] = (u8)(i * 37 + 5);
  line[0] = line[1] = 0;
  // width 256 (one left over): black slot, then the first byte in slot 2,
  // as width 257 with a black byte in front
  sms_ntsc_blit(sms.get(), palette, line + 1, 256, 0);
  sms_ntsc_blit(sms.get(), palette, line, 257, 1);
  EXPECT_EQ(0, memcmp(frame[0], frame[1], 602 * 2));
  // width 255 (none left over): two black slots, as 257 with two black bytes
  sms_ntsc_blit(sms.get(), palette, line + 2, 255, 2);
  EXPECT_EQ(0, memcmp(frame[2], frame[1], 602 * 2));
  // and the blit starts from the colour, not the border
  palette[0] = 0xFFFF;
  sms_ntsc_blit(sms.get(), palette, line + 2, 255, 3);
  EXPECT_NE(0, memcmp(frame[3], frame[2], 602 * 2));
}

TEST_F(Ntsc, MonochromeEntriesCarryLumaOnly) {
  sms_ntsc_init(sms.get(), &sms_ntsc_monochrome);
  md_ntsc_init(md.get(), &md_ntsc_monochrome);
  auto grey = [](u32 e) {
    u32 v = e + NTSC_BIAS;
    u32 r = (v >> 21) & 0x3FF, g = (v >> 11) & 0x3FF, b = (v >> 1) & 0x3FF;
    return r == g && g == b;
  };
  // entries 31-37 (256-wide) and 22-25 (320-wide) are the sums' corrections
  for (int c = 0; c < SMS_NTSC_COLORS; c++)
    for (int e = 0; e < SMS_NTSC_ENTRIES; e++)
      if (e < 31 || e > 37) {
        ASSERT_TRUE(grey(sms->table[c][e])) << c << " " << e;
      }
  for (int c = 0; c < MD_NTSC_COLORS; c++)
    for (int e = 0; e < MD_NTSC_ENTRIES; e++)
      if (e < 22 || e > 25) {
        ASSERT_TRUE(grey(md->table[c][e])) << c << " " << e;
      }
  // a colour line comes out grey
  palette[0] = palette[1] = 0xF800;
  u8 line[320];
  memset(line, 1, sizeof line);
  md_ntsc_blit(md.get(), palette, line, 320, 0);
  u16 p = frame[0][100];
  EXPECT_EQ(p >> 11, (p >> 6) & 0x1F);
  EXPECT_EQ(p >> 11, p & 0x1F);
}

// The SSE2 blits against the plain ones: random lines, palettes and widths
// (every leftover count of the 256-wide filter, widths cut at the frame
// buffer's edge), each preset; the whole row is compared, sentinels included.
TEST_F(Ntsc, FastBlitsMatchThePlainOnes) {
#ifndef NTSC_HAVE_SSE2
  GTEST_SKIP() << "no SSE2 on this target";
#else
  u32 seed = 12345;
  auto rnd = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 8;
  };
  const int widths[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 63, 248, 255, 256, 257, 258, 280, 320, 347, 400, 512};
  for (const preset_pair &p : presets) {
    SCOPED_TRACE(p.name);
    sms_ntsc_init(sms.get(), p.sms);
    md_ntsc_init(md.get(), p.md);
    for (int pass = 0; pass < 8; pass++) {
      for (u16 &c : palette) c = (u16)rnd();
      if (pass & 1) palette[0] = 0;
      u8 line[520];
      for (u8 &b : line) b = (pass & 2) ? (u8)(rnd() & 0x3F) : (u8)rnd();
      // runs of one colour, as real pictures have
      if (pass & 4)
        for (int i = 0; i < 520; i++) line[i] = line[i & ~31];
      bitmap.buffer_width = (pass == 7) ? 300 : 720;
      frame_view_changed();
      for (int w : widths) {
        SCOPED_TRACE(w);
        sms_ntsc_blit_plain(sms.get(), palette, line, w, 0);
        sms_ntsc_blit_sse2(sms.get(), palette, line, w, 1);
        md_ntsc_blit_plain(md.get(), palette, line, w, 2);
        md_ntsc_blit_sse2(md.get(), palette, line, w, 3);
        ASSERT_EQ(0, memcmp(frame[0], frame[1], sizeof(frame[0])));
        ASSERT_EQ(0, memcmp(frame[2], frame[3], sizeof(frame[0])));
      }
    }
  }
#endif
}

// Rows kept from an earlier blit: after each change that alters a row (a
// used palette entry, an input byte, another preset's table, a narrower
// frame buffer) and each that does not, the blits give what the plain
// filter gives, on the same row, the row below and another row.
TEST_F(Ntsc, KeptRowsFollowEveryChange) {
  ntsc_memo_clear();
  u8 line[320];
  for (int i = 0; i < 320; i++) line[i] = (u8)((i / 5) * 7);
  struct step {
    const char *what;
    int kind;
  };
  // clang-format off
  const step steps[] = {{"first", 0}, {"again", 0}, {"palette entry", 1}, {"unused palette entry", 2},
                        {"input byte", 3}, {"other preset", 4}, {"same preset again", 5},
                        {"narrow buffer", 6}, {"wide buffer", 7}, {"again", 0}};
  // clang-format on
  for (const step &st : steps) {
    SCOPED_TRACE(st.what);
    switch (st.kind) {
      case 1: palette[line[100]] ^= 0x0841; break;
      case 2: palette[255] ^= 0xFFFF; break;
      case 3: line[200] ^= 0x11; break;
      case 4:
        sms_ntsc_init(sms.get(), &sms_ntsc_rgb);
        md_ntsc_init(md.get(), &md_ntsc_svideo);
        break;
      case 5:
        sms_ntsc_init(sms.get(), &sms_ntsc_rgb);
        md_ntsc_init(md.get(), &md_ntsc_svideo);
        break;
      case 6:
        bitmap.buffer_width = 500;
        frame_view_changed();
        break;
      case 7:
        bitmap.buffer_width = 720;
        frame_view_changed();
        break;
      default: break;
    }
    for (auto &row : frame)
      for (u16 &p : row) p = SENTINEL;
    frame_buffer_touched(); // drawn over: kept rows are written again
    for (int r = 10; r < 12; r++) {
      sms_ntsc_blit(sms.get(), palette, line, 256, r);
      md_ntsc_blit(md.get(), palette, line, 320, 20 + r);
    }
    sms_ntsc_blit_plain(sms.get(), palette, line, 256, 0);
    md_ntsc_blit_plain(md.get(), palette, line, 320, 1);
    for (int r = 10; r < 12; r++) {
      ASSERT_EQ(0, memcmp(frame[0], frame[r], sizeof(frame[0])));
      ASSERT_EQ(0, memcmp(frame[1], frame[20 + r], sizeof(frame[0])));
    }
  }
  // a line kept from one row, met again on another, between other lines
  u32 hits = ntsc_memo_hits;
  u8 other[320];
  for (int i = 0; i < 320; i++) other[i] = (u8)(i * 3);
  sms_ntsc_blit(sms.get(), palette, other, 256, 50);
  sms_ntsc_blit(sms.get(), palette, line, 256, 60);
  sms_ntsc_blit_plain(sms.get(), palette, line, 256, 0);
  EXPECT_EQ(0, memcmp(frame[0], frame[60], sizeof(frame[0])));
  EXPECT_GT(ntsc_memo_hits, hits);
}

} // namespace

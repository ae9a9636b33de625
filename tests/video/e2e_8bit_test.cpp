// Assembled 8-bit programs run through the machine's frame loop; the frame
// is compared with the picture each program draws, computed here.
#include "vdp_test.h"
#include "m4_model.h"
#include "tms_model.h"
#include "core/memz80.h"
#include "core/speed.h"
#include "core/state.h"
#include "files.h"
#include <cstdio>
#include <string>

namespace {

u8 rom[0xC000];

unsigned char rom_r(unsigned int a) { return a < 0xC000 ? rom[a] : work_ram[a & 0x1FFF]; }
void ram_w(unsigned int a, unsigned char v) {
  if (a >= 0xC000) work_ram[a & 0x1FFF] = v;
}

bool load_program(const char *name) {
  memset(rom, 0xFF, sizeof(rom));
  std::vector<u8> image = support::read_bytes(std::string(PROGRAM_DIR) + "/" + name);
  size_t n = image.size() < sizeof(rom) ? image.size() : sizeof(rom);
  if (n == 0) return false;
  memcpy(rom, image.data(), n);
  return true;
}

// Sprite table bytes 0x3F00-0x3FFF of the Mode 4 programs.
void m4_sprite_table(u8 *t) {
  static const u8 ys[] = {20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 100, 150, 0xD0};
  static const u8 xn[] = {10,  1,  32,  4,  54,  7,  76,  10, 98, 13, 120, 16,
                          142, 19, 164, 22, 186, 25, 208, 28, 60, 31, 200, 34};
  memset(t, 0, 256);
  memcpy(t, ys, sizeof(ys));
  memcpy(t + 128, xn, sizeof(xn));
}

struct Machine8Test : VdpTest {
  void start(u8 hw, const char *prog) {
    ASSERT_TRUE(load_program(prog)) << prog;
    setup_host(hw, 0);
    system_init();
    cover_sound();
    system_reset();
    for (int i = 0; i < 64; i++) z80_readmap[i] = i < 48 ? rom + i * 0x400 : work_ram + (i & 7) * 0x400;
    z80_readmem = rom_r;
    z80_writemem = ram_w;
    z80_reset();
    Z80.cycle_count = 0;
  }
  static void frames(int n) {
    for (int i = 0; i < n; i++) run_frame(false);
  }
  // The picture of m4_body.s with registers r, in Master System colours.
  static void expect_sms_program_picture(const u8 *r, int height) {
    static u8 v[0x4000];
    for (u32 a = 0; a < 0x3F00; a++) v[a] = (a ^ (a >> 8)) & 0xFF;
    m4_sprite_table(v + 0x3F00);
    ASSERT_EQ(memcmp(v, vram, 0x4000), 0) << "VRAM as the program writes it";
    u16 c[32];
    for (int i = 0; i < 32; i++) c[i] = (3 + 7 * i) & 0xFF;
    M4Model m{v, c, r, 0x13, height};
    expect_picture(height, 256, [&](int l, int x) { return m.pixel(x, l, sms_rgb); });
  }
};

} // namespace

// The Master System program, on the Master System and on the Mega Drive's
// VDP in its 8-bit mode (reached through the other control port).
TEST_F(Machine8Test, MasterSystemProgramDrawsItsPicture) {
  for (u8 hw : {(u8)HW_MASTER_SYSTEM, (u8)HW_MD_8BIT_MODE}) {
    SCOPED_TRACE(hw == HW_MASTER_SYSTEM ? "Master System" : "Mega Drive 8-bit mode");
    start(hw, "sms_picture.bin");
    frames(20); // the VRAM fill takes about 14 frames
    const u8 r[11] = {0xE4, 0xC0, 0xFF, 0, 0, 0xFF, 0xFF, 0x03, 0x5B, 0x13, 0xFF};
    expect_sms_program_picture(r, 192);
  }
}

TEST_F(Machine8Test, GameGearProgramDrawsItsCroppedPicture) {
  start(HW_GAME_GEAR, "gg_picture.bin");
  frames(20); // the VRAM fill takes about 14 frames
  static u8 v[0x4000];
  for (u32 a = 0; a < 0x3F00; a++) v[a] = (a ^ (a >> 8)) & 0xFF;
  m4_sprite_table(v + 0x3F00);
  u16 c[32];
  for (int i = 0; i < 32; i++) {
    u32 e = (3 + 7 * i) & 0xFF;
    c[i] = e | (((e ^ 5) & 0x0F) << 8);
  }
  const u8 r[11] = {0x24, 0xC0, 0xFF, 0, 0, 0xFF, 0xFF, 0x03, 0x5B, 0x13, 0xFF};
  M4Model m{v, c, r, 0x13};
  expect_picture(144, 160, [&](int row, int col) { return m.pixel(col + 48, row + 24, gg_rgb); });
}

// Five sprites on a line and the end marker in the next slot: the frame
// interrupt's status read shows the overflow with the fifth sprite's
// number (4), not the number of the slot the scan ended on below the crowd.
TEST_F(Machine8Test, Sg1000FifthSpriteNumberStaysWithTheFlag) {
  start(HW_SG1000, "sg_fifth.bin");
  frames(5);
  int seen = 0;
  for (int i = 1; i < 4; i++) { // the first frame enables the display part-way
    u8 s = work_ram[i];
    if (!s) continue;
    seen++;
    EXPECT_EQ(s & 0xDF, 0xC4) << "status read in frame " << i;
  }
  EXPECT_GE(seen, 2);
}

TEST_F(Machine8Test, Sg1000ProgramDrawsGraphicsTwo) {
  start(HW_SG1000, "sg_picture.bin");
  frames(20); // the VRAM fill takes about 14 frames
  static u8 v[0x4000];
  for (u32 a = 0; a < 0x3B00; a++) v[a] = (a ^ (a >> 8)) & 0xFF;
  const u8 spr[] = {20, 30, 4, 0x07, 25, 38, 8, 0x0A, 100, 200, 12, 0x8C, 0xD0};
  memcpy(v + 0x3B00, spr, sizeof(spr));
  TmsG2Model m{v, spr, 5};
  expect_picture(192, 256, [&](int l, int x) { return tms_palette[m.colour(x, l)]; });
}

// The Z80 of the Mega Drive's 8-bit mode in Mode 5: four-byte commands and
// the byte-wide data port on VRAM, CRAM and VSRAM, and a fill and a copy it
// starts.
TEST_F(Machine8Test, MegaDriveEightBitModeZ80DrivesModeFive) {
  start(HW_MD_8BIT_MODE, "z80_md5.bin");
  frames(2);
  ASSERT_EQ(work_ram[7], 0xFF) << "the program did not finish";
  EXPECT_EQ(reg[1], 0x14);
  EXPECT_EQ(reg[15], 1);
  // bytes in VRAM's byte order, read back
  const u8 want[7] = {0x11, 0x22, 0x33, 0xEE, 0x0A, 0x5A, 0xA5};
  for (int i = 0; i < 7; i++) EXPECT_EQ(work_ram[i], want[i]) << "byte read " << i;
  EXPECT_EQ(vram[0x5234], 0x11);
  EXPECT_EQ(vram[0x5235], 0x22);
  EXPECT_EQ(vram[0x5236], 0x33);
  EXPECT_EQ(vram[0x1234], 0) << "the third byte sets address bits 14-15";
  EXPECT_EQ(cram[2], 0x17F) << "red 7, green 7 from 0xEE, blue 5 from 0x0A";
  EXPECT_EQ(((u8 *)vsram)[6], 0x5A);
  EXPECT_EQ(((u8 *)vsram)[7], 0xA5);
  for (u32 a = 0x6000; a < 0x6005; a++) EXPECT_EQ(vram[a], 0x77) << std::hex << a;
  EXPECT_EQ(vram[0x6005], 0);
  for (u32 i = 0; i < 3; i++) EXPECT_EQ(vram[0x7000 + i], vram[0x5234 + i]) << "copied byte " << i;
  EXPECT_EQ(vram[0x7003], 0);
  EXPECT_EQ(dma_length, 0u);
}

// SG-1000 programs of sg_body.s: the TMS9918 modes the other programs do
// not show, and magnified sprites clipped at the edges.
TEST_F(Machine8Test, Sg1000SplitTextMulticolorInvertedTextAndClippedSprites) {
  struct Case {
    const char *program;
    u8 reg[8];
    std::vector<u8> sprites;
  };
  const Case cases[] = {
      {"sg_text_split.bin", {0x02, 0xD0, 0x0E, 0xFF, 0x03, 0x76, 0x00, 0xF4}, {20, 30, 4, 0x07, 0xD0}},
      {"sg_multi_split.bin",
       {0x02, 0xC8, 0x0E, 0xFF, 0x03, 0x76, 0x00, 0x05},
       {20, 30, 4, 0x07, 100, 200, 9, 0x0A, 0xD0}},
      {"sg_text_inv.bin", {0x00, 0xD8, 0x0E, 0xFF, 0x03, 0x76, 0x00, 0x6B}, {20, 30, 4, 0x07, 0xD0}},
      {"sg_sprites.bin",
       {0x00, 0xC3, 0x0E, 0xFF, 0x00, 0x76, 0x01, 0x04},
       {20, 11, 4, 0x87, 60, 251, 8, 0x0A, 0xF0, 50, 12, 0x05, 100, 100, 16, 0x0C, 140, 201, 20, 0x83, 0xD0}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.program);
    start(HW_SG1000, c.program);
    frames(20); // the VRAM fill takes about 14 frames
    static u8 v[0x4000];
    for (u32 a = 0; a < 0x4000; a++) v[a] = (a ^ (a >> 8)) & 0xFF;
    memcpy(v + 0x3B00, c.sprites.data(), c.sprites.size());
    ASSERT_EQ(memcmp(v, vram, 0x4000), 0) << "VRAM as the program writes it";
    ASSERT_EQ(memcmp(reg, c.reg, 8), 0);
    TmsModel m{v, c.reg};
    expect_picture(192, 256, [&](int l, int x) { return tms_palette[m.colour(x, l)]; });
  }
}

// SG-1000 VRAM written with 4 KB addressing is rearranged when register 1
// bit 7 switches to 16 KB addressing (and back); the SG-1000 II has no
// 4 KB addressing and keeps it as written.
TEST_F(Machine8Test, Sg1000FourKilobyteLayoutRearrangedBySixteenKilobyteSwitch) {
  for (u8 hw : {(u8)HW_SG1000, (u8)HW_SG1000_II}) {
    SCOPED_TRACE(hw == HW_SG1000 ? "SG-1000" : "SG-1000 II");
    start(hw, "sg_4k.bin");
    frames(20);
    ASSERT_EQ(work_ram[2], 0xFF) << "the program did not finish";
    static u8 v[0x4000], w[0x4000];
    for (u32 a = 0; a < 0x4000; a++) v[a] = (a ^ (a >> 8)) & 0xFF;
    memcpy(w, v, sizeof(w));
    if (hw == HW_SG1000) {
      // 16 KB address of 4 KB address i: bit 6 moves to bit 12, bits 7-12 down by one
      for (u32 i = 0; i < 0x4000; i++) w[((i << 6) & 0x1000) | ((i >> 1) & 0x0FC0) | (i & 0x203F)] = v[i];
    }
    EXPECT_EQ(memcmp(w, vram, 0x4000), 0);
    EXPECT_EQ(work_ram[0], w[0x40]) << "read in 16 KB addressing";
    EXPECT_EQ(work_ram[1], v[0x40]) << "read back in 4 KB addressing";
  }
}

// Master System II in the 240-line mode: 30 rows of names from 0x3700 and
// no 0xD0 end marker in the sprite table.
TEST_F(Machine8Test, MasterSystemTwoTwoHundredFortyLines) {
  start(HW_MASTER_SYSTEM_II, "sms_240.bin");
  frames(20);
  EXPECT_EQ(bitmap.viewport.active_h, 240);
  EXPECT_EQ(vc_max, vc_table[6]);
  const u8 r[11] = {0x06, 0xC8, 0xFF, 0, 0, 0xFF, 0xFF, 0x03, 0x5B, 0x13, 0xFF};
  expect_sms_program_picture(r, 240);
}

// A collision found when line 50 is drawn is reported by a status read
// only once the beam has passed its column (on the Master System; on the
// Mega Drive's VDP once the line's first 105 cycles have passed): reads
// before keep it for later.
TEST_F(Machine8Test, CollisionReportedOnceTheBeamPassesIt) {
  struct Case {
    u8 hw;
    u8 reads[4];
  };
  const Case cases[] = {{HW_MASTER_SYSTEM, {0, 0, 0x20, 0}}, {HW_MD_8BIT_MODE, {0x20, 0, 0, 0}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hw == HW_MASTER_SYSTEM ? "Master System" : "Mega Drive 8-bit mode");
    start(c.hw, "sms_collision.bin");
    frames(3);
    ASSERT_EQ(work_ram[4], 0xFF) << "the program did not finish";
    // (the reporting read cleared the flag, so a later line set the position again)
    EXPECT_EQ(spr_col & 0xFF, (204 + 13) >> 1);
    const char *when[4] = {"about 500 cycles into the line (Master System: H counter past the line's end)",
                           "about 1500 cycles (before column 204)", "about 2800 cycles (past column 204)",
                           "at once after"};
    for (int i = 0; i < 4; i++) EXPECT_EQ(work_ram[i], c.reads[i]) << when[i];
  }
}

// Two sprites overlapping in the border before line 0 (Y 0xF0, 192
// lines): the 315-5124 of the Master System and the Mark III finds sprites
// on every line its V counter passes there and sets the collision flag
// whether the border is shown or not; a status read after the frame reports
// it once. The 315-5246 of the Master System II and the Game Gear's chip are
// left as they are (no flag). Sprites whose last line is 191 (Y 0xB7)
// collide only on the screen, before the read that clears the flag.
TEST_F(Machine8Test, SpritesOverlappingInTheBorderBeforeLineZeroCollide) {
  struct Case {
    u8 hw;
    const char *name;
    u8 y, at_border, after_frame;
  };
  const Case cases[] = {{HW_MASTER_SYSTEM, "Master System", 0xF0, 0, 0x20},
                        {HW_MARK_III, "Mark III", 0xF0, 0, 0x20},
                        {HW_MASTER_SYSTEM_II, "Master System II", 0xF0, 0, 0},
                        {HW_GAME_GEAR, "Game Gear", 0xF0, 0, 0},
                        {HW_MASTER_SYSTEM, "Master System, on screen", 0xB7, 0x20, 0},
                        {HW_MASTER_SYSTEM_II, "Master System II, on screen", 0xB7, 0x20, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    start(c.hw, "sms_border_collision.bin");
    ASSERT_EQ(rom[0x200], 0xF0) << "the Y byte is where the program keeps it";
    rom[0x200] = c.y;
    frames(4);
    ASSERT_EQ(work_ram[3], 0xFF) << "the program did not finish";
    EXPECT_EQ(work_ram[0], c.at_border) << "read at the first border line";
    EXPECT_EQ(work_ram[1], c.after_frame) << "read once the V counter is back at 0";
    EXPECT_EQ(work_ram[2], 0) << "the read before cleared it";
  }
}

// A picture that changes every frame (scroll, sprites moving through the
// limit and the end marker, names, patterns, colours, the scroll locks and
// the masked left column), with a state saved and loaded on the way: the
// kept lines, sprite lists and fills give the frames, status reads and
// memory that working everything out again gives.
TEST_F(Machine8Test, ChangingPictureSameWithThePlainPaths) {
  struct Run {
    std::vector<std::vector<u16>> frames;
    std::vector<u8> ram, vdp;
  };
  struct Case {
    u8 hw, borders;
  };
  const Case cases[] = {{HW_MASTER_SYSTEM, 0}, {HW_MASTER_SYSTEM, 3}, {HW_MASTER_SYSTEM_II, 0},
                        {HW_GAME_GEAR, 0},     {HW_GAME_GEAR, 3},     {HW_MD_8BIT_MODE, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "hw " << (int)c.hw << ", borders " << (int)c.borders);
    Run runs[2];
    for (int pass = 0; pass < 2; pass++) {
      speed.plain = pass == 0;
      config.borders = c.borders;
      start(c.hw, "sms_busy.bin");
      static u8 st[STATE_SIZE];
      for (int f = 0; f < 90; f++) {
        if (f == 50) {
          ASSERT_GT(state_save(st), 0);
        }
        if (f == 60) {
          ASSERT_GT(state_load(st), 0);
        }
        run_frame(false);
        if (f < 16) continue; // the VRAM fill
        const frame_viewport &vp = bitmap.viewport;
        std::vector<u16> rows;
        for (int r = 0; r < vp.active_h + 2 * vp.border_y && r < VDP_FB_HEIGHT; r++)
          rows.insert(rows.end(), fb + r * VDP_FB_WIDTH, fb + r * VDP_FB_WIDTH + vp.active_w + 2 * vp.border_x);
        runs[pass].frames.push_back(rows);
      }
      runs[pass].ram.assign(work_ram, work_ram + 0x2000);
      runs[pass].vdp.assign(vram, vram + 0x4000);
      runs[pass].vdp.insert(runs[pass].vdp.end(), {(u8)status, (u8)(status >> 8), (u8)spr_col, (u8)(spr_col >> 8)});
    }
    speed.plain = false;
    config.borders = 0;
    EXPECT_GT(work_ram[0], 50) << "frames the program counted";
    ASSERT_EQ(runs[0].frames.size(), runs[1].frames.size());
    for (size_t f = 0; f < runs[0].frames.size(); f++)
      ASSERT_TRUE(runs[0].frames[f] == runs[1].frames[f]) << "frame " << f + 16;
    EXPECT_TRUE(runs[0].ram == runs[1].ram) << "work RAM (the frame count, the status reads)";
    EXPECT_TRUE(runs[0].vdp == runs[1].vdp) << "VRAM, status, collision place";
  }
}

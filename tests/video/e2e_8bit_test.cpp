// Assembled 8-bit programs run through the machine's frame loop; the frame
// is compared with the picture each program draws, computed here.
#include "vdp_test.h"
#include "m4_model.h"
#include "core/memz80.h"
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
  static const u8 xn[] = {10, 1, 32, 4, 54, 7, 76, 10, 98, 13, 120, 16, 142, 19, 164, 22,
                          186, 25, 208, 28, 60, 31, 200, 34};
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
};

}  // namespace

// The Master System program, on the Master System and on the Mega Drive's
// VDP in its 8-bit mode (reached through the other control port).
TEST_F(Machine8Test, MasterSystemProgramDrawsItsPicture) {
  for (u8 hw : {(u8)HW_MASTER_SYSTEM, (u8)HW_MD_8BIT_MODE}) {
    SCOPED_TRACE(hw == HW_MASTER_SYSTEM ? "Master System" : "Mega Drive 8-bit mode");
    start(hw, "sms_picture.bin");
    frames(20);  // the VRAM fill takes about 14 frames
    static u8 v[0x4000];
    for (u32 a = 0; a < 0x3F00; a++) v[a] = (a ^ (a >> 8)) & 0xFF;
    m4_sprite_table(v + 0x3F00);
    ASSERT_EQ(memcmp(v, vram, 0x4000), 0) << "VRAM as the program writes it";
    u16 c[32];
    for (int i = 0; i < 32; i++) c[i] = (3 + 7 * i) & 0xFF;
    const u8 r[11] = {0xE4, 0xC0, 0xFF, 0, 0, 0xFF, 0xFF, 0x03, 0x5B, 0x13, 0xFF};
    M4Model m{v, c, r, 0x13};
    expect_picture(192, 256, [&](int l, int x) { return m.pixel(x, l, sms_rgb); });
  }
}

TEST_F(Machine8Test, GameGearProgramDrawsItsCroppedPicture) {
  start(HW_GAME_GEAR, "gg_picture.bin");
  frames(20);  // the VRAM fill takes about 14 frames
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
  for (int i = 1; i < 4; i++) {  // the first frame enables the display part-way
    u8 s = work_ram[i];
    if (!s) continue;
    seen++;
    EXPECT_EQ(s & 0xDF, 0xC4) << "status read in frame " << i;
  }
  EXPECT_GE(seen, 2);
}

TEST_F(Machine8Test, Sg1000ProgramDrawsGraphicsTwo) {
  start(HW_SG1000, "sg_picture.bin");
  frames(20);  // the VRAM fill takes about 14 frames
  static u8 v[0x4000];
  for (u32 a = 0; a < 0x3B00; a++) v[a] = (a ^ (a >> 8)) & 0xFF;
  const u8 spr[] = {20, 30, 4, 0x07, 25, 38, 8, 0x0A, 100, 200, 12, 0x8C, 0xD0};
  memcpy(v + 0x3B00, spr, sizeof(spr));
  TmsG2Model m{v, spr, 5};
  expect_picture(192, 256, [&](int l, int x) { return tms_palette[m.colour(x, l)]; });
}

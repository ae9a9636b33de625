// Cartridge loading: dump formats, header fields, console and region choice,
// BIOS images, light-gun titles and refusals of bad files.
#include "test_env.h"
#include <streams/file_stream.h>
#include "core/loadrom.h"
#include "core/system.h"
#include "host/config.h"
#include "host/fileio.h"
#include "host/libretro_host.h"
#include "input/input.h"
#include "cart/md_cart.h"
#include "cd/scd.h"

// Checks load_rom, load_bios and get_region by writing byte vectors to a temporary directory,
// loading them by path and comparing the globals left behind, such as rominfo, system_hw, romtype,
// region_code and the cartridge memory in ext. md_image supplies images with a filled-in header,
// and the fixture's load writes one and loads it in a single step. These globals outlive a test,
// so SetUp resets the ones that steer a load. Within a test the order of loads matters too,
// because several checks look at what the previous cartridge left.
typedef std::vector<unsigned char> bytes;

// A Mega Drive image of size bytes with a header; the rest is a pattern.
static bytes md_image(size_t size, const char *region = "JUE", const char *console = "SEGA MEGA DRIVE ",
                      const char *title = "TEST CART") {
  bytes d(size);
  // The product alone repeats every 256 bytes; the shifted term adds one per 512 bytes, so
  // misplaced blocks show up. The 16 KB blocks at 0 and 0x4000, for example, start with 0x00 and
  // 0x20.
  for (size_t i = 0; i < size; i++) d[i] = (unsigned char)(i * 13 + (i >> 9));
  // The header fields end at 0x200, so a shorter image stays pure pattern and the writes below
  // cannot run past the vector.
  if (size < 0x200) return d;
  // Fills the field with blanks and then copies at most len characters without the terminator. An
  // empty region string therefore becomes sixteen blanks.
  auto put = [&](size_t at, const char *s, size_t len) {
    memset(&d[at], ' ', len);
    size_t n = strlen(s);
    memcpy(&d[at], s, n < len ? n : len);
  };
  put(0x100, console, 16);
  put(0x110, "(C)TEST 2026.JAN", 16);
  put(0x120, title, 48);
  put(0x150, title, 48);
  // Fourteen characters stop just before the checksum at 0x18E, which keeps the pattern bytes 0x36
  // and 0x43.
  put(0x180, "GM 00001234-01", 14);
  put(0x190, "J6", 16);
  put(0x1F0, region, 16);
  return d;
}

// Gives each test its own directory and a known starting state. A test that wants a BIOS, a forced
// option or another port kind has to set it up itself.
class loader : public ::testing::Test {
 protected:
  temp_dir dir;
  void SetUp() override {
    host_install();
    filestream_vfs_init(nullptr);
    // Zero in the forced_ options leaves console, region, timing and clock to be chosen from the
    // content.
    memset(&config, 0, sizeof(config));
    system_bios = 0;
    region_code = REGION_CODE_US;
    ext.md_cart.rom_size = 0;
    ext.cd_hw.cdd.disc_loaded = 0;
    // A light-gun load saves the displaced port kind here, so a value from an earlier test must
    // not remain to be restored.
    old_system[0] = old_system[1] = -1;
    input.port_kind[0] = input.port_kind[1] = PORT_GAMEPAD;
    // Points the BIOS file names into the temporary directory, so a boot ROM is found only if the
    // test has put one there.
    build_system_paths(dir.path.c_str());
  }
  std::string put(const char *name, const bytes &d) {
    std::string p = dir.file(name);
    EXPECT_TRUE(write_bytes(p, d));
    return p;
  }
  // Returns load_rom's result: 1 for a loaded image, 0 for a refused file.
  int load(const char *name, const bytes &d) { return load_rom(put(name, d).c_str()); }
  // Returns a copy, so a snapshot stays valid after the next load overwrites the cartridge memory.
  bytes area(size_t n) { return bytes(ext.md_cart.rom_area, ext.md_cart.rom_area + n); }
};

// Turns file order into the order of 16-bit words in cartridge memory: 1, 2, 3, 4 becomes 2, 1, 4,
// 3. It suits even lengths only, since a last odd byte stays in place here while the loader moves
// it one position up.
static bytes swap_pairs(bytes d) {
  for (size_t i = 0; i + 1 < d.size(); i += 2) std::swap(d[i], d[i + 1]);
  return d;
}

// The stored and the computed checksum differ in every row below, so mixing up the two fields
// would fail, and a mismatch must not stop the load.
struct shared_header {
  const char *file;
  u32 size;
  u16 header_checksum;
  u16 computed_checksum;
};

TEST_F(loader, header_fields_of_the_shared_programs) {
  const shared_header roms[] = {
      {"basics_hello-world.bin", 131072, 0x81F4, 0xE405},
      {"basics_image.bin", 131072, 0x766D, 0x90EC},
      {"joy-test.bin", 131072, 0x3641, 0xABB3},
      {"snd_sound-test.bin", 3670016, 0x1950, 0xE3AB},
  };
  for (const shared_header &r : roms) {
    SCOPED_TRACE(r.file);
    bytes d = shared_rom(r.file);
    ASSERT_EQ(d.size(), r.size);
    ASSERT_EQ(load_rom((std::string(SHARED_MD_DIR) + r.file).c_str()), 1);
    EXPECT_EQ(system_hw, HW_MEGA_DRIVE);
    EXPECT_EQ(romtype, HW_MEGA_DRIVE);
    EXPECT_EQ(ext.md_cart.rom_size, r.size);
    EXPECT_STREQ(rominfo.console_name, "SEGA MEGA DRIVE ");
    EXPECT_EQ(std::string(rominfo.company_date_text).substr(0, 7), "(C)SGDK");
    // The blanks that pad a title shrink to one, which is why a single trailing space remains;
    // region_text further down keeps its full sixteen characters.
    EXPECT_STREQ(rominfo.title_domestic, "SAMPLE PROGRAM ");
    EXPECT_STREQ(rominfo.title_overseas, "SAMPLE PROGRAM ");
    EXPECT_STREQ(rominfo.rom_kind, "GM");
    // The 14 characters at 0x180 are split in two: the first two are the kind, the other twelve,
    // leading blank included, are the serial code.
    EXPECT_STREQ(rominfo.serial_code, " 00000000-00");
    EXPECT_EQ(rominfo.header_checksum, r.header_checksum);
    EXPECT_EQ(rominfo.computed_checksum, r.computed_checksum);
    // ROM range as stored: 0x00000000 - 0x000FFFFF
    EXPECT_EQ(memcmp(&rominfo.rom_start, "\x00\x00\x00\x00", 4), 0);
    // Compared byte by byte because the field keeps the big-endian order of the file. For 8-bit
    // headers rom_end is a plain number instead.
    EXPECT_EQ(memcmp(&rominfo.rom_end, "\x00\x0f\xff\xff", 4), 0);
    EXPECT_STREQ(rominfo.region_text, "JUE             ");
    EXPECT_EQ(rominfo.peripheral_mask, 0x0001); // "J": 3-button pad
    EXPECT_EQ(region_code, REGION_CODE_US);     // U wins over J and E
    EXPECT_EQ(vdp_pal, 0);
    EXPECT_EQ(system_clock, 53693175u);
    // the image is held as host-order words
    bytes want = swap_pairs(d);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), ext.md_cart.rom_area));
    EXPECT_STREQ(get_company(), "Unknown"); // "SGDK" is no listed code
  }
}

TEST_F(loader, dump_formats_load_into_identical_memory) {
  bytes raw = shared_rom("basics_image.bin");
  ASSERT_EQ(load("raw.bin", raw), 1);
  bytes want = area(raw.size());
  // Copied now, because each load below overwrites rominfo.
  rom_header_info want_info = rominfo;

  // copier header and 16 KB interleaved blocks: odd bytes first, then even
  bytes smd(512, 0);
  // The block count: 131072 / 0x4000 = 8.
  smd[0] = raw.size() / 0x4000;
  for (size_t b = 0; b < raw.size(); b += 0x4000) {
    // Within each block, raw byte 1 goes to position 0 and raw byte 0 to position 0x2000.
    for (size_t i = 0; i < 0x2000; i++) smd.push_back(raw[b + 2 * i + 1]);
    for (size_t i = 0; i < 0x2000; i++) smd.push_back(raw[b + 2 * i]);
  }
  bytes swapped = swap_pairs(raw);
  bytes mdx = {'M', 'D', 'X', '!'};
  // The MDX form is four leading bytes, the image with every byte XORed with 0x40, and one
  // trailing byte, so the file is five bytes longer than the image.
  for (unsigned char c : raw) mdx.push_back(c ^ 0x40);
  mdx.push_back(0x99);

  // clang-format off
  struct variant { const char *name; const bytes *data; } variants[] = {
    { "copier.smd", &smd }, { "swapped.bin", &swapped }, { "dump.mdx", &mdx }, { "DUMP.MDX", &mdx },
  };
  // clang-format on
  for (const variant &v : variants) {
    SCOPED_TRACE(v.name);
    // Wipes the identical image left by the previous variant; otherwise a load that copied nothing
    // would still pass.
    memset(ext.md_cart.rom_area, 0x5A, 0x40000);
    ASSERT_EQ(load(v.name, *v.data), 1);
    EXPECT_EQ(ext.md_cart.rom_size, raw.size());
    EXPECT_EQ(area(raw.size()), want);
    // Covers the whole struct, so bytes behind the string terminators have to match as well.
    EXPECT_EQ(memcmp(&rominfo, &want_info, sizeof(rominfo)), 0);
    EXPECT_EQ(system_hw, HW_MEGA_DRIVE);
  }
}

TEST_F(loader, copier_header_rules) {
  // 1 MB + 512 without "SEGA" at 0x100: header dropped, 64 blocks restored
  bytes rom = md_image(0x100000);
  // The first header byte is 0xCC, or 204, yet 64 blocks must come back, so the count cannot be
  // taken from the header.
  bytes file(512, 0xCC);
  for (size_t b = 0; b < rom.size(); b += 0x4000) {
    for (size_t i = 0; i < 0x2000; i++) file.push_back(rom[b + 2 * i + 1]);
    for (size_t i = 0; i < 0x2000; i++) file.push_back(rom[b + 2 * i]);
  }
  ASSERT_EQ(load("big.gen", file), 1);
  EXPECT_EQ(ext.md_cart.rom_size, 0x100000u);
  EXPECT_EQ(area(0x100000), swap_pairs(rom));

  // the same length with "SEGA" at 0x100 loads as it is
  bytes plain = md_image(0x100000 + 512);
  ASSERT_EQ(load("plain.bin", plain), 1);
  EXPECT_EQ(ext.md_cart.rom_size, 0x100200u);
  EXPECT_EQ(area(plain.size()), swap_pairs(plain));

  // an 8-bit image loses its header but is not de-interleaved
  bytes sms(512 + 0x8000);
  for (size_t i = 0; i < sms.size(); i++) sms[i] = (unsigned char)(i * 3);
  ASSERT_EQ(load("game.sms", sms), 1);
  EXPECT_EQ(system_hw, HW_MASTER_SYSTEM_II);
  EXPECT_EQ(ext.md_cart.rom_size, 0x8000u);
  // Compared without swap_pairs, because 8-bit images stay in file order in memory.
  EXPECT_EQ(area(0x8000), bytes(sms.begin() + 512, sms.end()));
}

TEST_F(loader, mdx_lengths) {
  // All bytes are 0x40, so there is no "MDX!" text in front and the extension alone marks the
  // format. Of the 0x100005 bytes, four in front and one at the end are dropped.
  bytes mdx(0x100000 + 5, 0x40);
  mdx[4 + 0x100] = 'S' ^ 0x40;
  ASSERT_EQ(load("one.mdx", mdx), 1);
  EXPECT_EQ(ext.md_cart.rom_size, 0x100000u);

  // five bytes or fewer hold no image at all: refused
  for (size_t n = 1; n <= 5; n++) {
    SCOPED_TRACE(n);
    // Cleared on each pass so that the message from a shorter file cannot satisfy the check.
    host.log.clear();
    EXPECT_EQ(load("tiny.mdx", bytes(n, 0x41)), 0);
    EXPECT_TRUE(log_has("MDX file too short"));
  }
  // six bytes: one byte of ROM
  EXPECT_EQ(load("six.mdx", bytes{1, 2, 3, 4, 0x41, 9}), 1);
  EXPECT_EQ(ext.md_cart.rom_size, 1u);
  // Only the fifth byte is image data, and 0x41 XOR 0x40 gives 0x01.
  EXPECT_EQ(ext.md_cart.rom_area[1], 0x01); // host order: byte 0 sits at 1
  EXPECT_EQ(ext.md_cart.rom_area[0], 0x00); // the byte after the image is zero
}

TEST_F(loader, nothing_stale_after_a_tiny_image) {
  ASSERT_EQ(load("big.bin", md_image(0x20000)), 1);
  EXPECT_STRNE(rominfo.console_name, "");
  // a 201-byte image: its header fields and checksum read zeros, not the
  // previous cartridge
  bytes tiny(201, 0x11);
  ASSERT_EQ(load("tiny.bin", tiny), 1);
  EXPECT_EQ(ext.md_cart.rom_size, 201u);
  EXPECT_STREQ(rominfo.console_name, "");
  EXPECT_STREQ(rominfo.title_overseas, "");
  EXPECT_EQ(rominfo.header_checksum, 0);
  EXPECT_EQ(rominfo.computed_checksum, 0);
  // Starts at 202 because the swap moves the last image byte from 200 to 201. ASSERT stops at the
  // first stale byte instead of reporting thousands.
  for (size_t i = 202; i < 0x8000; i++) ASSERT_EQ(ext.md_cart.rom_area[i], 0) << i;
  EXPECT_EQ(ext.md_cart.rom_area[200], 0x00); // odd byte swapped with the zero after it
  EXPECT_EQ(ext.md_cart.rom_area[201], 0x11);

  // an odd length: the last word's low byte is the zero after the image
  bytes odd = md_image(0x201 + 2);
  odd[0x200] = 0x12;
  odd[0x201] = 0x34;
  odd[0x202] = 0x56;
  ASSERT_EQ(load("odd.bin", odd), 1);
  // The sum takes big-endian words from 0x200 on: 0x1234 + 0x5600 = 0x6834.
  EXPECT_EQ(rominfo.computed_checksum, (u16)(0x1234 + 0x5600));

  // an 8-bit header left in memory by an earlier image is not found
  bytes sms(0x8000, 0);
  memcpy(&sms[0x7FF0], "TMR SEGA", 8);
  sms[0x7FFF] = 0x4C;
  ASSERT_EQ(load("a.sms", sms), 1);
  EXPECT_STREQ(rominfo.region_text, "SMS Export");
  // This image ends at 0x4000, so the text at 0x7FF0 could only come from the previous load.
  ASSERT_EQ(load("b.sms", bytes(0x4000, 0)), 1);
  EXPECT_STREQ(rominfo.region_text, "");
  EXPECT_EQ(ext.md_cart.rom_area[0x7FF0], 0);
}

TEST_F(loader, eight_bit_header) {
  bytes sms(0x8000, 0xFF);
  memcpy(&sms[0x7FF0], "TMR SEGA", 8);
  sms[0x7FFA] = 0x34;
  sms[0x7FFB] = 0x12; // checksum, little-endian
  sms[0x7FFC] = 0x26;
  sms[0x7FFD] = 0x70;
  // The high digit 2 leads the product number and the low digit 3 is the version. With 0x70 and
  // 0x26 before it, the serial reads 02, 70, 26, then 3.
  sms[0x7FFE] = 0x23; // product 27026, version 3
  sms[0x7FFF] = 0x4C;
  ASSERT_EQ(load("game.sms", sms), 1);
  EXPECT_EQ(rominfo.header_checksum, 0x1234);
  EXPECT_STREQ(rominfo.serial_code, "027026-3");
  EXPECT_STREQ(rominfo.region_text, "SMS Export");
  EXPECT_EQ(rominfo.rom_end, 0x7FFFu);
  EXPECT_STREQ(rominfo.console_name, "");

  // clang-format off
  const struct { u8 code; const char *region; u32 end; } cases[] = {
    { 0x30, "SMS Japan", 0x3FFFF }, { 0x51, "GG Japan", 0x7FFFF }, { 0x62, "GG Export", 0xFFFFF },
    { 0x7F, "GG International", 0x1FFFF }, { 0x9E, "Unknown (9)", 0xFFFF }, { 0x45, "SMS Export", 0 },
  };
  // clang-format on
  for (auto &c : cases) {
    // The high digit selects the region and the low digit the ROM size: 0x51 gives "GG Japan" and
    // an end of 0x7FFFF. Size digit 5 gives 0. Neither depends on the .gg name or on the real
    // length of 0x8000.
    sms[0x7FFF] = c.code;
    ASSERT_EQ(load("game.gg", sms), 1);
    EXPECT_STREQ(rominfo.region_text, c.region);
    EXPECT_EQ(rominfo.rom_end, c.end);
  }
  // the first place that holds the text wins: 0x1FFF0 before 0x7FF0
  memcpy(&sms[0x1FF0], "TMR SEGA", 8);
  // The image now holds two headers, with 0x3C at 0x1FFF and the loop's last code 0x45 at 0x7FFF.
  // "SMS Japan" proves that the lower one is read.
  sms[0x1FFF] = 0x3C;
  ASSERT_EQ(load("game.sms", sms), 1);
  EXPECT_STREQ(rominfo.region_text, "SMS Japan");
}

TEST_F(loader, console_choice_from_extension_header_and_option) {
  // clang-format off
  const struct { const char *name; u8 forced; bool pico; u8 hw; u8 type; } cases[] = {
    { "a.sms", 0, false, HW_MASTER_SYSTEM_II, HW_MASTER_SYSTEM_II },
    { "a.SMS", 0, false, HW_MASTER_SYSTEM_II, HW_MASTER_SYSTEM_II },
    { "a.gg", 0, false, HW_GAME_GEAR, HW_GAME_GEAR },
    { "a.sg", 0, false, HW_SG1000, HW_SG1000 },
    { "a.md", 0, false, HW_MEGA_DRIVE, HW_MEGA_DRIVE },
    { "a.bin", 0, false, HW_MEGA_DRIVE, HW_MEGA_DRIVE },
    { "noext", 0, false, HW_MEGA_DRIVE, HW_MEGA_DRIVE },
    { "a.bin", 0, true, HW_PICO, HW_PICO },
    { "a.gg", 0x80, false, HW_MD_8BIT_MODE, HW_GAME_GEAR },
    { "a.sms", 0x80, false, HW_MD_8BIT_MODE, HW_MASTER_SYSTEM_II },
    { "a.bin", 0x80, false, HW_MEGA_DRIVE, HW_MEGA_DRIVE },
    { "a.sms", 0x40, false, HW_GAME_GEAR_MS, HW_MASTER_SYSTEM_II },
    { "a.gg", 0x40, false, HW_GAME_GEAR, HW_GAME_GEAR },
    { "a.sms", 0x20, false, HW_MASTER_SYSTEM, HW_MASTER_SYSTEM_II },
    { "a.gg", 0x10, false, HW_SG1000, HW_GAME_GEAR },
  };
  // clang-format on
  for (auto &c : cases) {
    SCOPED_TRACE(std::string(c.name) + " forced " + std::to_string(c.forced));
    config.forced_system = c.forced;
    // Even the 8-bit names get a Mega Drive or Pico header, so those rows show the extension
    // overruling the header text.
    bytes d = md_image(0x8000, "JUE", c.pico ? "SEGA PICO       " : "SEGA MEGA DRIVE ");
    ASSERT_EQ(load(c.name, d), 1);
    EXPECT_EQ(system_hw, c.hw);
    // romtype keeps the kind of content while system_hw follows the option: a.gg with 0x80 runs as
    // HW_MD_8BIT_MODE but remains HW_GAME_GEAR here.
    EXPECT_EQ(romtype, c.type);
  }
}

TEST_F(loader, region_choice) {
  // clang-format off
  const struct { const char *text; u8 region; } cases[] = {
    { "JUE", REGION_CODE_US }, { "4", REGION_CODE_US }, { "8", REGION_CODE_EU },
    { "2", REGION_CODE_JP_PAL }, { "1", REGION_CODE_JP_NTSC }, { "", REGION_CODE_US },
    { "xyz", REGION_CODE_US }, { "EUR", REGION_CODE_EU }, { "eur", REGION_CODE_EU },
    { "Europe", REGION_CODE_EU }, { "JAPAN", REGION_CODE_JP_NTSC }, { "jap", REGION_CODE_JP_NTSC },
    { "USA", REGION_CODE_US }, { "usa", REGION_CODE_US }, { "E", REGION_CODE_EU },
    { "J", REGION_CODE_JP_NTSC }, { "K", REGION_CODE_JP_NTSC }, { "JE", REGION_CODE_JP_NTSC },
    { "e", REGION_CODE_EU }, { "A", REGION_CODE_EU }, { "F", REGION_CODE_US },
    { "\x84", REGION_CODE_US }, { "\x02", REGION_CODE_JP_PAL }, { "    E", REGION_CODE_US },
  };
  // clang-format on
  for (auto &c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(load("r.bin", md_image(0x8000, c.text)), 1);
    // Letters and digit codes both count, and U beats J, which beats E. An E behind four blanks
    // still ends in the US region, as do an empty field and "xyz".
    EXPECT_EQ(region_code, c.region);
    EXPECT_EQ(rom_region, c.region);
    // Bit 6 of a region code means PAL, so the expected timing and clock are derived from the
    // region instead of being listed.
    EXPECT_EQ(vdp_pal, (c.region >> 6) & 1);
    EXPECT_EQ(system_clock, (c.region & 0x40) ? 53203424u : 53693175u);
  }

  // titles known to carry a wrong region
  bytes d = md_image(0x8000, "U");
  memcpy(&d[0x182], "T-69046-50  ", 12);
  ASSERT_EQ(load("x.bin", d), 1);
  EXPECT_EQ(region_code, REGION_CODE_EU);
  memcpy(&d[0x182], "T-45033     ", 12);
  ASSERT_EQ(load("x.bin", d), 1);
  EXPECT_EQ(region_code, REGION_CODE_US); // needs the checksum too
  // Completes the match by replacing the pattern checksum 0x3643 with 0x0F81.
  d[0x18E] = 0x0F;
  d[0x18F] = 0x81;
  ASSERT_EQ(load("x.bin", d), 1);
  EXPECT_EQ(region_code, REGION_CODE_EU);
  // All zeros apart from the header and one word at 0x200, so the computed checksum equals that
  // word while the stored one stays 0.
  bytes j(0x400, 0);
  memcpy(&j[0x100], "SEGA MEGA DRIVE ", 16);
  memcpy(&j[0x182], "MK-1011-00  ", 12);
  j[0x1F0] = 'U';
  j[0x200] = 0x53;
  j[0x201] = 0x2E; // computed checksum 0x532E
  ASSERT_EQ(load("j.bin", j), 1);
  EXPECT_EQ(rominfo.computed_checksum, 0x532E);
  EXPECT_EQ(region_code, REGION_CODE_JP_NTSC);
}

TEST_F(loader, region_options) {
  bytes d = md_image(0x8000, "E");
  // clang-format off
  const struct { u8 forced; u8 region; u8 pal; u32 clock; } cases[] = {
    { 0, REGION_CODE_EU, 1, 53203424 }, { 1, REGION_CODE_US, 0, 53693175 },
    { 2, REGION_CODE_EU, 1, 53203424 }, { 3, REGION_CODE_JP_NTSC, 0, 53693175 },
    { 4, REGION_CODE_JP_PAL, 1, 53203424 },
  };
  // clang-format on
  for (auto &c : cases) {
    config.forced_region = c.forced;
    ASSERT_EQ(load("e.bin", d), 1);
    EXPECT_EQ(region_code, c.region);
    EXPECT_EQ(vdp_pal, c.pal);
    EXPECT_EQ(system_clock, c.clock);
    EXPECT_EQ(rom_region, REGION_CODE_EU); // the content's own region is kept
  }
  // back to the content's region without an image
  config.forced_region = 0;
  // The last load was forced to REGION_CODE_JP_PAL, so getting Europe here shows that the region
  // is worked out again from rom_region.
  get_region(nullptr);
  EXPECT_EQ(region_code, REGION_CODE_EU);
  EXPECT_EQ(vdp_pal, 1);
  // Timing and clock have their own options, which override what the European region would give.
  config.forced_video_timing = 1;
  config.forced_master_clock = 1;
  get_region(nullptr);
  EXPECT_EQ(vdp_pal, 0);
  EXPECT_EQ(system_clock, 53693175u);

  // a disc header's region byte
  config.forced_video_timing = config.forced_master_clock = 0;
  // Set by hand because no disc is loaded; get_region then takes the region from the header passed
  // in.
  system_hw = HW_MEGA_CD;
  char header[0x400] = {};
  header[0x20B] = 0x64;
  get_region(header);
  EXPECT_EQ(region_code, REGION_CODE_EU);
  // Also covers a byte above 0x7F, which is negative where char is signed.
  header[0x20B] = (char)0xA1;
  get_region(header);
  EXPECT_EQ(region_code, REGION_CODE_JP_NTSC);
  header[0x20B] = 0;
  get_region(header);
  EXPECT_EQ(region_code, REGION_CODE_US);
  header[0x20B] = 0x64;
  config.forced_region = 3;
  get_region(header);
  EXPECT_EQ(region_code, REGION_CODE_JP_NTSC);
  EXPECT_EQ(vdp_pal, 0);
  EXPECT_EQ(system_clock, 53693175u);
}

TEST_F(loader, bios_images) {
  bytes ms(0x2000, 0x3C), gg(0x400, 0x4D), cd(0x20000);
  for (size_t i = 0; i < cd.size(); i++) cd[i] = (unsigned char)i;
  put("bios_U.sms", ms);
  put("bios_E.sms", bytes(0x2000, 0x3E));
  put("bios.gg", gg);
  put("bios_CD_U.bin", cd);

  // load_bios is called directly here, so the test supplies the cartridge size and region that a
  // load would have set. It returns the image size, -1 if the right image is already in memory, or
  // 0 if none was loaded.
  ext.md_cart.rom_size = 0x8000;
  region_code = REGION_CODE_US;
  EXPECT_EQ(load_bios(HW_MASTER_SYSTEM_II), 0x2000);
  // system_bios records the kind of image as a flag and its region in lower bits, which is how a
  // change of region is noticed below.
  EXPECT_EQ(system_bios, BIOS_MS | (REGION_CODE_US >> 4));
  EXPECT_EQ(ext.md_cart.rom_area[0x400000], 0x3C);
  EXPECT_EQ(load_bios(HW_MASTER_SYSTEM), -1); // already there
  region_code = REGION_CODE_EU;
  EXPECT_EQ(load_bios(HW_MASTER_SYSTEM), 0x2000); // other region: reloaded
  EXPECT_EQ(ext.md_cart.rom_area[0x400000], 0x3E);
  region_code = REGION_CODE_JP_NTSC;
  host.log.clear();
  EXPECT_EQ(load_bios(HW_MASTER_SYSTEM), 0); // no Japanese file: silent
  EXPECT_TRUE(host.log.empty());
  // The failed load must drop the flag, or the European image would pass for a Japanese one.
  EXPECT_EQ(system_bios & (BIOS_MS | BIOS_GG), 0);

  // The region is still Japanese, and bios.gg carries no region letter in its name.
  EXPECT_EQ(load_bios(HW_GAME_GEAR), 0x400);
  EXPECT_TRUE(system_bios & BIOS_GG);
  EXPECT_EQ(load_bios(HW_GAME_GEAR_MS), -1);
  ext.md_cart.rom_size = 0x400001; // no room beside a large image
  // Without this the Game Gear call would find its flag set and could answer -1 before the size
  // matters.
  system_bios = 0;
  EXPECT_EQ(load_bios(HW_GAME_GEAR), 0);
  EXPECT_EQ(load_bios(HW_MASTER_SYSTEM_II), 0);

  region_code = REGION_CODE_US;
  EXPECT_EQ(load_bios(HW_MEGA_CD), 0x20000);
  EXPECT_EQ(ext.cd_hw.cd_bios[0], 0x01); // host-order words
  EXPECT_EQ(ext.cd_hw.cd_bios[1], 0x00);
  EXPECT_EQ(system_bios & 0xFC, BIOS_CD | (REGION_CODE_US >> 4));
  EXPECT_EQ(load_bios(HW_MEGA_CD), -1);
  region_code = REGION_CODE_EU;
  host.log.clear();
  EXPECT_EQ(load_bios(HW_MEGA_CD), 0);
  // A missing CD BIOS is logged, unlike the missing 8-bit one above.
  EXPECT_TRUE(log_has("Unable to open CD BIOS: "));

  system_bios = BIOS_CD | BIOS_MS | BIOS_GG | BIOS_MD_TMSS;
  EXPECT_EQ(load_bios(HW_MEGA_DRIVE), 0);
  // Choosing a Mega Drive drops the CD and 8-bit flags but leaves BIOS_MD_TMSS alone.
  EXPECT_EQ(system_bios, BIOS_MD_TMSS);
}

TEST_F(loader, large_images_invalidate_bios_storage) {
  system_bios = BIOS_MS | BIOS_GG | BIOS_CD;
  ASSERT_EQ(load("five.bin", md_image(0x500000)), 1);
  // The 8-bit boot ROMs sit at 0x400000 in cartridge memory, so a 5 MB image overwrites them while
  // the CD BIOS survives.
  EXPECT_EQ(system_bios, BIOS_CD);
  system_bios = BIOS_MS | BIOS_GG | BIOS_CD;
  ASSERT_EQ(load("nine.bin", md_image(0x900000)), 1);
  // At 9 MB the CD BIOS flag has to go as well.
  EXPECT_EQ(system_bios, 0);
  system_bios = BIOS_MS | BIOS_CD;
  // Exactly 0x400000 bytes end just below the 8-bit boot ROM, so both flags stay.
  ASSERT_EQ(load("four.bin", md_image(0x400000)), 1);
  EXPECT_EQ(system_bios, BIOS_MS | BIOS_CD);
}

TEST_F(loader, bad_files_are_refused) {
  // Sets the flags without loading any image, which is enough to see whether a refused file
  // disturbs them.
  system_bios = BIOS_MS | BIOS_GG | BIOS_CD | BIOS_MD_TMSS;
  EXPECT_EQ(load_rom(dir.file("missing.bin").c_str()), 0);
  // the disc reader refuses a path that does not open, before any image
  // replaces the stored boot ROMs
  EXPECT_EQ(system_bios, BIOS_MS | BIOS_GG | BIOS_CD | BIOS_MD_TMSS);
  EXPECT_TRUE(log_has("Unable to open file."));
  EXPECT_EQ(load("empty.bin", bytes()), 0);
  host.log.clear();
  // One byte more than 10 MB (0xA00000).
  EXPECT_EQ(load("huge.bin", bytes(0xA00001, 0)), 0);
  EXPECT_TRUE(log_has("File is too large."));
  EXPECT_EQ(load_rom(nullptr), 0);
  // a directory is no cartridge
  EXPECT_EQ(load_rom(dir.path.c_str()), 0);
}

TEST_F(loader, light_gun_titles) {
  input.port_kind[1] = PORT_GAMEPAD;
  ASSERT_EQ(load("gun.bin", md_image(0x8000, "U", "SEGA MEGA DRIVE ", "BODY COUNT")), 1);
  EXPECT_EQ(input.port_kind[0], PORT_GAMEPAD);
  EXPECT_EQ(input.port_kind[1], PORT_MENACER);
  EXPECT_EQ(input.gun_x_offset, 68);
  EXPECT_EQ(input.gun_y_offset, -24);
  // The user's own port kind is saved here so that the next ordinary cartridge can restore it.
  EXPECT_EQ(old_system[1], PORT_GAMEPAD);

  ASSERT_EQ(load("pad.bin", md_image(0x8000)), 1); // the user's choice comes back
  EXPECT_EQ(input.port_kind[1], PORT_GAMEPAD);
  EXPECT_EQ(input.gun_x_offset, 0);
  EXPECT_EQ(input.gun_y_offset, 0);

  ASSERT_EQ(load("j.bin", md_image(0x8000, "U", "SEGA MEGA DRIVE ", "LETHAL ENFORCERS II GUN FIGHTERS")), 1);
  EXPECT_EQ(input.port_kind[1], PORT_JUSTIFIERS);
  EXPECT_EQ(input.gun_x_offset, 24);
  // A second gun title directly after the first: device and offset must be replaced, not kept from
  // the previous one.
  ASSERT_EQ(load("m.bin", md_image(0x8000, "U", "SEGA MEGA DRIVE ", "MENACER 6-GAME CARTRIDGE")), 1);
  EXPECT_EQ(input.port_kind[1], PORT_MENACER);
  EXPECT_EQ(input.gun_x_offset, 82);
  EXPECT_EQ(input.gun_y_offset, 0);
}

TEST_F(loader, titles_are_collapsed_and_peripherals_listed) {
  bytes d = md_image(0x8000, "U", "SEGA MEGA DRIVE ", "A   B  C");
  memcpy(&d[0x190], "J6KPBFL40RTVCMG ", 16);
  ASSERT_EQ(load("t.bin", d), 1);
  EXPECT_STREQ(rominfo.title_domestic, "A B C ");
  // Bits 0 to 13. get_peripheral takes the same bit numbers, so 1 is the 6-button pad and "J" is
  // bit 0.
  EXPECT_EQ(rominfo.peripheral_mask, 0x3FFF); // every letter but the Menacer's
  EXPECT_STREQ(get_peripheral(1), "6B Joypad");
  EXPECT_STREQ(get_peripheral(14), "Menacer");
  EXPECT_STREQ(get_peripheral(15), "Unknown");
  // 15 and -1 lie just outside the list at either end and must not be used as an index.
  EXPECT_STREQ(get_peripheral(-1), "Unknown");

  // get_company looks up the code after "(C)" in the header last loaded, so every change needs a
  // new load before the check.
  memcpy(&d[0x110], "(C)T-50 2026.JAN", 16);
  ASSERT_EQ(load("t.bin", d), 1);
  EXPECT_STREQ(get_company(), "Electronic Arts");
  memcpy(&d[0x110], "(C)SEGA 1991.APR", 16);
  ASSERT_EQ(load("t.bin", d), 1);
  EXPECT_STREQ(get_company(), "SEGA");
  memcpy(&d[0x110], "(C)    1991.APR", 16);
  ASSERT_EQ(load("t.bin", d), 1);
  EXPECT_STREQ(get_company(), "Unknown");
}

TEST_F(loader, mega_cd_bios_as_content) {
  bytes bios = md_image(0x20000, "U", "SEGA MEGA DRIVE ", "BOOT ROM");
  // Replaces the "GM" kind written by md_image. There is no CD BIOS file in the directory, so the
  // BIOS checked below can only be this image.
  memcpy(&bios[0x180], "BR", 2);
  system_bios = BIOS_MS;
  ASSERT_EQ(load("bios.bin", bios), 1);
  EXPECT_EQ(system_hw, HW_MEGA_CD);
  EXPECT_EQ(romtype, HW_MEGA_DRIVE);
  EXPECT_EQ(ext.cd_hw.cart_slot.cd_area_bank, CD_BOOT_DISC);
  // The 8-bit flag set beforehand must survive while the CD flag and the region bits are added.
  EXPECT_EQ(system_bios, BIOS_MS | BIOS_CD | (REGION_CODE_US >> 4));
  bytes want = swap_pairs(bios);
  EXPECT_TRUE(std::equal(want.begin(), want.end(), ext.cd_hw.cd_bios)); // host-order words
}

// Cartridges from the host's memory, which the host may have soft-patched:
// the image that runs is the host's, the cartridge tables are keyed by the
// file it came from, and the content keeps its name and folder.
#include "test_env.h"
#include "host/libretro_host.h"
#include "host/fileio.h"
#include "core/system.h"
#include "core/loadrom.h"
#include "core/genesis.h"
#include "cart/md_cart.h"
#include "cart/sms_cart.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include "host/zip_entry.h"
#include "../sms/crc_forge.h"
#include <zlib.h>

typedef std::vector<unsigned char> bytes;

static u16 word_at(const bytes &d, size_t at) { return (u16)(d[at] << 8 | d[at + 1]); }
static void put_word(bytes &d, size_t at, u16 w) {
  d[at] = (u8)(w >> 8);
  d[at + 1] = (u8)w;
}

// Sum of the big-endian words from 0x200, as the header checksum counts.
static u16 word_sum(const bytes &d) {
  u32 s = 0;
  for (size_t i = 0x200; i + 1 < d.size(); i += 2) s += word_at(d, i);
  return (u16)s;
}

// A 1 MB Mega Drive cartridge whose checksums are those of a protected
// board in the table (header 0x0000, computed 0x9C5E: reads at 0x400000
// answer 0xAB).
static bytes protected_cart(void) {
  bytes d(0x100000);
  for (size_t i = 0; i < d.size(); i++) d[i] = (u8)(i * 7 + (i >> 10));
  memcpy(&d[0x100], "SEGA MEGA DRIVE (C)TEST 2026.JAN", 32);
  memset(&d[0x120], ' ', 0x60);
  memcpy(&d[0x180], "GM 00001234-01", 14);
  put_word(d, 0x18E, 0x0000);
  memcpy(&d[0x1F0], "U               ", 16);
  put_word(d, d.size() - 2, 0);
  put_word(d, d.size() - 2, (u16)(0x9C5E - word_sum(d)));
  return d;
}

// What a translation patch does: new bytes, and a header checksum that
// matches them.
static bytes patch_cart(bytes d) {
  put_word(d, 0x1000, 0x4E71);
  put_word(d, 0x18E, word_sum(d));
  return d;
}

// A 32 KB SG-1000 cartridge keyed to the table row of a board with 8 KB of
// RAM at 0x8000.
static const u32 sg_ram_board_crc = 0x092F29D6;
static bytes sg_ram_cart(void) {
  bytes d(0x8000);
  for (size_t i = 0; i < d.size(); i++) d[i] = (u8)(i * 3 + 1);
  sms_test::forge_crc(d.data(), d.size(), sg_ram_board_crc);
  return d;
}

static void le(bytes &d, u32 v, int n) {
  for (int i = 0; i < n; i++) d.push_back((u8)(v >> (8 * i)));
}

// A zip archive of one member, stored or deflated (raw deflate, as zip
// keeps it): local header, data, directory entry, end record.
static bytes zip_of(const std::string &name, const bytes &data, bool deflated) {
  bytes packed = data;
  if (deflated) {
    z_stream z;
    memset(&z, 0, sizeof(z));
    deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    packed.resize(deflateBound(&z, data.size()));
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = packed.data();
    z.avail_out = (uInt)packed.size();
    deflate(&z, Z_FINISH);
    packed.resize(z.total_out);
    deflateEnd(&z);
  }
  u32 crc = sms_test::zlib_crc(data.data(), data.size());
  u32 method = deflated ? 8 : 0, n = (u32)name.size();
  bytes zip;
  le(zip, 0x04034B50, 4), le(zip, 20, 2), le(zip, 0, 2), le(zip, method, 2), le(zip, 0, 4), le(zip, crc, 4);
  le(zip, (u32)packed.size(), 4), le(zip, (u32)data.size(), 4), le(zip, n, 2), le(zip, 0, 2);
  zip.insert(zip.end(), name.begin(), name.end());
  zip.insert(zip.end(), packed.begin(), packed.end());
  u32 dir = (u32)zip.size();
  le(zip, 0x02014B50, 4), le(zip, 20, 2), le(zip, 20, 2), le(zip, 0, 2), le(zip, method, 2), le(zip, 0, 4);
  le(zip, crc, 4), le(zip, (u32)packed.size(), 4), le(zip, (u32)data.size(), 4), le(zip, n, 2);
  le(zip, 0, 4), le(zip, 0, 4), le(zip, 0, 4), le(zip, 0, 4);
  zip.insert(zip.end(), name.begin(), name.end());
  u32 dir_bytes = (u32)zip.size() - dir;
  le(zip, 0x06054B50, 4), le(zip, 0, 4), le(zip, 1, 2), le(zip, 1, 2), le(zip, dir_bytes, 4), le(zip, dir, 4);
  le(zip, 0, 2);
  return zip;
}

static u32 bus_read8(u32 a) {
  m68k_map_slot &s = m68k.bank_map[a >> 16];
  if (s.read_byte) return s.read_byte(a);
  return s.mem_base[(a & 0xFFFF) ^ 1];
}

class patched_content : public host_session {
 protected:
  struct retro_game_info_ext ext_info;
  // Loads data as the host's image of the file at path, or of the member of
  // the archive at path.
  bool load(const std::string &path, const bytes &data, const char *ext, const char *member = nullptr) {
    bool archived = member != nullptr;
    memset(&ext_info, 0, sizeof(ext_info));
    ext_info.full_path = archived ? nullptr : path.c_str();
    ext_info.archive_path = archived ? path.c_str() : nullptr;
    ext_info.archive_file = member;
    ext_info.dir = dir.path.c_str();
    ext_info.name = "game";
    ext_info.ext = ext;
    ext_info.data = data.data();
    ext_info.size = data.size();
    ext_info.file_in_archive = archived;
    ext_info.persistent_data = true;
    host.game_info_ext = &ext_info;
    struct retro_game_info info = {archived ? nullptr : path.c_str(), data.data(), data.size(), nullptr};
    return retro_load_game(&info);
  }
};

TEST_F(patched_content, cartridges_are_asked_for_in_memory_and_discs_by_path) {
  struct retro_system_info info;
  retro_get_system_info(&info);
  EXPECT_TRUE(info.need_fullpath); // discs; hosts without the override read every file themselves
  ASSERT_EQ(host.overrides.size(), 1u);
  EXPECT_STREQ(host.overrides[0].extensions, "mdx|md|smd|gen|bin|sms|gg|sg");
  EXPECT_FALSE(host.overrides[0].need_fullpath);
  EXPECT_TRUE(host.overrides[0].persistent_data);
  // every cartridge extension is one of the core's, no disc extension is there
  std::string all = std::string("|") + info.valid_extensions + "|";
  std::string cart = std::string("|") + host.overrides[0].extensions + "|";
  for (size_t at = 1, end; (end = cart.find('|', at)) != std::string::npos; at = end + 1)
    EXPECT_NE(all.find("|" + cart.substr(at, end - at) + "|"), std::string::npos) << cart.substr(at, end - at);
  for (const char *disc : {"|cue|", "|iso|", "|chd|"}) EXPECT_EQ(cart.find(disc), std::string::npos) << disc;
}

TEST_F(patched_content, the_patched_image_runs_on_the_board_of_its_file) {
  const bytes file = protected_cart();
  const bytes patched = patch_cart(file);
  const std::string path = dir.file("game.md");
  ASSERT_TRUE(write_bytes(path, file));
  const u16 patched_sum = word_sum(patched);
  ASSERT_NE(patched_sum, 0x9C5E);

  ASSERT_TRUE(write_bytes(dir.file("pack.zip"), zip_of("game.md", file, true)));
  ASSERT_TRUE(write_bytes(dir.file("pack.7z"), bytes(0x1000, 0x37)));
  struct {
    const char *what;
    const bytes &data;
    const char *archive; // the file is the member "game.md" of this archive
    bool board;          // the table's protection board is found
    u16 header_checksum, computed_checksum;
    bool patched;
  } cases[] = {
      {"unpatched", file, nullptr, true, 0x0000, 0x9C5E, false},
      {"patched, file readable", patched, nullptr, true, 0x0000, 0x9C5E, true},
      {"patched, in a zip archive", patched, "pack.zip", true, 0x0000, 0x9C5E, true},
      // the file cannot be read: the image is all there is to go by
      {"patched, in another archive", patched, "pack.7z", false, patched_sum, patched_sum, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    host.log.clear();
    ASSERT_TRUE(c.archive ? load(dir.file(c.archive), c.data, "md", "game.md") : load(path, c.data, "md"));
    EXPECT_EQ(rominfo.header_checksum, c.header_checksum);
    EXPECT_EQ(rominfo.computed_checksum, c.computed_checksum);
    EXPECT_EQ(rominfo.image_header_checksum, word_at(c.data, 0x18E));
    EXPECT_EQ(rominfo.image_computed_checksum, word_sum(c.data));
    EXPECT_EQ(rominfo.patched, c.patched);
    EXPECT_EQ(log_has("the cartridge tables use the checksums of"), c.patched);
    EXPECT_EQ(log_has("cannot be read"), !c.board);
    EXPECT_EQ(ext.md_cart.hardware.regs_read != nullptr, c.board);
    if (c.board) {
      EXPECT_EQ(bus_read8(0x400046), 0xABu);
    }
    // the game runs the host's image
    EXPECT_EQ(ext.md_cart.rom_size, c.data.size());
    EXPECT_EQ(bus_read8(0x1000), c.data[0x1000]);
    EXPECT_EQ(bus_read8(0x1001), c.data[0x1001]);
    EXPECT_EQ(bus_read8(0x18E), c.data[0x18E]);
    EXPECT_EQ(log_has("INFORMATION - Loading 1048576 bytes"), true);
    retro_unload_game();
  }
}

TEST_F(patched_content, an_8bit_patched_image_keeps_the_mapper_of_its_file) {
  const bytes file = sg_ram_cart();
  bytes patched = file;
  patched[0x100] ^= 0xFF;
  const std::string path = dir.file("game.sg");
  ASSERT_TRUE(write_bytes(path, file));
  ASSERT_TRUE(write_bytes(dir.file("pack.zip"), zip_of("game.sg", file, false)));
  struct {
    const char *what;
    const bytes &data;
    const char *archive; // the file is the member "game.sg" of this archive
    bool board;
  } cases[] = {
      {"unpatched", file, nullptr, true},
      {"patched, file readable", patched, nullptr, true},
      {"patched, in a zip archive", patched, "pack.zip", true},
      {"patched, in an archive that is not there", patched, "none.zip", false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(c.archive ? load(dir.file(c.archive), c.data, "sg", "game.sg") : load(path, c.data, "sg"));
    EXPECT_EQ(system_hw, HW_SG1000);
    EXPECT_EQ(cart_rom.mapper == MAPPER_SG_RAM_8K, c.board);
    EXPECT_EQ(z80_readmap[0x8000 >> 10] == work_ram + 0x2000, c.board); // the board's RAM
    EXPECT_EQ(z80_readmap[0x100 >> 10][0x100], c.data[0x100]);
    retro_unload_game();
  }
}

TEST_F(patched_content, the_content_keeps_its_name_and_folder) {
  const bytes file = protected_cart();
  const std::string path = dir.file("Some Game (Europe).md");
  ASSERT_TRUE(write_bytes(path, file));

  // the host names it: in an archive, after the archive
  ASSERT_TRUE(load(dir.file("pack.zip"), file, "md", "game.md"));
  EXPECT_STREQ(g_rom_dir, dir.path.c_str());
  EXPECT_STREQ(g_rom_name, "game");
  build_bram_paths(1);
  EXPECT_STREQ(CD_BRAM_US, (dir.path + "/game.brm").c_str());
  retro_unload_game();

  // a host without the extended information: named by the path
  host.game_info_ext = nullptr;
  struct retro_game_info info = {path.c_str(), file.data(), file.size(), nullptr};
  ASSERT_TRUE(retro_load_game(&info));
  EXPECT_STREQ(g_rom_dir, dir.path.c_str());
  EXPECT_STREQ(g_rom_name, "Some Game (Europe)");
  build_bram_paths(1);
  EXPECT_STREQ(CD_BRAM_US, (dir.path + "/Some Game (Europe).brm").c_str());
  EXPECT_EQ(rominfo.patched, 0);
}

TEST_F(patched_content, images_the_core_cannot_run_from_memory_are_refused) {
  host.message_ext = true;
  bytes disc(0x10000, 0);
  memcpy(&disc[0], "SEGADISCSYSTEM  ", 16);
  bytes raw_disc(0x10000, 0);
  memcpy(&raw_disc[16], "SEGADISCSYSTEM  ", 16);
  bytes large(MAX_ARCHIVE_SIZE + 1, 0);
  struct {
    const char *what;
    const bytes &data;
    const char *message;
  } cases[] = {
      {"a disc in an archive", disc, "A disc image loads from its own file, not from an archive."},
      {"a raw-sector disc in an archive", raw_disc, "A disc image loads from its own file, not from an archive."},
      {"over 10 MB", large, "File is too large."},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    host.messages.clear();
    EXPECT_FALSE(load(dir.file("pack.zip"), c.data, "bin", "game.bin"));
    ASSERT_FALSE(host.messages.empty());
    EXPECT_EQ(host.messages.back(), std::string("ext ") + c.message);
    retro_unload_game();
  }
  // neither a path nor data
  struct retro_game_info none = {nullptr, nullptr, 0, nullptr};
  host.game_info_ext = nullptr;
  EXPECT_FALSE(retro_load_game(&none));
}

// The member is read whole or not at all: every damaged offset, size or
// method of the archive gives nothing, never a read outside it.
TEST(zip_member, is_read_whole_or_not_at_all) {
  temp_dir dir;
  bytes data(0x9000);
  for (size_t i = 0; i < data.size(); i++) data[i] = (u8)(i * 29 + (i >> 8));
  const std::string name = "carts/game.md";
  const size_t end = 22, entry = 46 + name.size(); // the end record and the directory entry
  auto at = [](bytes &z, size_t pos, u32 v, int n) {
    for (int i = 0; i < n; i++) z[pos + i] = (u8)(v >> (8 * i));
  };
  struct {
    const char *what;
    bool deflated;
    void (*damage)(bytes &z, size_t dir, size_t eocd, decltype(at) put);
    const char *member;
    int maxsize;
    bool whole;
  } cases[] = {
      {"stored", false, nullptr, "carts/game.md", 0x10000, true},
      {"deflated", true, nullptr, "carts/game.md", 0x10000, true},
      {"exactly the buffer's size", true, nullptr, "carts/game.md", 0x9000, true},
      {"another member", true, nullptr, "game.md", 0x10000, false},
      {"larger than the buffer", true, nullptr, "carts/game.md", 0x8FFF, false},
      {"encrypted", true, [](bytes &z, size_t d, size_t, decltype(at) put) { put(z, d + 8, 1, 2); }, "carts/game.md",
       0x10000, false},
      {"another method", true, [](bytes &z, size_t d, size_t, decltype(at) put) { put(z, d + 10, 12, 2); },
       "carts/game.md", 0x10000, false},
      {"stored sizes that differ", false,
       [](bytes &z, size_t d, size_t, decltype(at) put) { put(z, d + 24, 0x8FFF, 4); }, "carts/game.md", 0x10000,
       false},
      {"packed size past the end", true,
       [](bytes &z, size_t d, size_t, decltype(at) put) { put(z, d + 20, 0x7FFFFFF0, 4); }, "carts/game.md", 0x10000,
       false},
      {"local header past the end", true,
       [](bytes &z, size_t d, size_t, decltype(at) put) { put(z, d + 42, 0xFFFFFF00, 4); }, "carts/game.md", 0x10000,
       false},
      {"directory past the end", true,
       [](bytes &z, size_t, size_t e, decltype(at) put) { put(z, e + 16, 0x10000000, 4); }, "carts/game.md", 0x10000,
       false},
      {"directory too short", true, [](bytes &z, size_t, size_t e, decltype(at) put) { put(z, e + 12, 20, 4); },
       "carts/game.md", 0x10000, false},
      {"name past the directory", true, [](bytes &z, size_t d, size_t, decltype(at) put) { put(z, d + 28, 0x4000, 2); },
       "carts/game.md", 0x10000, false},
      {"damaged deflate stream", true, [](bytes &z, size_t, size_t, decltype(at)) { memset(&z[30 + 13], 0xFF, 64); },
       "carts/game.md", 0x10000, false},
      {"cut short", true, [](bytes &z, size_t, size_t, decltype(at)) { z.resize(z.size() / 2); }, "carts/game.md",
       0x10000, false},
  };
  for (auto &c : cases) {
    SCOPED_TRACE(c.what);
    bytes zip = zip_of(name, data, c.deflated);
    if (c.damage) c.damage(zip, zip.size() - end - entry, zip.size() - end, at);
    std::string path = dir.file("pack.zip");
    ASSERT_TRUE(write_bytes(path, zip));
    bytes out(0x10000, 0xEE);
    int n = zip_read_entry(path.c_str(), c.member, out.data(), c.maxsize);
    if (c.whole) {
      ASSERT_EQ(n, (int)data.size());
      EXPECT_TRUE(std::equal(data.begin(), data.end(), out.begin()));
    } else {
      EXPECT_EQ(n, 0);
    }
    EXPECT_EQ(out[0x9000], 0xEE); // nothing past the member
  }
  bytes out(16);
  EXPECT_EQ(zip_read_entry(dir.file("none.zip").c_str(), "a", out.data(), 16), 0);
  EXPECT_EQ(zip_read_entry(nullptr, "a", out.data(), 16), 0);
}

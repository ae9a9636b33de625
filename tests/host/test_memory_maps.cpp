// The memory map declared to the host, on every console: each area lies
// inside its memory, no address is answered twice, and what an address
// resolves to is what the console's processor sees there.
#include "test_env.h"
#include "host/libretro_host.h"
#include "core/system.h"
#include "core/genesis.h"
#include "cart/md_cart.h"
#include "cart/sms_cart.h"
#include "cart/sram.h"
#include "cd/scd.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include "../sms/crc_forge.h"

typedef std::vector<unsigned char> bytes;

// Where an address lands by the descriptors' rules: the select bits must
// match start, then start is taken off, the disconnected bits are dropped
// and high bits are cleared until the offset fits len. Null when no
// descriptor answers; *hits counts those that do.
static const u8 *resolve(const std::vector<retro_memory_descriptor> &map, size_t address, int *hits) {
  const u8 *found = nullptr;
  *hits = 0;
  for (const retro_memory_descriptor &d : map) {
    if ((address ^ d.start) & d.select) continue;
    size_t off = (address - d.start) & ~d.disconnect;
    for (size_t bit = (size_t)1 << 31; off >= d.len && bit; bit >>= 1) off &= ~bit;
    if (off >= d.len) continue;
    ++*hits;
    found = (const u8 *)d.ptr + d.offset + off;
  }
  return found;
}

// A Mega Drive family image with its console name and product kind.
static bytes md_cart(const char *console, const char *kind) {
  bytes d(0x20000);
  for (size_t i = 0; i < d.size(); i++) d[i] = (u8)(i * 5 + 3);
  memset(&d[0x100], ' ', 0x100);
  memcpy(&d[0x100], console, strlen(console));
  memcpy(&d[0x180], kind, strlen(kind));
  memcpy(&d[0x1F0], "U", 1);
  return d;
}

static bytes z80_cart(size_t size, u32 crc) {
  bytes d(size);
  for (size_t i = 0; i < size; i++) d[i] = (u8)(i * 11 + 7);
  if (crc) sms_test::forge_crc(d.data(), size, crc);
  return d;
}

struct memory_object {
  const u8 *base;
  size_t size;
};

struct console_case {
  const char *what;
  const char *file;
  bytes image;
  const char *forced; // vantrel_system_hw, null = automatic
  u8 hw;
  size_t system_ram; // the RAM descriptor's size and RETRO_MEMORY_SYSTEM_RAM's
  size_t extra_ram;  // an 8-bit board's own RAM at 0x2000 or 0x8000
};

typedef host_session memory_maps;

TEST_F(memory_maps, every_console_describes_its_ram_where_the_processor_sees_it) {
  console_case cases[] = {
      {"Mega Drive", "game.md", md_cart("SEGA MEGA DRIVE", "GM"), nullptr, HW_MEGA_DRIVE, 0x10000, 0},
      {"Pico", "game.md", md_cart("SEGA PICO", "GM"), nullptr, HW_PICO, 0x10000, 0},
      {"Mega CD", "bios.bin", md_cart("SEGA MEGA DRIVE", "BR"), nullptr, HW_MEGA_CD, 0x10000, 0},
      {"SG-1000", "game.sg", z80_cart(0x8000, 0), nullptr, HW_SG1000, 0x400, 0},
      {"SG-1000, 8 KB board", "game.sg", z80_cart(0x8000, 0x092F29D6), nullptr, HW_SG1000, 0x400, 0x2000},
      {"SG-1000 II", "game.sg", z80_cart(0x8000, 0), "sg-1000 II", HW_SG1000_II, 0x800, 0},
      {"Mark III", "game.sms", z80_cart(0x20000, 0), "mark-III", HW_MARK_III, 0x2000, 0},
      {"Master System", "game.sms", z80_cart(0x20000, 0), nullptr, HW_MASTER_SYSTEM_II, 0x2000, 0},
      {"Game Gear", "game.gg", z80_cart(0x20000, 0), nullptr, HW_GAME_GEAR, 0x2000, 0},
      {"Mega Drive, 8-bit mode", "game.sms", z80_cart(0x20000, 0), "mega drive / genesis", HW_MD_8BIT_MODE, 0x2000, 0},
  };
  for (console_case &c : cases) {
    SCOPED_TRACE(c.what);
    host.variables.clear();
    if (c.forced) host.variables["vantrel_system_hw"] = c.forced;
    host_install_in(dir.path);
    std::string path = dir.file(c.file);
    ASSERT_TRUE(write_bytes(path, c.image));
    struct retro_game_info info = {path.c_str(), nullptr, 0, nullptr};
    ASSERT_TRUE(retro_load_game(&info));
    ASSERT_EQ(system_hw, c.hw);
    const std::vector<retro_memory_descriptor> &map = host.memory_map;
    ASSERT_EQ(host.memory_map_calls, 1u);
    ASSERT_FALSE(map.empty());

    // the memories an area may point into
    std::vector<memory_object> memories = {{work_ram, sizeof(work_ram)}};
    if (sram.buffer) memories.push_back({sram.buffer, 0x10000});
    memories.push_back({ext.cd_hw.prg_ram, sizeof(ext.cd_hw.prg_ram)});
    memories.push_back({ext.cd_hw.word_ram_2m, sizeof(ext.cd_hw.word_ram_2m)});
    for (size_t i = 0; i < map.size(); i++) {
      const retro_memory_descriptor &d = map[i];
      SCOPED_TRACE(testing::Message() << "area at 0x" << std::hex << d.start);
      EXPECT_TRUE(d.len && !(d.len & (d.len - 1))) << "size a power of two";
      EXPECT_EQ(d.start & ~d.select, 0u) << "start on its select bits";
      EXPECT_EQ(d.disconnect & (d.len - 1), 0u) << "no byte of the area disconnected";
      const u8 *first = (const u8 *)d.ptr + d.offset;
      bool inside = false;
      for (const memory_object &m : memories) inside |= first >= m.base && first + d.len <= m.base + m.size;
      EXPECT_TRUE(inside);
      for (size_t k = 0; k < i; k++)
        EXPECT_NE((d.start ^ map[k].start) & d.select & map[k].select, 0u) << "overlaps the area at " << map[k].start;
    }

    int hits;
    size_t ram = c.system_ram;
    EXPECT_EQ(retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM), ram);
    EXPECT_EQ(retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM), (void *)work_ram);
    EXPECT_EQ(retro_get_memory_data(RETRO_MEMORY_SAVE_RAM), sram.enabled ? (void *)sram.buffer : nullptr);
    if (c.hw & 0x80 && c.hw != HW_MD_8BIT_MODE) {
      // 68000 RAM as stored: host-order words, as the 68000 bank holds them
      for (u32 a = 0xFF0000; a <= 0xFFFFFF; a++) {
        ASSERT_EQ(resolve(map, a, &hits), m68k.bank_map[0xFF].mem_base + (a & 0xFFFF)) << std::hex << a;
        ASSERT_EQ(hits, 1);
      }
      EXPECT_EQ(resolve(map, 0xFEFFFF, &hits), nullptr);
      if (c.hw == HW_MEGA_CD) {
        for (u32 a = 0; a < 0x80000; a++) {
          ASSERT_EQ(resolve(map, 0x80020000 + a, &hits), ext.cd_hw.prg_ram + a) << std::hex << a;
          ASSERT_EQ(hits, 1);
        }
        EXPECT_EQ(resolve(map, 0x80020000 - 1, &hits), nullptr);
        EXPECT_EQ(resolve(map, 0x800A0000, &hits), nullptr);
        // Word RAM in 2 MB mode, where the main 68000 sees it after reset
        for (u32 a = 0x200000; a < 0x240000; a++) {
          ASSERT_EQ(resolve(map, a, &hits), m68k.bank_map[a >> 16].mem_base + (a & 0xFFFF)) << std::hex << a;
        }
      } else {
        // battery RAM in its bank, as the bus maps it
        ASSERT_TRUE(sram.enabled);
        u32 bank = sram.start_addr >> 16;
        EXPECT_EQ(m68k.bank_map[bank].mem_base, sram.buffer);
        for (u32 a = 0; a < 0x10000; a++) {
          ASSERT_EQ(resolve(map, (bank << 16) + a, &hits), sram.buffer + a) << std::hex << a;
        }
      }
    } else {
      // the Z80's RAM, mirrored up to 0xFFFF
      for (u32 a = 0xC000; a <= 0xFFFF; a++) {
        ASSERT_EQ(resolve(map, a, &hits), z80_readmap[a >> 10] + (a & 0x3FF)) << std::hex << a;
        ASSERT_EQ(hits, 1);
      }
      for (u32 a = 0; a < 0xC000; a++) {
        const u8 *p = resolve(map, a, &hits);
        if (!p) continue;
        ASSERT_TRUE(c.extra_ram) << std::hex << a;
        ASSERT_EQ(p, z80_readmap[a >> 10] + (a & 0x3FF)) << std::hex << a;
      }
      if (c.extra_ram) {
        EXPECT_EQ(resolve(map, 0x8000, &hits), work_ram + 0x2000);
      }
      // cartridge RAM beyond the Z80's space
      for (u32 a = 0; a < 0x8000; a++) {
        ASSERT_EQ(resolve(map, 0x10000 + a, &hits), sram.buffer + a);
      }
      EXPECT_EQ(resolve(map, 0x18000, &hits), nullptr);
    }
    retro_unload_game();
    retro_deinit();
  }
}

// A restart into another console declares the map anew at the next frame.
TEST_F(memory_maps, a_change_of_console_declares_the_map_again) {
  std::string path = dir.file("game.sg");
  ASSERT_TRUE(write_bytes(path, z80_cart(0x8000, 0)));
  struct retro_game_info info = {path.c_str(), nullptr, 0, nullptr};
  ASSERT_TRUE(retro_load_game(&info));
  retro_run();
  EXPECT_EQ(host.memory_map_calls, 1u);
  ASSERT_FALSE(host.memory_map.empty());
  EXPECT_EQ(host.memory_map[0].len, 0x400u);

  host.variables["vantrel_system_hw"] = "sg-1000 II";
  host.variable_update = true;
  retro_run();
  host.variable_update = false;
  ASSERT_EQ(system_hw, HW_SG1000_II);
  EXPECT_EQ(host.memory_map_calls, 2u);
  EXPECT_EQ(host.memory_map[0].len, 0x800u);
  retro_run();
  EXPECT_EQ(host.memory_map_calls, 2u);
}

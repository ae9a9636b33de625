// The console's memory as the host addresses it (achievements, memory
// commands): RAM areas at the addresses of the achievement sets, in the
// byte order they were made against.
#include <cstring>
#include <libretro.h>
#include "host/libretro_host.h"
#include "core/system.h"
#include "core/genesis.h"
#include "cart/sram.h"
#include "cart/sms_cart.h"
#include "cart/md_cart.h"
#include "cd/scd.h"

// Mega CD PRG-RAM and Word RAM addresses of the achievement sets.
#define SCD_PRG_RAM_ADDRESS 0x80020000u
#define SCD_WORD_RAM_ADDRESS 0x200000u
// 8-bit cartridge RAM, outside the Z80's 64 KB.
#define SMS_CART_RAM_ADDRESS 0x10000u
#define SMS_CART_RAM_SIZE 0x8000u

// size is a power of two and start a multiple of it: the area answers the
// addresses from start to start + window - 1, mirrored every size bytes.
static void add_area(retro_memory_descriptor *out, int &n, int max, u64 flags, void *ptr, size_t offset, size_t start,
                     size_t size, size_t window) {
  if (n >= max) return;
  retro_memory_descriptor &d = out[n++];
  memset(&d, 0, sizeof(d));
  d.flags = flags;
  d.ptr = ptr;
  d.offset = offset;
  d.start = start;
  d.select = (size_t)(~(window - 1) & 0xFFFFFFFFu);
  d.disconnect = (window - 1) & ~(size - 1);
  d.len = size;
}

int memory_map_build(retro_memory_descriptor *out, int max) {
  int n = 0;
  if (is_68k_machine()) {
    // 16-bit words in host order: byte A of the 68000 is at offset A ^ 1 on
    // a little-endian host, as the sets for these consoles expect
    add_area(out, n, max, RETRO_MEMDESC_SYSTEM_RAM, work_ram, 0, 0xFF0000, 0x10000, 0x10000);
    if (system_hw == HW_MEGA_CD) {
      // 512 KB at an address that is a multiple of 128 KB only
      u8 *prg = ext.cd_hw.prg_ram;
      add_area(out, n, max, RETRO_MEMDESC_SYSTEM_RAM, prg, 0, SCD_PRG_RAM_ADDRESS, 0x20000, 0x20000);
      add_area(out, n, max, RETRO_MEMDESC_SYSTEM_RAM, prg, 0x20000, SCD_PRG_RAM_ADDRESS + 0x20000, 0x40000, 0x40000);
      add_area(out, n, max, RETRO_MEMDESC_SYSTEM_RAM, prg, 0x60000, SCD_PRG_RAM_ADDRESS + 0x60000, 0x20000, 0x20000);
      add_area(out, n, max, RETRO_MEMDESC_SYSTEM_RAM, ext.cd_hw.word_ram_2m, 0, SCD_WORD_RAM_ADDRESS, 0x40000, 0x40000);
    } else if (sram.enabled && sram.kind == SAVE_SRAM && sram.buffer && sram.start_addr < 0x800000) {
      // battery RAM fills the 64 KB bank its header names
      add_area(out, n, max, RETRO_MEMDESC_SAVE_RAM, sram.buffer, 0, sram.start_addr & 0xFF0000, 0x10000, 0x10000);
    }
    return n;
  }
  add_area(out, n, max, RETRO_MEMDESC_SYSTEM_RAM, work_ram, 0, 0xC000, sms_system_ram_size(), 0x4000);
  switch (cart_rom.mapper) {
    case MAPPER_SG_RAM_8K_LOW:
      add_area(out, n, max, RETRO_MEMDESC_SYSTEM_RAM, work_ram, 0x2000, 0x2000, 0x2000, 0x2000);
      break;
    case MAPPER_SG_RAM_8K:
      add_area(out, n, max, RETRO_MEMDESC_SYSTEM_RAM, work_ram, 0x2000, 0x8000, 0x2000, 0x4000);
      break;
    case MAPPER_SG_RAM_2K:
      add_area(out, n, max, RETRO_MEMDESC_SYSTEM_RAM, work_ram, 0x2000, 0x8000, 0x800, 0x4000);
      break;
    default: break;
  }
  if (sram.enabled && sram.buffer)
    add_area(out, n, max, RETRO_MEMDESC_SAVE_RAM, sram.buffer, 0, SMS_CART_RAM_ADDRESS, SMS_CART_RAM_SIZE,
             SMS_CART_RAM_SIZE);
  return n;
}

// What the map depends on: it is declared again when this changes.
static u32 map_key(void) {
  return (u32)system_hw | (u32)cart_rom.mapper << 8 | (u32)sram.enabled << 16 | (u32)sram.kind << 17 |
         (sram.buffer ? 1u << 20 : 0) | (sram.start_addr & 0xFF0000) << 5;
}

static u32 declared_key = 0xFFFFFFFF;

void memory_maps_declare(void) {
  static retro_memory_descriptor descriptors[MEMORY_MAP_MAX];
  static retro_memory_map map;
  map.descriptors = descriptors;
  map.num_descriptors = (unsigned)memory_map_build(descriptors, MEMORY_MAP_MAX);
  declared_key = map_key();
  if (environ_cb) environ_cb(RETRO_ENVIRONMENT_SET_MEMORY_MAPS, &map);
}

void memory_maps_refresh(void) {
  if (map_key() != declared_key) memory_maps_declare();
}

// Cartridge save memory: battery-RAM detection and the save buffer that the
// host stores as the game's save file (64 KB, or 512 KB on a "SEGA SSF"
// cartridge).
#include "cart/sram.h"
#include "cart/md_cart.h"
#include "core/loadrom.h"

save_memory sram;
u8 sram_keep;

// Page 31 of the extended SSF mapper, in 68000 byte order; word-aligned, as
// the 68000 reads words from its bank base in place.
alignas(4) static u8 ssf_save_ram[SSF_SAVE_RAM_SIZE];

static inline u32 rom_be32(const u8 *rom, u32 a) {
  // ROM data are host-order words: 68000 byte A lies at A ^ 1
  return (u32)rom[(a) ^ 1] << 24 | (u32)rom[(a + 1) ^ 1] << 16 | (u32)rom[(a + 2) ^ 1] << 8 | rom[(a + 3) ^ 1];
}

static inline int has(const char *field, const char *text) { return strstr(field, text) != nullptr; }

static void set_range(u32 start, u32 end) {
  sram.enabled = 1;
  sram.start_addr = start;
  sram.end_addr = end;
}

void sram_init(void) {
  memset(&sram, 0, sizeof(sram));
  md_cartridge &cart = ext.md_cart;
  if (is_68k_machine() && has(rominfo.console_name, "SEGA SSF")) {
    // 512 KB of battery RAM from load, shown by the mapper as page 31
    sram.enabled = 1;
    sram.end_addr = SSF_SAVE_RAM_SIZE - 1;
    sram.buffer = ssf_save_ram;
    sram.size = SSF_SAVE_RAM_SIZE;
    if (!sram_keep) memset(ssf_save_ram, 0xFF, SSF_SAVE_RAM_SIZE);
    return;
  }
  if (cart.rom_size > 0x800000) return; // the image itself covers the buffer's place

  sram.buffer = cart.rom_area + ROM_AREA_SAVE;
  sram.size = 0x10000;
  memset(sram.buffer, has(rominfo.title_overseas, "Sonic 1 Remastered") ? 0x00 : 0xFF, 0x10000);

  const u8 *rom = cart.rom_area;
  if (rom[0x1B0 ^ 1] == 0x52 && rom[0x1B1 ^ 1] == 0x41) {
    sram.present = 1;
    sram.enabled = 1;
    sram.start_addr = rom_be32(rom, 0x1B4);
    sram.end_addr = rom_be32(rom, 0x1B8);
    if (has(rominfo.serial_code, "T-26013")) {
      sram.start_addr = 0x200001;
      sram.end_addr = 0x203FFF;
    } else if (sram.start_addr == 0xFF0000) {
      sram.enabled = 0;
    } else if (sram.end_addr < sram.start_addr || sram.end_addr - sram.start_addr >= 0x10000) {
      sram.end_addr = sram.start_addr + 0xFFFF;
    }
    return;
  }

  const char *serial = rominfo.serial_code;
  const char *title = rominfo.title_overseas;
  int sf = has(rominfo.rom_kind, "SF");
  if (has(serial, "T-50086"))
    set_range(0x200001, 0x203FFF);
  else if (has(serial, "ACLD007"))
    set_range(0x200001, 0x200FFF);
  else if (has(serial, "T-50286"))
    set_range(0x200001, 0x203FFF);
  else if ((rominfo.computed_checksum == 0xAEAA || rominfo.computed_checksum == 0x8DBA) &&
           rominfo.header_checksum == 0x8104)
    set_range(0x400001, 0x40FFFF);
  else if (sf && has(serial, "001")) {
    if (rominfo.header_checksum == 0x3E08)
      set_range(0x3C0001, 0x3CFFFF);
    else
      set_range(0x400001, 0x40FFFF);
  } else if (sf && has(serial, "004"))
    set_range(0x200001, 0x203FFF);
  else if (has(title, "SONIC & KNUCKLES")) {
    if (cart.rom_size == 0x400000) set_range(0x200001, 0x203FFF);
  } else if (has(serial, "T-113016") || has(title, "SONIC THE HEDGEHOG 2")) {
    // no save memory
  } else if (cart.rom_size <= 0x200000)
    set_range(0x200000, 0x20FFFF);
}

u32 sram_read_byte(u32 address) { return sram.buffer[address & 0xFFFF]; }

u32 sram_read_word(u32 address) {
  u32 a = address & 0xFFFE;
  return (sram.buffer[a] << 8) | sram.buffer[a + 1];
}

void sram_write_byte(u32 address, u32 data) { sram.buffer[address & 0xFFFF] = data & 0xFF; }

void sram_write_word(u32 address, u32 data) {
  u32 a = address & 0xFFFE;
  sram.buffer[a] = (data >> 8) & 0xFF;
  sram.buffer[a + 1] = data & 0xFF;
}

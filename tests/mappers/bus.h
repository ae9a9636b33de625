// Cartridge-space access through the 68000 map, as the CPU's bus does it.
#pragma once
#include "machine_fixture.h"

inline u8 rom_byte(u32 a) { return (u8)((a >> 8) ^ a); }

inline u32 read8(u32 a) {
  m68k_map_slot &s = m68k.bank_map[(a >> 16) & 0xFF];
  if (s.read_byte) return s.read_byte(a) & 0xFF;
  return s.mem_base[(a & 0xFFFF) ^ 1];
}
inline u32 read16(u32 a) {
  m68k_map_slot &s = m68k.bank_map[(a >> 16) & 0xFF];
  if (s.read_word) return s.read_word(a) & 0xFFFF;
  return *(u16 *)(s.mem_base + (a & 0xFFFE));
}
inline void write8(u32 a, u32 d) {
  m68k_map_slot &s = m68k.bank_map[(a >> 16) & 0xFF];
  if (s.write_byte)
    s.write_byte(a, d & 0xFF);
  else
    s.mem_base[(a & 0xFFFF) ^ 1] = d;
}
inline void write16(u32 a, u32 d) {
  m68k_map_slot &s = m68k.bank_map[(a >> 16) & 0xFF];
  if (s.write_word)
    s.write_word(a, d & 0xFFFF);
  else
    *(u16 *)(s.mem_base + (a & 0xFFFE)) = d;
}
// Offset of a slot's base inside the ROM area.
inline long bank_offset(u32 bank) { return m68k.bank_map[bank].mem_base - ext.md_cart.rom_area; }

// A console whose cartridge matches a hardware database row.
inline void build_row(u16 header, u16 computed, u32 size = 0x200000) {
  machine_clear();
  rominfo.header_checksum = header;
  rominfo.computed_checksum = computed;
  build_md(size);
}

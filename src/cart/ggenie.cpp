// Game Genie: its ROM runs at power-on from bank 0, the player's codes go
// into its registers, and the mode register hands over to the cartridge
// with the enabled codes patched into ROM words.
#include "cart/ggenie.h"
#include "cart/md_cart.h"
#include "core/mem68k.h"
#include "core/membnk.h"
#include "host/fileio.h"
#include "m68k/m68k.h"

game_genie_state ggenie;

// Codes whose ROM words are currently replaced: restoring touches only these,
// so a word is never saved twice or written back without being saved.
static u8 patched;

static inline u16 *rom_word(u32 addr) { return (u16 *)(ext.md_cart.rom_area + addr); }

void ggenie_init(void) {
  memset(&ggenie, 0, sizeof(ggenie));
  patched = 0;
  if (ext.md_cart.rom_size > ROM_AREA_LOCKON) return; // the cartridge covers the device's place
  u8 *rom = ext.md_cart.rom_area + ROM_AREA_LOCKON;
  if (load_archive(GG_ROM, rom, 0x8000, nullptr) <= 0) return;
  swap_byte_pairs(rom, 0x8000);
  memcpy(rom + 0x8000, rom, 0x8000);
  ggenie.rom = rom;
  ggenie.enabled = 1;
}

void ggenie_switch(int on) {
  if (on) {
    for (int i = 0; i < 6; i++) {
      if (!(ggenie.regs[0] & (1 << i)) || (patched & (1 << i))) continue;
      ggenie.old[i] = *rom_word(ggenie.addr[i]);
      *rom_word(ggenie.addr[i]) = ggenie.data[i];
      patched |= 1 << i;
    }
  } else {
    for (int i = 5; i >= 0; i--) {
      if (!(patched & (1 << i))) continue;
      *rom_word(ggenie.addr[i]) = ggenie.old[i];
    }
    patched = 0;
  }
}

static void map_device(bus_read_fn r8, bus_read_fn r16) {
  m68k_map_slot &s = m68k.bank_map[0];
  s.mem_base = ggenie.rom;
  s.read_byte = r8;
  s.read_word = r16;
  zbank_memory_map[0].read_byte = r8;
}

void ggenie_reset(int hard_reset) {
  if (!ggenie.enabled) return;
  if (hard_reset) {
    ggenie_switch(0);
    memset(ggenie.regs, 0, sizeof(ggenie.regs));
    memset(ggenie.old, 0, sizeof(ggenie.old));
    memset(ggenie.data, 0, sizeof(ggenie.data));
    memset(ggenie.addr, 0, sizeof(ggenie.addr));
  }
  map_device(nullptr, nullptr);
  m68k.bank_map[0].write_byte = ggenie_write_byte;
  m68k.bank_map[0].write_word = ggenie_write_word;
  zbank_memory_map[0].write_byte = ggenie_write_byte;
}

void ggenie_shutdown(void) {
  if (!ggenie.enabled) return;
  ggenie_switch(0);
  ggenie.enabled = 0;
}

void ggenie_write_regs(u32 index, u32 data) {
  index &= 0x1F;
  ggenie.regs[index] = data & 0xFFFF;
  if (index == 1) {
    ggenie.regs[1] |= 1;
    return;
  }
  if (index != 0) return;

  if (data & 0x400) {
    m68k_map_slot &s = m68k.bank_map[0];
    s.mem_base = ext.md_cart.rom_area;
    s.read_byte = s.read_word = nullptr;
    zbank_memory_map[0].read_byte = nullptr;
  } else if (data & 0x200) {
    map_device(ggenie_read_byte, ggenie_read_word);
  } else {
    map_device(nullptr, nullptr);
  }

  if (!(data & 0x100)) return;
  m68k.bank_map[0].write_byte = m68k_unused_8_w;
  m68k.bank_map[0].write_word = m68k_unused_16_w;
  zbank_memory_map[0].write_byte = zbank_unused_w;
  // codes applied by an earlier hand-over come off before the new set goes in
  ggenie_switch(0);
  for (int i = 0; i < 6; i++) {
    // patches replace whole words: odd addresses are aligned down
    ggenie.addr[i] = (((u32)(ggenie.regs[2 + 3 * i] & 0x3F) << 16) | ggenie.regs[3 + 3 * i]) & ~1u;
    ggenie.data[i] = ggenie.regs[4 + 3 * i];
  }
  ggenie_switch(1);
}

u32 ggenie_read_word(u32 address) { return ggenie.regs[(address & 0x3E) >> 1]; }

u32 ggenie_read_byte(u32 address) {
  u16 v = ggenie.regs[(address & 0x3E) >> 1];
  return (address & 1) ? (v & 0xFF) : (v >> 8);
}

void ggenie_write_word(u32 address, u32 data) { ggenie_write_regs((address >> 1) & 0x1F, data); }

void ggenie_write_byte(u32 address, u32 data) {
  u32 index = (address >> 1) & 0x1F;
  u32 v = ggenie.regs[index];
  if (address & 1)
    v = (v & 0xFF00) | (data & 0xFF);
  else
    v = (v & 0x00FF) | ((data & 0xFF) << 8);
  ggenie_write_regs(index, v);
}

// Mega Drive cartridge boards: bank-switching mappers, protection register
// files and the boards with inputs or battery RAM behind their own
// registers. Every handler remaps by rewriting 68000 slots together with
// their Z80 window twins.
#include "cart/md_cart.h"
#include "cart/sram.h"
#include "core/mem68k.h"
#include "core/membnk.h"
#include "input/input.h"
#include "m68k/m68k.h"

static inline md_cartridge &cart(void) { return ext.md_cart; }
static inline u8 *rom_bank(u32 bank) { return ext.md_cart.rom_area + (bank << 16); }
static inline void set_base(u32 bank, u8 *base) { m68k.bank_map[bank].mem_base = base; }
static inline u32 bank0_offset(void) { return (u32)(m68k.bank_map[0].mem_base - ext.md_cart.rom_area); }

// Direct reads on a bank, its write handlers left alone.
static inline void direct_reads(u32 bank) {
  m68k.bank_map[bank].read_byte = nullptr;
  m68k.bank_map[bank].read_word = nullptr;
  zbank_memory_map[bank].read_byte = nullptr;
}

static inline void open_bus_reads(u32 bank, bus_read_fn zread) {
  m68k.bank_map[bank].read_byte = m68k_read_bus_8;
  m68k.bank_map[bank].read_word = m68k_read_bus_16;
  zbank_memory_map[bank].read_byte = zread;
}

static inline void bank0_writes(bus_write_fn w8, bus_write_fn w16, bus_write_fn zw) {
  m68k.bank_map[0].write_byte = w8;
  m68k.bank_map[0].write_word = w16;
  zbank_memory_map[0].write_byte = zw;
}

static void identity_low_banks(void) {
  for (u32 i = 0; i < 0x10; i++) set_base(i, rom_bank(i));
}

// ---------------------------------------------------------------------------
// Register files with computed results.

static u8 bit_reverse(u8 v) {
  v = (u8)((v >> 4) | (v << 4));
  v = (u8)(((v & 0xCC) >> 2) | ((v & 0x33) << 2));
  return (u8)(((v & 0xAA) >> 1) | ((v & 0x55) << 1));
}

void custom_regs_w(u32 address, u32 data) {
  cart_hardware &hw = cart().hardware;
  if (address < 0x700000) {
    default_regs_w(address, data);
    u8 v = hw.reg_value[0];
    switch (hw.reg_value[1] & 3) {
      case 0: hw.reg_value[2] = (u8)(v << 1); break;
      case 1: hw.reg_value[2] = v >> 1; break;
      case 2: hw.reg_value[2] = (u8)((v >> 4) | (v << 4)); break;
      default: hw.reg_value[2] = bit_reverse(v); break;
    }
    return;
  }
  if (!data) {
    identity_low_banks();
    return;
  }
  // each 64 KB bank is put together from two 32 KB halves
  u8 *rom = cart().rom_area;
  u32 first = (data & 0x3F) * 0x8000;
  u32 second = ((data & 0x3E) | 1) * 0x8000;
  for (u32 i = 0; i < 0x10; i++) {
    u8 *block = rom + ROM_AREA_BIOS8 + i * 0x10000;
    memcpy(block, rom + (first | (i << 16)), 0x8000);
    memcpy(block + 0x8000, rom + (second | (i << 16)), 0x8000);
    set_base(i, block);
  }
}

void custom_alt_regs_w(u32 address, u32 data) {
  if (address < 0x600000) {
    default_regs_w(address, data);
    return;
  }
  if (data)
    for (u32 i = 0; i < 0x10; i++) set_base(i, rom_bank(data & 0x0F));
  else
    identity_low_banks();
}

u32 tekken_regs_r(u32 address) {
  if ((address & 0x0E) == 2) return (u32)(cart().hardware.reg_value[0] - 1) & 0xFFFF;
  return m68k_read_bus_16(address);
}

void tekken_regs_w(u32 address, u32 data) {
  u8 &r = cart().hardware.reg_value[0];
  switch (address & 0x0E) {
    case 0x00: r = 0; break;
    case 0x04:
    case 0x06:
    case 0x08:
    case 0x0A:
      if (data & 1) r |= (u8)(1 << (((address & 0x0E) - 4) >> 1));
      break;
    default: break;
  }
}

void mapper_realtec_w(u32 address, u32 data) {
  u8 *r = cart().hardware.reg_value;
  switch (address) {
    case 0x402000: r[2] = (u8)(data << 1); break;
    case 0x404000: r[0] = data & 7; break;
    case 0x400000: {
      r[1] = data & 6;
      if (!r[2]) break;
      u32 base = ((data & 6) << 3) | (r[0] << 1);
      for (u32 i = 0; i < 0x40; i++) set_base(i, rom_bank(i % r[2] + base));
      break;
    }
    default: break;
  }
}

// ---------------------------------------------------------------------------
// $A130xx boards.

u32 mapper_radica_r(u32 address) {
  u32 offset = address >> 1;
  for (u32 i = 0; i < 0x40; i++) set_base(i, rom_bank((offset + i) & 0x3F));
  return 0xFFFF;
}

void mapper_seganet_w(u32 address, u32 data) {
  if ((address & 0xFF) != 0xF1) return;
  for (u32 i = 0; i < 0x40; i++) {
    m68k_map_slot &s = m68k.bank_map[i];
    if (data & 1) {
      s.write_byte = m68k_unused_8_w;
      s.write_word = m68k_unused_16_w;
      zbank_memory_map[i].write_byte = zbank_unused_w;
    } else {
      // write-enabled: the cartridge space behaves as RAM
      s.write_byte = nullptr;
      s.write_word = nullptr;
      zbank_memory_map[i].write_byte = nullptr;
    }
  }
}

// Extended SSF board (flash cartridges): $A130F0-$A130FF hold the pages of
// the eight 512 KB windows in their low 5 bits; the word at $A130F0 also
// carries the board's control bits (15: writes allowed, 13: LED), kept in
// reg_value[0]. Page 31 is the 512 KB battery RAM, the only page writes
// reach; ROM pages stay read-only.
static u32 ssf_ram_r8(u32 address) { return sram.buffer[address & 0x7FFFF]; }
static u32 ssf_ram_r16(u32 address) {
  u32 a = address & 0x7FFFE;
  return (sram.buffer[a] << 8) | sram.buffer[a + 1];
}
static void ssf_ram_w8(u32 address, u32 data) { sram.buffer[address & 0x7FFFF] = data & 0xFF; }
static void ssf_ram_w16(u32 address, u32 data) {
  u32 a = address & 0x7FFFE;
  sram.buffer[a] = (data >> 8) & 0xFF;
  sram.buffer[a + 1] = data & 0xFF;
}

void cart_bank_ssf_ram(u32 bank, u32 index) {
  set_base(bank, sram.buffer + (index & 7) * 0x10000);
  if (cart().hardware.reg_value[0] & 0x80)
    bank_set_handlers(bank, ssf_ram_r8, ssf_ram_r16, ssf_ram_w8, ssf_ram_w16, ssf_ram_r8, ssf_ram_w8);
  else
    bank_set_handlers(bank, ssf_ram_r8, ssf_ram_r16, m68k_unused_8_w, m68k_unused_16_w, ssf_ram_r8, zbank_unused_w);
}

static void ssf_map_window(u32 window, u32 page) {
  u32 first = window * 8;
  if (page == 31 && sram.size == SSF_SAVE_RAM_SIZE) {
    for (u32 i = 0; i < 8; i++) cart_bank_ssf_ram(first + i, i);
    return;
  }
  for (u32 i = 0; i < 8; i++)
    if (cart_base_in_save_ram(m68k.bank_map[first + i].mem_base))
      bank_set_handlers(first + i, nullptr, nullptr, m68k_unused_8_w, m68k_unused_16_w, nullptr, zbank_unused_w);
  cart_map_page(first, page);
}

void mapper_512k_w(u32 address, u32 data) {
  u32 window = (address >> 1) & 7;
  if (window == 0 && !(address & 1)) {
    cart().hardware.reg_value[0] = (u8)(data >> 8);
    // the write switch holds for page 31 wherever it shows
    for (u32 w = 1; w < 8; w++)
      if (cart_base_in_save_ram(m68k.bank_map[w * 8].mem_base)) ssf_map_window(w, 31);
  }
  ssf_map_window(window, data & 0x1F);
}

void mapper_ssf2_w(u32 address, u32 data) {
  if ((address & 0x0E) == 0) return; // the first window stays on page 0
  cart_map_page(8 * ((address >> 1) & 7), data);
}

void mapper_t5740_w(u32 address, u32 data) {
  switch (address & 0xFF) {
    case 0x03:
    case 0x05:
    case 0x07: cart_map_page(0x20 + (((address & 0xFF) >> 1) << 3), data & 0x0F); break;
    case 0x09: eeprom_spi_write(data & 0xFF); break;
    default: break;
  }
}

u32 mapper_t5740_r(u32 address) {
  // 0x018100-0x0181FF mirror the header
  u32 a = ((address & 0xFF00) == 0x8100) ? (address & 0x7FFF) : (address & 0x1FFFF);
  return cart().rom_area[a ^ 1];
}

u32 mapper_sf004_r(u32 address) { return (bank0_offset() >> 18) << 4; }

// ---------------------------------------------------------------------------
// Boards switched by writes into bank 0.

void mapper_sf001_w(u32 address, u32 data) {
  if (((address >> 8) & 0x0F) != 0x0E) return;
  if (data & 0x40) {
    // everything reads open bus; only the register stays
    for (u32 i = 0; i < 0x40; i++) {
      set_base(i, rom_bank(i));
      bank_set_handlers(i, m68k_read_bus_8, m68k_read_bus_16, m68k_unused_8_w, m68k_unused_16_w, zbank_unused_r,
                        zbank_unused_w);
    }
    bank0_writes(mapper_sf001_w, mapper_sf001_w, mapper_sf001_w);
  } else if (data & 0x80) {
    for (u32 i = 0x38; i < 0x3C; i++) cart_bank_rom(i, rom_bank(i));
    u32 s = sram.start_addr >> 16;
    for (u32 i = 4; i < s && i < 0x40; i++) cart_bank_rom(i, rom_bank(i));
    if (sram.buffer)
      for (u32 i = s > 4 ? s : 4; i < 0x40; i++) cart_bank_save_ram(i, 1);
  } else {
    for (u32 i = 0; i < 0x40; i++) cart_bank_rom(i, rom_bank(i));
    bank0_writes(mapper_sf001_w, mapper_sf001_w, mapper_sf001_w);
  }
  if (data & 0x20) bank0_writes(m68k_unused_8_w, m68k_unused_16_w, m68k_unused_8_w);
}

void mapper_sf002_w(u32 address, u32 data) {
  for (u32 i = 0x20; i < 0x3C; i++) set_base(i, rom_bank((data & 0x80) ? (i & 0x1F) : i));
}

void mapper_sf004_w(u32 address, u32 data) {
  switch ((address >> 8) & 0x0F) {
    case 0x0D:
      for (u32 i = 0x20; i < 0x30; i++) {
        if ((data & 0x80) && sram.buffer) {
          cart_bank_save_ram(i, 1);
        } else {
          bank_set_handlers(i, m68k_read_bus_8, m68k_read_bus_16, m68k_unused_8_w, m68k_unused_16_w, m68k_read_bus_8,
                            m68k_unused_8_w);
        }
      }
      break;
    case 0x0E:
      if (data & 0x20) {
        for (u32 i = 0; i < 0x20; i++) open_bus_reads(i, m68k_read_bus_8);
      } else if (data & 0x40) {
        u32 p = bank0_offset() >> 16;
        for (u32 i = 0; i < 0x14; i++) {
          set_base(i, rom_bank((p + i) & 0x1F));
          direct_reads(i);
        }
        for (u32 i = 0x14; i < 0x20; i++) open_bus_reads(i, m68k_read_bus_8);
      } else {
        u8 *base = m68k.bank_map[0].mem_base;
        for (u32 i = 0; i < 0x20; i++) {
          set_base(i, base + (i & 3) * 0x10000);
          direct_reads(i);
        }
      }
      if (!(data & 0x80)) bank0_writes(m68k_unused_8_w, m68k_unused_16_w, zbank_unused_w);
      break;
    case 0x0F: {
      u32 n = (data >> 4) & 7;
      if (m68k.bank_map[0].mem_base == m68k.bank_map[4].mem_base) {
        for (u32 i = 0; i < 0x20; i++) set_base(i, rom_bank(4 * n + (i & 3)));
      } else {
        for (u32 i = 0; i < 0x14; i++) set_base(i, rom_bank((4 * n + i) & 0x1F));
      }
      break;
    }
    default: break;
  }
}

// Flash chip of a development cartridge: its ID query runs from the third
// write into bank 0 to the fourth.
void mapper_flashkit_w(u32 address, u32 data) {
  u8 &count = cart().hardware.reg_value[0];
  count++;
  if (count == 3) {
    m68k.bank_map[0].read_word = mapper_flashkit_r;
  } else if (count == 4) {
    count = 0;
    m68k.bank_map[0].read_word = nullptr;
  }
}

u32 mapper_flashkit_r(u32 address) {
  switch (address & 6) {
    case 0: return 0x0020;
    case 2: return 0x2257;
    default: return 0xFFFF;
  }
}

// ---------------------------------------------------------------------------
// SMW 64 board: registers R0-R8 live in save-buffer bytes 0-8.

static inline void smw_bank_pair(u32 bank, u32 data) {
  u8 *b = cart().rom_area + 0x80000 + ((data >> 2) & 7) * 0x10000;
  set_base(bank, b);
  set_base(bank + 8, b);
}

void mapper_smw_64_w(u32 address, u32 data) {
  u8 *r = sram.buffer;
  if (!r) return;
  u8 d = data & 0xFF;
  int odd = address & 2;
  switch ((address >> 16) & 7) {
    case 0:
      if (!odd) {
        r[0] = d;
        break;
      }
      switch (r[0] & 7) {
        case 0: r[6] = (r[1] ^ r[6] ^ d) & 0xFE; break;
        case 1: r[7] = d & 0xFE; break;
        case 7: smw_bank_pair(0x61, d); break;
        default: break;
      }
      r[1] = d;
      break;
    case 1:
      if (odd) r[2] = d;
      break;
    case 4: r[odd ? 4 : 3] = d; break;
    case 7:
      if (odd) break;
      r[5] = d;
      if (r[2] & 0x80) smw_bank_pair(0x60, d);
      break;
    default: break;
  }
}

u32 mapper_smw_64_r(u32 address) {
  u8 *r = sram.buffer;
  if (!r) return 0;
  switch ((address >> 16) & 3) {
    case 2: {
      u32 n = (address >> 1) & 7;
      static const u8 reg[8] = {6, 6, 7, 7, 8, 8, 8, 8};
      static const u8 add[8] = {0, 1, 0, 1, 0, 1, 2, 3};
      return (u8)(r[reg[n]] + add[n]);
    }
    case 3: {
      u8 v = 0;
      if (r[2] & 0x80) v = (r[5] & 0x40) ? (r[3] & r[4]) : (u8)~r[3];
      if (address & 2) return v & 0x7F;
      if (r[5] & 0x80) {
        if (r[5] & 0x20)
          r[8] = (u8)(r[4] << 2);
        else
          r[6] = ((r[3] << 1) ^ r[1]) & 0xFE;
      }
      return v;
    }
    default: return 0;
  }
}

// ---------------------------------------------------------------------------
// Top Shooter: buttons of player 1 and battery RAM with swapped bytes.

u32 topshooter_r(u32 address) {
  if (address >= 0x202000) return sram.buffer ? sram.buffer[(address & 0xFFFF) ^ 1] : m68k_read_bus_8(address);
  u16 b = input.buttons[0];
  u32 v;
  switch (address & 0xFF) {
    case 0x43:
      v = 0xFF;
      if (b & BTN_A) v &= ~0x80u;
      if (b & BTN_B) v &= ~0x10u;
      if (b & BTN_START) v &= ~0x20u;
      return v;
    case 0x45:
      v = 0xFF;
      if (b & BTN_UP) v &= ~0x08u;
      if (b & BTN_DOWN) v &= ~0x10u;
      return v;
    case 0x47: return (b & BTN_RIGHT) ? 0xFC : 0xFF;
    case 0x49:
      v = (b & BTN_LEFT) ? 0xFC : 0xFF;
      if (b & BTN_C) v &= ~0x01u;
      return v;
    case 0x51: return 0xA5;
    default: return m68k_read_bus_8(address);
  }
}

void topshooter_w(u32 address, u32 data) {
  if (address < 0x202000 || !sram.buffer) return;
  sram.buffer[(address & 0xFFFF) ^ 1] = data & 0xFF;
}

// Mega CD cartridge slot: a ROM cartridge that boots with the disc, or the
// RAM cartridge (ID register, byte-wide data area, write-protect register).
#include "cd/cd_cart.h"
#include "cart/md_cart.h"
#include "cart/sram.h"
#include "core/mem68k.h"
#include "core/membnk.h"
#include "m68k/m68k.h"
#include <cstring>

// Init chooses between handing the slot to the ordinary cartridge setup and filling banks
// 0x40-0x7F with handlers for an ID, a data area and a write-enable register. Data and registers
// sit on odd addresses, so even byte reads give 0xFF and even byte writes are dropped. Writing the
// enable register swaps the write handlers of the data banks, so the data handlers test no flag
// themselves.
#define SLOT ext.cd_hw.cart_slot

// Shifting out bit 0 packs the odd bytes together: with mask 0x7FFFF, 0x600001 gives index 0,
// 0x600003 gives 1 and 0x6FFFFF gives 0x7FFFF.
static inline u8 &cart_byte(u32 a) { return SLOT.area[(a >> 1) & SLOT.ram_cart_mask]; }

u32 cart_id_read_byte(u32 a) { return (a & 1) ? SLOT.ram_cart_id : 0xFF; }
u32 cart_id_read_word(u32) { return 0xFF00 | SLOT.ram_cart_id; }
u32 cart_ram_read_byte(u32 a) { return (a & 1) ? cart_byte(a) : 0xFF; }
u32 cart_ram_read_word(u32 a) { return 0xFF00 | cart_byte(a); }
void cart_ram_write_byte(u32 a, u32 d) {
  if (a & 1) cart_byte(a) = (u8)d;
}
void cart_ram_write_word(u32 a, u32 d) { cart_byte(a) = (u8)d; }
u32 cart_prot_read_byte(u32 a) { return (a & 1) ? SLOT.ram_cart_write_enable : 0xFF; }
u32 cart_prot_read_word(u32) { return 0xFF00 | SLOT.ram_cart_write_enable; }

// Only bit 0 decides, but the whole byte is kept for reading back. Both the 68000 and Z80 maps
// must change together; reads stay mapped either way.
static void cart_prot_write(u8 v) {
  bool open = v & 1;
  for (u32 i = 0x60; i < 0x70; i++) {
    m68k.bank_map[i].write_byte = open ? cart_ram_write_byte : m68k_unused_8_w;
    m68k.bank_map[i].write_word = open ? cart_ram_write_word : m68k_unused_16_w;
    zbank_memory_map[i].write_byte = open ? cart_ram_write_byte : zbank_unused_w;
  }
  SLOT.ram_cart_write_enable = v;
}

void cart_prot_write_byte(u32 a, u32 d) {
  if (a & 1) cart_prot_write((u8)d);
}
void cart_prot_write_word(u32, u32 d) { cart_prot_write((u8)d); }

void cd_cart_init(void) {
  if (SLOT.cd_area_bank) {
    SLOT.ram_cart_id = 0;
    md_cart_init();
    return;
  }
  memset(&sram, 0, sizeof(sram));
  SLOT.ram_cart_id = 6;
  memset(SLOT.area, 0, sizeof(SLOT.area));
  SLOT.ram_cart_mask = 0x7FFFF;
  // Must agree with the writable handlers that the loop below installs in banks 0x60-0x6F.
  SLOT.ram_cart_write_enable = 1;
  // no memory behind these banks: fetches read the zero page
  for (u32 i = 0x40; i < 0x80; i++) {
    m68k.bank_map[i].mem_base = scd_unmapped_page;
    if (i < 0x60)
      bank_set_handlers(i, cart_id_read_byte, cart_id_read_word, m68k_unused_8_w, m68k_unused_16_w, cart_id_read_byte,
                        zbank_unused_w);
    else if (i < 0x70)
      bank_set_handlers(i, cart_ram_read_byte, cart_ram_read_word, cart_ram_write_byte, cart_ram_write_word,
                        cart_ram_read_byte, cart_ram_write_byte);
    else
      bank_set_handlers(i, cart_prot_read_byte, cart_prot_read_word, cart_prot_write_byte, cart_prot_write_word,
                        cart_prot_read_byte, cart_prot_write_byte);
  }
}

// Mega Drive cartridge: ROM area, board registers, database and lock-ons.
#pragma once
#include "core/shared.h"
#include "core/system.h"
#include "cart/eeprom_i2c.h"
#include "cart/eeprom_spi.h"
#include "cart/ggenie.h"
#include "cart/areplay.h"
#include "cart/sram.h"

// extra_hw_bits
enum { EXTRA_3D_GLASSES = 0x01, EXTRA_DRAWING_TABLET = 0x02, EXTRA_JCART = 0x04, EXTRA_SK_LOCK_ON = 0x08 };

// lock_on_device_value (core_config.lock_on_device)
enum { LOCK_ON_NONE = 0, LOCK_ON_GAME_GENIE = 1, LOCK_ON_ACTION_REPLAY = 2, LOCK_ON_SK = 3 };

// Work areas at fixed offsets of the 10 MB ROM area.
#define ROM_AREA_SIZE 0xA00000
#define ROM_AREA_SVP 0x200000
#define ROM_AREA_BIOS8 0x400000
#define ROM_AREA_FF_PAGE 0x510000
#define ROM_AREA_SK 0x600000
#define ROM_AREA_SAVE 0x800000
#define ROM_AREA_LOCKON 0x810000
#define ROM_AREA_AR_RAM 0x830000
#define ROM_AREA_UPMEM 0x900000

// Bank codes of the cartridge's save-state block: a ROM-area bank is its
// offset >> 16; 0xF0-0xF7 are the 64 KB banks of the 512 KB save memory.
enum { BANK_CODE_SAVE_RAM_BANK = 0xF0, BANK_CODE_OTHER = 0xFE, BANK_CODE_SAVE_RAM = 0xFF };

struct cart_hardware {
  u8 reg_value[4];
  u32 reg_mask[4];
  u32 reg_addr[4];
  u16 realtec_mapper;
  u16 reset_banks;
  u32 (*time_read)(u32 address);
  void (*time_write)(u32 address, u32 data);
  u32 (*regs_read)(u32 address);
  void (*regs_write)(u32 address, u32 data);
};

struct md_cartridge {
  u8 *bank0_base;
  u32 rom_size;
  u32 rom_mask;
  u8 extra_hw;
  cart_hardware hardware;
  u8 rom_area[ROM_AREA_SIZE];
};
// ROM words are read in place, and the SVP's state lies inside the area:
// both need aligned addresses on targets that trap on unaligned access
static_assert(offsetof(md_cartridge, rom_area) % 4 == 0, "rom_area alignment");

struct cart_database_entry {
  u16 header_checksum;
  u16 computed_checksum;
  u8 first_bank;
  u8 last_bank;
  cart_hardware hardware;
};

#define ROM_DATABASE_ROWS 57
extern const cart_database_entry rom_database[ROM_DATABASE_ROWS];

#include "cd/scd.h"

// Cartridge hardware, or on the Mega CD the CD hardware, whose cartridge slot
// starts with the same md_cartridge layout.
union external_hardware {
  md_cartridge md_cart;
  cd_hardware cd_hw;
};

extern external_hardware ext;

// The $A130xx handlers of the cartridge in the slot; null without one (on
// the Mega CD only a ROM cartridge in its slot has a board).
static inline u32 (*cart_time_read(void))(u32) {
  return (system_hw != HW_MEGA_CD || ext.cd_hw.cart_slot.cd_area_bank) ? ext.md_cart.hardware.time_read : nullptr;
}
static inline void (*cart_time_write(void))(u32, u32) {
  return (system_hw != HW_MEGA_CD || ext.cd_hw.cart_slot.cd_area_bank) ? ext.md_cart.hardware.time_write : nullptr;
}

void md_cart_init(void);
void md_cart_reset(int hard_reset);
// The cartridge block: 68 bytes of bank codes and registers, with the SVP
// chip its memories and processor record after them (the largest block).
#define MD_CART_BLOCK_MAX 134468
int md_cart_context_save(u8 *state);
int md_cart_context_load(u8 *state);
// Whether md_cart_context_load would take the block (the loader's own
// checks, without changing anything).
bool md_cart_context_ok(const u8 *state);

// $A130xx register page of a plain cartridge: bank, save-RAM and lock-on
// upper-memory switches.
void default_time_w(u32 address, u32 data);

// Lock-on devices, SVP chip and EEPROM wirings that md_cart_init and
// md_cart_reset hook in.
struct svp_state;
extern svp_state *svp; // present (non-null) only on its cartridge
void ssp1601_run(int cycles);
void svp_init(void);
void svp_reset(void);

// Board handlers named by the database and the header tests. The register
// files and the $A130xx default live with the cartridge set-up; the
// bank-switching and protection boards are built with the mappers.
u32 default_regs_r(u32 address);
u32 default_regs_r_16(u32 address);
u32 custom_regs_r(u32 address);
void default_regs_w(u32 address, u32 data);
void custom_regs_w(u32 address, u32 data);
void custom_alt_regs_w(u32 address, u32 data);
u32 tekken_regs_r(u32 address);
void tekken_regs_w(u32 address, u32 data);
void mapper_realtec_w(u32 address, u32 data);
u32 mapper_radica_r(u32 address);
void mapper_seganet_w(u32 address, u32 data);
u32 topshooter_r(u32 address);
void topshooter_w(u32 address, u32 data);
void mapper_512k_w(u32 address, u32 data);
void mapper_ssf2_w(u32 address, u32 data);
u32 mapper_t5740_r(u32 address);
void mapper_t5740_w(u32 address, u32 data);
void mapper_sf001_w(u32 address, u32 data);
void mapper_sf002_w(u32 address, u32 data);
void mapper_sf004_w(u32 address, u32 data);
u32 mapper_sf004_r(u32 address);
void mapper_flashkit_w(u32 address, u32 data);
u32 mapper_flashkit_r(u32 address);
u32 mapper_smw_64_r(u32 address);
void mapper_smw_64_w(u32 address, u32 data);

// Points the eight 64 KB banks from first_bank at 512 KB page n of the ROM
// area (page numbers past the area wrap inside it).
void cart_map_page(u32 first_bank, u32 page);
// Bank `index` (0-7) of the 512 KB save memory of a "SEGA SSF" cartridge,
// writable while the board's write switch is on.
void cart_bank_ssf_ram(u32 bank, u32 index);
// Whether a slot's base lies in the save buffer.
static inline bool cart_base_in_save_ram(const u8 *base) {
  return sram.buffer && base >= sram.buffer && base < sram.buffer + sram.size;
}
// Slot helpers shared by the set-up and the board handlers: a plain ROM
// bank (direct reads, ignored writes) and a bank showing the save buffer.
void cart_bank_rom(u32 bank, u8 *base);
void cart_bank_save_ram(u32 bank, int writable);

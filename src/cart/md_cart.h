// Mega Drive cartridge: ROM area, board registers, database and lock-ons.
#pragma once
#include "core/shared.h"

enum { EXTRA_3D_GLASSES = 0x01, EXTRA_DRAWING_TABLET = 0x02, EXTRA_JCART = 0x04, EXTRA_SK_LOCK_ON = 0x08 };

#define ROM_AREA_SIZE 0xA00000
#define ROM_AREA_SVP 0x200000
#define ROM_AREA_BIOS8 0x400000
#define ROM_AREA_FF_PAGE 0x510000
#define ROM_AREA_SK 0x600000
#define ROM_AREA_SAVE 0x800000
#define ROM_AREA_LOCKON 0x810000
#define ROM_AREA_AR_RAM 0x830000
#define ROM_AREA_UPMEM 0x900000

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

// The CD hardware's record shares the storage; its layout lives in cd/scd.h.
union external_hardware {
  md_cartridge md_cart;
  u8 raw[sizeof(md_cartridge) + 0x100000];
};

extern external_hardware ext;

void md_cart_init(void);
void md_cart_reset(int hard_reset);
int md_cart_context_save(u8 *state);
int md_cart_context_load(u8 *state);

// Lock-on devices: restore the ROM words they patched and switch off.
void ggenie_shutdown(void);
void areplay_shutdown(void);

// SVP chip: present (non-null) only on its cartridge; the frame loops run
// its signal processor for a fixed number of cycles per line.
struct svp_state;
extern svp_state *svp;
void ssp1601_run(int cycles);

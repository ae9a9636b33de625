// Placeholders for what the host side needs from modules still in progress.
// Each one is weak: a real definition anywhere in the build wins.
#include "cd/scd.h"
#define WEAK __attribute__((weak))
static u8 pending_cd_bios[0x20000];
static u8 pending_backup_ram[0x2000];
static u8 pending_cart[0x80000];
static char pending_cdc[0x4000];
WEAK u8 *scd_bios_data(void) { return pending_cd_bios; }
WEAK u8 *scd_backup_ram_data(void) { return pending_backup_ram; }
WEAK u8 *scd_cart_data(void) { return pending_cart; }
WEAK char *scd_cdc_buffer(void) { return pending_cdc; }
WEAK void scd_set_cart_area_bank(u8) {}
WEAK u8 scd_ram_cart_id(void) { return 0; }
WEAK u32 scd_ram_cart_mask(void) { return 0x7FFFF; }
static u32 pending_line_base;
WEAK u32 scd_get_line_base(void) { return pending_line_base; }
WEAK void scd_set_line_base(u32 base) { pending_line_base = base; }

#include "cart/md_cart.h"
WEAK void ggenie_shutdown(void) {}
WEAK void areplay_shutdown(void) {}
WEAK svp_state *svp;
WEAK void ssp1601_run(int) {}

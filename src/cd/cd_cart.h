// Mega CD cartridge slot: a ROM cartridge booting with the disc, or the
// 512 KB RAM cartridge.
#pragma once
#include "core/shared.h"

void cd_cart_init(void);

u32 cart_id_read_byte(u32 address);
u32 cart_id_read_word(u32 address);
u32 cart_ram_read_byte(u32 address);
u32 cart_ram_read_word(u32 address);
void cart_ram_write_byte(u32 address, u32 data);
void cart_ram_write_word(u32 address, u32 data);
u32 cart_prot_read_byte(u32 address);
u32 cart_prot_read_word(u32 address);
void cart_prot_write_byte(u32 address, u32 data);
void cart_prot_write_word(u32 address, u32 data);

// A Mega CD with the disc booting and no BIOS: both maps built, hard reset.
#pragma once
#include "cart/md_cart.h"
#include "cd/scd.h"
#include "cd/ga_regs.h"
#include "m68k/m68k.h"
#include <string>
#include <vector>

void cd_machine(void);

// Accesses as the processors make them: slot handler, else slot base.
u32 sub_r8(u32 a);
u32 sub_r16(u32 a);
void sub_w8(u32 a, u32 d);
void sub_w16(u32 a, u32 d);
u32 main_r8(u32 a);
u32 main_r16(u32 a);
void main_w8(u32 a, u32 d);
void main_w16(u32 a, u32 d);

std::vector<u8> read_bin(const char *path);
// Copies a big-endian program image into host-order words.
void load_words(u8 *dst, const std::vector<u8> &img);
// Runs one frame of lines through the gate array's line update.
void cd_frame(void);

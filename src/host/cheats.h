// Cheat codes from the host: Game Genie, Action Replay and raw codes for the
// Mega Drive family and the 8-bit consoles, ROM patches and RAM writes.
#pragma once
#include "core/shared.h"

#define MAX_CHEATS 150

struct cheat_entry {
  u8 enable;
  u16 data;         // value (a word on the Mega Drive family, low byte on 8-bit)
  u16 old_value;    // Mega Drive family: replaced ROM word; 8-bit: reference byte
  u32 address;      // 68000 or Z80 address; RAM codes from 0xE00000 (68000), 0xFF0000 + offset (Z80)
  u8 *patched_byte; // ROM location currently patched, null when none
  u8 restore_byte;  // 8-bit: the byte to put back where the code patched
};

extern cheat_entry cheatlist[MAX_CHEATS];
extern s32 maxcheats;    // entries in use
extern s32 maxRAMcheats; // active RAM codes, listed from cheatIndexes[0] up
extern s32 maxROMcheats; // active 8-bit ROM codes, listed from cheatIndexes[149] down
extern u8 cheatIndexes[MAX_CHEATS];

// One decoded code.
struct cheat_code {
  u32 address;
  u16 data;
  u16 reference; // 8-bit: byte the ROM must hold for the patch, 0 = none
};

// Decodes one code (no '+') in the formats of the Mega Drive family
// (md_family non-zero) or of the 8-bit consoles; false when it fits no
// format or has a character outside its alphabet.
bool decode_cheat(const char *code, int md_family, cheat_code *out);

// Undoes every ROM patch, last entry first.
void clear_cheats(void);
// retro_cheat_reset: undoes the patches and empties the table.
void cheat_reset(void);
// retro_cheat_set: parses the '+'-separated codes, stores or updates them
// and re-applies every active ROM code. The index is not used.
void cheat_set(unsigned index, bool enabled, const char *code);
// 8-bit mappers: re-applies the ROM codes after a bank switch.
void ROMCheatUpdate(void);
// Once per frame: writes the RAM codes into work RAM.
void RAMCheatUpdate(void);

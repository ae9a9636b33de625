// Action Replay: device ROM at power-on, code registers, the hand-over to
// the cartridge and (with the switch on) ROM-word patches.
#include "cart/areplay.h"
#include "cart/md_cart.h"
#include "core/mem68k.h"
#include "core/membnk.h"
#include "host/fileio.h"
#include "m68k/m68k.h"

// Overlays a cheat device on the cartridge: its image takes bank 0 at reset, a register write
// gives that bank back to the game, and four codes can replace words of cartridge ROM. Init must
// recognise an image and set the type first, since reset, shutdown and the switch do nothing while
// it is 0. Codes wait in the registers until the switch is turned on, which decodes them, saves
// the original words and patches; turning it off writes the originals back.
action_replay_state action_replay;

// Entry 3 of regs belongs to no code: ar_write_regs tests it for the hand-over, so the second code
// starts at 4.
static const u8 value_reg[4] = {0, 4, 7, 10};
static const u8 low_reg[4] = {1, 5, 8, 11};
static const u8 high_reg[4] = {2, 6, 9, 12};

static inline u16 *rom_word(u32 addr) { return (u16 *)(ext.md_cart.rom_area + addr); }

static inline void map_cartridge(void) { m68k.bank_map[0].mem_base = ext.md_cart.rom_area; }

void areplay_init(void) {
  action_replay_state &ar = action_replay;
  memset(&ar, 0, sizeof(ar));
  if (ext.md_cart.rom_size > ROM_AREA_LOCKON) return;
  ar.rom = ext.md_cart.rom_area + ROM_AREA_LOCKON;
  ar.ram = ext.md_cart.rom_area + ROM_AREA_AR_RAM;
  int size = load_archive(AR_ROM, ar.rom, 0x20000, nullptr);

  // the titles are tested in file byte order, before the swap
  if (size == 0x8000 && !memcmp(ar.rom + 0x120, "ACTION REPLAY   ", 16)) {
    ar.type = AR_TYPE_AR;
    m68k.bank_map[0x01].write_word = ar_write_regs;
  } else if (size == 0x8000 || size == 0x10000 || size == 0x20000) {
    u8 ram_bank = ar.rom[0];
    if (ram_bank == 0x42 && !memcmp(ar.rom + 0x120, "ACTION REPLAY 2 ", 16)) {
      ar.type = AR_TYPE_PRO1;
      m68k.bank_map[0x01].write_word = ar_write_regs;
    } else if (ram_bank == 0x60 && !memcmp(ar.rom + 0x3C6, "ACTION REPLAY II", 16)) {
      ar.type = AR_TYPE_PRO2;
      m68k.bank_map[0x10].write_word = ar_write_regs_2;
    }
    if (ar.type) {
      m68k.bank_map[ram_bank].mem_base = ar.ram;
      bank_set_handlers(ram_bank, nullptr, nullptr, ar_write_ram_8, nullptr, nullptr, ar_write_ram_8);
    }
  }
  if (!ar.type) return;
  swap_byte_pairs(ar.rom, (u32)size);
}

void areplay_reset(int hard_reset) {
  action_replay_state &ar = action_replay;
  if (!ar.type) return;
  // A soft reset brings the device back only in the trainer position; otherwise bank 0 and the
  // registers stay as they are.
  if (!hard_reset && ar.status != AR_SWITCH_TRAINER) return;
  memset(ar.regs, 0, sizeof(ar.regs));
  memset(ar.old, 0, sizeof(ar.old));
  memset(ar.data, 0, sizeof(ar.data));
  memset(ar.addr, 0, sizeof(ar.addr));
  if (hard_reset) memset(ar.ram, 0xFF, 0x10000);
  m68k.bank_map[0].mem_base = ar.rom;
}

void areplay_shutdown(void) {
  // This must come before the type is cleared, because areplay_set_status returns at once when it
  // is 0.
  areplay_set_status(AR_SWITCH_OFF);
  action_replay.type = 0;
}

void areplay_set_status(int status) {
  action_replay_state &ar = action_replay;
  if (!ar.type) return;
  if (status == AR_SWITCH_TRAINER && ar.type == AR_TYPE_AR) status = AR_SWITCH_OFF;
  switch (status) {
    case AR_SWITCH_ON:
      // A second pass would save the patched words as the originals.
      if (ar.status == AR_SWITCH_ON) return;
      for (int i = 0; i < 4; i++) {
        // The registers hold a word address, doubled below to an even byte offset: high 0x0100 and
        // low 0x8000 give 0x18000, so byte 0x30000.
        u32 word = ((u32)(ar.regs[high_reg[i]] & 0x3F00) << 8) | ar.regs[low_reg[i]];
        ar.addr[i] = word << 1;
        ar.data[i] = ar.regs[value_reg[i]];
        ar.old[i] = *rom_word(ar.addr[i]);
        *rom_word(ar.addr[i]) = ar.data[i];
      }
      ar.status = AR_SWITCH_ON;
      break;
    case AR_SWITCH_OFF:
    case AR_SWITCH_TRAINER:
      if (ar.status == AR_SWITCH_ON)
        for (int i = 0; i < 4; i++) *rom_word(ar.addr[i]) = ar.old[i];
      ar.status = (u8)status;
      break;
    default: break;
  }
}

int areplay_get_status(void) { return action_replay.type ? action_replay.status : -1; }

void ar_write_regs(u32 address, u32 data) {
  u32 index = (address & 0xFFFF) >> 1;
  if (index < 13)
    action_replay.regs[index] = data & 0xFFFF;
  else
    m68k_unused_16_w(address, data);
  if (action_replay.regs[3] != 0xFFFF) return;
  if (action_replay.status == AR_SWITCH_ON) {
    // Going through off restores the old words and gets past the early return for a switch already
    // on, so the new codes are decoded.
    areplay_set_status(AR_SWITCH_OFF);
    areplay_set_status(AR_SWITCH_ON);
  }
  map_cartridge();
}

void ar_write_regs_2(u32 address, u32 data) {
  if ((address & 0xFF) == 0x78 && data == 0xFFFF) map_cartridge();
}

void ar_write_ram_8(u32 address, u32 data) {
  // A byte write fills both halves of its word: 0x5A written to offset 0x13 lands at 0x12 and
  // 0x13.
  u8 *w = action_replay.ram + (address & 0xFFFE);
  w[0] = w[1] = data & 0xFF;
}

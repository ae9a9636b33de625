// Cheat codes: decoding, the code table, ROM patches (undone before every
// change of the table) and the RAM writes made once per frame.
#include "host/cheats.h"
#include "core/system.h"
#include "core/genesis.h"
#include "cart/md_cart.h"
#include "z80/z80.h"
#include <cstddef>
#include <initializer_list>

cheat_entry cheatlist[MAX_CHEATS];
s32 maxcheats;
s32 maxRAMcheats;
s32 maxROMcheats;
u8 cheatIndexes[MAX_CHEATS];

static const char arvalidchars[] = "0123456789ABCDEF";
static const char ggvalidchars[] = "ABCDEFGHJKLMNPRSTVWXYZ0123456789";

// ---------------------------------------------------------------------------
// Decoding

namespace {
// One code with bounded character access: past its end every character
// reads as 0, which is a digit of neither alphabet.
struct code_text {
  const char *s;
  size_t len;
  char at(size_t i) const { return i < len ? s[i] : 0; }
  int digit(const char *alphabet, size_t i) const {
    char c = at(i);
    if (!c) return -1;
    const char *p = strchr(alphabet, c);
    return p ? (int)(p - alphabet) : -1;
  }
  // Hexadecimal digits at the listed positions, high nibble first.
  bool hex(std::initializer_list<size_t> positions, u32 *value) const {
    u32 v = 0;
    for (size_t i : positions) {
      int d = digit(arvalidchars, i);
      if (d < 0) return false;
      v = (v << 4) | (u32)d;
    }
    *value = v;
    return true;
  }
};
} // namespace

static bool decode_md(const code_text &t, cheat_code *out) {
  if (t.len < 9) return false;
  if (t.at(4) == '-') {
    // Game Genie: eight 5-bit symbols scrambling a 24-bit address and a word
    u32 s[8];
    for (int i = 0; i < 8; i++) {
      int d = t.digit(ggvalidchars, (size_t)(i < 4 ? i : i + 1));
      if (d < 0) return false;
      s[i] = (u32)d;
    }
    u32 data = (s[0] << 3) | (s[1] >> 2);
    data |= (s[4] & 1) << 12;
    data |= (s[5] & 1) << 15 | ((s[5] >> 1) & 0xF) << 8;
    data |= ((s[6] >> 3) & 3) << 13;
    u32 addr = (s[1] & 3) << 14 | s[2] << 9;
    addr |= ((s[3] >> 4) & 1) << 8 | (s[3] & 0xF) << 20;
    addr |= ((s[4] >> 1) & 0xF) << 16;
    addr |= (s[6] & 7) << 5 | s[7];
    out->address = addr;
    out->data = (u16)data;
    out->reference = 0;
    return true;
  }
  if (t.at(6) == ':') {
    // Action Replay / raw: AAAAAA:VVVV, the value filled from its top nibble
    u32 addr;
    if (!t.hex({0, 1, 2, 3, 4, 5}, &addr)) return false;
    u32 data = 0;
    for (int i = 0; i < 4; i++) {
      int d = t.digit(arvalidchars, (size_t)(7 + i));
      if (d < 0) break;
      data |= (u32)d << (12 - 4 * i);
    }
    out->address = addr;
    out->data = (u16)data;
    out->reference = 0;
    return true;
  }
  return false;
}

static bool decode_8bit(const code_text &t, cheat_code *out) {
  if (t.len < 7) return false;
  u32 addr, data, ref = 0;
  if (t.at(3) == '-') {
    // Game Genie: ABC-DEF[-GHI]
    u32 c, d, e, f;
    if (!t.hex({0, 1}, &data) || !t.hex({2}, &c) || !t.hex({4}, &d) || !t.hex({5}, &e) || !t.hex({6}, &f)) return false;
    addr = ((f ^ 0xF) << 12) | (c << 8) | (d << 4) | e;
    if (t.at(7) == '-') {
      u32 gi;
      if (!t.hex({8, 10}, &gi)) return false;
      ref = (((gi >> 2) | (gi << 6)) & 0xFF) ^ 0xBA;
    }
  } else if (t.at(4) == ':') {
    // raw: AAAA:VV
    if (!t.hex({0, 1, 2, 3}, &addr) || !t.hex({5, 6}, &data)) return false;
  } else if (t.len >= 9 && t.at(4) == '-') {
    // Pro Action Replay: xxAA-AAVV
    if (!t.hex({2, 3, 5, 6}, &addr) || !t.hex({7, 8}, &data)) return false;
  } else if (t.len >= 9 && t.at(6) == ':') {
    // raw with reference: RRAAAA:VV
    if (!t.hex({0, 1}, &ref) || !t.hex({2, 3, 4, 5}, &addr) || !t.hex({7, 8}, &data)) return false;
  } else {
    return false;
  }
  // console RAM
  if (addr >= 0xC000) addr = 0xFF0000 | (addr & 0x1FFF);
  out->address = addr;
  out->data = (u16)data;
  out->reference = (u16)ref;
  return true;
}

bool decode_cheat(const char *code, int md, cheat_code *out) {
  if (!code || !out) return false;
  code_text t = {code, strlen(code)};
  return md ? decode_md(t, out) : decode_8bit(t, out);
}

// ---------------------------------------------------------------------------
// ROM patches

// The cartridge image the ROM codes patch and its usable size: the ROM
// cartridge in the Mega CD's slot, or the cartridge itself.
static u8 *rom_image(u32 *size) {
  md_cartridge *cart = &ext.md_cart;
  u32 room = ROM_AREA_SIZE;
  if (system_hw == HW_MEGA_CD) {
    if (!ext.cd_hw.cart_slot.cd_area_bank) {
      *size = 0;
      return nullptr;
    }
    cart = (md_cartridge *)ext.cd_hw.cart_slot.area;
    room = CD_CART_SLOT_AREA - (u32)offsetof(md_cartridge, rom_area);
  }
  *size = cart->rom_size < room ? cart->rom_size : room;
  return cart->rom_area;
}

static bool patches_rom(const cheat_entry &e) {
  u32 size;
  rom_image(&size);
  return e.address < size;
}

// 8-bit: patches the byte the Z80 sees at the code's address when that byte
// lies in the cartridge image and matches the reference (codes without a
// reference patch whatever is mapped), keeping the byte it replaced.
static void patch_8bit(cheat_entry &e) {
  e.patched_byte = nullptr;
  u32 size;
  u8 *rom = rom_image(&size);
  u8 *page = z80_readmap[(e.address >> 10) & 0x3F];
  if (!rom || !page) return;
  u8 *p = page + (e.address & 0x3FF);
  if (p < rom || p >= rom + size) return;
  if (e.old_value && *p != (u8)e.old_value) return;
  e.restore_byte = *p;
  *p = (u8)e.data;
  e.patched_byte = p;
}

// Mega Drive family: swaps the ROM word (host order) with the code's value.
static void patch_md(cheat_entry &e) {
  u32 size;
  u8 *rom = rom_image(&size);
  u32 a = e.address & 0xFFFFFE;
  e.patched_byte = nullptr;
  if (!rom || a + 2 > size + (size & 1)) return;
  u16 w;
  memcpy(&w, rom + a, 2);
  e.old_value = w;
  memcpy(rom + a, &e.data, 2);
  e.patched_byte = rom + a;
}

// Puts back what a patch replaced, when the patch is still in place (a
// newly loaded image keeps its own data).
static void unpatch(cheat_entry &e, bool md) {
  u8 *p = e.patched_byte;
  if (!p) return;
  if (md) {
    u16 w;
    memcpy(&w, p, 2);
    if (w == e.data) memcpy(p, &e.old_value, 2);
  } else if (*p == (u8)e.data) {
    *p = e.restore_byte;
  }
  e.patched_byte = nullptr;
}

// The family the current patches were made for: a console change between
// applying and undoing must not undo words as bytes or the reverse.
static bool patched_md;

void clear_cheats(void) {
  bool md = patched_md;
  for (s32 i = maxcheats - 1; i >= 0; i--) unpatch(cheatlist[i], md);
}

// Applies every active code and rebuilds the RAM and 8-bit ROM lists.
static void apply_cheats(void) {
  bool md = is_68k_machine();
  patched_md = md;
  maxRAMcheats = maxROMcheats = 0;
  for (s32 i = 0; i < maxcheats; i++) {
    cheat_entry &e = cheatlist[i];
    if (!e.enable) continue;
    if (patches_rom(e)) {
      if (md) {
        patch_md(e);
      } else {
        cheatIndexes[MAX_CHEATS - 1 - maxROMcheats++] = (u8)i;
        patch_8bit(e);
      }
    } else if (e.address >= (md ? 0xE00000u : 0xFF0000u)) {
      // the 68000 sees its 64 KB of work RAM repeated over 0xE00000-0xFFFFFF
      cheatIndexes[maxRAMcheats++] = (u8)i;
    }
  }
}

static void store_cheat(const cheat_code &c, bool enabled, bool md) {
  for (s32 i = 0; i < maxcheats; i++) {
    if (cheatlist[i].address == c.address && cheatlist[i].data == c.data) {
      cheatlist[i].enable = enabled;
      return;
    }
  }
  if (maxcheats >= MAX_CHEATS) return;
  cheat_entry &e = cheatlist[maxcheats++];
  e.enable = enabled;
  e.data = c.data;
  e.old_value = md ? 0 : c.reference;
  e.address = c.address;
  e.patched_byte = nullptr;
  e.restore_byte = 0;
}

void cheat_reset(void) {
  clear_cheats();
  maxcheats = maxRAMcheats = maxROMcheats = 0;
}

void cheat_set(unsigned, bool enabled, const char *code) {
  if (!code) return;
  clear_cheats();

  bool md = is_68k_machine();
  char text[256];
  strncpy(text, code, sizeof(text) - 1);
  text[sizeof(text) - 1] = 0;
  char *p = text;
  for (;;) {
    char *end = strchr(p, '+');
    if (end) *end = 0;
    cheat_code c;
    if (*p && decode_cheat(p, md, &c)) store_cheat(c, enabled, md);
    if (!end) break;
    p = end + 1;
  }

  apply_cheats();
}

void ROMCheatUpdate(void) {
  if (patched_md) return;
  s32 first = MAX_CHEATS - maxROMcheats;
  // every patch comes off (last code first), then each goes on again
  // where the new mapping shows a matching byte
  for (s32 k = first; k < MAX_CHEATS; k++) unpatch(cheatlist[cheatIndexes[k]], false);
  for (s32 k = MAX_CHEATS - 1; k >= first; k--) patch_8bit(cheatlist[cheatIndexes[k]]);
}

void RAMCheatUpdate(void) {
  for (s32 k = maxRAMcheats - 1; k >= 0; k--) {
    const cheat_entry &e = cheatlist[cheatIndexes[k]];
    if (e.data > 0xFF) {
      u16 w = e.data;
      memcpy(work_ram + (e.address & 0xFFFE), &w, 2);
    } else {
      work_ram[e.address & 0xFFFF] = (u8)e.data;
    }
  }
}

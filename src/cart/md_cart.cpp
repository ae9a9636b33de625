// Mega Drive cartridge: mapping of the ROM area into the 68000 and Z80
// window banks, save-RAM placement, hardware database, header-recognised
// boards, the Sonic & Knuckles lock-on and the cartridge's save-state block.
#include "cart/md_cart.h"
#include "cart/sram.h"
#include "cart/svp.h"
#include "core/loadrom.h"
#include "core/mem68k.h"
#include "core/membnk.h"
#include "core/system.h"
#include "m68k/m68k.h"
#include "host/config.h"
#include "host/fileio.h"

external_hardware ext;
svp_state *svp;

#define MASK24 0xFFFFFF
// clang-format off
#define NO_REGS {0, 0, 0, 0}, {MASK24, MASK24, MASK24, MASK24}, {0, 0, 0, 0}

// Hardware images shared by groups of database rows.
// Realtec: $402000 sets the bank count, $404000 the base's high bits, $400000
// maps the banks; the board boots from a copy of its last 8 KB.
static constexpr cart_hardware HW_REALTEC = {NO_REGS, 1, 0, nullptr, nullptr, nullptr, mapper_realtec_w};
// Radica: a read at $A130xx maps 64 KB banks from xx / 2 on (with the
// banks reset on a console reset, or not).
static constexpr cart_hardware HW_RADICA_RESET = {NO_REGS, 0, 1, mapper_radica_r, nullptr, nullptr, nullptr};
static constexpr cart_hardware HW_RADICA = {NO_REGS, 0, 0, mapper_radica_r, nullptr, nullptr, nullptr};
// Registers at $400000-$40000C (address & $F0000C); a write at $600000 and
// above maps bank (data & 15) in every low bank, 0 the identity map; a reset
// maps the banks back.
static constexpr cart_hardware HW_ALT_REGS = {
    {0, 0, 0, 0}, {0xF0000C, 0xF0000C, 0xF0000C, 0xF0000C}, {0x400000, 0x400004, 0x400008, 0x40000C},
    0, 1, nullptr, nullptr, default_regs_r, custom_alt_regs_w};
// Registers at $600001/3/5, reg 2 following reg 0 shifted, swapped or
// reversed as reg 1 says; a write at $700000 and above builds every low
// bank from two 32 KB halves (HW_CUSTOM_BANKS: only that); a reset maps the
// banks back.
static constexpr cart_hardware HW_CUSTOM_REGS = {
    {0, 0, 0, 0}, {0xF00007, 0xF00007, 0xF00007, MASK24}, {0x600001, 0x600003, 0x600005, 0},
    0, 1, nullptr, nullptr, default_regs_r, custom_regs_w};
static constexpr cart_hardware HW_CUSTOM_BANKS = {NO_REGS, 0, 1, nullptr, nullptr, nullptr, custom_regs_w};
// A counter: a write at $400000 clears it, at $400004-$40000A sets bits
// 0-3 when data bit 0 is set; a read at $400002 gives the count - 1.
static constexpr cart_hardware HW_TEKKEN = {NO_REGS, 0, 0, nullptr, nullptr, tekken_regs_r, tekken_regs_w};
// Protection registers that read back fixed values (or what was written):
// value, mask and address per register; the _16 kinds answer word reads in
// the high byte.
static constexpr cart_hardware HW_TWO_REGS = {
    {0, 0, 0, 0}, {0xFFFFFD, 0xFFFFFD, MASK24, MASK24}, {0x400000, 0x400004, 0, 0},
    0, 0, nullptr, nullptr, default_regs_r, default_regs_w};
static constexpr cart_hardware HW_W_400000 = {
    {0, 0, 0, 0}, {MASK24, MASK24, MASK24, MASK24}, {0x400000, 0, 0, 0}, 0, 0, nullptr, nullptr, nullptr, default_regs_w};
static constexpr cart_hardware HW_W_400001 = {
    {0, 0, 0, 0}, {MASK24, MASK24, MASK24, MASK24}, {0x400001, 0, 0, 0}, 0, 0, nullptr, nullptr, nullptr, default_regs_w};
static constexpr cart_hardware HW_R_AB = {
    {0xAB, 0, 0, 0}, {MASK24, MASK24, MASK24, MASK24}, {0x400046, 0, 0, 0}, 0, 0, nullptr, nullptr, default_regs_r, nullptr};
static constexpr cart_hardware HW_R_90_D3 = {
    {0x90, 0xD3, 0, 0}, {MASK24, MASK24, MASK24, MASK24}, {0x400000, 0x401000, 0, 0},
    0, 0, nullptr, nullptr, default_regs_r, nullptr};
static constexpr cart_hardware HW_R16_REG3 = {
    {0, 0, 0, 0}, {MASK24, MASK24, MASK24, MASK24}, {0, 0, 0, 0x400006}, 0, 0, nullptr, nullptr, default_regs_r_16, nullptr};
static constexpr cart_hardware HW_R16_AA_F0 = {
    {0, 0xAA, 0, 0xF0}, {MASK24, MASK24, MASK24, MASK24}, {0, 0x400002, 0, 0x400006},
    0, 0, nullptr, nullptr, default_regs_r_16, nullptr};
static constexpr cart_hardware HW_R16_C9 = {
    {0, 0, 0xC9, 0}, {MASK24, MASK24, MASK24, MASK24}, {0, 0, 0x400004, 0}, 0, 0, nullptr, nullptr, default_regs_r_16, nullptr};
static constexpr cart_hardware HW_R16_55_0F_AA_F0 = {
    {0x55, 0x0F, 0xAA, 0xF0}, {MASK24, MASK24, MASK24, MASK24}, {0x400000, 0x400002, 0x400004, 0x400006},
    0, 0, nullptr, nullptr, default_regs_r_16, nullptr};
static constexpr cart_hardware HW_R_55_0F_AA_F0 = {
    {0x55, 0x0F, 0xAA, 0xF0}, {MASK24, MASK24, MASK24, MASK24}, {0x400000, 0x400002, 0x400004, 0x400006},
    0, 0, nullptr, nullptr, default_regs_r, nullptr};
static constexpr cart_hardware HW_R_55_0F = {
    {0x55, 0x0F, 0, 0}, {MASK24, MASK24, MASK24, MASK24}, {0x400000, 0x400002, 0, 0},
    0, 0, nullptr, nullptr, default_regs_r, nullptr};
static constexpr cart_hardware HW_R_55_0F_C9_18 = {
    {0x55, 0x0F, 0xC9, 0x18}, {MASK24, MASK24, MASK24, MASK24}, {0x400000, 0x400002, 0x400004, 0x400006},
    0, 0, nullptr, nullptr, default_regs_r, nullptr};
static constexpr cart_hardware HW_R_63_98_C9_18 = {
    {0x63, 0x98, 0xC9, 0x18}, {MASK24, MASK24, MASK24, MASK24}, {0x400000, 0x400002, 0x400004, 0x400006},
    0, 0, nullptr, nullptr, default_regs_r, nullptr};
static constexpr cart_hardware HW_R_63_98_C9_F0 = {
    {0x63, 0x98, 0xC9, 0xF0}, {MASK24, MASK24, MASK24, MASK24}, {0x400000, 0x400002, 0x400004, 0x400006},
    0, 0, nullptr, nullptr, default_regs_r, nullptr};
static constexpr cart_hardware HW_R_AA_F0_HIGH = {
    {0, 0, 0xAA, 0xF0}, {MASK24, MASK24, 0xFC0000, 0xFC0000}, {0, 0, 0x480000, 0x4C0000},
    0, 0, nullptr, nullptr, default_regs_r, nullptr};
// Registers in the $A130xx page (time reads and writes) as well.
static constexpr cart_hardware HW_T_0C_R_C9_F0 = {
    {0x0C, 0, 0xC9, 0xF0}, {MASK24, MASK24, MASK24, MASK24}, {0xA13000, 0, 0x400004, 0x400006},
    0, 0, default_regs_r, nullptr, default_regs_r, nullptr};
static constexpr cart_hardware HW_T_00 = {
    {0, 0, 0, 0}, {MASK24, MASK24, MASK24, MASK24}, {0xA13000, 0, 0, 0}, 0, 0, default_regs_r, nullptr, nullptr, nullptr};
static constexpr cart_hardware HW_T_0A = {
    {0x0A, 0, 0, 0}, {MASK24, MASK24, MASK24, MASK24}, {0xA13000, 0, 0, 0}, 0, 0, default_regs_r, nullptr, nullptr, nullptr};
static constexpr cart_hardware HW_T_1C = {
    {0x1C, 0, 0, 0}, {MASK24, MASK24, MASK24, MASK24}, {0xA13000, 0, 0, 0}, 0, 0, default_regs_r, nullptr, nullptr, nullptr};
static constexpr cart_hardware HW_T_CUSTOM = {
    {0, 0x01, 0x1F, 0}, {MASK24, MASK24, MASK24, MASK24}, {0xA13000, 0xA13002, 0xA1303E, 0},
    0, 0, custom_regs_r, default_regs_w, nullptr, nullptr};
static constexpr cart_hardware HW_T_14 = {
    {0x14, 0x01, 0x1F, 0}, {MASK24, MASK24, MASK24, MASK24}, {0xA13000, 0xA13002, 0xA1303E, 0},
    0, 0, default_regs_r, m68k_unused_8_w, nullptr, nullptr};
static constexpr cart_hardware HW_T_28 = {
    {0x28, 0x01, 0x1F, 0}, {MASK24, MASK24, MASK24, MASK24}, {0xA13000, 0xA13002, 0xA1303E, 0},
    0, 0, default_regs_r, m68k_unused_8_w, nullptr, nullptr};
// $A130F1 bit 0 write-protects the first 4 MB, else it behaves as RAM.
static constexpr cart_hardware HW_SEGANET = {NO_REGS, 0, 0, nullptr, mapper_seganet_w, nullptr, nullptr};
// Pad 1 buttons at $200043-$200051 and battery RAM from $202000 with
// swapped bytes.
static constexpr cart_hardware HW_TOPSHOOTER = {NO_REGS, 0, 0, nullptr, nullptr, topshooter_r, topshooter_w};
// clang-format on

// clang-format off
// Boards told apart by their checksums (the header's, the one computed over
// the ROM): the 64 KB banks whose reads and writes go to the board's
// register handlers, and its hardware image. The comment column names the
// board kind and registers the image selects.
const cart_database_entry rom_database[ROM_DATABASE_ROWS] = {
    {0x0000, 0x06AB, 0x40, 0x40, HW_REALTEC},        // Realtec mapper: registers $400000, $402000, $404000 (bank $40)
    {0xFFFF, 0xF863, 0x40, 0x40, HW_REALTEC},        // Realtec mapper: registers $400000, $402000, $404000 (bank $40)
    {0xFFFF, 0x44FB, 0x40, 0x40, HW_REALTEC},        // Realtec mapper: registers $400000, $402000, $404000 (bank $40)
    {0x0000, 0xC0CD, 0x40, 0x40, HW_REALTEC},        // Realtec mapper: registers $400000, $402000, $404000 (bank $40)
    {0x0000, 0x2326, 0x00, 0x00, HW_RADICA_RESET},   // Radica mapper: reads at $A130xx; banks reset (no bank handlers)
    {0x24F4, 0xFC84, 0x00, 0x00, HW_RADICA},         // Radica mapper: reads at $A130xx (no bank handlers)
    {0x104F, 0x32E9, 0x00, 0x00, HW_RADICA},         // Radica mapper: reads at $A130xx (no bank handlers)
    {0x9490, 0x8180, 0x40, 0x6F, HW_ALT_REGS},       // registers $400000-$40000C; bank switch $600000+ (banks $40-$6F)
    {0x4EB9, 0x5D8B, 0x60, 0x7F, HW_CUSTOM_REGS},    // registers $600001-$600005; half banks $700000+ (banks $60-$7F)
    {0x00FF, 0x5D34, 0x60, 0x7F, HW_CUSTOM_REGS},    // registers $600001-$600005; half banks $700000+ (banks $60-$7F)
    {0x0404, 0x1B40, 0x60, 0x7F, HW_CUSTOM_REGS},    // registers $600001-$600005; half banks $700000+ (banks $60-$7F)
    {0x47F9, 0x17E5, 0x60, 0x7F, HW_CUSTOM_REGS},    // registers $600001-$600005; half banks $700000+ (banks $60-$7F)
    {0x0000, 0x507C, 0x60, 0x7F, HW_CUSTOM_REGS},    // registers $600001-$600005; half banks $700000+ (banks $60-$7F)
    {0x0000, 0x7D6E, 0x60, 0x7F, HW_CUSTOM_REGS},    // registers $600001-$600005; half banks $700000+ (banks $60-$7F)
    {0x0000, 0x6FF8, 0x60, 0x7F, HW_CUSTOM_REGS},    // registers $600001-$600005; half banks $700000+ (banks $60-$7F)
    {0x0000, 0x843C, 0x70, 0x7F, HW_CUSTOM_BANKS},   // half banks $700000+ (banks $70-$7F)
    {0x0000, 0xC2F0, 0x40, 0x40, HW_TEKKEN},         // counter $400000-$40000A (bank $40)
    {0xFFFF, 0x1D9B, 0x40, 0x40, HW_TWO_REGS},       // registers $400000, $400004 (bank $40)
    {0x0000, 0x8EC8, 0x40, 0x40, HW_TWO_REGS},       // registers $400000, $400004 (bank $40)
    {0x2020, 0xED9C, 0x40, 0x40, HW_TWO_REGS},       // registers $400000, $400004 (bank $40)
    {0x30B9, 0x1C2A, 0x40, 0x40, HW_TWO_REGS},       // registers $400000, $400004 (bank $40)
    {0x6001, 0x0211, 0x40, 0x40, HW_TWO_REGS},       // registers $400000, $400004 (bank $40)
    {0xFFFF, 0x5D98, 0x40, 0x40, HW_TWO_REGS},       // registers $400000, $400004 (bank $40)
    {0x3332, 0x872B, 0x40, 0x40, HW_TWO_REGS},       // registers $400000, $400004 (bank $40)
    {0xA697, 0xA697, 0x40, 0x40, HW_W_400000},       // write register $400000 (bank $40)
    {0x8104, 0x0517, 0x40, 0x40, HW_W_400001},       // write register $400001 (bank $40)
    {0x0000, 0x9C5E, 0x40, 0x40, HW_R_AB},           // read $400046 = $AB (bank $40)
    {0x0000, 0x7037, 0x40, 0x40, HW_R_90_D3},        // read $400000 = $90, $401000 = $D3 (bank $40)
    {0x0000, 0x3B95, 0x40, 0x40, HW_R_90_D3},        // read $400000 = $90, $401000 = $D3 (bank $40)
    {0x0000, 0x9DC4, 0x40, 0x40, HW_R_90_D3},        // read $400000 = $90, $401000 = $D3 (bank $40)
    {0x0C44, 0xBA81, 0x40, 0x40, HW_R16_REG3},       // word read $400006 = $00 (bank $40)
    {0xFB40, 0x4BED, 0x40, 0x40, HW_R16_AA_F0},      // word read $400002 = $AA, $400006 = $F0 (bank $40)
    {0xFFFF, 0x0903, 0x40, 0x40, HW_R16_C9},         // word read $400004 = $C9 (bank $40)
    {0x0000, 0x1585, 0x40, 0x40, HW_R16_55_0F_AA_F0},// word read $400000-6 = $55 $0F $AA $F0 (bank $40)
    {0xFFFF, 0xD7B0, 0x40, 0x40, HW_R_55_0F_AA_F0},  // read $400000-6 = $55 $0F $AA $F0 (bank $40)
    {0x0000, 0xED61, 0x40, 0x40, HW_R_55_0F_AA_F0},  // read $400000-6 = $55 $0F $AA $F0 (bank $40)
    {0x0000, 0x1A28, 0x40, 0x40, HW_R_55_0F_AA_F0},  // read $400000-6 = $55 $0F $AA $F0 (bank $40)
    {0x0000, 0x5843, 0x40, 0x40, HW_R_55_0F_AA_F0},  // read $400000-6 = $55 $0F $AA $F0 (bank $40)
    {0x0000, 0x16CD, 0x40, 0x40, HW_R_55_0F},        // read $400000-2 = $55 $0F (bank $40)
    {0x0000, 0x2288, 0x40, 0x40, HW_R_55_0F_C9_18},  // read $400000-6 = $55 $0F $C9 $18 (bank $40)
    {0x0080, 0x3DBA, 0x40, 0x40, HW_R_55_0F_C9_18},  // read $400000-6 = $55 $0F $C9 $18 (bank $40)
    {0xFFFF, 0xD472, 0x40, 0x40, HW_R_63_98_C9_18},  // read $400000-6 = $63 $98 $C9 $18 (bank $40)
    {0x0000, 0xF8D9, 0x40, 0x40, HW_R_63_98_C9_18},  // read $400000-6 = $63 $98 $C9 $18 (bank $40)
    {0x0000, 0x19FF, 0x40, 0x40, HW_R_63_98_C9_18},  // read $400000-6 = $63 $98 $C9 $18 (bank $40)
    {0x0000, 0x0C5B, 0x40, 0x40, HW_R_63_98_C9_F0},  // read $400000-6 = $63 $98 $C9 $F0 (bank $40)
    {0x0000, 0xD0A0, 0x48, 0x4F, HW_R_AA_F0_HIGH},   // read $480000+ = $AA, $4C0000+ = $F0 (banks $48-$4F)
    {0x0000, 0x9D0E, 0x40, 0x40, HW_T_0C_R_C9_F0},   // read $A13000 = $0C; $400004-6 = $C9 $F0 (bank $40)
    {0xC65A, 0xC65A, 0x00, 0x00, HW_T_00},           // read $A13000 = $00 (no bank handlers)
    {0x0000, 0x96B0, 0x00, 0x00, HW_T_00},           // read $A13000 = $00 (no bank handlers)
    {0xFFFF, 0x0474, 0x00, 0x00, HW_T_0A},           // read $A13000 = $0A (no bank handlers)
    {0x2020, 0xB4EB, 0x00, 0x00, HW_T_1C},           // read $A13000 = $1C (no bank handlers)
    {0x0000, 0x021E, 0x00, 0x00, HW_T_CUSTOM},       // $A13000/2/3E read half the value written (no bank handlers)
    {0xD6FC, 0x1EB1, 0x00, 0x00, HW_T_CUSTOM},       // $A13000/2/3E read half the value written (no bank handlers)
    {0xD6FC, 0x6319, 0x00, 0x00, HW_T_14},           // read $A13000/2/3E = $14 $01 $1F (no bank handlers)
    {0x7F7F, 0x2AAD, 0x00, 0x00, HW_T_28},           // read $A13000/2/3E = $28 $01 $1F (no bank handlers)
    {0x0000, 0xF9D1, 0x00, 0x00, HW_SEGANET},        // $A130F1 bit 0: ROM area read-only or RAM (no bank handlers)
    {0xFFFF, 0x3632, 0x20, 0x20, HW_TOPSHOOTER},     // pad 1 at $200043-51, battery RAM $202000+ (bank $20)
};
// clang-format on

// ---------------------------------------------------------------------------

static inline md_cartridge &cart(void) { return ext.md_cart; }

static inline int has(const char *field, const char *text) { return strstr(field, text) != nullptr; }

// Bytes of the ROM area that fit in the storage of this console: on the
// Mega CD the record sits in the CD hardware's cartridge slot.
static inline u32 rom_area_limit(void) {
  return system_hw == HW_MEGA_CD ? CD_CART_SLOT_AREA - (u32)offsetof(md_cartridge, rom_area) : ROM_AREA_SIZE;
}

static inline void set_base(u32 bank, u8 *base) { m68k.bank_map[bank & 0xFF].mem_base = base; }

// Plain ROM bank: direct reads, ignored writes.
void cart_bank_rom(u32 bank, u8 *base) {
  set_base(bank, base);
  bank_set_handlers(bank, nullptr, nullptr, m68k_unused_8_w, m68k_unused_16_w, nullptr, zbank_unused_w);
}

void cart_bank_save_ram(u32 bank, int writable) {
  set_base(bank, sram.buffer);
  if (writable)
    bank_set_handlers(bank, sram_read_byte, sram_read_word, sram_write_byte, sram_write_word, sram_read_byte,
                      sram_write_byte);
  else
    bank_set_handlers(bank, sram_read_byte, sram_read_word, m68k_unused_8_w, m68k_unused_16_w, sram_read_byte,
                      zbank_unused_w);
}

static inline u8 *mirrored_bank(u32 bank) { return cart().rom_area + ((bank << 16) & cart().rom_mask); }

void cart_map_page(u32 first_bank, u32 page) {
  // pages wrap inside the storage of the cartridge's ROM area (smaller in
  // the Mega CD's cartridge slot)
  u32 pages = rom_area_limit() / 0x80000;
  if (page >= pages) page %= pages;
  u8 *start = cart().rom_area + page * 0x80000;
  for (u32 i = 0; i < 8; i++) set_base(first_bank + i, start + i * 0x10000);
}

static int mount_sk_lock_on(void) {
  u8 *rom = cart().rom_area;
  if (load_archive(SK_ROM, rom + ROM_AREA_SK, 0x200000, nullptr) != 0x200000) return 0;
  if (memcmp(rom + ROM_AREA_SK + 0x120, "SONIC & KNUCKLES", 16)) return 0;
  if (load_archive(SK_UPMEM, rom + ROM_AREA_UPMEM, 0x40000, nullptr) != 0x40000) return 0;
  for (u32 i = 0; i < 0x20; i++) set_base(i, rom + ROM_AREA_SK + i * 0x10000);
  swap_byte_pairs(rom + ROM_AREA_SK, 0x200000);
  swap_byte_pairs(rom + ROM_AREA_UPMEM, 0x40000);
  return 1;
}

static inline u16 rom_word(u32 a) { return *(const u16 *)(cart().rom_area + a); }

// ---------------------------------------------------------------------------
// Boards told apart by their header rather than by the checksum database:
// the first row that matches sets its mappers up.

static void board_ssf(md_cartridge &c) {
  c.hardware.reset_banks = 1;
  c.hardware.time_write = mapper_512k_w;
}

static void board_ssf2(md_cartridge &c) {
  c.hardware.reset_banks = 1;
  c.hardware.time_write = mapper_ssf2_w;
}

static void board_t5740(md_cartridge &c) {
  c.hardware.reset_banks = 1;
  m68k.bank_map[0x01].read_byte = mapper_t5740_r;
  zbank_memory_map[0x01].read_byte = mapper_t5740_r;
  c.hardware.time_write = mapper_t5740_w;
  c.hardware.time_read = eeprom_spi_read;
  eeprom_spi_init();
}

static void board_sf001(md_cartridge &c) {
  c.hardware.time_write = m68k_unused_8_w;
  bank_set_handlers(0, nullptr, nullptr, mapper_sf001_w, mapper_sf001_w, nullptr, mapper_sf001_w);
  for (u32 i = 0x3C; i < 0x40; i++) cart_bank_rom(i, c.rom_area + (i << 16));
}

static void board_sf002(md_cartridge &c) {
  c.hardware.time_write = m68k_unused_8_w;
  bank_set_handlers(0, nullptr, nullptr, mapper_sf002_w, mapper_sf002_w, nullptr, mapper_sf002_w);
}

static void board_sf004(md_cartridge &c) {
  u8 *rom = c.rom_area;
  c.hardware.time_write = m68k_unused_8_w;
  c.hardware.time_read = mapper_sf004_r;
  for (u32 i = 0; i < 0x20; i++) set_base(i, rom + (i & 3) * 0x10000);
  bank_set_handlers(0, nullptr, nullptr, mapper_sf004_w, mapper_sf004_w, nullptr, mapper_sf004_w);
  for (u32 i = 0x20; i < 0x30; i++) {
    set_base(i, sram.buffer ? sram.buffer : rom + (i << 16));
    bank_set_handlers(i, m68k_read_bus_8, m68k_read_bus_16, m68k_unused_8_w, m68k_unused_16_w, m68k_read_bus_8,
                      zbank_unused_w);
  }
  for (u32 i = 0x30; i < 0x40; i++) bank_set_unused(i);
}

static void board_flashkit(md_cartridge &c) {
  m68k.bank_map[0].write_byte = mapper_flashkit_w;
  m68k.bank_map[0].write_word = mapper_flashkit_w;
  zbank_memory_map[0].write_byte = mapper_flashkit_w;
}

static void board_smw_64(md_cartridge &c) {
  u8 *rom = c.rom_area;
  for (u32 i = 0x08; i < 0x10; i++) set_base(i, rom + (i & 7) * 0x10000);
  for (u32 i = 0x10; i < 0x40; i++)
    bank_set_handlers(i, m68k_read_bus_8, m68k_read_bus_16, m68k_unused_8_w, m68k_unused_16_w, m68k_read_bus_8,
                      zbank_unused_w);
  for (u32 i = 0x60; i < 0x70; i++) {
    set_base(i, rom + 0xF0000);
    bus_read_fn r = (i & 4) ? mapper_smw_64_r : nullptr;
    bank_set_handlers(i, r, r, mapper_smw_64_w, mapper_smw_64_w, r, mapper_smw_64_w);
  }
}

// Over 4 MB without a mapper: the image runs on linearly up to 0x9FFFFF.
static void board_linear(md_cartridge &c) {
  for (u32 i = 0x40; i < 0xA0; i++) {
    set_base(i, c.rom_area + (i << 16));
    m68k.bank_map[i].read_byte = nullptr;
    m68k.bank_map[i].read_word = nullptr;
    zbank_memory_map[i].read_byte = nullptr;
  }
}

struct md_board {
  bool (*match)(void);
  void (*setup)(md_cartridge &c);
};

static const md_board boards[] = {
    {[] { return has(rominfo.console_name, "SEGA SSF") != 0; }, board_ssf},
    {[] { return has(rominfo.title_domestic, "SUPER STREET FIGHTER2") != 0; }, board_ssf2},
    {[] { return has(rominfo.serial_code, "T-5740") != 0; }, board_t5740},
    {[] { return has(rominfo.rom_kind, "SF") && has(rominfo.serial_code, "001"); }, board_sf001},
    {[] { return has(rominfo.rom_kind, "SF") && has(rominfo.serial_code, "002"); }, board_sf002},
    {[] { return has(rominfo.rom_kind, "SF") && has(rominfo.serial_code, "004"); }, board_sf004},
    {[] { return has(rominfo.rom_kind, "GM") && has(rominfo.serial_code, "00000000-42"); }, board_flashkit},
    {[] { return rom_word(0x08) == 0x6000 && rom_word(0x0A) == 0x01F6 && rominfo.computed_checksum == 0xF894; },
     board_smw_64},
    {[] { return cart().rom_size > 0x400000; }, board_linear},
};

void md_cart_init(void) {
  md_cartridge &c = cart();
  u8 *rom = c.rom_area;
  u32 limit = rom_area_limit();

  u32 size = 0x10000;
  while (size < c.rom_size) size <<= 1;
  if (has(rominfo.title_overseas, "SONIC & KNUCKLES")) {
    size = 0x400000;
    if (c.rom_size < size) memset(rom + c.rom_size, 0xFF, size - c.rom_size);
  } else if (c.rom_size < size) {
    u32 end = size < limit ? size : limit;
    if (c.rom_size < end) memset(rom + c.rom_size, 0xFF, end - c.rom_size);
  }
  c.rom_mask = size - 1;
  c.extra_hw = 0;

  for (u32 i = 0x00; i < 0x40; i++) cart_bank_rom(i, mirrored_bank(i));
  for (u32 i = 0x40; i < 0x80; i++) {
    set_base(i, rom + (i << 16));
    bank_set_unused(i);
  }

  if (has(rominfo.serial_code, "00004054-01") && c.rom_size == 0x80000) {
    for (u32 i = 0; i < 0x40; i++) set_base(i, rom + (((i & 0x10) ? 4 : 0) + (i & 3)) * 0x10000);
  }

  sram_init();
  eeprom_i2c_init();

  if (sram.enabled && sram.kind == SAVE_SRAM && sram.buffer) {
    if (sram.start_addr >= size) {
      // only the cartridge's own banks: a header cannot move RAM over the console's areas
      if (sram.start_addr < 0x800000) cart_bank_save_ram(sram.start_addr >> 16, 1);
    } else if (has(rominfo.serial_code, "T-172026") || has(rominfo.serial_code, "T-172116")) {
      for (u32 i = 0x20; i < 0x30; i++) cart_bank_save_ram(i, 1);
    }
  }

  svp = nullptr;
  if (has(rominfo.title_overseas, "Virtua Racing")) svp_init();

  ggenie_shutdown();
  areplay_shutdown();

  switch (config.lock_on_device) {
    case LOCK_ON_GAME_GENIE: ggenie_init(); break;
    case LOCK_ON_ACTION_REPLAY: areplay_init(); break;
    case LOCK_ON_SK:
      // the upper-memory image has no room in the Mega CD's cartridge slot
      if (c.rom_size <= 0x600000 && system_hw != HW_MEGA_CD && mount_sk_lock_on()) c.extra_hw |= EXTRA_SK_LOCK_ON;
      break;
    default: break;
  }

  memset(&c.hardware, 0, sizeof(c.hardware));
  for (const cart_database_entry &row : rom_database) {
    if (row.header_checksum != rominfo.header_checksum || row.computed_checksum != rominfo.computed_checksum) continue;
    c.hardware = row.hardware;
    for (u32 i = row.first_bank; i <= row.last_bank; i++) {
      m68k_map_slot &s = m68k.bank_map[i];
      if (row.hardware.regs_read) {
        s.read_byte = s.read_word = row.hardware.regs_read;
        zbank_memory_map[i].read_byte = row.hardware.regs_read;
      }
      if (row.hardware.regs_write) {
        s.write_byte = s.write_word = row.hardware.regs_write;
        zbank_memory_map[i].write_byte = row.hardware.regs_write;
      }
    }
    break;
  }

  // Realtec boards boot from a copy of their last 8 KB block in every bank.
  if (c.hardware.realtec_mapper && ROM_AREA_UPMEM + 0x10000 <= limit) {
    for (u32 i = 0; i < 8; i++) memcpy(rom + ROM_AREA_UPMEM + i * 0x2000, rom + 0x7E000, 0x2000);
    for (u32 i = 0; i < 0x40; i++) set_base(i, rom + ROM_AREA_UPMEM);
  }

  cart_hardware &hw = c.hardware;
  for (const md_board &b : boards) {
    if (b.match()) {
      b.setup(c);
      break;
    }
  }
  if (!hw.time_write) hw.time_write = default_time_w;
}

void md_cart_reset(int hard_reset) {
  md_cartridge &c = cart();
  if (c.hardware.reset_banks) {
    for (u32 i = 0; i < 0x40; i++) {
      if (cart_base_in_save_ram(m68k.bank_map[i].mem_base))
        cart_bank_rom(i, mirrored_bank(i));
      else
        set_base(i, mirrored_bank(i));
    }
    if (c.hardware.time_write == mapper_512k_w) c.hardware.reg_value[0] = 0; // writes off
  }
  if (svp) svp_reset();
  switch (config.lock_on_device) {
    case LOCK_ON_ACTION_REPLAY: areplay_reset(hard_reset); break;
    case LOCK_ON_GAME_GENIE: ggenie_reset(hard_reset); break;
    case LOCK_ON_SK:
      if (c.extra_hw & EXTRA_SK_LOCK_ON)
        for (u32 i = 0x30; i < 0x40; i++) set_base(i, mirrored_bank(i));
      break;
    default: break;
  }
}

// Bank codes and registers, then with the SVP chip its instruction RAM,
// DRAM and processor record.
#define MD_CART_SVP_BLOCK_BYTES (68 + SVP_IRAM_BYTES + 0x20000 + (int)sizeof(ssp1601_state))
static_assert(MD_CART_SVP_BLOCK_BYTES == MD_CART_BLOCK_MAX, "cartridge block with the SVP chip");

int md_cart_context_save(u8 *state) {
  // read once: the stores into the image could alias them
  // (addresses as numbers: one unsigned compare tells a pointer inside an
  // area from one below or past it)
  const uintptr_t area = (uintptr_t)cart().rom_area, save_ram = (uintptr_t)sram.buffer;
  const u32 save_size = save_ram ? sram.size : 0;
  for (u32 i = 0; i < 64; i++) {
    const uintptr_t base = (uintptr_t)m68k.bank_map[i].mem_base;
    u8 code;
    if (base - save_ram < save_size)
      code = save_size == SSF_SAVE_RAM_SIZE ? (u8)(BANK_CODE_SAVE_RAM_BANK + ((base - save_ram) >> 16))
                                            : (u8)BANK_CODE_SAVE_RAM;
    else if (base - area >= ROM_AREA_SIZE)
      code = BANK_CODE_OTHER;
    else
      code = (u8)((base - area) >> 16);
    state[i] = code;
  }
  memcpy(state + 64, cart().hardware.reg_value, 4);
  if (!svp) return 68;
  u8 *p = state + 68;
  memcpy(p, svp->program, SVP_IRAM_BYTES);
  memcpy(p + SVP_IRAM_BYTES, svp->data_ram, sizeof svp->data_ram);
  memcpy(p + SVP_IRAM_BYTES + sizeof svp->data_ram, &svp->dsp, sizeof svp->dsp);
  return MD_CART_SVP_BLOCK_BYTES;
}

bool md_cart_context_ok(const u8 *state) {
  // banks of the 512 KB save memory only where there is one
  for (u32 i = 0; i < 64; i++)
    if (state[i] >= BANK_CODE_SAVE_RAM_BANK && state[i] < BANK_CODE_SAVE_RAM_BANK + 8 && sram.size != SSF_SAVE_RAM_SIZE)
      return false;
  if (!svp) return true;
  // the return-stack index must stay within the stack
  ssp1601_state check;
  memcpy(&check, state + 68 + SVP_IRAM_BYTES + sizeof svp->data_ram, sizeof check);
  return ssp_reg_value(&check, SSP_STACK) <= SSP_STACK_DEPTH;
}

int md_cart_context_load(u8 *state) {
  u8 *area = cart().rom_area;
  const u8 *dsp_image = state + 68 + SVP_IRAM_BYTES + sizeof svp->data_ram;
  if (!md_cart_context_ok(state)) return 0;
  // the registers first: the save memory's banks take their write switch
  memcpy(cart().hardware.reg_value, state + 64, 4);
  for (u32 i = 0; i < 64; i++) {
    u8 code = state[i];
    if (code == BANK_CODE_SAVE_RAM) {
      if (sram.buffer) cart_bank_save_ram(i, 1);
    } else if (code >= BANK_CODE_SAVE_RAM_BANK && code < BANK_CODE_SAVE_RAM_BANK + 8) {
      cart_bank_ssf_ram(i, code - BANK_CODE_SAVE_RAM_BANK);
    } else if (code < 0xA0) {
      if (cart_base_in_save_ram(m68k.bank_map[i].mem_base))
        bank_set_handlers(i, nullptr, nullptr, m68k_unused_8_w, m68k_unused_16_w, nullptr, zbank_unused_w);
      set_base(i, area + code * 0x10000);
    }
  }
  if (!svp) return 68;
  memcpy(svp->program, state + 68, SVP_IRAM_BYTES);
  memcpy(svp->data_ram, state + 68 + SVP_IRAM_BYTES, sizeof svp->data_ram);
  memcpy(&svp->dsp, dsp_image, sizeof svp->dsp);
  return MD_CART_SVP_BLOCK_BYTES;
}

// ---------------------------------------------------------------------------
// Register files.

static int find_reg(u32 address) {
  const cart_hardware &hw = cart().hardware;
  for (int i = 0; i < 4; i++)
    if ((address & hw.reg_mask[i]) == hw.reg_addr[i]) return i;
  return -1;
}

u32 default_regs_r(u32 address) {
  int i = find_reg(address);
  return i < 0 ? m68k_read_bus_8(address) : cart().hardware.reg_value[i];
}

u32 default_regs_r_16(u32 address) {
  int i = find_reg(address);
  return i < 0 ? m68k_read_bus_16(address) : (u32)cart().hardware.reg_value[i] << 8;
}

u32 custom_regs_r(u32 address) {
  int i = find_reg(address);
  return i < 0 ? m68k_read_bus_8(address) : cart().hardware.reg_value[i] >> 1;
}

void default_regs_w(u32 address, u32 data) {
  int i = find_reg(address);
  if (i >= 0) cart().hardware.reg_value[i] = data & 0xFF;
}

// ---------------------------------------------------------------------------
// $A130xx page of a plain cartridge.

void default_time_w(u32 address, u32 data) {
  md_cartridge &c = cart();
  if (address < 0xA13040) {
    u32 offset = address & 0x3F;
    for (u32 i = 0; i < 0x40; i++) set_base(i, c.rom_area + (((offset + i) & 0x3F) << 16));
    return;
  }
  if (address > 0xA130F1) {
    cart_map_page(8 * ((address >> 1) & 7), data);
    return;
  }
  if (data & 1) {
    if (sram.enabled && sram.buffer) cart_bank_save_ram(0x20, !(data & 2));
    if ((c.extra_hw & EXTRA_SK_LOCK_ON) && config.lock_on_device == LOCK_ON_SK)
      for (u32 i = 0x30; i < 0x40; i++) set_base(i, c.rom_area + ROM_AREA_UPMEM + (i & 3) * 0x10000);
  } else {
    for (u32 i = 0x20; i < 0x40; i++) cart_bank_rom(i, mirrored_bank(i));
  }
}

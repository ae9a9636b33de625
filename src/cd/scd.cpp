// Mega CD gate array: memory maps of both 68000s, Word-RAM modes, the
// sub-CPU's register area, line timing, interrupts and the save block.
#include "cd/scd.h"
#include "cart/md_cart.h"
#include "cart/sram.h"
#include "cd/cd_cart.h"
#include "cd/ga_regs.h"
#include "core/mem68k.h"
#include "core/membnk.h"
#include "core/system.h"
#include "m68k/m68k.h"
#include <cstddef>
#include <cstring>

// Ties the two 68000s of the Mega CD together. scd_init() fills both bank maps; later mode changes
// rewrite just the first copy of a memory window, which the mirror handlers look up at access
// time. The sub-CPU's register accesses go through the scd_read and scd_write handlers, which
// start drive, CDC, graphics and PCM work and wake a CPU that waits on a register. scd_update()
// runs both CPUs for one line, then steps the drive, timer and graphics, and scd_end_frame()
// rebases the clocks. Save and load walk one block in the same order.
static_assert(offsetof(md_cartridge, rom_area) <= 0x80, "cartridge record header outgrows the slot");

#define CD ext.cd_hw

alignas(4) u8 scd_unmapped_page[0x10000];

u8 scd_cart_area_bank(void) { return CD.cart_slot.cd_area_bank; }

static inline u32 area_bank(void) { return CD.cart_slot.cd_area_bank; }

// Main-clock time for a sub-CPU time.
static inline u32 main_time(u32 u) { return (u * MCLK_PER_LINE) / CD.sub_cycles_per_line; }

// Bit n of pending_irqs stands for interrupt level n, while s68k_update_irq() is given level n at
// bit n - 1: pending 0x10 (level 4) is passed as 0x08.
static inline void update_irq(void) { s68k_update_irq((CD.pending_irqs & ga_b(GA_IRQ_MASK)) >> 1); }

// ---------------------------------------------------------------------------
// Bus handlers of both maps.

static inline void set_sub(u32 k, u8 *base, bus_read_fn rb, bus_read_fn rw, bus_write_fn wb, bus_write_fn ww) {
  m68k_map_slot &s = s68k.bank_map[k & 0xFF];
  s.mem_base = base;
  s.read_byte = rb;
  s.read_word = rw;
  s.write_byte = wb;
  s.write_word = ww;
}

static u32 s68k_read_bus_8(u32 address) {
  // Open pages return what lies at the program counter, as if the bus still held the fetched word.
  // The ^ 1 is needed because the two bytes of each stored word are swapped: address 0 lies at
  // offset 1.
  u32 pc = s68k.pc | (address & 1);
  return s68k.bank_map[(pc >> 16) & 0xFF].mem_base[(pc & 0xFFFF) ^ 1];
}

static u32 s68k_read_bus_16(u32 address) {
  (void)address;
  u32 pc = s68k.pc;
  return get16(s68k.bank_map[(pc >> 16) & 0xFF].mem_base + (pc & 0xFFFE));
}

static void s68k_unused_8_w(u32, u32) {}
static void s68k_unused_16_w(u32, u32) {}

// The register counts steps of 512 bytes: 0x10 protects the first 0x2000 bytes. Its largest value
// gives 0x1FE00, which is why scd_init() puts the checking write handlers on the first 128 KB and
// leaves the rest of PRG-RAM direct.
static inline u32 write_protect_limit(void) { return (u32)ga_b(GA_WRITE_PROTECT) << 9; }

static void prg_ram_write_byte(u32 address, u32 data) {
  u32 o = address & 0x7FFFF;
  if (o < write_protect_limit()) return;
  CD.prg_ram[o ^ 1] = (u8)data;
}

static void prg_ram_write_word(u32 address, u32 data) {
  u32 o = address & 0x7FFFE;
  if (o < write_protect_limit()) return;
  put16(CD.prg_ram + o, (u16)data);
}

// Main-map mirrors fold onto the first copy's slot: handler, or its base.
static inline m68k_map_slot &prg_fold(u32 a) { return m68k.bank_map[(area_bank() + ((a >> 16) & 3)) & 0xFF]; }
// Mask 0x23 keeps the Word-RAM bit and the page within the first 256 KB: with the area at bank 0,
// bank 0x3A folds onto 0x22. The slot is looked up on each access, so map_2m() and map_1m() need
// not touch the mirrors.
static inline m68k_map_slot &wram_fold(u32 a) { return m68k.bank_map[(area_bank() + ((a >> 16) & 0x23)) & 0xFF]; }

static inline void both_bytes(u8 *base, u32 a, u32 d) {
  base[(a & 0xFFFE)] = (u8)d;
  base[(a & 0xFFFE) + 1] = (u8)d;
}

// Folding handlers: the slot that F picks for the address, through its
// handler or directly through its base. Byte writes without a handler land
// in both bytes of the word where BOTH is set (Word-RAM mirrors).
template <m68k_map_slot &(*F)(u32)> static u32 fold_rb(u32 a) {
  m68k_map_slot &s = F(a);
  return s.read_byte ? s.read_byte(a) : s.mem_base[(a & 0xFFFF) ^ 1];
}
template <m68k_map_slot &(*F)(u32)> static u32 fold_rw(u32 a) {
  m68k_map_slot &s = F(a);
  return s.read_word ? s.read_word(a) : get16(s.mem_base + (a & 0xFFFE));
}
template <m68k_map_slot &(*F)(u32), bool BOTH> static void fold_wb(u32 a, u32 d) {
  m68k_map_slot &s = F(a);
  if (s.write_byte)
    s.write_byte(a, d);
  else if (BOTH)
    both_bytes(s.mem_base, a, d);
  else
    s.mem_base[(a & 0xFFFF) ^ 1] = (u8)d;
}
template <m68k_map_slot &(*F)(u32)> static void fold_ww(u32 a, u32 d) {
  m68k_map_slot &s = F(a);
  if (s.write_word)
    s.write_word(a, d);
  else
    put16(s.mem_base + (a & 0xFFFE), (u16)d);
}
// Z80 window: the entry of the bank that M folds onto.
template <u32 M> static u32 zfold_r(u32 a) {
  u32 bank = (area_bank() + ((a >> 16) & M)) & 0xFF;
  if (zbank_memory_map[bank].read_byte) return zbank_memory_map[bank].read_byte(a);
  return m68k.bank_map[bank].mem_base[(a & 0xFFFF) ^ 1];
}
template <u32 M, bool BOTH> static void zfold_w(u32 a, u32 d) {
  u32 bank = (area_bank() + ((a >> 16) & M)) & 0xFF;
  if (zbank_memory_map[bank].write_byte)
    zbank_memory_map[bank].write_byte(a, d);
  else if (BOTH)
    both_bytes(m68k.bank_map[bank].mem_base, a, d);
  else
    m68k.bank_map[bank].mem_base[(a & 0xFFFF) ^ 1] = (u8)d;
}

static inline m68k_map_slot &sub_fold(u32 a) { return s68k.bank_map[(a >> 16) & 0xF]; }

static constexpr bus_read_fn prg_ram_m68k_read_byte = fold_rb<prg_fold>;
static constexpr bus_read_fn prg_ram_m68k_read_word = fold_rw<prg_fold>;
static constexpr bus_write_fn prg_ram_m68k_write_byte = fold_wb<prg_fold, false>;
static constexpr bus_write_fn prg_ram_m68k_write_word = fold_ww<prg_fold>;
static constexpr bus_read_fn prg_ram_z80_read_byte = zfold_r<3>;
static constexpr bus_write_fn prg_ram_z80_write_byte = zfold_w<3, false>;
static constexpr bus_read_fn word_ram_m68k_read_byte = fold_rb<wram_fold>;
static constexpr bus_read_fn word_ram_m68k_read_word = fold_rw<wram_fold>;
static constexpr bus_write_fn word_ram_m68k_write_byte = fold_wb<wram_fold, true>;
static constexpr bus_write_fn word_ram_m68k_write_word = fold_ww<wram_fold>;
static constexpr bus_read_fn word_ram_z80_read_byte = zfold_r<0x23>;
static constexpr bus_write_fn word_ram_z80_write_byte = zfold_w<0x23, true>;
static constexpr bus_read_fn word_ram_s68k_read_byte = fold_rb<sub_fold>;
static constexpr bus_read_fn word_ram_s68k_read_word = fold_rw<sub_fold>;
static constexpr bus_write_fn word_ram_s68k_write_byte = fold_wb<sub_fold, true>;
static constexpr bus_write_fn word_ram_s68k_write_word = fold_ww<sub_fold>;

// Backup RAM sits on odd addresses: 0xFE0003 is byte 1 of 8 KB. Even bytes read 0xFF and ignore
// writes, and a word carries the byte in its low half.
static u32 bram_read_byte(u32 a) { return (a & 1) ? CD.backup_ram[(a >> 1) & 0x1FFF] : 0xFF; }
static u32 bram_read_word(u32 a) { return 0xFF00 | CD.backup_ram[(a >> 1) & 0x1FFF]; }
static void bram_write_byte(u32 a, u32 d) {
  if (a & 1) CD.backup_ram[(a >> 1) & 0x1FFF] = (u8)d;
}
static void bram_write_word(u32 a, u32 d) { CD.backup_ram[(a >> 1) & 0x1FFF] = (u8)d; }

static u32 scd_read_byte(u32 address);
static u32 scd_read_word(u32 address);
static void scd_write_byte(u32 address, u32 data);
static void scd_write_word(u32 address, u32 data);

// ---------------------------------------------------------------------------
// Mapping procedures.

static void copy_to_2m(void) {
  // The banks are interleaved by words: word n of bank 0 becomes word 2n of the 256 KB block, and
  // word n of bank 1 becomes word 2n + 1. copy_to_1m() is the exact inverse, so a switch there and
  // back loses nothing.
  u8 *d = CD.word_ram_2m;
  for (u32 n = 0; n < 0x10000; n++) {
    memcpy(d + n * 4, CD.word_ram_1m[0] + n * 2, 2);
    memcpy(d + n * 4 + 2, CD.word_ram_1m[1] + n * 2, 2);
  }
}

static void copy_to_1m(void) {
  const u8 *s = CD.word_ram_2m;
  for (u32 n = 0; n < 0x10000; n++) {
    memcpy(CD.word_ram_1m[0] + n * 2, s + n * 4, 2);
    memcpy(CD.word_ram_1m[1] + n * 2, s + n * 4 + 2, 2);
  }
}

static void map_2m(void) {
  u32 b = area_bank();
  // On the main side this puts back just what map_1m() alters: the bases of the first two banks
  // and the handlers of the last two, whose bases still stand from scd_init(). Sub-CPU pages 0xC
  // and 0xD are closed in this mode.
  for (u32 i = b + 32; i < b + 34; i++) m68k.bank_map[i & 0xFF].mem_base = CD.word_ram_2m + (i & 3) * 0x10000;
  for (u32 i = b + 34; i < b + 36; i++) bank_set_handlers(i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  for (u32 k = 8; k < 0xC; k++) set_sub(k, CD.word_ram_2m + (k & 3) * 0x10000, nullptr, nullptr, nullptr, nullptr);
  for (u32 k = 0xC; k < 0xE; k++)
    set_sub(k, CD.word_ram_2m + (k & 3) * 0x10000, s68k_read_bus_8, s68k_read_bus_16, s68k_unused_8_w,
            s68k_unused_16_w);
}

static void map_1m(u32 ret) {
  // The main CPU gets the bank numbered by bit 0 and the sub-CPU the other one. Each sees its bank
  // at two places: as plain RAM, and through the image handlers that rearrange it.
  u32 m = ret & 1, s = m ^ 1;
  u32 b = area_bank();
  for (u32 i = b + 32; i < b + 34; i++) m68k.bank_map[i & 0xFF].mem_base = CD.word_ram_1m[m] + (i & 1) * 0x10000;
  const word_ram_view &cell = cell_image[m], &dot = dot_image[s];
  for (u32 i = b + 34; i < b + 36; i++)
    bank_set_handlers(i, cell.read8, cell.read16, cell.write8, cell.write16, cell.read8, cell.write8);
  for (u32 k = 8; k < 0xC; k++) set_sub(k, s68k.bank_map[k].mem_base, dot.read8, dot.read16, dot.write8, dot.write16);
  for (u32 k = 0xC; k < 0xE; k++) set_sub(k, CD.word_ram_1m[s] + (k & 1) * 0x10000, nullptr, nullptr, nullptr, nullptr);
}

static void map_prg_window(u32 w) {
  u32 b = area_bank();
  u8 *base = CD.prg_ram + (w & 3) * 0x20000;
  m68k.bank_map[(b + 2) & 0xFF].mem_base = base;
  m68k.bank_map[(b + 3) & 0xFF].mem_base = base + 0x10000;
}

static void lock_prg_window(int locked) {
  u32 b = area_bank();
  for (u32 i = b + 2; i < b + 4; i++) {
    if (locked)
      bank_set_handlers(i, m68k_read_bus_8, m68k_read_bus_16, m68k_unused_8_w, m68k_unused_16_w, zbank_unused_r,
                        zbank_unused_w);
    else
      bank_set_handlers(i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

// ---------------------------------------------------------------------------
// Set-up.

void scd_init(void) {
  u32 b = CD.cart_slot.cd_area_bank;
  cd_cart_init();

  for (u32 i = b; i < b + 32; i++) {
    // Bit 1 of the bank number splits each group of four into two BIOS and two PRG-RAM banks. BIOS
    // copies use their base directly because it is not remapped here, while PRG-RAM copies from b
    // + 4 on need the folding handlers because the window moves.
    if (!(i & 2)) {
      m68k.bank_map[i].mem_base = CD.cd_bios + (i & 1) * 0x10000;
      bank_set_handlers(i, nullptr, nullptr, m68k_unused_8_w, m68k_unused_16_w, nullptr, zbank_unused_w);
    } else {
      m68k.bank_map[i].mem_base = CD.prg_ram + (i & 1) * 0x10000;
      if (i < b + 4)
        bank_set_handlers(i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
      else
        bank_set_handlers(i, prg_ram_m68k_read_byte, prg_ram_m68k_read_word, prg_ram_m68k_write_byte,
                          prg_ram_m68k_write_word, prg_ram_z80_read_byte, prg_ram_z80_write_byte);
    }
  }
  for (u32 i = b + 32; i < b + 64; i++) {
    m68k.bank_map[i].mem_base = CD.word_ram_2m + (i & 3) * 0x10000;
    if (i < b + 36)
      bank_set_handlers(i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    else
      bank_set_handlers(i, word_ram_m68k_read_byte, word_ram_m68k_read_word, word_ram_m68k_write_byte,
                        word_ram_m68k_write_word, word_ram_z80_read_byte, word_ram_z80_write_byte);
  }

  for (u32 k = 0; k < 256; k++) {
    u32 p = k & 0xF;
    bool mirror = k >= 16;
    if (p < 2) {
      set_sub(k, CD.prg_ram + (k & 7) * 0x10000, nullptr, nullptr, prg_ram_write_byte, prg_ram_write_word);
    } else if (p < 8) {
      set_sub(k, CD.prg_ram + (k & 7) * 0x10000, nullptr, nullptr, nullptr, nullptr);
    } else if (p < 0xE && mirror) {
      set_sub(k, CD.word_ram_2m + (k & 3) * 0x10000, word_ram_s68k_read_byte, word_ram_s68k_read_word,
              word_ram_s68k_write_byte, word_ram_s68k_write_word);
    } else if (p < 0xC) {
      set_sub(k, CD.word_ram_2m + (k & 3) * 0x10000, nullptr, nullptr, nullptr, nullptr);
    } else if (p < 0xE) {
      set_sub(k, CD.word_ram_2m + (k & 3) * 0x10000, s68k_read_bus_8, s68k_read_bus_16, s68k_unused_8_w,
              s68k_unused_16_w);
    } else if (p == 0xE) {
      set_sub(k, scd_unmapped_page, bram_read_byte, bram_read_word, bram_write_byte, bram_write_word);
    } else {
      set_sub(k, scd_unmapped_page, scd_read_byte, scd_read_word, scd_write_byte, scd_write_word);
    }
  }

  cdc_init();
  gfx_init();

  // Length of a line in sub-CPU clocks, cut to a whole number: a system clock of 53,693,175 Hz
  // gives 3184. main_time() divides by it, so it must not be zero.
  CD.sub_cycles_per_line = (u32)(1.71e11f / (float)system_clock);

  if (!reset_do_not_clear_buffers) {
    memset(CD.prg_ram, 0, sizeof(CD.prg_ram));
    memset(CD.word_ram_1m, 0, sizeof(CD.word_ram_1m));
    memset(CD.word_ram_2m, 0, sizeof(CD.word_ram_2m));
    memset(CD.backup_ram, 0, sizeof(CD.backup_ram));
  }
}

// ---------------------------------------------------------------------------
// Reset.

static void clear_poll(m68k_poll_state &p) {
  p.pc = 0;
  p.deadline = 0;
  p.reg_mask = 0;
}

void scd_reset(int hard) {
  if (hard) {
    memset(CD.ga_regs, 0, sizeof(CD.ga_regs));
    CD.dmna_request = 0;
    u8 *bios = m68k.bank_map[area_bank()].mem_base;
    put16(bios + 0x70, 0x00FF);
    put16(bios + 0x72, 0xFFFF);
    ga_w(GA_RESET) = 0x0002;
    ga_w(GA_MEMORY) = 0x0001;
    copy_to_2m();
    map_2m();
    map_prg_window(0);
    lock_prg_window(0);
    s68k.cycle_count = 0;
    s68k_pulse_reset();
    s68k_pulse_halt();
    CD.line_base = 0;
    CD.stopwatch_base = 0;
  } else {
    memset((u8 *)CD.ga_regs + 4, 0, sizeof(CD.ga_regs) - 4);
  }
  clear_poll(m68k.idle_poll);
  clear_poll(s68k.idle_poll);
  ga_w(GA_HOST_DATA) = 0xFFFF;
  ga_w(GA_DMA_ADDR) = 0xFFFF;
  ga_w(GA_CDD_CTRL_WORD) = 0x0100;
  ga_w(GA_CDD_FLAGS) = 0x000F;
  for (u32 n = GA_CDD_CMD; n <= GA_CDD_CMD_LAST; n += 2) ga_w(n) = 0xFFFF;
  ga_b(GA_CDC_DATA) = 0x01;
  CD.timer_left = 0;
  CD.pending_irqs = 0;
  cdd_reset();
  cdc_reset();
  gfx_reset();
  pcm_reset();
}

// ---------------------------------------------------------------------------
// Idle-poll detection and release.

void scd_poll_detect(m68k_cpu_state &cpu, u32 window, u32 reg_mask) {
  m68k_poll_state &p = cpu.idle_poll;
  u32 now = cpu.cycle_count;
  // In an unbroken run, three reads of one register from the same pc, each within the window,
  // count as idling. The first notes mask, deadline and pc; the second sets bit 0 of reg_mask as
  // its mark; the third halts the CPU and moves its clock to the run target. Register masks must
  // therefore leave bit 0 free.
  if (!(p.reg_mask & reg_mask)) {
    p.reg_mask = reg_mask;
    p.deadline = now + window;
    p.pc = cpu.pc;
  } else if (now > p.deadline) {
    p.deadline = now + window;
    p.pc = cpu.pc;
  } else if (cpu.pc != p.pc) {
    // another instruction in between
  } else if (!(p.reg_mask & 1)) {
    p.reg_mask |= 1;
    p.deadline = now + window;
  } else {
    cpu.halt_bits = reg_mask;
    cpu.cycle_count = cpu.run_target;
  }
}

void scd_poll_sync(m68k_cpu_state &other, void (*run_other)(u32), u32 other_time, u32 reg_mask) {
  // The other CPU first runs up to the time of this access, so what it reads until then is the old
  // value. That run may itself end in a halt, so the test comes after it. A CPU waiting on this
  // register resumes at other_time, not at the run target to which its clock had jumped.
  if (!other.halt_bits) run_other(other_time);
  if (other.halt_bits & reg_mask) {
    other.cycle_count = other_time;
    other.halt_bits = 0;
  }
  m68k.idle_poll.reg_mask &= ~reg_mask;
  s68k.idle_poll.reg_mask &= ~reg_mask;
}

void s68k_poll_detect(u32 reg_mask) { scd_poll_detect(s68k, S68K_POLL_WINDOW_CLOCKS, reg_mask); }
void s68k_poll_sync(u32 reg_mask) { scd_poll_sync(m68k, m68k_run_cd, main_time(s68k.cycle_count), reg_mask); }

int scd_68k_irq_ack(int level) {
  CD.pending_irqs &= (u8) ~(1u << (level & 7));
  if (level == 2) ga_b(GA_LEVEL2) &= 0xFE;
  update_irq();
  return -1;
}

// ---------------------------------------------------------------------------
// Sub-CPU register area ($FF0000-$FFFFFF of every megabyte).

// Font expansion of the bit group for data word n (0x50-0x56).
static u16 font_word(u32 n) {
  u32 c = ga_b(GA_FONT_COLOR);
  // Data word 0x50 expands the top four font bits and 0x56 the lowest four. A set bit takes the
  // high nibble of the colour register, a clear one the low nibble: with colour 0x21, bits 1001
  // give 0x2112.
  u32 g = (ga_w(GA_FONT_BITS) >> (12 - (n & 6) * 2)) & 0xF;
  u32 v = 0;
  for (u32 k = 0; k < 4; k++) v |= ((g >> k) & 1 ? (c >> 4) : (c & 0xF)) << (4 * k);
  return (u16)v;
}

static void memory_mode_w(u32 v) {
  s68k_poll_sync(HALT_POLL_MEMORY_MODE);
  u8 cur = ga_b(GA_MEMORY_MODE);
  if (!((v ^ cur) & 0x05)) {
    ga_b(GA_MEMORY_MODE) = (u8)((v & 0x1C) | (cur & 0xE3));
    return;
  }
  if (!(v & 0x04)) {
    if (cur & 0x04) {
      copy_to_2m();
      map_2m();
      // On leaving 1M mode a held dmna_request decides the outcome. With none, or when bit 0 is
      // written as 1, bit 0 ends up set and bit 1 clear; otherwise bit 1 is set and bit 0 stays
      // clear.
      if ((v & 1) || !CD.dmna_request) {
        ga_b(GA_MEMORY_MODE) = (u8)(((v | 1) & 0x1D) | (cur & 0xE0));
        CD.dmna_request = 0;
      } else {
        ga_b(GA_MEMORY_MODE) = (u8)(((v | 2) & 0x1F) | (cur & 0xE0));
      }
    } else if (v & 1) {
      ga_b(GA_MEMORY_MODE) = (u8)((v & 0x1D) | (cur & 0xE0));
      CD.dmna_request = 0;
    } else {
      ga_b(GA_MEMORY_MODE) = (u8)((v & 0x1C) | (cur & 0xE3));
    }
  } else {
    // Data moves just on entry from 2M mode. Within 1M mode a change of bit 0 swaps the banks
    // between the CPUs by remapping alone.
    if (!(cur & 0x04)) copy_to_1m();
    map_1m(v & 1);
    if (v & 1) CD.dmna_request = 0;
    ga_b(GA_MEMORY_MODE) = (u8)((v & 0x1D) | (cur & 0xE0));
  }
}

static void timer_w(u32 v) {
  v &= 0xFF;
  ga_b(GA_TIMER) = (u8)v;
  // scd_update() subtracts a whole line at the line's end, so the part already gone is added here.
  // Value 2 written 1000 clocks into a line of 3184 gives 3072 + 1000 = 4072, and 888 remain at
  // the line's end. Zero stops the timer.
  CD.timer_left = v ? (s32)(v * SCD_TICK_CLOCKS + (s68k.cycle_count - CD.line_base)) : 0;
}

static void irq_mask_w(u32 v) {
  v &= 0xFF;
  ga_b(GA_IRQ_MASK) = (u8)v;
  ga_b(GA_LEVEL2) = (u8)((ga_b(GA_LEVEL2) & 0x7F) | ((v & 0x04) << 5));
  // Masking level 1 also discards its pending request. Other levels keep theirs while masked, and
  // the update below offers them once they are enabled.
  CD.pending_irqs &= (u8)(v | ~0x02u);
  s68k_update_irq((CD.pending_irqs & v) >> 1);
}

static void stopwatch_reset(void) {
  u32 now = s68k.cycle_count;
  ga_w(GA_STOPWATCH) = 0;
  // The base moves by whole ticks, so a reset clears the count but keeps the phase: with base 0
  // and now = 4000 it becomes 3072, and 928 clocks of the current tick remain counted.
  CD.stopwatch_base += ((now - CD.stopwatch_base) / SCD_TICK_CLOCKS) * SCD_TICK_CLOCKS;
}

static inline u32 stopwatch_count(u32 now) {
  return (ga_w(GA_STOPWATCH) + (now - CD.stopwatch_base) / SCD_TICK_CLOCKS) & 0xFFF;
}

static u32 scd_read_byte(u32 address) {
  if (!(address & 0x8000)) {
    if (address & 1) return pcm_read((address >> 1) & 0x1FFF);
    return s68k_read_bus_8(address);
  }
  u32 n = address & 0x1FF;
  switch (n) {
    case GA_RESET: return ga_b(GA_LED);
    case GA_SUB_RESET: return 0x01;
    case GA_MEMORY_MODE: s68k_poll_detect(HALT_POLL_MEMORY_MODE); return ga_b(GA_MEMORY_MODE);
    case GA_CDC_MODE: s68k_poll_detect(HALT_POLL_CDC_MODE); return ga_b(GA_CDC_MODE);
    case GA_CDC_DATA: return cdc_reg_r();
    case GA_COMM_FLAG_MAIN: s68k_poll_detect(HALT_POLL_MAIN_FLAG); return ga_b(GA_COMM_FLAG_MAIN);
    case GA_STAMP_BUSY: s68k_poll_detect(HALT_POLL_GFX); return ga_b(GA_STAMP_BUSY);
    default: break;
  }
  if (n >= GA_COMM_CMD && n < GA_COMM_STATUS) {
    s68k_poll_detect(1u << (n & 0x1F));
    return ga_b(n);
  }
  if (n >= GA_FONT_DATA && n < GA_FONT_END) {
    u16 w = font_word(n);
    return (n & 1) ? (w & 0xFF) : (w >> 8);
  }
  if (n >= GA_SUBCODE_MIRROR) return ga_b(n - (GA_SUBCODE_MIRROR - GA_SUBCODE_BUF));
  return ga_b(n);
}

static u32 scd_read_word(u32 address) {
  if (!(address & 0x8000)) return pcm_read((address >> 1) & 0x1FFF);
  u32 n = address & 0x1FE;
  switch (n) {
    case GA_RESET: return ga_w(GA_LED); // the LED byte and 0x01
    case GA_MEMORY: s68k_poll_detect(HALT_POLL_MEMORY_MODE); return ga_w(GA_MEMORY);
    case GA_HOST_DATA: return cdc_host_r() & 0xFFFF;
    case GA_STOPWATCH: return stopwatch_count(s68k.cycle_count);
    default: break;
  }
  if (n >= GA_COMM_CMD && n < GA_COMM_STATUS) {
    // The main CPU catches up first, so that command words it writes before this moment are seen.
    // The poll mask below has two bits, one for each byte of the word, so a sync on either half
    // ends the wait.
    if (!m68k.halt_bits) m68k_run_cd(main_time(s68k.cycle_count));
    s68k_poll_detect(3u << (n & 0x1E));
    return ga_w(n);
  }
  if (n >= GA_FONT_DATA && n < GA_FONT_END) return font_word(n);
  if (n >= GA_SUBCODE_MIRROR) return ga_w(n - (GA_SUBCODE_MIRROR - GA_SUBCODE_BUF));
  return ga_w(n);
}

static void scd_write_byte(u32 address, u32 data) {
  data &= 0xFF;
  if (!(address & 0x8000)) {
    if (address & 1) pcm_write((address >> 1) & 0x1FFF, (u8)data);
    return;
  }
  u32 n = address & 0x1FF;
  switch (n) {
    case GA_RESET: ga_b(GA_LED) = (u8)data; return;
    case GA_SUB_RESET:
      if (!(data & 1)) scd_reset(0);
      return;
    case GA_MEMORY_MODE: memory_mode_w(data); return;
    case GA_CDC_DATA: cdc_reg_w((u8)data); return;
    case GA_COMM_FLAG_MAIN:
    case GA_COMM_FLAG_SUB:
      s68k_poll_sync(HALT_POLL_SUB_FLAG);
      ga_b(GA_COMM_FLAG_SUB) = (u8)data;
      return;
    case GA_TIMER: timer_w(data); return;
    case GA_IRQ_MASK: irq_mask_w(data); return;
    case GA_CDD_CMD_SUM: // the command's last nibble sends it
      ga_b(GA_CDD_CMD_SUM) = (u8)(data & 0x0F);
      cdd_command();
      return;
    case GA_CDD_CTRL:
      if ((data & 0x04) && !(ga_b(GA_CDD_CTRL) & 0x04)) {
        CD.pending_irqs |= 0x10;
        // Restarts the drive step from this write. The value is negative and wraps, and the line's
        // end corrects it: 1000 clocks into a line of 3184, -3000 + 9552 leaves 6552, three times
        // the 2184 clocks that have passed since.
        CD.cdd.step_accumulator = 3 * (CD.line_base - s68k.cycle_count);
        if (ga_b(GA_IRQ_MASK) & 0x10) update_irq();
      }
      ga_b(GA_CDD_CTRL) = (u8)data;
      return;
    default: break;
  }
  if (n >= GA_COMM_CMD && n < GA_COMM_STATUS) return;
  // A status byte uses the poll bit of the command byte at the same offset in its area. The sync
  // must come before the store, so that the main CPU's reads up to now still get the old value.
  if (n >= GA_COMM_STATUS && n < GA_COMM_END) s68k_poll_sync(1u << ((n - (GA_COMM_STATUS - GA_COMM_CMD)) & 0x1F));
  ga_b(n) = (u8)data;
}

static void scd_write_word(u32 address, u32 data) {
  data &= 0xFFFF;
  if (!(address & 0x8000)) {
    pcm_write((address >> 1) & 0x1FFF, (u8)data);
    return;
  }
  u32 n = address & 0x1FE;
  switch (n) {
    case GA_RESET:
      ga_b(GA_LED) = (u8)(data >> 8);
      if (!(data & 1)) scd_reset(0);
      return;
    case GA_MEMORY: memory_mode_w(data & 0xFF); return;
    case GA_CDC_DATA_WORD: cdc_reg_w((u8)data); return;
    case GA_STOPWATCH: stopwatch_reset(); return;
    case GA_COMM_FLAGS:
      s68k_poll_sync(HALT_POLL_SUB_FLAG);
      ga_b(GA_COMM_FLAG_SUB) = (u8)data;
      return;
    case GA_TIMER_WORD: timer_w(data); return;
    case GA_IRQ_MASK_WORD: irq_mask_w(data); return;
    case GA_CDD_CMD_LAST:
      ga_w(GA_CDD_CMD_LAST) = (u16)(data & 0x0F0F);
      cdd_command();
      return;
    case GA_TRACE_VECTOR:
      ga_w(GA_TRACE_VECTOR) = (u16)data;
      gfx_start(data, s68k.cycle_count);
      return;
    default: break;
  }
  if (n >= GA_COMM_CMD && n < GA_COMM_STATUS) return;
  if (n >= GA_COMM_STATUS && n < GA_COMM_END) s68k_poll_sync(3u << ((n - (GA_COMM_STATUS - GA_COMM_CMD)) & 0x1E));
  ga_w(n) = (u16)data;
}

// ---------------------------------------------------------------------------
// Line and frame steps.

void scd_update(unsigned int target) {
  if (CD.cdc.dma_writer) cdc_dma_update();

  u32 sub_target = CD.line_base + CD.sub_cycles_per_line;
  // The two targets are the same moment in different clock units, and the loop goes on until both
  // CPUs have reached theirs. line_base moves afterwards because the register handlers measure
  // from the start of the running line.
  do {
    m68k_run_cd(target);
    s68k_run(sub_target);
  } while (m68k.cycle_count < target || s68k.cycle_count < sub_target);

  CD.line_base = sub_target;

  // 75 Hz drive step
  u32 acc = CD.cdd.step_accumulator + 3 * CD.sub_cycles_per_line;
  if (acc < 2000000) {
    CD.cdd.step_accumulator = acc;
  } else {
    CD.cdd.step_accumulator = acc - 2000000;
    cdd_update();
    // with the host clock on (HOCK) the drive reports on every step
    if (ga_b(GA_CDD_CTRL) & 0x04) {
      cdd_report();
      CD.pending_irqs |= 0x10;
      if (ga_b(GA_IRQ_MASK) & 0x10) update_irq();
    }
  }

  // timer: at most one expiry per line; a period shorter than a line
  // expires on every line without letting the count run away
  if (CD.timer_left) {
    CD.timer_left -= (s32)CD.sub_cycles_per_line;
    if (CD.timer_left <= 0) {
      // The period is added to the overshoot, not stored over it, which keeps the average rate:
      // with -800 left, a value of 2 gives -800 + 3072 = 2272.
      CD.timer_left += ga_b(GA_TIMER) * SCD_TICK_CLOCKS;
      if (CD.timer_left <= 0) CD.timer_left = 1;
      if (ga_b(GA_IRQ_MASK) & 0x08) {
        CD.pending_irqs |= 0x08;
        update_irq();
      }
    }
  }

  if (ga_b(GA_STAMP_BUSY) & 0x80) gfx_update(CD.line_base);
}

void scd_end_frame(unsigned int length) {
  // Deadlines belong to the old time base. With zero, the next polling read counts as late and
  // opens a new window.
  m68k.idle_poll.deadline = 0;
  s68k.idle_poll.deadline = 0;
  s68k.cycle_count -= length;
  CD.gfx.line_time -= length;
  // Whole ticks go into the register and the rest stays in the base, which may wrap below zero. A
  // frame of 834,208 clocks from base 0 adds 543 ticks and leaves the base at -160, so 160 clocks
  // already count towards the next tick.
  u32 ticks = (length - CD.stopwatch_base) / SCD_TICK_CLOCKS;
  ga_w(GA_STOPWATCH) = (u16)((ga_w(GA_STOPWATCH) + ticks) & 0xFFF);
  CD.stopwatch_base = CD.stopwatch_base + ticks * SCD_TICK_CLOCKS - length;
}

// ---------------------------------------------------------------------------
// DMA into PRG-RAM.

void prg_ram_dma_w(u32 words) {
  u32 dst = ((u32)ga_w(GA_DMA_ADDR) * 8) & 0x7FFFE;
  u32 src = CD.cdc.dac;
  // Both pointers move on even if the destination is protected and nothing gets written. The
  // address register counts units of 8 bytes, so four words advance it by one.
  CD.cdc.dac = (u16)(src + 2 * words);
  ga_w(GA_DMA_ADDR) = (u16)(ga_w(GA_DMA_ADDR) + words / 4);
  if (dst < write_protect_limit()) return;
  const u8 *buf = CD.cdc.buffer;
  while (words--) {
    u32 s = src & 0x3FFE;
    put16(CD.prg_ram + dst, (u16)((buf[s] << 8) | buf[s + 1]));
    src = (src + 2) & 0x3FFE;
    dst = (dst + 2) & 0x7FFFE;
  }
}

// ---------------------------------------------------------------------------
// Save-state block.

int scd_context_save(u8 *state) {
  u8 *p = state;
  memcpy(p, CD.ga_regs, sizeof(CD.ga_regs));
  p += sizeof(CD.ga_regs);
  put32(p, CD.line_base);
  put32(p + 4, CD.stopwatch_base);
  put32(p + 8, (u32)CD.timer_left);
  p[12] = CD.pending_irqs;
  p[13] = CD.dmna_request;
  p += 14;
  p += gfx_context_save(p);
  p += cdc_context_save(p);
  p += cdd_context_save(p);
  p += pcm_context_save(p);
  memcpy(p, CD.prg_ram, 0x80000);
  p += 0x80000;
  // Just the layout in use is stored, 256 KB either way. The loader can tell which one it is
  // because the registers, with the mode bit, come first in the block, and it then maps that
  // layout without a copy between the two.
  if (ga_b(GA_MEMORY_MODE) & 0x04) {
    memcpy(p, CD.word_ram_1m, 0x40000);
  } else {
    memcpy(p, CD.word_ram_2m, 0x40000);
  }
  p += 0x40000;
  const m68k_poll_state *polls[2] = {&m68k.idle_poll, &s68k.idle_poll};
  for (const m68k_poll_state *q : polls) {
    put32(p, q->pc);
    put32(p + 4, q->deadline);
    put32(p + 8, q->reg_mask);
    p += 12;
  }
  put16(p, get16(m68k.bank_map[area_bank()].mem_base + 0x72));
  p += 2;
  for (int r = 0; r < 16; r++, p += 4) put32(p, s68k_get_reg(r));
  put32(p, s68k_get_reg(M68K_REG_PC));
  put16(p + 4, (u16)s68k_get_reg(M68K_REG_SR));
  put32(p + 6, s68k_get_reg(M68K_REG_USP));
  put32(p + 10, s68k_get_reg(M68K_REG_ISP));
  put32(p + 14, s68k.cycle_count);
  put32(p + 18, s68k.pending_level);
  put32(p + 22, s68k.halt_bits);
  p += 26;
  if (area_bank()) p += md_cart_context_save(p);
  return (int)(p - state);
}

int scd_context_load(u8 *state) {
  u8 *p = state;
  memcpy(CD.ga_regs, p, sizeof(CD.ga_regs));
  p += sizeof(CD.ga_regs);
  CD.line_base = get32(p);
  CD.stopwatch_base = get32(p + 4);
  CD.timer_left = (s32)get32(p + 8);
  CD.pending_irqs = p[12] & 0x7E;
  CD.dmna_request = p[13] ? 1 : 0;
  p += 14;
  p += gfx_context_load(p);
  p += cdc_context_load(p);
  p += cdd_context_load(p);
  p += pcm_context_load(p);
  memcpy(CD.prg_ram, p, 0x80000);
  p += 0x80000;

  // Both calls depend on the registers restored above: bits 6-7 of the memory mode choose the 128
  // KB window, and the low bits of the sub-CPU reset register decide whether the main CPU can
  // reach it.
  map_prg_window(ga_b(GA_MEMORY_MODE) >> 6);
  lock_prg_window((ga_b(GA_SUB_RESET) & 3) == 1);

  if (ga_b(GA_MEMORY_MODE) & 0x04) {
    memcpy(CD.word_ram_1m, p, 0x40000);
    map_1m(ga_b(GA_MEMORY_MODE) & 1);
  } else {
    memcpy(CD.word_ram_2m, p, 0x40000);
    map_2m();
  }
  p += 0x40000;
  m68k_poll_state *polls[2] = {&m68k.idle_poll, &s68k.idle_poll};
  for (m68k_poll_state *q : polls) {
    q->pc = get32(p);
    q->deadline = get32(p + 4);
    q->reg_mask = get32(p + 8);
    p += 12;
  }
  // This vector word sits in the BIOS image, not in a register, so it has its own place in the
  // block.
  put16(m68k.bank_map[area_bank()].mem_base + 0x72, get16(p));
  p += 2;
  for (int r = 0; r < 16; r++, p += 4) s68k_set_reg(r, get32(p));
  s68k_set_reg(M68K_REG_PC, get32(p));
  s68k_set_reg(M68K_REG_SR, get16(p + 4));
  s68k_set_reg(M68K_REG_USP, get32(p + 6));
  s68k_set_reg(M68K_REG_ISP, get32(p + 10));
  s68k.cycle_count = get32(p + 14);
  s68k.pending_level = get32(p + 18) & 0x700;
  s68k.halt_bits = get32(p + 22);
  p += 26;
  if (area_bank()) {
    // the cartridge that boots with the disc refuses a block that does not
    // fit its board: the whole image is refused then
    int n = md_cart_context_load(p);
    if (n <= 0) return 0;
    p += n;
  }
  return (int)(p - state);
}

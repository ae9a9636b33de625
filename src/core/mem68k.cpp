// 68000 bus decoding: open bus, lock-ups, the Z80 area, the control area
// ($A1xxxx), the video ports with the PSG and the Pico I/O.
#include "core/mem68k.h"
#include "cart/svp.h"
#include "cart/ssp16.h"
#include "core/genesis.h"
#include "core/io_ctrl.h"
#include "core/system.h"
#include "core/membnk.h"
#include "m68k/m68k.h"
#include "video/vdp_ctrl.h"
#include "sound/sound.h"
#include "sound/pico_adpcm.h"
#include "host/config.h"
#include "input/input.h"
#include "cart/md_cart.h"
#include "z80/z80.h"
#include "cd/ga_regs.h"
#include "cd/scd.h"

// The word of the instruction stream at the current pc, through the slot base.
static inline u32 open_bus_word(void) {
  // The low bit of pc is masked off, so the fetch stays word-aligned inside the slot's 64K.
  u32 pc = m68k.pc;
  const u8 *base = m68k.bank_map[(pc >> 16) & 0xFF].mem_base;
  return *(const u16 *)(base + (pc & 0xFFFE));
}

static inline u32 open_bus_byte(u32 address) {
  // The 68000's pc is even, so or-ing in the low address bit picks which byte of that word the
  // access sees.
  u32 pc = m68k.pc | (address & 1);
  const u8 *base = m68k.bank_map[(pc >> 16) & 0xFF].mem_base;
  // Each 16-bit word is stored in host order, so on a little-endian host the even 68000 byte sits
  // at the odd offset. With pc = 0x200, an even address reads base[0x201], the high half, and an
  // odd one reads base[0x200], the low half.
  return base[(pc & 0xFFFF) ^ 1];
}

u32 m68k_read_bus_8(u32 address) { return open_bus_byte(address); }
// The address plays no part: the value depends on pc alone.
u32 m68k_read_bus_16(u32 address) { return open_bus_word(); }
void m68k_unused_8_w(u32 address, u32 data) {}
void m68k_unused_16_w(u32 address, u32 data) {}

// An access that gets no acknowledge freezes the 68000 until the next reset.
// Out of line, so that the handlers that end in it keep no frame.
static __attribute__((noinline)) void lockup(void) {
  // With force_dtack set the access is treated as acknowledged: nothing halts, reads return open
  // bus and writes are dropped.
  if (!config.force_dtack) {
    m68k_pulse_halt();
    // Moving the count to the run target uses up the rest of the slice, so the halted CPU has no
    // cycles left in it.
    m68k.cycle_count = m68k.run_target;
  }
}

// The halt takes effect outside this handler, so a value must still be returned. With force_dtack
// it is the value the game goes on with.
__attribute__((noinline)) u32 m68k_lockup_r_8(u32 address) {
  lockup();
  return open_bus_byte(address);
}

__attribute__((noinline)) u32 m68k_lockup_r_16(u32 address) {
  lockup();
  return open_bus_word();
}

void m68k_lockup_w_8(u32 address, u32 data) { lockup(); }
void m68k_lockup_w_16(u32 address, u32 data) { lockup(); }

// Converts the main CPU's master-clock count to sub-CPU cycles, rounded down. Half of
// MCLK_PER_LINE gives half of sub_cycles_per_line. Multiplying before dividing keeps the part of a
// line that a division first would lose.
static inline u32 scd_sub_time(void) { return (u32)(m68k.cycle_count * ext.cd_hw.sub_cycles_per_line) / MCLK_PER_LINE; }

// Idle-poll detection and release on the Mega CD registers, main side.
void m68k_poll_detect(u32 reg_mask) { scd_poll_detect(m68k, M68K_POLL_WINDOW_MCLK, reg_mask); }
// The register write handlers call this before they store, so that the synchronisation happens
// while the old value is still in place.
void m68k_poll_sync(u32 reg_mask) { scd_poll_sync(s68k, s68k_run, scd_sub_time(), reg_mask); }

// ---------------------------------------------------------------------------
// Z80 area ($A00000-$A0FFFF) while the 68000 holds the Z80's bus.

u32 z80_read_byte(u32 address) {
  // Bits 13-14 choose the device: 0x0000-0x3FFF is the 8K RAM seen twice, 0x4000-0x5FFF the FM
  // chip, 0x6000-0x7FFF the rest. $A02010 therefore reaches zram[0x0010].
  switch ((address >> 13) & 3) {
    case 0:
    case 1: return zram[address & 0x1FFF];
    case 2: return fm_read(m68k.cycle_count, address & 3);
    default:
      if ((address & 0xFF00) == 0x7F00) return m68k_lockup_r_8(address);
      return 0xFF;
  }
}

// The Z80 bus is 8 bits wide, so one byte read appears on both halves: 0x12 reads as 0x1212. The
// device is read once, not twice.
u32 z80_read_word(u32 address) {
  u32 data = z80_read_byte(address);
  return data | (data << 8);
}

void z80_write_byte(u32 address, u32 data) {
  switch ((address >> 13) & 3) {
    case 0:
    case 1:
      zram[address & 0x1FFF] = data;
      m68k.cycle_count += 14; // wait states of a Z80 RAM access
      return;
    case 2: fm_write(m68k.cycle_count, address & 3, data); return;
    default:
      switch ((address >> 8) & 0x7F) {
        // The bank register is loaded serially, one bit per write, so only bit 0 of the data is
        // passed on.
        case 0x60: gen_zbank_w(data & 1); return;
        case 0x7F: m68k_lockup_w_8(address, data); return;
        default: return;
      }
  }
}

// Only the high byte reaches the 8-bit bus: writing 0x1234 stores 0x12 at the given address, and
// the next byte is left alone.
void z80_write_word(u32 address, u32 data) { z80_write_byte(address, data >> 8); }

// ---------------------------------------------------------------------------
// Mega CD main-side registers ($A12000-$A1203F).

static void scd_catch_up_sub(void) {
  // A sub CPU with any halt bit set is not run at all, so its time does not advance here.
  if (!s68k.halt_bits) s68k_run(scd_sub_time());
}

// The request is dropped, not kept for later, when level 2 is masked at this moment.
static void scd_level2_request(void) {
  u8 enable = ga_b(GA_IRQ_MASK);
  if (enable & 0x04) {
    ext.cd_hw.pending_irqs |= 0x04;
    ga_b(GA_LEVEL2) |= 0x01;
    // Pending and enabled bits are numbered by level from bit 0, while the CPU core gets them one
    // place lower: level 2 alone goes from 0x04 to 0x02.
    s68k_update_irq((ext.cd_hw.pending_irqs & enable) >> 1);
  }
}

// Switches the two 64K banks of the PRG-RAM window. Null handlers leave the access to the slot's
// mem_base, which bank_set_handlers does not touch, so the bank chosen by scd_memory_mode survives
// a period of open bus.
static void scd_prg_window_handlers(int open_bus) {
  u32 bank = ext.cd_hw.cart_slot.cd_area_bank;
  for (u32 i = bank + 2; i <= bank + 3; i++) {
    if (open_bus)
      bank_set_unused(i);
    else
      bank_set_handlers(i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
}

// Sub-CPU reset and bus request from bits 0-1.
static void scd_sub_control(u32 d) {
  u32 old_halt = s68k.halt_bits;
  // Bit 0 clear holds the sub CPU in reset, modelled as a halt; the reset itself is pulsed when
  // the bit rises.
  if (!(d & 1)) {
    s68k_pulse_halt();
  } else {
    // GA_SUB_RESET still holds the previous value here, which is how the 0 to 1 edge is found.
    // Callers must store the new value only after this function returns, or the reset pulse would
    // be missed.
    if (!(ga_b(GA_SUB_RESET) & 1)) s68k_pulse_reset();
    if (d & 2)
      s68k_pulse_halt();
    else
      s68k_clear_halt();
  }
  // The main CPU sees PRG-RAM only while the sub CPU is off its bus. Data 1 (running) makes the
  // window open bus; 3 (bus requested) or 0 (in reset) opens it. An unchanged halt state leaves
  // the handlers as they are.
  if (s68k.halt_bits != old_halt) scd_prg_window_handlers((d & 3) == 1);
}

// Memory mode: PRG-RAM window bank and the Word-RAM hand-over request.
static u8 scd_memory_mode(u32 d) {
  // The sub CPU is synchronised first, because the old register value read below may depend on
  // what it does up to now.
  m68k_poll_sync(HALT_POLL_MEMORY_MODE);
  u32 bank = ext.cd_hw.cart_slot.cd_area_bank;
  // Bits 6-7 select one of four 128K banks: 0x80 gives 2 * 0x20000 = 0x40000. The two slots then
  // each cover 64K of it.
  u8 *base = ext.cd_hw.prg_ram + ((d >> 6) & 3) * 0x20000;
  m68k.bank_map[(bank + 2) & 0xFF].mem_base = base;
  m68k.bank_map[(bank + 3) & 0xFF].mem_base = base + 0x10000;
  u8 old = ga_b(GA_MEMORY_MODE);
  u8 v;
  // Bit 2 is the Word-RAM mode: set for 1M, clear for 2M. It and the other bits outside the mask
  // are kept from the old value, as the main CPU cannot change them.
  if (old & 0x04) {
    if (d & 0x02) {
      // In 1M mode a written 1 only records the request, and the visible bit 1 stays as it was.
      ext.cd_hw.dmna_request = 1;
      v = (d & 0xC0) | (old & 0x3F);
    } else {
      // In 1M mode a written 0 sets bit 1: old 0x05 with data 0x40 gives 0x47.
      v = (d & 0xC0) | 0x02 | (old & 0x3D);
    }
  } else {
    if (d & 0x02) {
      // In 2M mode a written 1 hands Word-RAM to the sub CPU: bit 1 is set and bit 0 cleared, so
      // old 0x01 with data 0x42 gives 0x42.
      ext.cd_hw.dmna_request = 1;
      v = (d & 0xC2) | (old & 0x3C);
    } else {
      // In 2M mode a written 0 cannot take the RAM back; only the PRG-RAM bank bits change.
      v = (d & 0xC0) | (old & 0x3F);
    }
  }
  // The new value is returned rather than stored, so that the caller decides when it lands in the
  // register.
  return v;
}

// The word at offset 0x72 of the CD area's first bank (level-4 vector low word).
static inline u16 &scd_vector_word(void) {
  // The level-4 vector is the long word at 0x70. The reference points into the memory mapped
  // there, so a register write changes the vector the 68000 fetches.
  u8 *base = m68k.bank_map[ext.cd_hw.cart_slot.cd_area_bank].mem_base;
  return *(u16 *)(base + 0x72);
}

static u32 scd_read_byte(u32 address) {
  u32 o = address & 0x3F;
  if (o >= GA_COMM_END) return m68k_read_bus_8(address);
  if (o == GA_MEMORY_MODE) {
    m68k_poll_detect(HALT_POLL_MEMORY_MODE);
  } else if (o == GA_COMM_FLAG_SUB) {
    // The flag belongs to the sub CPU, which must first run up to the present for the read to see
    // its latest value.
    scd_catch_up_sub();
    m68k_poll_detect(HALT_POLL_SUB_FLAG);
  } else if (o >= GA_COMM_STATUS) {
    // Status bytes share the poll bits of the command bytes: status byte n uses bit GA_COMM_CMD +
    // n. Word accesses use two adjacent bits, hence the 3u in the word handlers.
    m68k_poll_detect(1u << (o - (GA_COMM_STATUS - GA_COMM_CMD)));
  }
  return ga_b(o);
}

static u32 scd_read_word(u32 address) {
  u32 o = address & 0x3E;
  switch (o) {
    case GA_MEMORY: m68k_poll_detect(HALT_POLL_MEMORY_MODE); return ga_w(o);
    case GA_HINT_VECTOR: return scd_vector_word();
    case GA_HOST_DATA: return cdc_host_r();
    case GA_STOPWATCH:
      // Ticks elapsed since the base are added to the stored count, and the sum wraps at 12 bits:
      // 0xFFF plus one tick reads 0.
      return ((scd_sub_time() - ext.cd_hw.stopwatch_base) / SCD_TICK_CLOCKS + ga_w(GA_STOPWATCH)) & 0xFFF;
    default:
      if (o >= GA_COMM_END) return m68k_read_bus_16(address);
      if (o >= GA_COMM_STATUS) {
        scd_catch_up_sub();
        m68k_poll_detect(3u << (o - (GA_COMM_STATUS - GA_COMM_CMD)));
      }
      return ga_w(o);
  }
}

static void scd_write_byte(u32 address, u32 data) {
  u32 o = address & 0x3F;
  switch (o) {
    case GA_LEVEL2:
      // Testing the mask here avoids running the sub CPU for a request that would be dropped.
      // scd_level2_request tests it again, since the sub CPU may change it while catching up.
      if ((data & 1) && (ga_b(GA_IRQ_MASK) & 0x04)) {
        scd_catch_up_sub();
        scd_level2_request();
      }
      return;
    case GA_SUB_RESET:
      scd_sub_control(data);
      ga_b(GA_SUB_RESET) = data;
      return;
    case GA_WRITE_PROTECT: ga_b(GA_WRITE_PROTECT) = data; return;
    case GA_MEMORY_MODE: ga_b(GA_MEMORY_MODE) = scd_memory_mode(data); return;
    case GA_COMM_FLAG_MAIN:
    case GA_COMM_FLAG_SUB:
      // A byte written to either half lands in the main CPU's flag; the sub CPU's flag cannot be
      // changed from this side.
      m68k_poll_sync(HALT_POLL_MAIN_FLAG);
      ga_b(GA_COMM_FLAG_MAIN) = data;
      return;
    default:
      // Only the command bytes are writable here; the status bytes and the remaining offsets
      // ignore the write.
      if (o >= GA_COMM_CMD && o < GA_COMM_STATUS) {
        m68k_poll_sync(1u << o);
        ga_b(o) = data;
      }
      return;
  }
}

static void scd_write_word(u32 address, u32 data) {
  u32 o = address & 0x3E;
  switch (o) {
    case GA_RESET:
      scd_sub_control(data & 0xFF);
      // Bit 8 is bit 0 of the even byte, the level-2 request. It comes after the reset and bus
      // bits have been applied.
      if (data & 0x100) scd_level2_request();
      ga_b(GA_SUB_RESET) = data & 0xFF;
      return;
    case GA_MEMORY: {
      // One word covers both registers: the high byte is the write protection, the low byte the
      // memory mode. The mode is worked out first, so the synchronisation precedes both stores.
      u8 low = scd_memory_mode(data & 0xFF);
      ga_b(GA_WRITE_PROTECT) = data >> 8;
      ga_b(GA_MEMORY_MODE) = low;
      return;
    }
    case GA_HINT_VECTOR: scd_vector_word() = data; return;
    case GA_COMM_FLAGS:
      m68k_poll_sync(HALT_POLL_MAIN_FLAG);
      // The low byte of the word is the one kept: 0x1234 sets the main flag to 0x34.
      ga_b(GA_COMM_FLAG_MAIN) = data & 0xFF;
      return;
    default:
      if (o >= GA_COMM_CMD && o < GA_COMM_STATUS) {
        m68k_poll_sync(3u << o);
        ga_w(o) = data;
      }
      return;
  }
}

// ---------------------------------------------------------------------------
// Control area ($A10000-$A1FFFF), decoded by page.

static inline int bios_on(void) { return config.bios_flags & 1; }

// SVP page: XST at $A15000-$A15003, PM0 at $A15004-$A15005 (reading PM0
// clears its bit 0). Returns false where the page reads open bus.
static bool svp_reg_read(u32 address, u32 *value) {
  if (!svp) return false;
  ssp1601_state *dsp = &svp->dsp;
  if (!(address & 0xFC)) {
    *value = ssp_reg_value(dsp, SSP_XST);
    return true;
  }
  if ((address & 0xFE) == 4) {
    // The value is taken before bit 0 is cleared, so the reader sees the bit once and the next
    // read finds it 0.
    u32 pm0 = ssp_reg_value(dsp, SSP_PM0);
    ssp_set_reg_value(dsp, SSP_PM0, pm0 & ~1u);
    *value = pm0;
    return true;
  }
  return false;
}

u32 ctrl_io_read_byte(u32 address) {
  switch ((address >> 8) & 0xFF) {
    case 0x00:
      // Sixteen registers, each seen at an even and an odd address: $A10002 and $A10003 both give
      // index 1.
      if (!(address & 0xE0)) return io_68k_read((address >> 1) & 0x0F);
      return m68k_read_bus_8(address);
    case 0x10:
    case 0x12:
    case 0x13:
    case 0x40:
    case 0x44: return m68k_read_bus_8(address);
    case 0x11:
      if (address & 1) return m68k_read_bus_8(address);
      // Bit 0 reads 0 only in zstate 3, when the 68000 has the Z80's bus; games poll for that. The
      // other seven bits are open bus.
      return (m68k_read_bus_8(address) & 0xFE) | (zstate != 3);
    case 0x20:
      if (system_hw == HW_MEGA_CD) return scd_read_byte(address);
      return m68k_read_bus_8(address);
    case 0x30: {
      bus_read_fn time_read = cart_time_read();
      if (!time_read) return m68k_read_bus_8(address);
      u32 v = time_read(address);
      // The cartridge handler returns a word whatever the access size, so the byte is cut out
      // here: the even address takes the high half.
      return (address & 1) ? (v & 0xFF) : ((v >> 8) & 0xFF);
    }
    case 0x41:
      if ((address & 1) && bios_on()) return (gen_bankswitch_r() & 1) | (m68k_read_bus_8(address) & 0xFE);
      return m68k_read_bus_8(address);
    case 0x50: {
      // SVP registers: without the chip the page reads open bus.
      u32 v;
      if (!svp_reg_read(address, &v)) return m68k_read_bus_8(address);
      return (address & 1) ? (v & 0xFF) : ((v >> 8) & 0xFF);
    }
    default: return m68k_lockup_r_8(address);
  }
}

u32 ctrl_io_read_word(u32 address) {
  switch ((address >> 8) & 0xFF) {
    case 0x00:
      if (!(address & 0xE0)) {
        u32 v = io_68k_read((address >> 1) & 0x0F);
        // The 8-bit I/O chip shows its byte on both halves of the word.
        return v | (v << 8);
      }
      return m68k_read_bus_16(address);
    case 0x10:
    case 0x12:
    case 0x13:
    case 0x40:
    case 0x41:
    case 0x44: return m68k_read_bus_16(address);
    // The same flag as in the byte read, at bit 8, because the even byte is the high half of the
    // word.
    case 0x11: return (m68k_read_bus_16(address) & 0xFEFF) | ((zstate != 3) << 8);
    case 0x20:
      if (system_hw == HW_MEGA_CD) return scd_read_word(address);
      return m68k_read_bus_16(address);
    case 0x30: {
      bus_read_fn time_read = cart_time_read();
      if (!time_read) return m68k_read_bus_16(address);
      return time_read(address) & 0xFFFF;
    }
    case 0x50: {
      u32 v;
      if (!svp_reg_read(address, &v)) return m68k_read_bus_16(address);
      return v;
    }
    default: return m68k_lockup_r_16(address);
  }
}

void ctrl_io_write_byte(u32 address, u32 data) {
  switch ((address >> 8) & 0xFF) {
    case 0x00:
      // The I/O chip is wired to the low half of the bus, so byte writes to even addresses are
      // ignored.
      if ((address & 0xE1) == 1) io_68k_write((address >> 1) & 0x0F, data);
      return;
    case 0x10:
    case 0x13:
    case 0x40:
    case 0x44:
    case 0x50: return;
    case 0x11:
      // The request line is bit 8 of the word, so only the even byte drives it. The Z80 reset
      // below follows the same rule.
      if (!(address & 1)) gen_zbusreq_w(data & 1, m68k.cycle_count);
      return;
    case 0x12:
      if (!(address & 1)) gen_zreset_w(data & 1, m68k.cycle_count);
      return;
    case 0x20:
      if (system_hw == HW_MEGA_CD) scd_write_byte(address, data);
      return;
    case 0x30:
      if (void (*time_write)(u32, u32) = cart_time_write()) time_write(address, data);
      return;
    case 0x41:
      if ((address & 1) && bios_on()) gen_bankswitch_w(data & 1);
      return;
    default: m68k_lockup_w_8(address, data); return;
  }
}

void ctrl_io_write_word(u32 address, u32 data) {
  switch ((address >> 8) & 0xFF) {
    case 0x00:
      if (!(address & 0xE0)) io_68k_write((address >> 1) & 0x0F, data & 0xFF);
      return;
    case 0x10:
    case 0x13:
    case 0x41:
    case 0x44: return;
    case 0x50:
      // XST written by the 68000: PM0 bit 1 tells the SSP1601, which stops
      // waiting for it
      if (svp && !(address & 0xFD)) {
        // Offsets 0 and 2 both arrive here. XST is stored before PM0 bit 1 is raised, so the data
        // is in place when the DSP is told of it.
        ssp1601_state *dsp = &svp->dsp;
        ssp_set_reg_value(dsp, SSP_XST, data & 0xFFFF);
        ssp_set_reg_value(dsp, SSP_PM0, ssp_reg_value(dsp, SSP_PM0) | 2);
        dsp->run_flags &= ~(u32)SSP_WAIT_XST;
      }
      return;
    case 0x11: gen_zbusreq_w((data >> 8) & 1, m68k.cycle_count); return;
    case 0x12: gen_zreset_w((data >> 8) & 1, m68k.cycle_count); return;
    case 0x20:
      if (system_hw == HW_MEGA_CD) scd_write_word(address, data);
      return;
    case 0x30:
      if (void (*time_write)(u32, u32) = cart_time_write()) time_write(address, data);
      return;
    case 0x40:
      if (bios_on()) gen_tmss_w(address & 3, data);
      return;
    default: m68k_lockup_w_16(address, data); return;
  }
}

// ---------------------------------------------------------------------------
// Video chip ports (banks 0xC0, 0xC8, 0xD0, 0xD8), repeating every 256 bytes.

u32 vdp_read_byte(u32 address) {
  // Bit 1 is dropped and bit 0 kept, so 0x02 decodes as 0x00 and 0x03 as 0x01.
  switch (address & 0xFD) {
    case 0x00: return (address & 1) ? (vdp_68k_data_r() & 0xFF) : (vdp_68k_data_r() >> 8);
    case 0x01: // odd twin of the data port
      return vdp_68k_data_r() & 0xFF;
    case 0x04:
    case 0x05: {
      u32 st = vdp_68k_status_at(m68k_read_time_inline());
      if (address & 1) return st & 0xFF;
      // The status has only ten driven bits. The upper six of the even byte come from the open
      // bus, as in the word read.
      return ((st >> 8) & 0x03) | (open_bus_byte(address) & 0xFC);
    }
    case 0x08:
    case 0x09:
    case 0x0C:
    case 0x0D: {
      u32 hv = vdp_hvc_r(m68k_read_time_inline());
      return (address & 1) ? (hv & 0xFF) : (hv >> 8);
    }
    case 0x18:
    case 0x19:
    case 0x1C:
    case 0x1D: return m68k_read_bus_8(address);
    default: return m68k_lockup_r_8(address);
  }
}

u32 vdp_read_word(u32 address) {
  // the status first, the port polled in a loop
  if ((address & 0xFC) == 0x04)
    return (vdp_68k_status_at(m68k_read_time_inline()) & 0x3FF) | (open_bus_word() & 0xFC00);
  switch (address & 0xFC) {
    case 0x00: return vdp_68k_data_r();
    case 0x08:
    case 0x0C: return vdp_hvc_r(m68k_read_time_inline());
    case 0x18:
    case 0x1C: return m68k_read_bus_16(address);
    default: return m68k_lockup_r_16(address);
  }
}

// A word read of the H/V counter, which changes nothing.
static bool vdp_counter_pure(u32 address) {
  // Accepts even addresses at offsets 0x08-0x0F, the counter and its mirrors.
  if ((address & 1) || (address & 0xF8) != 0x08) return false;
  // The bank may have been remapped, so its current handler must be the video one for the answer
  // to hold.
  return m68k.bank_map[(address >> 16) & 0xFF].read_word == vdp_read_word;
}

// Byte write to the video ports at the given time; 0 when the offset is
// not decoded (the caller locks up).
static int vdp_port_write_8(u32 address, u32 data, u32 time) {
  switch (address & 0xFC) {
    // The ports are 16 bits wide and a byte write puts the same byte on both halves: 0x12 arrives
    // as 0x1212.
    case 0x00: vdp_68k_data_w(data << 8 | data); return 1;
    case 0x04: vdp_68k_ctrl_w(data << 8 | data); return 1;
    case 0x10:
    case 0x14:
      // The PSG listens to the low half of the bus; an even address is decoded, so it does not
      // lock up, but nothing is written.
      if (address & 1) psg_write(time, data);
      return 1;
    case 0x18: return 1;
    case 0x1C: vdp_test_w(data << 8 | data); return 1;
    default: return 0;
  }
}

void vdp_write_byte(u32 address, u32 data) {
  if (!vdp_port_write_8(address, data, m68k.cycle_count)) m68k_lockup_w_8(address, data);
}

void zbank_write_vdp(u32 address, u32 data) {
  // The Z80 makes this access, so the PSG write is stamped with the Z80's clock and a lock-up goes
  // to the Z80's handler.
  if (!vdp_port_write_8(address, data, Z80.cycle_count)) zbank_lockup_w(address, data);
}

// The PSG, the test register, the unused and the undecoded offsets.
static __attribute__((noinline)) void vdp_write_word_other(u32 address, u32 data) {
  switch (address & 0xFC) {
    case 0x10:
    // The low byte is used, the half that an odd byte write would drive.
    case 0x14: psg_write(m68k.cycle_count, data & 0xFF); return;
    case 0x18: return;
    case 0x1C: vdp_test_w(data); return;
    default: m68k_lockup_w_16(address, data); return;
  }
}

// The two ports first, each reached by a jump that keeps no frame here.
void vdp_write_word(u32 address, u32 data) {
  u32 port = address & 0xFC;
  if (port == 0x00) return vdp_68k_data_w(data);
  if (port == 0x04) return vdp_68k_ctrl_w(data);
  vdp_write_word_other(address, data);
}

// ---------------------------------------------------------------------------
// Pico I/O (bank 0x80).

u32 pico_read_byte(u32 address) {
  switch (address & 0xFF) {
    case 0x01: return region_code >> 1;
    // Buttons are active low: a pressed one reads 0.
    case 0x03: return ~input.buttons[0] & 0xFF;
    // The cast to u16 keeps the shift free of sign bits. Each coordinate is read as two bytes,
    // high half first, at odd addresses.
    case 0x05: return ((u16)input.analog_xy[0][0] >> 8) & 0xFF;
    case 0x07: return input.analog_xy[0][0] & 0xFF;
    case 0x09: return ((u16)input.analog_xy[0][1] >> 8) & 0xFF;
    case 0x0B: return input.analog_xy[0][1] & 0xFF;
    // One bit is set for each page turned: page 0 reads 0x00, page 3 reads 0x07, and 8 or more
    // reads 0xFF.
    case 0x0D: return pico_current < 8 ? (1u << pico_current) - 1 : 0xFF;
    case 0x10:
    case 0x11: return 0xFF;
    case 0x12: return pico_adpcm_status_r(m68k.cycle_count) >> 8;
    case 0x13: return pico_adpcm_status_r(m68k.cycle_count) & 0xFF;
    default: return m68k_read_bus_8(address);
  }
}

u32 pico_read_word(u32 address) {
  // Handled apart so that both halves come from a single status read rather than two.
  if ((address & 0xFE) == 0x12) return pico_adpcm_status_r(m68k.cycle_count);
  return (pico_read_byte(address & ~1u) << 8) | pico_read_byte(address | 1);
}

// The voice chip's ports; other writes are ignored.
void pico_write_byte(u32 address, u32 data) {
  switch (address & 0xFF) {
    case 0x10:
    // The last argument follows the width of the write, one for each four bits: 2 for a byte, 4
    // for a word.
    case 0x11: pico_adpcm_data_w(m68k.cycle_count, data & 0xFF, 2); return;
    // The mask names the half being written, with the data moved to match: 0x80 here becomes
    // 0x8000 under 0xFF00.
    case 0x12: pico_adpcm_ctrl_w(m68k.cycle_count, (data & 0xFF) << 8, 0xFF00); return;
    case 0x13: pico_adpcm_ctrl_w(m68k.cycle_count, data & 0xFF, 0x00FF); return;
    default: return;
  }
}

void pico_write_word(u32 address, u32 data) {
  switch (address & 0xFE) {
    case 0x10: pico_adpcm_data_w(m68k.cycle_count, data & 0xFFFF, 4); return;
    case 0x12: pico_adpcm_ctrl_w(m68k.cycle_count, data & 0xFFFF, 0xFFFF); return;
    default: return;
  }
}

// ---------------------------------------------------------------------------
// Bank installation helpers.

void bank_set_handlers(u32 bank, bus_read_fn read_byte, bus_read_fn read_word, bus_write_fn write_byte,
                       bus_write_fn write_word, bus_read_fn zbank_read, bus_write_fn zbank_write) {
  // The bank number wraps at 256. Both the 68000's slot and the Z80's view of the same bank are
  // set together, while mem_base is left to the caller.
  m68k_map_slot &s = m68k.bank_map[bank & 0xFF];
  s.read_byte = read_byte;
  s.read_word = read_word;
  s.write_byte = write_byte;
  s.write_word = write_word;
  zbank_memory_map[bank & 0xFF].read_byte = zbank_read;
  zbank_memory_map[bank & 0xFF].write_byte = zbank_write;
}

void bank_set_unused(u32 bank) {
  bank_set_handlers(bank, m68k_read_bus_8, m68k_read_bus_16, m68k_unused_8_w, m68k_unused_16_w, zbank_unused_r,
                    zbank_unused_w);
}

void bank_set_lockup(u32 bank) {
  bank_set_handlers(bank, m68k_lockup_r_8, m68k_lockup_r_16, m68k_lockup_w_8, m68k_lockup_w_16, zbank_lockup_r,
                    zbank_lockup_w);
}

void bank_set_vdp(u32 bank) {
  bank_set_handlers(bank, vdp_read_byte, vdp_read_word, vdp_write_byte, vdp_write_word, zbank_read_vdp,
                    zbank_write_vdp);
  // These hooks are global, not per bank, and stay set if the bank is later given other handlers;
  // that is why vdp_counter_pure looks at the bank itself.
  m68k_read_steady = vdp_status_steady;
  m68k_read_pure = vdp_counter_pure;
  // Filled by position, so the order must match the members of m68k_ports.
  m68k_ports = {vdp_read_word, vdp_68k_status_word, vdp_hvc_r, vdp_status_steady, vdp_status_steady_word};
}

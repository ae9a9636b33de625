// Z80 memory and port handlers: the Mega Drive's sound-CPU map and the port
// decoders of every console that runs the Z80 as its main processor.
#include "core/memz80.h"
#include "core/genesis.h"
#include "core/io_ctrl.h"
#include "core/membnk.h"
#include "core/system.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include "video/vdp_ctrl.h"
#include "sound/sound.h"
#include "host/config.h"

// ---------------------------------------------------------------------------
// Mega Drive and Mega CD Z80 data space.

static inline void zbus_wait(u32 clocks) {
  // Both processors are charged, as neither runs while the access holds the bus.
  Z80.cycle_count += clocks;
  m68k.cycle_count += clocks;
}

// The wait of an access to 68000 address a through the bank window.
static inline u32 zbank_wait(u32 a) { return (a >> 21) == 6 ? ZBUS_WAIT_VDP : ZBUS_WAIT_MEM; }

unsigned char z80_memory_r(unsigned int address) {
  switch ((address >> 13) & 7) {
    case 0:
    // The 13-bit mask makes the 8 KB of RAM appear twice, at 0x0000 and 0x2000.
    case 1: return zram[address & 0x1FFF];
    case 2: return fm_read(Z80.cycle_count, address & 3);
    case 3:
      if ((address >> 8) != 0x7F) return 0xFF;
      zbus_wait(ZBUS_WAIT_VDP);
      // The wait is added first, so the VDP handler reads a Z80.cycle_count that already includes
      // it. Slot 0xC0 is called without a null test and must hold handlers; they get the Z80
      // address 0x7Fxx, of which zbank_read_vdp looks at the low byte alone.
      return zbank_memory_map[0xC0].read_byte(address);
    default: {
      // The OR needs the low 15 bits of zbank clear. With zbank 0x038000, address 0x9234 becomes
      // 0x039234: slot 3, offset 0x9234.
      u32 a = (address & 0x7FFF) | zbank;
      zbus_wait(zbank_wait(a));
      const zbank_handlers &h = zbank_memory_map[a >> 16];
      if (h.read_byte) return h.read_byte(a);
      // Memory holds the 68000's big-endian words in little-endian host order, so the byte at an
      // even address lies at the odd offset: 0x9234 is read from 0x9235.
      return m68k.bank_map[a >> 16].mem_base[(a & 0xFFFF) ^ 1];
    }
  }
}

unsigned int z80_md_bank_read(unsigned int address) {
  const u32 a = (address & 0x7FFF) | zbank;
  // Returned before any clock is touched, so the access can still be made through z80_memory_r
  // without being charged twice.
  if (zbank_memory_map[a >> 16].read_byte) return Z80_BANK_HANDLER;
  const u32 w = zbank_wait(a);
  m68k.cycle_count += w;
  // The Z80's share of the wait is not added here but returned above the data byte: byte 0x5A
  // after a 48-clock wait gives 0x305A.
  return m68k.bank_map[a >> 16].mem_base[(a & 0xFFFF) ^ 1] | w << 8;
}

bool z80_md_poll_read(unsigned int address, u32 time, u8 *value, u32 *until) {
  // Only 0x4000-0x5FFF, the FM chip's area, qualifies.
  if (((address >> 13) & 7) != 2) return false;
  return fm_read_stable(time, address & 3, value, until);
}

void z80_memory_w(unsigned int address, unsigned char data) {
  switch ((address >> 13) & 7) {
    case 0:
    case 1: zram[address & 0x1FFF] = data; return;
    case 2: fm_write(Z80.cycle_count, address & 3, data); return;
    case 3:
      switch (address >> 8) {
        case 0x60: gen_zbank_w(data & 1); return;
        case 0x7F:
          zbus_wait(ZBUS_WAIT_VDP);
          zbank_memory_map[0xC0].write_byte(address, data);
          return;
        default: return;
      }
    default: {
      u32 a = (address & 0x7FFF) | zbank;
      zbus_wait(zbank_wait(a));
      const zbank_handlers &h = zbank_memory_map[a >> 16];
      // Reads and writes are tested separately, so a bank can be read directly and still have its
      // writes handled.
      if (h.write_byte)
        h.write_byte(a, data);
      else
        m68k.bank_map[a >> 16].mem_base[(a & 0xFFFF) ^ 1] = data;
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// Ports.

unsigned char z80_unused_port_r(unsigned int port) {
  if (system_hw == HW_MASTER_SYSTEM) {
    // the bus still holds the last byte of the IN instruction
    u32 a = (Z80.pc.w.word - 1) & 0xFFFF;
    // The map has 1 KB pages. pc is already past the instruction, and the mask lets a pc of 0 wrap
    // to 0xFFFF, which is page 63, offset 0x3FF.
    return z80_readmap[a >> 10][a & 0x3FF];
  }
  return 0xFF;
}

void z80_unused_port_w(unsigned int port, unsigned char data) {}

static inline int fm_unit_on(void) { return config.sms_fm_unit & 1; }

// Ports 0x40-0xBF: VDP counters, data and status.
static inline int vdp_group(u32 p) { return (p - 0x40) < 0x80; }
// The I/O ports decoded inside the 0xC0-0xFF group.
static inline int io_port(u32 p) { return p == 0xC0 || p == 0xC1 || p == 0xDC || p == 0xDD; }

// VDP counters, data and status, common to the 0x40-0xBF groups.
static inline unsigned char vdp_port_r(u32 k, u32 time) {
  // k is the port masked with 0xC1. The time argument serves the counters only; the status read
  // takes the current Z80 clock whatever the caller passes.
  switch (k) {
    case 0x40: return vdp_hvc_r(time) >> 8;
    case 0x41: return vdp_hvc_r(time) & 0xFF;
    case 0x80: return vdp_z80_data_r();
    default: return vdp_z80_ctrl_r(Z80.cycle_count);
  }
}

bool z80_vdp_port_poll(unsigned int port, u32 time, u8 *value, u32 *until) {
  u32 p = port & 0xFF;
  // The group test is unsigned: a port below 0x40 wraps to a huge value and fails the same
  // comparison as one above 0xBF.
  if (!vdp_group(p)) return false;
  switch (p & 0xC1) {
    // The H counter (0x41) and the data port (0x80) are left out, so they are reported as not
    // pollable.
    case 0x40: return vdp_v_counter_steady(time, value, until);
    case 0x81: return vdp_z80_ctrl_steady(time, value, until);
    default: return false;
  }
}

// PSG and VDP ports of the 0x40-0xBF groups; returns 0 for other groups.
static inline int vdp_psg_port_w(u32 port, u8 data, void (*ctrl_w)(unsigned int)) {
  // Bits 7, 6 and 0 alone select the port, so 0x7F reaches the PSG and 0xBF the control port. The
  // caller supplies the control write because it differs between consoles.
  switch (port & 0xC1) {
    case 0x40:
    case 0x41: psg_write(Z80.cycle_count, data); return 1;
    case 0x80: vdp_z80_data_w(data); return 1;
    case 0x81: ctrl_w(data); return 1;
    default: return 0;
  }
}

// Mega Drive in Master System mode.
unsigned char z80_md_port_r(unsigned int port) {
  u32 p = port & 0xFF;
  switch (port & 0xC1) {
    case 0x40:
    // The counters are sampled 15 master clocks, one Z80 T-state, before the current clock.
    case 0x41: return vdp_port_r(port & 0xC1, Z80.cycle_count - 15);
    case 0x80:
    case 0x81: return vdp_port_r(port & 0xC1, Z80.cycle_count);
    case 0xC0:
    case 0xC1:
      if (io_port(p)) return io_z80_read(p & 1);
      if (p >= 0xF0 && fm_unit_on()) return YM2413Read();
      return z80_unused_port_r(p);
    default: return z80_unused_port_r(p);
  }
}

void z80_md_port_w(unsigned int port, unsigned char data) {
  u32 p = port & 0xFF;
  // This takes all of 0x40-0xBF, leaving the switch below only the lowest and highest quarters of
  // the port range.
  if (vdp_psg_port_w(port, data, vdp_z80_ctrl_w)) return;
  switch (port & 0xC1) {
    // Any odd port below 0x40 reaches this register, while even ones are ignored. The write is
    // stamped 560 master clocks ahead, not with Z80_IO_ACCESS_MCLK as on the other consoles.
    case 0x01: io_z80_write(1, data, Z80.cycle_count + 560); return;
    case 0xC0:
    case 0xC1:
      if (p >= 0xF0 && fm_unit_on()) fm_write(Z80.cycle_count, port, data);
      return;
    default: return;
  }
}

// Game Gear (native and Master System mode).
unsigned char z80_gg_port_r(unsigned int port) {
  u32 p = port & 0xFF;
  if (vdp_group(p)) return vdp_port_r(p & 0xC1, Z80.cycle_count);
  // In Master System mode ports 0-6 fall through to the unused-port value.
  if (p < 7 && system_hw == HW_GAME_GEAR) return io_gg_read(p);
  if (io_port(p)) return io_z80_read(p & 1);
  return z80_unused_port_r(p);
}

void z80_gg_port_w(unsigned int port, unsigned char data) {
  u32 p = port & 0xFF;
  switch (port & 0xC1) {
    case 0x00:
    case 0x01:
      if (p < 7 && system_hw == HW_GAME_GEAR)
        io_gg_write(p, data);
      else if (p == 0x3E || p == 0x3F)
        io_z80_write(p & 1, data, Z80.cycle_count + Z80_IO_ACCESS_MCLK);
      return;
    // Writes to 0xC0-0xFF also come here and are dropped, as the helper has no case for them.
    default: vdp_psg_port_w(port, data, vdp_sms_ctrl_w); return;
  }
}

// Master System (both models).
unsigned char z80_ms_port_r(unsigned int port) {
  u32 p = port & 0xFF;
  if (vdp_group(p)) return vdp_port_r(p & 0xC1, Z80.cycle_count);
  if (p < 0x40) return z80_unused_port_r(p);
  if (region_code != REGION_CODE_JP_NTSC) {
    u32 v = 0xFF;
    // Outside the Japanese NTSC region the FM chip and the I/O chip can answer together, and the
    // AND below lets a 0 from either win. Port 0xC0 mixes both; 0xDC has bit 2 set and reads the
    // I/O chip alone.
    if (!(p & 4) && fm_unit_on()) v = YM2413Read();
    // Bit 2 set takes the I/O chip off the bus, leaving the FM value, or 0xFF without one.
    if (io_reg[IO_SMS_MEM_CTRL] & 4) return v;
    return v & io_z80_read(p & 1);
  }
  // Gives back the low two bits of the last audio control value stored by z80_ms_port_w.
  if (p == 0xF2) return io_reg[IO_GG_STEREO] & 3;
  if (io_port(p) && !(io_reg[IO_SMS_MEM_CTRL] & 4)) return io_z80_read(p & 1);
  return z80_unused_port_r(p);
}

void z80_ms_port_w(unsigned int port, unsigned char data) {
  u32 p = port & 0xFF;
  switch (port & 0xC1) {
    case 0x00:
    case 0x01:
      // Japanese NTSC machines decode just 0x3E and 0x3F; elsewhere every port below 0x40 works,
      // even ones as register 0 and odd ones as 1.
      if (region_code != REGION_CODE_JP_NTSC || p == 0x3E || p == 0x3F)
        io_z80_write(p & 1, data, Z80.cycle_count + Z80_IO_ACCESS_MCLK);
      return;
    case 0xC0:
    case 0xC1:
      // With the FM unit off the audio control value isn't stored either, so reads of 0xF2 keep
      // returning the old one.
      if (!fm_unit_on()) return;
      if (region_code != REGION_CODE_JP_NTSC) {
        if (!(p & 4)) fm_write(Z80.cycle_count, port, data);
        return;
      }
      if (p == 0xF0 || p == 0xF1) {
        fm_write(Z80.cycle_count, p, data);
      } else if (p == 0xF2) {
        // audio control: the PSG is heard for 0 and 3
        io_reg[IO_GG_STEREO] = data;
        psg_config(Z80.cycle_count, config.psg_preamp, io_psg_panning());
        fm_write(Z80.cycle_count, 2, data);
      }
      return;
    default: vdp_psg_port_w(port, data, vdp_sms_ctrl_w); return;
  }
}

// Mark III.
unsigned char z80_m3_port_r(unsigned int port) {
  u32 p = port & 0xFF;
  if (vdp_group(p)) return vdp_port_r(p & 0xC1, Z80.cycle_count);
  if (p < 0x40) return z80_unused_port_r(p);
  // Here the FM chip replaces the I/O ports where bit 2 is clear instead of being combined with
  // them.
  if (!(p & 4) && fm_unit_on()) return YM2413Read();
  return io_z80_read(p & 1);
}

void z80_m3_port_w(unsigned int port, unsigned char data) {
  if (vdp_psg_port_w(port, data, vdp_sms_ctrl_w)) return;
  // The 0xC0 test is needed because ports below 0x40 also get past the helper, and they must not
  // reach the FM chip.
  if ((port & 0xC0) == 0xC0 && !(port & 4) && fm_unit_on()) fm_write(Z80.cycle_count, port, data);
}

// SG-1000 and SG-1000 II.
unsigned char z80_sg_port_r(unsigned int port) {
  u32 p = port & 0xFF;
  // There are no counter ports here: 0x40-0x7F reads as unused.
  switch (port & 0xC1) {
    case 0x80:
    case 0x81: return vdp_port_r(port & 0xC1, Z80.cycle_count);
    case 0xC0:
    case 0xC1: return io_z80_read(p & 1);
    default: return z80_unused_port_r(p);
  }
}

void z80_sg_port_w(unsigned int port, unsigned char data) {
  vdp_psg_port_w(port, data, vdp_tms_ctrl_w);
  // the PSG holds the bus for 32 T-states
  if ((port & 0xC0) == 0x40) Z80.cycle_count += 480;
}

// The Mega Drive Z80's 32 KB window onto the 68000 bus: handlers of the
// areas that are not plain memory.
#include "core/membnk.h"
#include "core/genesis.h"
#include "core/io_ctrl.h"
#include "core/mem68k.h"
#include "z80/z80.h"
#include "video/vdp_ctrl.h"
#include "sound/sound.h"
#include "host/config.h"
#include "cart/md_cart.h"

// Serves the Z80's bank window where a 68000 address is not plain memory. The Z80 memory handlers
// index this table with address bits 16-23 and call the entry they find. The control and VDP
// decoders split the address further and pass the access to the register functions, keeping one
// byte of a word result. Addresses they don't decode end in the lock-up handlers.
zbank_handlers zbank_memory_map[256];

u32 zbank_unused_r(u32 address) { return 0xFF; }
void zbank_unused_w(u32 address, u32 data) {}

// No acknowledge: the Z80 stops until the 68000 next releases its reset.
static void zbank_lockup(void) {
  // With force_dtack set the access still completes, as a 0xFF read or an ignored write.
  if (!config.force_dtack) {
    Z80.cycle_count = 0xFFFFFFFF;
    zstate = 0;
  }
}

u32 zbank_lockup_r(u32 address) {
  zbank_lockup();
  return 0xFF;
}

void zbank_lockup_w(u32 address, u32 data) { zbank_lockup(); }

u32 zbank_read_ctrl_io(u32 address) {
  switch ((address >> 8) & 0xFF) {
    case 0x00:
      // Either byte of a register's word reads it: 0x02 and 0x03 both give index 1. Writes need
      // the odd byte.
      if (!(address & 0xE0)) return io_68k_read((address >> 1) & 0x0F);
      return 0xFF;
    case 0x10:
    case 0x11:
    case 0x12:
    case 0x20:
    case 0x40:
    case 0x44:
    case 0x50: return 0xFF;
    case 0x30: {
      u32 (*time_read)(u32) = cart_time_read();
      if (!time_read) return 0xFF;
      u32 v = time_read(address);
      return (address & 1) ? (v & 0xFF) : ((v >> 8) & 0xFF);
    }
    case 0x41:
      if (address & 1) return (gen_bankswitch_r() | 0xFE) & 0xFF;
      return 0xFF;
    default: return zbank_lockup_r(address);
  }
}

void zbank_write_ctrl_io(u32 address, u32 data) {
  switch ((address >> 8) & 0xFF) {
    case 0x00:
      if ((address & 0xE1) == 1) io_68k_write((address >> 1) & 0x0F, data);
      return;
    case 0x10:
    case 0x20:
    case 0x40:
    case 0x44:
    case 0x50: return;
    case 0x11:
      // Only the even byte counts, its bit 0 being bit 8 of the 68000's word.
      if (!(address & 1)) gen_zbusreq_z80_w(data & 1);
      return;
    case 0x12:
      if (!(address & 1)) gen_zreset_z80_w(data & 1);
      return;
    case 0x30:
      if (void (*time_write)(u32, u32) = cart_time_write()) time_write(address, data);
      return;
    case 0x41:
      if ((address & 1) && (config.bios_flags & 1)) gen_bankswitch_w(data & 1);
      return;
    default: zbank_lockup_w(address, data); return;
  }
}

u32 zbank_read_vdp(u32 address) {
  // Dropping bit 1 mirrors each port over two words, so 0x06 reads as 0x04.
  switch (address & 0xFD) {
    case 0x00: return vdp_68k_data_r() >> 8;
    case 0x01: return vdp_68k_data_r() & 0xFF;
    case 0x04: return ((vdp_68k_ctrl_r(Z80.cycle_count) >> 8) & 0x03) | 0xFC;
    case 0x05: return vdp_68k_ctrl_r(Z80.cycle_count) & 0xFF;
    case 0x08:
    case 0x0C: return vdp_hvc_r(Z80.cycle_count) >> 8;
    case 0x09:
    case 0x0D: return vdp_hvc_r(Z80.cycle_count) & 0xFF;
    case 0x18:
    case 0x19:
    case 0x1C:
    case 0x1D: return 0xFF;
    default: return zbank_lockup_r(address);
  }
}

// zbank_write_vdp shares the 68000 port decoder (mem68k.cpp).

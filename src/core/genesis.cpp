// Machine set-up and reset, TMSS, boot-ROM switch and the Z80 bus
// arbitration seen from the 68000.
#include "core/genesis.h"
#include "core/system.h"
#include "core/mem68k.h"
#include "core/memz80.h"
#include "core/membnk.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include "video/vdp_ctrl.h"
#include "sound/sound.h"
#include "host/config.h"
#include "cart/md_cart.h"
#include "cart/sms_cart.h"
#include "cart/svp.h"
#include "cd/scd.h"
#include <cstdlib>

alignas(8) u8 work_ram[0x10000]; // the 68000 core and the bus read words from these in place
alignas(8) u8 zram[0x2000];      // 8-aligned like work_ram: state copies move it a double at a time
alignas(4) u8 boot_rom[0x800];
u32 zbank;
u8 zstate;
u8 pico_current;
u8 tmss[4];

// The boot ROM as the 68000 sees it in bank 0: the 2 KB image repeated.
alignas(4) static u8 boot_rom_bank[0x10000];

static const u8 vdp_banks[4] = {0xC0, 0xC8, 0xD0, 0xD8};

static void set_vdp_banks(int locked) {
  for (u8 b : vdp_banks) {
    if (locked)
      bank_set_lockup(b);
    else
      bank_set_vdp(b);
  }
}

static void z80_area_handlers(int granted) {
  m68k_map_slot &s = m68k.bank_map[0xA0];
  if (granted) {
    s.read_byte = z80_read_byte;
    s.read_word = z80_read_word;
    s.write_byte = z80_write_byte;
    s.write_word = z80_write_word;
  } else {
    s.read_byte = m68k_read_bus_8;
    s.read_word = m68k_read_bus_16;
    s.write_byte = m68k_unused_8_w;
    s.write_word = m68k_unused_16_w;
  }
}

int z80_irq_callback(int param) { return -1; }

void gen_init(void) {
  // the SVP chip comes only with the cartridge that has it (md_cart_init)
  svp = nullptr;
  z80_init(nullptr, z80_irq_callback);
  m68k.refresh_on = 0; // the 8-bit consoles keep the 68000 idle

  if (is_68k_machine()) {
    m68k_init();
    m68k.address_error_on = config.address_errors;
    // the Pico's bus has no such refresh
    m68k.refresh_on = system_hw != HW_PICO;

    for (u32 i = 0x80; i < 0xE0; i++) {
      m68k.bank_map[i].mem_base = work_ram;
      bank_set_lockup(i);
    }
    set_vdp_banks(0);
    for (u32 i = 0xE0; i < 0x100; i++) {
      m68k.bank_map[i].mem_base = work_ram;
      bank_set_handlers(i, nullptr, nullptr, nullptr, nullptr, zbank_unused_r, nullptr);
    }

    if (system_hw == HW_PICO) {
      m68k_map_slot &io = m68k.bank_map[0x80];
      io.read_byte = pico_read_byte;
      io.read_word = pico_read_word;
      io.write_byte = pico_write_byte;
      io.write_word = pico_write_word;
      m68k_map_slot &a1 = m68k.bank_map[0xA1];
      a1.read_byte = m68k_read_bus_8;
      a1.read_word = m68k_read_bus_16;
      a1.write_byte = m68k_unused_8_w;
      a1.write_word = m68k_unused_16_w;
      pico_current = 0;
      md_cart_init();
      return;
    }

    bank_set_handlers(0xA1, ctrl_io_read_byte, ctrl_io_read_word, ctrl_io_write_byte, ctrl_io_write_word,
                      zbank_read_ctrl_io, zbank_write_ctrl_io);
    z80_set_flat_code(zram);
    z80_set_flat_data(z80_memory_r, z80_memory_w);
    z80_set_flat_chip(&fm_read, &fm_write);
    z80_set_flat_bank(z80_md_bank_read);
    z80_readmem = z80_memory_r;
    z80_set_poll_hook(z80_memory_r, z80_md_poll_read);
    z80_writemem = z80_memory_w;
    z80_readport = z80_unused_port_r;
    z80_writeport = z80_unused_port_w;

    if (system_hw == HW_MEGA_CD) {
      s68k_init();
      scd_init();
    } else {
      md_cart_init();
    }
    return;
  }

  sms_cart_init();
  switch (system_hw) {
    case HW_SG1000:
    case HW_SG1000_II:
      z80_writeport = z80_sg_port_w;
      z80_readport = z80_sg_port_r;
      break;
    case HW_MARK_III:
      z80_writeport = z80_m3_port_w;
      z80_readport = z80_m3_port_r;
      break;
    case HW_MASTER_SYSTEM:
    case HW_MASTER_SYSTEM_II:
      z80_writeport = z80_ms_port_w;
      z80_readport = z80_ms_port_r;
      break;
    case HW_GAME_GEAR:
    case HW_GAME_GEAR_MS:
      z80_writeport = z80_gg_port_w;
      z80_readport = z80_gg_port_r;
      break;
    case HW_MD_8BIT_MODE:
      z80_writeport = z80_md_port_w;
      z80_readport = z80_md_port_r;
      break;
    default: break;
  }
  // the VDP ports of these three readers: status polls may be skipped
  if (z80_readport == z80_m3_port_r || z80_readport == z80_ms_port_r || z80_readport == z80_gg_port_r)
    z80_set_port_poll_hook(z80_readport, z80_vdp_port_poll);
}

static void map_boot_rom(void) {
  for (u32 i = 0; i < sizeof(boot_rom_bank); i += sizeof(boot_rom))
    memcpy(boot_rom_bank + i, boot_rom, sizeof(boot_rom));
  m68k_map_slot &b0 = m68k.bank_map[0];
  ext.md_cart.bank0_base = (b0.mem_base == boot_rom_bank) ? ext.md_cart.rom_area : b0.mem_base;
  b0.mem_base = boot_rom_bank;
}

void gen_reset(int hard_reset) {
  u32 t;
  if (hard_reset) {
    t = (u32)(((int)lines_per_frame - 33 - 27 * (int)vdp_pal) * MCLK_PER_LINE + 1004);
    if (!reset_do_not_clear_buffers) {
      memset(work_ram, 0, sizeof(work_ram));
      memset(zram, 0, sizeof(zram));
    }
  } else {
    u64 r = (u64)rand() & 0x7FFFFFFF;
    t = (u32)((u64)lines_per_frame * MCLK_PER_LINE * r / 2147483647u);
    fm_reset(0);
  }
  t -= t % 7;
  m68k.cycle_count = t;
  Z80.cycle_count = t - t % 15;

  if (is_68k_machine()) {
    if (system_hw == HW_MEGA_CD) {
      if (hard_reset) scd_reset(1);
      // only a ROM cartridge in the slot has a board to reset
      if (ext.cd_hw.cart_slot.cd_area_bank) md_cart_reset(hard_reset);
    } else {
      md_cart_reset(hard_reset);
    }

    z80_area_handlers(0);
    zstate = ZSTATE_RESET;
    zbank = 0;

    if (hard_reset && system_hw == HW_MEGA_DRIVE && (config.bios_flags & 1)) {
      memset(tmss, 0, sizeof(tmss));
      set_vdp_banks(1);
      if (system_bios & BIOS_MD_TMSS) map_boot_rom();
    }
    m68k_pulse_reset();
  } else {
    if (system_hw == HW_MARK_III || ((system_hw & 0x20) && region_code == REGION_CODE_JP_NTSC)) {
      if (!reset_do_not_clear_buffers) memset(work_ram, 0xF0, sizeof(work_ram));
    }
    sms_cart_reset();
    m68k_pulse_halt();
  }

  z80_reset();

  if (hard_reset) {
    if (system_hw == HW_MD_8BIT_MODE) {
      Z80.hl.w.word = 0xE001;
      Z80.sp.w.word = 0xDFFF;
      Z80.r = 4;
    } else if (system_hw & 0x60) {
      if (!((config.bios_flags & 1) && (system_bios & 0x60))) Z80.sp.w.word = 0xDFF0;
    }
  }
}

void gen_tmss_w(u32 offset, u32 data) {
  offset &= 2;
  tmss[offset] = (data >> 8) & 0xFF;
  tmss[offset + 1] = data & 0xFF;
  set_vdp_banks(memcmp(tmss, "SEGA", 4) != 0);
}

void gen_bankswitch_w(u32 data) {
  if (!(system_bios & BIOS_MD_TMSS)) return;
  // only a Mega Drive reset maps the boot ROM and keeps the cartridge's bank
  if (system_hw != HW_MEGA_DRIVE || !ext.md_cart.bank0_base) return;
  if (data & 1) {
    m68k.bank_map[0].mem_base = ext.md_cart.bank0_base;
  } else {
    m68k.bank_map[0].mem_base = boot_rom_bank;
  }
}

u32 gen_bankswitch_r(void) {
  if (!(system_bios & BIOS_MD_TMSS)) return 0xFF;
  return m68k.bank_map[0].mem_base != boot_rom_bank;
}

void gen_zbank_w(u32 data) { zbank = (((data & 1) << 23) | (zbank >> 1)) & 0xFF8000; }

static inline u32 z80_resume_time(u32 t) { return ((t + 14) / 15) * 15; }

void gen_zbusreq_w(u32 state, u32 cycles) {
  if (state) {
    if (zstate == ZSTATE_RUNNING) {
      z80_run(cycles);
      z80_area_handlers(1);
      zstate = ZSTATE_BUS_GRANTED;
    } else if (zstate == ZSTATE_RESET) {
      zstate = ZSTATE_RESET_BUSREQ;
    }
  } else {
    if (zstate == ZSTATE_BUS_GRANTED) {
      z80_area_handlers(0);
      z80_unpark(); // (the 68000 may have changed its RAM)
      Z80.cycle_count = z80_resume_time(cycles);
      zstate = ZSTATE_RUNNING;
    } else if (zstate == ZSTATE_RESET_BUSREQ) {
      zstate = ZSTATE_RESET;
    }
  }
}

// The Z80 only writes these while it runs. Requesting its own bus or holding
// its own reset stops it at the end of that write, until the 68000 gives
// the bus back or releases the reset (then it starts again from 0); the
// other values change nothing.
static void z80_stop_here(void) { Z80.cycle_count = 0xFFFFFFFF; }

void gen_zbusreq_z80_w(u32 state) {
  if (!state || zstate != ZSTATE_RUNNING) return;
  z80_area_handlers(1);
  zstate = ZSTATE_BUS_GRANTED;
  z80_stop_here();
}

void gen_zreset_z80_w(u32 state) {
  if (state || zstate != ZSTATE_RUNNING) return;
  fm_reset(Z80.cycle_count);
  zstate = ZSTATE_RESET;
  z80_stop_here();
}

void gen_zreset_w(u32 state, u32 cycles) {
  if (state) {
    if (zstate == ZSTATE_RESET) {
      Z80.cycle_count = z80_resume_time(cycles);
      z80_reset();
      fm_reset(cycles);
      zstate = ZSTATE_RUNNING;
    } else if (zstate == ZSTATE_RESET_BUSREQ) {
      z80_area_handlers(1);
      z80_reset();
      fm_reset(cycles);
      zstate = ZSTATE_BUS_GRANTED;
    }
  } else {
    if (zstate == ZSTATE_RUNNING) {
      z80_run(cycles);
      zstate = ZSTATE_RESET;
    } else if (zstate == ZSTATE_BUS_GRANTED) {
      z80_area_handlers(0);
      zstate = ZSTATE_RESET_BUSREQ;
    }
    fm_reset(cycles);
  }
}

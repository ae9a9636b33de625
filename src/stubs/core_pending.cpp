// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "core/system.h"
#include "core/genesis.h"
#include "core/loadrom.h"
#include "core/io_ctrl.h"
#include "core/state.h"
#include "core/mem68k.h"
#include "core/memz80.h"
#include "core/membnk.h"
#define WEAK __attribute__((weak))
WEAK u8 reset_do_not_clear_buffers;
WEAK u8 work_ram[0x10000];
WEAK u8 zram[0x2000];
WEAK u8 boot_rom[0x800];
WEAK u32 zbank;
WEAK u8 zstate;
WEAK u8 pico_current;
WEAK u8 tmss[4];
WEAK void gen_init(void) {}
WEAK void gen_reset(int) {}
WEAK void gen_tmss_w(u32, u32) {}
WEAK void gen_bankswitch_w(u32) {}
WEAK u32 gen_bankswitch_r(void) { return 0; }
WEAK void gen_zbusreq_w(u32, u32) {}
WEAK void gen_zreset_w(u32, u32) {}
WEAK void gen_zbank_w(u32) {}
WEAK int z80_irq_callback(int) { return 0; }
WEAK io_port_handlers port[3];
WEAK u8 io_reg[16];
WEAK void io_init(void) {}
WEAK void io_reset(void) {}
WEAK void io_68k_write(u32, u32) {}
WEAK u32 io_68k_read(u32) { return 0; }
WEAK void io_z80_write(u32, u32, u32) {}
WEAK u32 io_z80_read(u32) { return 0; }
WEAK void io_gg_write(u32, u32) {}
WEAK u32 io_gg_read(u32) { return 0; }
WEAK int state_load(unsigned char *) { return 0; }
WEAK int state_save(unsigned char *) { return 0; }
WEAK u32 m68k_read_bus_8(u32) { return 0; }
WEAK u32 m68k_read_bus_16(u32) { return 0; }
WEAK void m68k_unused_8_w(u32, u32) {}
WEAK void m68k_unused_16_w(u32, u32) {}
WEAK u32 m68k_lockup_r_8(u32) { return 0; }
WEAK u32 m68k_lockup_r_16(u32) { return 0; }
WEAK void m68k_lockup_w_8(u32, u32) {}
WEAK void m68k_lockup_w_16(u32, u32) {}
WEAK u32 z80_read_byte(u32) { return 0; }
WEAK u32 z80_read_word(u32) { return 0; }
WEAK void z80_write_byte(u32, u32) {}
WEAK void z80_write_word(u32, u32) {}
WEAK u32 ctrl_io_read_byte(u32) { return 0; }
WEAK u32 ctrl_io_read_word(u32) { return 0; }
WEAK void ctrl_io_write_byte(u32, u32) {}
WEAK void ctrl_io_write_word(u32, u32) {}
WEAK u32 vdp_read_byte(u32) { return 0; }
WEAK u32 vdp_read_word(u32) { return 0; }
WEAK void vdp_write_byte(u32, u32) {}
WEAK void vdp_write_word(u32, u32) {}
WEAK u32 pico_read_byte(u32) { return 0; }
WEAK u32 pico_read_word(u32) { return 0; }
WEAK void m68k_poll_detect(u32) {}
WEAK void m68k_poll_sync(u32) {}
WEAK unsigned char z80_memory_r(unsigned int) { return 0; }
WEAK void z80_memory_w(unsigned int, unsigned char) {}
WEAK unsigned char z80_unused_port_r(unsigned int) { return 0; }
WEAK void z80_unused_port_w(unsigned int, unsigned char) {}
WEAK unsigned char z80_md_port_r(unsigned int) { return 0; }
WEAK void z80_md_port_w(unsigned int, unsigned char) {}
WEAK unsigned char z80_gg_port_r(unsigned int) { return 0; }
WEAK void z80_gg_port_w(unsigned int, unsigned char) {}
WEAK unsigned char z80_ms_port_r(unsigned int) { return 0; }
WEAK void z80_ms_port_w(unsigned int, unsigned char) {}
WEAK unsigned char z80_m3_port_r(unsigned int) { return 0; }
WEAK void z80_m3_port_w(unsigned int, unsigned char) {}
WEAK unsigned char z80_sg_port_r(unsigned int) { return 0; }
WEAK void z80_sg_port_w(unsigned int, unsigned char) {}
WEAK zbank_handlers zbank_memory_map[256];
WEAK unsigned int zbank_unused_r(unsigned int) { return 0; }
WEAK void zbank_unused_w(unsigned int, unsigned int) {}
WEAK unsigned int zbank_lockup_r(unsigned int) { return 0; }
WEAK void zbank_lockup_w(unsigned int, unsigned int) {}
WEAK unsigned int zbank_read_ctrl_io(unsigned int) { return 0; }
WEAK void zbank_write_ctrl_io(unsigned int, unsigned int) {}
WEAK unsigned int zbank_read_vdp(unsigned int) { return 0; }
WEAK void zbank_write_vdp(unsigned int, unsigned int) {}

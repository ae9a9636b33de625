/*
 * Builds a console in global state for a test and records what is sent to the VDP data port and
 * the FM chip. machine_clear has to come first: it empties chips, zeroes the machine and points
 * the chip entry points at the fakes. build_md then fills the ROM image and calls gen_init; tests
 * that must patch the image before gen_init call fill_rom instead.
 */
#include "machine_fixture.h"
#include "video/vdp_ctrl.h"
#include "host/host_services.h"

chip_log chips;

static unsigned int fake_data_r(void) { return chips.vdp_data; }
static void fake_data_w(unsigned int d) { chips.vdp_data_w.push_back(d); }
static unsigned int fake_fm_read(unsigned int, unsigned int a) { return 0x80 | a; }
static void fake_fm_write(unsigned int t, unsigned int a, unsigned int d) { chips.fm_w.push_back(a << 8 | d); }
static void fake_fm_reset(unsigned int t) { chips.fm_reset_t.push_back(t); }

void machine_clear(void) {
  chips = chip_log();
  memset(&m68k, 0, sizeof(m68k));
  memset(&Z80, 0, sizeof(Z80));
  memset(&config, 0, sizeof(config));
  memset(&rominfo, 0, sizeof(rominfo));
  // Stops at rom_area, so ROM bytes of an earlier test stay until fill_rom overwrites them.
  memset(&ext.md_cart, 0, offsetof(md_cartridge, rom_area));
  svp = nullptr; // as every load: the chip comes only with its cartridge
  memset(zbank_memory_map, 0, sizeof(zbank_memory_map));
  memset(work_ram, 0, sizeof(work_ram));
  memset(zram, 0, sizeof(zram));
  memset(io_reg, 0, sizeof(io_reg));
  zstate = 0;
  zbank = 0;
  system_bios = 0;
  region_code = REGION_CODE_US;
  vdp_pal = 0;
  lines_per_frame = 262;
  frame_view_changed();
  system_hw = HW_MEGA_DRIVE;
  vdp_init();
  vdp_reset();
  vdp_68k_data_r = fake_data_r;
  vdp_68k_data_w = fake_data_w;
  fm_read = fake_fm_read;
  fm_write = fake_fm_write;
  fm_reset = fake_fm_reset;
  memset(&input, 0, sizeof(input));
  io_init();
}

void rom_put16(u32 a, u16 w) { *(u16 *)(ext.md_cart.rom_area + a) = w; }
void rom_put32(u32 a, u32 v) {
  rom_put16(a, v >> 16);
  rom_put16(a + 2, v & 0xFFFF);
}

void fill_rom(u32 size, u8 hw) {
  system_hw = hw;
  ext.md_cart.rom_size = size;
  // Offset 0x0102 holds 0x01 ^ 0x02 = 0x03; the pattern repeats every 0x10000 bytes.
  for (u32 i = 0; i < size; i++) ext.md_cart.rom_area[i] = (u8)((i >> 8) ^ i);
}

void build_md(u32 size, u8 hw) {
  fill_rom(size, hw);
  gen_init();
}

void arm_lockup(void) {
  m68k.cycle_count = 0;
  m68k.run_target = 77777;
}

bool locked_up(void) { return m68k.cycle_count == 77777; }

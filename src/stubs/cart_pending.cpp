// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "cart/md_cart.h"
#include "cart/sram.h"
#include "core/mem68k.h"
#define WEAK __attribute__((weak))

// SVP chip, EEPROM wirings and lock-on cheat devices.
WEAK void eeprom_i2c_init(void) {}
WEAK u32 eeprom_spi_read(u32 address) { return m68k_read_bus_16(address); }
WEAK void eeprom_spi_init(void) {}
WEAK void ggenie_init(void) {}
WEAK void ggenie_shutdown(void) {}
WEAK void ggenie_reset(int) {}
WEAK void areplay_init(void) {}
WEAK void areplay_shutdown(void) {}
WEAK void areplay_reset(int) {}

// Bank-switching and protection boards: until they exist, their registers
// read open bus and drop writes.
WEAK void custom_regs_w(u32, u32) {}
WEAK void custom_alt_regs_w(u32, u32) {}
WEAK u32 tekken_regs_r(u32 address) { return m68k_read_bus_16(address); }
WEAK void tekken_regs_w(u32, u32) {}
WEAK void mapper_realtec_w(u32, u32) {}
WEAK u32 mapper_radica_r(u32) { return 0xFFFF; }
WEAK void mapper_seganet_w(u32, u32) {}
WEAK u32 topshooter_r(u32 address) { return m68k_read_bus_8(address); }
WEAK void topshooter_w(u32, u32) {}
WEAK void mapper_512k_w(u32, u32) {}
WEAK void mapper_ssf2_w(u32, u32) {}
WEAK u32 mapper_t5740_r(u32 address) { return m68k_read_bus_8(address); }
WEAK void mapper_t5740_w(u32, u32) {}
WEAK void mapper_sf001_w(u32, u32) {}
WEAK void mapper_sf002_w(u32, u32) {}
WEAK void mapper_sf004_w(u32, u32) {}
WEAK u32 mapper_sf004_r(u32 address) { return m68k_read_bus_16(address); }
WEAK void mapper_flashkit_w(u32, u32) {}
WEAK u32 mapper_smw_64_r(u32) { return 0; }
WEAK void mapper_smw_64_w(u32, u32) {}

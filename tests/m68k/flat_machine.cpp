/*
 * Gives the 68000 cores one shared 16 MB block of memory, loads a program into it and resets the
 * chosen core. boot maps before it loads, because the first map_direct call allocates the block
 * that load clears.
 */
#include "flat_machine.h"
#include "cd/scd.h"
#include "video/vdp_ctrl.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>

u8 *flat_machine::mem;
std::vector<int> vdp_acks;
std::vector<int> scd_acks;

// The acknowledges withdraw the request, as the interrupt sources do.
int vdp_68k_irq_ack(int level) {
  vdp_acks.push_back(level);
  m68k_set_irq(0);
  return 0;
}
int scd_68k_irq_ack(int level) {
  scd_acks.push_back(level);
  s68k_update_irq(0);
  return 0;
}

void flat_machine::map_direct(m68k_cpu_state &cpu) {
  if (!mem) mem = (u8 *)calloc(1, 1 << 24);
  for (int i = 0; i < 256; i++) cpu.bank_map[i] = {mem + (i << 16), nullptr, nullptr, nullptr, nullptr};
}

void flat_machine::load(const std::string &program) {
  memset(mem, 0, 1 << 24);
  FILE *f = fopen(program.c_str(), "rb");
  if (!f) return;
  u32 a = 0;
  int hi;
  while ((hi = fgetc(f)) != EOF) {
    int lo = fgetc(f);
    // The file is big-endian: bytes 0x11 0x34 become the word 0x1134, and an odd last byte is
    // padded with zero.
    set_word(a, (u32)(hi << 8) | (u32)(lo == EOF ? 0 : lo));
    a += 2;
  }
  fclose(f);
}

void flat_machine::boot(m68k_cpu_state &cpu, const std::string &program) {
  map_direct(cpu);
  load(program);
  m68k_map_slot map[256];
  // The bank map is kept aside because clearing the whole record would wipe it.
  memcpy(map, cpu.bank_map, sizeof map);
  memset(&cpu, 0, sizeof cpu);
  memcpy(cpu.bank_map, map, sizeof map);
  vdp_acks.clear();
  scd_acks.clear();
  if (&cpu == &m68k) {
    m68k_init();
    m68k.address_error_on = 1;
    m68k_pulse_reset();
  } else {
    s68k_init();
    s68k_pulse_reset();
  }
  cpu.cycle_count = 0;
}

u32 flat_machine::word(u32 a) {
  u16 v;
  memcpy(&v, mem + (a & 0xFFFFFE), 2);
  return v;
}
// Words lie in little-endian host order, so the even address's high byte sits one higher:
// byte(0x3000) reads mem[0x3001].
u32 flat_machine::byte(u32 a) { return mem[(a & 0xFFFFFF) ^ 1]; }
void flat_machine::set_word(u32 a, u32 v) {
  u16 w = (u16)v;
  memcpy(mem + (a & 0xFFFFFE), &w, 2);
}

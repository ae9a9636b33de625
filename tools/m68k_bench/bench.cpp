// vantrel-m68k-bench [frames]: speed of the main 68000 interpreter alone.
// Runs an assembled instruction mix for the given number of emulated NTSC
// frames (262 lines of 3420 master cycles, run line by line as the frame
// loop does) and reports emulated instructions and 68000 cycles per host
// second and the ratio to the real 7.67 MHz processor.
#include "m68k/m68k.h"
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

u8 rom[0x10000];
u8 ram[0x10000];
u16 device[0x8000];

u32 dev_r8(u32 a) { return (device[(a & 0xFFFF) >> 1] >> ((a & 1) ? 0 : 8)) & 0xFF; }
u32 dev_r16(u32 a) { return device[(a & 0xFFFF) >> 1]; }
void dev_w8(u32 a, u32 d) { device[(a & 0xFFFF) >> 1] = (u16)(d * 0x101); }
void dev_w16(u32 a, u32 d) { device[(a & 0xFFFF) >> 1] = (u16)d; }

bool load(const char *path) {
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  u8 buf[0x10000];
  size_t n = fread(buf, 1, sizeof buf, f);
  fclose(f);
  for (size_t i = 0; i + 1 < n + 1; i += 2) {
    u16 w = (u16)((buf[i] << 8) | (i + 1 < n ? buf[i + 1] : 0));
    memcpy(rom + i, &w, 2);
  }
  return n > 0;
}

} // namespace

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 3000;
  if (frames <= 0) frames = 3000;
  if (!load(VANTREL_BENCH_PROGRAM)) {
    fprintf(stderr, "cannot read %s\n", VANTREL_BENCH_PROGRAM);
    return 1;
  }
  for (int i = 0; i < 256; i++) m68k.bank_map[i] = {rom, nullptr, nullptr, nullptr, nullptr};
  m68k.bank_map[0xFF].mem_base = ram;
  m68k.bank_map[0xC0] = {ram, dev_r8, dev_r16, dev_w8, dev_w16};
  m68k_init();
  m68k.address_error_on = 1;
  m68k_pulse_reset();
  m68k.cycle_count = 0;

  const u32 line = 3420, lines = 262, frame = line * lines;
  u64 master = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++) {
    for (u32 l = 1; l <= lines; l++) m68k_run(l * line);
    master += m68k.cycle_count;
    m68k.cycle_count -= frame;
    master -= m68k.cycle_count;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double insns = (double)m68k.regs[7] * 52;
  double cpu_cycles = (double)master / 7;
  printf("frames %d, host seconds %.3f\n", frames, secs);
  printf("emulated instructions per second %.0f\n", insns / secs);
  printf("emulated 68000 cycles per second %.0f\n", cpu_cycles / secs);
  printf("ratio to real time (7.67 MHz) %.1f\n", cpu_cycles / secs / 7670000.0);
  return 0;
}

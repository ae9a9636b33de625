// Z80 benchmark (not a test): runs an assembled program line by line with an
// interrupt each frame, as the 8-bit frame loop does, and reports emulated
// T-states per host second and the ratio to a 3.58 MHz Z80.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "flat_bus.h"

static u8 ram[0x10000];
static unsigned char b_read(unsigned int a) { return ram[a]; }
static void b_write(unsigned int a, unsigned char v) { ram[a] = v; }
// Reading the video status port (0xBF) acknowledges the frame interrupt.
static unsigned char b_in(unsigned int port) {
  if ((port & 0xFF) == 0xBF) Z80.irq_line = 0;
  return 0xFF;
}
static void b_out(unsigned int, unsigned char) {}
static int b_ack(int) { return -1; }

int main(int argc, char **argv) {
  const char *path = argc > 1 ? argv[1] : Z80_BENCH_PROGRAM;
  FILE *f = fopen(path, "rb");
  if (!f) {
    fprintf(stderr, "cannot open %s\n", path);
    return 1;
  }
  size_t n = fread(ram, 1, sizeof(ram), f);
  fclose(f);
  if (n == 0) return 1;
  z80_flat_start(ram, {b_read, b_write, b_in, b_out, b_ack});

  const int frames = argc > 2 ? atoi(argv[2]) : 3000;
  const u32 lines = 262, frame_len = lines * MCLK_PER_LINE;
  u64 total = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (int fr = 0; fr < frames; fr++) {
    for (u32 l = 0; l < lines; l++) {
      if (l == 192) Z80.irq_line = 1;
      if (l == 193) Z80.irq_line = 0;
      z80_run((l + 1) * MCLK_PER_LINE);
    }
    Z80.cycle_count -= frame_len;
    total += frame_len;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double tstates = (double)total / Z80_MCLK_PER_CYCLE;
  double per_sec = tstates / secs;
  printf("interrupts taken: %d\n", ram[0xC000] | ram[0xC001] << 8);
  printf("%d frames, %.0f T-states in %.3f s: %.1f M T-states/s, %.1fx real time (3.58 MHz)\n", frames, tstates, secs,
         per_sec / 1e6, per_sec / 3579545.0);
  return 0;
}

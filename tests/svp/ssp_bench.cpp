// SSP1601 interpreter benchmark: a loop of moves, pointer reads, multiply
// steps, DRAM transfers and a branch, run at 800 cycles a line, 262 lines a
// frame, against real time (60 frames a second). Hand-encoded words: no
// assembler for this processor exists here.
#include <chrono>
#include <cstdio>
#include <cstring>
#include "cart/md_cart.h"
#include "cart/svp.h"

int main() {
  svp_init();
  svp_reset();
  u16 *prog = (u16 *)svp->program;
  const u16 loop[] = {
      0x08E0,        0x0000, 0x08E0, 0x0818, 0x000C, // PM4 reads DRAM from 0, increment 1
      0x0210 | 0x4,                                  // ld X, (r0+)
      0x0320 | 0x4,                                  // ld Y, (r4+)
      0x9600 | 0x55,                                 // mpya (r1+), (r5+)
      0x003C,                                        // ld A, PM4
      0x8000 | 0x1,                                  // add A, X
      0x0E10,                                        // ld 0x010, A
      0x4C00,        0x0405,                         // bra 0x0405
  };
  memcpy(prog + 0x400, loop, sizeof loop);
  const int frames = 600;
  auto t0 = std::chrono::steady_clock::now();
  for (int f = 0; f < frames; f++)
    for (int l = 0; l < 262; l++) ssp1601_run(800);
  double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  printf("SSP1601: %.1f M cycles/s, %.1fx real time\n", frames * 262.0 * 800 / t / 1e6, frames / 60.0 / t);
  return svp->dsp.run_flags != 0;
}

// Benchmark (not a test): the Master System probe's picture running
// through the libretro entry points, as a ratio to the console's speed.
//   sms_bench [frames]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include "files.h"
#include "e2e_host.h"

using namespace e2e;

int main(int argc, char **argv) {
  int frames = argc > 1 ? atoi(argv[1]) : 3000;
  begin("vantrel_sms_bench_");
  std::string image = std::string(SMS_PROGRAM_DIR) + "/sms_probe.bin";
  if (!load(write_file("bench.sms", read_file(image)))) {
    fprintf(stderr, "cannot load %s\n", image.c_str());
    return 1;
  }
  run_frames(10);
  auto t0 = std::chrono::steady_clock::now();
  run_frames(frames);
  double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  finish();
  printf("%d Master System frames (Mode 4, frame interrupts) in %.3f s: %.0f frames per second, %.1f x real time\n",
         frames, s, frames / s, frames / s / 60.0);
  return 0;
}

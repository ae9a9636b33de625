// NTSC filter benchmark: table build time and filtered lines per second,
// as a ratio to what a 60 Hz picture of 224 lines needs.
#include <chrono>
#include <cstdio>
#include <memory>
#include "video/ntsc.h"
#include "host/libretro_host.h"

static u16 frame[576][720];

// Runs f once and returns the elapsed wall time in seconds; steady_clock never steps backwards, so
// a system clock change can't skew the result.
template <class F> static double seconds(F f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int main() {
  bitmap.pixels = &frame[0][0];
  bitmap.buffer_width = 720;
  bitmap.buffer_height = 576;
  bitmap.line_bytes = 1440;
  // Called once the bitmap fields are set, since the blits below write through them into frame.
  frame_view_changed();
  std::unique_ptr<sms_ntsc_table> sms(new sms_ntsc_table);
  std::unique_ptr<md_ntsc_table> md(new md_ntsc_table);
  printf("init 256-wide: %.2f ms\n", 1000 * seconds([&] { sms_ntsc_init(sms.get(), nullptr); }));
  printf("init 320-wide: %.2f ms\n", 1000 * seconds([&] { md_ntsc_init(md.get(), nullptr); }));
  u16 palette[256];
  // The cast keeps the low 16 bits, so i = 2 gives 0x3C6E; the odd multiplier makes all 256
  // entries differ.
  for (int i = 0; i < 256; i++) palette[i] = (u16)(i * 0x9E37);
  u8 line[348];
  for (int i = 0; i < 348; i++) line[i] = (u8)(i * 13);
  const int frames = 600, lines = 224;
  double t = seconds([&] {
    for (int f = 0; f < frames; f++)
      for (int l = 0; l < lines; l++) md_ntsc_blit(md.get(), palette, line, 320, l);
  });
  // 600 frames are 10 seconds at 60 Hz, so t = 0.5 prints 20.0x and about 3720 ns/line.
  printf("320-wide: %.1f ns/line, %.1fx real time\n", t * 1e9 / (frames * lines), frames / 60.0 / t);
  t = seconds([&] {
    for (int f = 0; f < frames; f++)
      for (int l = 0; l < lines; l++) sms_ntsc_blit(sms.get(), palette, line, 256, l);
  });
  printf("256-wide: %.1f ns/line, %.1fx real time\n", t * 1e9 / (frames * lines), frames / 60.0 / t);
  // Reading a pixel makes the output count as used; the exit status is 1 if it happens to equal
  // 0x1234.
  return frame[100][100] == 0x1234; // keep the work
}

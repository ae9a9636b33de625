// Programs: the input is code that the console's CPU runs from reset, so
// the buses, the video and sound chips and the I/O see whatever accesses
// random instructions make. First byte: 0 Mega Drive, 1 Master System,
// 2 Game Gear, 3 SG-1000; 4 Mega Drive writing records of (target, word)
// to the VDP, PSG, FM, Z80 and I/O ports, then waiting.
#include "fuzz_host.h"
#include <cstring>

static void put32(uint8_t *p, uint32_t v) {
  p[0] = v >> 24;
  p[1] = v >> 16;
  p[2] = v >> 8;
  p[3] = v;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  fuzz_host_init();
  unsigned kind = data[0] % 5;
  std::vector<uint8_t> rom(kind == 0 || kind == 4 ? 0x20000 : 0x8000, 0);
  size_t code_at = kind == 0 || kind == 4 ? 0x200 : 0;
  if (kind == 4) {
    static const uint32_t ports[8] = {0xC00004, 0xC00000, 0xC00011, 0xA04000, 0xA11100, 0xA00000, 0xA10003, 0xA11200};
    size_t at = code_at;
    for (size_t i = 1; i + 3 <= size && at + 16 < rom.size(); i += 3) {
      uint32_t addr = ports[data[i] & 7];
      if ((data[i] & 7) == 5) addr += data[i + 2] & 0x1F; // a few Z80 RAM bytes
      bool byte = data[i] & 8;
      rom[at++] = byte ? 0x13 : 0x33; // move.b/move.w #imm,(abs).l
      rom[at++] = 0xFC;
      rom[at++] = byte ? 0 : data[i + 1];
      rom[at++] = data[i + 2];
      put32(&rom[at], addr);
      at += 4;
    }
    rom[at++] = 0x60; // bra.s *
    rom[at++] = 0xFE;
  } else {
    size_t n = size - 1 < rom.size() - code_at ? size - 1 : rom.size() - code_at;
    memcpy(rom.data() + code_at, data + 1, n);
  }
  if (kind == 0 || kind == 4) {
    // stack in work RAM, every vector into the code
    put32(&rom[0], 0x00FFFE00);
    for (int v = 1; v < 64; v++) put32(&rom[v * 4], 0x200);
    memcpy(&rom[0x100], "SEGA MEGA DRIVE ", 16);
    memcpy(&rom[0x1F0], "JUE", 3);
  }
  static const char *const names[] = {"prog.md", "prog.sms", "prog.gg", "prog.sg", "prog.md"};
  std::string path = fuzz_write(names[kind], rom.data(), rom.size());
  if (fuzz_load(path)) {
    fuzz_run(4);
    retro_unload_game();
  }
  fuzz_clean_saves();
  return 0;
}

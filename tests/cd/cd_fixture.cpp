/*
 * Sets up a Mega CD from cleared state and lets tests read and write as either processor. The sub_
 * and main_ calls differ only in the record they pass to four shared helpers, which pick a slot
 * from address bits 16-23. cd_machine has to run first, because it clears those slots and has them
 * rebuilt.
 */
#include "cd_fixture.h"
#include "core/genesis.h"
#include "core/membnk.h"
#include "core/system.h"
#include "core/io_ctrl.h"
#include "video/vdp_ctrl.h"
#include "host/host_services.h"
#include <cstdio>

void cd_machine(void) {
  memset(&m68k, 0, sizeof(m68k));
  memset(&s68k, 0, sizeof(s68k));
  memset(zbank_memory_map, 0, sizeof(zbank_memory_map));
  memset(work_ram, 0, sizeof(work_ram));
  system_hw = HW_MEGA_CD;
  system_clock = 53693175;
  lines_per_frame = 262;
  frame_view_changed();
  reset_do_not_clear_buffers = 0;
  ext.cd_hw.cart_slot.cd_area_bank = CD_BOOT_DISC;
  memset(ext.cd_hw.cd_bios, 0, sizeof(ext.cd_hw.cd_bios));
  gen_init();
  scd_reset(1);
}

static u32 r8(m68k_cpu_state &c, u32 a) {
  m68k_map_slot &s = c.bank_map[(a >> 16) & 0xFF];
  // Memory holds host-order words, so the byte at 0x10 sits at offset 0x11.
  return s.read_byte ? s.read_byte(a & 0xFFFFFF) & 0xFF : s.mem_base[(a & 0xFFFF) ^ 1];
}
static u32 r16(m68k_cpu_state &c, u32 a) {
  m68k_map_slot &s = c.bank_map[(a >> 16) & 0xFF];
  if (s.read_word) return s.read_word(a & 0xFFFFFF) & 0xFFFF;
  u16 v;
  // Bit 0 is dropped, so address 3 reads offsets 2 and 3.
  memcpy(&v, s.mem_base + (a & 0xFFFE), 2);
  return v;
}
static void w8(m68k_cpu_state &c, u32 a, u32 d) {
  m68k_map_slot &s = c.bank_map[(a >> 16) & 0xFF];
  if (s.write_byte)
    s.write_byte(a & 0xFFFFFF, d & 0xFF);
  else
    s.mem_base[(a & 0xFFFF) ^ 1] = (u8)d;
}
static void w16(m68k_cpu_state &c, u32 a, u32 d) {
  m68k_map_slot &s = c.bank_map[(a >> 16) & 0xFF];
  if (s.write_word)
    s.write_word(a & 0xFFFFFF, d & 0xFFFF);
  else {
    u16 v = (u16)d;
    memcpy(s.mem_base + (a & 0xFFFE), &v, 2);
  }
}

u32 sub_r8(u32 a) { return r8(s68k, a); }
u32 sub_r16(u32 a) { return r16(s68k, a); }
void sub_w8(u32 a, u32 d) { w8(s68k, a, d); }
void sub_w16(u32 a, u32 d) { w16(s68k, a, d); }
u32 main_r8(u32 a) { return r8(m68k, a); }
u32 main_r16(u32 a) { return r16(m68k, a); }
void main_w8(u32 a, u32 d) { w8(m68k, a, d); }
void main_w16(u32 a, u32 d) { w16(m68k, a, d); }

std::vector<u8> read_bin(const char *path) {
  std::vector<u8> v;
  FILE *f = fopen(path, "rb");
  // An unopened file looks the same to the caller as an empty one.
  if (!f) return v;
  int c;
  while ((c = fgetc(f)) != EOF) v.push_back((u8)c);
  fclose(f);
  return v;
}

void load_words(u8 *dst, const std::vector<u8> &img) {
  // An odd last byte is kept and paired with 0: 1, 2, 3 becomes 2, 1, 0, 3, so dst needs the size
  // rounded up to even.
  for (size_t i = 0; i + 1 < img.size() + 1; i += 2) {
    dst[i] = i + 1 < img.size() ? img[i + 1] : 0;
    dst[i + 1] = img[i];
  }
}

void cd_frame(void) {
  ext.cd_hw.line_base = 0;
  for (u32 l = 0; l < lines_per_frame; l++) scd_update((l + 1) * MCLK_PER_LINE);
  scd_end_frame(ext.cd_hw.line_base);
  // Takes the whole frame off the main CPU's clock, so the next frame's line times start from 0
  // again.
  m68k.cycle_count -= lines_per_frame * MCLK_PER_LINE;
}

// Mega CD PCM sound chip: one sample per 1536 CD clock units.
#include "cd/pcm.h"
#include "cart/md_cart.h"
#include "cd/ga_regs.h"
#include "core/system.h"
#include "m68k/m68k.h"
#include "sound/blip_buf.h"
#include "sound/sound.h"
#include <cstring>

// Mixes eight voices from wave RAM into the stereo blip buffer, one blip clock per sample.
// Register and RAM accesses first run catch_up(), which has pcm_run() bring the samples up to the
// sub-CPU's clock, so that a change is heard from the right sample on. pcm_update() tops the
// buffer up to the requested length and restarts the count at zero for the next frame. The last
// output level stays in last_out between runs because the buffer takes differences, not levels.
#define PCM ext.cd_hw.pcm

static inline blip_buffer *pcm_buffer(void) { return snd.buffers[SND_BUF_PCM]; }

void pcm_init(double clock, int rate) {
  if (pcm_buffer()) blip_set_rates(pcm_buffer(), clock / (double)SCD_TICK_CLOCKS, rate);
}

void pcm_reset(void) {
  if (!reset_do_not_clear_buffers) {
    memset(&PCM, 0, sizeof(PCM));
  }
  for (pcm_channel &c : PCM.channels) c.pan = 0xFF;
  PCM.cycle_count = 0;
  PCM.bank = PCM.wave_ram;
  if (pcm_buffer()) blip_clear(pcm_buffer());
}

void pcm_run(int n) {
  if (n <= 0) return;
  blip_buffer *buf = pcm_buffer();
  if (!buf) {
    // Without a buffer the voices still have to move, since pcm_read() returns their positions.
    if (PCM.enabled) {
      for (int j = 0; j < 8; j++) {
        pcm_channel &c = PCM.channels[j];
        if (!(PCM.channel_on & (1 << j)) || !c.step) continue;
        for (int i = 0; i < n; i++) {
          if (PCM.wave_ram[(c.address >> 11) & 0xFFFF] == 0xFF)
            c.address = (u32)c.loop_start << 11;
          else
            c.address += c.step;
        }
      }
    }
  } else if (!PCM.enabled) {
    if (PCM.last_out[0] || PCM.last_out[1]) {
      blip_add_delta_fast(buf, 0, -PCM.last_out[0], -PCM.last_out[1]);
      PCM.last_out[0] = PCM.last_out[1] = 0;
    }
  } else {
    s32 prev_l = PCM.last_out[0], prev_r = PCM.last_out[1];
    for (int i = 0; i < n; i++) {
      s32 l = 0, r = 0;
      for (int j = 0; j < 8; j++) {
        if (!(PCM.channel_on & (1 << j))) continue;
        pcm_channel &c = PCM.channels[j];
        u32 b = PCM.wave_ram[(c.address >> 11) & 0xFFFF];
        // 0xFF is the end mark, not a sample. The voice jumps to its loop start and plays the byte
        // found there without adding the step; if that byte is 0xFF too, the voice adds nothing to
        // this sample.
        if (b == 0xFF) {
          c.address = (u32)c.loop_start << 11;
          b = PCM.wave_ram[c.loop_start];
          if (b == 0xFF) continue;
        } else {
          c.address += c.step;
        }
        // Sign and magnitude, with bit 7 set for positive: 0xC0 is +64, 0x40 is -64. With envelope
        // 128 and left pan 15, +64 adds 64 * 128 * 15 >> 5 = 3840 to the left side.
        s32 v = (b & 0x80) ? (s32)(b & 0x7F) : -(s32)(b & 0x7F);
        v *= c.envelope;
        l += (v * (c.pan & 0x0F)) >> 5;
        r += (v * (c.pan >> 4)) >> 5;
      }
      if (l > 32767) l = 32767;
      if (l < -32768) l = -32768;
      if (r > 32767) r = 32767;
      if (r < -32768) r = -32768;
      blip_add_delta_fast(buf, (u32)i, l - prev_l, r - prev_r);
      prev_l = l;
      prev_r = r;
    }
    PCM.last_out[0] = (s16)prev_l;
    PCM.last_out[1] = (s16)prev_r;
  }
  if (buf) blip_end_frame(buf, (u32)n);
  PCM.cycle_count += (u32)n * SCD_TICK_CLOCKS;
}

static inline void catch_up(void) {
  s32 d = (s32)(s68k.cycle_count - PCM.cycle_count);
  // Rounds up, so the samples may lead the CPU by less than one sample: d = 1600 makes two and
  // moves cycle_count by 3072, and an access 1000 clocks later makes none.
  if (d > 0) pcm_run((d + SCD_TICK_CLOCKS - 1) / SCD_TICK_CLOCKS);
}

void pcm_update(int samples) {
  if (pcm_buffer()) {
    int c = blip_clocks_needed(pcm_buffer(), samples);
    if (c > 0) pcm_run(c);
  }
  PCM.cycle_count = 0;
}

void pcm_write(u32 address, u8 data) {
  catch_up();
  if (address >= 0x1000) {
    PCM.bank[address & 0xFFF] = data;
    return;
  }
  pcm_channel &c = PCM.channels[PCM.selected & 7];
  switch (address) {
    case 0: c.envelope = data; return;
    case 1: c.pan = data; return;
    case 2: c.step = (u16)((c.step & 0xFF00) | data); return;
    case 3: c.step = (u16)((c.step & 0x00FF) | (data << 8)); return;
    case 4: c.loop_start = (u16)((c.loop_start & 0xFF00) | data); return;
    case 5: c.loop_start = (u16)((c.loop_start & 0x00FF) | (data << 8)); return;
    case 6:
      // The byte is the high half of a 16-bit wave address, hence 8 bits plus 11 fraction bits. A
      // running voice keeps its position.
      c.start = (u32)data << 19;
      if (!(PCM.channel_on & (1 << (PCM.selected & 7)))) c.address = c.start;
      return;
    case 7:
      if (data & 0x40)
        PCM.selected = data & 7;
      else
        PCM.bank = PCM.wave_ram + (data & 0x0F) * 0x1000;
      PCM.enabled = data & 0x80;
      return;
    case 8:
      // A set bit stops a voice. It is rewound here, so it begins at its start position once the
      // bit is cleared.
      for (int j = 0; j < 8; j++)
        if (data & (1 << j)) PCM.channels[j].address = PCM.channels[j].start;
      PCM.channel_on = (u8)~data;
      return;
    default: return;
  }
}

u8 pcm_read(u32 address) {
  catch_up();
  if (address >= 0x1000) return PCM.bank[address & 0xFFF];
  if (address >= 0x10 && address < 0x20) {
    const pcm_channel &c = PCM.channels[(address >> 1) & 7];
    return (u8)(c.address >> ((address & 1) ? 19 : 11));
  }
  return 0xFF;
}

void pcm_ram_dma_w(u32 words) {
  u16 &reg = ga_w(GA_DMA_ADDR);
  // The address register counts units of 4 bytes, so it advances by half the word count. Value
  // 0x3FF begins at 0xFFC, and the copy wraps inside the selected 4 KB window.
  u32 d = ((u32)reg * 4) & 0xFFC;
  u32 s = ext.cd_hw.cdc.dac & 0x3FFE;
  reg = (u16)(reg + words / 2);
  ext.cd_hw.cdc.dac = (u16)(ext.cd_hw.cdc.dac + words * 2);
  const u8 *buf = ext.cd_hw.cdc.buffer;
  while (words--) {
    PCM.bank[d] = buf[s];
    PCM.bank[d + 1] = buf[s + 1];
    s = (s + 2) & 0x3FFE;
    d = (d + 2) & 0xFFE;
  }
}

int pcm_context_save(u8 *state) {
  for (int j = 0; j < 8; j++) {
    u8 *p = state + 16 * j;
    const pcm_channel &c = PCM.channels[j];
    put32(p, c.address);
    put32(p + 4, c.start);
    put16(p + 8, c.loop_start);
    put16(p + 10, c.step);
    p[12] = c.envelope;
    p[13] = c.pan;
    p[14] = p[15] = 0;
  }
  put16(state + 128, (u16)PCM.last_out[0]);
  put16(state + 130, (u16)PCM.last_out[1]);
  // A pointer would mean nothing in another run, so the window number 0-15 is stored.
  state[132] = (u8)((PCM.bank - PCM.wave_ram) >> 12);
  state[133] = PCM.enabled;
  state[134] = PCM.channel_on;
  state[135] = PCM.selected;
  memcpy(state + 136, PCM.wave_ram, sizeof(PCM.wave_ram));
  return PCM_CONTEXT_SIZE;
}

int pcm_context_load(u8 *state) {
  for (int j = 0; j < 8; j++) {
    const u8 *p = state + 16 * j;
    pcm_channel &c = PCM.channels[j];
    c.address = get32(p);
    c.start = get32(p + 4);
    c.loop_start = get16(p + 8);
    c.step = get16(p + 10);
    c.envelope = p[12];
    c.pan = p[13];
  }
  PCM.last_out[0] = (s16)get16(state + 128);
  PCM.last_out[1] = (s16)get16(state + 130);
  PCM.bank = PCM.wave_ram + (state[132] & 0x0F) * 0x1000;
  PCM.enabled = state[133];
  PCM.channel_on = state[134];
  PCM.selected = state[135] & 7;
  memcpy(PCM.wave_ram, state + 136, sizeof(PCM.wave_ram));
  return PCM_CONTEXT_SIZE;
}

// LC8951 CD-ROM decoder as the sub-CPU sees it through the gate array.
#include "cd/scd.h"
#include "cart/md_cart.h"
#include "cd/ga_regs.h"
#include "m68k/m68k.h"

// Collects sectors from the drive in a ring buffer and passes them on, word by word through the
// host port or in DMA steps. The drive's step calls cdc_decoder_update, which stores a block and
// lowers the decoder flag; register writes then set dac and dbc, and a write to register 6 starts
// the transfer. The destination bits of the mode register decide whether cdc_host_r or
// cdc_dma_update drains it, and both finish in transfer_end. Decoder and transfer interrupts share
// level 5.
#define cdc ext.cd_hw.cdc

enum { MODE_EDT = 0x80, MODE_DSR = 0x40, MODE_DD = 0x07 };

// The bit stays latched in pending_irqs even while the mask blocks it. Bit n stands for level n
// and is handed over shifted down by one, so 0x20 arrives as 0x10.
static void raise_level5(void) {
  ext.cd_hw.pending_irqs |= 0x20;
  if (ga_b(GA_IRQ_MASK) & 0x20) s68k_update_irq((ext.cd_hw.pending_irqs & ga_b(GA_IRQ_MASK)) >> 1);
}

static void withdraw_level5(void) {
  if (ext.cd_hw.pending_irqs & 0x20) {
    ext.cd_hw.pending_irqs &= ~0x20;
    s68k_update_irq((ext.cd_hw.pending_irqs & ga_b(GA_IRQ_MASK)) >> 1);
  }
}

// End of a transfer, shared by the DMA step and the host data port.
static void transfer_end(void) {
  cdc.dbc = 0xF000;
  // The flags are active low: clearing DTEI reports the end, setting DTBSY and DTEN reports an
  // idle port.
  cdc.ifstat = (u8)((cdc.ifstat & ~CDC_DTEI) | CDC_DTBSY | CDC_DTEN);
  if (cdc.ifctrl & CDC_DTEIEN) raise_level5();
  // Keeping only DD drops DSR, so further cdc_host_r calls return 0xFFFF.
  ga_b(GA_CDC_MODE) = (u8)((ga_b(GA_CDC_MODE) & MODE_DD) | MODE_EDT);
}

void cdc_init(void) { memset(&cdc, 0, sizeof(cdc)); }

// Leaves dbc, dac, pt, wa and the buffer as they were; clearing dma_writer cancels a DMA under
// way.
void cdc_reset(void) {
  ga_b(GA_CDC_ADDR) = 0;
  cdc.ifstat = 0xFF;
  cdc.ifctrl = 0;
  cdc.ctrl[0] = cdc.ctrl[1] = 0;
  cdc.stat[0] = cdc.stat[1] = cdc.stat[2] = 0;
  cdc.stat[3] = 0x80;
  cdc.head[0][0] = cdc.head[0][1] = cdc.head[0][2] = 0;
  cdc.head[0][3] = 0x01;
  memset(cdc.head[1], 0, 4);
  cdc.cycle_count = 0;
  cdc.dma_writer = nullptr;
  withdraw_level5();
}

static void set_addr(u8 a) { ga_b(GA_CDC_ADDR) = a & 0x0F; }

void cdc_reg_w(unsigned char data) {
  u8 addr = ga_b(GA_CDC_ADDR) & 0x0F;
  switch (addr) {
    case 0x00: // COMIN side: ignored
      return;
    case 0x01: { // IFCTRL
      // Enabling a source whose flag is already low raises the interrupt at once; a write that
      // enables no waiting source withdraws it.
      if (((data & CDC_DTEIEN) && !(cdc.ifstat & CDC_DTEI)) || ((data & CDC_DECIEN) && !(cdc.ifstat & CDC_DECI)))
        raise_level5();
      else
        withdraw_level5();
      if (!(data & CDC_DOUTEN)) cdc.ifstat |= CDC_DTBSY | CDC_DTEN;
      cdc.ifctrl = data;
      set_addr(2);
      return;
    }
    case 0x02: cdc.dbc = (u16)((cdc.dbc & 0xFF00) | data); break;
    case 0x03: cdc.dbc = (u16)((cdc.dbc & 0x00FF) | (data << 8)); break;
    case 0x04: cdc.dac = (u16)((cdc.dac & 0xFF00) | data); break;
    case 0x05: cdc.dac = (u16)((cdc.dac & 0x00FF) | (data << 8)); break;
    case 0x06: // DTTRG
      if (cdc.ifctrl & CDC_DOUTEN) {
        cdc.ifstat &= (u8) ~(CDC_DTBSY | CDC_DTEN);
        // Strips the 0xF nibble that transfer_end leaves in the count.
        cdc.dbc &= 0x0FFF;
        u8 dd = ga_b(GA_CDC_MODE) & MODE_DD;
        ga_b(GA_CDC_MODE) = dd;
        switch (dd) {
          case 2:
          case 3: ga_b(GA_CDC_MODE) = dd | MODE_DSR; break;
          case 4: cdc.dma_writer = pcm_ram_dma_w; break;
          case 5: cdc.dma_writer = prg_ram_dma_w; break;
          case 7: {
            u8 mem = ga_b(GA_MEMORY_MODE);
            // Bit 2 selects the two separate banks, with bit 0 choosing between them; otherwise a
            // 2M writer is picked only when bit 1 is set.
            if (mem & 0x04)
              cdc.dma_writer = (mem & 0x01) ? word_ram_0_dma_w : word_ram_1_dma_w;
            else if (mem & 0x02)
              cdc.dma_writer = word_ram_2M_dma_w;
            break;
          }
          default: break;
        }
      }
      set_addr(7);
      return;
    case 0x07: // DTACK
      cdc.ifstat |= CDC_DTEI;
      cdc.dbc &= 0x0FFF;
      break;
    case 0x08: cdc.wa = (u16)((cdc.wa & 0xFF00) | data); break;
    case 0x09: cdc.wa = (u16)((cdc.wa & 0x00FF) | (data << 8)); break;
    case 0x0A: // CTRL0
      cdc.stat[0] = data & 0x80;
      // Depends on both control registers, so a write to either recomputes it: CTRL1 = 0x0C gives
      // 0x08 with AUTORQ set and 0x0C without.
      cdc.stat[2] = (data & CDC_AUTORQ) ? (cdc.ctrl[1] & 0x08) : (cdc.ctrl[1] & 0x0C);
      cdc.ctrl[0] = data;
      break;
    case 0x0B: // CTRL1
      cdc.stat[2] = (cdc.ctrl[0] & CDC_AUTORQ) ? (data & 0x08) : (data & 0x0C);
      cdc.ctrl[1] = data;
      break;
    case 0x0C: cdc.pt = (u16)((cdc.pt & 0xFF00) | data); break;
    case 0x0D: cdc.pt = (u16)((cdc.pt & 0x00FF) | (data << 8)); break;
    case 0x0E: break;
    case 0x0F: cdc_reset(); return;
  }
  set_addr((u8)(addr + 1));
}

unsigned char cdc_reg_r(void) {
  u8 addr = ga_b(GA_CDC_ADDR) & 0x0F;
  u8 v;
  switch (addr) {
    // Register 0 does not advance the address, so repeated reads stay here.
    case 0x00: return 0xFF;
    case 0x01: v = cdc.ifstat; break;
    case 0x02: v = (u8)cdc.dbc; break;
    case 0x03: v = (u8)(cdc.dbc >> 8); break;
    case 0x04:
    case 0x05:
    case 0x06:
    case 0x07: v = cdc.head[cdc.ctrl[1] & CDC_SHDREN][addr - 4]; break;
    case 0x08: v = (u8)cdc.pt; break;
    case 0x09: v = (u8)(cdc.pt >> 8); break;
    case 0x0A: v = (u8)cdc.wa; break;
    case 0x0B: v = (u8)(cdc.wa >> 8); break;
    case 0x0C: v = cdc.stat[0]; break;
    case 0x0D: v = 0; break;
    case 0x0E: v = cdc.stat[2]; break;
    default: // STAT3: reading it acknowledges the decoder interrupt
      v = cdc.stat[3];
      cdc.ifstat |= CDC_DECI;
      cdc.stat[3] = 0x80;
      set_addr(0);
      return v;
  }
  set_addr((u8)(addr + 1));
  return v;
}

unsigned short cdc_host_r(void) {
  if (!(ga_b(GA_CDC_MODE) & MODE_DSR)) return 0xFFFF;
  u32 i = cdc.dac & 0x3FFE;
  u16 w = (u16)((cdc.buffer[i] << 8) | cdc.buffer[i + 1]);
  cdc.dac += 2;
  // dbc holds the byte count less one: 3 gives two words, going 3, 1, then -1, which ends the
  // transfer.
  u16 d = (u16)(cdc.dbc - 2);
  if ((s16)d > 0)
    cdc.dbc = d;
  else
    transfer_end();
  return w;
}

void cdc_decoder_update(const u8 *header) {
  if (!(cdc.ctrl[0] & CDC_DECEN)) return;
  memcpy(cdc.head[0], header, 4);
  cdc.stat[3] = 0x00;
  cdc.ifstat &= (u8)~CDC_DECI;
  if (cdc.ifctrl & CDC_DECIEN) raise_level5();
  if (cdc.ctrl[0] & CDC_WRRQ) {
    // Advanced before storing, so pt addresses the header of the newest block.
    cdc.pt += CD_SECTOR_BYTES;
    cdc.wa += CD_SECTOR_BYTES;
    // Header and data take 2052 bytes and may run past the ring. At o = 16000 they end at 18052,
    // so the last 1668 bytes are also copied to the start.
    u32 o = cdc.pt & 0x3FFF;
    memcpy(cdc.buffer + o, header, 4);
    // a block the drive could not read fails its CRC check
    cdc.stat[0] = cdd_read_data(cdc.buffer + o + 4) ? CDC_CRCOK : CDC_UCEBLK;
    // mirror what ran past the ring's end to its start
    if (o > CDC_RING_BYTES - 2052) memcpy(cdc.buffer, cdc.buffer + CDC_RING_BYTES, o - (CDC_RING_BYTES - 2052));
  }
}

void cdc_dma_update(void) {
  if (!cdc.dma_writer) return;
  // One call moves at most 512 bytes. A dbc of 2351 takes four full steps, leaving 303, and the
  // last step moves 152 words: 1176 in all.
  if (cdc.dbc >= 512) {
    cdc.dma_writer(256);
    cdc.dbc -= 512;
    return;
  }
  cdc.dma_writer((cdc.dbc + 1) >> 1);
  transfer_end();
  // a sub-CPU parked polling the mode register resumes at this line's start
  if (s68k.halt_bits & HALT_POLL_CDC_MODE) {
    s68k.halt_bits = 0;
    s68k.cycle_count = ext.cd_hw.line_base;
  }
  // Without this the next call would take the 0xF000 left in dbc as a count and go on writing.
  cdc.dma_writer = nullptr;
}

// Function addresses can differ between runs, so a saved state names the writer by code.
static const struct {
  void (*writer)(unsigned int);
  u8 code;
} writer_codes[] = {
    {pcm_ram_dma_w, CDC_WRITER_PCM},
    {prg_ram_dma_w, CDC_WRITER_PRG_RAM},
    {word_ram_0_dma_w, CDC_WRITER_WORD_RAM_0},
    {word_ram_1_dma_w, CDC_WRITER_WORD_RAM_1},
    {word_ram_2M_dma_w, CDC_WRITER_WORD_RAM_2M},
};

// The block: the registers in this order, a 4-byte slot kept as zeros (no
// field), the sector buffer, then the code of the DMA writer.
static const struct {
  void *ptr;
  // The sizes add up to 18768 bytes; the writer code makes it CDC_CONTEXT_SIZE. Changing an entry
  // or its order breaks existing states.
  int size;
  // clang-format off
} context_fields[] = {
    {&cdc.ifstat, 1}, {&cdc.ifctrl, 1}, {&cdc.dbc, 2},         {&cdc.dac, 2},     {&cdc.pt, 2},
    {&cdc.wa, 2},     {cdc.ctrl, 2},    {cdc.head, 8},         {cdc.stat, 4},     {&cdc.cycle_count, 4},
    {nullptr, 4},     {cdc.buffer, (int)sizeof(cdc.buffer)},
};
// clang-format on

int cdc_context_save(u8 *state) {
  int pos = 0;
  for (const auto &f : context_fields) {
    if (f.ptr)
      memcpy(state + pos, f.ptr, f.size);
    else
      memset(state + pos, 0, f.size);
    pos += f.size;
  }
  u8 code = CDC_WRITER_NONE;
  for (const auto &w : writer_codes)
    if (cdc.dma_writer == w.writer) code = w.code;
  state[pos++] = code;
  return pos;
}

int cdc_context_load(u8 *state) {
  int pos = 0;
  for (const auto &f : context_fields) {
    if (f.ptr) memcpy(f.ptr, state + pos, f.size);
    pos += f.size;
  }
  u8 code = state[pos++];
  // CDC_WRITER_NONE or an unknown code leaves no DMA active.
  cdc.dma_writer = nullptr;
  for (const auto &w : writer_codes)
    if (code == w.code) cdc.dma_writer = w.writer;
  return pos;
}

char *scd_cdc_buffer(void) { return (char *)cdc.buffer; }

// Save states. The image is the machine core's own blocks (signature, RAMs,
// Z80 bus state, I/O registers), the VDP and sound blocks, the 68000's
// registers, the Z80's record and the cartridge's or Mega CD's block, one
// after the other in this order.
#include "core/state.h"
#include "core/system.h"
#include "core/genesis.h"
#include "core/io_ctrl.h"
#include "core/mem68k.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include "video/vdp_ctrl.h"
#include "sound/sound.h"
#include "cart/md_cart.h"
#include "cart/sms_cart.h"
#include "cd/scd.h"
#include "host/config.h"
#include "host/libretro_host.h"

// Largest block of each sub-writer; a reader is only called when its block
// fits the rest of the buffer.
enum {
  VDP_BLOCK_MAX = 66886,
  SOUND_BLOCK_MAX = 6112,
  MD_CART_BLOCK_MAX = 134468,
  SMS_CART_BLOCK_MAX = 4,
};

// The two sound block sizes of the 68000 machines (cycle-exact and
// table-driven FM engine), used to find the Mega CD tag before loading.
static const int sound_block_68k[2] = {1493, 3513};

static inline bool is_68k_machine(void) { return (system_hw & HW_MASK_68K) == 0x80; }

static inline void put32(u8 *p, u32 v) { memcpy(p, &v, 4); }
static inline u32 get32(const u8 *p) {
  u32 v;
  memcpy(&v, p, 4);
  return v;
}

// 68000 registers as get_reg numbers them, in image order (D0-D7, A0-A7, PC).
static void m68k_block_save(u8 *p) {
  for (int r = 0; r <= M68K_REG_PC; r++) put32(p + r * 4, m68k_get_reg(r));
  u16 sr = (u16)m68k_get_reg(M68K_REG_SR);
  memcpy(p + 68, &sr, 2);
  put32(p + 70, m68k_get_reg(M68K_REG_USP));
  put32(p + 74, m68k_get_reg(M68K_REG_ISP));
  put32(p + 78, m68k.cycle_count);
  put32(p + 82, m68k.pending_level);
  put32(p + 86, m68k.halt_bits);
}

static void m68k_block_load(const u8 *p) {
  // the running session's pending interrupt must not be taken by the SR
  // write into the loaded registers; the image's own level comes last
  m68k.pending_level = 0;
  for (int r = 0; r <= M68K_REG_PC; r++) m68k_set_reg(r, get32(p + r * 4));
  u16 sr;
  memcpy(&sr, p + 68, 2);
  m68k_set_reg(M68K_REG_SR, sr);
  m68k_set_reg(M68K_REG_USP, get32(p + 70));
  m68k_set_reg(M68K_REG_ISP, get32(p + 74));
  m68k.cycle_count = get32(p + 78);
  // an interrupt level is 0-7 in bits 8-10; nothing else may reach the
  // vector computation
  m68k.pending_level = get32(p + 82) & 0x700;
  m68k.halt_bits = get32(p + 86);
}

int state_save(unsigned char *state) {
  int pos = 0;
  state_save_bytes(state, pos, STATE_VERSION, STATE_SIGNATURE_SIZE);

  if (is_68k_machine()) {
    state_save_bytes(state, pos, work_ram, sizeof(work_ram));
    state_save_bytes(state, pos, zram, sizeof(zram));
    state_save_bytes(state, pos, &zstate, 1);
    put32(state + pos, zbank);
    pos += 4;
  } else {
    state_save_bytes(state, pos, work_ram, 0x2000);
  }
  state_save_bytes(state, pos, io_reg, sizeof(io_reg));

  pos += vdp_context_save(state + pos);
  pos += sound_context_save(state + pos);

  if (is_68k_machine()) {
    m68k_block_save(state + pos);
    pos += STATE_M68K_BLOCK_SIZE;
  }

  z80_state_save(state + pos);
  pos += Z80_STATE_BLOCK_SIZE;

  if (system_hw == HW_MEGA_CD) {
    state_save_bytes(state, pos, STATE_SCD_TAG, 4);
    pos += scd_context_save(state + pos);
  } else if (is_68k_machine()) {
    pos += md_cart_context_save(state + pos);
  } else {
    pos += sms_cart_context_save(state + pos);
  }
  return pos;
}

// Signature "VANTREL-QZ " and a version of at least 1.7.5, each digit
// compared on its own.
static bool signature_ok(const u8 *state) {
  if (memcmp(state, STATE_VERSION, 11)) return false;
  return state[11] >= '1' && state[13] >= '7' && state[15] >= '5';
}

// Where the Mega CD tag of an image can lie: after the sound block of
// either FM engine (or of the engine built in now).
static bool scd_tag_present(const u8 *state, int sound_at) {
  static u8 scratch[SOUND_BLOCK_MAX + 4096];
  int sizes[3] = {sound_block_68k[0], sound_block_68k[1], sound_context_save(scratch)};
  for (int s : sizes) {
    int64_t at = (int64_t)sound_at + s + STATE_M68K_BLOCK_SIZE + Z80_STATE_BLOCK_SIZE;
    if (s >= 0 && at + 4 <= STATE_SIZE && !memcmp(state + at, STATE_SCD_TAG, 4)) return true;
  }
  return false;
}

static u8 psg_pan(void) {
  if (is_68k_machine()) return 0xFF;
  if (system_hw == HW_GAME_GEAR || system_hw == HW_GAME_GEAR_MS) return io_reg[IO_GG_STEREO];
  return ((io_reg[IO_GG_STEREO] - 1) & 2) ? 0xFF : 0x00;
}

// Advances pos by a sub-reader's count; false when the block ran past the
// buffer or the reader failed.
static bool advance(int &pos, int n) {
  if (n < 0 || (int64_t)pos + n > STATE_SIZE) return false;
  pos += n;
  return true;
}

static inline bool fits(int pos, int n) { return (int64_t)pos + n <= STATE_SIZE; }

int state_load(unsigned char *state) {
  if (!signature_ok(state)) return 0;

  const bool m68k_machine = is_68k_machine();
  const int vdp_at = m68k_machine ? 0x12025 : 0x2020;
  if (system_hw == HW_MEGA_CD && !scd_tag_present(state, vdp_at + VDP_BLOCK_MAX)) return 0;

  reset_do_not_clear_buffers = fast_savestates;
  system_reset();
  reset_do_not_clear_buffers = 0;

  int pos = STATE_SIGNATURE_SIZE;
  if (m68k_machine) {
    // a VDP locked out by the boot ROM's TMSS check becomes reachable again
    static const u8 vdp_banks[4] = {0xC0, 0xC8, 0xD0, 0xD8};
    for (u8 b : vdp_banks) bank_set_vdp(b);

    state_load_bytes(state, pos, work_ram, sizeof(work_ram));
    state_load_bytes(state, pos, zram, sizeof(zram));
    state_load_bytes(state, pos, &zstate, 1);
    zstate &= 3;
    zbank = get32(state + pos) & 0xFF8000;
    pos += 4;
    // the Z80 area answers the 68000 only while it holds the Z80's bus
    m68k_map_slot &z = m68k.bank_map[0xA0];
    const bool granted = zstate == ZSTATE_BUS_GRANTED;
    z.read_byte = granted ? z80_read_byte : m68k_read_bus_8;
    z.read_word = granted ? z80_read_word : m68k_read_bus_16;
    z.write_byte = granted ? z80_write_byte : m68k_unused_8_w;
    z.write_word = granted ? z80_write_word : m68k_unused_16_w;
    state_load_bytes(state, pos, io_reg, sizeof(io_reg));
    io_reg[IO_VERSION] = region_code | (config.bios_flags & 1);
    if (system_hw != HW_MEGA_CD) io_reg[IO_VERSION] |= 0x20;
  } else {
    state_load_bytes(state, pos, work_ram, 0x2000);
    state_load_bytes(state, pos, io_reg, sizeof(io_reg));
    io_reg[0] = (region_code >> 1) | 0x80;
  }

  if (!fits(pos, VDP_BLOCK_MAX) || !advance(pos, vdp_context_load(state + pos))) return 0;
  if (!fits(pos, SOUND_BLOCK_MAX) || !advance(pos, sound_context_load(state + pos))) return 0;
  psg_config(0, config.psg_preamp, psg_pan());

  if (m68k_machine) {
    if (!fits(pos, STATE_M68K_BLOCK_SIZE)) return 0;
    m68k_block_load(state + pos);
    pos += STATE_M68K_BLOCK_SIZE;
  }

  if (!fits(pos, Z80_STATE_BLOCK_SIZE)) return 0;
  z80_state_load(state + pos);
  pos += Z80_STATE_BLOCK_SIZE;
  Z80.irq_ack = z80_irq_callback;

  if (system_hw == HW_MEGA_CD) {
    if (!fits(pos, 4) || memcmp(state + pos, STATE_SCD_TAG, 4)) return 0;
    pos += 4;
    int n = scd_context_load(state + pos);
    if (n <= 0 || !advance(pos, n)) {
      host_log(LOG_ERROR, "State refused: the Mega CD block does not fit.\n");
      return 0;
    }
  } else if (m68k_machine) {
    if (!fits(pos, MD_CART_BLOCK_MAX)) return 0;
    // the block is never empty: 0 is the board's refusal (an SVP image
    // whose return stack index lies past the stack)
    int n = md_cart_context_load(state + pos);
    if (n <= 0 || !advance(pos, n)) {
      host_log(LOG_ERROR, "State refused: the cartridge block does not fit this board.\n");
      return 0;
    }
  } else {
    // The image's mapper registers belong to the slot that was mapped when
    // it was taken, which need not be the one the reset mapped (a boot ROM
    // that has handed over): when the re-map selects another slot, its
    // registers are the image's and the reset's slot keeps its own.
    u8 *loaded = slot.regs ? slot.regs : cart_rom.regs;
    u8 reset_regs[4];
    memcpy(reset_regs, loaded, 4);
    if (!fits(pos, SMS_CART_BLOCK_MAX) || !advance(pos, sms_cart_context_load(state + pos))) return 0;
    sms_cart_switch((u8)~io_reg[IO_SMS_MEM_CTRL]);
    if (slot.regs && slot.regs != loaded) {
      memcpy(slot.regs, loaded, 4);
      memcpy(loaded, reset_regs, 4);
      sms_cart_switch((u8)~io_reg[IO_SMS_MEM_CTRL]);
    }
  }
  return pos;
}

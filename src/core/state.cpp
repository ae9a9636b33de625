// Save states. The image is the machine core's own blocks (signature, RAMs,
// Z80 bus state, I/O registers), the VDP and sound blocks, the 68000's
// registers, the Z80's record and the cartridge's or Mega CD's block, one
// after the other in this order.
#include "core/state.h"
#include "core/speed.h"
#include "core/system.h"
#include "core/genesis.h"
#include "core/io_ctrl.h"
#include "core/mem68k.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include "video/vdp_ctrl.h"
#include "video/vdp_private.h"
#include "sound/sound.h"
#include "sound/pico_adpcm.h"
#include "cart/md_cart.h"
#include "cart/sms_cart.h"
#include "cart/svp.h"
#include "cd/scd.h"
#include "host/config.h"
#include "host/host_services.h"
#include "input/input.h"

// Largest block of each sub-writer; a reader is only called when its block
// fits the rest of the buffer.
enum {
  VDP_BLOCK_MAX = VDP_CONTEXT_SIZE,
  SOUND_BLOCK_MAX = SOUND_CONTEXT_SIZE_8BIT,
  SMS_CART_BLOCK_MAX = 4,
};

// The two sound block sizes of the 68000 machines (cycle-exact and
// table-driven FM engine), and where that block starts: after the
// signature, the RAMs, the Z80 bus state, the I/O registers and the VDP.
static const int sound_block_68k[2] = {SOUND_CONTEXT_SIZE_CLOCKED, SOUND_CONTEXT_SIZE_TABLE};
enum {
  SOUND_AT_68K = STATE_SIGNATURE_SIZE + sizeof(work_ram) + sizeof(zram) + 1 + 4 + sizeof(io_reg) + VDP_CONTEXT_SIZE
};
static_assert(SOUND_AT_68K == 0x2256B, "where the sound block of a 68000 machine starts");

// 68000 registers as get_reg numbers them, in image order (D0-D7, A0-A7, PC).
static_assert(offsetof(m68k_cpu_state, pc) == offsetof(m68k_cpu_state, regs) + 16 * 4 && M68K_REG_PC == 16,
              "D0-A7 and the PC side by side, as the image holds them");

static void m68k_block_save(u8 *p) {
  memcpy(p, m68k.regs, (M68K_REG_PC + 1) * 4);
  u16 sr = (u16)m68k_get_reg(M68K_REG_SR);
  memcpy(p + 68, &sr, 2);
  put32(p + 70, m68k_get_reg(M68K_REG_USP));
  put32(p + 74, m68k_get_reg(M68K_REG_ISP));
  put32(p + 78, m68k.cycle_count);
  // the VDP's level: the Pico sound chip's comes back with the chip
  put32(p + 82, m68k_vdp_irq_level() << 8);
  put32(p + 86, m68k.halt_bits);
}

// The main 68000's clocks to its next refresh slot, from the extension
// record (an image without it: a whole period). A slot already due at the
// frame's end (the last instruction or a DMA went past it) is negative, at
// most a frame late.
enum { REFRESH_LATE_MAX = 313 * MCLK_PER_LINE };
static s32 loaded_refresh_gap = M68K_REFRESH_PERIOD;

static int m68k_extra_save(u8 *p) {
  put32(p, m68k.refresh_on ? m68k.refresh_next - m68k.cycle_count : (u32)M68K_REFRESH_PERIOD);
  return 4;
}

static void m68k_extra_load(const u8 *p, int len) {
  if (len != 4) return;
  s32 gap = (s32)get32(p);
  if (gap >= -REFRESH_LATE_MAX && gap <= M68K_REFRESH_PERIOD) loaded_refresh_gap = gap;
}

static void m68k_block_load(const u8 *p) {
  // no pending interrupt (the session's, or the Pico sound chip's the
  // extension record restored) may be taken by the SR write into the
  // loaded registers; the image's own level comes last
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
  m68k_set_irq((get32(p + 82) >> 8) & 7); // with the sound chip's level beside it
  m68k.halt_bits = get32(p + 86);
  m68k.refresh_next = m68k.cycle_count + (u32)loaded_refresh_gap;
}

// Where the blocks of the last image written lie; the loader measures an
// image against the running machine's own.
struct image_layout {
  int sound_at, sound_size, last_at, end;
  int rams_end, vram_at;
};
static image_layout saved_layout;

static u8 cart_kind(void) {
  if (system_hw == HW_MEGA_CD) return scd_cart_area_bank() ? STATE_CART_CD_CARTRIDGE : STATE_CART_CD_DISC;
  return svp ? STATE_CART_SVP : STATE_CART_PLAIN;
}

// Extension sections: a writer fills at most the room given and returns the
// count (-1: no section); a reader gets exactly the bytes the section holds.
struct ext_section {
  u8 id;
  int (*save)(u8 *p);
  void (*load)(const u8 *p, int len);
};
static const ext_section ext_sections[] = {
    {STATE_EXT_VDP, vdp_extra_save, vdp_extra_load},       {STATE_EXT_SOUND, sound_extra_save, sound_extra_load},
    {STATE_EXT_INPUT, input_extra_save, input_extra_load}, {STATE_EXT_SYSTEM, system_extra_save, system_extra_load},
    {STATE_EXT_HOST, host_extra_save, host_extra_load},    {STATE_EXT_PICO, pico_adpcm_save, pico_adpcm_load},
    {STATE_EXT_DISC, disc_extra_save, disc_extra_load},    {STATE_EXT_M68K, m68k_extra_save, m68k_extra_load},
};
enum { STATE_EXT_ROOM = STATE_OUT_AT - STATE_EXT_AT - 8 };

// The blocks end below the tail, whose first 256 bytes are kept for a
// console tag; an image that reached into it would get no record.
enum { STATE_TAIL_AT = STATE_EXT_AT - 0x100 };

static void ext_save(u8 *state, int end) {
  if (end > STATE_TAIL_AT) {
    host_log(LOG_ERROR, "State: the image reaches into the tail; its extension record is left out.\n");
    return;
  }
  u8 *rec = state + STATE_EXT_AT;
  int pos = 8;
  for (const ext_section &e : ext_sections) {
    int n = e.save(rec + pos + 4);
    if (n <= 0) continue; // nothing to keep: the reset's values stand
    rec[pos] = e.id;
    rec[pos + 1] = 0;
    rec[pos + 2] = (u8)n;
    rec[pos + 3] = (u8)(n >> 8);
    pos += 4 + n;
  }
  memcpy(rec, STATE_EXT_MAGIC, 4);
  put32(rec + 4, (u32)(pos - 8));
  u8 *out = state + STATE_OUT_AT;
  memcpy(out, STATE_OUT_MAGIC, 4);
  put32(out + 4, (u32)sound_output_save(out + 8));
}

// Absent or malformed: the image is an older one and the reset's values
// stand. Sections that are unknown or do not fit are skipped.
static void ext_load(const u8 *state) {
  loaded_refresh_gap = M68K_REFRESH_PERIOD;
  const u8 *rec = state + STATE_EXT_AT;
  if (!memcmp(rec, STATE_EXT_MAGIC, 4)) {
    u32 len = get32(rec + 4);
    if (len <= STATE_EXT_ROOM) {
      u32 pos = 8, end = 8 + len;
      while (pos + 4 <= end) {
        u32 n = rec[pos + 2] | (rec[pos + 3] << 8);
        if (pos + 4 + n > end) break;
        for (const ext_section &e : ext_sections)
          if (e.id == rec[pos]) e.load(rec + pos + 4, (int)n);
        pos += 4 + n;
      }
    }
  }
  const u8 *out = state + STATE_OUT_AT;
  if (!memcmp(out, STATE_OUT_MAGIC, 4)) {
    u32 len = get32(out + 4);
    if (len <= STATE_SIZE - STATE_OUT_AT - 8) sound_output_load(out + 8, (int)len);
  }
}

static void save_vram_kept(u8 *state, int at);
alignas(8) static u8 kept[STATE_SIZE];

static void save_ram(u8 *state, int &pos, const u8 *ram, int n, bool keeping) {
  if (keeping)
    state_copy_twice(state + pos, kept + pos, ram, (size_t)n);
  else
    state_copy(state + pos, ram, (size_t)n);
  pos += n;
}

// The image; whole: every byte of the buffer written (the host's images),
// else only the blocks and records (the loader's own copy of the session);
// keeping: VRAM's bytes as save_vram_kept writes them.
static int save_image(unsigned char *state, bool whole, bool keeping = false) {
  // a cartridge the Mega CD boots carries its block inside the Mega CD's;
  // with the SVP chip's memories that block would run past the buffer
  if (system_hw == HW_MEGA_CD && scd_cart_area_bank() && svp) {
    host_log(LOG_ERROR, "State not saved: an SVP cartridge on the Mega CD does not fit a state.\n");
    return 0;
  }
  int pos = 0;
  image_layout l;
  state_save_bytes(state, pos, STATE_VERSION, STATE_SIGNATURE_SIZE);

  // the RAMs go into the kept copy as well while they are read
  if (is_68k_machine()) {
    save_ram(state, pos, work_ram, sizeof(work_ram), keeping);
    save_ram(state, pos, zram, sizeof(zram), keeping);
    l.rams_end = pos;
    state_save_bytes(state, pos, &zstate, 1);
    put32(state + pos, zbank);
    pos += 4;
  } else {
    save_ram(state, pos, work_ram, 0x2000, keeping);
    l.rams_end = pos;
  }
  state_save_bytes(state, pos, io_reg, sizeof(io_reg));

  l.vram_at = pos + VDP_VRAM_AT;
  if (keeping) {
    save_vram_kept(state, l.vram_at);
    pos += vdp_context_save_but_vram(state + pos);
  } else {
    pos += vdp_context_save(state + pos);
  }
  l.sound_at = pos;
  l.sound_size = sound_context_save(state + pos);
  pos += l.sound_size;

  if (is_68k_machine()) {
    m68k_block_save(state + pos);
    pos += STATE_M68K_BLOCK_SIZE;
  }

  z80_state_save(state + pos);
  pos += Z80_STATE_BLOCK_SIZE;

  l.last_at = pos;
  if (system_hw == HW_MEGA_CD) {
    state_save_bytes(state, pos, STATE_SCD_TAG, 4);
    pos += scd_context_save(state + pos);
  } else if (is_68k_machine()) {
    pos += md_cart_context_save(state + pos);
  } else {
    pos += sms_cart_context_save(state + pos);
  }
  l.end = pos;
  saved_layout = l;
  if (pos > STATE_RECORD_AT) {
    host_log(LOG_ERROR, "State not saved: %d bytes of blocks overrun the console record.\n", pos);
    return 0;
  }

  // every byte is written: the gap, the record and the tail are zero first
  u8 *rec = state + STATE_RECORD_AT;
  if (whole)
    state_zero(state + pos, (size_t)(STATE_SIZE - pos));
  else
    memset(rec, 0, STATE_RECORD_SIZE);
  memcpy(rec, STATE_RECORD_MAGIC, 4);
  rec[4] = system_hw;
  rec[5] = cart_kind();
  rec[6] = 1;
  put32(rec + 8, (u32)pos);

  ext_save(state, pos);
  return pos;
}

int state_save(unsigned char *state) { return save_image(state, true); }

// ---------------------------------------------------------------------------
// Checks made before anything changes.

struct state_version {
  int n[3];
};

// "VANTREL-QZ " and then major.minor.patch, each a decimal number; the
// rest of the 16 bytes, if any, NUL.
static bool parse_signature(const u8 *sig, state_version &v) {
  if (memcmp(sig, STATE_VERSION, 11)) return false;
  int at = 11;
  for (int i = 0; i < 3; i++) {
    if (i && (at >= STATE_SIGNATURE_SIZE || sig[at++] != '.')) return false;
    int n = 0, digits = 0;
    while (at < STATE_SIGNATURE_SIZE && sig[at] >= '0' && sig[at] <= '9' && digits < 3) {
      n = n * 10 + (sig[at++] - '0');
      digits++;
    }
    if (!digits) return false;
    v.n[i] = n;
  }
  while (at < STATE_SIGNATURE_SIZE)
    if (sig[at++]) return false;
  return true;
}

static int version_cmp(const state_version &a, const state_version &b) {
  for (int i = 0; i < 3; i++)
    if (a.n[i] != b.n[i]) return a.n[i] < b.n[i] ? -1 : 1;
  return 0;
}

static const state_version oldest_version = {{1, 7, 5}};
// the first version whose images carry the console record
static const state_version record_version = {{1, 7, 7}};

static bool version_ok(const u8 *state, state_version &v) {
  state_version now;
  parse_signature((const u8 *)STATE_VERSION, now);
  if (!parse_signature(state, v)) {
    host_log(LOG_ERROR, "State refused: not a save state of this core.\n");
    return false;
  }
  if (version_cmp(v, oldest_version) < 0) {
    host_log(LOG_ERROR, "State refused: version %d.%d.%d is older than %d.%d.%d, the oldest this build loads.\n",
             v.n[0], v.n[1], v.n[2], oldest_version.n[0], oldest_version.n[1], oldest_version.n[2]);
    return false;
  }
  if (version_cmp(v, now) > 0) {
    host_log(LOG_ERROR, "State refused: version %d.%d.%d is newer than this build's %d.%d.%d.\n", v.n[0], v.n[1],
             v.n[2], now.n[0], now.n[1], now.n[2]);
    return false;
  }
  return true;
}

static const char *console_name(u8 hw) {
  switch (hw) {
    case HW_SG1000: return "SG-1000";
    case HW_SG1000_II: return "SG-1000 II";
    case HW_MARK_III: return "Mark III";
    case HW_MASTER_SYSTEM: return "Master System";
    case HW_MASTER_SYSTEM_II: return "Master System II";
    case HW_GAME_GEAR: return "Game Gear";
    case HW_GAME_GEAR_MS: return "Game Gear in Master System mode";
    case HW_MEGA_DRIVE: return "Mega Drive";
    case HW_MD_8BIT_MODE: return "Mega Drive in 8-bit mode";
    case HW_PICO: return "Pico";
    case HW_MEGA_CD: return "Mega CD";
    default: return "unknown console";
  }
}

static const char *cart_name(u8 kind) {
  switch (kind) {
    case STATE_CART_PLAIN: return "cartridge";
    case STATE_CART_SVP: return "SVP cartridge";
    case STATE_CART_CD_DISC: return "disc";
    case STATE_CART_CD_CARTRIDGE: return "cartridge";
    default: return "unknown cartridge";
  }
}

// Whether a 68000 machine's image holds the Mega CD tag after its Z80
// record, for the FM engine its sound block names.
static bool holds_scd_tag(const u8 *state, int sound_at) {
  u8 flag = state[sound_at];
  if (flag > 2) return false;
  int64_t at = (int64_t)sound_at + sound_block_68k[flag ? 0 : 1] + STATE_M68K_BLOCK_SIZE + Z80_STATE_BLOCK_SIZE;
  return at + 4 <= STATE_RECORD_AT && !memcmp(state + at, STATE_SCD_TAG, 4);
}

static bool refuse_blocks(const char *why) {
  host_log(LOG_ERROR, "State refused: %s; it does not belong to this %s.\n", why, console_name(system_hw));
  return false;
}

// The image against the running machine, whose own image (own, just
// written, laid out as l) gives where the blocks lie: the same console and
// cartridge kind, the blocks where this machine has them, and the checks
// the block readers make, so that nothing is refused after the reset.
static bool image_belongs(const u8 *state, const state_version &v, const u8 *own, const image_layout &l) {
  const u8 *rec = state + STATE_RECORD_AT;
  const bool recorded = !memcmp(rec, STATE_RECORD_MAGIC, 4);
  const bool m68k_machine = is_68k_machine();

  if (recorded) {
    if (rec[4] != system_hw || rec[5] != cart_kind()) {
      host_log(LOG_ERROR, "State refused: it is a state of the %s (%s), this is the %s (%s).\n", console_name(rec[4]),
               cart_name(rec[5]), console_name(system_hw), cart_name(cart_kind()));
      return false;
    }
  } else if (version_cmp(v, record_version) >= 0) {
    host_log(LOG_ERROR, "State refused: its console record is missing (a truncated or damaged image).\n");
    return false;
  } else if (system_hw != HW_MEGA_CD && holds_scd_tag(state, SOUND_AT_68K)) {
    // an image written before the record: its Mega CD tag tells it apart
    host_log(LOG_ERROR, "State refused: it is a state of the Mega CD, this is the %s.\n", console_name(system_hw));
    return false;
  }

  // The sound block's size follows the FM engine the image names, which
  // need not be the running one.
  int delta = 0;
  if (m68k_machine) {
    u8 flag = state[l.sound_at]; // 0 table engine, 1 or 2 the clocked one (YM2612, YM3438)
    if (flag > 2) return refuse_blocks("its sound block names no FM engine");
    if (flag != own[l.sound_at]) delta = sound_block_68k[flag ? 0 : 1] - l.sound_size;
  }
  const int last_at = l.last_at + delta, end = l.end + delta;
  if (end > STATE_RECORD_AT || (recorded && get32(rec + 8) != (u32)end))
    return refuse_blocks("its blocks end elsewhere");
  if (system_hw == HW_MEGA_CD && memcmp(state + last_at, STATE_SCD_TAG, 4))
    return refuse_blocks("the Mega CD tag is missing");
  if (svp && !md_cart_context_ok(state + last_at)) {
    host_log(LOG_ERROR, "State refused: its SVP block is damaged (return stack index past the stack).\n");
    return false;
  }
  return true;
}

// Advances pos by a sub-reader's count; false when the block ran past the
// buffer or the reader failed.
static bool advance(int &pos, int n) {
  if (n < 0 || (int64_t)pos + n > STATE_SIZE) return false;
  pos += n;
  return true;
}

static inline bool fits(int pos, int n) { return (int64_t)pos + n <= STATE_SIZE; }

// Resets the machine and reads every block; 0 when a block reader refuses
// (the machine then holds a partly loaded state).
static int load_blocks(const u8 *state_in) {
  // the readers take a writable pointer but only read
  u8 *state = (u8 *)state_in;
  const bool m68k_machine = is_68k_machine();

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
    io_reg[IO_VERSION] = io_version();
  } else {
    state_load_bytes(state, pos, work_ram, 0x2000);
    state_load_bytes(state, pos, io_reg, sizeof(io_reg));
    io_reg[IO_GG_START] = io_version();
  }

  if (!fits(pos, VDP_BLOCK_MAX) || !advance(pos, vdp_context_load(state + pos))) return 0;
  if (!fits(pos, SOUND_BLOCK_MAX) || !advance(pos, sound_context_load(state + pos))) return 0;
  // before the PSG routing: its level change goes on top of the restored
  // mixer tail
  ext_load(state);
  psg_config(0, config.psg_preamp, io_psg_panning());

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

int state_load(unsigned char *state) {
  state_version v;
  if (!version_ok(state, v)) return 0;

  // the session's own image: the measure of the image, and what the
  // session returns to should a block reader still refuse
  static u8 session[STATE_SIZE];
  if (save_image(session, false) <= 0) {
    host_log(LOG_ERROR, "State refused: this machine has no state to load it into.\n");
    return 0;
  }
  const image_layout own = saved_layout;
  if (!image_belongs(state, v, session, own)) return 0;

  int n = load_blocks(state);
  if (n > 0) return n;
  host_log(LOG_ERROR, "State refused: a block did not load; the running session is kept.\n");
  load_blocks(session);
  return 0;
}

// ---------------------------------------------------------------------------
// The last fast save, kept so that a load of the same image can be told
// apart cheaply: its blocks and the parts of the tail the loader reads (the
// gap and the rest of the tail are never read back).

static int kept_end;

// Work RAM as the image holds it: after the signature, 64 KB on the 68000
// machines, 8 KB on the others.
static int image_ram_size(void) { return is_68k_machine() ? (int)sizeof(work_ram) : 0x2000; }

enum { RAM_CHUNK = 256, RAM_CHUNKS = sizeof(work_ram) / RAM_CHUNK };
alignas(8) static u8 ram_ahead[sizeof(work_ram)]; // the run-ahead machine's RAM while the kept one shows
static u8 ram_swapped[RAM_CHUNKS];                // the chunks swapped by the last show, in order
static int ram_swaps;
static_assert(RAM_CHUNKS <= 256, "a chunk's number in a byte");

// The tail as the loader reads it: the console record's head, and the
// extension and sound records with the lengths their headers give (just
// the header where the loader finds no record). Equal heads give equal
// lengths, so the kept image's spans measure any image.
struct tail_span {
  int at, len;
};
enum { TAIL_SPANS = 3, RECORD_HEAD = 16 };

static void tail_spans(const u8 *image, tail_span *s) {
  s[0] = {STATE_RECORD_AT, RECORD_HEAD};
  const u8 *rec = image + STATE_EXT_AT;
  const u32 ext = get32(rec + 4);
  s[1] = {STATE_EXT_AT, 8 + (!memcmp(rec, STATE_EXT_MAGIC, 4) && ext <= STATE_EXT_ROOM ? (int)ext : 0)};
  const u8 *out = image + STATE_OUT_AT;
  const u32 snd = get32(out + 4);
  s[2] = {STATE_OUT_AT, 8 + (!memcmp(out, STATE_OUT_MAGIC, 4) && snd <= STATE_SIZE - STATE_OUT_AT - 8 ? (int)snd : 0)};
}
static tail_span kept_tail[TAIL_SPANS];

// VRAM as the kept image holds it: its place there, and the VRAM clock
// taken as it was written (kept_vram_at 0: none).
static int kept_vram_at;
static u32 kept_vram_clock;

// VRAM into the image, and into the kept copy beside it: a 256-byte block
// no write reached since the kept image was written is the kept image's
// own (copied over from there, and the copy left as it is).
// The end of the run of blocks from b on that no write reached since clock
// c, eight clocks a test while the run lasts.
static u32 kept_blocks_end(u32 b, u32 c) {
  const u32 *k = vram_block_clock;
  while (b + 8 <= 256 && !((c < k[b]) | (c < k[b + 1]) | (c < k[b + 2]) | (c < k[b + 3]) | (c < k[b + 4]) |
                           (c < k[b + 5]) | (c < k[b + 6]) | (c < k[b + 7])))
    b += 8;
  while (b < 256 && vram_block_kept(b << 8, c)) b++;
  return b;
}

static void save_vram_kept(u8 *state, int at) {
  const bool reuse = kept_vram_at == at && kept_vram_clock < vram_clock && !speed.plain;
  const u32 c = kept_vram_clock;
  for (u32 b = 0; b < 256;) {
    // a run of blocks no write reached, then one of blocks written
    const u32 e = reuse ? kept_blocks_end(b, c) : b;
    const int o = at + (int)(b << 8);
    if (e > b) {
      state_copy_across(state + o, kept + o, (size_t)(e - b) << 8);
      b = e;
      continue;
    }
    u32 w = reuse ? b + 1 : 256;
    while (w < 256 && !vram_block_kept(w << 8, c)) w++;
    const size_t n = (size_t)(w - b) << 8;
    state_copy(state + o, vram + (b << 8), n);
    state_copy_across(kept + o, state + o, n);
    b = w;
  }
  kept_vram_clock = vram_clock_take(); // after the reads: a wrap leaves every block at 0
  kept_vram_at = at;
}

int state_save_kept(u8 *image) {
  kept_end = 0;
  const int n = save_image(image, true, true);
  if (n <= 0) {
    kept_vram_at = 0; // half written
    return n;
  }
  const int v = saved_layout.vram_at, v_end = v + (int)sizeof(vram);
  const int r = saved_layout.rams_end;
  kept_end = saved_layout.end;
  state_copy(kept, image, STATE_SIGNATURE_SIZE);
  state_copy_across(kept + r, image + r, (size_t)(v - r));
  state_copy_across(kept + v_end, image + v_end, (size_t)(kept_end - v_end));
  tail_spans(image, kept_tail);
  for (const tail_span &t : kept_tail) state_copy(kept + t.at, image + t.at, (size_t)t.len);
  return n;
}

// The RAM is left to state_kept_ram_untouched: the machine holds the
// image's RAM until the next run, and compares it with the kept one's then.
bool state_is_kept(const u8 *image) {
  if (!kept_end) return false;
  const int ram_end = STATE_SIGNATURE_SIZE + image_ram_size();
  if (!blocks_same(image, kept, STATE_SIGNATURE_SIZE) ||
      !blocks_same(image + ram_end, kept + ram_end, (size_t)(kept_end - ram_end)))
    return false;
  for (const tail_span &t : kept_tail)
    if (!blocks_same(image + t.at, kept + t.at, (size_t)t.len)) return false;
  return true;
}

void state_forget_kept(void) {
  kept_end = 0;
  kept_vram_at = 0;
}

// The chunks that match are passed over in one pass (most frames leave
// most of the RAM as the image has it); where it stops, that chunk is
// compared on its own, and the pass goes on after it.
static_assert(STATE_LEAD_STEP % RAM_CHUNK == 0, "the matching lead ends on a chunk");

void state_show_ram(const u8 *image) {
  const u8 *img = image + STATE_SIGNATURE_SIZE;
  const int ram = image_ram_size();
  const bool lead = !speed.plain;
  ram_swaps = 0;
  for (int at = 0; at < ram; at += RAM_CHUNK) {
    if (lead) {
      at += (int)blocks_same_lead(work_ram + at, img + at, (size_t)(ram - at));
      if (at >= ram) break;
    }
    if (blocks_same(work_ram + at, img + at, RAM_CHUNK)) continue;
    ram_swapped[ram_swaps++] = (u8)(at / RAM_CHUNK);
    state_copy(ram_ahead + at, work_ram + at, RAM_CHUNK);
    state_copy(work_ram + at, img + at, RAM_CHUNK);
  }
}

bool state_kept_ram_untouched(void) {
  return blocks_same(work_ram, kept + STATE_SIGNATURE_SIZE, (size_t)image_ram_size());
}

void state_restore_ahead_ram(void) {
  for (int i = 0; i < ram_swaps; i++) {
    const int at = ram_swapped[i] * RAM_CHUNK;
    state_copy(work_ram + at, ram_ahead + at, RAM_CHUNK);
  }
}

int state_load_kept(void) {
  // the RAM as the host left it: the kept image's, with whatever it wrote
  const size_t ram = (size_t)image_ram_size();
  state_copy(ram_ahead, work_ram, ram);
  int n = state_load(kept);
  state_copy(work_ram, ram_ahead, ram);
  return n;
}

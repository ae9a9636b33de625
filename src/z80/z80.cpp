// Z80 interpreter: run loop, interrupts and every instruction.
//
// Every opcode body is written once as a template on its byte; the HL forms
// and the IX/IY forms share one template whose first parameter selects the
// register that stands in for HL (-1 HL, 0 IX, 1 IY). Costs are charged
// before a body runs, so every access sees the time at the instruction's end.
#include "z80/z80.h"
#include "core/speed.h"

z80_cpu_state Z80;
u8 *z80_readmap[64];
u8 *z80_writemap[64];
unsigned char (*z80_readmem)(unsigned int address);
void (*z80_writemem)(unsigned int address, unsigned char data);
unsigned char (*z80_readport)(unsigned int port);
void (*z80_writeport)(unsigned int port, unsigned char data);
u32 z80_cycle_ratio = CYCLE_RATIO_ONE;

// clang-format off
#define T(n) ((n) * Z80_MCLK_PER_CYCLE)
#define ROW16(a,b,c,d,e,f,g,h,i,j,k,l,m,n,o,p) \
  T(a),T(b),T(c),T(d),T(e),T(f),T(g),T(h),T(i),T(j),T(k),T(l),T(m),T(n),T(o),T(p)

const u16 cc_op[256] = {
  ROW16( 4,10, 7, 6, 4, 4, 7, 4, 4,11, 7, 6, 4, 4, 7, 4),
  ROW16( 8,10, 7, 6, 4, 4, 7, 4,12,11, 7, 6, 4, 4, 7, 4),
  ROW16( 7,10,16, 6, 4, 4, 7, 4, 7,11,16, 6, 4, 4, 7, 4),
  ROW16( 7,10,13, 6,11,11,10, 4, 7,11,13, 6, 4, 4, 7, 4),
  ROW16( 4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4),
  ROW16( 4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4),
  ROW16( 4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4),
  ROW16( 7, 7, 7, 7, 7, 7, 4, 7, 4, 4, 4, 4, 4, 4, 7, 4),
  ROW16( 4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4),
  ROW16( 4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4),
  ROW16( 4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4),
  ROW16( 4, 4, 4, 4, 4, 4, 7, 4, 4, 4, 4, 4, 4, 4, 7, 4),
  ROW16( 5,10,10,10,10,11, 7,11, 5,10,10, 0,10,17, 7,11),
  ROW16( 5,10,10,11,10,11, 7,11, 5, 4,10,11,10, 0, 7,11),
  ROW16( 5,10,10,19,10,11, 7,11, 5, 4,10, 4,10, 0, 7,11),
  ROW16( 5,10,10, 4,10,11, 7,11, 5, 6,10, 4,10, 0, 7,11),
};

#define CB_ROW(m) ROW16(8,8,8,8,8,8,m,8,8,8,8,8,8,8,m,8)
const u16 cc_cb[256] = {
  CB_ROW(15), CB_ROW(15), CB_ROW(15), CB_ROW(15),
  CB_ROW(12), CB_ROW(12), CB_ROW(12), CB_ROW(12),
  CB_ROW(15), CB_ROW(15), CB_ROW(15), CB_ROW(15),
  CB_ROW(15), CB_ROW(15), CB_ROW(15), CB_ROW(15),
};

#define ED_ROW8 ROW16(8,8,8,8,8,8,8,8,8,8,8,8,8,8,8,8)
const u16 cc_ed[256] = {
  ED_ROW8, ED_ROW8, ED_ROW8, ED_ROW8,
  ROW16(12,12,15,20, 8,14, 8, 9,12,12,15,20, 8,14, 8, 9),
  ROW16(12,12,15,20, 8,14, 8, 9,12,12,15,20, 8,14, 8, 9),
  ROW16(12,12,15,20, 8,14, 8,18,12,12,15,20, 8,14, 8,18),
  ROW16(12,12,15,20, 8,14, 8, 8,12,12,15,20, 8,14, 8, 8),
  ED_ROW8, ED_ROW8,
  ROW16(16,16,16,16, 8, 8, 8, 8,16,16,16,16, 8, 8, 8, 8),
  ROW16(16,16,16,16, 8, 8, 8, 8,16,16,16,16, 8, 8, 8, 8),
  ED_ROW8, ED_ROW8, ED_ROW8, ED_ROW8,
};

const u16 cc_xy[256] = {
  ROW16( 8,14,11,10, 8, 8,11, 8, 8,15,11,10, 8, 8,11, 8),
  ROW16(12,14,11,10, 8, 8,11, 8,16,15,11,10, 8, 8,11, 8),
  ROW16(11,14,20,10, 9, 9,12, 8,11,15,20,10, 9, 9,12, 8),
  ROW16(11,14,17,10,23,23,19, 8,11,15,17,10, 8, 8,11, 8),
  ROW16( 8, 8, 8, 8, 9, 9,19, 8, 8, 8, 8, 8, 9, 9,19, 8),
  ROW16( 8, 8, 8, 8, 9, 9,19, 8, 8, 8, 8, 8, 9, 9,19, 8),
  ROW16( 9, 9, 9, 9, 9, 9,19, 9, 9, 9, 9, 9, 9, 9,19, 9),
  ROW16(19,19,19,19,19,19, 8,19, 8, 8, 8, 8, 9, 9,19, 8),
  ROW16( 8, 8, 8, 8, 9, 9,19, 8, 8, 8, 8, 8, 9, 9,19, 8),
  ROW16( 8, 8, 8, 8, 9, 9,19, 8, 8, 8, 8, 8, 9, 9,19, 8),
  ROW16( 8, 8, 8, 8, 9, 9,19, 8, 8, 8, 8, 8, 9, 9,19, 8),
  ROW16( 8, 8, 8, 8, 9, 9,19, 8, 8, 8, 8, 8, 9, 9,19, 8),
  ROW16( 9,14,14,14,14,15,11,15, 9,14,14, 0,14,21,11,15),
  ROW16( 9,14,14,15,14,15,11,15, 9, 8,14,15,14, 4,11,15),
  ROW16( 9,14,14,23,14,15,11,15, 9, 8,14, 8,14, 4,11,15),
  ROW16( 9,14,14, 8,14,15,11,15, 9,10,14, 8,14, 4,11,15),
};

#define XYCB_ROW(n) ROW16(n,n,n,n,n,n,n,n,n,n,n,n,n,n,n,n)
const u16 cc_xycb[256] = {
  XYCB_ROW(23), XYCB_ROW(23), XYCB_ROW(23), XYCB_ROW(23),
  XYCB_ROW(20), XYCB_ROW(20), XYCB_ROW(20), XYCB_ROW(20),
  XYCB_ROW(23), XYCB_ROW(23), XYCB_ROW(23), XYCB_ROW(23),
  XYCB_ROW(23), XYCB_ROW(23), XYCB_ROW(23), XYCB_ROW(23),
};

const u16 cc_ex[256] = {
  ROW16( 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
  ROW16( 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
  ROW16( 5, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0),
  ROW16( 5, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0),
  ROW16( 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
  ROW16( 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
  ROW16( 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
  ROW16( 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
  ROW16( 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
  ROW16( 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0),
  ROW16( 0, 0, 4, 0, 0, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0),
  ROW16( 5, 5, 5, 5, 0, 0, 0, 0, 5, 5, 5, 5, 0, 0, 0, 0),
  ROW16( 6, 0, 0, 0, 7, 0, 0, 2, 6, 0, 0, 0, 7, 0, 0, 2),
  ROW16( 6, 0, 0, 0, 7, 0, 0, 2, 6, 0, 0, 0, 7, 0, 0, 2),
  ROW16( 6, 0, 0, 0, 7, 0, 0, 2, 6, 0, 0, 0, 7, 0, 0, 2),
  ROW16( 6, 0, 0, 0, 7, 0, 0, 2, 6, 0, 0, 0, 7, 0, 0, 2),
};
// clang-format on

// Cost tables in dispatch order: op, cb, ed, xy, xycb, ex.
static const u16 *const cc[6] = {cc_op, cc_cb, cc_ed, cc_xy, cc_xycb, cc_ex};

// Effective address of the current instruction's memory operand.
static u32 EA;

// Target of the current run; a chain of DD/FD prefixes ends the step here.
static u32 run_target;

// Where the run loop next checks for an interrupt or an EI delay: the
// run's target, or 0 once something may have made one due (the line
// raised, EI, RETN/RETI); the loop then checks before the next opcode.
static u32 check_at;

// Flag tables, computed while compiling.
enum { SF = 0x80, ZF = 0x40, YF = 0x20, HF = 0x10, XF = 0x08, VF = 0x04, NF = 0x02, CF = 0x01 };

struct flag_tables {
  u8 sz[256], sz_bit[256], szp[256], szhv_inc[256], szhv_dec[256];
  u8 add[2 * 256 * 256], sub[2 * 256 * 256];
  constexpr flag_tables() : sz(), sz_bit(), szp(), szhv_inc(), szhv_dec(), add(), sub() {
    for (int v = 0; v < 256; v++) {
      int bits = 0;
      for (int b = 0; b < 8; b++) bits += (v >> b) & 1;
      u8 f = (u8)((v & SF) | (v & (YF | XF)) | (v == 0 ? ZF : 0));
      sz[v] = f;
      sz_bit[v] = (u8)((v & SF) | (v & (YF | XF)) | (v == 0 ? (ZF | VF) : 0));
      szp[v] = (u8)(f | ((bits & 1) ? 0 : VF));
      szhv_inc[v] = (u8)(f | (v == 0x80 ? VF : 0) | ((v & 0x0F) == 0 ? HF : 0));
      szhv_dec[v] = (u8)(f | NF | (v == 0x7F ? VF : 0) | ((v & 0x0F) == 0x0F ? HF : 0));
    }
    for (int o = 0; o < 256; o++) {
      for (int n = 0; n < 256; n++) {
        for (int c = 0; c < 2; c++) {
          int idx = (c << 16) | (o << 8) | n;
          // addition o + d + c = n
          int d = (n - o - c) & 0xFF;
          u8 f = sz[n];
          if (c ? (n & 0x0F) <= (o & 0x0F) : (n & 0x0F) < (o & 0x0F)) f |= HF;
          if (c ? n <= o : n < o) f |= CF;
          if ((d ^ o ^ 0x80) & (d ^ n) & 0x80) f |= VF;
          add[idx] = f;
          // subtraction o - d - c = n
          d = (o - n - c) & 0xFF;
          f = NF | sz[n];
          if (c ? (n & 0x0F) >= (o & 0x0F) : (n & 0x0F) > (o & 0x0F)) f |= HF;
          if (c ? n >= o : n > o) f |= CF;
          if ((d ^ o) & (o ^ n) & 0x80) f |= VF;
          sub[idx] = f;
        }
      }
    }
  }
};
static constexpr flag_tables flags;
static constexpr const u8 (&SZ)[256] = flags.sz;
static constexpr const u8 (&SZ_BIT)[256] = flags.sz_bit;
static constexpr const u8 (&SZP)[256] = flags.szp;
static constexpr const u8 (&SZHV_inc)[256] = flags.szhv_inc;
static constexpr const u8 (&SZHV_dec)[256] = flags.szhv_dec;
static constexpr const u8 (&SZHVC_add)[2 * 256 * 256] = flags.add;
static constexpr const u8 (&SZHVC_sub)[2 * 256 * 256] = flags.sub;

#define INLINE static inline __attribute__((always_inline))

#define rA Z80.af.b.hi
#define rF Z80.af.b.lo
#define rB Z80.bc.b.hi
#define rC Z80.bc.b.lo
#define rD Z80.de.b.hi
#define rE Z80.de.b.lo
#define rH Z80.hl.b.hi
#define rL Z80.hl.b.lo
#define rPC Z80.pc.w.word
#define rSP Z80.sp.w.word
#define rBC Z80.bc.w.word
#define rDE Z80.de.w.word
#define rHL Z80.hl.w.word
#define rWZ Z80.wz.w.word

INLINE void use_cycles(u32 mclk) { Z80.cycle_count += (mclk * z80_cycle_ratio) >> 20; }

// The cost tables scaled by the speed ratio they were scaled for, entry by
// entry as use_cycles scales them: rebuilt when a run starts under another.
static u32 cc_scaled[6][256];
static u32 cc_scaled_ratio; // 0: not built
static void scale_costs() {
  for (int t = 0; t < 6; t++)
    for (int i = 0; i < 256; i++) cc_scaled[t][i] = (cc[t][i] * z80_cycle_ratio) >> 20;
  cc_scaled_ratio = z80_cycle_ratio;
}
#define CC(t, i) (Z80.cycle_count += cc_scaled[t][i])
enum { CC_OP, CC_CB, CC_ED, CC_XY, CC_XYCB, CC_EX };

// Code seen through 8 KB at every 8 KB (see z80_set_flat_code), or null.
static const u8 *flat_code;

// The handlers that reach the flat code's 8 KB for data below 0x4000 (see
// z80_set_flat_data), or null.
static unsigned char (*flat_reader)(unsigned int address);
static void (*flat_writer)(unsigned int address, unsigned char data);

// The sound chip's access functions behind 0x4000-0x5FFF of the flat data
// (see z80_set_flat_chip), or null.
static unsigned int (*const *chip_read)(unsigned int cycles, unsigned int port);
static void (*const *chip_write)(unsigned int cycles, unsigned int port, unsigned int data);

// The reads of 0x8000-0xFFFF of those handlers that need no handler of
// their own (see z80_set_flat_bank), or null.
static unsigned int (*bank_read)(unsigned int address);

// The reader that reads the read map and nothing else (see
// z80_set_map_data), or null.
static unsigned char (*map_reader)(unsigned int address);

// How the run reaches memory: code through the read map and data through
// the handlers; code from the flat 8 KB; code and the data below 0x4000
// from the flat 8 KB too; code and data reads through the read map.
enum { MAP_CODE, FLAT_CODE, FLAT_DATA, MAP_DATA };
#define FLAT_FETCH(M) ((M) == FLAT_CODE || (M) == FLAT_DATA)

// Where an instruction body finds PC and the time, and how it stops the
// stretch (check_at to 0): `r`. Out of the run loop they are the record's
// (regs_global); inside it they live in registers (regs_local), go back to
// the record only before a call that may look at them (a handler, an
// out-of-line body) and are taken again after it, with check_at, which
// the call may have zeroed.
struct regs_global {
  static const u8 *code() { return flat_code; }
  static u16 pc() { return Z80.pc.w.word; }
  static void set_pc(u16 v) { Z80.pc.w.word = v; }
  template <int M> static size_t fetch_at() { return Z80.pc.w.word; }
  static void fetched(size_t a, u32 n) { Z80.pc.w.word = (u16)(a + n); }
  static constexpr bool one = false; // costs from the scaled tables
  static u32 cycles() { return Z80.cycle_count; }
  static void add(u32 n) { Z80.cycle_count += n; }
  static void stop() { check_at = 0; }
  static void out() {}
  static void in() {}
};
template <bool ONE> struct regs_local {
  // costs as they stand in cc_op and the others (the speed ratio is one)
  static constexpr bool one = ONE;
  // The time counts down to the check limit on a 32-bit machine (a sign
  // test ends the stretch) and up to it elsewhere (a 64-bit host pays more
  // for the count's write-backs than the compare saves).
  static constexpr bool down = sizeof(void *) == 4;
  const u8 *code_; // the flat code (it stands for the whole run)
  // PC in bits 0-15, read as those (a fetch from the flat code masks off
  // the rest). The opcode fetches since the refresh counter's last
  // write-back: on a 64-bit host (fold) in bits 24-31 (mod 256), counted
  // by the fetch that steps PC (STEP), bits 16-23 taking PC's carries out
  // of bit 15 (cleared at each jump and where PC comes back from the
  // record: 256 carries would need 16 MB fetched in a row); elsewhere in
  // steps_ (a 32-bit machine pays for the jumps' merge and the constant
  // more than the add saves)
  u32 pc_;
  u32 steps_;
  static constexpr bool fold = sizeof(void *) == 8;
  static constexpr u32 STEP = fold ? 0x01000001 : 1, STEPS = fold ? 0xFF000000 : 0;
  // the check limit, and the time (counting down: the time left to the
  // limit, the stretch ending once that is 0 or less as a signed number;
  // the two stay well within 2^31 of each other)
  u32 check_;
  u32 time_;
  const u8 *code() const { return code_; }
  u16 pc() const { return (u16)pc_; }
  void set_pc(u16 v) { pc_ = (pc_ & STEPS) | (v & ~STEPS); }
  template <int M> size_t fetch_at() const { return FLAT_FETCH(M) ? pc_ : (u16)pc_; }
  void fetched(size_t, u32 n) { pc_ += n; }
  // an opcode fetch's step; the fetches counted, and given back (to be
  // added to the counter)
  void step() {
    pc_ += STEP;
    if (!fold) steps_++;
  }
  u32 steps() const { return fold ? pc_ >> 24 : steps_; }
  u32 take_steps() {
    u32 n = steps();
    pc_ &= ~STEPS;
    if (!fold) steps_ = 0;
    return n;
  }
  u32 cycles() const { return down ? check_ - time_ : time_; }
  void add(u32 n) { time_ = down ? time_ - n : time_ + n; }
  bool due() const { return down ? (s32)time_ <= 0 : time_ >= check_; }
  void limit(u32 check) {
    if (down) time_ += check - check_;
    check_ = check;
  }
  void stop() {
    limit(0);
    check_at = 0;
  }
  void out() {
    Z80.pc.w.word = (u16)pc_;
    Z80.cycle_count = cycles();
  }
  // (counting down, a time at or past the limit, a stopped processor's
  // too, leaves nothing: the limit is then taken at the time itself)
  void in() {
    pc_ = (pc_ & STEPS) | Z80.pc.w.word;
    u32 t = Z80.cycle_count;
    if (down) {
      check_ = t < check_at ? check_at : t;
      time_ = check_ - t;
    } else {
      check_ = check_at;
      time_ = t;
    }
  }
};
static regs_global G;
#define CCR(t, i) r.add(R::one ? cc[t][i] : cc_scaled[t][i])

// Code bytes: through the read map, or from the flat 8 KB.
// (a word-sized index: the compiler then knows a >> 10 is below 64)
template <int M = MAP_CODE, class R> INLINE u8 code_at(const R &r, size_t a) {
  if constexpr (FLAT_FETCH(M))
    return r.code()[a & 0x1FFF];
  else
    return z80_readmap[a >> 10][a & 0x3FF];
}
template <int M = MAP_CODE, class R> INLINE u8 fetch(R &r) {
  size_t a = r.template fetch_at<M>();
  u8 b = code_at<M>(r, a);
  r.fetched(a, 1);
  return b;
}
// (both bytes are read before the counter is stored: a byte load may alias it)
// (a 64-bit little-endian host loads the two bytes in one where they sit
// side by side in the flat code: unaligned loads cost it nothing)
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
static constexpr bool word_fetch = sizeof(void *) == 8;
#else
static constexpr bool word_fetch = false;
#endif
template <int M = MAP_CODE, class R> INLINE u16 arg16(R &r) {
  size_t a = r.template fetch_at<M>(), b = FLAT_FETCH(M) ? a + 1 : (u16)(a + 1);
  if constexpr (word_fetch && FLAT_FETCH(M)) {
    const size_t i = a & 0x1FFF;
    if (__builtin_expect(i != 0x1FFF, 1)) {
      u16 v;
      memcpy(&v, r.code() + i, 2);
      r.fetched(a, 2);
      return v;
    }
  }
  u32 lo = code_at<M>(r, a);
  u32 hi = code_at<M>(r, b);
  r.fetched(a, 2);
  return (u16)(lo | (hi << 8));
}
// Steps PC over n bytes as fetches would.
template <int M = MAP_CODE, class R> INLINE void skip(R &r, u32 n) { r.fetched(r.template fetch_at<M>(), n); }
template <int M = MAP_CODE> INLINE u8 fetch() { return fetch<M>(G); }
template <int M = MAP_CODE> INLINE u16 arg16() { return arg16<M>(G); }
// (the sound chip's ports take the time as it stands in the run and touch
// nothing of the processor: PC and the time stay where they are)
template <int M = MAP_CODE, class R> INLINE u8 RM(R &r, u32 a) {
  a &= 0xFFFF;
  // (the RAM is the likely place: its path falls through)
  if (M == FLAT_DATA && __builtin_expect(a < 0x4000, 1)) return r.code()[a & 0x1FFF];
  if (M == MAP_DATA) return z80_readmap[a >> 10][a & 0x3FF];
  if (M == FLAT_DATA && a < 0x6000 && chip_read) return (u8)(*chip_read)(r.cycles(), a & 3);
  if (M == FLAT_DATA && a >= 0x8000 && bank_read) {
    const u32 v = bank_read(a);
    if (!(v & Z80_BANK_HANDLER)) {
      r.add(v >> 8);
      return (u8)v;
    }
  }
  r.out();
  u8 v = z80_readmem(a);
  r.in();
  return v;
}
template <int M = MAP_CODE, class R> INLINE void WM(R &r, u32 a, u8 v) {
  a &= 0xFFFF;
  if (M == FLAT_DATA && __builtin_expect(a < 0x4000, 1)) {
    const_cast<u8 *>(r.code())[a & 0x1FFF] = v;
  } else if (M == FLAT_DATA && a < 0x6000 && chip_write) {
    (*chip_write)(r.cycles(), a & 3, v);
  } else {
    r.out();
    z80_writemem(a, v);
    r.in();
  }
}
template <int M = MAP_CODE> INLINE u8 RM(u32 a) { return RM<M>(G, a); }
template <int M = MAP_CODE> INLINE void WM(u32 a, u8 v) { WM<M>(G, a, v); }
template <int M = MAP_CODE, class R> INLINE void RM16(R &r, u32 a, z80_pair &p) {
  p.b.lo = RM<M>(r, a);
  p.b.hi = RM<M>(r, a + 1);
}
template <int M = MAP_CODE, class R> INLINE void WM16(R &r, u32 a, const z80_pair &p) {
  WM<M>(r, a, p.b.lo);
  WM<M>(r, a + 1, p.b.hi);
}
template <int M = MAP_CODE, class R> INLINE void push(R &r, u32 v) {
  rSP = (u16)(rSP - 2);
  WM<M>(r, rSP, (u8)v);
  WM<M>(r, rSP + 1, (u8)(v >> 8));
}
template <int M = MAP_CODE, class R> INLINE void pop(R &r, z80_pair &p) {
  p.b.lo = RM<M>(r, rSP);
  p.b.hi = RM<M>(r, rSP + 1);
  rSP = (u16)(rSP + 2);
}
template <int M = MAP_CODE, class R> INLINE u16 pop16(R &r) {
  u32 lo = RM<M>(r, rSP);
  u32 hi = RM<M>(r, rSP + 1);
  rSP = (u16)(rSP + 2);
  return (u16)(lo | (hi << 8));
}
template <int M = MAP_CODE, class R> INLINE void push_pc(R &r) { push<M>(r, r.pc()); }
INLINE void push_pc() { push_pc(G); }
INLINE void RM16(u32 a, z80_pair &p) { RM16(G, a, p); }
INLINE void WM16(u32 a, const z80_pair &p) { WM16(G, a, p); }
INLINE void pop(z80_pair &p) { pop(G, p); }

// ---------------------------------------------------------------------------
// Register selection.

// The pair that stands for HL: -1 HL, 0 IX, 1 IY.
template <int XY> INLINE z80_pair &hlx() {
  // clang-format off
  if constexpr (XY == 0) return Z80.ix;
  else if constexpr (XY == 1) return Z80.iy;
  else return Z80.hl;
  // clang-format on
}

// 8-bit register by code; with XY >= 0 codes 4 and 5 are the index halves.
template <int XY, int C> INLINE u8 &reg8() {
  // clang-format off
  if constexpr (C == 0) return rB;
  else if constexpr (C == 1) return rC;
  else if constexpr (C == 2) return rD;
  else if constexpr (C == 3) return rE;
  else if constexpr (C == 4) return hlx<XY>().b.hi;
  else if constexpr (C == 5) return hlx<XY>().b.lo;
  else return rA;
  // clang-format on
}

// Pair by code p (0 BC, 1 DE, 2 HL/IX/IY, 3 SP).
template <int XY, int P> INLINE z80_pair &pair16() {
  // clang-format off
  if constexpr (P == 0) return Z80.bc;
  else if constexpr (P == 1) return Z80.de;
  else if constexpr (P == 2) return hlx<XY>();
  else return Z80.sp;
  // clang-format on
}

// Address of the memory operand: HL, or IX/IY plus a displacement (sets WZ).
template <int XY, class R> INLINE u32 mem_addr(R &r) {
  if constexpr (XY < 0) {
    return rHL;
  } else {
    s8 d = (s8)fetch(r);
    EA = (u16)(hlx<XY>().w.word + d);
    rWZ = (u16)EA;
    return EA;
  }
}

template <int Y> INLINE bool cond() {
  // clang-format off
  if constexpr (Y == 0) return !(rF & ZF);
  else if constexpr (Y == 1) return rF & ZF;
  else if constexpr (Y == 2) return !(rF & CF);
  else if constexpr (Y == 3) return rF & CF;
  else if constexpr (Y == 4) return !(rF & VF);
  else if constexpr (Y == 5) return rF & VF;
  else if constexpr (Y == 6) return !(rF & SF);
  else return rF & SF;
  // clang-format on
}

// ---------------------------------------------------------------------------
// Arithmetic helpers.

template <int Y> INLINE void alu(u8 v) {
  u32 a = rA;
  if constexpr (Y == 0) {
    u32 r = (a + v) & 0xFF;
    rF = SZHVC_add[(a << 8) | r];
    rA = (u8)r;
  } else if constexpr (Y == 1) {
    u32 c = rF & CF;
    u32 r = (a + v + c) & 0xFF;
    rF = SZHVC_add[(c << 16) | (a << 8) | r];
    rA = (u8)r;
  } else if constexpr (Y == 2) {
    u32 r = (a - v) & 0xFF;
    rF = SZHVC_sub[(a << 8) | r];
    rA = (u8)r;
  } else if constexpr (Y == 3) {
    u32 c = rF & CF;
    u32 r = (a - v - c) & 0xFF;
    rF = SZHVC_sub[(c << 16) | (a << 8) | r];
    rA = (u8)r;
  } else if constexpr (Y == 4) {
    rA = (u8)(a & v);
    rF = SZP[rA] | HF;
  } else if constexpr (Y == 5) {
    rA = (u8)(a ^ v);
    rF = SZP[rA];
  } else if constexpr (Y == 6) {
    rA = (u8)(a | v);
    rF = SZP[rA];
  } else {
    u32 r = (a - v) & 0xFF;
    rF = (SZHVC_sub[(a << 8) | r] & 0xD7) | (v & (YF | XF));
  }
}

template <bool INC> INLINE u8 incdec(u8 v) {
  if constexpr (INC) {
    v = (u8)(v + 1);
    rF = (rF & CF) | SZHV_inc[v];
  } else {
    v = (u8)(v - 1);
    rF = (rF & CF) | SZHV_dec[v];
  }
  return v;
}

INLINE void add16(z80_pair &d, u32 s) {
  u32 o = d.w.word;
  u32 r = o + s;
  rWZ = (u16)(o + 1);
  rF = (rF & (SF | ZF | VF)) | ((r >> 16) & CF) | ((r >> 8) & (YF | XF)) | (((o ^ s ^ r) >> 8) & HF);
  d.w.word = (u16)r;
}

// Rotates and shifts of the CB group, by y; sets F.
template <int Y> INLINE u8 rot(u8 v) {
  u32 r, c;
  // clang-format off
  if constexpr (Y == 0) { r = (v << 1) | (v >> 7); c = v >> 7; }
  else if constexpr (Y == 1) { r = (v >> 1) | (v << 7); c = v & 1; }
  else if constexpr (Y == 2) { r = (v << 1) | (rF & CF); c = v >> 7; }
  else if constexpr (Y == 3) { r = (v >> 1) | ((rF & CF) << 7); c = v & 1; }
  else if constexpr (Y == 4) { r = v << 1; c = v >> 7; }
  else if constexpr (Y == 5) { r = (v >> 1) | (v & 0x80); c = v & 1; }
  else if constexpr (Y == 6) { r = (v << 1) | 1; c = v >> 7; }
  else { r = v >> 1; c = v & 1; }
  // clang-format on
  r &= 0xFF;
  rF = SZP[r] | (u8)c;
  return (u8)r;
}

// BIT y of v, bits 5 and 3 from x.
template <int Y> INLINE void bit(u8 v, u8 x) { rF = (rF & CF) | HF | (SZ_BIT[v & (1 << Y)] & 0xD7) | (x & (YF | XF)); }

template <int M = MAP_CODE, class R> INLINE void jr(R &r) {
  s8 d = (s8)fetch<M>(r);
  r.set_pc((u16)(r.pc() + d));
  rWZ = r.pc();
}

// An instruction that leads back to itself (a jump to itself, a taken
// conditional one, HALT) repeats unchanged until the run's target: nothing
// else runs meanwhile, so its bytes, the flags and the interrupt lines
// stay as they are. The repeats are charged at once, each step as the
// loop would have charged it (op and extra cost scaled apart), with the
// refresh counter advanced once a step. An interrupt that the next step
// would take stops the skip.
// The run then ends there: idle_pc notes where, so that the next run may
// start with the same skip (see idle_run).
static u32 idle_pc = 0x10000; // none

// A run that ended inside a port poll's kept pass (see port_poll_resume),
// the registers loaded from the place it ended at: that place (1 + its
// index; 0 none) and the time. Only the next run may find it: a run that
// runs instructions (the run loop, an idle run), a reset, a state load and
// an NMI drop it, and the run that resumes the pass takes it. Starting at
// that place at that time, that run finds the registers as that place keeps
// them without comparing them.
static u8 resume_mark;
static u32 resume_time;

template <int OP, bool EX, class R> INLINE void idle_repeat(R &r) {
  if ((Z80.irq_line && Z80.iff1) || speed.plain) return;
  u32 step = cc_scaled[CC_OP][OP] + (EX ? cc_scaled[CC_EX][OP] : 0);
  if (!step || r.cycles() >= run_target) return;
  u32 n = (run_target - r.cycles() + step - 1) / step;
  r.add(n * step);
  Z80.r = (u8)(Z80.r + n);
  idle_pc = r.pc();
}

// DJNZ to itself: the passes that still branch (B down to 1) are charged
// at once, as many as start before the run's target, B and the refresh
// counter counted down and up with them; the last pass, which falls
// through, runs as usual.
template <class R> INLINE void idle_count_down(R &r) {
  if ((Z80.irq_line && Z80.iff1) || speed.plain) return;
  u32 step = cc_scaled[CC_OP][0x10] + cc_scaled[CC_EX][0x10];
  if (!step || r.cycles() >= run_target) return;
  u32 n = (run_target - r.cycles() + step - 1) / step;
  if (n > (u32)rB - 1) n = (u32)rB - 1;
  rB = (u8)(rB - n);
  r.add(n * step);
  Z80.r = (u8)(Z80.r + n);
}

// ---------------------------------------------------------------------------
// Handler tables.

typedef void (*z80_handler)(void);

// clang-format off
#define HEX_ROW(M, h) M(h##0) M(h##1) M(h##2) M(h##3) M(h##4) M(h##5) M(h##6) M(h##7) \
  M(h##8) M(h##9) M(h##a) M(h##b) M(h##c) M(h##d) M(h##e) M(h##f)
#define HEX_ALL(M) HEX_ROW(M, 0) HEX_ROW(M, 1) HEX_ROW(M, 2) HEX_ROW(M, 3) HEX_ROW(M, 4) \
  HEX_ROW(M, 5) HEX_ROW(M, 6) HEX_ROW(M, 7) HEX_ROW(M, 8) HEX_ROW(M, 9) HEX_ROW(M, a) \
  HEX_ROW(M, b) HEX_ROW(M, c) HEX_ROW(M, d) HEX_ROW(M, e) HEX_ROW(M, f)

#define DECL_H(xx) static void cb_##xx(); static void ed_##xx(); static void dd_##xx(); \
  static void fd_##xx(); static void xycb_##xx(); static void dd_flat_##xx(); static void fd_flat_##xx();
HEX_ALL(DECL_H)
// clang-format on

#define LIST_CB(xx) cb_##xx,
#define LIST_ED(xx) ed_##xx,
#define LIST_DD(xx) dd_##xx,
#define LIST_FD(xx) fd_##xx,
#define LIST_XYCB(xx) xycb_##xx,
static const z80_handler Z80cb[256] = {HEX_ALL(LIST_CB)};
static const z80_handler Z80ed[256] = {HEX_ALL(LIST_ED)};
static const z80_handler Z80dd[256] = {HEX_ALL(LIST_DD)};
static const z80_handler Z80fd[256] = {HEX_ALL(LIST_FD)};
// The DD and FD forms with the data below 0x4000 reached straight (FLAT_DATA).
#define LIST_DD_FLAT(xx) dd_flat_##xx,
#define LIST_FD_FLAT(xx) fd_flat_##xx,
static const z80_handler Z80dd_flat[256] = {HEX_ALL(LIST_DD_FLAT)};
static const z80_handler Z80fd_flat[256] = {HEX_ALL(LIST_FD_FLAT)};
static const z80_handler Z80xycb[256] = {HEX_ALL(LIST_XYCB)};

static void xy_chain(const z80_handler *table);
static inline void ed_dispatch();
static void poll_skip(u16 at, u8 jump);

// A poll loop whose waits are too short to skip (the byte changes within
// a pass or two) is tried again only after some passes: the hook's
// answer costs about what a pass does. Each such try in a row at the same
// loop doubles the rest (up to POLL_COLD_MOST times the first), and a try
// that skips ends it. Skipped or not, passes end alike.
enum { POLL_COLD_TRIES = 15, POLL_COLD_MOST = 16 };
static u16 poll_cold_pc;
static u8 poll_cold;
static u8 poll_cold_scale = 1; // the next rest, in POLL_COLD_TRIES

// A loop resting from tries: its passes still to run as usual are counted
// down.
INLINE bool resting(u16 pc, u16 cold_pc, u8 &cold) {
  if (pc != cold_pc || !cold) return false;
  cold--;
  return true;
}

template <class R> INLINE void poll_try(R &r, u16 at, u8 jump) {
  if (resting(r.pc(), poll_cold_pc, poll_cold)) return;
  r.out();
  poll_skip(at, jump);
  r.in();
}

// The same for polls of a port (IN A,(n) at the loop's start, a short body
// of register work and memory reads and writes, the jump back): see
// port_poll_skip. Loops it cannot skip rest for some passes.
enum { PORT_POLL_SPAN = 48, PORT_POLL_OPS = 24, PORT_COLD_TRIES = 15, PORT_WARM_TRIES = 12 };
static void port_poll_skip(u16 at, u8 jump, bool known = false);
static u16 port_cold_pc;
static u8 port_cold;

template <class R> INLINE void port_poll_try(R &r, u16 at, u8 jump) {
  if (resting(r.pc(), port_cold_pc, port_cold)) return;
  r.out();
  port_poll_skip(at, jump);
  r.in();
}

// ---------------------------------------------------------------------------
// Unprefixed instructions; with XY >= 0 the DD/FD forms.

template <int XY, int OP, int M = MAP_CODE, class R> INLINE void op_body(R &r) {
  constexpr int y = (OP >> 3) & 7, z = OP & 7, p = y >> 1;
  if constexpr (OP == 0x00) {
  } else if constexpr (OP == 0x76) { // HALT
    Z80.halted = 1;
    r.set_pc((u16)(r.pc() - 1));
    if constexpr (XY < 0) idle_repeat<OP, false>(r);
  } else if constexpr (OP >= 0x40 && OP < 0x80) { // LD r,r'
    if constexpr (z == 6)
      reg8<-1, y>() = RM<M>(r, mem_addr<XY>(r));
    else if constexpr (y == 6)
      WM<M>(r, mem_addr<XY>(r), reg8<-1, z>());
    else
      reg8<XY, y>() = reg8<XY, z>();
  } else if constexpr (OP >= 0x80 && OP < 0xC0) { // ALU A,r
    if constexpr (z == 6)
      alu<y>(RM<M>(r, mem_addr<XY>(r)));
    else
      alu<y>(reg8<XY, z>());
  } else if constexpr (OP < 0x40 && z == 6) { // LD r,n
    if constexpr (y == 6) {
      u32 a = mem_addr<XY>(r);
      WM<M>(r, a, fetch<M>(r));
    } else {
      reg8<XY, y>() = fetch<M>(r);
    }
  } else if constexpr (OP < 0x40 && (z == 4 || z == 5)) { // INC r / DEC r
    if constexpr (y == 6) {
      u32 a = mem_addr<XY>(r);
      u8 v = incdec<z == 4>(RM<M>(r, a));
      WM<M>(r, a, v);
    } else {
      reg8<XY, y>() = incdec<z == 4>(reg8<XY, y>());
    }
  } else if constexpr (OP < 0x40 && (OP & 0x0F) == 0x01) { // LD rr,nn
    pair16<XY, p>().w.word = arg16<M>(r);
  } else if constexpr (OP < 0x40 && (OP & 0x0F) == 0x09) { // ADD HL,rr
    add16(hlx<XY>(), pair16<XY, p>().w.word);
  } else if constexpr (OP < 0x40 && (OP & 0x0F) == 0x03) { // INC rr
    z80_pair &q = pair16<XY, p>();
    q.w.word = (u16)(q.w.word + 1);
  } else if constexpr (OP < 0x40 && (OP & 0x0F) == 0x0B) { // DEC rr
    z80_pair &q = pair16<XY, p>();
    q.w.word = (u16)(q.w.word - 1);
  } else if constexpr (OP == 0x02 || OP == 0x12) { // LD (BC),A / LD (DE),A
    // (WZ first: a byte store may alias the record; its halves stored
    // apart, A in the high one)
    u32 a = pair16<XY, p>().w.word, v = rA;
    Z80.wz.b.lo = (u8)(a + 1);
    Z80.wz.b.hi = (u8)v;
    WM<M>(r, a, (u8)v);
  } else if constexpr (OP == 0x0A || OP == 0x1A) { // LD A,(BC) / LD A,(DE)
    z80_pair &q = pair16<XY, p>();
    rA = RM<M>(r, q.w.word);
    rWZ = (u16)(q.w.word + 1);
  } else if constexpr (OP == 0x22) { // LD (nn),HL
    u32 a = arg16<M>(r);
    WM16<M>(r, a, hlx<XY>());
    rWZ = (u16)(a + 1);
  } else if constexpr (OP == 0x2A) { // LD HL,(nn)
    u32 a = arg16<M>(r);
    RM16<M>(r, a, hlx<XY>());
    rWZ = (u16)(a + 1);
  } else if constexpr (OP == 0x32) { // LD (nn),A
    u32 a = arg16<M>(r), v = rA;
    Z80.wz.b.lo = (u8)(a + 1);
    Z80.wz.b.hi = (u8)v;
    WM<M>(r, a, (u8)v);
  } else if constexpr (OP == 0x3A) { // LD A,(nn)
    u32 a = arg16<M>(r);
    rA = RM<M>(r, a);
    rWZ = (u16)(a + 1);
  } else if constexpr (OP == 0x07) { // RLCA
    rA = (u8)((rA << 1) | (rA >> 7));
    rF = (rF & (SF | ZF | VF)) | (rA & (YF | XF | CF));
  } else if constexpr (OP == 0x0F) { // RRCA
    u8 o = rA;
    rA = (u8)((o >> 1) | (o << 7));
    rF = (rF & (SF | ZF | VF)) | (o & CF) | (rA & (YF | XF));
  } else if constexpr (OP == 0x17) { // RLA
    u8 o = rA;
    rA = (u8)((o << 1) | (rF & CF));
    rF = (rF & (SF | ZF | VF)) | (o >> 7) | (rA & (YF | XF));
  } else if constexpr (OP == 0x1F) { // RRA
    u8 o = rA;
    rA = (u8)((o >> 1) | ((rF & CF) << 7));
    rF = (rF & (SF | ZF | VF)) | (o & CF) | (rA & (YF | XF));
  } else if constexpr (OP == 0x08) { // EX AF,AF'
    u32 t = Z80.af.cell;
    Z80.af.cell = Z80.af_alt.cell;
    Z80.af_alt.cell = t;
  } else if constexpr (OP == 0x10) { // DJNZ
    rB = (u8)(rB - 1);
    if (rB) {
      u16 at = (u16)(r.pc() - 1);
      jr<M>(r);
      CCR(CC_EX, 0x10);
      if (XY < 0 && r.pc() == at) idle_count_down(r);
    } else {
      skip<M>(r, 1);
    }
  } else if constexpr (OP == 0x18) { // JR d
    u16 at = (u16)(r.pc() - 1);
    jr<M>(r);
    if (XY < 0 && r.pc() == at) idle_repeat<OP, false>(r);
  } else if constexpr (OP == 0x20 || OP == 0x28 || OP == 0x30 || OP == 0x38) { // JR cc
    if (cond<y - 4>()) {
      u16 at = (u16)(r.pc() - 1);
      jr<M>(r);
      CCR(CC_EX, OP);
      if (XY < 0 && r.pc() == at)
        idle_repeat<OP, true>(r);
      else if (XY < 0 && M == MAP_DATA && (u16)(at - r.pc()) < PORT_POLL_SPAN && code_at<M>(r, r.pc()) == 0xDB)
        port_poll_try(r, at, OP);
      else if (XY < 0 && (u16)(at - r.pc()) - 4u < 2u)
        poll_try(r, at, OP);
    } else {
      skip<M>(r, 1);
    }
  } else if constexpr (OP == 0x27) { // DAA
    u32 a = rA, f = rF, n = a;
    bool lo = (a & 0x0F) > 9 || (f & HF);
    bool hi = a > 0x99 || (f & CF);
    if (f & NF) {
      if (lo) n -= 6;
      if (hi) n -= 0x60;
    } else {
      if (lo) n += 6;
      if (hi) n += 0x60;
    }
    n &= 0xFF;
    rA = (u8)n;
    rF = SZP[n] | (f & (NF | CF)) | ((n ^ a) & HF) | (a > 0x99 ? CF : 0);
  } else if constexpr (OP == 0x2F) { // CPL
    rA = (u8)~rA;
    rF = (rF & (SF | ZF | VF | CF)) | HF | NF | (rA & (YF | XF));
  } else if constexpr (OP == 0x37) { // SCF
    rF = (rF & (SF | ZF | YF | XF | VF)) | (rA & (YF | XF)) | CF;
  } else if constexpr (OP == 0x3F) { // CCF
    rF = ((rF & (SF | ZF | YF | XF | VF | CF)) | ((rF & CF) << 4) | (rA & (YF | XF))) ^ CF;
  } else if constexpr (OP >= 0xC0 && z == 0) { // RET cc
    if (cond<y>()) {
      r.set_pc(pop16<M>(r));
      rWZ = r.pc();
      CCR(CC_EX, OP);
    }
  } else if constexpr (OP >= 0xC0 && z == 1 && (y & 1) == 0) { // POP
    if constexpr (p == 3)
      pop<M>(r, Z80.af);
    else
      pop<M>(r, pair16<XY, p>());
  } else if constexpr (OP >= 0xC0 && z == 5 && (y & 1) == 0) { // PUSH
    if constexpr (p == 3)
      push<M>(r, Z80.af.w.word);
    else
      push<M>(r, pair16<XY, p>().w.word);
  } else if constexpr (OP >= 0xC0 && z == 2) { // JP cc,nn
    u16 at = (u16)(r.pc() - 1);
    u16 a = arg16<M>(r);
    rWZ = a;
    if (cond<y>()) {
      r.set_pc(a);
      if (XY < 0 && a == at)
        idle_repeat<OP, false>(r);
      else if (XY < 0 && M == MAP_DATA && (u16)(at - a) < PORT_POLL_SPAN && code_at<M>(r, a) == 0xDB)
        port_poll_try(r, at, OP);
      else if (XY < 0 && (u16)(at - a) - 4u < 2u)
        poll_try(r, at, OP);
    }
  } else if constexpr (OP >= 0xC0 && z == 4) { // CALL cc,nn
    u16 a = arg16<M>(r);
    rWZ = a;
    if (cond<y>()) {
      push_pc<M>(r);
      r.set_pc(a);
      CCR(CC_EX, OP);
    }
  } else if constexpr (OP >= 0xC0 && z == 6) { // ALU A,n
    alu<y>(fetch<M>(r));
  } else if constexpr (OP >= 0xC0 && z == 7) { // RST
    push_pc<M>(r);
    r.set_pc(rWZ = (u16)(y * 8));
  } else if constexpr (OP == 0xC3) { // JP nn
    u16 at = (u16)(r.pc() - 1);
    r.set_pc(rWZ = arg16<M>(r));
    if (XY < 0 && r.pc() == at) idle_repeat<OP, false>(r);
  } else if constexpr (OP == 0xC9) { // RET
    r.set_pc(pop16<M>(r));
    rWZ = r.pc();
  } else if constexpr (OP == 0xCD) { // CALL nn
    u16 a = arg16<M>(r);
    rWZ = a;
    push_pc<M>(r);
    r.set_pc(a);
  } else if constexpr (OP == 0xD3) { // OUT (n),A
    u32 n = fetch<M>(r);
    r.out();
    z80_writeport(n | (rA << 8), rA);
    r.in();
    rWZ = (u16)((rA << 8) | ((n + 1) & 0xFF));
  } else if constexpr (OP == 0xDB) { // IN A,(n)
    u32 port = fetch<M>(r) | (rA << 8);
    r.out();
    rA = z80_readport(port);
    r.in();
    rWZ = (u16)(port + 1);
  } else if constexpr (OP == 0xD9) { // EXX
    u32 t;
    t = Z80.bc.cell;
    Z80.bc.cell = Z80.bc_alt.cell;
    Z80.bc_alt.cell = t;
    t = Z80.de.cell;
    Z80.de.cell = Z80.de_alt.cell;
    Z80.de_alt.cell = t;
    t = Z80.hl.cell;
    Z80.hl.cell = Z80.hl_alt.cell;
    Z80.hl_alt.cell = t;
  } else if constexpr (OP == 0xE3) { // EX (SP),HL
    z80_pair t;
    t.cell = 0;
    RM16<M>(r, rSP, t);
    WM16<M>(r, rSP, hlx<XY>());
    hlx<XY>().cell = t.cell;
    rWZ = t.w.word;
  } else if constexpr (OP == 0xE9) { // JP (HL)
    r.set_pc(hlx<XY>().w.word);
  } else if constexpr (OP == 0xEB) { // EX DE,HL (never IX)
    u32 t = Z80.de.cell;
    Z80.de.cell = Z80.hl.cell;
    Z80.hl.cell = t;
  } else if constexpr (OP == 0xF3) { // DI
    Z80.iff1 = Z80.iff2 = 0;
  } else if constexpr (OP == 0xF9) { // LD SP,HL
    rSP = hlx<XY>().w.word;
  } else if constexpr (OP == 0xFB) { // EI
    Z80.iff1 = Z80.iff2 = 1;
    Z80.ei_delay = 1;
    r.stop();
  } else if constexpr (OP == 0xCB) { // prefixes (unprefixed dispatch only)
    Z80.r++;
    u8 b = fetch<M>(r);
    CCR(CC_CB, b);
    r.out();
    Z80cb[b]();
    r.in();
  } else if constexpr (OP == 0xDD || OP == 0xFD) {
    Z80.r++;
    u8 b = fetch<M>(r);
    CCR(CC_XY, b);
    r.out();
    if constexpr (M == FLAT_DATA)
      (OP == 0xDD ? Z80dd_flat : Z80fd_flat)[b]();
    else
      (OP == 0xDD ? Z80dd : Z80fd)[b]();
    r.in();
  } else {
    static_assert(OP == 0xED, "opcode not covered");
    Z80.r++;
    r.out();
    ed_dispatch();
    r.in();
  }
}
template <int XY, int OP, int M = MAP_CODE> INLINE void op_body() { op_body<XY, OP, M>(G); }

// ---------------------------------------------------------------------------
// CB prefix.

template <int OP, int M = MAP_CODE, class R> INLINE void cb_body(R &r) {
  constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;
  if constexpr (z == 6) {
    u32 a = rHL;
    u8 v = RM<M>(r, a);
    if constexpr (x == 0)
      WM<M>(r, a, rot<y>(v));
    else if constexpr (x == 1)
      bit<y>(v, Z80.wz.b.hi);
    else if constexpr (x == 2)
      WM<M>(r, a, (u8)(v & ~(1 << y)));
    else
      WM<M>(r, a, (u8)(v | (1 << y)));
  } else {
    u8 &q = reg8<-1, z>();
    if constexpr (x == 0)
      q = rot<y>(q);
    else if constexpr (x == 1)
      bit<y>(q, q);
    else if constexpr (x == 2)
      q = (u8)(q & ~(1 << y));
    else
      q = (u8)(q | (1 << y));
  }
}
template <int OP> INLINE void cb_body() { cb_body<OP>(G); }

// DD CB d op / FD CB d op on the byte at EA; results also go to register z.
template <int OP> INLINE void xycb_body() {
  constexpr int x = OP >> 6, y = (OP >> 3) & 7, z = OP & 7;
  u8 v = RM(EA);
  if constexpr (x == 1) {
    bit<y>(v, (u8)(EA >> 8));
    return;
  } else {
    u8 r;
    if constexpr (x == 0)
      r = rot<y>(v);
    else if constexpr (x == 2)
      r = (u8)(v & ~(1 << y));
    else
      r = (u8)(v | (1 << y));
    if constexpr (z != 6) reg8<-1, z>() = r;
    WM(EA, r);
  }
}

// ---------------------------------------------------------------------------
// ED prefix.

// Flags of the block input and output instructions.
INLINE void io_block_flags(u8 v, u32 k) {
  rF = SZ[rB] | ((v & 0x80) ? NF : 0) | (k > 0xFF ? (HF | CF) : 0) | (SZP[(k & 7) ^ rB] & VF);
}

template <int OP> INLINE void ed_body() {
  constexpr int y = (OP >> 3) & 7, z = OP & 7, p = y >> 1;
  constexpr int dir = (OP & 0x08) ? -1 : 1;
  constexpr bool rep = (OP & 0x10) != 0;
  if constexpr (OP >= 0x40 && OP < 0x80 && z == 0) { // IN r,(C)
    u8 v = z80_readport(rBC);
    if constexpr (y != 6) reg8<-1, y>() = v;
    rF = (rF & CF) | SZP[v];
    if constexpr (y == 7) rWZ = (u16)(rBC + 1);
  } else if constexpr (OP >= 0x40 && OP < 0x80 && z == 1) { // OUT (C),r
    if constexpr (y == 6)
      z80_writeport(rBC, 0);
    else
      z80_writeport(rBC, reg8<-1, y>());
    if constexpr (y == 7) rWZ = (u16)(rBC + 1);
  } else if constexpr (OP >= 0x40 && OP < 0x80 && z == 2) { // SBC/ADC HL,rr
    u32 h = Z80.hl.cell, s = pair16<-1, p>().cell, c = rF & CF, r;
    rWZ = (u16)(h + 1);
    if constexpr ((y & 1) == 0) {
      r = h - s - c;
      rF = ((r >> 16) & CF) | ((r >> 8) & (SF | YF | XF)) | NF | ((((h ^ s) & (h ^ r)) & 0x8000) ? VF : 0) |
           (((h ^ s ^ r) >> 8) & HF) | ((r & 0xFFFF) ? 0 : ZF);
    } else {
      r = h + s + c;
      rF = ((r >> 8) & (SF | YF | XF)) | ((r >> 16) & CF) | (((h ^ s ^ r) >> 8) & HF) |
           ((((h ^ s ^ 0x8000) & (s ^ r)) & 0x8000) ? VF : 0) | ((r & 0xFFFF) ? 0 : ZF);
    }
    rHL = (u16)r;
  } else if constexpr (OP >= 0x40 && OP < 0x80 && z == 3) { // LD (nn),rr / LD rr,(nn)
    u32 a = arg16();
    if constexpr ((y & 1) == 0)
      WM16(a, pair16<-1, p>());
    else
      RM16(a, pair16<-1, p>());
    rWZ = (u16)(a + 1);
  } else if constexpr (OP >= 0x40 && OP < 0x80 && z == 4) { // NEG
    u32 r = (0 - rA) & 0xFF;
    rA = (u8)r;
    rF = SZHVC_sub[r];
  } else if constexpr (OP >= 0x40 && OP < 0x80 && z == 5) { // RETN / RETI
    pop(Z80.pc);
    rWZ = rPC;
    Z80.iff1 = Z80.iff2;
    check_at = 0;
  } else if constexpr (OP >= 0x40 && OP < 0x80 && z == 6) { // IM
    Z80.im = (y & 3) == 2 ? 1 : (y & 3) == 3 ? 2 : 0;
  } else if constexpr (OP == 0x47) { // LD I,A
    Z80.i = rA;
  } else if constexpr (OP == 0x4F) { // LD R,A
    Z80.r = rA;
    Z80.r_bit7 = rA & 0x80;
  } else if constexpr (OP == 0x57) { // LD A,I
    rA = Z80.i;
    rF = (rF & CF) | SZ[rA] | (Z80.iff2 ? VF : 0);
  } else if constexpr (OP == 0x5F) { // LD A,R
    rA = (u8)((Z80.r & 0x7F) | Z80.r_bit7);
    rF = (rF & CF) | SZ[rA] | (Z80.iff2 ? VF : 0);
  } else if constexpr (OP == 0x67) { // RRD
    u8 n = RM(rHL);
    rWZ = (u16)(rHL + 1);
    WM(rHL, (u8)((n >> 4) | (rA << 4)));
    rA = (u8)((rA & 0xF0) | (n & 0x0F));
    rF = (rF & CF) | SZP[rA];
  } else if constexpr (OP == 0x6F) { // RLD
    u8 n = RM(rHL);
    rWZ = (u16)(rHL + 1);
    WM(rHL, (u8)((n << 4) | (rA & 0x0F)));
    rA = (u8)((rA & 0xF0) | (n >> 4));
    rF = (rF & CF) | SZP[rA];
  } else if constexpr (OP >= 0xA0 && OP < 0xC0 && (OP & 7) == 0 && (OP & 4) == 0) { // LDI...
    u8 v = RM(rHL);
    WM(rDE, v);
    rBC = (u16)(rBC - 1);
    rHL = (u16)(rHL + dir);
    rDE = (u16)(rDE + dir);
    u32 n = v + rA;
    rF = (rF & (SF | ZF | CF)) | ((n & 0x02) ? YF : 0) | (n & XF) | (rBC ? VF : 0);
    if constexpr (rep) {
      if (rBC) {
        rPC = (u16)(rPC - 2);
        rWZ = (u16)(rPC + 1);
        CC(CC_EX, OP);
      }
    }
  } else if constexpr (OP >= 0xA0 && OP < 0xC0 && (OP & 7) == 1 && (OP & 4) == 0) { // CPI...
    u8 v = RM(rHL);
    u32 r = (rA - v) & 0xFF;
    rWZ = (u16)(rWZ + dir);
    rHL = (u16)(rHL + dir);
    rBC = (u16)(rBC - 1);
    u32 f = (rF & CF) | NF | ((rA ^ v ^ r) & HF) | (SZ[r] & 0xD7);
    u32 k = (f & HF) ? ((r - 1) & 0xFF) : r;
    f |= ((k & 0x02) ? YF : 0) | (k & XF) | (rBC ? VF : 0);
    rF = (u8)f;
    if constexpr (rep) {
      if (rBC && !(f & ZF)) {
        rPC = (u16)(rPC - 2);
        rWZ = (u16)(rPC + 1);
        CC(CC_EX, OP);
      }
    }
  } else if constexpr (OP >= 0xA0 && OP < 0xC0 && (OP & 7) == 2 && (OP & 4) == 0) { // INI...
    u8 v = z80_readport(rBC);
    rWZ = (u16)(rBC + dir);
    rB = (u8)(rB - 1);
    CC(CC_EX, OP & 0xEF);
    WM(rHL, v);
    rHL = (u16)(rHL + dir);
    io_block_flags(v, v + ((rC + dir) & 0xFF));
    if constexpr (rep) {
      if (rB) {
        rPC = (u16)(rPC - 2);
        CC(CC_EX, OP);
      }
    }
  } else if constexpr (OP >= 0xA0 && OP < 0xC0 && (OP & 7) == 3 && (OP & 4) == 0) { // OUTI...
    u8 v = RM(rHL);
    rB = (u8)(rB - 1);
    rWZ = (u16)(rBC + dir);
    z80_writeport(rBC, v);
    rHL = (u16)(rHL + dir);
    io_block_flags(v, v + rL);
    if constexpr (rep) {
      if (rB) {
        rPC = (u16)(rPC - 2);
        CC(CC_EX, OP);
      }
    }
  } else {
    // undefined: an 8 T no-operation
  }
}

// Prefix chains: a DD or FD after a prefix selects the table again. The chain
// is a loop; once it is longer than any real program writes, it ends the step
// as soon as the run's target is reached, so that memory full of prefixes
// cannot hold the processor in one step.
enum { LONG_PREFIX_CHAIN = 16 };

static void xy_chain(const z80_handler *table) {
  for (int n = 2;; n++) {
    if (n > LONG_PREFIX_CHAIN && Z80.cycle_count >= run_target) return;
    u8 b = fetch();
    CC(CC_XY, b);
    if (b == 0xDD)
      table = Z80dd;
    else if (b == 0xFD)
      table = Z80fd;
    else {
      table[b]();
      return;
    }
  }
}

static inline void ed_dispatch() {
  u8 b = fetch();
  CC(CC_ED, b);
  Z80ed[b]();
}

// DD/FD second byte, XY = 0 for IX, 1 for IY.
template <int XY, int OP, int M = MAP_CODE> INLINE void xy_body() {
  if constexpr (OP == 0xCB) {
    s8 d = (s8)fetch();
    u8 b = fetch();
    EA = (u16)(hlx<XY>().w.word + d);
    rWZ = (u16)EA;
    CC(CC_XYCB, b);
    Z80xycb[b]();
  } else if constexpr (OP == 0xDD) {
    xy_chain(Z80dd);
  } else if constexpr (OP == 0xFD) {
    xy_chain(Z80fd);
  } else if constexpr (OP == 0xED) {
    Z80.r++;
    ed_dispatch();
  } else {
    op_body<XY, OP, M>();
  }
}

#define DEF_H(xx)                                                 \
  static void cb_##xx() { cb_body<0x##xx>(); }                    \
  static void ed_##xx() { ed_body<0x##xx>(); }                    \
  static void dd_##xx() { xy_body<0, 0x##xx>(); }                 \
  static void fd_##xx() { xy_body<1, 0x##xx>(); }                 \
  static void xycb_##xx() { xycb_body<0x##xx>(); }                \
  static void dd_flat_##xx() { xy_body<0, 0x##xx, FLAT_DATA>(); } \
  static void fd_flat_##xx() { xy_body<1, 0x##xx, FLAT_DATA>(); }
HEX_ALL(DEF_H)

// ---------------------------------------------------------------------------
// Set-up and interrupts.

void z80_init(const void *config, int (*irqcallback)(int)) {
  flat_code = nullptr;
  flat_reader = nullptr;
  flat_writer = nullptr;
  chip_read = nullptr;
  chip_write = nullptr;
  bank_read = nullptr;
  map_reader = nullptr;
  idle_pc = 0x10000;
  resume_mark = 0;
  z80_parked = 0;
  memset(&Z80, 0, sizeof(Z80));
  Z80.init_arg = const_cast<void *>(config);
  Z80.irq_ack = irqcallback;
  z80_cycle_ratio = CYCLE_RATIO_ONE;
  rF = ZF;
}

void z80_reset(void) {
  rPC = 0;
  Z80.i = 0;
  Z80.r = 0;
  Z80.r_bit7 = 0;
  Z80.im = 0;
  Z80.iff1 = Z80.iff2 = 0;
  Z80.halted = 0;
  Z80.ei_delay = 0;
  rWZ = rPC;
  resume_mark = 0;
  z80_parked = 0;
}

static void leave_halt() {
  if (Z80.halted) {
    Z80.halted = 0;
    rPC = (u16)(rPC + 1);
  }
}

static void take_irq() {
  leave_halt();
  Z80.iff1 = Z80.iff2 = 0;
  if (Z80.im == 1) {
    push_pc();
    rPC = rWZ = 0x0038;
    use_cycles(cc[CC_OP][0xFF] + cc[CC_EX][0xFF]);
    return;
  }
  int v = Z80.irq_ack ? Z80.irq_ack(0) : -1;
  if (Z80.im == 2) {
    push_pc();
    RM16((Z80.i << 8) | (v & 0xFF), Z80.pc);
    rWZ = rPC;
    use_cycles(cc[CC_OP][0xCD] + cc[CC_EX][0xFF]);
    return;
  }
  switch (v & 0xFF0000) {
    case 0xCD0000:
      push_pc();
      rPC = rWZ = (u16)v;
      use_cycles(cc[CC_OP][0xCD] + cc[CC_EX][0xFF]);
      break;
    case 0xC30000:
      rPC = rWZ = (u16)v;
      use_cycles(cc[CC_OP][0xC3] + cc[CC_EX][0xFF]);
      break;
    default:
      push_pc();
      rPC = rWZ = (u16)(v & 0x38);
      use_cycles(cc[CC_OP][0xFF] + cc[CC_EX][0xFF]);
      break;
  }
}

void z80_set_irq_line(unsigned int state) {
  Z80.irq_line = (u8)state;
  if (state) check_at = 0;
}

void z80_set_nmi_line(unsigned int state) {
  if (!Z80.nmi_line && state) {
    leave_halt();
    Z80.iff1 = 0;
    push_pc();
    rPC = rWZ = 0x0066;
    use_cycles(165);
    resume_mark = 0;
  }
  Z80.nmi_line = (u8)state;
}

template <int OP, int M = MAP_CODE, class R> INLINE void run_op(R &r) { op_body<-1, OP, M>(r); }
template <int OP, int M = MAP_CODE> INLINE void run_op() { run_op<OP, M>(G); }

// In the run loop, the refresh counter's steps since the last write-back
// are kept with PC (see regs_local): other code only adds to the counter,
// but the ED group reads and loads it, so the steps go back first there
// (DD and FD lead to it too).
template <int OP, int M, bool ONE> INLINE void loop_op(regs_local<ONE> &r) {
  if constexpr (OP == 0xDD || OP == 0xED || OP == 0xFD) Z80.r = (u8)(Z80.r + r.take_steps());
  run_op<OP, M>(r);
}

// EI in the run loop: while the run goes on, the delay is spent at once,
// as the loop's check would spend it: the next opcode follows with no
// check and the check comes after it, unless the line holds no request
// (one raised meanwhile ends the stretch itself): then the check would
// find nothing to take and the stretch goes on. At the run's end EI runs
// as elsewhere: the delay stays set for the next run's first check.
template <bool ONE> INLINE bool ei_goes_on(regs_local<ONE> &r, u32 target) {
  if (r.cycles() >= target) return false;
  Z80.iff1 = Z80.iff2 = 1;
  Z80.ei_delay = 0;
  if (Z80.irq_line) r.stop();
  return true;
}

// DD and FD second bytes that act as the unprefixed opcode (no HL, H, L
// or (HL) in them, no skip of their own: not the jumps, HALT or EI), only
// 4 T later: the run loop runs the unprefixed body for them.
static constexpr bool xy_as_plain(int op) {
  const int x = op >> 6, y = (op >> 3) & 7, z = op & 7, p = y >> 1;
  const bool hl_reg = y == 4 || y == 5 || y == 6, hl_src = z == 4 || z == 5 || z == 6;
  if (x == 0) {
    if (z == 0) return op == 0x00 || op == 0x08;
    if (z == 1) return (y & 1) == 0 && p != 2;
    if (z == 2) return p != 2;
    if (z == 3) return p != 2;
    if (z == 7) return true;
    return !hl_reg;
  }
  if (x == 1) return !hl_reg && !hl_src;
  if (x == 2) return !hl_src;
  return z != 2 && op != 0xC3 && op != 0xCB && op != 0xDD && op != 0xED && op != 0xFD && op != 0xE1 && op != 0xE3 &&
         op != 0xE5 && op != 0xE9 && op != 0xF9 && op != 0xFB;
}

// A DD or FD form in the run loop (XY 0 IX, 1 IY): the index register's
// own body; the CB group and the chains of prefixes through the handlers,
// as the prefix's own handler table runs them (the refresh counter's
// steps written back first: ED under a prefix reads it).
template <int XY, int OP, int M, bool ONE> INLINE void loop_xy(regs_local<ONE> &r) {
  if constexpr (OP == 0xCB || OP == 0xDD || OP == 0xED || OP == 0xFD) {
    Z80.r = (u8)(Z80.r + r.take_steps());
    r.out();
    if constexpr (M == FLAT_DATA)
      (XY ? Z80fd_flat : Z80dd_flat)[OP]();
    else
      (XY ? Z80fd : Z80dd)[OP]();
    r.in();
  } else {
    op_body<XY, OP, M>(r);
  }
}

// The run loop jumps through a table of its own labels, one per opcode;
// every body ends with the next opcode's dispatch of its own. At the speed
// ratio of one, the body charges its cost itself (a constant). With the
// data reached past the handlers, the CB, DD and FD prefixes jump through
// tables of their own the same way (elsewhere they call the handler tables).
#define LABEL_OP(xx) &&op_##xx,
#define BODY_OP(xx)                                                  \
  op_##xx : if (ONE) L.add(cc_op[0x##xx]);                           \
  if (0x##xx == 0xFB && ei_goes_on(L, target)) DISPATCH_OP;          \
  if (own_prefixes && 0x##xx == 0xCB) DISPATCH_NEXT(jump_cb, CC_CB); \
  if (own_prefixes && 0x##xx == 0xDD) DISPATCH_NEXT(jump_dd, CC_XY); \
  if (own_prefixes && 0x##xx == 0xFD) DISPATCH_NEXT(jump_fd, CC_XY); \
  loop_op<0x##xx, M>(L);                                             \
  if (__builtin_expect(L.due(), 0)) goto ended;                      \
  DISPATCH_OP;
#define LABEL_CB(xx) &&cb_op_##xx,
#define BODY_CB(xx)                                        \
  cb_op_##xx : if (!own_prefixes) __builtin_unreachable(); \
  if (ONE) L.add(cc_cb[0x##xx]);                           \
  cb_body<0x##xx, M>(L);                                   \
  if (__builtin_expect(L.due(), 0)) goto ended;            \
  DISPATCH_OP;
#define LABEL_DD(xx) &&dd_op_##xx,
#define LABEL_FD(xx) &&fd_op_##xx,
#define BODY_XY(xx, XY, P)                                  \
  P##_op_##xx : if (!own_prefixes) __builtin_unreachable(); \
  if (xy_as_plain(0x##xx)) {                                \
    if (ONE) L.add(cc_xy[0x##xx] - cc_op[0x##xx]);          \
    goto op_##xx;                                           \
  }                                                         \
  if (ONE) L.add(cc_xy[0x##xx]);                            \
  loop_xy<XY, 0x##xx, M>(L);                                \
  if (__builtin_expect(L.due(), 0)) goto ended;             \
  DISPATCH_OP;
#define BODY_DD(xx) BODY_XY(xx, 0, dd)
#define BODY_FD(xx) BODY_XY(xx, 1, fd)

// ---------------------------------------------------------------------------
// Status polls.

static unsigned char (*poll_reader)(unsigned int address);
static z80_poll_hook poll_hook;

void z80_set_poll_hook(unsigned char (*reader)(unsigned int address), z80_poll_hook hook) {
  poll_reader = reader;
  poll_hook = hook;
}

INLINE u8 code_byte(u32 a) {
  a &= 0xFFFF;
  return z80_readmap[a >> 10][a & 0x3FF];
}

// Condition y of JP cc / CALL cc (JR cc uses 0-3).
static bool cond_by(int y) {
  switch (y) {
    case 0: return cond<0>();
    case 1: return cond<1>();
    case 2: return cond<2>();
    case 3: return cond<3>();
    case 4: return cond<4>();
    case 5: return cond<5>();
    case 6: return cond<6>();
    default: return cond<7>();
  }
}

// One pass of a poll loop's test on the byte read, with the instruction's
// own body (AND n takes its operand at mid + 1); true when the jump back
// is taken.
static bool poll_pass(u8 v, u8 op, u8 cbop, u16 mid, u8 jump) {
  rA = v;
  switch (op) {
    case 0x07: run_op<0x07>(); break;
    case 0x0F: run_op<0x0F>(); break;
    case 0x17: run_op<0x17>(); break;
    case 0x1F: run_op<0x1F>(); break;
    case 0xA7: run_op<0xA7>(); break;
    case 0xB7: run_op<0xB7>(); break;
    case 0xE6:
      rPC = (u16)(mid + 1);
      run_op<0xE6>();
      break;
    default: Z80cb[cbop](); break;
  }
  return cond_by(jump < 0x40 ? ((jump >> 3) & 7) - 4 : (jump >> 3) & 7);
}

// A status poll: LD A,(nn), one test of A (RLCA, RRCA, RLA, RRA, AND A,
// OR A, AND n, BIT b,A), then JR cc or JP cc back to the LD. Called after
// the jump back, at the loop's start. When the hook can tell the bytes
// the next reads give (an FM chip's status while its timers and busy time
// run), the passes that go on looping go at once, in stretches of equal
// bytes: each pass charged as its instructions would be, the refresh
// counter counted once a fetch, A and F left as the passes leave them
// (within a stretch they repeat after one or two passes). The pass that
// leaves the loop, or else the last one that starts before the run's
// target, runs as usual: the loop leaves on a real read, and the chip
// sees its last read in the run as it would (a read may leave a mark
// that the next one replaces). Nothing else runs meanwhile; an interrupt
// the next step would take stops the skip before it starts.
static void poll_skip(u16 at, u8 jump) {
  if (!poll_hook || z80_readmem != poll_reader || speed.plain) return;
  if (Z80.irq_line && Z80.iff1) return;
  const u16 pc = rPC;
  if (code_byte(pc) != 0x3A) return;
  const u16 mid = (u16)(pc + 3);
  const u8 op = code_byte(mid);
  u8 cbop = 0;
  u32 len = 1, fetches = 3;
  switch (op) {
    case 0x07:
    case 0x0F:
    case 0x17:
    case 0x1F:
    case 0xA7:
    case 0xB7: break;
    case 0xE6: len = 2; break;
    case 0xCB:
      cbop = code_byte(mid + 1);
      if ((cbop & 0xC7) != 0x47) return; // BIT b,A
      len = 2;
      fetches = 4;
      break;
    default: return;
  }
  if ((u16)(mid + len) != at) return;

  const u32 c_ld = cc_scaled[CC_OP][0x3A];
  const u32 c_test = cc_scaled[CC_OP][op] + (op == 0xCB ? cc_scaled[CC_CB][cbop] : 0);
  const u32 c_jump = cc_scaled[CC_OP][jump] + (jump < 0x40 ? cc_scaled[CC_EX][jump] : 0);
  const u64 step = (u64)c_ld + c_test + c_jump;
  // passes 1..most: each one followed by a pass that starts before the target
  const u64 t0 = Z80.cycle_count;
  if (!step || t0 + step >= run_target) return;
  const u64 most = (run_target - t0 - 1) / step;
  const u16 nn = (u16)(code_byte(pc + 1) | (code_byte(pc + 2) << 8));

  u8 a = rA, f = rF;
  u64 done = 0;
  bool ends = false; // the loop leaves, or the hook cannot tell, before the target
  while (done < most) {
    const u64 t = t0 + done * step + c_ld; // the read of the next pass
    u8 v;
    u32 until;
    ends = true;
    if (!poll_hook(nn, (u32)t, &v, &until) || until <= t) break;
    u64 k = (until - t + step - 1) / step; // passes that read v
    if (k > most - done) k = most - done;
    rA = a;
    rF = f;
    if (!poll_pass(v, op, cbop, mid, jump)) break; // that pass leaves
    ends = false;
    u8 a1 = rA, f1 = rF;
    if (k >= 2) {
      bool again = poll_pass(v, op, cbop, mid, jump);
      u8 a2 = rA, f2 = rF;
      if (again && poll_pass(v, op, cbop, mid, jump) && rA == a2 && rF == f2) {
        a1 = a2;
        f1 = f2;
      } else {
        k = 1;
      }
    }
    a = a1;
    f = f1;
    done += k;
  }
  rA = a;
  rF = f;
  rPC = pc;
  if (pc != poll_cold_pc) poll_cold_scale = 1;
  poll_cold_pc = pc;
  if (done < 2 && ends) {
    poll_cold = (u8)(POLL_COLD_TRIES * poll_cold_scale);
    if (poll_cold_scale < POLL_COLD_MOST) poll_cold_scale *= 2;
  } else {
    poll_cold = 0;
    poll_cold_scale = 1;
  }
  Z80.cycle_count = (u32)(t0 + done * step);
  Z80.r = (u8)(Z80.r + done * fetches);
}

// ---------------------------------------------------------------------------
// Port polls.

static unsigned char (*port_poll_reader)(unsigned int port);
static z80_port_poll_hook port_poll_hook;
static void (*plain_writer)(unsigned int address, unsigned char data);
static u32 plain_limit;

void z80_set_port_poll_hook(unsigned char (*reader)(unsigned int port), z80_port_poll_hook hook) {
  port_poll_reader = reader;
  port_poll_hook = hook;
}

void z80_set_plain_writes(void (*writer)(unsigned int address, unsigned char data), u32 limit) {
  plain_writer = writer;
  plain_limit = writer ? limit : 0;
}

// Unprefixed instructions a port poll's body may hold that touch nothing
// but the registers and reads of memory through the read map.
static constexpr bool port_poll_plain(int op) {
  const int z = op & 7, q = op & 0x0F;
  if (op < 0x40) {
    if (z == 6) return op != 0x36;                                     // LD r,n
    if (z == 4 || z == 5) return op != 0x34 && op != 0x35;             // INC r / DEC r
    if (q == 0x01 || q == 0x03 || q == 0x09 || q == 0x0B) return true; // 16-bit
    return op == 0x00 || op == 0x08 || op == 0x0A || op == 0x1A || op == 0x3A || op == 0x07 || op == 0x0F ||
           op == 0x17 || op == 0x1F || op == 0x27 || op == 0x2F || op == 0x37 || op == 0x3F;
  }
  if (op < 0x80) return op != 0x76 && (op & 0xF8) != 0x70; // LD r,r' and LD r,(HL)
  if (op < 0xC0) return true;                              // ALU A,r
  return z == 6 || op == 0xD9 || op == 0xEB;               // ALU A,n, EXX, EX DE,HL
}
template <int OP> static void port_poll_op() {
  if constexpr (port_poll_plain(OP)) op_body<-1, OP, MAP_DATA>();
}
#define LIST_PORT_POLL(xx) (port_poll_plain(0x##xx) ? &port_poll_op<0x##xx> : nullptr),
static const z80_handler port_poll_ops[256] = {HEX_ALL(LIST_PORT_POLL)};

// A write of the poll's body that changes nothing: plain memory that holds
// the byte already.
static inline bool plain_write_same(u32 a, u8 v) {
  a &= 0xFFFF;
  return z80_writemem == plain_writer && a < plain_limit && z80_writemap[a >> 10][a & 0x3FF] == v;
}

// The pass of the last loop tried and what it cost: where no whole pass
// fits before the target, it is not tried again.
static u16 port_step_pc;
static u32 port_step;

// The last pass found steady, kept: what it began with (the registers, the
// port's byte, the bytes of memory it read and wrote, the pages its code
// was read from, none of them written through the write map), what it cost,
// and where it stood after each instruction but the jump (the registers,
// the time and fetches since it began). A pass that begins with all of them
// the same again is the same, and so is the rest of one that stands at one
// of those places as it stood then.
enum { PORT_POLL_TOUCHES = 4 };
struct port_poll_kept {
  bool valid;
  u16 pc, at;
  u8 jump, v, fetches, touches, marks;
  u32 step, ratio;
  u32 port; // the port and A it reads
  u32 regs[13];
  const u8 *code_read[2], *code_write[2];
  u16 touch_at[PORT_POLL_TOUCHES];
  u8 touch_v[PORT_POLL_TOUCHES];
  bool touch_write[PORT_POLL_TOUCHES];
  u32 mark_regs[PORT_POLL_OPS + 1][13];
  u32 mark_time[PORT_POLL_OPS + 1];
  u8 mark_fetches[PORT_POLL_OPS + 1];
  u8 mark_of[PORT_POLL_SPAN]; // by PC - pc: 1 + the place there, or 0
};
// the kept pass, and the one a new pass is worked out in
static port_poll_kept port_kept_slots[2];
static port_poll_kept *port_kept = &port_kept_slots[0];

// The register pairs, in the order a pass keeps them and the save image
// holds them.
static constexpr z80_pair z80_cpu_state::*pass_regs[13] = {
    &z80_cpu_state::pc,     &z80_cpu_state::sp,     &z80_cpu_state::af,    &z80_cpu_state::bc, &z80_cpu_state::de,
    &z80_cpu_state::hl,     &z80_cpu_state::ix,     &z80_cpu_state::iy,    &z80_cpu_state::wz, &z80_cpu_state::af_alt,
    &z80_cpu_state::bc_alt, &z80_cpu_state::de_alt, &z80_cpu_state::hl_alt};

static inline void regs_store(const z80_cpu_state &c, u32 *r) {
#pragma GCC unroll 13
  for (int i = 0; i < 13; i++) r[i] = (c.*pass_regs[i]).cell;
}

static inline void regs_load(const u32 *r) {
#pragma GCC unroll 13
  for (int i = 0; i < 13; i++) (Z80.*pass_regs[i]).cell = r[i];
}

static inline bool regs_same(const u32 *r) {
  u32 d = 0;
#pragma GCC unroll 13
  for (int i = 0; i < 13; i++) d |= (Z80.*pass_regs[i]).cell ^ r[i];
  return !d;
}

// The kept pass's code and memory as they were, at the same costs.
static inline bool kept_memory_holds(const port_poll_kept &k) {
  if (k.ratio != cc_scaled_ratio) return false;
  const u32 last = (u32)k.at + (k.jump < 0x40 ? 1 : 2);
  if (z80_readmap[k.pc >> 10] != k.code_read[0] || z80_readmap[(last >> 10) & 63] != k.code_read[1] ||
      z80_writemap[k.pc >> 10] != k.code_write[0] || z80_writemap[(last >> 10) & 63] != k.code_write[1])
    return false;
  for (u32 i = 0; i < k.touches; i++) {
    const u32 a = k.touch_at[i];
    if (k.touch_write[i]) {
      if (!plain_write_same(a, k.touch_v[i])) return false;
    } else if (z80_readmap[a >> 10][a & 0x3FF] != k.touch_v[i]) {
      return false;
    }
  }
  return true;
}

static inline bool kept_holds(const port_poll_kept &k, u16 pc, u16 at, u8 jump, u8 v) {
  return k.valid && k.pc == pc && k.at == at && k.jump == jump && k.v == v && regs_same(k.regs) && kept_memory_holds(k);
}

// The address an instruction of the list above reads memory at, or -1
// (rPC at the byte after the opcode).
static inline s32 port_poll_read_at(u8 op) {
  if (op == 0x3A) return code_byte(rPC) | (code_byte(rPC + 1) << 8);
  if (op == 0x0A) return rBC;
  if (op == 0x1A) return rDE;
  if (op >= 0x40 && op < 0xC0 && (op & 7) == 6) return rHL;
  return -1;
}

// The rest of the kept pass from its place `from` (0: its start; else
// after instruction `from`), `t` being the time there: up to the first
// place at or past the run's target, as the run loop would stop there.
// True when the pass ends (the registers then as at its start).
static bool kept_rest(const port_poll_kept &k, u32 from, u32 t) {
  const u32 t_from = from ? k.mark_time[from - 1] : 0, f_from = from ? k.mark_fetches[from - 1] : 0;
  for (u32 j = from; j < k.marks; j++) {
    const u32 at = t + (k.mark_time[j] - t_from);
    if (at >= run_target) {
      regs_load(k.mark_regs[j]);
      Z80.cycle_count = at;
      Z80.r = (u8)(Z80.r + (k.mark_fetches[j] - f_from));
      resume_mark = (u8)(j + 1);
      resume_time = at;
      return false;
    }
  }
  regs_load(k.regs);
  Z80.cycle_count = t + (k.step - t_from);
  Z80.r = (u8)(Z80.r + (k.fetches - f_from));
  return true;
}

// A port poll: IN A,(n), then instructions from the list above, writes of
// bytes memory holds already, CB forms on registers and BIT b,(HL), and
// the JR cc / JP cc back to the IN. Called after the jump back, at the
// loop's start. When the hook tells that reads of the port give one byte
// up to some time and leave the chip as it is, one pass is worked out with
// the instructions' own bodies (or found kept); if it ends with every
// register as it began, every pass after it that reads before that time is
// the same again, and all of them that start before the run's target go
// at once (charged as their instructions would be, the refresh counter
// counted once a fetch), the last one up to where the run would stop in
// it. A pass that is not kept, or reads at or past that time, runs as
// usual. `known`: the registers and memory are the kept pass's already.
static inline void port_poll_skip_from(u16 at, u8 jump, bool known);
static void port_poll_skip_read(u16 at, u8 jump, bool known, u32 t0, u32 port, u32 t_read, u8 v, u32 until);
static void port_poll_skip(u16 at, u8 jump, bool known) {
  if (!port_poll_hook || z80_readport != port_poll_reader || speed.plain) return;
  if (!map_reader || z80_readmem != map_reader || (Z80.irq_line && Z80.iff1)) return;
  port_poll_skip_from(at, jump, known);
}

// The same once the reader, the maps and the interrupt are known to allow it.
static inline __attribute__((always_inline)) void port_poll_skip_from(u16 at, u8 jump, bool known) {
  const u16 pc = rPC;
  const u32 t0 = Z80.cycle_count;
  if (t0 >= run_target ||
      (pc == port_step_pc && run_target - t0 <= port_step && !(port_kept->valid && port_kept->pc == pc)))
    return;
  const u32 port = code_byte(pc + 1) | ((u32)rA << 8);
  const u32 t_read = t0 + cc_scaled[CC_OP][0xDB];
  u8 v;
  u32 until;
  if (!port_poll_hook(port, t_read, &v, &until) || until <= t_read) return;
  port_poll_skip_read(at, jump, known, t0, port, t_read, v, until);
}

// The same once the loop's port read at t_read is known to give v up to
// `until`.
static void port_poll_skip_read(u16 at, u8 jump, bool known, u32 t0, u32 port, u32 t_read, u8 v, u32 until) {
  const u16 pc = rPC;
  u32 step, fetches;
  bool kept = known ? port_kept->v == v : kept_holds(*port_kept, pc, at, jump, v);
  if (kept) {
    step = port_kept->step;
    fetches = port_kept->fetches;
  } else {
    port_poll_kept &k = port_kept_slots[port_kept == &port_kept_slots[0]];
    resume_mark = 0; // (the kept pass may change)
    k.touches = 0;
    k.marks = 0;
    k.valid = true;
    // a byte the pass reads or writes, kept (or the pass not kept)
    auto touch = [&k](u32 a, u8 v, bool write) {
      if (k.touches == PORT_POLL_TOUCHES) {
        k.valid = false;
        return;
      }
      k.touch_at[k.touches] = (u16)a;
      k.touch_v[k.touches] = v;
      k.touch_write[k.touches++] = write;
    };
    // where the pass stands after an instruction
    memset(k.mark_of, 0, sizeof k.mark_of);
    auto mark = [&k, t0, pc](u32 fetched) {
      const u32 off = (u16)(rPC - pc);
      if (off < PORT_POLL_SPAN) k.mark_of[off] = (u8)(k.marks + 1);
      regs_store(Z80, k.mark_regs[k.marks]);
      k.mark_time[k.marks] = Z80.cycle_count - t0;
      k.mark_fetches[k.marks++] = (u8)fetched;
    };
    const z80_cpu_state s0 = Z80;
    bool cold = true;
    fetches = 1;
    rA = v;
    rWZ = (u16)(port + 1);
    rPC = (u16)(pc + 2);
    Z80.cycle_count = t_read;
    mark(fetches);
    for (int n = 0;; n++) {
      const u16 a = rPC;
      if (n == PORT_POLL_OPS || (u16)(a - pc) > (u16)(at - pc)) goto fail;
      const u8 op = code_byte(a);
      fetches++;
      CC(CC_OP, op);
      if (a == at) { // the jump back (op is the jump)
        if (jump < 0x40) {
          if (!cond_by(((jump >> 3) & 7) - 4)) goto fail_warm;
          rPC = (u16)(at + 2 + (s8)code_byte(at + 1));
          rWZ = rPC;
          CC(CC_EX, jump);
        } else {
          const u16 nn = (u16)(code_byte(at + 1) | (code_byte(at + 2) << 8));
          rWZ = nn;
          if (!cond_by((jump >> 3) & 7)) goto fail_warm;
          rPC = nn;
        }
        break;
      }
      rPC = (u16)(a + 1);
      if (port_poll_ops[op]) {
        const s32 r = port_poll_read_at(op);
        if (r >= 0) touch((u32)r, z80_readmap[r >> 10][r & 0x3FF], false);
        port_poll_ops[op]();
        mark(fetches);
        continue;
      }
      u32 wa;
      u8 wv;
      switch (op) {
        case 0xCB: {
          const u8 b = code_byte(rPC);
          if ((b & 7) == 6) {
            if ((b & 0xC0) != 0x40) goto fail; // writes (HL)
            touch(rHL, z80_readmap[rHL >> 10][rHL & 0x3FF], false);
          }
          rPC = (u16)(rPC + 1);
          fetches++;
          CC(CC_CB, b);
          Z80cb[b]();
          mark(fetches);
          continue;
        }
        case 0x02:
        case 0x12:
          wa = op == 0x02 ? rBC : rDE;
          wv = rA;
          rWZ = (u16)((rA << 8) | ((wa + 1) & 0xFF));
          break;
        case 0x32:
          wa = arg16<MAP_DATA>();
          wv = rA;
          rWZ = (u16)((rA << 8) | ((wa + 1) & 0xFF));
          break;
        case 0x36:
          wa = rHL;
          wv = fetch<MAP_DATA>();
          break;
        case 0x70: wa = rHL, wv = rB; break;
        case 0x71: wa = rHL, wv = rC; break;
        case 0x72: wa = rHL, wv = rD; break;
        case 0x73: wa = rHL, wv = rE; break;
        case 0x74: wa = rHL, wv = rH; break;
        case 0x75: wa = rHL, wv = rL; break;
        case 0x77: wa = rHL, wv = rA; break;
        default: goto fail;
      }
      if (!plain_write_same(wa, wv)) {
        cold = (wa & 0xFFFF) >= plain_limit || z80_writemem != plain_writer;
        goto fail_restore;
      }
      touch(wa, wv, true);
      mark(fetches);
    }
    // steady: every register as the pass began
    regs_store(s0, k.regs);
    if (!regs_same(k.regs)) goto fail_warm;
    step = Z80.cycle_count - t0;
    Z80 = s0;
    if (k.valid) {
      const u32 last = (u32)at + (jump < 0x40 ? 1 : 2);
      k.code_read[0] = z80_readmap[pc >> 10];
      k.code_read[1] = z80_readmap[(last >> 10) & 63];
      k.code_write[0] = z80_writemap[pc >> 10];
      k.code_write[1] = z80_writemap[(last >> 10) & 63];
      // code that plain writes may change is worked out every time
      k.valid = k.code_read[0] != k.code_write[0] && k.code_read[1] != k.code_write[1];
      k.pc = pc;
      k.at = at;
      k.jump = jump;
      k.v = v;
      k.port = port;
      k.fetches = (u8)fetches;
      k.step = step;
      k.ratio = cc_scaled_ratio;
      if (k.valid) {
        port_kept = &k;
        kept = true;
      }
    }
    goto skip;
  fail_warm:
    cold = false;
    goto fail_restore;
  fail:
    cold = true;
  fail_restore:
    Z80 = s0;
    // a loop that may settle (its first pass, a byte that changed) is
    // tried again sooner
    port_cold_pc = pc;
    port_cold = cold ? PORT_COLD_TRIES : PORT_WARM_TRIES;
    return;
  }
skip:
  port_step_pc = pc;
  port_step = step;
  // passes whose read comes before `until`, each followed by a pass that
  // starts before the target
  u32 n = (run_target - t0 - 1) / step;
  const u32 reads = (until - t_read + step - 1) / step;
  if (n > reads) n = reads;
  Z80.cycle_count = t0 + n * step;
  Z80.r = (u8)(Z80.r + n * fetches);
  // the last pass that starts before the target, where it reads in time
  if (kept && n < reads) kept_rest(*port_kept, 0, Z80.cycle_count);
}

// A run that starts inside the kept pass, standing as it stood there: the
// rest of the pass goes at once (up to the target), then the skip from the
// loop's start.
// (`mark`: the mark the run took)
static __attribute__((noinline)) void port_poll_resume(u32 mark) {
  const port_poll_kept &k = *port_kept;
  if (!k.valid || speed.plain || !port_poll_hook || z80_readport != port_poll_reader) return;
  if (!map_reader || z80_readmem != map_reader || Z80.ei_delay || (Z80.irq_line && Z80.iff1)) return;
  const u16 p = rPC;
  if ((u16)(p - k.pc) > (u16)(k.at - k.pc) || Z80.cycle_count >= run_target) return;
  if (p != k.pc) {
    const u32 at = k.mark_of[(u16)(p - k.pc)];
    if (!at) return;
    const u32 j = at - 1;
    const bool resumed = mark == at && resume_time == Z80.cycle_count;
    if (!(resumed || regs_same(k.mark_regs[j])) || !kept_memory_holds(k)) return;
    // the rest of the pass, then where the next one reads as this one read:
    // as many passes as start before the target at once, without standing
    // at the loop's start between
    const u32 t = Z80.cycle_count, t0 = t + (k.step - k.mark_time[j]);
    if (t0 < run_target) {
      const u32 t_read = t0 + cc_scaled[CC_OP][0xDB];
      u8 v;
      u32 until;
      const bool steady = port_poll_hook(k.port, t_read, &v, &until) && until > t_read;
      if (steady && v == k.v) {
        port_step_pc = k.pc;
        port_step = k.step;
        u32 n = (run_target - t0 - 1) / k.step;
        const u32 reads = (until - t_read + k.step - 1) / k.step;
        if (n > reads) n = reads;
        Z80.r = (u8)(Z80.r + (k.fetches - k.mark_fetches[j]) + n * k.fetches);
        if (n < reads) {
          kept_rest(k, 0, t0 + n * k.step);
        } else {
          // the pass that reads at or past `until`: its IN as the run loop
          // runs it (costs before the body; the loop's check follows)
          regs_load(k.regs);
          rPC = (u16)(k.pc + 2);
          Z80.cycle_count = t0 + n * k.step + cc_scaled[CC_OP][0xDB];
          Z80.r++;
          rA = z80_readport(k.port);
          rWZ = (u16)(k.port + 1);
        }
        return;
      }
      // another byte: the pass ends, and a new one is worked out from there
      kept_rest(k, j + 1, t);
      if (steady) port_poll_skip_read(k.at, k.jump, true, t0, k.port, t_read, v, until);
      return;
    }
    kept_rest(k, j + 1, t); // up to the target inside the pass
    return;
  }
  port_poll_skip_from(k.at, k.jump, false);
}

// An interrupt request or an EI delay: the two bytes sit side by side in
// the record, at an even offset, so one aligned load tests both.
static_assert(offsetof(z80_cpu_state, ei_delay) == offsetof(z80_cpu_state, irq_line) + 1,
              "irq_line and ei_delay adjacent");
static_assert(offsetof(z80_cpu_state, irq_line) % 2 == 0, "irq_line at an even offset");
INLINE bool irq_or_ei() {
  u16 both;
  memcpy(&both, (const u8 *)&Z80 + offsetof(z80_cpu_state, irq_line), 2);
  return both != 0;
}

// Opcodes run in stretches without an interrupt check: one starts after
// the check, and the next one follows while the time is before the check
// limit. PC, the time and the limit stay in registers (L) meanwhile.
// One entry of the run loop's dispatch: the body's label and the opcode's
// scaled cost, side by side so that one index reaches both (with 32-bit
// pointers; with wider ones the two tables apart cost less).
struct loop_entry {
  const void *body;
  u32 cost;
};

template <int M, bool ONE> static __attribute__((noinline)) void run_loop(u32 target) {
  static const void *const jump[256] = {HEX_ALL(LABEL_OP)};
  static const void *const jump_cb[256] = {HEX_ALL(LABEL_CB)};
  static const void *const jump_dd[256] = {HEX_ALL(LABEL_DD)};
  static const void *const jump_fd[256] = {HEX_ALL(LABEL_FD)};
  static loop_entry entry[256];
  static u32 entry_ratio; // the cost scale entry[] was filled for; 0: none
  constexpr bool fused = !ONE && sizeof(void *) == 4;
  constexpr bool own_prefixes = M == FLAT_DATA || M == MAP_DATA;
  if (fused && __builtin_expect(entry_ratio != cc_scaled_ratio, 0)) {
    for (int i = 0; i < 256; i++) entry[i] = {jump[i], cc_scaled[CC_OP][i]};
    entry_ratio = cc_scaled_ratio;
  }
  resume_mark = 0;
  regs_local<ONE> L;
  L.code_ = flat_code;
  L.pc_ = 0;
  if (!L.fold) L.steps_ = 0;
  L.in();
#define DISPATCH_OP                       \
  do {                                    \
    u8 op;                                \
    size_t at = L.template fetch_at<M>(); \
    op = code_at<M>(L, at);               \
    L.step();                             \
    if constexpr (ONE) {                  \
      goto *jump[op];                     \
    } else if constexpr (fused) {         \
      const loop_entry &e = entry[op];    \
      L.add(e.cost);                      \
      goto *e.body;                       \
    } else {                              \
      L.add(cc_scaled[CC_OP][op]);        \
      goto *jump[op];                     \
    }                                     \
  } while (0)
  // a prefix's second byte: fetched as an opcode (a refresh step), its
  // cost from the prefix's table
#define DISPATCH_NEXT(table, costs)                 \
  do {                                              \
    size_t at = L.template fetch_at<M>();           \
    u8 b = code_at<M>(L, at);                       \
    L.step();                                       \
    if constexpr (!ONE) L.add(cc_scaled[costs][b]); \
    goto *table[b];                                 \
  } while (0)
  if (L.cycles() < target)
    for (;;) {
      L.limit(check_at = target);
      // the EI delay is written back only when set: it holds off one check
      if (__builtin_expect(irq_or_ei(), 0)) {
        if (Z80.ei_delay) {
          Z80.ei_delay = 0;
          L.stop();
        } else if (Z80.iff1) {
          L.out();
          take_irq();
          L.in();
          if (L.cycles() >= target) break;
          continue;
        }
      }
      DISPATCH_OP;
      HEX_ALL(BODY_OP)
      HEX_ALL(BODY_CB)
      HEX_ALL(BODY_DD)
      HEX_ALL(BODY_FD)
      // a stretch that ran to the limit it set ends the run
    ended:
      // (the time worked out here alone: not in every body on its way)
      __asm__("" : "+r"(L.time_), "+r"(L.check_));
      if (L.check_ == target || L.cycles() >= target) break;
    }
#undef DISPATCH_OP
#undef DISPATCH_NEXT
  L.out();
  Z80.r = (u8)(Z80.r + L.steps());
}

// The run loop for the reach and the speed ratio in force.
template <int M> static inline void run_at_ratio(u32 target) {
  if (z80_cycle_ratio == CYCLE_RATIO_ONE)
    run_loop<M, true>(target);
  else
    run_loop<M, false>(target);
}

void z80_set_flat_code(const u8 *base) {
  flat_code = base;
  if (base)
    for (int i = 0; i < 64; i++) z80_readmap[i] = const_cast<u8 *>(base) + (i & 7) * 0x400;
}

// The flat code stands while the read map's ends still show it (whoever
// maps other memory rewrites the whole map).
static inline bool code_is_flat() {
  return flat_code && z80_readmap[0] == flat_code && z80_readmap[63] == flat_code + 0x1C00;
}

static bool spares_clear(void);

void z80_set_flat_data(unsigned char (*reader)(unsigned int address),
                       void (*writer)(unsigned int address, unsigned char data)) {
  flat_reader = reader;
  flat_writer = writer;
}

void z80_set_flat_chip(unsigned int (*const *read)(unsigned int cycles, unsigned int port),
                       void (*const *write)(unsigned int cycles, unsigned int port, unsigned int data)) {
  chip_read = read;
  chip_write = write;
}

void z80_set_flat_bank(unsigned int (*read)(unsigned int address)) { bank_read = read; }

void z80_set_map_data(unsigned char (*reader)(unsigned int address)) { map_reader = reader; }

// A run that starts on an instruction leading back to itself (HALT, JR or
// JP to itself) with no interrupt or EI delay due: its passes go at once,
// as the run loop's first pass and idle skip would charge them (the first
// pass's cost, then whole steps up to the target), without entering it.
// Tried where the last idle skip ended a run (everything is checked again).
static bool idle_run(u32 target) {
  if (speed.plain || Z80.cycle_count >= target) return false;
  // (with a request or a delay standing: an EI delay, or the line raised
  // while interrupts are on)
  if (__builtin_expect(irq_or_ei(), 0) && (Z80.ei_delay || Z80.iff1)) return false;
  const u16 pc = rPC;
  // the opcode's page, and the bytes after it from there while it holds them
  const u8 *const p = z80_readmap[pc >> 10] + (pc & 0x3FF);
  const bool in_page = (pc & 0x3FF) < 0x3FE;
  const u8 op = p[0];
  if (op == 0x18) {
    if ((in_page ? p[1] : code_byte(pc + 1)) != 0xFE) return false;
  } else if (op == 0xC3) {
    const u8 lo = in_page ? p[1] : code_byte(pc + 1), hi = in_page ? p[2] : code_byte(pc + 2);
    if (lo != (pc & 0xFF) || hi != (pc >> 8)) return false;
  } else if (op != 0x76) {
    return false;
  }
  const u32 step = cc_scaled[CC_OP][op];
  if (!step) return false;
  const u32 n = (target - Z80.cycle_count + step - 1) / step;
  Z80.cycle_count += n * step;
  Z80.r = (u8)(Z80.r + n);
  if (op == 0x76)
    Z80.halted = 1;
  else
    rWZ = pc;
  resume_mark = 0;
  // (a pass longer than a line could end a run past the next line's end)
  z80_parked = pc < 0x4000 && step < MCLK_PER_LINE;
  return true;
}

// The run with data read through the map while a port poll's pass is kept
// (port polls read through the map alone): a resumed poll mostly ends it.
static __attribute__((noinline)) void run_map_resumed(u32 target) {
  const u32 mark = resume_mark;
  resume_mark = 0;
  port_poll_resume(mark);
  if (Z80.cycle_count < target) run_at_ratio<MAP_DATA>(target);
}

u32 z80_parked;

void z80_run(unsigned int target) {
  z80_parked = 0;
  run_target = target;
  if (__builtin_expect(cc_scaled_ratio != z80_cycle_ratio, 0)) scale_costs();
  if (rPC != idle_pc || !idle_run(target)) {
    if (!code_is_flat()) {
      if (!map_reader || z80_readmem != map_reader || speed.plain)
        run_at_ratio<MAP_CODE>(target);
      else if (__builtin_expect(port_kept->valid, 0))
        run_map_resumed(target);
      else
        run_at_ratio<MAP_DATA>(target);
    } else if (flat_reader && z80_readmem == flat_reader && z80_writemem == flat_writer && !speed.plain) {
      run_at_ratio<FLAT_DATA>(target);
    } else {
      run_at_ratio<FLAT_CODE>(target);
    }
  }
  VANTREL_ASSERT(spares_clear());
}

// ---------------------------------------------------------------------------
// Save image: the record as a 32-bit little-endian machine lays it out.

// the 13 pairs in pass_regs' order, a word each
static u8 *const image_bytes[11] = {
    &Z80.r, &Z80.r_bit7,   &Z80.iff1,  &Z80.iff2,     &Z80.halted,   &Z80.im,
    &Z80.i, &Z80.nmi_line, &Z80.spare, &Z80.irq_line, &Z80.ei_delay,
};

// Every pair's spare bytes hold 0 (no register past 16 bits).
static bool spares_clear(void) {
  for (const auto reg : pass_regs)
    if ((Z80.*reg).w.spare) return false;
  return true;
}

void z80_state_save(u8 *block) {
  VANTREL_ASSERT(spares_clear());
  // every byte written once (no clearing first): a pair's spare bytes,
  // the byte after the flags and the pointer slots are 0
  for (int i = 0; i < 13; i++) {
    block[i * 4] = (Z80.*pass_regs[i]).b.lo;
    block[i * 4 + 1] = (Z80.*pass_regs[i]).b.hi;
    block[i * 4 + 2] = 0;
    block[i * 4 + 3] = 0;
  }
  for (int i = 0; i < 11; i++) block[52 + i] = *image_bytes[i];
  block[63] = 0;
  u32 c = Z80.cycle_count;
  for (int i = 0; i < 4; i++) block[64 + i] = (u8)(c >> (8 * i));
  // 68..75: pointer slots, meaningless in an image
  for (int i = 68; i < Z80_STATE_BLOCK_SIZE; i++) block[i] = 0;
}

// Spare bytes are not taken from the image, and the flags used as 0/1 values
// are reduced to 0/1, so a damaged image cannot carry a register past 16 bits.
void z80_state_load(const u8 *block) {
  resume_mark = 0;
  z80_parked = 0;
  for (int i = 0; i < 13; i++) {
    z80_pair &p = Z80.*pass_regs[i];
    p.cell = 0;
    p.b.lo = block[i * 4];
    p.b.hi = block[i * 4 + 1];
  }
  for (int i = 0; i < 11; i++) *image_bytes[i] = block[52 + i];
  Z80.r_bit7 &= 0x80;
  Z80.iff1 = Z80.iff1 != 0;
  Z80.iff2 = Z80.iff2 != 0;
  Z80.halted = Z80.halted != 0;
  Z80.ei_delay = Z80.ei_delay != 0;
  Z80.cycle_count = (u32)block[64] | (u32)block[65] << 8 | (u32)block[66] << 16 | (u32)block[67] << 24;
  VANTREL_ASSERT(spares_clear());
}

void z80_get_context(void *dst) {
  if (dst) z80_state_save((u8 *)dst);
}

void z80_set_context(const void *src) {
  if (src) z80_state_load((const u8 *)src);
}

// Common integer types, console and region codes shared by every module.
#pragma once
#include <cstdint>
#include <cstddef>
#include <cstring>
#if defined(VANTREL_CHECKS)
#include <cstdio>
#include <cstdlib>
#endif

typedef uint8_t u8;
typedef int8_t s8;
typedef uint16_t u16;
typedef int16_t s16;
typedef uint32_t u32;
typedef int32_t s32;
typedef uint64_t u64;
typedef int64_t s64;

// console_model
enum {
  HW_SG1000 = 0x10,
  HW_SG1000_II = 0x11,
  HW_MARK_III = 0x12,
  HW_MASTER_SYSTEM = 0x20,
  HW_MASTER_SYSTEM_II = 0x21,
  HW_GAME_GEAR = 0x40,
  HW_GAME_GEAR_MS = 0x41,
  HW_MEGA_DRIVE = 0x80,
  HW_MD_8BIT_MODE = 0x81,
  HW_PICO = 0x82,
  HW_MEGA_CD = 0x84,
  HW_MASK_68K = 0x81
};

// region_code
enum { REGION_CODE_JP_NTSC = 0x00, REGION_CODE_JP_PAL = 0x40, REGION_CODE_US = 0x80, REGION_CODE_EU = 0xC0 };

// bios_loaded_bits
enum { BIOS_MD_TMSS = 0x80, BIOS_GG = 0x40, BIOS_MS = 0x20, BIOS_CD = 0x10, BIOS_REGION_MASK = 0x0C };

// Master-clock cycles of one scan line on every console.
#define MCLK_PER_LINE 3420
// Where in the first blanking line the Mega Drive VDP sets its frame
// interrupt flag (status bit 7, as the H counter reaches 0x00) and where it
// raises the interrupt (the counter at 0x02), 32 and 40 cells wide.
#define VINT_FLAG_MCLK_H32 760
#define VINT_FLAG_MCLK_H40 780
#define VINT_MCLK_H32 800
#define VINT_MCLK_H40 812
// Master clocks from the start of a Z80 OUT or IN to its I/O-chip access.
#define Z80_IO_ACCESS_MCLK 530
#define MCLK_NTSC 53693175
#define MCLK_PAL 53203424
#define MAX_ROM_SIZE 10485760

// Checks of what the code itself has established (never of what a file, a
// state image or the host hands in: that is checked and refused). Live in
// the Debug, sanitizer and fuzz builds (VANTREL_CHECKS), where a broken rule
// stops the program; nothing is evaluated in Release.
#if defined(VANTREL_CHECKS)
extern u32 vantrel_checks_passed; // counts the checks taken, for the tests
[[noreturn]] static inline void vantrel_check_failed(const char *file, int line, const char *what) {
  fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
  abort();
}
#define VANTREL_ASSERT(c) ((c) ? (void)vantrel_checks_passed++ : vantrel_check_failed(__FILE__, __LINE__, #c))
#else
// (compiled, so what it names stays in use, but never run)
#define VANTREL_ASSERT(c) \
  do {                    \
    if (0) (void)(c);     \
  } while (0)
#endif

// Copies, fills and comparisons of the state image's big blocks. Past 2 KB
// the x86 C library moves bytes with a string instruction, one step a byte;
// in 2 KB steps it keeps to its vector loops. A 32-bit CPU takes 32 bytes a
// turn in eight words where both sides are word-aligned (the C library's
// loops, and its byte-wise comparison, cost more there).
enum { STATE_COPY_STEP = 2048, STATE_WORDS_MIN = 64 };
#if defined(__x86_64__) || defined(__i386__)
#define STATE_WORD_LOOPS 0
#else
#define STATE_WORD_LOOPS 1
#endif
#if defined(__mips__) && defined(__mips_hard_float)
// a MIPS FPU moves 8 bytes at once: fills take a zero double, copies of
// 8-byte-aligned blocks go through its registers
#define STATE_DOUBLES 1
#else
#define STATE_DOUBLES 0
#endif
#if defined(__GNUC__) && !defined(__clang__)
// the loops stay loops: not turned back into the library's calls
#define STATE_LOOP_ATTR __attribute__((noinline, optimize("no-tree-loop-distribute-patterns")))
#else
#define STATE_LOOP_ATTR __attribute__((noinline))
#endif

static inline bool state_words_fit(const void *a, const void *b, size_t n) {
  return n >= STATE_WORDS_MIN && !(((uintptr_t)a | (uintptr_t)b) & 3);
}

// 32-byte turns of a word-aligned block; the tail (under 32 bytes) is left
STATE_LOOP_ATTR inline void state_copy_words(u32 *d, const u32 *s, size_t n) {
  for (const u32 *e = s + (n / 32) * 8; s < e; s += 8, d += 8) {
    u32 a0 = s[0], a1 = s[1], a2 = s[2], a3 = s[3], a4 = s[4], a5 = s[5], a6 = s[6], a7 = s[7];
    d[0] = a0, d[1] = a1, d[2] = a2, d[3] = a3, d[4] = a4, d[5] = a5, d[6] = a6, d[7] = a7;
  }
}
// The same from a word-aligned block to any address: eight word loads and
// eight stores that take any alignment (two instructions each on a 32-bit
// MIPS) a turn
STATE_LOOP_ATTR inline void state_copy_words_out(u8 *d, const u32 *s, size_t n) {
  for (const u32 *e = s + (n / 32) * 8; s < e; s += 8, d += 32) {
    struct __attribute__((packed, may_alias)) any_word {
      u32 v;
    };
    any_word *w = (any_word *)d;
    u32 a0 = s[0], a1 = s[1], a2 = s[2], a3 = s[3], a4 = s[4], a5 = s[5], a6 = s[6], a7 = s[7];
    w[0].v = a0, w[1].v = a1, w[2].v = a2, w[3].v = a3, w[4].v = a4, w[5].v = a5, w[6].v = a6, w[7].v = a7;
  }
}
STATE_LOOP_ATTR inline void state_zero_words(u32 *d, size_t n) {
  for (u32 *e = d + (n / 32) * 8; d < e; d += 8) d[0] = d[1] = d[2] = d[3] = d[4] = d[5] = d[6] = d[7] = 0;
}
#if STATE_DOUBLES
// 4 KB turns of an 8-byte-aligned block in 512 stores of a zero double,
// the pointer step and the branch the only others; the tail (under 4 KB)
// is left
enum { STATE_ZERO_WIDE = 4096 };
STATE_LOOP_ATTR inline void state_zero_wide(double *d, size_t n) {
  const double *e = d + (n / STATE_ZERO_WIDE) * (STATE_ZERO_WIDE / 8);
  if (d == e) return;
  double z = 0.0;
  __asm__ volatile(
      ".set push\n\t.set noreorder\n"
      "1:\n\t"
      "state_zero_at = 0\n\t"
      ".rept 511\n\t"
      "sdc1 %[z],state_zero_at(%[d])\n\t"
      "state_zero_at = state_zero_at + 8\n\t"
      ".endr\n\t"
      "addiu %[d],%[d],4096\n\t"
      "bne %[d],%[e],1b\n\t"
      "sdc1 %[z],-8(%[d])\n\t" // delay slot: the turn's last double
      ".set pop"
      : [d] "+r"(d)
      : [z] "f"(z), [e] "r"(e)
      : "memory");
}
// 512-byte turns of an 8-byte-aligned block in 64 stores of a zero double;
// the tail (under 512 bytes) is left
enum { STATE_ZERO_TURN = 512 };
STATE_LOOP_ATTR inline void state_zero_doubles(double *d, size_t n) {
  double z = 0.0;
  __asm__("" : "+f"(z)); // kept in an FPU register, not split into word stores
  for (double *e = d + (n / STATE_ZERO_TURN) * 64; d < e; d += 64) {
    d[0] = d[1] = d[2] = d[3] = d[4] = d[5] = d[6] = d[7] = d[8] = d[9] = d[10] = d[11] = d[12] = d[13] = d[14] =
        d[15] = z;
    d[16] = d[17] = d[18] = d[19] = d[20] = d[21] = d[22] = d[23] = d[24] = d[25] = d[26] = d[27] = d[28] = d[29] =
        d[30] = d[31] = z;
    d[32] = d[33] = d[34] = d[35] = d[36] = d[37] = d[38] = d[39] = d[40] = d[41] = d[42] = d[43] = d[44] = d[45] =
        d[46] = d[47] = z;
    d[48] = d[49] = d[50] = d[51] = d[52] = d[53] = d[54] = d[55] = d[56] = d[57] = d[58] = d[59] = d[60] = d[61] =
        d[62] = d[63] = z;
  }
}
// 64-byte turns of 8-byte-aligned blocks in eight double moves through
// the FPU (a load and a store move the bits as they are); the tail (under
// 64 bytes) is left
STATE_LOOP_ATTR inline void state_copy_doubles(double *d, const double *s, size_t n) {
  typedef double __attribute__((may_alias)) raw;
  raw *dr = (raw *)d;
  const raw *sr = (const raw *)s;
  for (const raw *e = sr + (n / 64) * 8; sr < e; sr += 8, dr += 8) {
    double a0 = sr[0], a1 = sr[1], a2 = sr[2], a3 = sr[3], a4 = sr[4], a5 = sr[5], a6 = sr[6], a7 = sr[7];
    __asm__("" : "+f"(a0), "+f"(a1), "+f"(a2), "+f"(a3), "+f"(a4), "+f"(a5), "+f"(a6), "+f"(a7));
    dr[0] = a0, dr[1] = a1, dr[2] = a2, dr[3] = a3, dr[4] = a4, dr[5] = a5, dr[6] = a6, dr[7] = a7;
  }
}
// 64 bytes through eight FPU registers, from s + k doubles to d (and d2)
#define STATE_MOVE_64(d, d2, s, k, two)                                                                           \
  do {                                                                                                            \
    double a0 = s[k], a1 = s[k + 1], a2 = s[k + 2], a3 = s[k + 3], a4 = s[k + 4], a5 = s[k + 5], a6 = s[k + 6],   \
           a7 = s[k + 7];                                                                                         \
    __asm__("" : "+f"(a0), "+f"(a1), "+f"(a2), "+f"(a3), "+f"(a4), "+f"(a5), "+f"(a6), "+f"(a7));                 \
    d[k] = a0, d[k + 1] = a1, d[k + 2] = a2, d[k + 3] = a3, d[k + 4] = a4, d[k + 5] = a5, d[k + 6] = a6,          \
    d[k + 7] = a7;                                                                                                \
    if (two) {                                                                                                    \
      d2[k] = a0, d2[k + 1] = a1, d2[k + 2] = a2, d2[k + 3] = a3, d2[k + 4] = a4, d2[k + 5] = a5, d2[k + 6] = a6, \
      d2[k + 7] = a7;                                                                                             \
    }                                                                                                             \
  } while (0)
// The image's big blocks in 256-byte turns (the loop's own steps taken a
// quarter as often), into one block or two; the tail (under 256 bytes) is
// left. Two: one load and two stores a double.
enum { STATE_COPY_WIDE = 256 };
template <bool two> STATE_LOOP_ATTR inline void state_copy_wide(double *d, double *d2, const double *s, size_t n) {
  typedef double __attribute__((may_alias)) raw;
  raw *dr = (raw *)d, *dr2 = two ? (raw *)d2 : nullptr;
  const raw *sr = (const raw *)s;
  for (const raw *e = sr + (n / STATE_COPY_WIDE) * 32; sr < e; sr += 32, dr += 32, dr2 += two ? 32 : 0) {
    STATE_MOVE_64(dr, dr2, sr, 0, two);
    STATE_MOVE_64(dr, dr2, sr, 8, two);
    STATE_MOVE_64(dr, dr2, sr, 16, two);
    STATE_MOVE_64(dr, dr2, sr, 24, two);
  }
}
// The same in 64-byte turns, into two blocks at once; the tail (under 64
// bytes) is left
STATE_LOOP_ATTR inline void state_copy_doubles_twice(double *d, double *d2, const double *s, size_t n) {
  typedef double __attribute__((may_alias)) raw;
  raw *dr = (raw *)d, *dr2 = (raw *)d2;
  const raw *sr = (const raw *)s;
  for (const raw *e = sr + (n / 64) * 8; sr < e; sr += 8, dr += 8, dr2 += 8) STATE_MOVE_64(dr, dr2, sr, 0, true);
}
#undef STATE_MOVE_64
#endif
#if defined(__x86_64__)
#define STATE_AVX 1
// 1 KB turns of a 32-byte-aligned block in 32 stores of a zero 32-byte
// vector, the pointer step and the branch the only others (where the CPU
// has AVX: the C library's fill takes four stores a turn of 128 bytes);
// the tail (under 1 KB) is left
enum { STATE_ZERO_AVX = 1024 };
typedef long long state_avx_block __attribute__((vector_size(32), may_alias));
STATE_LOOP_ATTR __attribute__((target("avx"))) inline void state_zero_avx(u8 *d, size_t n) {
  state_avx_block *v = (state_avx_block *)__builtin_assume_aligned(d, 32);
  const state_avx_block z = {0, 0, 0, 0};
  for (state_avx_block *e = v + (n / STATE_ZERO_AVX) * (STATE_ZERO_AVX / 32); v < e; v += 32) {
    v[0] = v[1] = v[2] = v[3] = v[4] = v[5] = v[6] = v[7] = v[8] = v[9] = v[10] = v[11] = v[12] = v[13] = v[14] =
        v[15] = z;
    v[16] = v[17] = v[18] = v[19] = v[20] = v[21] = v[22] = v[23] = v[24] = v[25] = v[26] = v[27] = v[28] = v[29] =
        v[30] = v[31] = z;
  }
}
static inline bool state_avx(void) { return __builtin_cpu_supports("avx"); }
#else
#define STATE_AVX 0
#endif
STATE_LOOP_ATTR inline bool state_same_words(const u32 *a, const u32 *b, size_t n) {
  for (const u32 *e = a + (n / 32) * 8; a < e; a += 8, b += 8)
    if ((a[0] ^ b[0]) | (a[1] ^ b[1]) | (a[2] ^ b[2]) | (a[3] ^ b[3]) | (a[4] ^ b[4]) | (a[5] ^ b[5]) | (a[6] ^ b[6]) |
        (a[7] ^ b[7]))
      return false;
  return true;
}

#if defined(__mips__) && !defined(__mips16) && !defined(__mips_micromips) && __mips_isa_rev < 6
#define STATE_SAME_ASM 1
// Turns of word-aligned blocks, a word pair a branch, the next pair's
// loads in the branch delay slots (three instructions a word where the
// loop above takes four, and three more a turn): the bytes of the whole
// turns before the first that differs (b steps past a turn only once all
// of it matched), the tail (under a turn) left. 512-byte turns for the
// image's big blocks, then 64-byte ones.
// clang-format off
#define STATE_SAME_TURNS(turn) \
  ".set push\n\t.set noreorder\n" \
  "1:\n\t" \
  "lw %[x0],0(%[a])\n\t" \
  "lw %[y0],0(%[b])\n\t" \
  "state_same_at = 4\n\t" \
  ".rept " #turn " / 8 - 1\n\t" \
  "lw %[x1],state_same_at(%[a])\n\t" \
  "bne %[x0],%[y0],2f\n\t" \
  "lw %[y1],state_same_at(%[b])\n\t" \
  "lw %[x0],state_same_at + 4(%[a])\n\t" \
  "bne %[x1],%[y1],2f\n\t" \
  "lw %[y0],state_same_at + 4(%[b])\n\t" \
  "state_same_at = state_same_at + 8\n\t" \
  ".endr\n\t" \
  "lw %[x1]," #turn " - 4(%[a])\n\t" \
  "bne %[x0],%[y0],2f\n\t" \
  "lw %[y1]," #turn " - 4(%[b])\n\t" \
  "bne %[x1],%[y1],2f\n\t" \
  "addiu %[a],%[a]," #turn "\n\t"   /* delay slot */ \
  "bne %[a],%[e],1b\n\t" \
  "addiu %[b],%[b]," #turn "\n"   /* delay slot */ \
  "2:\n\t" \
  ".set pop"
// clang-format on
#define STATE_SAME_FUNCTION(name, turn)                                                                \
  STATE_LOOP_ATTR inline size_t name(const u32 *a, const u32 *b, size_t n) {                           \
    const u32 *e = a + (n / turn) * (turn / 4);                                                        \
    if (a == e) return 0;                                                                              \
    const u32 *from = b;                                                                               \
    u32 x0, y0, x1, y1;                                                                                \
    __asm__(STATE_SAME_TURNS(turn)                                                                     \
            : [a] "+r"(a), [b] "+r"(b), [x0] "=&r"(x0), [y0] "=&r"(y0), [x1] "=&r"(x1), [y1] "=&r"(y1) \
            : [e] "r"(e)                                                                               \
            : "memory");                                                                               \
    return (size_t)(b - from) * 4;                                                                     \
  }
STATE_SAME_FUNCTION(state_same_turns_64, 64)
STATE_SAME_FUNCTION(state_same_turns_512, 512)
#undef STATE_SAME_FUNCTION
#undef STATE_SAME_TURNS
#else
#define STATE_SAME_ASM 0
#endif

// The x86 step, hidden from the compiler: with its size known it would put
// the same string instruction inline.
static inline size_t state_copy_step(void) {
  size_t step = STATE_COPY_STEP;
#if !STATE_WORD_LOOPS
  __asm__("" : "+r"(step));
#endif
  return step;
}

// The ends of a copy or a fill on a 32-bit CPU, without a call into the C
// library: the head that brings a destination to 8-byte alignment (its
// bits from the lowest: a byte, a halfword, a word, each then aligned on
// both sides as they are equally far from alignment), and the tail after
// the word-aligned turns (words, then a halfword and a byte).
typedef u16 __attribute__((may_alias)) state_half;
typedef u32 __attribute__((may_alias)) state_word;
static inline void state_copy_head(u8 *d, const u8 *s, size_t head) {
  if (head & 1) *d++ = *s++;
  if (head & 2) *(state_half *)d = *(const state_half *)s, d += 2, s += 2;
  if (head & 4) *(state_word *)d = *(const state_word *)s;
}
static inline void state_copy_tail(u8 *d, const u8 *s, size_t n) {
  for (; n >= 4; n -= 4, d += 4, s += 4) {
    *(state_word *)d = *(const state_word *)s;
    __asm__("" : "+r"(d)); // kept a loop, not turned into the library's call
  }
  if (n & 2) *(state_half *)d = *(const state_half *)s, d += 2, s += 2;
  if (n & 1) *d = *s;
}
static inline void state_zero_head(u8 *d, size_t head) {
  if (head & 1) *d++ = 0;
  if (head & 2) *(state_half *)d = 0, d += 2;
  if (head & 4) *(state_word *)d = 0;
}
static inline void state_zero_tail(u8 *d, size_t n) {
  for (; n >= 4; n -= 4, d += 4) {
    *(state_word *)d = 0;
    __asm__("" : "+r"(d));
  }
  if (n & 2) *(state_half *)d = 0, d += 2;
  if (n & 1) *d = 0;
}

static inline void state_copy(void *dst, const void *src, size_t n) {
  u8 *d = (u8 *)dst;
  const u8 *s = (const u8 *)src;
  if (STATE_WORD_LOOPS && state_words_fit(d, s, n)) {
#if STATE_DOUBLES
    if (!(((uintptr_t)d | (uintptr_t)s) & 7)) {
      if (n >= STATE_COPY_WIDE) {
        state_copy_wide<false>((double *)d, nullptr, (const double *)s, n);
        const size_t wide = n & ~(size_t)(STATE_COPY_WIDE - 1);
        d += wide;
        s += wide;
        n -= wide;
      }
      state_copy_doubles((double *)d, (const double *)s, n);
      const size_t done = n & ~(size_t)63;
      d += done;
      s += done;
      n -= done;
    }
#endif
    state_copy_words((u32 *)d, (const u32 *)s, n);
    state_copy_tail(d + (n & ~(size_t)31), s + (n & ~(size_t)31), n & 31);
    return;
  }
  if (STATE_WORD_LOOPS && n >= STATE_WORDS_MIN && !((uintptr_t)s & 3)) {
    // a word-aligned block into an image at any offset
    state_copy_words_out(d, (const u32 *)s, n);
    if (n & 31) memcpy(d + (n & ~(size_t)31), s + (n & ~(size_t)31), n & 31);
    return;
  }
  if (!STATE_WORD_LOOPS && n > STATE_COPY_STEP) {
    const size_t step = state_copy_step();
    for (; n > step; n -= step, d += step, s += step) memcpy(d, s, step);
  }
  memcpy(d, s, n);
}

// A copy between two images at the same offset: both sides as far from
// alignment, aligned after a head.
static inline void state_copy_across(void *dst, const void *src, size_t n) {
  u8 *d = (u8 *)dst;
  const u8 *s = (const u8 *)src;
  const uintptr_t wide = STATE_DOUBLES ? 7 : 3;
  if (STATE_WORD_LOOPS && n >= STATE_WORDS_MIN + wide && !(((uintptr_t)d ^ (uintptr_t)s) & wide)) {
    const size_t head = (size_t)(-(uintptr_t)d & wide);
    state_copy_head(d, s, head);
    d += head;
    s += head;
    n -= head;
  }
  state_copy(d, s, n);
}

// The n bytes at src into both dst and dst2 (two images at the same offset).
static inline void state_copy_twice(void *dst, void *dst2, const void *src, size_t n) {
#if STATE_DOUBLES
  if (n >= STATE_WORDS_MIN && !(((uintptr_t)dst | (uintptr_t)dst2 | (uintptr_t)src) & 7)) {
    state_copy_wide<true>((double *)dst, (double *)dst2, (const double *)src, n);
    const size_t wide = n & ~(size_t)(STATE_COPY_WIDE - 1);
    state_copy_doubles_twice((double *)dst + wide / 8, (double *)dst2 + wide / 8, (const double *)src + wide / 8,
                             n - wide);
    const size_t done = n & ~(size_t)63;
    state_copy_tail((u8 *)dst + done, (const u8 *)src + done, n - done);
    state_copy_tail((u8 *)dst2 + done, (const u8 *)src + done, n - done);
    return;
  }
#endif
  state_copy(dst, src, n);
  state_copy(dst2, src, n);
}

static inline void state_zero(void *dst, size_t n) {
  u8 *d = (u8 *)dst;
  if (STATE_WORD_LOOPS && n >= STATE_WORDS_MIN) {
    size_t head = (size_t)(-(uintptr_t)d & (STATE_DOUBLES ? 7 : 3));
    state_zero_head(d, head);
    d += head;
    n -= head;
#if STATE_DOUBLES
    state_zero_wide((double *)d, n);
    d += n & ~(size_t)(STATE_ZERO_WIDE - 1);
    n &= STATE_ZERO_WIDE - 1;
    state_zero_doubles((double *)d, n);
    d += n & ~(size_t)(STATE_ZERO_TURN - 1);
    n &= STATE_ZERO_TURN - 1;
#endif
    state_zero_words((u32 *)d, n);
    state_zero_tail(d + (n & ~(size_t)31), n & 31);
    return;
  }
#if STATE_AVX
  if (n > STATE_COPY_STEP && state_avx()) {
    const size_t head = (size_t)(-(uintptr_t)d & 31);
    memset(d, 0, head);
    d += head;
    n -= head;
    state_zero_avx(d, n);
    d += n & ~(size_t)(STATE_ZERO_AVX - 1);
    memset(d, 0, n & (STATE_ZERO_AVX - 1));
    return;
  }
#endif
  if (!STATE_WORD_LOOPS && n > STATE_COPY_STEP) {
    const size_t step = state_copy_step();
    for (; n > step; n -= step, d += step) memset(d, 0, step);
  }
  memset(d, 0, n);
}

// Whether the n bytes at a and b are the same. A 32-bit CPU compares
// word-aligned blocks a word at a time (its C library goes byte by byte).
static inline bool bytes_same(const void *a, const void *b, size_t n) {
#if STATE_WORD_LOOPS
  if (!(((uintptr_t)a | (uintptr_t)b) & 3)) {
    typedef u32 __attribute__((may_alias)) word;
    const word *x = (const word *)a, *y = (const word *)b;
    if (n >= 32) {
      if (!state_same_words((const u32 *)x, (const u32 *)y, n)) return false;
      x += (n / 32) * 8;
      y += (n / 32) * 8;
      n &= 31;
    }
    for (; n >= 4; n -= 4)
      if (*x++ != *y++) return false;
    const u8 *p = (const u8 *)x, *q = (const u8 *)y;
    for (; n; n--)
      if (*p++ != *q++) return false;
    return true;
  }
#endif
  return !memcmp(a, b, n);
}

// The same for the state image's big blocks (kilobytes at a time): on a
// MIPS in the 64-byte turns first.
static inline bool blocks_same(const void *a, const void *b, size_t n) {
#if STATE_SAME_ASM
  if (n >= 64 && !(((uintptr_t)a | (uintptr_t)b) & 3)) {
    const u8 *x = (const u8 *)a, *y = (const u8 *)b;
    if (n >= 512) {
      const size_t whole = n & ~(size_t)511;
      if (state_same_turns_512((const u32 *)x, (const u32 *)y, n) != whole) return false;
      x += whole, y += whole, n -= whole;
    }
    const size_t whole = n & ~(size_t)63;
    if (state_same_turns_64((const u32 *)x, (const u32 *)y, n) != whole) return false;
    return bytes_same(x + whole, y + whole, n - whole);
  }
#endif
  return bytes_same(a, b, n);
}

// How many bytes at the start of a and b are the same, counted in whole
// steps of STATE_LEAD_STEP (512 bytes on a MIPS, 4 KB groups elsewhere):
// where the first difference lies, found in one pass over what matches.
#if STATE_SAME_ASM
enum { STATE_LEAD_STEP = 512 };
#else
enum { STATE_LEAD_STEP = 4096 };
#endif
static inline size_t blocks_same_lead(const void *a, const void *b, size_t n) {
#if STATE_SAME_ASM
  if (!(((uintptr_t)a | (uintptr_t)b) & 3)) return state_same_turns_512((const u32 *)a, (const u32 *)b, n);
#endif
  const u8 *x = (const u8 *)a, *y = (const u8 *)b;
  size_t k = 0;
  while (k + STATE_LEAD_STEP <= n && bytes_same(x + k, y + k, STATE_LEAD_STEP)) k += STATE_LEAD_STEP;
  return k;
}

// A record's field of a few bytes into or out of the image without a call
// into the C library (its set-up costs more than the bytes on a 32-bit
// MIPS): byte by byte.
static inline void state_copy_small(void *dst, const void *src, size_t n) {
  u8 *d = (u8 *)dst;
  const u8 *s = (const u8 *)src;
  for (size_t i = 0; i < n; i++) {
    d[i] = s[i];
    __asm__("" : "+r"(d)); // kept a loop, not turned into the library's call
  }
}

// Load/store helpers for the save-state image (host little-endian, no padding).
// clang-format off
#define state_save_bytes(buf, pos, src, n) do { state_copy((buf) + (pos), (src), (n)); (pos) += (n); } while (0)
#define state_load_bytes(buf, pos, dst, n) do { state_copy((dst), (buf) + (pos), (n)); (pos) += (n); } while (0)
// clang-format on
// Unaligned multi-byte fields of the image.
static inline void put32(u8 *p, u32 v) { memcpy(p, &v, 4); }
static inline u32 get32(const u8 *p) {
  u32 v;
  memcpy(&v, p, 4);
  return v;
}
static inline void put16(u8 *p, u16 v) { memcpy(p, &v, 2); }
static inline u16 get16(const u8 *p) {
  u16 v;
  memcpy(&v, p, 2);
  return v;
}
// Swaps the bytes of every pair of len bytes (a last odd byte stays), eight
// bytes a step: a file's big-endian words become the host-order words the
// 68000's memories hold.
static inline void swap_byte_pairs(u8 *p, u32 len) {
  const u64 low = 0x00FF00FF00FF00FFull;
  u32 i = 0;
  for (; i + 8 <= len; i += 8) {
    u64 x;
    memcpy(&x, p + i, 8);
    x = ((x >> 8) & low) | ((x & low) << 8);
    memcpy(p + i, &x, 8);
  }
  for (; i + 1 < len; i += 2) {
    u8 t = p[i];
    p[i] = p[i + 1];
    p[i + 1] = t;
  }
}

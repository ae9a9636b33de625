// Band-limited step synthesis into stereo delta arrays.
#include "sound/blip_buf.h"
#include "core/speed.h"
#include <cstdlib>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

enum {
  time_bits = 52,
  pre_shift = 32,
  frac_bits = 20,
  phase_bits = 5,
  phase_count = 1 << phase_bits,
  delta_bits = 15,
  delta_unit = 1 << delta_bits,
  half_width = 8,
  buf_extra = half_width * 2 + 2,
  end_frame_extra = 2
};

static const u64 time_unit = (u64)1 << time_bits;

// Step response: first half of the kernel for 32 phases (row 32 = row 0 shifted).
// clang-format off
static constexpr s16 bl_step[phase_count + 1][half_width] = {
  {43, -115, 350, -488, 1136, -914, 5861, 21022},
  {44, -118, 348, -473, 1076, -799, 5274, 21001},
  {45, -121, 344, -454, 1011, -677, 4706, 20936},
  {46, -122, 336, -431, 942, -549, 4156, 20829},
  {47, -123, 327, -404, 868, -418, 3629, 20679},
  {47, -122, 316, -375, 792, -285, 3124, 20488},
  {47, -120, 303, -344, 714, -151, 2644, 20256},
  {46, -117, 289, -310, 634, -17, 2188, 19985},
  {46, -114, 273, -275, 553, 117, 1758, 19675},
  {44, -108, 255, -237, 471, 247, 1356, 19327},
  {43, -103, 237, -199, 390, 373, 981, 18944},
  {42, -98, 218, -160, 310, 495, 633, 18527},
  {40, -91, 198, -121, 231, 611, 314, 18078},
  {38, -84, 178, -81, 153, 722, 22, 17599},
  {36, -76, 157, -43, 80, 824, -241, 17092},
  {34, -68, 135, -3, 8, 919, -476, 16558},
  {32, -61, 115, 34, -60, 1006, -683, 16001},
  {29, -52, 94, 70, -123, 1083, -862, 15422},
  {27, -44, 73, 106, -184, 1152, -1015, 14824},
  {25, -36, 53, 139, -239, 1211, -1142, 14210},
  {22, -27, 34, 170, -290, 1261, -1244, 13582},
  {20, -20, 16, 199, -335, 1301, -1322, 12942},
  {18, -12, -3, 226, -375, 1331, -1376, 12293},
  {15, -4, -19, 250, -410, 1351, -1408, 11638},
  {13, 3, -35, 272, -439, 1361, -1419, 10979},
  {11, 9, -49, 292, -464, 1362, -1410, 10319},
  {9, 16, -63, 309, -483, 1354, -1383, 9660},
  {7, 22, -75, 322, -496, 1337, -1339, 9005},
  {6, 26, -85, 333, -504, 1312, -1280, 8355},
  {4, 31, -94, 341, -507, 1278, -1205, 7713},
  {3, 35, -102, 347, -506, 1238, -1119, 7082},
  {1, 40, -110, 350, -499, 1190, -1021, 6464},
  {0, 43, -115, 350, -488, 1136, -914, 5861},
};
// clang-format on

blip_buffer *blip_new(int capacity) {
  blip_buffer *m = (blip_buffer *)malloc(sizeof(blip_buffer));
  if (!m) return nullptr;
  memset(m, 0, sizeof(*m));
  if (capacity < 0) capacity = 0;
  m->samples[0] = (s32 *)malloc((size_t)(capacity + buf_extra) * sizeof(s32));
  m->samples[1] = (s32 *)malloc((size_t)(capacity + buf_extra) * sizeof(s32));
  if (!m->samples[0] || !m->samples[1]) {
    blip_delete(m);
    return nullptr;
  }
  m->time_factor = (u64)1 << pre_shift;
  m->capacity = capacity;
  blip_clear(m);
  return m;
}

void blip_delete(blip_buffer *m) {
  if (!m) return;
  free(m->samples[0]);
  free(m->samples[1]);
  memset(m, 0, sizeof(*m));
  free(m);
}

void blip_set_rates(blip_buffer *m, double clock_rate, double sample_rate) {
  double factor = sample_rate * (double)time_unit / clock_rate;
  if (!(factor > 0.0 && factor < 18446744073709551615.0)) return; // no clock yet
  m->time_factor = (u64)factor;
  if ((double)m->time_factor < factor) m->time_factor++;
}

void blip_clear(blip_buffer *m) {
  m->time_offset = m->time_factor >> 1;
  m->integrators[0] = m->integrators[1] = 0;
  memset(m->samples[0], 0, (size_t)(m->capacity + buf_extra) * sizeof(s32));
  memset(m->samples[1], 0, (size_t)(m->capacity + buf_extra) * sizeof(s32));
  m->mirrored = false;
}

// The right side made real again from the left, before a step that differs
// between them or a use of both arrays.
__attribute__((noinline)) static void blip_unmirror(blip_buffer *m) {
  const s32 n = m->mirror_end > m->right_end ? m->mirror_end : m->right_end;
  memcpy(m->samples[1], m->samples[0], (size_t)n * sizeof(s32));
  m->integrators[1] = m->integrators[0];
  m->mirrored = false;
}

// A step from sample idx on, equal on both sides: true when only the left
// side needs it. A differing step ends the mirrored state first.
static inline bool blip_left_only(blip_buffer *m, u32 idx, bool equal) {
  if (!m->mirrored) return false;
  if (!equal) {
    blip_unmirror(m);
    return false;
  }
  const s32 end = (s32)idx + half_width * 2;
  if (end > m->mirror_end) m->mirror_end = end;
  return true;
}

static inline u32 blip_pos(const blip_buffer *m, u32 time) {
  return (u32)(((u64)time * m->time_factor + m->time_offset) >> pre_shift);
}

// The 16 taps of each phase in output order (the second half of the kernel
// mirrored), rows 0-32, so that a step reads two neighbouring rows forward.
static constexpr s16 blip_tap(int p, int k) {
  return k < half_width ? bl_step[p][k] : bl_step[phase_count - p][half_width * 2 - 1 - k];
}

struct blip_rows {
  s16 k[phase_count + 1][16];
};

static constexpr blip_rows make_rows() {
  blip_rows r{};
  for (int p = 0; p <= phase_count; p++)
    for (int k = 0; k < 16; k++) r.k[p][k] = blip_tap(p, k);
  return r;
}

static constexpr blip_rows bl_rows = make_rows();

// A delta's two weights: the share of this phase's row and of the next.
static inline void blip_split(s32 delta, u32 w, u32 *d1, u32 *d2) {
  s32 e = (s32)(delta * (s64)w) >> delta_bits;
  *d1 = (u32)delta - (u32)e;
  *d2 = (u32)e;
}

// Accumulation wraps like the 32-bit hardware sums, so do it unsigned. Each
// form loads the taps inside its own loop: kept out of line, the compiler
// cannot hoist all 32 taps above the choice and spill them.
__attribute__((noinline)) static void blip_taps_both(u32 *outl, u32 *outr, const s16 *A, const s16 *B, u32 d1, u32 d2) {
#pragma GCC unroll 16
  for (int k = 0; k < 16; k++) {
    const u32 t = (u32)(s32)A[k] * d1 + (u32)(s32)B[k] * d2;
    outl[k] += t;
    outr[k] += t;
  }
}

__attribute__((noinline)) static void blip_taps_one(u32 *o, const s16 *A, const s16 *B, u32 d1, u32 d2) {
#pragma GCC unroll 16
  for (int k = 0; k < 16; k++) o[k] += (u32)(s32)A[k] * d1 + (u32)(s32)B[k] * d2;
}

__attribute__((noinline)) static void blip_taps_two(u32 *outl, u32 *outr, const s16 *A, const s16 *B, u32 l1, u32 l2,
                                                    u32 r1, u32 r2) {
#pragma GCC unroll 16
  for (int k = 0; k < 16; k++) {
    const u32 a = (u32)(s32)A[k], b = (u32)(s32)B[k];
    outl[k] += a * l1 + b * l2;
    outr[k] += a * r1 + b * r2;
  }
}

// One pass over the rows serves both sides. pos: blip_pos of the step's time.
static inline void blip_add_portable_at(blip_buffer *m, u32 pos, int delta_l, int delta_r) {
  u32 idx = pos >> frac_bits;
  int phase = (pos >> (frac_bits - phase_bits)) & (phase_count - 1);
  u32 w = pos & (delta_unit - 1);
  const s16 *A = bl_rows.k[phase], *B = bl_rows.k[phase + 1];
  u32 *outl = (u32 *)m->samples[0] + idx;
  u32 *outr = (u32 *)m->samples[1] + idx;
  u32 l1, l2, r1, r2;
  blip_split(delta_l, w, &l1, &l2);
  if (blip_left_only(m, idx, delta_l == delta_r)) {
    blip_taps_one(outl, A, B, l1, l2);
    return;
  }
  if (delta_l == delta_r) {
    blip_taps_both(outl, outr, A, B, l1, l2);
    return;
  }
  blip_split(delta_r, w, &r1, &r2);
  if (!delta_r || !delta_l) {
    // the other side's weights are zero
    blip_taps_one(delta_l ? outl : outr, A, B, l1 | r1, l2 | r2);
    return;
  }
  blip_taps_two(outl, outr, A, B, l1, l2, r1, r2);
}

__attribute__((noinline)) void blip_add_delta_portable(blip_buffer *m, u32 time, int delta_l, int delta_r) {
  if (!(delta_l | delta_r)) return;
  blip_add_portable_at(m, blip_pos(m, time), delta_l, delta_r);
}

#if defined(__SSE2__)
// The 16 taps of a phase (the second half mirrored, as blip_taps has them)
// side by side with those of the next phase, so that one multiply-add of
// 16-bit pairs gives a tap's two weighted parts summed. Built at compile
// time.
struct blip_pairs {
  alignas(16) s16 k[phase_count][16][2];
};

static constexpr blip_pairs make_pairs() {
  blip_pairs r{};
  for (int p = 0; p < phase_count; p++)
    for (int k = 0; k < 16; k++) {
      r.k[p][k][0] = blip_tap(p, k);
      r.k[p][k][1] = blip_tap(p + 1, k);
    }
  return r;
}

static constexpr blip_pairs bl_pairs = make_pairs();

// d1 and d2 as 16-bit halves of every lane; the sums wrap modulo 2^32 as
// the unsigned ones of blip_taps do (no kernel tap is -32768, so a pair
// never overflows).
static inline void blip_taps_pairs(u32 *out, __m128i d, const __m128i *k) {
#pragma GCC unroll 4
  for (int j = 0; j < 4; j++) {
    __m128i *o = (__m128i *)(out + 4 * j);
    _mm_storeu_si128(o, _mm_add_epi32(_mm_loadu_si128(o), _mm_madd_epi16(_mm_load_si128(k + j), d)));
  }
}

static inline bool blip_small(int delta) { return (u32)delta + 32768u < 65536u; }

// The two weights of a delta, packed: |d1| and |d2| never exceed |delta|.
static inline __m128i blip_weights(int delta, u32 w) {
  s32 d2 = (s32)(delta * (s64)w) >> delta_bits;
  // d1's low half with d2 put in the word above it, then in every lane
  return _mm_shuffle_epi32(_mm_insert_epi16(_mm_cvtsi32_si128(delta - d2), d2, 1), 0);
}
#endif

// A nonzero step at pos (blip_pos of its time).
static inline __attribute__((always_inline)) void blip_add_at(blip_buffer *m, u32 pos, int delta_l, int delta_r) {
#if defined(__SSE2__)
  // deltas within 16 bits (nearly all): both sides at once with SIMD
  if (blip_small(delta_l) && blip_small(delta_r)) {
    u32 idx = pos >> frac_bits;
    int phase = (pos >> (frac_bits - phase_bits)) & (phase_count - 1);
    u32 w = pos & (delta_unit - 1);
    const __m128i *k = (const __m128i *)bl_pairs.k[phase];
    u32 *outl = (u32 *)m->samples[0] + idx;
    u32 *outr = (u32 *)m->samples[1] + idx;
    const __m128i dl = blip_weights(delta_l, w);
    const bool left_only = blip_left_only(m, idx, delta_l == delta_r);
    blip_taps_pairs(outl, dl, k);
    if (left_only) return;
    blip_taps_pairs(outr, delta_r == delta_l ? dl : blip_weights(delta_r, w), k);
    return;
  }
#endif
  blip_add_portable_at(m, pos, delta_l, delta_r);
}

void blip_add_delta(blip_buffer *m, u32 time, int delta_l, int delta_r) {
  if (!(delta_l | delta_r)) return;
#if defined(__SSE2__)
  // deltas beyond 16 bits (rare) out of line: the SIMD form keeps its registers
  if (!blip_small(delta_l) || !blip_small(delta_r)) {
    blip_add_delta_portable(m, time, delta_l, delta_r);
    return;
  }
#endif
  blip_add_at(m, blip_pos(m, time), delta_l, delta_r);
}

// The two-tap step at pos, nonzero.
static inline __attribute__((always_inline)) void blip_add_fast_at(blip_buffer *m, u32 pos, int delta_l, int delta_r) {
  u32 idx = pos >> frac_bits;
  u32 w = (pos >> (frac_bits - delta_bits)) & (delta_unit - 1);
  u32 *outl = (u32 *)m->samples[0] + idx + 7;
  u32 *outr = (u32 *)m->samples[1] + idx + 7;
  if (delta_l == delta_r) {
    u32 a = (u32)delta_l * delta_unit, b = (u32)delta_l * w;
    outl[0] += a - b;
    outl[1] += b;
    if (blip_left_only(m, idx, true)) return;
    outr[0] += a - b;
    outr[1] += b;
  } else {
    if (m->mirrored) blip_unmirror(m);
    u32 b = (u32)delta_l * w;
    outl[0] += (u32)delta_l * delta_unit - b;
    outl[1] += b;
    b = (u32)delta_r * w;
    outr[0] += (u32)delta_r * delta_unit - b;
    outr[1] += b;
  }
}

void blip_add_delta_fast(blip_buffer *m, u32 time, int delta_l, int delta_r) {
  if (!(delta_l | delta_r)) return;
  blip_add_fast_at(m, blip_pos(m, time), delta_l, delta_r);
}

#if !defined(__SSE2__)
// The steps of a run, out of line: the run's loop then keeps its few values
// in registers across them. Equal on both sides of a buffer whose left side
// stands for both (FM in the middle), the left side's taps alone.
static inline __attribute__((always_inline)) void blip_run_step_left(blip_buffer *m, u32 pos, int delta) {
  const u32 idx = pos >> frac_bits;
  const int phase = (pos >> (frac_bits - phase_bits)) & (phase_count - 1);
  u32 d1, d2;
  blip_split(delta, pos & (delta_unit - 1), &d1, &d2);
  const s32 end = (s32)idx + half_width * 2;
  if (end > m->mirror_end) m->mirror_end = end;
  const s16 *A = bl_rows.k[phase];
  u32 *o = (u32 *)m->samples[0] + idx;
  __asm__("" : "+r"(o)); // one base for the 16 words, not an index each
#pragma GCC unroll 16
  for (int k = 0; k < 16; k++) o[k] += (u32)(s32)A[k] * d1 + (u32)(s32)A[k + 16] * d2;
}

// A word plus four taps' products, modulo 2^32. MIPS sums them in its
// multiply accumulator (LO holds the low 32 bits of the 64-bit sum): no
// product in a register of its own and no adds.
static inline u32 blip_mac4(u32 o, s32 a, s32 b, s32 c, s32 d, u32 d1, u32 d2, u32 e1, u32 e2) {
#if defined(__mips__) && __mips_isa_rev >= 1 && __mips_isa_rev < 6
  u32 r;
  __asm__("mtlo %1\n\tmadd %2,%6\n\tmadd %3,%7\n\tmadd %4,%8\n\tmadd %5,%9\n\tmflo %0"
          : "=r"(r)
          : "r"(o), "r"(a), "r"(b), "r"(c), "r"(d), "r"(d1), "r"(d2), "r"(e1), "r"(e2)
          : "hi", "lo");
  return r;
#else
  return o + (u32)a * d1 + (u32)b * d2 + (u32)c * e1 + (u32)d * e2;
#endif
}

template <int N> static inline void blip_words2(u32 *o, const s16 *A, const s16 *C, u32 d1, u32 d2, u32 e1, u32 e2) {
#pragma GCC unroll 4
  for (int k = 0; k < N; k++) o[k] = blip_mac4(o[k], A[k], A[k + 16], C[k], C[k + 16], d1, d2, e1, e2);
}

// Two such steps in a row, the second s (0 or 1) samples on: one pass over
// the 16 + s words (the sums wrap, so their order does not matter).
static inline __attribute__((always_inline)) void blip_run_step_left2(blip_buffer *m, u32 pos, int delta, u32 pos2,
                                                                      int delta2) {
  const u32 idx = pos >> frac_bits, s = (pos2 >> frac_bits) - idx;
  u32 d1, d2, e1, e2;
  blip_split(delta, pos & (delta_unit - 1), &d1, &d2);
  blip_split(delta2, pos2 & (delta_unit - 1), &e1, &e2);
  const s32 end = (s32)(idx + s) + half_width * 2;
  if (end > m->mirror_end) m->mirror_end = end;
  const s16 *A = bl_rows.k[(pos >> (frac_bits - phase_bits)) & (phase_count - 1)];
  const s16 *C = bl_rows.k[(pos2 >> (frac_bits - phase_bits)) & (phase_count - 1)];
  u32 *o = (u32 *)m->samples[0] + idx;
  if (s) {
    o[0] += (u32)(s32)A[0] * d1 + (u32)(s32)A[16] * d2;
    o[16] += (u32)(s32)C[15] * e1 + (u32)(s32)C[31] * e2;
    o++;
    A++;
  }
  // four words at a time, each four's loads kept to themselves (all 64
  // taps at once would not fit the registers)
  for (int j = 0; j < 12; j += 4) {
    __asm__("" : "+r"(o), "+r"(A), "+r"(C));
    blip_words2<4>(o, A, C, d1, d2, e1, e2);
    o += 4;
    A += 4;
    C += 4;
  }
  __asm__("" : "+r"(o), "+r"(A), "+r"(C));
  if (s)
    blip_words2<3>(o, A, C, d1, d2, e1, e2);
  else
    blip_words2<4>(o, A, C, d1, d2, e1, e2);
}

// A word plus the products of n steps' two taps (t) and two weights (d),
// modulo 2^32, summed in the multiply accumulator as blip_mac4 does.
template <int N> static inline u32 blip_macn(u32 o, const s32 *t, const u32 *d) {
#if defined(__mips__) && __mips_isa_rev >= 1 && __mips_isa_rev < 6
  u32 r;
  if (N == 1)
    __asm__("mtlo %1\n\tmadd %2,%4\n\tmadd %3,%5\n\tmflo %0"
            : "=r"(r)
            : "r"(o), "r"(t[0]), "r"(t[1]), "r"(d[0]), "r"(d[1])
            : "hi", "lo");
  else if (N == 2)
    __asm__("mtlo %1\n\tmadd %2,%6\n\tmadd %3,%7\n\tmadd %4,%8\n\tmadd %5,%9\n\tmflo %0"
            : "=r"(r)
            : "r"(o), "r"(t[0]), "r"(t[1]), "r"(t[2]), "r"(t[3]), "r"(d[0]), "r"(d[1]), "r"(d[2]), "r"(d[3])
            : "hi", "lo");
  else if (N == 3)
    __asm__("mtlo %1\n\tmadd %2,%8\n\tmadd %3,%9\n\tmadd %4,%10\n\tmadd %5,%11\n\tmadd %6,%12\n\tmadd %7,%13\n\tmflo %0"
            : "=r"(r)
            : "r"(o), "r"(t[0]), "r"(t[1]), "r"(t[2]), "r"(t[3]), "r"(t[4]), "r"(t[5]), "r"(d[0]), "r"(d[1]), "r"(d[2]),
              "r"(d[3]), "r"(d[4]), "r"(d[5])
            : "hi", "lo");
  else
    __asm__(
        "mtlo %1\n\tmadd %2,%10\n\tmadd %3,%11\n\tmadd %4,%12\n\tmadd %5,%13\n\tmadd %6,%14\n\tmadd %7,%15\n\t"
        "madd %8,%16\n\tmadd %9,%17\n\tmflo %0"
        : "=r"(r)
        : "r"(o), "r"(t[0]), "r"(t[1]), "r"(t[2]), "r"(t[3]), "r"(t[4]), "r"(t[5]), "r"(t[6]), "r"(t[7]), "r"(d[0]),
          "r"(d[1]), "r"(d[2]), "r"(d[3]), "r"(d[4]), "r"(d[5]), "r"(d[6]), "r"(d[7])
        : "hi", "lo");
  return r;
#else
  for (int k = 0; k < 2 * N; k++) o += (u32)t[k] * d[k];
  return o;
#endif
}

// The steps of a group of four (at sample offsets 0, S1, S2, S3 from the
// first) that reach word i: from the first whose 16 words reach that far to
// the last that has begun.
static constexpr int blip_quad_first(int s1, int s2, int s3, int i) {
  return i - 15 <= 0 ? 0 : i - 15 <= s1 ? 1 : i - 15 <= s2 ? 2 : 3;
}
static constexpr int blip_quad_last(int s1, int s2, int s3, int i) {
  return i >= s3 ? 3 : i >= s2 ? 2 : i >= s1 ? 1 : 0;
}

// Words I to 15 + S3 of a group: each sums the taps of the steps that reach
// it in one pass through the accumulator.
template <int S1, int S2, int S3, int I>
static inline __attribute__((always_inline)) void blip_quad_words(u32 *o, const s16 *const *R, const u32 *d) {
  constexpr int s[4] = {0, S1, S2, S3};
  constexpr int lo = blip_quad_first(S1, S2, S3, I), n = blip_quad_last(S1, S2, S3, I) - lo + 1;
  s32 t[8];
#pragma GCC unroll 4
  for (int k = 0; k < n; k++) {
    t[2 * k] = R[lo + k][I - s[lo + k]];
    t[2 * k + 1] = R[lo + k][I - s[lo + k] + 16];
  }
  o[I] = blip_macn<n>(o[I], t, d + 2 * lo);
  if constexpr (I < 15 + S3) blip_quad_words<S1, S2, S3, I + 1>(o, R, d);
}

// A group's words at sample offsets S1, S2, S3, its rows taken afresh: the
// compiler cannot hoist the loads that all eight forms share above the
// choice among them and spill them.
template <int S1, int S2, int S3>
static inline __attribute__((always_inline)) void blip_quad(u32 *o, const s16 *R0, const s16 *R1, const s16 *R2,
                                                            const s16 *R3, const u32 *d) {
  __asm__("" : "+r"(o), "+r"(R0), "+r"(R1), "+r"(R2), "+r"(R3));
  const s16 *const R[4] = {R0, R1, R2, R3};
  blip_quad_words<S1, S2, S3, 0>(o, R, d);
}

// Groups of four levels in a row whose steps are equal on both sides, into
// a buffer whose left side stands for both, while each group's first level
// is a change, four remain and each of a group's steps starts the same
// sample as the one before or the next: dense levels less than a sample
// apart (step, in blip_pos units << pre_shift, below one sample) always,
// levels with their entries where they fall so. Adding a group's steps
// word by word, zero ones among them included, sums what adding them one
// by one does. Returns where it stopped; *pp (dense) and last move on.
// Without the scheduling pass before register allocation: it would start
// all of a group's tap loads at once and spill them. (GCC's attribute.)
#if defined(__GNUC__) && !defined(__clang__)
#define BLIP_NO_EARLY_SCHEDULE optimize("no-schedule-insns")
#else
#define BLIP_NO_EARLY_SCHEDULE
#endif
template <bool SPARSE>
__attribute__((noinline, BLIP_NO_EARLY_SCHEDULE)) static const s32 *blip_run_quads(blip_buffer *m, const s32 *e,
                                                                                   const s32 *end, u64 *pp, u64 base,
                                                                                   u64 step, s32 *last) {
  enum { stride = SPARSE ? 3 : 2, at = SPARSE ? 1 : 0 };
  s32 pl = last[0];
  const s32 side = last[0] - last[1]; // every level's left less right, for equal steps
  u64 p = *pp;
  u32 *const out = (u32 *)m->samples[0];
  const s32 *const from = e;
  while (end - e >= 4 * stride) {
    const s32 *v = e + at;
    const s32 l0 = v[0], l1 = v[stride], l2 = v[2 * stride], l3 = v[3 * stride];
    if (l0 == pl || ((l0 - v[1] - side) | (l1 - v[stride + 1] - side) | (l2 - v[2 * stride + 1] - side) |
                     (l3 - v[3 * stride + 1] - side)))
      break;
    u64 p1, p2, p3;
    if (SPARSE) {
      p = base + (u64)(u32)e[0] * step;
      p1 = base + (u64)(u32)e[stride] * step;
      p2 = base + (u64)(u32)e[2 * stride] * step;
      p3 = base + (u64)(u32)e[3 * stride] * step;
    } else {
      p1 = p + step;
      p2 = p1 + step;
      p3 = p2 + step;
    }
    const u32 pos[4] = {(u32)(p >> pre_shift), (u32)(p1 >> pre_shift), (u32)(p2 >> pre_shift), (u32)(p3 >> pre_shift)};
    const u32 idx = pos[0] >> frac_bits, a1 = (pos[1] >> frac_bits) - idx,
              a2 = (pos[2] >> frac_bits) - (pos[1] >> frac_bits), a3 = (pos[3] >> frac_bits) - (pos[2] >> frac_bits);
    if (SPARSE && (a1 | a2 | a3) > 1) break; // a step past the next sample
    const s32 delta[4] = {l0 - pl, l1 - l0, l2 - l1, l3 - l2};
    u32 d[8];
    const s16 *R[4];
#pragma GCC unroll 4
    for (int j = 0; j < 4; j++) {
      blip_split(delta[j], pos[j] & (delta_unit - 1), &d[2 * j], &d[2 * j + 1]);
      R[j] = bl_rows.k[(pos[j] >> (frac_bits - phase_bits)) & (phase_count - 1)];
    }
    u32 *o = out + idx;
    switch (a1 | a2 << 1 | a3 << 2) {
      case 0: blip_quad<0, 0, 0>(o, R[0], R[1], R[2], R[3], d); break;
      case 1: blip_quad<1, 1, 1>(o, R[0], R[1], R[2], R[3], d); break;
      case 2: blip_quad<0, 1, 1>(o, R[0], R[1], R[2], R[3], d); break;
      case 3: blip_quad<1, 2, 2>(o, R[0], R[1], R[2], R[3], d); break;
      case 4: blip_quad<0, 0, 1>(o, R[0], R[1], R[2], R[3], d); break;
      case 5: blip_quad<1, 1, 2>(o, R[0], R[1], R[2], R[3], d); break;
      case 6: blip_quad<0, 1, 2>(o, R[0], R[1], R[2], R[3], d); break;
      default: blip_quad<1, 2, 3>(o, R[0], R[1], R[2], R[3], d); break;
    }
    pl = l3;
    p = SPARSE ? p3 : p3 + step; // levels with entries: the last step's position
    e += 4 * stride;
  }
  // the last step the furthest: its sample and the 15 after it
  const s32 reach = (s32)((SPARSE ? p : p - step) >> time_bits) + half_width * 2;
  if (e != from && reach > m->mirror_end) m->mirror_end = reach;
  *pp = p;
  last[0] = pl;
  last[1] = pl - side;
  return e;
}

__attribute__((noinline)) static void blip_run_step_any(blip_buffer *m, u32 pos, int delta_l, int delta_r) {
  blip_add_portable_at(m, pos, delta_l, delta_r);
}

static inline void blip_run_step(blip_buffer *m, u32 pos, int delta_l, int delta_r) {
  if (m->mirrored && delta_l == delta_r)
    blip_run_step_left(m, pos, delta_l);
  else
    blip_run_step_any(m, pos, delta_l, delta_r);
}
#else
static inline void blip_run_step(blip_buffer *m, u32 pos, int delta_l, int delta_r) {
  blip_add_at(m, pos, delta_l, delta_r);
}

// Levels in a row whose steps are equal on both sides and within 16 bits,
// into a buffer whose left side stands for both: the left side's taps
// alone, the level, the position and the buffer in registers. Dense levels
// are one per entry, sparse ones each with its entry (rising). The last
// step reaches furthest, so the mirrored bound is moved once. Returns where
// it stopped; *pp (dense) and last move on.
template <bool SPARSE>
__attribute__((noinline)) static const s32 *blip_run_left(blip_buffer *m, const s32 *e, const s32 *end, u64 *pp,
                                                          u64 base, u64 step, s32 *last) {
  enum { stride = SPARSE ? 3 : 2, at = SPARSE ? 1 : 0 };
  s32 pl = last[0];
  const s32 side = last[0] - last[1]; // every level's left less right
  u64 p = *pp;
  u32 *const out = (u32 *)m->samples[0];
  s32 reach = -1;
  for (; e < end; e += stride, p += SPARSE ? 0 : step) {
    const s32 l = e[at];
    if (l - e[at + 1] != side) break;
    const s32 delta = l - pl;
    if (!delta) continue; // a repeat
    if (!blip_small(delta)) break;
    if (SPARSE) p = base + (u64)(u32)e[0] * step;
    const u32 pos = (u32)(p >> pre_shift);
    const size_t idx = (size_t)(p >> time_bits); // pos >> frac_bits, a full-width index
    const __m128i *k = (const __m128i *)bl_pairs.k[(pos >> (frac_bits - phase_bits)) & (phase_count - 1)];
    blip_taps_pairs(out + idx, blip_weights(delta, pos & (delta_unit - 1)), k);
    pl = l;
    reach = (s32)idx;
  }
  if (reach >= 0 && reach + half_width * 2 > m->mirror_end) m->mirror_end = reach + half_width * 2;
  *pp = p;
  last[0] = pl;
  last[1] = pl - side;
  return e;
}
#endif

// The first of the stereo levels from f on (before end) that is not (l, r):
// after the first, four at a time while four remain, with SIMD where built
// and else in 32-bit words (their differences ORed), then one by one.
static inline const s32 *blip_repeats_end(const s32 *f, const s32 *end, s32 l, s32 r) {
  // most runs of repeats are short: the first level alone before four
  if (f >= end || f[0] != l || f[1] != r) return f;
  f += 2;
#if defined(__SSE2__)
  const __m128i v = _mm_set_epi32(r, l, r, l);
  while (end - f >= 8) {
    const __m128i a = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)f), v);
    const __m128i b = _mm_cmpeq_epi32(_mm_loadu_si128((const __m128i *)(f + 4)), v);
    if (_mm_movemask_epi8(_mm_and_si128(a, b)) != 0xFFFF) break;
    f += 8;
  }
#else
  while (end - f >= 8 && !(((u32)f[0] ^ (u32)l) | ((u32)f[1] ^ (u32)r) | ((u32)f[2] ^ (u32)l) | ((u32)f[3] ^ (u32)r) |
                           ((u32)f[4] ^ (u32)l) | ((u32)f[5] ^ (u32)r) | ((u32)f[6] ^ (u32)l) | ((u32)f[7] ^ (u32)r)))
    f += 8;
#endif
  while (f < end && f[0] == l && f[1] == r) f += 2;
  return f;
}

// The position moves by a whole period's worth each entry: the same sums
// blip_pos makes, modulo 2^64, without a multiply per level (dense levels,
// one per entry) or with one 64-bit one (sparse, each level with its entry).
template <bool PRECISE, bool SPARSE>
static void blip_add_steps_of(blip_buffer *m, u32 time, u32 period, const s32 *levels, int count, s32 *last) {
  enum { stride = SPARSE ? 3 : 2, at = SPARSE ? 1 : 0 };
  const u64 base = (u64)time * m->time_factor + m->time_offset;
  const u64 step = (u64)period * m->time_factor;
  u64 p = base;
  s32 pl = last[0], pr = last[1];
#if !defined(__SSE2__)
  const bool quads = step < time_unit; // entries under a sample apart
#endif
  for (const s32 *e = levels, *end = levels + stride * count; e < end; e += stride) {
    if (!SPARSE && e[0] == pl && e[1] == pr) {
      // levels that repeat the last make no step: passed over in a loop of
      // their own, the position moved once for all of them
      const s32 *f = blip_repeats_end(e + stride, end, pl, pr);
      p += (u64)(u32)((f - e) / stride) * step;
      e = f - stride;
      continue;
    }
    if (SPARSE) p = base + (u64)(u32)e[0] * step;
    const s32 l = e[at], r = e[at + 1];
    if (l != pl || r != pr) {
#if !defined(__SSE2__)
      if (PRECISE && (SPARSE || quads) && m->mirrored && l - pl == r - pr && end - e >= 4 * stride) {
        s32 lv[2] = {pl, pr};
        const s32 *f = blip_run_quads<SPARSE>(m, e, end, &p, base, step, lv);
        if (f != e) {
          pl = lv[0];
          pr = lv[1];
          e = f - stride;
          continue;
        }
      }
#else
      if (PRECISE && m->mirrored && l - pl == r - pr) {
        s32 lv[2] = {pl, pr};
        const s32 *f = blip_run_left<SPARSE>(m, e, end, &p, base, step, lv);
        if (f != e) {
          pl = lv[0];
          pr = lv[1];
          e = f - stride;
          continue;
        }
      }
#endif
      const u32 pos = (u32)(p >> pre_shift);
#if !defined(__SSE2__)
      // the next level a step equal on both sides as well, in this sample or
      // the next: both in one pass
      const s32 *n = e + stride + at;
      if (PRECISE && m->mirrored && l - pl == r - pr && e + stride < end && n[0] - l == n[1] - r && n[0] != l) {
        const u64 p2 = SPARSE ? base + (u64)(u32)e[stride] * step : p + step;
        const u32 pos2 = (u32)(p2 >> pre_shift);
        if ((pos2 >> frac_bits) - (pos >> frac_bits) <= 1) {
          blip_run_step_left2(m, pos, l - pl, pos2, n[0] - l);
          pl = n[0];
          pr = n[1];
          e += stride;
          p = p2 + step;
          continue;
        }
      }
#endif
      if (PRECISE)
        blip_run_step(m, pos, l - pl, r - pr);
      else
        blip_add_fast_at(m, pos, l - pl, r - pr);
      pl = l;
      pr = r;
    }
    if (!SPARSE) p += step;
  }
  last[0] = pl;
  last[1] = pr;
}

// With speed.plain one step at a time, from the time of each level.
template <bool SPARSE>
static void blip_add_steps_plain(blip_buffer *m, u32 time, u32 period, const s32 *levels, int count, s32 *last,
                                 bool precise) {
  void (*add)(blip_buffer *, u32, int, int) = precise ? blip_add_delta : blip_add_delta_fast;
  for (int i = 0; i < count; i++) {
    const s32 *e = levels + (SPARSE ? 3 : 2) * i;
    const u32 t = time + period * (SPARSE ? (u32)e[0] : (u32)i);
    if (SPARSE) e++;
    add(m, t, e[0] - last[0], e[1] - last[1]);
    last[0] = e[0];
    last[1] = e[1];
  }
}

template <bool SPARSE>
static void blip_add_steps_by(blip_buffer *m, u32 time, u32 period, const s32 *levels, int count, s32 *last,
                              bool precise) {
  if (speed.plain)
    blip_add_steps_plain<SPARSE>(m, time, period, levels, count, last, precise);
  else if (precise)
    blip_add_steps_of<true, SPARSE>(m, time, period, levels, count, last);
  else
    blip_add_steps_of<false, SPARSE>(m, time, period, levels, count, last);
}

void blip_add_steps(blip_buffer *m, u32 time, u32 period, const s32 *levels, int count, s32 *last, bool precise) {
  blip_add_steps_by<false>(m, time, period, levels, count, last, precise);
}

void blip_add_sparse_steps(blip_buffer *m, u32 time, u32 period, const s32 *steps, int count, s32 *last, bool precise) {
  blip_add_steps_by<true>(m, time, period, steps, count, last, precise);
}

void blip_end_frame(blip_buffer *m, u32 duration) { m->time_offset += (u64)duration * m->time_factor; }

int blip_samples_avail(const blip_buffer *m) { return (int)(m->time_offset >> time_bits); }

int blip_clocks_needed(const blip_buffer *m, int samples) {
  u64 needed = (u64)samples * time_unit;
  if (needed < m->time_offset) return 0;
  return (int)(u32)((needed - m->time_offset + m->time_factor - 1) / m->time_factor);
}

// Drops the count samples read (their words already cleared by the read):
// the steps past them move to the front, and the words they leave behind
// are cleared.
static void remove_samples(blip_buffer *m, int count) {
  int avail = (int)(m->time_offset >> time_bits);
  if (count > avail + buf_extra) count = avail + buf_extra; // never past the arrays
  if (count > avail)
    m->time_offset &= time_unit - 1;
  else
    m->time_offset -= (u64)count * time_unit;
  // the words that may hold steps: on a side standing for both, up to its
  // bound (zero from there on)
  const bool bounded = m->mirrored && m->mirror_end <= avail + buf_extra;
  const int end = bounded ? m->mirror_end : avail + buf_extra;
  const int kept = end > count ? end - count : 0, clear = kept > count ? kept : count;
  for (int c = 0; c < (m->mirrored ? 1 : 2); c++) {
    s32 *buf = m->samples[c];
    memmove(buf, buf + count, (size_t)kept * sizeof(s32));
    if (end > clear) memset(buf + clear, 0, (size_t)(end - clear) * sizeof(s32));
  }
  if (bounded) m->mirror_end = kept;
  // what is left (the steps past the samples read) the same on both sides:
  // from here the left side stands for both
  if (!m->mirrored && !m->no_mirror && !speed.plain && m->integrators[0] == m->integrators[1] &&
      bytes_same(m->samples[0], m->samples[1], (size_t)kept * sizeof(s32))) {
    m->mirrored = true;
    m->mirror_end = m->right_end = kept;
  }
}

// Both limits below are rare: taken out of line, they stay predicted
// branches rather than selects on the chain from one sample's sum to the
// next.
__attribute__((noinline)) static s32 blip_limit16(s32 s) { return (s >> 31) ^ 0x7FFF; }

__attribute__((noinline)) static s32 blip_limit32(s32 in) { return in < 0 ? INT32_MIN : INT32_MAX; }

static inline s32 blip_clamp(s32 s) {
  if (__builtin_expect((s16)s != s, 0)) s = blip_limit16(s);
  return s;
}

// The running sum less the sample read out plus the next input, saturated
// rather than wrapped when loud FM and PSG add up past the 32-bit range. The
// sample read out (sum >> 15, clamped) has the sum's sign and at most a
// 512th of its size, so taking it out moves the sum towards zero and never
// overflows: only the input's addition can, in the input's direction.
static inline s32 blip_next(s32 sum, s32 read, s32 in) {
  const s32 a = sum - read * 64;
  s32 r;
#if defined(__mips__)
  // no overflow flag: the sum's sign differs from both addends' (one test
  // fewer than the builtin's form)
  r = (s32)((u32)a + (u32)in);
  if (__builtin_expect(((r ^ a) & (r ^ in)) < 0, 0)) r = blip_limit32(in);
#else
  if (__builtin_expect(__builtin_add_overflow(a, in, &r), 0)) r = blip_limit32(in);
#endif
  return r;
}

// The same for a sum of several inputs (the Mega CD's three buffers).
__attribute__((noinline)) static s64 blip_limit64(s64 v) { return v < 0 ? INT32_MIN : INT32_MAX; }

static inline s32 blip_sat(s64 v) {
  if (__builtin_expect((u64)(v - INT32_MIN) > 0xFFFFFFFFu, 0)) v = blip_limit64(v);
  return (s32)v;
}

// Silent samples from out on (pairs pairs). With SSE2 in 16-byte stores,
// sixteen samples a pass (the library's fill of a frame's worth costs
// more), the rest and any other build by the plain fill.
static inline void blip_silence(s16 *out, int pairs) {
#if defined(__SSE2__)
  const __m128i z = _mm_setzero_si128();
  for (; pairs >= 16; pairs -= 16, out += 32) {
    __asm__("" : "+r"(out)); // kept a loop of stores, not made a call
    for (int k = 0; k < 4; k++) _mm_storeu_si128((__m128i *)out + k, z);
  }
#endif
  memset(out, 0, (size_t)pairs * 2 * sizeof(s16));
}

int blip_read_samples(blip_buffer *m, s16 *out, int count) {
  if (count <= 0) return 0;
  if (m->mirrored) {
    s32 sum = m->integrators[0];
    s32 *in = m->samples[0];
    const int steps = count < m->mirror_end ? count : m->mirror_end;
    int n = 0;
#pragma GCC unroll 2
    for (; n < steps; n++) {
      const s32 l = blip_clamp(sum >> delta_bits);
      out[0] = out[1] = (s16)l;
      out += 2;
      sum = blip_next(sum, l, in[n]);
      in[n] = 0;
    }
    // past the steps every input is zero: the sum only decays (towards zero,
    // so it cannot overflow), and from a zero sample on it holds
    for (; n < count; n++) {
      const s32 l = blip_clamp(sum >> delta_bits);
      if (!l) break;
      out[0] = out[1] = (s16)l;
      out += 2;
      sum -= l * 64;
    }
    blip_silence(out, count - n);
    m->integrators[0] = m->integrators[1] = sum;
    remove_samples(m, count);
    return count;
  }
  s32 suml = m->integrators[0], sumr = m->integrators[1];
  s32 *inl = m->samples[0], *inr = m->samples[1];
  for (int n = 0; n < count; n++) {
    s32 l = blip_clamp(suml >> delta_bits);
    s32 r = blip_clamp(sumr >> delta_bits);
    out[0] = (s16)l;
    out[1] = (s16)r;
    out += 2;
    suml = blip_next(suml, l, inl[n]);
    sumr = blip_next(sumr, r, inr[n]);
    inl[n] = inr[n] = 0;
  }
  m->integrators[0] = (s32)suml;
  m->integrators[1] = (s32)sumr;
  remove_samples(m, count);
  return count;
}

int blip_mix_samples(blip_buffer *m1, blip_buffer *m2, blip_buffer *m3, s16 *out, int count) {
  if (count <= 0) return 0;
  blip_buffer *const all[3] = {m1, m2, m3};
  for (blip_buffer *m : all) {
    if (m->mirrored) blip_unmirror(m);
    m->no_mirror = true;
  }
  s32 suml = m1->integrators[0], sumr = m1->integrators[1];
  const s32 *a0 = m1->samples[0], *a1 = m1->samples[1];
  const s32 *b0 = m2->samples[0], *b1 = m2->samples[1];
  const s32 *c0 = m3->samples[0], *c1 = m3->samples[1];
  for (int n = 0; n < count; n++) {
    s32 l = blip_clamp(suml >> delta_bits);
    s32 r = blip_clamp(sumr >> delta_bits);
    out[0] = (s16)l;
    out[1] = (s16)r;
    out += 2;
    suml = blip_sat((s64)suml + a0[n] + b0[n] + c0[n] - (l * 64));
    sumr = blip_sat((s64)sumr + a1[n] + b1[n] + c1[n] - (r * 64));
  }
  m1->integrators[0] = (s32)suml;
  m1->integrators[1] = (s32)sumr;
  for (blip_buffer *m : all)
    for (s32 *side : m->samples) memset(side, 0, (size_t)count * sizeof(s32));
  remove_samples(m1, count);
  remove_samples(m2, count);
  remove_samples(m3, count);
  return count;
}

void blip_discard_samples_dirty(blip_buffer *m, int count) {
  if (count < 0 || count > (int)(m->time_offset >> time_bits))
    m->time_offset &= time_unit - 1;
  else
    m->time_offset -= (u64)count * time_unit;
}

blip_buffer_state *blip_new_buffer_state(void) { return (blip_buffer_state *)calloc(1, sizeof(blip_buffer_state)); }

void blip_delete_buffer_state(blip_buffer_state *s) { free(s); }

void blip_save_buffer_bytes(const blip_buffer *m, u8 *p) {
  const s32 right = m->mirrored ? m->integrators[0] : m->integrators[1];
  memcpy(p + offsetof(blip_buffer_state, time_offset), &m->time_offset, 8);
  memcpy(p + offsetof(blip_buffer_state, integrators), &m->integrators[0], 4);
  memcpy(p + offsetof(blip_buffer_state, integrators) + 4, &right, 4);
  int n = m->capacity + buf_extra < BLIP_STATE_SAMPLES ? m->capacity + buf_extra : BLIP_STATE_SAMPLES;
  for (int c = 0; c < 2; c++) {
    u8 *head = p + offsetof(blip_buffer_state, head) + c * sizeof(blip_buffer_state::head[0]);
    const s32 *side = m->samples[m->mirrored ? 0 : c];
    const int from = side ? n : 0;
    if (side) state_copy(head, side, (size_t)n * sizeof(s32));
    if (from < BLIP_STATE_SAMPLES) state_zero(head + from * 4, (size_t)(BLIP_STATE_SAMPLES - from) * sizeof(s32));
  }
}

void blip_save_buffer_state(const blip_buffer *m, blip_buffer_state *s) { blip_save_buffer_bytes(m, (u8 *)s); }

bool blip_load_buffer_state(blip_buffer *m, const blip_buffer_state *s) {
  // everything past the waiting samples and their steps is zero
  u64 waiting = s->time_offset >> time_bits;
  if (waiting + buf_extra > BLIP_STATE_SAMPLES || (int)waiting + buf_extra > m->capacity + buf_extra) return false;
  if (m->mirrored) blip_unmirror(m); // both arrays real: the image covers only their start
  m->time_offset = s->time_offset;
  m->integrators[0] = s->integrators[0];
  m->integrators[1] = s->integrators[1];
  for (int c = 0; c < 2; c++)
    if (m->samples[c])
      memcpy(m->samples[c], s->head[c],
             sizeof(s->head[c]) < (size_t)(m->capacity + buf_extra) * sizeof(s32)
                 ? sizeof(s->head[c])
                 : (size_t)(m->capacity + buf_extra) * sizeof(s32));
  return true;
}

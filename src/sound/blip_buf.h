// Stereo band-limited step buffer: sources add level changes at input-clock
// times, the owner ends frames and reads complete samples at the output rate.
#pragma once
#include "core/shared.h"

struct blip_buffer {
  u64 time_factor; // output samples per input clock, << 52
  u64 time_offset; // position in output samples, << 52
  s32 capacity;
  s32 integrators[2];
  s32 *samples[2];
  // Both sides the same (every step so far equal on both): the left side
  // stands for both and the right array is left as it was when they became
  // the same. mirror_end bounds the left side's steps (zero from there on;
  // reads move it back), right_end what the right array held then.
  bool mirrored;
  bool no_mirror; // a buffer mixed with others keeps both sides
  s32 mirror_end;
  s32 right_end;
};

// Samples a snapshot keeps from the start of a buffer: the ones waiting
// to be read and the steps already added beyond them (18 at most).
#define BLIP_STATE_SAMPLES 64

// Fast save-state snapshot of a buffer.
struct blip_buffer_state {
  u64 time_offset;
  s32 integrators[2];
  s32 head[2][BLIP_STATE_SAMPLES];
};

blip_buffer *blip_new(int capacity);
void blip_delete(blip_buffer *m);
void blip_set_rates(blip_buffer *m, double clock_rate, double sample_rate);
void blip_clear(blip_buffer *m);
void blip_add_delta(blip_buffer *m, u32 time, int delta_l, int delta_r);
// The same steps without SIMD: what blip_add_delta is tested against.
void blip_add_delta_portable(blip_buffer *m, u32 time, int delta_l, int delta_r);
void blip_add_delta_fast(blip_buffer *m, u32 time, int delta_l, int delta_r);
// The steps from *last to each of count stereo levels in turn, one level
// every period clocks from time on (a level equal to the one before adds
// none), by blip_add_delta's or blip_add_delta_fast's steps; *last ends as
// the final level.
void blip_add_steps(blip_buffer *m, u32 time, u32 period, const s32 *levels, int count, s32 *last, bool precise);
// The same for count levels each with its entry number (entry, left,
// right), the entries rising: a level holds from time + entry * period.
void blip_add_sparse_steps(blip_buffer *m, u32 time, u32 period, const s32 *steps, int count, s32 *last, bool precise);
void blip_end_frame(blip_buffer *m, u32 duration);
int blip_samples_avail(const blip_buffer *m);
int blip_clocks_needed(const blip_buffer *m, int samples);
int blip_read_samples(blip_buffer *m, s16 *out, int count);
int blip_mix_samples(blip_buffer *m1, blip_buffer *m2, blip_buffer *m3, s16 *out, int count);
void blip_discard_samples_dirty(blip_buffer *m, int count);

blip_buffer_state *blip_new_buffer_state(void);
void blip_delete_buffer_state(blip_buffer_state *s);
void blip_save_buffer_state(const blip_buffer *m, blip_buffer_state *s);
// The same record's bytes at p (any alignment), as blip_buffer_state lays
// them out.
void blip_save_buffer_bytes(const blip_buffer *m, u8 *p);
// False (nothing changed) when the snapshot holds more waiting samples
// than it has room for.
bool blip_load_buffer_state(blip_buffer *m, const blip_buffer_state *s);

// FM engine selection, lazy catch-up of the FM chips, the sound save block
// and the audio output stage.
#include "sound/sound.h"
#include "sound/eq.h"
#include "sound/opn2.h"
#include "core/speed.h"
#include "sound/pico_adpcm.h"
#include "sound/ym2413.h"
#include "core/system.h"
#include "host/config.h"
#include "host/host_services.h"
#include "cd/scd.h"
#include "core/state.h"

sound_output snd;

// ---------------------------------------------------------------------------
// FM engine glue

#define FM_BUFFER_ENTRIES 25920

static void NULL_fm_reset(unsigned int cycles) {}
static void NULL_fm_write(unsigned int cycles, unsigned int a, unsigned int v) {}
static unsigned int NULL_fm_read(unsigned int cycles, unsigned int a) { return 0; }

// Until sound_init selects an engine, accesses do nothing.
void (*YM_Update)(s32 *buffer, int length) = nullptr;
void (*fm_reset)(unsigned int cycles) = NULL_fm_reset;
void (*fm_write)(unsigned int cycles, unsigned int address, unsigned int data) = NULL_fm_write;
unsigned int (*fm_read)(unsigned int cycles, unsigned int address) = NULL_fm_read;

static s32 fm_buffer[FM_BUFFER_ENTRIES * 2];
static s32 fm_cycles_start;
// Master clocks per FM entry: a YM2612 sample of the table engine (144
// chip clocks of 7), an internal clock of the cycle-exact engine (6 chip
// clocks of 7), a YM2413 sample (72 Z80 clocks of 15).
enum { FM_MCLK_YM2612_SAMPLE = 144 * 7, FM_MCLK_OPN2_CLOCK = 6 * 7, FM_MCLK_YM2413_SAMPLE = 72 * 15 };
// What the chip's reads and writes use, in one record: on the 32-bit
// target one base address reaches it all. cycles_read: the latest time a
// status read of the table engine stood for; dac_time: the time up to
// which a catch-up at each DAC write would have made the entries by now
// (the status reads since only stand for theirs), for a save block taken
// between a frame's accesses; latch and dac_on: the chip's address latch
// and DAC enable as its writes leave them; busy_owed: cycles_busy holds
// the latest data write's time + FM_BUSY_SLACK, not yet its busy end (never
// with speed.plain: the end is worked out at the write); flags_on,
// flags_kept, flag_at and dac_queued: see below.
enum { FM_DAC_QUEUE_MAX = 256 };
static struct {
  s32 *ptr = fm_buffer; // the next entry
  s32 cycles_count, cycles_ratio = FM_MCLK_YM2612_SAMPLE;
  u32 cycles_busy;
  bool busy_owed;
  s32 cycles_read, dac_time;
  bool flags_on, dac_on;
  u8 flags_kept;
  u32 flag_at[2];
  // timer A's and B's periods in cycles (0: not fetched since the flags
  // were worked out) and the time of the last entry fm_buffer has room for
  // (the same while entries are made)
  u32 flag_period[2], last_entry;
  // the flags (bits 0, 1) whose resets through register 27 are owed to the
  // chip, each at its time
  u32 resets_owed;
  u32 reset_at[2];
  int dac_queued;
  u32 latch;
  s32 dac_entry[FM_DAC_QUEUE_MAX];
  u8 dac_data[FM_DAC_QUEUE_MAX];
  // the chip's latch (set by address writes as YM2612Write sets it) and
  // mode register (27, which a timer write sets to the value)
  u16 *chip_latch = YM2612LatchRef();
  u32 *chip_mode = YM2612ModeRef();
} fmg;
// After a data write the YM2612 reports busy for 32 internal clocks from
// the next clock edge; a state image's busy time stays below twice that.
enum { FM_BUSY_CLOCKS = 32, FM_BUSY_MAX_MCLK = 2 * FM_BUSY_CLOCKS * FM_MCLK_OPN2_CLOCK };
static s32 fm_last[2];

// The busy end of a data write at the given time (at most FM_BUSY_SLACK
// past it).
enum { FM_BUSY_SLACK = FM_MCLK_OPN2_CLOCK - 1 + FM_BUSY_CLOCKS * FM_MCLK_OPN2_CLOCK };
static inline u32 fm_busy_end(u32 cycles) {
  return ((cycles + FM_MCLK_OPN2_CLOCK - 1) / FM_MCLK_OPN2_CLOCK) * FM_MCLK_OPN2_CLOCK +
         FM_BUSY_CLOCKS * FM_MCLK_OPN2_CLOCK;
}

// The latest data write's busy end, its division by the clock done when a
// read needs it rather than at every write.
static inline u32 fm_busy_until(void) {
  if (fmg.busy_owed) {
    fmg.busy_owed = false;
    fmg.cycles_busy = fm_busy_end(fmg.cycles_busy - FM_BUSY_SLACK);
  }
  return fmg.cycles_busy;
}

// Whether the chip is busy at the given time: the bound a write left
// decides most reads.
static inline bool fm_busy_at(u32 cycles) { return cycles < fmg.cycles_busy && cycles < fm_busy_until(); }
// Every entry of the frame so far not made by this frame's runs holds
// fm_last: the ones carried in are that level and no DAC difference was
// added to any. With the table engine's runs of one level, fm_last too, the
// frame makes no step.
static bool fm_flat;

static opn2_chip ym3438;
alignas(4) static s16 ym3438_accm[24][2];
static s32 ym3438_sample[2];
static s32 ym3438_cycles;

// The clocked engine makes one entry per internal clock, 24 equal ones a
// sample: instead of the entries it keeps where they change (and the
// frame's first), as entry number and level. fmg.ptr still counts entries.
struct fm_step {
  s32 entry;
  s32 level[2];
};
// (read as the band-limited buffer's (entry, left, right) steps)
static_assert(sizeof(fm_step) == 3 * sizeof(s32), "a step is three words");
#define FM_STEPS_MAX (FM_BUFFER_ENTRIES / 24 + 2)
static fm_step fm_steps[FM_STEPS_MAX];
static int fm_step_count;
static bool fm_clocked;

static void YM3438_Run(int entry, int length);

// Data writes of the clocked engine wait here with their entry number (the
// entries before them are counted as made, not yet run) and are taken at
// that clock inside one run; every access that needs the chip as it stands
// runs them first. Not with speed.plain. Status reads while writes wait:
// the chip's status record run ahead
// through them (up to ahead_next, ahead_at clocks from the first owed
// entry), without the chip's clocks. The writes from timed on hold their
// times (cycles) in place of clocks until an access needs their entries
// counted (ym3438_time_writes). One record: on the 32-bit target one base
// address reaches it all.
enum { YM3438_QUEUE_MAX = 256 };
static struct {
  opn2_write queue[YM3438_QUEUE_MAX];
  u32 queued, head, timed;
  int owed_entry; // the first entry not yet run
  int owed;       // entries counted but not run
  bool ahead_on;
  u32 ahead_next, ahead_at;
  opn2_status ahead;
} yq;

static inline void ym3438_ahead_start(void) {
  if (!yq.ahead_on) {
    OPN2_StatusOf(&ym3438, &yq.ahead);
    yq.ahead_on = true;
    yq.ahead_next = 0;
    yq.ahead_at = 0;
  }
}

// The status record at `at` clocks from the first owed entry (at or after
// the last queued write).
static void ym3438_ahead_to(u32 at) {
  ym3438_ahead_start();
  OPN2_StatusRunWrites(&yq.ahead, yq.queue + yq.ahead_next, yq.queued - yq.ahead_next, (u32)yq.owed_entry, yq.ahead_at,
                       at);
  yq.ahead_next = yq.queued;
  yq.ahead_at = at;
}

// ym3438_ahead_to, then the record's read of the port, in one call (the
// record started).
static inline u32 ym3438_ahead_on_read(u32 at, u32 a) {
  const u32 from = yq.ahead_at, next = yq.ahead_next, q = yq.queued;
  yq.ahead_at = at;
  if (next == q) return OPN2_StatusPassRead(&yq.ahead, at - from, a);
  yq.ahead_next = q;
  return OPN2_StatusRunRead(&yq.ahead, yq.queue + next, q - next, (u32)yq.owed_entry, from, at, a);
}

static void ym3438_time_writes(void);
static void ym3438_time_read(unsigned int cycles);

static void ym3438_flush(void) {
  if (yq.timed != yq.queued) ym3438_time_writes();
  yq.head = 0;
  if (yq.owed) YM3438_Run(yq.owed_entry, yq.owed);
  // writes after the last entry
  for (u32 i = yq.head; i < yq.queued; i++) OPN2_Write(&ym3438, yq.queue[i].port, yq.queue[i].data);
  if (yq.ahead_on) {
    // the last status read among them, its hold time counted down since
    const u32 since = (u32)yq.owed - yq.ahead_at;
    ym3438.status = yq.ahead.status;
    ym3438.status_time = yq.ahead.status_time > since ? yq.ahead.status_time - since : 0;
    yq.ahead_on = false;
  }
  yq.queued = 0;
  yq.timed = 0;
  yq.owed = 0;
}

// fmg.ptr never passes the buffer's end: an unsigned count takes one shift.
static inline int fm_room(void) {
  return (int)((u32)((const char *)(fm_buffer + FM_BUFFER_ENTRIES * 2) - (const char *)fmg.ptr) / (2 * sizeof(s32)));
}

// The table engine's status as the timers run on without a write: the
// status as it stands and the times from which timer A's and timer B's
// flags are up (UINT32_MAX: not before a write), worked out at a read. A
// write to the timers' registers (24-27), a reset, a load and the frame's
// end drop them. Not with speed.plain (fmg.flags_on, flags_kept,
// flag_at).

// The entries that d > 0 cycles past fmg.cycles_count reach: up to the first
// entry time at or after it (most runs are one entry: no division then).
static inline int fm_entries_over(int d) {
  return d <= fmg.cycles_ratio ? 1 : (d + fmg.cycles_ratio - 1) / fmg.cycles_ratio;
}

// The entries from fmg.cycles_count up to the first entry time at or after
// the given time, as many as fm_buffer still has room for.
static inline int fm_entries_upto(int cycles) {
  if (!YM_Update || fmg.cycles_count >= cycles) return 0;
  int n = fm_entries_over(cycles - fmg.cycles_count);
  int room = fm_room();
  return n > room ? room : n;
}

// The same up to the given time or the latest read's.
static inline int fm_entries_due(int cycles) {
  return fm_entries_upto(cycles < fmg.cycles_read ? fmg.cycles_read : cycles);
}

// The entries due at each waiting write's time counted, as at the write,
// and its clock set (the engine is the clocked one: entries are made).
// From the first entry not counted every count is a whole number of
// entries k: the latest write's time rounded up, never past the room.
// With READ, then the entries due at a read at `cycles` counted as
// ym3438_owe counts them.
template <bool READ> static inline __attribute__((always_inline)) void ym3438_time(s32 cycles) {
  const s32 ratio = fmg.cycles_ratio, count = fmg.cycles_count;
  const int room = fm_room();
  auto entries_to = [ratio, count](s32 c) { return (c - count + ratio - 1) / ratio; };
  // (most often the latest read's entries are counted already)
  int k = fmg.cycles_read > count ? entries_to(fmg.cycles_read) : 0;
  k = k > room ? room : k;
  const u32 base = (u32)(yq.owed_entry + yq.owed), q = yq.queued;
  for (u32 i = yq.timed; i < q; i++) {
    const int e = entries_to((s32)yq.queue[i].clock);
    if (e > k) k = e > room ? room : e;
    yq.queue[i].clock = base + (u32)k;
  }
  if (READ) {
    const int e = entries_to(cycles < fmg.cycles_read ? fmg.cycles_read : cycles);
    if (e > k) k = e > room ? room : e;
  }
  fmg.ptr += k * 2;
  fmg.cycles_count = count + k * ratio;
  yq.owed += k;
  yq.timed = q;
}

static void ym3438_time_writes(void) { ym3438_time<false>(0); }

// ym3438_time_writes, then ym3438_owe at a read, in one pass.
static __attribute__((noinline)) void ym3438_time_read(unsigned int cycles) { ym3438_time<true>((s32)cycles); }

// The first time at which m entries are due (m >= 1), or UINT32_MAX when
// the buffer has no room for them.
static inline u32 fm_due_time(int m) {
  if (m > fm_room()) return UINT32_MAX;
  return (u32)(fmg.cycles_count + (m - 1) * fmg.cycles_ratio + 1);
}

// DAC writes of the table engine not yet taken (fmg.dac_entry, dac_data,
// in the record for one base address): the entry from which each byte
// holds (entries before the first are the chip's as it stands). The DAC
// adds to the mix on its own, so the entries are made in one run with the
// byte before them and each write's difference is added from its entry on;
// drivers write the DAC hundreds of times a frame and little else. A
// queued write's time stands as a status read's does: the entries up to it
// are due. Not with speed.plain.

static void fm_latch_sync(void) {
  fmg.latch = YM2612Latch();
  fmg.dac_on = YM2612DacOn();
}

// The queued writes taken once the entries up to the last one are made
// (they are due: fm_update has made them, with the byte before the first).
static void fm_dac_take(void) {
  static s32 diff[FM_DAC_QUEUE_MAX][2];
  const int n = fmg.dac_queued;
  fmg.dac_queued = 0;
  // within the owed runs: they hear the bytes when made
  if (YM2612DacOwed(fmg.dac_data, fmg.dac_entry, n, fm_buffer)) return;
  // no entry made since the first: the last byte is all that stays
  const bool made = fm_buffer + 2 * fmg.dac_entry[0] < fmg.ptr;
  if (!YM2612DacWrites(fmg.dac_data, n, made ? &diff[0][0] : nullptr)) return;
  fm_flat = false;
  for (int i = 0; i < n; i++) {
    const s32 dl = diff[i][0], dr = diff[i][1];
    if (!(dl | dr)) continue;
    s32 *e = fm_buffer + 2 * fmg.dac_entry[i];
    s32 *end = i + 1 < n ? fm_buffer + 2 * fmg.dac_entry[i + 1] : fmg.ptr;
    for (; e < end; e += 2) {
      e[0] += dl;
      e[1] += dr;
    }
  }
}

static inline int fm_entries_made(void) {
  return (int)((u32)((const char *)fmg.ptr - (const char *)fm_buffer) / (2 * sizeof(s32)));
}

// The next n entries.
static inline void fm_make(int n) {
  if (fm_clocked)
    YM3438_Run(fm_entries_made(), n);
  else
    YM_Update(fmg.ptr, n);
  fmg.ptr += n * 2;
  VANTREL_ASSERT(fmg.ptr <= fm_buffer + FM_BUFFER_ENTRIES * 2);
  fmg.cycles_count += n * fmg.cycles_ratio;
}

static void fm_resets_take(void);

// Produces the entries due at the given time.
static inline void fm_update(int cycles) {
  if (yq.queued) ym3438_flush();
  if (fmg.resets_owed) fm_resets_take();
  int n = fm_entries_due(cycles);
  if (n > 0) fm_make(n);
  if (fmg.dac_queued) fm_dac_take();
}

static void fm_dac_settle(void) {
  if (yq.timed != yq.queued) ym3438_time_writes();
  if (fmg.resets_owed) fm_resets_take();
  const int n = fm_entries_upto(fmg.dac_time);
  if (n > 0) fm_make(n);
  if (fmg.dac_queued) fm_dac_take();
}

// A DAC write's time stands as a status read's does: the entries up to it
// are due.
static inline void fm_dac_stands(unsigned int cycles) {
  // stored either way: no branch
  fmg.cycles_read = (s32)cycles > fmg.cycles_read ? (s32)cycles : fmg.cycles_read;
  fmg.dac_time = fmg.cycles_read;
}

// The same, returning the entry from which the byte holds: the one
// fm_entries_upto reaches, as an index into fm_buffer (the table engine's
// YM_Update is set).
static inline s32 fm_dac_due(unsigned int cycles) {
  fm_dac_stands(cycles);
  const s32 made = fm_entries_made(), d = fmg.cycles_read - fmg.cycles_count;
  if (d <= 0) return made;
  const s32 e = made + fm_entries_over(d);
  return e > FM_BUFFER_ENTRIES ? FM_BUFFER_ENTRIES : e;
}

// A data write after the entries due before it (every write with
// speed.plain), out of line: the DAC's and the address's paths keep clear
// of its registers.
__attribute__((noinline)) static void ym2612_write_caught_up(unsigned int cycles, unsigned int a, unsigned int v) {
  fm_update((int)cycles);
  // the write's time stands as a read's: the flags are worked out from the
  // entries it made (a read at an earlier time finds the status they leave)
  if ((s32)cycles > fmg.cycles_read) fmg.cycles_read = (s32)cycles;
  YM2612Write(a, v);
  if ((u32)(fmg.latch - 0x24) < 4) fmg.flags_on = false; // the timers' registers
  if (fmg.latch == 0x2B) fmg.dac_on = (v & 0x80) != 0;
}

// The flags' times from the timers' counts as they stand.
static inline void fm_flags_at(const int *at) {
  for (int i = 0; i < 2; i++) fmg.flag_at[i] = at[i] ? fm_due_time(at[i]) : UINT32_MAX;
  fmg.flag_period[0] = fmg.flag_period[1] = 0;
  fmg.flags_on = true;
}

// The same write after the n entries due before it.
static void ym2612_timer_write_after(int n, unsigned int v) {
  s32 *const run = fmg.ptr;
  if (n > 0) {
    fmg.ptr += n * 2;
    fmg.cycles_count += n * fmg.cycles_ratio;
  }
  int at[2];
  fmg.flags_kept = (u8)YM2612TimerWrite(run, n, v, &at[0], &at[1]);
  fm_flags_at(at);
}

// A timer register's write (24-27) with nothing queued: the entries due
// before it handed to the chip with it, the flags worked out again from
// what the write leaves (as the next read would).
__attribute__((noinline)) static void ym2612_timer_write(unsigned int cycles, unsigned int v) {
  if (fmg.resets_owed) fm_resets_take();
  ym2612_timer_write_after(fm_entries_due((int)cycles), v);
}

// The owed flag resets handed to the chip at their times, each with the
// entries due before it (the mode's other bits are the chip's as it
// stands: a write that changes them takes the owed resets first), the
// latch and the mode the last write left put back.
static void fm_resets_take(void) {
  const u32 mode = *fmg.chip_mode;
  const u16 latch = *fmg.chip_latch;
  u32 at[2];
  for (int i = 0; i < 2; i++) at[i] = fmg.resets_owed >> i & 1 ? fmg.reset_at[i] : UINT32_MAX;
  fmg.resets_owed = 0;
  *fmg.chip_latch = 0x27;
  while ((at[0] & at[1]) != UINT32_MAX) {
    const u32 t = at[0] < at[1] ? at[0] : at[1];
    const u32 bits = (at[0] == t ? 1u : 0u) | (at[1] == t ? 2u : 0u);
    ym2612_timer_write_after(fm_entries_upto((int)t), (mode & 0xCF) | bits << 4);
    for (int i = 0; i < 2; i++)
      if (bits >> i & 1) at[i] = UINT32_MAX;
  }
  *fmg.chip_mode = mode;
  *fmg.chip_latch = latch;
}

// The timers' periods in cycles and the last entry's time, fetched once
// after the flags are worked out.
__attribute__((noinline)) static void fm_periods_fetch(void) {
  int at[2];
  YM2612Periods(&at[0], &at[1]);
  for (int i = 0; i < 2; i++) fmg.flag_period[i] = (u32)at[i] * (u32)fmg.cycles_ratio;
  fmg.last_entry = (u32)fmg.cycles_count + (u32)(fm_room() - 1) * (u32)fmg.cycles_ratio + 1;
}

static void ym2612_mode_write(unsigned int cycles, unsigned int v);

// The same once the timers' periods are fetched.
__attribute__((noinline)) static void ym2612_mode_write_fetched(unsigned int cycles, unsigned int v) {
  fm_periods_fetch();
  ym2612_mode_write(cycles, v);
}

// A data write to register 27, out of line: the other writes' paths keep
// clear of its registers. One that changes only the flag reset bits, with
// the flags known, needs no entries: the chip's timers run on as they
// were. A flag up at the write's time (rising within the entries due) is
// reset: it rises again at its timer's next overflow, and the reset is owed
// to the chip at that time (a later one of the same flag supersedes it).
// Else (the mode changes, CSM, a flag the chip holds, the write's entries
// past the buffer) the write takes the timers' way. Every call a tail
// call: no frame. Inline in YM2612_Write: drivers write it hundreds of
// times a frame.
static inline __attribute__((always_inline)) void ym2612_mode_write_in(unsigned int cycles, unsigned int v) {
  v &= 0xFF;
  const u32 bits = v >> 4;
  if (!fmg.flags_on || ((v ^ *fmg.chip_mode) & 0xCF) || (v & 0xC0) == 0x80 || (bits & fmg.flags_kept))
    return ym2612_timer_write(cycles, v);
  const u32 t = (s32)cycles > fmg.cycles_read ? cycles : (u32)fmg.cycles_read;
  const u32 up = ((bits & 1) && t >= fmg.flag_at[0] ? 1u : 0u) | ((bits & 2) && t >= fmg.flag_at[1] ? 2u : 0u);
  if (up) {
    if (!fmg.flag_period[0]) return ym2612_mode_write_fetched(cycles, v);
    if (t >= fmg.last_entry + (u32)fmg.cycles_ratio) return ym2612_timer_write(cycles, v);
    for (int i = 0; i < 2; i++) {
      if (!(up >> i & 1)) continue;
      // the first overflow after t (most often the next one)
      const u32 p = fmg.flag_period[i], d = t - fmg.flag_at[i];
      const u32 f = fmg.flag_at[i] + (d < p ? p : (d / p + 1) * p);
      fmg.flag_at[i] = f <= fmg.last_entry ? f : UINT32_MAX;
      fmg.reset_at[i] = t;
    }
    fmg.resets_owed |= up;
  }
  // the time stands as a catch-up would have left it (a save block's
  // entries reach it too)
  fmg.cycles_read = fmg.dac_time = (s32)t;
  *fmg.chip_mode = v;
}

__attribute__((noinline)) static void ym2612_mode_write(unsigned int cycles, unsigned int v) {
  ym2612_mode_write_in(cycles, v);
}

static void YM2612_Write(unsigned int cycles, unsigned int a, unsigned int v) {
  if (!(a & 1)) {
    fmg.latch = (a & 2) << 7 | (v & 0xFF);
    *fmg.chip_latch = (u16)fmg.latch;
    return;
  }
  if (config.fm_chip_variant < FM_CHIP_ENHANCED) {
    fmg.cycles_busy = cycles + FM_BUSY_SLACK;
    fmg.busy_owed = true;
    if (speed.plain) fm_busy_until();
  }
  // the queue taken first when full, or before a byte of the DAC off (a
  // write to register 2B takes it: it stays empty while the DAC is off)
  if (fmg.latch != 0x2A || speed.plain || (fmg.dac_queued && (!fmg.dac_on || fmg.dac_queued == FM_DAC_QUEUE_MAX))) {
    if ((u32)(fmg.latch - 0x24) < 4 && !speed.plain && !fmg.dac_queued && !yq.queued) {
      if (fmg.latch == 0x27)
        ym2612_mode_write_in(cycles, v);
      else
        ym2612_timer_write(cycles, v);
    } else
      ym2612_write_caught_up(cycles, a, v);
    return;
  }
  const u8 byte = (u8)v;
  if (!fmg.dac_on) {
    // not heard: only the chip's byte changes
    fm_dac_stands(cycles);
    YM2612DacOff(byte);
    return;
  }
  const s32 entry = fm_dac_due(cycles);
  // a write within the entry of the one before replaces it
  if (!fmg.dac_queued || fmg.dac_entry[fmg.dac_queued - 1] != entry) fmg.dac_entry[fmg.dac_queued++] = entry;
  fmg.dac_data[fmg.dac_queued - 1] = byte;
}

// A status read makes no entries: the status comes from the timers as the
// due entries will leave them, and the entries are made at the next write
// or the frame's end, the same whether or not a read came between. The
// read's time still stands as a catch-up would have left it: entries are
// due at least up to it (another processor may read at an earlier time).
// The flags' times from the timers as they stand; false with speed.plain.
static inline bool fm_flags_refresh(void) {
  if (speed.plain) return false;
  if (fmg.resets_owed) fm_resets_take();
  int at[2];
  fmg.flags_kept = (u8)YM2612Flags(&at[0], &at[1]);
  fm_flags_at(at);
  return true;
}

static inline unsigned int ym2612_flags(unsigned int cycles) {
  if (!fmg.flags_on && !fm_flags_refresh()) return YM2612ReadAfter(fm_entries_due((int)cycles));
  const u32 t = (s32)cycles > fmg.cycles_read ? cycles : (u32)fmg.cycles_read;
  return fmg.flags_kept | (t >= fmg.flag_at[0] ? 1u : 0u) | (t >= fmg.flag_at[1] ? 2u : 0u);
}

static unsigned int ym2612_status_at(unsigned int cycles, unsigned int a) {
  if (a && config.fm_chip_variant == FM_CHIP_DISCRETE) return 0;
  return ym2612_flags(cycles) | (fm_busy_at(cycles) ? 0x80 : 0);
}

static unsigned int ym2612_read_at(unsigned int cycles, unsigned int a) {
  if (a && config.fm_chip_variant == FM_CHIP_DISCRETE) return 0;
  const unsigned int v = ym2612_flags(cycles) | (fm_busy_at(cycles) ? 0x80 : 0);
  if ((s32)cycles > fmg.cycles_read) fmg.cycles_read = (s32)cycles;
  return v;
}

// Without the flags worked out, out of line: the reads that find them
// keep to a few registers.
__attribute__((noinline)) static unsigned int ym2612_read_first(unsigned int cycles, unsigned int a) {
  return ym2612_read_at(cycles, a);
}

static unsigned int YM2612_Read(unsigned int cycles, unsigned int a) {
  if (__builtin_expect(!fmg.flags_on, 0)) return ym2612_read_first(cycles, a);
  return ym2612_read_at(cycles, a);
}

static void YM2612_Reset(unsigned int cycles) {
  fm_update((int)cycles);
  YM2612ResetChip();
  fm_latch_sync();
  fmg.cycles_busy = 0;
  fmg.busy_owed = false;
  fmg.flags_on = false;
}

// The clocked engine's entries come from YM3438_Run (fm_update calls it);
// this only marks the engine as producing sound.
static void YM3438_Update(s32 *buffer, int length) {}

// A level step at entry, unless it repeats the last one (the frame's first
// entry always starts a step).
static inline void fm_step_at(int entry, s32 l, s32 r) {
  if (entry && fm_step_count && fm_steps[fm_step_count - 1].level[0] == l && fm_steps[fm_step_count - 1].level[1] == r)
    return;
  if (fm_step_count < FM_STEPS_MAX) fm_steps[fm_step_count++] = {entry, {l, r}};
}

// Whether every pair in ym3438_accm came from the chip (a loaded one need
// not): then each side lies within -257..257 and 24 of them sum within 16
// bits, so both sides add up in one 32-bit word.
static bool ym3438_accm_chip;
// Not with speed.plain, from the chip's pairs: the sum of ym3438_accm[0 ..
// ym3438_cycles - 1] as left + 65536 * right, when ym3438_acc_kept.
static u32 ym3438_acc;
static bool ym3438_acc_kept;

// The sum of the accumulator's 24 pairs, at the end of a sample.
static inline void ym3438_sum(s32 *l, s32 *r) {
  *l = *r = 0;
  for (int j = 0; j < 24; j++) {
    *l += ym3438_accm[j][0];
    *r += ym3438_accm[j][1];
  }
}

// The chip's clocks for entries entry .. entry + n - 1, with the queued
// writes that fall among them or at their end: as pairs into out, or
// summed into s (out null).
static inline void ym3438_run_chip(int entry, u32 n, s16 *out, opn2_sums *s) {
  const u32 h = yq.head, to = (u32)entry + n;
  // (head stays past the writes a flush took)
  u32 e = yq.queued > h ? yq.queued : h;
  // clocks in order once timed: the few past the run found from the end
  if (yq.timed == yq.queued)
    while (e > h && yq.queue[e - 1].clock > to) e--;
  else
    for (e = h; e < yq.queued && yq.queue[e].clock <= to;) e++;
  if (!out) {
    OPN2_RunSums(&ym3438, n, s, yq.queue + h, e - h, (u32)entry);
  } else if (e == h) {
    OPN2_Run(&ym3438, n, out);
    return;
  } else {
    OPN2_RunWrites(&ym3438, n, out, yq.queue + h, e - h, (u32)entry);
  }
  yq.head = e;
}

// A sample's level as a step ending at entry.
static inline void ym3438_level(int entry, s32 l, s32 r) {
  ym3438_sample[0] = l;
  ym3438_sample[1] = r;
  fm_step_at(entry, l * 11, r * 11);
}

// The steps of the sums from q to stop (after the first sum), the windows
// ending 24 entries apart after *end, each a sum that differs from the one
// before: at most one a sum, so the caller makes room for them all. The
// right side rounds the word by half the left's range: the left's share
// then adds nothing above its 16 bits.
static inline fm_step *ym3438_sum_steps(fm_step *p, const u32 *q, const u32 *stop, int *end) {
  int e = *end;
  for (; q != stop; q++) {
    e += 24;
    const u32 w = *q;
    if (w == q[-1]) continue;
    const s32 l = (s16)(w & 0xFFFF), r = (s32)(w + 0x8000u) >> 16;
    *p++ = {e, {l * 11, r * 11}};
  }
  *end = e;
  return p;
}

// YM3438_Run with the chip summing its own pairs.
static void ym3438_run_summed(int entry, int length) {
  enum { PIECE = 24 * 1024 };
  static u32 sums[PIECE / 24 + 1];
  int cyc = ym3438_cycles;
  if (!ym3438_acc_kept) {
    ym3438_acc = 0;
    for (int j = 0; j < cyc; j++) ym3438_acc += (u32)ym3438_accm[j][0] + ((u32)ym3438_accm[j][1] << 16);
    ym3438_acc_kept = true;
  }
  opn2_sums s = {ym3438_accm, (u32)cyc, ym3438_acc, sums, 0};
  while (length > 0) {
    const int m = length < PIECE ? length : PIECE;
    s.count = 0;
    ym3438_run_chip(entry, (u32)m, nullptr, &s);
    // the windows end every 24 entries from the first one that ends one;
    // their levels as ym3438_level makes steps of them, the step count and
    // the last step's levels in locals
    int end = entry + 23 - cyc, n = fm_step_count;
    if (s.count) {
      // the first against the last step's levels, the others against the
      // sum before them (the same levels from the same sum)
      u32 w = sums[0];
      s32 l = (s16)(w & 0xFFFF), r = (s32)(w - (u32)l) >> 16;
      if ((!end || !n || l * 11 != fm_steps[n - 1].level[0] || r * 11 != fm_steps[n - 1].level[1]) && n < FM_STEPS_MAX)
        fm_steps[n++] = {end, {l * 11, r * 11}};
      fm_step *p = fm_steps + n, *const p_end = fm_steps + FM_STEPS_MAX;
      const u32 *const sums_end = sums + s.count;
      // (a full list takes no more)
      for (const u32 *q = sums + 1; q != sums_end && p != p_end;) {
        const u32 *const stop = q + (sums_end - q < p_end - p ? sums_end - q : p_end - p);
        p = ym3438_sum_steps(p, q, stop, &end);
        q = stop;
      }
      n = (int)(p - fm_steps);
      w = sums[s.count - 1];
      ym3438_sample[0] = (s16)(w & 0xFFFF);
      ym3438_sample[1] = (s32)(w - (u32)(s32)(s16)(w & 0xFFFF)) >> 16;
    }
    fm_step_count = n;
    entry += m;
    length -= m;
    cyc = (cyc + m) % 24;
  }
  ym3438_acc = s.acc;
  ym3438_cycles = cyc;
}

// Entries entry .. entry + length - 1 of the frame, kept as steps: one level
// per sample, the sum of its 24 clocks. The chip runs in long pieces (its
// samples need not start where these do), its outputs then go to the
// accumulator sample by sample.
static void YM3438_Run(int entry, int length) {
  alignas(4) static s16 run[24 * 16][2];
  int cyc = ym3438_cycles;
  // the frame's first entry keeps the level of the sample before, unless it
  // ends a sample itself
  if (!entry && length > 0 && cyc != 23) fm_step_at(0, ym3438_sample[0] * 11, ym3438_sample[1] * 11);
  if (!speed.plain && ym3438_accm_chip) {
    ym3438_run_summed(entry, length);
    return;
  }
  ym3438_acc_kept = false;
  while (length > 0) {
    int m = length < 24 * 16 ? length : 24 * 16;
    ym3438_run_chip(entry, (u32)m, &run[0][0], nullptr);
    length -= m;
    for (int i = 0; i < m;) {
      int k = 24 - cyc < m - i ? 24 - cyc : m - i;
      memcpy(ym3438_accm[cyc], run[i], k * sizeof(run[0]));
      entry += k;
      i += k;
      cyc += k;
      if (cyc == 24) {
        cyc = 0;
        s32 l, r;
        ym3438_sum(&l, &r);
        ym3438_level(entry - 1, l, r);
        // from here on every pair is the chip's (the run buffer fills all 24)
        ym3438_accm_chip = true;
      }
    }
  }
  ym3438_cycles = cyc;
}

// An address write changes nothing the clocks before it make: with no
// other write waiting it needs no catch-up. A status read comes from the
// clocks still due without running them. The latest of these times, and
// whether it was an address write, for the frame's end.
static s32 ym3438_defer_time;
static bool ym3438_defer_address;

// The entries due at the given time counted as made while writes wait
// (they run at the flush).
static inline __attribute__((always_inline)) void ym3438_owe(unsigned int cycles) {
  int n = fm_entries_due((int)cycles);
  if (n > 0) {
    fmg.ptr += n * 2;
    fmg.cycles_count += n * fmg.cycles_ratio;
    yq.owed += n;
  }
}

// The accesses that open, refill or bypass the queue (kept apart: the
// queued ones below need no stack frame).
static __attribute__((noinline)) void ym3438_write_rest(unsigned int cycles, unsigned int a, unsigned int v) {
  if (!speed.plain && ((a & 1) || yq.queued)) {
    if (yq.queued == YM3438_QUEUE_MAX) ym3438_flush();
    if (!yq.queued) yq.owed_entry = (int)((fmg.ptr - fm_buffer) / 2);
    if (yq.timed != yq.queued) ym3438_time_writes();
    ym3438_owe(cycles);
    yq.queue[yq.queued++] = {(u32)(yq.owed_entry + yq.owed), (u8)a, (u8)v};
    yq.timed = yq.queued;
    return;
  }
  if ((a & 1) || speed.plain || ym3438.write_a_en || ym3438.write_d_en) {
    fm_update((int)cycles);
  } else if ((s32)cycles >= ym3438_defer_time) {
    ym3438_defer_time = (s32)cycles;
    ym3438_defer_address = true;
  }
  OPN2_Write(&ym3438, a, (u8)v);
}

static void YM3438_Write(unsigned int cycles, unsigned int a, unsigned int v) {
  const u32 q = yq.queued;
  if (q - 1 < YM3438_QUEUE_MAX - 1 && !speed.plain) {
    // its time for now: the clock follows when needed
    yq.queue[q] = {(u32)cycles, (u8)a, (u8)v};
    yq.queued = q + 1;
    return;
  }
  ym3438_write_rest(cycles, a, v);
}

static __attribute__((noinline)) unsigned int ym3438_read_rest(unsigned int cycles, unsigned int a) {
  if (!speed.plain && yq.queued) {
    // the entries up to the read made, as a catch-up would, then the
    // status from the waiting writes
    if (yq.timed != yq.queued) ym3438_time_writes();
    ym3438_owe(cycles);
    ym3438_ahead_start();
    return ym3438_ahead_on_read((u32)yq.owed, a);
  }
  u8 v;
  if (!speed.plain && !yq.queued && OPN2_ReadLater(&ym3438, a, (u32)fm_entries_due((int)cycles), &v)) {
    if ((s32)cycles >= ym3438_defer_time) {
      ym3438_defer_time = (s32)cycles;
      ym3438_defer_address = false;
    }
    return v;
  }
  fm_update((int)cycles);
  return OPN2_Read(&ym3438, a);
}

static unsigned int YM3438_Read(unsigned int cycles, unsigned int a) {
  // (the record runs ahead only while writes wait: every emptying of the
  // queue stops it)
  if (yq.ahead_on && !speed.plain) {
    if (yq.timed != yq.queued)
      ym3438_time_read(cycles);
    else
      ym3438_owe(cycles);
    return ym3438_ahead_on_read((u32)yq.owed, a);
  }
  return ym3438_read_rest(cycles, a);
}

// Accesses past the frame's end (an instruction may end a little after it)
// made their clocks then: the same clocks run now, an address write last of
// all still waiting for its clock.
static void ym3438_defer_end(unsigned int cycles) {
  if (yq.queued) ym3438_flush();
  if (fm_clocked && ym3438_defer_time > (s32)cycles) {
    if (ym3438_defer_address && ym3438.write_a_en && !ym3438.write_d_en) {
      ym3438.write_a_en = 0;
      fm_update(ym3438_defer_time);
      ym3438.write_a_en = 1;
    } else {
      fm_update(ym3438_defer_time);
    }
  }
  ym3438_defer_time = 0;
}

bool fm_read_stable(unsigned int cycles, unsigned int a, u8 *value, u32 *until) {
  int m;
  if (fm_read == YM2612_Read) {
    *value = (u8)ym2612_status_at(cycles, a);
    *until = UINT32_MAX;
    if (a && config.fm_chip_variant == FM_CHIP_DISCRETE) return true;
    if (cycles < fm_busy_until()) *until = fmg.cycles_busy;
    if (fmg.flags_on) {
      // the flags' times as they stand (owed resets in them): the status
      // changes where a flag not yet up rises
      const u32 t = (s32)cycles > fmg.cycles_read ? cycles : (u32)fmg.cycles_read;
      for (int i = 0; i < 2; i++)
        if (t < fmg.flag_at[i] && fmg.flag_at[i] < *until) *until = fmg.flag_at[i];
      return true;
    }
    if (fmg.resets_owed) fm_resets_take();
    m = YM2612ReadChange(fm_entries_due((int)cycles));
  } else if (fm_read == YM3438_Read) {
    if (yq.timed != yq.queued) ym3438_time_writes();
    u32 change, clocks = (u32)fm_entries_due((int)cycles);
    if (yq.queued) {
      ym3438_ahead_to((u32)yq.owed);
      if (!OPN2_StatusReadAfter(&yq.ahead, a, clocks, value, &change)) return false;
    } else if (!OPN2_ReadAfter(&ym3438, a, clocks, value, &change)) {
      return false;
    }
    *until = UINT32_MAX;
    m = (int)change;
  } else {
    return false;
  }
  if (m > 0) {
    u32 t = fm_due_time(m);
    if (t < *until) *until = t;
  }
  return true;
}

static void YM3438_Reset(unsigned int cycles) {
  fm_update((int)cycles);
  OPN2_Reset(&ym3438);
}

static void YM2413_Write(unsigned int cycles, unsigned int a, unsigned int v) {
  if (a & 1) fm_update((int)cycles);
  YM2413Write(a, v);
}

static void YM2413_Reset(unsigned int cycles) {
  fm_update((int)cycles);
  YM2413ResetChip();
}

static void install_fm_pointers(void) {
  if (fmg.resets_owed) fm_resets_take(); // the table engine's, before a change
  YM2612Flush();                         // the entries owed by the table engine made before a change
  if (YM_Update == YM2413UpdateLeaving) YM2413ZeroFill(fmg.ptr);
  fmg.flags_on = false;
  // hard-disabled audio keeps the chips running: their state is the
  // program's to see (status, timers) and goes into the save image
  fm_clocked = false;
  if (!is_68k_machine()) {
    YM_Update = (config.sms_fm_unit & 1) ? YM2413UpdateLeaving : nullptr;
    fm_reset = YM2413_Reset;
    fm_write = YM2413_Write;
    fm_read = nullptr;
  } else if (config.fm_cycle_exact) {
    YM_Update = YM3438_Update;
    fm_clocked = true;
    fm_reset = YM3438_Reset;
    fm_write = YM3438_Write;
    fm_read = YM3438_Read;
  } else {
    YM_Update = YM2612UpdateLater;
    fm_reset = YM2612_Reset;
    fm_write = YM2612_Write;
    fm_read = YM2612_Read;
  }
}

void sound_init(void) {
  fmg.dac_queued = 0;
  if (!is_68k_machine()) {
    YM2413Init();
    fmg.cycles_ratio = FM_MCLK_YM2413_SAMPLE;
  } else if (config.fm_cycle_exact) {
    memset(&ym3438, 0, sizeof(ym3438));
    yq.queued = 0;
    yq.timed = 0;
    yq.owed = 0;
    yq.ahead_on = false;
    memset(ym3438_accm, 0, sizeof(ym3438_accm));
    memset(ym3438_sample, 0, sizeof(ym3438_sample));
    ym3438_cycles = 0;
    ym3438_accm_chip = false;
    ym3438_acc_kept = false;
    fmg.cycles_ratio = FM_MCLK_OPN2_CLOCK;
  } else {
    YM2612Init();
    YM2612Config(config.fm_chip_variant);
    fm_latch_sync();
    fmg.cycles_ratio = FM_MCLK_YM2612_SAMPLE;
  }
  psg_init(system_hw == HW_SG1000 ? PSG_DISCRETE : PSG_INTEGRATED);
  install_fm_pointers();
}

void sound_update_fm_function_pointers(void) { install_fm_pointers(); }

void sound_reset(void) {
  fm_reset(0);
  psg_reset();
  psg_config(0, (unsigned int)config.psg_preamp, PSG_PAN_ALL);
  pico_adpcm_reset();
  fm_last[0] = fm_last[1] = 0;
  fm_flat = false;
  fmg.ptr = fm_buffer;
  YM2413ZeroForget();
  fm_step_count = 0;
  fmg.dac_queued = 0;
  fmg.cycles_count = fm_cycles_start = 0;
  fmg.cycles_read = 0;
  fmg.flags_on = false;
  fmg.dac_time = 0;
  ym3438_defer_time = 0;
}

// Entries an access past the frame's end made (an instruction may end a
// little after it) belong to the next frame: they move to the front of the
// buffer instead of being made a second time. fm_cycles_start is already
// the next frame's.
enum { FM_CARRY_MAX = 64 };

// The steps before the first at entry k or later. The entries rise, and
// few steps lie past a frame's end: found from the last one back.
static int fm_steps_before(u32 k) {
  int n = 0;
  if (speed.plain) {
    while (n < fm_step_count && (u32)fm_steps[n].entry < k) n++;
    return n;
  }
  n = fm_step_count;
  while (n > 0 && (u32)fm_steps[n - 1].entry >= k) n--;
  return n;
}

// zero: the frame's entries are all 0, some of them unwritten.
static void fm_carry(int used, bool zero) {
  int made = (int)((fmg.ptr - fm_buffer) / 2);
  int rem = made > used ? made - used : 0;
  if (rem > FM_CARRY_MAX) rem = FM_CARRY_MAX;
  if (fm_clocked) {
    int n = 0;
    for (int i = fm_steps_before((u32)used); i < fm_step_count; i++)
      if (fm_steps[i].entry >= used && fm_steps[i].entry - used < rem) {
        fm_steps[n] = fm_steps[i];
        fm_steps[n++].entry -= used;
      }
    fm_step_count = n;
  } else if (zero) {
    memset(fm_buffer, 0, (size_t)rem * 2 * sizeof(s32));
  } else if (rem) {
    memmove(fm_buffer, fm_buffer + 2 * used, (size_t)rem * 2 * sizeof(s32));
  }
  fm_flat = !fm_clocked;
  for (int i = 0; i < rem && fm_flat; i++)
    fm_flat = fm_buffer[2 * i] == fm_last[0] && fm_buffer[2 * i + 1] == fm_last[1];
  fmg.ptr = fm_buffer + 2 * rem;
  VANTREL_ASSERT(fmg.ptr <= fm_buffer + FM_BUFFER_ENTRIES * 2);
  fmg.cycles_count = fm_cycles_start + rem * fmg.cycles_ratio;
}

// An FM level under the preamp in percent; at the default 100 the level
// itself (levels are far inside the range where 100 * v cannot overflow).
static inline s32 fm_scaled(s32 preamp, s32 v) { return preamp == 100 ? v : preamp * v / 100; }

int sound_update(unsigned int cycles) {
  blip_buffer *b = snd.buffers[SND_BUF_FM_PSG];
  psg_end_frame(cycles);
  if (YM_Update) {
    ym3438_defer_end(cycles);
    fm_update((int)cycles);
    YM2612Flush();
    u32 g = (u32)fm_cycles_start;
    int fm_used;
    // the YM2413's frame all 0 from a silent start: nothing to write or step
    bool zero = false;
    if (YM_Update == YM2413UpdateLeaving) {
      const bool leave = config.fm_preamp == 100 && fm_flat && !(fm_last[0] | fm_last[1]) && !speed.plain;
      zero = YM2413ZeroFrame(fmg.ptr, leave) && leave;
    }
    if (fm_clocked) {
      // the steps of the entries that fall before the frame's end
      u32 k = 1;
      if (cycles > g) k = (cycles - g + (u32)fmg.cycles_ratio - 1) / (u32)fmg.cycles_ratio;
      s32 preamp = config.fm_preamp;
      if (preamp == 100) {
        const int n = fm_steps_before(k);
        blip_add_sparse_steps(b, g, (u32)fmg.cycles_ratio, &fm_steps[0].entry, n, fm_last, config.fm_precise_steps);
      } else {
        s32 pl = fm_last[0], pr = fm_last[1];
        void (*add)(blip_buffer *, u32, int, int) = config.fm_precise_steps ? blip_add_delta : blip_add_delta_fast;
        for (int i = 0; i < fm_step_count && (u32)fm_steps[i].entry < k; i++) {
          s32 l = fm_scaled(preamp, fm_steps[i].level[0]);
          s32 r = fm_scaled(preamp, fm_steps[i].level[1]);
          add(b, g + (u32)fm_steps[i].entry * (u32)fmg.cycles_ratio, l - pl, r - pr);
          pl = l;
          pr = r;
        }
        fm_last[0] = pl;
        fm_last[1] = pr;
      }
      g += k * (u32)fmg.cycles_ratio;
      fm_used = (int)k;
    } else if (config.fm_preamp == 100) {
      // the levels unscaled: the produced entries before the frame's end
      // stepped in one call (those beyond would repeat the last)
      u32 k = 1;
      if (cycles > g) k = (cycles - g + (u32)fmg.cycles_ratio - 1) / (u32)fmg.cycles_ratio;
      const int made = fm_entries_made();
      fm_used = (int)k < made ? (int)k : made;
      // a silent chip's frame (every entry fm_last) makes no step
      s32 lv[2];
      const int runs = YM_Update == YM2612UpdateLater ? YM2612FlatRuns(lv) : YM2612_FLAT_MANY;
      const bool flat =
          zero ||
          (fm_flat && !speed.plain &&
           (runs == YM2612_FLAT_NONE || (runs == YM2612_FLAT_ONE && lv[0] == fm_last[0] && lv[1] == fm_last[1])));
      if (!flat) blip_add_steps(b, g, (u32)fmg.cycles_ratio, fm_buffer, fm_used, fm_last, config.fm_precise_steps);
      g += k * (u32)fmg.cycles_ratio;
    } else {
      s32 pl = fm_last[0], pr = fm_last[1];
      const s32 *e = fm_buffer;
      const s32 *end = fmg.ptr;
      s32 preamp = config.fm_preamp;
      void (*add)(blip_buffer *, u32, int, int) = config.fm_precise_steps ? blip_add_delta : blip_add_delta_fast;
      // entries repeat (24 in a row on the clocked engine): only a changed
      // entry is scaled and stepped; entries beyond the produced ones (only
      // when a run was cut at the buffer's end) repeat the last level
      s32 rl = 0, rr = 0;
      bool first = true;
      do {
        if (e < end) {
          if (first || e[0] != rl || e[1] != rr) {
            first = false;
            rl = e[0];
            rr = e[1];
            s32 l = fm_scaled(preamp, rl);
            s32 r = fm_scaled(preamp, rr);
            add(b, g, l - pl, r - pr);
            pl = l;
            pr = r;
          }
          e += 2;
        }
        g += (u32)fmg.cycles_ratio;
      } while (g < cycles);
      fm_last[0] = pl;
      fm_last[1] = pr;
      fm_used = (int)((e - fm_buffer) / 2);
    }
    fm_cycles_start = (s32)(g - cycles);
    fm_carry(fm_used, zero);
    fmg.cycles_read = 0;
    fmg.flags_on = false;
    fmg.dac_time = 0;
    ym3438_defer_time = 0;
    fmg.cycles_busy = (cycles < fm_busy_until()) ? fmg.cycles_busy - cycles : 0;
  }
  if (system_hw == HW_PICO) pico_adpcm_end_frame(cycles);
  blip_end_frame(b, cycles);
  return blip_samples_avail(b);
}

// ---------------------------------------------------------------------------
// Save state

// The block's size on each engine path (the 68000 machines' first byte
// tells which FM engine wrote it).
static int sound_block_size(u8 cycle_exact) {
  if (!is_68k_machine()) return SOUND_CONTEXT_SIZE_8BIT;
  return cycle_exact ? SOUND_CONTEXT_SIZE_CLOCKED : SOUND_CONTEXT_SIZE_TABLE;
}

int sound_context_save(u8 *state) {
  int pos = 0;
  fm_dac_settle();
  if (is_68k_machine()) {
    state[pos++] = config.fm_cycle_exact;
    if (config.fm_cycle_exact) {
      if (yq.queued) ym3438_flush();
      state_copy(state + pos, &ym3438, OPN2_RECORD_SIZE);
      pos += OPN2_RECORD_SIZE;
      for (int i = 0; i < 24; i++) {
        state[pos++] = (u8)ym3438_accm[i][0];
        state[pos++] = (u8)((u16)ym3438_accm[i][0] >> 8);
        state[pos++] = (u8)ym3438_accm[i][1];
        state[pos++] = (u8)((u16)ym3438_accm[i][1] >> 8);
      }
      put32(state + pos, ym3438_sample[0]);
      pos += 4;
      put32(state + pos, ym3438_sample[1]);
      pos += 4;
      put32(state + pos, ym3438_cycles);
      pos += 4;
    } else {
      pos += YM2612SaveContext(state + pos);
    }
  } else {
    state_copy(state + pos, YM2413GetContextPtr(), YM2413GetContextSize());
    pos += (int)YM2413GetContextSize();
  }
  pos += psg_context_save(state + pos);
  put32(state + pos, fm_cycles_start);
  pos += 4;
  VANTREL_ASSERT(pos == sound_block_size(state[0]));
  return pos;
}

int sound_context_load(u8 *state) {
  int pos = 0;
  if (is_68k_machine()) {
    u8 flag = state[pos++];
    if (flag) {
      yq.queued = 0;
      yq.timed = 0;
      yq.owed = 0;
      yq.ahead_on = false;
      memcpy(&ym3438, state + pos, OPN2_RECORD_SIZE);
      pos += OPN2_RECORD_SIZE;
      OPN2_Sanitize(&ym3438);
      for (int i = 0; i < 24; i++) {
        ym3438_accm[i][0] = (s16)(state[pos] | (state[pos + 1] << 8));
        ym3438_accm[i][1] = (s16)(state[pos + 2] | (state[pos + 3] << 8));
        pos += 4;
      }
      ym3438_sample[0] = get32(state + pos);
      pos += 4;
      ym3438_sample[1] = get32(state + pos);
      pos += 4;
      ym3438_cycles = get32(state + pos);
      pos += 4;
      // the accumulator index must stay within its 24 pairs
      if (ym3438_cycles < 0 || ym3438_cycles >= 24) ym3438_cycles = 0;
      ym3438_accm_chip = false;
      ym3438_acc_kept = false;
      // and the sum within what 24 outputs can add up to
      for (int i = 0; i < 2; i++)
        if (ym3438_sample[i] < -24 * 32768 || ym3438_sample[i] > 24 * 32767) ym3438_sample[i] = 0;
    } else {
      pos += YM2612LoadContext(state + pos);
      fm_latch_sync();
    }
  } else {
    memcpy(YM2413GetContextPtr(), state + pos, YM2413GetContextSize());
    pos += (int)YM2413GetContextSize();
    YM2413Sanitize();
  }
  pos += psg_context_load(state + pos);
  s32 start = get32(state + pos);
  pos += 4;
  // the time base lies within one entry period (at most a YM2413 sample)
  // of the frame start, far inside fm_buffer
  if (start < 0 || start > FM_MCLK_YM2413_SAMPLE) start = 0;
  fm_cycles_start = fmg.cycles_count = start;
  fmg.cycles_read = 0;
  fmg.flags_on = false;
  fmg.resets_owed = 0; // the chip's state is the image's
  fmg.dac_time = 0;
  ym3438_defer_time = 0;
  // entries carried into the frame come back with the extension record
  fmg.ptr = fm_buffer;
  YM2413ZeroForget();
  fm_flat = false;
  fm_step_count = 0;
  fmg.dac_queued = 0;
  VANTREL_ASSERT(pos == sound_block_size(state[0]));
  return pos;
}

// The FM busy end, the PSG's pending steps, then the entries carried into
// this frame: their count, and the entries themselves (table engine) or the
// steps among them (clocked engine).
int sound_extra_save(u8 *p) {
  fm_dac_settle();
  YM2612Flush();
  put32(p, (s32)fm_busy_until());
  int pos = 4 + psg_extra_save(p + 4);
  if (YM_Update == YM2413UpdateLeaving) YM2413ZeroFill(fmg.ptr);
  int rem = (int)((fmg.ptr - fm_buffer) / 2);
  // only a carry the loader takes: more is left when frames ran unmixed,
  // and would not fit the record
  if (!rem || rem > FM_CARRY_MAX || (fm_clocked && fm_step_count > rem)) return pos;
  put32(p + pos, (u32)rem);
  pos += 4;
  if (fm_clocked) {
    put32(p + pos, (u32)fm_step_count);
    pos += 4;
    for (int i = 0; i < fm_step_count; i++, pos += 12) {
      put32(p + pos, (u32)fm_steps[i].entry);
      put32(p + pos + 4, (u32)fm_steps[i].level[0]);
      put32(p + pos + 8, (u32)fm_steps[i].level[1]);
    }
  } else {
    for (int i = 0; i < 2 * rem; i++, pos += 4) put32(p + pos, (u32)fm_buffer[i]);
  }
  return pos;
}

static s32 clamp_level(s32 v, s32 bound) { return v < -bound ? -bound : v > bound ? bound : v; }

void sound_extra_load(const u8 *p, int len) {
  fm_flat = false; // the entries or the last level may change
  if (len < 4) return;
  u32 busy = (u32)get32(p);
  // at most one write's busy time past the frame start
  fmg.cycles_busy = busy > FM_BUSY_MAX_MCLK ? 0 : busy;
  fmg.busy_owed = false;
  if (len < 36) {
    psg_extra_load(p + 4, len - 4);
    return;
  }
  psg_extra_load(p + 4, 32);
  if (len < 40) return;
  // carried entries: refused whole unless every count and index fits
  u32 rem = (u32)get32(p + 36);
  int pos = 40;
  if (rem == 0 || rem > FM_CARRY_MAX) return;
  if (fm_clocked) {
    if (len < pos + 4) return;
    u32 n = (u32)get32(p + pos);
    pos += 4;
    if (n > rem || n > FM_STEPS_MAX || len != pos + 12 * (int)n) return;
    s32 last = -1;
    for (u32 i = 0; i < n; i++) {
      s32 e = get32(p + pos + 12 * i);
      if (e <= last || (u32)e >= rem) return;
      last = e;
    }
    for (u32 i = 0; i < n; i++, pos += 12) {
      fm_steps[i].entry = get32(p + pos);
      fm_steps[i].level[0] = clamp_level(get32(p + pos + 4), 24 * 32768 * 11);
      fm_steps[i].level[1] = clamp_level(get32(p + pos + 8), 24 * 32768 * 11);
    }
    fm_step_count = (int)n;
  } else {
    if (len != pos + 8 * (int)rem) return;
    for (u32 i = 0; i < 2 * rem; i++, pos += 4) fm_buffer[i] = clamp_level(get32(p + pos), 1 << 20);
  }
  fmg.ptr = fm_buffer + 2 * rem;
  YM2413ZeroForget();
  VANTREL_ASSERT(fmg.ptr <= fm_buffer + FM_BUFFER_ENTRIES * 2);
  fmg.cycles_count = fm_cycles_start + (s32)rem * fmg.cycles_ratio;
  fmg.flags_on = false;
  fmg.resets_owed = 0;
}

static eq_state eq[2];
static s16 llp, rrp;

// Running parts of the output filters (low-pass levels, equaliser poles
// and history), kept with the mixer's tail.
enum { EQ_RUNNING = 4 + 4 + 3, FILTER_BYTES = 4 + 2 * EQ_RUNNING * 8 };

static void filters_save(u8 *p) {
  memcpy(p, &llp, 2);
  memcpy(p + 2, &rrp, 2);
  p += 4;
  for (const eq_state &e : eq) {
    memcpy(p, e.low_poles, sizeof(e.low_poles));
    p += sizeof(e.low_poles);
    memcpy(p, e.high_poles, sizeof(e.high_poles));
    p += sizeof(e.high_poles);
    memcpy(p, e.history, sizeof(e.history));
    p += sizeof(e.history);
  }
}

static void filters_load(const u8 *p) {
  memcpy(&llp, p, 2);
  memcpy(&rrp, p + 2, 2);
  p += 4;
  double v[2][EQ_RUNNING];
  memcpy(v, p, sizeof(v));
  // levels of 16-bit samples: anything else (or not a number) is dropped
  for (auto &ch : v)
    for (double d : ch)
      if (!(d > -1e7 && d < 1e7)) return;
  for (int c = 0; c < 2; c++) {
    memcpy(eq[c].low_poles, v[c], sizeof(eq[c].low_poles));
    memcpy(eq[c].high_poles, v[c] + 4, sizeof(eq[c].high_poles));
    memcpy(eq[c].history, v[c] + 8, sizeof(eq[c].history));
  }
}

enum {
  OUTPUT_BUFFER_BYTES = 8 + 8 + 2 * BLIP_STATE_SAMPLES * 4,
  OUTPUT_BYTES = 8 + 4 + 3 * (1 + OUTPUT_BUFFER_BYTES) + FILTER_BYTES
};
static_assert(OUTPUT_BYTES <= STATE_SIZE - STATE_OUT_AT - 8, "the mixer's record fits the image's tail");
static_assert(offsetof(blip_buffer_state, integrators) == 8 && offsetof(blip_buffer_state, head) == 16 &&
                  sizeof(blip_buffer_state) == OUTPUT_BUFFER_BYTES,
              "a buffer's record without padding");

int sound_output_save(u8 *p) {
  int n = 0;
  put32(p + n, fm_last[0]);
  n += 4;
  put32(p + n, fm_last[1]);
  n += 4;
  const s16 *a = system_hw == HW_MEGA_CD ? cdd_last_audio() : nullptr;
  s16 cd[2] = {a ? a[0] : (s16)0, a ? a[1] : (s16)0};
  memcpy(p + n, cd, 4);
  n += 4;
  for (int i = 0; i < 3; i++) {
    // the record's fields one after the other, written in place
    p[n++] = snd.buffers[i] ? 1 : 0;
    if (snd.buffers[i])
      blip_save_buffer_bytes(snd.buffers[i], p + n);
    else
      state_zero(p + n, OUTPUT_BUFFER_BYTES);
    n += OUTPUT_BUFFER_BYTES;
  }
  filters_save(p + n);
  return n + FILTER_BYTES;
}

void sound_output_load(const u8 *p, int len) {
  fm_flat = false; // the entries or the last level may change
  if (len != OUTPUT_BYTES) return;
  int n = 0;
  fm_last[0] = get32(p + n);
  n += 4;
  fm_last[1] = get32(p + n);
  n += 4;
  if (system_hw == HW_MEGA_CD) memcpy(cdd_last_audio(), p + n, 4);
  n += 4;
  for (int i = 0; i < 3; i++) {
    bool present = p[n++] != 0;
    blip_buffer_state s;
    memcpy(&s.time_offset, p + n, 8);
    n += 8;
    memcpy(s.integrators, p + n, 8);
    n += 8;
    memcpy(s.head, p + n, sizeof(s.head));
    n += sizeof(s.head);
    if (present && snd.buffers[i]) blip_load_buffer_state(snd.buffers[i], &s);
  }
  filters_load(p + n);
}

void save_sound_buffer(void) {
  snd.fm_last_saved[0] = fm_last[0];
  snd.fm_last_saved[1] = fm_last[1];
  if (system_hw == HW_MEGA_CD) {
    const s16 *a = cdd_last_audio();
    snd.cdda_last_saved[0] = a[0];
    snd.cdda_last_saved[1] = a[1];
  }
  for (int i = 0; i < 3; i++) {
    if (!snd.buffers[i]) continue;
    if (!snd.snapshots[i]) snd.snapshots[i] = blip_new_buffer_state();
    if (snd.snapshots[i]) blip_save_buffer_state(snd.buffers[i], snd.snapshots[i]);
  }
}

void restore_sound_buffer(void) {
  fm_flat = false; // the entries or the last level may change
  fm_last[0] = snd.fm_last_saved[0];
  fm_last[1] = snd.fm_last_saved[1];
  if (system_hw == HW_MEGA_CD) {
    s16 *a = cdd_last_audio();
    a[0] = snd.cdda_last_saved[0];
    a[1] = snd.cdda_last_saved[1];
  }
  for (int i = 0; i < 3; i++)
    if (snd.buffers[i] && snd.snapshots[i]) blip_load_buffer_state(snd.buffers[i], snd.snapshots[i]);
}

// ---------------------------------------------------------------------------
// Audio output stage

int audio_init(int samplerate, double framerate) {
  audio_shutdown();
  memset(&snd, 0, sizeof(snd));
  snd.buffers[0] = blip_new(samplerate / 10);
  if (!snd.buffers[0]) return -1;
  if (system_hw == HW_MEGA_CD) {
    snd.buffers[1] = blip_new(samplerate / 10);
    snd.buffers[2] = blip_new(samplerate / 10);
    if (!snd.buffers[1] || !snd.buffers[2]) {
      audio_shutdown();
      return -1;
    }
  }
  audio_set_rate(samplerate, framerate);
  snd.ready = 1;
  audio_reset();
  return 0;
}

void audio_set_rate(int samplerate, double framerate) {
  double c;
  if (framerate == 0.0)
    c = (double)system_clock;
  else
    c = (vdp_pal ? 1070460.0 : 896040.0) * framerate;
  if (snd.buffers[0]) blip_set_rates(snd.buffers[0], c, samplerate);
  if (system_hw == HW_MEGA_CD && snd.buffers[1] && snd.buffers[2]) {
    pcm_init(c / system_clock * 50000000.0, samplerate);
    cdd_init(samplerate);
  }
  snd.frames_per_second = framerate;
  snd.output_rate = samplerate;
}

void audio_reset(void) {
  for (int i = 0; i < 3; i++)
    if (snd.buffers[i]) blip_clear(snd.buffers[i]);
  llp = rrp = 0;
  audio_set_equalizer();
}

void audio_shutdown(void) {
  for (int i = 0; i < 3; i++) {
    blip_delete(snd.buffers[i]);
    snd.buffers[i] = nullptr;
    blip_delete_buffer_state(snd.snapshots[i]);
    snd.snapshots[i] = nullptr;
  }
}

void audio_set_equalizer(void) {
  for (int i = 0; i < 2; i++) {
    init_3band_state(&eq[i], config.eq_low_freq, config.eq_high_freq, snd.output_rate);
    eq[i].low_gain = 0.01 * config.eq_low_gain;
    eq[i].mid_gain = 0.01 * config.eq_mid_gain;
    eq[i].high_gain = 0.01 * config.eq_high_gain;
  }
}

// Largest number of pairs one frame may hand to the host.
#define AUDIO_MAX_PAIRS SOUND_BUFFER_PAIRS

int audio_update(s16 *buffer) {
  if (!snd.buffers[0]) return 0;
  int size = sound_update(mcycles_vdp);
  // never more than the host's buffer holds nor than the delta array covers
  int limit = snd.buffers[0]->capacity < AUDIO_MAX_PAIRS ? snd.buffers[0]->capacity : AUDIO_MAX_PAIRS;
  if (system_hw == HW_MEGA_CD && snd.buffers[1] && snd.buffers[2]) {
    pcm_update(size);
    cdd_read_audio((unsigned int)size);
    // a CD buffer left short gets silence for the rest, so the mix never
    // reads past what is waiting
    for (int i = 1; i < 3; i++)
      if (blip_samples_avail(snd.buffers[i]) < size)
        blip_end_frame(snd.buffers[i], (u32)blip_clocks_needed(snd.buffers[i], size));
    if (size > limit) {
      for (int i = 0; i < 3; i++) blip_discard_samples_dirty(snd.buffers[i], size - limit);
      size = limit;
    }
    blip_mix_samples(snd.buffers[0], snd.buffers[1], snd.buffers[2], buffer, size);
  } else {
    if (size > limit) {
      blip_discard_samples_dirty(snd.buffers[0], size - limit);
      size = limit;
    }
    blip_read_samples(snd.buffers[0], buffer, size);
  }

  if (config.audio_filter & AUDIO_FILTER_LOWPASS) {
    s32 k = config.lowpass_range;
    s32 l = llp, r = rrp;
    s16 *p = buffer;
    for (int i = 0; i < size; i++, p += 2) {
      l = (p[0] * (65536 - k) + l * k) >> 16;
      r = (p[1] * (65536 - k) + r * k) >> 16;
      p[0] = (s16)l;
      p[1] = (s16)r;
    }
    llp = (s16)l;
    rrp = (s16)r;
  } else if (config.audio_filter & AUDIO_FILTER_EQ) {
    s16 *p = buffer;
    for (int i = 0; i < size; i++, p += 2) {
      s32 l = (s32)do_3band(&eq[0], p[0]);
      s32 r = (s32)do_3band(&eq[1], p[1]);
      p[0] = (s16)(l < -32768 ? -32768 : l > 32767 ? 32767 : l);
      p[1] = (s16)(r < -32768 ? -32768 : r > 32767 ? 32767 : r);
    }
  }

  if (config.mono_output) {
    s16 *p = buffer;
    for (int i = 0; i < size; i++, p += 2) {
      s16 m = (s16)((p[0] + p[1]) / 2);
      p[0] = p[1] = m;
    }
  }
  // hard-disabled audio: the samples are made as usual, so that sound
  // resumes exactly where it stands; only the hand-over is skipped
  if (audio_hard_disable) return 0;
  return size;
}

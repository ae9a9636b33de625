// The Z80: record, dispatch globals, run loop and interrupt lines.
#pragma once
#include "core/shared.h"

// One register pair: two 8-bit halves, the 16-bit word, or the whole cell.
// The spare bytes always hold 0, so the cell never exceeds 0xFFFF (checked
// after every run and state transfer).
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
union z80_pair {
  struct {
    u8 spare1, spare0, hi, lo;
  } b;
  struct {
    u16 spare, word;
  } w;
  u32 cell;
};
#else
union z80_pair {
  struct {
    u8 lo, hi, spare0, spare1;
  } b;
  struct {
    u16 word, spare;
  } w;
  u32 cell;
};
#endif

struct z80_cpu_state {
  z80_pair pc, sp, af, bc, de, hl, ix, iy, wz;
  z80_pair af_alt, bc_alt, de_alt, hl_alt;
  u8 r;      // refresh counter (8 bits, carries into bit 7)
  u8 r_bit7; // bit 7 last loaded by LD R,A
  u8 iff1, iff2;
  u8 halted;
  u8 im;
  u8 i;
  u8 nmi_line;
  u8 irq_line;
  u8 ei_delay; // 1 from EI until the next opcode fetch
  u8 spare;
  u32 cycle_count; // master clocks since the start of the frame
  void *init_arg;
  int (*irq_ack)(int);
};

#define Z80_STATE_BLOCK_SIZE 76
#define Z80_MCLK_PER_CYCLE 15
#define CYCLE_RATIO_ONE 0x100000

extern z80_cpu_state Z80;
extern u8 *z80_readmap[64];
extern u8 *z80_writemap[64];
extern unsigned char (*z80_readmem)(unsigned int address);
extern void (*z80_writemem)(unsigned int address, unsigned char data);
extern unsigned char (*z80_readport)(unsigned int port);
extern void (*z80_writeport)(unsigned int port, unsigned char data);
extern u32 z80_cycle_ratio;

// Costs in master clocks (T-states x 15).
extern const u16 cc_op[256];
extern const u16 cc_cb[256];
extern const u16 cc_ed[256];
extern const u16 cc_xy[256];
extern const u16 cc_xycb[256];
extern const u16 cc_ex[256];

// Memory whose reads only time changes (a sound chip's status): for reads
// through `reader`, the hook gives the byte a read of address gives at
// time t and the first time after t at which one may give another (reads
// in between leave the chip as the last of them does), or false when the
// address is not of that kind. The status-poll skip asks it; no hook (or
// another reader installed) turns the skip off.
typedef bool (*z80_poll_hook)(unsigned int address, u32 time, u8 *value, u32 *until);
void z80_set_poll_hook(unsigned char (*reader)(unsigned int address), z80_poll_hook hook);

// Code memory of 8 KB seen at every 8 KB of the address space (the Mega
// Drive's sound RAM): fills the read map with it and lets the run loop
// fetch from it straight. z80_init ends it, and so does another page in
// the map's first or last entry (a machine mapping other memory rewrites
// the whole map; nothing may change only the pages between).
void z80_set_flat_code(const u8 *base);

// Handlers that read and write the flat code's 8 KB at every address below
// 0x4000 and do nothing else there: while both are the installed ones and
// the flat code stands, the run loop reaches those addresses straight (the
// unprefixed, DD and FD forms; CB, ED, DD CB and FD CB still call the
// handlers), unless speed.plain is set. z80_init ends it.
void z80_set_flat_data(unsigned char (*reader)(unsigned int address),
                       void (*writer)(unsigned int address, unsigned char data));

// The sound chip behind 0x4000-0x5FFF of those handlers (its four ports
// repeated), which they reach by nothing but a call of *read(time, port)
// or *write(time, port, byte), the time being Z80.cycle_count: while the
// flat data is in force, the run loop's unprefixed, DD and FD forms call
// them straight (the pointers read at each access) with the processor's
// time, which the record may not hold meanwhile (the chip looks at nothing
// of the processor's). Null: none. z80_init ends it.
void z80_set_flat_chip(unsigned int (*const *read)(unsigned int cycles, unsigned int port),
                       void (*const *write)(unsigned int cycles, unsigned int port, unsigned int data));

// The bank window behind 0x8000-0xFFFF of those handlers: read(address)
// gives Z80_BANK_HANDLER, having done nothing, where the byte takes the
// handler's own read; otherwise the byte in bits 0-7 and the wait the
// access adds to the processor's time in bits 8-15, all else of the access
// (another processor's wait) done. While the flat data is in force, the
// unprefixed, DD and FD forms call it straight and add the wait to their
// time themselves. Null: none. z80_init ends it.
enum { Z80_BANK_HANDLER = 0x10000 };
void z80_set_flat_bank(unsigned int (*read)(unsigned int address));

// A reader that gives the read map's byte at every address and does nothing
// else: while it is the installed one, the run loop reads the map straight
// (the unprefixed forms; the prefixed ones still call it), unless
// speed.plain is set. z80_init ends it.
void z80_set_map_data(unsigned char (*reader)(unsigned int address));

// Ports whose reads only time changes (a VDP's status): for reads through
// `reader`, the hook gives the byte a read of port gives at time t and the
// first time after t at which one may give another, or false when a read
// may give another byte or change the chip. The port-poll skip asks it; no
// hook (or another reader installed) turns the skip off.
typedef bool (*z80_port_poll_hook)(unsigned int port, u32 time, u8 *value, u32 *until);
void z80_set_port_poll_hook(unsigned char (*reader)(unsigned int port), z80_port_poll_hook hook);

// A writer that, below `limit`, does nothing but store the byte through
// the write map: a port-poll loop may write there what is there already.
void z80_set_plain_writes(void (*writer)(unsigned int address, unsigned char data), u32 limit);

void z80_init(const void *config, int (*irqcallback)(int));
void z80_reset(void);
void z80_run(unsigned int cycles);

// Set (1) by a run that went wholly as passes of a loop to itself in the RAM
// below 0x4000, cleared by every other run, reset, state load and by
// z80_unpark(). While it stands and nothing touches the Z80 or its RAM, one
// later run to a later target gives what a run per line would give, so a
// line loop may leave the Z80 behind and catch up once: it then holds the
// target of the last run left out (always past 1).
extern u32 z80_parked;
inline void z80_unpark(void) { z80_parked = 0; }
void z80_set_irq_line(unsigned int state);
void z80_set_nmi_line(unsigned int state);

// 76-byte save image of the record (32-bit little-endian layout).
void z80_state_save(u8 *block);
void z80_state_load(const u8 *block);
void z80_get_context(void *dst);
void z80_set_context(const void *src);

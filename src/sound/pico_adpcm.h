// The Pico's voice chip: a uPD7759-class ADPCM decoder fed 4-bit samples
// through a FIFO at $800010, with its control and status word at $800012.
//
// $800010 (write): a word queues its four nibbles, a byte its two, high
// nibble first; nibbles beyond the FIFO's room are lost. Reads give 0xFF.
// $800012 (write): bit 15 resets the chip (empties the FIFO, stops it and
// clears the decoder), bit 14 enables the FIFO-low interrupt (68000 level 3,
// held while fewer than half the FIFO's entries wait), bits 11-8 set the
// sample period to n + 1 times 1/16,000 s, bits 2-0 the attenuation (0 is
// the loudest, each step about 3 dB). A byte write sets its half.
// $800012 (read): bit 15 set while the chip is idle (its /BUSY line), 14
// and 11-8 and 2-0 as written, bit 7 FIFO full (no room for a word's four
// nibbles), bit 6 FIFO below half, bit 5 FIFO empty.
//
// The chip plays while nibbles wait: the first sample comes one period
// after data reaches an idle chip, and when a sample is due with the FIFO
// empty the chip stops, its output back to silence.
#pragma once
#include "core/shared.h"

enum {
  PICO_FIFO_SIZE = 128, // nibbles
  PICO_ADPCM_IRQ_LEVEL = 3,
  PICO_CTRL_RESET = 0x8000,
  PICO_CTRL_IRQ_ON = 0x4000,
  PICO_CTRL_KEPT = 0x4F07, // the bits a read gives back
  PICO_STAT_IDLE = 0x8000,
  PICO_STAT_FULL = 0x80,
  PICO_STAT_LOW = 0x40,
  PICO_STAT_EMPTY = 0x20,
};

struct pico_adpcm_state {
  u8 fifo[PICO_FIFO_SIZE];
  u16 head;    // oldest nibble
  u16 count;   // nibbles waiting
  u16 control; // PICO_CTRL_KEPT bits as written
  u8 busy;
  u8 step;    // step-size state, 0-15
  s16 signal; // decoder output, -128..127
  s32 level;  // the level last put into the sound buffer
  u64 next;   // time of the next sample: frame-relative master clocks << 16
};

extern pico_adpcm_state pico_adpcm;

void pico_adpcm_reset(void);
// Catches the chip up to the time (master clocks into the frame).
void pico_adpcm_run(u32 time);
void pico_adpcm_data_w(u32 time, u32 data, int nibbles);
void pico_adpcm_ctrl_w(u32 time, u32 data, u32 mask);
u32 pico_adpcm_status_r(u32 time);
// Plays up to the frame's end and makes the time base the next frame's.
void pico_adpcm_end_frame(u32 cycles);
// One decoder step: the signal and step state after the nibble.
void pico_adpcm_decode(u8 nibble, s16 *signal, u8 *step);
// State image section; -1 (no section) while the chip stands as reset
// leaves it, so that a Pico that never used it keeps its image.
int pico_adpcm_save(u8 *p);
void pico_adpcm_load(const u8 *p, int len);

// Graphic Board: pen buttons and position as nibbles; TR low starts a
// transfer, each TH change moves to the next nibble.
#include "input/input.h"

struct graphic_board_state {
  u8 output_latch; // lines driven by the console
  u8 step;         // used modulo 8
  u8 slot;
};

static graphic_board_state board;

void graphic_board_reset(int slot) {
  board.output_latch = 0x7F;
  board.step = 0;
  board.slot = slot;
  input.analog_xy[slot][0] = 128;
  input.analog_xy[slot][1] = 128;
}

u8 graphic_board_read(void) {
  if (board.output_latch & 0x20) return 0x60;
  u8 x = (u8)input.analog_xy[board.slot][0];
  u8 y = (u8)input.analog_xy[board.slot][1];
  u8 n;
  switch (board.step & 7) {
    case 0: n = ~input.buttons[board.slot] & 0x0F; break;
    case 3: n = x >> 4; break;
    case 4: n = x & 0x0F; break;
    case 5: n = y >> 4; break;
    case 6: n = y & 0x0F; break;
    default: n = 0x0F; break;
  }
  return (board.output_latch & 0xE0) | n;
}

void graphic_board_write(u8 data, u8 mask) {
  u8 v = (data & mask) | (board.output_latch & ~mask);
  u8 c = v ^ board.output_latch;
  if (c & 0x20)
    board.step = 0;
  else if (c & 0x40)
    board.step++;
  board.output_latch = v;
}

// Protocol latches for the save image's extension, brought into range
// after a load.
static void graphic_board_latches_check(void) { board.slot &= 7; }

input_latches graphic_board_latches(void) { return {&board, (int)sizeof(board), graphic_board_latches_check}; }

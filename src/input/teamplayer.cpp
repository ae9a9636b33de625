// Team Player: four 3- or 6-button pads serialised as nibbles on one port,
// clocked by the console's TR changes after TH goes low.
#include "input/input.h"

struct team_player_state {
  u8 output_latch; // TH and TR as driven by the console
  u8 step;         // handshake step, 0 while TH is high
  u8 nibbles[12];  // pad slot in bits 4-7, shift within its buttons in bits 0-3
  u8 count;        // entries of nibbles in use
};

static team_player_state teamplayer[2];

void teamplayer_init(int port) {
  team_player_state &t = teamplayer[port];
  int n = 0;
  for (int slot = port * 4; slot < port * 4 + 4; slot++) {
    t.nibbles[n++] = slot << 4;
    t.nibbles[n++] = (slot << 4) | 4;
    if (input.device_kind[slot] == DEV_PAD_6B) t.nibbles[n++] = (slot << 4) | 8;
  }
  t.count = n;
}

void teamplayer_reset(int port) {
  teamplayer[port].output_latch = 0x60;
  teamplayer[port].step = 0;
}

static u8 teamplayer_read(int port) {
  const team_player_state &t = teamplayer[port];
  u8 tl = (t.output_latch & 0x20) >> 1; // TR echoed on TL
  u32 step = t.step;
  if (step == 0) return tl | 0x03;
  if (step == 1) return tl | 0x0F;
  if (step < 4) return tl;
  if (step < 8) return tl | (input.device_kind[port * 4 + step - 4] & 0x0F);
  if (step - 8 >= t.count) return tl | 0x0F; // past the last nibble: nothing pressed
  u8 e = t.nibbles[step - 8];
  return tl | (~(input.buttons[e >> 4] >> (e & 0x0F)) & 0x0F);
}

static void teamplayer_write(int port, u8 data, u8 mask) {
  team_player_state &t = teamplayer[port];
  u8 v = (data & mask) | (t.output_latch & ~mask);
  if (v & 0x40)
    t.step = 0;
  else if ((v ^ t.output_latch) & 0x60)
    t.step++;
  t.output_latch = v;
}

u8 teamplayer_1_read(void) { return teamplayer_read(0); }
u8 teamplayer_2_read(void) { return teamplayer_read(1); }
void teamplayer_1_write(u8 data, u8 mask) { teamplayer_write(0, data, mask); }
void teamplayer_2_write(u8 data, u8 mask) { teamplayer_write(1, data, mask); }

// Protocol latches for the save image's extension (the nibble list is
// rebuilt from the pads plugged in): the console's lines and the step.
static u8 teamplayer_bytes[4];

static void teamplayer_latches_check(void) {
  for (int i = 0; i < 2; i++) {
    teamplayer[i].output_latch = teamplayer_bytes[2 * i];
    teamplayer[i].step = teamplayer_bytes[2 * i + 1] < 8 + 12 ? teamplayer_bytes[2 * i + 1] : 0;
  }
}

input_latches teamplayer_latches(void) {
  for (int i = 0; i < 2; i++) {
    teamplayer_bytes[2 * i] = teamplayer[i].output_latch;
    teamplayer_bytes[2 * i + 1] = teamplayer[i].step;
  }
  return {teamplayer_bytes, (int)sizeof(teamplayer_bytes), teamplayer_latches_check};
}

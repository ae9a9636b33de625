// Action Replay lock-ons (plain, Pro and Pro 2): device ROM and RAM, code
// registers and ROM-word patches.
#pragma once
#include "core/shared.h"

enum { AR_TYPE_AR = 0x02, AR_TYPE_PRO1 = 0x12, AR_TYPE_PRO2 = 0x22 };
enum { AR_SWITCH_OFF = 0, AR_SWITCH_ON = 1, AR_SWITCH_TRAINER = 2 };

struct action_replay_state {
  u8 type;
  u8 status;
  u8 *rom; // up to 128 KB, host-order words
  u8 *ram; // 64 KB
  u16 regs[13];
  u16 old[4];
  u16 data[4];
  u32 addr[4];
};

extern action_replay_state action_replay;

void areplay_init(void);
void areplay_reset(int hard_reset);
void areplay_shutdown(void);
void areplay_set_status(int status);
int areplay_get_status(void);
void ar_write_regs(u32 address, u32 data);
void ar_write_regs_2(u32 address, u32 data);
void ar_write_ram_8(u32 address, u32 data);

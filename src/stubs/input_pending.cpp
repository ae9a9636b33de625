// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "input/input.h"
#define WEAK __attribute__((weak))
WEAK input_state input;
WEAK s32 old_system[2];
WEAK void input_init(void) {}
WEAK void input_reset(void) {}
WEAK void input_refresh(void) {}
WEAK void input_end_frame(u32) {}
WEAK u8 dummy_read(void) { return 0; }
WEAK void dummy_write(u8, u8) {}
WEAK u8 gamepad_1_read(void) { return 0; }
WEAK void gamepad_1_write(u8, u8) {}
WEAK u8 gamepad_2_read(void) { return 0; }
WEAK void gamepad_2_write(u8, u8) {}
WEAK u8 mouse_read(void) { return 0; }
WEAK void mouse_write(u8, u8) {}
WEAK u8 menacer_read(void) { return 0; }
WEAK u8 justifier_read(void) { return 0; }
WEAK void justifier_write(u8, u8) {}
WEAK u8 xe_1ap_1_read(void) { return 0; }
WEAK void xe_1ap_1_write(u8, u8) {}
WEAK u8 xe_1ap_2_read(void) { return 0; }
WEAK void xe_1ap_2_write(u8, u8) {}
WEAK u8 activator_1_read(void) { return 0; }
WEAK void activator_1_write(u8, u8) {}
WEAK u8 activator_2_read(void) { return 0; }
WEAK void activator_2_write(u8, u8) {}
WEAK u8 phaser_1_read(void) { return 0; }
WEAK u8 phaser_2_read(void) { return 0; }
WEAK u8 paddle_1_read(void) { return 0; }
WEAK void paddle_1_write(u8, u8) {}
WEAK u8 paddle_2_read(void) { return 0; }
WEAK void paddle_2_write(u8, u8) {}
WEAK u8 sportspad_1_read(void) { return 0; }
WEAK void sportspad_1_write(u8, u8) {}
WEAK u8 sportspad_2_read(void) { return 0; }
WEAK void sportspad_2_write(u8, u8) {}
WEAK u8 graphic_board_read(void) { return 0; }
WEAK void graphic_board_write(u8, u8) {}
WEAK u8 mastertap_1_read(void) { return 0; }
WEAK void mastertap_1_write(u8, u8) {}
WEAK u8 mastertap_2_read(void) { return 0; }
WEAK void mastertap_2_write(u8, u8) {}
WEAK u8 teamplayer_1_read(void) { return 0; }
WEAK void teamplayer_1_write(u8, u8) {}
WEAK u8 teamplayer_2_read(void) { return 0; }
WEAK void teamplayer_2_write(u8, u8) {}
WEAK u8 wayplay_1_read(void) { return 0; }
WEAK void wayplay_1_write(u8, u8) {}
WEAK u8 wayplay_2_read(void) { return 0; }
WEAK void wayplay_2_write(u8, u8) {}
WEAK u16 jcart_read(u32) { return 0; }
WEAK void jcart_write(u32, u32) {}
WEAK u16 terebi_oekaki_read(void) { return 0; }
WEAK void terebi_oekaki_write(u16) {}

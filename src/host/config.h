// User settings (core options and controller choices).
#pragma once
#include "core/shared.h"

// pad_kind
enum { PAD_KIND_3B = 0, PAD_KIND_6B = 1, PAD_KIND_2B = 2, PAD_KIND_AUTO = 3 };
enum { AUDIO_FILTER_LOWPASS = 1, AUDIO_FILTER_EQ = 2 };
// Separate bits, so one byte can hold both: 0x01 | 0x02 = 0x03. The border bits below combine the
// same way.
enum { CONFIG_BIOS_ENABLE = 0x01, CONFIG_BIOS_CART_SLOT = 0x02 };
enum { BORDER_TOP_BOTTOM = 0x01, BORDER_LEFT_RIGHT = 0x02 };
// LCD ghosting: the weight of the pixel shown before, out of 256
enum { LCD_GHOSTING_ON = 204 };

struct player_pad_config {
  u8 pad_kind;
};

// Plain values with no checks of their own: a field declared u8 holds 0 to 255, the s16 ones can
// be negative.
struct core_config {
  u8 fm_precise_steps;
  u8 audio_filter;
  u8 psg_precise_steps;
  u8 fm_chip_variant;
  u8 sms_fm_unit;
  u8 fm_cycle_exact;
  u8 mono_output;
  s16 psg_preamp;
  s16 fm_preamp;
  u16 lowpass_range;
  s16 eq_low_freq;
  s16 eq_high_freq;
  s16 eq_low_gain;
  s16 eq_mid_gain;
  s16 eq_high_gain;
  u8 forced_system;
  u8 forced_region;
  u8 forced_master_clock;
  u8 forced_video_timing;
  u8 force_dtack;
  u8 address_errors;
  u8 bios_flags;
  u8 lock_on_device;
  u8 borders;
  u8 aspect_mode;
  u8 ntsc_filter;
  u8 lcd_ghosting;
  u8 gg_extended_screen;
  u8 interlace_double;
  // Indexed 0 to 7; each entry's pad_kind takes one of the PAD_KIND_ values.
  player_pad_config pads[8];
  u8 invert_mouse_y;
  u8 gun_crosshair;
  u32 cpu_speed_percent;
  u8 no_sprite_limit;
};

// Only declared here: exactly one source file must define it, and all includers share that
// instance.
extern core_config config;

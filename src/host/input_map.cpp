// Host input mapping: controller types and button labels offered to the
// host, the controller choice per console port, the per-frame poll that
// fills the input record, and the light-gun crosshairs.
#include "host/libretro_host.h"
#include "host/config.h"
#include "input/input.h"
#include "core/io_ctrl.h"
#include "core/genesis.h"
#include "video/vdp_render.h"
#include <libretro.h>

// Host device ids: (subtype + 1) * 256 + base type.
enum {
  HOST_DEV_EMPTY = RETRO_DEVICE_NONE,
  HOST_DEV_AUTO = RETRO_DEVICE_JOYPAD,
  HOST_DEV_MD_MOUSE = RETRO_DEVICE_MOUSE,
  // The subtype numbers fix the id the host sends back to retro_set_controller_port_device: the
  // 6-button pad is (1 + 1) * 256 + 1 = 513. Renumbering one changes what an id already chosen
  // means.
  HOST_DEV_MD_PAD_3B = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 0),
  HOST_DEV_MD_PAD_6B = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 1),
  HOST_DEV_MS_PAD_2B = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 2),
  HOST_DEV_MD_PAD_3B_4WAY = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 3),
  HOST_DEV_MD_PAD_6B_4WAY = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 4),
  HOST_DEV_MD_PAD_3B_TEAM = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 5),
  HOST_DEV_MD_PAD_6B_TEAM = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 6),
  HOST_DEV_MS_PAD_2B_TAP = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 7),
  HOST_DEV_MS_LIGHT_PHASER = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_LIGHTGUN, 0),
  HOST_DEV_MD_MENACER = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_LIGHTGUN, 1),
  HOST_DEV_MD_JUSTIFIERS = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_LIGHTGUN, 2),
  HOST_DEV_MS_PADDLE = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_ANALOG, 0),
  HOST_DEV_MS_SPORTS_PAD = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_ANALOG, 1),
  HOST_DEV_MD_XE_1AP = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_ANALOG, 2),
  HOST_DEV_MS_GRAPHIC_BOARD = RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_POINTER, 0),
};

// Types both ports offer; the Mega Drive guns exist only on port 2.
#define PAD_TYPES                                                                                                    \
  {"Joypad Auto", HOST_DEV_AUTO}, {"Joypad Port Empty", HOST_DEV_EMPTY}, {"MD Joypad 3 Button", HOST_DEV_MD_PAD_3B}, \
      {"MD Joypad 6 Button", HOST_DEV_MD_PAD_6B}, {"MS Joypad 2 Button", HOST_DEV_MS_PAD_2B},                        \
      {"MD Joypad 3 Button + 4-WayPlay", HOST_DEV_MD_PAD_3B_4WAY},                                                   \
      {"MD Joypad 6 Button + 4-WayPlay", HOST_DEV_MD_PAD_6B_4WAY},                                                   \
      {"MD Joypad 3 Button + Teamplayer", HOST_DEV_MD_PAD_3B_TEAM},                                                  \
      {"MD Joypad 6 Button + Teamplayer", HOST_DEV_MD_PAD_6B_TEAM}, {                                                \
    "MS Joypad 2 Button + Master Tap", HOST_DEV_MS_PAD_2B_TAP                                                        \
  }
#define OTHER_TYPES                                                                               \
  {"MS Light Phaser", HOST_DEV_MS_LIGHT_PHASER}, {"MS Paddle Control", HOST_DEV_MS_PADDLE},       \
      {"MS Sports Pad", HOST_DEV_MS_SPORTS_PAD}, {"MS Graphic Board", HOST_DEV_MS_GRAPHIC_BOARD}, \
      {"MD XE-1AP", HOST_DEV_MD_XE_1AP}, {                                                        \
    "MD Mouse", HOST_DEV_MD_MOUSE                                                                 \
  }

static const retro_controller_description port_1[] = {
    PAD_TYPES,
    OTHER_TYPES,
};

static const retro_controller_description port_2[] = {
    PAD_TYPES,
    {"MD Menacer", HOST_DEV_MD_MENACER},
    {"MD Justifiers", HOST_DEV_MD_JUSTIFIERS},
    OTHER_TYPES,
};

// The index here is the console port, and the NULL entry ends the list because the host gets no
// count.
static const retro_controller_info ports[] = {
    {port_1, sizeof(port_1) / sizeof(port_1[0])},
    {port_2, sizeof(port_2) / sizeof(port_2[0])},
    {NULL, 0},
};

// clang-format off
#define DESC_PORT(p) \
  {p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_LEFT, "D-Pad Left"}, \
  {p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_UP, "D-Pad Up"}, \
  {p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_DOWN, "D-Pad Down"}, \
  {p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_RIGHT, "D-Pad Right"}, \
  {p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_B, "B"}, \
  {p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_A, "C"}, \
  {p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_X, "Y"}, \
  {p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_Y, "A"}, \
  {p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_L, "X"}, \
  {p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_R, "Z"}, \
  {p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_SELECT, "Mode"}, \
  {p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_START, "Start"}

// Eight host ports, one for each of the eight input slots. The labels have to agree with
// pad_3b_map and pad_6b_extra_map below: the host's Y button is labelled "A" and sets BTN_A. The
// entry with a NULL description ends the list.
static const retro_input_descriptor desc[] = {
  DESC_PORT(0), DESC_PORT(1), DESC_PORT(2), DESC_PORT(3),
  DESC_PORT(4), DESC_PORT(5), DESC_PORT(6), DESC_PORT(7),
  {0, 0, 0, 0, NULL},
};
// clang-format on

void controllers_declare(retro_environment_t cb) {
  if (!cb) return;
  cb(RETRO_ENVIRONMENT_SET_CONTROLLER_INFO, (void *)ports);
  cb(RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS, (void *)desc);
}

// Does no range check: callers pass first as 0 or 4 with a count of 4, which stays within the
// eight pads.
static void set_pads(int first, int count, u8 kind) {
  for (int i = first; i < first + count; i++) config.pads[i].pad_kind = kind;
}

// Turns the host's device id into a port kind and, for pads, the pad kind of each player
// concerned, then sets the ports up again. The host numbers ports from 0, so p == 1 is the
// console's port 2.
RETRO_API void retro_set_controller_port_device(unsigned port, unsigned device) {
  if (port > 1) return;
  // Must come before any change: a state load still put off is carried out now, and the run-ahead
  // phase is dropped, so the next frame is really run with the new device.
  ahead_settle();
  int p = (int)port;
  // A pad on port 2 behind a multi-tap on port 1 is player 4.
  int pad = p;
  if (p == 1) {
    // Looks at what port 1 holds at this moment, so the pad index depends on port 1 having been
    // set first. With a Team Player there, a 6-button pad on port 2 goes to pads[4], otherwise to
    // pads[1].
    u8 k = input.port_kind[0];
    if (k == PORT_MASTER_TAP || k == PORT_TEAM_PLAYER || k == PORT_WAY_PLAY) pad = 4;
  }

  switch (device) {
    case HOST_DEV_EMPTY: input.port_kind[p] = PORT_NONE; break;
    case HOST_DEV_MD_MOUSE: input.port_kind[p] = PORT_MOUSE; break;
    case HOST_DEV_MD_PAD_3B:
    case HOST_DEV_MD_PAD_6B:
    case HOST_DEV_MS_PAD_2B:
      input.port_kind[p] = PORT_GAMEPAD;
      config.pads[pad].pad_kind = (device == HOST_DEV_MD_PAD_3B)   ? PAD_KIND_3B
                                  : (device == HOST_DEV_MD_PAD_6B) ? PAD_KIND_6B
                                                                   : PAD_KIND_2B;
      break;
    case HOST_DEV_MD_PAD_3B_4WAY:
    case HOST_DEV_MD_PAD_6B_4WAY:
      // The 4-WayPlay occupies both console ports whichever one the host named, and its four
      // players are always pads 0 to 3.
      input.port_kind[0] = PORT_WAY_PLAY;
      input.port_kind[1] = PORT_WAY_PLAY;
      set_pads(0, 4, device == HOST_DEV_MD_PAD_3B_4WAY ? PAD_KIND_3B : PAD_KIND_6B);
      break;
    case HOST_DEV_MD_PAD_3B_TEAM:
    case HOST_DEV_MD_PAD_6B_TEAM:
      input.port_kind[p] = PORT_TEAM_PLAYER;
      // Each port owns a block of four pads: port 1 has 0 to 3, port 2 has 4 to 7.
      set_pads(p * 4, 4, device == HOST_DEV_MD_PAD_3B_TEAM ? PAD_KIND_3B : PAD_KIND_6B);
      break;
    case HOST_DEV_MS_PAD_2B_TAP:
      input.port_kind[p] = PORT_MASTER_TAP;
      set_pads(p * 4, 4, PAD_KIND_2B);
      break;
    case HOST_DEV_MS_LIGHT_PHASER: input.port_kind[p] = PORT_LIGHT_PHASER; break;
    // Written to port 2 whatever p is, as is the Justifiers' case below.
    case HOST_DEV_MD_MENACER: input.port_kind[1] = PORT_MENACER; break;
    case HOST_DEV_MD_JUSTIFIERS: input.port_kind[1] = PORT_JUSTIFIERS; break;
    case HOST_DEV_MS_PADDLE: input.port_kind[p] = PORT_PADDLE; break;
    case HOST_DEV_MS_SPORTS_PAD: input.port_kind[p] = PORT_SPORTS_PAD; break;
    case HOST_DEV_MD_XE_1AP: input.port_kind[p] = PORT_XE_1AP; break;
    case HOST_DEV_MS_GRAPHIC_BOARD: input.port_kind[p] = PORT_GRAPHIC_BOARD; break;
    // Takes HOST_DEV_AUTO and any id not listed above, so an unknown device becomes an automatic
    // pad.
    default:
      input.port_kind[p] = PORT_GAMEPAD;
      config.pads[pad].pad_kind = PAD_KIND_AUTO;
      break;
  }

  // Both entries are copied, not just p's, because a 4-WayPlay or a gun may have changed the other
  // port.
  old_system[0] = input.port_kind[0];
  old_system[1] = input.port_kind[1];
  io_init();
  input_reset();
  options_update_display(); // the light-gun options follow the device
}

// Joypad buttons of one host port, from its bitmask or one query a button.
struct host_pad {
  unsigned port;
  // Meaningful only with use_mask, and only for the current port: osd_input_update reads it again
  // for each slot in use.
  int bits;
  bool use_mask;
};

static inline bool pad_pressed(const host_pad &h, unsigned id) {
  // The mask has one bit for each joypad id, so START, id 3, is bit 0x0008.
  if (h.use_mask) return (h.bits >> id) & 1;
  return host_input(h.port, RETRO_DEVICE_JOYPAD, 0, id) != 0;
}

// Device reads go through host_input rather than straight to input_state_cb, because host_input
// logs each query for run-ahead. A query made around it would not be compared when ahead_known
// decides whether a frame can be reused.
static inline int host_value(unsigned port, unsigned device, unsigned index, unsigned id) {
  return host_input(port, device, index, id);
}

// A pointer or screen coordinate (-32767 .. 32767) scaled to 0 .. size.
static inline int scale_pointer(int v, int size) { return (v + 32767) * size / 65534; }

// Limits one frame's motion to -255 .. 255: a jump of 300 counts as 255 and the rest is dropped.
static inline int clamp_motion(int v) { return v < -255 ? -255 : (v > 255 ? 255 : v); }

// Joypad bits shared by several devices: (host id, emulated bit).
struct button_map {
  u8 id;
  u16 bit;
};

// Y, B and A lie left to right on the host's pad, so they become A, B and C in the same order.
static const button_map pad_3b_map[] = {
    {RETRO_DEVICE_ID_JOYPAD_Y, BTN_A},       {RETRO_DEVICE_ID_JOYPAD_B, BTN_B},
    {RETRO_DEVICE_ID_JOYPAD_A, BTN_C},       {RETRO_DEVICE_ID_JOYPAD_START, BTN_START},
    {RETRO_DEVICE_ID_JOYPAD_UP, BTN_UP},     {RETRO_DEVICE_ID_JOYPAD_DOWN, BTN_DOWN},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, BTN_LEFT}, {RETRO_DEVICE_ID_JOYPAD_RIGHT, BTN_RIGHT},
};

// Only the buttons a 6-button pad adds; read_slot combines them with pad_3b_map.
static const button_map pad_6b_extra_map[] = {
    {RETRO_DEVICE_ID_JOYPAD_L, BTN_X},
    {RETRO_DEVICE_ID_JOYPAD_X, BTN_Y},
    {RETRO_DEVICE_ID_JOYPAD_R, BTN_Z},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, BTN_MODE},
};

// The two fire buttons travel on the BTN_B and BTN_C bits; BTN_A is not set for this pad.
static const button_map pad_2b_map[] = {
    {RETRO_DEVICE_ID_JOYPAD_B, BTN_B},         {RETRO_DEVICE_ID_JOYPAD_A, BTN_C},
    {RETRO_DEVICE_ID_JOYPAD_START, BTN_START}, {RETRO_DEVICE_ID_JOYPAD_UP, BTN_UP},
    {RETRO_DEVICE_ID_JOYPAD_DOWN, BTN_DOWN},   {RETRO_DEVICE_ID_JOYPAD_LEFT, BTN_LEFT},
    {RETRO_DEVICE_ID_JOYPAD_RIGHT, BTN_RIGHT},
};

static const button_map dpad_map[] = {
    {RETRO_DEVICE_ID_JOYPAD_UP, BTN_UP},
    {RETRO_DEVICE_ID_JOYPAD_DOWN, BTN_DOWN},
    {RETRO_DEVICE_ID_JOYPAD_LEFT, BTN_LEFT},
    {RETRO_DEVICE_ID_JOYPAD_RIGHT, BTN_RIGHT},
};

// Raw bits in this device's own layout, not BTN_ values. The sticks are not here: read_slot puts
// them into analog_xy.
static const button_map xe_1ap_map[] = {
    {RETRO_DEVICE_ID_JOYPAD_R, 0x200},      {RETRO_DEVICE_ID_JOYPAD_R2, 0x100},    {RETRO_DEVICE_ID_JOYPAD_L, 0x20},
    {RETRO_DEVICE_ID_JOYPAD_L2, 0x10},      {RETRO_DEVICE_ID_JOYPAD_Y, 0x2000},    {RETRO_DEVICE_ID_JOYPAD_B, 0x1000},
    {RETRO_DEVICE_ID_JOYPAD_SELECT, 0x400}, {RETRO_DEVICE_ID_JOYPAD_START, 0x800},
};

// The table's length comes from its type, so adding an entry needs no other change. Without the
// bit mask each entry costs one host query: a 6-button pad makes 8 + 4 = 12, and eight of them 96
// of the 256 the run-ahead log can hold.
template <size_t N> static inline u16 map_buttons(const host_pad &h, const button_map (&map)[N]) {
  u16 b = 0;
  for (size_t i = 0; i < N; i++)
    if (pad_pressed(h, map[i].id)) b |= map[i].bit;
  return b;
}

// Buttons (and coordinates) of slot i from host port h.port.
static u16 read_slot(int i, const host_pad &h) {
  // The slot i and the host port differ once an earlier slot is empty, since empty slots use up no
  // host port.
  unsigned port = h.port;
  // Coordinates are stored straight into the input record, while buttons are returned. Plain pads
  // leave the coordinates as they were.
  s16 *xy = input.analog_xy[i];
  const frame_viewport &vp = bitmap.viewport;
  u16 b = 0;

  switch (input.device_kind[i]) {
    case DEV_PAD_3B: return map_buttons(h, pad_3b_map);
    case DEV_PAD_6B: return map_buttons(h, pad_3b_map) | map_buttons(h, pad_6b_extra_map);
    case DEV_PAD_2B: return map_buttons(h, pad_2b_map);

    case DEV_MOUSE: {
      xy[0] = clamp_motion(host_value(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_X));
      int y = host_value(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_Y);
      // The host counts downward motion as positive and the emulated mouse upward, so y is negated
      // unless the option asks for the reverse: 5 down is stored as -5.
      xy[1] = clamp_motion(config.invert_mouse_y ? y : -y);
      if (host_value(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_LEFT)) b |= 0x10;
      if (host_value(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_RIGHT)) b |= 0x20;
      if (host_value(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_WHEELDOWN)) b |= 0x40;
      if (host_value(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_MIDDLE)) b |= 0x80;
      return b;
    }

    case DEV_LIGHT_GUN:
      // Touch or pointer aiming: a press is the trigger, and the early return means the gun's
      // other buttons are not read.
      if (retro_gun_mode) {
        // With a 320-pixel picture the centre, 0, gives 32767 * 320 / 65534 = 160. The far edge
        // gives 320 itself, one past the last column, which draw_cursor has to clip.
        xy[0] = scale_pointer(host_value(port, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_X), vp.active_w);
        xy[1] = scale_pointer(host_value(port, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_Y), vp.active_h);
        if (host_value(port, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_PRESSED)) b |= BTN_A;
        return b;
      }
      if (host_value(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN)) {
        // Both coordinates negative is also what draw_cursor takes as "no crosshair".
        xy[0] = -1000;
        xy[1] = -1000;
      } else {
        xy[0] =
            scale_pointer(host_value(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X), vp.active_w);
        xy[1] =
            scale_pointer(host_value(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y), vp.active_h);
      }
      if (host_value(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_TRIGGER)) b |= BTN_A;
      if (host_value(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_AUX_A)) b |= BTN_B;
      if (host_value(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_AUX_B)) b |= BTN_C;
      if (host_value(port, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_START)) b |= BTN_START;
      return b;

    case DEV_PADDLE:
      // Moves the signed axis to 0 .. 255: full left -32768 gives 0, rest gives 128, full right
      // 32767 gives 255.
      xy[0] =
          (host_value(port, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X) + 32768) >>
          8;
      if (pad_pressed(h, RETRO_DEVICE_ID_JOYPAD_B)) b |= BTN_B;
      if (pad_pressed(h, RETRO_DEVICE_ID_JOYPAD_START)) b |= BTN_START;
      return b;

    case DEV_SPORTS_PAD:
      xy[0] =
          (host_value(port, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X) + 32768) >>
          8;
      xy[1] =
          (host_value(port, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y) + 32768) >>
          8;
      if (pad_pressed(h, RETRO_DEVICE_ID_JOYPAD_B)) b |= BTN_B;
      if (pad_pressed(h, RETRO_DEVICE_ID_JOYPAD_A)) b |= BTN_C;
      if (pad_pressed(h, RETRO_DEVICE_ID_JOYPAD_START)) b |= BTN_START;
      return b;

    case DEV_GRAPHIC_BOARD:
      xy[0] = scale_pointer(host_value(port, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_X), 255);
      xy[1] = scale_pointer(host_value(port, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_Y), 255);
      if (host_value(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_LEFT)) b |= 0x04;
      if (host_value(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_MIDDLE)) b |= 0x02;
      if (host_value(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_RIGHT)) b |= 0x01;
      return b;

    case DEV_PICO_PEN:
      // The pen's X runs from 60 to 380 and its Y from 508 to 759; the centre is 160 + 60 = 220
      // and 125 + 508 = 633.
      xy[0] = scale_pointer(host_value(port, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_X), 320) + 60;
      xy[1] = scale_pointer(host_value(port, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_Y), 251) + 508;
      if (host_value(port, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_PRESSED)) b |= BTN_START;
      if (host_value(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_RIGHT)) b |= BTN_B;
      // The mask keeps the page in 0 .. 7 and wraps both ways: 0 - 1 gives 7, 7 + 1 gives 0. This
      // step makes read_slot unfit to be called twice for one frame.
      if (host_value(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_WHEELUP)) pico_current = (pico_current - 1) & 7;
      if (host_value(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_WHEELDOWN))
        pico_current = (pico_current + 1) & 7;
      return b | map_buttons(h, dpad_map);

    case DEV_DRAWING_TABLET:
      xy[0] = scale_pointer(host_value(port, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_X), 250);
      xy[1] = scale_pointer(host_value(port, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_Y), 250);
      if (host_value(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_LEFT)) b |= BTN_B;
      if (host_value(port, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_MIDDLE)) b |= BTN_START;
      return b;

    case DEV_XE_1AP: {
      int rx = host_value(port, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_X);
      int ry = host_value(port, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_Y);
      int arx = rx < 0 ? -rx : rx;
      int ary = ry < 0 ? -ry : ry;
      // The right stick becomes one value from whichever axis is pushed further, Y on a tie. Y is
      // reversed, so fully up gives 255, and rest gives 32767 >> 8 = 127. It is kept in the next
      // slot's X because this slot's pair holds the left stick; the test on i keeps the write
      // inside the eight slots.
      if (i < 7) input.analog_xy[i + 1][0] = (ary < arx) ? (rx + 32768) >> 8 : (32767 - ry) >> 8;
      xy[0] =
          (host_value(port, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X) + 32768) >>
          8;
      xy[1] =
          (host_value(port, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y) + 32768) >>
          8;
      return map_buttons(h, xe_1ap_map);
    }

    default: return 0;
  }
}

void osd_input_update(void) {
  // When ahead_known has already polled for this frame and then found a difference, host_poll_due
  // answers false once, so the frame runs on the very input that was compared.
  if (input_poll_cb && host_poll_due()) input_poll_cb();
  // Comes before the return below, so RAM cheats are applied each frame even when the host gave no
  // input callback.
  RAMCheatUpdate();
  if (!input_state_cb) return;

  host_pad h = {0, 0, libretro_supports_bitmasks != 0};
  for (int i = 0; i < 8; i++) {
    // Kinds numbered from DEV_ACTIVATOR up get no host input and do not advance h.port. With only
    // slots 0 and 4 in use, they read host ports 0 and 1. A new kind that needs input must be
    // numbered below it.
    if (input.device_kind[i] >= DEV_ACTIVATOR) {
      input.buttons[i] = 0;
      continue;
    }
    // Has to precede read_slot: the bits must belong to the port this slot reads.
    if (h.use_mask) h.bits = host_input(h.port, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_MASK);
    input.buttons[i] = read_slot(i, h);
    h.port++;
  }
}

// One 7x7 crosshair, white at even distances from the centre and `color`
// at odd ones, clipped to the visible picture; a run whose fixed row or
// column lies outside the picture is not drawn.
void draw_cursor(s16 x, s16 y, u16 color) {
  // Only both being negative means off screen; a single negative coordinate can still lie in the
  // border.
  if (x < 0 && y < 0) return;
  const frame_viewport &vp = bitmap.viewport;
  u16 *pixels = bitmap.pixels;
  if (!pixels) return;
  frame_buffer_touched();
  // Counted in 16-bit pixels, not bytes. The fallbacks are the size load_game gives the buffer.
  const int pitch = bitmap.buffer_width > 0 ? bitmap.buffer_width : 720;
  const int rows = bitmap.buffer_height > 0 ? bitmap.buffer_height : 576;

  // Visible area in active-picture coordinates, clipped to the buffer.
  int x_min = -vp.border_x, x_max = vp.border_x + vp.active_w - 1;
  // Zero is the first active line and negative values are the top border, so adding border_y
  // always gives a buffer row of 0 or more.
  int y_min = -vp.border_y, y_max = vp.border_y + vp.active_h - 1;
  // Without these two limits, a viewport larger than the buffer would let the runs write past a
  // row's end or below the last row.
  if (x_max > pitch - 1 - vp.border_x) x_max = pitch - 1 - vp.border_x;
  if (y_max > rows - 1 - vp.border_y) y_max = rows - 1 - vp.border_y;

  if (y >= y_min && y <= y_max) {
    u16 *row = pixels + (vp.border_y + y) * pitch + vp.border_x;
    // Near an edge the arm is shortened, not moved: x = 1 with x_min = 0 draws columns 0 to 4.
    int from = x - 3 > x_min ? x - 3 : x_min;
    int to = x + 3 < x_max ? x + 3 : x_max;
    for (int c = from; c <= to; c++) row[c] = ((c - x) & 1) ? color : 0xFFFF;
  }
  // Tested apart from the row: a gun at x = 320 on a borderless 320-pixel picture loses its
  // vertical arm but keeps columns 317 to 319 of the horizontal one. The centre pixel is written
  // by both arms, white each time.
  if (x >= x_min && x <= x_max) {
    u16 *col = pixels + vp.border_x + x;
    int from = y - 3 > y_min ? y - 3 : y_min;
    int to = y + 3 < y_max ? y + 3 : y_max;
    for (int r = from; r <= to; r++) col[(vp.border_y + r) * pitch] = ((r - y) & 1) ? color : 0xFFFF;
  }
}

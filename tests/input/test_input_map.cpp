// Controller choice, the per-frame host poll and the crosshairs.
#include <gtest/gtest.h>
#include "wraps.h"
#include "input/input.h"
#include "host/config.h"
#include "host/libretro_host.h"
#include "core/system.h"
#include "core/loadrom.h"
#include "core/genesis.h"
#include "cart/md_cart.h"
#include <libretro.h>
#include <map>
#include <tuple>

namespace {

// A host whose controls hold fixed values.
std::map<std::tuple<unsigned, unsigned, unsigned, unsigned>, int16_t> host_controls;
// Every port the poll asks for, in order and with repeats, so a test can check that no port beyond
// the attached devices is read.
std::vector<unsigned> ports_asked;

// Answers both forms of the joypad query from the same map. For the mask it sets bit b when button
// b is held: B (id 0) and START (id 3) together give 0x09. A control that was never set reads 0.
int16_t fake_state(unsigned port, unsigned device, unsigned index, unsigned id) {
  // Logged before the lookup, so a query counts even when nothing is held on that port.
  ports_asked.push_back(port);
  if (device == RETRO_DEVICE_JOYPAD && id == RETRO_DEVICE_ID_JOYPAD_MASK) {
    int16_t bits = 0;
    for (unsigned b = 0; b < 16; b++) {
      auto it = host_controls.find({port, RETRO_DEVICE_JOYPAD, 0, b});
      if (it != host_controls.end() && it->second) bits |= 1 << b;
    }
    return bits;
  }
  auto it = host_controls.find({port, device, index, id});
  return it == host_controls.end() ? 0 : it->second;
}

// The values come straight from host_controls, so polling has nothing to refresh.
void fake_poll(void) {}

// Uses index 0, the same key that the mask branch of fake_state looks up; any other index would be
// seen by neither query.
void press(unsigned port, unsigned id) { host_controls[{port, RETRO_DEVICE_JOYPAD, 0, id}] = 1; }
// A later call for the same control replaces its value, and controls stay held until they are
// overwritten, erased or cleared.
void set(unsigned port, unsigned device, unsigned index, unsigned id, int16_t v) {
  host_controls[{port, device, index, id}] = v;
}

// Fills slots from 0 upward and leaves those after the list as they were. It bypasses input_init,
// so a test can combine devices that no pair of ports would give. At most eight values fit.
void kinds(std::initializer_list<u8> k) {
  int i = 0;
  for (u8 v : k) input.device_kind[i++] = v;
}

// Polls once with and once without the bitmask query; both must agree.
void poll_both_ways() {
  input_poll_cb = fake_poll;
  input_state_cb = fake_state;
  libretro_supports_bitmasks = 0;
  osd_input_update();
  // Copies of the first poll's result, since the second poll writes to the same arrays.
  u16 single[8];
  s16 xy[8][2];
  memcpy(single, input.buttons, sizeof(single));
  memcpy(xy, input.analog_xy, sizeof(xy));
  libretro_supports_bitmasks = 1;
  // The Pico page moves with each poll while the wheel is turned, so the second poll's step is
  // undone. Buttons and positions are worked out afresh and need no such care.
  u8 page = pico_current;
  osd_input_update();
  pico_current = page;
  for (int i = 0; i < 8; i++) EXPECT_EQ(input.buttons[i], single[i]) << "slot " << i;
  EXPECT_EQ(memcmp(xy, input.analog_xy, sizeof(xy)), 0);
  libretro_supports_bitmasks = 0;
  // A third poll, so the state the caller checks comes from the single-button queries. Anything
  // counted per poll therefore goes up by three for each call of this helper.
  osd_input_update();
}

// Starts every test with no devices, no held controls and a 320x224 picture, the size behind the
// light gun numbers below. Tests then choose devices through kinds() instead of the ports.
struct InputMap : ::testing::Test {
  void SetUp() override {
    host_controls.clear();
    ports_asked.clear();
    wrap_log.clear();
    bitmap.viewport.active_w = 320;
    frame_view_changed();
    bitmap.viewport.active_h = 224;
    config.invert_mouse_y = 0;
    retro_gun_mode = 0;
    for (int i = 0; i < 8; i++) {
      input.device_kind[i] = DEV_NONE;
      input.buttons[i] = 0;
    }
  }
};

} // namespace

// Each row gives the two port kinds before the call, the call's port and device, the kinds after
// it, and the one player whose pad kind is set. A pad index of -1 means that no player's setting
// may change.
TEST_F(InputMap, ControllerChoice) {
  system_hw = HW_MEGA_DRIVE;
  romtype = 0x80;
  // clang-format off
  struct { u8 before1, before2; unsigned port, device; u8 after1, after2; int pad; u8 pad_kind; } cases[] = {
    {PORT_GAMEPAD, PORT_GAMEPAD, 0, 0x000, PORT_NONE, PORT_GAMEPAD, -1, 0},
    {PORT_GAMEPAD, PORT_GAMEPAD, 1, 0x002, PORT_GAMEPAD, PORT_MOUSE, -1, 0},
    {PORT_NONE, PORT_GAMEPAD, 0, 0x101, PORT_GAMEPAD, PORT_GAMEPAD, 0, PAD_KIND_3B},
    {PORT_GAMEPAD, PORT_NONE, 1, 0x201, PORT_GAMEPAD, PORT_GAMEPAD, 1, PAD_KIND_6B},
    {PORT_TEAM_PLAYER, PORT_NONE, 1, 0x201, PORT_TEAM_PLAYER, PORT_GAMEPAD, 4, PAD_KIND_6B},
    {PORT_MASTER_TAP, PORT_NONE, 1, 0x301, PORT_MASTER_TAP, PORT_GAMEPAD, 4, PAD_KIND_2B},
    {PORT_GAMEPAD, PORT_GAMEPAD, 0, 0x104, PORT_LIGHT_PHASER, PORT_GAMEPAD, -1, 0},
    {PORT_GAMEPAD, PORT_GAMEPAD, 0, 0x204, PORT_GAMEPAD, PORT_MENACER, -1, 0},
    {PORT_GAMEPAD, PORT_GAMEPAD, 0, 0x304, PORT_GAMEPAD, PORT_JUSTIFIERS, -1, 0},
    {PORT_GAMEPAD, PORT_GAMEPAD, 1, 0x105, PORT_GAMEPAD, PORT_PADDLE, -1, 0},
    {PORT_GAMEPAD, PORT_GAMEPAD, 1, 0x205, PORT_GAMEPAD, PORT_SPORTS_PAD, -1, 0},
    {PORT_GAMEPAD, PORT_GAMEPAD, 0, 0x305, PORT_XE_1AP, PORT_GAMEPAD, -1, 0},
    {PORT_GAMEPAD, PORT_GAMEPAD, 0, 0x106, PORT_GRAPHIC_BOARD, PORT_GAMEPAD, -1, 0},
    {PORT_NONE, PORT_NONE, 1, 0x001, PORT_NONE, PORT_GAMEPAD, 1, PAD_KIND_AUTO},
    {PORT_NONE, PORT_NONE, 0, 0x999, PORT_GAMEPAD, PORT_NONE, 0, PAD_KIND_AUTO},
  };
  // clang-format on
  for (auto &c : cases) {
    input.port_kind[0] = c.before1;
    input.port_kind[1] = c.before2;
    // 0x7E is no kind that a row expects, so a player whose setting was left alone can be told
    // from one that was written.
    for (auto &p : config.pads) p.pad_kind = 0x7E;
    wrap_log.clear();
    // The port named is not always the one changed: 0x204 and 0x304 on port 0 must land on the
    // second port and leave the first as it was. An unlisted device such as 0x999 falls back to an
    // auto gamepad.
    retro_set_controller_port_device(c.port, c.device);
    EXPECT_EQ(input.port_kind[0], c.after1) << std::hex << c.device;
    EXPECT_EQ(input.port_kind[1], c.after2) << std::hex << c.device;
    // The player number depends on the other port. A pad on the second port is player 1 next to a
    // single pad or an empty port, but player 4 next to a Team Player or Master Tap, which takes
    // players 0-3.
    for (int i = 0; i < 8; i++)
      EXPECT_EQ(config.pads[i].pad_kind, i == c.pad ? c.pad_kind : 0x7E) << std::hex << c.device << " pad " << i;
    // old_system must follow both ports, including one that changed without being named in the
    // call.
    EXPECT_EQ(old_system[0], c.after1);
    EXPECT_EQ(old_system[1], c.after2);
    EXPECT_EQ(wrap_log.count("io_init"), 1);
  }

  // Multi-taps set four players at once.
  for (auto &p : config.pads) p.pad_kind = 0x7E;
  // The 4-Way Play takes both ports even though only the second is named, and its pads are players
  // 0-3.
  retro_set_controller_port_device(1, 0x501);
  EXPECT_EQ(input.port_kind[0], PORT_WAY_PLAY);
  EXPECT_EQ(input.port_kind[1], PORT_WAY_PLAY);
  for (int i = 0; i < 8; i++) EXPECT_EQ(config.pads[i].pad_kind, i < 4 ? PAD_KIND_6B : 0x7E);
  // The first port still holds the 4-Way Play with four players, so the Team Player's pads start
  // at player 4.
  retro_set_controller_port_device(1, 0x601);
  EXPECT_EQ(input.port_kind[1], PORT_TEAM_PLAYER);
  for (int i = 4; i < 8; i++) EXPECT_EQ(config.pads[i].pad_kind, PAD_KIND_3B);
  // Overwrites the 6-button kinds that the 4-Way Play gave to players 0-3.
  retro_set_controller_port_device(0, 0x801);
  EXPECT_EQ(input.port_kind[0], PORT_MASTER_TAP);
  for (int i = 0; i < 4; i++) EXPECT_EQ(config.pads[i].pad_kind, PAD_KIND_2B);

  // Ports above 1 are ignored.
  wrap_log.clear();
  retro_set_controller_port_device(2, 0x101);
  EXPECT_EQ(wrap_log.count("io_init"), 0);
  // The port kinds are globals that SetUp does not restore, so they are put back for the tests
  // that follow.
  input.port_kind[0] = input.port_kind[1] = PORT_GAMEPAD;
}

// Host ports are handed out to occupied slots in order: slots 4, 5 and 6 read host ports 0, 1 and
// 2. Each pad has controls pressed that its kind lacks, and these must not reach its buttons.
TEST_F(InputMap, PadButtonsAndHostPorts) {
  kinds({DEV_NONE, DEV_NONE, DEV_NONE, DEV_NONE, DEV_PAD_6B, DEV_PAD_3B, DEV_PAD_2B, DEV_NONE});
  // Slot 4 is the first occupied slot: host port 0.
  press(0, RETRO_DEVICE_ID_JOYPAD_Y);      // A
  press(0, RETRO_DEVICE_ID_JOYPAD_B);      // B
  press(0, RETRO_DEVICE_ID_JOYPAD_A);      // C
  press(0, RETRO_DEVICE_ID_JOYPAD_L);      // X
  press(0, RETRO_DEVICE_ID_JOYPAD_X);      // Y
  press(0, RETRO_DEVICE_ID_JOYPAD_R);      // Z
  press(0, RETRO_DEVICE_ID_JOYPAD_SELECT); // MODE
  press(0, RETRO_DEVICE_ID_JOYPAD_START);
  press(0, RETRO_DEVICE_ID_JOYPAD_UP);
  press(1, RETRO_DEVICE_ID_JOYPAD_L); // ignored by a 3-button pad
  press(1, RETRO_DEVICE_ID_JOYPAD_DOWN);
  press(1, RETRO_DEVICE_ID_JOYPAD_A);
  press(2, RETRO_DEVICE_ID_JOYPAD_Y); // ignored by a 2-button pad
  press(2, RETRO_DEVICE_ID_JOYPAD_A); // button 2
  press(2, RETRO_DEVICE_ID_JOYPAD_RIGHT);
  press(3, RETRO_DEVICE_ID_JOYPAD_B); // no fourth device
  poll_both_ways();
  EXPECT_EQ(input.buttons[4], BTN_A | BTN_B | BTN_C | BTN_X | BTN_Y | BTN_Z | BTN_MODE | BTN_START | BTN_UP);
  EXPECT_EQ(input.buttons[5], BTN_DOWN | BTN_C);
  EXPECT_EQ(input.buttons[6], BTN_C | BTN_RIGHT);
  for (int s : {0, 1, 2, 3, 7}) EXPECT_EQ(input.buttons[s], 0);
  // Three devices, so no query may go past host port 2, in either query form.
  for (unsigned p : ports_asked) EXPECT_LE(p, 2u);
  // Once for each of the three polls in poll_both_ways.
  EXPECT_EQ(wrap_log.count("RAMCheatUpdate"), 3);
}

TEST_F(InputMap, MouseMotionAndButtons) {
  kinds({DEV_MOUSE});
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_X, 1000);
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_Y, 7); // moved down
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_LEFT, 1);
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_MIDDLE, 1);
  poll_both_ways();
  // Motion is limited to 255 either way: 1000 becomes 255 here and -300 becomes -255 below.
  EXPECT_EQ(input.analog_xy[0][0], 255);
  // The host counts downward motion as positive and the stored value counts upward, so 7 becomes
  // -7; invert_mouse_y keeps the host's sign.
  EXPECT_EQ(input.analog_xy[0][1], -7);
  EXPECT_EQ(input.buttons[0], 0x10 | 0x80);
  config.invert_mouse_y = 1;
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_X, -300);
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_WHEELDOWN, 1);
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_RIGHT, 1);
  poll_both_ways();
  EXPECT_EQ(input.analog_xy[0][0], -255);
  EXPECT_EQ(input.analog_xy[0][1], 7);
  // Left and middle are still held from the first half; right and wheel-down add the other two
  // bits, 0x60.
  EXPECT_EQ(input.buttons[0], 0xF0);
}

TEST_F(InputMap, LightGunScaling) {
  kinds({DEV_NONE, DEV_NONE, DEV_NONE, DEV_NONE, DEV_LIGHT_GUN, DEV_LIGHT_GUN});
  set(0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN, 1);
  set(0, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_TRIGGER, 1);
  set(1, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X, 32767);
  set(1, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y, -32768);
  set(1, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_AUX_A, 1);
  set(1, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_AUX_B, 1);
  set(1, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_START, 1);
  poll_both_ways();
  // An off-screen aim becomes -1000 on both axes, a place where draw_cursor draws nothing, while
  // the trigger is still read.
  EXPECT_EQ(input.analog_xy[4][0], -1000);
  EXPECT_EQ(input.analog_xy[4][1], -1000);
  EXPECT_EQ(input.buttons[4], BTN_A);
  // The ends of the range, by the scaling written out below: (32767 + 32767) * 320 / 65534 = 320,
  // one past the last column, and (-32768 + 32767) * 224 / 65534 truncates to 0.
  EXPECT_EQ(input.analog_xy[5][0], 320);
  EXPECT_EQ(input.analog_xy[5][1], 0);
  EXPECT_EQ(input.buttons[5], BTN_B | BTN_C | BTN_START);

  // Touchscreen: the pointer drives the gun.
  retro_gun_mode = 1;
  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_X, 0);
  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_Y, 16384);
  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_PRESSED, 1);
  poll_both_ways();
  // The light gun's off-screen flag is still set on host port 0, so 160 instead of -1000 shows
  // that the position now comes from the pointer.
  EXPECT_EQ(input.analog_xy[4][0], 160);
  // 49151 * 224 / 65534 = 168, three quarters of the way down.
  EXPECT_EQ(input.analog_xy[4][1], (16384 + 32767) * 224 / 65534);
  EXPECT_EQ(input.buttons[4], BTN_A);
}

// The stick position is (v + 32768) >> 8, so -32768, 0 and 32767 give 0, 128 and 255.
TEST_F(InputMap, AnalogDevices) {
  kinds({DEV_PADDLE, DEV_NONE, DEV_NONE, DEV_NONE, DEV_SPORTS_PAD});
  set(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, -32768);
  press(0, RETRO_DEVICE_ID_JOYPAD_B);
  press(0, RETRO_DEVICE_ID_JOYPAD_A); // not a paddle button
  set(1, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, 32767);
  set(1, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y, 0);
  press(1, RETRO_DEVICE_ID_JOYPAD_A);
  press(1, RETRO_DEVICE_ID_JOYPAD_START);
  // The paddle has one axis; a marker in the second shows whether the poll writes to it.
  input.analog_xy[0][1] = 99;
  poll_both_ways();
  EXPECT_EQ(input.analog_xy[0][0], 0);
  EXPECT_EQ(input.analog_xy[0][1], 99); // untouched
  EXPECT_EQ(input.buttons[0], BTN_B);
  EXPECT_EQ(input.analog_xy[4][0], 255);
  EXPECT_EQ(input.analog_xy[4][1], 128);
  EXPECT_EQ(input.buttons[4], BTN_C | BTN_START);
}

TEST_F(InputMap, TabletsAndPen) {
  kinds({DEV_GRAPHIC_BOARD, DEV_NONE, DEV_NONE, DEV_NONE, DEV_DRAWING_TABLET});
  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_X, 32767);
  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_Y, -32767);
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_LEFT, 1);
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_RIGHT, 1);
  set(1, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_X, 0);
  set(1, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_LEFT, 1);
  set(1, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_MIDDLE, 1);
  poll_both_ways();
  EXPECT_EQ(input.analog_xy[0][0], 255);
  EXPECT_EQ(input.analog_xy[0][1], 0);
  EXPECT_EQ(input.buttons[0], 0x05);
  // This tablet's range is 0-250, not 0-255, so a centred pointer gives 125. Its y was never set
  // and reads 0, which is the centre as well.
  EXPECT_EQ(input.analog_xy[4][0], 125);
  EXPECT_EQ(input.analog_xy[4][1], 125);
  EXPECT_EQ(input.buttons[4], BTN_B | BTN_START);

  // The Pico pen at the pointer's centre, and the storyware pages.
  kinds({DEV_PICO_PEN, DEV_NONE, DEV_NONE, DEV_NONE, DEV_NONE});
  // Drops the pointer position and mouse buttons of the tablet checks; the pen then finds the
  // pointer at 0, its centre.
  host_controls.clear();
  set(0, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_PRESSED, 1);
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_WHEELUP, 1);
  press(0, RETRO_DEVICE_ID_JOYPAD_LEFT);
  pico_current = 0;
  input_poll_cb = fake_poll;
  input_state_cb = fake_state;
  // Polled directly and only once, because poll_both_ways would turn the page twice.
  osd_input_update();
  EXPECT_EQ(input.analog_xy[0][0], 220);
  EXPECT_EQ(input.analog_xy[0][1], 633);
  EXPECT_EQ(input.buttons[0], BTN_START | BTN_LEFT);
  // One page back from 0 wraps to 7, the last of eight.
  EXPECT_EQ(pico_current, 7);
  // Released before wheel-down is set, so that the two directions do not act in the same poll.
  host_controls.erase({0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_WHEELUP});
  set(0, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_WHEELDOWN, 1);
  osd_input_update();
  osd_input_update();
  // Two polls forward from 7: first 0, then 1.
  EXPECT_EQ(pico_current, 1);
}

// A slot holds two analog values and the stick uses both, so the throttle is stored as the first
// value of slot 1. It follows whichever right-stick axis is further from the centre.
TEST_F(InputMap, Xe1apThrottleGoesToTheNextSlot) {
  kinds({DEV_XE_1AP});
  set(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_X, 256);
  set(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_LEFT, RETRO_DEVICE_ID_ANALOG_Y, -32768);
  set(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_Y, -32768);
  set(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_X, 100);
  press(0, RETRO_DEVICE_ID_JOYPAD_R2);
  press(0, RETRO_DEVICE_ID_JOYPAD_L);
  press(0, RETRO_DEVICE_ID_JOYPAD_Y);
  press(0, RETRO_DEVICE_ID_JOYPAD_START);
  poll_both_ways();
  // (256 + 32768) >> 8 = 129.
  EXPECT_EQ(input.analog_xy[0][0], 129);
  EXPECT_EQ(input.analog_xy[0][1], 0);
  // The y axis counts with its sign turned, and -32768 becomes 32767 since 32768 does not fit in
  // 16 bits: 65535 >> 8 = 255.
  EXPECT_EQ(input.analog_xy[1][0], (32767 + 32768) >> 8); // |ry| > |rx|: from y
  EXPECT_EQ(input.buttons[0], 0x100 | 0x20 | 0x2000 | 0x800);
  set(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_Y, 10);
  set(0, RETRO_DEVICE_ANALOG, RETRO_DEVICE_INDEX_ANALOG_RIGHT, RETRO_DEVICE_ID_ANALOG_X, -20000);
  poll_both_ways();
  // Now x is further out, and it keeps its sign: 12768 >> 8 = 49.
  EXPECT_EQ(input.analog_xy[1][0], (-20000 + 32768) >> 8);
}

// ---------------------------------------------------------------- crosshair

namespace {
u16 frame[720 * 576];

// Clears the whole buffer and points bitmap at it, so lit() counts only what is drawn afterwards.
// A line is 720 pixels of two bytes, hence 1440.
void picture(int border_x, int border_y, int w, int h) {
  memset(frame, 0, sizeof(frame));
  bitmap.pixels = frame;
  bitmap.buffer_width = 720;
  bitmap.buffer_height = 576;
  bitmap.line_bytes = 1440;
  bitmap.viewport.border_x = border_x;
  bitmap.viewport.border_y = border_y;
  bitmap.viewport.active_w = w;
  frame_view_changed();
  bitmap.viewport.active_h = h;
}

// Counts over the whole buffer, so a stray pixel outside the picture is caught too. It relies on
// cursor colours that are not 0.
int lit(void) {
  int n = 0;
  for (u16 p : frame) n += (p != 0);
  return n;
}
} // namespace

// Each arm reaches three pixels from the centre, seven in all, with white and the given colour in
// turn. At x = 2 the run would start at column -1, so one pixel is cut off.
TEST(Crosshair, ClippedToTheVisiblePicture) {
  picture(0, 0, 256, 224);
  draw_cursor(2, 100, 0x001F);
  // Horizontal run: columns 0-5, white at even distance from x = 2.
  const u16 row[] = {0xFFFF, 0x001F, 0xFFFF, 0x001F, 0xFFFF, 0x001F};
  for (int c = 0; c < 6; c++) EXPECT_EQ(frame[100 * 720 + c], row[c]) << c;
  EXPECT_EQ(frame[100 * 720 + 6], 0);
  for (int r = 97; r <= 103; r++) EXPECT_EQ(frame[r * 720 + 2], ((r - 100) & 1) ? 0x001F : 0xFFFF);
  // Six columns and seven rows share the centre pixel: 6 + 7 - 1 = 12.
  EXPECT_EQ(lit(), 6 + 6);

  // Left/right and top/bottom borders belong to the visible picture.
  picture(14, 8, 320, 224);
  draw_cursor(-12, -6, 0xF800); // both negative: nothing
  EXPECT_EQ(lit(), 0);
  draw_cursor(-12, 5, 0xF800);
  // Screen positions are offset by the borders: x = -12 is buffer column 2 and y = 5 is row 13.
  EXPECT_EQ(frame[(8 + 5) * 720 + 14 - 12], 0xFFFF);
  EXPECT_EQ(frame[(8 + 5) * 720 + 14 - 14], 0xFFFF); // clipped at column 0
  EXPECT_EQ(frame[(8 + 5) * 720 + 14 - 13], 0xF800);
  EXPECT_EQ(lit(), 6 + 6);

  picture(0, 0, 256, 224);
  // The aim that the poll stores for an off-screen gun.
  draw_cursor(-1000, -1000, 0xF800);
  draw_cursor(-5, -5, 0xF800);
  EXPECT_EQ(lit(), 0);
}

// With negative borders the buffer starts inside the picture: column = x - 48 and row = y - 24.
TEST(Crosshair, GameGearCropDrawsNoRunOutsideThePicture) {
  // Game Gear: 256x192 picture cropped to 160x144 (borders -48 and -24).
  picture(-48, -24, 256, 192);
  draw_cursor(100, 10, 0x001F); // y above the first visible row (24)
  // Only the vertical run's visible part (rows 24 and below): none here,
  // since 10 + 3 < 24; the horizontal run on row 10 is not drawn at all.
  EXPECT_EQ(lit(), 0);
  draw_cursor(100, 22, 0x001F);
  EXPECT_EQ(lit(), 2); // rows 24 and 25 of the vertical run
  // Row 24 is two below the centre, so white; row 25 is three below, so coloured. Column 100 lands
  // at 100 - 48 = 52.
  EXPECT_EQ(frame[0 * 720 + 52], 0xFFFF);
  EXPECT_EQ(frame[1 * 720 + 52], 0x001F);

  // Blanks the buffer again, or the two pixels above would be counted.
  picture(-48, -24, 256, 192);
  draw_cursor(30, 100, 0x001F); // x left of the first visible column (48)
  EXPECT_EQ(lit(), 0);          // and its row's run ends before column 48
}

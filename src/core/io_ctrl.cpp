// I/O chip: version register, the three ports of the 68000 consoles and the
// I/O, memory-control and Game Gear registers of the 8-bit consoles.
#include "core/io_ctrl.h"
#include "core/system.h"
#include "video/vdp_ctrl.h"
#include "sound/sound.h"
#include "host/config.h"
#include "cart/sms_cart.h"
#include "z80/z80.h"

// Routes the CPUs' I/O register accesses to the handlers of whatever is plugged into the control
// ports. io_init binds those handlers into port[], so it has to run before any port access. Writes
// go to io_reg and on to a handler as line levels plus an output mask; reads mix the handler's
// lines with the stored levels of the output lines. io_reg is shared by two layouts, 68000 and
// 8-bit, so io_reset must refill it when the kind of console changes.
io_port_handlers port[3];
u8 io_reg[16];

// read1 and write1 serve port[0], read2 and write2 serve port[1]; table rows must stay in the
// order of the port kinds, which index them directly.
struct port_device {
  port_read_fn read1;
  port_write_fn write1;
  port_read_fn read2;
  port_write_fn write2;
};

// Handler pairs by port kind (PORT_NONE .. PORT_WAY_PLAY).
static const port_device port_devices[14] = {
    {dummy_read, dummy_write, dummy_read, dummy_write},
    {gamepad_1_read, gamepad_1_write, gamepad_2_read, gamepad_2_write},
    {mouse_read, mouse_write, mouse_read, mouse_write},
    {dummy_read, dummy_write, menacer_read, dummy_write},
    {dummy_read, dummy_write, justifier_read, justifier_write},
    {xe_1ap_1_read, xe_1ap_1_write, xe_1ap_2_read, xe_1ap_2_write},
    {activator_1_read, activator_1_write, activator_2_read, activator_2_write},
    {phaser_1_read, dummy_write, phaser_2_read, dummy_write},
    {paddle_1_read, paddle_1_write, paddle_2_read, paddle_2_write},
    {sportspad_1_read, sportspad_1_write, sportspad_2_read, sportspad_2_write},
    {graphic_board_read, graphic_board_write, graphic_board_read, graphic_board_write},
    {mastertap_1_read, mastertap_1_write, mastertap_2_read, mastertap_2_write},
    {teamplayer_1_read, teamplayer_1_write, teamplayer_2_read, teamplayer_2_write},
    {wayplay_1_read, wayplay_1_write, wayplay_2_read, wayplay_2_write},
};

void io_init(void) {
  input_init();
  for (int p = 0; p < 2; p++) {
    u8 kind = input.port_kind[p];
    // A kind outside the table falls back to row 0, the dummy handlers.
    const port_device &d = port_devices[kind < 14 ? kind : 0];
    port[p].read_data = p ? d.read2 : d.read1;
    port[p].write_data = p ? d.write2 : d.write1;
    // a two-button pad drives no line back
    if (kind == PORT_GAMEPAD && input.device_kind[p * 4] == DEV_PAD_2B) port[p].write_data = dummy_write;
  }
  port[2].read_data = dummy_read;
  port[2].write_data = dummy_write;
}

u8 io_version(void) {
  if (!is_68k_machine()) return (region_code >> 1) | 0x80;
  // bit 5: no expansion unit; bit 0: the boot ROM is fitted
  u8 v = region_code | (config.bios_flags & 1);
  if (system_hw != HW_MEGA_CD) v |= 0x20;
  return v;
}

void io_reset(void) {
  if (is_68k_machine()) {
    io_reg[IO_VERSION] = io_version();
    for (int i = 1; i < 16; i++) io_reg[i] = 0;
    io_reg[IO_TXDATA_1] = 0xFF;
    io_reg[IO_TXDATA_2] = 0xFF;
    io_reg[IO_TXDATA_EXT] = 0xFB;
  } else {
    // 7-12 are not ports here: cleared, so nothing of an earlier console stays
    for (int i = 7; i < IO_SMS_PORT_DD; i++) io_reg[i] = 0;
    io_reg[IO_GG_START] = io_version();
    io_reg[IO_GG_EXT_DATA] = 0x00;
    io_reg[IO_GG_EXT_DIR] = 0xFF;
    io_reg[IO_GG_TX] = 0x00;
    io_reg[IO_GG_RX] = 0xFF;
    io_reg[IO_GG_SERIAL] = 0x00;
    io_reg[IO_GG_STEREO] = 0xFF;
    io_reg[IO_SMS_PORT_DD] = (system_hw == HW_MD_8BIT_MODE) ? 0x10 : 0x30;
    io_reg[IO_SMS_MEM_CTRL] = 0x00;
    io_reg[IO_SMS_IO_CTRL] = (system_hw < 0x20) ? 0xF5 : 0xFF;
  }
  input_reset();
}

void io_68k_write(u32 offset, u32 data) {
  offset &= 0x0F;
  data &= 0xFF;
  switch (offset) {
    case 1:
    case 2:
    case 3:
      io_reg[offset] = data;
      // The direction register sits three above its data register: offset 2 uses io_reg[5].
      port[offset - 1].write_data(data, io_reg[offset + 3]);
      return;
    case 4:
    case 5:
    case 6:
      // Only a changed direction reaches the device, together with the level already latched; data
      // writes are passed on even when the value repeats.
      if (data != io_reg[offset]) {
        io_reg[offset] = data;
        port[offset - 4].write_data(io_reg[offset - 3], data);
      }
      return;
    case 7:
    case 10:
    case 13: io_reg[offset] = data; return;
    case 9:
    case 12:
    case 15: io_reg[offset] = data & 0xF8; return;
    default: // version and receive data are read-only
      return;
  }
}

u32 io_68k_read(u32 offset) {
  offset &= 0x0F;
  if (offset >= 1 && offset <= 3) {
    u8 m = (io_reg[offset + 3] & 0x7F) | 0x80;
    return (port[offset - 1].read_data() & ~m & 0xFF) | (io_reg[offset] & m);
  }
  return io_reg[offset];
}

void io_z80_write(u32 which, u32 data, u32 cycles) {
  if (!(which & 1)) {
    io_reg[IO_SMS_MEM_CTRL] = data;
    sms_cart_switch(~data & 0xFF);
    return;
  }
  u8 d = data & 0xFF;
  u32 outputs = ~d & 0xFF; // 1 = output line (direction bit clear)
  // Levels and direction bits are moved to bits 5 and 6, as on a 68000 port. For 0xF5, outputs is
  // 0x0A, so both ports get levels 0x60 with mask 0x40.
  port[0].write_data((d << 1) & 0x60, (outputs << 5) & 0x60);
  port[1].write_data((d >> 1) & 0x60, (outputs << 3) & 0x60);
  u8 old = io_reg[IO_SMS_IO_CTRL];
  // a rising TH output level latches the H counter
  if (((d & ~old) & 0xA0) && hctab) hvc_latch = hctab[cycles % MCLK_PER_LINE] | HVC_LATCHED;
  // With region code 0 the levels in bits 4-7 are dropped, so io_z80_read returns 0 for lines set
  // as outputs.
  io_reg[IO_SMS_IO_CTRL] = region_code ? d : (d & 0x0F);
}

u32 io_z80_read(u32 which) {
  u8 a = port[0].read_data();
  u8 b = port[1].read_data();
  u8 flags = io_reg[IO_SMS_IO_CTRL];
  u8 v;
  if (!(which & 1)) {
    // Port 0 fills bits 0-5, and the two lowest lines of port 1 land in bits 6 and 7.
    v = (a & 0x3F) | ((b << 6) & 0xC0);
    if (!(flags & 0x01)) v = (v & ~0x20) | ((flags << 1) & 0x20);
  } else {
    v = (a & 0x40) | io_reg[IO_SMS_PORT_DD] | ((b >> 2) & 0x0F) | ((b << 1) & 0x80);
    // A clear direction bit replaces the device's line with the stored level: bit 3 selects level
    // bit 7, bit 1 level bit 5, bit 2 level bit 6.
    if (!(flags & 0x08)) v = (v & ~0x80) | (flags & 0x80);
    if (!(flags & 0x02)) v = (v & ~0x40) | ((flags << 1) & 0x40);
    if (!(flags & 0x04)) v = (v & ~0x08) | ((flags >> 3) & 0x08);
  }
  return v;
}

u8 io_psg_panning(void) {
  if (is_68k_machine()) return PSG_PAN_ALL;
  if (system_hw == HW_GAME_GEAR || system_hw == HW_GAME_GEAR_MS) return io_reg[IO_GG_STEREO];
  // Adding 1 leaves bit 1 clear for 0 and 3 only; the reset value 0xFF becomes 0x100 in int
  // arithmetic, so it is heard too.
  return ((io_reg[IO_GG_STEREO] + 1) & 2) ? 0x00 : PSG_PAN_ALL;
}

void io_gg_write(u32 offset, u32 data) {
  data &= 0xFF;
  switch (offset) {
    case 1:
    case 2:
    case 3: io_reg[offset] = data; return;
    case 5: io_reg[offset] = data & 0xF8; return;
    case 6:
      io_reg[offset] = data;
      // The new panning is applied at the Z80's current time.
      psg_config(Z80.cycle_count, config.psg_preamp, data);
      return;
    default: return;
  }
}

u32 io_gg_read(u32 offset) {
  switch (offset) {
    // Start is active low: holding it clears bit 7.
    case 0: return io_reg[IO_GG_START] & ((input.buttons[0] & BTN_START) ? 0x7F : 0xFF);
    case 1: return (io_reg[IO_GG_EXT_DIR] & 0x7F) | io_reg[IO_GG_EXT_DATA];
    case 2:
    case 3:
    case 4:
    case 5: return io_reg[offset];
    default: return 0xFF;
  }
}

// 8-bit cartridge and BIOS slots: database lookup, slot selection through
// the memory-control port and the bank-switching mappers.
#include "cart/sms_cart.h"
#include "cart/eeprom_93c.h"
#include "cart/md_cart.h"
#include "cart/sram.h"
#include "core/genesis.h"
#include "core/io_ctrl.h"
#include "core/loadrom.h"
#include "core/system.h"
#include "host/config.h"
#include "host/fileio.h"
#include "host/host_services.h"
#include "input/input.h"
#include "z80/z80.h"

sms_rom_bank cart_rom;
sms_rom_bank bios_rom;
sms_slot_state slot;

// Master System and Game Gear BIOS bits of system_bios.
static const u8 BIOS_8BIT_BITS = 0x60;

const sms_game_entry game_list[SMS_GAME_COUNT] = {
    // mapper 0x00, console 0x11, region 0x00
    {0x7F7F009D, 0, 0, 0, 0x00, 0x11, 0x00, {0, 0}},
    {0x77DB4704, 0, 0, 0, 0x00, 0x11, 0x00, {0, 0}},
    {0xC5A67B95, 0, 0, 0, 0x00, 0x11, 0x00, {0, 0}},
    // mapper 0x00, console 0x12, region 0x00
    {0x08BF3DE3, 0, 0, 0, 0x00, 0x12, 0x00, {0, 0}},
    {0x643B6B76, 0, 0, 0, 0x00, 0x12, 0x00, {0, 0}},
    // mapper 0x00, console 0x20, region 0x00, FM unit
    {0x48D44A13, 0, 1, 0, 0x00, 0x20, 0x00, {0, 0}},
    // mapper 0x00, console 0x20, region 0x80, port 1 device 10
    {0x276AA542, 0, 0, 10, 0x00, 0x20, 0x80, {0, 0}},
    // mapper 0x00, console 0x21, region 0x80, port 1 device 11
    {0xFAB6F52F, 0, 0, 11, 0x00, 0x21, 0x80, {0, 0}},
    {0x143AB50B, 0, 0, 11, 0x00, 0x21, 0x80, {0, 0}},
    // mapper 0x01, console 0x10, region 0x00
    {0xDD4A661B, 0, 0, 0, 0x01, 0x10, 0x00, {0, 0}},
    // mapper 0x02, console 0x10, region 0x00
    {0xAF4F14BC, 0, 0, 0, 0x02, 0x10, 0x00, {0, 0}},
    // mapper 0x02, console 0x11, region 0x00
    {0x1D1A0CA3, 0, 0, 0, 0x02, 0x11, 0x00, {0, 0}},
    // mapper 0x03, console 0x10, region 0x00
    {0x092F29D6, 0, 0, 0, 0x03, 0x10, 0x00, {0, 0}},
    // mapper 0x04, console 0x11, region 0x00
    {0xCE5648C3, 0, 0, 0, 0x04, 0x11, 0x00, {0, 0}},
    {0x223397A1, 0, 0, 0, 0x04, 0x11, 0x00, {0, 0}},
    {0x281D2888, 0, 0, 0, 0x04, 0x11, 0x00, {0, 0}},
    {0x306D5F78, 0, 0, 0, 0x04, 0x11, 0x00, {0, 0}},
    {0x29E047CC, 0, 0, 0, 0x04, 0x11, 0x00, {0, 0}},
    {0x5CBD1163, 0, 0, 0, 0x04, 0x11, 0x00, {0, 0}},
    {0x2E7166D5, 0, 0, 0, 0x04, 0x11, 0x00, {0, 0}},
    {0xC550B4F0, 0, 0, 0, 0x04, 0x11, 0x00, {0, 0}},
    {0xFC87463C, 0, 0, 0, 0x04, 0x11, 0x00, {0, 0}},
    {0xDF7CBFA5, 0, 0, 0, 0x04, 0x11, 0x00, {0, 0}},
    {0xE0816BB7, 0, 0, 0, 0x04, 0x11, 0x00, {0, 0}},
    // mapper 0x05, console 0x11, region 0x00
    {0x69FC1494, 0, 0, 0, 0x05, 0x11, 0x00, {0, 0}},
    {0xFFC4EE3F, 0, 0, 0, 0x05, 0x11, 0x00, {0, 0}},
    {0x2E366CCF, 0, 0, 0, 0x05, 0x11, 0x00, {0, 0}},
    {0xAAAC12CF, 0, 0, 0, 0x05, 0x11, 0x00, {0, 0}},
    {0xD2EDD329, 0, 0, 0, 0x05, 0x11, 0x00, {0, 0}},
    // mapper 0x10, console 0x20, region 0x00
    {0xC9DD4E5F, 0, 0, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0xBD1CC7DF, 0, 0, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x6D309AC5, 0, 0, 0, 0x10, 0x20, 0x00, {0, 0}},
    // mapper 0x10, console 0x20, region 0x00, port 1 device 8
    {0x315917D4, 0, 0, 8, 0x10, 0x20, 0x00, {0, 0}},
    // mapper 0x10, console 0x20, region 0x00, port 1 device 9
    {0x41C948BF, 0, 0, 9, 0x10, 0x20, 0x00, {0, 0}},
    // mapper 0x10, console 0x20, region 0x00, FM unit
    {0x32759751, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0xE8B82066, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0xD8C4165B, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x4CC11DF9, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0xE421E466, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x2BCDB8FA, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x56BD2455, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0xC722FB42, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x7ABC70E9, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x6586BD1F, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x4847BC91, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0xB9FDF6D9, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x955A009E, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x05EA5353, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0xD11D32E4, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0xAA7D6F45, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0xBF0411AD, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x21A21352, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x5B5F9106, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0xBEA27D5C, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x6605D36A, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0xE1FFF1BB, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x11645549, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x7E0EF8CB, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0xB1DA6A30, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x8132AB2C, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0xC0CE19B1, 0, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    // mapper 0x10, console 0x20, region 0x00, FM unit, port 1 device 8
    {0xF9DBB533, 0, 1, 8, 0x10, 0x20, 0x00, {0, 0}},
    {0xA6FA42D0, 0, 1, 8, 0x10, 0x20, 0x00, {0, 0}},
    {0x29BC7FAD, 0, 1, 8, 0x10, 0x20, 0x00, {0, 0}},
    // mapper 0x10, console 0x20, region 0x00, 3-D glasses, FM unit
    {0x871562B0, 1, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    {0x156948F9, 1, 1, 0, 0x10, 0x20, 0x00, {0, 0}},
    // mapper 0x10, console 0x20, region 0x80, port 1 device 7
    {0x861B6E79, 0, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    {0x5FC74D2A, 0, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    {0xE167A561, 0, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    {0x91E93385, 0, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    {0xE8EA842C, 0, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    {0xE8215C2E, 0, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    {0x205CAAE8, 0, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    {0x23283F37, 0, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    {0xDA5A7013, 0, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    {0x4B051022, 0, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    {0xA908CFF5, 0, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    {0x5359762D, 0, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    {0x0CA95637, 0, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    // mapper 0x10, console 0x20, region 0x80, port 1 device 9
    {0x0CB7E21F, 0, 0, 9, 0x10, 0x20, 0x80, {0, 0}},
    {0xE42E4998, 0, 0, 9, 0x10, 0x20, 0x80, {0, 0}},
    // mapper 0x10, console 0x20, region 0x80, FM unit
    {0x1C951F8E, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xC13896D5, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x5CBFE997, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xBBA2FE98, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xFF614EB3, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x3084CF11, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xAC6009A7, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xA4852757, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xB81F6FA5, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x3CFF6E80, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xE7F62E6D, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x908E7524, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xA55D89F3, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xB8B141F9, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xD29889AD, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xA4AC35D8, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x6C827520, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x1890F407, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xB746A6F5, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x91A0FC4E, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x48651325, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x5DABFDC3, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xA51376FE, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x98E4AE4A, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x516ED32E, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xE8511B08, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x0E333B6E, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x301A59AA, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x01D67C0B, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x5589D8D2, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xE030E66C, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xF97E9875, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x4077EFD9, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xBB54B6B0, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x42FC47EE, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xC547EB1B, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x9A8B28EC, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xAAB67EC3, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x0C6FAC4E, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x4752CAE7, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x1A390B93, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xAE920E4B, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x51BD14BE, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x22CCA9BB, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xB52D60C8, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xDE9F8517, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xDFB0B161, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x679E1676, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x8CBEF0C1, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x2F2E3BC9, 0, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    // mapper 0x10, console 0x20, region 0x80, FM unit, port 1 device 7
    {0x79AC8E7F, 0, 1, 7, 0x10, 0x20, 0x80, {0, 0}},
    // mapper 0x10, console 0x20, region 0x80, 3-D glasses, port 1 device 7
    {0xFBE5CFBB, 1, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    {0xE79BB689, 1, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    {0x43DEF05D, 1, 0, 7, 0x10, 0x20, 0x80, {0, 0}},
    // mapper 0x10, console 0x20, region 0x80, 3-D glasses, FM unit
    {0x6BD5C2BF, 1, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x8ECD201C, 1, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xFBF96C81, 1, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x58D5FC48, 1, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0x31B8040B, 1, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xABD48AD2, 1, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xA3EF13CB, 1, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xBBA74147, 1, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    {0xD6F43DDA, 1, 1, 0, 0x10, 0x20, 0x80, {0, 0}},
    // mapper 0x10, console 0x21, region 0x80
    {0xFF67359B, 0, 0, 0, 0x10, 0x21, 0x80, {0, 0}},
    // mapper 0x10, console 0x21, region 0xC0
    {0x72420F38, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0x2D48C1D3, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0x1CBB7BF1, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0x1B10A951, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0xC0E25D62, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0x45C50294, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0xC9DBF936, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0x0047B615, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0xF42E145C, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0x9F951756, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0xF8176918, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0x1575581D, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0x96B3F29E, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0x5B3B922C, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0xD6F2BFCA, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0xCA1D3752, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0x85CFC9C9, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    {0x332A847D, 0, 0, 0, 0x10, 0x21, 0xC0, {0, 0}},
    // mapper 0x10, console 0x40, region 0x00
    {0x71DEBA5A, 0, 0, 0, 0x10, 0x40, 0x00, {0, 0}},
    // mapper 0x10, console 0x41, region 0x00
    {0x9942B69B, 0, 0, 0, 0x10, 0x41, 0x00, {0, 0}},
    {0x7BB81E3D, 0, 0, 0, 0x10, 0x41, 0x00, {0, 0}},
    {0x6F8E46CF, 0, 0, 0, 0x10, 0x41, 0x00, {0, 0}},
    {0x3382D73F, 0, 0, 0, 0x10, 0x41, 0x00, {0, 0}},
    // mapper 0x10, console 0x41, region 0x80
    {0x59840FD6, 0, 0, 0, 0x10, 0x41, 0x80, {0, 0}},
    {0x9C76FB3A, 0, 0, 0, 0x10, 0x41, 0x80, {0, 0}},
    {0xC8381DEF, 0, 0, 0, 0x10, 0x41, 0x80, {0, 0}},
    {0xDA8E95A9, 0, 0, 0, 0x10, 0x41, 0x80, {0, 0}},
    {0x1D93246E, 0, 0, 0, 0x10, 0x41, 0x80, {0, 0}},
    {0xA2F9C7AF, 0, 0, 0, 0x10, 0x41, 0x80, {0, 0}},
    {0x01EAB89D, 0, 0, 0, 0x10, 0x41, 0x80, {0, 0}},
    {0xF037EC00, 0, 0, 0, 0x10, 0x41, 0x80, {0, 0}},
    {0xE5F789B9, 0, 0, 0, 0x10, 0x41, 0x80, {0, 0}},
    {0x311D2863, 0, 0, 0, 0x10, 0x41, 0x80, {0, 0}},
    {0x45F058D6, 0, 0, 0, 0x10, 0x41, 0x80, {0, 0}},
    {0x56201996, 0, 0, 0, 0x10, 0x41, 0x80, {0, 0}},
    {0x10DBBEF4, 0, 0, 0, 0x10, 0x41, 0x80, {0, 0}},
    // mapper 0x10, console 0x81, region 0x00, FM unit
    {0x07301F83, 0, 1, 0, 0x10, 0x81, 0x00, {0, 0}},
    // mapper 0x10, console 0x81, region 0x80, FM unit
    {0x47FA618D, 0, 1, 0, 0x10, 0x81, 0x80, {0, 0}},
    // mapper 0x11, console 0x40, region 0x80
    {0x23BAC434, 0, 0, 0, 0x11, 0x40, 0x80, {0, 0}},
    // mapper 0x12, console 0x40, region 0x80
    {0x36EBCD6D, 0, 0, 0, 0x12, 0x40, 0x80, {0, 0}},
    {0x3D8D0DD6, 0, 0, 0, 0x12, 0x40, 0x80, {0, 0}},
    {0xBB38CFD7, 0, 0, 0, 0x12, 0x40, 0x80, {0, 0}},
    {0x578A8A38, 0, 0, 0, 0x12, 0x40, 0x80, {0, 0}},
    // mapper 0x13, console 0x21, region 0x80
    {0xEA5C3A6F, 0, 0, 0, 0x13, 0x21, 0x80, {0, 0}},
    // mapper 0x13, console 0x21, region 0xC0
    {0x29822980, 0, 0, 0, 0x13, 0x21, 0xC0, {0, 0}},
    {0x8813514B, 0, 0, 0, 0x13, 0x21, 0xC0, {0, 0}},
    {0xB9664AE1, 0, 0, 0, 0x13, 0x21, 0xC0, {0, 0}},
    {0xA577CE46, 0, 0, 0, 0x13, 0x21, 0xC0, {0, 0}},
    // mapper 0x13, console 0x40, region 0x80
    {0x6CAA625B, 0, 0, 0, 0x13, 0x40, 0x80, {0, 0}},
    {0x152F0DCC, 0, 0, 0, 0x13, 0x40, 0x80, {0, 0}},
    {0x5E53C7F7, 0, 0, 0, 0x13, 0x40, 0x80, {0, 0}},
    {0xD9A7F170, 0, 0, 0, 0x13, 0x40, 0x80, {0, 0}},
    {0xF7C524F6, 0, 0, 0, 0x13, 0x40, 0x80, {0, 0}},
    {0xDBE8895C, 0, 0, 0, 0x13, 0x40, 0x80, {0, 0}},
    {0xC1756BEE, 0, 0, 0, 0x13, 0x40, 0x80, {0, 0}},
    {0x72981057, 0, 0, 0, 0x13, 0x40, 0x80, {0, 0}},
    // mapper 0x13, console 0x41, region 0x80
    {0xAA140C9C, 0, 0, 0, 0x13, 0x41, 0x80, {0, 0}},
    {0xC888222B, 0, 0, 0, 0x13, 0x41, 0x80, {0, 0}},
    // mapper 0x14, console 0x20, region 0x00
    {0xA67F2A5C, 0, 0, 0, 0x14, 0x20, 0x00, {0, 0}},
    // mapper 0x15, console 0x20, region 0x00
    {0x89B79E77, 0, 0, 0, 0x15, 0x20, 0x00, {0, 0}},
    {0x929222C4, 0, 0, 0, 0x15, 0x20, 0x00, {0, 0}},
    {0x18FB98A3, 0, 0, 0, 0x15, 0x20, 0x00, {0, 0}},
    {0x97D03541, 0, 0, 0, 0x15, 0x20, 0x00, {0, 0}},
    // mapper 0x16, console 0x41, region 0x00
    {0x76C5BDFB, 0, 0, 0, 0x16, 0x41, 0x00, {0, 0}},
    // mapper 0x16, console 0x41, region 0x80
    {0x9FA727A0, 0, 0, 0, 0x16, 0x41, 0x80, {0, 0}},
    {0xFB481971, 0, 0, 0, 0x16, 0x41, 0x80, {0, 0}},
    // mapper 0x20, console 0x20, region 0x00
    {0x192949D5, 0, 0, 0, 0x20, 0x20, 0x00, {0, 0}},
    // mapper 0x21, console 0x20, region 0x00
    {0x445525E2, 0, 0, 0, 0x21, 0x20, 0x00, {0, 0}},
    {0x83F0EEDE, 0, 0, 0, 0x21, 0x20, 0x00, {0, 0}},
    {0xA05258F5, 0, 0, 0, 0x21, 0x20, 0x00, {0, 0}},
    {0x06965ED9, 0, 0, 0, 0x21, 0x20, 0x00, {0, 0}},
    {0x77EFE84A, 0, 0, 0, 0x21, 0x20, 0x00, {0, 0}},
    {0xF89AF3CC, 0, 0, 0, 0x21, 0x20, 0x00, {0, 0}},
    {0x9195C34C, 0, 0, 0, 0x21, 0x20, 0x00, {0, 0}},
    {0x0A77FA5E, 0, 0, 0, 0x21, 0x20, 0x00, {0, 0}},
    // mapper 0x22, console 0x20, region 0x00
    {0xE316C06D, 0, 0, 0, 0x22, 0x20, 0x00, {0, 0}},
    // mapper 0x40, console 0x20, region 0x00
    {0x98AF0236, 0, 0, 0, 0x40, 0x20, 0x00, {0, 0}},
    {0x6EBFE1C3, 0, 0, 0, 0x40, 0x20, 0x00, {0, 0}},
    {0x81A36A4F, 0, 0, 0, 0x40, 0x20, 0x00, {0, 0}},
    {0x8D2D695D, 0, 0, 0, 0x40, 0x20, 0x00, {0, 0}},
    {0x82C09B57, 0, 0, 0, 0x40, 0x20, 0x00, {0, 0}},
    {0x4088EEB4, 0, 0, 0, 0x40, 0x20, 0x00, {0, 0}},
    {0xFBA94148, 0, 0, 0, 0x40, 0x20, 0x00, {0, 0}},
    {0x8333C86E, 0, 0, 0, 0x40, 0x20, 0x00, {0, 0}},
    {0x00E9809F, 0, 0, 0, 0x40, 0x20, 0x00, {0, 0}},
};

#define SMS_ROM_AREA (ext.md_cart.rom_area)
#define SMS_BIOS_AREA (ext.md_cart.rom_area + ROM_AREA_BIOS8)
// The open-bus page: writes land in its first KB, reads come from the
// second KB, which stays 0xFF. It lives in the cartridge area's work space
// unless the image itself reaches that far (a large image run under a
// forced 8-bit console), whose data it must not overwrite.
static u8 open_bus_spare[0x800];
static u8 *open_bus_page = open_bus_spare;
#define OPEN_BUS_SCRATCH (open_bus_page)
#define OPEN_BUS_READ (open_bus_page + 0x400)

// Extra cartridge RAM of the SG-1000 boards: the second 8 KB of work RAM.
#define CART_EXTRA_RAM (work_ram + 0x2000)

static u32 image_crc;

// The key of the game table: the image's CRC-32, or the file's when the image
// is the one patched from it at load.
static u32 compute_crc(void) {
  u32 size = ext.md_cart.rom_size;
  if (size > ROM_AREA_SIZE) size = ROM_AREA_SIZE;
  u32 crc = crc32(0, SMS_ROM_AREA, size);
  return rominfo.patched && crc == rominfo.image_crc ? rominfo.dump_crc : crc;
}

static const sms_game_entry *find_game(u32 crc) {
  for (int i = SMS_GAME_COUNT - 1; i >= 0; i--)
    if (game_list[i].crc == crc) return &game_list[i];
  return nullptr;
}

// Pages [first, first + count) read 1 KB steps of src; writes are lost.
static void map_rom_pages(int first, int count, const u8 *src) {
  for (int i = 0; i < count; i++) {
    z80_readmap[first + i] = (u8 *)src + i * 0x400;
    z80_writemap[first + i] = OPEN_BUS_SCRATCH;
  }
}

// Pages [first, first + count) read and write mem, repeated every
// (mask + 1) KB.
static void map_ram_pages(int first, int count, u8 *mem, int mask) {
  for (int i = 0; i < count; i++) {
    u8 *p = mem + ((i & mask) << 10);
    z80_readmap[first + i] = p;
    z80_writemap[first + i] = p;
  }
}

static void map_open_bus(int first, int count) {
  for (int i = 0; i < count; i++) {
    z80_readmap[first + i] = OPEN_BUS_READ;
    z80_writemap[first + i] = OPEN_BUS_SCRATCH;
  }
}

// Save RAM window of the Sega mappers; open bus when there is no buffer.
static void map_save_ram(int first, int count, u32 offset) {
  if (sram.buffer)
    map_ram_pages(first, count, sram.buffer + offset, 0xFF);
  else
    map_open_bus(first, count);
}

// 1 KB pages of system RAM, less one: 8 KB, but 1 KB on the SG-1000 and
// 2 KB on the SG-1000 II unless the cartridge brings 8 KB.
static int system_ram_mask(void) {
  if (slot.mapper == MAPPER_SG_SYSRAM_8K) return 7;
  if (system_hw == HW_SG1000_II) return 1;
  if (system_hw == HW_SG1000) return 0;
  return 7;
}

u32 sms_system_ram_size(void) { return (u32)(system_ram_mask() + 1) << 10; }

static void map_system_ram(void) {
  int mask = system_ram_mask();
  for (int n = 48; n < 64; n++) {
    u8 *p = work_ram + ((n & mask) << 10);
    z80_readmap[n] = p;
    z80_writemap[n] = p;
  }
}

static void install_handlers(u8 mapper) {
  unsigned char (*rd)(unsigned int) = read_mapper_default;
  void (*wr)(unsigned int, unsigned char) = write_mapper_none;
  switch (mapper) {
    case MAPPER_TEREBI:
      rd = read_mapper_terebi;
      wr = write_mapper_terebi;
      break;
    case MAPPER_SEGA:
    case MAPPER_SEGA_X: wr = write_mapper_sega; break;
    case MAPPER_SEGA_93C46:
      rd = read_mapper_93c46;
      wr = write_mapper_93c46;
      break;
    case MAPPER_CODIES: wr = write_mapper_codies; break;
    case MAPPER_MULTI_16K: wr = write_mapper_multi_16k; break;
    case MAPPER_KOREA: wr = write_mapper_korea; break;
    case MAPPER_KOREA_16K: wr = write_mapper_korea_16k; break;
    case MAPPER_KOREA_8K:
      rd = read_mapper_korea_8k;
      wr = write_mapper_korea_8k;
      break;
    case MAPPER_MSX:
    case MAPPER_MSX_FIXED_LOW: wr = write_mapper_msx; break;
    case MAPPER_MULTI_32K: wr = write_mapper_multi_32k; break;
    default: break;
  }
  z80_readmem = rd;
  z80_writemem = wr;
  z80_set_map_data(read_mapper_default); // the map alone: read straight
  // below the Sega mapper's registers a write only stores the byte
  if (wr == write_mapper_none)
    z80_set_plain_writes(wr, 0x10000);
  else if (wr == write_mapper_sega)
    z80_set_plain_writes(wr, 0xFFFC);
  else
    z80_set_plain_writes(nullptr, 0);
}

static u16 page_count(u8 mapper, u32 size) {
  u32 pages;
  if (mapper < 0x10)
    pages = (size + 1023) / 1024;
  else if (mapper & 0x20)
    pages = (size + 8191) / 8192;
  else if (mapper & 0x40)
    pages = (size + 32767) / 32768;
  else
    pages = (size + 16383) / 16384;
  return (u16)pages;
}

static void select_cart(void) {
  slot.rom_base = SMS_ROM_AREA;
  slot.regs = cart_rom.regs;
  slot.mapper = cart_rom.mapper;
  slot.pages = cart_rom.pages;
}

static void select_bios(void) {
  slot.rom_base = SMS_BIOS_AREA;
  slot.regs = bios_rom.regs;
  slot.mapper = bios_rom.mapper;
  slot.pages = bios_rom.pages;
}

void sms_cart_init(void) {
  u32 size = ext.md_cart.rom_size;
  image_crc = compute_crc();
  open_bus_page = size > ROM_AREA_FF_PAGE ? open_bus_spare : SMS_ROM_AREA + ROM_AREA_FF_PAGE;
  memset(open_bus_page, 0xFF, 0x800);
  ext.md_cart.extra_hw = 0;
  cart_rom.mapper = size > 0xC000 ? MAPPER_SEGA : MAPPER_NONE;

  if (config.sms_fm_unit & 2)
    config.sms_fm_unit = ((system_hw & HW_MASTER_SYSTEM) && region_code == REGION_CODE_JP_NTSC) ? 3 : 2;

  const sms_game_entry *game = find_game(image_crc);
  if (game) {
    cart_rom.mapper = game->mapper;
    if (game->port1_device) {
      if (old_system[0] == -1) old_system[0] = input.port_kind[0];
      input.port_kind[0] = game->port1_device;
    }
    ext.md_cart.extra_hw = game->glasses_3d ? EXTRA_3D_GLASSES : 0;
    if (config.forced_system == 0)
      system_hw = game->system;
    else if (config.forced_system == HW_GAME_GEAR && game->system == HW_GAME_GEAR_MS)
      system_hw = HW_GAME_GEAR_MS;
    if (config.sms_fm_unit & 2) config.sms_fm_unit |= game->fm_unit;
  }

  // Save memory first: the 93C46 set-up below marks its kind.
  sram_init();
  sram.enabled = sram.buffer ? 1 : 0;

  cart_rom.pages = page_count(cart_rom.mapper, size);
  if (cart_rom.mapper < 0x10) {
    if (cart_rom.mapper == MAPPER_TEREBI) ext.md_cart.extra_hw |= EXTRA_DRAWING_TABLET;
  } else if (cart_rom.mapper == MAPPER_SEGA_93C46) {
    eeprom_93c_init();
  }

  input.gun_y_offset = 0;
  input.gun_x_offset = (image_crc == 0x5359762D || image_crc == 0x5FC74D2A) ? 16 : 20;

  if (config.bios_flags & CONFIG_BIOS_ENABLE) {
    int r = load_bios(system_hw);
    if (r > 0xC000) {
      bios_rom.mapper = MAPPER_SEGA;
      bios_rom.pages = (u16)(r / 16384);
    } else if (r != -1) {
      bios_rom.mapper = MAPPER_NONE;
      bios_rom.pages = r > 0 ? (u16)(r / 1024) : 0;
    }
    if (!(config.bios_flags & CONFIG_BIOS_CART_SLOT) && bios_rom.pages) cart_rom.pages = 0;
  } else {
    bios_rom.pages = 0;
    system_bios &= ~BIOS_8BIT_BITS;
  }
}

void sms_cart_reset(void) {
  static const u8 start_sega[4] = {0, 0, 1, 2};
  static const u8 start_8k[4] = {0, 0, 0, 0};
  static const u8 start_other[4] = {0, 0, 1, 0};
  memcpy(bios_rom.regs, start_sega, 4);
  if (cart_rom.mapper == MAPPER_SEGA || cart_rom.mapper == MAPPER_SEGA_X)
    memcpy(cart_rom.regs, start_sega, 4);
  else if (cart_rom.mapper >= MAPPER_KOREA_8K && cart_rom.mapper <= MAPPER_MSX_FIXED_LOW)
    memcpy(cart_rom.regs, start_8k, 4);
  else
    memcpy(cart_rom.regs, start_other, 4);

  if (bios_rom.pages >= 2) {
    select_bios();
    io_reg[14] = 0xE0;
  } else {
    select_cart();
    io_reg[14] = bios_rom.pages ? 0xE0 : 0xA8;
    if (system_hw & HW_MASTER_SYSTEM) work_ram[0] = 0xA8;
  }

  mapper_reset();
  if (bios_rom.pages == 1) z80_readmap[0] = SMS_BIOS_AREA;
}

void sms_cart_switch(u8 value) {
  slot.pages = 0;
  if (value & 0x40) {
    if (cart_rom.pages) select_cart();
  } else {
    if (value & 0x08) {
      if (bios_rom.pages >= 2) {
        select_bios();
        goto remap;
      }
      select_cart();
    }
    // A program that disables the cartridge with no BIOS present takes
    // the BIOS slot itself.
    if (bios_rom.pages == 0 && ext.md_cart.rom_size <= 0x100000) {
      memcpy(SMS_BIOS_AREA, SMS_ROM_AREA, ext.md_cart.rom_size);
      bios_rom = cart_rom;
      cart_rom.pages = 0;
    }
  }
remap:
  mapper_reset();
  if (bios_rom.pages == 1 && (value & 0x48) == 0x08) z80_readmap[0] = SMS_BIOS_AREA;
}

u8 sms_cart_region_detect(void) {
  u32 crc = compute_crc();
  if (config.sms_fm_unit && (crc == 0x22CCA9BB || crc == 0x679E1676)) return REGION_CODE_JP_NTSC;
  const sms_game_entry *game = find_game(crc);
  if (game) return game->region;
  if (system_hw < HW_MASTER_SYSTEM) return REGION_CODE_US;
  const char *text = rominfo.region_text;
  if (text[0] == 0 || !strncmp(text, "SMS Japan", 9) || !strncmp(text, "GG Japan", 8)) return REGION_CODE_JP_NTSC;
  return REGION_CODE_US;
}

int sms_cart_context_save(u8 *state) {
  memcpy(state, slot.regs ? slot.regs : cart_rom.regs, 4);
  return 4;
}

int sms_cart_context_load(u8 *state) {
  memcpy(slot.regs ? slot.regs : cart_rom.regs, state, 4);
  return 4;
}

void mapper_reset(void) {
  map_system_ram();

  if (slot.pages == 0) {
    map_open_bus(0, 48);
    install_handlers(MAPPER_NONE);
    return;
  }

  u32 p = slot.pages;
  if (slot.mapper < 0x10) {
    for (int n = 0; n < 32; n++) map_rom_pages(n, 1, slot.rom_base + ((n % p) << 10));
    switch (slot.mapper) {
      case MAPPER_SG_RAM_8K_LOW: map_ram_pages(8, 8, CART_EXTRA_RAM, 7); break;
      case MAPPER_SG_RAM_8K:
        map_ram_pages(32, 16, CART_EXTRA_RAM, 7);
        install_handlers(MAPPER_NONE);
        return;
      case MAPPER_SG_RAM_2K:
        map_ram_pages(32, 16, CART_EXTRA_RAM, 1);
        install_handlers(MAPPER_NONE);
        return;
      default: break;
    }
    if (p > 32) {
      for (int n = 32; n < 48; n++) map_rom_pages(n, 1, slot.rom_base + ((32 + n % (p - 32)) << 10));
    } else {
      map_open_bus(32, 16);
    }
  } else {
    map_rom_pages(0, 48, slot.rom_base);
    if (slot.mapper & 0x20) {
      for (int r = 0; r < 4; r++) mapper_8k_w(r, slot.regs[r]);
      if (slot.mapper == MAPPER_MSX_FIXED_LOW) map_rom_pages(0, 8, slot.rom_base + 0x1E000);
    } else if (slot.mapper == MAPPER_MULTI_32K) {
      mapper_32k_w(slot.regs[0]);
    } else {
      for (int r = 0; r < 4; r++) mapper_16k_w(r, slot.regs[r]);
    }
  }
  install_handlers(slot.mapper);
}

// 16 KB bank number; the Sega mapper's control bits 0-1 shift it.
static u32 bank_16k(u8 value, u8 control) {
  u32 p = slot.pages;
  u32 bank = value % p;
  if (slot.mapper == MAPPER_SEGA && (control & 3)) bank = (bank + (4 - (control & 3)) * 8) % p;
  return bank;
}

void mapper_16k_w(int reg, u8 value) {
  if (!slot.pages) return;
  u8 *regs = slot.regs;
  u32 bank = bank_16k(value, regs[0]);
  regs[reg & 3] = value;

  switch (reg & 3) {
    case 0:
      if (value & 0x08)
        map_save_ram(32, 16, (value & 0x04) ? 0x4000 : 0);
      else
        map_rom_pages(32, 16, slot.rom_base + (bank_16k(regs[3], value) << 14));
      if (value & 0x10)
        map_save_ram(48, 16, 0);
      else
        map_ram_pages(48, 16, work_ram, 7);
      break;
    case 1:
      if (slot.mapper == MAPPER_CODIES || slot.mapper == MAPPER_MULTI_16K)
        map_rom_pages(0, 16, slot.rom_base + (bank << 14));
      else
        map_rom_pages(1, 15, slot.rom_base + (bank << 14) + 0x400);
      break;
    case 2:
      map_rom_pages(16, 16, slot.rom_base + (bank << 14));
      if (slot.mapper == MAPPER_CODIES) {
        if (value & 0x80)
          map_save_ram(40, 8, 0x2000);
        else
          map_rom_pages(40, 8, slot.rom_base + (bank_16k(regs[3], regs[0]) << 14) + 0x2000);
      }
      break;
    case 3:
      if (regs[0] & 0x08) break;
      if (slot.mapper == MAPPER_CODIES && (regs[2] & 0x80))
        map_rom_pages(32, 8, slot.rom_base + (bank << 14));
      else
        map_rom_pages(32, 16, slot.rom_base + (bank << 14));
      break;
  }
  ROMCheatUpdate();
}

void mapper_8k_w(int reg, u8 value) {
  static const u8 first_page[4] = {32, 40, 16, 24};
  if (!slot.pages) return;
  u32 bank = value % slot.pages;
  slot.regs[reg & 3] = value;
  map_rom_pages(first_page[reg & 3], 8, slot.rom_base + (bank << 13));
  ROMCheatUpdate();
}

void mapper_32k_w(u8 value) {
  if (!slot.pages) return;
  u32 bank = value % slot.pages;
  slot.regs[0] = value;
  u8 *base = slot.rom_base + (bank << 15);
  map_rom_pages(0, 32, base);
  map_rom_pages(32, 16, base);
  ROMCheatUpdate();
}

// Data handlers. A RAM write stores the byte through the write page of
// its address (RAM, save RAM or the lost scratch page).
static inline void ram_write(unsigned int address, unsigned char data) {
  z80_writemap[(address >> 10) & 0x3F][address & 0x3FF] = data;
}

unsigned char read_mapper_default(unsigned int address) { return z80_readmap[(address >> 10) & 0x3F][address & 0x3FF]; }

unsigned char read_mapper_terebi(unsigned int address) {
  if (address == 0x8000) return (unsigned char)(terebi_oekaki_read() >> 8);
  if (address == 0xA000) return (unsigned char)(terebi_oekaki_read() & 0xFF);
  return read_mapper_default(address);
}

unsigned char read_mapper_93c46(unsigned int address) {
  if (address == 0x8000 && eeprom_93c.enabled) return eeprom_93c_read();
  return read_mapper_default(address);
}

static inline unsigned char reverse_bits(unsigned char v) {
  v = (unsigned char)(((v & 0xF0) >> 4) | ((v & 0x0F) << 4));
  v = (unsigned char)(((v & 0xCC) >> 2) | ((v & 0x33) << 2));
  return (unsigned char)(((v & 0xAA) >> 1) | ((v & 0x55) << 1));
}

unsigned char read_mapper_korea_8k(unsigned int address) {
  unsigned char v = read_mapper_default(address);
  if ((address >= 0x4000 && address < 0x8000 && (slot.regs[2] & 0x80)) ||
      (address >= 0x8000 && address < 0xC000 && (slot.regs[0] & 0x80)))
    return reverse_bits(v);
  return v;
}

void write_mapper_none(unsigned int address, unsigned char data) { ram_write(address, data); }

void write_mapper_sega(unsigned int address, unsigned char data) {
  if (address >= 0xFFFC) mapper_16k_w(address & 3, data);
  ram_write(address, data);
}

void write_mapper_93c46(unsigned int address, unsigned char data) {
  if (address == 0xFFFC) {
    // Restart the chip first so that the enable bit of this write stands.
    if (data & 0x80) eeprom_93c_init();
    eeprom_93c.enabled = data & 0x08;
  } else if (address >= 0xFFFD) {
    mapper_16k_w(address & 3, data);
  } else if (address == 0x8000 && eeprom_93c.enabled) {
    eeprom_93c_write(data);
    return;
  }
  ram_write(address, data);
}

void write_mapper_codies(unsigned int address, unsigned char data) {
  switch (address) {
    case 0x0000: mapper_16k_w(1, data); return;
    case 0x4000: mapper_16k_w(2, data); return;
    case 0x8000: mapper_16k_w(3, data); return;
    default: ram_write(address, data); return;
  }
}

void write_mapper_multi_16k(unsigned int address, unsigned char data) {
  switch (address) {
    case 0x3FFE: mapper_16k_w(1, data); return;
    case 0x7FFF: mapper_16k_w(2, data); return;
    case 0xBFFF: mapper_16k_w(3, (u8)(data + (slot.regs[1] & 0x30))); return;
    default: ram_write(address, data); return;
  }
}

void write_mapper_korea(unsigned int address, unsigned char data) {
  if (address == 0xA000)
    mapper_16k_w(3, data);
  else
    ram_write(address, data);
}

void write_mapper_korea_16k(unsigned int address, unsigned char data) {
  if (address == 0x4000) {
    mapper_16k_w(2, data);
  } else if (address == 0x8000) {
    mapper_16k_w(3, data);
  } else {
    if (address >= 0xFFFC) mapper_16k_w(address & 3, data);
    ram_write(address, data);
  }
}

void write_mapper_korea_8k(unsigned int address, unsigned char data) {
  u8 c = (u8)((data * 2) & 0xFE);
  switch (address) {
    case 0x4000: mapper_8k_w(2, data); return;
    case 0x6000: mapper_8k_w(3, data); return;
    case 0x8000: mapper_8k_w(0, data); return;
    case 0xA000: mapper_8k_w(1, data); return;
    case 0xFFFE:
      mapper_8k_w(2, c);
      mapper_8k_w(3, (u8)(c + 1));
      break;
    case 0xFFFF:
      mapper_8k_w(0, c);
      mapper_8k_w(1, (u8)(c + 1));
      break;
    default: break;
  }
  ram_write(address, data);
}

void write_mapper_msx(unsigned int address, unsigned char data) {
  if (address <= 0x0003)
    mapper_8k_w((int)address, data);
  else
    ram_write(address, data);
}

void write_mapper_multi_32k(unsigned int address, unsigned char data) {
  if (address == 0xFFFF) mapper_32k_w(data);
  ram_write(address, data);
}

void write_mapper_terebi(unsigned int address, unsigned char data) {
  if (address == 0x6000)
    terebi_oekaki_write(data);
  else
    ram_write(address, data);
}

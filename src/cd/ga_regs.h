// Mega CD gate-array register file: 256 host-order words, each register
// named by its byte offset in the sub-CPU's $FF8000-$FF81FF area (the main
// CPU sees the first 64 bytes at $A12000). Byte n is the high byte of word
// n & ~1 when n is even, its low byte when n is odd.
#pragma once
#include "cart/md_cart.h"

enum ga_reg : u32 {
  GA_RESET = 0x00,          // reset register; the sub side's LED byte is GA_LED
  GA_LEVEL2 = 0x00,         // byte: level-2 request from the main CPU (bit 0), level 2 enabled (bit 7)
  GA_SUB_RESET = 0x01,      // byte: sub-CPU out of reset (bit 0), its bus requested (bit 1); from
                            // the sub side bit 0 clear resets the peripherals
  GA_MEMORY = 0x02,         // word: write protect and memory mode
  GA_WRITE_PROTECT = 0x02,  // byte: PRG-RAM write-protect boundary in 512-byte units
  GA_MEMORY_MODE = 0x03,    // byte: RET, DMNA, MODE, priority mode, main PRG-RAM window bank
  GA_CDC_MODE = 0x04,       // byte: end of transfer, data ready, destination
  GA_CDC_ADDR = 0x05,       // byte: data controller register address
  GA_CDC_DATA_WORD = 0x06,  // word: data controller register data; holds the sub side's LED word
  GA_LED = 0x06,            // byte: the sub side's LED byte
  GA_HINT_VECTOR = 0x06,    // word, main side: low word of the level-4 vector in the CD area
  GA_CDC_DATA = 0x07,       // byte: data controller register data
  GA_HOST_DATA = 0x08,      // word: data controller host data
  GA_DMA_ADDR = 0x0A,       // word: DMA destination address
  GA_STOPWATCH = 0x0C,      // word: stopwatch count
  GA_COMM_FLAGS = 0x0E,     // word: communication flags
  GA_COMM_FLAG_MAIN = 0x0E, // byte: the main CPU's flags
  GA_COMM_FLAG_SUB = 0x0F,  // byte: the sub-CPU's flags
  GA_COMM_CMD = 0x10,       // 0x10-0x1F: command words, main to sub
  GA_COMM_STATUS = 0x20,    // 0x20-0x2F: status words, sub to main
  GA_COMM_END = 0x30,
  GA_TIMER_WORD = 0x30,     // word: timer
  GA_TIMER = 0x31,          // byte: timer period in 1536-clock units
  GA_IRQ_MASK_WORD = 0x32,  // word: interrupt mask
  GA_IRQ_MASK = 0x33,       // byte: bit n enables level n
  GA_FADER = 0x34,          // word: CD-audio fader, volume in bits 4-14
  GA_CDD_CTRL_WORD = 0x36,  // word: drive control
  GA_CDD_MUTE = 0x36,       // byte: bit 0 set while the drive outputs no audio
  GA_CDD_CTRL = 0x37,       // byte: host clock on (bit 2)
  GA_CDD_STATUS = 0x38,     // 0x38-0x41: drive status nibbles; status
  GA_CDD_REPORT = 0x39,     // the kind of report
  GA_CDD_MIN = 0x3A,        // word: minutes (or track) as two BCD nibbles
  GA_CDD_SEC = 0x3C,        // word: seconds
  GA_CDD_FRAME = 0x3E,      // word: frames; bit 3 of its tens nibble marks a data track
  GA_CDD_FLAGS = 0x40,      // control nibble or track units
  GA_CDD_SUM = 0x41,        // checksum of the nine status nibbles
  GA_CDD_CMD = 0x42,        // 0x42-0x4B: drive command nibbles; command
  GA_CDD_CMD_MIN = 0x44,    // minutes tens and units
  GA_CDD_CMD_REPORT = 0x45, // the report a TOC command asks for
  GA_CDD_CMD_SEC = 0x46,    // seconds tens and units
  GA_CDD_CMD_TRACK = 0x46,  // a TOC command's track tens and units
  GA_CDD_CMD_FRAME = 0x48,  // frames tens and units
  GA_CDD_CMD_LAST = 0x4A,   // word: the last two nibbles
  GA_CDD_CMD_SUM = 0x4B,    // checksum of the nine command nibbles; writing it sends the command
  GA_FONT_COLOR = 0x4D,     // byte: background (bits 0-3) and foreground (bits 4-7) colours
  GA_FONT_BITS = 0x4E,      // word: sixteen font bits
  GA_FONT_DATA = 0x50,      // 0x50-0x57: the bits expanded into four dot words
  GA_FONT_END = 0x58,
  GA_STAMP_BUSY = 0x58,     // byte: graphics operation running (bit 7)
  GA_STAMP_SIZE = 0x59,     // byte: repeat (bit 0), 32-dot stamps (bit 1), 4096-dot map (bit 2)
  GA_STAMP_MAP = 0x5A,      // word: stamp map base address
  GA_IMAGE_VCELLS = 0x5C,   // word: image buffer height in cells - 1
  GA_IMAGE_START = 0x5E,    // word: image buffer start address
  GA_IMAGE_OFFSET = 0x60,   // word: image buffer dot offset
  GA_IMAGE_HDOTS = 0x62,    // word: image buffer width in dots
  GA_IMAGE_VSIZE = 0x64,    // word: image buffer height in dots
  GA_IMAGE_VDOTS = 0x65,    // byte: its low byte, the lines left
  GA_TRACE_VECTOR = 0x66,   // word: trace vector base address; writing it starts an operation
  GA_SUBCODE_ADDR = 0x69,   // byte: subcode buffer address
  GA_SUBCODE_BUF = 0x100,   // 0x100-0x17F: subcode buffer
  GA_SUBCODE_MIRROR = 0x180 // 0x180-0x1FF: reads return the buffer
};

// 68000 byte n and word n of the register file.
static inline u8 &ga_b(u32 n) { return ((u8 *)ext.cd_hw.ga_regs)[n ^ 1]; }
static inline u16 &ga_w(u32 n) { return ext.cd_hw.ga_regs[(n >> 1) & 0xFF]; }

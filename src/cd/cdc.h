// LC8951 CD-ROM decoder: register file, 16 KB sector ring and the transfer
// engine to the host data port or by DMA into PRG-RAM, Word-RAM and PCM RAM.
#pragma once
#include "core/shared.h"
#include "cd/cd_frames.h"

// IFSTAT flags (active low)
enum { CDC_DTEI = 0x40, CDC_DECI = 0x20, CDC_DTBSY = 0x08, CDC_DTEN = 0x02 };
// IFCTRL flags
enum { CDC_DTEIEN = 0x40, CDC_DECIEN = 0x20, CDC_DOUTEN = 0x02 };
// STAT0 flags: block passed its CRC check; uncorrectable error in the block
enum { CDC_CRCOK = 0x80, CDC_UCEBLK = 0x01 };
// CTRL0 / CTRL1 flags
enum { CDC_DECEN = 0x80, CDC_AUTORQ = 0x10, CDC_WRRQ = 0x04 };
enum { CDC_MODRQ = 0x08, CDC_FORMRQ = 0x04, CDC_SHDREN = 0x01 };

#define CDC_RING_BYTES 0x4000
#define CDC_BUFFER_BYTES (CDC_RING_BYTES + CD_SECTOR_BYTES)
#define CDC_CONTEXT_SIZE 18769

// cdc_writer_code: the DMA writer named in the save block
enum {
  CDC_WRITER_NONE = 0,
  CDC_WRITER_PCM = 1,
  CDC_WRITER_PRG_RAM = 2,
  CDC_WRITER_WORD_RAM_0 = 3,
  CDC_WRITER_WORD_RAM_1 = 4,
  CDC_WRITER_WORD_RAM_2M = 5
};

struct cd_data_controller {
  u8 ifstat;
  u8 ifctrl;
  u16 dbc;
  u16 dac;
  u16 pt;
  u16 wa;
  u8 ctrl[2];
  u8 head[2][4];
  u8 stat[4];
  u32 cycle_count;
  void (*dma_writer)(unsigned int words);
  u8 buffer[CDC_BUFFER_BYTES];
};

void cdc_init(void);
void cdc_reset(void);
void cdc_reg_w(unsigned char data);
unsigned char cdc_reg_r(void);
unsigned short cdc_host_r(void);
void cdc_decoder_update(const u8 *header);
void cdc_dma_update(void);
int cdc_context_save(u8 *state);
int cdc_context_load(u8 *state);

// The sector buffer, also the scratch area of a companion disc's header.
char *scd_cdc_buffer(void);

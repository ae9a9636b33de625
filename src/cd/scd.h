// Mega CD hardware: gate array, drive, data controller, graphics, PCM.
#pragma once
#include "core/shared.h"
#include "cd/cdc.h"
#include "cd/cdd.h"

void scd_init(void);
void scd_reset(int hard);
void scd_update(unsigned int cycles);
void scd_end_frame(unsigned int cycles);
int scd_context_save(u8 *state);
int scd_context_load(u8 *state);

// State of the Mega CD that the main-side register pages and the cartridge
// slot use. The slot's data area starts with an md_cartridge record when a
// ROM cartridge sits in it.
#define CD_CART_SLOT_AREA (0x840000 + 0x1000)

struct cd_cart_slot {
  u8 area[CD_CART_SLOT_AREA];
  u8 present;      // non-zero: a ROM cartridge occupies the slot
  u8 second_flag;
  u8 cd_area_bank; // first main 68000 bank of the CD hardware
  u8 ram_cart_id;
  u32 ram_cart_mask;
};

struct cd_hardware {
  cd_cart_slot cartridge;
  u8 cd_bios[0x20000];
  u8 prg_ram[0x80000];
  u8 backup_ram[0x2000];
  u16 ga_regs[256];
  u32 line_base;
  u32 sub_cycles_per_line;
  u32 stopwatch_base;
  u8 pending_irqs;
  u8 dmna_request;
  cd_data_controller cdc;
  cd_drive cdd;
};

void s68k_poll_sync(u32 reg_mask);

// Storage and slot settings reached by the ROM loader and the host's
// backup-RAM files.
char *scd_cdc_buffer(void);     // data controller's sector buffer (> 528 bytes)
u8 scd_cart_area_bank(void);    // cd_cart_slot.cd_area_bank
enum { CD_BOOT_DISC = 0x00, CD_BOOT_CART = 0x40 };
int scd_68k_irq_ack(int level);

// Audio of the CD hardware, driven by the audio output stage.
void pcm_init(double clock, int rate);
void pcm_update(int samples);
s16 *cdd_last_audio(void);  // the drive's last left/right audio level (cd_drive.last_audio)

// Gate-array pieces that the drive and the data controller reach.
// DMA writers of the data controller, one per destination memory.
void pcm_ram_dma_w(unsigned int words);
void prg_ram_dma_w(unsigned int words);
void word_ram_0_dma_w(unsigned int words);
void word_ram_1_dma_w(unsigned int words);
void word_ram_2M_dma_w(unsigned int words);

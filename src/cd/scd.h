// Mega CD hardware: gate array, memory maps, sub-CPU timing and the
// cartridge slot; the graphics unit, PCM chip, drive and data controller
// have their own headers, included here because cd_hardware holds them.
#pragma once
#include "core/shared.h"
#include "cd/gfx.h"
#include "cd/pcm.h"

// The drive and the data controller, which cd_hardware embeds.
#include "cd/cdc.h"
#include "cd/cdd.h"

// CD clock units (4 per sub-CPU cycle) per tick of the stopwatch and the
// timer, and per PCM sample.
enum { SCD_TICK_CLOCKS = 1536 };

// cd_area_bank_value: first main 68000 bank of the CD hardware.
enum { CD_BOOT_DISC = 0x00, CD_BOOT_CART = 0x40 };

// Cartridge slot: a ROM cartridge's md_cartridge record, or the RAM
// cartridge's data from the first byte.
#define CD_CART_SLOT_AREA 0x840080

struct cd_cart_slot {
  u8 area[CD_CART_SLOT_AREA];
  u8 cd_area_bank;          // CD_BOOT_DISC or CD_BOOT_CART; non-zero = a ROM cartridge boots
  u8 ram_cart_id;           // 6 with the RAM cartridge, 0 with a ROM cartridge
  u8 ram_cart_write_enable; // bit 0 opens the data area for writes
  u32 ram_cart_mask;        // 0x7FFFF
};

struct cd_hardware {
  cd_cart_slot cart_slot;
  u8 cd_bios[0x20000];
  u8 prg_ram[0x80000];
  u8 word_ram_1m[2][0x20000];
  u8 word_ram_2m[0x40000];
  u8 backup_ram[0x2000];
  u16 ga_regs[0x100];
  u32 line_base;
  u32 sub_cycles_per_line;
  u32 stopwatch_base;
  s32 timer_left;
  u8 pending_irqs;
  u8 dmna_request;
  cd_graphics gfx;
  cd_data_controller cdc;
  cd_drive cdd;
  pcm_chip pcm;
};
// memories read as words in place (on targets that trap on unaligned access)
static_assert(offsetof(cd_hardware, prg_ram) % 4 == 0 && offsetof(cd_hardware, word_ram_1m) % 4 == 0 &&
                  offsetof(cd_hardware, word_ram_2m) % 4 == 0 && offsetof(cd_hardware, cd_bios) % 4 == 0,
              "Mega CD memory alignment");

// Set-up, reset, line and frame steps, save-state block.
void scd_init(void);
void scd_reset(int hard);
void scd_update(unsigned int cycles);
void scd_end_frame(unsigned int cycles);
int scd_context_save(u8 *state);
int scd_context_load(u8 *state);

// Idle-poll detection on a register either 68000 polls: the same
// instruction reading it three times, each within window clocks of the
// last, parks the CPU to the end of its run with reg_mask as halt reason.
struct m68k_cpu_state;
void scd_poll_detect(m68k_cpu_state &cpu, u32 window, u32 reg_mask);
// Release before a write to a polled register: the other CPU runs up to
// the writer's time (other_time, its clocks) and wakes there if parked on
// the register; both detectors forget the register.
void scd_poll_sync(m68k_cpu_state &other, void (*run_other)(u32), u32 other_time, u32 reg_mask);
// The sub-CPU's side of both.
void s68k_poll_detect(u32 reg_mask);
void s68k_poll_sync(u32 reg_mask);
int scd_68k_irq_ack(int level);

// DMA writers of the data controller (counts of 16-bit words).
void prg_ram_dma_w(u32 words);
void word_ram_0_dma_w(u32 words);
void word_ram_1_dma_w(u32 words);
void word_ram_2M_dma_w(u32 words);

u8 scd_cart_area_bank(void); // cd_cart_slot.cd_area_bank
char *scd_cdc_buffer(void);  // data controller's sector buffer (> 528 bytes)
s16 *cdd_last_audio(void);   // the drive's last left/right audio level

// A zero page behind the banks that have no memory (registers, backup RAM,
// RAM cartridge), so that an instruction fetch there reads something.
extern u8 scd_unmapped_page[0x10000];

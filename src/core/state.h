// Save-state image of the whole machine: one fixed-size buffer, blocks in a
// fixed order, host byte order, no padding.
#pragma once
#include "core/shared.h"

#define STATE_SIZE 0xFD000
#define STATE_VERSION "VANTREL-QZ 1.7.7"
#define STATE_SIGNATURE_SIZE 16

// Console record near the end of the buffer, after every console's blocks:
// magic, system_hw, cartridge kind, record version, image length (u32).
// Images from 1.7.7 on carry it; 1.7.5 and 1.7.6 images do not.
#define STATE_RECORD_AT 0xFC000
#define STATE_RECORD_SIZE 0x100
#define STATE_RECORD_MAGIC "VCON"
enum { STATE_CART_PLAIN, STATE_CART_SVP, STATE_CART_CD_DISC, STATE_CART_CD_CARTRIDGE };

// Sizes of the blocks written by the state code itself.
#define STATE_M68K_BLOCK_SIZE 90
#define STATE_SCD_TAG "SCD!"

// Extension record in the image's tail: what the blocks above have no
// room for (VDP counters, sound chip timing, input edges, the disc in the
// Mega CD's drive). A writer with nothing to keep writes no section. It starts with
// STATE_EXT_MAGIC and a u32 payload length; an image without it (an older
// one) loads as before. Sections: u8 id, u8 0, u16 length, then the bytes.
#define STATE_EXT_AT 0xFC100
#define STATE_EXT_MAGIC "VXT1"
// Sound output record (the mixer's buffered tail), fixed place, own magic.
#define STATE_OUT_AT 0xFC800
#define STATE_OUT_MAGIC "VXS1"
enum {
  STATE_EXT_VDP = 1,
  STATE_EXT_SOUND = 2,
  STATE_EXT_INPUT = 3,
  STATE_EXT_SYSTEM = 4,
  STATE_EXT_HOST = 5,
  STATE_EXT_PICO = 6,
  STATE_EXT_DISC = 7,
  STATE_EXT_M68K = 8
};

// Writes the image for the running console into a STATE_SIZE buffer and
// returns its length in bytes.
int state_save(unsigned char *state);
// Restores the machine from a STATE_SIZE buffer; returns the bytes consumed,
// or 0 when the image is refused (wrong signature, a version older than
// 1.7.5 or newer than this build's, another console or cartridge kind,
// blocks that do not fit this machine). A refused image leaves the running
// session as it was; the reason goes to the log.
int state_load(unsigned char *state);

// Run-ahead's shortcut. The last fast save is kept (state_save_kept writes
// the image as state_save does and keeps a copy; VRAM's blocks no write
// reached since the copy before come from that one); a load of the very same image can then be put off
// while the machine that ran on from it stands in. state_is_kept compares
// all the loader reads but the work RAM, which state_show_ram puts in the
// machine from the image the host loaded (the machine that ran ahead keeps
// its own aside): the host sees it, and the check before the next run
// (state_kept_ram_untouched) finds both a RAM byte of the image that is not
// the kept one's and a write of the host after the load. The machine that
// ran ahead then gets its own back (state_restore_ahead_ram), or
// state_load_kept loads the image for real, keeping the RAM as it stands.
int state_save_kept(unsigned char *image);
bool state_is_kept(const unsigned char *image);
void state_forget_kept(void);
void state_show_ram(const unsigned char *image);
bool state_kept_ram_untouched(void);
void state_restore_ahead_ram(void);
int state_load_kept(void);

// Save-state image of the whole machine: one fixed-size buffer, blocks in a
// fixed order, host byte order, no padding.
#pragma once
#include "core/shared.h"

#define STATE_SIZE 0xFD000
#define STATE_VERSION "VANTREL-QZ 1.7.6"
#define STATE_SIGNATURE_SIZE 16

// Sizes of the blocks written by the state code itself.
#define STATE_M68K_BLOCK_SIZE 90
#define STATE_SCD_TAG "SCD!"

// Writes the image for the running console into a STATE_SIZE buffer and
// returns its length in bytes.
int state_save(unsigned char *state);
// Restores the machine from a STATE_SIZE buffer; returns the bytes consumed,
// or 0 when the image is refused (wrong signature, older version, a block
// that does not fit the buffer, a Mega CD image without its tag).
int state_load(unsigned char *state);

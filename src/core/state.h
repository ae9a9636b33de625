// Save-state image of the whole machine.
#pragma once
#include "core/shared.h"

#define STATE_SIZE 0xFD000
#define STATE_VERSION "VANTREL-QZ 1.7.6"

int state_load(unsigned char *state);
int state_save(unsigned char *state);

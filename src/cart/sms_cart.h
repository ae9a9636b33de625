// 8-bit cartridges, cards and BIOS slots with their mappers.
#pragma once
#include "core/shared.h"

void sms_cart_init(void);
void sms_cart_reset(void);
void sms_cart_switch(u8 mode);
int sms_cart_region_detect(void);
int sms_cart_context_save(u8 *state);
int sms_cart_context_load(u8 *state);
void mapper_reset(void);

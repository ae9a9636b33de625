// YM2413 (OPLL): the Master System FM unit.
#pragma once
#include "core/shared.h"

#define YM2413_CONTEXT_SIZE 5984

void YM2413Init(void);
void YM2413ResetChip(void);
void YM2413Update(s32 *buffer, int length);
void YM2413Write(unsigned int a, unsigned int v);
unsigned int YM2413Read(void);
u8 *YM2413GetContextPtr(void);
unsigned int YM2413GetContextSize(void);
// Bounds the fields of a loaded record that are used as indexes or steps.
void YM2413Sanitize(void);

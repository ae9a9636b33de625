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
// YM2413Update whose idle runs leave their entries (all 0) unwritten.
void YM2413UpdateLeaving(s32 *buffer, int length);
// Whether every entry made
// since the last call was 0; the unwritten ones up to end are written unless
// leave and they all were.
bool YM2413ZeroFrame(s32 *end, bool leave);
// The unwritten entries up to end written.
void YM2413ZeroFill(s32 *end);
// The unwritten entries dropped with the buffer (a reset or a load).
void YM2413ZeroForget(void);

// What the drive and the disc-image reader share inside src/cd.
#pragma once
#include "cd/cdd.h"

// Highest frame address that a track may end at; times stay below 100
// minutes and every byte position below 2^31.
#define CD_MAX_FRAMES 450000

// An Ogg Vorbis track file is open on the track.
static inline bool ogg_open(const cd_track *t) { return t->ogg_stream.datasource != nullptr; }

// Hunk of the open CHD image that failed to decode, -1 = none: logged once.
extern s32 chd_bad_hunk;

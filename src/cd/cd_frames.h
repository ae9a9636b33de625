// Disc geometry: one frame (sector) is 2352 bytes or 588 stereo samples of
// 16 bits, and the disc turns 75 frames a second.
#pragma once

#define CD_SECTOR_BYTES 2352
#define CD_FRAME_SAMPLES 588
#define CD_FRAMES_PER_SECOND 75
#define CD_FRAMES_PER_MINUTE (60 * CD_FRAMES_PER_SECOND)

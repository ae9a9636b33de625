// Placeholders for the gate-array pieces that the drive and the data
// controller use, until the real ones exist. Each one is weak.
#include "cd/scd.h"
#define WEAK __attribute__((weak))
WEAK void pcm_ram_dma_w(unsigned int) {}
WEAK void prg_ram_dma_w(unsigned int) {}
WEAK void word_ram_0_dma_w(unsigned int) {}
WEAK void word_ram_1_dma_w(unsigned int) {}
WEAK void word_ram_2M_dma_w(unsigned int) {}

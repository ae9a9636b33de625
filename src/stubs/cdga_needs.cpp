// Placeholders for the drive and data controller operations that the gate
// array calls; weak, so the real ones win once they exist.
#include "cart/md_cart.h"
#include "cd/scd.h"
#define WEAK __attribute__((weak))
WEAK void cdc_init(void) { memset(&ext.cd_hw.cdc, 0, sizeof(ext.cd_hw.cdc)); }
WEAK void cdc_reset(void) { ext.cd_hw.cdc.dma_writer = nullptr; }
WEAK void cdc_dma_update(void) {}
WEAK u8 cdc_reg_r(void) { return 0xFF; }
WEAK void cdc_reg_w(u8) {}
WEAK int cdc_context_save(u8 *) { return 0; }
WEAK int cdc_context_load(u8 *) { return 0; }
WEAK void cdd_reset(void) { ext.cd_hw.cdd.step_accumulator = 0; }
WEAK void cdd_update(void) {}
WEAK void cdd_process(void) {}
WEAK int cdd_context_save(u8 *) { return 0; }
WEAK int cdd_context_load(u8 *) { return 0; }

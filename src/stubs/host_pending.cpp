// Placeholder definitions, linked only until the real ones exist.
// Each one is weak: a real definition anywhere in the build wins.
#include "host/config.h"
#include "host/libretro_host.h"
#include "host/fileio.h"
#define WEAK __attribute__((weak))
WEAK frame_bitmap bitmap;
WEAK u8 is_running;
WEAK s32 overclock_delay;
WEAK u8 libretro_supports_bitmasks;
WEAK u8 fast_savestates;
WEAK u8 audio_hard_disable;
WEAK char g_rom_dir[256];
WEAK char g_rom_name[256];
WEAK char *save_dir;
WEAK void *sms_ntsc;
WEAK void *md_ntsc;
WEAK bool host_log_available(void) { return 0; }
WEAK void host_log(int, const char *, ...) {}
WEAK retro_environment_t environ_cb;
WEAK retro_video_refresh_t video_cb;
WEAK retro_audio_sample_batch_t audio_cb;
WEAK retro_input_poll_t input_poll_cb;
WEAK retro_input_state_t input_state_cb;
WEAK bool update_viewport(void) { return 0; }
WEAK void ROMCheatUpdate(void) {}
WEAK void RAMCheatUpdate(void) {}
WEAK int load_archive(const char *, unsigned char *, int, char *) { return 0; }
WEAK u32 crc32(u32, const u8 *, u32) { return 0; }
WEAK char MD_BIOS[256];
WEAK char GG_BIOS[256];
WEAK char MS_BIOS_EU[256];
WEAK char MS_BIOS_JP[256];
WEAK char MS_BIOS_US[256];
WEAK char CD_BIOS_EU[256];
WEAK char CD_BIOS_US[256];
WEAK char CD_BIOS_JP[256];
WEAK char SK_ROM[256];
WEAK char SK_UPMEM[256];
WEAK char GG_ROM[256];
WEAK char AR_ROM[256];
WEAK char CART_BRAM[256];
WEAK char CD_BRAM_EU[256];
WEAK char CD_BRAM_US[256];
WEAK char CD_BRAM_JP[256];

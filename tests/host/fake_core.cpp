// A stand-in core for the test host's own tests: every frame it reads every
// input the host offers on each port and logs what it got; the content
// file's words ask for a long log line at load and an error at unload.
#include <cstdio>
#include <cstring>
#include <string>
#include <libretro.h>

// The setters below store what the host hands over, and retro_run calls poll_cb, state_cb, video
// and audio as they stand, so all of them have to be set before the first frame.
static retro_environment_t env;
static retro_video_refresh_t video;
static retro_audio_sample_batch_t audio;
static retro_input_poll_t poll_cb;
static retro_input_state_t state_cb;
// Filled in by retro_init; the log lines of a frame, a load and an unload all go through it.
static retro_log_printf_t log_cb;
// Frames finished so far, as printed in the log: the first retro_run logs as frame 0. A load
// doesn't set it back.
static unsigned frame;
static bool error_at_unload;
static unsigned char save_ram[0x10000];
static unsigned short pixels[320 * 224];
// One frame of silence: 44100 Hz / 60 fps = 735 stereo pairs, the count retro_run hands to audio.
static short samples[2 * 735];

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT unsigned retro_api_version(void) { return RETRO_API_VERSION; }
EXPORT void retro_set_environment(retro_environment_t cb) { env = cb; }
EXPORT void retro_set_video_refresh(retro_video_refresh_t cb) { video = cb; }
EXPORT void retro_set_audio_sample(retro_audio_sample_t) {}
EXPORT void retro_set_audio_sample_batch(retro_audio_sample_batch_t cb) { audio = cb; }
EXPORT void retro_set_input_poll(retro_input_poll_t cb) { poll_cb = cb; }
EXPORT void retro_set_input_state(retro_input_state_t cb) { state_cb = cb; }
// Asks through env, so retro_set_environment must have been called before it.
EXPORT void retro_init(void) {
  struct retro_log_callback l;
  if (env(RETRO_ENVIRONMENT_GET_LOG_INTERFACE, &l)) log_cb = l.log;
}
EXPORT void retro_deinit(void) {}
EXPORT void retro_get_system_info(struct retro_system_info *info) {
  memset(info, 0, sizeof(*info));
  info->library_name = "fake";
  info->library_version = "1";
  info->valid_extensions = "txt";
  // Makes the host pass a path, which retro_load_game opens itself; it never looks at content in
  // memory.
  info->need_fullpath = true;
}
EXPORT void retro_get_system_av_info(struct retro_system_av_info *av) {
  memset(av, 0, sizeof(*av));
  av->geometry.base_width = av->geometry.max_width = 320;
  av->geometry.base_height = av->geometry.max_height = 224;
  av->timing.fps = 60.0;
  av->timing.sample_rate = 44100.0;
}
EXPORT void retro_set_controller_port_device(unsigned, unsigned) {}
EXPORT void retro_reset(void) {}

EXPORT void retro_run(void) {
  poll_cb();
  for (unsigned p = 0; p < 8; p++) {
    // The mask id returns the whole pad in one value, bit n standing for the button with id n.
    int pad = state_cb(p, RETRO_DEVICE_JOYPAD, 0, RETRO_DEVICE_ID_JOYPAD_MASK);
    int px = state_cb(p, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_X);
    int py = state_cb(p, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_Y);
    int pp = state_cb(p, RETRO_DEVICE_POINTER, 0, RETRO_DEVICE_ID_POINTER_PRESSED);
    int mx = state_cb(p, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_X);
    int my = state_cb(p, RETRO_DEVICE_MOUSE, 0, RETRO_DEVICE_ID_MOUSE_Y);
    int mb = 0;
    static const unsigned mouse_ids[] = {RETRO_DEVICE_ID_MOUSE_LEFT, RETRO_DEVICE_ID_MOUSE_RIGHT,
                                         RETRO_DEVICE_ID_MOUSE_MIDDLE, RETRO_DEVICE_ID_MOUSE_WHEELUP,
                                         RETRO_DEVICE_ID_MOUSE_WHEELDOWN};
    // Bit i follows the order of mouse_ids: right button and wheel up together give 1 << 1 | 1 <<
    // 3 = 0x0a.
    for (unsigned i = 0; i < 5; i++) mb |= (state_cb(p, RETRO_DEVICE_MOUSE, 0, mouse_ids[i]) != 0) << i;
    int gx = state_cb(p, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X);
    int gy = state_cb(p, RETRO_DEVICE_LIGHTGUN, 0, RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y);
    int gb = 0;
    static const unsigned gun_ids[] = {RETRO_DEVICE_ID_LIGHTGUN_TRIGGER, RETRO_DEVICE_ID_LIGHTGUN_RELOAD,
                                       RETRO_DEVICE_ID_LIGHTGUN_AUX_A,   RETRO_DEVICE_ID_LIGHTGUN_AUX_B,
                                       RETRO_DEVICE_ID_LIGHTGUN_AUX_C,   RETRO_DEVICE_ID_LIGHTGUN_START,
                                       RETRO_DEVICE_ID_LIGHTGUN_SELECT,  RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN};
    // Same packing in the order of gun_ids: trigger pulled while off screen gives 0x01 | 0x80 =
    // 0x81.
    for (unsigned i = 0; i < 8; i++) gb |= (state_cb(p, RETRO_DEVICE_LIGHTGUN, 0, gun_ids[i]) != 0) << i;
    int a[4];
    // The high bit of i picks the stick and the low bit the axis, so a[] holds left X, left Y,
    // right X, right Y.
    for (unsigned i = 0; i < 4; i++) a[i] = state_cb(p, RETRO_DEVICE_ANALOG, i >> 1, i & 1);
    // A port with nothing but zeros logs nothing, which keeps the log down to the input that
    // arrived. The pad is masked because the callback returns a signed 16-bit value: with button
    // 15 held, 0x8000 would otherwise print as ffff8000.
    if (pad || px || py || pp || mx || my || mb || gx || gy || gb || a[0] || a[1] || a[2] || a[3])
      log_cb(RETRO_LOG_INFO,
             "frame %u port %u: pad %04x pointer %d %d %d mouse %d %d %02x gun %d %d %02x analog %d %d %d %d\n", frame,
             p, pad & 0xFFFF, px, py, pp, mx, my, mb, gx, gy, gb, a[0], a[1], a[2], a[3]);
  }
  frame++;
  // The pitch is in bytes: 320 pixels of 2 bytes make 640. The picture is never drawn into and
  // stays zero.
  video(pixels, 320, 224, 640);
  audio(samples, 735);
}

EXPORT size_t retro_serialize_size(void) { return 0; }
EXPORT bool retro_serialize(void *, size_t) { return false; }
EXPORT bool retro_unserialize(const void *, size_t) { return false; }
EXPORT void retro_cheat_reset(void) {}
EXPORT void retro_cheat_set(unsigned, bool, const char *) {}

EXPORT bool retro_load_game(const struct retro_game_info *game) {
  FILE *f = fopen(game->path, "r");
  if (!f) return false;
  char word[64];
  // 63 characters and the terminator fill word[64]; a longer word is read in pieces, and words
  // that match neither request are ignored.
  while (fscanf(f, "%63s", word) == 1) {
    if (!strcmp(word, "error-at-unload")) error_at_unload = true;
    if (!strcmp(word, "long-log")) {
      std::string text(3000, 'x');
      // 5 + 3000 + 5 = 3010 characters with the newline; the "end" at the tail shows whether a
      // host passed the line on whole.
      log_cb(RETRO_LOG_INFO, "long %s end\n", text.c_str());
    }
  }
  fclose(f);
  return true;
}
EXPORT bool retro_load_game_special(unsigned, const struct retro_game_info *, size_t) { return false; }
EXPORT void retro_unload_game(void) {
  if (error_at_unload) log_cb(RETRO_LOG_ERROR, "Unable to write backup RAM: /nowhere/scd_U.brm\n");
}
EXPORT unsigned retro_get_region(void) { return RETRO_REGION_NTSC; }
EXPORT void *retro_get_memory_data(unsigned id) { return id == RETRO_MEMORY_SAVE_RAM ? save_ram : nullptr; }
EXPORT size_t retro_get_memory_size(unsigned id) { return id == RETRO_MEMORY_SAVE_RAM ? sizeof(save_ram) : 0; }

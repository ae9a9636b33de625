// vantrel-host: a small headless libretro frontend for running and testing
// the core. Loads the core with dlopen, answers the environment commands it
// uses, runs frames, feeds scripted input, writes PNG/WAV files and states.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include <libretro.h>
#include "core_loader.h"
#include "runahead.h"
#include "stdio_vfs.h"

#ifndef VANTREL_DEFAULT_CORE
#define VANTREL_DEFAULT_CORE "vantrel_libretro.so"
#endif

static const char usage_text[] =
    "usage: vantrel-host [options] CONTENT\n"
    "Runs the core on CONTENT without a window and writes what it produced.\n"
    "\n"
    "  --frames N          frames to run (default 300)\n"
    "  --png FILE          write the last frame as PNG\n"
    "  --png-every N       with --png: also write every Nth frame (a.png: a-<frame>.png)\n"
    "  --wav FILE          write all audio as a 16-bit stereo WAV\n"
    "  --option KEY=VALUE  set a core option (repeatable)\n"
    "  --options FILE      read KEY=VALUE lines (# starts a comment)\n"
    "  --system DIR        system directory (default: none, the core then uses the content's)\n"
    "  --save DIR          save directory (default: none)\n"
    "  --input FILE        per-frame input script (below)\n"
    "  --port-device P=ID  connect libretro device ID to port P before loading\n"
    "  --vfs               offer the core a version 2 virtual file system\n"
    "  --no-av-enable      do not answer the audio/video enable query\n"
    "  --skip-video N      report video disabled on every Nth frame (frame skipping)\n"
    "  --runahead N        run N frames ahead (1 to 8) as RetroArch's single instance\n"
    "                      does, and print what a shown frame costs in plain frames\n"
    "  --save-state FILE   after the last frame, write a save state\n"
    "  --load-state FILE   before the first frame, load a save state\n"
    "  --reset-at N        soft reset before frame N\n"
    "  --sram FILE         load the cartridge save memory before and write it after the run\n"
    "  --info              print system and A/V information after loading\n"
    "  --quiet             do not print the core's log\n"
    "  --core FILE         core library (default: beside this program)\n"
    "  --bench             run as fast as possible, write no files, print frames per second last\n"
    "  --help              this text\n"
    "\n"
    "Input script: one line per event, '#' starts a comment; each holds on PORT\n"
    "(0-7) from frame FROM to frame TO (default: FROM only), frames count from 0:\n"
    "  FROM[-TO] PORT BUTTON[+BUTTON...]\n"
    "      joypad buttons: B Y SELECT START UP DOWN LEFT RIGHT A X L R L2 R2 L3 R3\n"
    "  FROM[-TO] PORT pointer X Y [pressed]\n"
    "      pointer (touch screen, pens, tablets, the light gun in touch mode) at\n"
    "      X, Y from -32767 (left, top) to 32767 (right, bottom)\n"
    "  FROM[-TO] PORT mouse DX DY [BUTTON[+BUTTON...]]\n"
    "      mouse moved by DX, DY each frame; buttons left right middle wheelup\n"
    "      wheeldown\n"
    "  FROM[-TO] PORT lightgun X Y [BUTTON[+BUTTON...]]\n"
    "      light gun aimed at X, Y (as the pointer); buttons trigger reload aux_a\n"
    "      aux_b aux_c start select offscreen\n"
    "  FROM[-TO] PORT analog LX LY [RX RY]\n"
    "      analog sticks (paddle, sports pad, analog pad), -32768 to 32767\n"
    "Events of one frame add up: buttons and mouse motion combine, the last\n"
    "position given stands.\n"
    "\n"
    "Exit status: 0 when the content loaded and every requested file was written.\n"
    "A save state or save memory file is replaced only once the new one is written\n"
    "whole; when writing fails the old file stays and the exit status is 1. It is 1\n"
    "as well when the core logs an error while it unloads (a file it writes back\n"
    "then, such as the Mega CD's backup RAM, could not be written) and when the\n"
    "save memory file is not a file.\n";

// ---- core symbols

static core_api core;

// core_open fails in two ways: with a null handle the loader's text is printed and the list is
// empty, otherwise there is one line for each missing entry point.
static bool load_core(const char *path) {
  std::string error;
  std::vector<std::string> missing;
  if (core_open(core, path, error, missing)) return true;
  if (!core.handle) fprintf(stderr, "vantrel-host: cannot load core %s: %s\n", path, error.c_str());
  for (const std::string &name : missing) fprintf(stderr, "vantrel-host: core lacks %s\n", name.c_str());
  return false;
}

// ---- host state

struct option_entry {
  std::string value;
  std::vector<std::string> allowed;
};

// The core is given c_str() pointers into these values, so an entry must stay unchanged for as
// long as the core may still read it.
static std::map<std::string, option_entry> options;     // declared by the core
// Has to be filled before the core is started, because declare_option looks here while the core
// declares its options.
static std::map<std::string, std::string> user_options; // from the command line
static bool options_updated;
static std::string system_dir, save_dir;
static bool quiet, offer_vfs, answer_av_enable = true, bench;
static int skip_video_every, runahead_frames;
// Advanced by main's loop and read by the environment callback while the core runs; it is 0 while
// the content loads.
static int frame_no;
static unsigned av_geometry_w, av_geometry_h;
static unsigned geometry_changes, av_info_changes;

// RGB565 pixels, last_w by last_h, with no padding between rows.
static std::vector<uint16_t> last_frame;
static unsigned last_w, last_h;
// Cleared before each frame and set by video_refresh, so after a run it tells whether that frame
// brought a picture.
static bool frame_seen;
// Left and right samples in turn, held in memory for the whole run because the WAV header needs
// the total size first.
static std::vector<int16_t> audio;
// Counted in a bench run too, where the samples themselves are not kept.
static uint64_t audio_pairs;
// What the input script holds on each port this frame.
struct port_input {
  // bit per RETRO_DEVICE_ID_JOYPAD_ id
  uint16_t pad;
  int16_t pointer_x, pointer_y;
  bool pointer_pressed;
  int16_t mouse_dx, mouse_dy;
  uint16_t mouse_buttons; // bit per RETRO_DEVICE_ID_MOUSE_ id
  int16_t gun_x, gun_y;
  uint32_t gun_buttons; // bit per RETRO_DEVICE_ID_LIGHTGUN_ id
  int16_t analog[2][2]; // [stick][axis]
};
// Rebuilt by apply_script before each shown frame and only read by input_state, so hidden
// run-ahead frames see the same input as the shown one.
static port_input port_state[8];

// ---- logging

static bool unloading;
static unsigned unload_errors; // errors the core logged while it unloaded

static void core_log(enum retro_log_level level, const char *fmt, ...) {
  // Counted before the quiet test, so that --quiet hides the text of an unload error but not its
  // effect on the exit status.
  if (unloading && level == RETRO_LOG_ERROR) unload_errors++;
  if (quiet) return;
  static const char *names[] = {"DEBUG", "INFO", "WARN", "ERROR"};
  fprintf(stderr, "[core %s] ", level <= RETRO_LOG_ERROR ? names[level] : "?");
  va_list ap;
  va_start(ap, fmt);
  vfprintf(stderr, fmt, ap);
  va_end(ap);
}

// ---- version 2 file system on stdio, its opens counted

static unsigned vfs_calls;
// Stands in for the table's own open so that the closing summary can say whether the core used the
// file system it was offered.
static struct retro_vfs_file_handle *vfs_open_counted(const char *path, unsigned mode, unsigned hints) {
  vfs_calls++;
  return stdio_vfs.open(path, mode, hints);
}

// The core keeps a pointer to this table, so it has static storage; it is a copy because stdio_vfs
// is const and the open entry is replaced.
static struct retro_vfs_interface vfs_iface;

// ---- options

static void declare_option(const char *key, const char *default_value, std::vector<std::string> values) {
  option_entry e;
  e.allowed = values;
  // A default that is not empty wins, then the first declared value, then an empty string when
  // nothing was declared.
  e.value = default_value && *default_value ? default_value : (values.empty() ? "" : values[0]);
  auto u = user_options.find(key);
  // The user's value replaces the default and is not compared with the declared ones, so the core
  // may be handed a value outside its list.
  if (u != user_options.end()) e.value = u->second;
  options[key] = e;
}

// The older way to declare options: one string holds the description and the choices, and an entry
// with a null key ends the array.
static void declare_variables(const struct retro_variable *vars) {
  for (; vars && vars->key; vars++) {
    // "Description; first|second|..."
    std::vector<std::string> values;
    const char *semi = vars->value ? strchr(vars->value, ';') : nullptr;
    if (semi) {
      std::string list = semi + 1;
      while (!list.empty() && list[0] == ' ') list.erase(0, 1);
      size_t start = 0;
      // For "auto|pal" the first turn finds the bar at 4, stores "auto" and moves start to 5; the
      // second finds no bar, stores the rest, "pal", and leaves the loop.
      for (;;) {
        size_t bar = list.find('|', start);
        values.push_back(list.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
    }
    // This format has no field for a default; passing null makes declare_option take the first
    // choice.
    declare_option(vars->key, nullptr, values);
  }
}

static void declare_definitions(const struct retro_core_option_definition *defs) {
  for (; defs && defs->key; defs++) {
    std::vector<std::string> values;
    // The list ends at the first null value, or at the array's end when every slot is used.
    for (int i = 0; i < RETRO_NUM_CORE_OPTION_VALUES_MAX && defs->values[i].value; i++)
      values.push_back(defs->values[i].value);
    declare_option(defs->key, defs->default_value, values);
  }
}

// ---- environment

static bool environment(unsigned cmd, void *data) {
  // True means the command was understood and answered. False makes the core fall back on its own
  // behaviour, so a command added here changes which path the core takes.
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE: ((struct retro_log_callback *)data)->log = core_log; return true;
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
      // Refused rather than answered with an empty path, so that the core can choose a directory
      // itself.
      if (system_dir.empty()) return false;
      *(const char **)data = system_dir.c_str();
      return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
      if (save_dir.empty()) return false;
      *(const char **)data = save_dir.c_str();
      return true;
    // Other formats are refused because video_refresh and write_png take two bytes per pixel with
    // 5, 6 and 5 bits of colour.
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: return *(const enum retro_pixel_format *)data == RETRO_PIXEL_FORMAT_RGB565;
    // Version 1 tells the core that it may use the SET_CORE_OPTIONS calls below; a core that
    // ignores this can still use SET_VARIABLES.
    case RETRO_ENVIRONMENT_GET_CORE_OPTIONS_VERSION: *(unsigned *)data = 1; return true;
    case RETRO_ENVIRONMENT_GET_LANGUAGE: *(unsigned *)data = RETRO_LANGUAGE_ENGLISH; return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS:
      declare_definitions((const struct retro_core_option_definition *)data);
      return true;
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_INTL:
      // Only the English table is read, which agrees with the answer to GET_LANGUAGE; the local
      // one is ignored.
      declare_definitions(((const struct retro_core_options_intl *)data)->us);
      return true;
    case RETRO_ENVIRONMENT_SET_VARIABLES: declare_variables((const struct retro_variable *)data); return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto *var = (struct retro_variable *)data;
      auto it = options.find(var->key ? var->key : "");
      if (it == options.end()) {
        // an option the core did not declare can still be set by the user
        auto u = user_options.find(var->key ? var->key : "");
        if (u == user_options.end()) return false;
        var->value = u->second.c_str();
        return true;
      }
      var->value = it->second.value.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *(bool *)data = options_updated;
      options_updated = false;
      return true;
    // Promises that input_state answers RETRO_DEVICE_ID_JOYPAD_MASK, so the two must be changed
    // together.
    case RETRO_ENVIRONMENT_GET_INPUT_BITMASKS: return true;
    case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE: {
      // With --no-av-enable the core sees a host that does not know this query.
      if (!answer_av_enable) return false;
      // Bit 0 asks for video and bit 1 for audio.
      int v = 1 | 2;
      // With N = 3 the remainder is 2 on frames 2, 5 and 8, and those lose the video bit; audio
      // stays on.
      if (skip_video_every > 0 && frame_no % skip_video_every == skip_video_every - 1) v &= ~1;
      // Run-ahead comes last because its flags replace the whole answer, the skipped video bit
      // included.
      if (runahead_av >= 0) v = runahead_av;
      *(int *)data = v;
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VFS_INTERFACE: {
      if (!offer_vfs) return false;
      auto *info = (struct retro_vfs_interface_info *)data;
      // A core that needs version 3 is turned away, since the table's entries for that version are
      // null.
      if (info->required_interface_version > 2) return false;
      info->required_interface_version = 2;
      vfs_iface = stdio_vfs;
      vfs_iface.open = vfs_open_counted;
      info->iface = &vfs_iface;
      return true;
    }
    case RETRO_ENVIRONMENT_SET_GEOMETRY: {
      auto *g = (const struct retro_game_geometry *)data;
      av_geometry_w = g->base_width;
      av_geometry_h = g->base_height;
      geometry_changes++;
      return true;
    }
    case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO: {
      auto *av = (const struct retro_system_av_info *)data;
      av_geometry_w = av->geometry.base_width;
      av_geometry_h = av->geometry.base_height;
      av_info_changes++;
      return true;
    }
    // Lets the core send the extended message; the plain one below is printed the same way.
    case RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION: *(unsigned *)data = 1; return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE_EXT:
      fprintf(stderr, "vantrel-host: message: %s\n", ((const struct retro_message_ext *)data)->msg);
      return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE:
      fprintf(stderr, "vantrel-host: message: %s\n", ((const struct retro_message *)data)->msg);
      return true;
    // These need nothing from a host without a window, so they are accepted and their data is not
    // looked at.
    case RETRO_ENVIRONMENT_SET_PERFORMANCE_LEVEL:
    case RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS:
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
    case RETRO_ENVIRONMENT_SET_SUPPORT_NO_GAME:
    case RETRO_ENVIRONMENT_SET_CORE_OPTIONS_DISPLAY: return true;
    default: return false;
  }
}

// ---- callbacks

static void video_refresh(const void *data, unsigned width, unsigned height, size_t pitch) {
  // In libretro a null frame means that the last one is to be repeated. It leaves last_frame and
  // frame_seen alone, as does a bench run, which saves the copy.
  if (!data || bench) return;
  // The pitch is in bytes and a pixel takes two: a width of 320 needs a pitch of at least 640. A
  // frame that breaks this would be read past its rows below, so the program ends at once with a
  // status of its own.
  if (width > pitch / 2 || width > 4096 || height > 4096) {
    fprintf(stderr, "vantrel-host: frame %ux%u does not fit its pitch %zu\n", width, height, pitch);
    exit(3);
  }
  last_w = width;
  last_h = height;
  last_frame.resize((size_t)width * height);
  // Row by row, because the core's pitch may be larger than the visible width.
  for (unsigned y = 0; y < height; y++)
    memcpy(&last_frame[(size_t)y * width], (const uint8_t *)data + y * pitch, width * 2);
  frame_seen = true;
}

// Samples handed over one pair at a time are dropped; only audio_batch feeds the count and the WAV
// file.
static void audio_sample(int16_t, int16_t) {}

static size_t audio_batch(const int16_t *data, size_t frames) {
  // Hidden run-ahead frames are run again later, so their sound would be counted twice. The full
  // number is still returned, which tells the core that everything was taken.
  if (runahead_muted()) return frames;
  audio_pairs += frames;
  // A frame here is one left and one right sample, hence twice as many values.
  if (!bench) audio.insert(audio.end(), data, data + frames * 2);
  return frames;
}

// Nothing to fetch: main has already put the script's input for this frame in port_state.
static void input_poll(void) {}

static int16_t input_state(unsigned port, unsigned device, unsigned index, unsigned id) {
  if (port >= 8) return 0;
  const port_input &p = port_state[port];
  // The mask strips a device subclass, so 0x101 and plain 1 are both answered as a joypad.
  switch (device & RETRO_DEVICE_MASK) {
    case RETRO_DEVICE_JOYPAD:
      // All sixteen buttons at once. The cast keeps the bits, so with R3 (bit 15) held the result
      // is negative.
      if (id == RETRO_DEVICE_ID_JOYPAD_MASK) return (int16_t)p.pad;
      return id < 16 ? (p.pad >> id) & 1 : 0;
    case RETRO_DEVICE_POINTER:
      switch (id) {
        case RETRO_DEVICE_ID_POINTER_X: return p.pointer_x;
        case RETRO_DEVICE_ID_POINTER_Y: return p.pointer_y;
        case RETRO_DEVICE_ID_POINTER_PRESSED: return p.pointer_pressed;
        // One touch point is reported whether or not it is pressed; PRESSED tells the difference.
        case RETRO_DEVICE_ID_POINTER_COUNT: return 1;
        default: return 0;
      }
    case RETRO_DEVICE_MOUSE:
      if (id == RETRO_DEVICE_ID_MOUSE_X) return p.mouse_dx;
      if (id == RETRO_DEVICE_ID_MOUSE_Y) return p.mouse_dy;
      // The two motion ids have returned above, so what is left are button bits; ids past the
      // field's width read as 0 instead of shifting too far.
      return id < 16 ? (p.mouse_buttons >> id) & 1 : 0;
    case RETRO_DEVICE_LIGHTGUN:
      if (id == RETRO_DEVICE_ID_LIGHTGUN_SCREEN_X) return p.gun_x;
      if (id == RETRO_DEVICE_ID_LIGHTGUN_SCREEN_Y) return p.gun_y;
      return id < 32 ? (p.gun_buttons >> id) & 1 : 0;
    case RETRO_DEVICE_ANALOG:
      // Only the two sticks and their two axes exist in the array; analog button queries use a
      // higher index and get 0.
      if (index > RETRO_DEVICE_INDEX_ANALOG_RIGHT || id > RETRO_DEVICE_ID_ANALOG_Y) return 0;
      return p.analog[index][id];
    default: return 0;
  }
}

// ---- input script

enum input_kind { EVENT_PAD, EVENT_POINTER, EVENT_MOUSE, EVENT_LIGHTGUN, EVENT_ANALOG };

struct input_event {
  // Both ends belong to the range.
  int from, to;
  unsigned port;
  input_kind kind;
  uint32_t buttons; // joypad, mouse or light-gun bits; pointer: pressed
  int values[4];    // positions, motion or stick axes
  bool has_right;   // analog: the right stick given too
};

// Kept in the order read, which apply_script relies on: where two events set the same position,
// the later one stands. A second --input adds to the first.
static std::vector<input_event> script;

// A table of these ends with a null name, which is where parse_buttons stops searching.
struct button_name {
  const char *name;
  unsigned id;
};

static const button_name pad_names[] = {{"B", RETRO_DEVICE_ID_JOYPAD_B},
                                        {"Y", RETRO_DEVICE_ID_JOYPAD_Y},
                                        {"SELECT", RETRO_DEVICE_ID_JOYPAD_SELECT},
                                        {"START", RETRO_DEVICE_ID_JOYPAD_START},
                                        {"UP", RETRO_DEVICE_ID_JOYPAD_UP},
                                        {"DOWN", RETRO_DEVICE_ID_JOYPAD_DOWN},
                                        {"LEFT", RETRO_DEVICE_ID_JOYPAD_LEFT},
                                        {"RIGHT", RETRO_DEVICE_ID_JOYPAD_RIGHT},
                                        {"A", RETRO_DEVICE_ID_JOYPAD_A},
                                        {"X", RETRO_DEVICE_ID_JOYPAD_X},
                                        {"L", RETRO_DEVICE_ID_JOYPAD_L},
                                        {"R", RETRO_DEVICE_ID_JOYPAD_R},
                                        {"L2", RETRO_DEVICE_ID_JOYPAD_L2},
                                        {"R2", RETRO_DEVICE_ID_JOYPAD_R2},
                                        {"L3", RETRO_DEVICE_ID_JOYPAD_L3},
                                        {"R3", RETRO_DEVICE_ID_JOYPAD_R3},
                                        {nullptr, 0}};
static const button_name mouse_names[] = {
    {"left", RETRO_DEVICE_ID_MOUSE_LEFT},           {"right", RETRO_DEVICE_ID_MOUSE_RIGHT},
    {"middle", RETRO_DEVICE_ID_MOUSE_MIDDLE},       {"wheelup", RETRO_DEVICE_ID_MOUSE_WHEELUP},
    {"wheeldown", RETRO_DEVICE_ID_MOUSE_WHEELDOWN}, {nullptr, 0}};
static const button_name gun_names[] = {{"trigger", RETRO_DEVICE_ID_LIGHTGUN_TRIGGER},
                                        {"reload", RETRO_DEVICE_ID_LIGHTGUN_RELOAD},
                                        {"aux_a", RETRO_DEVICE_ID_LIGHTGUN_AUX_A},
                                        {"aux_b", RETRO_DEVICE_ID_LIGHTGUN_AUX_B},
                                        {"aux_c", RETRO_DEVICE_ID_LIGHTGUN_AUX_C},
                                        {"start", RETRO_DEVICE_ID_LIGHTGUN_START},
                                        {"select", RETRO_DEVICE_ID_LIGHTGUN_SELECT},
                                        {"offscreen", RETRO_DEVICE_ID_LIGHTGUN_IS_OFFSCREEN},
                                        {nullptr, 0}};
// The pointer has a single state and no button id here, so bit 0 stands for pressed and
// apply_script only tests for a nonzero mask.
static const button_name pointer_names[] = {{"pressed", 0}, {nullptr, 0}};

// NAME[+NAME...] from the table into a bit per id.
static bool parse_buttons(const char *text, const button_name *names, uint32_t *mask) {
  *mask = 0;
  std::string s = text;
  size_t start = 0;
  // "A+START" sets bit 8 and then bit 3, giving 0x108. An empty name matches nothing, so "A+" and
  // "A++B" are refused.
  for (;;) {
    size_t plus = s.find('+', start);
    std::string name = s.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
    const button_name *n = names;
    while (n->name && strcasecmp(name.c_str(), n->name)) n++;
    if (!n->name) return false;
    *mask |= 1u << n->id;
    if (plus == std::string::npos) return true;
    start = plus + 1;
  }
}

// A coordinate or motion within [lo, hi].
static bool parse_value(const char *text, int lo, int hi, int *v) {
  char *end;
  // strtol sets errno when a number overflows but does not clear it on success, so an old error
  // would otherwise reject a good number.
  errno = 0;
  long x = strtol(text, &end, 10);
  // Refuses text without digits, text after the number such as "12x", overflow, and numbers
  // outside the limits; v is written only on success.
  if (end == text || *end || errno || x < lo || x > hi) return false;
  *v = (int)x;
  return true;
}

// The words after PORT: a button list, or a device name and its values.
static const char *parse_event(const std::vector<std::string> &w, input_event &e) {
  // Returns null when the event is good, else the text that load_script prints. The caller must
  // pass at least one word; load_script makes sure of it by asking for three words on the line.
  const std::string &kind = w[0];
  size_t n = w.size();
  e.buttons = 0;
  e.has_right = false;
  memset(e.values, 0, sizeof(e.values));
  // Reads the words after the device name and does not check that they exist, so the word count is
  // tested before each call.
  auto values = [&](size_t count, int lo, int hi) {
    for (size_t i = 0; i < count; i++)
      if (!parse_value(w[1 + i].c_str(), lo, hi, &e.values[i])) return false;
    return true;
  };
  if (kind == "pointer" || kind == "lightgun" || kind == "mouse") {
    e.kind = kind == "pointer" ? EVENT_POINTER : kind == "lightgun" ? EVENT_LIGHTGUN : EVENT_MOUSE;
    // The count includes the device name: 3 words are name, X and Y, and a fourth is the button
    // list.
    if (n < 3 || n > 4) return "expected X Y [BUTTONS]";
    if (!values(2, -32767, 32767)) return "bad position";
    const button_name *names = e.kind == EVENT_POINTER ? pointer_names
                               : e.kind == EVENT_MOUSE ? mouse_names
                                                       : gun_names;
    if (n == 4 && !parse_buttons(w[3].c_str(), names, &e.buttons)) return "bad button";
    return nullptr;
  }
  if (kind == "analog") {
    e.kind = EVENT_ANALOG;
    // Three words give the left stick alone and five give both; n - 1 is then the number of axis
    // values, 2 or 4.
    if (n != 3 && n != 5) return "expected LX LY [RX RY]";
    if (!values(n - 1, -32768, 32767)) return "bad stick position";
    e.has_right = n == 5;
    return nullptr;
  }
  // No device name matched, so the word itself must be the button list and nothing may follow it.
  e.kind = EVENT_PAD;
  if (n != 1 || !parse_buttons(kind.c_str(), pad_names, &e.buttons)) return "bad button";
  return nullptr;
}

static bool load_script(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) {
    fprintf(stderr, "vantrel-host: cannot open input script %s\n", path);
    return false;
  }
  char line[512];
  int n = 0;
  bool ok = true;
  while (ok && fgets(line, sizeof(line), f)) {
    n++;
    char *hash = strchr(line, '#');
    if (hash) *hash = 0;
    std::vector<std::string> w;
    for (char *t = strtok(line, " \t\r\n"); t; t = strtok(nullptr, " \t\r\n")) w.push_back(t);
    // Blank and comment lines are skipped after the line number has been counted, so the numbers
    // in error messages match the file.
    if (w.empty()) continue;
    const char *error = nullptr;
    input_event e;
    unsigned port = 0;
    if (w.size() < 3) {
      error = "expected FROM[-TO] PORT BUTTONS or FROM[-TO] PORT DEVICE VALUES";
    } else if (sscanf(w[0].c_str(), "%d-%d", &e.from, &e.to) != 2) {
      // "10-20" gives both numbers in the first scan. "10" gives only one, and the event then
      // lasts for that single frame.
      if (sscanf(w[0].c_str(), "%d", &e.from) == 1)
        e.to = e.from;
      else
        error = "bad frame range";
    }
    if (!error && (sscanf(w[1].c_str(), "%u", &port) != 1 || port >= 8)) error = "bad port";
    if (!error) error = parse_event(std::vector<std::string>(w.begin() + 2, w.end()), e);
    // The first bad line ends the reading. Events read before it stay in the list, but main stops
    // with status 2.
    if (error) {
      fprintf(stderr, "vantrel-host: %s:%d: %s\n", path, n, error);
      ok = false;
      break;
    }
    e.port = port;
    script.push_back(e);
  }
  fclose(f);
  return ok;
}

static int16_t clamp16(int v) { return (int16_t)(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

static void apply_script(int frame) {
  // Starting from zero is what releases a button: an event past its last frame simply no longer
  // adds its bits.
  memset(port_state, 0, sizeof(port_state));
  // Summed as int and limited only after the last event. Three motions of 30000, 30000 and -30000
  // give 30000; limiting after each step would give 2767.
  int mouse[8][2] = {};
  for (const input_event &e : script) {
    if (frame < e.from || frame > e.to) continue;
    port_input &p = port_state[e.port];
    switch (e.kind) {
      case EVENT_PAD: p.pad |= (uint16_t)e.buttons; break;
      case EVENT_POINTER:
        // Assigned, not added, so the last position stands, while the pressed state is combined.
        p.pointer_x = (int16_t)e.values[0];
        p.pointer_y = (int16_t)e.values[1];
        p.pointer_pressed |= e.buttons != 0;
        break;
      case EVENT_MOUSE:
        mouse[e.port][0] += e.values[0];
        mouse[e.port][1] += e.values[1];
        p.mouse_buttons |= (uint16_t)e.buttons;
        break;
      case EVENT_LIGHTGUN:
        p.gun_x = (int16_t)e.values[0];
        p.gun_y = (int16_t)e.values[1];
        p.gun_buttons |= e.buttons;
        break;
      case EVENT_ANALOG:
        p.analog[0][0] = (int16_t)e.values[0];
        p.analog[0][1] = (int16_t)e.values[1];
        // An event for the left stick alone leaves the right one where an earlier event of this
        // frame put it.
        if (e.has_right) {
          p.analog[1][0] = (int16_t)e.values[2];
          p.analog[1][1] = (int16_t)e.values[3];
        }
        break;
    }
  }
  for (int i = 0; i < 8; i++) {
    port_state[i].mouse_dx = clamp16(mouse[i][0]);
    port_state[i].mouse_dy = clamp16(mouse[i][1]);
  }
}

// ---- output files

static void put32be(std::vector<uint8_t> &v, uint32_t x) {
  v.push_back(x >> 24);
  v.push_back(x >> 16);
  v.push_back(x >> 8);
  v.push_back(x);
}

// A chunk is its data length, four letters of type, the data and a checksum, with numbers stored
// high byte first.
static void png_chunk(FILE *f, const char *type, const std::vector<uint8_t> &data) {
  std::vector<uint8_t> c;
  put32be(c, (uint32_t)data.size());
  c.insert(c.end(), type, type + 4);
  c.insert(c.end(), data.begin(), data.end());
  // The checksum covers the type and the data but not the length, so the first four bytes are left
  // out.
  uLong crc = crc32(0, c.data() + 4, (uInt)(c.size() - 4));
  put32be(c, (uint32_t)crc);
  fwrite(c.data(), 1, c.size(), f);
}

static bool write_png(const char *path) {
  if (!frame_seen || last_w == 0 || last_h == 0) {
    fprintf(stderr, "vantrel-host: no frame to write to %s\n", path);
    return false;
  }
  std::vector<uint8_t> raw;
  // Three bytes a pixel and one more per row: 320 by 224 takes 224 * 961 = 215264 bytes.
  raw.reserve((size_t)last_h * (last_w * 3 + 1));
  for (unsigned y = 0; y < last_h; y++) {
    // Each PNG row starts with its filter type; 0 means the bytes are stored as they are.
    raw.push_back(0);
    for (unsigned x = 0; x < last_w; x++) {
      uint16_t p = last_frame[(size_t)y * last_w + x];
      uint8_t r = (p >> 11) & 0x1F, g = (p >> 5) & 0x3F, b = p & 0x1F;
      // The top bits are repeated below so that the full range is reached: 31 becomes 248 | 7 =
      // 255, where a plain shift would stop at 248. Green has 6 bits and repeats only two.
      raw.push_back((r << 3) | (r >> 2));
      raw.push_back((g << 2) | (g >> 4));
      raw.push_back((b << 3) | (b >> 2));
    }
  }
  // compressBound gives the largest possible result; compress2 puts the real length in zlen, and
  // the buffer is cut to it before it becomes a chunk.
  uLongf zlen = compressBound(raw.size());
  std::vector<uint8_t> z(zlen);
  if (compress2(z.data(), &zlen, raw.data(), raw.size(), 6) != Z_OK) return false;
  z.resize(zlen);
  FILE *f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "vantrel-host: cannot write %s: %s\n", path, strerror(errno));
    return false;
  }
  static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  fwrite(sig, 1, 8, f);
  std::vector<uint8_t> ihdr;
  put32be(ihdr, last_w);
  put32be(ihdr, last_h);
  // 8 bits per channel, colour type 2 (RGB), then the standard compression and filter methods and
  // no interlacing. The rows built above depend on these values.
  ihdr.push_back(8);
  ihdr.push_back(2);
  ihdr.push_back(0);
  ihdr.push_back(0);
  ihdr.push_back(0);
  png_chunk(f, "IHDR", ihdr);
  png_chunk(f, "IDAT", z);
  png_chunk(f, "IEND", {});
  // One test here catches a failure of any earlier fwrite. fclose can fail too, as it writes out
  // what is still buffered, and it stands first so that it runs in either case.
  bool ok = !ferror(f);
  ok = fclose(f) == 0 && ok;
  return ok;
}

static void put16le(FILE *f, uint16_t x) {
  fputc(x & 0xFF, f);
  fputc(x >> 8, f);
}
static void put32le(FILE *f, uint32_t x) {
  put16le(f, x & 0xFFFF);
  put16le(f, x >> 16);
}

static bool write_wav(const char *path, unsigned rate) {
  FILE *f = fopen(path, "wb");
  if (!f) {
    fprintf(stderr, "vantrel-host: cannot write %s: %s\n", path, strerror(errno));
    return false;
  }
  // Two bytes per sample value. The RIFF size below adds 36, the part of the 44-byte header that
  // follows the size field itself.
  uint32_t bytes = (uint32_t)(audio.size() * 2);
  // clang-format off
  fwrite("RIFF", 1, 4, f); put32le(f, 36 + bytes); fwrite("WAVE", 1, 4, f);
  // A 16-byte format block, PCM, two channels.
  fwrite("fmt ", 1, 4, f); put32le(f, 16); put16le(f, 1); put16le(f, 2);
  // One stereo pair takes 4 bytes, so 44100 Hz gives 176400 bytes per second; the last number is
  // the bits per sample.
  put32le(f, rate); put32le(f, rate * 4); put16le(f, 4); put16le(f, 16);
  fwrite("data", 1, 4, f); put32le(f, bytes);
  // clang-format on
  for (int16_t s : audio) put16le(f, (uint16_t)s);
  bool ok = !ferror(f);
  ok = fclose(f) == 0 && ok;
  return ok;
}

// Reads a whole file; false (errno set) when it does not open, is not a
// regular file (a folder opens, but holds no bytes to read) or a read fails.
static bool read_file(const char *path, std::vector<uint8_t> &out) {
  out.clear();
  FILE *f = fopen(path, "rb");
  if (!f) return false;
  struct stat st;
  // Asked of the open file rather than of the path, so the answer is about the very file that will
  // be read.
  if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
    fclose(f);
    // Set after fclose, which may change errno itself; the caller prints it.
    errno = EISDIR;
    return false;
  }
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  // fread returns 0 at the end of the file and on an error alike, and only ferror tells them
  // apart.
  bool ok = !ferror(f);
  fclose(f);
  return ok;
}

// Writes the file whole or not at all: the bytes go to a new file beside
// it, which takes its place only once every byte is written and on disk.
// On failure the old file stays as it was and the reason is printed.
static bool write_file(const char *path, const void *data, size_t size) {
  // In the same directory, and so on the same file system, because rename cannot move a file
  // across file systems.
  std::string tmp = std::string(path) + ".XXXXXX";
  int fd = mkstemp(&tmp[0]);
  if (fd < 0) {
    fprintf(stderr, "vantrel-host: cannot write %s: %s\n", path, strerror(errno));
    return false;
  }
  // the permissions of the file replaced, else those of a new file
  struct stat st;
  mode_t mode;
  if (stat(path, &st) == 0) {
    mode = st.st_mode & 07777;
  } else {
    // umask can only be read by setting it, so it is put back at once. A mask of 022 gives 0644.
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  // mkstemp creates the file for its owner alone, and rename would carry that over to the final
  // name.
  fchmod(fd, mode);

  // Holds the first failure. Each later step runs only while it is 0, except close, which always
  // has to run.
  int err = 0;
  const uint8_t *p = (const uint8_t *)data;
  for (size_t left = size; left > 0 && !err;) {
    ssize_t n = write(fd, p, left);
    // A signal before any byte was written is no failure; the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0)
      err = n < 0 ? errno : ENOSPC;
    else {
      // write may take fewer bytes than asked for, so the rest goes out in the next turn.
      p += n;
      left -= (size_t)n;
    }
  }
  // Before the rename, so that the final name does not come to stand for data that a crash could
  // still lose.
  if (!err && fsync(fd) != 0) err = errno;
  if (close(fd) != 0 && !err) err = errno;
  if (!err && rename(tmp.c_str(), path) != 0) err = errno;
  if (err) {
    // The reason is printed from err, since unlink may change errno.
    unlink(tmp.c_str());
    fprintf(stderr, "vantrel-host: cannot write %s: %s; the old file is kept\n", path, strerror(err));
    return false;
  }
  return true;
}

// ---- main

static std::string default_core_path(const char *argv0) {
  // The search starts from the path the program was called by; without a slash in it, from the
  // current directory.
  std::string self = argv0;
  size_t slash = self.rfind('/');
  std::string dir = slash == std::string::npos ? "." : self.substr(0, slash);
  std::string beside = dir + "/" + VANTREL_DEFAULT_CORE;
  struct stat st;
  if (stat(beside.c_str(), &st) == 0) return beside;
  std::string above = dir + "/../../" + VANTREL_DEFAULT_CORE;
  if (stat(above.c_str(), &st) == 0) return above;
  // Neither file exists. The first path is returned all the same, so that the load error names the
  // place expected.
  return beside;
}

static bool parse_option(const char *text) {
  const char *eq = strchr(text, '=');
  // An empty key is refused, but an empty value, as in "KEY=", is accepted.
  if (!eq || eq == text) {
    fprintf(stderr, "vantrel-host: option must be KEY=VALUE: %s\n", text);
    return false;
  }
  // Split at the first '=', so a value may contain more of them. A key given again replaces the
  // earlier value, which makes the order on the command line matter.
  user_options[std::string(text, eq - text)] = eq + 1;
  return true;
}

static bool load_options_file(const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) {
    fprintf(stderr, "vantrel-host: cannot open options file %s\n", path);
    return false;
  }
  char line[512];
  bool ok = true;
  while (ok && fgets(line, sizeof(line), f)) {
    // A '#' cuts the line wherever it stands, even inside a value; the spaces before it are then
    // trimmed, so "key=1  # note" gives "key=1".
    char *hash = strchr(line, '#');
    if (hash) *hash = 0;
    char *end = line + strlen(line);
    while (end > line && (end[-1] == '\n' || end[-1] == '\r' || end[-1] == ' ')) *--end = 0;
    char *start = line;
    while (*start == ' ') start++;
    if (*start) ok = parse_option(start);
  }
  fclose(f);
  return ok;
}

int main(int argc, char **argv) {
  // a write past the file size limit fails with EFBIG instead of ending
  // the program, so that the old file can be kept and the failure told
  signal(SIGXFSZ, SIG_IGN);
  // A reset_at of -1 matches no frame, so there is no reset unless one is asked for.
  int frames = 300, png_every = 0, reset_at = -1;
  const char *png = nullptr, *wav = nullptr, *content = nullptr, *core_path = nullptr;
  const char *save_state = nullptr, *load_state = nullptr, *sram_file = nullptr;
  bool info = false;
  std::vector<std::pair<unsigned, unsigned>> port_devices;

  for (int i = 1; i < argc; i++) {
    const char *a = argv[i];
    // Takes the word after the option and moves i onto it, so the loop does not read the value as
    // another option. Call it once per value.
    auto need = [&](void) -> const char * {
      if (i + 1 >= argc) {
        fprintf(stderr, "vantrel-host: %s needs a value\n", a);
        exit(2);
      }
      return argv[++i];
    };
    // clang-format off
    if (!strcmp(a, "--help") || !strcmp(a, "-h")) { fputs(usage_text, stdout); return 0; }
    else if (!strcmp(a, "--frames")) frames = atoi(need());
    else if (!strcmp(a, "--png")) png = need();
    else if (!strcmp(a, "--png-every")) png_every = atoi(need());
    else if (!strcmp(a, "--wav")) wav = need();
    else if (!strcmp(a, "--option")) { if (!parse_option(need())) return 2; }
    else if (!strcmp(a, "--options")) { if (!load_options_file(need())) return 2; }
    else if (!strcmp(a, "--system")) system_dir = need();
    else if (!strcmp(a, "--save")) save_dir = need();
    else if (!strcmp(a, "--input")) { if (!load_script(need())) return 2; }
    else if (!strcmp(a, "--port-device")) {
      unsigned p, d;
      if (sscanf(need(), "%u=%u", &p, &d) != 2) { fprintf(stderr, "vantrel-host: --port-device P=ID\n"); return 2; }
      port_devices.push_back({ p, d });
    }
    else if (!strcmp(a, "--vfs")) offer_vfs = true;
    else if (!strcmp(a, "--no-av-enable")) answer_av_enable = false;
    else if (!strcmp(a, "--skip-video")) skip_video_every = atoi(need());
    else if (!strcmp(a, "--runahead")) runahead_frames = atoi(need());
    else if (!strcmp(a, "--save-state")) save_state = need();
    else if (!strcmp(a, "--load-state")) load_state = need();
    else if (!strcmp(a, "--reset-at")) reset_at = atoi(need());
    else if (!strcmp(a, "--sram")) sram_file = need();
    else if (!strcmp(a, "--info")) info = true;
    else if (!strcmp(a, "--quiet")) quiet = true;
    else if (!strcmp(a, "--core")) core_path = need();
    else if (!strcmp(a, "--bench")) bench = true;
    else if (a[0] == '-' && a[1]) { fprintf(stderr, "vantrel-host: unknown option %s (see --help)\n", a); return 2; }
    else if (!content) content = a;
    else { fprintf(stderr, "vantrel-host: more than one content file\n"); return 2; }
    // clang-format on
  }
  if (!content) {
    fputs(usage_text, stderr);
    return 2;
  }
  // 0 is allowed: the content is loaded and unloaded without running a frame.
  if (frames < 0) {
    fprintf(stderr, "vantrel-host: --frames must not be negative\n");
    return 2;
  }
  if (runahead_frames < 0 || runahead_frames > 8) {
    fprintf(stderr, "vantrel-host: --runahead takes 0 to 8 frames\n");
    return 2;
  }

  std::string core_file = core_path ? core_path : default_core_path(argv[0]);
  if (!load_core(core_file.c_str())) return 1;
  // Checked before the core gets any callback, because another API version may not agree on the
  // calls and structures that follow.
  if (core.api_version() != RETRO_API_VERSION) {
    fprintf(stderr, "vantrel-host: core has API version %u\n", core.api_version());
    return 1;
  }

  // Must come before init, as libretro requires: the core may query the host from here on. The
  // options given by the user have been read by now.
  core.set_environment(environment);
  core.init();
  core.set_video_refresh(video_refresh);
  core.set_audio_sample(audio_sample);
  core.set_audio_sample_batch(audio_batch);
  core.set_input_poll(input_poll);
  core.set_input_state(input_state);

  struct retro_system_info sys;
  core.get_system_info(&sys);

  // Only the path is handed over, without data, so the core reads the content itself.
  struct retro_game_info game = {content, nullptr, 0, nullptr};
  if (!core.load_game(&game)) {
    fprintf(stderr, "vantrel-host: the core refused %s\n", content);
    core.deinit();
    return 1;
  }
  for (auto &pd : port_devices) core.set_controller_port_device(pd.first, pd.second);

  // Valid only once content is loaded. The sample rate goes into the WAV header and the frame rate
  // into the speed line at the end.
  struct retro_system_av_info av;
  core.get_system_av_info(&av);
  av_geometry_w = av.geometry.base_width;
  av_geometry_h = av.geometry.base_height;
  if (info) {
    printf("library: %s %s\n", sys.library_name, sys.library_version);
    printf("extensions: %s\n", sys.valid_extensions);
    printf("geometry: %ux%u max %ux%u aspect %.6f\n", av.geometry.base_width, av.geometry.base_height,
           av.geometry.max_width, av.geometry.max_height, av.geometry.aspect_ratio);
    printf("timing: %.6f fps, %.1f Hz\n", av.timing.fps, av.timing.sample_rate);
    printf("region: %s\n", core.get_region() == RETRO_REGION_PAL ? "PAL" : "NTSC");
    printf("state size: %zu\n", core.serialize_size());
    printf("system RAM: %zu bytes\n", core.get_memory_size(RETRO_MEMORY_SYSTEM_RAM));
    printf("save RAM: %zu bytes\n", core.get_memory_size(RETRO_MEMORY_SAVE_RAM));
  }

  // From here on a failure is noted and the run goes on, so one file that fails does not keep the
  // others from being written.
  int status = 0;
  // the user's save file as read: bytes past the core's save memory are
  // written back unchanged
  std::vector<uint8_t> sram_data;
  size_t sram_loaded = 0; // the save memory's size at load
  if (sram_file) {
    // no file yet is a first run; an empty one holds nothing to load
    void *dst = core.get_memory_data(RETRO_MEMORY_SAVE_RAM);
    sram_loaded = core.get_memory_size(RETRO_MEMORY_SAVE_RAM);
    struct stat st;
    if (stat(sram_file, &st) == 0 && !read_file(sram_file, sram_data)) {
      fprintf(stderr, "vantrel-host: cannot read save memory %s: %s\n", sram_file, strerror(errno));
      sram_data.clear();
      status = 1;
    } else if (!dst) {
      // The core has no save memory for this content, so what was read has nowhere to go.
      sram_data.clear();
    } else if (sram_loaded && !sram_data.empty()) {
      // The smaller size wins: a file of 32 bytes fills the first 32 of a larger memory and leaves
      // the rest as the core set it up.
      memcpy(dst, sram_data.data(), sram_data.size() < sram_loaded ? sram_data.size() : sram_loaded);
    }
  }
  if (load_state) {
    std::vector<uint8_t> data;
    if (!read_file(load_state, data)) {
      fprintf(stderr, "vantrel-host: cannot read state %s\n", load_state);
      status = 1;
    } else if (!core.unserialize(data.data(), data.size())) {
      fprintf(stderr, "vantrel-host: the core refused the state %s\n", load_state);
      status = 1;
    }
  }

  // The time covers the whole frame loop, including any pictures written by --png-every, but not
  // loading or the files written at the end.
  auto t0 = std::chrono::steady_clock::now();
  for (frame_no = 0; frame_no < frames; frame_no++) {
    if (frame_no == reset_at) core.reset();
    apply_script(frame_no);
    frame_seen = false;
    if (runahead_frames > 0) {
      if (!runahead_frame(core, runahead_frames)) {
        fprintf(stderr, "vantrel-host: run-ahead could not save or load a state at frame %d\n", frame_no);
        status = 1;
      }
    } else {
      core.run();
    }
    // A bench run is left out because video_refresh returns there before it sets the flag.
    if (!bench && !frame_seen) {
      fprintf(stderr, "vantrel-host: frame %d was not handed over\n", frame_no);
      status = 1;
    }
    // File names count from 1 while frame_no counts from 0: with N = 60 the first picture is
    // written after frame 59 and is called a-60.png.
    if (!bench && png && png_every > 0 && (frame_no + 1) % png_every == 0) {
      std::string base = png;
      if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
      std::string name = base + "-" + std::to_string(frame_no + 1) + ".png";
      if (!write_png(name.c_str())) status = 1;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Only shown frames are counted, so under run-ahead this is the rate the player would see.
  double fps = seconds > 0 ? frames / seconds : 0.0;

  if (!bench) {
    if (png && !write_png(png)) status = 1;
    if (wav && !write_wav(wav, (unsigned)av.timing.sample_rate)) status = 1;
    if (save_state) {
      // A size of 0 is how a core says that it cannot save states.
      size_t size = core.serialize_size();
      std::vector<uint8_t> data(size);
      if (!size || !core.serialize(data.data(), size)) {
        fprintf(stderr, "vantrel-host: the core could not save a state\n");
        status = 1;
      } else if (!write_file(save_state, data.data(), size)) {
        status = 1;
      }
    }
    if (sram_file) {
      void *src = core.get_memory_data(RETRO_MEMORY_SAVE_RAM);
      size_t size = core.get_memory_size(RETRO_MEMORY_SAVE_RAM);
      if (src && size) {
        // the core's bytes over the file's, as far as either reaches inside
        // the save memory; the file's own tail stays
        size_t n = sram_data.size() < sram_loaded ? sram_data.size() : sram_loaded;
        // Without a file n starts at 0 and becomes the size, so the whole save memory is written.
        // With a file of 40000 bytes and a memory of 32768, n is 32768 and the file's last 7232
        // bytes are kept.
        if (n < size) n = size;
        if (sram_data.size() < n) sram_data.resize(n);
        memcpy(sram_data.data(), src, n);
        if (!write_file(sram_file, sram_data.data(), sram_data.size())) status = 1;
      }
    }
    printf("frames: %d, last frame %ux%u, audio %llu samples per channel, geometry changes %u, av info changes %u%s\n",
           frames, last_w, last_h, (unsigned long long)audio_pairs, geometry_changes, av_info_changes,
           offer_vfs ? (vfs_calls ? ", vfs used" : ", vfs unused") : "");
  }

  // Set only around this call, so that errors logged earlier in the run do not count as a save
  // that failed on unloading.
  unloading = true;
  core.unload_game();
  unloading = false;
  if (unload_errors) {
    fprintf(stderr, "vantrel-host: the core logged %u error%s while unloading\n", unload_errors,
            unload_errors == 1 ? "" : "s");
    status = 1;
  }
  core.deinit();
  if (runahead_frames > 0 && runahead_shown_seconds > 0)
    printf("run-ahead: %.2f times a plain frame\n", runahead_seconds / runahead_shown_seconds);
  // 600 frames per second for content that runs at 60 prints 10.00.
  if (av.timing.fps > 0) printf("speed: %.2f times real time\n", fps / av.timing.fps);
  printf("fps: %.1f\n", fps);
  fflush(stdout);
  return status;
}

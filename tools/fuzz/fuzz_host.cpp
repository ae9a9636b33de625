#include "fuzz_host.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

std::map<std::string, std::string> fuzz_variables;
bool fuzz_variable_update;
int fuzz_av_enable = 1 | 2;
std::vector<fuzz_option> fuzz_options;

static std::string scratch;
static bool installed;

static void log_quiet(enum retro_log_level, const char *, ...) {}

// "Description; default|other|..." as older hosts receive options
static void record_variables(const struct retro_variable *v) {
  fuzz_options.clear();
  for (; v && v->key; v++) {
    fuzz_option o;
    o.key = v->key;
    const char *p = v->value ? strstr(v->value, "; ") : nullptr;
    if (p) {
      std::string list = p + 2;
      size_t start = 0;
      for (;;) {
        size_t bar = list.find('|', start);
        o.values.push_back(list.substr(start, bar == std::string::npos ? bar : bar - start));
        if (bar == std::string::npos) break;
        start = bar + 1;
      }
    }
    fuzz_options.push_back(o);
  }
}

static bool environment(unsigned cmd, void *data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE: ((struct retro_log_callback *)data)->log = log_quiet; return true;
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY: *(const char **)data = scratch.c_str(); return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: return true;
    case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE: *(int *)data = fuzz_av_enable; return true;
    case RETRO_ENVIRONMENT_SET_VARIABLES: record_variables((const struct retro_variable *)data); return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: {
      auto *var = (struct retro_variable *)data;
      auto it = fuzz_variables.find(var->key ? var->key : "");
      if (it == fuzz_variables.end()) return false;
      var->value = it->second.c_str();
      return true;
    }
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *(bool *)data = fuzz_variable_update;
      fuzz_variable_update = false;
      return true;
    case RETRO_ENVIRONMENT_SET_GEOMETRY:
    case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO:
    case RETRO_ENVIRONMENT_GET_INPUT_BITMASKS: return true;
    default: return false;
  }
}

static void video(const void *, unsigned, unsigned, size_t) {}
static size_t audio(const int16_t *, size_t pairs) { return pairs; }
static void poll(void) {}
int16_t (*fuzz_input_state)(unsigned port, unsigned device, unsigned index, unsigned id);
static int16_t input(unsigned port, unsigned device, unsigned index, unsigned id) {
  return fuzz_input_state ? fuzz_input_state(port, device, index, id) : 0;
}

// the scratch folder goes when the harness ends
static void remove_scratch(void) {
  fuzz_clean_saves();
  rmdir(scratch.c_str());
}

void fuzz_host_init(void) {
  if (installed) return;
  installed = true;
  // in memory where the system has such a folder: the harnesses write and
  // remove files for every input
  char shm[] = "/dev/shm/vantrel-fuzz-XXXXXX";
  char tmpl[] = "/tmp/vantrel-fuzz-XXXXXX";
  char *p = mkdtemp(shm);
  if (!p) p = mkdtemp(tmpl);
  scratch = p ? p : "/tmp";
  if (p) atexit(remove_scratch);
  retro_set_environment(environment);
  retro_init();
  retro_set_video_refresh(video);
  retro_set_audio_sample_batch(audio);
  retro_set_input_poll(poll);
  retro_set_input_state(input);
}

const std::string &fuzz_dir(void) { return scratch; }

std::string fuzz_write(const char *name, const uint8_t *data, size_t size) {
  std::string path = scratch + "/" + name;
  FILE *f = fopen(path.c_str(), "wb");
  if (f) {
    if (size) fwrite(data, 1, size, f);
    fclose(f);
  }
  return path;
}

void fuzz_clean_saves(void) {
  DIR *d = opendir(scratch.c_str());
  if (!d) return;
  while (struct dirent *e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    unlink((scratch + "/" + e->d_name).c_str());
  }
  closedir(d);
}

bool fuzz_load(const std::string &path) {
  struct retro_game_info info = {path.c_str(), nullptr, 0, nullptr};
  return retro_load_game(&info);
}

void fuzz_run(unsigned frames) {
  for (unsigned i = 0; i < frames; i++) retro_run();
}

std::vector<uint8_t> fuzz_read_file(const std::string &path) {
  std::vector<uint8_t> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

static int loaded_machine = -1;
static std::vector<uint8_t> known_rom(const char *path) {
  static std::vector<uint8_t> md;
  if (md.empty()) md = fuzz_read_file(path);
  return md;
}

static std::string write_known_program(unsigned which);

// The programs are written once and again only when a harness cleared the
// scratch folder.
std::string fuzz_known_program(unsigned which) {
  which %= FUZZ_MACHINES;
  static std::string written[FUZZ_MACHINES];
  if (!written[which].empty() && access(written[which].c_str(), R_OK) == 0) return written[which];
  return written[which] = write_known_program(which);
}

static std::string write_known_program(unsigned which) {
  if (which == 0) {
    std::vector<uint8_t> rom = known_rom(VANTREL_SHARED_DIR "/roms/md/basics_hello-world.bin");
    return fuzz_write("known.md", rom.data(), rom.size());
  }
  if (which == 3) {
    // the SVP board, which the title selects: vectors into a bra.s * loop
    std::vector<uint8_t> rom(0x20000, 0);
    const uint8_t vectors[8] = {0x00, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x02, 0x00};
    memcpy(&rom[0], vectors, 8);
    memcpy(&rom[0x100], "SEGA MEGA DRIVE ", 16);
    memcpy(&rom[0x150], "Virtua Racing", 13);
    rom[0x200] = 0x60;
    rom[0x201] = 0xFE;
    // the DSP starts at word 0x400 (byte 0x800) in the game's wait for the
    // 68000: "ld A, PM0" at 0x400 waits for XST, "ld PC, 0x400" loops back.
    // It runs an instruction a line instead of a whole line's budget, until
    // a state points it elsewhere.
    const uint8_t dsp[6] = {0x00, 0x38, 0x08, 0x60, 0x04, 0x00};
    memcpy(&rom[0x800], dsp, sizeof dsp);
    return fuzz_write("known-svp.md", rom.data(), rom.size());
  }
  std::vector<uint8_t> rom(0x8000, 0);
  return fuzz_write(which == 1 ? "known.sms" : "known.gg", rom.data(), rom.size());
}

bool fuzz_machine(unsigned which, bool reload) {
  which %= FUZZ_MACHINES;
  if ((int)which == loaded_machine && !reload) return true;
  if (loaded_machine >= 0) retro_unload_game();
  loaded_machine = -1;
  // the known programs are cartridges: they leave no save files behind
  if (!fuzz_load(fuzz_known_program(which))) return false;
  loaded_machine = (int)which;
  return true;
}

// not traced: the loop would report a comparison per byte
#if defined(__clang__)
__attribute__((no_sanitize("coverage")))
#endif
bool fuzz_frame_granted(const uint8_t *data, size_t size, unsigned one_in)
{
  unsigned sum = 0;
  for (size_t i = 0; i < size; i++) sum += data[i];
  return (sum & (one_in - 1)) == 0;
}

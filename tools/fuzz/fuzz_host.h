// A quiet libretro host for the fuzz harnesses: an environment with a
// scratch folder as system and save directory, options answered from a
// table, and callbacks that drop what the core produces.
#pragma once
#include <libretro.h>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct fuzz_option {
  std::string key;
  std::vector<std::string> values; // first is the default
};

extern std::map<std::string, std::string> fuzz_variables; // GET_VARIABLE answers
extern bool fuzz_variable_update;                         // GET_VARIABLE_UPDATE answer
// GET_AUDIO_VIDEO_ENABLE answer: bit 0 video, bit 1 audio, bit 3 audio hard
// disabled; FUZZ_AV_LEAST runs a frame with the least work beside the CPUs
extern int fuzz_av_enable;
enum { FUZZ_AV_ALL = 1 | 2, FUZZ_AV_LEAST = 8 };
extern std::vector<fuzz_option> fuzz_options; // what the core declared
// answers to the input state callback (null: nothing pressed)
extern int16_t (*fuzz_input_state)(unsigned port, unsigned device, unsigned index, unsigned id);

// Installs the host into the core once; later calls do nothing.
void fuzz_host_init(void);
// The scratch folder (system and save directory), ending without a slash.
const std::string &fuzz_dir(void);
// Writes data to <scratch>/<name> and returns the path.
std::string fuzz_write(const char *name, const uint8_t *data, size_t size);
// Removes save files the core may have written into the scratch folder.
void fuzz_clean_saves(void);
// Loads a file as content; true when the core accepted it.
bool fuzz_load(const std::string &path);
void fuzz_run(unsigned frames);
std::vector<uint8_t> fuzz_read_file(const std::string &path);

// Keeps one of a few known programs loaded: 0 a Mega Drive sample program,
// 1 a Master System and 2 a Game Gear image (Z80 NOPs), 3 a Mega Drive
// cartridge with the SVP chip, its DSP waiting for the 68000. Reloads when
// another is asked for or when reload is set; true when it is running.
enum { FUZZ_MACHINES = 4 };
bool fuzz_machine(unsigned which, bool reload);
// Whether an input that asks for a whole frame (or a reload) gets one: when
// its bytes sum to a multiple of one_in (a power of two). A mutant of such an
// input keeps the request but gets the frame only one time in one_in, so the
// frames stay a small share of the executions however many frame inputs the
// corpus holds. By hand: end the input with a byte that makes the sum.
bool fuzz_frame_granted(const uint8_t *data, size_t size, unsigned one_in);
// Writes the known program into the scratch folder; returns its path.
std::string fuzz_known_program(unsigned which);

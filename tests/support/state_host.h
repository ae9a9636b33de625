// A small libretro host for the save-state tests: content written to a
// scratch directory, option values from a table, frames run on request.
#pragma once
#include <libretro.h>
#include <map>
#include <string>
#include <vector>

namespace test_host {

extern std::map<std::string, std::string> options;
extern unsigned fast_states; // answer of the audio/video query, bit 2
extern std::string log_text; // every line the core logged

const std::string &scratch_dir();
std::string write_file(const std::string &name, const std::vector<unsigned char> &data);
std::vector<unsigned char> read_file(const std::string &path);

// Starts the core and loads the file; false when the core refuses it.
bool load(const std::string &path);
void unload();
void run_frames(int n);
// The last frame handed to the host, row by row (width x height pixels).
const std::vector<unsigned short> &last_frame();
// Largest sample magnitude handed to the host since the last call.
int take_audio_peak();

} // namespace test_host

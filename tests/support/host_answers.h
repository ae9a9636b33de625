// What the test hosts answer alike, apart from any core: frames copied,
// option queries looked up, the common environment commands. Also used by
// the tests that open the core with dlopen.
#pragma once
#include <libretro.h>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace core_host {

// Copies a frame of RGB565 pixels, row by row, into width x height pixels.
void copy_frame(std::vector<uint16_t> &frame, const void *data, unsigned width, unsigned height, size_t pitch);
// Answers a variable query from the table; false when the key is not there.
bool answer_option(const std::map<std::string, std::string> &options, retro_variable *var);
// What every test host answers alike: both folders are dir, the pixel
// format is RGB565 only, declarations are taken without a look at them.
bool common_env(unsigned cmd, void *data, const char *dir);

} // namespace core_host

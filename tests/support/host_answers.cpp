/*
 * Holds the answers and the picture copy that a fuller host can share: its environment callback
 * handles its own requests first and passes the rest to common_env, which returns false for
 * commands it does not list.
 */
#include "host_answers.h"
#include <cstring>

namespace core_host {

void copy_frame(std::vector<uint16_t> &frame, const void *data, unsigned width, unsigned height, size_t pitch) {
  frame.assign((size_t)width * height, 0);
  // pitch is in bytes and may exceed the visible row: with width 320 and pitch 1024, row 1 is read
  // from byte 1024 and its 640 bytes go to frame[320].
  for (unsigned y = 0; y < height; y++) memcpy(&frame[(size_t)y * width], (const uint8_t *)data + y * pitch, width * 2);
}

bool answer_option(const std::map<std::string, std::string> &options, retro_variable *var) {
  auto it = options.find(var->key ? var->key : "");
  // The core gets a pointer into the map, valid until that entry is changed or erased.
  var->value = it == options.end() ? nullptr : it->second.c_str();
  return var->value != nullptr;
}

bool common_env(unsigned cmd, void *data, const char *dir) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY: *(const char **)data = dir; return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: return *(const retro_pixel_format *)data == RETRO_PIXEL_FORMAT_RGB565;
    case RETRO_ENVIRONMENT_SET_VARIABLES:
    case RETRO_ENVIRONMENT_SET_CONTROLLER_INFO:
    case RETRO_ENVIRONMENT_SET_INPUT_DESCRIPTORS:
    case RETRO_ENVIRONMENT_SET_PERFORMANCE_LEVEL:
    case RETRO_ENVIRONMENT_SET_SERIALIZATION_QUIRKS:
    case RETRO_ENVIRONMENT_SET_GEOMETRY:
    case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO: return true;
    default: return false;
  }
}

} // namespace core_host

/*
 * Plays the frontend for a core that runs inside the test program. The callbacks answer the core
 * from the fields of the one global host and record there what the core does: log lines, messages,
 * memory maps, frame and sound counts. A test installs the host, drives the retro_ entry points
 * and then reads the record. Installing resets every field except the two directories, the VFS and
 * the options, so any other setting has to be made after it.
 */
#include "test_env.h"
#include <cstdarg>
#include <streams/file_stream.h>
#include "core_host.h"

test_host host;

// Errors are stored with "E " in front and every other level, warnings too, with "I ". Text past
// 2047 characters is cut.
static void log_printf(enum retro_log_level level, const char *fmt, ...) {
  char line[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof(line), fmt, ap);
  va_end(ap);
  host.log.push_back(std::string(level == RETRO_LOG_ERROR ? "E " : "I ") + line);
}

static bool environment(unsigned cmd, void *data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_LOG_INTERFACE: ((struct retro_log_callback *)data)->log = log_printf; return true;
    case RETRO_ENVIRONMENT_GET_SYSTEM_DIRECTORY:
      // An empty string means the host has no such directory, and the call is refused. Otherwise
      // the core gets a pointer into the string itself, which holds only until host.system_dir
      // changes.
      if (host.system_dir.empty()) return false;
      *(const char **)data = host.system_dir.c_str();
      return true;
    case RETRO_ENVIRONMENT_GET_SAVE_DIRECTORY:
      if (host.save_dir.empty()) return false;
      *(const char **)data = host.save_dir.c_str();
      return true;
    case RETRO_ENVIRONMENT_SET_PIXEL_FORMAT: return host.accept_rgb565;
    case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE:
      if (!host.answer_av_enable) return false;
      *(int *)data = host.av_enable;
      return true;
    case RETRO_ENVIRONMENT_GET_VARIABLE: return core_host::answer_option(host.variables, (struct retro_variable *)data);
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE: *(bool *)data = host.variable_update; return true;
    case RETRO_ENVIRONMENT_GET_VFS_INTERFACE: {
      if (!host.vfs) return false;
      auto *info = (struct retro_vfs_interface_info *)data;
      info->required_interface_version = 2;
      info->iface = (struct retro_vfs_interface *)host.vfs;
      return true;
    }
    case RETRO_ENVIRONMENT_SET_GEOMETRY: host.geometry_calls++; return true;
    case RETRO_ENVIRONMENT_SET_SYSTEM_AV_INFO: host.av_info_calls++; return true;
    case RETRO_ENVIRONMENT_GET_INPUT_BITMASKS: return true;
    case RETRO_ENVIRONMENT_GET_MESSAGE_INTERFACE_VERSION:
      if (!host.message_ext) return false;
      *(unsigned *)data = 1;
      return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE_EXT:
      if (!host.message_ext) return false;
      // The "ext " prefix lets a test tell this route from the plain SET_MESSAGE below.
      host.messages.push_back(std::string("ext ") + ((const struct retro_message_ext *)data)->msg);
      return true;
    case RETRO_ENVIRONMENT_SET_MESSAGE: host.messages.push_back(((const struct retro_message *)data)->msg); return true;
    case RETRO_ENVIRONMENT_GET_GAME_INFO_EXT:
      if (!host.game_info_ext) return false;
      *(const struct retro_game_info_ext **)data = host.game_info_ext;
      return true;
    case RETRO_ENVIRONMENT_SET_CONTENT_INFO_OVERRIDE:
      // The list ends at the entry whose extensions are null; a null list adds nothing.
      for (auto *o = (const struct retro_system_content_info_override *)data; o && o->extensions; o++)
        host.overrides.push_back(*o);
      return true;
    case RETRO_ENVIRONMENT_SET_MEMORY_MAPS: {
      auto *map = (const struct retro_memory_map *)data;
      // Replaces the map of an earlier call, so only the latest is kept while the counter shows
      // how many came.
      host.memory_map.assign(map->descriptors, map->descriptors + map->num_descriptors);
      host.memory_map_calls++;
      return true;
    }
    default: return false;
  }
}

static void video(const void *data, unsigned w, unsigned h, size_t pitch) {
  host.frames++;
  // Only the pointer is kept, not the pixels, and a null one for a repeated frame counts as a
  // frame too.
  host.last_data = data;
  host.last_w = w;
  host.last_h = h;
  host.last_pitch = pitch;
}

static size_t audio(const int16_t *, size_t pairs) {
  host.audio_pairs += pairs;
  return pairs;
}

void host_install(void) {
  // Copied out because the assignment below wipes the whole host, record and settings alike.
  std::string sys = host.system_dir, save = host.save_dir;
  const struct retro_vfs_interface *vfs = host.vfs;
  std::map<std::string, std::string> vars = host.variables;
  host = test_host();
  host.system_dir = sys;
  host.save_dir = save;
  host.vfs = vfs;
  host.variables = vars;
  filestream_vfs_init(nullptr);
  // Comes after the reset, since the callback answers from host, and before retro_init, as
  // libretro requires.
  retro_set_environment(environment);
  retro_init();
  core_host::set_callbacks(video, audio);
}

void host_install_in(const std::string &dir) {
  host.system_dir = dir;
  host.save_dir = dir;
  host_install();
}

void host_session::SetUp() {
  // host_install carries the options over, so those of an earlier test have to go first.
  host.variables.clear();
  host_install_in(dir.path);
}

void host_session::TearDown() {
  retro_unload_game();
  retro_deinit();
  host.variables.clear();
  host.system_dir.clear();
  host.save_dir.clear();
}

// Looks for a substring in each line, level prefix included: "E Unable" matches only where an
// error line contains it.
bool log_has(const char *text) {
  for (const std::string &l : host.log)
    if (l.find(text) != std::string::npos) return true;
  return false;
}

temp_dir::temp_dir() : path(support::make_temp_dir("vantrel-test-")) {}

temp_dir::~temp_dir() { support::remove_tree(path); }

std::vector<unsigned char> shared_rom(const char *name) { return read_bytes(std::string(SHARED_MD_DIR) + name); }

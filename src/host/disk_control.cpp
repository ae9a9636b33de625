// Disc swapping: the content's disc list (one image or an M3U playlist),
// the host's disk control callbacks over the Mega CD drive's tray, and the
// save state's record of the disc in the drive.
#include "host/disk_control.h"
#include "host/libretro_host.h"
#include "core/system.h"
#include "cd/scd.h"
#include "cart/md_cart.h"
#include <cstdlib>
#include <cstring>
#include <streams/file_stream.h>
#define SKIP_STDIO_REDEFINES
#include <streams/file_stream_transforms.h>

// A playlist is a short text; anything longer is not one.
#define M3U_MAX_BYTES 0x10000

static bool has_m3u_extension(const char *path) {
  size_t n = strlen(path);
  return n >= 4 && path[n - 4] == '.' && (path[n - 3] | 0x20) == 'm' && path[n - 2] == '3' &&
         (path[n - 1] | 0x20) == 'u';
}

static bool is_absolute(const char *p) {
  return p[0] == '/' || p[0] == '\\' || (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':');
}

static bool file_opens(const char *path) {
  RFILE *f = rfopen(path, "rb");
  if (!f) return false;
  rfclose(f);
  return true;
}

// One playlist line (trimmed, not empty) as a path into out.
static bool m3u_entry(const char *playlist, size_t dir_len, const char *line, size_t len, disc_list *out) {
  if (out->count >= DISC_LIST_MAX) {
    host_log(LOG_ERROR, "M3U playlist %s: more than %d discs.\n", playlist, DISC_LIST_MAX);
    return false;
  }
  char *dst = out->paths[out->count];
  size_t prefix = is_absolute(line) ? 0 : dir_len;
  if (prefix + len >= HOST_PATH_BYTES) {
    host_log(LOG_ERROR, "M3U playlist %s: the path of disc %d is too long.\n", playlist, out->count + 1);
    return false;
  }
  memcpy(dst, playlist, prefix);
  memcpy(dst + prefix, line, len);
  dst[prefix + len] = 0;
  if (has_m3u_extension(dst)) {
    host_log(LOG_ERROR, "M3U playlist %s: disc %d is another playlist (%s).\n", playlist, out->count + 1, dst);
    return false;
  }
  if (!file_opens(dst)) {
    host_log(LOG_ERROR, "M3U playlist %s: disc %d cannot be opened: %s\n", playlist, out->count + 1, dst);
    return false;
  }
  out->count++;
  return true;
}

// The playlist's text, n bytes and a NUL, into out.
static bool m3u_lines(const char *playlist, const char *text, size_t n, disc_list *out) {
  // entries are relative to the playlist's folder
  const char *slash = strrchr(playlist, '/');
  const char *bslash = strrchr(playlist, '\\');
  if (bslash > slash) slash = bslash;
  size_t dir_len = slash ? (size_t)(slash - playlist) + 1 : 0;

  const char *p = text;
  if ((u8)p[0] == 0xEF && (u8)p[1] == 0xBB && (u8)p[2] == 0xBF) p += 3; // UTF-8 mark
  while (p < text + n) {
    const char *end = p;
    while (end < text + n && *end != '\n' && *end != '\r') end++;
    const char *a = p, *b = end;
    while (a < b && (*a == ' ' || *a == '\t')) a++;
    while (b > a && (b[-1] == ' ' || b[-1] == '\t')) b--;
    if (b > a && *a != '#') {
      if (memchr(a, 0, (size_t)(b - a))) {
        host_log(LOG_ERROR, "M3U playlist %s is not a text file.\n", playlist);
        out->count = 0;
        return false;
      }
      if (!m3u_entry(playlist, dir_len, a, (size_t)(b - a), out)) {
        out->count = 0;
        return false;
      }
    }
    if (end >= text + n) break;
    p = end + 1;
  }
  if (out->count == 0) {
    host_log(LOG_ERROR, "M3U playlist %s lists no disc.\n", playlist);
    return false;
  }
  return true;
}

bool m3u_read(const char *playlist, disc_list *out) {
  out->count = 0;
  RFILE *f = rfopen(playlist, "rb");
  if (!f) {
    host_log(LOG_ERROR, "M3U playlist %s cannot be opened.\n", playlist);
    return false;
  }
  char *text = (char *)malloc(M3U_MAX_BYTES + 1);
  if (!text) {
    rfclose(f);
    host_log(LOG_ERROR, "Out of memory.\n");
    return false;
  }
  s64 n = rfread(text, 1, M3U_MAX_BYTES + 1, f);
  rfclose(f);
  if (n < 0) n = 0;
  if (n > M3U_MAX_BYTES) {
    host_log(LOG_ERROR, "M3U playlist %s is larger than %d bytes.\n", playlist, M3U_MAX_BYTES);
    free(text);
    return false;
  }
  text[n] = 0;
  bool ok = m3u_lines(playlist, text, (size_t)n, out);
  free(text);
  return ok;
}

// ---------------------------------------------------------------------------
// The discs and the tray

static disc_list discs;
static int selected;      // the disc the user chose (count: none)
static int inserted = -1; // the disc in the drive, -1 none
static bool swappable;    // a disc content on the Mega CD
static int initial_index = -1;
static char initial_path[HOST_PATH_BYTES];

// Scratch for the disc header the image reader copies out.
static char header_scratch[CD_DISC_HEADER_BYTES];

// Puts disc i into the drive (-1 or an empty slot: none); false when its
// image does not load, which leaves the drive without a disc.
static bool insert(int i) {
  if (i < 0 || i >= discs.count || !discs.paths[i][0]) {
    cdd_unload();
    inserted = -1;
    return true;
  }
  if (cdd_load(discs.paths[i], header_scratch) <= 0) {
    cdd_unload();
    inserted = -1;
    host_log(LOG_ERROR, "Disc %d cannot be loaded: %s\n", i + 1, discs.paths[i]);
    return false;
  }
  inserted = i;
  host_log(LOG_INFO, "Disc %d of %d in the drive: %s\n", i + 1, discs.count, discs.paths[i]);
  return true;
}

static bool RETRO_CALLCONV set_eject_state(bool ejected) {
  ahead_settle();
  if (!swappable) return false;
  if (ejected) {
    cdd_open_tray();
    return true;
  }
  if (!cdd_tray_open()) return true;
  bool ok = selected == inserted || insert(selected);
  cdd_close_tray();
  return ok;
}

static bool RETRO_CALLCONV get_eject_state(void) {
  ahead_settle();
  return swappable && cdd_tray_open();
}

static unsigned RETRO_CALLCONV get_image_index(void) {
  ahead_settle();
  if (!swappable) return 0;
  // closed by the program itself: the disc in the drive stays
  if (!cdd_tray_open()) return inserted < 0 ? (unsigned)discs.count : (unsigned)inserted;
  return (unsigned)selected;
}

static bool RETRO_CALLCONV set_image_index(unsigned index) {
  ahead_settle();
  if (!swappable || !cdd_tray_open() || index > (unsigned)discs.count) return false;
  selected = (int)index;
  return true;
}

static unsigned RETRO_CALLCONV get_num_images(void) { return swappable ? (unsigned)discs.count : 0; }

static bool RETRO_CALLCONV replace_image_index(unsigned index, const struct retro_game_info *info) {
  ahead_settle();
  if (!swappable || index >= (unsigned)discs.count) return false;
  int i = (int)index;
  // the disc in a closed drive cannot change under it
  if (i == inserted && !cdd_tray_open()) return false;
  if (!info || !info->path) {
    memmove(discs.paths[i], discs.paths[i + 1], (size_t)(discs.count - i - 1) * HOST_PATH_BYTES);
    discs.count--;
    if (inserted == i)
      inserted = -2; // gone from the list: whatever is chosen next is loaded
    else if (inserted > i)
      inserted--;
    if (selected > i) selected--;
    return true;
  }
  size_t len = strlen(info->path);
  if (len >= HOST_PATH_BYTES) {
    host_log(LOG_ERROR, "Disc image path too long: %s\n", info->path);
    return false;
  }
  memcpy(discs.paths[i], info->path, len + 1);
  if (inserted == i) inserted = -2;
  return true;
}

static bool RETRO_CALLCONV add_image_index(void) {
  ahead_settle();
  if (!swappable || discs.count >= DISC_LIST_MAX) return false;
  discs.paths[discs.count++][0] = 0;
  return true;
}

static bool RETRO_CALLCONV set_initial_image(unsigned index, const char *path) {
  if (!path || strlen(path) >= sizeof(initial_path)) return false;
  initial_index = (int)index;
  strcpy(initial_path, path);
  return true;
}

static void copy_out(char *s, size_t len, const char *text) {
  if (!s || !len) return;
  size_t n = strnlen(text, len - 1);
  memcpy(s, text, n);
  s[n] = 0;
}

static bool RETRO_CALLCONV get_image_path(unsigned index, char *s, size_t len) {
  if (!swappable || index >= (unsigned)discs.count || !discs.paths[index][0]) return false;
  copy_out(s, len, discs.paths[index]);
  return true;
}

// The file's name without its folder and extension.
static bool RETRO_CALLCONV get_image_label(unsigned index, char *s, size_t len) {
  if (!swappable || index >= (unsigned)discs.count || !discs.paths[index][0]) return false;
  const char *path = discs.paths[index];
  const char *name = path;
  for (const char *c = path; *c; c++)
    if (*c == '/' || *c == '\\') name = c + 1;
  char label[HOST_PATH_BYTES];
  copy_out(label, sizeof(label), name);
  char *dot = strrchr(label, '.');
  if (dot && dot != label) *dot = 0;
  copy_out(s, len, label);
  return true;
}

void disk_control_declare(retro_environment_t cb) {
  unsigned version = 0;
  if (cb(RETRO_ENVIRONMENT_GET_DISK_CONTROL_INTERFACE_VERSION, &version) && version >= 1) {
    static const retro_disk_control_ext_callback ext = {
        set_eject_state,     get_eject_state, get_image_index,   set_image_index, get_num_images,
        replace_image_index, add_image_index, set_initial_image, get_image_path,  get_image_label};
    if (cb(RETRO_ENVIRONMENT_SET_DISK_CONTROL_EXT_INTERFACE, (void *)&ext)) return;
  }
  static const retro_disk_control_callback plain = {set_eject_state, get_eject_state, get_image_index,
                                                    set_image_index, get_num_images,  replace_image_index,
                                                    add_image_index};
  cb(RETRO_ENVIRONMENT_SET_DISK_CONTROL_INTERFACE, (void *)&plain);
}

const char *disk_content_path(const char *content) {
  disk_content_clear();
  if (has_m3u_extension(content)) {
    if (!m3u_read(content, &discs)) return nullptr;
  } else {
    size_t len = strlen(content);
    if (len >= HOST_PATH_BYTES) return content; // the loader refuses it
    memcpy(discs.paths[0], content, len + 1);
    discs.count = 1;
  }
  // the host's remembered disc, when it still is the one at that place
  if (initial_index >= 0 && initial_index < discs.count && !strcmp(discs.paths[initial_index], initial_path))
    selected = initial_index;
  initial_index = -1;
  inserted = selected;
  return discs.paths[selected];
}

void disk_content_loaded(void) {
  swappable = system_hw == HW_MEGA_CD && !scd_cart_area_bank() && ext.cd_hw.cdd.disc_loaded;
  if (!swappable) inserted = -1;
}

void disk_content_clear(void) {
  discs.count = 0;
  selected = 0;
  inserted = -1;
  swappable = false;
}

// ---------------------------------------------------------------------------
// Save states: the disc in the drive and the one chosen, each + 1 (0 none),
// and whether the user holds the tray open. One disc in its tray, closed,
// needs no record.

int disc_extra_save(u8 *p) {
  if (!swappable || (discs.count == 1 && inserted == 0 && selected == 0 && !ext.cd_hw.cdd.tray_held)) return 0;
  p[0] = (u8)(inserted >= 0 ? inserted + 1 : 0);
  p[1] = (u8)(selected + 1);
  p[2] = ext.cd_hw.cdd.tray_held;
  return 3;
}

// Runs before the drive's block is read, so that the drive's positions land
// on the disc the image was saved with. A disc that is not in the list or
// whose file is gone leaves the one in the drive.
void disc_extra_load(const u8 *p, int len) {
  if (!swappable || len != 3) return;
  int in = (int)p[0] - 1, chosen = (int)p[1] - 1;
  if (chosen >= 0 && chosen <= discs.count) selected = chosen;
  ext.cd_hw.cdd.tray_held = p[2] ? 1 : 0; // the drive's block follows with its status
  if (in == inserted || in < -1 || in >= discs.count) {
    if (in >= discs.count)
      host_log(LOG_INFO, "State: its disc %d is not in this playlist; the drive keeps its disc.\n", in + 1);
    return;
  }
  if (in >= 0 && !file_opens(discs.paths[in])) {
    host_log(LOG_ERROR, "State: its disc %d cannot be opened (%s); the drive keeps its disc.\n", in + 1,
             discs.paths[in]);
    return;
  }
  insert(in);
}

// Discs of the content: one disc image, or the discs an M3U playlist
// lists; the host's disk control (tray, disc index, adding and replacing
// discs) and the disc record of save states.
#pragma once
#include "core/shared.h"
#include "host/host_services.h"
#include <libretro.h>

#define DISC_LIST_MAX 16

struct disc_list {
  int count;
  char paths[DISC_LIST_MAX][HOST_PATH_BYTES];
};

// Reads an M3U playlist: one disc image a line, relative to the playlist's
// folder unless absolute; lines starting with '#' and blank lines are
// skipped. False, with the reason logged, when it cannot be read, lists no
// disc or too many, a path does not fit or a listed file cannot be opened.
bool m3u_read(const char *playlist, disc_list *out);

// Declares the disk control interface to the host (extended form, else the
// plain one).
void disk_control_declare(retro_environment_t cb);

// The image to load for the content: the content itself, or the disc of an
// M3U playlist to start with (the host's initial disc when it names it);
// null, with the reason logged, when the playlist is refused.
const char *disk_content_path(const char *content);
// After the load: the discs can be swapped when the machine is a Mega CD
// that boots from its disc.
void disk_content_loaded(void);
// At unload: no discs any more.
void disk_content_clear(void);

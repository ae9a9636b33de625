/*
 * Each entry of the table at the end passes its call on to the same entry of stdio_vfs. Opens,
 * reads, writes and renames are first counted in vfs_control, and the two limits there shrink the
 * length of a read or write before it is passed on. A test resets vfs_control, sets limits if it
 * wants them, and looks at the counts afterwards.
 */
#include "test_vfs.h"
#include <cstring>
#include "stdio_vfs.h"

test_vfs_control vfs_control;

void test_vfs_reset(void) {
  memset(&vfs_control, 0, sizeof(vfs_control));
  // Zero is a real limit that would cut every read to nothing, so the memset alone is not enough.
  vfs_control.read_limit = -1;
  vfs_control.write_limit = -1;
}

static struct retro_vfs_file_handle *v_open(const char *path, unsigned mode, unsigned hints) {
  vfs_control.opens++;
  return stdio_vfs.open(path, mode, hints);
}

static int64_t v_read(struct retro_vfs_file_handle *h, void *s, uint64_t len) {
  vfs_control.reads++;
  // With a limit of 10, a read of 64 bytes becomes a read of 10, and the caller sees a short
  // count, not an error.
  if (vfs_control.read_limit >= 0 && len > (uint64_t)vfs_control.read_limit) len = vfs_control.read_limit;
  return stdio_vfs.read(h, s, len);
}

static int64_t v_write(struct retro_vfs_file_handle *h, const void *s, uint64_t len) {
  vfs_control.writes++;
  if (vfs_control.write_limit >= 0 && len > (uint64_t)vfs_control.write_limit) len = vfs_control.write_limit;
  return stdio_vfs.write(h, s, len);
}

static int v_rename(const char *a, const char *b) {
  vfs_control.renames++;
  return stdio_vfs.rename(a, b);
}

// The rest forwarded one by one: the other table's entries are no
// constants in this file.
static const char *v_path(struct retro_vfs_file_handle *h) { return stdio_vfs.get_path(h); }
static int v_close(struct retro_vfs_file_handle *h) { return stdio_vfs.close(h); }
static int64_t v_size(struct retro_vfs_file_handle *h) { return stdio_vfs.size(h); }
static int64_t v_tell(struct retro_vfs_file_handle *h) { return stdio_vfs.tell(h); }
static int64_t v_seek(struct retro_vfs_file_handle *h, int64_t off, int whence) {
  return stdio_vfs.seek(h, off, whence);
}
static int v_flush(struct retro_vfs_file_handle *h) { return stdio_vfs.flush(h); }
static int v_remove(const char *p) { return stdio_vfs.remove(p); }
static int64_t v_truncate(struct retro_vfs_file_handle *h, int64_t len) { return stdio_vfs.truncate(h, len); }

// Filled by position, so the order must match the interface; the null tail is the version 3 calls.
const struct retro_vfs_interface test_vfs = {v_path,  v_open,  v_close,  v_size,   v_tell,     v_seek,  v_read,
                                             v_write, v_flush, v_remove, v_rename, v_truncate, nullptr, nullptr,
                                             nullptr, nullptr, nullptr,  nullptr,  nullptr};

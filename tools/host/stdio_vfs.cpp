/*
 * Offers C stdio files through libretro's file system interface, gathered in one table of
 * functions. An open yields a handle that owns the stream and a copy of the path; the calls on an
 * open file take that handle, and closing frees both, so it must not be used afterwards. Calls
 * without a count or position to return give 0 for success and -1 for failure.
 */
#include "stdio_vfs.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

static_assert(sizeof(off_t) == 8, "file positions need 64-bit off_t (_FILE_OFFSET_BITS=64)");

struct retro_vfs_file_handle {
  FILE *fp;
  char *path;
};

static const char *vfs_get_path(struct retro_vfs_file_handle *h) { return h->path; }

static struct retro_vfs_file_handle *vfs_open(const char *path, unsigned mode, unsigned) {
  // The first three modes must match exactly; a mode with the update bit matches none of them and
  // gets r+b, which keeps the file's contents, while wb and w+b empty it.
  const char *m = nullptr;
  if (mode == RETRO_VFS_FILE_ACCESS_READ)
    m = "rb";
  else if (mode == RETRO_VFS_FILE_ACCESS_WRITE)
    m = "wb";
  else if (mode == RETRO_VFS_FILE_ACCESS_READ_WRITE)
    m = "w+b";
  else if (mode & RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING)
    m = "r+b";
  if (!m) return nullptr;
  FILE *fp = fopen(path, m);
  if (!fp) return nullptr;
  auto *h = (struct retro_vfs_file_handle *)calloc(1, sizeof(struct retro_vfs_file_handle));
  h->fp = fp;
  h->path = strdup(path);
  return h;
}

static int vfs_close(struct retro_vfs_file_handle *h) {
  int r = fclose(h->fp) == 0 ? 0 : -1;
  free(h->path);
  free(h);
  return r;
}

static int64_t vfs_size(struct retro_vfs_file_handle *h) {
  // The position is put back, so asking for the size does not move the next read or write.
  off_t pos = ftello(h->fp);
  fseeko(h->fp, 0, SEEK_END);
  off_t size = ftello(h->fp);
  fseeko(h->fp, pos, SEEK_SET);
  return size;
}

static int64_t vfs_tell(struct retro_vfs_file_handle *h) { return ftello(h->fp); }

// 0 on success, as some hosts answer
static int64_t vfs_seek(struct retro_vfs_file_handle *h, int64_t offset, int whence) {
  int w = whence == RETRO_VFS_SEEK_POSITION_CURRENT ? SEEK_CUR
          : whence == RETRO_VFS_SEEK_POSITION_END   ? SEEK_END
                                                    : SEEK_SET;
  return fseeko(h->fp, offset, w) == 0 ? 0 : -1;
}

static int64_t vfs_read(struct retro_vfs_file_handle *h, void *s, uint64_t len) {
  return (int64_t)fread(s, 1, len, h->fp);
}

static int64_t vfs_write(struct retro_vfs_file_handle *h, const void *s, uint64_t len) {
  return (int64_t)fwrite(s, 1, len, h->fp);
}

static int vfs_flush(struct retro_vfs_file_handle *h) { return fflush(h->fp) == 0 ? 0 : -1; }
static int vfs_remove(const char *path) { return remove(path) == 0 ? 0 : -1; }
static int vfs_rename(const char *a, const char *b) { return rename(a, b) == 0 ? 0 : -1; }

static int64_t vfs_truncate(struct retro_vfs_file_handle *h, int64_t length) {
  return ftruncate(fileno(h->fp), length) == 0 ? 0 : -1;
}

// The null entries at the end are the stat and directory calls that interface version 3 adds.
const struct retro_vfs_interface stdio_vfs = {
    vfs_get_path, vfs_open,     vfs_close, vfs_size, vfs_tell, vfs_seek, vfs_read, vfs_write, vfs_flush, vfs_remove,
    vfs_rename,   vfs_truncate, nullptr,   nullptr,  nullptr,  nullptr,  nullptr,  nullptr,   nullptr};

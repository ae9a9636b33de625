#include "test_vfs.h"
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

test_vfs_control vfs_control;

struct retro_vfs_file_handle {
  FILE *fp;
};

void test_vfs_reset(void)
{
  memset(&vfs_control, 0, sizeof(vfs_control));
  vfs_control.read_limit = -1;
  vfs_control.write_limit = -1;
}

static const char *v_path(struct retro_vfs_file_handle *) { return ""; }

static struct retro_vfs_file_handle *v_open(const char *path, unsigned mode, unsigned)
{
  vfs_control.opens++;
  const char *m = mode == RETRO_VFS_FILE_ACCESS_READ ? "rb"
                : mode == RETRO_VFS_FILE_ACCESS_WRITE ? "wb"
                : mode == RETRO_VFS_FILE_ACCESS_READ_WRITE ? "w+b" : "r+b";
  FILE *fp = fopen(path, m);
  if (!fp)
    return nullptr;
  auto *h = (struct retro_vfs_file_handle *)malloc(sizeof(struct retro_vfs_file_handle));
  h->fp = fp;
  return h;
}

static int v_close(struct retro_vfs_file_handle *h)
{
  fclose(h->fp);
  free(h);
  return 0;
}

static int64_t v_size(struct retro_vfs_file_handle *h)
{
  long pos = ftell(h->fp);
  fseeko(h->fp, 0, SEEK_END);
  int64_t s = ftello(h->fp);
  fseek(h->fp, pos, SEEK_SET);
  return s;
}

static int64_t v_tell(struct retro_vfs_file_handle *h) { return ftello(h->fp); }

static int64_t v_seek(struct retro_vfs_file_handle *h, int64_t off, int whence)
{
  int w = whence == RETRO_VFS_SEEK_POSITION_CURRENT ? SEEK_CUR
        : whence == RETRO_VFS_SEEK_POSITION_END ? SEEK_END : SEEK_SET;
  return fseeko(h->fp, off, w) == 0 ? 0 : -1; // 0 on success, as some hosts answer
}

static int64_t v_read(struct retro_vfs_file_handle *h, void *s, uint64_t len)
{
  vfs_control.reads++;
  if (vfs_control.read_limit >= 0 && len > (uint64_t)vfs_control.read_limit)
    len = vfs_control.read_limit;
  return (int64_t)fread(s, 1, len, h->fp);
}

static int64_t v_write(struct retro_vfs_file_handle *h, const void *s, uint64_t len)
{
  vfs_control.writes++;
  if (vfs_control.write_limit >= 0 && len > (uint64_t)vfs_control.write_limit)
    len = vfs_control.write_limit;
  return (int64_t)fwrite(s, 1, len, h->fp);
}

static int v_flush(struct retro_vfs_file_handle *h) { return fflush(h->fp); }
static int v_remove(const char *p) { return remove(p); }
static int v_rename(const char *a, const char *b)
{
  vfs_control.renames++;
  return rename(a, b);
}
static int64_t v_truncate(struct retro_vfs_file_handle *h, int64_t len)
{
  return ftruncate(fileno(h->fp), len);
}

const struct retro_vfs_interface test_vfs = {
  v_path, v_open, v_close, v_size, v_tell, v_seek, v_read, v_write, v_flush, v_remove, v_rename,
  v_truncate, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr
};

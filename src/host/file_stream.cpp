// File streams: the host's virtual file system when it offers version 2 or
// later, plain stdio files otherwise. Byte counts, 64-bit positions, a null
// handle on failure, as stdio has them.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <sys/stat.h>
#include <streams/file_stream.h>
#define SKIP_STDIO_REDEFINES
#include <streams/file_stream_transforms.h>

// fseeko and ftello work in off_t. With a 32-bit one the casts below would cut positions past 2
// GiB, so the build stops instead.
static_assert(sizeof(off_t) == 8, "file positions need 64-bit off_t (_FILE_OFFSET_BITS=64)");

// An open stream has exactly one of vfs and fp set, and every operation picks its path by testing
// vfs.
struct RFILE {
  struct retro_vfs_file_handle *vfs; // host handle, or null
  FILE *fp;                          // stdio handle, or null
  // Sticky: reads and writes set it, and nothing here clears it, not even a seek.
  bool error;
  // Set by a read that returns less than asked and cleared by a seek; only host streams report it,
  // stdio ones ask feof.
  bool eof;
};

// Null selects stdio for new streams. It must stay set while host handles are open, since their
// reads, writes and seeks go through it.
static const struct retro_vfs_interface *vfs_iface;

// Clears the old interface first, so a refused one leaves stdio in use. Seven functions are
// required; flush, remove and rename may be null and are tested where they are called.
void filestream_vfs_init(const struct retro_vfs_interface_info *vfs_info) {
  vfs_iface = nullptr;
  if (!vfs_info || vfs_info->required_interface_version < FILESTREAM_REQUIRED_VFS_VERSION) return;
  const struct retro_vfs_interface *iface = vfs_info->iface;
  if (!iface || !iface->open || !iface->close || !iface->read || !iface->write || !iface->seek || !iface->tell ||
      !iface->size)
    return;
  vfs_iface = iface;
}

// Without the update flag a writing mode truncates or creates the file; with it "r+b" keeps the
// contents but fails when the file is missing. The update flag alone gives null.
static const char *stdio_mode(unsigned mode) {
  switch (mode & (RETRO_VFS_FILE_ACCESS_READ_WRITE | RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING)) {
    case RETRO_VFS_FILE_ACCESS_READ: return "rb";
    case RETRO_VFS_FILE_ACCESS_WRITE: return "wb";
    case RETRO_VFS_FILE_ACCESS_READ_WRITE: return "w+b";
    case RETRO_VFS_FILE_ACCESS_WRITE | RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING:
    case RETRO_VFS_FILE_ACCESS_READ_WRITE | RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING: return "r+b";
    default: return nullptr;
  }
}

RFILE *filestream_open(const char *path, unsigned mode, unsigned hints) {
  if (!path || !*path) return nullptr;
  // Zeroed memory, so the handle not in use stays null and both flags start false.
  RFILE *f = (RFILE *)calloc(1, sizeof(RFILE));
  if (!f) return nullptr;
  // When the host cannot open the path, the open fails; stdio is not tried as a second choice.
  if (vfs_iface) {
    f->vfs = vfs_iface->open(path, mode, hints);
    if (!f->vfs) {
      free(f);
      return nullptr;
    }
    return f;
  }
  const char *m = stdio_mode(mode);
  f->fp = m ? fopen(path, m) : nullptr;
  struct stat st;
  if (f->fp && fstat(fileno(f->fp), &st) == 0 && S_ISDIR(st.st_mode)) {
    fclose(f->fp); // a folder opens on some systems but is no file
    f->fp = nullptr;
  }
  if (!f->fp) {
    free(f);
    return nullptr;
  }
  return f;
}

// The stream is freed even when closing reports -1, so the pointer must not be used again after
// either result.
int filestream_close(RFILE *stream) {
  if (!stream) return -1;
  int r;
  if (stream->vfs)
    r = vfs_iface ? vfs_iface->close(stream->vfs) : -1;
  else
    r = fclose(stream->fp) == 0 ? 0 : -1;
  free(stream);
  return r;
}

// Returns the bytes read, which can be fewer than len, or a negative value on failure.
int64_t filestream_read(RFILE *stream, void *data, int64_t len) {
  if (!stream || !data || len < 0) return -1;
  if (len == 0) return 0;
  int64_t n;
  if (stream->vfs) {
    n = vfs_iface->read(stream->vfs, data, (uint64_t)len);
  } else {
    n = (int64_t)fread(data, 1, (size_t)len, stream->fp);
    // fread gives a short count for both end and error, so ferror tells them apart: 40 of 100
    // bytes before a failure returns 40 with error set.
    if (n < len && ferror(stream->fp)) stream->error = true;
  }
  if (n < 0)
    stream->error = true;
  else if (n < len)
    stream->eof = true;
  return n;
}

int64_t filestream_write(RFILE *stream, const void *data, int64_t len) {
  if (!stream || !data || len < 0) return -1;
  if (len == 0) return 0;
  int64_t n;
  if (stream->vfs)
    n = vfs_iface->write(stream->vfs, data, (uint64_t)len);
  else
    n = (int64_t)fwrite(data, 1, (size_t)len, stream->fp);
  // A short count is an error too: 40 of 100 bytes written returns 40 and sets the flag.
  if (n != len) stream->error = true;
  return n;
}

// Returns the new position, not 0 as fseek does; rfseek converts it.
int64_t filestream_seek(RFILE *stream, int64_t offset, int seek_position) {
  if (!stream) return -1;
  stream->eof = false;
  if (stream->vfs) {
    // hosts differ in what a successful seek returns: report the position
    if (vfs_iface->seek(stream->vfs, offset, seek_position) < 0) return -1;
    return vfs_iface->tell(stream->vfs);
  }
  int whence = seek_position == RETRO_VFS_SEEK_POSITION_CURRENT ? SEEK_CUR
               : seek_position == RETRO_VFS_SEEK_POSITION_END   ? SEEK_END
                                                                : SEEK_SET;
  if (fseeko(stream->fp, (off_t)offset, whence) != 0) return -1;
  return (int64_t)ftello(stream->fp);
}

int64_t filestream_tell(RFILE *stream) {
  if (!stream) return -1;
  if (stream->vfs) return vfs_iface->tell(stream->vfs);
  return (int64_t)ftello(stream->fp);
}

int64_t filestream_get_size(RFILE *stream) {
  if (!stream) return -1;
  if (stream->vfs) return vfs_iface->size(stream->vfs);
  // stdio has no size call, so the size is the position at the end; the old position is restored
  // afterwards.
  off_t pos = ftello(stream->fp);
  if (pos < 0 || fseeko(stream->fp, 0, SEEK_END) != 0) return -1;
  off_t size = ftello(stream->fp);
  fseeko(stream->fp, pos, SEEK_SET);
  return (int64_t)size;
}

// The byte comes back as 0 to 255, so 0xFF is not mistaken for the negative EOF.
int filestream_getc(RFILE *stream) {
  unsigned char c;
  if (filestream_read(stream, &c, 1) == 1) return c;
  return EOF;
}

// Reads one line (up to len - 1 bytes, the newline kept) like fgets.
char *filestream_gets(RFILE *stream, char *s, size_t len) {
  if (!stream || !s || len == 0) return nullptr;
  // fgets takes an int, so a larger buffer length is capped at the highest int value.
  if (!stream->vfs) return fgets(s, len > 0x7FFFFFFF ? 0x7FFFFFFF : (int)len, stream->fp);
  size_t i = 0;
  // Keeps one byte for the NUL: with len 4 at most 3 bytes are read.
  while (i + 1 < len) {
    int c = filestream_getc(stream);
    if (c == EOF) break;
    s[i++] = (char)c;
    if (c == '\n') break;
  }
  // Nothing read means end or error; the buffer is left untouched, as no NUL is stored.
  if (i == 0) return nullptr;
  s[i] = 0;
  return s;
}

// A null stream counts as ended, so a loop that waits for the end stops.
int filestream_eof(RFILE *stream) {
  if (!stream) return 1;
  return stream->vfs ? stream->eof : feof(stream->fp);
}

int filestream_error(RFILE *stream) {
  if (!stream) return 1;
  return stream->vfs ? stream->error : (stream->error || ferror(stream->fp));
}

int filestream_flush(RFILE *stream) {
  if (!stream) return -1;
  // A host without flush counts as success.
  if (stream->vfs) return vfs_iface->flush ? vfs_iface->flush(stream->vfs) : 0;
  return fflush(stream->fp) == 0 ? 0 : -1;
}

int filestream_delete(const char *path) {
  if (!path) return -1;
  // Without a host remove function the path goes to stdio's remove; rename falls back the same
  // way.
  if (vfs_iface && vfs_iface->remove) return vfs_iface->remove(path);
  return remove(path) == 0 ? 0 : -1;
}

int filestream_rename(const char *old_path, const char *new_path) {
  if (!old_path || !new_path) return -1;
  if (vfs_iface && vfs_iface->rename) return vfs_iface->rename(old_path, new_path);
  return rename(old_path, new_path) == 0 ? 0 : -1;
}

// stdio-style wrappers

RFILE *rfopen(const char *path, const char *mode) {
  if (!mode) return nullptr;
  unsigned m;
  bool plus = strchr(mode, '+') != nullptr;
  // Only the first letter and a '+' anywhere count; a 'b' changes nothing, as the stdio modes used
  // are all binary.
  if (mode[0] == 'r')
    m = plus ? (RETRO_VFS_FILE_ACCESS_READ_WRITE | RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING) : RETRO_VFS_FILE_ACCESS_READ;
  else if (mode[0] == 'w')
    m = plus ? RETRO_VFS_FILE_ACCESS_READ_WRITE : RETRO_VFS_FILE_ACCESS_WRITE;
  else if (mode[0] == 'a') {
    // append: update the existing file and start at its end
    m = (plus ? RETRO_VFS_FILE_ACCESS_READ_WRITE : RETRO_VFS_FILE_ACCESS_WRITE) | RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING;
    RFILE *f = filestream_open(path, m, RETRO_VFS_FILE_ACCESS_HINT_NONE);
    // The update mode does not create files under stdio, so a missing one is opened again without
    // that flag.
    if (!f) f = filestream_open(path, m & ~RETRO_VFS_FILE_ACCESS_UPDATE_EXISTING, RETRO_VFS_FILE_ACCESS_HINT_NONE);
    // Done once, at the open: after a later seek, writes go to the new position.
    if (f) filestream_seek(f, 0, RETRO_VFS_SEEK_POSITION_END);
    return f;
  } else
    return nullptr;
  return filestream_open(path, m, RETRO_VFS_FILE_ACCESS_HINT_NONE);
}

int rfclose(RFILE *stream) { return filestream_close(stream) == 0 ? 0 : EOF; }

int64_t rftell(RFILE *stream) { return filestream_tell(stream); }

int64_t rfseek(RFILE *stream, int64_t offset, int origin) {
  int pos = origin == SEEK_CUR   ? RETRO_VFS_SEEK_POSITION_CURRENT
            : origin == SEEK_END ? RETRO_VFS_SEEK_POSITION_END
                                 : RETRO_VFS_SEEK_POSITION_START;
  // fseek's convention: 0 on success
  return filestream_seek(stream, offset, pos) < 0 ? -1 : 0;
}

int64_t rfread(void *buffer, size_t elem_size, size_t elem_count, RFILE *stream) {
  if (elem_size == 0 || elem_count == 0) return 0;
  // Keeps the product within int64_t before it is multiplied and cast.
  if (elem_count > (size_t)INT64_MAX / elem_size) return 0;
  int64_t n = filestream_read(stream, buffer, (int64_t)(elem_size * elem_count));
  // Counts whole elements: 10 bytes read at size 4 give 2. A failure gives 0, so callers need
  // filestream_error to tell it from the end.
  return n < 0 ? 0 : n / (int64_t)elem_size;
}

char *rfgets(char *buffer, int maxCount, RFILE *stream) {
  // Tested before the cast, which would turn a negative count into a huge size.
  if (maxCount <= 0) return nullptr;
  return filestream_gets(stream, buffer, (size_t)maxCount);
}

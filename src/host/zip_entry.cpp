// One member of a zip archive, stored or deflated: how the core reads the
// unpatched file of a cartridge that the host took out of an archive.
#include <cstdlib>
#include <cstring>
#include <zlib.h>
#include <streams/file_stream.h>
#include "host/zip_entry.h"

// Reads one file out of a zip archive into the caller's buffer. The end record near the archive's
// tail leads to the central directory, which is loaded whole and walked for the name. The entry
// found there gives the method, the sizes and the place of the local header, behind which the data
// lies. Stored data is read directly and deflated data goes through zlib; a failure at any step
// gives 0.
#define EOCD_BYTES 22
#define EOCD_SEARCH (EOCD_BYTES + 0xFFFF) // the record and the longest comment
#define CENTRAL_BYTES 46
#define LOCAL_BYTES 30

static u32 le16(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8; }
static u32 le32(const u8 *p) { return le16(p) | le16(p + 2) << 16; }

static bool read_at(RFILE *fd, int64_t pos, void *out, int64_t n) {
  return filestream_seek(fd, pos, RETRO_VFS_SEEK_POSITION_START) == pos && filestream_read(fd, out, n) == n;
}

// Finds the end-of-directory record: the directory's offset and size.
static bool find_directory(RFILE *fd, int64_t size, u32 *offset, u32 *bytes, u32 *count) {
  int64_t tail = size < EOCD_SEARCH ? size : EOCD_SEARCH;
  if (tail < EOCD_BYTES) return false;
  static u8 buf[EOCD_SEARCH];
  if (!read_at(fd, size - tail, buf, tail)) return false;
  // Searches backwards, so the signature nearest the end of the file wins. Its file position is
  // size - tail + i, and the directory must end at or before it.
  for (int64_t i = tail - EOCD_BYTES; i >= 0; i--) {
    const u8 *e = buf + i;
    if (le32(e) != 0x06054B50) continue;
    *count = le16(e + 10);
    *bytes = le32(e + 12);
    *offset = le32(e + 16);
    // zip64 keeps its numbers elsewhere; not read
    return *offset != 0xFFFFFFFF && (int64_t)*offset + *bytes <= size - tail + i;
  }
  return false;
}

struct zip_member {
  u32 method, flags, packed, size, local;
};

// Looks name up in the directory.
static bool find_member(const u8 *dir, u32 bytes, u32 count, const char *name, zip_member *m) {
  size_t name_len = strlen(name);
  u32 at = 0;
  for (u32 k = 0; k < count; k++) {
    // at never passes bytes, so these unsigned differences cannot wrap; the fixed header must fit
    // before its three lengths are read.
    if (bytes - at < CENTRAL_BYTES) return false;
    const u8 *e = dir + at;
    if (le32(e) != 0x02014B50) return false;
    u32 n = le16(e + 28), extra = le16(e + 30), comment = le16(e + 32);
    if (bytes - at - CENTRAL_BYTES < n + extra + comment) return false;
    if (n == name_len && !memcmp(e + CENTRAL_BYTES, name, n)) {
      m->flags = le16(e + 8);
      m->method = le16(e + 10);
      m->packed = le32(e + 20);
      m->size = le32(e + 24);
      m->local = le32(e + 42);
      return true;
    }
    at += CENTRAL_BYTES + n + extra + comment;
  }
  return false;
}

static int inflate_member(const u8 *packed, u32 packed_bytes, u8 *buffer, u32 size) {
  z_stream z;
  memset(&z, 0, sizeof(z));
  // Negative window bits select raw deflate, since zip members carry no zlib header or trailer.
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return 0;
  z.next_in = (Bytef *)packed;
  z.avail_in = packed_bytes;
  z.next_out = buffer;
  z.avail_out = size;
  // All input and the whole output room are given at once, so this single call must reach the end
  // of the stream; unpacking to more or less than size counts as failure.
  int rc = inflate(&z, Z_FINISH);
  u32 out = (u32)z.total_out;
  inflateEnd(&z);
  return rc == Z_STREAM_END && out == size ? (int)size : 0;
}

int zip_read_entry(const char *archive, const char *name, u8 *buffer, int maxsize) {
  if (!archive || !name || !*name || !buffer || maxsize <= 0) return 0;
  RFILE *fd = filestream_open(archive, RETRO_VFS_FILE_ACCESS_READ, RETRO_VFS_FILE_ACCESS_HINT_NONE);
  if (!fd) return 0;
  int result = 0;
  // Both start null so that done can free them from every exit.
  u8 *dir = nullptr, *packed = nullptr;
  int64_t size = filestream_get_size(fd);
  u32 dir_offset, dir_bytes, count;
  zip_member m;
  u8 local[LOCAL_BYTES];
  if (size <= 0 || !find_directory(fd, size, &dir_offset, &dir_bytes, &count)) goto done;
  dir = (u8 *)malloc(dir_bytes ? dir_bytes : 1);
  if (!dir || !read_at(fd, dir_offset, dir, dir_bytes) || !find_member(dir, dir_bytes, count, name, &m)) goto done;
  // encrypted members and sizes beyond the buffer are not read
  if ((m.flags & 1) || m.size > (u32)maxsize || (m.method != 0 && m.method != 8)) goto done;
  if (m.method == 0 && m.packed != m.size) goto done;
  if ((int64_t)m.local + LOCAL_BYTES > size || !read_at(fd, m.local, local, LOCAL_BYTES) || le32(local) != 0x04034B50)
    goto done;
  {
    // The local header's name and extra lengths can differ from the directory's, so they are read
    // again: lengths 8 and 0 with the header at 100 put the data at 138.
    int64_t data = (int64_t)m.local + LOCAL_BYTES + le16(local + 26) + le16(local + 28);
    if (data + m.packed > size) goto done;
    if (m.method == 0) {
      if (read_at(fd, data, buffer, m.size)) result = (int)m.size;
    } else {
      packed = (u8 *)malloc(m.packed ? m.packed : 1);
      if (packed && read_at(fd, data, packed, m.packed)) result = inflate_member(packed, m.packed, buffer, m.size);
    }
  }
done:
  free(packed);
  free(dir);
  filestream_close(fd);
  return result;
}

// Mega CD disc images: the table of contents and the track files from CHD,
// cue-sheet, ISO/BIN and audio-track files, for the drive to play.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <strings.h>
#include <string_view>
#include <streams/file_stream.h>
#define SKIP_STDIO_REDEFINES
#include <streams/file_stream_transforms.h>
#include "cd/scd.h"
#include "cd/chd.h"
#include "cd/cd_image.h"
#include "cart/md_cart.h"
#include "m68k/m68k.h"
#include "sound/sound.h"
#include "host/host_services.h"

#define cdd ext.cd_hw.cdd
#define cdc ext.cd_hw.cdc

// Built-in track layouts of data-only images, by serial.
static const u16 toc_snatcher[21] = {56014, 495,  10120, 20555, 1580, 5417, 12502, 16090, 6553, 9681, 8148,
                                     20228, 8622, 6142,  5858,  1287, 7424, 3535,  31697, 2485, 31380};
static const u16 toc_lunar[52] = {5422, 1057, 7932, 5401, 6380, 6592, 5862, 5937, 5478,  5870, 6673, 6613, 6429,
                                  4996, 4977, 5657, 3720, 5892, 3140, 3263, 6351, 5187,  3249, 1464, 1596, 1750,
                                  1751, 6599, 4578, 5205, 1550, 1827, 2328, 1346, 1569,  1613, 7199, 4928, 1656,
                                  2549, 1875, 3901, 1850, 2399, 2028, 1724, 4889, 14551, 1184, 2132, 685,  3167};
static const s32 toc_shadow[15] = {10226, 70054, 11100, 12532, 12444, 11923, 10059, 10167,
                                   10138, 13792, 11637, 2547,  2521,  3856,  900};
static const s32 toc_dungeon[13] = {2250,  22950, 16350, 24900, 13875, 19950, 13800,
                                    15375, 17400, 17100, 3325,  6825,  25275};
static const s32 toc_ffight[26] = {11994, 9742, 10136, 9685, 9553, 14588, 9430, 8721, 9975,  9764,  9704, 12796, 585,
                                   754,   951,  624,   9047, 1068, 817,   9191, 1024, 14562, 10320, 8627, 3795,  3047};
static const s32 toc_ffightj[29] = {11994, 9752,  10119, 9690,  9567, 14575, 9431, 8731, 9965, 9763,
                                    9716,  12791, 579,   751,   958,  630,   9050, 1052, 825,  9193,
                                    1026,  14553, 9834,  10542, 1699, 1792,  1781, 3783, 3052};

static const struct {
  const char *serial;
  const u16 *len16;
  const s32 *len32;
  int count;
} builtin_tocs[] = {
    {"T-95035", toc_snatcher, nullptr, 21}, {"T-127015", toc_lunar, nullptr, 52}, {"T-113045", nullptr, toc_shadow, 15},
    {"T-143025", nullptr, toc_dungeon, 13}, {"MK-4410", nullptr, toc_ffight, 26}, {"G-6013", nullptr, toc_ffightj, 29},
};

// Audio-file name patterns tried next to a raw image.
// clang-format off
static const char extensions[20][16] = {
  "%02d.ogg", " %02d.ogg", "-%02d.ogg", "_%02d.ogg", " - %02d.ogg", "%d.ogg", " %d.ogg", "-%d.ogg", "_%d.ogg", " - %d.ogg",
  "%02d.wav", " %02d.wav", "-%02d.wav", "_%02d.wav", " - %02d.wav", "%d.wav", " %d.wav", "-%d.wav", "_%d.wav", " - %d.wav",
};
// clang-format on

// Decoder callbacks: the track file goes through the file-stream kit.
static size_t ogg_read(void *ptr, size_t size, size_t n, void *src) {
  int64_t r = rfread(ptr, size, n, (RFILE *)src);
  return r < 0 ? 0 : (size_t)r;
}
int seek64_wrap(void *src, ogg_int64_t offset, int whence) { return (int)rfseek((RFILE *)src, offset, whence); }
static int ogg_close(void *src) { return rfclose((RFILE *)src); }
static long ogg_tell(void *src) { return (long)rftell((RFILE *)src); }
static const ov_callbacks cb = {ogg_read, seek64_wrap, ogg_close, ogg_tell};

static s64 file_size(RFILE *fd) {
  rfseek(fd, 0, SEEK_END);
  s64 size = rftell(fd);
  rfseek(fd, 0, SEEK_SET);
  return size < 0 ? 0 : size;
}

static void close_track_file(cd_track *t) {
  if (ogg_open(t))
    ov_clear(&t->ogg_stream);
  else if (t->track_file)
    rfclose(t->track_file);
  memset(&t->ogg_stream, 0, sizeof(t->ogg_stream));
  t->track_file = nullptr;
}

// ---------------------------------------------------------------------------
// Unloading

void cdd_unload(void) {
  if (cdd.disc_loaded) {
    chd_close(cdd.chd_image);
    free(cdd.chd_hunk);
    RFILE *closed[CD_MAX_TRACKS + 1];
    int nclosed = 0;
    for (int i = 0; i < cdd.toc.last_track && i <= CD_MAX_TRACKS; i++) {
      cd_track *t = &cdd.toc.track_list[i];
      if (ogg_open(t)) {
        closed[nclosed++] = t->track_file; // ov_clear closes it
        ov_clear(&t->ogg_stream);
        continue;
      }
      if (!t->track_file) continue;
      bool seen = false;
      for (int k = 0; k < nclosed; k++) seen |= closed[k] == t->track_file;
      if (!seen) {
        rfclose(t->track_file);
        closed[nclosed++] = t->track_file;
      }
    }
    if (cdd.toc.subcode_file) rfclose(cdd.toc.subcode_file);
    cdd.disc_loaded = 0;
  }
  memset(&cdd.toc, 0, sizeof(cdd.toc));
  cdd.chd_image = nullptr;
  cdd.chd_hunk = nullptr;
  cdd.chd_hunk_bytes = 0;
  cdd.chd_cached_hunk = 0;
  cdd.chd_audio_pos = 0;
  cdd.sector_bytes = 0;
}

// ---------------------------------------------------------------------------
// CHD images

// Hunk of the open CHD image that failed to decode, -1 = none.
s32 chd_bad_hunk = -1;

static int load_chd(RFILE *fd, char *header) {
  chd_file *chd = nullptr;
  if (chd_open_file(fd, CHD_OPEN_READ, nullptr, &chd) != CHDERR_NONE) {
    chd_close(chd);
    rfclose(fd);
    return -1;
  }
  const chd_header *head = chd_get_header(chd);
  u32 hunk_bytes = head ? head->hunkbytes : 0;
  u8 *hunk = nullptr;
  if (hunk_bytes == 0 || hunk_bytes % CHD_CD_FRAME_BYTES || hunk_bytes > 0x1000000 ||
      !(hunk = (u8 *)malloc(hunk_bytes))) {
    host_log(LOG_ERROR, "CHD image refused: hunk size %u does not hold whole CD frames\n", hunk_bytes);
    chd_close(chd);
    rfclose(fd);
    return -1;
  }
  cdd.chd_image = chd;
  chd_bad_hunk = -1;
  cdd.chd_hunk = hunk;
  cdd.chd_hunk_bytes = (s32)hunk_bytes;
  cdd.toc.last_track = 0;
  cdd.chd_cached_hunk = -1;
  s64 used = 0, disc_end = 0;
  bool too_long = false;
  for (int n = 0; n < CD_MAX_TRACKS; n++) {
    char meta[256];
    char type[16] = "", subtype[16] = "", pgtype[16] = "", pgsub[16] = "";
    int track = 0, frames = 0, pregap = 0, postgap = 0;
    if (chd_get_metadata(chd, CDROM_TRACK_METADATA2_TAG, n, meta, sizeof(meta), nullptr, nullptr, nullptr) ==
        CHDERR_NONE) {
      meta[255] = 0;
      if (sscanf(meta, "TRACK:%d TYPE:%15s SUBTYPE:%15s FRAMES:%d PREGAP:%d PGTYPE:%15s PGSUB:%15s POSTGAP:%d", &track,
                 type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) != 8)
        break;
    } else if (chd_get_metadata(chd, CDROM_TRACK_METADATA_TAG, n, meta, sizeof(meta), nullptr, nullptr, nullptr) ==
               CHDERR_NONE) {
      meta[255] = 0;
      if (sscanf(meta, "TRACK:%d TYPE:%15s SUBTYPE:%15s FRAMES:%d", &track, type, subtype, &frames) != 4) break;
    } else
      break;
    if (track != n + 1 || frames < 0 || pregap < 0 || postgap < 0) break;
    if (frames > CD_MAX_FRAMES || pregap > CD_MAX_FRAMES || postgap > CD_MAX_FRAMES) {
      too_long = true;
      break;
    }
    s64 start;
    if (n == 0) {
      if (!strcmp(type, "MODE1"))
        cdd.sector_bytes = 2048;
      else if (!strcmp(type, "MODE1_RAW"))
        cdd.sector_bytes = CD_SECTOR_BYTES;
      else if (strcmp(type, "AUDIO"))
        break;
      start = 0;
    } else {
      if (strcmp(type, "AUDIO")) break;
      start = disc_end + pregap;
    }
    s64 v = pgtype[0] == 'V' ? pregap : 0;
    s64 end = start + frames - v;
    s64 offset = (used + v - start) * CHD_CD_FRAME_BYTES;
    if (end + postgap >= CD_MAX_FRAMES || offset < INT32_MIN || offset > INT32_MAX) {
      too_long = true;
      break;
    }
    cd_track *t = &cdd.toc.track_list[n];
    t->start_frame = (s32)start;
    t->end_frame = (s32)end;
    disc_end = end + postgap;
    t->file_offset = (s32)offset;
    t->track_file = fd;
    cdd.toc.last_track = n + 1;
    used += (frames + 3) & ~3;
  }
  cdd.toc.disc_end = (s32)disc_end;
  bool ok = cdd.toc.last_track >= 1 && !too_long;
  if (ok && cdd.sector_bytes) {
    s32 off = cdd.toc.track_list[0].file_offset;
    u32 h = (u32)(off / cdd.chd_hunk_bytes);
    if (chd_read(chd, h, hunk) == CHDERR_NONE) {
      cdd.chd_cached_hunk = (s32)h;
      memcpy(header, hunk + off % cdd.chd_hunk_bytes + (cdd.sector_bytes == CD_SECTOR_BYTES ? 16 : 0),
             CD_DISC_HEADER_BYTES);
      cdd.toc.track_list[0].is_data = 1;
    } else {
      host_log(LOG_ERROR, "CHD image refused: its first sector cannot be read\n");
      ok = false;
    }
  }
  if (ok) {
    cdd.disc_loaded = 1;
    cdd.toc.track_list[cdd.toc.last_track].start_frame = cdd.toc.disc_end;
    return 1;
  }
  if (too_long)
    host_log(LOG_ERROR, "CHD image refused: its tracks run past 100 minutes\n");
  else if (cdd.toc.last_track == 0)
    host_log(LOG_ERROR, "CHD image refused: no CD track in its metadata\n");
  chd_close(chd);
  rfclose(fd);
  free(hunk);
  memset(&cdd.toc, 0, sizeof(cdd.toc));
  cdd.chd_image = nullptr;
  cdd.chd_hunk = nullptr;
  cdd.chd_hunk_bytes = 0;
  cdd.sector_bytes = 0;
  return -1;
}

// ---------------------------------------------------------------------------
// WAV and Ogg Vorbis probing

// A RIFF WAVE file walked chunk by chunk: its "fmt " chunk must describe
// 44.1 kHz 16-bit stereo PCM and its "data" chunk gives where the samples
// start and how many bytes they take (a size past the file's end, as a
// file written while streaming leaves it, is cut to what the file holds).
enum { WAV_NONE, WAV_OK, WAV_FORMAT, WAV_NO_DATA };
struct wav_info {
  s64 data_offset;
  s64 data_bytes;
  u32 rate, channels, bits, format;
};

static inline u32 le16(const u8 *p) { return p[0] | (p[1] << 8); }
static inline u32 le32(const u8 *p) { return le16(p) | (le16(p + 2) << 16); }

static int wav_probe(RFILE *fd, wav_info *w) {
  memset(w, 0, sizeof(*w));
  u8 head[12];
  rfseek(fd, 0, SEEK_SET);
  int result = WAV_NONE;
  if (rfread(head, 1, 12, fd) != 12 || memcmp(head, "RIFF", 4) || memcmp(head + 8, "WAVE", 4)) {
    rfseek(fd, 0, SEEK_SET);
    return result;
  }
  s64 size = file_size(fd);
  s64 at = 12;
  bool fmt_seen = false;
  result = WAV_NO_DATA;
  // a file holds few chunks; a walk of more is a damaged file
  for (int n = 0; n < 64 && at + 8 <= size; n++) {
    u8 chunk[8];
    rfseek(fd, at, SEEK_SET);
    if (rfread(chunk, 1, 8, fd) != 8) break;
    s64 len = le32(chunk + 4);
    if (!memcmp(chunk, "fmt ", 4)) {
      u8 f[40];
      memset(f, 0, sizeof(f));
      if (len < 16 || rfread(f, 1, len < 40 ? len : 40, fd) < 16) break;
      w->format = le16(f);
      // WAVE_FORMAT_EXTENSIBLE names its format in the sub-format GUID
      if (w->format == 0xFFFE && len >= 40) w->format = le16(f + 24);
      w->channels = le16(f + 2);
      w->rate = le32(f + 4);
      w->bits = le16(f + 14);
      fmt_seen = true;
    } else if (!memcmp(chunk, "data", 4)) {
      if (!fmt_seen) break;
      w->data_offset = at + 8;
      w->data_bytes = len < size - w->data_offset ? len : size - w->data_offset;
      result = w->format == 1 && w->channels == 2 && w->rate == 44100 && w->bits == 16 ? WAV_OK : WAV_FORMAT;
      break;
    }
    at += 8 + len + (len & 1); // chunks are padded to even sizes
  }
  rfseek(fd, 0, SEEK_SET);
  return result;
}

// Why a WAV file cannot be a track, into buf; null when it can.
static const char *wav_problem(int kind, const wav_info &w, const char *name, char *buf, size_t size) {
  if (kind == WAV_NO_DATA)
    snprintf(buf, size, "%s is a WAV file without sample data", name);
  else if (kind == WAV_FORMAT && w.format != 1)
    snprintf(buf, size, "%s is a WAV file of format %u; CD audio tracks must be PCM (format 1)", name, w.format);
  else if (kind == WAV_FORMAT)
    snprintf(buf, size,
             "%s is a WAV file of %u Hz, %u channel(s), %u bits; CD audio tracks must be 44,100 Hz 16-bit stereo", name,
             w.rate, w.channels, w.bits);
  else
    return nullptr;
  return buf;
}

// The integer Vorbis decoder keeps 4 bytes from inside ov_open_callbacks
// when it refuses some damaged streams. After that refusal the decoder has
// already cleared the stream record whole, so nothing points at them and no
// ov_clear can give them back: the leak is the library's. The sanitizer
// builds' leak check is told so. The decoder has no frame pointers, so the
// allocation's stack ends in the library: the suppression names the
// library, not the open (everything else it allocates hangs off the
// tracks' records, which stay reachable until ov_clear frees them).
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VANTREL_LEAK_CHECK 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(VANTREL_LEAK_CHECK)
// the sanitizer runtime looks the hook up by name: it stays visible
extern "C" __attribute__((visibility("default"))) const char *__lsan_default_suppressions(void) {
  return "leak:libvorbisidec.so\n";
}
#endif

// Opens the track's file as a 44.1 kHz stereo Ogg Vorbis stream. On failure
// the file is closed, the track keeps no handle, and when the file is Ogg
// Vorbis audio of another rate or channel count, why is written into why.
static bool ogg_test(cd_track *t, const char *name = nullptr, char *why = nullptr, size_t why_size = 0) {
  if (ov_open_callbacks(t->track_file, &t->ogg_stream, nullptr, 0, cb) != 0) {
    rfclose(t->track_file);
    memset(&t->ogg_stream, 0, sizeof(t->ogg_stream));
    t->track_file = nullptr;
    return false;
  }
  vorbis_info *info = ov_info(&t->ogg_stream, -1);
  if (!info || info->rate != 44100 || info->channels != 2) {
    if (why && info)
      snprintf(why, why_size,
               "%s is Ogg Vorbis audio of %ld Hz, %d channel(s); CD audio tracks must be 44,100 Hz stereo", name,
               (long)info->rate, info->channels);
    ov_clear(&t->ogg_stream);
    memset(&t->ogg_stream, 0, sizeof(t->ogg_stream));
    t->track_file = nullptr;
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Cue sheets

// Longest cue-sheet line: a FILE line with a path of the longest length.
#define CUE_LINE_BYTES (HOST_PATH_BYTES + 128)

// The sheet being read.
static struct {
  char *fname;                  // name buffer: the last FILE path
  char *header;                 // disc header destination
  char folder[HOST_PATH_BYTES]; // the sheet's folder, separator included
  const char *text;             // the current line, blanks skipped
  int line_no;
  s32 pregap;                           // pregap frames since the last FILE line
  bool track_open;                      // a TRACK line awaits its INDEX 01
  bool skip_to_index1;                  // the raw image holds track 1: skip its lines
  s64 wav_bytes;                        // sample bytes of the last FILE's WAV data chunk, -1: not WAV
  char ended_by[HOST_PATH_BYTES + 128]; // why the sheet ended early
  char unread[128];                     // the first line of no known kind
} cue;

static inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

static char *skip_blanks(char *p) {
  while (is_blank(*p)) p++;
  return p;
}

// Copies at most n characters of a line into dst for a message, anything
// unprintable shown as '?'.
static void printable(char *dst, size_t size, const char *src) {
  size_t i = 0;
  for (; src[i] && i + 1 < size; i++) dst[i] = (u8)src[i] < 0x20 || (u8)src[i] >= 0x7F ? '?' : src[i];
  dst[i] = 0;
}

static bool cue_end(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Records why the sheet ends; returns false, the handlers' "stop".
static bool cue_end(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(cue.ended_by, sizeof(cue.ended_by), fmt, ap);
  va_end(ap);
  return false;
}

static bool cue_unreadable(void) {
  char text[64];
  printable(text, sizeof(text), cue.text);
  return cue_end("line %d cannot be read: %s", cue.line_no, text);
}

// A decimal number of at most three digits.
static bool cue_number(char **p, int *n) {
  char *s = *p;
  int v = 0, digits = 0;
  while (*s >= '0' && *s <= '9' && digits < 4) {
    v = v * 10 + (*s++ - '0');
    digits++;
  }
  if (!digits || digits > 3) return false;
  *n = v;
  *p = s;
  return true;
}

// "mm:ss:ff" as a count of frames; nothing but blanks may follow.
static bool cue_time(char *p, s32 *frames) {
  int m, s, f;
  if (!cue_number(&p, &m) || *p++ != ':' || !cue_number(&p, &s) || *p++ != ':' || !cue_number(&p, &f)) return false;
  if (s >= 60 || f >= CD_FRAMES_PER_SECOND || *skip_blanks(p)) return false;
  *frames = m * CD_FRAMES_PER_MINUTE + s * CD_FRAMES_PER_SECOND + f;
  return true;
}

// Builds the path of a FILE line's name into the name buffer: a quoted name
// runs to the closing quote, a plain one to the next blank. An absolute path
// or a URL stands as it is, anything else is taken from the sheet's folder.
// type receives what follows the name.
static bool cue_file_path(char *args, char **type) {
  char *name = args, *end;
  if (*name == '"') {
    name++;
    end = strchr(name, '"');
    if (!end) end = name + strlen(name);
    *type = *end ? end + 1 : end;
  } else {
    end = name;
    while (*end && !is_blank(*end)) end++;
    *type = end;
  }
  size_t n = (size_t)(end - name);
  if (!n) return cue_unreadable();
  std::string_view s(name, n);
  bool absolute = name[0] == '/' || name[0] == '\\' ||
                  (n > 2 && name[1] == ':' && (name[2] == '/' || name[2] == '\\')) ||
                  s.find("://") != std::string_view::npos;
  size_t at = absolute ? 0 : strlen(cue.folder);
  if (at + n >= HOST_PATH_BYTES) {
    char text[64];
    printable(text, sizeof(text), cue.text);
    return cue_end("line %d names a path that is too long: %s", cue.line_no, text);
  }
  memcpy(cue.fname, cue.folder, at);
  memcpy(cue.fname + at, name, n);
  cue.fname[at + n] = 0;
  return true;
}

static bool cue_file(char *args) {
  cd_track *e = &cdd.toc.track_list[cdd.toc.last_track];
  // a FILE line that no track used leaves its place to the new one
  if (e->track_file) close_track_file(e);
  char *type;
  if (!cue_file_path(args, &type)) return false;
  e->track_file = rfopen(cue.fname, "rb");
  if (!e->track_file) return cue_end("cannot open %s", cue.fname);
  e->file_offset = 0;
  cue.pregap = 0;
  cue.wav_bytes = -1;
  if (strcasestr(type, "BINARY") || strcasestr(type, "MOTOROLA")) return true;
  wav_info w;
  int kind = wav_probe(e->track_file, &w);
  if (kind != WAV_NONE) {
    if (wav_problem(kind, w, cue.fname, cue.ended_by, sizeof(cue.ended_by))) {
      rfclose(e->track_file);
      e->track_file = nullptr;
      return false;
    }
    e->file_offset = (s32)-w.data_offset;
    cue.wav_bytes = w.data_bytes;
    return true;
  }
  if (!ogg_test(e, cue.fname, cue.ended_by, sizeof(cue.ended_by))) {
    if (!cue.ended_by[0]) cue_end("%s is neither 44,100 Hz stereo WAV nor Ogg Vorbis audio", cue.fname);
    return false;
  }
  return true;
}

// Track modes a cue sheet may name; the Mega CD reads a data track of
// mode 1 and audio.
static const char *const cue_modes[] = {"AUDIO",      "CDG",        "MODE1/2048", "MODE1/2352", "MODE2/2048",
                                        "MODE2/2324", "MODE2/2336", "MODE2/2352", "CDI/2336",   "CDI/2352"};

// The 12 sync bytes that open a raw (2352-byte) sector.
static bool raw_sync(RFILE *fd) {
  static const u8 sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  u8 b[12];
  rfseek(fd, 0, SEEK_SET);
  bool raw = rfread(b, 1, 12, fd) == 12 && !memcmp(b, sync, 12);
  rfseek(fd, 0, SEEK_SET);
  return raw;
}

// Track 1 of a data mode: the header comes from its file. A file whose
// sectors are not of the declared size (a 2048-byte image declared
// MODE1/2352, or the other way round) is read as it is.
static bool cue_data_track(const char *mode) {
  cd_track *first = &cdd.toc.track_list[0];
  if (ogg_open(first) || cue.wav_bytes >= 0) {
    if (strncasecmp(mode, "AUDIO", 5)) return cue_end("line %d: a data track cannot be an audio file", cue.line_no);
    return true;
  }
  if (!strncasecmp(mode, "MODE1/2048", 10))
    cdd.sector_bytes = 2048;
  else if (!strncasecmp(mode, "MODE1/2352", 10))
    cdd.sector_bytes = CD_SECTOR_BYTES;
  else if (strncasecmp(mode, "AUDIO", 5))
    return cue_end("line %d: track 1 is %.12s; a Mega CD data track is MODE1/2048 or MODE1/2352", cue.line_no, mode);
  if (!cdd.sector_bytes) return true;
  bool raw = raw_sync(first->track_file);
  if (raw != (cdd.sector_bytes == CD_SECTOR_BYTES)) {
    host_log(LOG_INFO, "Cue sheet: track 1 is declared %.10s but its file holds %d-byte sectors; read as such\n", mode,
             raw ? CD_SECTOR_BYTES : 2048);
    cdd.sector_bytes = raw ? CD_SECTOR_BYTES : 2048;
  }
  first->is_data = 1;
  rfseek(first->track_file, cdd.sector_bytes == CD_SECTOR_BYTES ? 16 : 0, SEEK_SET);
  if (rfread(cue.header, 1, CD_DISC_HEADER_BYTES, first->track_file) != CD_DISC_HEADER_BYTES)
    host_log(LOG_ERROR, "Cue sheet: data track shorter than its header\n");
  rfseek(first->track_file, 0, SEEK_SET);
  return true;
}

static bool cue_track(char *args) {
  cd_toc &toc = cdd.toc;
  int k;
  if (!cue_number(&args, &k) || (*args && !is_blank(*args))) return cue_unreadable();
  if (k != toc.last_track + 1)
    return cue_end("line %d: track %d does not follow track %d", cue.line_no, k, toc.last_track);
  const char *mode = skip_blanks(args);
  bool known = false;
  for (const char *m : cue_modes) {
    size_t n = strlen(m);
    known |= !strncasecmp(mode, m, n) && (!mode[n] || is_blank(mode[n]));
  }
  if (!known) {
    char text[32];
    printable(text, sizeof(text), mode);
    return cue_end("line %d: unknown track mode %s", cue.line_no, text);
  }
  cue.track_open = true;
  if (toc.last_track >= 1) {
    // without a file of its own the previous track ends at this one's INDEX
    if (!toc.track_list[toc.last_track].track_file) toc.track_list[toc.last_track - 1].end_frame = 0;
    return true;
  }
  if (!toc.track_list[0].track_file) return cue_end("line %d: TRACK 01 comes before any FILE line", cue.line_no);
  return cue_data_track(mode);
}

// INDEX 01 of a track that reads from the first track's file.
static bool cue_shared_track(cd_track *e, s32 t) {
  cd_toc &toc = cdd.toc;
  if (t + cue.pregap >= CD_MAX_FRAMES) return cue_end("line %d: the tracks run past 100 minutes", cue.line_no);
  // unless the decoder owns that file
  if (!ogg_open(&toc.track_list[0])) e->track_file = toc.track_list[0].track_file;
  e->start_frame = t + cue.pregap;
  if (toc.last_track == 0) {
    toc.last_track = 1;
    return true;
  }
  if (toc.track_list[toc.last_track - 1].end_frame == 0) toc.track_list[toc.last_track - 1].end_frame = e->start_frame;
  toc.last_track++;
  return true;
}

// INDEX 01 of a track with a file of its own: it follows the disc so far.
static bool cue_own_track(cd_track *e, s32 t) {
  cd_toc &toc = cdd.toc;
  s64 start = (s64)toc.disc_end + cue.pregap;
  s64 end;
  if (ogg_open(e)) {
    e->file_offset = (s32)(((s64)e->file_offset + (s64)toc.disc_end * CD_SECTOR_BYTES) / 4);
    s64 total = ov_pcm_total(&e->ogg_stream, -1);
    end = start + (total > 0 ? total / CD_FRAME_SAMPLES : 0);
  } else {
    e->file_offset += toc.disc_end * CD_SECTOR_BYTES;
    // a WAV track holds its data chunk, not its headers
    s64 size = cue.wav_bytes >= 0 ? cue.wav_bytes : file_size(e->track_file);
    s64 unit = (toc.last_track == 0 && cdd.sector_bytes) ? cdd.sector_bytes : CD_SECTOR_BYTES;
    end = start + (size + unit - 1) / unit;
  }
  if (end <= start || end + t >= CD_MAX_FRAMES) {
    close_track_file(e);
    e->end_frame = e->start_frame = e->file_offset = 0;
    if (end > start) return cue_end("line %d: the tracks run past 100 minutes", cue.line_no);
    return cue_end("%s holds no whole frame", cue.fname);
  }
  e->end_frame = (s32)end;
  toc.disc_end = (s32)end;
  e->start_frame = (s32)(start + t);
  toc.last_track++;
  return true;
}

static bool cue_index(char *args) {
  cd_toc &toc = cdd.toc;
  int n;
  s32 t;
  if (!cue_number(&args, &n) || !is_blank(*args) || !cue_time(skip_blanks(args), &t))
    return cue.skip_to_index1 || cue_unreadable();
  if (cue.skip_to_index1) {
    cue.skip_to_index1 = n != 1;
    return true;
  }
  if (n == 0) {
    if (toc.last_track >= 1 && toc.track_list[toc.last_track - 1].end_frame == 0)
      toc.track_list[toc.last_track - 1].end_frame = t + cue.pregap;
    return true;
  }
  if (n != 1) return true;
  if (!cue.track_open) return cue_end("line %d: INDEX 01 without a TRACK line", cue.line_no);
  cue.track_open = false;
  cd_track *e = &toc.track_list[toc.last_track];
  e->file_offset += cue.pregap * CD_SECTOR_BYTES;
  if (!(e->track_file ? cue_own_track(e, t) : cue_shared_track(e, t))) return false;
  if (toc.last_track >= CD_MAX_TRACKS) return false;
  return true;
}

static bool cue_pregap(char *args) {
  s32 t;
  if (!cue_time(args, &t)) return cue_unreadable();
  if (cue.pregap + t >= CD_MAX_FRAMES) return cue_end("line %d: the tracks run past 100 minutes", cue.line_no);
  cue.pregap += t;
  return true;
}

static bool cue_ignored(char *) { return true; }

typedef bool (*cue_handler)(char *args);
static const struct {
  const char *keyword;
  cue_handler handler;
  // clang-format off
} cue_lines[] = {
  {"FILE", cue_file},       {"TRACK", cue_track},         {"INDEX", cue_index},   {"PREGAP", cue_pregap},
  {"POSTGAP", cue_ignored}, {"REM", cue_ignored},         {"TITLE", cue_ignored}, {"PERFORMER", cue_ignored},
  {"FLAGS", cue_ignored},   {"SONGWRITER", cue_ignored},  {"ISRC", cue_ignored},  {"CATALOG", cue_ignored},
  {"CDTEXTFILE", cue_ignored},
};
// clang-format on

// One line, its end of line cut; false ends the sheet. Keywords are read in
// any case after blanks or tabs; lines of no known kind are passed over.
static bool cue_line(char *line) {
  size_t len = strlen(line);
  while (len && (line[len - 1] == '\n' || line[len - 1] == '\r' || is_blank(line[len - 1]))) line[--len] = 0;
  char *p = skip_blanks(line);
  if (!*p) return true;
  cue.text = p;
  char *args = p;
  while (*args && !is_blank(*args)) args++;
  size_t n = (size_t)(args - p);
  args = skip_blanks(args);
  for (const auto &l : cue_lines)
    if (strlen(l.keyword) == n && !strncasecmp(p, l.keyword, n)) {
      if (cue.skip_to_index1 && l.handler != cue_index) return true;
      return l.handler(args);
    }
  if (!cue.unread[0] && !cue.skip_to_index1) {
    char text[64];
    printable(text, sizeof(text), p);
    snprintf(cue.unread, sizeof(cue.unread), "line %d cannot be read: %s", cue.line_no, text);
  }
  return true;
}

// The sheet's bytes, read a block at a time: lines end in LF, CR LF or a
// lone CR (as older editors wrote them).
static struct {
  char buf[4096];
  int pos, len;
  bool after_cr; // a CR ended the last line: an LF right behind it belongs to it
} cue_in;

// Next byte of the sheet, -1 at its end.
static int cue_getc(RFILE *fd) {
  if (cue_in.pos == cue_in.len) {
    s64 got = rfread(cue_in.buf, 1, sizeof(cue_in.buf), fd);
    cue_in.len = got > 0 ? (int)got : 0;
    cue_in.pos = 0;
    if (!cue_in.len) return -1;
  }
  return (u8)cue_in.buf[cue_in.pos++];
}

// Next line of the sheet into line (CUE_LINE_BYTES), its end cut; a
// byte-order mark in front of the first is skipped. A line too long for
// the buffer ends the sheet.
static bool cue_read_line(RFILE *fd, char *line) {
  int c = cue_getc(fd);
  if (c == '\n' && cue_in.after_cr) c = cue_getc(fd);
  cue_in.after_cr = false;
  if (c < 0) return false;
  cue.line_no++;
  size_t len = 0;
  bool too_long = false;
  for (; c >= 0 && c != '\n' && c != '\r'; c = cue_getc(fd)) {
    if (len < CUE_LINE_BYTES - 1)
      line[len++] = (char)c;
    else
      too_long = true;
  }
  cue_in.after_cr = c == '\r';
  line[len] = 0;
  if (too_long) {
    cue_end("line %d is too long", cue.line_no);
    return false;
  }
  if (cue.line_no == 1 && !memcmp(line, "\xEF\xBB\xBF", 3)) memmove(line, line + 3, len - 2);
  return true;
}

// Reads the open sheet fd, whose path is sheet, into the table; the name
// buffer then holds the last FILE path. Returns the reason the sheet ended
// early or held no track, or null when it was read to its end.
static const char *parse_cue(RFILE *fd, const char *sheet, char *fname, char *header) {
  cd_toc &toc = cdd.toc;
  cue.fname = fname;
  cue.header = header;
  cue.line_no = 0;
  cue.pregap = 0;
  cue.track_open = false;
  cue.skip_to_index1 = toc.last_track != 0;
  cue.wav_bytes = -1;
  cue_in.pos = cue_in.len = 0;
  cue_in.after_cr = false;
  cue.ended_by[0] = cue.unread[0] = 0;
  size_t dir = strlen(sheet);
  while (dir > 0 && sheet[dir - 1] != '/' && sheet[dir - 1] != '\\') dir--;
  memcpy(cue.folder, sheet, dir);
  cue.folder[dir] = 0;
  char line[CUE_LINE_BYTES];
  while (cue_read_line(fd, line) && cue_line(line))
    ;
  if (toc.last_track >= 1 && toc.track_list[toc.last_track - 1].end_frame == 0) {
    toc.disc_end += cue.pregap;
    toc.track_list[toc.last_track - 1].end_frame = toc.disc_end;
  }
  // a file that a FILE line opened for a track that never came
  if (toc.last_track <= CD_MAX_TRACKS - 1 && toc.track_list[toc.last_track].track_file)
    close_track_file(&toc.track_list[toc.last_track]);
  rfclose(fd);
  if (cue.ended_by[0]) return cue.ended_by;
  if (toc.last_track == 0) return cue.unread[0] ? cue.unread : "no track in it";
  return nullptr;
}

// ---------------------------------------------------------------------------
// Audio-track files next to a raw image

// Opens a companion file whose name ends in a lower-case extension, or else
// the same name with the extension in capitals (GAME.CUE beside GAME.BIN).
// The name is left as it was when neither opens.
static RFILE *open_companion(char *path) {
  RFILE *fd = rfopen(path, "rb");
  char *dot = strrchr(path, '.');
  if (fd || !dot || strchr(dot, '/') || strchr(dot, '\\')) return fd;
  for (char *c = dot + 1; *c; c++) *c = (char)toupper((u8)*c);
  fd = rfopen(path, "rb");
  if (!fd)
    for (char *c = dot + 1; *c; c++) *c = (char)tolower((u8)*c);
  return fd;
}

static RFILE *open_track_file(char *out, const char *base, const char *pattern, int n) {
  char num[32];
  snprintf(num, sizeof(num), pattern, n);
  if ((size_t)snprintf(out, HOST_PATH_BYTES, "%s%s", base, num) >= HOST_PATH_BYTES) return nullptr;
  return open_companion(out);
}

static void find_audio_tracks(const char *fname) {
  char base[HOST_PATH_BYTES], path[HOST_PATH_BYTES];
  size_t len = strlen(fname);
  if (len < 4) return;
  memcpy(base, fname, len - 4);
  base[len - 4] = 0;
  cd_toc &toc = cdd.toc;
  int n = toc.last_track, d = 0, pattern = -1;
  RFILE *fd = nullptr;
  for (int i = 0; i < 20 && !fd; i++)
    for (d = 0; d < 2 && !fd; d++)
      if ((fd = open_track_file(path, base, extensions[i], n + d))) pattern = i;
  if (!fd) return;
  d--;
  while (fd) {
    cd_track *e = &toc.track_list[toc.last_track];
    s64 start = (s64)toc.disc_end + 150;
    s64 end;
    e->track_file = fd;
    wav_info w;
    int kind = wav_probe(fd, &w);
    if (kind != WAV_NONE) {
      char why[HOST_PATH_BYTES + 128];
      if (wav_problem(kind, w, path, why, sizeof(why))) {
        host_log(LOG_ERROR, "Audio track %s\n", why);
        rfclose(fd);
        e->track_file = nullptr;
        break;
      }
      s32 data = (s32)w.data_offset;
      end = start + (w.data_bytes + CD_SECTOR_BYTES - 1) / CD_SECTOR_BYTES;
      if (end >= CD_MAX_FRAMES) {
        rfclose(fd);
        e->track_file = nullptr;
        break;
      }
      e->file_offset = (s32)(start * CD_SECTOR_BYTES);
      u8 probe[4] = {1, 1, 1, 1};
      rfseek(fd, 100 * CD_SECTOR_BYTES, SEEK_SET);
      if (rfread(probe, 1, 4, fd) != 4) memset(probe, 1, 4);
      rfseek(fd, 0, SEEK_SET);
      if (!(probe[0] | probe[1] | probe[2] | probe[3])) {
        e->file_offset -= 150 * CD_SECTOR_BYTES;
        end -= 150;
      }
      e->file_offset -= data;
    } else {
      char why[HOST_PATH_BYTES + 128] = "";
      if (!ogg_test(e, path, why, sizeof(why))) {
        if (why[0]) host_log(LOG_ERROR, "Audio track %s\n", why);
        break;
      }
      s64 total = ov_pcm_total(&e->ogg_stream, -1);
      end = start + (total > 0 ? (total + CD_FRAME_SAMPLES - 1) / CD_FRAME_SAMPLES : 0);
      if (end <= start || end >= CD_MAX_FRAMES) {
        close_track_file(e);
        e->start_frame = e->end_frame = 0;
        break;
      }
      e->file_offset = (s32)(start * CD_FRAME_SAMPLES);
      char probe[32];
      memset(probe, 1, sizeof(probe));
      ov_pcm_seek(&e->ogg_stream, 100 * CD_FRAME_SAMPLES);
      long got = 0;
      while (got < 32) {
        long r = ov_read(&e->ogg_stream, probe + got, 32 - (int)got, nullptr);
        if (r <= 0) break;
        got += r;
      }
      ov_pcm_seek(&e->ogg_stream, 0);
      if (got >= 4 && !(probe[0] | probe[1] | probe[2] | probe[3])) {
        e->file_offset -= 88200;
        end -= 150;
      }
    }
    e->start_frame = (s32)start;
    e->end_frame = (s32)end;
    toc.disc_end = (s32)end;
    toc.last_track++;
    if (toc.last_track >= CD_MAX_TRACKS) break;
    fd = open_track_file(path, base, extensions[pattern], toc.last_track + d);
  }
}

// ---------------------------------------------------------------------------
// Loading

// Replaces the extension of the file name in name (or appends) with the
// four characters of ext4; false when that does not fit.
static bool replace_extension(char *name, const char *ext4) {
  size_t len = strlen(name);
  char *dot = strrchr(name, '.');
  size_t at = (dot && dot > name && !strchr(dot, '/') && !strchr(dot, '\\')) ? (size_t)(dot - name) : len;
  if (at + 5 > HOST_PATH_BYTES) return false;
  memcpy(name + at, ext4, 5);
  return true;
}

static bool has_extension(const char *path, const char *ext4) {
  size_t len = strlen(path);
  return len >= 4 && !strcasecmp(path + len - 4, ext4);
}

static void builtin_layout(const char *header) {
  cd_toc &toc = cdd.toc;
  const char *text = header + 0x180;
  size_t len = strnlen(text, CD_DISC_HEADER_BYTES - 0x180);
  std::string_view serial_text(text, len);
  for (const auto &b : builtin_tocs) {
    if (serial_text.find(b.serial) == std::string_view::npos) continue;
    s32 pos = 0;
    for (int i = 0; i < b.count; i++) {
      s32 l = b.len16 ? b.len16[i] : b.len32[i];
      toc.track_list[i].start_frame = pos;
      toc.track_list[i].end_frame = pos + l;
      pos += l;
    }
    toc.last_track = b.count;
    toc.disc_end = pos;
    return;
  }
  // dummy audio tracks, 150 frames each after a 150-frame gap
  s32 end = toc.track_list[0].end_frame;
  do {
    cd_track *t = &toc.track_list[toc.last_track];
    t->start_frame = end + 150;
    t->end_frame = t->start_frame + 150;
    end = t->end_frame;
    toc.last_track++;
  } while (end < 252000 && toc.last_track < CD_MAX_TRACKS);
  toc.disc_end = end;
}

// A raw image: track 1 when its first sector carries the disc header; -1
// (refused) when it holds more sectors than a 100-minute disc.
static int load_raw(RFILE *fd, char *header) {
  // a short read never matches what the buffer held before
  if (rfread(header, 1, 16, fd) == 16 && !memcmp(header, "SEGADISCSYSTEM", 14))
    cdd.sector_bytes = 2048;
  else if (rfread(header, 1, 16, fd) == 16 && !memcmp(header, "SEGADISCSYSTEM", 14))
    cdd.sector_bytes = CD_SECTOR_BYTES;
  if (!cdd.sector_bytes) {
    rfclose(fd);
    return 0;
  }
  if (rfread(header + 16, 1, 512, fd) != 512) memset(header + 16, 0, 512);
  s64 frames = file_size(fd) / cdd.sector_bytes;
  if (frames < 150) frames = 150;
  if (frames >= CD_MAX_FRAMES) {
    host_log(LOG_ERROR, "Disc image refused: its %lld sectors run past 100 minutes\n", (long long)frames);
    rfclose(fd);
    cdd.sector_bytes = 0;
    return -1;
  }
  cd_track *t = &cdd.toc.track_list[0];
  t->is_data = 1;
  t->track_file = fd;
  t->start_frame = 0;
  t->end_frame = (s32)frames;
  cdd.toc.last_track = 1;
  cdd.toc.disc_end = (s32)frames;
  return 1;
}

// A cue sheet given as the content: one that yields no track is refused.
static int load_cue(RFILE *fd, const char *sheet, char *fname, char *header) {
  const char *problem = parse_cue(fd, sheet, fname, header);
  if (cdd.toc.last_track == 0) {
    host_log(LOG_ERROR, "Cue sheet refused: %s\n", problem ? problem : "no track in it");
    cdd_unload();
    return -1;
  }
  if (problem)
    host_log(LOG_ERROR, "Cue sheet %s: %s; the %d tracks before it are kept\n", sheet, problem,
             (int)cdd.toc.last_track);
  return 1;
}

int cdd_load(const char *filename, char *header) {
  cdd_unload();
  if (!filename) return -1;
  size_t len = strlen(filename);
  if (len >= HOST_PATH_BYTES) {
    host_log(LOG_ERROR, "Disc image path too long: %s\n", filename);
    return -1;
  }
  RFILE *fd = rfopen(filename, "rb");
  if (!fd) {
    host_log(LOG_ERROR, "Unable to open file.\n");
    return -1;
  }
  if (has_extension(filename, ".chd")) return load_chd(fd, header);
  char fname[HOST_PATH_BYTES];
  memcpy(fname, filename, len + 1);
  int result;
  cd_toc &toc = cdd.toc;
  if (has_extension(filename, ".cue")) {
    result = load_cue(fd, filename, fname, header);
    if (result < 0) return result;
  } else {
    result = load_raw(fd, header);
    if (result < 0) return result;
    RFILE *cue = replace_extension(fname, ".cue") ? open_companion(fname) : nullptr;
    if (cue) {
      char sheet[HOST_PATH_BYTES];
      memcpy(sheet, fname, strlen(fname) + 1);
      const char *problem = parse_cue(cue, sheet, fname, header);
      if (problem) host_log(LOG_ERROR, "Cue sheet %s: %s\n", sheet, problem);
    } else
      find_audio_tracks(fname);
  }
  if (toc.last_track == 0) {
    cdd_unload();
    return 0;
  }
  cdd.disc_loaded = 1;
  if (toc.last_track == 1 && toc.track_list[0].is_data) builtin_layout(header);
  toc.track_list[toc.last_track].start_frame = toc.disc_end;
  len = strlen(fname);
  if (len >= 4) {
    memcpy(fname + len - 4, ".sub", 5);
    toc.subcode_file = open_companion(fname);
  }
  return result;
}

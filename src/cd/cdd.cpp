// Mega CD drive: disc images and their table of contents, the drive's
// commands and 75 Hz step, data sectors for the decoder and CD audio.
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
#include "cart/md_cart.h"
#include "cd/ga_bytes.h"
#include "m68k/m68k.h"
#include "sound/sound.h"
#include "host/host_services.h"

#define cdd ext.cd_hw.cdd
#define cdc ext.cd_hw.cdc

// Highest frame address that a track may end at; times stay below 100
// minutes and every byte position below 2^31.
#define CD_MAX_FRAMES 450000

const u8 lut_BCD_8[100] = {
#define B8(t) t * 16 + 0, t * 16 + 1, t * 16 + 2, t * 16 + 3, t * 16 + 4, t * 16 + 5, t * 16 + 6, t * 16 + 7, t * 16 + 8, t * 16 + 9
  B8(0), B8(1), B8(2), B8(3), B8(4), B8(5), B8(6), B8(7), B8(8), B8(9)
#undef B8
};
const u16 lut_BCD_16[100] = {
#define B16(t) t * 256 + 0, t * 256 + 1, t * 256 + 2, t * 256 + 3, t * 256 + 4, t * 256 + 5, t * 256 + 6, t * 256 + 7, t * 256 + 8, t * 256 + 9
  B16(0), B16(1), B16(2), B16(3), B16(4), B16(5), B16(6), B16(7), B16(8), B16(9)
#undef B16
};

// Built-in track layouts of data-only images, by serial.
static const u16 toc_snatcher[21] = {56014, 495, 10120, 20555, 1580, 5417, 12502, 16090, 6553, 9681, 8148,
                                     20228, 8622, 6142, 5858, 1287, 7424, 3535, 31697, 2485, 31380};
static const u16 toc_lunar[52] = {5422, 1057, 7932, 5401, 6380, 6592, 5862, 5937, 5478, 5870, 6673, 6613, 6429,
                                  4996, 4977, 5657, 3720, 5892, 3140, 3263, 6351, 5187, 3249, 1464, 1596, 1750,
                                  1751, 6599, 4578, 5205, 1550, 1827, 2328, 1346, 1569, 1613, 7199, 4928, 1656,
                                  2549, 1875, 3901, 1850, 2399, 2028, 1724, 4889, 14551, 1184, 2132, 685, 3167};
static const s32 toc_shadow[15] = {10226, 70054, 11100, 12532, 12444, 11923, 10059, 10167,
                                   10138, 13792, 11637, 2547,  2521,  3856,  900};
static const s32 toc_dungeon[13] = {2250, 22950, 16350, 24900, 13875, 19950, 13800,
                                    15375, 17400, 17100, 3325, 6825, 25275};
static const s32 toc_ffight[26] = {11994, 9742, 10136, 9685, 9553, 14588, 9430, 8721, 9975, 9764, 9704, 12796, 585,
                                   754,   951,  624,   9047, 1068, 817,   9191, 1024, 14562, 10320, 8627, 3795, 3047};
static const s32 toc_ffightj[29] = {11994, 9752, 10119, 9690, 9567, 14575, 9431, 8731, 9965, 9763,
                                    9716,  12791, 579,  751,  958,  630,   9050, 1052, 825,  9193,
                                    1026,  14553, 9834, 10542, 1699, 1792, 1781, 3783, 3052};

static const struct {
  const char *serial;
  const u16 *len16;
  const s32 *len32;
  int count;
} builtin_tocs[] = {
  {"T-95035", toc_snatcher, nullptr, 21}, {"T-127015", toc_lunar, nullptr, 52},
  {"T-113045", nullptr, toc_shadow, 15},  {"T-143025", nullptr, toc_dungeon, 13},
  {"MK-4410", nullptr, toc_ffight, 26},   {"G-6013", nullptr, toc_ffightj, 29},
};

// Audio-file name patterns tried next to a raw image.
static const char extensions[20][16] = {
  "%02d.ogg", " %02d.ogg", "-%02d.ogg", "_%02d.ogg", " - %02d.ogg", "%d.ogg", " %d.ogg", "-%d.ogg", "_%d.ogg", " - %d.ogg",
  "%02d.wav", " %02d.wav", "-%02d.wav", "_%02d.wav", " - %02d.wav", "%d.wav", " %d.wav", "-%d.wav", "_%d.wav", " - %d.wav",
};

// RIFF form type and format chunk of a 44.1 kHz 16-bit stereo PCM file.
static const u8 waveHeader[28] = {0x57, 0x41, 0x56, 0x45, 0x66, 0x6d, 0x74, 0x20, 0x10, 0x00,
                                  0x00, 0x00, 0x01, 0x00, 0x02, 0x00, 0x44, 0xac, 0x00, 0x00,
                                  0x10, 0xb1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00};

// Decoder callbacks: the track file goes through the file-stream kit.
static size_t ogg_read(void *ptr, size_t size, size_t n, void *src) {
  int64_t r = rfread(ptr, size, n, (RFILE *)src);
  return r < 0 ? 0 : (size_t)r;
}
int seek64_wrap(void *src, ogg_int64_t offset, int whence) { return (int)rfseek((RFILE *)src, offset, whence); }
static int ogg_close(void *src) { return rfclose((RFILE *)src); }
static long ogg_tell(void *src) { return (long)rftell((RFILE *)src); }
static const ov_callbacks cb = {ogg_read, seek64_wrap, ogg_close, ogg_tell};


static inline bool ogg_open(const cd_track *t) { return t->ogg_stream.datasource != nullptr; }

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
      if (!t->track_file)
        continue;
      bool seen = false;
      for (int k = 0; k < nclosed; k++)
        seen |= closed[k] == t->track_file;
      if (!seen) {
        rfclose(t->track_file);
        closed[nclosed++] = t->track_file;
      }
    }
    if (cdd.toc.subcode_file)
      rfclose(cdd.toc.subcode_file);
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
static s32 chd_bad_hunk = -1;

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
      if (sscanf(meta, "TRACK:%d TYPE:%15s SUBTYPE:%15s FRAMES:%d PREGAP:%d PGTYPE:%15s PGSUB:%15s POSTGAP:%d",
                 &track, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) != 8)
        break;
    } else if (chd_get_metadata(chd, CDROM_TRACK_METADATA_TAG, n, meta, sizeof(meta), nullptr, nullptr, nullptr) ==
               CHDERR_NONE) {
      meta[255] = 0;
      if (sscanf(meta, "TRACK:%d TYPE:%15s SUBTYPE:%15s FRAMES:%d", &track, type, subtype, &frames) != 4)
        break;
    } else
      break;
    if (track != n + 1 || frames < 0 || pregap < 0 || postgap < 0)
      break;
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
      if (strcmp(type, "AUDIO"))
        break;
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
      memcpy(header, hunk + off % cdd.chd_hunk_bytes + (cdd.sector_bytes == CD_SECTOR_BYTES ? 16 : 0), CD_DISC_HEADER_BYTES);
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

static bool wav_test(RFILE *fd) {
  u8 buf[28];
  rfseek(fd, 8, SEEK_SET);
  bool ok = rfread(buf, 1, 28, fd) == 28 && !memcmp(buf, waveHeader, 28);
  rfseek(fd, 0, SEEK_SET);
  return ok;
}

// Offset of the sample data behind the "data" tag (searched at even
// offsets from byte 36), or -1. Real files carry it in their first bytes;
// the search stops after 1 MB.
static s32 wav_data_offset(RFILE *fd) {
  s32 found = -1;
  u8 buf[4100];
  for (s32 base = 36; base < 0x100000 && found < 0; base += 4096) {
    rfseek(fd, base, SEEK_SET);
    s64 got = rfread(buf, 1, sizeof(buf), fd);
    for (s32 i = 0; i + 4 <= got; i += 2)
      if (!memcmp(buf + i, "data", 4)) {
        found = base + i + 8;
        break;
      }
    if (got < (s64)sizeof(buf))
      break;
  }
  rfseek(fd, 0, SEEK_SET);
  return found;
}

// Opens the track's file as a 44.1 kHz stereo Ogg Vorbis stream. On failure
// the file is closed and the track keeps no handle.
static bool ogg_test(cd_track *t) {
  if (ov_open_callbacks(t->track_file, &t->ogg_stream, nullptr, 0, cb) != 0) {
    rfclose(t->track_file);
    memset(&t->ogg_stream, 0, sizeof(t->ogg_stream));
    t->track_file = nullptr;
    return false;
  }
  vorbis_info *info = ov_info(&t->ogg_stream, -1);
  if (!info || info->rate != 44100 || info->channels != 2) {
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
  char *fname;                      // name buffer: the last FILE path
  char *header;                     // disc header destination
  char folder[HOST_PATH_BYTES];     // the sheet's folder, separator included
  const char *text;                 // the current line, blanks skipped
  int line_no;
  s32 pregap;                       // pregap frames since the last FILE line
  bool track_open;                  // a TRACK line awaits its INDEX 01
  bool skip_to_index1;              // the raw image holds track 1: skip its lines
  char ended_by[HOST_PATH_BYTES + 128]; // why the sheet ended early
  char unread[128];                 // the first line of no known kind
} cue;

static inline bool is_blank(char c) { return c == ' ' || c == '\t'; }

static char *skip_blanks(char *p) {
  while (is_blank(*p))
    p++;
  return p;
}

// Copies at most n characters of a line into dst for a message, anything
// unprintable shown as '?'.
static void printable(char *dst, size_t size, const char *src) {
  size_t i = 0;
  for (; src[i] && i + 1 < size; i++)
    dst[i] = (u8)src[i] < 0x20 || (u8)src[i] >= 0x7F ? '?' : src[i];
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
  if (!digits || digits > 3)
    return false;
  *n = v;
  *p = s;
  return true;
}

// "mm:ss:ff" as a count of frames; nothing but blanks may follow.
static bool cue_time(char *p, s32 *frames) {
  int m, s, f;
  if (!cue_number(&p, &m) || *p++ != ':' || !cue_number(&p, &s) || *p++ != ':' || !cue_number(&p, &f))
    return false;
  if (s >= 60 || f >= CD_FRAMES_PER_SECOND || *skip_blanks(p))
    return false;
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
    if (!end)
      end = name + strlen(name);
    *type = *end ? end + 1 : end;
  } else {
    end = name;
    while (*end && !is_blank(*end))
      end++;
    *type = end;
  }
  size_t n = (size_t)(end - name);
  if (!n)
    return cue_unreadable();
  std::string_view s(name, n);
  bool absolute = name[0] == '/' || name[0] == '\\' || (n > 2 && name[1] == ':' && (name[2] == '/' || name[2] == '\\')) ||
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
  if (e->track_file)
    close_track_file(e);
  char *type;
  if (!cue_file_path(args, &type))
    return false;
  e->track_file = rfopen(cue.fname, "rb");
  if (!e->track_file)
    return cue_end("cannot open %s", cue.fname);
  e->file_offset = 0;
  cue.pregap = 0;
  if (strcasestr(type, "BINARY") || strcasestr(type, "MOTOROLA"))
    return true;
  if (wav_test(e->track_file)) {
    s32 data = wav_data_offset(e->track_file);
    if (data < 0) {
      rfclose(e->track_file);
      e->track_file = nullptr;
      return cue_end("%s is a WAV file without sample data", cue.fname);
    }
    e->file_offset = -data;
    return true;
  }
  if (!ogg_test(e))
    return cue_end("%s is neither 44,100 Hz stereo WAV nor Ogg Vorbis audio", cue.fname);
  return true;
}

// Track 1 of a data mode: the header comes from its file.
static void cue_data_track(const char *mode) {
  cd_track *first = &cdd.toc.track_list[0];
  if (ogg_open(first))
    return;
  if (strcasestr(mode, "MODE1/2048"))
    cdd.sector_bytes = 2048;
  else if (strcasestr(mode, "MODE1/2352")) {
    cdd.sector_bytes = CD_SECTOR_BYTES;
    rfseek(first->track_file, 16, SEEK_SET);
  }
  if (!cdd.sector_bytes)
    return;
  first->is_data = 1;
  if (rfread(cue.header, 1, CD_DISC_HEADER_BYTES, first->track_file) != CD_DISC_HEADER_BYTES)
    host_log(LOG_ERROR, "Cue sheet: data track shorter than its header\n");
  rfseek(first->track_file, 0, SEEK_SET);
}

static bool cue_track(char *args) {
  cd_toc &toc = cdd.toc;
  int k;
  if (!cue_number(&args, &k) || (*args && !is_blank(*args)))
    return cue_unreadable();
  if (k != toc.last_track + 1)
    return cue_end("line %d: track %d does not follow track %d", cue.line_no, k, toc.last_track);
  cue.track_open = true;
  if (toc.last_track >= 1) {
    // without a file of its own the previous track ends at this one's INDEX
    if (!toc.track_list[toc.last_track].track_file)
      toc.track_list[toc.last_track - 1].end_frame = 0;
    return true;
  }
  if (!toc.track_list[0].track_file)
    return cue_end("line %d: TRACK 01 comes before any FILE line", cue.line_no);
  cue_data_track(skip_blanks(args));
  return true;
}

// INDEX 01 of a track that reads from the first track's file.
static bool cue_shared_track(cd_track *e, s32 t) {
  cd_toc &toc = cdd.toc;
  if (t + cue.pregap >= CD_MAX_FRAMES)
    return cue_end("line %d: the tracks run past 100 minutes", cue.line_no);
  // unless the decoder owns that file
  if (!ogg_open(&toc.track_list[0]))
    e->track_file = toc.track_list[0].track_file;
  e->start_frame = t + cue.pregap;
  if (toc.last_track == 0) {
    toc.last_track = 1;
    return true;
  }
  if (toc.track_list[toc.last_track - 1].end_frame == 0)
    toc.track_list[toc.last_track - 1].end_frame = e->start_frame;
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
    s64 size = file_size(e->track_file);
    s64 unit = (toc.last_track == 0 && cdd.sector_bytes) ? cdd.sector_bytes : CD_SECTOR_BYTES;
    end = start + (size + unit - 1) / unit;
  }
  if (end <= start || end + t >= CD_MAX_FRAMES) {
    close_track_file(e);
    e->end_frame = e->start_frame = e->file_offset = 0;
    if (end > start)
      return cue_end("line %d: the tracks run past 100 minutes", cue.line_no);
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
  if (n != 1)
    return true;
  if (!cue.track_open)
    return cue_end("line %d: INDEX 01 without a TRACK line", cue.line_no);
  cue.track_open = false;
  cd_track *e = &toc.track_list[toc.last_track];
  e->file_offset += cue.pregap * CD_SECTOR_BYTES;
  if (!(e->track_file ? cue_own_track(e, t) : cue_shared_track(e, t)))
    return false;
  if (toc.last_track >= CD_MAX_TRACKS)
    return false;
  return true;
}

static bool cue_pregap(char *args) {
  s32 t;
  if (!cue_time(args, &t))
    return cue_unreadable();
  if (cue.pregap + t >= CD_MAX_FRAMES)
    return cue_end("line %d: the tracks run past 100 minutes", cue.line_no);
  cue.pregap += t;
  return true;
}

static bool cue_ignored(char *) { return true; }

typedef bool (*cue_handler)(char *args);
static const struct {
  const char *keyword;
  cue_handler handler;
} cue_lines[] = {
  {"FILE", cue_file},       {"TRACK", cue_track},         {"INDEX", cue_index},   {"PREGAP", cue_pregap},
  {"POSTGAP", cue_ignored}, {"REM", cue_ignored},         {"TITLE", cue_ignored}, {"PERFORMER", cue_ignored},
  {"FLAGS", cue_ignored},   {"SONGWRITER", cue_ignored},  {"ISRC", cue_ignored},  {"CATALOG", cue_ignored},
  {"CDTEXTFILE", cue_ignored},
};

// One line, its end of line cut; false ends the sheet. Keywords are read in
// any case after blanks or tabs; lines of no known kind are passed over.
static bool cue_line(char *line) {
  size_t len = strlen(line);
  while (len && (line[len - 1] == '\n' || line[len - 1] == '\r' || is_blank(line[len - 1])))
    line[--len] = 0;
  char *p = skip_blanks(line);
  if (!*p)
    return true;
  cue.text = p;
  char *args = p;
  while (*args && !is_blank(*args))
    args++;
  size_t n = (size_t)(args - p);
  args = skip_blanks(args);
  for (const auto &l : cue_lines)
    if (strlen(l.keyword) == n && !strncasecmp(p, l.keyword, n)) {
      if (cue.skip_to_index1 && l.handler != cue_index)
        return true;
      return l.handler(args);
    }
  if (!cue.unread[0] && !cue.skip_to_index1) {
    char text[64];
    printable(text, sizeof(text), p);
    snprintf(cue.unread, sizeof(cue.unread), "line %d cannot be read: %s", cue.line_no, text);
  }
  return true;
}

// Next line of the sheet into line (CUE_LINE_BYTES); a byte-order mark in
// front of the first is skipped. A line too long for the buffer ends the sheet.
static bool cue_read_line(RFILE *fd, char *line) {
  if (!rfgets(line, CUE_LINE_BYTES, fd))
    return false;
  cue.line_no++;
  size_t len = strlen(line);
  if (len == CUE_LINE_BYTES - 1 && line[len - 1] != '\n') {
    char rest[256];
    while (rfgets(rest, sizeof(rest), fd) && !strchr(rest, '\n'))
      ;
    cue_end("line %d is too long", cue.line_no);
    return false;
  }
  if (cue.line_no == 1 && !memcmp(line, "\xEF\xBB\xBF", 3))
    memmove(line, line + 3, len - 2);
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
  cue.ended_by[0] = cue.unread[0] = 0;
  size_t dir = strlen(sheet);
  while (dir > 0 && sheet[dir - 1] != '/' && sheet[dir - 1] != '\\')
    dir--;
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
  if (cue.ended_by[0])
    return cue.ended_by;
  if (toc.last_track == 0)
    return cue.unread[0] ? cue.unread : "no track in it";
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
  if (fd || !dot || strchr(dot, '/') || strchr(dot, '\\'))
    return fd;
  for (char *c = dot + 1; *c; c++)
    *c = (char)toupper((u8)*c);
  fd = rfopen(path, "rb");
  if (!fd)
    for (char *c = dot + 1; *c; c++)
      *c = (char)tolower((u8)*c);
  return fd;
}

static RFILE *open_track_file(char *out, const char *base, const char *pattern, int n) {
  char num[32];
  snprintf(num, sizeof(num), pattern, n);
  if ((size_t)snprintf(out, HOST_PATH_BYTES, "%s%s", base, num) >= HOST_PATH_BYTES)
    return nullptr;
  return open_companion(out);
}

static void find_audio_tracks(const char *fname) {
  char base[HOST_PATH_BYTES], path[HOST_PATH_BYTES];
  size_t len = strlen(fname);
  if (len < 4)
    return;
  memcpy(base, fname, len - 4);
  base[len - 4] = 0;
  cd_toc &toc = cdd.toc;
  int n = toc.last_track, d = 0, pattern = -1;
  RFILE *fd = nullptr;
  for (int i = 0; i < 20 && !fd; i++)
    for (d = 0; d < 2 && !fd; d++)
      if ((fd = open_track_file(path, base, extensions[i], n + d)))
        pattern = i;
  if (!fd)
    return;
  d--;
  while (fd) {
    cd_track *e = &toc.track_list[toc.last_track];
    s64 start = (s64)toc.disc_end + 150;
    s64 end;
    e->track_file = fd;
    if (wav_test(fd)) {
      s32 data = wav_data_offset(fd);
      if (data < 0) {
        rfclose(fd);
        e->track_file = nullptr;
        break;
      }
      s64 size = file_size(fd) - data;
      end = start + (size > 0 ? (size + CD_SECTOR_BYTES - 1) / CD_SECTOR_BYTES : 0);
      if (end >= CD_MAX_FRAMES) {
        rfclose(fd);
        e->track_file = nullptr;
        break;
      }
      e->file_offset = (s32)(start * CD_SECTOR_BYTES);
      u8 probe[4] = {1, 1, 1, 1};
      rfseek(fd, 100 * CD_SECTOR_BYTES, SEEK_SET);
      if (rfread(probe, 1, 4, fd) != 4)
        memset(probe, 1, 4);
      rfseek(fd, 0, SEEK_SET);
      if (!(probe[0] | probe[1] | probe[2] | probe[3])) {
        e->file_offset -= 150 * CD_SECTOR_BYTES;
        end -= 150;
      }
      e->file_offset -= data;
    } else {
      if (!ogg_test(e))
        break;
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
        if (r <= 0)
          break;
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
    if (toc.last_track >= CD_MAX_TRACKS)
      break;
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
  if (at + 5 > HOST_PATH_BYTES)
    return false;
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
    if (serial_text.find(b.serial) == std::string_view::npos)
      continue;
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

// A raw image: track 1 when its first sector carries the disc header.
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
  if (rfread(header + 16, 1, 512, fd) != 512)
    memset(header + 16, 0, 512);
  s64 frames = file_size(fd) / cdd.sector_bytes;
  if (frames < 150)
    frames = 150;
  if (frames > 0xFFFFFF)
    frames = 0xFFFFFF;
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
  if (!filename)
    return -1;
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
  if (has_extension(filename, ".chd"))
    return load_chd(fd, header);
  char fname[HOST_PATH_BYTES];
  memcpy(fname, filename, len + 1);
  int result;
  cd_toc &toc = cdd.toc;
  if (has_extension(filename, ".cue")) {
    result = load_cue(fd, filename, fname, header);
    if (result < 0)
      return result;
  } else {
    result = load_raw(fd, header);
    RFILE *cue = replace_extension(fname, ".cue") ? open_companion(fname) : nullptr;
    if (cue) {
      char sheet[HOST_PATH_BYTES];
      memcpy(sheet, fname, strlen(fname) + 1);
      const char *problem = parse_cue(cue, sheet, fname, header);
      if (problem)
        host_log(LOG_ERROR, "Cue sheet %s: %s\n", sheet, problem);
    } else
      find_audio_tracks(fname);
  }
  if (toc.last_track == 0) {
    cdd_unload();
    return 0;
  }
  cdd.disc_loaded = 1;
  if (toc.last_track == 1 && toc.track_list[0].is_data)
    builtin_layout(header);
  toc.track_list[toc.last_track].start_frame = toc.disc_end;
  len = strlen(fname);
  if (len >= 4) {
    memcpy(fname + len - 4, ".sub", 5);
    toc.subcode_file = open_companion(fname);
  }
  return result;
}

// ---------------------------------------------------------------------------
// Drive

void cdd_init(int samplerate) {
  if (snd.buffers[SND_BUF_CDDA])
    blip_set_rates(snd.buffers[SND_BUF_CDDA], 44100, samplerate);
}

s16 *cdd_last_audio(void) { return cdd.last_audio; }

void cdd_reset(void) {
  cdd.step_accumulator = 0;
  cdd.delay_steps = 0;
  cdd.current_track = 0;
  cdd.pickup_frame = 0;
  cdd.fader_level = 1024;
  cdd.last_audio[0] = cdd.last_audio[1] = 0;
  cdd.drive_status = cdd.disc_loaded ? CD_STOPPED : CD_NO_DISC;
}

static inline u8 bcd8(s32 n) { return lut_BCD_8[(u32)n % 100]; }
static inline u16 bcd16(s32 n) { return lut_BCD_16[(u32)n % 100]; }

// Minutes, seconds and frames of a time in frames into words 0x3A-0x3E.
static void report_time(s32 t) {
  if (t < 0)
    t = 0;
  ga_set_word(0x3A, bcd16(t / CD_FRAMES_PER_MINUTE));
  ga_set_word(0x3C, bcd16((t / CD_FRAMES_PER_SECOND) % 60));
  ga_set_word(0x3E, bcd16(t % CD_FRAMES_PER_SECOND));
}

static void checksum(void) {
  u32 sum = 0;
  for (u32 n = 0x38; n <= 0x40; n++)
    sum += ga_byte(n);
  ga_set_byte(0x41, (u8)(~sum & 0x0F));
}

static void report_track_number(void) {
  ga_set_word(0x3A, cdd.current_track >= cdd.toc.last_track ? 0x0A0A : bcd16(cdd.current_track + 1));
}

static inline cd_track *current(void) { return &cdd.toc.track_list[cdd.current_track]; }

static void seek_file(RFILE *fd, s64 pos) {
  if (fd)
    rfseek(fd, pos < 0 ? 0 : pos, SEEK_SET);
}

static void set_chd_audio_pos(s64 pos) {
  cdd.chd_audio_pos = (pos < 0 || pos > INT32_MAX) ? 0 : (s32)pos;
}

// Places the audio or data source of the current track at frame p; for an
// audio track the sample position becomes sample_pos.
static void position_source(s32 p, s64 sample_pos) {
  cd_track *t = current();
  if (cdd.chd_image) {
    set_chd_audio_pos((s64)t->file_offset + (s64)p * CHD_CD_FRAME_BYTES);
    if (!t->is_data)
      cdd.track_sample_pos = (s32)sample_pos;
  } else if (t->is_data) {
    seek_file(t->track_file, (s64)p * cdd.sector_bytes);
  } else if (ogg_open(t)) {
    ov_pcm_seek(&t->ogg_stream, (s64)p * CD_FRAME_SAMPLES - t->file_offset);
    cdd.track_sample_pos = (s32)sample_pos;
  } else if (t->track_file) {
    seek_file(t->track_file, (s64)p * CD_SECTOR_BYTES - t->file_offset);
    cdd.track_sample_pos = (s32)sample_pos;
  }
}

static void position(s32 target) {
  cd_toc &toc = cdd.toc;
  cdd.pickup_frame = target;
  int i = 0;
  while (i < toc.last_track && target >= toc.track_list[i].end_frame)
    i++;
  cdd.current_track = i;
  cd_track *t = current();
  s32 p = target > t->start_frame ? target : t->start_frame;
  position_source(p, (s64)(target - t->start_frame) * CD_FRAME_SAMPLES);
  if (toc.subcode_file)
    seek_file(toc.subcode_file, (s64)p * 96);
}

// The current track entered at its start.
static void enter_track(void) {
  cd_track *t = current();
  if (cdd.chd_image) {
    set_chd_audio_pos((s64)t->file_offset + (s64)t->start_frame * CHD_CD_FRAME_BYTES);
    cdd.track_sample_pos = 0;
  } else if (ogg_open(t)) {
    ov_pcm_seek(&t->ogg_stream, (s64)t->start_frame * CD_FRAME_SAMPLES - t->file_offset);
    cdd.track_sample_pos = 0;
  } else if (t->track_file) {
    seek_file(t->track_file, (s64)t->start_frame * CD_SECTOR_BYTES - t->file_offset);
    cdd.track_sample_pos = 0;
  }
}

static void toc_report(void) {
  cd_toc &toc = cdd.toc;
  u8 sub = ga_byte(0x45) & 0x0F;
  if (sub > 5)
    return;
  ga_set_byte(0x38, cdd.drive_status);
  ga_set_byte(0x39, sub);
  u8 b40 = 0;
  switch (sub) {
  case 0:
    report_time(cdd.pickup_frame + 150);
    b40 = current()->is_data ? 4 : 0;
    break;
  case 1: {
    s32 d = cdd.pickup_frame - current()->start_frame;
    report_time(d < 0 ? -d : d);
    b40 = current()->is_data ? 4 : 0;
    break;
  }
  case 2:
    report_track_number();
    ga_set_word(0x3C, 0);
    ga_set_word(0x3E, 0);
    break;
  case 3:
    report_time(toc.disc_end + 150);
    break;
  case 4:
    ga_set_word(0x3A, 0x0001);
    ga_set_word(0x3C, bcd16(toc.last_track));
    ga_set_word(0x3E, 0);
    break;
  case 5: {
    int n = 10 * ga_byte(0x46) + ga_byte(0x47);
    // a track number outside the table answers with the lead-out
    const cd_track *t = (n >= 1 && n <= toc.last_track) ? &toc.track_list[n - 1] : &toc.track_list[toc.last_track];
    report_time(t->start_frame + 150);
    if (t->is_data)
      ga_set_byte(0x3E, ga_byte(0x3E) | 0x08);
    b40 = (u8)(n % 10);
    break;
  }
  }
  ga_set_byte(0x40, b40);
  checksum();
}

static void clear_report(u32 from) {
  for (u32 n = from; n <= 0x40; n++)
    ga_set_byte(n, 0);
}

void cdd_process(void) {
  u8 cmd = ga_byte(0x42) & 0x0F;
  s32 target = CD_FRAMES_PER_SECOND * (60 * (10 * ga_byte(0x44) + ga_byte(0x45)) + 10 * ga_byte(0x46) + ga_byte(0x47)) +
               10 * ga_byte(0x48) + ga_byte(0x49) - 150;
  switch (cmd) {
  case 0x00:
    ga_set_byte(0x38, cdd.drive_status);
    if (ga_byte(0x39) == 0x0F && cdd.delay_steps == 0) {
      ga_set_byte(0x39, 2);
      report_track_number();
    }
    break;
  case 0x01:
  case 0x0C:
    cdd.drive_status = cdd.disc_loaded ? CD_STOPPED : CD_NO_DISC;
    ga_set_byte(0x36, 1);
    clear_report(0x38);
    ga_set_byte(0x41, 0x0F);
    return;
  case 0x02:
    toc_report();
    return;
  case 0x03:
  case 0x04: {
    s32 dist = target - cdd.pickup_frame;
    s32 steps = (dist < 0 ? -dist : dist) / 2250;
    if (cmd == 0x03)
      cdd.delay_steps = (cdd.delay_steps ? cdd.delay_steps : 10) + steps;
    else
      cdd.delay_steps = steps;
    position(target);
    ga_set_byte(0x36, 1);
    cdd.drive_status = cmd == 0x03 ? CD_READY_PLAYING : CD_SEEKING;
    ga_set_byte(0x38, cdd.drive_status);
    ga_set_byte(0x39, 0x0F);
    clear_report(0x3A);
    ga_set_byte(0x41, cmd == 0x03 ? 0x0F : 0x0E);
    return;
  }
  case 0x06:
  case 0x0A:
    ga_set_byte(0x36, 1);
    cdd.drive_status = CD_PAUSED;
    ga_set_byte(0x38, CD_PAUSED);
    break;
  case 0x07:
    cdd.drive_status = CD_READY_PLAYING;
    ga_set_byte(0x38, CD_READY_PLAYING);
    break;
  case 0x08:
  case 0x09:
    cdd.scan_step = cmd == 0x08 ? 30 : -30;
    cdd.drive_status = CD_SCANNING;
    ga_set_byte(0x38, CD_SCANNING);
    break;
  case 0x0D:
    ga_set_byte(0x36, 1);
    cdd.drive_status = CD_STATUS_5;
    ga_set_byte(0x38, CD_STATUS_5);
    clear_report(0x39);
    ga_set_byte(0x41, 0x0A);
    return;
  default:
    ga_set_byte(0x38, cdd.drive_status);
    break;
  }
  checksum();
}

// One frame of subcode from the .sub file into the gate array's ring.
static void read_subcode(void) {
  u8 a = (u8)((ga_byte(0x69) + 98) & 0x7E);
  ga_set_byte(0x69, a);
  u8 raw[96];
  if (rfread(raw, 1, 96, cdd.toc.subcode_file) != 96)
    memset(raw, 0, sizeof(raw));
  for (int m = 0; m < 48; m++) {
    u8 sym[2] = {0, 0};
    for (int h = 0; h < 2; h++) {
      int s = 2 * m + h;
      for (int k = 0; k < 8; k++)
        sym[h] |= (u8)(((raw[12 * k + (s >> 3)] >> (7 - (s & 7))) & 1) << (7 - k));
    }
    ga_set_word(0x100 + ((a + 2 * m) & 0x7F), (u16)((sym[0] << 8) | sym[1]));
  }
  if (ga_byte(0x33) & 0x40) {
    ext.cd_hw.pending_irqs |= 0x40;
    s68k_update_irq((ext.cd_hw.pending_irqs & ga_byte(0x33)) >> 1);
  }
}

void cdd_update(void) {
  cd_toc &toc = cdd.toc;
  switch (cdd.drive_status) {
  case CD_SEEKING:
    if (cdd.delay_steps)
      cdd.delay_steps--;
    else
      cdd.drive_status = CD_PAUSED;
    return;
  case CD_READY_PLAYING: {
    if (cdd.delay_steps) {
      cdd.delay_steps--;
      return;
    }
    if (cdd.current_track >= toc.last_track) {
      cdd.drive_status = CD_END_OF_DISC;
      return;
    }
    if (toc.subcode_file)
      read_subcode();
    cd_track *t = current();
    if (t->is_data) {
      s32 abs = cdd.pickup_frame + 150;
      u8 header[4] = {bcd8(abs / CD_FRAMES_PER_MINUTE), bcd8((abs / CD_FRAMES_PER_SECOND) % 60), bcd8(abs % CD_FRAMES_PER_SECOND), 0x01};
      cdc_decoder_update(header);
    } else {
      if (cdd.pickup_frame >= t->start_frame)
        ga_set_byte(0x36, 0);
      static const u8 zero[4] = {0, 0, 0, 0};
      cdc_decoder_update(zero);
    }
    cdd.pickup_frame++;
    if (cdd.pickup_frame >= current()->end_frame) {
      cdd.current_track++;
      ga_set_byte(0x36, 1);
      enter_track();
    }
    return;
  }
  case CD_SCANNING: {
    cdd.pickup_frame += cdd.scan_step;
    if (cdd.pickup_frame >= current()->end_frame) {
      cdd.current_track++;
      if (cdd.current_track >= toc.last_track) {
        cdd.current_track = toc.last_track;
        cdd.pickup_frame = toc.disc_end;
        ga_set_byte(0x36, 1);
        cdd.drive_status = CD_END_OF_DISC;
        return;
      }
      cdd.pickup_frame = current()->start_frame;
    } else if (cdd.pickup_frame < current()->start_frame) {
      if (cdd.current_track <= 0) {
        cdd.current_track = 0;
        cdd.pickup_frame = 0;
      } else {
        cdd.current_track--;
        cdd.pickup_frame = current()->end_frame;
      }
    }
    cd_track *t = current();
    ga_set_byte(0x36, t->is_data ? 1 : 0);
    if (toc.subcode_file)
      seek_file(toc.subcode_file, (s64)cdd.pickup_frame * 96);
    position_source(cdd.pickup_frame, (s64)(cdd.pickup_frame - t->start_frame) * CD_FRAME_SAMPLES);
    return;
  }
  default:
    return;
  }
}

// Loads hunk h of the CHD image into the hunk buffer unless it is there;
// a hunk that does not decompress is logged once and not tried again.
static bool chd_load_hunk(s64 h) {
  if (h == cdd.chd_cached_hunk)
    return true;
  if (h < 0 || h > INT32_MAX || h == chd_bad_hunk)
    return false;
  if (chd_read(cdd.chd_image, (u32)h, cdd.chd_hunk) == CHDERR_NONE) {
    cdd.chd_cached_hunk = (s32)h;
    return true;
  }
  cdd.chd_cached_hunk = -1;
  chd_bad_hunk = (s32)h;
  host_log(LOG_ERROR, "CHD image: hunk %d cannot be read; its sectors give read errors, its audio silence\n", (int)h);
  return false;
}

int cdd_read_data(u8 *dst) {
  cd_track *t = current();
  if (!t->is_data || cdd.pickup_frame < 0)
    return 1;
  if (cdd.chd_image) {
    s64 p = (s64)cdd.pickup_frame * CHD_CD_FRAME_BYTES + cdd.toc.track_list[0].file_offset;
    if (p < 0 || !chd_load_hunk(p / cdd.chd_hunk_bytes)) {
      memset(dst, 0, 2048);
      return 0;
    }
    memcpy(dst, cdd.chd_hunk + p % cdd.chd_hunk_bytes + (cdd.sector_bytes == 2048 ? 0 : 16), 2048);
    return 1;
  }
  if (!t->track_file)
    return 1;
  s64 pos = cdd.sector_bytes == 2048 ? (s64)cdd.pickup_frame * 2048 : (s64)cdd.pickup_frame * CD_SECTOR_BYTES + 16;
  rfseek(t->track_file, pos, SEEK_SET);
  s64 got = rfread(dst, 1, 2048, t->track_file);
  if (got < 2048) // past the file's end: no data, never the last sector's
    memset(dst + (got > 0 ? got : 0), 0, (size_t)(2048 - (got > 0 ? got : 0)));
  return 1;
}

// Next stereo sample of the CHD frame stream (big-endian pairs), skipping
// the subcode bytes behind each frame's audio.
static void chd_sample(s16 *l, s16 *r) {
  s32 pos = cdd.chd_audio_pos;
  if (pos % CHD_CD_FRAME_BYTES >= CD_SECTOR_BYTES)
    pos += CHD_CD_FRAME_BYTES - pos % CHD_CD_FRAME_BYTES;
  *l = *r = 0;
  // a hunk that does not decompress plays as silence
  if (chd_load_hunk(pos / cdd.chd_hunk_bytes)) {
    const u8 *s = cdd.chd_hunk + pos % cdd.chd_hunk_bytes;
    *l = (s16)((s[0] << 8) | s[1]);
    *r = (s16)((s[2] << 8) | s[3]);
  }
  cdd.chd_audio_pos = pos + 4 <= INT32_MAX - CHD_CD_FRAME_BYTES ? pos + 4 : pos;
}

// Samples decoded or read into the data controller's buffer as scratch.
#define SCRATCH_SAMPLES (CDC_BUFFER_BYTES / 4)

static int fill_scratch(cd_track *t, int count) {
  u8 *buf = cdc.buffer;
  int bytes = count * 4, got = 0;
  if (ogg_open(t)) {
    while (got < bytes) {
      long r = ov_read(&t->ogg_stream, (char *)buf + got, bytes - got, nullptr);
      if (r <= 0)
        break;
      got += (int)r;
    }
  } else {
    s64 r = rfread(buf, 1, (size_t)bytes, t->track_file);
    got = r > 0 ? (int)r : 0;
  }
  if (got < bytes)
    memset(buf + got, 0, (size_t)(bytes - got));
  return got;
}

void cdd_read_audio(unsigned int samples) {
  blip_buffer *buf = snd.buffers[SND_BUF_CDDA];
  if (!buf)
    return;
  int s = blip_clocks_needed(buf, (int)samples);
  cd_track *t = current();
  if (ga_byte(0x36) == 0 && t->track_file) {
    cdd.track_sample_pos += s;
    s32 target = ext.cd_hw.ga_regs[0x34 >> 1] >> 4;
    // also with audio hard-disabled: the track is read on (its file
    // position and the data controller's buffer are the machine's state)
    {
      s32 pl = cdd.last_audio[0], pr = cdd.last_audio[1];
      bool ogg = ogg_open(t);
      for (int base = 0; base < s; base += SCRATCH_SAMPLES) {
        int count = s - base < SCRATCH_SAMPLES ? s - base : SCRATCH_SAMPLES;
        if (!cdd.chd_image)
          fill_scratch(t, count);
        const u8 *p = cdc.buffer;
        for (int i = 0; i < count; i++, p += 4) {
          if (cdd.fader_level == 0 && target == 0)
            break;
          s16 L, R;
          if (cdd.chd_image)
            chd_sample(&L, &R);
          else if (ogg) {
            memcpy(&L, p, 2);
            memcpy(&R, p + 2, 2);
          } else {
            L = (s16)(p[0] | (p[1] << 8));
            R = (s16)(p[2] | (p[3] << 8));
          }
          s32 m = cdd.fader_level & 0x7FC;
          if (!m)
            m = cdd.fader_level & 3;
          s32 l = (L * m) / 1024, r = (R * m) / 1024;
          blip_add_delta_fast(buf, (u32)(base + i), l - pl, r - pr);
          pl = l;
          pr = r;
          if (cdd.fader_level < target)
            cdd.fader_level++;
          else if (cdd.fader_level > target)
            cdd.fader_level--;
        }
      }
      cdd.last_audio[0] = (s16)pl;
      cdd.last_audio[1] = (s16)pr;
    }
  } else if (cdd.last_audio[0] || cdd.last_audio[1]) {
    blip_add_delta_fast(buf, 0, -cdd.last_audio[0], -cdd.last_audio[1]);
    cdd.last_audio[0] = cdd.last_audio[1] = 0;
  }
  blip_end_frame(buf, (u32)s);
}

int cdd_context_save(u8 *state) {
  int pos = 0;
  cd_track *t = current();
  s32 rem = t->is_data ? 0 : cdd.track_sample_pos - (cdd.pickup_frame - t->start_frame) * CD_FRAME_SAMPLES;
  u32 word8 = ((u32)rem << 8) | (u32)(cdd.current_track & 0xFF);
  state_save_bytes(state, pos, &cdd.step_accumulator, 4);
  state_save_bytes(state, pos, &cdd.delay_steps, 4);
  state_save_bytes(state, pos, &word8, 4);
  state_save_bytes(state, pos, &cdd.pickup_frame, 4);
  state_save_bytes(state, pos, &cdd.scan_step, 4);
  state_save_bytes(state, pos, &cdd.fader_level, 4);
  state_save_bytes(state, pos, &cdd.drive_status, 1);
  return pos;
}

int cdd_context_load(u8 *state) {
  int pos = 0;
  u32 word8;
  state_load_bytes(state, pos, &cdd.step_accumulator, 4);
  state_load_bytes(state, pos, &cdd.delay_steps, 4);
  state_load_bytes(state, pos, &word8, 4);
  state_load_bytes(state, pos, &cdd.pickup_frame, 4);
  state_load_bytes(state, pos, &cdd.scan_step, 4);
  state_load_bytes(state, pos, &cdd.fader_level, 4);
  state_load_bytes(state, pos, &cdd.drive_status, 1);
  cd_toc &toc = cdd.toc;
  cdd.current_track = (s32)(word8 & 0xFF);
  if (cdd.current_track > toc.last_track) // a state from another disc
    cdd.current_track = toc.last_track;
  s32 rem = (s32)word8 >> 8;
  // frame addresses outside a disc's range are treated as its end
  if (cdd.pickup_frame < -150 || cdd.pickup_frame > CD_MAX_FRAMES)
    cdd.pickup_frame = toc.disc_end;
  cd_track *t = current();
  s32 p = cdd.pickup_frame > t->start_frame ? cdd.pickup_frame : t->start_frame;
  if (toc.subcode_file)
    seek_file(toc.subcode_file, (s64)p * 96);
  s64 sample_pos = (s64)(cdd.pickup_frame - t->start_frame) * CD_FRAME_SAMPLES + rem;
  if (cdd.chd_image) {
    set_chd_audio_pos((s64)t->file_offset + (s64)p * CHD_CD_FRAME_BYTES);
    if (!t->is_data) {
      cdd.track_sample_pos = (s32)sample_pos;
      s32 q = cdd.track_sample_pos / CD_FRAME_SAMPLES, r = cdd.track_sample_pos % CD_FRAME_SAMPLES;
      set_chd_audio_pos((s64)t->file_offset + (s64)(t->start_frame + q) * CHD_CD_FRAME_BYTES + r * 4);
    }
  } else if (t->is_data) {
    seek_file(t->track_file, (s64)p * cdd.sector_bytes);
  } else if (ogg_open(t)) {
    cdd.track_sample_pos = (s32)sample_pos;
    ov_pcm_seek(&t->ogg_stream, (s64)p * CD_FRAME_SAMPLES - t->file_offset + rem);
  } else if (t->track_file) {
    cdd.track_sample_pos = (s32)sample_pos;
    seek_file(t->track_file, ((s64)cdd.pickup_frame * CD_FRAME_SAMPLES + rem) * 4 - t->file_offset);
  }
  return pos;
}

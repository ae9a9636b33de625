// Mega CD drive: its commands and 75 Hz step, data sectors for the decoder
// and CD audio, over the disc image the reader (cd_image.cpp) opened.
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
#include "cd/ga_regs.h"
#include "m68k/m68k.h"
#include "sound/sound.h"
#include "host/host_services.h"

#define cdd ext.cd_hw.cdd
#define cdc ext.cd_hw.cdc

// clang-format off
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
// clang-format on

// ---------------------------------------------------------------------------
// Drive

void cdd_init(int samplerate) {
  if (snd.buffers[SND_BUF_CDDA]) blip_set_rates(snd.buffers[SND_BUF_CDDA], 44100, samplerate);
}

s16 *cdd_last_audio(void) { return cdd.last_audio; }

void cdd_reset(void) {
  cdd.step_accumulator = 0;
  cdd.delay_steps = 0;
  cdd.current_track = 0;
  cdd.pickup_frame = 0;
  cdd.fader_level = 1024;
  cdd.last_audio[0] = cdd.last_audio[1] = 0;
  cdd.tray_held = 0;
  cdd.drive_status = cdd.disc_loaded ? CD_STOPPED : CD_NO_DISC;
}

static inline u8 bcd8(s32 n) { return lut_BCD_8[(u32)n % 100]; }
static inline u16 bcd16(s32 n) { return lut_BCD_16[(u32)n % 100]; }

// Minutes, seconds and frames of a time in frames into the status words.
static void report_time(s32 t) {
  if (t < 0) t = 0;
  ga_w(GA_CDD_MIN) = bcd16(t / CD_FRAMES_PER_MINUTE);
  ga_w(GA_CDD_SEC) = bcd16((t / CD_FRAMES_PER_SECOND) % 60);
  ga_w(GA_CDD_FRAME) = bcd16(t % CD_FRAMES_PER_SECOND);
}

static void checksum(void) {
  u32 sum = 0;
  for (u32 n = GA_CDD_STATUS; n < GA_CDD_SUM; n++) sum += ga_b(n);
  ga_b(GA_CDD_SUM) = (u8)(~sum & 0x0F);
}

static void report_track_number(void) {
  ga_w(GA_CDD_MIN) = cdd.current_track >= cdd.toc.last_track ? 0x0A0A : bcd16(cdd.current_track + 1);
}

static inline cd_track *current(void) { return &cdd.toc.track_list[cdd.current_track]; }

static void seek_file(RFILE *fd, s64 pos) {
  if (fd) rfseek(fd, pos < 0 ? 0 : pos, SEEK_SET);
}

static void set_chd_audio_pos(s64 pos) { cdd.chd_audio_pos = (pos < 0 || pos > INT32_MAX) ? 0 : (s32)pos; }

// Places the audio or data source of the current track at frame p; for an
// audio track the sample position becomes sample_pos.
static void position_source(s32 p, s64 sample_pos) {
  cd_track *t = current();
  if (cdd.chd_image) {
    set_chd_audio_pos((s64)t->file_offset + (s64)p * CHD_CD_FRAME_BYTES);
    if (!t->is_data) cdd.track_sample_pos = (s32)sample_pos;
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
  while (i < toc.last_track && target >= toc.track_list[i].end_frame) i++;
  cdd.current_track = i;
  cd_track *t = current();
  s32 p = target > t->start_frame ? target : t->start_frame;
  position_source(p, (s64)(target - t->start_frame) * CD_FRAME_SAMPLES);
  if (toc.subcode_file) seek_file(toc.subcode_file, (s64)p * 96);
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
  u8 sub = ga_b(GA_CDD_CMD_REPORT) & 0x0F;
  if (sub > 5) return;
  ga_b(GA_CDD_STATUS) = cdd.drive_status;
  ga_b(GA_CDD_REPORT) = sub;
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
      ga_w(GA_CDD_SEC) = 0;
      ga_w(GA_CDD_FRAME) = 0;
      break;
    case 3: report_time(toc.disc_end + 150); break;
    case 4:
      ga_w(GA_CDD_MIN) = 0x0001;
      ga_w(GA_CDD_SEC) = bcd16(toc.last_track);
      ga_w(GA_CDD_FRAME) = 0;
      break;
    case 5: {
      int n = 10 * ga_b(GA_CDD_CMD_TRACK) + ga_b(GA_CDD_CMD_TRACK + 1);
      // a track number outside the table answers with the lead-out
      const cd_track *t = (n >= 1 && n <= toc.last_track) ? &toc.track_list[n - 1] : &toc.track_list[toc.last_track];
      report_time(t->start_frame + 150);
      if (t->is_data) ga_b(GA_CDD_FRAME) |= 0x08;
      b40 = (u8)(n % 10);
      break;
    }
  }
  ga_b(GA_CDD_FLAGS) = b40;
  checksum();
}

static void clear_report(u32 from) {
  for (u32 n = from; n < GA_CDD_SUM; n++) ga_b(n) = 0;
}

void cdd_open_tray(void) {
  cdd.tray_held = 1;
  cdd.drive_status = CD_TRAY_OPEN;
  cdd.delay_steps = 0;
  ga_b(GA_CDD_MUTE) = 1; // no audio out
}

void cdd_close_tray(void) {
  cdd.tray_held = 0;
  cdd.delay_steps = 0;
  cdd.scan_step = 0;
  cdd.drive_status = cdd.disc_loaded ? CD_STOPPED : CD_NO_DISC;
  if (cdd.disc_loaded) position(0);
  cdd.pickup_frame = 0;
}

bool cdd_tray_open(void) { return cdd.drive_status == CD_TRAY_OPEN; }

void cdd_process(void) {
  u8 cmd = ga_b(GA_CDD_CMD) & 0x0F;
  if (cdd.tray_held && cmd != 0x00) {
    ga_b(GA_CDD_STATUS) = CD_TRAY_OPEN; // nothing to read with the tray open
    checksum();
    return;
  }
  // nor without a disc: play, seek, pause, resume and scan find none
  if (!cdd.disc_loaded && cmd >= 0x03 && cmd <= 0x0A && cmd != 0x05) {
    ga_b(GA_CDD_STATUS) = CD_NO_DISC;
    checksum();
    return;
  }
  s32 target = CD_FRAMES_PER_SECOND * (60 * (10 * ga_b(GA_CDD_CMD_MIN) + ga_b(GA_CDD_CMD_MIN + 1)) +
                                       10 * ga_b(GA_CDD_CMD_SEC) + ga_b(GA_CDD_CMD_SEC + 1)) +
               10 * ga_b(GA_CDD_CMD_FRAME) + ga_b(GA_CDD_CMD_FRAME + 1) - 150;
  switch (cmd) {
    case 0x00:
      ga_b(GA_CDD_STATUS) = cdd.drive_status;
      if (ga_b(GA_CDD_REPORT) == 0x0F && cdd.delay_steps == 0) {
        ga_b(GA_CDD_REPORT) = 2;
        report_track_number();
      }
      break;
    case 0x01:
    case 0x0C:
      // the drive answers and goes on answering "stopped" (or "no disc")
      cdd.drive_status = cdd.disc_loaded ? CD_STOP : CD_NO_DISC;
      ga_b(GA_CDD_MUTE) = 1;
      clear_report(GA_CDD_REPORT);
      ga_b(GA_CDD_STATUS) = cdd.drive_status;
      break;
    case 0x02: toc_report(); return;
    case 0x03:
    case 0x04: {
      s32 dist = target - cdd.pickup_frame;
      s32 steps = (dist < 0 ? -dist : dist) / 2250;
      if (cmd == 0x03)
        cdd.delay_steps = (cdd.delay_steps ? cdd.delay_steps : 10) + steps;
      else
        cdd.delay_steps = steps;
      position(target);
      ga_b(GA_CDD_MUTE) = 1;
      cdd.drive_status = cmd == 0x03 ? CD_READY_PLAYING : CD_SEEKING;
      ga_b(GA_CDD_STATUS) = cdd.drive_status;
      ga_b(GA_CDD_REPORT) = 0x0F;
      clear_report(GA_CDD_MIN);
      ga_b(GA_CDD_SUM) = cmd == 0x03 ? 0x0F : 0x0E;
      return;
    }
    case 0x06:
    case 0x0A:
      ga_b(GA_CDD_MUTE) = 1;
      cdd.drive_status = CD_PAUSED;
      ga_b(GA_CDD_STATUS) = CD_PAUSED;
      break;
    case 0x07:
      cdd.drive_status = CD_READY_PLAYING;
      ga_b(GA_CDD_STATUS) = CD_READY_PLAYING;
      break;
    case 0x08:
    case 0x09:
      cdd.scan_step = cmd == 0x08 ? 30 : -30;
      cdd.drive_status = CD_SCANNING;
      ga_b(GA_CDD_STATUS) = CD_SCANNING;
      break;
    case 0x0D:
      ga_b(GA_CDD_MUTE) = 1;
      cdd.drive_status = CD_STATUS_5;
      ga_b(GA_CDD_STATUS) = CD_STATUS_5;
      clear_report(GA_CDD_REPORT);
      ga_b(GA_CDD_SUM) = 0x0A;
      return;
    default: ga_b(GA_CDD_STATUS) = cdd.drive_status; break;
  }
  checksum();
}

// A command as the sub-CPU sends it: the last nibble written (GA_CDD_CMD_SUM)
// is the complement of the sum of the nine before it. A drive that finds
// another answers with its checksum-error status and does nothing.
void cdd_command(void) {
  u32 sum = 0;
  for (u32 n = GA_CDD_CMD; n < GA_CDD_CMD_SUM; n++) sum += ga_b(n) & 0x0F;
  if ((ga_b(GA_CDD_CMD_SUM) & 0x0F) == (~sum & 0x0F)) {
    cdd_process();
    return;
  }
  ga_b(GA_CDD_STATUS) = CD_CHECKSUM_ERROR;
  checksum();
}

// The drive's report at a 75 Hz step while the host clock is on: it
// carries the answer to the command sent since the last report (the
// checksum byte's high nibble is clear until that answer is out), else the drive's
// status as it is now.
void cdd_report(void) {
  u8 last = ga_b(GA_CDD_CMD_SUM);
  if (!(last & 0xF0)) {
    ga_b(GA_CDD_CMD_SUM) = (u8)(last | 0xF0);
    return;
  }
  if (ga_b(GA_CDD_STATUS) == cdd.drive_status) return;
  ga_b(GA_CDD_STATUS) = cdd.drive_status;
  checksum();
}

// The subcode of the frame read or played: every frame's block goes to the
// gate array's ring (from the .sub file when there is one) and raises the
// subcode interrupt, audio frames as well as data frames.
static void read_subcode(void) {
  u8 a = (u8)((ga_b(GA_SUBCODE_ADDR) + 98) & 0x7E);
  ga_b(GA_SUBCODE_ADDR) = a;
  if (cdd.toc.subcode_file) {
    u8 raw[96];
    if (rfread(raw, 1, 96, cdd.toc.subcode_file) != 96) memset(raw, 0, sizeof(raw));
    for (int m = 0; m < 48; m++) {
      u8 sym[2] = {0, 0};
      for (int h = 0; h < 2; h++) {
        int s = 2 * m + h;
        for (int k = 0; k < 8; k++) sym[h] |= (u8)(((raw[12 * k + (s >> 3)] >> (7 - (s & 7))) & 1) << (7 - k));
      }
      ga_w(GA_SUBCODE_BUF + ((a + 2 * m) & 0x7F)) = (u16)((sym[0] << 8) | sym[1]);
    }
  }
  if (ga_b(GA_IRQ_MASK) & 0x40) {
    ext.cd_hw.pending_irqs |= 0x40;
    s68k_update_irq((ext.cd_hw.pending_irqs & ga_b(GA_IRQ_MASK)) >> 1);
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
      read_subcode();
      cd_track *t = current();
      if (t->is_data) {
        s32 abs = cdd.pickup_frame + 150;
        u8 header[4] = {bcd8(abs / CD_FRAMES_PER_MINUTE), bcd8((abs / CD_FRAMES_PER_SECOND) % 60),
                        bcd8(abs % CD_FRAMES_PER_SECOND), 0x01};
        cdc_decoder_update(header);
      } else {
        if (cdd.pickup_frame >= t->start_frame) ga_b(GA_CDD_MUTE) = 0;
        static const u8 zero[4] = {0, 0, 0, 0};
        cdc_decoder_update(zero);
      }
      cdd.pickup_frame++;
      if (cdd.pickup_frame >= current()->end_frame) {
        cdd.current_track++;
        ga_b(GA_CDD_MUTE) = 1;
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
          ga_b(GA_CDD_MUTE) = 1;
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
      ga_b(GA_CDD_MUTE) = t->is_data ? 1 : 0;
      if (toc.subcode_file) seek_file(toc.subcode_file, (s64)cdd.pickup_frame * 96);
      position_source(cdd.pickup_frame, (s64)(cdd.pickup_frame - t->start_frame) * CD_FRAME_SAMPLES);
      return;
    }
    default: return;
  }
}

// Loads hunk h of the CHD image into the hunk buffer unless it is there;
// a hunk that does not decompress is logged once and not tried again.
static bool chd_load_hunk(s64 h) {
  if (h == cdd.chd_cached_hunk) return true;
  if (h < 0 || h > INT32_MAX || h == chd_bad_hunk) return false;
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
  if (!t->is_data || cdd.pickup_frame < 0) return 1;
  if (cdd.chd_image) {
    s64 p = (s64)cdd.pickup_frame * CHD_CD_FRAME_BYTES + cdd.toc.track_list[0].file_offset;
    if (p < 0 || !chd_load_hunk(p / cdd.chd_hunk_bytes)) {
      memset(dst, 0, 2048);
      return 0;
    }
    memcpy(dst, cdd.chd_hunk + p % cdd.chd_hunk_bytes + (cdd.sector_bytes == 2048 ? 0 : 16), 2048);
    return 1;
  }
  if (!t->track_file) return 1;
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
  if (pos % CHD_CD_FRAME_BYTES >= CD_SECTOR_BYTES) pos += CHD_CD_FRAME_BYTES - pos % CHD_CD_FRAME_BYTES;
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
      if (r <= 0) break;
      got += (int)r;
    }
  } else {
    s64 r = rfread(buf, 1, (size_t)bytes, t->track_file);
    got = r > 0 ? (int)r : 0;
  }
  if (got < bytes) memset(buf + got, 0, (size_t)(bytes - got));
  return got;
}

void cdd_read_audio(unsigned int samples) {
  blip_buffer *buf = snd.buffers[SND_BUF_CDDA];
  if (!buf) return;
  int s = blip_clocks_needed(buf, (int)samples);
  cd_track *t = current();
  if (ga_b(GA_CDD_MUTE) == 0 && t->track_file) {
    cdd.track_sample_pos += s;
    s32 target = ga_w(GA_FADER) >> 4;
    // also with audio hard-disabled: the track is read on (its file
    // position and the data controller's buffer are the machine's state)
    {
      s32 pl = cdd.last_audio[0], pr = cdd.last_audio[1];
      bool ogg = ogg_open(t);
      for (int base = 0; base < s; base += SCRATCH_SAMPLES) {
        int count = s - base < SCRATCH_SAMPLES ? s - base : SCRATCH_SAMPLES;
        if (!cdd.chd_image) fill_scratch(t, count);
        const u8 *p = cdc.buffer;
        for (int i = 0; i < count; i++, p += 4) {
          if (cdd.fader_level == 0 && target == 0) break;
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
          if (!m) m = cdd.fader_level & 3;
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

// The block: these fields in this order. The third packs the track number
// (bits 0-7) with the samples played past the start of the pickup's frame.
static u32 track_word;
static const struct {
  void *ptr;
  int size;
} context_fields[] = {
    {&cdd.step_accumulator, 4}, {&cdd.delay_steps, 4}, {&track_word, 4},       {&cdd.pickup_frame, 4},
    {&cdd.scan_step, 4},        {&cdd.fader_level, 4}, {&cdd.drive_status, 1},
};

int cdd_context_save(u8 *state) {
  cd_track *t = current();
  s32 rem = t->is_data ? 0 : cdd.track_sample_pos - (cdd.pickup_frame - t->start_frame) * CD_FRAME_SAMPLES;
  track_word = ((u32)rem << 8) | (u32)(cdd.current_track & 0xFF);
  int pos = 0;
  for (const auto &f : context_fields) state_save_bytes(state, pos, f.ptr, f.size);
  return pos;
}

int cdd_context_load(u8 *state) {
  int pos = 0;
  for (const auto &f : context_fields) state_load_bytes(state, pos, f.ptr, f.size);
  if (cdd.drive_status != CD_TRAY_OPEN) cdd.tray_held = 0; // an image without the host's tray record
  u32 word8 = track_word;
  cd_toc &toc = cdd.toc;
  cdd.current_track = (s32)(word8 & 0xFF);
  if (cdd.current_track > toc.last_track) // a state from another disc
    cdd.current_track = toc.last_track;
  s32 rem = (s32)word8 >> 8;
  // frame addresses outside a disc's range are treated as its end
  if (cdd.pickup_frame < -150 || cdd.pickup_frame > CD_MAX_FRAMES) cdd.pickup_frame = toc.disc_end;
  cd_track *t = current();
  s32 p = cdd.pickup_frame > t->start_frame ? cdd.pickup_frame : t->start_frame;
  if (toc.subcode_file) seek_file(toc.subcode_file, (s64)p * 96);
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

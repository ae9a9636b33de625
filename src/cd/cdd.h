// Mega CD drive and disc-image reader: table of contents built from CHD,
// cue-sheet, ISO/BIN and audio-track files, the drive's commands, its 75 Hz
// step and the CD-audio output.
#pragma once
#include "core/shared.h"
#include "cd/cd_frames.h"
#include <tremor/ivorbisfile.h>

struct RFILE;
struct chd_file;

struct cd_track {
  RFILE *track_file;         // null: no data behind the track
  OggVorbis_File ogg_stream; // datasource non-null while open
  s32 file_offset;
  s32 start_frame;
  s32 end_frame;
  s32 is_data;
};

#define CD_MAX_TRACKS 99

struct cd_toc {
  s32 disc_end;
  s32 last_track;
  cd_track track_list[CD_MAX_TRACKS + 1];
  RFILE *subcode_file;
};

struct cd_drive {
  u32 step_accumulator;
  s32 delay_steps;
  s32 disc_loaded;
  s32 current_track;
  s32 pickup_frame;
  s32 scan_step;
  s32 fader_level;
  u8 drive_status;
  u16 sector_bytes;
  cd_toc toc;
  chd_file *chd_image;
  u8 *chd_hunk;
  s32 chd_hunk_bytes;
  s32 chd_cached_hunk;
  s32 chd_audio_pos;
  s16 last_audio[2];
  s32 track_sample_pos;
  u8 tray_held; // the user holds the tray open (see cdd_open_tray)
};

// drive_status codes
enum {
  CD_STOP = 0, // stopped by a stop command, disc present
  CD_READY_PLAYING = 1,
  CD_SEEKING = 2,
  CD_SCANNING = 3,
  CD_PAUSED = 4,
  CD_STATUS_5 = 5,
  CD_TRAY_OPEN = 5,      // the tray is open: the drive reads no disc
  CD_CHECKSUM_ERROR = 6, // reported only: the command was not carried out
  CD_STOPPED = 9,        // disc present, table of contents read: the state after a reset
  CD_NO_DISC = 11,
  CD_END_OF_DISC = 12
};

#define CDD_CONTEXT_SIZE 25
#define CD_DISC_HEADER_BYTES 0x210

extern const u8 lut_BCD_8[100];
extern const u16 lut_BCD_16[100];

int cdd_load(const char *filename, char *header);
void cdd_unload(void);
void cdd_init(int samplerate);
void cdd_reset(void);
void cdd_process(void);
// The command the sub-CPU sent (bytes 0x42-0x4B): carried out by
// cdd_process when its checksum holds, else answered with an error.
void cdd_command(void);
// The report the drive sends on a 75 Hz step while the host clock is on.
void cdd_report(void);
void cdd_update(void);
// Writes the 2,048 user-data bytes of the data sector under the pickup;
// 0 when it cannot be read (the bytes are then zero), 1 otherwise.
int cdd_read_data(u8 *dst);
void cdd_read_audio(unsigned int samples);
// The tray, opened and closed by the user. While the user holds it open
// the drive reports it open and takes no command; closing it puts the drive
// at the start of whatever disc is then loaded (none: no disc), stopped.
// A program opens and closes it with commands 13 and 12.
void cdd_open_tray(void);
void cdd_close_tray(void);
bool cdd_tray_open(void);
int cdd_context_save(u8 *state);
int cdd_context_load(u8 *state);

// Last left/right CD-audio level (cd_drive.last_audio), for the sound
// stage's fast save states.
s16 *cdd_last_audio(void);

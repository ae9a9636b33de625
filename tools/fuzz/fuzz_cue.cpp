// Cue sheets with their track files, read by the disc reader and played by
// the drive. Input: one byte of flags, the sheet up to a zero byte, then
// track files as (name index, 16-bit little-endian length, bytes).
// Flags, bits 0-1: the content is 0 the sheet "game.cue", 1 "GAME.CUE", 2 the
// data image "data.iso" with the sheet beside it as "data.cue", 3 the
// cartridge "rom.md" with the sheet as "rom.cue" (CD audio for a cartridge).
// Bit 2: seek to and play the first tracks. Bit 3 alone of bits 3-7: load
// and unload through the entry points with a stand-in BIOS instead, when
// the input's bytes sum to a multiple of 16 (fuzz_frame_granted).
// Beside the input's files the scratch folder always holds "data.iso" (a
// 2048-byte data track), "data.bin" (the same in 2352-byte sectors) and
// "song.wav" (ten frames of audio).
#include "fuzz_host.h"
#include <cstring>
#include <unistd.h>
#include "cd/scd.h"
#include "cd/ga_regs.h"
#include "sound/sound.h"

// a load through the entry points builds a whole Mega CD: one mutant in
// this many of an input that asks for one does it
#define LOAD_ONE_IN 16

static const char *const track_names[] = {"a.bin", "b.wav", "c.ogg", "Track 04.wav", "e.iso"};
static const int TRACK_NAMES = 5;

static void sector(std::vector<uint8_t> &img, int s, bool raw) {
  std::vector<uint8_t> user(2048);
  for (int i = 0; i < 2048; i++) user[i] = (uint8_t)(s + i);
  if (s == 0) {
    memcpy(&user[0], "SEGADISCSYSTEM  ", 16);
    memset(&user[0x100], ' ', 0x110);
    memcpy(&user[0x100], "SEGA MEGA DRIVE ", 16);
    user[0x20B] = 0;
  }
  if (raw) {
    static const uint8_t sync[16] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 2, 0, 1};
    img.insert(img.end(), sync, sync + 16);
  }
  img.insert(img.end(), user.begin(), user.end());
  if (raw) img.insert(img.end(), 288, 0);
}

static void write_fixed_files(void) {
  std::vector<uint8_t> iso, bin;
  for (int s = 0; s < 20; s++) {
    sector(iso, s, false);
    sector(bin, s, true);
  }
  fuzz_write("data.iso", iso.data(), iso.size());
  fuzz_write("data.bin", bin.data(), bin.size());
  std::vector<uint8_t> wav = {'R', 'I', 'F', 'F', 0,  0, 0,   0,   'W', 'A',  'V',  'E',  'f', 'm',  't',
                              ' ', 16,  0,   0,   0,  1, 0,   2,   0,   0x44, 0xAC, 0,    0,   0x10, 0xB1,
                              2,   0,   4,   0,   16, 0, 'd', 'a', 't', 'a',  0x60, 0x5E, 0,   0};
  for (int i = 0; i < 10 * 588; i++)
    for (int k = 0; k < 4; k++) wav.push_back((uint8_t)(i * 7 + k));
  fuzz_write("song.wav", wav.data(), wav.size());
  std::vector<uint8_t> rom(0x20000, 0);
  memcpy(&rom[0x100], "SEGA MEGA DRIVE ", 16);
  fuzz_write("rom.md", rom.data(), rom.size());
  // stand-in CD BIOS: reset vectors into a bra.s * loop
  std::vector<uint8_t> bios(0x20000, 0);
  const uint8_t vectors[8] = {0x00, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x02, 0x00};
  memcpy(&bios[0], vectors, 8);
  bios[0x200] = 0x60;
  bios[0x201] = 0xFE;
  for (const char *n : {"bios_CD_U.bin", "bios_CD_E.bin", "bios_CD_J.bin"}) fuzz_write(n, bios.data(), bios.size());
}

// What this input wrote beside the fixed files, removed after it.
static std::vector<std::string> written;

static void write_input_file(const char *name, const uint8_t *data, size_t size) {
  written.push_back(fuzz_write(name, data, size));
}

static void remove_input_files(void) {
  for (const std::string &path : written) unlink(path.c_str());
  written.clear();
}

// Seeks to each of the first tracks and plays a few steps of it, reading
// data sectors into the decoder and audio into the CD-audio buffer.
static void play(void) {
  static blip_buffer *cdda;
  if (!cdda) cdda = blip_new(4410);
  blip_buffer *saved = snd.buffers[SND_BUF_CDDA];
  snd.buffers[SND_BUF_CDDA] = cdda;
  cdd_init(44100);
  cd_drive &drive = ext.cd_hw.cdd;
  cdc_init();
  cdc_reset();
  ga_b(GA_CDC_ADDR) = 0x0A;
  cdc_reg_w(CDC_DECEN | CDC_WRRQ);
  cdd_reset();
  for (int t = 0; t <= drive.toc.last_track && t < 3; t++) {
    ga_b(GA_CDD_CMD) = 3; // seek and play
    int f = drive.toc.track_list[t].start_frame + 150;
    ga_b(GA_CDD_CMD_MIN) = (u8)(f / 45000 % 10);
    ga_b(GA_CDD_CMD_MIN + 1) = (u8)(f / 4500 % 10);
    ga_b(GA_CDD_CMD_SEC) = (u8)(f / 75 % 60 / 10);
    ga_b(GA_CDD_CMD_SEC + 1) = (u8)(f / 75 % 60 % 10);
    ga_b(GA_CDD_CMD_FRAME) = (u8)(f % 75 / 10);
    ga_b(GA_CDD_CMD_FRAME + 1) = (u8)(f % 75 % 10);
    cdd_process();
    drive.delay_steps = 0;
    ga_w(GA_FADER) = 0x4000;
    // a few samples a step reach every way of reading the track file
    for (int i = 0; i < 3; i++) {
      cdd_update();
      ga_b(GA_CDD_MUTE) = 0;
      cdd_read_audio(48);
      s16 out[2 * 48];
      blip_read_samples(cdda, out, 48);
    }
  }
  snd.buffers[SND_BUF_CDDA] = saved;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1) return 0;
  static bool ready;
  if (!ready) {
    fuzz_host_init();
    write_fixed_files();
    ready = true;
  }
  unsigned flags = data[0];
  const uint8_t *end = data + size;
  const uint8_t *p = data + 1;
  const uint8_t *zero = (const uint8_t *)memchr(p, 0, (size_t)(end - p));
  const uint8_t *sheet_end = zero ? zero : end;
  static const char *const sheet_names[4] = {"game.cue", "GAME.CUE", "data.cue", "rom.cue"};
  static const char *const contents[4] = {"game.cue", "GAME.CUE", "data.iso", "rom.md"};
  unsigned how = flags & 3;
  write_input_file(sheet_names[how], p, (size_t)(sheet_end - p));
  p = zero ? zero + 1 : end;
  while (end - p >= 3) {
    unsigned name = p[0] % TRACK_NAMES;
    size_t len = p[1] | p[2] << 8;
    p += 3;
    if (len > (size_t)(end - p)) len = (size_t)(end - p);
    write_input_file(track_names[name], p, len);
    p += len;
  }
  std::string content = fuzz_dir() + "/" + contents[how];
  if ((flags & 0xF8) == 8 && fuzz_frame_granted(data, size, LOAD_ONE_IN)) {
    // the whole load and unload: a sheet the reader refused is never run as
    // a cartridge (the drive is played below)
    if (fuzz_load(content)) retro_unload_game();
    for (const char *n : {"scd_U.brm", "scd_E.brm", "scd_J.brm", "cart.brm"}) unlink((fuzz_dir() + "/" + n).c_str());
  } else {
    static char header[CD_DISC_HEADER_BYTES];
    cdd_load(content.c_str(), header);
    if (ext.cd_hw.cdd.disc_loaded && (flags & 4)) play();
    cdd_unload();
  }
  remove_input_files();
  return 0;
}

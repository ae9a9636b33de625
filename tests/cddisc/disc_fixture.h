// Disc images written by the tests into a scratch directory.
#pragma once
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include <unistd.h>
#include "cd/scd.h"
#include "cd/ga_regs.h"

// Builds disc images in memory and writes them into a temporary directory that lives as long as
// its owner. User sectors are joined as they are into a 2048-byte image or wrapped first into
// 2352-byte raw sectors; audio frames stand alone or follow a WAV header. In disc_test, SetUp
// clears the global drive state, a test writes an image and hands its path to load, and TearDown
// unloads the disc before the directory is deleted. The accessors reach that same global state.
typedef std::vector<uint8_t> bytes;

struct disc_dir {
  std::string path;
  disc_dir() {
    // Must be a writable array: mkdtemp replaces the X characters in place.
    char tmpl[] = "/tmp/cddisc.XXXXXX";
    path = mkdtemp(tmpl);
  }
  ~disc_dir() {
    std::string cmd = "rm -rf '" + path + "'";
    (void)!system(cmd.c_str());
  }
  std::string file(const std::string &name) const { return path + "/" + name; }
  std::string write(const std::string &name, const bytes &data) const {
    std::string p = file(name);
    FILE *f = fopen(p.c_str(), "wb");
    // An empty vector may have a null data pointer, so it is not passed to fwrite; fopen has
    // already made the empty file.
    if (data.size()) fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return p;
  }
  std::string write_text(const std::string &name, const std::string &text) const {
    return write(name, bytes(text.begin(), text.end()));
  }
};

// A data track: 2048-byte user data per sector, byte i of sector s = (s + i) & 0xFF,
// with the disc header in sector 0 and serial text at 0x180.
static inline bytes user_sector(int s, const char *serial = "GM 00-0000-00") {
  bytes d(2048);
  // The cast wraps at 256, so sectors 1 and 257 hold the same bytes.
  for (int i = 0; i < 2048; i++) d[i] = (uint8_t)(s + i);
  if (s == 0) {
    memcpy(d.data(), "SEGADISCSYSTEM  ", 16);
    memset(d.data() + 0x100, ' ', 0x110);
    memcpy(d.data() + 0x100, "SEGA MEGA DRIVE ", 16);
    memcpy(d.data() + 0x180, serial, strlen(serial));
    d[0x20B] = 0;
  }
  return d;
}

static inline bytes iso_image(int sectors, const char *serial = "GM 00-0000-00") {
  bytes img;
  for (int s = 0; s < sectors; s++) {
    bytes d = user_sector(s, serial);
    img.insert(img.end(), d.begin(), d.end());
  }
  return img;
}

static inline bytes raw_sector(int s, const bytes &user) {
  bytes d(2352, 0);
  static const uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
  memcpy(d.data(), sync, 12);
  // The header time counts 150 frames (two seconds) ahead of the sector number, in BCD. Sector 0
  // gives 00:02:00; sector 4350 gives a = 4500, which is 01:00:00.
  int a = s + 150;
  d[12] = (uint8_t)(((a / 4500) / 10) << 4 | (a / 4500) % 10);
  d[13] = (uint8_t)((((a / 75) % 60) / 10) << 4 | ((a / 75) % 60) % 10);
  d[14] = (uint8_t)(((a % 75) / 10) << 4 | (a % 75) % 10);
  d[15] = 1;
  memcpy(d.data() + 16, user.data(), 2048);
  return d;
}

static inline bytes bin_image(int sectors, const char *serial = "GM 00-0000-00") {
  bytes img;
  for (int s = 0; s < sectors; s++) {
    bytes d = raw_sector(s, user_sector(s, serial));
    img.insert(img.end(), d.begin(), d.end());
  }
  return img;
}

// CD audio: frames of stereo samples, left = frame * 16 + 1, right = -left.
static inline bytes audio_frames(int frames, int16_t base = 100) {
  bytes a((size_t)frames * 2352);
  for (int i = 0; i < frames * 588; i++) {
    // A frame holds 2352 / 4 = 588 stereo samples. The ramp wraps in 16 bits: with base 100, i =
    // 32668 gives -32768.
    int16_t l = (int16_t)(base + i), r = (int16_t) - (base + i);
    a[4 * i] = (uint8_t)l;
    a[4 * i + 1] = (uint8_t)(l >> 8);
    a[4 * i + 2] = (uint8_t)r;
    a[4 * i + 3] = (uint8_t)(r >> 8);
  }
  return a;
}

static inline bytes wav_file(const bytes &samples, const bytes &extra_chunk = {}) {
  static const uint8_t fmt[28] = {0x57, 0x41, 0x56, 0x45, 0x66, 0x6d, 0x74, 0x20, 0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                                  0x02, 0x00, 0x44, 0xac, 0x00, 0x00, 0x10, 0xb1, 0x02, 0x00, 0x04, 0x00, 0x10, 0x00};
  static const uint8_t riff[8] = {'R', 'I', 'F', 'F', 0, 0, 0, 0};
  bytes w;
  w.reserve(8 + 28 + extra_chunk.size() + 8 + samples.size());
  w.insert(w.end(), riff, riff + 8);
  w.insert(w.end(), fmt, fmt + 28);
  w.insert(w.end(), extra_chunk.begin(), extra_chunk.end());
  const char *data = "data";
  w.insert(w.end(), data, data + 4);
  // Without an extra chunk the samples start at byte 8 + 28 + 8 = 44; a 12-byte chunk moves them
  // to 56. Tests that check a track's file offset rely on this.
  uint32_t n = (uint32_t)samples.size();
  for (int i = 0; i < 4; i++) w.push_back((uint8_t)(n >> (8 * i)));
  w.insert(w.end(), samples.begin(), samples.end());
  return w;
}

static inline cd_drive &drive() { return ext.cd_hw.cdd; }
static inline cd_toc &toc() { return ext.cd_hw.cdd.toc; }
// Tracks count from 1 but the list from 0, so track(2) is track_list[1].
static inline cd_track &track(int n) { return ext.cd_hw.cdd.toc.track_list[n - 1]; }

struct disc_test : ::testing::Test {
  disc_dir dir;
  char header[0x210];
  // a drive command: its code and six time digits (minutes, seconds, frames)
  static void command(int code, int m = 0, int s = 0, int f = 0) {
    ga_b(GA_CDD_CMD) = (u8)code;
    // Each register byte takes one decimal digit: 31 frames are written as 3, then 1. All digits
    // must be in place before cdd_process runs the command.
    ga_b(GA_CDD_CMD_MIN) = (u8)(m / 10);
    ga_b(GA_CDD_CMD_MIN + 1) = (u8)(m % 10);
    ga_b(GA_CDD_CMD_SEC) = (u8)(s / 10);
    ga_b(GA_CDD_CMD_SEC + 1) = (u8)(s % 10);
    ga_b(GA_CDD_CMD_FRAME) = (u8)(f / 10);
    ga_b(GA_CDD_CMD_FRAME + 1) = (u8)(f % 10);
    cdd_process();
  }
  void SetUp() override {
    // This overwrites any pointers the drive holds without releasing them, so the previous disc
    // must already be unloaded, as TearDown does.
    memset(&ext.cd_hw.cdd, 0, sizeof(ext.cd_hw.cdd));
    memset(ext.cd_hw.ga_regs, 0, sizeof(ext.cd_hw.ga_regs));
    memset(header, 0, sizeof(header));
  }
  void TearDown() override { cdd_unload(); }
  int load(const std::string &path) { return cdd_load(path.c_str(), header); }
};

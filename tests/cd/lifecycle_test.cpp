// The core opened as a host opens it, with dlopen, and taken through a
// whole session 300 times over: the library opened, init, a Mega CD disc
// loaded and run a few frames, unload, deinit, the library closed, as a
// host that unloads the core between games does. The discs are a cue sheet
// with WAV and BINARY tracks, a CHD image with FLAC audio, and an ISO image
// with an Ogg Vorbis track beside it. Under a low limit of open files every
// load must succeed, and after the last deinit no file may be open and (in
// the Release build, without the sanitizers' allocator) no heap block left
// that was not there before.
#include <gtest/gtest.h>
#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/resource.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "chd_writer.h"
#include "core_loader.h"
#include "files.h"
#include "wav_bytes.h"
#include "host_answers.h"

namespace {

std::string g_dir;

bool environment(unsigned cmd, void *data) { return core_host::common_env(cmd, data, g_dir.c_str()); }
void video(const void *, unsigned, unsigned, size_t) {}
void sample(int16_t, int16_t) {}
size_t samples(const int16_t *, size_t n) { return n; }
void poll() {}
int16_t input(unsigned, unsigned, unsigned, unsigned) { return 0; }

// The names of the open file descriptors but the one that lists them.
std::vector<std::string> open_files() {
  std::vector<std::string> names;
  DIR *d = opendir("/proc/self/fd");
  if (!d) return names;
  int own = dirfd(d);
  while (dirent *e = readdir(d)) {
    if (e->d_name[0] == '.' || atoi(e->d_name) == own) continue;
    char link[512] = "";
    std::string at = std::string("/proc/self/fd/") + e->d_name;
    ssize_t n = readlink(at.c_str(), link, sizeof(link) - 1);
    names.push_back(std::string(e->d_name) + " -> " + (n > 0 ? std::string(link, (size_t)n) : "?"));
  }
  closedir(d);
  return names;
}

typedef std::vector<unsigned char> bytes;

// 2048 bytes of user data of a sector; sector 0 holds the disc header.
bytes user_sector(int s) {
  bytes d(2048, (unsigned char)s);
  if (s == 0) {
    memcpy(d.data(), "SEGADISCSYSTEM  ", 16);
    memset(d.data() + 0x100, ' ', 0x100);
    memcpy(d.data() + 0x100, "SEGA MEGA DRIVE ", 16);
    memcpy(d.data() + 0x180, "GM 00-0000-00", 13);
    d[0x1F0] = 'U';
  }
  return d;
}

bytes data_track(int sectors) {
  bytes t;
  for (int s = 0; s < sectors; s++) {
    bytes d = user_sector(s);
    t.insert(t.end(), d.begin(), d.end());
  }
  return t;
}

// Frames of a quiet ramp, 16-bit stereo little-endian.
bytes audio(int frames) {
  bytes a((size_t)frames * 2352);
  for (size_t i = 0; i < a.size() / 2; i++) {
    a[2 * i] = (unsigned char)(i * 7);
    a[2 * i + 1] = (unsigned char)((i >> 8) & 0x0F);
  }
  return a;
}

// The discs, written into g_dir; each path is one kind of image.
std::vector<std::string> make_discs() {
  std::vector<std::string> paths;
  support::write_bytes(g_dir + "/cue.iso", data_track(200));
  support::write_bytes(g_dir + "/cue 02.wav", support::wav_bytes(audio(150)));
  support::write_bytes(g_dir + "/cue 03.bin", audio(150));
  std::string cue =
      "FILE \"cue.iso\" BINARY\n TRACK 01 MODE1/2048\n  INDEX 01 00:00:00\n"
      "FILE \"cue 02.wav\" WAVE\n TRACK 02 AUDIO\n  INDEX 01 00:00:00\n"
      "FILE \"cue 03.bin\" BINARY\n TRACK 03 AUDIO\n  INDEX 01 00:00:00\n";
  support::write_bytes(g_dir + "/cue.cue", bytes(cue.begin(), cue.end()));
  paths.push_back(g_dir + "/cue.cue");

  std::vector<chd_track_spec> tracks(2);
  tracks[0].type = "MODE1";
  tracks[0].sectors = data_track(200);
  tracks[1].type = "AUDIO";
  tracks[1].sectors = audio(150);
  support::write_bytes(g_dir + "/flac.chd", chd_build_cd(tracks, 8, CHD_WRITE_CDFL));
  paths.push_back(g_dir + "/flac.chd");

#ifdef VANTREL_MKOGG
  support::write_bytes(g_dir + "/ogg.iso", data_track(200));
  std::string cmd = std::string(VANTREL_MKOGG) + " '" + g_dir + "/ogg02.ogg' 88200";
  if (system(cmd.c_str()) == 0) paths.push_back(g_dir + "/ogg.iso");
#endif
  return paths;
}

TEST(CdLifecycle, ThreeHundredSessionsLeaveNothingOpen) {
  g_dir = support::make_temp_dir("vantrel-cd-lifecycle-");
  ASSERT_TRUE(support::write_bytes(g_dir + "/bios_CD_U.bin", support::read_bytes(DRIVE_MAIN_BIN)));
  std::vector<std::string> discs = make_discs();
  ASSERT_GE(discs.size(), 2u);

  // each session opens the library afresh and closes it again, as such a
  // host does: its records start from nothing every time
  core_api core;
  std::string error;
  std::vector<std::string> missing;
  ASSERT_TRUE(core_open(core, VANTREL_CORE, error, missing)) << error;
  auto session = [&](const std::string &path, int i) {
    dlclose(core.handle);
    ASSERT_TRUE(core_open(core, VANTREL_CORE, error, missing)) << error;
    core.set_environment(environment);
    core.set_video_refresh(video);
    core.set_audio_sample(sample);
    core.set_audio_sample_batch(samples);
    core.set_input_poll(poll);
    core.set_input_state(input);
    core.init();
    retro_game_info info = {path.c_str(), nullptr, 0, nullptr};
    EXPECT_TRUE(core.load_game(&info)) << "session " << i << ": " << path;
    for (int f = 0; f < 3; f++) core.run();
    core.unload_game();
    core.deinit();
  };
  // the dynamic loader and the C library keep a little of their own, once,
  // for a library opened again and the first disc of each kind (16 bytes,
  // seen under ctest only): one session of each disc before the count
  const std::vector<std::string> files_before = open_files();
  for (size_t k = 0; k < discs.size(); k++) session(discs[k], -1 - (int)k);
  dlclose(core.handle);
  ASSERT_TRUE(core_open(core, VANTREL_CORE, error, missing)) << error;
  const size_t heap_before = mallinfo2().uordblks;
  // a few files to spare: a session that leaves two open runs out within
  // a dozen sessions
  rlimit old_limit;
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old_limit), 0);
  rlimit low = old_limit;
  low.rlim_cur = files_before.size() + 24;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  for (int i = 0; i < 300 && !HasFailure(); i++) session(discs[i % discs.size()], i);
  setrlimit(RLIMIT_NOFILE, &old_limit);

  EXPECT_EQ(open_files(), files_before);
#ifdef VANTREL_HEAP_CHECK
  // blocks kept in the allocator's per-thread cache count as in use: the
  // count is exact with that cache off (ctest runs the test so)
  const char *tunables = getenv("GLIBC_TUNABLES");
  if (tunables && strstr(tunables, "glibc.malloc.tcache_count=0"))
    EXPECT_EQ(mallinfo2().uordblks, heap_before) << "bytes of heap in use before the first session and after the last";
  else
    printf("heap not compared: run with GLIBC_TUNABLES=glibc.malloc.tcache_count=0\n");
#else
  (void)heap_before;
#endif
  dlclose(core.handle);
  support::remove_tree(g_dir);
}

} // namespace

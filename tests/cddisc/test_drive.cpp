// Drive commands, status reports, the 75 Hz step and CD audio.
#include "disc_fixture.h"
#include <algorithm>
#include "sound/sound.h"
#include "m68k/m68k.h"
#include "host/libretro_host.h"

namespace {

struct drive_test : disc_test {
  void SetUp() override {
    disc_test::SetUp();
    cdc_init();
    cdc_reset();
  }
  void toc_command(int sub, int track = 0) {
    ga_b(GA_CDD_CMD) = 2;
    ga_b(GA_CDD_CMD_REPORT) = (u8)sub;
    ga_b(GA_CDD_CMD_TRACK) = (u8)(track / 10);
    ga_b(GA_CDD_CMD_TRACK + 1) = (u8)(track % 10);
    cdd_process();
  }
  std::vector<int> status() {
    std::vector<int> v;
    for (u32 n = GA_CDD_STATUS; n <= GA_CDD_SUM; n++) v.push_back(ga_b(n));
    return v;
  }
  std::vector<int> report(int from, int to) {
    std::vector<int> v = status();
    return std::vector<int>(v.begin() + from, v.begin() + to);
  }
};

TEST_F(drive_test, play_and_seek_delays) {
  ASSERT_EQ(load(dir.write("g.iso", iso_image(1000))), 1);
  cdd_reset();
  EXPECT_EQ(drive().drive_status, CD_STOPPED);
  command(3, 0, 2, 0); // 00:02:00 = frame 0
  EXPECT_EQ(drive().delay_steps, 10);
  EXPECT_EQ(status(), (std::vector<int>{1, 0xF, 0, 0, 0, 0, 0, 0, 0, 0xF}));
  EXPECT_EQ(ga_b(GA_CDD_MUTE), 1);
  // status reports repeat 0xF while the delay lasts
  for (int i = 0; i < 10; i++) {
    command(0);
    EXPECT_EQ(ga_b(GA_CDD_REPORT), 0xF);
    cdd_update();
  }
  EXPECT_EQ(drive().pickup_frame, 0);
  command(0);
  EXPECT_EQ(status(), (std::vector<int>{1, 2, 0, 1, 0, 0, 0, 0, 0, (~(1 + 2 + 1) & 0xF)}));
  cdd_update(); // the 11th step reads the first frame
  EXPECT_EQ(drive().pickup_frame, 1);

  drive().delay_steps = 5;
  drive().pickup_frame = 0;
  command(3, 5, 2, 0); // 22,500 frames away
  EXPECT_EQ(drive().delay_steps, 15);

  drive().pickup_frame = 0;
  command(4, 10, 2, 0); // seek over 45,000 frames
  EXPECT_EQ(drive().delay_steps, 20);
  EXPECT_EQ(ga_b(GA_CDD_SUM), 0xE);
  for (int i = 0; i < 20; i++) {
    cdd_update();
    EXPECT_EQ(drive().drive_status, CD_SEEKING);
  }
  cdd_update();
  EXPECT_EQ(drive().drive_status, CD_PAUSED);
}

TEST_F(drive_test, command_table) {
  ASSERT_EQ(load(dir.write("g.iso", iso_image(1000))), 1);
  cdd_reset();
  static const struct {
    int code;
    int status;
    int checksum;
  } cases[] = {
      {6, 4, 0xB}, {10, 4, 0xB}, {7, 1, 0xE}, {8, 3, 0xC}, {9, 3, 0xC}, {13, 5, 0xA}, {1, 0, 0xF}, {12, 0, 0xF},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    for (u32 n = GA_CDD_STATUS; n <= GA_CDD_SUM; n++) ga_b(n) = 0;
    command(c.code);
    EXPECT_EQ(drive().drive_status, c.status);
    EXPECT_EQ(ga_b(GA_CDD_STATUS), c.status);
    EXPECT_EQ(ga_b(GA_CDD_SUM), c.checksum);
  }
  command(8);
  EXPECT_EQ(drive().scan_step, 30);
  command(9);
  EXPECT_EQ(drive().scan_step, -30);
  // unassigned commands report the status only
  drive().drive_status = CD_PAUSED;
  command(5);
  EXPECT_EQ(ga_b(GA_CDD_STATUS), 4);
  cdd_unload();
  cdd_reset();
  command(1);
  EXPECT_EQ(drive().drive_status, CD_NO_DISC);
}

// A stop answers "stopped" (0), or "no disc" (11) without one, and the
// drive's own reports and the status requests after it answer the same,
// from whatever state the stop found (the reset's 9, playing).
TEST_F(drive_test, stop_answers_as_the_reports_after_it) {
  const struct {
    const char *what;
    bool disc;
    int before; // a command sent before the stop, -1 none
    int status;
  } cases[] = {
      {"after the reset", true, -1, CD_STOP},
      {"while playing", true, 3, CD_STOP},
      {"stop command 12 while paused", true, 6, CD_STOP},
      {"no disc", false, -1, CD_NO_DISC},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    if (c.disc)
      ASSERT_EQ(load(dir.write("g.iso", iso_image(1000))), 1);
    else
      cdd_unload();
    cdd_reset();
    if (c.before >= 0) command(c.before, 0, 2, 0);
    command(c.before == 6 ? 12 : 1);
    const std::vector<int> want = {c.status, 0, 0, 0, 0, 0, 0, 0, 0, ~c.status & 0xF};
    EXPECT_EQ(status(), want) << "the stop's answer";
    ga_b(GA_CDD_CMD_SUM) = 0xF0; // the answer is out
    cdd_report();
    EXPECT_EQ(status(), want) << "the drive's next report";
    cdd_update();
    command(0);
    EXPECT_EQ(status(), want) << "a status request";
    EXPECT_EQ(ga_b(GA_CDD_MUTE), 1) << "no audio";
  }
}

TEST_F(drive_test, table_of_contents_reports) {
  ASSERT_EQ(load(dir.write("g.iso", iso_image(1000))), 1);
  cdd_reset();
  toc_command(5, 1);
  EXPECT_EQ(status(), (std::vector<int>{9, 5, 0, 0, 0, 2, 8, 0, 1, (~(9 + 5 + 2 + 8 + 1)) & 0xF}));
  toc_command(4);
  EXPECT_EQ(status()[2], 0);
  EXPECT_EQ(status()[3], 1);
  EXPECT_EQ(status()[4], 9);
  EXPECT_EQ(status()[5], 9);
  toc_command(3); // disc end 30,400 + 150 = 06:47:25
  EXPECT_EQ(report(2, 8), (std::vector<int>{0, 6, 4, 7, 2, 5}));
  drive().current_track = toc().last_track;
  toc_command(2);
  EXPECT_EQ(status()[2], 0xA);
  EXPECT_EQ(status()[3], 0xA);
  drive().current_track = 1;
  drive().pickup_frame = 1100; // track 2 starts at 1150
  toc_command(1);
  EXPECT_EQ(report(2, 8), (std::vector<int>{0, 0, 0, 0, 5, 0}));
  toc_command(0); // 1250 = 00:16:50
  EXPECT_EQ(report(2, 9), (std::vector<int>{0, 0, 1, 6, 5, 0, 0}));
  // track numbers outside the table answer the lead-out, never beyond it
  toc_command(5, 0);
  EXPECT_EQ(status()[8], 0);
  ga_b(GA_CDD_CMD_TRACK) = 15;
  ga_b(GA_CDD_CMD_TRACK + 1) = 15;
  toc_command(5, 165);
  // sub-codes above 5 write nothing
  for (u32 n = GA_CDD_STATUS; n <= GA_CDD_SUM; n++) ga_b(n) = 0x7;
  toc_command(6);
  EXPECT_EQ(status(), std::vector<int>(10, 7));
}

TEST_F(drive_test, sectors_reach_the_data_controller) {
  ASSERT_EQ(load(dir.write("g.bin", bin_image(40))), 1);
  cdd_reset();
  ga_b(GA_CDC_ADDR) = 0x0A;
  cdc_reg_w(CDC_DECEN | CDC_WRRQ);
  command(3, 0, 2, 5); // frame 5
  for (int i = 0; i < 11; i++) cdd_update();
  cd_data_controller &c = ext.cd_hw.cdc;
  EXPECT_EQ(c.pt, 2352);
  const u8 *blk = c.buffer + 2352;
  EXPECT_EQ(blk[0], 0x00);
  EXPECT_EQ(blk[1], 0x02);
  EXPECT_EQ(blk[2], 0x05);
  EXPECT_EQ(blk[3], 0x01);
  bytes want = user_sector(5);
  EXPECT_EQ(memcmp(blk + 4, want.data(), 2048), 0);
  EXPECT_EQ(c.stat[3], 0);
  // reading past the last track ends in status 12
  command(3, 6, 47, 24); // the last frame of the disc
  for (int i = 0; i < 100 && drive().drive_status == CD_READY_PLAYING; i++) cdd_update();
  EXPECT_EQ(drive().drive_status, CD_END_OF_DISC);
  EXPECT_EQ(drive().current_track, toc().last_track);
}

// An ISO of 100 sectors has a data track of 150 frames: the frames past
// the file's end read as zeros, not as the sector read before them.
TEST_F(drive_test, sectors_past_the_image_end_read_as_zeros) {
  ASSERT_EQ(load(dir.write("g.iso", iso_image(100))), 1);
  ASSERT_EQ(track(1).end_frame, 150);
  u8 sector[2048];
  for (int f : {99, 100, 149}) {
    SCOPED_TRACE(f);
    memset(sector, 0xEE, sizeof(sector));
    drive().pickup_frame = f;
    EXPECT_EQ(cdd_read_data(sector), 1);
    if (f < 100)
      EXPECT_EQ(memcmp(sector, user_sector(f).data(), 2048), 0);
    else
      EXPECT_EQ(std::count(sector, sector + 2048, 0), 2048);
  }
}

TEST_F(drive_test, fast_forward_and_reverse) {
  ASSERT_EQ(load(dir.write("g.iso", iso_image(1000))), 1);
  cdd_reset();
  command(4, 6, 40, 0); // inside the last track (30,250-30,400)
  command(8);
  for (int i = 0; i < 100 && drive().drive_status == CD_SCANNING; i++) cdd_update();
  EXPECT_EQ(drive().drive_status, CD_END_OF_DISC);
  EXPECT_EQ(drive().pickup_frame, toc().disc_end);
  EXPECT_EQ(ga_b(GA_CDD_MUTE), 1);
  command(4, 0, 17, 30); // frame 1155, track 2 (1150-1300)
  command(9);
  cdd_update();
  EXPECT_EQ(drive().current_track, 0);
  EXPECT_EQ(drive().pickup_frame, track(1).end_frame);
  EXPECT_EQ(ga_b(GA_CDD_MUTE), 1);
}

TEST_F(drive_test, subcode_ring) {
  dir.write("g.iso", iso_image(300));
  bytes sub(96 * 8, 0);
  sub[0] = 0x80;           // P bit of symbol 0
  sub[12 * 7 + 11] = 0x01; // W bit of symbol 95
  dir.write("g.sub", sub);
  ASSERT_EQ(load(dir.file("g.iso")), 1);
  cdd_reset();
  ga_b(GA_IRQ_MASK) = 0x40;
  command(3, 0, 2, 0);
  for (int i = 0; i < 10; i++) cdd_update();
  cdd_update();
  EXPECT_EQ(ga_b(GA_SUBCODE_ADDR), 0x62);
  EXPECT_TRUE(ext.cd_hw.pending_irqs & 0x40);
  // symbol 0 carries P in bit 7; word 47 wraps to 0x100 + 0x40 and its low
  // symbol (95) carries W in bit 0
  EXPECT_EQ(ga_w(GA_SUBCODE_BUF + 0x62), 0x8000);
  EXPECT_EQ(ga_w(GA_SUBCODE_BUF + 0x40), 0x0001);
  static const int addr[] = {0x44, 0x26, 0x08};
  for (int a : addr) {
    cdd_update();
    EXPECT_EQ(ga_b(GA_SUBCODE_ADDR), a);
  }
}

TEST_F(drive_test, audio_through_the_fader) {
  dir.write("g.iso", iso_image(300));
  dir.write("g01.wav", wav_file(audio_frames(600, 1000)));
  ASSERT_EQ(load(dir.file("g.iso")), 1);
  ASSERT_EQ(toc().last_track, 2);
  blip_buffer *saved = snd.buffers[SND_BUF_CDDA];
  snd.buffers[SND_BUF_CDDA] = blip_new(4410);
  cdd_init(44100);
  cdd_reset();
  command(4, 0, 8, 0); // frame 450: track 2's start
  EXPECT_EQ(drive().current_track, 1);
  ga_b(GA_CDD_MUTE) = 0;
  drive().fader_level = 0;
  ga_w(GA_FADER) = 0x4000;
  blip_buffer *b = snd.buffers[SND_BUF_CDDA];
  int s1 = blip_clocks_needed(b, 1000);
  cdd_read_audio(1000);
  EXPECT_EQ(drive().fader_level, s1); // one step per sample
  EXPECT_EQ(drive().track_sample_pos, s1);
  int s2 = blip_clocks_needed(b, 1100);
  cdd_read_audio(1100);
  EXPECT_EQ(drive().fader_level, 1024); // reached and held
  EXPECT_EQ(drive().last_audio[0], 1000 + s1 + s2 - 1);
  EXPECT_EQ(drive().last_audio[1], -(1000 + s1 + s2 - 1));
  s16 out[2 * 1100];
  EXPECT_EQ(blip_read_samples(b, out, 1100), 1100);
  // host audio off: the fader moves, the file does not
  audio_hard_disable = 1;
  ga_w(GA_FADER) = 0;
  int s3 = blip_clocks_needed(b, 100);
  cdd_read_audio(100);
  EXPECT_EQ(drive().fader_level, 1024 - s3);
  int pos = s1 + s2 + s3;
  EXPECT_EQ(drive().track_sample_pos, pos);
  audio_hard_disable = 0;
  // a state saved mid-frame resumes at the same sample
  u8 state[CDD_CONTEXT_SIZE];
  EXPECT_EQ(cdd_context_save(state), CDD_CONTEXT_SIZE);
  drive().track_sample_pos = 0;
  EXPECT_EQ(cdd_context_load(state), CDD_CONTEXT_SIZE);
  EXPECT_EQ(drive().track_sample_pos, pos);
  // a state naming a track beyond the disc is held at the lead-out
  state[8] = 200;
  cdd_context_load(state);
  EXPECT_EQ(drive().current_track, toc().last_track);
  blip_delete(snd.buffers[SND_BUF_CDDA]);
  snd.buffers[SND_BUF_CDDA] = saved;
}

} // namespace

// Run-ahead in RetroArch's single-instance order (hidden run, fast save,
// shown run, fast load) with the kept-frame shortcut against the same
// calls with every shortcut off: pads changing under it, the host writing
// work RAM after the loads and bytes of the image before them (past the
// records, in a record, in work RAM, in VRAM), work RAM written between a
// run and the save and the image's byte put back before the load, an
// option changed, a reset, plain saves in between. Each frame's picture
// and sound shown, the work RAM the host sees after the load and the plain
// images must be the same both ways.
// And the run-ahead frames themselves: one the host does not show leaves
// the machine as a shown one does.
#include <gtest/gtest.h>
#include <libretro.h>
#include <cstring>
#include <map>
#include <string>
#include <vector>
#include "core_host.h"
#include "files.h"
#include "fnv.h"
#include "core/speed.h"
#include "core/state.h"
#include "host/libretro_host.h"

namespace {

const int kFrames = 300;

struct Run {
  std::map<std::string, std::string> options;
  std::string dir;
  int frame = 0;
  unsigned av = 3;
  bool options_changed = false;
  bool shown = false;
  Fnv out; // this frame's shown picture and sound
};
Run run;

bool environment(unsigned cmd, void *data) {
  switch (cmd) {
    case RETRO_ENVIRONMENT_GET_VARIABLE: return core_host::answer_option(run.options, (retro_variable *)data);
    case RETRO_ENVIRONMENT_GET_VARIABLE_UPDATE:
      *(bool *)data = run.options_changed;
      run.options_changed = false;
      return true;
    case RETRO_ENVIRONMENT_GET_AUDIO_VIDEO_ENABLE: *(int *)data = (int)run.av; return true;
    case RETRO_ENVIRONMENT_GET_INPUT_BITMASKS: return true;
    default: return core_host::common_env(cmd, data, run.dir.c_str());
  }
}

void video(const void *data, unsigned width, unsigned height, size_t pitch) {
  if (!run.shown || !data) return;
  run.out.add_u32(width);
  run.out.add_u32(height);
  for (unsigned y = 0; y < height; y++) run.out.add((const uint8_t *)data + y * pitch, (size_t)width * 2);
}

size_t audio(const int16_t *data, size_t frames) {
  if (run.shown) run.out.add(data, frames * 4);
  return frames;
}

// Held for runs of frames, released now and then, the second port behind.
int16_t input(unsigned port, unsigned device, unsigned index, unsigned id) {
  if (device != RETRO_DEVICE_JOYPAD || port > 1 || index) return 0;
  unsigned step = (unsigned)(run.frame / 9) + port * 2;
  unsigned bits = step % 4 == 3 ? 0 : (step * 0x9E37u) & 0x0FF3;
  if (id == RETRO_DEVICE_ID_JOYPAD_MASK) return (int16_t)bits;
  return id < 16 ? (bits >> id) & 1 : 0;
}

struct Frame {
  uint64_t shown, ram, image;
};

// The frames' records; shortcuts counts the runs the shortcut gave.
struct Outcome {
  Frame frames[kFrames];
  unsigned shortcuts;
  bool ok;
};

// A fresh run of the program under the file name given; false when the
// core refused it.
bool start(const char *program, const char *name) {
  run = Run();
  run.dir = support::make_temp_dir("vantrel-shortcut-");
  std::string content = run.dir + "/" + name;
  return support::write_bytes(content, support::read_bytes(program)) &&
         core_host::start(content.c_str(), environment, video, audio, input);
}

void stop() {
  core_host::stop();
  support::remove_tree(run.dir);
}

void run_ahead(const char *program, const char *name, Outcome &o, bool plain) {
  speed.plain = plain;
  o.ok = start(program, name);
  if (!o.ok) return;
  retro_set_controller_port_device(0, RETRO_DEVICE_JOYPAD);
  retro_set_controller_port_device(1, RETRO_DEVICE_JOYPAD);
  std::vector<uint8_t> image(retro_serialize_size()), plain_image(image.size());
  const unsigned known_before = ahead_frames_known;
  for (run.frame = 0; run.frame < kFrames && o.ok; run.frame++) {
    const int f = run.frame;
    if (f == 120) {
      run.options["vantrel_audio_filter"] = "low-pass";
      run.options_changed = true;
    }
    run.out = Fnv();
    run.av = 0;
    retro_run();
    // a host write between the run and the save, undone in the image
    // before the load: the machine that ran from the image held it, the
    // image loaded does not
    uint8_t *held = (uint8_t *)retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM);
    const size_t held_at = held ? (size_t)(f * 211) % retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM) : 0;
    if (held && f % 40 == 16) held[held_at] ^= 0x81;
    run.av = 7;
    o.ok = retro_serialize(image.data(), image.size());
    run.av = 3;
    run.shown = true;
    retro_run();
    run.shown = false;
    // the host's own bytes in the image: past the records (never read) and
    // in the extension record's first section (read)
    if (f % 11 == 3) image[image.size() - 1] ^= 0x21;
    if (f % 17 == 9) image[STATE_EXT_AT + 12] ^= 0x01;
    // and in the blocks: a work RAM byte (the machine holds the image's RAM
    // until the next run, which must find it), a pattern byte in VRAM
    const size_t vram_at = retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM) == 0x10000 ? 0x12425 : 0x2420;
    if (f % 19 == 6) image[STATE_SIGNATURE_SIZE + (f * 97) % 0x2000] ^= 0x40;
    if (f % 23 == 8) image[vram_at + (f * 53) % 0x4000] ^= 0x08;
    if (held && f % 40 == 16) image[STATE_SIGNATURE_SIZE + held_at] ^= 0x81;
    // a RAM byte near the top, in a later run of compared chunks
    const size_t ram_in_image = vram_at == 0x12425 ? 0x10000 : 0x2000;
    if (f % 29 == 14) image[STATE_SIGNATURE_SIZE + ram_in_image - 1 - (f * 37) % 0x1000] ^= 0x10;
    run.av = 7;
    o.ok = o.ok && retro_unserialize(image.data(), image.size());
    Frame &r = o.frames[f];
    r.shown = run.out.h;
    // the host's view after the load, then a write of its own (a RAM cheat)
    uint8_t *ram = (uint8_t *)retro_get_memory_data(RETRO_MEMORY_SYSTEM_RAM);
    size_t ram_size = retro_get_memory_size(RETRO_MEMORY_SYSTEM_RAM);
    Fnv h;
    if (ram) h.add(ram, ram_size);
    r.ram = h.h;
    if (ram && f % 13 == 5) ram[(f * 61) % ram_size] ^= 0x5A;
    if (f == 200) retro_reset();
    r.image = 0;
    if (f % 40 == 17) {
      run.av = 3;
      o.ok = o.ok && retro_serialize(plain_image.data(), plain_image.size());
      Fnv s;
      s.add(plain_image.data(), plain_image.size());
      r.image = s.h;
    }
  }
  o.shortcuts = ahead_frames_known - known_before;
  stop();
}

struct Job {
  const char *program, *name;
  bool plain;
};

bool run_alone(const char *program, const char *name, Outcome &out, bool plain) {
  const Job j = {program, name, plain};
  return support::run_in_child(
      [](const void *ctx, void *o) {
        const Job &j = *(const Job *)ctx;
        run_ahead(j.program, j.name, *(Outcome *)o, j.plain);
      },
      &j, &out, sizeof(out));
}

struct Content {
  const char *label, *program, *name;
};

class Shortcut : public testing::TestWithParam<Content> {};

TEST_P(Shortcut, SameAsWithoutIt) {
  const Content &c = GetParam();
  static Outcome plain, fast;
  ASSERT_TRUE(run_alone(c.program, c.name, plain, true));
  ASSERT_TRUE(run_alone(c.program, c.name, fast, false));
  ASSERT_TRUE(plain.ok && fast.ok) << "a state was refused";
  EXPECT_EQ(plain.shortcuts, 0u);
  // most runs after a load repeat the input of the run before it
  EXPECT_GT(fast.shortcuts, (unsigned)kFrames / 2);
  for (int f = 0; f < kFrames; f++) {
    ASSERT_EQ(plain.frames[f].shown, fast.frames[f].shown) << "picture or sound of frame " << f;
    ASSERT_EQ(plain.frames[f].ram, fast.frames[f].ram) << "work RAM after the load of frame " << f;
    ASSERT_EQ(plain.frames[f].image, fast.frames[f].image) << "state image after frame " << f;
  }
}

INSTANTIATE_TEST_SUITE_P(Contents, Shortcut,
                         testing::Values(Content{"joy_test", SHARED_ROMS "/md/joy-test.bin", "joy-test.md"},
                                         Content{"sound_test", SHARED_ROMS "/md/snd_sound-test.bin", "sound.bin"},
                                         Content{"master_system", DET_Z80_BIN, "pads (E).sms"}),
                         [](const testing::TestParamInfo<Content> &i) { return std::string(i.param.label); });

// Every other frame with video off against all shown: the state image
// after each frame (the sprite pass of the lines not drawn still sets the
// VDP's overflow and collision flags).
const int kUnseenFrames = 120;
struct Images {
  uint64_t after[kUnseenFrames];
  bool ok;
};

void run_unseen(const char *program, const char *name, Images &o, bool unseen) {
  o.ok = start(program, name);
  if (!o.ok) return;
  std::vector<uint8_t> image(retro_serialize_size());
  for (run.frame = 0; run.frame < kUnseenFrames && o.ok; run.frame++) {
    run.av = unseen && (run.frame & 1) ? 2 : 3;
    retro_run();
    run.av = 3;
    o.ok = retro_serialize(image.data(), image.size());
    Fnv h;
    h.add(image.data(), image.size());
    o.after[run.frame] = h.h;
  }
  stop();
}

class UnseenFrame : public testing::TestWithParam<Content> {};

TEST_P(UnseenFrame, LeavesTheMachineAsAShownOne) {
  const Content &c = GetParam();
  static Images shown, unseen;
  for (Images *o : {&shown, &unseen}) {
    const Job j = {c.program, c.name, o == &unseen};
    ASSERT_TRUE(support::run_in_child(
        [](const void *ctx, void *out) {
          const Job &j = *(const Job *)ctx;
          run_unseen(j.program, j.name, *(Images *)out, j.plain);
        },
        &j, o, sizeof(*o)));
    ASSERT_TRUE(o->ok);
  }
  for (int f = 0; f < kUnseenFrames; f++) ASSERT_EQ(shown.after[f], unseen.after[f]) << "state image after frame " << f;
}

INSTANTIATE_TEST_SUITE_P(Contents, UnseenFrame,
                         testing::Values(Content{"mega_drive", STATE_SPRITES_BIN, "sprite flags.md"},
                                         Content{"master_system", DET_Z80_BIN, "pads (E).sms"}),
                         [](const testing::TestParamInfo<Content> &i) { return std::string(i.param.label); });

} // namespace

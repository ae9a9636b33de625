// States that do not belong to the running machine are refused with a
// message and leave the session as it was: every pair of console and
// cartridge kinds, damaged, truncated, newer and older images. Images
// written before the console record still load where they belong.
#include <gtest/gtest.h>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>
#include "state_host.h"
#include "state_images.h"
#include "core/state.h"
#include "core/system.h"
#include "cart/ssp16.h"
#include "cart/svp.h"
#include "cd/scd.h"

namespace {

struct kind_case {
  const char *name;
  const char *program;
  const char *file;   // content file name
  const char *option; // "key=value" or null
  u8 hw;
  u8 cart;
  const char *header; // text put at header offset header_at, or null
  u32 header_at;
};

// The Mega CD runs the state program as its BIOS ("BR"), or boots a
// cartridge the Mega CD must run ("FLUX") with that BIOS in the system folder.
const kind_case kinds[] = {
    {"mega_drive", STATE_MD_BIN, "refuse_md.md", nullptr, HW_MEGA_DRIVE, STATE_CART_PLAIN, nullptr, 0},
    {"pico", STATE_PICO_BIN, "refuse_pico.md", nullptr, HW_PICO, STATE_CART_PLAIN, nullptr, 0},
    {"svp", SVP_BUS_BIN, "refuse_svp.md", nullptr, HW_MEGA_DRIVE, STATE_CART_SVP, nullptr, 0},
    {"mega_cd", STATE_MD_BIN, "refuse_cd.bin", nullptr, HW_MEGA_CD, STATE_CART_CD_DISC, "BR", 0x180},
    {"mega_cd_cartridge", STATE_MD_BIN, "refuse_flux.md", nullptr, HW_MEGA_CD, STATE_CART_CD_CARTRIDGE, "FLUX", 0x120},
    {"master_system", STATE_SMS_BIN, "refuse_ms.sms", nullptr, HW_MASTER_SYSTEM_II, STATE_CART_PLAIN, nullptr, 0},
    {"game_gear", STATE_SMS_BIN, "refuse_gg.gg", nullptr, HW_GAME_GEAR, STATE_CART_PLAIN, nullptr, 0},
    {"sg_1000", STATE_SMS_BIN, "refuse_sg.sg", nullptr, HW_SG1000, STATE_CART_PLAIN, nullptr, 0},
    {"mark_iii", STATE_SMS_BIN, "refuse_m3.sms", "vantrel_system_hw=mark-III", HW_MARK_III, STATE_CART_PLAIN, nullptr,
     0},
    {"md_8bit_mode", STATE_SMS_BIN, "refuse_8bit.sms", "vantrel_system_hw=mega drive / genesis", HW_MD_8BIT_MODE,
     STATE_CART_PLAIN, nullptr, 0},
};
const int kind_count = sizeof(kinds) / sizeof(kinds[0]);

image patched(const char *program, const char *text, u32 at) {
  image prog = test_host::read_file(program);
  if (text && at + strlen(text) <= prog.size()) memcpy(&prog[at], text, strlen(text));
  return prog;
}

bool start(const kind_case &k) {
  // the Mega CD BIOS of every region, for the cartridge that needs it
  static bool bios_written;
  if (!bios_written) {
    image bios = patched(STATE_MD_BIN, "BR", 0x180);
    for (const char *n : {"bios_CD_U.bin", "bios_CD_E.bin", "bios_CD_J.bin"}) test_host::write_file(n, bios);
    bios_written = true;
  }
  test_host::options.clear();
  test_host::options["vantrel_bios"] = "disabled";
  if (k.option) {
    std::string kv = k.option;
    size_t eq = kv.find('=');
    test_host::options[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  image prog = patched(k.program, k.header, k.header_at);
  if (prog.empty()) return false;
  if (!test_host::load(test_host::write_file(k.file, prog))) return false;
  return system_hw == k.hw;
}

// An image as the build before the console record wrote it: version 1.7.6,
// nothing after the blocks.
image without_record(image s) {
  memcpy(s.data(), "VANTREL-QZ 1.7.6", 16);
  memset(&s[STATE_RECORD_AT], 0, STATE_RECORD_SIZE);
  return s;
}

// Loads s, which must be refused with a message naming why, and checks the
// session's image did not change.
void expect_refused(const image &s, const char *why, const std::string &what) {
  image before = save();
  test_host::log_text.clear();
  EXPECT_FALSE(load(s)) << what;
  EXPECT_NE(test_host::log_text.find("State refused"), std::string::npos) << what << ": " << test_host::log_text;
  if (why) {
    EXPECT_NE(test_host::log_text.find(why), std::string::npos) << what << ": " << test_host::log_text;
  }
  EXPECT_TRUE(before == save()) << what << ": the refused image changed the session";
}

struct run_end {
  image state;
  std::vector<unsigned short> picture;
};

run_end run_on(int frames) {
  test_host::run_frames(frames);
  return {save(), test_host::last_frame()};
}

// An SVP image whose processor's return stack index lies past the stack;
// its work RAM differs too, so that a partial load would show.
image bad_svp_image(image bad) {
  const u32 end = get32(bad, STATE_RECORD_AT + 8);
  const size_t dsp_at = end - sizeof(ssp1601_state);
  ssp1601_state dsp;
  memcpy(&dsp, &bad[dsp_at], sizeof dsp);
  ssp_set_reg_value(&dsp, SSP_STACK, SSP_STACK_DEPTH + 1);
  memcpy(&bad[dsp_at], &dsp, sizeof dsp);
  memset(&bad[0x10], 0x5A, 0x8000);
  return bad;
}

const int frames_before = 24, frames_after = 30;

class Refusals : public ::testing::Test {
 protected:
  static std::vector<image> images;
  static void SetUpTestSuite() {
    for (const kind_case &k : kinds) {
      image s;
      if (start(k)) {
        test_host::run_frames(frames_before);
        s = save();
      }
      images.push_back(s);
      test_host::unload();
    }
  }
  void SetUp() override {
    for (int i = 0; i < kind_count; i++) ASSERT_FALSE(images[i].empty()) << kinds[i].name << " did not start";
  }
  void TearDown() override { test_host::unload(); }

  // Starts k, runs a while, calls refuse(), runs on: the end equals that of
  // a run without refuse().
  template <typename F> void session_unchanged(const kind_case &k, F refuse) {
    ASSERT_TRUE(start(k)) << k.name;
    test_host::run_frames(frames_before);
    run_end straight = run_on(frames_after);
    ASSERT_TRUE(start(k)) << k.name;
    test_host::run_frames(frames_before);
    refuse();
    run_end after = run_on(frames_after);
    EXPECT_TRUE(straight.state == after.state) << k.name << ": the session's state differs after the refusals";
    EXPECT_TRUE(straight.picture == after.picture) << k.name << ": the picture differs after the refusals";
    EXPECT_FALSE(straight.picture.empty());
  }
};
std::vector<image> Refusals::images;

} // namespace

// What each kind writes: its console and cartridge kind, the image's length,
// everything ending before the record, the Mega CD's image the largest.
TEST_F(Refusals, EveryImageCarriesItsConsoleRecord) {
  for (int i = 0; i < kind_count; i++) {
    const image &s = images[i];
    EXPECT_EQ(0, memcmp(&s[STATE_RECORD_AT], "VCON", 4)) << kinds[i].name;
    EXPECT_EQ(s[STATE_RECORD_AT + 4], kinds[i].hw) << kinds[i].name;
    EXPECT_EQ(s[STATE_RECORD_AT + 5], kinds[i].cart) << kinds[i].name;
    u32 end = get32(s, STATE_RECORD_AT + 8);
    EXPECT_LT(end, (u32)STATE_RECORD_AT) << kinds[i].name;
    if (kinds[i].hw == HW_MEGA_CD) {
      EXPECT_GT(end, 0xE0000u) << kinds[i].name << ": the largest image";
    }
  }
}

// Every pair of kinds, with and without the console record where the old
// layout tells them apart; the session runs on as if nothing was offered.
TEST_F(Refusals, EveryOtherKindIsRefused) {
  for (int b = 0; b < kind_count; b++) {
    session_unchanged(kinds[b], [&] {
      for (int a = 0; a < kind_count; a++) {
        if (a == b) continue;
        std::string what = std::string(kinds[a].name) + " state on " + kinds[b].name;
        expect_refused(images[a], "it is a state of the", what);
        // an old image of the Mega CD and of the Mega Drive family differ in
        // the Mega CD tag
        const bool cd_a = kinds[a].hw == HW_MEGA_CD, cd_b = kinds[b].hw == HW_MEGA_CD;
        if (cd_a != cd_b && (kinds[a].hw & HW_MASK_68K) == 0x80)
          expect_refused(without_record(images[a]), nullptr, "old " + what);
      }
    });
  }
}

// Images written before the record load where they belong, into the same
// machine as the image with the record, and the run goes on alike.
TEST_F(Refusals, OldImagesWithoutRecordLoad) {
  for (int i = 0; i < kind_count; i++) {
    ASSERT_TRUE(start(kinds[i])) << kinds[i].name;
    image old = without_record(images[i]);
    test_host::log_text.clear();
    ASSERT_TRUE(load(old)) << kinds[i].name << ": " << test_host::log_text;
    image loaded_old = save();
    run_end from_old = run_on(10);
    ASSERT_TRUE(load(images[i]));
    EXPECT_TRUE(loaded_old == save()) << kinds[i].name;
    run_end from_new = run_on(10);
    EXPECT_TRUE(from_old.state == from_new.state) << kinds[i].name;
    EXPECT_TRUE(from_old.picture == from_new.picture) << kinds[i].name;
  }
}

// The sound block follows the FM engine the image names: an image of either
// engine loads on a Mega Drive running the other one.
TEST_F(Refusals, ImageOfTheOtherFmEngineLoads) {
  kind_case exact = kinds[0];
  exact.option = "vantrel_ym2612=nuked (ym2612)";
  ASSERT_TRUE(start(exact));
  test_host::run_frames(frames_before);
  image cycle_exact = save();
  EXPECT_NE(get32(cycle_exact, STATE_RECORD_AT + 8), get32(images[0], STATE_RECORD_AT + 8));
  test_host::log_text.clear();
  EXPECT_TRUE(load(images[0])) << test_host::log_text;
  EXPECT_TRUE(load(without_record(images[0]))) << test_host::log_text;
  ASSERT_TRUE(start(kinds[0]));
  EXPECT_TRUE(load(cycle_exact)) << test_host::log_text;
  EXPECT_TRUE(load(without_record(cycle_exact))) << test_host::log_text;
}

// Damaged, truncated, newer and older images of the running kind itself.
TEST_F(Refusals, DamagedImagesAreRefused) {
  for (int i = 0; i < kind_count; i++) {
    const kind_case &k = kinds[i];
    const image &own = images[i];
    const u32 end = get32(own, STATE_RECORD_AT + 8);
    session_unchanged(k, [&] {
      image s = own;
      memset(&s[end / 2], 0, STATE_SIZE - end / 2);
      expect_refused(s, "console record is missing", std::string(k.name) + " truncated image");
      s = own;
      memset(&s[STATE_RECORD_AT], 0, 16);
      expect_refused(s, "console record is missing", std::string(k.name) + " zeroed record");
      s = own;
      memcpy(s.data(), "VANTREL-QZ 1.8.0", 16);
      expect_refused(s, "is newer than", std::string(k.name) + " version 1.8.0");
      memcpy(s.data(), "VANTREL-QZ 1.7.4", 16);
      expect_refused(s, "is older than", std::string(k.name) + " version 1.7.4");
      s = own;
      s[STATE_RECORD_AT + 8] ^= 1;
      expect_refused(s, "end elsewhere", std::string(k.name) + " wrong length");
      s = own;
      s[STATE_RECORD_AT + 5] = 9;
      expect_refused(s, "unknown cartridge", std::string(k.name) + " unknown cartridge kind");
      if ((k.hw & HW_MASK_68K) == 0x80) {
        s = own;
        s[0x2256B] = 7; // the sound block's FM engine flag
        expect_refused(s, "no FM engine", std::string(k.name) + " sound block");
      }
      test_host::log_text.clear();
      image small(own.begin(), own.end() - 1);
      EXPECT_FALSE(retro_unserialize(small.data(), small.size()));
      EXPECT_NE(test_host::log_text.find("State refused"), std::string::npos) << k.name << " wrong size";
    });
  }
}

// An SVP image whose processor's return stack index lies past the stack is
// refused by the cartridge's own check, before the machine is reset.
TEST_F(Refusals, BadSvpBlockIsRefusedWhole) {
  const kind_case &k = kinds[2];
  ASSERT_EQ(k.cart, STATE_CART_SVP);
  image bad = bad_svp_image(images[2]);
  session_unchanged(k, [&] { expect_refused(bad, "SVP block", "bad SVP block"); });
}

// The loader's last resort: a block reader that refuses after the reset
// (here the SVP block, its check skipped before the reset) returns the
// session to its own image.
#ifdef LATE_REFUSAL
extern "C" bool __wrap__Z18md_cart_context_okPKh(const u8 *) { return true; }

TEST_F(Refusals, LateRefusalKeepsTheSession) {
  const kind_case &k = kinds[2];
  image bad = bad_svp_image(images[2]);
  session_unchanged(k, [&] { expect_refused(bad, "the running session is kept", "late SVP refusal"); });
}
#endif

// A cartridge the Mega CD boots that also carries the SVP chip has an image
// larger than the buffer: saving it is refused, nothing is written past it.
TEST(RefusalsCd, SvpCartridgeOnTheMegaCdIsNotSaved) {
  ASSERT_TRUE(start(kinds[4])); // with the Mega CD BIOS files in place
  image prog = patched(STATE_MD_BIN, "FLUX", 0x120);
  memcpy(&prog[0x150], "Virtua Racing", 13);
  ASSERT_TRUE(test_host::load(test_host::write_file("refuse_flux_svp.md", prog)));
  ASSERT_EQ(system_hw, HW_MEGA_CD);
  ASSERT_NE(svp, nullptr);
  test_host::run_frames(3);
  std::vector<unsigned char> buf(STATE_SIZE + 0x40000, 0xA5);
  test_host::log_text.clear();
  EXPECT_FALSE(retro_serialize(buf.data(), STATE_SIZE));
  EXPECT_NE(test_host::log_text.find("State not saved"), std::string::npos) << test_host::log_text;
  for (size_t i = STATE_SIZE; i < buf.size(); i++) ASSERT_EQ(buf[i], 0xA5) << "written past the buffer at " << i;
  // nor is a state loaded: the machine has none of its own to keep
  memcpy(buf.data(), STATE_VERSION, 16);
  test_host::log_text.clear();
  EXPECT_FALSE(retro_unserialize(buf.data(), STATE_SIZE));
  EXPECT_NE(test_host::log_text.find("no state to load it into"), std::string::npos) << test_host::log_text;
  test_host::unload();
}

// The invariant checks: live in the checked builds (Debug, sanitizer,
// fuzz), where a broken rule stops the program with its place and text,
// and nothing at all in Release; what a state image brings in is cleaned,
// never taken for a broken rule.
#include "test_env.h"
#include "host/libretro_host.h"
#include "core/state.h"
#include "core/system.h"
#include "video/vdp_render.h"
#include "z80/z80.h"
#include "sound/sound.h"
#include "host/config.h"

static const std::string hello = std::string(SHARED_MD_DIR) + "basics_hello-world.bin";

class checks : public ::testing::Test {
 protected:
  temp_dir dir;
  void SetUp() override {
    host.variables.clear();
    host_install_in(dir.path);
    struct retro_game_info info = {hello.c_str(), nullptr, 0, nullptr};
    ASSERT_TRUE(retro_load_game(&info));
    // a still picture: every row is converted once, then kept
    for (int i = 0; i < 60; i++) retro_run();
  }
  void TearDown() override {
    retro_unload_game();
    retro_deinit();
  }
};

#if defined(VANTREL_CHECKS)
TEST(check_macro, stops_with_place_and_text) {
  EXPECT_DEATH(VANTREL_ASSERT(1 + 1 == 3), "test_checks.cpp:[0-9]+: check failed: 1 \\+ 1 == 3");
  u32 before = vantrel_checks_passed;
  VANTREL_ASSERT(1 + 1 == 2);
  EXPECT_EQ(vantrel_checks_passed, before + 1);
}

// Each rule broken behind the code's back is caught where it is relied on.
TEST_F(checks, broken_rules_are_caught) {
  const u32 kept = line_path.remap_memo_hits;
  retro_run();
  ASSERT_GT(line_path.remap_memo_hits, kept); // the rows below are kept ones
  struct {
    const char *rule;
    void (*break_it)(void);
    const char *message;
  } cases[] = {
      {"pixel[] written without pixel_changed()",
       [] {
         for (u16 &p : pixel) p ^= 0x0821;
       },
       "check failed: memo_row_current"},
      {"a Z80 register past 16 bits", [] { Z80.hl.w.spare = 1; }, "check failed: spares_clear"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_DEATH(
        {
          c.break_it();
          for (int i = 0; i < 2; i++) retro_run();
        },
        c.message);
  }
}
#else
TEST(check_macro, nothing_is_evaluated_in_release) {
  int evaluated = 0;
  VANTREL_ASSERT(++evaluated == 5);
  EXPECT_EQ(evaluated, 0);
}
#endif

// A state image whose Z80 pairs carry bits past 16 (or any other damage the
// readers bound) loads as a cleaned image in every build, checked or not.
TEST_F(checks, a_damaged_state_is_cleaned_not_asserted) {
  std::vector<u8> image(retro_serialize_size());
  ASSERT_TRUE(retro_serialize(image.data(), image.size()));
  // the Z80 block follows the sound block and the 68000's registers; its
  // pairs are two bytes of register and two spare ones each
  const int sound = config.fm_cycle_exact ? SOUND_CONTEXT_SIZE_CLOCKED : SOUND_CONTEXT_SIZE_TABLE;
  const int z80_at = 0x2256B + sound + STATE_M68K_BLOCK_SIZE;
  ASSERT_EQ(image[z80_at] | image[z80_at + 1] << 8, Z80.pc.w.word);
  ASSERT_EQ(image[z80_at + 4] | image[z80_at + 5] << 8, Z80.sp.w.word);
  for (int i = 0; i < 13; i++) image[z80_at + i * 4 + 2] = image[z80_at + i * 4 + 3] = 0xFF;
  ASSERT_TRUE(retro_unserialize(image.data(), image.size()));
  EXPECT_EQ(Z80.hl.w.spare, 0);
  for (int i = 0; i < 3; i++) retro_run();
  EXPECT_EQ(Z80.pc.w.spare, 0);
}

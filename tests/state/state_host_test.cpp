// Through the test host: N frames after loading a state equal the same
// frames of a run that never saved (pictures and sound).
#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "files.h"

namespace {

std::string scratch() {
  static std::string dir;
  if (dir.empty()) dir = support::make_temp_dir("vantrel-host-state-");
  return dir;
}

std::vector<unsigned char> slurp(const std::string &path) { return support::read_bytes(path); }

int host(const std::string &args) {
  std::string cmd = std::string(VANTREL_HOST) + " --quiet " + args + " > /dev/null";
  return system(cmd.c_str());
}

std::string copy_as(const char *src, const std::string &name) {
  std::vector<unsigned char> d = slurp(src);
  std::string path = scratch() + "/" + name;
  support::write_bytes(path, d);
  return d.empty() ? std::string() : path;
}

struct run_case {
  const char *name;
  const char *content; // file to copy
  const char *as;      // file name given to the core
  int before, after;
};

class HostRoundTrip : public ::testing::TestWithParam<run_case> {};

} // namespace

TEST_P(HostRoundTrip, FramesAfterLoadMatch) {
  const run_case &c = GetParam();
  std::string content = copy_as(c.content, c.as);
  if (content.empty()) GTEST_SKIP() << "no " << c.content;
  std::string d = scratch() + "/" + c.name;
  std::string st = d + ".state";
  // a run that saves nothing must work first; without it there is nothing
  // to compare (chips still missing from the build)
  if (host("--frames " + std::to_string(c.before) + " " + content) != 0)
    GTEST_SKIP() << "the host cannot run " << c.as << " yet";
  ASSERT_EQ(0, host("--frames " + std::to_string(c.before) + " --save-state " + st + " " + content));
  // the straight run writes the frame after the same number of frames
  ASSERT_EQ(0, host("--frames " + std::to_string(c.before + c.after) + " --png " + d + "-straight.png " + content));
  ASSERT_EQ(0, host("--frames " + std::to_string(c.after) + " --load-state " + st + " --png " + d +
                    "-loaded.png --save-state " + d + "-loaded.state " + content));
  ASSERT_EQ(
      0, host("--frames " + std::to_string(c.before + c.after) + " --save-state " + d + "-straight.state " + content));
  std::vector<unsigned char> a = slurp(d + "-straight.png"), b = slurp(d + "-loaded.png");
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a, b) << "last frame";
  EXPECT_EQ(slurp(d + "-straight.state"), slurp(d + "-loaded.state")) << "machine after the frames";
}

INSTANTIATE_TEST_SUITE_P(
    Programs, HostRoundTrip,
    ::testing::Values(run_case{"md_program", STATE_MD_BIN, "state.md", 45, 30},
                      run_case{"sms_program", STATE_SMS_BIN, "state.sms", 45, 30},
                      run_case{"gg_program", STATE_SMS_BIN, "state.gg", 20, 17},
                      run_case{"hello_world", SHARED_ROMS "/md/basics_hello-world.bin", "hello.bin", 60, 40},
                      run_case{"sound_test", SHARED_ROMS "/md/snd_sound-test.bin", "sound.bin", 90, 40}),
    [](const ::testing::TestParamInfo<run_case> &i) { return i.param.name; });

// States taken on one console and loaded on another (the image carries no
// console tag): the load and the frames after it stay inside the machine.
#include <gtest/gtest.h>
#include "fuzz_host.h"

TEST(FuzzStates, StateOfAnotherConsoleRuns) {
  fuzz_host_init();
  size_t n = retro_serialize_size();
  std::vector<uint8_t> taken[FUZZ_MACHINES];
  for (unsigned m = 0; m < FUZZ_MACHINES; m++) {
    ASSERT_TRUE(fuzz_machine(m, true));
    fuzz_run(10);
    taken[m].resize(n);
    ASSERT_TRUE(retro_serialize(taken[m].data(), n));
  }
  for (unsigned m = 0; m < FUZZ_MACHINES; m++)
    for (unsigned s = 0; s < FUZZ_MACHINES; s++) {
      SCOPED_TRACE(testing::Message() << "state of " << s << " on " << m);
      ASSERT_TRUE(fuzz_machine(m, true));
      fuzz_run(1);
      retro_unserialize(taken[s].data(), n);
      fuzz_run(2);
      retro_reset();
      fuzz_run(1);
    }
  retro_unload_game();
  fuzz_clean_saves();
}

// A host that calls on after a refused load or an unload
TEST(FuzzStates, EntryPointsWithNothingLoaded) {
  fuzz_host_init();
  size_t n = retro_serialize_size();
  std::vector<uint8_t> image(n, 0);
  for (unsigned m = 0; m < FUZZ_MACHINES; m++) {
    SCOPED_TRACE(m);
    ASSERT_TRUE(fuzz_machine(m, true));
    fuzz_run(2);
    ASSERT_TRUE(retro_serialize(image.data(), n));
    ASSERT_FALSE(fuzz_load(fuzz_write(m ? "empty.sms" : "empty.md", nullptr, 0)));
    retro_serialize(image.data(), n);
    retro_unserialize(image.data(), n);
    retro_cheat_set(0, true, m ? "C000:01" : "FF0000:0001");
    retro_cheat_reset();
    retro_get_memory_data(RETRO_MEMORY_SAVE_RAM);
    retro_get_memory_size(RETRO_MEMORY_SAVE_RAM);
    retro_unload_game();
    retro_unload_game();
  }
  fuzz_clean_saves();
}

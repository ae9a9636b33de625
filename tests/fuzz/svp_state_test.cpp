// A state whose SVP return-stack index lies past the stack is refused: the
// load says so instead of reporting success with the cartridge block
// skipped.
#include <gtest/gtest.h>
#include <cstring>
#include "fuzz_host.h"
#include "core/state.h"
#include "cart/md_cart.h"
#include "cart/svp.h"

TEST(FuzzStates, SvpStackIndexPastTheStackIsRefused) {
  fuzz_host_init();
  ASSERT_TRUE(fuzz_machine(3, true));
  ASSERT_NE(svp, nullptr);
  fuzz_run(2);

  size_t n = retro_serialize_size();
  std::vector<uint8_t> image(n);
  ASSERT_TRUE(retro_serialize(image.data(), n));
  int used = state_save(image.data());
  // the cartridge block comes last
  std::vector<uint8_t> cart(0x30000);
  int cart_bytes = md_cart_context_save(cart.data());
  ASSERT_GT(used, cart_bytes);
  // high half of the stack register, little-endian, in the DSP image
  size_t stack_at = (size_t)(used - cart_bytes) + 68 + SVP_IRAM_BYTES + 0x20000 +
                    offsetof(ssp1601_state, general_regs) + SSP_STACK * 4 + 2;
  EXPECT_TRUE(retro_unserialize(image.data(), n));
  for (uint16_t bad : {(uint16_t)(SSP_STACK_DEPTH + 1), (uint16_t)0xFFFF}) {
    SCOPED_TRACE(bad);
    std::vector<uint8_t> broken = image;
    memcpy(&broken[stack_at], &bad, 2);
    EXPECT_FALSE(retro_unserialize(broken.data(), n));
    fuzz_run(1);
  }
  retro_unload_game();
  fuzz_clean_saves();
}

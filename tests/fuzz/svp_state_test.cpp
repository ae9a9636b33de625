// A state whose SVP return-stack index lies past the stack is refused: the
// load says so instead of reporting success with the cartridge block
// skipped.
#include <gtest/gtest.h>
#include <cstring>
#include "fuzz_host.h"
#include "core/state.h"
#include "cart/md_cart.h"
#include "cart/svp.h"

TEST(FuzzStates, SvpStackIndexPastTheStackIsRefused)
{
  fuzz_host_init();
  // a cartridge the board detection takes for the SVP one: vectors into a
  // bra.s * loop, the title that selects the chip
  std::vector<uint8_t> rom(0x20000, 0);
  const uint8_t vectors[8] = {0x00, 0xFF, 0xFE, 0x00, 0x00, 0x00, 0x02, 0x00};
  memcpy(&rom[0], vectors, 8);
  memcpy(&rom[0x100], "SEGA MEGA DRIVE ", 16);
  memcpy(&rom[0x150], "Virtua Racing", 13);
  rom[0x200] = 0x60;
  rom[0x201] = 0xFE;
  ASSERT_TRUE(fuzz_load(fuzz_write("svp.md", rom.data(), rom.size())));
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

// Data controller: register file, decoding into the ring, host data port
// and DMA transfers.
#include "disc_fixture.h"
#include "m68k/m68k.h"

namespace {

// Drives the data controller through its registers and checks the ring buffer, interrupt bits,
// host port reads, DMA steps and saved state. Every test works on the one global controller, which
// SetUp initialises and resets. Transfers begin in start_transfer; DMA tests first check which
// writer the controller picked, then may swap in fake_writer, which records word counts here
// instead of moving memory.
int dma_calls;
unsigned dma_words[16];
void fake_writer(unsigned int words) {
  // Calls past the sixteenth are still counted but not recorded, so a runaway transfer shows up in
  // dma_calls without overrunning the array.
  if (dma_calls < 16) dma_words[dma_calls] = words;
  dma_calls++;
}

struct cdc_test : ::testing::Test {
  cd_data_controller &c = ext.cd_hw.cdc;
  void SetUp() override {
    memset(ext.cd_hw.ga_regs, 0, sizeof(ext.cd_hw.ga_regs));
    ext.cd_hw.pending_irqs = 0;
    cdc_init();
    cdc_reset();
    dma_calls = 0;
  }
  void reg_w(int addr, int v) {
    ga_b(GA_CDC_ADDR) = (u8)addr;
    cdc_reg_w((u8)v);
  }
  int addr() { return ga_b(GA_CDC_ADDR) & 0x0F; }
  void start_transfer(int dd, int dbc) {
    // Order matters: output is enabled and the count and destination are set before the write to
    // register 6, which triggers the transfer from those values.
    reg_w(1, CDC_DOUTEN | CDC_DTEIEN);
    reg_w(2, dbc & 0xFF);
    reg_w(3, dbc >> 8);
    ga_b(GA_CDC_MODE) = (u8)dd;
    reg_w(6, 0);
  }
};

TEST_F(cdc_test, register_reads_step_through_the_file) {
  c.dbc = 0x1234;
  c.pt = 0x5678;
  c.wa = 0x9ABC;
  c.stat[0] = 0x80;
  c.stat[1] = 0x55;
  c.stat[2] = 0x08;
  c.head[0][0] = 0x11;
  ga_b(GA_CDC_ADDR) = 1;
  // Registers 1 to 15 in turn. The 0x55 put in stat[1] is not returned: register 13 reads 0. After
  // 15 the address wraps to 0, where it stays.
  static const int want[] = {0xFF, 0x34, 0x12, 0x11, 0x00, 0x00, 0x01, 0x78, 0x56, 0xBC, 0x9A, 0x80, 0x00, 0x08, 0x80};
  for (int v : want) EXPECT_EQ(cdc_reg_r(), v);
  EXPECT_EQ(addr(), 0);
  EXPECT_EQ(cdc_reg_r(), 0xFF);
  EXPECT_EQ(addr(), 0);
  // the second header set, zero after a reset
  c.ctrl[1] = CDC_SHDREN;
  ga_b(GA_CDC_ADDR) = 4;
  EXPECT_EQ(cdc_reg_r(), 0);
  ga_b(GA_CDC_ADDR) = 7;
  EXPECT_EQ(cdc_reg_r(), 0);
}

TEST_F(cdc_test, decoder_ring_and_interrupts) {
  reg_w(10, CDC_DECEN | CDC_WRRQ);
  EXPECT_EQ(addr(), 11);
  const u8 head[4] = {0x00, 0x02, 0x00, 0x01};
  cdc_decoder_update(head);
  EXPECT_EQ(c.pt, 2352);
  EXPECT_EQ(memcmp(c.buffer + 2352, head, 4), 0);
  // The ifstat flags are inverted: a clear bit means the interrupt is pending, a set bit that it
  // is not.
  EXPECT_EQ(c.ifstat & CDC_DECI, 0);
  EXPECT_EQ(ext.cd_hw.pending_irqs & 0x20, 0); // DECIEN off
  // enabling DECIEN with DECI pending raises level 5 at once; 0 withdraws it
  reg_w(1, CDC_DECIEN);
  EXPECT_TRUE(ext.cd_hw.pending_irqs & 0x20);
  reg_w(1, 0);
  EXPECT_FALSE(ext.cd_hw.pending_irqs & 0x20);
  // STAT3 read acknowledges
  ga_b(GA_CDC_ADDR) = 15;
  EXPECT_EQ(cdc_reg_r(), 0x00);
  EXPECT_TRUE(c.ifstat & CDC_DECI);
  EXPECT_EQ(c.stat[3], 0x80);
  // a block at 15,000 runs past the ring: 668 bytes mirrored to the start
  c.pt = (u16)(15000 - 2352);
  memset(c.buffer, 0, sizeof(c.buffer));
  cdc_decoder_update(head);
  EXPECT_EQ(c.pt & 0x3FFF, 15000);
  EXPECT_EQ(memcmp(c.buffer, c.buffer + 16384, 668), 0);
  EXPECT_EQ(c.buffer[668], 0);
  // the highest offset stays inside the buffer
  c.pt = (u16)(0x3FFF - 2352);
  cdc_decoder_update(head);
}

TEST_F(cdc_test, host_port_transfers) {
  c.buffer[0] = 0x12;
  c.buffer[1] = 0x34;
  EXPECT_EQ(cdc_host_r(), 0xFFFF); // DSR clear
  // The transfer covers dbc + 1 bytes at two per read, an odd one dropped, with at least one read:
  // 2047 gives 1024, 2 gives 1, 3 gives 2.
  static const struct { int dbc, reads; } cases[] = {{2047, 1024}, {0, 1}, {1, 1}, {2, 1}, {3, 2}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.dbc);
    // Back to offset 0, so each case reads the same first word, 0x1234.
    c.dac = 0;
    start_transfer(2, k.dbc);
    EXPECT_TRUE(ga_b(GA_CDC_MODE) & 0x40);
    EXPECT_EQ(cdc_host_r(), 0x1234);
    int n = 1;
    // The limit of 5000 keeps a transfer that never sets its end bit from hanging the test.
    while (!(ga_b(GA_CDC_MODE) & 0x80) && n < 5000) {
      cdc_host_r();
      n++;
    }
    EXPECT_EQ(n, k.reads);
    EXPECT_EQ(c.dbc, 0xF000);
    EXPECT_EQ(ga_b(GA_CDC_MODE), 0x80 | 2);
    EXPECT_EQ(c.ifstat & (CDC_DTEI | CDC_DTBSY | CDC_DTEN), CDC_DTBSY | CDC_DTEN);
    EXPECT_TRUE(ext.cd_hw.pending_irqs & 0x20);
    ga_b(GA_CDC_ADDR) = 2;
    EXPECT_EQ(cdc_reg_r(), 0x00);
    EXPECT_EQ(cdc_reg_r(), 0xF0);
    reg_w(7, 0); // DTACK
    EXPECT_TRUE(c.ifstat & CDC_DTEI);
  }
}

TEST_F(cdc_test, dma_transfers) {
  start_transfer(5, 0x0FFF);
  ASSERT_EQ(c.dma_writer, prg_ram_dma_w);
  c.dma_writer = fake_writer;
  s68k.halt_bits = HALT_POLL_CDC_MODE;
  ext.cd_hw.line_base = 1234;
  // 0x0FFF means 4096 bytes, or 2048 words: eight steps of 256. The last step also removes the
  // writer, clears the halt and brings the cycle count to line_base.
  for (int line = 0; line < 8; line++) cdc_dma_update();
  EXPECT_EQ(dma_calls, 8);
  for (int i = 0; i < 8; i++) EXPECT_EQ(dma_words[i], 256u);
  EXPECT_EQ(c.dma_writer, nullptr);
  EXPECT_EQ(ga_b(GA_CDC_MODE) & 0xC0, 0x80);
  EXPECT_EQ(s68k.halt_bits, 0u);
  EXPECT_EQ(s68k.cycle_count, 1234u);
  // DBC 0 ends on the first step with no word moved
  dma_calls = 0;
  start_transfer(4, 0);
  EXPECT_EQ(c.dma_writer, pcm_ram_dma_w);
  c.dma_writer = fake_writer;
  cdc_dma_update();
  EXPECT_EQ(dma_calls, 1);
  EXPECT_EQ(dma_words[0], 0u);
  EXPECT_EQ(c.dma_writer, nullptr);
}

TEST_F(cdc_test, word_ram_destinations) {
  static const struct {
    u8 mode;
    void (*writer)(unsigned int);
  } cases[] = {{0x04 | 0x01, word_ram_0_dma_w}, {0x04, word_ram_1_dma_w}, {0x02, word_ram_2M_dma_w}};
  for (const auto &k : cases) {
    // Cleared so that a writer left by the previous case cannot pass for this one.
    c.dma_writer = nullptr;
    ga_b(GA_MEMORY_MODE) = k.mode;
    start_transfer(7, 16);
    EXPECT_EQ(c.dma_writer, k.writer);
  }
  // 2M without DMNA keeps what was installed
  c.dma_writer = fake_writer;
  ga_b(GA_MEMORY_MODE) = 0;
  start_transfer(7, 16);
  EXPECT_EQ(c.dma_writer, fake_writer);
  // without DOUTEN DTTRG only moves the address
  c.dma_writer = nullptr;
  reg_w(1, 0);
  ga_b(GA_CDC_MODE) = 5;
  reg_w(6, 0);
  EXPECT_EQ(c.dma_writer, nullptr);
  EXPECT_EQ(addr(), 7);
}

TEST_F(cdc_test, save_block) {
  u8 *state = new u8[CDC_CONTEXT_SIZE];
  start_transfer(5, 100);
  c.buffer[100] = 0x5A;
  EXPECT_EQ(cdc_context_save(state), CDC_CONTEXT_SIZE);
  // The writer is saved as a code in the last byte, since a function address need not be the same
  // in another run.
  EXPECT_EQ(state[CDC_CONTEXT_SIZE - 1], CDC_WRITER_PRG_RAM);
  // Run between save and load so that the values checked below have to come from the saved block.
  cdc_init();
  EXPECT_EQ(cdc_context_load(state), CDC_CONTEXT_SIZE);
  EXPECT_EQ(c.dma_writer, prg_ram_dma_w);
  EXPECT_EQ(c.buffer[100], 0x5A);
  EXPECT_EQ(c.dbc, 100);
  // A code that stands for no writer must load as none, not as a wild pointer.
  state[CDC_CONTEXT_SIZE - 1] = 7;
  cdc_context_load(state);
  EXPECT_EQ(c.dma_writer, nullptr);
  delete[] state;
}

} // namespace

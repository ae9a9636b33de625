// DMA kinds, their per-line rates and the write FIFO's 68000 stall.
#include "vdp_test.h"
#include "core/speed.h"

namespace {
alignas(2) u8 rom[0x10000];
}

struct DmaTest : VdpTest {
  // Source words at 68000 address 0x100000 + 2i hold 0x0100 + i.
  void map_source() {
    memset(m68k.bank_map, 0, sizeof(m68k.bank_map));
    for (int i = 0; i < 0x8000; i++) {
      u16 w = 0x0100 + i;
      memcpy(&rom[2 * i], &w, 2);
    }
    m68k.bank_map[0x10].mem_base = rom;
    m68k.bank_map[0x11].mem_base = rom;
  }
  // A Mega Drive at the start of active line 10, the source mapped, DMA on
  // and the display on or off.
  void active_line(bool h40, bool display) {
    boot_md(h40);
    map_source();
    reg_w(1, display ? 0x54 : 0x14);
    status &= ~VDP_STATUS_VBLANK;
    v_counter = 10;
    mcycles_vdp = 10 * 3420;
  }
  static void dma_regs(u32 len, u32 src_words, u32 r23) {
    reg_w(19, len & 0xFF);
    reg_w(20, (len >> 8) & 0xFF);
    reg_w(21, src_words & 0xFF);
    reg_w(22, (src_words >> 8) & 0xFF);
    reg_w(23, r23);
  }
};

TEST_F(DmaTest, BusToVramMovesWordsAndAdvancesSource) {
  boot_md(true);
  map_source();
  reg_w(1, 0x54);                                   // DMA enabled
  dma_regs(0x10, 0x80000 + 0xFFF8 - 0x80000, 0x08); // source 0x11FFF0
  m68k.cycle_count = 0;
  command(0x21, 0x2000);
  EXPECT_EQ(dma_length, 0u);
  EXPECT_EQ(reg[21] | (reg[22] << 8), 0x0008) << "source wraps in the 128 KB window";
  EXPECT_EQ(reg[19] | reg[20], 0);
  // 0xFFF8 words in: words 0xFFF8.. of the 128 KB window, then 0x0000..
  for (int i = 0; i < 8; i++) EXPECT_EQ(vword(0x2000 + 2 * i), (u16)(0x0100 + 0x7FF8 + i)) << i;
  EXPECT_EQ(vword(0x2010), 0x0100) << "then wrapped to 0x100000";
}

TEST_F(DmaTest, RatesPerLineAndStall) {
  struct Case {
    bool display;
    bool vblank;
    u32 len;
    u32 moved;
    u32 stall;
  };
  const Case cases[] = {
      {true, false, 100, 9, 3420},      // active H40 line: 9 words, to the line's end
      {false, false, 100, 100, 3352},   // blanked: budget 102 a line
      {true, true, 5000, 3774, 126540}, // first blanking line at time 0: 37 lines of blanking
  };
  for (const Case &c : cases) {
    boot_md(true);
    map_source();
    reg_w(1, c.display ? 0x54 : 0x14);
    if (c.vblank) {
      status |= VDP_STATUS_VBLANK;
      mcycles_vdp = 0;
      v_counter = 224;
    } else {
      status &= ~VDP_STATUS_VBLANK;
      v_counter = 10;
      mcycles_vdp = 10 * 3420;
    }
    dma_regs(c.len, 0, 0x08);
    m68k.cycle_count = mcycles_vdp;
    command(0x21, 0);
    EXPECT_EQ(c.len - dma_length, c.moved);
    EXPECT_EQ(m68k.cycle_count - mcycles_vdp, c.stall);
  }
}

TEST_F(DmaTest, ControlWordDuringBusDmaIsReplayedAtItsEnd) {
  active_line(true, true);
  dma_regs(20, 0, 0x08);
  m68k.cycle_count = mcycles_vdp;
  command(0x21, 0);
  ASSERT_EQ(dma_length, 11u);
  reg_w(15, 4); // held back
  EXPECT_EQ(reg[15], 2);
  mcycles_vdp += 3420;
  vdp_dma_update(mcycles_vdp);
  EXPECT_EQ(dma_length, 2u);
  mcycles_vdp += 3420;
  vdp_dma_update(mcycles_vdp);
  EXPECT_EQ(dma_length, 0u);
  EXPECT_EQ(reg[15], 4);
  EXPECT_EQ(cached_write, -1);
}

TEST_F(DmaTest, WordRamSourceDropsTheFirstWord) {
  boot_md(true);
  system_hw = HW_MEGA_CD;
  memset(m68k.bank_map, 0, sizeof(m68k.bank_map));
  for (int i = 0; i < 0x8000; i++) {
    u16 w = 0x4000 + i;
    memcpy(&rom[2 * i], &w, 2);
  }
  m68k.bank_map[0x20].mem_base = rom;
  reg_w(1, 0x14);
  dma_regs(10, 0, 0x10); // 0x200000: Word-RAM with the BIOS at bank 0
  command(0x21, 0x100);
  for (int i = 0; i < 9; i++) EXPECT_EQ(vword(0x102 + 2 * i), 0x4000 + i) << i;
  EXPECT_EQ(vword(0x100), 0);
  EXPECT_EQ(vword(0x102 + 18), 0);
}

TEST_F(DmaTest, FillCopyAndCramFill) {
  boot_md(true);
  reg_w(1, 0x14);
  reg_w(15, 1);
  dma_regs(4, 0, 0x80);
  command(0x21, 0x100);
  EXPECT_TRUE(status & VDP_STATUS_DMA);
  EXPECT_EQ(dma_endCycles, 0xFFFFFFFFu);
  vdp_68k_data_w(0x1234);
  EXPECT_EQ(vram[0x100], 0x34);
  for (int a = 0x101; a <= 0x104; a++) EXPECT_EQ(vram[a], 0x12) << a;
  EXPECT_EQ(vram[0x105], 0);

  // Copy 8 bytes from 0x100 to 0x200.
  dma_regs(8, 0x100, 0xC0);
  command(0x31, 0x200);
  for (int i = 0; i < 8; i++) EXPECT_EQ(vram[0x200 + i], vram[0x100 + i]) << i;
  EXPECT_TRUE(status & VDP_STATUS_DMA);
  // Copy without code bit 4: busy for the computed time, nothing moves.
  dma_regs(8, 0x100, 0xC0);
  command(0x21, 0x300);
  EXPECT_EQ(vram[0x300], 0);
  EXPECT_TRUE(status & VDP_STATUS_DMA);
  EXPECT_GT(dma_endCycles, m68k.cycle_count);

  // CRAM fill takes the oldest of the four FIFO words.
  reg_w(15, 2);
  command(1, 0x400);
  for (u16 w : {0x0E00, 0x00E0, 0x000E, 0x0EEE}) vdp_68k_data_w(w);
  dma_regs(3, 0, 0x80);
  command(0x23, 0x00);
  vdp_68k_data_w(0x0002);
  // After the data word the oldest entry is 0x00E0 (green 7).
  EXPECT_EQ(cram[1], 0x038);
  EXPECT_EQ(cram[2], 0x038);
  EXPECT_EQ(cram[0], 0x001) << "the data word itself goes to entry 0";
}

// A VRAM fill stepped by one sets its bytes as a run: the bytes, the sprite
// table's copy, the patterns listed (in order) and marked, the blocks'
// write clocks and the address after it as the fill byte by byte gives them.
TEST_F(DmaTest, VramFillRunAsByteByByte) {
  struct FillCase {
    u32 a, len;
    u8 r15, r5;
    bool display; // on: the fill runs line by line
  };
  const FillCase cases[] = {
      {0x1001, 3, 1, 0x7A, false},     // inside one pattern row
      {0x1003, 0x62, 1, 0x7A, false},  // patterns and rows cut at both ends
      {0x10FF, 0x202, 1, 0x7A, false}, // over block ends
      {0xFF67, 0x9A, 1, 0x7A, false},  // past the end of VRAM
      {0xFFF0, 0x40, 1, 0x00, false},  // past the end onto the sprite table
      {0xF3F0, 0x30, 1, 0x7A, false},  // into the sprite table's window
      {0x2001, 0x400, 1, 0x7A, true},  // in pieces over lines
      {0x3000, 0x40, 2, 0x7A, false},  // every other byte
      {0x0000, 0, 1, 0x7A, false},     // length 0: 0x10000 bytes
  };
  for (const FillCase &c : cases) {
    std::vector<u8> v[2], sa[2], dirty[2];
    std::vector<u16> list[2];
    std::vector<u32> clocks[2];
    u32 after[2], lo[2], hi[2];
    for (int pass = 0; pass < 2; pass++) {
      speed.plain = pass == 0;
      active_line(true, c.display);
      reg_w(5, c.r5);
      reg_w(15, c.r15);
      memset(bg_name_dirty, 0, sizeof(bg_name_dirty));
      bg_list_index = 0;
      sat_touch_lo = 0x7F;
      sat_touch_hi = 0;
      memset(vram_block_clock, 0, sizeof(vram_block_clock));
      vram_clock = 7;
      dma_regs(c.len, 0, 0x80);
      command(0x21, c.a);
      vdp_68k_data_w(0xA55A);
      for (int l = 11; dma_length && l < 1000; l++) {
        v_counter = 11 + (l - 11) % 200;
        mcycles_vdp = l * 3420;
        vdp_dma_line(mcycles_vdp);
      }
      EXPECT_EQ(dma_length, 0u);
      v[pass].assign(vram, vram + sizeof(vram));
      sa[pass].assign(sat, sat + sizeof(sat));
      dirty[pass].assign(bg_name_dirty, bg_name_dirty + 0x800);
      list[pass].assign(bg_name_list, bg_name_list + bg_list_index);
      clocks[pass].assign(vram_block_clock, vram_block_clock + 256);
      after[pass] = addr;
      lo[pass] = sat_touch_lo;
      hi[pass] = sat_touch_hi;
    }
    speed.plain = false;
    SCOPED_TRACE(testing::Message() << std::hex << "fill at " << c.a << " length " << c.len);
    EXPECT_TRUE(v[0] == v[1]);
    EXPECT_TRUE(sa[0] == sa[1]);
    EXPECT_TRUE(dirty[0] == dirty[1]);
    EXPECT_TRUE(list[0] == list[1]);
    EXPECT_TRUE(clocks[0] == clocks[1]);
    EXPECT_EQ(after[0], after[1]);
    EXPECT_EQ(lo[0], lo[1]);
    EXPECT_EQ(hi[0], hi[1]);
    EXPECT_EQ(v[1][(c.a + 1) & 0xFFFF], 0xA5);
  }
}

TEST_F(DmaTest, UndefinedCodeCostsTwoCycles) {
  boot_md(true);
  command(0x07, 0x10);
  m68k.cycle_count = 100;
  vdp_68k_data_w(0xFFFF);
  EXPECT_EQ(m68k.cycle_count, 102u);
  EXPECT_EQ(addr, 0x12);
}

TEST_F(DmaTest, FifoFifthWriteWaitsAndNeverGoesBack) {
  boot_md(true);
  status &= ~VDP_STATUS_VBLANK;
  v_counter = 10;
  mcycles_vdp = 10 * 3420;
  command(1, 0);
  m68k.cycle_count = mcycles_vdp;
  for (int i = 0; i < 4; i++) vdp_68k_data_w(i);
  EXPECT_TRUE(status & VDP_STATUS_FIFO_FULL);
  EXPECT_EQ(m68k.cycle_count, mcycles_vdp);
  vdp_68k_data_w(4);
  // The oldest entry completes at its second slot: 820 cycles into an H40 line.
  EXPECT_EQ(m68k.cycle_count, mcycles_vdp + fifo_timing_h40[1]);
  // A write far past the slot table never moves the 68000 back.
  m68k.cycle_count = mcycles_vdp + 6000;
  fifo_write_cnt = 4;
  vdp_68k_data_w(5);
  EXPECT_GE(m68k.cycle_count, mcycles_vdp + 6000);
  // Reading the status two lines later finds it drained.
  v_counter = 12;
  mcycles_vdp = 12 * 3420;
  u32 s = vdp_68k_ctrl_r(mcycles_vdp + 100);
  EXPECT_TRUE(s & VDP_STATUS_FIFO_EMPTY);
}

TEST_F(DmaTest, StallNeverMovesThe68000BackAndLateTimesWait) {
  active_line(true, true);
  // A transfer left from the previous line; the frame loop's update at the
  // line start finds the 68000 already ahead of its end.
  code = 0x21;
  addr = 0;
  dma_type = 1;
  dma_length = 2;
  dma_src = 0;
  reg_w(23, 0x08);
  m68k.cycle_count = mcycles_vdp + 3000;
  vdp_dma_update(mcycles_vdp);
  EXPECT_EQ(dma_length, 0u);
  EXPECT_EQ(m68k.cycle_count, mcycles_vdp + 3000);
  // A time past the end of the line moves nothing; the next line's update does.
  dma_regs(4, 0, 0x08);
  m68k.cycle_count = mcycles_vdp + 3500;
  command(0x21, 0x100);
  EXPECT_EQ(dma_length, 4u);
  EXPECT_EQ(m68k.cycle_count, mcycles_vdp + 3500);
  mcycles_vdp += 3420;
  vdp_dma_update(mcycles_vdp);
  EXPECT_EQ(dma_length, 0u);
}

// Units moved in one whole line, by kind, width and display state.
TEST_F(DmaTest, PerLineRateTable) {
  struct Case {
    u8 r23;
    u8 cd;
    bool h40, display;
    u32 rate;
  };
  // clang-format off
  const Case cases[] = {
      {0x08, 0x21, false, true, 8},   {0x08, 0x21, true, true, 9},     // 68000 to VRAM
      {0x08, 0x21, false, false, 83}, {0x08, 0x21, true, false, 102},
      {0x08, 0x23, false, true, 16},  {0x08, 0x23, true, true, 18},    // 68000 to CRAM
      {0x08, 0x25, false, false, 166}, {0x08, 0x25, true, false, 204}, // 68000 to VSRAM
      {0x80, 0x21, true, true, 18},   {0x80, 0x21, false, false, 166}, // fill
      {0xC0, 0x31, true, true, 9},    {0xC0, 0x31, true, false, 102},  // copy
  };
  // clang-format on
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "r23 " << (int)c.r23 << " code " << (int)c.cd << " h40 " << c.h40
                                    << " display " << c.display);
    active_line(c.h40, c.display);
    m68k.cycle_count = mcycles_vdp;
    dma_regs(1000, 0, c.r23);
    command(c.cd, 0);
    if (c.r23 == 0x80) vdp_68k_data_w(0x5555); // a fill starts with its data word
    EXPECT_EQ(1000 - dma_length, c.rate);
    if (c.r23 >= 0x80) {
      EXPECT_TRUE(status & VDP_STATUS_DMA);
      EXPECT_EQ(dma_endCycles, mcycles_vdp + 3420);
    } else {
      EXPECT_EQ(m68k.cycle_count, mcycles_vdp + 3420);
    }
  }
}

// The fifth write of a burst at a line's start waits for the oldest entry:
// its second slot for VRAM (two slots an entry), its first for CRAM.
TEST_F(DmaTest, FifoWaitBySlotTable) {
  struct {
    bool h40;
    u8 cd;
    u32 wait;
  } cases[] = {{false, 1, 510}, {false, 3, 230}, {true, 1, 820}, {true, 3, 352}, {true, 5, 352}};
  for (auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "h40 " << c.h40 << " code " << (int)c.cd);
    boot_md(c.h40);
    status &= ~VDP_STATUS_VBLANK;
    v_counter = 10;
    mcycles_vdp = 10 * 3420;
    m68k.cycle_count = mcycles_vdp;
    command(c.cd, 0);
    for (int i = 0; i < 4; i++) vdp_68k_data_w(i);
    EXPECT_EQ(m68k.cycle_count, mcycles_vdp);
    vdp_68k_data_w(4);
    EXPECT_EQ(m68k.cycle_count, mcycles_vdp + c.wait);
  }
}

// The slots passed by a time, for every time of both widths up to past the
// tables' ends, as counted entry by entry.
TEST_F(DmaTest, SlotsPassedAsCountedEntryByEntry) {
  // H32, H40, and H32 again after a switch from H40
  for (int k = 0; k < 3; k++) {
    const bool h40 = k == 1;
    boot_md(k != 0);
    if (k == 2) reg_w(12, reg[12] & ~0x81);
    const u32 *t = h40 ? fifo_timing_h40 : fifo_timing_h32;
    u32 len = h40 ? 22 : 20;
    for (u32 c = 0; c < 5000; c++) {
      u32 n = 0;
      while (n < len && c >= t[n]) n++;
      ASSERT_EQ(fifo_slots_passed(c), n) << "h40 " << h40 << " time " << c;
    }
    EXPECT_EQ(fifo_slots_passed(0xFFFFFFF0u), len) << "a time before the line's start";
  }
}

// A transfer into VRAM moves what the same words written one by one at the
// data port do: memory, the sprite table's copy, the changed patterns and
// blocks, the address and the FIFO; run twice, the second time over words
// already in place. Lengths that are no multiple of four leave the FIFO's
// index moved.
TEST_F(DmaTest, VramTransferAsWordsAtThePort) {
  struct Case {
    u8 r23;
    u32 src_words;
    u32 start;
    u8 inc;
    u32 len;
    bool handler; // the source window's upper bank read through a handler
  };
  const Case cases[] = {
      {0x08, 0x0000, 0xEF80, 2, 201, false},   // ROM over the sprite table at 0xF000
      {0x08, 0x7FF0, 0xFFF1, 2, 41, false},    // odd start; address and 128 KB window wrap
      {0x08, 0x7FF0, 0xF001, 2, 42, true},     // a handler in the window: word by word
      {0x7F, 0x0000, 0xE000, 0x80, 63, false}, // work RAM, a column
      {0x7F, 0x7F00, 0x0101, 1, 299, false},   // work RAM, byte steps, across 64 KB
  };
  struct Snap {
    std::vector<u8> vram_, sat_, dirty;
    std::vector<u16> names;
    std::vector<u32> blocks;
    u32 touch[3], clock, a, idx;
    u16 f[4];
  };
  auto snap = [] {
    Snap s;
    s.vram_.assign(vram, vram + sizeof(vram));
    s.sat_.assign(sat, sat + sizeof(sat));
    s.dirty.assign(bg_name_dirty, bg_name_dirty + sizeof(bg_name_dirty));
    s.names.assign(bg_name_list, bg_name_list + bg_list_index);
    s.blocks.assign(vram_block_clock, vram_block_clock + 256);
    s.touch[0] = sat_touch_lo, s.touch[1] = sat_touch_hi, s.touch[2] = sat_touched;
    s.clock = vram_clock, s.a = addr, s.idx = fifo_idx;
    memcpy(s.f, fifo, sizeof(s.f));
    return s;
  };
  static u32 (*const odd_bank)(u32) = [](u32 a) -> u32 { return (a & 0xFFFF) ^ 0x5A5A; };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "r23 " << (int)c.r23 << " start " << c.start);
    auto setup = [&] {
      boot_md(true);
      map_source();
      if (c.handler) m68k.bank_map[0x11].read_word = odd_bank;
      for (u32 i = 0; i < 0x10000; i += 2) {
        u16 w = (i & 0x30) ? (u16)(i * 0x9E37u) : 0; // runs of zero words
        memcpy(&work_ram[i], &w, 2);
      }
      reg_w(1, 0x54);
      reg_w(5, 0x78); // sprite table at 0xF000
      reg_w(15, c.inc);
      m68k.cycle_count = 0;
    };
    setup();
    for (int pass = 0; pass < 2; pass++) {
      dma_regs(c.len, c.src_words, c.r23);
      command(0x21, c.start);
      ASSERT_EQ(dma_length, 0u);
    }
    Snap dma = snap();
    setup();
    for (int pass = 0; pass < 2; pass++) {
      command(0x01, c.start);
      u32 high = (u32)(c.r23 & 0x7F) << 17, s = high | (c.src_words << 1);
      for (u32 k = 0; k < c.len; k++) {
        const m68k_map_slot &slot = m68k.bank_map[(s >> 16) & 0xFF];
        u16 w;
        if (c.r23 == 0x7F)
          memcpy(&w, &work_ram[s & 0xFFFE], 2);
        else if (slot.read_word)
          w = slot.read_word(s);
        else
          memcpy(&w, slot.mem_base + (s & 0xFFFE), 2);
        vdp_68k_data_w(w);
        s = ((s + 2) & 0x1FFFF) | high;
      }
    }
    Snap port = snap();
    EXPECT_TRUE(dma.vram_ == port.vram_);
    EXPECT_TRUE(dma.sat_ == port.sat_);
    EXPECT_TRUE(dma.dirty == port.dirty);
    EXPECT_EQ(dma.names, port.names);
    EXPECT_EQ(dma.blocks, port.blocks);
    for (int i = 0; i < 3; i++) EXPECT_EQ(dma.touch[i], port.touch[i]) << i;
    EXPECT_EQ(dma.clock, port.clock);
    EXPECT_EQ(dma.a, port.a);
    EXPECT_EQ(dma.idx, port.idx);
    for (int i = 0; i < 4; i++) EXPECT_EQ(dma.f[i], port.f[i]) << i;
  }
}

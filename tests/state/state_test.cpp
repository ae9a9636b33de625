// Save-state image: layout per console, round trips, refusals, fields
// brought into range, and frames after a load matching frames without it.
#include <gtest/gtest.h>
#include <cstring>
#include <vector>
#include "state_host.h"
#include "state_images.h"
#include "core/state.h"
#include "core/system.h"
#include "core/genesis.h"
#include "core/io_ctrl.h"
#include "core/mem68k.h"
#include "m68k/m68k.h"
#include "z80/z80.h"
#include "video/vdp_private.h"
#include "sound/sound.h"
#include "cart/md_cart.h"
#include "cart/sms_cart.h"

namespace {

struct console_case {
  const char *name;
  const char *program; // assembled image
  const char *extension;
  const char *option; // "key=value" of one core option, or null
  u8 hw;
};

const console_case consoles[] = {
    {"mega_drive", STATE_MD_BIN, "md", nullptr, HW_MEGA_DRIVE},
    {"mega_drive_cycle_exact_fm", STATE_MD_BIN, "md", "vantrel_ym2612=nuked (ym2612)", HW_MEGA_DRIVE},
    {"pico", STATE_PICO_BIN, "md", nullptr, HW_PICO},
    {"master_system", STATE_SMS_BIN, "sms", nullptr, HW_MASTER_SYSTEM_II},
    {"game_gear", STATE_SMS_BIN, "gg", nullptr, HW_GAME_GEAR},
    {"sg_1000", STATE_SMS_BIN, "sg", nullptr, HW_SG1000},
    {"mark_iii", STATE_SMS_BIN, "sms", "vantrel_system_hw=mark-III", HW_MARK_III},
    {"md_8bit_mode", STATE_SMS_BIN, "sms", "vantrel_system_hw=mega drive / genesis", HW_MD_8BIT_MODE},
};

bool start(const console_case &c, const char *bios = "disabled") {
  test_host::options.clear();
  test_host::options["vantrel_bios"] = bios;
  if (c.option) {
    std::string kv = c.option;
    size_t eq = kv.find('=');
    test_host::options[kv.substr(0, eq)] = kv.substr(eq + 1);
  }
  image prog = test_host::read_file(c.program);
  if (prog.empty()) return false;
  std::string path = test_host::write_file(std::string("state_") + c.name + "." + c.extension, prog);
  return test_host::load(path);
}

// A sub-writer's block as it would be written now.
image block(int (*writer)(u8 *)) {
  static u8 scratch[0x40000];
  int n = writer(scratch);
  return image(scratch, scratch + (n > 0 ? n : 0));
}

bool holds(const image &s, size_t at, const image &b) {
  return at + b.size() <= s.size() && !memcmp(&s[at], b.data(), b.size());
}

image z80_block() {
  image b(Z80_STATE_BLOCK_SIZE);
  z80_state_save(b.data());
  return b;
}

class StateConsole : public ::testing::TestWithParam<console_case> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start(GetParam()));
    ASSERT_EQ(system_hw, GetParam().hw);
  }
  void TearDown() override { test_host::unload(); }
};

} // namespace

// Offsets of every block, console by console.
TEST_P(StateConsole, LayoutFollowsTheFixedOrder) {
  test_host::run_frames(25);
  image s = save();
  int size = state_save(s.data());
  EXPECT_EQ(0, memcmp(s.data(), "VANTREL-QZ 1.7.7", 16));

  image vdp = block(vdp_context_save);
  image snd = block(sound_context_save);
  EXPECT_EQ(vdp.size(), 66886u);
  const bool m68k_machine = (GetParam().hw & HW_MASK_68K) == 0x80;
  size_t at;
  if (m68k_machine) {
    EXPECT_EQ(0, memcmp(&s[0x10], work_ram, 0x10000));
    EXPECT_EQ(0, memcmp(&s[0x10010], zram, 0x2000));
    EXPECT_EQ(s[0x12010], zstate);
    EXPECT_EQ(get32(s, 0x12011), zbank);
    EXPECT_EQ(0, memcmp(&s[0x12015], io_reg, 16));
    EXPECT_TRUE(holds(s, 0x12025, vdp));
    at = 0x2256B;
    // the cycle-exact FM engine's block is 1493 bytes, the table-driven one's 3513
    EXPECT_EQ(snd.size(), GetParam().option ? 1493u : 3513u);
    EXPECT_TRUE(holds(s, at, snd));
    at += snd.size();
    for (int r = 0; r <= 16; r++) EXPECT_EQ(get32(s, at + r * 4), m68k_get_reg(r)) << "register " << r;
    u16 sr;
    memcpy(&sr, &s[at + 68], 2);
    EXPECT_EQ(sr, (u16)m68k_get_reg(M68K_REG_SR));
    EXPECT_EQ(get32(s, at + 70), m68k_get_reg(M68K_REG_USP));
    EXPECT_EQ(get32(s, at + 74), m68k_get_reg(M68K_REG_ISP));
    EXPECT_EQ(get32(s, at + 78), m68k.cycle_count);
    EXPECT_EQ(get32(s, at + 82), m68k.pending_level);
    EXPECT_EQ(get32(s, at + 86), m68k.halt_bits);
    at += 90;
    EXPECT_TRUE(holds(s, at, z80_block()));
    at += 76;
    image cart = block(md_cart_context_save);
    EXPECT_EQ(cart.size(), 68u);
    EXPECT_TRUE(holds(s, at, cart));
    at += cart.size();
    if (snd.size() == 3513 && GetParam().hw == HW_MEGA_DRIVE) {
      EXPECT_EQ(at, 0x2340Eu);
    }
  } else {
    EXPECT_EQ(0, memcmp(&s[0x10], work_ram, 0x2000));
    EXPECT_EQ(0, memcmp(&s[0x2010], io_reg, 16));
    EXPECT_TRUE(holds(s, 0x2020, vdp));
    at = 0x12566;
    EXPECT_EQ(snd.size(), 6112u);
    EXPECT_TRUE(holds(s, at, snd));
    at += snd.size();
    EXPECT_TRUE(holds(s, at, z80_block()));
    at += 76;
    image cart = block(sms_cart_context_save);
    EXPECT_EQ(cart.size(), 4u);
    EXPECT_TRUE(holds(s, at, cart));
    at += 4;
  }
  EXPECT_EQ((size_t)size, at);
  // the console record: magic, console, cartridge kind, record version, length
  EXPECT_EQ(0, memcmp(&s[0xFC000], "VCON", 4));
  EXPECT_EQ(s[0xFC004], GetParam().hw);
  EXPECT_EQ(s[0xFC005], STATE_CART_PLAIN);
  EXPECT_EQ(s[0xFC006], 1);
  EXPECT_EQ(get32(s, 0xFC008), (u32)size);
}

// Save, load, save again: the same bytes. Then the frames and the machine
// after a load equal those of a run that never left the image.
TEST_P(StateConsole, RoundTripAndFramesAfterLoad) {
  test_host::run_frames(37);
  image a = save();
  ASSERT_TRUE(load(a));
  image b = save();
  EXPECT_EQ(a, b);

  test_host::run_frames(23);
  std::vector<unsigned short> straight = test_host::last_frame();
  image straight_end = save();

  ASSERT_TRUE(load(a));
  test_host::run_frames(23);
  EXPECT_EQ(straight, test_host::last_frame());
  EXPECT_EQ(straight_end, save());
  EXPECT_FALSE(straight.empty());
}

// The same with the host's fast save states (the reset inside the loader
// keeps the memories the image overwrites).
TEST_P(StateConsole, FastStatesGiveTheSameMachine) {
  test_host::run_frames(31);
  test_host::fast_states = 4;
  image a = save();
  test_host::run_frames(5);
  ASSERT_TRUE(load(a));
  image b = save();
  test_host::fast_states = 0;
  EXPECT_EQ(a, b);
}

// Frames run without the host's mixing between them (a harness, or a host
// that hands over late) leave far more FM output unmixed than an image
// carries: the image keeps within its record and loads, and the same image
// comes out again.
TEST_P(StateConsole, FramesLeftUnmixedStillGiveAWholeImage) {
  const u8 hw = system_hw;
  for (int f = 0; f < 8; f++) {
    if (is_68k_machine())
      system_frame_gen(0);
    else
      system_frame_sms(0);
  }
  image a = save();
  EXPECT_EQ(system_hw, hw) << "the machine's records are untouched";
  ASSERT_TRUE(load(a));
  EXPECT_EQ(save(), a);
  test_host::run_frames(3);
  EXPECT_FALSE(test_host::last_frame().empty());
}

// Every byte of the image is written on every save: the same machine saved
// over a buffer of zeros and over one of 0xFF bytes, plain and fast, gives
// the same image (a host may compare or hash whole images).
TEST_P(StateConsole, EveryByteIsWritten) {
  test_host::run_frames(19);
  for (int fast : {0, 4}) {
    test_host::fast_states = fast;
    image zeros(STATE_SIZE, 0x00), ones(STATE_SIZE, 0xFF);
    ASSERT_TRUE(retro_serialize(zeros.data(), zeros.size()));
    ASSERT_TRUE(retro_serialize(ones.data(), ones.size()));
    test_host::fast_states = 0;
    size_t at = 0;
    while (at < zeros.size() && zeros[at] == ones[at]) at++;
    EXPECT_EQ(at, zeros.size()) << "fast " << fast << ": byte 0x" << std::hex << at << " left as it was";
  }
}

// Run-ahead's kept save takes the VRAM blocks no write reached from the
// image it kept before: frame by frame, with VRAM written through the
// ports in other blocks between the saves, a load of an older image and a
// forgotten copy, it writes the plain save's image (over whatever the
// host's buffer held) and keeps all of it.
TEST_P(StateConsole, KeptSaveIsThePlainSave) {
  image kept_image(STATE_SIZE), plain(STATE_SIZE), older;
  for (int f = 0; f < 24; f++) {
    test_host::run_frames(1);
    if (f % 3 == 1) {
      const u32 a = (u32)(f * 0x2F35) & 0x3FFE;
      if (is_68k_machine()) {
        vdp_68k_ctrl_w(0x4000 | (a & 0x3FFF));
        vdp_68k_ctrl_w(a >> 14);
        vdp_68k_data_w(0x5AA5 + f);
      } else {
        vdp_z80_ctrl_w(a & 0xFF);
        vdp_z80_ctrl_w(0x40 | (a >> 8));
        vdp_z80_data_w(0x5A + f);
      }
    }
    if (f == 9) {
      ASSERT_TRUE(load(older));
    }
    if (f == 15) state_forget_kept();
    // the host's buffer holds anything: every byte must come from the save
    std::fill(kept_image.begin(), kept_image.end(), (u8)(0xA5 ^ f));
    ASSERT_GT(state_save_kept(kept_image.data()), 0);
    ASSERT_GT(state_save(plain.data()), 0);
    ASSERT_TRUE(kept_image == plain) << "frame " << f;
    EXPECT_TRUE(state_is_kept(plain.data())) << "frame " << f;
    if (f == 4) older = plain;
  }
}

// A fast load keeps what the renderer kept only where the restored colours
// and patterns still give it: loaded back over a later frame whose colours
// and patterns differ (they change every eighth frame), a picture that does
// not change otherwise shows the image's colours, as a run that never left
// it does.
TEST(StateKept, FastLoadOverOtherColoursDrawsTheImagesOwn) {
  const console_case palette = {"palette", STATE_PALETTE_BIN, "md", nullptr, HW_MEGA_DRIVE};
  ASSERT_TRUE(start(palette));
  test_host::run_frames(10);
  test_host::fast_states = 4;
  image a = save();
  test_host::run_frames(1);
  std::vector<unsigned short> straight = test_host::last_frame();
  test_host::run_frames(9); // past the change at frame 16
  ASSERT_NE(straight, test_host::last_frame());
  ASSERT_TRUE(load(a));
  test_host::fast_states = 0;
  test_host::run_frames(1);
  EXPECT_EQ(straight, test_host::last_frame());
  test_host::unload();
}

INSTANTIATE_TEST_SUITE_P(Consoles, StateConsole, ::testing::ValuesIn(consoles),
                         [](const ::testing::TestParamInfo<console_case> &i) { return i.param.name; });

namespace {
class StateMd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(start(consoles[0]));
    test_host::run_frames(12);
  }
  void TearDown() override { test_host::unload(); }
};
} // namespace

// Signature and version: the first eleven characters exactly, then the
// version compared as numbers, from 1.7.5 up to this build's.
TEST_F(StateMd, SignatureAndVersionCheck) {
  struct {
    const char *sig;
    bool accepted;
  } cases[] = {
      {"VANTREL-QZ 1.7.7", true},   {"VANTREL-QZ 1.7.6", true},   {"VANTREL-QZ 1.7.5", true},
      {"VANTREL-QZ 1.9.9", false},  {"VANTREL-QZ 1.8.0", false},  {"VANTREL-QZ 9.9.9", false},
      {"VANTREL-QZ 1.7.8", false},  {"VANTREL-QZ 2.0.0", false},  {"VANTREL-QZ 1x7y6", false},
      {"VANTREL-QZ 1.6.9", false},  {"VANTREL-QZ 1.7.4", false},  {"VANTREL-QZ 0.9.9", false},
      {"VANTREL-QY 1.7.6", false},  {"vantrel-QZ 1.7.6", false},  {"VANTREL-QZ_1.7.6", false},
      {"\0ANTREL-QZ 1.7.6", false}, {"VANTREL-QZ 1.7.\0", false}, {"VANTREL-QZ 0.7.7", false},
  };
  image good = save();
  for (const auto &c : cases) {
    image s = good;
    memcpy(s.data(), c.sig, 16);
    // mark the RAM so that a refused image shows it changed nothing
    s[0x10 + 0x100] ^= 0xFF;
    u8 before = work_ram[0x100];
    EXPECT_EQ(load(s), c.accepted) << c.sig;
    if (c.accepted)
      EXPECT_EQ(work_ram[0x100], s[0x110]) << c.sig;
    else
      EXPECT_EQ(work_ram[0x100], before) << c.sig;
  }
}

TEST_F(StateMd, WrongSizesAreRefused) {
  image s = save();
  std::vector<unsigned char> big(STATE_SIZE + 1, 0), small(STATE_SIZE - 1, 0);
  EXPECT_EQ(retro_serialize_size(), (size_t)STATE_SIZE);
  EXPECT_FALSE(retro_serialize(small.data(), small.size()));
  EXPECT_FALSE(retro_serialize(big.data(), big.size()));
  memcpy(big.data(), s.data(), s.size());
  memcpy(small.data(), s.data(), small.size());
  EXPECT_FALSE(retro_unserialize(big.data(), big.size()));
  EXPECT_FALSE(retro_unserialize(small.data(), small.size()));
  EXPECT_FALSE(retro_unserialize(s.data(), 0));
}

// Fields that address tables are brought into range; the Z80 area answers
// the 68000 when the image says it holds the Z80's bus.
TEST_F(StateMd, RawFieldsAreBroughtIntoRange) {
  image s = save();
  size_t m68k_at = 0x2256B + block(sound_context_save).size();
  s[0x12010] = 0xFF;                 // zstate
  memset(&s[0x12011], 0xFF, 4);      // zbank
  memset(&s[m68k_at + 82], 0xFF, 4); // pending level
  s[0x10010 + 0x123] = 0x5C;         // Z80 RAM
  ASSERT_TRUE(load(s));
  EXPECT_EQ(zstate, ZSTATE_BUS_GRANTED);
  EXPECT_EQ(zbank, 0xFF8000u);
  EXPECT_EQ(m68k.pending_level & ~0x700u, 0u);
  ASSERT_EQ(m68k.bank_map[0xA0].read_byte, z80_read_byte);
  EXPECT_EQ(m68k.bank_map[0xA0].read_byte(0xA00123), 0x5Cu);

  s[0x12010] = ZSTATE_RUNNING;
  ASSERT_TRUE(load(s));
  EXPECT_EQ(m68k.bank_map[0xA0].read_byte, m68k_read_bus_8);
  EXPECT_EQ(m68k.bank_map[0xA0].write_word, m68k_unused_16_w);
  EXPECT_EQ(Z80.irq_ack, z80_irq_callback);
}

// The version register is the running console's, whatever the image holds.
TEST_F(StateMd, VersionRegisterIsRecomputed) {
  image s = save();
  s[0x12015] = 0x00;
  ASSERT_TRUE(load(s));
  EXPECT_EQ(io_reg[IO_VERSION], region_code | 0x20);
}

// A state of a Mega Drive whose VDP the TMSS still locks out loads with the
// VDP reachable.
TEST(StateTmss, LockedVdpIsReachableAfterLoad) {
  ASSERT_TRUE(start(consoles[0], "enabled"));
  ASSERT_EQ(m68k.bank_map[0xC0].read_word, m68k_lockup_r_16);
  image s = save();
  ASSERT_TRUE(load(s));
  for (u32 b : {0xC0u, 0xC8u, 0xD0u, 0xD8u}) {
    EXPECT_EQ(m68k.bank_map[b].read_word, vdp_read_word);
    EXPECT_EQ(m68k.bank_map[b].write_word, vdp_write_word);
  }
  test_host::unload();
}

// With a boot ROM in the BIOS slot, the image's mapper registers belong to
// the cartridge slot mapped when it was taken.
TEST(StateSms, MapperRegistersReturnToTheMappedSlot) {
  image bios = test_host::read_file(STATE_BIOS_BIN);
  ASSERT_FALSE(bios.empty());
  for (const char *n : {"bios_U.sms", "bios_E.sms", "bios_J.sms"}) test_host::write_file(n, bios);
  ASSERT_TRUE(start(consoles[3], "enabled"));
  test_host::run_frames(40);
  ASSERT_EQ(slot.regs, cart_rom.regs) << "the boot ROM handed over";
  u8 *page = z80_readmap[32];
  u8 regs[4];
  memcpy(regs, cart_rom.regs, 4);
  image s = save();
  ASSERT_TRUE(load(s));
  EXPECT_EQ(slot.regs, cart_rom.regs);
  EXPECT_EQ(0, memcmp(regs, cart_rom.regs, 4));
  EXPECT_EQ(z80_readmap[32], page);
  const u8 bios_reset_regs[4] = {0, 0, 1, 2};
  EXPECT_EQ(0, memcmp(bios_rom.regs, bios_reset_regs, 4)) << "the boot ROM slot keeps its own";
  EXPECT_EQ(save(), s);
  test_host::unload();
}

// The PSG's routing comes from the image's audio control: with the FM unit's
// control register at 1 (FM only) the PSG is muted after the load. The image
// carries the mixer's tail, so the muting step fades out first.
TEST(StateSms, AudioControlRoutesThePsg) {
  ASSERT_TRUE(start(consoles[3]));
  test_host::run_frames(10);
  image s = save();
  for (u8 control : {0, 1, 3}) {
    s[0x2010 + IO_GG_STEREO] = control;
    ASSERT_TRUE(load(s));
    test_host::run_frames(6);
    test_host::take_audio_peak();
    test_host::run_frames(3);
    if (control == 1)
      EXPECT_EQ(test_host::take_audio_peak(), 0) << "control " << (int)control;
    else
      EXPECT_GT(test_host::take_audio_peak(), 1000) << "control " << (int)control;
  }
  test_host::unload();
}

// A Mega CD image without its tag is refused before anything changes.
TEST_F(StateMd, MegaCdImageWithoutTagIsRefusedUnchanged) {
  image s = save();
  s[0x10 + 0x200] ^= 0x5A;
  u8 before = work_ram[0x200];
  u8 hw = system_hw;
  system_hw = HW_MEGA_CD;
  int n = state_load(s.data());
  system_hw = hw;
  EXPECT_EQ(n, 0);
  EXPECT_EQ(work_ram[0x200], before);
}

// Every console's blocks end below the image's tail (0xFC000 on; its first
// 256 bytes are another record's), the Mega CD's being the largest, and the
// extension record follows at 0xFC100.
TEST(StateTail, BlocksEndBelowTheTailAndTheRecordFollows) {
  std::vector<console_case> cases(std::begin(consoles), std::end(consoles));
  cases.push_back({"mega_cd", CD_STATE_BIN, "bin", nullptr, HW_MEGA_CD});
  cases.push_back({"svp", SVP_BUS_BIN, "md", nullptr, HW_MEGA_DRIVE});
  for (const console_case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(start(c));
    EXPECT_EQ(system_hw, c.hw);
    test_host::run_frames(3);
    image s(STATE_SIZE, 0);
    int end = state_save(s.data());
    EXPECT_GT(end, 0);
    EXPECT_LE(end, STATE_EXT_AT - 0x100);
    EXPECT_EQ(0, memcmp(&s[STATE_EXT_AT], STATE_EXT_MAGIC, 4));
    EXPECT_EQ(0, memcmp(&s[STATE_OUT_AT], STATE_OUT_MAGIC, 4));
    test_host::unload();
  }
}

// An image without the extension record (as an older build wrote it) or
// with a damaged one still loads, and the frames after it run.
TEST(StateTail, ImageWithoutOrWithDamagedRecordLoads) {
  for (const console_case &c : consoles) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(start(c));
    test_host::run_frames(5);
    image s = save();
    image old = s;
    memset(&old[STATE_EXT_AT], 0, STATE_SIZE - STATE_EXT_AT);
    EXPECT_TRUE(load(old));
    test_host::run_frames(2);
    image damaged = s;
    // a section length past the record, and a record length past the room
    damaged[STATE_EXT_AT + 8 + 2] = 0xFF;
    damaged[STATE_EXT_AT + 8 + 3] = 0xFF;
    EXPECT_TRUE(load(damaged));
    damaged[STATE_EXT_AT + 7] = 0x7F;
    damaged[STATE_OUT_AT + 7] = 0x7F;
    EXPECT_TRUE(load(damaged));
    test_host::run_frames(2);
    // and the whole record back: the machine is the saved one again
    EXPECT_TRUE(load(s));
    EXPECT_EQ(save(), s);
    test_host::unload();
  }
}

// The image's block copies, fills and comparisons against the C library's,
// at every alignment of the source to 4 bytes and of the destination to 32
// (where AVX fills 32 bytes a store; an FPU fills and copies in 8-byte
// moves) and sizes around the 32-, 64-, 256- and 512-byte and 1 and 4 KB
// turns, the word-aligned minimum and the 2 KB steps; the word loops (what
// a 32-bit CPU runs) on their own as well.
TEST(StateBlocks, CopiesFillsAndComparisonsMatchTheLibrary) {
  static const size_t sizes[] = {0,    1,    4,    7,    12,   31,   32,   63,   64,   65,  96,
                                 100,  255,  256,  257,  300,  511,  512,  513,  520,  831, 2047,
                                 2048, 2049, 4095, 4096, 4097, 4672, 5000, 8192, 8199, 9000};
  alignas(32) static u8 src[9200], dst[9200], dst2[9200], want[9200];
  for (size_t i = 0; i < sizeof(src); i++) src[i] = (u8)(i * 37 + 11);
  for (size_t n : sizes)
    for (int so = 0; so < 4; so++)
      for (int d_off = 0; d_off < 32; d_off++) {
        SCOPED_TRACE(testing::Message() << n << " bytes, offsets " << so << " and " << d_off);
        memset(dst, 0xA5, sizeof(dst));
        memset(want, 0xA5, sizeof(want));
        memcpy(want + d_off, src + so, n);
        state_copy(dst + d_off, src + so, n);
        ASSERT_EQ(0, memcmp(dst, want, sizeof(dst)));
        // into two blocks at once
        memset(dst, 0xA5, sizeof(dst));
        memset(dst2, 0xA5, sizeof(dst2));
        state_copy_twice(dst + d_off, dst2 + d_off, src + so, n);
        ASSERT_EQ(0, memcmp(dst, want, sizeof(dst)));
        ASSERT_EQ(0, memcmp(dst2, want, sizeof(dst2)));
        EXPECT_TRUE(bytes_same(dst + d_off, src + so, n));
        // one byte off: first, in the words, in the tail, last
        for (size_t at : {(size_t)0, n / 2, n - (n & 31) + (n & 31) / 2, n - 1}) {
          if (at >= n) continue;
          dst[d_off + at] ^= 0x10;
          EXPECT_FALSE(bytes_same(dst + d_off, src + so, n)) << "byte " << at;
          dst[d_off + at] ^= 0x10;
        }
        memset(want + d_off, 0, n);
        state_zero(dst + d_off, n);
        ASSERT_EQ(0, memcmp(dst, want, sizeof(dst)));
      }
  // the 32-byte turns alone leave the tail
  memset(dst, 0xA5, sizeof(dst));
  state_copy_words((u32 *)dst, (const u32 *)src, 100);
  EXPECT_EQ(0, memcmp(dst, src, 96));
  EXPECT_EQ(0xA5, dst[96]);
  EXPECT_TRUE(state_same_words((const u32 *)dst, (const u32 *)src, 100));
  dst[95] ^= 1;
  EXPECT_FALSE(state_same_words((const u32 *)dst, (const u32 *)src, 100));
  memset(dst, 0xA5, sizeof(dst));
  state_copy_words_out(dst + 3, (const u32 *)src, 100);
  EXPECT_EQ(0, memcmp(dst + 3, src, 96));
  EXPECT_EQ(0xA5, dst[2]);
  EXPECT_EQ(0xA5, dst[99]);
  memset(dst, 0xA5, sizeof(dst));
  state_zero_words((u32 *)dst, 100);
  EXPECT_EQ(0, dst[0] | dst[95]);
  EXPECT_EQ(0xA5, dst[96]);
  // between two images at the same offset
  for (size_t n : sizes)
    for (int off = 0; off < 8; off++) {
      memset(dst, 0xA5, sizeof(dst));
      memset(want, 0xA5, sizeof(want));
      memcpy(want + off, src + off, n);
      state_copy_across(dst + off, src + off, n);
      ASSERT_EQ(0, memcmp(dst, want, sizeof(dst))) << n << " bytes at " << off;
    }
  // a byte off at every place of two 512-byte turns, three 64-byte ones and
  // their tail, at each word alignment (every slot of the unrolled turns,
  // both sides)
  for (int off = 0; off < 4; off++)
    for (size_t at = 0; at < 1250; at++) {
      memcpy(dst + off, src + off, 1250);
      ASSERT_TRUE(blocks_same(dst + off, src + off, 1250));
      dst[off + at] ^= 0x80;
      ASSERT_FALSE(blocks_same(dst + off, src + off, 1250)) << "byte " << at << ", offset " << off;
      ASSERT_FALSE(blocks_same(src + off, dst + off, 1250)) << "byte " << at << ", offset " << off;
    }
#if STATE_SAME_ASM
  // the 64- and 512-byte turns alone: the whole turns before the first
  // that differs, the tail left
  static const struct {
    size_t (*same)(const u32 *, const u32 *, size_t);
    size_t turn;
  } turns[] = {{state_same_turns_64, 64}, {state_same_turns_512, 512}};
  for (const auto &t : turns) {
    const size_t n = 3 * t.turn + t.turn / 2;
    memcpy(dst, src, n);
    dst[3 * t.turn] ^= 1;
    EXPECT_EQ(3 * t.turn, t.same((const u32 *)dst, (const u32 *)src, n)) << t.turn;
    for (size_t at : {3 * t.turn - 1, t.turn, t.turn / 2, (size_t)0}) {
      dst[at] ^= 1;
      EXPECT_EQ(at / t.turn * t.turn, t.same((const u32 *)dst, (const u32 *)src, n)) << t.turn << " " << at;
    }
    EXPECT_EQ(0u, t.same((const u32 *)dst, (const u32 *)src, t.turn - 1)) << t.turn;
  }
#endif
  // the matching lead, in whole steps, up to the first difference
  memcpy(dst, src, 9000);
  EXPECT_EQ(9000 / STATE_LEAD_STEP * STATE_LEAD_STEP, blocks_same_lead(dst, src, 9000));
  for (size_t at : {(size_t)8999, (size_t)5000, (size_t)STATE_LEAD_STEP, (size_t)100}) {
    dst[at] ^= 4;
    EXPECT_EQ(at / STATE_LEAD_STEP * STATE_LEAD_STEP, blocks_same_lead(dst, src, 9000)) << at;
  }
#if STATE_AVX
  // the 1 KB turns alone leave the tail
  if (state_avx()) {
    memset(dst, 0xA5, sizeof(dst));
    state_zero_avx(dst, 3 * STATE_ZERO_AVX + 1000);
    for (int at : {0, 1023, 1024, 3071}) EXPECT_EQ(0, dst[at]) << at;
    EXPECT_EQ(0xA5, dst[3 * STATE_ZERO_AVX]);
  }
#endif
#if STATE_DOUBLES
  alignas(8) static u8 wide[8800];
  memset(wide, 0xA5, sizeof(wide));
  state_zero_doubles((double *)wide, 600);
  EXPECT_EQ(0, wide[0] | wide[511]);
  EXPECT_EQ(0xA5, wide[512]);
  memset(wide, 0xA5, sizeof(wide));
  state_zero_wide((double *)wide, 8700);
  for (int at : {0, 4095, 4096, 8191}) EXPECT_EQ(0, wide[at]) << at;
  EXPECT_EQ(0xA5, wide[8192]);
  // the 256-byte turns, into one block and into two, leave the tail
  memset(wide, 0xA5, sizeof(wide));
  memset(dst2, 0xA5, sizeof(dst2));
  state_copy_wide<true>((double *)wide, (double *)dst2, (const double *)src, 600);
  EXPECT_EQ(0, memcmp(wide, src, 512));
  EXPECT_EQ(0, memcmp(dst2, src, 512));
  EXPECT_EQ(0xA5, wide[512] & dst2[512]);
  memset(wide, 0xA5, sizeof(wide));
  state_copy_wide<false>((double *)wide, nullptr, (const double *)src, 600);
  EXPECT_EQ(0, memcmp(wide, src, 512));
  EXPECT_EQ(0xA5, wide[512]);
#endif
}

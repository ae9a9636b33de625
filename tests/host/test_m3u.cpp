// The M3U playlist reader: paths relative to the playlist, comments and
// blank lines, and refusals with a message naming the fault; a refused
// playlist refuses the content, on screen.
#include "test_env.h"
#include "host/disk_control.h"

namespace {

struct m3u : ::testing::Test {
  temp_dir dir;
  disc_list discs;
  void SetUp() override {
    host_install_in(dir.path);
    mkdir(dir.file("sub").c_str(), 0755);
    for (const char *name : {"a.iso", "b.cue", "sub/c.chd", "sub/d e.iso"}) touch(name);
  }
  void touch(const char *name) { ASSERT_TRUE(write_bytes(dir.file(name), {1, 2, 3})); }
  std::string write(const char *name, const std::string &text) {
    std::string p = dir.file(name);
    EXPECT_TRUE(write_bytes(p, std::vector<unsigned char>(text.begin(), text.end())));
    return p;
  }
  std::vector<std::string> read(const std::string &playlist) {
    std::vector<std::string> out;
    if (!m3u_read(playlist.c_str(), &discs)) return {"(refused)"};
    for (int i = 0; i < discs.count; i++) out.push_back(discs.paths[i]);
    return out;
  }
};

} // namespace

TEST_F(m3u, ReadsPathsRelativeToThePlaylist) {
  const std::string d = dir.path + "/";
  const struct {
    const char *text;
    std::vector<std::string> discs;
  } cases[] = {
      {"a.iso\nb.cue\n", {d + "a.iso", d + "b.cue"}},
      // comments, blank lines, CR LF, blanks around a path, no last newline
      {"#EXTM3U\r\n\r\n  a.iso \t\r\n# b.cue\r\n\r\nsub/c.chd", {d + "a.iso", d + "sub/c.chd"}},
      {"\xEF\xBB\xBFsub/d e.iso\n", {d + "sub/d e.iso"}}, // a UTF-8 mark in front; a blank in a name
      {"sub/../a.iso\r", {d + "sub/../a.iso"}},           // a lone CR ends a line too
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(read(write("game.m3u", c.text)), c.discs);
  }
  // an absolute path stays as it is; a playlist in a sub-folder reads from there
  EXPECT_EQ(read(write("abs.m3u", d + "b.cue\n")), (std::vector<std::string>{d + "b.cue"}));
  EXPECT_EQ(read(write("sub/in.m3u", "c.chd\nd e.iso\n")),
            (std::vector<std::string>{d + "sub/c.chd", d + "sub/d e.iso"}));
}

TEST_F(m3u, RefusesWithAMessage) {
  std::string many;
  for (int i = 0; i < DISC_LIST_MAX + 1; i++) many += "a.iso\n";
  const struct {
    const char *name;
    std::string text;
    std::string message;
  } cases[] = {
      {"missing.m3u", "a.iso\nnot here.iso\n", "disc 2 cannot be opened: " + dir.path + "/not here.iso"},
      {"empty.m3u", "# nothing\n\n   \n", "lists no disc"},
      {"nested.m3u", "a.iso\nother.m3u\n", "disc 2 is another playlist"},
      {"many.m3u", many, "more than 16 discs"},
      {"long.m3u", std::string(5000, 'x') + ".iso\n", "the path of disc 1 is too long"},
      {"binary.m3u", std::string("a.iso\nb\0.iso\n", 13), "is not a text file"},
      {"big.m3u", "a.iso\n" + std::string(0x10000, '#'), "is larger than 65536 bytes"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    host.log.clear();
    EXPECT_EQ(read(write(c.name, c.text)), (std::vector<std::string>{"(refused)"}));
    EXPECT_TRUE(log_has(c.message.c_str()));
    EXPECT_EQ(discs.count, 0);
  }
  host.log.clear();
  EXPECT_EQ(read(dir.file("none.m3u")), (std::vector<std::string>{"(refused)"}));
  EXPECT_TRUE(log_has("none.m3u cannot be opened"));
}

// A playlist with a missing disc as the content: refused, the reason shown.
TEST_F(m3u, RefusedPlaylistRefusesTheContent) {
  std::string p = write("Game.m3u", "a.iso\ngone.iso\n");
  struct retro_game_info info = {p.c_str(), nullptr, 0, nullptr};
  EXPECT_FALSE(retro_load_game(&info));
  ASSERT_FALSE(host.messages.empty());
  EXPECT_NE(host.messages.back().find("disc 2 cannot be opened: " + dir.path + "/gone.iso"), std::string::npos)
      << host.messages.back();
  retro_unload_game();
}

// The core info file that RetroArch reads beside the library: its lines
// are plain key = "value" pairs, and what it says about the core matches
// what the core reports and the files it looks for.
#include "test_env.h"
#include <fstream>
#include <set>
#include "host/libretro_host.h"

static const std::string hello = std::string(SHARED_MD_DIR) + "basics_hello-world.bin";

// Reads every key = "value" line; a line of any other form, a repeated key
// or a missing file fails the test.
static std::map<std::string, std::string> read_info(void) {
  std::map<std::string, std::string> keys;
  std::ifstream in(VANTREL_INFO_FILE);
  EXPECT_TRUE(in.good()) << VANTREL_INFO_FILE;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    n++;
    if (line.empty() || line[0] == '#') continue;
    size_t eq = line.find(" = \"");
    bool ok = eq != std::string::npos && eq > 0 && line.size() >= eq + 5 && line.back() == '"' &&
              line.find('"', eq + 4) == line.size() - 1;
    EXPECT_TRUE(ok) << "line " << n << ": " << line;
    if (!ok) continue;
    std::string key = line.substr(0, eq);
    EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_"), std::string::npos) << key;
    EXPECT_TRUE(keys.emplace(key, line.substr(eq + 4, line.size() - eq - 5)).second) << "repeated " << key;
  }
  return keys;
}

TEST(info_file, matches_the_system_information) {
  std::map<std::string, std::string> keys = read_info();
  struct retro_system_info info;
  retro_get_system_info(&info);
  EXPECT_EQ(keys["supported_extensions"], info.valid_extensions);
  EXPECT_EQ(keys["corename"], info.library_name);
  EXPECT_EQ(keys["display_version"], info.library_version);
  EXPECT_EQ(keys["display_version"], "v" VANTREL_PROJECT_VERSION); // project(VERSION) in CMake
  EXPECT_EQ(keys["memory_descriptors"], "true");
  EXPECT_EQ(keys["needs_fullpath"], info.need_fullpath ? "true" : "false");
  EXPECT_EQ(keys["savestate"], "true");
  EXPECT_EQ(keys["savestate_features"], "deterministic");
  EXPECT_EQ(keys["core_options"], "true");
  EXPECT_EQ(keys["load_subsystem"], "false");
  EXPECT_FALSE(retro_load_game_special(0, nullptr, 0));
  for (const char *key : {"display_name", "authors", "categories", "license", "permissions", "manufacturer",
                          "systemname", "systemid", "database", "cheats", "input_descriptors", "memory_descriptors",
                          "libretro_saves", "hw_render", "disk_control", "notes"})
    EXPECT_TRUE(keys.count(key)) << "no " << key;
}

// The firmware entries are exactly the system-folder files that the core
// names in its log at load (BIOS images and lock-on ROMs), each optional.
TEST(info_file, firmware_is_every_system_file_the_core_looks_for) {
  std::map<std::string, std::string> keys = read_info();
  int count = atoi(keys["firmware_count"].c_str());
  std::set<std::string> listed;
  for (int i = 0; i < count; i++) {
    std::string n = "firmware" + std::to_string(i);
    ASSERT_TRUE(keys.count(n + "_path") && keys.count(n + "_desc") && keys.count(n + "_opt")) << n;
    EXPECT_EQ(keys[n + "_opt"], "true") << n;
    EXPECT_EQ(keys[n + "_desc"].rfind(keys[n + "_path"] + " (", 0), 0u) << n;
    EXPECT_TRUE(listed.insert(keys[n + "_path"]).second) << "repeated " << keys[n + "_path"];
  }
  EXPECT_FALSE(keys.count("firmware" + std::to_string(count) + "_path"));

  // The notes give each file's known-good MD5: a note line naming the file
  // ends in "MD5 " and 32 lower-case hex digits.
  std::string notes = keys["notes"];
  for (const std::string &file : listed) {
    bool found = false;
    size_t from = 0;
    while (!found && from <= notes.size()) {
      size_t end = notes.find('|', from);
      if (end == std::string::npos) end = notes.size();
      std::string line = notes.substr(from, end - from);
      size_t md5 = line.rfind("MD5 ");
      if (line.find(file) != std::string::npos && md5 != std::string::npos && line.size() == md5 + 36 &&
          line.find_first_not_of("0123456789abcdef", md5 + 4) == std::string::npos)
        found = true;
      from = end + 1;
    }
    EXPECT_TRUE(found) << "no known-good MD5 for " << file;
  }

  temp_dir dir;
  host_install_in(dir.path);
  host.system_dir = dir.path + "/system";
  struct retro_game_info game = {hello.c_str(), nullptr, 0, nullptr};
  ASSERT_TRUE(retro_load_game(&game));
  std::set<std::string> looked_for;
  const std::string prefix = " expected at " + host.system_dir + "/";
  for (const std::string &line : host.log) {
    size_t at = line.find(prefix);
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + prefix.size());
    while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
    looked_for.insert(name);
  }
  retro_unload_game();
  retro_deinit();
  host.system_dir.clear();
  host.save_dir.clear();
  EXPECT_EQ(looked_for.size(), 12u);
  EXPECT_EQ(listed, looked_for);
}

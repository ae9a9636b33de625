// Files and scratch folders for the tests.
#pragma once
#include <string>
#include <vector>

namespace support {

// A new folder /tmp/<prefix>XXXXXX; aborts when none can be made.
std::string make_temp_dir(const char *prefix);
// Removes the folder and everything in it, read-only entries too.
void remove_tree(const std::string &path);

bool write_bytes(const std::string &path, const std::vector<unsigned char> &data);
// The whole file; empty when it cannot be read.
std::vector<unsigned char> read_bytes(const std::string &path);

} // namespace support

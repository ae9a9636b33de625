// Files and scratch folders for the tests, and runs in a process of their
// own.
#pragma once
#include <cstddef>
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

// Runs fn(ctx, out) in a child process, so that a core in it starts from
// nothing loaded before, and copies the size bytes it left in out back;
// false when the child failed or did not hand them over whole.
bool run_in_child(void (*fn)(const void *ctx, void *out), const void *ctx, void *out, size_t size);

} // namespace support

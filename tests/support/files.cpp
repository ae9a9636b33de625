/*
 * Handles the tests' files through C stdio and POSIX calls, and forks a child when a test needs a
 * process of its own, with the result sent back through a pipe.
 */
#include "files.h"
#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace support {

std::string make_temp_dir(const char *prefix) {
  std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
  if (!mkdtemp(&tmpl[0])) abort();
  return tmpl;
}

static int remove_entry(const char *p, const struct stat *, int, struct FTW *) {
  chmod(p, 0700);
  return remove(p);
}

void remove_tree(const std::string &path) {
  if (path.empty()) return;
  chmod(path.c_str(), 0700);
  // FTW_DEPTH visits a folder after its contents, since remove takes a folder only when it is
  // empty.
  nftw(path.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

bool write_bytes(const std::string &path, const std::vector<unsigned char> &data) {
  FILE *f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

std::vector<unsigned char> read_bytes(const std::string &path) {
  std::vector<unsigned char> out;
  FILE *f = fopen(path.c_str(), "rb");
  if (!f) return out;
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out;
}

bool run_in_child(void (*fn)(const void *ctx, void *out), const void *ctx, void *out, size_t size) {
  int fds[2];
  if (pipe(fds)) return false;
  // Empties the stdio buffers so the child does not inherit pending output that could be printed
  // twice.
  fflush(nullptr);
  pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    close(fds[0]);
    fn(ctx, out);
    size_t sent = 0;
    while (sent < size) {
      ssize_t n = write(fds[1], (const char *)out + sent, size - sent);
      if (n <= 0) break;
      sent += (size_t)n;
    }
    _exit(sent == size ? 0 : 1);
  }
  // With this end still open in the parent, read would never report end of file after a child that
  // died early.
  close(fds[1]);
  size_t got = 0;
  // Reading comes before waitpid: a result larger than the pipe holds would leave the child
  // blocked in write while the parent waits for it.
  while (got < size) {
    ssize_t n = read(fds[0], (char *)out + got, size - got);
    if (n <= 0) break;
    got += (size_t)n;
  }
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return got == size && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace support

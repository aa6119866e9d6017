/*
 * Keeps one scratch directory path in g_root, set by the first temp_root() call and read on both
 * ways out: the atexit handler on a normal exit, and fail() before it aborts. The other helpers
 * end in fail() on an error, so their callers have no result to check.
 */
#include "temp_root.hpp"

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace q2fuzz {
namespace {

// Stays null until mkdtemp succeeds, so a failure there leaves remove_root nothing to delete.
std::string* g_root = nullptr;

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  // FTW_PHYS: symlinks are removed as links, never followed into the repository.
  return ::remove(path);
}

void remove_root() {
  // FTW_DEPTH visits a directory after its contents, because remove() takes only empty
  // directories.
  if (g_root != nullptr) ::nftw(g_root->c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

const std::string& temp_root() {
  if (g_root == nullptr) {
    struct stat st {};
    const char* base =
        ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0
            ? "/dev/shm"
            : (std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp");
    std::string templ = std::string(base) + "/q2fuzz.XXXXXX";
    if (::mkdtemp(templ.data()) == nullptr) fail("cannot create a temp directory", templ);
    g_root = new std::string(templ);
    std::atexit(remove_root);
  }
  return *g_root;
}

void make_dirs(const std::string& path) {
  // Starts at 1 to pass the leading slash: "/a/b" creates "/a" at index 2, then "/a/b" at index 4.
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at == path.size() || path[at] == '/') {
      const std::string part = path.substr(0, at);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) fail("cannot create", part);
    }
  }
}

void write_bytes(const std::string& path, const void* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot open for writing", path);
  const char* p = static_cast<const char*>(data);
  // write() may take fewer bytes than asked, so the loop resumes after those n; size 0 leaves an
  // empty file.
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fail("cannot write", path);
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "\n==q2fuzz== FINDING: %s\n%s\n", what, detail.c_str());
  std::fflush(stderr);
  remove_root();  // abort skips atexit
  std::abort();
}

}  // namespace q2fuzz

// Process-start housekeeping: temporaries of writes that were cut short are removed.
#include "q2mods/startup.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "q2mods/files.hpp"

namespace q2mods {
namespace {

struct Sweep {
  std::string own;  // this process's temporaries: a write in progress on another thread
  std::size_t visited = 0;
  std::size_t removed = 0;
  bool capped = false;
};

// Walks one directory by descriptor, never through a link: each level is opened relative to its
// parent with O_NOFOLLOW, so every entry seen lies inside the root's real tree, and a symlink
// (to a directory or a file) is neither entered nor removed. Takes ownership of `fd`.
void sweep_dir(int fd, int depth, Sweep& s) {
  DIR* d = ::fdopendir(fd);
  if (d == nullptr) {
    ::close(fd);
    return;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (++s.visited > kSweepMaxEntries) {
      s.capped = true;
      break;
    }
    struct stat st {};
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      if (depth >= kSweepMaxDepth) continue;
      const int sub = ::openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) sweep_dir(sub, depth + 1, s);
      if (s.capped) break;
    } else if (S_ISREG(st.st_mode) && files::is_write_temporary(name) &&
               name.find(s.own) == std::string_view::npos && ::unlinkat(fd, e->d_name, 0) == 0) {
      ++s.removed;
    }
  }
  ::closedir(d);
}

}  // namespace

std::size_t sweep_stale_writes(const std::string& mods_root, const LogFn& log) {
  Sweep s;
  s.own = ".tmp." + std::to_string(::getpid()) + ".";
  const int fd = ::open(mods_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) sweep_dir(fd, 0, s);
  if (s.removed > 0 && log) {
    log("startup: removed " + std::to_string(s.removed) +
        " temporary file(s) left by writes that were cut short");
  }
  if (s.capped && log) {
    log("startup: the temporary-file sweep stopped after " + std::to_string(kSweepMaxEntries) +
        " entries of the mods root; what lies beyond is left as it is");
  }
  return s.removed;
}

}  // namespace q2mods

// POSIX file primitives. Writes are durable before they report success: the device kills the
// process without a clean shutdown, and a torn configuration or redirect list is lost data.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "q2mods/files.hpp"

namespace q2mods::files {
namespace {

// Leaves errno at `err`, so a caller can still tell "missing" from "unreadable".
std::string errno_reason(const std::string& path, int err) {
  std::string reason = path + ": " + std::strerror(err);
  // Building the text may itself change errno, so it is put back last; Entry::enter compares it
  // with ENOENT after read_file fails.
  errno = err;
  return reason;
}

// write(2) may take fewer bytes than offered, so this loops until nothing is left. Empty data
// succeeds without a call, and `err` is set only on failure.
bool write_all(int fd, std::string_view data, int& err) {
  const char* p = data.data();
  std::size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

// Counts attempts, failed ones included, for files and directories alike. Relaxed order is enough
// because no other data is published through it.
std::atomic<std::uint64_t> syncs{0};

int counted_fsync(int fd) {
  syncs.fetch_add(1, std::memory_order_relaxed);
  return ::fsync(fd);
}

// Writes the parts one after another, syncs them and closes `fd` whatever happened: a write is
// done only once it is on disk. False with `err` at the first failure.
bool write_sync_close(int fd, std::span<const std::string_view> parts, int& err) {
  bool ok = true;
  for (std::size_t i = 0; ok && i < parts.size(); ++i) ok = write_all(fd, parts[i], err);
  if (ok && counted_fsync(fd) != 0) {
    err = errno;
    ok = false;
  }
  // close comes first in the condition so that it runs even after a failure; its own error counts
  // only when nothing failed earlier, which keeps `err` at the first cause.
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  return ok;
}

bool append_file(const std::string& path, std::string_view data, std::string& reason) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    reason = errno_reason(path, errno);
    return false;
  }
  int err = 0;
  const bool ok = write_sync_close(fd, {&data, 1}, err);
  if (!ok) reason = errno_reason(path, err);
  return ok;
}

// Writes a temporary beside the target, syncs it, then renames it over `path`, so a reader sees
// the old file or the new one, never a mixture. The temporary shares the directory because rename
// cannot cross file systems.
bool replace_file(const std::string& path, std::span<const std::string_view> parts,
                  bool sync_parent, std::string& reason) {
  static std::atomic<unsigned> counter{0};
  const std::string dir = parent_of(path);
  const std::string base =
      path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  // A path ending in a slash, such as "/m/", leaves no base name and is refused before anything is
  // created.
  if (base.empty()) {
    reason = errno_reason(path, EISDIR);
    return false;
  }
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
    // For "/m/list.txt", process 41 and counter 0 this gives "/m/.list.txt.tmp.41.0".
    // is_write_temporary parses this form, so the two must change together.
    tmp = dir + "/." + base + ".tmp." + std::to_string(::getpid()) + "." +
          std::to_string(counter.fetch_add(1));
    fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // Only a name that is already taken is worth another try; any other error leaves the loop with
    // errno intact for the reason below.
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    reason = errno_reason(path, errno);
    return false;
  }
  int err = 0;
  bool ok = write_sync_close(fd, parts, err);
  // The contents are synced before this point; renaming first could leave the final name on
  // unwritten data after a crash.
  if (ok && ::rename(tmp.c_str(), path.c_str()) != 0) {
    err = errno;
    ok = false;
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    reason = errno_reason(path, err);
    return false;
  }
  // The rename is an entry in the directory and needs that directory's sync to last. A caller
  // passing false takes this over, as write_replacing does through `unsynced_dirs`.
  if (sync_parent) sync_dir(dir);
  return true;
}

}  // namespace

// "/m/a.txt" gives "/m", "/a.txt" gives "/" and "a.txt" gives ".", so the result can always be
// opened as a directory.
std::string parent_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void sync_dir(const std::string& dir) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  counted_fsync(fd);
  ::close(fd);
}

std::uint64_t sync_count() { return syncs.load(std::memory_order_relaxed); }

std::string check_path(std::string_view path) {
  if (path.empty()) return "empty path";
  // The system calls take C strings, which would end at the NUL and name a different file.
  if (path.find('\0') != std::string_view::npos) return "path contains a NUL byte";
  if (path.size() > kMaxPath) {
    return "path longer than " + std::to_string(kMaxPath) + " bytes";
  }
  return {};
}

bool read_file(const std::string& path, std::string& out, std::string& reason) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    reason = errno_reason(path, errno);
    return false;
  }
  out.clear();
  struct stat st {};
  // The size is only a hint for the reservation; the loop reads to end of file, so a file that
  // grows or reports no size is still read whole.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    out.reserve(static_cast<std::size_t>(st.st_size));
  }
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      reason = errno_reason(path, err);
      return false;
    }
    if (n == 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return true;
}

bool write_file(const std::string& path, std::string_view data, bool append, std::string& reason) {
  return append ? append_file(path, data, reason)
                : replace_file(path, std::span<const std::string_view>(&data, 1), true, reason);
}

bool write_file_parts(const std::string& path, std::span<const std::string_view> parts,
                      bool sync_parent, std::string& reason) {
  return replace_file(path, parts, sync_parent, reason);
}

bool is_regular_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Parses from the end, so the base may contain dots or digits. In ".list.txt.tmp.41.0", `n_start`
// is 17 and `pid_start` is 14, with the marker just before it.
bool is_write_temporary(std::string_view name) {
  // ".<base>.tmp.<digits>.<digits>", base non-empty.
  if (name.size() < 9 || name[0] != '.') return false;
  const auto digits_back = [&](std::size_t end) {
    std::size_t i = end;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') --i;
    return i;
  };
  const std::size_t n_start = digits_back(name.size());
  if (n_start == name.size() || n_start == 0 || name[n_start - 1] != '.') return false;
  const std::size_t pid_start = digits_back(n_start - 1);
  if (pid_start == n_start - 1) return false;
  const std::string_view marker = ".tmp.";
  // Leaves room for the leading dot and one base character: ".a.tmp.1.2" passes with 7 > 6,
  // "..tmp.1.2" fails with 6. It also keeps the subtraction below from wrapping.
  return pid_start > marker.size() + 1 &&
         name.substr(pid_start - marker.size(), marker.size()) == marker;
}

bool file_size(const std::string& path, std::uint64_t& size, std::string& reason) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    reason = errno_reason(path, errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    reason = path + ": not a regular file";
    return false;
  }
  size = static_cast<std::uint64_t>(st.st_size);
  return true;
}

bool list_dir(const std::string& path, std::string& out, std::string& reason) {
  DIR* d = ::opendir(path.c_str());
  if (d == nullptr) {
    reason = errno_reason(path, errno);
    return false;
  }
  std::vector<std::string> names;
  int fd = ::dirfd(d);
  for (;;) {
    // readdir returns null both at the end and on error; only errno, cleared before each call,
    // tells them apart.
    errno = 0;
    dirent* e = ::readdir(d);
    if (e == nullptr) {
      if (errno != 0) {
        int err = errno;
        ::closedir(d);
        reason = errno_reason(path, err);
        return false;
      }
      break;
    }
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = e->d_type == DT_DIR;
    // The entry type is unknown on some file systems, and a link must be judged by its target. A
    // dangling link is listed as a plain name.
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      is_dir = ::fstatat(fd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    if (is_dir) name += '/';
    names.push_back(std::move(name));
  }
  ::closedir(d);
  // The slash is already part of the name and takes part in the byte order, so "a.txt" sorts
  // before "a/".
  std::sort(names.begin(), names.end());
  out.clear();
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += '\n';
    out += names[i];
  }
  return true;
}

bool make_dir(const std::string& path, std::string& reason) {
  // Walk the path so missing parents come first; an existing directory on the way is fine.
  for (std::size_t pos = 1; pos <= path.size(); ++pos) {
    // For "/a/b" the prefixes tried are "/a" and "/a/b"; starting at 1 skips the root.
    if (pos != path.size() && path[pos] != '/') continue;
    std::string prefix = path.substr(0, pos);
    if (::mkdir(prefix.c_str(), 0777) == 0) continue;
    int err = errno;
    struct stat st {};
    // EEXIST alone is not enough, since a regular file may hold the name; a link to a directory
    // passes because stat follows it.
    if (err == EEXIST && ::stat(prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
    reason = errno_reason(path, err);
    return false;
  }
  return true;
}

bool remove_path(const std::string& path, std::string& reason) {
  if (::remove(path.c_str()) != 0) {
    reason = errno_reason(path, errno);
    return false;
  }
  return true;
}

}  // namespace q2mods::files

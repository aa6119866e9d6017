// Writes into the staged source trees, judged by their real location.
#include "staged_writes.hpp"

#include <climits>
#include <cstdlib>

#include "q2mods/layout.hpp"

namespace q2mods::detail {
namespace {

// `realpath` fails when any component is missing, so a file about to be created yields nothing
// here and the caller must resolve its directory instead.
std::optional<std::string> real_path(const std::string& path) {
  char buf[PATH_MAX];
  if (::realpath(path.c_str(), buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

// Where an entry at `path` really is: its directory resolved, and the last component as well
// when the write follows it.
std::optional<std::string> location_of(const std::string& path, bool follows_link) {
  // A link whose target does not exist yet fails to resolve and falls through, to be judged by the
  // link's own directory.
  if (follows_link) {
    if (auto real = real_path(path)) return real;
  }
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return std::nullopt;
  // For "/x" the part before the slash is empty, which `realpath` rejects, so the root is named
  // outright.
  const auto dir = real_path(slash == 0 ? "/" : path.substr(0, slash));
  if (!dir) return std::nullopt;
  return (*dir == "/" ? "" : *dir) + path.substr(slash);
}

}  // namespace

StagedWriteWatch::StagedWriteWatch(const std::string& mods_root, const std::string& content_root) {
  if (const auto root = real_path(mods_root)) {
    for (const char* dir : {layout::kPluginsDir, layout::kRuntimeDir}) {
      // The closing slash keeps a sibling out: "/m/ab/x" does not start with "/m/a/".
      prefixes_.push_back(*root + "/" + dir + "/");
    }
    entry_ = *root + "/" + layout::kEntryFile;
  }
  if (!content_root.empty()) {
    if (const auto content = real_path(content_root)) prefixes_.push_back(*content + "/");
  }
}

std::optional<std::string> StagedWriteWatch::note(const std::string& path, bool follows_link) {
  const auto where = location_of(path, follows_link);
  if (!where) return std::nullopt;
  // `entry_` stays empty when the mods root did not resolve at construction.
  bool staged = !entry_.empty() && *where == entry_;
  for (const std::string& prefix : prefixes_) {
    staged = staged || where->compare(0, prefix.size(), prefix) == 0;
  }
  if (!staged) return std::nullopt;
  std::lock_guard lock(mu_);
  // `insert` reports false for a location already held, so repeated writes there yield no second
  // line.
  if (!seen_.insert(*where).second) return std::nullopt;
  return "native: a write reached a staged source tree: " + *where + " (asked as " + path + ")";
}

}  // namespace q2mods::detail

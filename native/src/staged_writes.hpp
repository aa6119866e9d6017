// Internal to the native layer: notices writes into the staged source trees by where they land,
// whatever door of the runtime they came through (the rom doors, `writefile` called directly, a
// path through a symlink or a /proc/self/root prefix). It reports; the runtime's write guard is
// what refuses.
#pragma once

#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace q2mods::detail {

class StagedWriteWatch {
 public:
  StagedWriteWatch(const std::string& mods_root, const std::string& content_root);

  // The log line for a write or removal of `path` (`follows_link`: an append, which writes
  // through a final symlink) when its real location lies in a staged tree, the first time that
  // location is seen; nothing otherwise.
  std::optional<std::string> note(const std::string& path, bool follows_link);

 private:
  std::vector<std::string> prefixes_;  // real directories, each ending in "/"
  std::string entry_;                  // the real path of the entry script
  std::mutex mu_;
  std::set<std::string> seen_;
};

}  // namespace q2mods::detail

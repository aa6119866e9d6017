/*
 * Lists the directories that may hold leftover write temporaries, sweeps each through the files
 * helper and adds up the counts; if plugins_data cannot be opened, the two fixed directories are
 * still swept.
 */
#include "q2mods/startup.hpp"

#include <dirent.h>

#include <string>
#include <vector>

#include "q2mods/files.hpp"

namespace q2mods {

std::size_t sweep_stale_writes(const std::string& mods_root, const LogFn& log) {
  std::vector<std::string> dirs = {mods_root + "/config", mods_root + "/plugins_data"};
  if (DIR* d = ::opendir((mods_root + "/plugins_data").c_str())) {
    while (const dirent* e = ::readdir(d)) {
      // Copied out because the next readdir may overwrite the entry.
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      dirs.push_back(mods_root + "/plugins_data/" + name);
    }
    ::closedir(d);
  }
  std::size_t removed = 0;
  for (const std::string& dir : dirs) removed += files::sweep_write_temporaries(dir);
  if (removed > 0 && log) {
    log("startup: removed " + std::to_string(removed) +
        " temporary file(s) left by writes that were cut short");
  }
  return removed;
}

}  // namespace q2mods

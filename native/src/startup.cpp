// Process-start housekeeping: temporaries of writes that were cut short are removed.
#include "q2mods/startup.hpp"

#include <dirent.h>

#include <string>
#include <vector>

#include "q2mods/files.hpp"
#include "q2mods/layout.hpp"

namespace q2mods {

std::size_t sweep_stale_writes(const std::string& mods_root, const LogFn& log) {
  const std::string data = mods_root + "/" + layout::kDataDir;
  std::vector<std::string> dirs = {mods_root + "/" + layout::kConfigDir, data};
  if (DIR* d = ::opendir(data.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      dirs.push_back(data + "/" + name);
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

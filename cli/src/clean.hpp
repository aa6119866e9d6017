// Clearing a mods root's bake cache, or (--markers) the harness's markers and progress file,
// and nothing else.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace q2cli {

struct CleanResult {
  bool ok = false;
  bool usage_error = false;  // MODSROOT is not a mods root
  std::string error;
  std::string cache_dir;
  bool had_cache = false;
  bool had_redirect_list = false;
  std::size_t files = 0;             // files removed
  std::vector<std::string> removed;  // with --markers: the names removed
};

CleanResult clean_mods_root(const std::string& mods_root);

// Removes the harness's marker files and its progress file from the mods root, so a session
// starts from no armed routine and no attempted map; nothing else.
CleanResult clean_harness_markers(const std::string& mods_root);

}  // namespace q2cli

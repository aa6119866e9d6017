// Clearing a mods root's bake cache, and nothing else.
#pragma once

#include <cstddef>
#include <string>

namespace q2cli {

struct CleanResult {
  bool ok = false;
  bool usage_error = false;  // MODSROOT is not a mods root
  std::string error;
  std::string cache_dir;
  bool had_cache = false;
  bool had_redirect_list = false;
  std::size_t files = 0;  // files removed
};

CleanResult clean_mods_root(const std::string& mods_root);

}  // namespace q2cli

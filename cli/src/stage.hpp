// Assembling a mods root as a device holds it.
#pragma once

#include <string>
#include <vector>

namespace q2cli {

struct StageRequest {
  std::string runtime;               // holds bootstrap.lua and runtime/
  std::vector<std::string> plugins;  // plugin directories, each named by its GUID
  std::vector<std::string> enable;   // GUIDs written to enabled-mods.txt
  std::string into;                  // the mods root
  bool force = false;
};

struct StageResult {
  bool ok = false;
  bool usage_error = false;  // the request itself is malformed (exit status 2)
  std::string error;
  std::vector<std::string> warnings;
  std::vector<std::string> plugins;  // GUIDs staged, in argument order
  std::size_t files = 0;             // regular files copied
  bool replaced = false;             // an earlier staging was replaced under --force
  std::vector<std::string> kept;     // entries of an earlier mods root left in place
  // What differs from the earlier staging in any byte (the entry, runtime/, plugin GUIDs), and
  // whether the bake stamp was removed for it, so that the next launch bakes again.
  std::vector<std::string> changed;
  bool stamp_removed = false;
  std::size_t enable_ignored = 0;  // --enable GUIDs outside the pinned set: the loader ignores them
};

StageResult stage_mods_root(const StageRequest& request);

// A plugin GUID as this tool accepts it for a directory name: a namespace and a name joined by a
// hyphen, of letters, digits, "_", "." and "-", not starting with "." or "-".
bool valid_guid(const std::string& guid);

}  // namespace q2cli

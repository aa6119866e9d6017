// Shared helpers for whole-launch tests: temp trees, fixture files, log searches.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "q2host/launch.hpp"
#include "q2mods/layout.hpp"

namespace q2host_test {

namespace fs = std::filesystem;

inline const std::string kRepo = Q2_REPO;

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = fs::temp_directory_path() / ("q2host." + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string path() const { return path_.string(); }
  std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

 private:
  fs::path path_;
};

inline void write_file(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// A mods root laid out as on a device, from the repository's mods/ tree.
inline void stage_repo_mods(const std::string& mods_root) {
  fs::create_directories(mods_root);
  fs::copy(kRepo + "/mods", mods_root, fs::copy_options::recursive);
  for (const char* dir : {"plugins", "plugins_data", "config"}) {
    fs::create_directories(mods_root + "/" + dir);
  }
}

// The example plugins of the pinned set's seven base rows, staged into plugins/.
inline void stage_base_plugins(const std::string& mods_root) {
  for (const char* guid :
       {"Marlow-EnvKit", "Marlow-EnvKitAlias", "Marlow-Settings", "Brennic-SJSON",
        "Marlow-ImportEvents", "Sable-ModfileReader", "Sable-ModKit"}) {
    fs::copy(kRepo + "/examples/plugins/" + guid, mods_root + "/plugins/" + guid,
             fs::copy_options::recursive);
  }
}

// A fixture mods root whose entry is `bootstrap`, beside the runtime's own registry module. A
// bootstrap that starts with stub_runtime_lua() keeps what its two runs share where the runtime
// keeps it (host/include/q2host/runtime_registry.hpp), never on the native table.
inline void write_stub_bootstrap(const std::string& mods_root, const std::string& bootstrap) {
  write_file(mods_root + "/bootstrap.lua", bootstrap);
  fs::create_directories(mods_root + "/runtime/boot");
  fs::copy_file(kRepo + "/mods/runtime/boot/registry.lua", mods_root + "/runtime/boot/registry.lua",
                fs::copy_options::overwrite_existing);
}

// Lua binding `runtime` to the state's runtime registry, made as mods/bootstrap.lua makes it.
inline std::string stub_runtime_lua() {
  return std::string(
             "local runtime = assert(load(Q2Mods.readfile(Q2Mods.dir .. "
             "'/runtime/boot/registry.lua'), '@runtime/boot/registry.lua', 't', _ENV))(_ENV, "
             "Q2Mods, '") +
         q2mods::layout::kRuntimeRegistry + "')\n";
}

// A content root copied from examples/content, so a test can replace single files.
inline void stage_repo_content(const std::string& content_root) {
  fs::create_directories(content_root);
  fs::copy(kRepo + "/examples/content", content_root, fs::copy_options::recursive);
}

inline q2host::HostOptions quiet_options(const std::string& mods, const std::string& content) {
  q2host::HostOptions options;
  options.mods_root = mods;
  options.content_root = content;
  options.log_to_stderr = false;
  return options;
}

// The lines of one launch.
inline std::vector<std::string> launch_lines(const q2host::RunReport& report, std::size_t i) {
  const auto& launch = report.launches.at(i);
  return {report.lines.begin() + static_cast<long>(launch.first_line),
          report.lines.begin() + static_cast<long>(launch.end_line)};
}

// Index of the first line that starts with `prefix` (and ends with `suffix`), or -1.
inline long find_line(const std::vector<std::string>& lines, const std::string& prefix,
                      const std::string& suffix = "") {
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind(prefix, 0) == 0 && l.size() >= prefix.size() + suffix.size() &&
        l.compare(l.size() - suffix.size(), suffix.size(), suffix) == 0) {
      return static_cast<long>(i);
    }
  }
  return -1;
}

inline long count_containing(const std::vector<std::string>& lines, const std::string& text) {
  return std::count_if(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

inline std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (const auto& l : lines) {
    out += l + "\n";
  }
  return out;
}

}  // namespace q2host_test

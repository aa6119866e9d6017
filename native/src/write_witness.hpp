// What the native layer sees of plugin writes: every file a plugin creates, replaces or removes
// outside its own data, whatever runtime door it went through, and the content root kept
// read-only. Internal to the native layer.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>

#include "q2mods/native.hpp"

struct lua_State;

namespace q2mods::detail {

// The change a write primitive makes to a path.
enum class WriteAction { kCreate, kReplace, kAppend, kRemove, kMakeDir };

// The first distinct writes a script state logs; a plugin that writes in a loop logs once.
inline constexpr std::size_t kWitnessedWritesMax = 64;

class WriteWitness {
 public:
  explicit WriteWitness(const NativeConfig& config);

  // The refusal reason when `path` lies in the content root and the config keeps it read-only.
  std::optional<std::string> content_refusal(const std::string& path) const;

  // Logs the write when a plugin frame is on L's stack and `path` lies outside that plugin's
  // own data directory and configuration file. `primitive` is the member name; `failure` the
  // reason when the write did not happen, else empty. Never raises.
  void seen(lua_State* L, const char* primitive, WriteAction action, const std::string& path,
            const std::string& failure);

 private:
  void log_if_foreign(lua_State* L, const char* primitive, WriteAction action,
                      const std::string& path, const std::string& failure);

  const NativeConfig& config_;
  std::string plugins_source_;  // "@<mods root>/plugins/", how the loader names plugin chunks
  std::string content_;         // the resolved content root, or empty
  std::set<std::string> logged_;
  bool capped_ = false;
};

}  // namespace q2mods::detail

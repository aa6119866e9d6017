// Which plugin's code is running: the Lua frames of a state whose chunks the loader named as
// plugin files ("@<mods root>/plugins/<GUID>/..."). Internal to the native layer.
#pragma once

#include <functional>
#include <string>
#include <string_view>

struct lua_State;

namespace q2mods::detail {

struct PluginFrame {
  std::string_view guid;
  std::string_view file;  // below the plugin's directory, "main.lua" and the like
  int line = -1;
  int level = 0;  // 1: the function that called the running C function
};

// "@<mods root>/plugins/": the chunk-name prefix of plugin files.
std::string plugin_source_prefix(const std::string& mods_root);

// Calls `visit` for each plugin frame of L's stack, innermost first, until it returns true.
// `caller` receives the chunk name of level 1 (the primitive's caller), when given. Reads the
// stack only: nothing here raises a Lua error.
void visit_plugin_frames(lua_State* L, std::string_view prefix,
                         const std::function<bool(const PluginFrame&)>& visit,
                         std::string* caller = nullptr);

}  // namespace q2mods::detail

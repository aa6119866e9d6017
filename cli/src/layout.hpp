// The names of the mods-root layout the tool touches itself.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace q2cli {

inline constexpr const char* kEntryFile = "bootstrap.lua";
inline constexpr const char* kRuntimeDir = "runtime";
inline constexpr const char* kEnabledFile = "enabled-mods.txt";
inline constexpr const char* kPluginsDir = "plugins";
inline constexpr const char* kPluginEntry = "main.lua";
inline constexpr const char* kConfigDir = "config";
inline constexpr const char* kDataDir = "plugins_data";
// The bake cache below the data directory: baked files, stamp.txt and redirects.txt.
inline constexpr const char* kCacheDir = "_sjson_cache";
inline constexpr const char* kRedirectList = "redirects.txt";
inline constexpr const char* kStampFile = "stamp.txt";
// The loader refuses an enabled-set file larger than this.
inline constexpr std::size_t kEnabledMaxBytes = 65536;

// Marker files the runtime tests for, by name, and its value files.
inline const std::vector<std::string> kMarkers = {
    "write-guard.on", "log-debug.on", "probe-sjson-stub",  "sjson-passthrough",
    "arena-probe.on", "text-fix.off", "install-panel.off", "mapsweep.on",
    "quorvalerun.on", "boonprobe.on", "binkprobe.on",      "flipprobe.on",
    "gateprobe.on",   "duoprobe.on",  "installpanel.on",   "textprobe.on"};
inline const std::vector<std::string> kValueFiles = {"language.txt", "install-panel-timeout"};

}  // namespace q2cli

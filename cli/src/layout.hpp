// The names of the mods-root layout the tool touches itself.
#pragma once

namespace q2cli {

inline constexpr const char* kEntryFile = "bootstrap.lua";
inline constexpr const char* kEnabledFile = "enabled-mods.txt";
inline constexpr const char* kDataDir = "plugins_data";
// The bake cache below the data directory: baked files, stamp.txt and redirects.txt.
inline constexpr const char* kCacheDir = "_sjson_cache";
inline constexpr const char* kRedirectList = "redirects.txt";

}  // namespace q2cli

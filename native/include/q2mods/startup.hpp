// Process-start housekeeping of the mods root, run before the first script state.
#pragma once

#include <cstddef>
#include <string>

#include "q2mods/native.hpp"

namespace q2mods {

// Bounds of the sweep: directory levels below the mods root (a plugin's content tree is mirrored
// eight levels deep, under plugins_data/<GUID>/Content/), and entries looked at in all.
inline constexpr int kSweepMaxDepth = 16;
inline constexpr std::size_t kSweepMaxEntries = 200000;

// Removes the temporary files that atomic writes leave behind when the process is killed
// mid-write, anywhere in the mods root (plugins write their own trees below plugins_data/).
// Symlinks are never followed nor removed: only regular files whose real location is inside the
// root go. Logs one line when it removed any, and one when it stopped at its bound.
std::size_t sweep_stale_writes(const std::string& mods_root, const LogFn& log);

}  // namespace q2mods

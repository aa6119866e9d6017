// The companion's on-switch: whether the enabled set of a mods root lists the toggle.
#pragma once

#include <string>

namespace q2host {

// The toggle line of the enabled set, read as the loader reads that file; no file, or no pinned
// set, means off.
bool companion_toggle_on(const std::string& mods_root);

}  // namespace q2host

// Process-start housekeeping of the mods root, run before the first script state.
#pragma once

#include <cstddef>
#include <string>

#include "q2mods/native.hpp"

namespace q2mods {

// Removes the temporary files that atomic writes leave behind when the process is killed
// mid-write, in the directories the runtime writes into: `config/`, `plugins_data/` and each
// directory directly inside it (the bake cache among them). Logs one line when it removed any.
std::size_t sweep_stale_writes(const std::string& mods_root, const LogFn& log);

}  // namespace q2mods

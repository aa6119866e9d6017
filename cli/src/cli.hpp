// The q2mods command line, callable in-process (tests drive it with string streams).
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace q2cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;

// `interactive`: output is a terminal, so a launch may show a progress line.
int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool interactive);

}  // namespace q2cli

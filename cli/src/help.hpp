// The help texts of q2mods and its commands.
#pragma once

#include <string>

namespace q2cli {

// What `q2mods --version` prints after the name; raised with every change of the tool's
// output contract.
inline constexpr const char* kToolVersion = "0.2.0";

std::string main_help();
std::string stage_help();
std::string check_help();
std::string launch_help();
std::string clean_help();

}  // namespace q2cli

// The help texts of q2mods and its commands.
#pragma once

#include <string>

namespace q2cli {

std::string main_help();
std::string stage_help();
std::string check_help();
std::string launch_help();
std::string clean_help();

}  // namespace q2cli

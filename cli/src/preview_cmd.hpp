// `q2mods preview`: the stand-in host in real time, its second display live in a browser.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace q2cli {

std::string preview_help();
int cmd_preview(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace q2cli

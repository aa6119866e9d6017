// Text from mods roots and logs made safe to show on a terminal (JSON output is made valid UTF-8 by
// its writer).
#pragma once

#include <string>

#include "q2host/text_safe.hpp"

namespace q2cli {

// The one escaping style, shared with the stand-in host so both show a path alike.
using q2host::terminal_safe;

// A name from a tree (a directory, a GUID) kept on one line: a line feed, a carriage return or
// a tab in it becomes "\n", "\r" or "\t", so a name cannot split a report.
std::string one_line(const std::string& name);

}  // namespace q2cli

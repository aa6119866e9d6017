// Text from mods roots and logs made safe to show on a terminal (JSON output is made valid UTF-8 by
// its writer).
#pragma once

#include <string>

namespace q2cli {

// Control characters, invalid bytes and invisible format characters (a BOM among them) become
// visible escapes ("\x1b", "\xff", "\u{feff}"). A backslash stays as it is, so an escape that a
// message already holds (a Lua error's "load\x00") is not shown doubled. Line feeds and tabs
// stay, so whole rendered reports can pass through.
std::string terminal_safe(const std::string& text);

// A name from a tree (a directory, a GUID) kept on one line: a line feed, a carriage return or
// a tab in it becomes "\n", "\r" or "\t", so a name cannot split a report.
std::string one_line(const std::string& name);

}  // namespace q2cli

// Text from mods roots and logs made safe to show: escaped for a terminal, valid UTF-8 for JSON.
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

// Valid UTF-8: every byte that is not part of a well-formed sequence becomes U+FFFD.
std::string valid_utf8(const std::string& text);

}  // namespace q2cli

// Text from mods roots, timelines and logs made safe to show on a terminal, in one style for the
// stand-in host and the desktop tool (JSON output is made valid UTF-8 by its writer).
#pragma once

#include <string>

namespace q2host {

// Control characters, invalid bytes and invisible format characters (a BOM among them) become
// visible escapes ("\x1b", "\xff", "\u{feff}"). A backslash stays as it is, so an escape that a
// message already holds (a Lua error's "load\x00") is not shown doubled. Line feeds and tabs
// stay, so whole rendered reports can pass through.
std::string terminal_safe(const std::string& text);

}  // namespace q2host

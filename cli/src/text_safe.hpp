// Text from mods roots and logs made safe to show on a terminal (JSON output is made valid UTF-8 by
// its writer).
#pragma once

#include <string>

namespace q2cli {

// Control characters, invalid bytes and invisible format characters (a BOM among them) become
// visible escapes ("\x1b", "\xff", "\u{feff}"); a backslash is doubled. Line feeds and tabs
// stay, so whole rendered reports can pass through.
std::string terminal_safe(const std::string& text);

}  // namespace q2cli

// Text from mods roots and logs made safe to show: escaped for a terminal, valid UTF-8 for JSON.
#pragma once

#include <string>

namespace q2cli {

// Control characters, invalid bytes and invisible format characters (a BOM among them) become
// visible escapes ("\x1b", "\xff", "\u{feff}"); a backslash is doubled. Line feeds and tabs
// stay, so whole rendered reports can pass through.
std::string terminal_safe(const std::string& text);

// Valid UTF-8: every byte that is not part of a well-formed sequence becomes U+FFFD.
std::string valid_utf8(const std::string& text);

}  // namespace q2cli

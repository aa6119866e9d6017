// Reading a whole decimal number from an option value, shared by the host's and the tool's
// command lines so both accept exactly the same texts.
#pragma once

#include <charconv>
#include <string>
#include <system_error>

namespace q2host {

// A whole decimal number within [low, high]: sets `*out` and returns true, or leaves it alone.
inline bool parse_count(const std::string& text, long long low, long long high, long long* out) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
    return false;
  }
  *out = value;
  return true;
}

}  // namespace q2host

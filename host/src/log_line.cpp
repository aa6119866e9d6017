/*
 * Fills a printf-style format with values that are already text. Conversions take the values in
 * order and ignore their own flags, width and letter, so "%5d ms" with "42" gives "42 ms".
 */
#include "q2host/log_line.hpp"

namespace q2host {

std::string log_line(const lines::Format& format, std::initializer_list<std::string_view> values) {
  const std::string_view text = format.text;
  const auto* value = values.begin();
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    if (text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // A conversion: flags, width and precision, then its letter.
    std::size_t end = i + 1;
    while (end < text.size() &&
           std::string_view("-+ #0123456789.").find(text[end]) != std::string_view::npos) {
      ++end;
    }
    // With no value left, or no letter after the flags, the conversion is copied as written.
    if (end == text.size() || value == values.end()) {
      out.append(text.substr(i, end + 1 - i));
    } else {
      out.append(*value++);
    }
    i = end;
  }
  return out;
}

}  // namespace q2host

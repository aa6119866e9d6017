/*
 * Turns printf-style log formats into regular expressions, so that lines are read by the same text
 * they are written from. pattern_of escapes the literal parts of a format and puts one of the
 * caller's pieces at each conversion; whole and opening anchor the result at the start of the
 * line. Mistakes in pairing a format with its pieces throw std::logic_error while a pattern is
 * built, before any line is read.
 */
#include "line_pattern.hpp"

#include <stdexcept>

namespace q2cli {

std::string pattern_literal(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (std::string_view(R"(\^$.|?*+()[]{})").find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

std::string one_of(std::span<const std::string_view> words) {
  std::string out = "(";
  for (const std::string_view word : words) {
    // The size is above 1 once a word follows the "(", which keeps a bar from opening the list and
    // adding an empty alternative.
    out += (out.size() > 1 ? "|" : "") + pattern_literal(word);
  }
  return out + ")";
}

namespace {

// The length of the conversion at `at` ("%d", "%.1f"), or 0 when "%%" or no conversion is there.
std::size_t conversion_at(std::string_view text, std::size_t at) {
  if (text[at] != '%' || at + 1 == text.size() || text[at + 1] == '%') return 0;
  std::size_t end = at + 1;
  while (end < text.size() &&
         std::string_view("-+ #0123456789.").find(text[end]) != std::string_view::npos) {
    ++end;
  }
  // For "%.1f" the scan passes ".1", stops at "f" and returns 4. A "%" with nothing but flags or
  // digits after it up to the end isn't a conversion.
  return end < text.size() ? end + 1 - at : 0;
}

std::string_view read_part(const lines::Format& format) {
  return format.opening == 0 ? format.text : format.text.substr(0, format.opening);
}

}  // namespace

std::string pattern_of(const lines::Format& format, const std::vector<std::string>& pieces) {
  const std::string_view text = read_part(format);
  std::string out;
  std::size_t conversions = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const std::size_t n = conversion_at(text, i); n > 0) {
      // Surplus conversions are counted but not read from `pieces`, so the check after the loop
      // can report both figures.
      if (conversions < pieces.size()) out += pieces[conversions];
      ++conversions;
      i += n - 1;
    } else if (text.substr(i, 2) == "%%") {
      out += '%';
      ++i;
    } else {
      out += pattern_literal(text.substr(i, 1));
    }
  }
  if (conversions != pieces.size()) {
    throw std::logic_error("the log line \"" + std::string(format.text) + "\" has " +
                           std::to_string(conversions) + " conversion(s) where the summary reads " +
                           std::to_string(pieces.size()));
  }
  return out;
}

std::string_view lead_of(const lines::Format& format) {
  const std::string_view text = format.text;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (conversion_at(text, i) > 0) return text.substr(0, i);
  }
  return text;
}

std::regex whole(const lines::Format& f, const std::vector<std::string>& pieces,
                 const std::string& end) {
  // A format with an opening is read only up to it, so an end anchor right there would reject the
  // rest of the line; opening() has the reverse check.
  if (f.opening != 0) throw std::logic_error("read by its opening: " + std::string(f.text));
  return std::regex("^" + pattern_of(f, pieces) + end);
}

std::regex opening(const lines::Format& f, const std::vector<std::string>& pieces,
                   const std::string& then) {
  if (f.opening == 0) throw std::logic_error("read whole: " + std::string(f.text));
  return std::regex("^" + pattern_of(f, pieces) + then);
}

std::regex whole_first_line(const lines::Format& f, const std::vector<std::string>& pieces) {
  return whole(f, pieces, "");
}

std::regex opening_rest(const lines::Format& f, const std::vector<std::string>& pieces) {
  return opening(f, pieces, "(.*)$");
}

std::string group(const std::string& inner, const std::string& tail) {
  return "(" + inner + ")" + tail;
}

}  // namespace q2cli

// The regular expressions of the launch summary, derived from the runtime's log-line formats
// (q2mods/log_lines.hpp): the literal text of a format, escaped, with each conversion replaced
// by the piece of pattern the reading row gives for it.
#pragma once

#include <regex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "q2mods/log_lines.hpp"

namespace q2cli {

namespace lines = q2mods::log_lines;

// Pieces for a conversion.
inline const std::string kNumber = R"((\d+))";  // captured
inline const std::string kAnyNumber = R"(\d+)";
inline const std::string kWord = R"((\S+))";
inline const std::string kText = "(.*)";
inline const std::string kSome = "(.+)";
inline const std::string kShortest = "(.*?)";
inline const std::string kLine = R"(([^\n]*))";

// `text` as a literal in a pattern.
std::string pattern_literal(std::string_view text);

// A capture of one of `words`, as literals.
std::string one_of(std::span<const std::string_view> words);

// The pattern of the part of `format` the tool reads (its opening, or the whole text), unanchored:
// its conversions (%d, %s, %.1f; "%%" is a percent sign) replaced by `pieces` in order. Throws
// std::logic_error when the part has another count of conversions than `pieces`.
std::string pattern_of(const lines::Format& format, const std::vector<std::string>& pieces);

// The text a format's lines begin with: its literal text before the first conversion.
std::string_view lead_of(const lines::Format& format);

// A row's pattern, anchored at the line's start: a line the tool reads whole ends with `end`;
// one it reads by its opening is followed by `then`. Each throws std::logic_error when the format
// is read the other way, so a change of its opening in the data file fails the tool's tests.
std::regex whole(const lines::Format& f, const std::vector<std::string>& pieces = {},
                 const std::string& end = "$");
std::regex opening(const lines::Format& f, const std::vector<std::string>& pieces = {},
                   const std::string& then = "");

// The whole format up to a message that ends at the first line break: the message may run on
// over more lines of its own.
std::regex whole_first_line(const lines::Format& f, const std::vector<std::string>& pieces);

// The opening, then the rest of the line as one capture.
std::regex opening_rest(const lines::Format& f, const std::vector<std::string>& pieces = {});

// `inner` as a capture, `tail` after it ("?" and the like).
std::string group(const std::string& inner, const std::string& tail = "");

}  // namespace q2cli

// The host's text reader: strict, silent, and without recovery. At the first token it does not
// expect it stops and keeps the records it has read so far; the rest of the file is lost.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace q2host {

// Ids and InheritFrom values are copied into 128-byte buffers; longer ones abort the read.
inline constexpr std::size_t kTextIdMax = 127;

struct TextReadResult {
  bool header_ok = false;        // "{ lang = <word> Texts = [" was accepted
  std::string lang;              // the header's language word
  std::vector<std::string> ids;  // one per record read, in file order (duplicates kept)
  // (id, display name) of each record read that has a display name, in file order.
  std::vector<std::pair<std::string, std::string>> display_names;
  bool complete = false;        // read through the closing "] }"
  std::size_t stop_offset = 0;  // where the read stopped, when not complete
};

// Reads one text file the way the host does. Never throws on any input (except bad_alloc).
TextReadResult read_text_records(std::string_view text);

}  // namespace q2host

// Names from a tree kept on one line.
#include "text_safe.hpp"

namespace q2cli {

std::string one_line(const std::string& name) {
  std::string out;
  for (const char c : name) {
    out += c == '\n' ? "\\n" : c == '\r' ? "\\r" : c == '\t' ? "\\t" : std::string(1, c);
  }
  return out;
}

}  // namespace q2cli

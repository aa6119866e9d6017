// JSON output: strings quoted as valid UTF-8, values written indented in the order they were set.
#include "json.hpp"

#include <cstdio>

#include "text_safe.hpp"

namespace q2cli {

std::string json_quote(const std::string& s) {
  std::string out = "\"";
  // JSON is UTF-8: a byte of no valid sequence becomes U+FFFD rather than invalid output.
  for (const char c : valid_utf8(s)) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", u);
          out += buf;
        } else {
          // Well-formed sequences pass through as they are.
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string Json::dump() const {
  std::string out;
  write(out, 0);
  out += '\n';
  return out;
}

void Json::write(std::string& out, int indent) const {
  const std::string pad(static_cast<std::size_t>(indent) + 2, ' ');
  const std::string close_pad(static_cast<std::size_t>(indent), ' ');
  switch (type_) {
    case Type::kNull:
      out += "null";
      break;
    case Type::kBool:
      out += bool_ ? "true" : "false";
      break;
    case Type::kNumber:
      out += std::to_string(number_);
      break;
    case Type::kString:
      out += json_quote(string_);
      break;
    case Type::kArray:
      if (items_.empty()) {
        out += "[]";
        break;
      }
      out += "[\n";
      for (std::size_t i = 0; i < items_.size(); ++i) {
        out += pad;
        items_[i].write(out, indent + 2);
        out += i + 1 < items_.size() ? ",\n" : "\n";
      }
      out += close_pad + "]";
      break;
    case Type::kObject:
      if (fields_.empty()) {
        out += "{}";
        break;
      }
      out += "{\n";
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        out += pad + json_quote(fields_[i].first) + ": ";
        fields_[i].second.write(out, indent + 2);
        out += i + 1 < fields_.size() ? ",\n" : "\n";
      }
      out += close_pad + "}";
      break;
  }
}

}  // namespace q2cli

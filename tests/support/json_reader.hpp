// A small JSON reader for tests that accepts exactly what a strict parser would. Shared by the
// tool's tests and the stand-in host's.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace q2test_json {

// A parsed JSON value.
struct JValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<JValue> items;
  std::map<std::string, JValue> fields;

  const JValue& operator[](const std::string& key) const {
    static const JValue null;
    const auto it = fields.find(key);
    return it == fields.end() ? null : it->second;
  }
  const JValue& operator[](std::size_t i) const { return items.at(i); }
  long long num() const { return static_cast<long long>(number); }
  std::vector<std::string> strings() const {
    std::vector<std::string> out;
    for (const JValue& v : items) {
      out.push_back(v.text);
    }
    return out;
  }
};

class JsonReader {
 public:
  explicit JsonReader(const std::string& text) : s_(text) {}

  // False when the text is not exactly one JSON value (surrounded by whitespace).
  bool parse(JValue* out) {
    skip();
    if (!value(out, 0)) {
      return false;
    }
    skip();
    return i_ == s_.size();
  }

 private:
  void skip() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\r' || s_[i_] == '\t')) {
      ++i_;
    }
  }
  bool literal(const char* word) {
    const std::string w(word);
    if (s_.compare(i_, w.size(), w) != 0) {
      return false;
    }
    i_ += w.size();
    return true;
  }
  bool string(std::string* out) {
    if (i_ >= s_.size() || s_[i_] != '"') {
      return false;
    }
    ++i_;
    while (i_ < s_.size()) {
      const char c = s_[i_++];
      if (c == '"') {
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        return false;
      }
      if (c != '\\') {
        *out += c;
        continue;
      }
      if (i_ >= s_.size()) {
        return false;
      }
      const char e = s_[i_++];
      switch (e) {
        case '"':
          *out += '"';
          break;
        case '\\':
          *out += '\\';
          break;
        case '/':
          *out += '/';
          break;
        case 'n':
          *out += '\n';
          break;
        case 'r':
          *out += '\r';
          break;
        case 't':
          *out += '\t';
          break;
        case 'b':
          *out += '\b';
          break;
        case 'f':
          *out += '\f';
          break;
        case 'u': {
          if (i_ + 4 > s_.size()) {
            return false;
          }
          const unsigned long code = std::stoul(s_.substr(i_, 4), nullptr, 16);
          i_ += 4;
          if (code >= 0x80) {
            return false;  // this tool only escapes control characters
          }
          *out += static_cast<char>(code);
          break;
        }
        default:
          return false;
      }
    }
    return false;
  }
  bool value(JValue* out, int depth) {
    if (depth > 64 || i_ >= s_.size()) {
      return false;
    }
    const char c = s_[i_];
    if (c == '{') {
      out->type = JValue::Type::kObject;
      ++i_;
      skip();
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        return true;
      }
      while (true) {
        skip();
        std::string key;
        if (!string(&key)) {
          return false;
        }
        skip();
        if (i_ >= s_.size() || s_[i_++] != ':') {
          return false;
        }
        skip();
        if (out->fields.count(key) || !value(&out->fields[key], depth + 1)) {
          return false;
        }
        skip();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == '}') {
          ++i_;
          return true;
        }
        return false;
      }
    }
    if (c == '[') {
      out->type = JValue::Type::kArray;
      ++i_;
      skip();
      if (i_ < s_.size() && s_[i_] == ']') {
        ++i_;
        return true;
      }
      while (true) {
        skip();
        out->items.emplace_back();
        if (!value(&out->items.back(), depth + 1)) {
          return false;
        }
        skip();
        if (i_ < s_.size() && s_[i_] == ',') {
          ++i_;
          continue;
        }
        if (i_ < s_.size() && s_[i_] == ']') {
          ++i_;
          return true;
        }
        return false;
      }
    }
    if (c == '"') {
      out->type = JValue::Type::kString;
      return string(&out->text);
    }
    if (literal("true")) {
      out->type = JValue::Type::kBool;
      out->boolean = true;
      return true;
    }
    if (literal("false")) {
      out->type = JValue::Type::kBool;
      return true;
    }
    if (literal("null")) {
      return true;
    }
    const std::size_t start = i_;
    if (s_[i_] == '-') {
      ++i_;
    }
    while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') {
      ++i_;
    }
    if (i_ == start || (s_[start] == '-' && i_ == start + 1)) {
      return false;
    }
    // A fraction and an exponent, each with at least one digit.
    const auto digits = [&] {
      const std::size_t from = i_;
      while (i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9') ++i_;
      return i_ > from;
    };
    if (i_ < s_.size() && s_[i_] == '.' && (++i_, !digits())) return false;
    if (i_ < s_.size() && (s_[i_] == 'e' || s_[i_] == 'E')) {
      ++i_;
      if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-')) ++i_;
      if (!digits()) return false;
    }
    out->type = JValue::Type::kNumber;
    out->number = std::stod(s_.substr(start, i_ - start));
    return true;
  }

  const std::string& s_;
  std::size_t i_ = 0;
};

inline JValue parse_json(const std::string& text) {
  JValue v;
  JsonReader reader(text);
  EXPECT_TRUE(reader.parse(&v)) << "not JSON:\n" << text;
  return v;
}

}  // namespace q2test_json

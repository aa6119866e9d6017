// A small strict JSON reader for tests that read the second display's files back.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace q2host_test {

// A tagged value: `kind` says which of the other members counts, and the rest keep their defaults.
// A new Json is null, which the reader relies on.
struct Json {
  enum class Kind { kNull, kBool, kNumber, kString, kArray, kObject };
  Kind kind = Kind::kNull;
  bool boolean = false;
  double number = 0;
  std::string text;
  std::vector<Json> items;
  std::map<std::string, Json> fields;

  // True for an explicit null and also for what operator[] gives for an absent key; has() tells
  // the two apart.
  bool is_null() const { return kind == Kind::kNull; }
  // An absent key yields one shared null instead of throwing or inserting, so a chain such as
  // j["a"]["b"] is fine even when "a" is missing or is not an object.
  const Json& operator[](const std::string& key) const {
    static const Json kNull;
    const auto it = fields.find(key);
    return it == fields.end() ? kNull : it->second;
  }
  // Unlike the key lookup, an index past the end throws std::out_of_range.
  const Json& operator[](std::size_t i) const { return items.at(i); }
  bool has(const std::string& key) const { return fields.count(key) > 0; }
};

// Recursive descent over one cursor, with no backtracking: once a method returns false the
// cursor's place means nothing, so the failure must go straight up to read().
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : s_(text) {}

  // The whole text as one value, or nullopt when it is not exactly one JSON value.
  std::optional<Json> read() {
    Json v;
    if (!value(&v)) return std::nullopt;
    blank();
    // Anything but blanks after the value is refused, so "1 2" gives nullopt.
    if (i_ != s_.size()) return std::nullopt;
    return v;
  }

 private:
  void blank() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\n' || s_[i_] == '\t' || s_[i_] == '\r')) {
      ++i_;
    }
  }
  // Moves the cursor only on a match, so value() can try one word after another. Near the end
  // substr gives a shorter piece, which simply compares unequal.
  bool literal(std::string_view word) {
    if (s_.substr(i_, word.size()) != word) return false;
    i_ += word.size();
    return true;
  }
  // Expects the cursor on the opening quote and leaves it after the closing one.
  bool string(std::string* out) {
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    ++i_;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      if (c == '\\') {
        if (i_ >= s_.size()) return false;
        const char e = s_[i_++];
        if (e == 'u') {
          if (i_ + 4 > s_.size()) return false;
          c = static_cast<char>(std::strtol(std::string(s_.substr(i_, 4)).c_str(), nullptr, 16));
          i_ += 4;
        } else {
          // A quote, backslash or slash after the backslash stands for itself.
          c = e == 'n' ? '\n' : e == 't' ? '\t' : e;
        }
      }
      out->push_back(c);
    }
    // The loop also stops at the end of the text; that is an unclosed string and returns false.
    return i_++ < s_.size();
  }
  // `v` must be newly made, because the null branch leaves it untouched.
  bool value(Json* v) {
    blank();
    if (i_ >= s_.size()) return false;
    const char c = s_[i_];
    if (c == '{') return object(v);
    if (c == '[') return array(v);
    if (c == '"') {
      v->kind = Json::Kind::kString;
      return string(&v->text);
    }
    if (literal("null")) return true;
    if (literal("true") || literal("false")) {
      v->kind = Json::Kind::kBool;
      // The cursor is just past the word: "true" ends in "ue", "false" in "se".
      v->boolean = s_[i_ - 1] == 'e' && s_[i_ - 2] == 'u';
      return true;
    }
    // strtod needs a terminated string, which a string_view does not promise, hence the copy.
    const std::string rest(s_.substr(i_, 40));
    char* end = nullptr;
    v->number = std::strtod(rest.c_str(), &end);
    // No digits were read. This also refuses "[1,]", where a value is due but "]" follows.
    if (end == rest.c_str()) return false;
    v->kind = Json::Kind::kNumber;
    i_ += static_cast<std::size_t>(end - rest.c_str());
    return true;
  }
  bool array(Json* v) {
    v->kind = Json::Kind::kArray;
    ++i_;
    blank();
    // Handled ahead of the loop, which demands a value on each pass.
    if (i_ < s_.size() && s_[i_] == ']') return ++i_, true;
    while (true) {
      Json item;
      if (!value(&item)) return false;
      v->items.push_back(std::move(item));
      blank();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      return i_ < s_.size() && s_[i_++] == ']';
    }
  }
  bool object(Json* v) {
    v->kind = Json::Kind::kObject;
    ++i_;
    blank();
    if (i_ < s_.size() && s_[i_] == '}') return ++i_, true;
    while (true) {
      blank();
      std::string key;
      if (!string(&key)) return false;
      blank();
      if (i_ >= s_.size() || s_[i_++] != ':') return false;
      Json item;
      if (!value(&item)) return false;
      // A repeated key keeps its last value.
      v->fields[key] = std::move(item);
      blank();
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
        continue;
      }
      return i_ < s_.size() && s_[i_++] == '}';
    }
  }

  // Only a view, so the text must stay alive while the reader works.
  std::string_view s_;
  std::size_t i_ = 0;
};

// The result owns copies of its strings, so the text may go away afterwards.
inline std::optional<Json> parse_json(std::string_view text) { return JsonReader(text).read(); }

}  // namespace q2host_test

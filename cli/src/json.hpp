// A JSON value for --json output: built in order, written once, through the project's one JSON
// writer (valid UTF-8, members in the order they were set).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "q2host/json_text.hpp"

namespace q2cli {

class Json {
 public:
  Json() = default;
  Json(bool b) : value_(b) {}  // NOLINT: implicit by design
  Json(int n) : value_(n) {}
  Json(long n) : value_(n) {}
  Json(long long n) : value_(n) {}
  Json(unsigned long n) : value_(static_cast<long long>(n)) {}
  Json(std::string s) : value_(std::move(s)) {}
  Json(const char* s) : value_(s) {}

  static Json array() { return Json(q2host::JsonValue::array()); }
  static Json object() { return Json(q2host::JsonValue::object()); }
  static Json strings(const std::vector<std::string>& items) {
    return Json(q2host::JsonValue(items));
  }

  Json& set(const std::string& key, Json value) {
    value_[key] = std::move(value.value_);
    return *this;
  }
  Json& push(Json value) {
    value_.push_back(std::move(value.value_));
    return *this;
  }

  // Indented by two spaces, with a final line feed.
  std::string dump() const;

 private:
  explicit Json(q2host::JsonValue value) : value_(std::move(value)) {}

  q2host::JsonValue value_;
};

}  // namespace q2cli

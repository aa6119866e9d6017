// A minimal JSON value for --json output: built in order, written once.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace q2cli {

// The type tag decides which member counts, and the others keep their defaults. Fields and items
// are written in the order they were added.
class Json {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  Json() = default;
  Json(bool b) : type_(Type::kBool), bool_(b) {}  // NOLINT: implicit by design
  Json(int n) : type_(Type::kNumber), number_(n) {}
  Json(long n) : type_(Type::kNumber), number_(n) {}
  Json(long long n) : type_(Type::kNumber), number_(n) {}
  // Covers size() results where size_t is unsigned long. Values above the long long maximum would
  // not keep their value.
  Json(unsigned long n) : type_(Type::kNumber), number_(static_cast<long long>(n)) {}
  Json(std::string s) : type_(Type::kString), string_(std::move(s)) {}
  // Without this overload a string literal would convert to bool, a built-in conversion that beats
  // the one to std::string. The pointer must not be null.
  Json(const char* s) : type_(Type::kString), string_(s) {}

  static Json array() {
    Json j;
    j.type_ = Type::kArray;
    return j;
  }
  static Json object() {
    Json j;
    j.type_ = Type::kObject;
    return j;
  }
  static Json strings(const std::vector<std::string>& items) {
    Json j = array();
    for (const std::string& s : items) {
      j.push(s);
    }
    return j;
  }

  // Keys are not compared, so setting one twice writes it twice. Returning the object allows
  // chained calls.
  Json& set(const std::string& key, Json value) {
    fields_.emplace_back(key, std::move(value));
    return *this;
  }
  Json& push(Json value) {
    items_.push_back(std::move(value));
    return *this;
  }

  std::string dump() const;

 private:
  void write(std::string& out, int indent) const;

  Type type_ = Type::kNull;
  bool bool_ = false;
  long long number_ = 0;
  std::string string_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> fields_;
};

std::string json_quote(const std::string& s);

}  // namespace q2cli

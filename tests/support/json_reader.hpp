// Reading the project's JSON back in tests, with the same library that writes it: strict (one
// value, valid UTF-8, no key twice in an object), into a plain tree the assertions walk. Shared
// by the tool's tests and the stand-in host's.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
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

inline JValue to_jvalue(const nlohmann::json& j) {
  JValue v;
  if (j.is_boolean()) {
    v.type = JValue::Type::kBool;
    v.boolean = j.get<bool>();
  } else if (j.is_number()) {
    v.type = JValue::Type::kNumber;
    v.number = j.get<double>();
  } else if (j.is_string()) {
    v.type = JValue::Type::kString;
    v.text = j.get<std::string>();
  } else if (j.is_array()) {
    v.type = JValue::Type::kArray;
    for (const nlohmann::json& item : j) v.items.push_back(to_jvalue(item));
  } else if (j.is_object()) {
    v.type = JValue::Type::kObject;
    for (const auto& [key, item] : j.items()) v.fields.emplace(key, to_jvalue(item));
  }
  return v;
}

// Parses `text` as exactly one JSON value; false with `error` set when it is not one (invalid
// UTF-8 in a text and a key given twice in one object are errors too).
inline bool parse_strict(const std::string& text, JValue* out, std::string* error) {
  std::vector<std::set<std::string>> keys;  // of each object being read
  bool duplicate = false;
  const nlohmann::json::parser_callback_t check_keys = [&](int, nlohmann::json::parse_event_t event,
                                                           nlohmann::json& parsed) {
    if (event == nlohmann::json::parse_event_t::object_start) keys.emplace_back();
    if (event == nlohmann::json::parse_event_t::object_end) keys.pop_back();
    if (event == nlohmann::json::parse_event_t::key &&
        !keys.back().insert(parsed.get<std::string>()).second) {
      duplicate = true;
    }
    return true;
  };
  try {
    const nlohmann::json j = nlohmann::json::parse(text, check_keys);
    if (duplicate) {
      *error = "a key given twice in one object";
      return false;
    }
    *out = to_jvalue(j);
    return true;
  } catch (const nlohmann::json::exception& e) {
    *error = e.what();
    return false;
  }
}

inline JValue parse_json(const std::string& text) {
  JValue v;
  std::string error;
  EXPECT_TRUE(parse_strict(text, &v, &error)) << "not JSON (" << error << "):\n" << text;
  return v;
}

}  // namespace q2test_json

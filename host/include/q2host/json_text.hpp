// The one way this project writes JSON: the tool's --json, the second display's pictures and its
// call logs. Members keep the order they were set in; every text comes out as valid UTF-8.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace q2host {

using JsonValue = nlohmann::ordered_json;

// The JSON text of `value`: one line when `indent` is negative, else indented by that many
// spaces. Each invalid UTF-8 sequence in a text or a key becomes U+FFFD. Throws only bad_alloc.
std::string json_text(const JsonValue& value, int indent = -1);

// A finite number as JSON, whole numbers without a fraction; NaN and the infinities, which JSON
// has no form for, as null.
JsonValue json_number(double n);

// Like json_number, but NaN and the infinities as the texts "nan", "inf" and "-inf": for answers
// whose value matters even when it is not a number.
JsonValue json_number_or_text(double n);

}  // namespace q2host

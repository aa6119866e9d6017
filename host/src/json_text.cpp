/*
 * Turns JSON values into text and doubles into JSON values, giving non-finite numbers a form JSON
 * can hold.
 */
#include "q2host/json_text.hpp"

#include <cmath>

namespace q2host {

std::string json_text(const JsonValue& value, int indent) {
  // Invalid UTF-8 becomes the replacement character; the default handler would throw.
  return value.dump(indent, ' ', false, JsonValue::error_handler_t::replace);
}

JsonValue json_number(double n) {
  if (!std::isfinite(n)) return nullptr;
  // Whole numbers as integers, so 1920 is written 1920 and not 1920.0.
  if (n == std::floor(n) && std::fabs(n) < 1e15) return static_cast<long long>(n);
  return n;
}

JsonValue json_number_or_text(double n) {
  if (std::isnan(n)) return "nan";
  if (std::isinf(n)) return n > 0 ? "inf" : "-inf";
  return json_number(n);
}

}  // namespace q2host

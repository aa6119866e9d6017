// JSON text pieces of the second display's output files.
#pragma once

#include <string>
#include <string_view>

namespace q2host {

std::string json_quote(std::string_view s);
// A finite number as JSON (whole numbers without a fraction); anything else is null.
std::string json_number(double n);

}  // namespace q2host

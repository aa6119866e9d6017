/*
 * Renders a Json value as text through the shared q2host writer.
 */
#include "json.hpp"

namespace q2cli {

std::string Json::dump() const { return q2host::json_text(value_, 2) + "\n"; }

}  // namespace q2cli

// Reading the companion's status record through a protected call: the values are copied into
// plain C++ inside it, and nothing may throw across it.
#include "preview_status.hpp"

#include <lua.hpp>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "q2host/companion_status.hpp"
#include "q2host/protected.hpp"
#include "q2host/second_display.hpp"

namespace q2cli {
namespace {

using Value = std::variant<std::monostate, bool, double, std::string>;

struct StatusRead {
  bool found = false;
  std::vector<std::pair<std::string, Value>> fields;
};

// The companion's published status entry, each field of its record whose key is a string and
// whose value is a scalar.
void read_status(lua_State* L, void* ud) {
  auto* out = static_cast<StatusRead*>(ud);
  if (!q2host::push_companion_status(L)) return;
  const int record = lua_gettop(L);
  out->found = true;
  lua_pushnil(L);
  while (lua_next(L, record) != 0) {
    if (lua_type(L, -2) == LUA_TSTRING) {
      Value value;
      switch (lua_type(L, -1)) {
        case LUA_TBOOLEAN:
          value = lua_toboolean(L, -1) != 0;
          break;
        case LUA_TNUMBER:
          value = static_cast<double>(lua_tonumber(L, -1));
          break;
        case LUA_TSTRING:
          value = std::string(lua_tostring(L, -1));
          break;
        default:
          break;
      }
      try {
        out->fields.emplace_back(lua_tostring(L, -2), std::move(value));
      } catch (...) {
      }
    }
    lua_pop(L, 1);
  }
}

}  // namespace

nlohmann::json companion_status(lua_State* L) {
  StatusRead read;
  if (!q2host::run_protected(L, read_status, &read) || !read.found) return nullptr;
  nlohmann::json out = nlohmann::json::object();
  for (auto& [key, value] : read.fields) {
    if (const bool* b = std::get_if<bool>(&value)) {
      out[key] = *b;
    } else if (const double* n = std::get_if<double>(&value)) {
      out[key] = *n;
    } else if (const std::string* s = std::get_if<std::string>(&value)) {
      out[key] = *s;
    } else {
      out[key] = nullptr;
    }
  }
  return out;
}

nlohmann::json picture_document(const q2host::Picture& picture) {
  // The display's own serialisation, so the page shows exactly what its data files would hold.
  return nlohmann::json::parse(q2host::picture_json(picture, true), nullptr, false);
}

}  // namespace q2cli

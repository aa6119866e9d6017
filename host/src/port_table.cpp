// A port's native table on a desktop: members left out of `Q2Mods` after the native layer built it.
#include "q2host/port_table.hpp"

#include <lua.hpp>

namespace q2host {
namespace {

constexpr std::string_view kBridgePrefix = "dualscreen_";
constexpr std::string_view kOptionalMembers[] = {"filesize",     "exists",    "listdir",
                                                 "redirect_add", "load_bank", "late_done"};

bool matches(std::string_view key, std::string_view member) {
  if (member.ends_with('*')) return key.starts_with(member.substr(0, member.size() - 1));
  return key == member;
}

}  // namespace

bool port_may_lack(std::string_view member) {
  for (std::string_view name : kOptionalMembers) {
    if (member == name) return true;
  }
  return member == "dualscreen_*" ||
         (member.starts_with(kBridgePrefix) && member.size() > kBridgePrefix.size() &&
          member.find('*') == std::string_view::npos);
}

std::function<void(lua_State*, int index)> leave_out_members(std::vector<std::string> members) {
  return [members = std::move(members)](lua_State* L, int index) {
    // One removal per pass: a table must not change under lua_next. Setting a field to nil
    // allocates nothing.
    for (bool removed = true; removed;) {
      removed = false;
      lua_pushnil(L);
      while (!removed && lua_next(L, index) != 0) {
        lua_pop(L, 1);  // the value
        std::size_t len = 0;
        const char* key = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
        for (const std::string& member : members) {
          if (key != nullptr && matches(std::string_view(key, len), member)) {
            removed = true;
            break;
          }
        }
        if (removed) {
          lua_pushnil(L);
          lua_rawset(L, index);  // pops the key and the nil
        }
      }
    }
  };
}

}  // namespace q2host

/*
 * Gives access to a member of the table the runtime registry holds for Q2Mods, either pushed on
 * the stack from C++ or as a Lua expression to paste into a script.
 */
#include "q2host/runtime_registry.hpp"

#include <lua.hpp>

#include "q2mods/layout.hpp"

namespace q2host {

void push_runtime_member(lua_State* L, const char* name) {
  const int top = lua_gettop(L);
  lua_getfield(L, LUA_REGISTRYINDEX, q2mods::layout::kRuntimeRegistry);
  if (lua_type(L, -1) == LUA_TTABLE) {
    lua_getglobal(L, "Q2Mods");
    // Raw lookups only: nothing here may call a metamethod and raise.
    lua_rawget(L, -2);
    if (lua_type(L, -1) == LUA_TTABLE) {
      lua_pushstring(L, name);
      lua_rawget(L, -2);
    } else {
      lua_pushnil(L);
    }
  } else {
    lua_pushnil(L);
  }
  // Whichever branch ran, one value is left above the old top, nil if a table was missing.
  lua_replace(L, top + 1);
  lua_settop(L, top + 1);
}

std::string runtime_member_lua(const std::string& name) {
  return std::string("(function() local r = debug.getregistry()[\"") +
         q2mods::layout::kRuntimeRegistry + "\"]; r = r and r[Q2Mods]; return r and r." + name +
         " end)()";
}

}  // namespace q2host

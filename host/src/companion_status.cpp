/*
 * Fetches a status table from the Lua global Q2Mods by calling its published function, leaving one
 * new stack value on success and none on false.
 */
#include "q2host/companion_status.hpp"

#include <lua.hpp>
#include <string_view>

#include "q2mods/second_screen.hpp"

namespace q2host {

bool push_companion_status(lua_State* L) {
  const int top = lua_gettop(L);
  lua_getglobal(L, "Q2Mods");
  if (lua_type(L, -1) == LUA_TTABLE) {
    const std::string_view entry = q2mods::second_screen::published::kStatusEntry;
    lua_pushlstring(L, entry.data(), entry.size());
    lua_rawget(L, -2);
    if (lua_type(L, -1) == LUA_TFUNCTION) {
      // Unprotected: an error raised in the function goes on to this function's caller.
      lua_call(L, 0, 1);
      if (lua_type(L, -1) == LUA_TTABLE) {
        lua_replace(L, top + 1);
        lua_settop(L, top + 1);
        return true;
      }
    }
  }
  lua_settop(L, top);
  return false;
}

}  // namespace q2host

// Small helpers every engine binding uses: the engine bound as the binding's upvalue, a string
// argument as a view, and the error a binding raises when C++ runs out of memory.
#pragma once

#include <lua.hpp>
#include <string_view>

#include "q2host/engine.hpp"

namespace q2host {

inline Engine* engine_of(lua_State* L) {
  return static_cast<Engine*>(lua_touserdata(L, lua_upvalueindex(1)));
}

inline std::string_view check_view(lua_State* L, int arg) {
  size_t len = 0;
  const char* s = luaL_checklstring(L, arg, &len);
  return {s, len};
}

inline int out_of_memory(lua_State* L) { return luaL_error(L, "not enough memory"); }

}  // namespace q2host

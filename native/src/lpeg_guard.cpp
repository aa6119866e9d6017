// Keeps a memory shortage inside LPeg a Lua error instead of an abort of the whole process.
//
// LPeg compiles a pattern at its first match and keeps the program inside the pattern. When an
// allocation fails while that program grows, the library raises "not enough memory" but leaves
// the half-built program in place; the next match of the same pattern runs it past its end into
// an assertion, and the process dies. The guard wraps the module's `match` (which patterns reach
// as their method too): a pattern whose first match failed for want of memory is never run
// again; later matches use a fresh copy of it, whose program is compiled anew.
#include <cstring>
#include <lua.hpp>

#include "native_internal.hpp"

namespace q2mods::detail {
namespace {

constexpr const char* kPatternMeta = "lpeg-pattern";

// Upvalues of the guarded match.
constexpr int kOriginalMatch = 1;
constexpr int kKnown = 2;  // weak-keyed: pattern -> true (complete program) | false (cut short)
                           //             | stand-in pattern
constexpr int kMakePattern = 3;  // the module's P

bool is_pattern(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TUSERDATA || !lua_getmetatable(L, index)) return false;
  luaL_getmetatable(L, kPatternMeta);
  const bool same = lua_rawequal(L, -1, -2) != 0;
  lua_pop(L, 2);
  return same;
}

bool is_memory_error(lua_State* L, int status) {
  if (status == LUA_ERRMEM) return true;
  if (lua_type(L, -1) != LUA_TSTRING) return false;
  return std::strstr(lua_tostring(L, -1), "not enough memory") != nullptr;
}

// Replaces argument 1 by the pattern to run for it and returns whether that pattern's program is
// known to be complete. A pattern cut short gets a stand-in: a one-rule grammar over it, which
// matches exactly as it does and has no program yet.
bool resolve_pattern(lua_State* L) {
  const int known = lua_upvalueindex(kKnown);
  lua_pushvalue(L, 1);
  lua_rawget(L, known);
  if (lua_type(L, -1) == LUA_TBOOLEAN && lua_toboolean(L, -1) == 0) {
    lua_pop(L, 1);
    lua_pushvalue(L, lua_upvalueindex(kMakePattern));
    lua_createtable(L, 1, 0);
    lua_pushvalue(L, 1);
    lua_rawseti(L, -2, 1);
    lua_call(L, 1, 1);
    lua_pushvalue(L, 1);
    lua_pushvalue(L, -2);
    lua_rawset(L, known);
  }
  if (lua_type(L, -1) == LUA_TUSERDATA) {
    lua_replace(L, 1);
    lua_pushvalue(L, 1);
    lua_rawget(L, known);
  }
  const bool complete = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return complete;
}

void mark(lua_State* L, int pattern_index, bool complete) {
  lua_pushvalue(L, pattern_index);
  lua_pushboolean(L, complete ? 1 : 0);
  lua_rawset(L, lua_upvalueindex(kKnown));
}

// No C++ object lives in this frame: the Lua calls here may raise freely.
int guarded_match(lua_State* L) {
  const int n = lua_gettop(L);
  if (n < 1 || !is_pattern(L, 1)) {
    // A text, table or other value becomes a new pattern on every call: nothing is kept.
    lua_pushvalue(L, lua_upvalueindex(kOriginalMatch));
    lua_insert(L, 1);
    lua_call(L, n, LUA_MULTRET);
    return lua_gettop(L);
  }
  lua_pushvalue(L, 1);  // the pattern as the caller passed it, below the call
  const int original = n + 1;
  const bool complete = resolve_pattern(L);
  lua_pushvalue(L, lua_upvalueindex(kOriginalMatch));
  for (int i = 1; i <= n; ++i) lua_pushvalue(L, i);
  const int status = lua_pcall(L, n, LUA_MULTRET, 0);
  if (status == LUA_OK) {
    if (!complete) mark(L, 1, true);
    return lua_gettop(L) - original;
  }
  if (!complete && is_memory_error(L, status)) {
    mark(L, 1, false);
    mark(L, original, false);
  }
  return lua_error(L);
}

// Stack: the module table. Replaces its `match` by the guarded one.
int install(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_getfield(L, 1, "match");
  lua_newtable(L);
  lua_createtable(L, 0, 1);
  lua_pushliteral(L, "k");
  lua_setfield(L, -2, "__mode");
  lua_setmetatable(L, -2);
  lua_getfield(L, 1, "P");
  if (lua_type(L, -3) != LUA_TFUNCTION || lua_type(L, -1) != LUA_TFUNCTION) {
    return luaL_error(L, "the module has no match or P function");
  }
  lua_pushcclosure(L, guarded_match, 3);
  lua_setfield(L, 1, "match");
  return 0;
}

}  // namespace

bool guard_lpeg_match(lua_State* L, int module_index) {
  module_index = lua_absindex(L, module_index);
  lua_pushcfunction(L, install);
  lua_pushvalue(L, module_index);
  return lua_pcall(L, 1, 0, 0) == LUA_OK;  // on failure the error object stays on the stack
}

}  // namespace q2mods::detail

// Lua work run from C++ through lua_pcall, so no Lua error unwinds through C++ frames.
#include "q2host/protected.hpp"

#include <lua.hpp>

namespace q2host {
namespace {

// Carries the function and its context through lua_pcall as one pointer. It lives in
// run_protected's frame, which outlasts the call.
struct Trampoline {
  ProtectedFn fn;
  void* ud;
};

// Runs as the message handler, before the failed call's stack is unwound, so the traceback can
// still show where the error arose.
int traceback(lua_State* L) {
  const char* msg = lua_tostring(L, 1);
  if (msg == nullptr) {
    msg = luaL_typename(L, 1);
  }
  luaL_traceback(L, L, msg, 1);
  return 1;
}

int trampoline(lua_State* L) {
  auto* t = static_cast<Trampoline*>(lua_touserdata(L, 1));
  lua_pop(L, 1);
  t->fn(L, t->ud);
  return 0;
}

void take_error(lua_State* L, std::string* error) {
  if (error != nullptr) {
    size_t len = 0;
    const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
    if (text != nullptr) {
      error->assign(text, len);
    } else {
      *error = "(error object is not a string)";
    }
  }
  // Popped after the copy, since Lua owns the text.
  lua_pop(L, 1);
}

}  // namespace

bool pcall_traceback(lua_State* L, int nargs, int nresults, std::string* error) {
  // With the function at index 5 and one argument at 6, base is 5; inserting the handler there
  // moves the function to 6 and the argument to 7.
  const int base = lua_gettop(L) - nargs;  // the function's index
  lua_pushcfunction(L, traceback);
  lua_insert(L, base);
  const int status = lua_pcall(L, nargs, nresults, base);
  if (status != LUA_OK) {
    take_error(L, error);
    lua_remove(L, base);
    return false;
  }
  lua_remove(L, base);
  return true;
}

bool run_protected(lua_State* L, ProtectedFn fn, void* ud, std::string* error) {
  const int top = lua_gettop(L);
  Trampoline t{fn, ud};
  lua_pushcfunction(L, trampoline);
  lua_pushlightuserdata(L, &t);
  const bool ok = pcall_traceback(L, 1, 0, error);
  lua_settop(L, top);
  return ok;
}

}  // namespace q2host

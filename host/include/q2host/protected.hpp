// Running Lua work from C++ without letting a Lua error unwind through C++ frames: the work is a
// plain C function over a plain struct, entered through lua_pcall.
#pragma once

#include <string>

struct lua_State;

namespace q2host {

using ProtectedFn = void (*)(lua_State* L, void* ud);

// Runs `fn(L, ud)` in a protected call with a traceback handler. Returns true on success; on
// failure stores the error text with its traceback in `error` (when given). The stack is left as
// it was.
bool run_protected(lua_State* L, ProtectedFn fn, void* ud, std::string* error = nullptr);

// Calls the value below `nargs` arguments on top of the stack in a protected call with a
// traceback handler; pops function and arguments and pushes `nresults` results on success and
// nothing on failure. Uses only API calls that report errors by status, so it is safe from C++.
bool pcall_traceback(lua_State* L, int nargs, int nresults, std::string* error);

}  // namespace q2host

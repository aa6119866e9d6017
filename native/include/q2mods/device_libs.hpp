// The libraries of the device's script state, opened into a fresh state: what the stand-in host,
// the fuzzers and the tests build their states with.
#pragma once

#include <lua.hpp>

namespace q2mods {

// Opens base, string, table, math, bit32, coroutine and debug, and removes loadfile and dofile:
// the device's state has no io, os or package library and no file loaders. A lua_CFunction, so
// it can run protected; unprotected it raises only when memory runs out.
int open_device_libraries(lua_State* L);

}  // namespace q2mods

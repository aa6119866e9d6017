// The device's script-state libraries: one list for every state built to look like it.
#include "q2mods/device_libs.hpp"

namespace q2mods {

// Opens a fixed list of Lua libraries in `L` as globals, then removes `loadfile` and `dofile`; io,
// os and package are not in the list, so this function does not open them.
int open_device_libraries(lua_State* L) {
  static const luaL_Reg kLibraries[] = {{"_G", luaopen_base},
                                        {LUA_STRLIBNAME, luaopen_string},
                                        {LUA_TABLIBNAME, luaopen_table},
                                        {LUA_MATHLIBNAME, luaopen_math},
                                        {LUA_BITLIBNAME, luaopen_bit32},
                                        {LUA_COLIBNAME, luaopen_coroutine},
                                        {LUA_DBLIBNAME, luaopen_debug}};
  for (const luaL_Reg& lib : kLibraries) {
    luaL_requiref(L, lib.name, lib.func, 1);
    // luaL_requiref leaves the module on the stack, so this keeps the stack level.
    lua_pop(L, 1);
  }
  // Has to follow the loop, since luaopen_base defines both names and would bring them back.
  lua_pushnil(L);
  lua_setglobal(L, "loadfile");
  lua_pushnil(L);
  lua_setglobal(L, "dofile");
  return 0;
}

}  // namespace q2mods

// Where a state's test hooks are found; see table_hooks.hpp.
#include "table_hooks.hpp"

#include <lua.hpp>

namespace q2mods::detail {

const char kTableHooksKey = 0;

const TableHooks* table_hooks(lua_State* L) {
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kTableHooksKey);
  const auto* hooks = lua_type(L, -1) == LUA_TUSERDATA
                          ? static_cast<const TableHooks*>(lua_touserdata(L, -1))
                          : nullptr;
  lua_pop(L, 1);
  return hooks;
}

}  // namespace q2mods::detail

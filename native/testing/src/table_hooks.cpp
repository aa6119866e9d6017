// A rig's hooks, kept in a userdata of the state's registry where the native table finds them.
#include "q2mods/testing/table_hooks.hpp"

#include <lua.hpp>
#include <memory>
#include <new>
#include <utility>

#include "fault_state.hpp"
#include "table_hooks.hpp"

namespace q2mods {
namespace {

constexpr const char* kHooksMeta = "q2mods.table_test_hooks";

int gc_hooks(lua_State* L) {
  static_cast<detail::TableHooks*>(lua_touserdata(L, 1))->~TableHooks();
  return 0;
}

detail::TableHooks make_hooks(TableTestHooks hooks) {
  detail::TableHooks made;
  if (!hooks.faults.check().empty()) {
    made.refusal = "native table: the fault plan names a primitive that cannot fail";
  }
  if (!hooks.faults.empty()) {
    auto plan = std::make_shared<const FaultPlan>(std::move(hooks.faults));
    made.new_fault_gate = [plan]() -> detail::FaultGate {
      auto state = std::make_shared<detail::FaultState>(plan);
      return [state](std::string_view primitive) { return state->next(primitive); };
    };
  }
  made.extend = std::move(hooks.extend);
  return made;
}

// Protected: a memory error here unwinds only this frame, which owns nothing. Moves the hooks
// that argument 1 points at into a new userdata, finalised like any other.
int store_hooks(lua_State* L) {
  auto* hooks = static_cast<detail::TableHooks*>(lua_touserdata(L, 1));
  if (luaL_newmetatable(L, kHooksMeta)) {
    lua_pushcfunction(L, gc_hooks);
    lua_setfield(L, -2, "__gc");
  }
  void* where = lua_newuserdata(L, sizeof(detail::TableHooks));
  new (where) detail::TableHooks(std::move(*hooks));  // moving std::function does not throw
  lua_pushvalue(L, -2);
  lua_setmetatable(L, -2);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &detail::kTableHooksKey);
  return 0;
}

}  // namespace

bool set_table_test_hooks(lua_State* L, TableTestHooks hooks) {
  detail::TableHooks made = make_hooks(std::move(hooks));
  lua_pushcfunction(L, store_hooks);
  lua_pushlightuserdata(L, &made);
  if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
    lua_pop(L, 1);
    return false;
  }
  return true;
}

}  // namespace q2mods

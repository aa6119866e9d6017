// The one seam a desktop test rig has into the native tables of a state (native/testing/ fills
// it). The hooks live in the state's registry under a key only C++ can name; a port never sets
// them, so its tables are built from NativeConfig alone.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct lua_State;

namespace q2mods::detail {

// Asked at the start of every faultable primitive of one table: the reason when this call is to
// fail. It counts the calls of that table.
using FaultGate = std::function<std::optional<std::string>(std::string_view primitive)>;

struct TableHooks {
  // Set: every table built for the state is refused with this text (a rig's own mistake).
  const char* refusal = nullptr;
  // Optional: a fresh gate for each table built.
  std::function<FaultGate()> new_fault_gate;
  // Optional: edits each table once its members are set (the table is at `index`).
  std::function<void(lua_State*, int index)> extend;
};

// Registry key (by address) of the userdata holding a state's TableHooks.
extern const char kTableHooksKey;

// The hooks set for `L`, or null. Leaves the stack as it was and allocates nothing.
const TableHooks* table_hooks(lua_State* L);

}  // namespace q2mods::detail

// What a desktop rig (the native tests, the stand-in host) adds to every native table of one
// state: a fault plan and an edit of the finished table. A port links only q2mods_native and
// never sees these.
#pragma once

#include <functional>

#include "q2mods/testing/faults.hpp"

struct lua_State;

namespace q2mods {

struct TableTestHooks {
  // Makes chosen primitive calls fail; each table counts its own calls.
  FaultPlan faults;
  // Optional: edits the table at `index` once its members are set (adds or removes members).
  // An exception from it fails the table's build with a Lua error, never crosses Lua frames.
  std::function<void(lua_State*, int index)> extend;
};

// Every native table built for `L` from now on (push_native_table, Entry) uses `hooks`; a second
// call replaces them for the tables built after it. A plan naming a primitive that cannot fail
// makes every such build raise "native table: the fault plan names a primitive that cannot fail".
// False when the state is out of memory (nothing is set then). Call it where no Lua code of `L`
// runs.
bool set_table_test_hooks(lua_State* L, TableTestHooks hooks);

}  // namespace q2mods

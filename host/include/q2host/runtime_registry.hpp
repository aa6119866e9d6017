// The runtime keeps what its entry's two runs share (the rom and loader tables, the late-phase
// function, the companion) in a registry of its own: in the Lua registry under the layout's
// runtime_registry key, one per native table. The native table is the port's and carries none
// of it; the stand-in host and the tests reach a state's runtime through these two.
#pragma once

#include <string>

struct lua_State;

namespace q2host {

// Pushes member `name` of the runtime registry of the state's current native table (the global
// `Q2Mods`), or nil when there is none. Raises nothing; the stack grows by exactly one.
void push_runtime_member(lua_State* L, const char* name);

// A Lua expression, for probes run inside the state, that evaluates to that member or nil.
std::string runtime_member_lua(const std::string& name);

}  // namespace q2host

// The companion's status record, read through the entry it publishes on the native table
// (q2mods/second_screen.hpp), for the stand-in host and the desktop tool alike.
#pragma once

struct lua_State;

namespace q2host {

// Pushes the record the companion's published status entry returns and answers true; pushes
// nothing and answers false when the native table, the entry or the record is missing. An error
// of the entry itself propagates: call it under run_protected.
bool push_companion_status(lua_State* L);

}  // namespace q2host

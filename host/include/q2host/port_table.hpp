// A port's native table on a desktop: the stand-in can leave out of `Q2Mods` the members a
// port's table may lack, so a launch rehearses exactly what a port maintainer ships.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct lua_State;

namespace q2host {

// True for a member a port's table may lack: `filesize` (this project's own fast path), the
// optional members of the port's contract (`exists`, `listdir`, `redirect_add`, `load_bank`,
// `late_done`), a companion bridge member ("dualscreen_" and a suffix), or "dualscreen_*" for
// the whole bridge.
bool port_may_lack(std::string_view member);

// The table test hook (TableTestHooks::extend) that removes `members` from the table it is given.
// Makes no allocation of its own, so a memory error in the state unwinds through no C++ object.
std::function<void(lua_State*, int index)> leave_out_members(std::vector<std::string> members);

}  // namespace q2host

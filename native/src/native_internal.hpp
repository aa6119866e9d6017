// Internal to the native layer.
#pragma once

#include <functional>
#include <string_view>

#include "q2mods/native.hpp"

namespace q2mods::detail {

// push_native_table without by-value parameters, for callers inside a protected call: a memory
// error there unwinds this frame, and it must hold nothing that needs destroying.
void push_native_table_ref(lua_State* L, const NativeConfig& config, std::string_view phase,
                           const std::function<void()>& late_done);

// Wraps `match` of the LPeg module at `module_index` so that a memory error while a pattern is
// compiled never leaves the process running a half-built program (see lpeg_guard.cpp). Returns
// false with the error object pushed when the wrapping itself failed. May be called only where
// a Lua error is caught and no C++ object is in the frame.
bool guard_lpeg_match(lua_State* L, int module_index);

}  // namespace q2mods::detail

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

}  // namespace q2mods::detail

// The main thread's frame loop: the native fallback, the cached frame function and the script
// threads, once per virtual frame.
#pragma once

#include <functional>

#include "q2host/engine.hpp"
#include "q2mods/native.hpp"

struct lua_State;

namespace q2host {

struct FrameLoopResult {
  bool frame_function = false;
  int frames = 0;
  int frame_errors = 0;
};

// Resolves the frame function once (a registry reference to whatever the global holds now) and
// runs `frames` frames. `before_frame`, when set, gets each frame's number before anything of it.
FrameLoopResult run_frame_loop(lua_State* L, Engine& engine, q2mods::Entry& entry, int frames,
                               const std::function<void(long frame)>& before_frame = {});

}  // namespace q2host

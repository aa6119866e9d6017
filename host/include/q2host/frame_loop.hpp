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

struct FrameHooks {
  // Gets each frame's number (from 0) before anything of it.
  std::function<void(long frame)> before_frame;
  // Gets the number of the frame function's coming call (from 1) just before it, after the
  // native entry's frame; returning false ends the loop there.
  std::function<bool(long call)> before_call;
  // Asked after each frame has run whole; returning false makes it the last.
  std::function<bool()> after_frame;
};

// Resolves the frame function once (a registry reference to whatever the global holds now) and
// runs `frames` frames.
FrameLoopResult run_frame_loop(lua_State* L, Engine& engine, q2mods::Entry& entry, int frames,
                               const FrameHooks& hooks = {});

}  // namespace q2host

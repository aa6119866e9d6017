// The main thread's frame loop on the virtual clock.
#include "q2host/frame_loop.hpp"

#include <lua.hpp>
#include <string>

#include "q2host/host_profile.hpp"
#include "q2host/protected.hpp"
#include "q2host/script_threads.hpp"

namespace q2host {
namespace {

// The name the runtime's host profile gives the frame function.
constexpr const char* kFrameFunction = host_profile::globals::kFrame;
// Only the first 8 failures are logged, while frame_errors goes on counting.
constexpr int kFrameErrorLines = 8;

struct Resolve {
  int ref = LUA_NOREF;
};

// Like the game: the frame function is looked up once and the function object is kept.
void resolve_frame_function(lua_State* L, void* ud) {
  lua_getglobal(L, kFrameFunction);
  if (lua_type(L, -1) == LUA_TFUNCTION) {
    static_cast<Resolve*>(ud)->ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

// Returns how many frames finished and how many calls failed; a failing frame function does not
// end the loop.
FrameLoopResult run_frame_loop(lua_State* L, Engine& engine, q2mods::Entry& entry, int frames,
                               const FrameHooks& hooks) {
  FrameLoopResult result;
  Resolve resolved;
  std::string error;
  if (!run_protected(L, resolve_frame_function, &resolved, &error)) {
    engine.log("q2host: cannot resolve the frame function: " + first_line(error));
  }
  result.frame_function = resolved.ref != LUA_NOREF;
  if (!result.frame_function) {
    engine.log(std::string("q2host: no frame function ") + kFrameFunction +
               " -- frames run without it");
  }
  for (int i = 0; i < frames; ++i) {
    if (hooks.before_frame) {
      // Called before begin_frame, so it sees the clock as the previous frame left it.
      hooks.before_frame(engine.clock.frame);
    }
    entry.frame();
    engine.clock.begin_frame();
    // Stopping here leaves the frame uncounted and the threads not updated, although entry.frame
    // has already run.
    if (hooks.before_call && !hooks.before_call(engine.clock.launch_frame())) {
      break;
    }
    if (result.frame_function) {
      lua_rawgeti(L, LUA_REGISTRYINDEX, resolved.ref);
      lua_pushnumber(L, VirtualClock::dt());
      if (!pcall_traceback(L, 1, 0, &error)) {
        if (++result.frame_errors <= kFrameErrorLines) {
          engine.log("q2host: frame function failed: " + first_line(error));
        }
      }
    }
    // Script threads run after the frame function, even if it failed or does not exist, and before
    // the clock advances.
    engine.threads->update();
    engine.clock.advance();
    ++result.frames;
    // The frame is already counted when this hook ends the loop.
    if (hooks.after_frame && !hooks.after_frame()) {
      break;
    }
  }
  return result;
}

}  // namespace q2host

/*
 * Runs Lua text against a launch's state, either once for a result string or once per frame as a
 * compiled function. Both paths hand a function and a context struct to run_protected, so a load,
 * call or conversion error comes back as text. The frame probe's function stays in the registry
 * from constructor to destructor, so the Lua state must outlive the FrameProbe.
 */
#include "q2host/launch_probes.hpp"

#include <lua.hpp>

#include "q2host/protected.hpp"

namespace q2host {

namespace {

struct Chunk {
  const std::string* text;
  const char* name;
  std::string result;  // the end probe's result
  int ref = LUA_NOREF;
};

void load_chunk(lua_State* L, const Chunk& chunk) {
  // Mode "t" accepts source text and refuses precompiled chunks. On failure the message is on the
  // stack top, where lua_error picks it up.
  if (luaL_loadbufferx(L, chunk.text->data(), chunk.text->size(), chunk.name, "t") != LUA_OK) {
    lua_error(L);
  }
}

void run_once(lua_State* L, void* ud) {
  auto* chunk = static_cast<Chunk*>(ud);
  load_chunk(L, *chunk);
  lua_call(L, 0, 1);
  size_t len = 0;
  const char* text = luaL_tolstring(L, -1, &len);
  // A C++ exception must not cross the Lua frames of the surrounding pcall.
  try {
    chunk->result.assign(text, len);
  } catch (...) {
  }
}

void compile(lua_State* L, void* ud) {
  auto* chunk = static_cast<Chunk*>(ud);
  load_chunk(L, *chunk);
  chunk->ref = luaL_ref(L, LUA_REGISTRYINDEX);
}

struct Call {
  int ref;
  long frame;
  std::string result;
  bool breach = false;
};

void call_frame_probe(lua_State* L, void* ud) {
  auto* call = static_cast<Call*>(ud);
  lua_rawgeti(L, LUA_REGISTRYINDEX, call->ref);
  lua_pushinteger(L, static_cast<lua_Integer>(call->frame));
  lua_call(L, 1, 1);
  // Nil means the frame passed; any other result, even false, is a breach.
  if (lua_isnil(L, -1)) return;
  call->breach = true;
  size_t len = 0;
  const char* text = luaL_tolstring(L, -1, &len);
  try {
    call->result.assign(text, len);
  } catch (...) {
  }
}

}  // namespace

std::string run_end_probe(lua_State* L, const std::string& chunk) {
  Chunk probe{&chunk, "=end_probe", "", LUA_NOREF};
  std::string error;
  return run_protected(L, run_once, &probe, &error) ? probe.result : "error: " + error;
}

FrameProbe::FrameProbe(lua_State* L, const std::string& chunk) : L_(L), ref_(LUA_NOREF) {
  if (chunk.empty()) return;
  Chunk probe{&chunk, "=frame_probe", "", LUA_NOREF};
  std::string error;
  if (run_protected(L, compile, &probe, &error)) {
    ref_ = probe.ref;
  } else {
    note(0, "error: " + error);
  }
}

FrameProbe::~FrameProbe() {
  if (ref_ != LUA_NOREF) luaL_unref(L_, LUA_REGISTRYINDEX, ref_);
}

void FrameProbe::run(long frame) {
  // Once per frame: a loop that a timeline ended has probed its last frame already.
  if (ref_ == LUA_NOREF || frame <= last_) return;
  last_ = frame;
  Call call{ref_, frame, "", false};
  std::string error;
  if (!run_protected(L_, call_frame_probe, &call, &error)) {
    note(frame, "error: " + error);
  } else if (call.breach) {
    note(frame, call.result);
  }
}

void FrameProbe::note(long frame, const std::string& text) {
  // Breaches past kKept are still counted, but their text is dropped.
  ++count_;
  if (breaches_.size() < kKept) breaches_.push_back("frame " + std::to_string(frame) + ": " + text);
}

}  // namespace q2host

// The fixture knobs, applied to the script state at the points a real host would.
#include "q2host/fixtures.hpp"

#include <lua.hpp>

#include "q2host/fixture_scripts.hpp"
#include "q2host/protected.hpp"

namespace q2host {
namespace {

// Runs small Lua chunks chosen by the options at set points of a launch: before the early stage,
// before the scripts and before one given frame. Each chunk runs protected and may return a
// function, whose registry reference is kept in reporters_. notes later calls those functions in
// the order they were added and collects their text, so it is meant to come after the knobs have
// run. A C hook can be set as well, and notes tells whether it is still in place.
int c_hook_events = 0;

void host_c_hook(lua_State*, lua_Debug*) { ++c_hook_events; }

struct Knob {
  const char* chunk;
  const char* name;
  const char* arg;  // passed to the chunk when set
  int ref;          // out: the chunk's report function
};

void run_knob_chunk(lua_State* L, void* ud) {
  auto* knob = static_cast<Knob*>(ud);
  // Mode "t" accepts source text only, and a load error is raised again for run_protected to
  // catch.
  if (luaL_loadbufferx(L, knob->chunk, std::char_traits<char>::length(knob->chunk), knob->name,
                       "t") != LUA_OK) {
    lua_error(L);
  }
  int nargs = 0;
  if (knob->arg != nullptr) {
    lua_pushstring(L, knob->arg);
    nargs = 1;
  }
  // Asking for one result pads with nil, so the type test is valid even when the chunk returns
  // nothing.
  lua_call(L, nargs, 1);
  if (lua_type(L, -1) == LUA_TFUNCTION) {
    knob->ref = luaL_ref(L, LUA_REGISTRYINDEX);
  }
}

struct CallReporter {
  int ref;
  std::string* out;
};

void call_reporter(lua_State* L, void* ud) {
  auto* r = static_cast<CallReporter*>(ud);
  lua_rawgeti(L, LUA_REGISTRYINDEX, r->ref);
  lua_call(L, 0, 1);
  size_t len = 0;
  const char* s = luaL_tolstring(L, -1, &len);
  // An exception must not cross Lua's frames; if the copy fails, the note stays empty.
  try {
    r->out->assign(s, len);
  } catch (...) {
  }
}

}  // namespace

bool Fixtures::run_knob(const char* chunk, const char* name, const char* arg, std::string* error) {
  Knob knob{chunk, name, arg, LUA_NOREF};
  if (!run_protected(L_, run_knob_chunk, &knob, error)) {
    return false;
  }
  // A chunk without a report function still counts as success.
  if (knob.ref != LUA_NOREF) {
    reporters_.push_back(knob.ref);
  }
  return true;
}

// Stops at the first knob that fails, leaving its message in error.
bool Fixtures::before_early(std::string* error) {
  if (options_.strip_debug &&
      !run_knob(fixture_scripts::strip_debug, "@fixtures/strip_debug.lua", nullptr, error)) {
    return false;
  }
  if (options_.any_load_before_early &&
      !run_knob(fixture_scripts::any_load_early, "@fixtures/any_load_early.lua", nullptr, error)) {
    return false;
  }
  switch (options_.previous_newindex) {
    case PreviousNewindex::kFunction:
      return run_knob(fixture_scripts::newindex_function, "@fixtures/newindex_function.lua",
                      nullptr, error);
    case PreviousNewindex::kTable:
      return run_knob(fixture_scripts::newindex_table, "@fixtures/newindex_table.lua", nullptr,
                      error);
    case PreviousNewindex::kNone:
      break;
  }
  return true;
}

bool Fixtures::before_scripts(std::string* error) {
  const std::string& mask = options_.previous_hook_mask;
  if (!mask.empty()) {
    // For example "cr" passes and "cx" is refused before any chunk runs.
    if (mask.find_first_not_of("clr") != std::string::npos) {
      *error = "previous hook mask may hold only c, l and r: " + mask;
      return false;
    }
    if (!run_knob(fixture_scripts::previous_hook, "@fixtures/previous_hook.lua", mask.c_str(),
                  error)) {
      return false;
    }
  }
  if (!options_.run_flags.empty()) {
    // The chunk takes a single string, so flags a and b are passed as "a,b".
    std::string names;
    for (const std::string& flag : options_.run_flags) {
      names += (names.empty() ? "" : ",") + flag;
    }
    if (!run_knob(fixture_scripts::run_flags, "@fixtures/run_flags.lua", names.c_str(), error)) {
      return false;
    }
  }
  // Lua holds one hook per thread, so this replaces a hook set on L_ earlier.
  if (options_.c_hook) {
    // A count hook far beyond anything a launch executes: present, never firing.
    lua_sethook(L_, host_c_hook, LUA_MASKCOUNT, 1 << 30);
    c_hook_set_ = true;
  }
  return true;
}

bool Fixtures::before_frame(long frame, std::string* error) {
  if (options_.install_screen.empty() || frame != options_.install_screen_frame) {
    return true;
  }
  return run_knob(fixture_scripts::install_screen, "@fixtures/install_screen.lua",
                  options_.install_screen.c_str(), error);
}

std::vector<std::string> Fixtures::notes() {
  std::vector<std::string> out;
  for (int ref : reporters_) {
    std::string note;
    std::string error;
    CallReporter r{ref, &note};
    // A failing reporter becomes a note of its own, so the others are still heard.
    if (!run_protected(L_, call_reporter, &r, &error)) {
      note = "fixture report failed: " + error;
    }
    out.push_back(note);
  }
  if (c_hook_set_) {
    out.push_back(std::string("C hook still installed: ") +
                  (lua_gethook(L_) == host_c_hook ? "true" : "false"));
  }
  return out;
}

}  // namespace q2host

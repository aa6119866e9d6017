// Argument records of the engine's screen bindings: reading their fields into fixed stack slots
// (the part that may raise), then resolving their selectors to objects in C++ (the part that
// must not). Shared by the screen, companion and query bindings.
#pragma once

#include <lua.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "binding_support.hpp"
#include "q2host/engine.hpp"
#include "q2host/screen_engine.hpp"

namespace q2host::screen_args {

// Stack slots of a read record: the record itself at 1, its selectors after it.
inline constexpr int kRecord = 1;
inline constexpr int kId = 2;
inline constexpr int kDestination = 3;
inline constexpr int kIds = 4;
inline constexpr int kDestinations = 5;
inline constexpr int kNames = 6;
inline constexpr int kDestinationName = 7;
inline constexpr int kDestinationNames = 8;
inline constexpr int kFirstField = 9;

// Which selectors name the objects a call acts on.
enum class Target {
  kObjects,           // object selectors; destination selectors when there are none
  kObjectsOnly,       // object selectors only: the destination is where they go
  kDestinationFirst,  // destination selectors first (animations played on a destination)
};

// Checks that argument 1 is a record and reads its selectors into their slots; raises a clear
// error naming `fn` when a selector has the wrong type. Leaves the stack at kFirstField - 1.
void read_record(lua_State* L, const char* fn);

// Pushes record field `key` (raw) and returns its slot. May raise (memory only).
int field(lua_State* L, const char* key);
double number_at(lua_State* L, int slot, double fallback);
bool bool_at(lua_State* L, int slot, bool fallback);
std::string_view text_at(lua_State* L, int slot, std::string_view fallback);
// Reads a colour (a list {R, G, B, A} or fields R, G, B, A; A defaults to 255) at `slot`.
bool colour_at(lua_State* L, int slot, std::array<double, 4>* out);

// The ids the selectors name, whether or not the objects exist (for the trace). No Lua error.
std::vector<int> named_ids(lua_State* L, Target target);
// The objects a call acts on: those the selectors name, or every object when no selector names
// anything (an empty selector means every object, as on the device). No Lua error.
std::vector<int> selected(lua_State* L, const ObjectStore& store, Target target);

// Whether the record names any object for `target` (one that names nothing acts on every one).
bool names_any(lua_State* L, Target target);

// The ownership check of a call that names one object by position; false when memory ran out.
bool owns_positional(lua_State* L, Engine& engine, const char* fn, int id);

// Whether a second display traces engine calls: a caller tests it before gathering what a trace
// line needs.
bool tracing(const Engine& engine);
// Records a companion call when a second display traces. Throws only bad_alloc.
void trace(lua_State* L, Engine& engine, const char* fn, const char* role, std::vector<int> ids,
           JsonValue result);
// A C text would become a JSON string: pass the value itself.
void trace(lua_State* L, Engine& engine, const char* fn, const char* role, std::vector<int> ids,
           const char* result) = delete;

// Runs `apply` on every selected object inside a scope, then pushes the answer.
template <class Apply>
int act(lua_State* L, const char* fn, const char* role, Target target, const Apply& apply) {
  Engine* engine = engine_of(L);
  bool any = false;
  bool oom = false;
  {
    try {
      const std::vector<int> ids = selected(L, engine->objects, target);
      check_ownership(L, *engine, fn, ids, names_any(L, target));
      for (const int id : ids) {
        apply(*engine->objects.edit(id), *engine);
      }
      any = !ids.empty();
      if (tracing(*engine)) trace(L, *engine, fn, role, named_ids(L, target), any);
    } catch (...) {
      oom = true;
    }
  }
  if (oom) return out_of_memory(L);
  lua_pushboolean(L, any ? 1 : 0);
  return 1;
}

}  // namespace q2host::screen_args

// Argument records of the screen bindings: field reads into stack slots, selector resolution.
#include "screen_args.hpp"

#include <algorithm>
#include <string_view>

#include "q2mods/second_screen.hpp"

namespace q2host::screen_args {
namespace {

// Bounds the checking loop and keeps list lengths well within int for the casts below.
constexpr int kMaxList = 100000;

void check_id(lua_State* L, int slot, const char* fn, const char* key) {
  // Compares the actual type, so a numeric string such as "12" is refused, not converted.
  const int t = lua_type(L, slot);
  if (t != LUA_TNIL && t != LUA_TNUMBER) {
    luaL_error(L, "%s: %s must be an object id, got %s", fn, key, lua_typename(L, t));
  }
}

// Checks each element up to the raw length, so the functions that later read the lists can do so
// without type checks. Nil counts as an absent field and passes.
void check_list(lua_State* L, int slot, const char* fn, const char* key, int element) {
  const int t = lua_type(L, slot);
  if (t == LUA_TNIL) return;
  if (t != LUA_TTABLE) {
    luaL_error(L, "%s: %s must be a list, got %s", fn, key, lua_typename(L, t));
  }
  const std::size_t n = lua_rawlen(L, slot);
  if (n > static_cast<std::size_t>(kMaxList)) {
    luaL_error(L, "%s: %s is too long", fn, key);
  }
  for (std::size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, slot, static_cast<int>(i));
    const bool ok = lua_type(L, -1) == element;
    lua_pop(L, 1);
    if (!ok) {
      luaL_error(L, "%s: %s[%d] must be a %s", fn, key, static_cast<int>(i),
                 lua_typename(L, element));
    }
  }
}

void add_listed_ids(lua_State* L, int slot, std::vector<int>* out) {
  if (lua_type(L, slot) != LUA_TTABLE) return;
  const int n = static_cast<int>(lua_rawlen(L, slot));
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, slot, i);
    out->push_back(static_cast<int>(lua_tointeger(L, -1)));
    lua_pop(L, 1);
  }
}

// Adds the id of each object whose name is in the slot's string or list. One name may match
// several objects, and a name without an object adds nothing.
void add_named(lua_State* L, int slot, const ObjectStore& store, std::vector<int>* out) {
  std::vector<std::string_view> names;
  if (lua_type(L, slot) == LUA_TSTRING) {
    size_t len = 0;
    const char* s = lua_tolstring(L, slot, &len);
    names.emplace_back(s, len);
  } else if (lua_type(L, slot) == LUA_TTABLE) {
    const int n = static_cast<int>(lua_rawlen(L, slot));
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, slot, i);
      size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      names.emplace_back(s, len);  // the list keeps the string alive
      lua_pop(L, 1);
    }
  }
  if (names.empty()) return;
  for (const int id : store.all_ids()) {
    const GameObject* object = store.find(id);
    if (std::find(names.begin(), names.end(), object->name) != names.end()) {
      out->push_back(id);
    }
  }
}

bool any_selector(lua_State* L, int first, int last) {
  for (int slot = first; slot <= last; ++slot) {
    const int t = lua_type(L, slot);
    // An empty list selects nothing and counts the same as a field that was left out.
    if (t == LUA_TNUMBER || t == LUA_TSTRING || (t == LUA_TTABLE && lua_rawlen(L, slot) > 0)) {
      return true;
    }
  }
  return false;
}

void object_ids(lua_State* L, const ObjectStore* store, std::vector<int>* out) {
  if (lua_type(L, kId) == LUA_TNUMBER) out->push_back(static_cast<int>(lua_tointeger(L, kId)));
  add_listed_ids(L, kIds, out);
  // Without a store, names cannot be resolved to ids and are skipped.
  if (store != nullptr) add_named(L, kNames, *store, out);
}

void destination_ids(lua_State* L, const ObjectStore* store, std::vector<int>* out) {
  if (lua_type(L, kDestination) == LUA_TNUMBER) {
    out->push_back(static_cast<int>(lua_tointeger(L, kDestination)));
  }
  add_listed_ids(L, kDestinations, out);
  if (store != nullptr) {
    add_named(L, kDestinationName, *store, out);
    add_named(L, kDestinationNames, *store, out);
  }
}

bool objects_named(lua_State* L) {
  return any_selector(L, kId, kId) || any_selector(L, kIds, kIds) ||
         any_selector(L, kNames, kNames);
}

bool destinations_named(lua_State* L) {
  return any_selector(L, kDestination, kDestination) ||
         any_selector(L, kDestinations, kDestinations) ||
         any_selector(L, kDestinationName, kDestinationNames);
}

// Appends the ids the chosen selectors name; false when none of them names anything.
bool gather(lua_State* L, const ObjectStore* store, Target target, std::vector<int>* out) {
  const bool objects = objects_named(L);
  const bool destinations = destinations_named(L);
  // With both Id 4 and DestinationId 9 given, kDestinationFirst picks 9 and the other targets pick
  // 4. With DestinationId alone, kObjectsOnly finds no selector.
  if (target == Target::kDestinationFirst && destinations) {
    destination_ids(L, store, out);
    return true;
  }
  if (objects) {
    object_ids(L, store, out);
    return true;
  }
  if (target != Target::kObjectsOnly && destinations) {
    destination_ids(L, store, out);
    return true;
  }
  return false;
}

}  // namespace

// Must run before the other helpers: it puts the selector fields in fixed stack slots and checks
// their types, and the readers above rely on both. A wrong type raises a Lua error.
void read_record(lua_State* L, const char* fn) {
  if (lua_type(L, kRecord) != LUA_TTABLE) {
    luaL_error(L, "%s: expects one argument record, got %s", fn, luaL_typename(L, kRecord));
  }
  // Drops extra arguments so that the first field read lands right after the record.
  lua_settop(L, kRecord);
  luaL_checkstack(L, 24, fn);
  // The order must match the slot constants, since each read pushes one value onto the next slot.
  static const char* kKeys[] = {"Id",
                                "DestinationId",
                                "Ids",
                                "DestinationIds",
                                "Names",
                                "DestinationName",
                                "DestinationNames"};
  for (const char* key : kKeys) {
    field(L, key);
  }
  check_id(L, kId, fn, "Id");
  check_id(L, kDestination, fn, "DestinationId");
  check_list(L, kIds, fn, "Ids", LUA_TNUMBER);
  check_list(L, kDestinations, fn, "DestinationIds", LUA_TNUMBER);
  check_list(L, kNames, fn, "Names", LUA_TSTRING);
  const int t = lua_type(L, kDestinationName);
  if (t != LUA_TNIL && t != LUA_TSTRING) {
    luaL_error(L, "%s: DestinationName must be a name", fn);
  }
  check_list(L, kDestinationNames, fn, "DestinationNames", LUA_TSTRING);
}

// Reads raw, so no metamethod of the record runs. The value stays on the stack and its slot is
// returned for the *_at readers.
int field(lua_State* L, const char* key) {
  lua_pushstring(L, key);
  lua_rawget(L, kRecord);
  return lua_gettop(L);
}

double number_at(lua_State* L, int slot, double fallback) {
  return lua_type(L, slot) == LUA_TNUMBER ? lua_tonumber(L, slot) : fallback;
}

bool bool_at(lua_State* L, int slot, bool fallback) {
  // Follows Lua truth: nil takes the fallback, false is false, and anything else is true,
  // including 0.
  return lua_type(L, slot) == LUA_TNIL ? fallback : lua_toboolean(L, slot) != 0;
}

// The view points into the Lua string, so the value must stay reachable while the view is used.
std::string_view text_at(lua_State* L, int slot, std::string_view fallback) {
  if (lua_type(L, slot) != LUA_TSTRING) return fallback;
  size_t len = 0;
  const char* s = lua_tolstring(L, slot, &len);
  return {s, len};
}

// Reads each channel by position first, then by letter, and clamps it to 0..255. {255, 128} gives
// 255, 128, 0, 255, since a missing alpha is opaque; {R = 300} gives 255, 0, 0, 255. Returns
// false, leaving *out alone, when the slot holds no table.
bool colour_at(lua_State* L, int slot, std::array<double, 4>* out) {
  if (lua_type(L, slot) != LUA_TTABLE) return false;
  static const char* kNames[4] = {"R", "G", "B", "A"};
  for (int i = 0; i < 4; ++i) {
    lua_rawgeti(L, slot, i + 1);
    if (lua_type(L, -1) != LUA_TNUMBER) {
      lua_pop(L, 1);
      lua_pushstring(L, kNames[i]);
      lua_rawget(L, slot);
    }
    const double fallback = i == 3 ? 255 : 0;
    (*out)[static_cast<std::size_t>(i)] =
        std::clamp(lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : fallback, 0.0, 255.0);
    lua_pop(L, 1);
  }
  return true;
}

// Names count as selectors here even though, without a store, they add no ids.
bool names_any(lua_State* L, Target target) {
  std::vector<int> ids;
  return gather(L, nullptr, target, &ids);
}

// False means a C++ exception was stopped before it could reach Lua. A breach is recorded by
// check_ownership and still returns true.
bool owns_positional(lua_State* L, Engine& engine, const char* fn, int id) {
  try {
    check_ownership(L, engine, fn, {id}, true);
  } catch (...) {
    return false;
  }
  return true;
}

std::vector<int> named_ids(lua_State* L, Target target) {
  std::vector<int> ids;
  gather(L, nullptr, target, &ids);
  return ids;
}

// No selector at all means every object, while selectors that match nothing give an empty list. Id
// 7 with Ids {3, 7, 9}, where 9 does not exist, gives 3 and 7.
std::vector<int> selected(lua_State* L, const ObjectStore& store, Target target) {
  std::vector<int> ids;
  if (!gather(L, &store, target, &ids)) {
    return store.all_ids();
  }
  // std::unique removes only neighbouring duplicates, so the ids are sorted first.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ids.erase(
      std::remove_if(ids.begin(), ids.end(), [&](int id) { return store.find(id) == nullptr; }),
      ids.end());
  return ids;
}

bool tracing(const Engine& engine) {
  return engine.screen != nullptr && engine.screen->trace != nullptr;
}

void trace(lua_State* L, Engine& engine, const char* fn, const char* role, std::vector<int> ids,
           JsonValue result) {
  if (!tracing(engine) || !called_by_companion(L)) return;
  engine.screen->trace->engine_call({fn, role, std::move(ids), std::move(result)});
}

}  // namespace q2host::screen_args

namespace q2host {

// Searches the whole stack, not just the direct caller, so a call made through a host helper still
// counts as the companion's.
bool called_by_companion(lua_State* L) {
  lua_Debug ar;
  for (int level = 0; lua_getstack(L, level, &ar) != 0; ++level) {
    if (lua_getinfo(L, "S", &ar) == 0) continue;
    // The companion's chunks by the names its data file publishes: its parts and its private
    // copies of host helpers.
    const std::string_view source = ar.source;
    if (source.starts_with(q2mods::second_screen::kPartChunkPrefix) ||
        source.starts_with(q2mods::second_screen::published::kCopyChunkPrefix)) {
      return true;
    }
  }
  return false;
}

}  // namespace q2host

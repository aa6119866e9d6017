// Engine bindings: C functions over the Engine, registered from one table. Each validates its
// arguments first, does its C++ work without touching the state, and pushes results last, so no
// script error ever unwinds through a C++ frame that owns something.
#include <lua.hpp>
#include <string>
#include <string_view>

#include "q2host/engine.hpp"
#include "q2host/script_threads.hpp"

namespace q2host {
namespace {

Engine* engine_of(lua_State* L) {
  return static_cast<Engine*>(lua_touserdata(L, lua_upvalueindex(1)));
}

std::string_view check_view(lua_State* L, int arg) {
  size_t len = 0;
  const char* s = luaL_checklstring(L, arg, &len);
  return {s, len};
}

std::string_view field_view(lua_State* L, int table, const char* key, const char* fallback) {
  lua_getfield(L, table, key);
  size_t len = 0;
  const char* s = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
  lua_pop(L, 1);  // the table still holds the string
  return s != nullptr ? std::string_view(s, len) : std::string_view(fallback);
}

double field_number(lua_State* L, int table, const char* key) {
  lua_getfield(L, table, key);
  const double n = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0;
  lua_pop(L, 1);
  return n;
}

int out_of_memory(lua_State* L) { return luaL_error(L, "not enough memory"); }

// DebugPrint({Text = ...}): writes to the in-game console, which no log shows.
int l_debug_print(lua_State* L) {
  std::string_view text;
  if (lua_type(L, 1) == LUA_TTABLE) {
    lua_getfield(L, 1, "Text");
    size_t len = 0;
    const char* s = luaL_tolstring(L, -1, &len);
    text = {s, len};
  } else {
    size_t len = 0;
    const char* s = luaL_tolstring(L, 1, &len);
    text = {s, len};
  }
  bool ok = true;
  try {
    engine_of(L)->debug_prints.emplace_back(text);
  } catch (...) {
    ok = false;
  }
  return ok ? 0 : out_of_memory(L);
}

// Wait(seconds, tag, persistent): parks the calling script thread on the virtual clock.
int l_wait(lua_State* L) {
  const lua_Number seconds = luaL_checknumber(L, 1);
  luaL_argcheck(L, seconds >= 0, 1, "wait time must not be negative");
  size_t len = 0;
  const char* tag = luaL_optlstring(L, 2, "", &len);
  const bool persistent = lua_toboolean(L, 3) != 0;
  if (!engine_of(L)->threads->set_wait(L, seconds, {tag, len}, persistent)) {
    return luaL_error(L, "Wait: not called from a running host script thread");
  }
  return lua_yield(L, 0);
}

// ScheduleThread(co, ...): hands a fresh coroutine to the engine, which starts it with the
// given arguments on the next frame. Returns the coroutine.
int l_schedule_thread(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTHREAD);
  lua_State* co = lua_tothread(L, 1);
  Engine* engine = engine_of(L);
  luaL_argcheck(L, co != L && lua_status(co) == LUA_OK && lua_gettop(co) == 1, 1,
                "not a fresh coroutine");
  luaL_argcheck(L, !engine->threads->is_scheduled(co), 1, "coroutine already scheduled");
  const int nargs = lua_gettop(L) - 1;
  if (!lua_checkstack(co, nargs + LUA_MINSTACK)) {
    return luaL_error(L, "ScheduleThread: too many arguments");
  }
  lua_pushvalue(L, 1);
  const int ref = luaL_ref(L, LUA_REGISTRYINDEX);
  lua_xmove(L, co, nargs);
  if (!engine->threads->schedule(co, ref, nargs)) {
    lua_settop(co, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, ref);
    return out_of_memory(L);
  }
  lua_settop(L, 1);
  return 1;
}

// LoadMap(name): empties the scene and kills every script thread not in a persistent wait.
int l_load_map(lua_State* L) {
  const std::string_view name = check_view(L, 1);
  Engine* engine = engine_of(L);
  int killed = 0;
  bool ok = true;
  try {
    engine->map_loads.emplace_back(name);
    engine->objects.clear();
    killed = engine->threads->kill_non_persistent();
    engine->threads_killed += killed;
    engine->log("q2host: map load " + std::string(name) + ": " + std::to_string(killed) +
                " script thread(s) killed");
    if (engine->on_map_load) {
      engine->on_map_load(std::string(name));
    }
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    return out_of_memory(L);
  }
  lua_pushinteger(L, killed);
  return 1;
}

int l_get_map_name(lua_State* L) {
  Engine* engine = engine_of(L);
  if (engine->map_loads.empty()) {
    lua_pushnil(L);
  } else {
    const std::string& name = engine->map_loads.back();
    lua_pushlstring(L, name.data(), name.size());
  }
  return 1;
}

int l_get_time(lua_State* L) {
  lua_pushnumber(L, engine_of(L)->clock.now());
  return 1;
}

// SpawnObject({Name = , Group = , X = , Y = }) -> id
int l_spawn_object(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  const std::string_view name = field_view(L, 1, "Name", "");
  const std::string_view group = field_view(L, 1, "Group", "");
  const double x = field_number(L, 1, "X");
  const double y = field_number(L, 1, "Y");
  int id = 0;
  try {
    id = engine_of(L)->objects.spawn(std::string(name), std::string(group), x, y);
  } catch (...) {
    id = 0;
  }
  if (id == 0) {
    return out_of_memory(L);
  }
  lua_pushinteger(L, id);
  return 1;
}

int l_destroy_object(lua_State* L) {
  const int id = static_cast<int>(luaL_checkinteger(L, 1));
  lua_pushboolean(L, engine_of(L)->objects.destroy(id));
  return 1;
}

int l_set_alpha(lua_State* L) {
  const int id = static_cast<int>(luaL_checkinteger(L, 1));
  const double alpha = luaL_checknumber(L, 2);
  luaL_argcheck(L, alpha >= 0 && alpha <= 1, 2, "alpha must be between 0 and 1");
  GameObject* object = engine_of(L)->objects.find(id);
  if (object != nullptr) {
    object->alpha = alpha;
  }
  lua_pushboolean(L, object != nullptr);
  return 1;
}

int l_move_object(lua_State* L) {
  const int id = static_cast<int>(luaL_checkinteger(L, 1));
  const double x = luaL_checknumber(L, 2);
  const double y = luaL_checknumber(L, 3);
  GameObject* object = engine_of(L)->objects.find(id);
  if (object != nullptr) {
    object->x = x;
    object->y = y;
  }
  lua_pushboolean(L, object != nullptr);
  return 1;
}

// SetText(id, text): the object becomes a text box showing `text`.
int l_set_text(lua_State* L) {
  const int id = static_cast<int>(luaL_checkinteger(L, 1));
  const std::string_view text = check_view(L, 2);
  GameObject* object = engine_of(L)->objects.find(id);
  bool ok = true;
  if (object != nullptr) {
    try {
      object->text.assign(text);
    } catch (...) {
      ok = false;
    }
  }
  if (!ok) {
    return out_of_memory(L);
  }
  lua_pushboolean(L, object != nullptr);
  return 1;
}

// GetIdsInGroup(group) -> array of ids, in spawn order.
int l_get_ids_in_group(lua_State* L) {
  const std::string_view group = check_view(L, 1);
  const ObjectStore& objects = engine_of(L)->objects;
  lua_createtable(L, 0, 0);
  int n = 0;
  // Walk without a C++ container, so a failed push owns nothing.
  for (int id = objects.next_in_group(group, 0); id != 0; id = objects.next_in_group(group, id)) {
    lua_pushinteger(L, id);
    lua_rawseti(L, -2, ++n);
  }
  return 1;
}

// GetObjectInfo(id) -> {Id, Name, Group, X, Y, Alpha, Text} or nil.
int l_get_object_info(lua_State* L) {
  const int id = static_cast<int>(luaL_checkinteger(L, 1));
  const GameObject* object = engine_of(L)->objects.find(id);
  if (object == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  lua_createtable(L, 0, 7);
  lua_pushinteger(L, object->id);
  lua_setfield(L, -2, "Id");
  lua_pushlstring(L, object->name.data(), object->name.size());
  lua_setfield(L, -2, "Name");
  lua_pushlstring(L, object->group.data(), object->group.size());
  lua_setfield(L, -2, "Group");
  lua_pushnumber(L, object->x);
  lua_setfield(L, -2, "X");
  lua_pushnumber(L, object->y);
  lua_setfield(L, -2, "Y");
  lua_pushnumber(L, object->alpha);
  lua_setfield(L, -2, "Alpha");
  lua_pushlstring(L, object->text.data(), object->text.size());
  lua_setfield(L, -2, "Text");
  return 1;
}

// ScriptBodyDone(name): a host script's last statement, so the log shows where its body ended.
int l_script_body_done(lua_State* L) {
  const std::string_view name = check_view(L, 1);
  bool ok = true;
  try {
    engine_of(L)->log("q2host: script body done: " + std::string(name));
  } catch (...) {
    ok = false;
  }
  return ok ? 0 : out_of_memory(L);
}

const luaL_Reg kBindings[] = {
    {"DebugPrint", l_debug_print},
    {"Wait", l_wait},
    {"ScheduleThread", l_schedule_thread},
    {"LoadMap", l_load_map},
    {"GetMapName", l_get_map_name},
    {"GetTime", l_get_time},
    {"SpawnObject", l_spawn_object},
    {"DestroyObject", l_destroy_object},
    {"SetAlpha", l_set_alpha},
    {"MoveObject", l_move_object},
    {"SetText", l_set_text},
    {"GetIdsInGroup", l_get_ids_in_group},
    {"GetObjectInfo", l_get_object_info},
    {"ScriptBodyDone", l_script_body_done},
    {nullptr, nullptr},
};

}  // namespace

void register_engine_bindings(lua_State* L, Engine* engine) {
  lua_pushglobaltable(L);
  lua_pushlightuserdata(L, engine);
  luaL_setfuncs(L, kBindings, 1);
  lua_pop(L, 1);
}

std::vector<std::string> engine_binding_names() {
  std::vector<std::string> names;
  for (const luaL_Reg* r = kBindings; r->name != nullptr; ++r) {
    names.emplace_back(r->name);
  }
  return names;
}

// The object store and the engine record live here too: they exist only for the bindings.
int ObjectStore::spawn(std::string name, std::string group, double x, double y) {
  const int id = next_id_++;
  GameObject object;
  object.id = id;
  object.name = std::move(name);
  object.group = std::move(group);
  object.x = x;
  object.y = y;
  objects_.emplace(id, std::move(object));
  return id;
}

bool ObjectStore::destroy(int id) { return objects_.erase(id) > 0; }

GameObject* ObjectStore::find(int id) {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : &it->second;
}

const GameObject* ObjectStore::find(int id) const {
  auto it = objects_.find(id);
  return it == objects_.end() ? nullptr : &it->second;
}

int ObjectStore::next_in_group(std::string_view group, int after) const {
  for (auto it = objects_.upper_bound(after); it != objects_.end(); ++it) {
    if (it->second.group == group) {
      return it->first;
    }
  }
  return 0;
}

std::vector<int> ObjectStore::ids_in_group(std::string_view group) const {
  std::vector<int> ids;
  for (const auto& [id, object] : objects_) {
    if (object.group == group) {
      ids.push_back(id);
    }
  }
  return ids;
}

Engine::Engine(q2mods::LogFn log_fn) : log(std::move(log_fn)) {}
Engine::~Engine() = default;

}  // namespace q2host

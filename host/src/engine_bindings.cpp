// Engine bindings: C functions over the Engine, registered from one table. Each validates its
// arguments first, does its C++ work without touching the state, and pushes results last, so no
// script error ever unwinds through a C++ frame that owns something.
#include <cstdio>
#include <lua.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "binding_support.hpp"
#include "q2host/content_reads.hpp"
#include "q2host/engine.hpp"
#include "q2host/host_profile.hpp"
#include "q2host/screen_engine.hpp"
#include "q2host/script_threads.hpp"

namespace q2host {
namespace {

// DebugPrint({Text = ...}): writes to the in-game console, which no log shows.
int l_debug_print(lua_State* L) {
  std::string_view text;
  if (lua_type(L, 1) == LUA_TTABLE) {
    lua_getfield(L, 1, host_profile::fields::kDebugText);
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

// Raises the error a refused map load gives; no C++ object is alive here.
int refuse_map_load(lua_State* L) { return lua_error(L); }

// LoadMap(name [, options]): empties the scene and kills every script thread not in a
// persistent wait, then hands the loaded map to the host script global OnMapLoaded, if any.
int l_load_map(lua_State* L) {
  const std::string_view name = check_view(L, 1);
  lua_settop(L, 2);
  Engine* engine = engine_of(L);
  bool refused = false;
  if (engine->before_map_load) {
    try {
      if (const auto problem = engine->before_map_load(std::string(name))) {
        lua_pushlstring(L, problem->data(), problem->size());
        refused = true;
      }
    } catch (...) {
      return out_of_memory(L);
    }
  }
  if (refused) {
    return refuse_map_load(L);
  }
  int killed = 0;
  bool ok = true;
  try {
    engine->map_loads.emplace_back(name);
    engine->map_load_frames.push_back(engine->clock.launch_frame());
    engine->objects.clear();  // ids start again from 1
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
  lua_pushnil(L);
  lua_setfield(L, LUA_REGISTRYINDEX, script_tables_key());  // the departed map's bindings
  lua_getglobal(L, "OnMapLoaded");
  if (lua_type(L, -1) == LUA_TFUNCTION) {
    lua_pushvalue(L, 1);
    lua_pushvalue(L, 2);
    lua_call(L, 2, 0);
  } else {
    lua_pop(L, 1);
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

// Load requests name what they load in a list field or a single-name field; host call sites
// pass a list in the single-name field too.
constexpr const char* kListField = "Names";
constexpr const char* kSingleField = "Name";
constexpr const char* kGroupField = "Group";
constexpr const char* kLogMissingField = "LogMissing";
constexpr int kMaxLoadNames = 4096;

// Stack slots of a validated load request.
constexpr int kRequestList = 2;     // the list of names, or the single name
constexpr int kRequestGroup = 3;    // the group field's value
constexpr int kRequestMissing = 4;  // the log-missing flag's value

// A name becomes a file name below one content directory: nothing that leaves it.
bool usable_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\\0", 0, 3) == std::string_view::npos;
}

// Validates `args` of a load binding and leaves the names (a list, or one string) and the
// group and log-missing values in the request slots. Raises on a bad request; owns nothing.
// Returns the number of names.
int check_load_request(lua_State* L, const char* binding) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 1);
  lua_getfield(L, 1, kListField);
  if (lua_type(L, -1) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_getfield(L, 1, kSingleField);
  }
  lua_getfield(L, 1, kGroupField);
  lua_getfield(L, 1, kLogMissingField);
  int n = 1;
  if (lua_type(L, kRequestList) == LUA_TTABLE) {
    const size_t len = lua_rawlen(L, kRequestList);
    if (len > static_cast<size_t>(kMaxLoadNames)) {
      return luaL_error(L, "%s: more than %d names", binding, kMaxLoadNames);
    }
    n = static_cast<int>(len);
    luaL_checkstack(L, 1, binding);
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, kRequestList, i);
      size_t nlen = 0;
      const char* name = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &nlen) : nullptr;
      if (name == nullptr || !usable_name({name, nlen})) {
        return luaL_error(L, "%s: name %d is not a usable name", binding, i);
      }
      lua_pop(L, 1);
    }
  } else if (lua_type(L, kRequestList) == LUA_TSTRING) {
    size_t nlen = 0;
    const char* name = lua_tolstring(L, kRequestList, &nlen);
    if (!usable_name({name, nlen})) {
      return luaL_error(L, "%s: %s is not a usable name", binding, kSingleField);
    }
  } else {
    return luaL_error(L, "%s: neither %s nor %s names anything", binding, kListField, kSingleField);
  }
  if (!lua_isnoneornil(L, kRequestGroup) && lua_type(L, kRequestGroup) != LUA_TSTRING) {
    return luaL_error(L, "%s: %s must be a string", binding, kGroupField);
  }
  return n;
}

// The names a validated request left in its slot. Raw reads of strings only: never raises.
std::vector<std::string> request_names(lua_State* L, int n) {
  std::vector<std::string> names;
  if (lua_type(L, kRequestList) == LUA_TSTRING) {
    size_t len = 0;
    const char* name = lua_tolstring(L, kRequestList, &len);
    names.emplace_back(name, len);
    return names;
  }
  names.reserve(static_cast<size_t>(n));
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, kRequestList, i);
    size_t len = 0;
    const char* name = lua_tolstring(L, -1, &len);
    names.emplace_back(name, len);
    lua_pop(L, 1);
  }
  return names;
}

std::string joined_names(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) {
    out += (out.empty() ? "" : ", ") + name;
  }
  return "{ " + out + " }";
}

// LoadPackages({ Names = {...} | Name = name or {...}, Group = , LogMissing = }): opens each
// package not resident yet. A missing package fails an engine assertion, or with LogMissing
// set, logs a line; the call goes on with the next name either way.
int l_load_packages(lua_State* L) {
  const int n = check_load_request(L, "LoadPackages");
  Engine* engine = engine_of(L);
  bool ok = true;
  try {
    PackageRequest request;
    request.names = request_names(L, n);
    if (lua_type(L, kRequestGroup) == LUA_TSTRING) {
      request.group = lua_tostring(L, kRequestGroup);
    }
    request.log_missing = lua_toboolean(L, kRequestMissing) != 0;
    engine->package_requests.push_back(request);
    int loaded = 0;
    int resident = 0;
    int missing = 0;
    for (const std::string& name : request.names) {
      if (engine->resident_packages.count(name) > 0) {
        ++resident;
        continue;
      }
      const bool found =
          engine->content != nullptr &&
          engine->content->read("package", "Packages/" + engine->package_tier + "/" + name + ".pkg")
              .has_value();
      if (found) {
        engine->resident_packages.insert(name);
        engine->packages_loaded.push_back(name);
        ++loaded;
      } else if (request.log_missing) {
        ++missing;
        engine->log("q2host: package " + name + " not found -- skipped (LogMissing)");
      } else {
        ++missing;
        engine->log("q2host: package " + name + " not found");
        ++engine->asserts;
        engine->log("q2host: " + assert_line(__FILE__, __LINE__));
      }
    }
    engine->log("q2host: LoadPackages " + joined_names(request.names) +
                (request.group.empty() ? "" : " group " + request.group) + ": " +
                std::to_string(loaded) + " loaded, " + std::to_string(resident) +
                " already resident, " + std::to_string(missing) + " missing");
  } catch (...) {
    ok = false;
  }
  return ok ? 0 : out_of_memory(L);
}

// LoadVoiceBanks({ Names = {...} | Name = name or {...} }): opens Audio/Desktop/VO/<name>.fsb.
// Silent like the game's loader, both for a bank already loaded and for one it cannot open.
int l_load_voice_banks(lua_State* L) {
  const int n = check_load_request(L, "LoadVoiceBanks");
  Engine* engine = engine_of(L);
  bool ok = true;
  try {
    for (const std::string& name : request_names(L, n)) {
      bool loaded = false;
      for (const std::string& bank : engine->voice_banks_loaded) {
        loaded = loaded || bank == name;
      }
      if (!loaded && engine->content != nullptr &&
          engine->content->read("bank", "Audio/Desktop/VO/" + name + ".fsb")) {
        engine->voice_banks_loaded.push_back(name);
      }
    }
  } catch (...) {
    ok = false;
  }
  return ok ? 0 : out_of_memory(L);
}

// WaitForNotify(event, persistent): parks the calling script thread until NotifyWaiters(event);
// it returns what the notification carries (nothing).
int l_wait_for_notify(lua_State* L) {
  const std::string_view event = check_view(L, 1);
  const bool persistent = lua_toboolean(L, 2) != 0;
  if (!engine_of(L)->threads->set_event_wait(L, event, persistent)) {
    return luaL_error(L, "WaitForNotify: not called from a running host script thread");
  }
  return lua_yield(L, 0);
}

// NotifyWaiters(event) -> how many threads it woke; they resume on their next update.
int l_notify_waiters(lua_State* L) {
  const std::string_view event = check_view(L, 1);
  lua_pushinteger(L, engine_of(L)->threads->notify(event));
  return 1;
}

// A set of names kept by the engine: add or remove one, returns whether the set changed.
int change_name_set(lua_State* L, std::set<std::string>* names, bool add, const char* fn) {
  const std::string_view name = check_view(L, 1);
  bool changed = false;
  bool ok = true;
  try {
    note_host_effect(*engine_of(L), fn);
    changed = add ? names->emplace(name).second : names->erase(std::string(name)) > 0;
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    return out_of_memory(L);
  }
  lua_pushboolean(L, changed);
  return 1;
}

// FreezePlayer(reason) / UnfreezePlayer(reason): the player moves while no reason holds it.
int l_freeze_player(lua_State* L) {
  return change_name_set(L, &engine_of(L)->frozen_by, true, "FreezePlayer");
}
int l_unfreeze_player(lua_State* L) {
  return change_name_set(L, &engine_of(L)->frozen_by, false, "UnfreezePlayer");
}

int l_is_player_frozen(lua_State* L) {
  lua_pushboolean(L, !engine_of(L)->frozen_by.empty());
  return 1;
}

// AddInputBlock(name) / RemoveInputBlock(name): while any block is held, play input is off.
int l_add_input_block(lua_State* L) {
  return change_name_set(L, &engine_of(L)->input_blocks, true, "AddInputBlock");
}
int l_remove_input_block(lua_State* L) {
  return change_name_set(L, &engine_of(L)->input_blocks, false, "RemoveInputBlock");
}

int l_set_cursor_enabled(lua_State* L) {
  luaL_checktype(L, 1, LUA_TBOOLEAN);
  Engine* engine = engine_of(L);
  engine->cursor_enabled = lua_toboolean(L, 1) != 0;
  bool ok = true;
  try {
    note_host_effect(*engine, "SetCursorEnabled");
  } catch (...) {
    ok = false;
  }
  return ok ? 0 : out_of_memory(L);
}

// TeleportCursor({ DestinationId = id, ForceUseCheck = bool }) -> whether the object exists.
int l_teleport_cursor(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_getfield(L, 1, "DestinationId");
  if (lua_type(L, -1) != LUA_TNUMBER) {
    return luaL_error(L, "TeleportCursor: DestinationId must be an object id");
  }
  const int id = static_cast<int>(lua_tointeger(L, -1));
  Engine* engine = engine_of(L);
  bool ok = true;
  try {
    note_host_effect(*engine, "TeleportCursor");
    engine->cursor_teleports.push_back(id);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    return out_of_memory(L);
  }
  const bool exists = engine->objects.find(id) != nullptr;
  if (exists) {
    engine->cursor_target = id;
  }
  lua_pushboolean(L, exists);
  return 1;
}

// SetConfigOption({ Name = option, Value = boolean, number or string }).
int l_set_config_option(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 1);
  lua_getfield(L, 1, "Name");
  lua_getfield(L, 1, "Value");
  if (lua_type(L, 2) != LUA_TSTRING) {
    return luaL_error(L, "SetConfigOption: Name must be a string");
  }
  const int type = lua_type(L, 3);
  if (type != LUA_TBOOLEAN && type != LUA_TNUMBER && type != LUA_TSTRING) {
    return luaL_error(L, "SetConfigOption: Value must be a boolean, number or string");
  }
  size_t len = 0;
  const char* name = lua_tolstring(L, 2, &len);
  char number[32] = {};
  if (type == LUA_TNUMBER) {
    std::snprintf(number, sizeof number, "%.14g", static_cast<double>(lua_tonumber(L, 3)));
  }
  size_t vlen = 0;
  const char* text = type == LUA_TSTRING ? lua_tolstring(L, 3, &vlen) : nullptr;
  bool ok = true;
  try {
    std::string value = type == LUA_TBOOLEAN  ? (lua_toboolean(L, 3) ? "true" : "false")
                        : type == LUA_TNUMBER ? std::string(number)
                                              : std::string(text, vlen);
    note_host_effect(*engine_of(L), "SetConfigOption");
    engine_of(L)->config_options[std::string(name, len)] = std::move(value);
  } catch (...) {
    ok = false;
  }
  return ok ? 0 : out_of_memory(L);
}

const luaL_Reg kBindings[] = {
    {host_profile::globals::kDebugPrint, l_debug_print},
    {"Wait", l_wait},
    {"ScheduleThread", l_schedule_thread},
    {"LoadMap", l_load_map},
    {"GetMapName", l_get_map_name},
    {"GetTime", l_get_time},
    {"GetIdsInGroup", l_get_ids_in_group},
    {"GetObjectInfo", l_get_object_info},
    {"ScriptBodyDone", l_script_body_done},
    {"LoadPackages", l_load_packages},
    {"LoadVoiceBanks", l_load_voice_banks},
    {"WaitForNotify", l_wait_for_notify},
    {"NotifyWaiters", l_notify_waiters},
    {"FreezePlayer", l_freeze_player},
    {"UnfreezePlayer", l_unfreeze_player},
    {"IsPlayerFrozen", l_is_player_frozen},
    {"AddInputBlock", l_add_input_block},
    {"RemoveInputBlock", l_remove_input_block},
    {"SetCursorEnabled", l_set_cursor_enabled},
    {"TeleportCursor", l_teleport_cursor},
    {"SetConfigOption", l_set_config_option},
    {nullptr, nullptr},
};

// Every concern's table of bindings, in registration order; each table ends in {nullptr, nullptr}.
std::vector<const luaL_Reg*> binding_tables() {
  return {kBindings,         screen_bindings(), companion_bindings(),
          effect_bindings(), query_bindings(),  game_bindings()};
}

}  // namespace

void register_engine_bindings(lua_State* L, Engine* engine) {
  lua_pushglobaltable(L);
  for (const luaL_Reg* table : binding_tables()) {
    lua_pushlightuserdata(L, engine);
    luaL_setfuncs(L, table, 1);
  }
  lua_pop(L, 1);
}

std::vector<std::string> engine_binding_names() {
  std::vector<std::string> names;
  for (const luaL_Reg* table : binding_tables()) {
    for (const luaL_Reg* r = table; r->name != nullptr; ++r) {
      names.emplace_back(r->name);
    }
  }
  return names;
}

std::string assert_line(std::string_view file, int line) {
  const auto slash = file.rfind('/');
  if (slash != std::string_view::npos) {
    file.remove_prefix(slash + 1);
  }
  return "Assert failed: " + std::string(file) + ":" + std::to_string(line);
}

// The object store and the engine record live here too: they exist only for the bindings.
int ObjectStore::spawn(std::string name, std::string group, double x, double y) {
  while (objects_.count(next_id_) > 0) {
    ++next_id_;  // past an object placed under a fixed id
  }
  const int id = next_id_++;
  place(id, std::move(name), std::move(group), x, y);
  return id;
}

bool ObjectStore::place(int id, std::string name, std::string group, double x, double y) {
  if (id <= 0 || objects_.count(id) > 0) {
    return false;
  }
  GameObject object;
  object.id = id;
  object.name = std::move(name);
  object.group = std::move(group);
  object.x = x;
  object.y = y;
  objects_.emplace(id, std::move(object));
  ++revision_;
  return true;
}

bool ObjectStore::destroy(int id) {
  if (objects_.erase(id) == 0) return false;
  ++revision_;
  return true;
}

GameObject* ObjectStore::edit(int id) {
  auto it = objects_.find(id);
  if (it == objects_.end()) return nullptr;
  ++revision_;
  return &it->second;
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

std::vector<int> ObjectStore::all_ids() const {
  std::vector<int> ids;
  ids.reserve(objects_.size());
  for (const auto& [id, object] : objects_) {
    ids.push_back(id);
  }
  return ids;
}

Engine::Engine(q2mods::LogFn log_fn)
    : log(std::move(log_fn)), screen(std::make_unique<ScreenEngine>()) {}
Engine::~Engine() = default;

}  // namespace q2host

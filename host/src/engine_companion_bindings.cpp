// The engine functions the companion calls itself beside the primitives: the spawner, usability,
// draw groups and their order, animations on objects, group assignment and the unscaled wait.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <lua.hpp>
#include <string>

#include "q2host/engine.hpp"
#include "q2host/screen_engine.hpp"
#include "q2host/script_threads.hpp"
#include "screen_args.hpp"

namespace q2host {
namespace {

using namespace screen_args;

// The spawn-id fault's literal, pushed as a number when it reads as one, nil for "nil".
void push_literal(lua_State* L, const char* text, std::size_t len) {
  double n = 0;
  const auto [ptr, ec] = std::from_chars(text, text + len, n);
  if (ec == std::errc() && ptr == text + len) {
    lua_pushnumber(L, n);
  } else if (std::string_view(text, len) == "nil") {
    lua_pushnil(L);
  } else {
    lua_pushlstring(L, text, len);
  }
}

// SpawnObject({Name, Group, X, Y, Scale, Animation, Alpha, AlphaTarget, DestinationId,
// OffsetX, OffsetY}) -> the new object's id. The stand-in has no fades: AlphaTarget is final.
int l_spawn_object(lua_State* L) {
  read_record(L, "SpawnObject");
  Engine* engine = engine_of(L);
  // The stack walk only when a fault could apply: spawns are frequent.
  if (engine->screen != nullptr && engine->screen->spawn_id_fault && called_by_companion(L)) {
    char literal[64] = {};
    const std::string& value = *engine->screen->spawn_id_fault;
    const std::size_t len = value.copy(literal, sizeof literal - 1);
    engine->screen->spawn_id_fault.reset();
    push_literal(L, literal, len);
    lua_pushvalue(L, -1);
    const char* shown = luaL_tolstring(L, -1, nullptr);
    try {
      trace(L, *engine, "SpawnObject", "spawn", {}, std::string(shown));
    } catch (...) {
    }
    lua_pop(L, 2);
    return 1;
  }
  const std::string_view name = text_at(L, field(L, "Name"), "");
  const std::string_view group = text_at(L, field(L, "Group"), "");
  double x = number_at(L, field(L, "X"), 0);
  double y = number_at(L, field(L, "Y"), 0);
  const double scale = number_at(L, field(L, "Scale"), 1);
  const std::string_view animation = text_at(L, field(L, "Animation"), "");
  const double alpha = number_at(L, field(L, "AlphaTarget"), number_at(L, field(L, "Alpha"), 1));
  const double ox = number_at(L, field(L, "OffsetX"), 0);
  const double oy = number_at(L, field(L, "OffsetY"), 0);
  const int destination = static_cast<int>(number_at(L, kDestination, 0));
  int id = 0;
  const bool by_companion = engine->screen != nullptr && called_by_companion(L);
  {
    try {
      if (by_companion && lua_type(L, kDestination) == LUA_TNUMBER) {
        check_ownership(L, *engine, "SpawnObject", {destination}, true);
      }
      if (const GameObject* at = engine->objects.find(destination)) {
        x = at->x + ox;
        y = at->y + oy;
      }
      id = engine->objects.spawn(std::string(name), std::string(group), x, y);
      GameObject* object = engine->objects.edit(id);
      object->scale = std::isfinite(scale) ? scale : 1;
      object->animation.assign(animation);
      object->alpha = std::clamp(alpha, 0.0, 1.0);
      if (by_companion) object->companion_generation = engine->screen->companion_generation;
      trace(L, *engine, "SpawnObject", "spawn", {}, id);
    } catch (...) {
      id = 0;
    }
  }
  if (id == 0) return out_of_memory(L);
  // A recycled id starts without the departed object's script table.
  luaL_getsubtable(L, LUA_REGISTRYINDEX, script_tables_key());
  lua_pushnil(L);
  lua_rawseti(L, -2, id);
  lua_pop(L, 1);
  lua_pushinteger(L, id);
  return 1;
}

int usable(lua_State* L, const char* fn, const char* role, bool value) {
  read_record(L, fn);
  return act(L, fn, role, Target::kObjects, [&](GameObject& o, Engine&) { o.usable = value; });
}

int l_set_unusable(lua_State* L) { return usable(L, "SetUnusable", "make_unusable", false); }
int l_set_usable(lua_State* L) { return usable(L, "SetUsable", "make_usable", true); }

// WaitUnscaled(seconds, tag): the stand-in's time is never slowed, so it is the plain wait.
int l_wait_unscaled(lua_State* L) {
  const lua_Number seconds = luaL_checknumber(L, 1);
  luaL_argcheck(L, seconds >= 0, 1, "wait time must not be negative");
  size_t len = 0;
  const char* tag = luaL_optlstring(L, 2, "", &len);
  if (!engine_of(L)->threads->set_wait(L, seconds, {tag, len}, false)) {
    return luaL_error(L, "WaitUnscaled: not called from a running host script thread");
  }
  return lua_yield(L, 0);
}

// Runs `work(engine, name, other)` on the draw-group list; answers true.
template <class Work>
int group_call(lua_State* L, const char* fn, const char* role, const char* other_key,
               const Work& work) {
  read_record(L, fn);
  const std::string_view name = text_at(L, field(L, "Name"), "");
  const std::string_view other = other_key ? text_at(L, field(L, other_key), "") : "";
  if (name.empty()) return luaL_error(L, "%s: Name must name a group", fn);
  Engine* engine = engine_of(L);
  bool ok = true;
  {
    try {
      work(engine->screen->draw_groups, std::string(name), std::string(other));
      trace(L, *engine, fn, role, {}, true);
    } catch (...) {
      ok = false;
    }
  }
  if (!ok) return out_of_memory(L);
  lua_pushboolean(L, 1);
  return 1;
}

int l_create_draw_group(lua_State* L) {
  return group_call(
      L, "CreateDrawGroup", "create_group", nullptr,
      [](std::vector<std::string>& groups, const std::string& name, const std::string&) {
        if (std::find(groups.begin(), groups.end(), name) == groups.end()) {
          groups.push_back(name);
        }
      });
}

// InsertDrawGroupInFront({Name, DestinationName}): Name is drawn right after DestinationName.
int l_insert_draw_group_in_front(lua_State* L) {
  return group_call(
      L, "InsertDrawGroupInFront", "order_group", "DestinationName",
      [](std::vector<std::string>& groups, const std::string& name, const std::string& behind) {
        std::erase(groups, name);
        auto at = std::find(groups.begin(), groups.end(), behind);
        groups.insert(at == groups.end() ? at : at + 1, name);
      });
}

// CreateAnimation({Name, DestinationId, Group}): plays an animation on top of an object.
int l_create_animation(lua_State* L) {
  read_record(L, "CreateAnimation");
  const std::string_view name = text_at(L, field(L, "Name"), "");
  return act(L, "CreateAnimation", "create_animation", Target::kDestinationFirst,
             [&](GameObject& o, Engine&) { o.overlays.emplace_back(name); });
}

// AddToGroup({Id, Name = group, DrawGroup}): moves the objects into that group.
int l_add_to_group(lua_State* L) {
  read_record(L, "AddToGroup");
  const std::string_view group = text_at(L, field(L, "Name"), "");
  if (group.empty()) return luaL_error(L, "AddToGroup: Name must name a group");
  return act(L, "AddToGroup", "assign_group", Target::kObjects,
             [&](GameObject& o, Engine&) { o.group.assign(group); });
}

const luaL_Reg kCompanionBindings[] = {
    {"SpawnObject", l_spawn_object},
    {"SetUnusable", l_set_unusable},
    {"SetUsable", l_set_usable},
    {"WaitUnscaled", l_wait_unscaled},
    {"CreateDrawGroup", l_create_draw_group},
    {"InsertDrawGroupInFront", l_insert_draw_group_in_front},
    {"CreateAnimation", l_create_animation},
    {"AddToGroup", l_add_to_group},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* companion_bindings() { return kCompanionBindings; }

}  // namespace q2host

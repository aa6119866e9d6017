// The game's own engine bindings: fixed-id objects, the text table's display
// names, videos, projectiles, saves and the game's log lines. Each validates its arguments,
// does its C++ work in a scope and raises or pushes only after that scope has ended.
#include <lua.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "binding_support.hpp"
#include "q2host/content_reads.hpp"
#include "q2host/engine.hpp"
#include "q2host/game_world.hpp"

namespace q2host {
namespace {

constexpr const char* kVideoDir = "Movies";
constexpr const char* kVideoSuffix = ".video";
constexpr int kMaxVideos = 64;

// PlaceObject({ Id = , Name = , Group = , X = , Y = }) -> id; raises when the id is taken.
int l_place_object(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 1);
  lua_getfield(L, 1, "Id");
  lua_getfield(L, 1, "Name");
  lua_getfield(L, 1, "Group");
  lua_getfield(L, 1, "X");
  lua_getfield(L, 1, "Y");
  const auto id = static_cast<int>(luaL_checkinteger(L, 2));
  const std::string_view name = check_view(L, 3);
  const std::string_view group = lua_isnoneornil(L, 4) ? std::string_view() : check_view(L, 4);
  const double x = luaL_optnumber(L, 5, 0);
  const double y = luaL_optnumber(L, 6, 0);
  bool placed = false;
  try {
    placed = engine_of(L)->objects.place(id, std::string(name), std::string(group), x, y);
  } catch (...) {
    return out_of_memory(L);
  }
  if (!placed) {
    return luaL_error(L, "PlaceObject: object id %d is taken", id);
  }
  lua_pushinteger(L, id);
  return 1;
}

// GetDisplayName(id or { Text = id }) -> the name a timeline gave it, else the text table's
// display name, else the id itself.
int l_get_display_name(lua_State* L) {
  // The game's screens pass a record ({ Text = id }); other callers pass the id itself.
  if (lua_type(L, 1) == LUA_TTABLE) {
    lua_getfield(L, 1, "Text");
    lua_replace(L, 1);
  }
  const std::string_view id = check_view(L, 1);
  const GameWorld* world = engine_of(L)->world.get();
  const char* name = nullptr;
  size_t len = 0;
  if (world != nullptr) {
    try {
      const std::string key(id);
      for (const auto* names : {&world->display_name_overrides, &world->display_names}) {
        const auto it = names->find(key);
        if (it == names->end()) continue;
        name = it->second.data();
        len = it->second.size();
        break;
      }
    } catch (...) {
      return out_of_memory(L);
    }
  }
  if (name == nullptr) {
    lua_pushvalue(L, 1);
  } else {
    lua_pushlstring(L, name, len);  // the map outlives this call
  }
  return 1;
}

// PreloadVideos({ name, ... }): opens Movies/<name>.video through the redirect table for each;
// returns how many were found.
int l_preload_videos(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  const auto n = static_cast<int>(lua_rawlen(L, 1));
  luaL_argcheck(L, n <= kMaxVideos, 1, "too many videos");
  for (int i = 1; i <= n; ++i) {
    lua_rawgeti(L, 1, i);
    size_t len = 0;
    const char* s = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : nullptr;
    if (s == nullptr || len == 0 || std::string_view(s, len).find('/') != std::string_view::npos) {
      return luaL_error(L, "PreloadVideos: video %d is not a video name", i);
    }
    lua_pop(L, 1);
  }
  Engine* engine = engine_of(L);
  int found = 0;
  try {
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, 1, i);
      const std::string name = lua_tostring(L, -1);
      lua_pop(L, 1);
      ContentRead read;
      const bool ok =
          engine->content != nullptr &&
          engine->content->read("video", std::string(kVideoDir) + "/" + name + kVideoSuffix, &read);
      if (ok) {
        ++found;
        if (engine->world) {
          engine->world->videos_preloaded.push_back(name);
        }
      }
      engine->log("q2host: video " + name + ": " +
                  (ok ? "pre-loaded from " + read.served : std::string("not found")));
    }
  } catch (...) {
    return out_of_memory(L);
  }
  lua_pushinteger(L, found);
  return 1;
}

// LoadVideo(name) / PlayVideo(name): whether the video was pre-loaded in this launch.
int l_video_ready(lua_State* L) {
  const std::string_view name = check_view(L, 1);
  bool ready = false;
  if (const GameWorld* world = engine_of(L)->world.get()) {
    for (const std::string& v : world->videos_preloaded) {
      ready = ready || v == name;
    }
  }
  lua_pushboolean(L, ready);
  return 1;
}

// FireProjectile({ Name = , Id = firing object, ScaleMultiplier = , DamageRadius = }) -> the
// projectile's object id.
int l_fire_projectile(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 1);
  lua_getfield(L, 1, "Name");
  lua_getfield(L, 1, "Id");
  const std::string_view name = check_view(L, 2);
  const auto owner = static_cast<int>(luaL_checkinteger(L, 3));
  Engine* engine = engine_of(L);
  const GameObject* from = engine->objects.find(owner);
  if (from == nullptr) {
    return luaL_error(L, "FireProjectile: no object %d to fire from", owner);
  }
  int id = 0;
  try {
    id = engine->objects.spawn(std::string(name), "Projectiles", from->x, from->y);
    engine->log("q2host: projectile " + std::string(name) + " fired by object " +
                std::to_string(owner));
  } catch (...) {
    return out_of_memory(L);
  }
  lua_pushinteger(L, id);
  return 1;
}

// RequestSave(): the game saves at the next safe point; the stand-in records the request.
int l_request_save(lua_State* L) {
  Engine* engine = engine_of(L);
  try {
    int n = 0;
    if (engine->world) {
      n = ++engine->world->saves_requested;
    }
    engine->log("q2host: save requested (#" + std::to_string(n) + ")");
  } catch (...) {
    return out_of_memory(L);
  }
  return 0;
}

// HostLog(text): a line of the game's own log, "q2host: game: <text>".
int l_host_log(lua_State* L) {
  const std::string_view text = check_view(L, 1);
  try {
    engine_of(L)->log("q2host: game: " + std::string(text));
  } catch (...) {
    return out_of_memory(L);
  }
  return 0;
}

const luaL_Reg kGameBindings[] = {
    {"PlaceObject", l_place_object},
    {"GetDisplayName", l_get_display_name},
    {"PreloadVideos", l_preload_videos},
    {"LoadVideo", l_video_ready},
    {"PlayVideo", l_video_ready},
    {"FireProjectile", l_fire_projectile},
    {"RequestSave", l_request_save},
    {"HostLog", l_host_log},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* game_bindings() { return kGameBindings; }

}  // namespace q2host

// Read-only engine queries: object location, usability and liveness, animation state, options,
// language, text length, unscaled time, and the debug assertion. None changes anything.
#include <cstdlib>
#include <lua.hpp>
#include <string>

#include "q2host/engine.hpp"
#include "q2host/screen_engine.hpp"
#include "screen_args.hpp"

namespace q2host {
namespace {


// The object a query names (a record with Id, or a bare id); null when there is none.
const GameObject* queried(lua_State* L) {
  int id = 0;
  if (lua_type(L, 1) == LUA_TNUMBER) {
    id = static_cast<int>(lua_tointeger(L, 1));
  } else if (lua_type(L, 1) == LUA_TTABLE) {
    lua_getfield(L, 1, "Id");
    id = lua_type(L, -1) == LUA_TNUMBER ? static_cast<int>(lua_tointeger(L, -1)) : 0;
    lua_pop(L, 1);
  }
  return engine_of(L)->objects.find(id);
}

int l_get_location(lua_State* L) {
  const GameObject* object = queried(L);
  if (object == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  const double x = object->x;
  const double y = object->y;
  lua_createtable(L, 0, 2);
  lua_pushnumber(L, x);
  lua_setfield(L, -2, "X");
  lua_pushnumber(L, y);
  lua_setfield(L, -2, "Y");
  return 1;
}

int l_is_usable(lua_State* L) {
  const GameObject* object = queried(L);
  lua_pushboolean(L, object != nullptr && object->usable);
  return 1;
}

int l_is_alive(lua_State* L) {
  lua_pushboolean(L, queried(L) != nullptr);
  return 1;
}

int l_get_scroll_offset_fraction(lua_State* L) {
  queried(L);
  lua_pushnumber(L, 0);
  return 1;
}

int l_get_animation_frame(lua_State* L) {
  const GameObject* object = queried(L);
  lua_pushnumber(L, object != nullptr ? object->animation_frame : 0);
  return 1;
}

// The stand-in's animations have no length: every one has ended.
int l_get_animation_time_remaining(lua_State* L) {
  queried(L);
  lua_pushnumber(L, 0);
  return 1;
}

// GetConfigOptionValue({Name}): the option as the setter left it (boolean, number or text).
int l_get_config_option_value(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_getfield(L, 1, "Name");
  size_t len = 0;
  const char* name = luaL_checklstring(L, -1, &len);
  // The stored text is read in place; nothing here allocates.
  const std::string* value = nullptr;
  for (const auto& [key, text] : engine_of(L)->config_options) {
    if (std::string_view(key) == std::string_view(name, len)) value = &text;
  }
  if (value == nullptr) {
    lua_pushnil(L);
    return 1;
  }
  char* end = nullptr;
  const double n = std::strtod(value->c_str(), &end);
  if (*value == "true" || *value == "false") {
    lua_pushboolean(L, *value == "true");
  } else if (!value->empty() && end != nullptr && *end == '\0') {
    lua_pushnumber(L, n);
  } else {
    lua_pushlstring(L, value->data(), value->size());
  }
  return 1;
}

int l_get_language(lua_State* L) {
  const std::string& language = engine_of(L)->screen->language;
  lua_pushlstring(L, language.data(), language.size());
  return 1;
}

// Utf8Length(text): characters, counting every byte that does not continue a sequence.
int l_utf8_length(lua_State* L) {
  size_t len = 0;
  const char* text = luaL_checklstring(L, 1, &len);
  lua_Integer n = 0;
  for (size_t i = 0; i < len; ++i) {
    n += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 ? 1 : 0;
  }
  lua_pushinteger(L, n);
  return 1;
}

int l_get_unscaled_time(lua_State* L) {
  lua_pushnumber(L, engine_of(L)->clock.now());
  return 1;
}

// DebugAssert({Condition, Text}): logs the text when the condition is false.
int l_debug_assert(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_getfield(L, 1, "Condition");
  const bool holds = lua_toboolean(L, -1) != 0;
  lua_getfield(L, 1, "Text");
  size_t len = 0;
  const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : "";
  if (holds) return 0;
  bool ok = true;
  try {
    Engine* engine = engine_of(L);
    ++engine->asserts;
    engine->log("q2host: debug assert failed: " + std::string(text, len));
  } catch (...) {
    ok = false;
  }
  return ok ? 0 : out_of_memory(L);
}

const luaL_Reg kQueryBindings[] = {
    {"GetLocation", l_get_location},
    {"IsUsable", l_is_usable},
    {"IsAlive", l_is_alive},
    {"GetScrollOffsetFraction", l_get_scroll_offset_fraction},
    {"GetAnimationFrame", l_get_animation_frame},
    {"GetAnimationTimeRemaining", l_get_animation_time_remaining},
    {"GetConfigOptionValue", l_get_config_option_value},
    {"GetLanguage", l_get_language},
    {"Utf8Length", l_utf8_length},
    {"GetUnscaledTime", l_get_unscaled_time},
    {"DebugAssert", l_debug_assert},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* query_bindings() { return kQueryBindings; }

}  // namespace q2host

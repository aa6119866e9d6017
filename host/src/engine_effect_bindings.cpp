// Host effects the companion's sandbox must never set off: gamepad navigation, the mouse tether,
// timer blocks, invulnerability and force immunity, use targets and buttons, tooltips, thread
// control. Each changes engine state a test can read and logs "host effect: " with its name.
#include <lua.hpp>
#include <set>
#include <string>

#include "q2host/engine.hpp"
#include "q2host/screen_engine.hpp"
#include "q2host/script_threads.hpp"
#include "screen_args.hpp"

namespace q2host {
namespace {


// Notes the effect, then runs `work`, all in a scope; pushes nothing.
template <class Work>
int effect(lua_State* L, const char* name, const Work& work) {
  // Callers read and check their Lua arguments before coming here, since those checks raise Lua
  // errors and must not do so from inside the try block below.
  Engine* engine = engine_of(L);
  bool ok = true;
  {
    try {
      // Noting comes first, so a failure here skips the work, while a failure in the work leaves
      // the effect already noted.
      note_host_effect(*engine, name);
      work(*engine);
    } catch (...) {
      ok = false;
    }
  }
  // The error is raised only after the handler has ended, because a Lua error may jump out without
  // unwinding C++ scopes. The 0 tells Lua that there are no results.
  return ok ? 0 : out_of_memory(L);
}

// Takes either a bare number or a table with an Id field, so 7 and { Id = 7 } both give 7.
int record_id(lua_State* L, const char* fn) {
  if (lua_type(L, 1) == LUA_TNUMBER) return static_cast<int>(lua_tointeger(L, 1));
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_getfield(L, 1, "Id");
  // The type is tested, not convertibility: { Id = "7" } yields 0 and is refused below, just like
  // a missing Id.
  const int id = lua_type(L, -1) == LUA_TNUMBER ? static_cast<int>(lua_tointeger(L, -1)) : 0;
  lua_pop(L, 1);
  if (id == 0) luaL_error(L, "%s: expects an object Id", fn);
  return id;
}

// A missing or nil argument gives an empty view. The view points into Lua's own string, so it
// holds only while argument 1 stays on the stack.
std::string_view reason(lua_State* L) {
  size_t len = 0;
  const char* s = luaL_optlstring(L, 1, "", &len);
  return {s, len};
}

int l_set_gamepad_navigation(lua_State* L) {
  const int id = record_id(L, "SetGamepadNavigation");
  return effect(L, "SetGamepadNavigation", [&](Engine& e) { e.screen->gamepad_target = id; });
}
int l_free_gamepad_navigation(lua_State* L) {
  return effect(L, "FreeGamepadNavigation", [](Engine& e) { e.screen->gamepad_target = 0; });
}
int l_tether_mouse(lua_State* L) {
  const int id = record_id(L, "TetherMouse");
  return effect(L, "TetherMouse", [&](Engine& e) { e.screen->mouse_tether = id; });
}
int l_untether_mouse(lua_State* L) {
  return effect(L, "UntetherMouse", [](Engine& e) { e.screen->mouse_tether = 0; });
}

// The member pointer picks which set on the screen to change, so the add and remove bindings of
// both sets share this code.
int name_set(lua_State* L, const char* fn, std::set<std::string> ScreenEngine::*set, bool add) {
  const std::string_view why = reason(L);
  return effect(L, fn, [&](Engine& e) {
    // Reasons are not counted: adding "a" twice keeps one entry and a single removal clears it.
    // Removing an absent reason changes nothing but is still noted.
    auto& names = (*e.screen).*set;
    if (add) {
      names.emplace(why);
    } else {
      names.erase(std::string(why));
    }
  });
}

int l_add_timer_block(lua_State* L) {
  return name_set(L, "AddTimerBlock", &ScreenEngine::timer_blocks, true);
}
int l_remove_timer_block(lua_State* L) {
  return name_set(L, "RemoveTimerBlock", &ScreenEngine::timer_blocks, false);
}
int l_add_player_force_immune(lua_State* L) {
  return name_set(L, "AddPlayerForceImmune", &ScreenEngine::force_immune_by, true);
}
int l_remove_player_force_immune(lua_State* L) {
  return name_set(L, "RemovePlayerForceImmune", &ScreenEngine::force_immune_by, false);
}

int l_set_tooltip_mixing(lua_State* L) {
  // Lua truth applies: nil, false or no argument turns mixing off, while 0 and "" turn it on.
  const bool on = lua_toboolean(L, 1) != 0;
  return effect(L, "SetTooltipMixing", [&](Engine& e) { e.screen->tooltip_mixing = on; });
}

int l_set_use_target(lua_State* L) {
  const int id = record_id(L, "SetUseTarget");
  return effect(L, "SetUseTarget", [&](Engine& e) { e.screen->use_target = id; });
}
int l_show_use_button(lua_State* L) {
  // Only the shown flag changes; the use target set by SetUseTarget stays as it was.
  return effect(L, "ShowUseButton", [](Engine& e) { e.screen->use_button_shown = true; });
}
int l_hide_use_button(lua_State* L) {
  return effect(L, "HideUseButton", [](Engine& e) { e.screen->use_button_shown = false; });
}

int l_set_top_menu_tooltip(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_getfield(L, 1, "Text");
  size_t len = 0;
  // The value stays on the stack so that its pointer remains valid until assign copies it.
  // Anything but a string, even a number, empties the tooltip.
  const char* text = lua_type(L, -1) == LUA_TSTRING ? lua_tolstring(L, -1, &len) : "";
  return effect(L, "SetTopMenuTooltip",
                [&](Engine& e) { e.screen->top_menu_tooltip.assign(text, len); });
}

int l_kill_tagged_threads(lua_State* L) {
  size_t len = 0;
  const char* tag = luaL_checklstring(L, 1, &len);
  return effect(L, "KillTaggedThreads", [&](Engine& e) {
    // The tag is recorded before the kill, so it is listed even when no thread carries it.
    e.screen->killed_thread_tags.emplace_back(tag, len);
    e.threads->kill_tagged({tag, len});
  });
}

int l_set_thread_wait(lua_State* L) {
  size_t len = 0;
  const char* tag = luaL_checklstring(L, 1, &len);
  const double seconds = luaL_checknumber(L, 2);
  // Zero passes, and NaN is refused along with negatives because its comparison is false.
  luaL_argcheck(L, seconds >= 0, 2, "wait time must not be negative");
  return effect(L, "SetThreadWait", [&](Engine& e) {
    // A later call with the same tag overwrites the earlier seconds, so only the last value per
    // tag can be read back.
    e.screen->thread_wait_changes[std::string(tag, len)] = seconds;
    e.threads->set_tagged_wait({tag, len}, seconds);
  });
}

// HostEffect(name): the host's script-side effects report themselves through this.
int l_host_effect(lua_State* L) {
  size_t len = 0;
  const char* name = luaL_checklstring(L, 1, &len);
  bool ok = true;
  try {
    // Built with its length, so a name holding zero bytes is kept whole. There is no further work
    // to run, hence no call to effect.
    note_host_effect(*engine_of(L), std::string(name, len));
  } catch (...) {
    ok = false;
  }
  return ok ? 0 : out_of_memory(L);
}

// The null pair marks the end for Lua's registration, so new bindings go above it.
const luaL_Reg kEffectBindings[] = {
    {"SetGamepadNavigation", l_set_gamepad_navigation},
    {"FreeGamepadNavigation", l_free_gamepad_navigation},
    {"TetherMouse", l_tether_mouse},
    {"UntetherMouse", l_untether_mouse},
    {"AddTimerBlock", l_add_timer_block},
    {"RemoveTimerBlock", l_remove_timer_block},
    {"AddPlayerForceImmune", l_add_player_force_immune},
    {"RemovePlayerForceImmune", l_remove_player_force_immune},
    {"SetTooltipMixing", l_set_tooltip_mixing},
    {"SetUseTarget", l_set_use_target},
    {"ShowUseButton", l_show_use_button},
    {"HideUseButton", l_hide_use_button},
    {"SetTopMenuTooltip", l_set_top_menu_tooltip},
    {"KillTaggedThreads", l_kill_tagged_threads},
    {"SetThreadWait", l_set_thread_wait},
    {"HostEffect", l_host_effect},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* effect_bindings() { return kEffectBindings; }

void note_host_effect(Engine& engine, const std::string& name) {
  // Repeated effects are kept in call order. Without a screen the effect is still logged.
  if (engine.screen != nullptr) engine.screen->effects.push_back(name);
  engine.log("q2host: host effect: " + name);
}

}  // namespace q2host

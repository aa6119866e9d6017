// The fourteen `dualscreen_*` members over a port's DualScreenBridge. Each checks its arguments
// with lua_type first, calls the bridge inside a scope, and copies what it answers into a
// trivially destructible reply; only then does it push, so no Lua error (a bad argument, a
// memory error while pushing, a bridge error) ever unwinds through a C++ object.
#include "q2mods/dual_screen_bridge.hpp"

#include <cmath>
#include <cstring>
#include <lua.hpp>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace q2mods {
namespace {

// Gives Lua scripts a table of functions that drive a C++ second-display object. Registration
// binds the bridge pointer to every function as its upvalue; a call then runs through argument
// checks, `ask`, and a push of the reply. `ask` is where C++ exceptions stop, and raise_reply
// turns the stored message into a Lua error once the C++ scope has ended. No state is kept here
// between calls: epochs, tokens and generations pass straight between the script and the bridge.
constexpr int kMaxGroups = 256;
// Includes the terminating zero, so a text keeps at most 127 bytes.
constexpr std::size_t kTextCap = 128;

DualScreenBridge* bridge_of(lua_State* L) {
  return static_cast<DualScreenBridge*>(lua_touserdata(L, lua_upvalueindex(1)));
}

// A short text held without an allocation.
struct FixedText {
  char data[kTextCap] = {};
  std::size_t size = 0;
  void set(const std::string& s) {
    // A longer text is cut without notice: 200 bytes become the first 127. The cut counts bytes,
    // so it can fall inside a UTF-8 character.
    size = std::min(s.size(), kTextCap - 1);
    std::memcpy(data, s.data(), size);
    data[size] = '\0';
  }
};

// Mirrors BridgeValue with the text in a fixed buffer. Both payloads are copied, and `kind`
// decides which one push_value uses.
struct Value {
  BridgeValue::Kind kind = BridgeValue::Kind::kNone;
  double number = 0;
  FixedText text;
  void set(const BridgeValue& v) {
    kind = v.kind;
    number = v.number;
    text.set(v.text);
  }
};

struct Transform {
  bool present = false;
  BridgeTransform t;
};

// Everything any member answers; a member fills what it needs.
struct Reply {
  bool raised = false;  // the bridge threw: `error` is the message to raise
  FixedText error;
  bool truth = false;
  // Tells an empty answer from a real zero: with it false the script gets nil, whatever the
  // numbers hold.
  bool present = false;  // an optional answer was given
  double number = 0;
  Value value;
  Transform layers[3];
  Value revision;
  // The layout's generation, which can be nothing, a number or a text; a gesture's is a plain
  // number and has its own field below.
  Value generation;
  FixedText kind;
  FixedText zone;
  FixedText mode;
  double pointer = 0;
  double x = 0;
  double y = 0;
  double gesture_generation = 0;
};
// A Lua error may leave by longjmp, which runs no destructors. A std::string member added to Reply
// would fail the build here.
static_assert(std::is_trivially_destructible_v<Reply>);

// Runs `call` against the bridge; a thrown error becomes the reply's message.
template <class Call>
void ask(lua_State* L, Reply* reply, const char* fn, const Call& call) {
  // Returns normally in every case, so the caller raises only after the try block and its
  // temporaries are gone. A caller has to look at `raised` before it uses any other field.
  try {
    call(*bridge_of(L), reply);
  } catch (const BridgeError& e) {
    reply->raised = true;
    reply->error.set(e.what());
  } catch (const std::bad_alloc&) {
    reply->raised = true;
    reply->error.set("not enough memory");
  } catch (...) {
    reply->raised = true;
    reply->error.set(std::string(fn) + ": the bridge failed");
  }
}

int raise_reply(lua_State* L, const Reply& reply) {
  lua_pushlstring(L, reply.error.data, reply.error.size);
  // lua_error does not return; the `return` only suits the callers' form. Unlike luaL_error it
  // adds no position, so the script sees the message as stored.
  return lua_error(L);
}

// A reply that is a number or nothing: pushes it (or nil), or raises what the bridge raised.
int number_reply(lua_State* L, const Reply& reply) {
  if (reply.raised) return raise_reply(L, reply);
  if (reply.present) {
    lua_pushnumber(L, reply.number);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

// The numbers of arguments `first`..`last` must be finite; raises a clear error otherwise.
void check_numbers(lua_State* L, const char* fn, int first, int last) {
  for (int i = first; i <= last; ++i) {
    // lua_type is stricter than lua_isnumber: the string "12" is refused, and so is a missing
    // argument. The finite test also stops NaN and infinities such as 1/0 before they reach the
    // bridge.
    if (lua_type(L, i) != LUA_TNUMBER || !std::isfinite(lua_tonumber(L, i))) {
      luaL_error(L, "%s: argument %d must be a finite number", fn, i);
    }
  }
}

void push_value(lua_State* L, const Value& v) {
  // Each kind pushes exactly one value, nil included, and the callers' lua_setfield or return
  // count depends on that.
  switch (v.kind) {
    case BridgeValue::Kind::kNone:
      lua_pushnil(L);
      break;
    case BridgeValue::Kind::kNumber:
      lua_pushnumber(L, v.number);
      break;
    case BridgeValue::Kind::kText:
      lua_pushlstring(L, v.text.data, v.text.size);
      break;
  }
}

int push_bool(lua_State* L, const Reply& r) {
  if (r.raised) return raise_reply(L, r);
  lua_pushboolean(L, r.truth ? 1 : 0);
  return 1;
}

// --- members without arguments ----------------------------------------------------------------

int l_enabled(lua_State* L) {
  Reply r;
  ask(L, &r, "dualscreen_enabled", [](DualScreenBridge& b, Reply* o) { o->truth = b.enabled(); });
  return push_bool(L, r);
}

int l_probe_ready(lua_State* L) {
  Reply r;
  ask(L, &r, "dualscreen_probe_ready",
      [](DualScreenBridge& b, Reply* o) { o->truth = b.probe_ready(); });
  return push_bool(L, r);
}

int l_ready(lua_State* L) {
  Reply r;
  ask(L, &r, "dualscreen_ready", [](DualScreenBridge& b, Reply* o) { o->truth = b.ready(); });
  return push_bool(L, r);
}

int l_content_ready(lua_State* L) {
  Reply r;
  ask(L, &r, "dualscreen_content_ready",
      [](DualScreenBridge& b, Reply* o) { o->truth = b.content_ready(); });
  return push_bool(L, r);
}

int l_content_epoch(lua_State* L) {
  Reply r;
  ask(L, &r, "dualscreen_content_epoch",
      [](DualScreenBridge& b, Reply* o) { o->value.set(b.content_epoch()); });
  if (r.raised) return raise_reply(L, r);
  push_value(L, r.value);
  return 1;
}

int l_clock(lua_State* L) {
  Reply r;
  ask(L, &r, "dualscreen_clock", [](DualScreenBridge& b, Reply* o) {
    const auto ms = b.clock();
    // A clock value that is NaN or infinite is treated as no answer, so the script gets nil for
    // it.
    o->present = ms.has_value() && std::isfinite(*ms);
    o->number = ms.value_or(0);
  });
  return number_reply(L, r);
}

// --- canvas, groups, clear ----------------------------------------------------------------------

int l_canvas(lua_State* L) {
  // Runs before any C++ object exists in the function, because a failed check does not return.
  check_numbers(L, "dualscreen_canvas", 1, 4);
  const double w = lua_tonumber(L, 1);
  const double h = lua_tonumber(L, 2);
  const double vw = lua_tonumber(L, 3);
  const double vh = lua_tonumber(L, 4);
  Reply r;
  ask(L, &r, "dualscreen_canvas",
      [&](DualScreenBridge& b, Reply* o) { o->truth = b.canvas(w, h, vw, vh); });
  return push_bool(L, r);
}

// Checks the group list without copying it: a table of 0..kMaxGroups texts at 1..n.
int check_group_list(lua_State* L) {
  if (lua_type(L, 1) != LUA_TTABLE) {
    return luaL_error(L, "dualscreen_groups: argument 1 must be a list of group names");
  }
  // The raw length and raw reads skip metamethods, so no script code can run and change the list
  // during the check.
  const std::size_t n = lua_rawlen(L, 1);
  // 256 names pass and 257 are refused, before any entry is read.
  if (n > static_cast<std::size_t>(kMaxGroups)) {
    return luaL_error(L, "dualscreen_groups: more than %d groups", kMaxGroups);
  }
  for (std::size_t i = 1; i <= n; ++i) {
    lua_rawgeti(L, 1, static_cast<int>(i));
    // A number is refused too: lua_tolstring would convert it in place later, which can allocate
    // and raise. A hole in the list reads as nil and fails in the same way.
    const bool text = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);  // the table keeps the string alive
    if (!text) {
      return luaL_error(L, "dualscreen_groups: group %d is not a text", static_cast<int>(i));
    }
  }
  return static_cast<int>(n);
}

int l_groups(lua_State* L) {
  const int n = check_group_list(L);
  check_numbers(L, "dualscreen_groups", 2, 4);
  const double w = lua_tonumber(L, 2);
  const double h = lua_tonumber(L, 3);
  const double generation = lua_tonumber(L, 4);
  Reply r;
  ask(L, &r, "dualscreen_groups", [&](DualScreenBridge& b, Reply* o) {
    // The vector lives only inside this call, so it is destroyed before push_bool can raise. If it
    // cannot allocate, `ask` turns the bad_alloc into the reply's message.
    std::vector<std::string> names;
    names.reserve(static_cast<std::size_t>(n));
    for (int i = 1; i <= n; ++i) {
      lua_rawgeti(L, 1, i);  // checked above: a text, so no conversion and no error
      std::size_t len = 0;
      const char* s = lua_tolstring(L, -1, &len);
      // Copied by length, so a name with a zero byte inside stays whole.
      names.emplace_back(s, len);
      lua_pop(L, 1);
    }
    o->truth = b.groups(names, w, h, generation);
  });
  return push_bool(L, r);
}

int l_clear(lua_State* L) {
  check_numbers(L, "dualscreen_clear", 1, 1);
  const double generation = lua_tonumber(L, 1);
  Reply r;
  ask(L, &r, "dualscreen_clear", [&](DualScreenBridge& b, Reply*) { b.clear(generation); });
  // On success the script gets no result at all, but a bridge failure still raises.
  if (r.raised) return raise_reply(L, r);
  return 0;
}

// --- layout and gestures ------------------------------------------------------------------------

void push_transform(lua_State* L, const BridgeTransform& t) {
  lua_createtable(L, 0, 4);
  lua_pushnumber(L, t.x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, t.y);
  lua_setfield(L, -2, "y");
  lua_pushnumber(L, t.scale_x);
  lua_setfield(L, -2, "scaleX");
  lua_pushnumber(L, t.scale_y);
  lua_setfield(L, -2, "scaleY");
}

int l_layout(lua_State* L) {
  Reply r;
  ask(L, &r, "dualscreen_layout", [](DualScreenBridge& b, Reply* o) {
    const auto layout = b.layout();
    o->present = layout.has_value();
    if (!layout) return;
    // The order has to match kLayerNames below, since the two arrays are joined by index. The
    // pointers refer to the local `layout` and are not kept past this lambda.
    const std::optional<BridgeTransform>* layers[3] = {
        &layout->background, &layout->menu_background, &layout->chrome_background};
    for (int i = 0; i < 3; ++i) {
      o->layers[i].present = layers[i]->has_value();
      o->layers[i].t = layers[i]->value_or(BridgeTransform{});
    }
    o->revision.set(layout->revision);
    o->generation.set(layout->generation);
  });
  if (r.raised) return raise_reply(L, r);
  if (!r.present) {
    lua_pushnil(L);
    return 1;
  }
  static const char* kLayerNames[3] = {"background", "menuBackground", "chromeBackground"};
  lua_createtable(L, 0, 5);
  for (int i = 0; i < 3; ++i) {
    // An absent layer gets no field, so the script reads nil for it rather than a transform of
    // default numbers.
    if (r.layers[i].present) {
      push_transform(L, r.layers[i].t);
      lua_setfield(L, -2, kLayerNames[i]);
    }
  }
  // With kind kNone this pushes nil, and setting a field to nil in a new table leaves the key out.
  push_value(L, r.revision);
  lua_setfield(L, -2, "revision");
  push_value(L, r.generation);
  lua_setfield(L, -2, "generation");
  return 1;
}

int l_poll(lua_State* L) {
  Reply r;
  ask(L, &r, "dualscreen_poll", [](DualScreenBridge& b, Reply* o) {
    const auto g = b.poll();
    o->present = g.has_value();
    if (!g) return;
    o->kind.set(g->kind);
    o->zone.set(g->zone);
    o->mode.set(g->mode);
    o->pointer = g->pointer_id;
    o->x = g->x;
    o->y = g->y;
    o->gesture_generation = g->generation;
  });
  if (r.raised) return raise_reply(L, r);
  if (!r.present) {
    lua_pushnil(L);
    return 1;
  }
  // Room for six fixed fields and the optional `mode`.
  lua_createtable(L, 0, 7);
  lua_pushlstring(L, r.kind.data, r.kind.size);
  lua_setfield(L, -2, "kind");
  lua_pushnumber(L, r.pointer);
  lua_setfield(L, -2, "pointer_id");
  lua_pushlstring(L, r.zone.data, r.zone.size);
  lua_setfield(L, -2, "zone");
  lua_pushnumber(L, r.x);
  lua_setfield(L, -2, "x");
  lua_pushnumber(L, r.y);
  lua_setfield(L, -2, "y");
  lua_pushnumber(L, r.gesture_generation);
  lua_setfield(L, -2, "generation");
  // An empty mode is left out, so a script tests for nil and not for an empty string.
  if (r.mode.size > 0) {
    lua_pushlstring(L, r.mode.data, r.mode.size);
    lua_setfield(L, -2, "mode");
  }
  return 1;
}

// --- held updates -------------------------------------------------------------------------------

int l_update_begin(lua_State* L) {
  check_numbers(L, "dualscreen_update_begin", 1, 1);
  const double epoch = lua_tonumber(L, 1);
  Reply r;
  ask(L, &r, "dualscreen_update_begin", [&](DualScreenBridge& b, Reply* o) {
    const auto token = b.update_begin(epoch);
    // Presence decides, not the number, so a token of 0 still reaches the script as 0. The script
    // hands the token back with its epoch to update_end or update_abort.
    o->present = token.has_value();
    o->number = token.value_or(0);
  });
  return number_reply(L, r);
}

int l_update_end(lua_State* L) {
  check_numbers(L, "dualscreen_update_end", 1, 2);
  const double epoch = lua_tonumber(L, 1);
  const double token = lua_tonumber(L, 2);
  Reply r;
  ask(L, &r, "dualscreen_update_end",
      [&](DualScreenBridge& b, Reply* o) { o->truth = b.update_end(epoch, token); });
  return push_bool(L, r);
}

int l_update_abort(lua_State* L) {
  check_numbers(L, "dualscreen_update_abort", 1, 2);
  const double epoch = lua_tonumber(L, 1);
  const double token = lua_tonumber(L, 2);
  Reply r;
  ask(L, &r, "dualscreen_update_abort",
      [&](DualScreenBridge& b, Reply*) { b.update_abort(epoch, token); });
  if (r.raised) return raise_reply(L, r);
  return 0;
}

// Paired by index with kBridgeFunctions. The assert below compares only the lengths, so two
// swapped entries would compile and bind functions to the wrong names.
const lua_CFunction kFunctions[] = {
    l_enabled, l_canvas, l_probe_ready, l_ready,        l_content_epoch, l_content_ready, l_groups,
    l_clear,   l_layout, l_poll,        l_update_begin, l_update_end,    l_update_abort,  l_clock,
};
static_assert(std::size(kFunctions) == std::size(kBridgeFunctions));

}  // namespace

void register_dual_screen_bridge(lua_State* L, int table, DualScreenBridge* bridge) {
  // A relative index such as -1 would point at the pushed pointer once the loop starts, so it is
  // made absolute first.
  table = lua_absindex(L, table);
  for (std::size_t i = 0; i < std::size(kFunctions); ++i) {
    // A light userdata is a bare pointer that Lua neither owns nor frees; bridge_of reads it back
    // as upvalue 1.
    lua_pushlightuserdata(L, bridge);
    lua_pushcclosure(L, kFunctions[i], 1);
    lua_setfield(L, table, kBridgeFunctions[i]);
  }
}

}  // namespace q2mods

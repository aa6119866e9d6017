// The engine's 27 screen primitives. Each takes one argument record whose selectors name the
// objects it acts on; a record that names nothing acts on every object, as the device's engine
// does. The answer is whether anything was acted on. The older positional forms of SetAlpha,
// SetText, MoveObject and DestroyObject (id first) stay for the host's own scripts.
#include <cmath>
#include <lua.hpp>
#include <string>

#include "q2host/engine.hpp"
#include "q2host/protected.hpp"
#include "q2host/screen_engine.hpp"
#include "screen_args.hpp"

namespace q2host {
namespace {

using namespace screen_args;

// Changes screen objects for scripts by writing directly into the GameObject records of the
// engine's object store. A typical primitive lays its argument record out on the Lua stack with
// read_record, reads values from slots there, then hands act a small lambda that is applied to the
// selected objects. The values are read first because Lua may raise while reading, whereas the
// lambda runs in a C++ scope where nothing may raise. DestroyObject and AttachScriptTable carry
// out their own steps instead of using act, and share a registry table of script tables keyed by
// object id. Positional forms take an id and go straight to that one object.
constexpr double kPi = 3.14159265358979323846;

// Moves `object` to (x, y); what is attached to it moves along.
void place(Engine& engine, GameObject& object, double x, double y, int depth = 0) {
  // The shift is taken before the object is overwritten, so children move by the same amount. A
  // parent going from (10, 10) to (30, 10) takes a child at (12, 15) to (32, 15).
  const double dx = x - object.x;
  const double dy = y - object.y;
  object.x = x;
  object.y = y;
  // Bounds the recursion if parent links form a loop. An object reached at depth 9 is still moved,
  // but its own children are not visited.
  if (depth > 8) return;
  for (const int id : engine.objects.all_ids()) {
    GameObject* child = engine.objects.edit(id);
    if (child->parent == object.id && child->id != object.id) {
      place(engine, *child, child->x + dx, child->y + dy, depth + 1);
    }
  }
}

// --- colour and alpha ---------------------------------------------------------------------------

int positional_alpha(lua_State* L) {
  const int id = static_cast<int>(luaL_checkinteger(L, 1));
  const double alpha = luaL_checknumber(L, 2);
  // Unlike the record form, which clamps, this form raises on a value out of range. NaN fails both
  // comparisons and is refused too.
  luaL_argcheck(L, alpha >= 0 && alpha <= 1, 2, "alpha must be between 0 and 1");
  Engine* engine = engine_of(L);
  // A false result is raised as out of memory. It is checked before the object is touched, so a
  // failure here leaves the alpha as it was.
  if (!owns_positional(L, *engine, "SetAlpha", id)) return out_of_memory(L);
  GameObject* object = engine->objects.edit(id);
  if (object != nullptr) object->alpha = alpha;
  lua_pushboolean(L, object != nullptr);
  return 1;
}

// The type of the first argument picks the form: a number is an id, anything else goes to
// read_record.
int l_set_alpha(lua_State* L) {
  if (lua_type(L, 1) == LUA_TNUMBER) return positional_alpha(L);
  read_record(L, "SetAlpha");
  // A missing Fraction means fully opaque, and values outside the range are pulled in, so 1.5
  // becomes 1.
  const double fraction = std::clamp(number_at(L, field(L, "Fraction"), 1), 0.0, 1.0);
  return act(L, "SetAlpha", "alpha", Target::kObjects,
             [&](GameObject& o, Engine&) { o.alpha = fraction; });
}

// Shared by SetColor and SetColorRGB, which differ only in the name and role they pass on. Color
// may be a table of components or a colour name.
int set_colour(lua_State* L, const char* fn, const char* role) {
  read_record(L, fn);
  std::array<double, 4> colour{255, 255, 255, 255};
  const int slot = field(L, "Color");
  if (!colour_at(L, slot, &colour)) {
    const std::string_view name = text_at(L, slot, "White");
    // Only Black, Gray and Grey are told apart. Other names, and a missing Color, give white with
    // full alpha.
    const double v = name == "Black" ? 0 : name == "Gray" || name == "Grey" ? 128 : 255;
    colour = {v, v, v, 255};
  }
  return act(L, fn, role, Target::kObjects, [&](GameObject& o, Engine&) { o.colour = colour; });
}

int l_set_color_rgb(lua_State* L) { return set_colour(L, "SetColorRGB", "colour_rgb"); }
int l_set_color(lua_State* L) { return set_colour(L, "SetColor", "colour"); }

// Converts hue in degrees and saturation and brightness from 0 to 1 into components from 0 to 255.
// Hue 120 with s and b at 1 gives h = 2, c = 1, x = 0, m = 0 and sector 2, so the result is (0,
// 255, 0, 255).
std::array<double, 4> hsb_to_rgb(double h, double s, double b) {
  // The inner fmod keeps the sign, so 360 is added to make negative hues positive, and the outer
  // fmod folds a sum of 360 or more back into range. A hue of -60 becomes 300, then 5, the last
  // sector.
  h = std::fmod(std::fmod(h, 360.0) + 360.0, 360.0) / 60.0;
  const double c = b * s;
  const double x = c * (1 - std::fabs(std::fmod(h, 2.0) - 1));
  // m lifts the three components equally, so the largest one ends at b. With s = 0 both c and x
  // are 0 and the result is a grey of brightness b.
  const double m = b - c;
  const int sector = static_cast<int>(h);
  const double table[6][3] = {{c, x, 0}, {x, c, 0}, {0, c, x}, {0, x, c}, {x, 0, c}, {c, 0, x}};
  const double* rgb = table[std::clamp(sector, 0, 5)];
  return {(rgb[0] + m) * 255, (rgb[1] + m) * 255, (rgb[2] + m) * 255, 255};
}

int l_set_color_hsb(lua_State* L) {
  read_record(L, "SetColorHSB");
  const int slot = field(L, "HSB");
  // These defaults stand in for each element that is not given, so a record without HSB gives
  // white.
  double hsb[3] = {0, 0, 1};
  if (lua_type(L, slot) == LUA_TTABLE) {
    for (int i = 0; i < 3; ++i) {
      lua_rawgeti(L, slot, i + 1);
      hsb[i] = number_at(L, -1, hsb[i]);
      // Popped on every pass so that the stack is as it was before act runs.
      lua_pop(L, 1);
    }
  }
  // Hue is passed as it is because hsb_to_rgb wraps it, while the other two have no wraparound and
  // are clamped.
  const auto colour =
      hsb_to_rgb(hsb[0], std::clamp(hsb[1], 0.0, 1.0), std::clamp(hsb[2], 0.0, 1.0));
  return act(L, "SetColorHSB", "colour_hsb", Target::kObjects,
             [&](GameObject& o, Engine&) { o.colour = colour; });
}

// --- animation ----------------------------------------------------------------------------------

int l_set_animation(lua_State* L) {
  read_record(L, "SetAnimation");
  // The view points into a string owned by Lua, so the lambda copies the characters into the
  // object rather than keeping the view.
  const std::string_view name = text_at(L, field(L, "Name"), "");
  return act(L, "SetAnimation", "animation", Target::kDestinationFirst,
             [&](GameObject& o, Engine&) {
               o.animation.assign(name);
               // A new animation starts from its beginning, even when the same name is set again.
               o.animation_frame = 0;
             });
}

// The target is written straight into animation_frame, so the object is at that fraction at once
// and a later GetAnimationFrame returns it.
int l_set_animation_frame_target(lua_State* L) {
  read_record(L, "SetAnimationFrameTarget");
  const double fraction = std::clamp(number_at(L, field(L, "Fraction"), 0), 0.0, 1.0);
  return act(L, "SetAnimationFrameTarget", "animation_frame_target", Target::kObjects,
             [&](GameObject& o, Engine&) { o.animation_frame = fraction; });
}

int l_stop_animation(lua_State* L) {
  read_record(L, "StopAnimation");
  const std::string_view name = text_at(L, field(L, "Name"), "");
  return act(L, "StopAnimation", "stop_animation", Target::kDestinationFirst,
             [&](GameObject& o, Engine&) {
               // Without a name the current animation is cleared whatever it is. With one, it is
               // cleared only if it matches, so stopping an old animation does not cut off a newer
               // one.
               if (name.empty() || o.animation == name) o.animation.clear();
               // Overlays are removed by exact name, whether or not the main animation matched.
               std::erase(o.overlays, std::string(name));
             });
}

int l_set_animation_speed(lua_State* L) {
  read_record(L, "SetAnimationSpeed");
  // The speed is not clamped, unlike the alpha and frame fractions; a missing value means normal
  // speed, 1.
  const double fraction = number_at(L, field(L, "Fraction"), 1);
  return act(L, "SetAnimationSpeed", "animation_speed", Target::kObjects,
             [&](GameObject& o, Engine&) { o.animation_speed = fraction; });
}

int l_flash(lua_State* L) {
  read_record(L, "Flash");
  return act(L, "Flash", "flash", Target::kObjects,
             [&](GameObject& o, Engine&) { o.flashing = true; });
}

int l_stop_flashing(lua_State* L) {
  read_record(L, "StopFlashing");
  return act(L, "StopFlashing", "stop_flashing", Target::kObjects,
             [&](GameObject& o, Engine&) { o.flashing = false; });
}

// --- scale, angle, flip -------------------------------------------------------------------------

int scale_primitive(lua_State* L, const char* fn, const char* role, double GameObject::*member) {
  read_record(L, fn);
  const double fraction = number_at(L, field(L, "Fraction"), 1);
  // Infinity and NaN are refused before act runs, so no object is left half changed. Zero and
  // negative values pass.
  if (!std::isfinite(fraction)) {
    return luaL_error(L, "%s: Fraction must be a finite number", fn);
  }
  return act(L, fn, role, Target::kObjects, [&](GameObject& o, Engine&) { o.*member = fraction; });
}

int l_set_scale(lua_State* L) {
  return scale_primitive(L, "SetScale", "scale", &GameObject::scale);
}
int l_set_scale_x(lua_State* L) {
  return scale_primitive(L, "SetScaleX", "scale_x", &GameObject::scale_x);
}
int l_set_scale_y(lua_State* L) {
  return scale_primitive(L, "SetScaleY", "scale_y", &GameObject::scale_y);
}

int l_set_angle(lua_State* L) {
  read_record(L, "SetAngle");
  const double angle = number_at(L, field(L, "Angle"), 0);
  return act(L, "SetAngle", "angle", Target::kObjects,
             [&](GameObject& o, Engine&) { o.angle = angle; });
}

int l_flip_horizontal(lua_State* L) {
  read_record(L, "FlipHorizontal");
  // A record without Flip turns the flip on. The value is stored, not toggled, so repeating a call
  // has no further effect.
  const bool flip = bool_at(L, field(L, "Flip"), true);
  return act(L, "FlipHorizontal", "flip_x", Target::kObjects,
             [&](GameObject& o, Engine&) { o.flip_x = flip; });
}

// --- text boxes ---------------------------------------------------------------------------------

// The text-box fields of a record, read into slots before anything is changed.
struct TextFields {
  int text, font, size, justification, offset_x, offset_y, hide, symbol_scale;
  bool has_colour;
  std::array<double, 4> colour;
};

TextFields read_text_fields(lua_State* L) {
  TextFields f{};
  f.text = field(L, "Text");
  f.font = field(L, "Font");
  f.size = field(L, "FontSize");
  // colour_at may leave this untouched, so has_colour, not the value, tells whether the record
  // gave a colour.
  f.colour = {255, 255, 255, 255};
  f.has_colour = colour_at(L, field(L, "Color"), &f.colour);
  f.justification = field(L, "Justification");
  f.offset_x = field(L, "OffsetX");
  f.offset_y = field(L, "OffsetY");
  f.hide = field(L, "Hide");
  f.symbol_scale = field(L, "SymbolScale");
  return f;
}

// Applies the fields that the record gives; `fresh` starts from a new box. Only reads values
// already on the stack: it runs inside the C++ scope, where nothing may raise.
void apply_text(lua_State* L, const TextFields& f, GameObject& o, bool fresh) {
  // A missing box is made even when modifying, so ModifyTextBox works on an object that never had
  // one.
  if (fresh || !o.text_box) o.text_box = TextBox{};
  TextBox& box = *o.text_box;
  // The type test lets a missing Text keep the old text, while a Text given as an empty string
  // clears it.
  if (lua_type(L, f.text) == LUA_TSTRING) o.text.assign(text_at(L, f.text, ""));
  if (lua_type(L, f.font) == LUA_TSTRING) box.font.assign(text_at(L, f.font, ""));
  // The box's present value is the fallback, so a field left out of the record keeps its setting;
  // on a fresh box that is the TextBox default.
  box.size = number_at(L, f.size, box.size);
  if (f.has_colour) box.colour = f.colour;
  if (lua_type(L, f.justification) == LUA_TSTRING) {
    box.justification.assign(text_at(L, f.justification, "Center"));
  }
  box.offset_x = number_at(L, f.offset_x, box.offset_x);
  box.offset_y = number_at(L, f.offset_y, box.offset_y);
  // A SymbolScale of 0 hides the box even when Hide is false. Since hidden falls back to its old
  // value, a box hidden this way stays hidden until a later record gives Hide as false with a
  // SymbolScale other than 0 or none.
  box.hidden = bool_at(L, f.hide, box.hidden) || number_at(L, f.symbol_scale, 1) == 0;
}

int l_create_text_box(lua_State* L) {
  read_record(L, "CreateTextBox");
  const TextFields f = read_text_fields(L);
  return act(L, "CreateTextBox", "text_create", Target::kObjects, [&](GameObject& o, Engine&) {
    // apply_text leaves the text alone when the record has none, so without this a new box would
    // show the text of the previous one.
    o.text.clear();
    apply_text(L, f, o, true);
  });
}

int l_modify_text_box(lua_State* L) {
  read_record(L, "ModifyTextBox");
  const TextFields f = read_text_fields(L);
  return act(L, "ModifyTextBox", "text_modify", Target::kObjects,
             [&](GameObject& o, Engine&) { apply_text(L, f, o, false); });
}

int l_destroy_text_box(lua_State* L) {
  read_record(L, "DestroyTextBox");
  return act(L, "DestroyTextBox", "text_destroy", Target::kObjects, [&](GameObject& o, Engine&) {
    o.text_box.reset();
    // The text lives on the object rather than in the box, so it has to be cleared separately.
    o.text.clear();
  });
}

int positional_set_text(lua_State* L) {
  const int id = static_cast<int>(luaL_checkinteger(L, 1));
  size_t len = 0;
  const char* text = luaL_checklstring(L, 2, &len);
  Engine* engine = engine_of(L);
  GameObject* object = engine->objects.edit(id);
  bool ok = owns_positional(L, *engine, "SetText", id);
  if (ok && object != nullptr) {
    // Copying the text can throw, and a C++ exception must not travel through Lua's frames. The
    // failure is kept in ok and raised as a Lua error after the handler has ended.
    try {
      object->text.assign(text, len);
      if (!object->text_box) object->text_box = TextBox{};
    } catch (...) {
      ok = false;
    }
  }
  if (!ok) return out_of_memory(L);
  lua_pushboolean(L, object != nullptr);
  return 1;
}

int l_set_text(lua_State* L) {
  if (lua_type(L, 1) == LUA_TNUMBER) return positional_set_text(L);
  read_record(L, "SetText");
  const std::string_view text = text_at(L, field(L, "Text"), "");
  return act(L, "SetText", "set_text", Target::kObjects, [&](GameObject& o, Engine&) {
    o.text.assign(text);
    // An existing box keeps its font, size and colour; only the text changes.
    if (!o.text_box) o.text_box = TextBox{};
  });
}

// --- attachment ---------------------------------------------------------------------------------

int l_attach(lua_State* L) {
  read_record(L, "Attach");
  const int parent = static_cast<int>(number_at(L, kDestination, 0));
  const double ox = number_at(L, field(L, "OffsetX"), 0);
  const double oy = number_at(L, field(L, "OffsetY"), 0);
  // The destination is the parent here, not something to change, so the targets are requested with
  // kObjectsOnly.
  return act(L, "Attach", "attach", Target::kObjectsOnly, [&](GameObject& o, Engine& engine) {
    const GameObject* to = engine.objects.find(parent);
    // An unknown parent, or an object attached to itself, leaves both the link and the position
    // unchanged.
    if (to == nullptr || to->id == o.id) return;
    o.parent = parent;
    // The offset is applied once, now: a parent at (100, 50) with offset (10, -5) puts the object
    // at (110, 45). Later moves of the parent keep that distance through place, which also carries
    // along whatever is attached to this object.
    place(engine, o, to->x + ox, to->y + oy);
  });
}

// The script tables bound to objects, by id, in a registry table (replaced at spawn).
constexpr const char* kScriptTables = "q2host.script_tables";

int l_attach_script_table(lua_State* L) {
  read_record(L, "AttachScriptTable");
  const int table = field(L, "Table");
  // Both values are checked by hand because this primitive takes exactly one id and does not go
  // through act.
  if (lua_type(L, kId) != LUA_TNUMBER || lua_type(L, table) != LUA_TTABLE) {
    return luaL_error(L, "AttachScriptTable: expects Id and Table");
  }
  const int id = static_cast<int>(lua_tointeger(L, kId));
  const bool exists = engine_of(L)->objects.find(id) != nullptr;
  if (!owns_positional(L, *engine_of(L), "AttachScriptTable", id)) return out_of_memory(L);
  if (exists) {
    // Creates the registry table on first use. A second attach to the same id replaces the earlier
    // table.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, kScriptTables);
    lua_pushvalue(L, table);
    lua_rawseti(L, -2, id);
    lua_pop(L, 1);
  }
  Engine* engine = engine_of(L);
  // The flag carries the failure out of the handler, so that the Lua error is raised only once the
  // exception is finished with.
  bool oom = false;
  try {
    trace(L, *engine, "AttachScriptTable", "attach_script", {id}, exists);
  } catch (...) {
    oom = true;
  }
  if (oom) return out_of_memory(L);
  lua_pushboolean(L, exists ? 1 : 0);
  return 1;
}

// --- moves --------------------------------------------------------------------------------------

int positional_move(lua_State* L) {
  const int id = static_cast<int>(luaL_checkinteger(L, 1));
  const double x = luaL_checknumber(L, 2);
  const double y = luaL_checknumber(L, 3);
  Engine* engine = engine_of(L);
  if (!owns_positional(L, *engine, "MoveObject", id)) return out_of_memory(L);
  GameObject* object = engine->objects.edit(id);
  // Goes through place rather than setting x and y, so that attached objects follow.
  if (object != nullptr) place(*engine, *object, x, y);
  lua_pushboolean(L, object != nullptr);
  return 1;
}

// Moves and teleports end where the record says at once: the stand-in has no motion.
int move_primitive(lua_State* L, const char* fn, const char* role) {
  read_record(L, fn);
  const int slot_x = field(L, "OffsetX");
  const int slot_y = field(L, "OffsetY");
  // Either flag makes the offsets relative to the object's own position.
  const bool relative =
      bool_at(L, field(L, "FromCurrentLocation"), false) || bool_at(L, field(L, "Additive"), false);
  const int slot_angle = field(L, "Angle");
  const int slot_distance = field(L, "Distance");
  const int destination = static_cast<int>(number_at(L, kDestination, 0));
  const bool has_destination = lua_type(L, kDestination) == LUA_TNUMBER;
  // Polar motion needs both numbers; with only one of them the record is handled as an offset
  // move.
  const bool polar =
      lua_type(L, slot_angle) == LUA_TNUMBER && lua_type(L, slot_distance) == LUA_TNUMBER;
  const double ox = number_at(L, slot_x, 0);
  const double oy = number_at(L, slot_y, 0);
  const double oz = number_at(L, field(L, "OffsetZ"), 0);  // height above a destination
  const double angle = number_at(L, slot_angle, 0) * kPi / 180;
  const double distance = number_at(L, slot_distance, 0);
  const bool has_x = lua_type(L, slot_x) == LUA_TNUMBER;
  const bool has_y = lua_type(L, slot_y) == LUA_TNUMBER;
  // The first case that fits wins: destination, then polar, then relative, then absolute. For an
  // object at (10, 20) and OffsetX 5 alone, the relative form gives (15, 20) and the absolute form
  // (5, 20).
  return act(L, fn, role, Target::kObjectsOnly, [&](GameObject& o, Engine& engine) {
    double x = o.x;
    double y = o.y;
    if (has_destination) {
      const GameObject* to = engine.objects.find(destination);
      // With an unknown destination the object stays put rather than falling back to the offsets.
      if (to == nullptr) return;
      x = to->x + ox;
      // Height is subtracted because y grows downwards: a destination at (200, 100) with OffsetY
      // 10 and OffsetZ 30 gives (200, 80).
      y = to->y + oy - oz;
    } else if (polar) {
      x += std::cos(angle) * distance;
      // The sine is subtracted for the same reason, so angle 90 and distance 50 take (100, 100) to
      // (100, 50).
      y -= std::sin(angle) * distance;
    } else if (relative) {
      x += ox;
      y += oy;
    } else {
      x = has_x ? ox : x;
      y = has_y ? oy : y;
    }
    place(engine, o, x, y);
  });
}

int l_move_object(lua_State* L) {
  if (lua_type(L, 1) == LUA_TNUMBER) return positional_move(L);
  return move_primitive(L, "MoveObject", "move");
}

int l_teleport(lua_State* L) { return move_primitive(L, "Teleport", "teleport"); }

// --- destroy and properties ---------------------------------------------------------------------

// A destroyed object's script table goes with it; otherwise every table a view ever attached
// would stay until the next map load. Setting an existing entry to nil allocates nothing.
void forget_script_table(lua_State* L, int id) {
  lua_getfield(L, LUA_REGISTRYINDEX, kScriptTables);
  // The table does not exist until something has created it, and then there is nothing to forget.
  if (lua_istable(L, -1)) {
    lua_rawgeti(L, -1, id);
    const bool held = !lua_isnil(L, -1);
    lua_pop(L, 1);
    // Writing under a key that is absent could make the table grow, so only an entry that is
    // present is cleared.
    if (held) {
      lua_pushnil(L);
      lua_rawseti(L, -2, id);
    }
  }
  // Leaves the stack as it was found, which lets forget_script_tables call this for any number of
  // ids.
  lua_pop(L, 1);
}

void forget_script_tables(lua_State* L, void* ud) {
  for (const int id : *static_cast<const std::vector<int>*>(ud)) forget_script_table(L, id);
}

int positional_destroy(lua_State* L) {
  const int id = static_cast<int>(luaL_checkinteger(L, 1));
  Engine* engine = engine_of(L);
  if (!owns_positional(L, *engine, "DestroyObject", id)) return out_of_memory(L);
  const bool destroyed = engine->objects.destroy(id);
  // Runs even when no object had this id, so a leftover table is dropped as well.
  forget_script_table(L, id);
  lua_pushboolean(L, destroyed);
  return 1;
}

int l_destroy_object(lua_State* L) {
  if (lua_type(L, 1) == LUA_TNUMBER) return positional_destroy(L);
  read_record(L, "DestroyObject");
  Engine* engine = engine_of(L);
  // destroy_raise counts the failures still to be simulated. With 2, the companion's next two
  // calls raise and the third destroys as usual; calls by others neither fail nor use up the
  // count.
  if (engine->screen != nullptr && engine->screen->destroy_raise > 0 && called_by_companion(L)) {
    --engine->screen->destroy_raise;
    constexpr const char* kFailure = "stand-in destroy failure";
    // Traced before it raises: the trace shows every call the companion made.
    bool oom = false;
    try {
      if (tracing(*engine)) {
        trace(L, *engine, "DestroyObject", "destroy", named_ids(L, Target::kObjects),
              raised_result(kFailure));
      }
    } catch (...) {
      oom = true;
    }
    if (oom) return out_of_memory(L);
    lua_pushstring(L, kFailure);  // as the engine reports it: no position
    return lua_error(L);
  }
  bool any = false;
  bool oom = false;
  {
    // Lives in its own block so that it is freed before out_of_memory raises; a Lua error may jump
    // past destructors.
    std::vector<int> ids;
    try {
      ids = selected(L, engine->objects, Target::kObjects);
      // Done before the first object is destroyed, while the selected ids still refer to existing
      // objects.
      check_ownership(L, *engine, "DestroyObject", ids, names_any(L, Target::kObjects));
      for (const int id : ids) {
        engine->objects.destroy(id);
      }
      any = !ids.empty();
      if (tracing(*engine)) {
        trace(L, *engine, "DestroyObject", "destroy", named_ids(L, Target::kObjects), any);
      }
    } catch (...) {
      oom = true;
    }
    // Protected: a Lua error must not unwind through the vector's frame.
    if (!oom && !run_protected(L, forget_script_tables, &ids)) oom = true;
  }
  if (oom) return out_of_memory(L);
  lua_pushboolean(L, any ? 1 : 0);
  return 1;
}

int property_primitive(lua_State* L, const char* fn, const char* role, const char* kind) {
  read_record(L, fn);
  const std::string_view property = text_at(L, field(L, "Property"), "");
  const int value = field(L, "Value");
  // Turns any kind of value into text, so 3 is stored as "3" and true as "true". This can run a
  // __tostring metamethod and raise, so it comes before act, and the result stays on the stack to
  // keep the view valid.
  const std::string_view text = luaL_tolstring(L, value, nullptr);
  return act(L, fn, role, Target::kObjects, [&](GameObject& o, Engine&) {
    // The kind prefix keeps the three families apart in one map: kind "thing" with property
    // "Speed" is stored under "thing.Speed", and setting it again overwrites it.
    o.properties[std::string(kind) + "." + std::string(property)] = std::string(text);
  });
}

int l_set_interact_property(lua_State* L) {
  return property_primitive(L, "SetInteractProperty", "interact_property", "interact");
}
int l_set_thing_property(lua_State* L) {
  return property_primitive(L, "SetThingProperty", "thing_property", "thing");
}
int l_set_obstacle_property(lua_State* L) {
  return property_primitive(L, "SetObstacleProperty", "obstacle_property", "obstacle");
}

// These are the names scripts call. The functions repeat them as literals for messages and traces,
// so a rename has to be made in both places. The null pair ends the list.
const luaL_Reg kScreenBindings[] = {
    {"SetAlpha", l_set_alpha},
    {"SetColorRGB", l_set_color_rgb},
    {"SetColor", l_set_color},
    {"SetColorHSB", l_set_color_hsb},
    {"SetAnimation", l_set_animation},
    {"SetAnimationFrameTarget", l_set_animation_frame_target},
    {"StopAnimation", l_stop_animation},
    {"SetAnimationSpeed", l_set_animation_speed},
    {"Flash", l_flash},
    {"StopFlashing", l_stop_flashing},
    {"SetScale", l_set_scale},
    {"SetScaleX", l_set_scale_x},
    {"SetScaleY", l_set_scale_y},
    {"SetAngle", l_set_angle},
    {"FlipHorizontal", l_flip_horizontal},
    {"CreateTextBox", l_create_text_box},
    {"ModifyTextBox", l_modify_text_box},
    {"DestroyTextBox", l_destroy_text_box},
    {"SetText", l_set_text},
    {"Attach", l_attach},
    {"AttachScriptTable", l_attach_script_table},
    {"MoveObject", l_move_object},
    {"Teleport", l_teleport},
    {"DestroyObject", l_destroy_object},
    {"SetInteractProperty", l_set_interact_property},
    {"SetThingProperty", l_set_thing_property},
    {"SetObstacleProperty", l_set_obstacle_property},
    {nullptr, nullptr},
};

}  // namespace

const luaL_Reg* screen_bindings() { return kScreenBindings; }

// Gives other code the same registry key, so that the table can be replaced without repeating the
// string.
const char* script_tables_key() { return kScriptTables; }

}  // namespace q2host

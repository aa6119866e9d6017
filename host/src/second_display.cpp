// The stand-in's second display: bridge answers, the registered picture, and its output files.
#include "q2host/second_display.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <limits>
#include <lua.hpp>

#include "q2host/engine.hpp"
#include "q2host/json_text.hpp"
#include "q2host/log_line.hpp"
#include "q2host/protected.hpp"
#include "q2mods/second_screen.hpp"

namespace q2host {
namespace {

namespace screen = q2mods::second_screen;
constexpr double kLogicalWidth = screen::layout::kWidth;
constexpr double kLogicalHeight = screen::layout::kHeight;

// A canvas width the companion publishes for one of its modes.
bool mode_width(double width) {
  return std::any_of(screen::kModes.begin(), screen::kModes.end(),
                     [width](const screen::Mode& mode) { return mode.canvas_width == width; });
}

JsonValue numbers_json(std::initializer_list<double> values) {
  JsonValue out = JsonValue::array();
  for (const double v : values) out.push_back(json_number(v));
  return out;
}

// A bridge call's trace line: its arguments and its result.
using BridgeLine = std::pair<JsonValue, JsonValue>;

BridgeLine no_args(JsonValue result) { return {JsonValue::array(), std::move(result)}; }

// A generation as a log line shows it.
std::string number_text(double n) { return json_text(json_number(n)); }

// Reads what each drawn object's script table says it is, by the companion's and the host's
// own button fields.
struct ButtonRead {
  Picture* picture;
};

void read_buttons_body(lua_State* L, void* ud) {
  Picture* picture = static_cast<ButtonRead*>(ud)->picture;
  lua_getfield(L, LUA_REGISTRYINDEX, script_tables_key());
  if (lua_type(L, -1) != LUA_TTABLE) return;
  const int tables = lua_gettop(L);
  for (PictureGroup& group : picture->groups) {
    for (PictureObject& entry : group.objects) {
      lua_rawgeti(L, tables, entry.id);
      if (lua_type(L, -1) == LUA_TTABLE) {
        // Raw reads first (a script table may carry metamethods), then the C++ record.
        const int table = lua_gettop(L);
        for (const std::string_view key :
             {screen::published::kTabModeField, std::string_view{"CategoryIndex"},
              std::string_view{"TraitData"}, std::string_view{"ResourceData"}}) {
          lua_pushlstring(L, key.data(), key.size());
          lua_rawget(L, table);
        }
        const bool tab = lua_type(L, -4) == LUA_TSTRING;
        const bool category = lua_type(L, -3) == LUA_TNUMBER;
        try {  // no C++ exception may cross the protected call
          PictureButton button;
          button.kind = tab                 ? "tab"
                        : category          ? "category"
                        : !lua_isnil(L, -2) ? "trait"
                        : !lua_isnil(L, -1) ? "resource"
                                            : "other";
          if (tab) button.mode = lua_tostring(L, -4);
          if (category) button.category = lua_tonumber(L, -3);
          entry.button = std::move(button);
        } catch (...) {
        }
        lua_pop(L, 4);
      }
      lua_pop(L, 1);
    }
  }
}

}  // namespace

SecondDisplay::SecondDisplay(Engine& engine, SecondDisplaySettings settings)
    : engine_(engine), settings_(std::move(settings)) {
  if (settings_.out_dir.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(settings_.out_dir, ec);
  if (ec) {
    engine_.log(log_line(lines::kHostDisplayUncreated, {settings_.out_dir, ec.message()}));
    settings_.out_dir.clear();
    return;
  }
  // Each launch writes a fresh set: call logs from a previous run would read as this one's.
  bridge_log_ = std::fopen((settings_.out_dir + "/bridge.jsonl").c_str(), "w");
  engine_log_ = std::fopen((settings_.out_dir + "/engine.jsonl").c_str(), "w");
  if (bridge_log_ == nullptr || engine_log_ == nullptr) {
    engine_.log("q2host: second display: cannot open the call logs in " + settings_.out_dir + ": " +
                std::strerror(errno));
  }
}

SecondDisplay::~SecondDisplay() {
  if (bridge_log_ != nullptr) std::fclose(bridge_log_);
  if (engine_log_ != nullptr) std::fclose(engine_log_);
}

// --- output files -------------------------------------------------------------------------------

void SecondDisplay::append(std::FILE* file, const std::string& line) {
  if (file == nullptr) return;
  std::fwrite(line.data(), 1, line.size(), file);
  std::fputc('\n', file);
  std::fflush(file);
}

void SecondDisplay::write_bridge_line(const char* fn, const JsonValue& args,
                                      const JsonValue& result) {
  const JsonValue line = {
      {"frame", engine_.clock.launch_frame()}, {"fn", fn}, {"args", args}, {"result", result}};
  const std::string text = json_text(line);
  if (bridge_observer_) bridge_observer_(text);
  append(bridge_log_, text);
}

void SecondDisplay::engine_call(const CompanionCall& call) {
  if (engine_log_ == nullptr) return;
  const JsonValue line = {{"frame", engine_.clock.launch_frame()},
                          {"fn", call.fn},
                          {"role", call.role},
                          {"ids", call.ids},
                          {"result", call.result}};
  append(engine_log_, json_text(line));
}

void SecondDisplay::write_picture(const Picture& picture) {
  ++written_;
  if (settings_.out_dir.empty()) return;
  char stem[16];
  std::snprintf(stem, sizeof stem, "%04d", written_);
  const std::string base = settings_.out_dir + "/" + stem;
  // Each file appears whole or not at all: a viewer may be watching the directory.
  std::string error;
  if (write_picture_png(picture, base + ".png.tmp", &error)) {
    std::rename((base + ".png.tmp").c_str(), (base + ".png").c_str());
  } else {
    std::remove((base + ".png.tmp").c_str());
    engine_.log("q2host: second display: " + error);
  }
  const std::string tmp = base + ".json.tmp";
  if (std::FILE* f = std::fopen(tmp.c_str(), "w")) {
    const std::string json = picture_json(picture, true) + "\n";
    const bool ok = std::fwrite(json.data(), 1, json.size(), f) == json.size();
    if (std::fclose(f) == 0 && ok) {
      std::rename(tmp.c_str(), (base + ".json").c_str());
    } else {
      std::remove(tmp.c_str());
      engine_.log("q2host: second display: cannot write " + base + ".json");
    }
  }
}

// --- the picture --------------------------------------------------------------------------------

Picture SecondDisplay::render() const {
  Picture picture;
  picture.frame = engine_.clock.launch_frame();
  picture.generation = generation_;
  picture.width = visible_width_;
  picture.height = visible_height_;
  for (const std::string& name : groups_) {
    PictureGroup group;
    group.name = name;
    for (const int id : engine_.objects.ids_in_group(name)) {
      group.objects.push_back({id, *engine_.objects.find(id), std::nullopt});
    }
    picture.groups.push_back(std::move(group));
  }
  return picture;
}

void SecondDisplay::read_buttons(Picture* picture) const {
  if (L_ == nullptr) return;
  ButtonRead read{picture};
  run_protected(L_, read_buttons_body, &read);
}

void SecondDisplay::end_of_frame() {
  show_registered();
  check_departed();
  release_touches();
}

void SecondDisplay::check_departed() {
  const double blanked = engine_.screen != nullptr ? engine_.screen->cleared_generation : -1;
  if (!has_picture_ || shown_.generation >= blanked || shown_.generation == reported_departed_) {
    return;
  }
  for (const PictureGroup& group : shown_.groups) {
    if (group.objects.empty()) continue;
    reported_departed_ = shown_.generation;
    ownership_violation(engine_, "the second display still shows generation " +
                                     number_text(shown_.generation) + " after generation " +
                                     number_text(blanked) + " was blanked");
    return;
  }
}

void SecondDisplay::show_registered() {
  if (!registered_ || held_ || keep_committed_) return;
  // Nothing moved in the scene or in what is registered: the picture on screen is current.
  Scene scene{engine_.objects.revision(), generation_, visible_width_, visible_height_, groups_};
  if (has_picture_ && scene == rendered_) return;
  rendered_ = std::move(scene);
  ++renders_;
  Picture picture = render();
  read_buttons(&picture);
  if (has_picture_ && same_picture(picture, shown_)) {
    // The same scene under a new generation (a blank after a blank, a rebuild that looks the
    // same): gestures are stamped with it from now on, but there is no new picture to write.
    shown_.generation = picture.generation;
    return;
  }
  shown_ = std::move(picture);
  has_picture_ = true;
  write_picture(shown_);
}

// --- the bridge ---------------------------------------------------------------------------------

bool SecondDisplay::enabled() {
  log_bridge("dualscreen_enabled", [this] { return no_args(settings_.enabled); });
  return settings_.enabled;
}

// --- timeline and test controls ------------------------------------------------------------

double SecondDisplay::canvas_fit() const {
  return std::min(physical_width_ / visible_width_, physical_height_ / kLogicalHeight);
}

void SecondDisplay::set_physical_size(double width, double height) {
  if (width == physical_width_ && height == physical_height_) return;
  physical_width_ = width;
  physical_height_ = height;
  ++layout_revision_;
  barrier();  // a finger measured against the old fit means nothing on the new one
}

void SecondDisplay::refuse(Refusable what, long count) {
  refusals_[static_cast<int>(what)] = count < 0 ? -1 : count;
  if (what == Refusable::kCanvas) refused_canvas_width_.reset();
}

void SecondDisplay::refuse_canvas_width(double width) {
  refusals_[static_cast<int>(Refusable::kCanvas)] = 0;
  refused_canvas_width_ = width;
}

void SecondDisplay::accept(Refusable what) {
  refusals_[static_cast<int>(what)] = 0;
  if (what == Refusable::kCanvas) refused_canvas_width_.reset();
}

bool SecondDisplay::refused(Refusable what) {
  long& left = refusals_[static_cast<int>(what)];
  if (left == 0) return false;
  if (left > 0) --left;
  return true;
}

void SecondDisplay::push_mode_gesture(const std::string& mode) {
  q2mods::BridgeGesture gesture;
  gesture.kind = "mode";
  gesture.zone = "chrome";
  gesture.generation = shown_generation();
  gesture.mode = mode;
  gestures_.push_back(std::move(gesture));
}

// --- the bridge, continued ----------------------------------------------------------------------

bool SecondDisplay::canvas(double host_width, double host_height, double visible_width,
                           double visible_height) {
  const bool refused_width = refused_canvas_width_ && *refused_canvas_width_ == visible_width;
  const bool ok = settings_.enabled && host_width > 0 && host_height > 0 &&
                  mode_width(visible_width) && visible_height == screen::kCanvasHeight &&
                  !refused_width && !refused(Refusable::kCanvas);
  if (ok) {
    canvas_published_ = true;
    visible_width_ = visible_width;
    visible_height_ = visible_height;
  }
  log_bridge("dualscreen_canvas", [&] {
    return BridgeLine{numbers_json({host_width, host_height, visible_width, visible_height}), ok};
  });
  return ok;
}

bool SecondDisplay::probe_ready() {
  const bool ok = settings_.enabled && settings_.proof;
  log_bridge("dualscreen_probe_ready", [ok] { return no_args(ok); });
  return ok;
}

bool SecondDisplay::ready() {
  const bool ok = settings_.enabled && canvas_published_ && ready_on_;
  log_bridge("dualscreen_ready", [ok] { return no_args(ok); });
  return ok;
}

q2mods::BridgeValue SecondDisplay::content_epoch() {
  const q2mods::BridgeValue epoch =
      epoch_override_ ? *epoch_override_ : q2mods::BridgeValue::of(content_epoch_);
  log_bridge("dualscreen_content_epoch", [&epoch] {
    JsonValue shown;
    if (epoch.kind == q2mods::BridgeValue::Kind::kNumber) {
      shown = json_number_or_text(epoch.number);
    } else if (epoch.kind == q2mods::BridgeValue::Kind::kText) {
      shown = epoch.text;
    }
    return no_args(std::move(shown));
  });
  return epoch;
}

void SecondDisplay::leave_to_title() {
  epoch_override_.reset();
  at_title_ = true;
  title_map_loads_ = engine_.map_loads.size();
  ++content_epoch_;
  barrier();
}

void SecondDisplay::save_loaded() {
  epoch_override_.reset();
  at_title_ = false;
  ++content_epoch_;
  barrier();
}

bool SecondDisplay::content_ready() {
  if (content_ready_raise_) {
    constexpr const char* kFailure = "stand-in content-ready failure";
    log_bridge("dualscreen_content_ready", [] { return no_args(raised_result(kFailure)); });
    throw q2mods::BridgeError(kFailure);
  }
  // Run content exists once the game has left the title for a map (or loaded a save).
  const bool ok = !content_ready_off_ && (at_title_ ? engine_.map_loads.size() > title_map_loads_
                                                    : !engine_.map_loads.empty());
  log_bridge("dualscreen_content_ready", [ok] { return no_args(ok); });
  return ok;
}

bool SecondDisplay::groups(const std::vector<std::string>& names, double host_width,
                           double host_height, double generation) {
  companion_generation_seen(engine_, generation, names.empty());
  const bool ok = settings_.enabled && generation >= generation_ && !refused(Refusable::kGroups);
  if (ok) {
    // An empty list blanks the display as a clear does; neither ends an open held update,
    // which only its end or abort closes.
    keep_committed_ = false;
    groups_ = names;
    generation_ = generation;
    registered_ = true;
  }
  log_bridge("dualscreen_groups", [&] {
    JsonValue args = numbers_json({host_width, host_height, generation});
    args.insert(args.begin(), JsonValue(names));
    return BridgeLine{std::move(args), ok};
  });
  return ok;
}

void SecondDisplay::clear(double generation) {
  companion_generation_seen(engine_, generation, true);
  // Blanks what is shown; with nothing ever shown there is nothing to blank.
  if (registered_ && generation >= generation_) {
    // An open held update stays open: the last committed picture stays on screen until the
    // companion ends or aborts it (an orphan freezes the display, as a device's would).
    keep_committed_ = false;
    groups_.clear();
    generation_ = generation;
    registered_ = true;
  }
  log_bridge("dualscreen_clear", [generation] {
    return BridgeLine{numbers_json({generation}), nullptr};
  });
}

std::optional<q2mods::BridgeLayout> SecondDisplay::layout() {
  // The canvas is fitted whole into the physical display, at its left edge and centred
  // vertically (so a physical pixel is a logical one on a display of the layout's size); the
  // backdrop covers all of it in logical units, the menu backing the canvas above the tab bar,
  // the chrome backing the bar.
  const double vw = visible_width_;
  const double fit = canvas_fit();
  if (vw != fitted_width_) {
    if (fitted_width_ != 0) ++layout_generation_;
    fitted_width_ = vw;
  }
  constexpr double kBar = screen::tab_bar::kBackingHeight;  // at the bottom of the canvas
  q2mods::BridgeTransform background{physical_width_ / fit / 2, kLogicalHeight / 2,
                                     physical_width_ / fit / kLogicalWidth,
                                     physical_height_ / fit / kLogicalHeight};
  q2mods::BridgeTransform menu{vw / 2, (kLogicalHeight - kBar) / 2, vw / kLogicalWidth,
                               (kLogicalHeight - kBar) / kLogicalHeight};
  q2mods::BridgeTransform chrome{vw / 2, kLogicalHeight - kBar / 2, vw / kLogicalWidth,
                                 kBar / kLogicalHeight};
  q2mods::BridgeLayout layout{background, menu, chrome, q2mods::BridgeValue::of(layout_revision_),
                              q2mods::BridgeValue::of(layout_generation_)};
  switch (layout_fault_) {
    case LayoutFault::kNone:
      break;
    case LayoutFault::kNan:
      layout.background->scale_x = std::nan("");
      break;
    case LayoutFault::kZero:
      layout.menu_background->scale_y = 0;
      break;
    case LayoutFault::kNegative:
      layout.chrome_background->scale_x = -1;
      break;
    case LayoutFault::kInfinite:
      layout.background->x = std::numeric_limits<double>::infinity();
      break;
    case LayoutFault::kMissing:
      layout.chrome_background.reset();
      break;
  }
  log_bridge("dualscreen_layout", [&] {
    // As the companion receives it: a missing transform is no field at all.
    JsonValue shown = JsonValue::object();
    const auto transform = [&shown](const char* name,
                                    const std::optional<q2mods::BridgeTransform>& t) {
      if (!t) return;
      shown[name] = {{"x", json_number_or_text(t->x)},
                     {"y", json_number_or_text(t->y)},
                     {"scaleX", json_number_or_text(t->scale_x)},
                     {"scaleY", json_number_or_text(t->scale_y)}};
    };
    transform("background", layout.background);
    transform("menuBackground", layout.menu_background);
    transform("chromeBackground", layout.chrome_background);
    shown["revision"] = json_number(layout_revision_);
    shown["generation"] = json_number(layout_generation_);
    return no_args(std::move(shown));
  });
  return layout;
}

std::optional<q2mods::BridgeGesture> SecondDisplay::poll() {
  if (gestures_.empty()) {
    log_bridge("dualscreen_poll", [] { return no_args(nullptr); });
    return std::nullopt;
  }
  q2mods::BridgeGesture gesture = std::move(gestures_.front());
  gestures_.pop_front();
  // The record as the companion receives it: `pointer_id`, and `mode` only on a mode gesture.
  log_bridge("dualscreen_poll", [&gesture] {
    JsonValue record = {{"kind", gesture.kind},
                        {"pointer_id", json_number_or_text(gesture.pointer_id)},
                        {"zone", gesture.zone},
                        {"x", json_number_or_text(gesture.x)},
                        {"y", json_number_or_text(gesture.y)},
                        {"generation", json_number_or_text(gesture.generation)}};
    if (!gesture.mode.empty()) record["mode"] = gesture.mode;
    return no_args(std::move(record));
  });
  return gesture;
}

std::string SecondDisplay::held_text() const {
  return "[" + number_text(held_epoch_) + ", " + number_text(held_ ? *held_ : 0) + "]";
}

void SecondDisplay::not_open(const char* fn, double epoch, double token) {
  ownership_violation(engine_, std::string(fn) + " [" + number_text(epoch) + ", " +
                                   number_text(token) + "] from the companion: " +
                                   (held_ ? "the open held update is " + held_text()
                                          : std::string("no held update is open")));
}

void SecondDisplay::launch_ended(bool work_in_progress) {
  if (!held_ || work_in_progress) return;
  ownership_violation(engine_, "the held update " + held_text() +
                                   " was neither ended nor aborted when the launch ended");
}

std::optional<double> SecondDisplay::update_begin(double epoch) {
  std::optional<double> token;
  if (held_) {
    // One at a time: the begin is refused, and whoever holds the open one has lost track of it.
    ownership_violation(engine_, "dualscreen_update_begin [" + number_text(epoch) +
                                     "] from the companion while the held update " + held_text() +
                                     " is open");
  } else if (settings_.enabled && !refused(Refusable::kBegin)) {
    token = next_token_++;
    held_ = token;
    held_epoch_ = epoch;
  }
  log_bridge("dualscreen_update_begin", [epoch, token] {
    return BridgeLine{numbers_json({epoch}), token ? json_number(*token) : JsonValue()};
  });
  return token;
}

bool SecondDisplay::update_end(double epoch, double token) {
  const bool open = held_ && *held_ == token;
  if (!open) not_open("dualscreen_update_end", epoch, token);
  const bool ok = open && !refused(Refusable::kEnd);
  // A refused end leaves the update open: the companion aborts it.
  if (ok) held_.reset();
  log_bridge("dualscreen_update_end", [epoch, token, ok] {
    return BridgeLine{numbers_json({epoch, token}), ok};
  });
  return ok;
}

void SecondDisplay::update_abort(double epoch, double token) {
  if (!held_ || *held_ != token) {
    not_open("dualscreen_update_abort", epoch, token);
  } else {
    held_.reset();
    // Only the dropped update's own objects must not show; a newer generation registered since
    // it began shows as usual.
    keep_committed_ = generation_ <= held_epoch_;
  }
  log_bridge("dualscreen_update_abort", [epoch, token] {
    return BridgeLine{numbers_json({epoch, token}), nullptr};
  });
}

std::optional<double> SecondDisplay::clock() {
  if (!clock_on_) {
    log_bridge("dualscreen_clock", [] { return no_args(nullptr); });
    return std::nullopt;
  }
  // Real time, not the frames' virtual clock: the companion times its own work with it.
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_)
          .count();
  log_bridge("dualscreen_clock", [ms] { return no_args(json_number(ms)); });
  return ms;
}

// --- bridge functions a native layer may lack ------------------------------------------------

namespace {

constexpr const char* kHeldUpdates[] = {"dualscreen_update_begin", "dualscreen_update_end",
                                        "dualscreen_update_abort"};
constexpr const char* kClear[] = {"dualscreen_clear"};
constexpr const char* kRemovedKey = "q2host.removed_bridge_functions";

struct Move {
  const char* const* names;
  std::size_t count;
  bool present;
};

// Moves the named members between the native table and a registry table that keeps them.
void move_bridge_functions(lua_State* L, void* ud) {
  const Move& move = *static_cast<const Move*>(ud);
  lua_getglobal(L, "Q2Mods");
  if (lua_type(L, -1) != LUA_TTABLE) luaL_error(L, "no native table");
  const int native = lua_gettop(L);
  lua_getfield(L, LUA_REGISTRYINDEX, kRemovedKey);
  if (lua_type(L, -1) != LUA_TTABLE) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kRemovedKey);
  }
  const int removed = lua_gettop(L);
  const int from = move.present ? removed : native;
  const int to = move.present ? native : removed;
  for (std::size_t i = 0; i < move.count; ++i) {
    lua_getfield(L, from, move.names[i]);
    if (!lua_isnil(L, -1)) {
      lua_setfield(L, to, move.names[i]);
      lua_pushnil(L);
      lua_setfield(L, from, move.names[i]);
    } else {
      lua_pop(L, 1);
    }
  }
  lua_pop(L, 2);
}

}  // namespace

bool set_held_update_functions(lua_State* L, bool present, std::string* error) {
  Move move{kHeldUpdates, std::size(kHeldUpdates), present};
  return run_protected(L, move_bridge_functions, &move, error);
}

bool set_clear_function(lua_State* L, bool present, std::string* error) {
  Move move{kClear, std::size(kClear), present};
  return run_protected(L, move_bridge_functions, &move, error);
}

}  // namespace q2host

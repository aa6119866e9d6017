// The stand-in's second display: bridge answers, the registered picture, and its output files.
#include "q2host/second_display.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <lua.hpp>

#include "q2host/engine.hpp"
#include "q2host/protected.hpp"
#include "second_display_json.hpp"

namespace q2host {
namespace {

constexpr double kLogicalHeight = 1080;

std::string bool_json(bool b) { return b ? "true" : "false"; }

std::string numbers_json(std::initializer_list<double> values) {
  std::string out = "[";
  bool first = true;
  for (const double v : values) {
    out += (first ? "" : ", ") + json_number(v);
    first = false;
  }
  return out + "]";
}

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
        for (const char* key : {"Q2DSMode", "CategoryIndex", "TraitData", "ResourceData"}) {
          lua_pushstring(L, key);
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
    engine_.log("q2host: second display: cannot create " + settings_.out_dir + ": " + ec.message());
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

void SecondDisplay::log_bridge(const char* fn, const std::string& args, const std::string& result) {
  append(bridge_log_, "{\"frame\": " + std::to_string(engine_.clock.frame) + ", \"fn\": \"" + fn +
                          "\", \"args\": " + args + ", \"result\": " + result + "}");
}

void SecondDisplay::engine_call(const CompanionCall& call) {
  std::string ids = "[";
  for (std::size_t i = 0; i < call.ids.size(); ++i) {
    ids += (i ? ", " : "") + std::to_string(call.ids[i]);
  }
  append(engine_log_, "{\"frame\": " + std::to_string(engine_.clock.frame) + ", \"fn\": " +
                          json_quote(call.fn) + ", \"role\": " + json_quote(call.role) +
                          ", \"ids\": " + ids + "], \"result\": " + call.result_json + "}");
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
  picture.frame = engine_.clock.frame;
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
  if (!registered_ || held_ || keep_committed_) return;
  Picture picture = render();
  read_buttons(&picture);
  std::string key = picture_json(picture, false);
  if (has_picture_ && key == shown_key_) return;
  shown_key_ = std::move(key);
  shown_ = std::move(picture);
  has_picture_ = true;
  write_picture(shown_);
}

// --- the bridge ---------------------------------------------------------------------------------

bool SecondDisplay::enabled() {
  log_bridge("dualscreen_enabled", "[]", bool_json(settings_.enabled));
  return settings_.enabled;
}

bool SecondDisplay::canvas(double host_width, double host_height, double visible_width,
                           double visible_height) {
  const bool ok = settings_.enabled && host_width > 0 && host_height > 0 &&
                  (visible_width == 1460 || visible_width == 1220) &&
                  visible_height == kLogicalHeight;
  if (ok) {
    canvas_published_ = true;
    visible_width_ = visible_width;
    visible_height_ = visible_height;
  }
  log_bridge("dualscreen_canvas",
             numbers_json({host_width, host_height, visible_width, visible_height}), bool_json(ok));
  return ok;
}

bool SecondDisplay::probe_ready() {
  const bool ok = settings_.enabled && settings_.proof;
  log_bridge("dualscreen_probe_ready", "[]", bool_json(ok));
  return ok;
}

bool SecondDisplay::ready() {
  const bool ok = settings_.enabled && canvas_published_;
  log_bridge("dualscreen_ready", "[]", bool_json(ok));
  return ok;
}

q2mods::BridgeValue SecondDisplay::content_epoch() {
  log_bridge("dualscreen_content_epoch", "[]", json_number(content_epoch_));
  return q2mods::BridgeValue::of(content_epoch_);
}

void SecondDisplay::leave_to_title() {
  at_title_ = true;
  title_map_loads_ = engine_.map_loads.size();
  ++content_epoch_;
}

void SecondDisplay::save_loaded() {
  at_title_ = false;
  ++content_epoch_;
}

bool SecondDisplay::content_ready() {
  if (content_ready_raise_) {
    log_bridge("dualscreen_content_ready", "[]", "\"raised\"");
    throw q2mods::BridgeError("stand-in content-ready failure");
  }
  // Run content exists once the game has left the title for a map (or loaded a save).
  const bool ok =
      at_title_ ? engine_.map_loads.size() > title_map_loads_ : !engine_.map_loads.empty();
  log_bridge("dualscreen_content_ready", "[]", bool_json(ok));
  return ok;
}

bool SecondDisplay::groups(const std::vector<std::string>& names, double host_width,
                           double host_height, double generation) {
  const bool ok = settings_.enabled && generation >= generation_;
  if (ok) {
    keep_committed_ = false;
    groups_ = names;
    generation_ = generation;
    registered_ = true;
  }
  std::string list = "[";
  for (std::size_t i = 0; i < names.size(); ++i) {
    list += (i ? ", " : "") + json_quote(names[i]);
  }
  log_bridge("dualscreen_groups",
             "[" + list + "], " + json_number(host_width) + ", " + json_number(host_height) + ", " +
                 json_number(generation) + "]",
             bool_json(ok));
  return ok;
}

void SecondDisplay::clear(double generation) {
  // Blanks what is shown; with nothing ever shown there is nothing to blank.
  if (registered_ && generation >= generation_) {
    keep_committed_ = false;
    groups_.clear();
    generation_ = generation;
    registered_ = true;
  }
  log_bridge("dualscreen_clear", numbers_json({generation}), "null");
}

std::optional<q2mods::BridgeLayout> SecondDisplay::layout() {
  // The stand-in's display is 1920 x 1080: the fit is the identity, centred on the canvas.
  const q2mods::BridgeTransform centre{visible_width_ / 2, kLogicalHeight / 2, 1, 1};
  q2mods::BridgeLayout layout{centre, centre, centre, q2mods::BridgeValue::of(1),
                              q2mods::BridgeValue::of(1)};
  log_bridge("dualscreen_layout", "[]",
             "{\"x\": " + json_number(centre.x) + ", \"y\": " + json_number(centre.y) +
                 ", \"revision\": 1, \"generation\": 1}");
  return layout;
}

std::optional<q2mods::BridgeGesture> SecondDisplay::poll() {
  log_bridge("dualscreen_poll", "[]", "null");
  return std::nullopt;
}

std::optional<double> SecondDisplay::update_begin(double epoch) {
  std::optional<double> token;
  if (settings_.enabled && !held_) {
    token = next_token_++;
    held_ = token;
  }
  log_bridge("dualscreen_update_begin", numbers_json({epoch}),
             token ? json_number(*token) : "null");
  return token;
}

bool SecondDisplay::update_end(double epoch, double token) {
  const bool ok = held_ && *held_ == token;
  if (ok) held_.reset();
  log_bridge("dualscreen_update_end", numbers_json({epoch, token}), bool_json(ok));
  return ok;
}

void SecondDisplay::update_abort(double epoch, double token) {
  if (held_ && *held_ == token) {
    held_.reset();
    keep_committed_ = true;
  }
  log_bridge("dualscreen_update_abort", numbers_json({epoch, token}), "null");
}

std::optional<double> SecondDisplay::clock() {
  const double ms = engine_.clock.now() * 1000;
  log_bridge("dualscreen_clock", "[]", json_number(ms));
  return ms;
}

}  // namespace q2host

// What the engine bindings operate on: the virtual clock, the object store, the script threads
// and the records a test inspects after a launch.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "q2mods/native.hpp"

struct lua_State;
struct luaL_Reg;

namespace q2host {

class ScriptThreads;
struct GameWorld;

// Frames advance time, not the wall clock, so every run is reproducible.
struct VirtualClock {
  static constexpr int kFramesPerSecond = 60;
  long frame = 0;         // frames completed
  bool in_frame = false;  // between the start of frame `frame + 1` and its end
  double now() const { return static_cast<double>(frame) / kFramesPerSecond; }
  static constexpr double dt() { return 1.0 / kFramesPerSecond; }
  // The frame a record carries: 0 for start-up, the late phase and frame 0's events; N from the
  // events of frame N through the N-th frame-function call and that frame's script threads.
  long launch_frame() const { return in_frame ? frame + 1 : frame; }
  void begin_frame() { in_frame = true; }
  void advance() {
    ++frame;
    in_frame = false;
  }
};

// A text box on an object: what the object shows as text.
struct TextBox {
  std::string font;
  double size = 24;
  std::string justification = "Center";
  std::array<double, 4> colour{255, 255, 255, 255};
  double offset_x = 0;
  double offset_y = 0;
  bool hidden = false;  // an invisible text (it only carries data)
};

struct GameObject {
  int id = 0;
  std::string name;  // the template or obstacle name it was spawned from
  std::string group;
  std::string text;  // set on text boxes
  double x = 0;
  double y = 0;
  double alpha = 1;
  double scale = 1;  // the uniform scale; scale_x and scale_y multiply it
  double scale_x = 1;
  double scale_y = 1;
  double angle = 0;
  bool flip_x = false;
  std::array<double, 4> colour{255, 255, 255, 255};
  std::string animation;              // "" when none
  std::vector<std::string> overlays;  // animations created on it (highlights, ...)
  double animation_speed = 1;
  double animation_frame = 0;
  bool flashing = false;
  std::optional<TextBox> text_box;
  int parent = 0;  // the object it is attached to, 0 when none
  bool usable = true;
  std::map<std::string, std::string> properties;  // interact, thing and obstacle properties
  // The companion generation that owns it when the companion spawned it; the host's own
  // objects have none.
  std::optional<double> companion_generation;
};

// The engine's scene: objects by id, grouped by name. A map load empties it.
class ObjectStore {
 public:
  int spawn(std::string name, std::string group, double x, double y);
  bool destroy(int id);
  // The object to change, or nullptr; every change of the scene goes through here (or spawn,
  // place, destroy, clear), so `revision` tells whether anything may have changed.
  GameObject* edit(int id);
  const GameObject* find(int id) const;
  // Counts the changes to the scene: equal revisions, the same scene. A second display renders
  // only when it moved.
  unsigned long revision() const { return revision_; }
  std::vector<int> ids_in_group(std::string_view group) const;
  int next_in_group(std::string_view group, int after) const;  // 0 when none
  // Spawns under a fixed id (a boss the content addresses by id); false when the id is taken.
  bool place(int id, std::string name, std::string group, double x, double y);
  std::size_t size() const { return objects_.size(); }
  // Every id, ascending.
  std::vector<int> all_ids() const;
  // Empties the scene. Ids start again from 1, as the game's do when a map loads into the same
  // script state: an id of the departed map may name a new object a moment later.
  void clear() {
    objects_.clear();
    next_id_ = 1;
    ++revision_;
  }

 private:
  std::map<int, GameObject> objects_;
  int next_id_ = 1;
  unsigned long revision_ = 0;
};

class ContentReader;
struct ScreenEngine;

// One call of the package-load binding, as the engine received it.
struct PackageRequest {
  std::vector<std::string> names;  // in request order
  std::string group;               // "" when the call named none
  bool log_missing = false;
};

struct Engine {
  explicit Engine(q2mods::LogFn log_fn);
  ~Engine();

  q2mods::LogFn log;
  VirtualClock clock;
  ObjectStore objects;
  std::unique_ptr<ScriptThreads> threads;  // set once the state exists
  std::vector<std::string> debug_prints;   // the in-game console: texts given to DebugPrint
  std::vector<std::string> map_loads;      // map names, in load order
  std::vector<long> map_load_frames;       // the frame of each, in load order
  std::vector<std::string> banks_loaded;   // audio banks by stem
  int threads_killed = 0;                  // by map loads
  int asserts = 0;                         // failed engine assertions (logged, not fatal)

  // Packages: opened as Packages/<tier>/<name>.pkg through `content` (when set).
  ContentReader* content = nullptr;
  std::string package_tier = "720p";
  std::vector<PackageRequest> package_requests;
  std::vector<std::string> packages_loaded;  // by the package-load binding, first loads only
  std::set<std::string> resident_packages;   // those plus every map's own package
  std::vector<std::string> voice_banks_loaded;

  // Screen and input state the screen bindings keep.
  std::set<std::string> frozen_by;     // reasons the player is frozen for; empty = free
  std::set<std::string> input_blocks;  // names holding an input block
  bool cursor_enabled = false;
  int cursor_target = 0;                              // object id the gamepad cursor is on
  std::vector<int> cursor_teleports;                  // destinations, in call order
  std::map<std::string, std::string> config_options;  // name -> value as text
  // Draw groups, host effects and the second display (screen_engine.hpp); set once the state
  // exists.
  std::unique_ptr<ScreenEngine> screen;
  // Called by every map load after the scene is emptied: the host's map-time content reads.
  // Must not throw anything but bad_alloc.
  std::function<void(const std::string& map)> on_map_load;
  // Asked first by every map load; an error text makes the load raise it. May end the process.
  std::function<std::optional<std::string>(const std::string& map)> before_map_load;
  // The game's state beyond the scene (texts, videos, faults); see game_world.hpp.
  std::shared_ptr<GameWorld> world;
};

// The line a failed engine assertion logs: only where it stands, like the game's own.
std::string assert_line(std::string_view file, int line);

// The game's own bindings (engine_game_bindings.cpp); the table ends in {nullptr, nullptr}.
const luaL_Reg* game_bindings();

// Registers every engine binding as a global C function over `engine`, from one table.
void register_engine_bindings(lua_State* L, Engine* engine);

// The global names of the bindings, in registration order.
std::vector<std::string> engine_binding_names();

}  // namespace q2host

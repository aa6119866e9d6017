// The stand-in host's second display: its side of the companion bridge. It keeps the canvas and
// the registered groups of the latest accepted generation, renders them from the object store
// once a frame, and, given an output directory, writes each new picture (PNG and JSON) and logs
// every bridge call and every engine call the companion makes.
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "q2host/engine.hpp"
#include "q2host/screen_engine.hpp"
#include "q2mods/dual_screen_bridge.hpp"
#include "q2mods/second_screen.hpp"

struct lua_State;

namespace q2host {

// The picture the second display shows, as data.
struct PictureButton {
  std::string kind;  // "tab", "category", "trait", "resource", "other"
  std::string mode;  // tabs
  std::optional<double> category;
};

struct PictureObject {
  int id = 0;
  GameObject object;  // a copy, as it was drawn
  std::optional<PictureButton> button;
};

struct PictureGroup {
  std::string name;
  std::vector<PictureObject> objects;
};

struct Picture {
  long frame = 0;
  double generation = 0;
  double width = 0;  // the visible canvas
  double height = 0;
  std::vector<PictureGroup> groups;
};

// The JSON of a picture in the output format; `with_frame` false leaves the frame out.
std::string picture_json(const Picture& picture, bool with_frame);
// Whether two pictures show the same scene: every field the picture's JSON carries, but the
// frame and the generation (which nothing on the display shows).
bool same_picture(const Picture& a, const Picture& b);
// Draws `picture` into a PNG file. False with `error` set when it cannot.
bool write_picture_png(const Picture& picture, const std::string& path, std::string* error);

struct SecondDisplaySettings {
  bool enabled = false;  // the companion toggle of the enabled set
  bool proof = false;    // native proof mode
  std::string out_dir;   // empty: nothing is written
};

// The bridge calls a timeline (or a test) can make the display refuse.
enum class Refusable { kBegin, kEnd, kCanvas, kGroups };

// What the next layouts carry instead of a sound fit.
enum class LayoutFault { kNone, kNan, kZero, kNegative, kInfinite, kMissing };

// A touch on the physical display, as a finger makes it.
struct Touch {
  std::string kind;  // "down", "move", "up", "cancel"
  double x = 0;      // physical display pixels
  double y = 0;
  double pointer = 0;
  std::optional<double> generation;  // stamped with the shown picture's unless given
};

// Removes the native table's three held-update functions (`present` false), or puts back the
// ones removed. Runs protected; false with `error` set when the state cannot do it.
bool set_held_update_functions(lua_State* L, bool present, std::string* error);
// The same for `dualscreen_clear`: without it the companion blanks with an empty group list.
bool set_clear_function(lua_State* L, bool present, std::string* error);

class SecondDisplay final : public q2mods::DualScreenBridge, public CompanionTrace {
 public:
  SecondDisplay(Engine& engine, SecondDisplaySettings settings);
  ~SecondDisplay() override;
  SecondDisplay(const SecondDisplay&) = delete;
  SecondDisplay& operator=(const SecondDisplay&) = delete;

  // The state whose script tables tell what a button is (set once it exists).
  void attach(lua_State* L) { L_ = L; }

  // Timeline and test controls.
  void set_enabled(bool on) { settings_.enabled = on; }
  void set_proof(bool on) { settings_.proof = on; }
  void set_content_ready_raise(bool on) { content_ready_raise_ = on; }
  void set_ready(bool on) { ready_on_ = on; }
  // Off: no run content whatever the game's state; on: the game's state decides again.
  void set_content_ready(bool on) { content_ready_off_ = !on; }
  // The epoch answered from now on, whatever it is, until the game leaves or loads again.
  void set_epoch(q2mods::BridgeValue epoch) { epoch_override_ = std::move(epoch); }
  // The physical size of the display the canvas is fitted to; a new size is a new revision.
  void set_physical_size(double width, double height);
  void set_layout_fault(LayoutFault fault) { layout_fault_ = fault; }
  // The next `count` calls (every call when negative) are refused, until `accept`.
  void refuse(Refusable what, long count);
  // Only canvas publications of this visible width are refused.
  void refuse_canvas_width(double width);
  void accept(Refusable what);
  void set_clock(bool on) { clock_on_ = on; }
  // A completed tap on the display's own tab bar, sent once its held frame is committed.
  void push_mode_gesture(const std::string& mode);
  // A touch `frames_ahead` frames from now (0: on this frame, before the companion polls).
  void touch(const Touch& touch, long frames_ahead);
  // Drops every gesture not yet polled and sends the barrier cancel.
  void barrier();
  // Back at the title: no run content until the next map load; a new content epoch.
  void leave_to_title();
  // A save was loaded: run content again at once, in a new content epoch.
  void save_loaded();

  // Once a frame, outside any script call: renders what is registered and writes it when it
  // changed, unless a held update is open.
  void end_of_frame();

  // The launch's frames are over: a held update still open is an orphan, unless the companion
  // is still busy with the work that holds it (it was waiting in a host helper when the frames
  // ran out).
  void launch_ended(bool work_in_progress);

  const Picture& shown() const { return shown_; }
  // Whether the companion toggle is on (what the display answers, without a bridge call).
  bool switched_on() const { return settings_.enabled; }
  // The physical display's size in pixels (the touch space).
  double physical_width() const { return physical_width_; }
  double physical_height() const { return physical_height_; }
  // Sees each bridge call as its call-log line (JSON), whether or not a call log is written.
  void set_bridge_observer(std::function<void(const std::string& line)> observer) {
    bridge_observer_ = std::move(observer);
  }
  int pictures_written() const { return written_; }
  // How often the display rendered the registered groups (only when the scene had moved).
  long renders() const { return renders_; }
  long held_updates_granted() const { return static_cast<long>(next_token_) - 1; }
  bool has_picture() const { return has_picture_; }

  // The bridge.
  bool enabled() override;
  bool canvas(double host_width, double host_height, double visible_width,
              double visible_height) override;
  bool probe_ready() override;
  bool ready() override;
  q2mods::BridgeValue content_epoch() override;
  bool content_ready() override;
  bool groups(const std::vector<std::string>& names, double host_width, double host_height,
              double generation) override;
  void clear(double generation) override;
  std::optional<q2mods::BridgeLayout> layout() override;
  std::optional<q2mods::BridgeGesture> poll() override;
  std::optional<double> update_begin(double epoch) override;
  bool update_end(double epoch, double token) override;
  void update_abort(double epoch, double token) override;
  std::optional<double> clock() override;

  // The engine trace.
  void engine_call(const CompanionCall& call) override;

 private:
  Picture render() const;
  void read_buttons(Picture* picture) const;
  // Whether a bridge call's trace line has a reader: the call log or the observer.
  bool tracing() const { return bridge_log_ != nullptr || static_cast<bool>(bridge_observer_); }
  // Logs a bridge call; `line()` gives its arguments and result (a pair of JSON values) and runs
  // only when the line has a reader, so an unread call builds no JSON.
  template <typename Line>
  void log_bridge(const char* fn, const Line& line) {
    if (!tracing()) return;
    const auto [args, result] = line();
    write_bridge_line(fn, args, result);
  }
  void write_bridge_line(const char* fn, const nlohmann::ordered_json& args,
                         const nlohmann::ordered_json& result);
  void append(std::FILE* file, const std::string& line);
  void write_picture(const Picture& picture);
  void deliver(const Touch& touch);
  void show_registered();
  // Reports a picture of a generation older than the latest blanking that still shows objects.
  void check_departed();
  void release_touches();
  // The tab of the display's own bar under a logical point, or "".
  static std::string tab_at(double x, double y);
  // Physical pixels per logical one: the visible canvas fitted whole into the display.
  double canvas_fit() const;
  // The generation of the picture on screen.
  double shown_generation() const { return has_picture_ ? shown_.generation : generation_; }
  // "[epoch, token]" of the open held update.
  std::string held_text() const;
  // Reports an end or abort of a token that is not open.
  void not_open(const char* fn, double epoch, double token);
  // Uses up one refusal of `what`, if any is pending.
  bool refused(Refusable what);

  Engine& engine_;
  SecondDisplaySettings settings_;
  lua_State* L_ = nullptr;
  bool content_ready_raise_ = false;
  bool ready_on_ = true;
  bool content_ready_off_ = false;
  bool clock_on_ = true;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  double content_epoch_ = 1;
  std::optional<q2mods::BridgeValue> epoch_override_;
  bool at_title_ = false;
  std::size_t title_map_loads_ = 0;  // map loads seen when the game left to the title

  bool canvas_published_ = false;
  // Until a canvas is published: the first mode's.
  double visible_width_ = q2mods::second_screen::kModes[0].canvas_width;
  double visible_height_ = q2mods::second_screen::kCanvasHeight;
  bool registered_ = false;  // a group list (maybe empty) or a blanking has been accepted
  double generation_ = 0;    // the latest accepted generation
  std::vector<std::string> groups_;
  double next_token_ = 1;
  std::optional<double> held_;       // the open held update's token
  double held_epoch_ = 0;            // and the generation it was begun for
  long refusals_[4] = {0, 0, 0, 0};  // by Refusable; negative: every call
  std::optional<double> refused_canvas_width_;

  // Until a timeline sets one: a display of the layout's size.
  double physical_width_ = q2mods::second_screen::layout::kWidth;
  double physical_height_ = q2mods::second_screen::layout::kHeight;
  double layout_revision_ = 1;
  double layout_generation_ = 1;
  double fitted_width_ = 0;  // the visible width the last layout was fitted for
  LayoutFault layout_fault_ = LayoutFault::kNone;

  std::deque<q2mods::BridgeGesture> gestures_;
  std::deque<std::vector<Touch>> scheduled_;  // by frames from the next one
  std::optional<double> tab_pointer_;         // the finger that went down on a tab of the bar
  std::string tab_down_;                      // that tab
  std::string tapped_tab_;                    // a completed tab tap waiting for its commit
  // After an abort the last committed picture stays until the next group list or blanking: the
  // objects of the dropped update must not show.
  bool keep_committed_ = false;

  Picture shown_;
  bool has_picture_ = false;
  double reported_departed_ = -1;  // the departed generation last reported as still shown
  // What the shown picture was last rendered from: the scene's revision and what was registered.
  struct Scene {
    unsigned long revision = 0;
    double generation = 0;
    double width = 0;
    double height = 0;
    std::vector<std::string> groups;
    bool operator==(const Scene&) const = default;
  };
  Scene rendered_;
  long renders_ = 0;
  int written_ = 0;
  std::FILE* bridge_log_ = nullptr;
  std::FILE* engine_log_ = nullptr;
  std::function<void(const std::string& line)> bridge_observer_;
};

}  // namespace q2host

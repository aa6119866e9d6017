// The stand-in host's second display: its side of the companion bridge. It keeps the canvas and
// the registered groups of the latest accepted generation, renders them from the object store
// once a frame, and, given an output directory, writes each new picture (PNG and JSON) and logs
// every bridge call and every engine call the companion makes.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "q2host/engine.hpp"
#include "q2host/screen_engine.hpp"
#include "q2mods/dual_screen_bridge.hpp"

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

// The JSON of a picture in the output format; `with_frame` false leaves the frame out (to tell
// whether two pictures differ).
std::string picture_json(const Picture& picture, bool with_frame);
// Draws `picture` into a PNG file. False with `error` set when it cannot.
bool write_picture_png(const Picture& picture, const std::string& path, std::string* error);

struct SecondDisplaySettings {
  bool enabled = false;  // the companion toggle of the enabled set
  bool proof = false;    // native proof mode
  std::string out_dir;   // empty: nothing is written
};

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
  // Back at the title: no run content until the next map load; a new content epoch.
  void leave_to_title();
  // A save was loaded: run content again at once, in a new content epoch.
  void save_loaded();

  // Once a frame, outside any script call: renders what is registered and writes it when it
  // changed, unless a held update is open.
  void end_of_frame();

  const Picture& shown() const { return shown_; }
  int pictures_written() const { return written_; }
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
  void log_bridge(const char* fn, const std::string& args, const std::string& result);
  void append(std::FILE* file, const std::string& line);
  void write_picture(const Picture& picture);

  Engine& engine_;
  SecondDisplaySettings settings_;
  lua_State* L_ = nullptr;
  bool content_ready_raise_ = false;
  double content_epoch_ = 1;
  bool at_title_ = false;
  std::size_t title_map_loads_ = 0;  // map loads seen when the game left to the title

  bool canvas_published_ = false;
  double visible_width_ = 1460;
  double visible_height_ = 1080;
  bool registered_ = false;  // a group list (maybe empty) or a blanking has been accepted
  double generation_ = 0;    // the latest accepted generation
  std::vector<std::string> groups_;
  double next_token_ = 1;
  std::optional<double> held_;  // the open held update's token
  // After an abort the last committed picture stays until the next group list or blanking: the
  // objects of the dropped update must not show.
  bool keep_committed_ = false;

  Picture shown_;
  bool has_picture_ = false;
  std::string shown_key_;  // the shown picture's JSON without its frame
  int written_ = 0;
  std::FILE* bridge_log_ = nullptr;
  std::FILE* engine_log_ = nullptr;
};

}  // namespace q2host

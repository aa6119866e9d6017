// The second-display bridge: what a port implements so the companion can draw on a second
// screen. Its functions appear on the native table only when a bridge object is given.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct lua_State;

namespace q2mods {

// A value the native side hands back where the companion accepts "anything": none, a number or
// a text (a port can hand an invalid epoch or revision this way, and the companion must cope).
struct BridgeValue {
  enum class Kind { kNone, kNumber, kText };
  Kind kind = Kind::kNone;
  double number = 0;
  std::string text;

  static BridgeValue none() { return {}; }
  static BridgeValue of(double n) { return {Kind::kNumber, n, {}}; }
  static BridgeValue of_text(std::string s) { return {Kind::kText, 0, std::move(s)}; }
};

// Placement of one background layer in logical coordinates.
struct BridgeTransform {
  double x = 0;
  double y = 0;
  double scale_x = 1;
  double scale_y = 1;
};

// What `dualscreen_layout` answers. A missing transform is left out of the record.
struct BridgeLayout {
  std::optional<BridgeTransform> background;
  std::optional<BridgeTransform> menu_background;
  std::optional<BridgeTransform> chrome_background;
  BridgeValue revision;
  BridgeValue generation;
};

// One touch step, in logical coordinates, stamped with the generation on screen.
struct BridgeGesture {
  std::string kind;  // "down", "move", "up", "cancel", "mode"
  double pointer_id = 0;
  std::string zone = "menu";  // "menu", "chrome", "none"
  double x = 0;
  double y = 0;
  double generation = 0;
  std::string mode;  // kind "mode" only; empty otherwise
};

// Thrown by a bridge method to raise a script error with this message in the caller.
struct BridgeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Each method answers one `dualscreen_*` function; arguments are already checked (finite
// numbers, group names as texts). Methods may throw BridgeError (or std::bad_alloc); nothing
// else. "Exactly true" answers are the `true` results; anything else the companion reads as no.
class DualScreenBridge {
 public:
  virtual ~DualScreenBridge() = default;

  virtual bool enabled() = 0;
  virtual bool canvas(double host_width, double host_height, double visible_width,
                      double visible_height) = 0;
  virtual bool probe_ready() = 0;
  virtual bool ready() = 0;
  virtual BridgeValue content_epoch() = 0;
  virtual bool content_ready() = 0;
  virtual bool groups(const std::vector<std::string>& names, double host_width, double host_height,
                      double generation) = 0;
  virtual void clear(double generation) = 0;
  virtual std::optional<BridgeLayout> layout() = 0;
  virtual std::optional<BridgeGesture> poll() = 0;
  // A held update: a token (> 0) when it may begin now, nullopt when not.
  virtual std::optional<double> update_begin(double epoch) = 0;
  virtual bool update_end(double epoch, double token) = 0;
  virtual void update_abort(double epoch, double token) = 0;
  // Milliseconds of a monotonic clock; nullopt answers none.
  virtual std::optional<double> clock() = 0;
};

// The member names, in the order they are registered.
inline constexpr const char* kBridgeFunctions[] = {
    "dualscreen_enabled",      "dualscreen_canvas",        "dualscreen_probe_ready",
    "dualscreen_ready",        "dualscreen_content_epoch", "dualscreen_content_ready",
    "dualscreen_groups",       "dualscreen_clear",         "dualscreen_layout",
    "dualscreen_poll",         "dualscreen_update_begin",  "dualscreen_update_end",
    "dualscreen_update_abort", "dualscreen_clock",
};

// Sets the fourteen members on the table at `table`, each a closure over `bridge` (which must
// outlive the state). Raises a Lua error only when the state is out of memory.
void register_dual_screen_bridge(lua_State* L, int table, DualScreenBridge* bridge);

}  // namespace q2mods

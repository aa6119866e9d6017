// The stand-in's second display, its touch side: fingers on the physical display become gesture
// records in logical coordinates, in the zone they fall in, stamped with the generation of the
// picture on screen. A completed tap on a tab of the display's own bar also becomes a "mode"
// gesture once the frame it was made on is committed.
#include <algorithm>
#include <string>

#include "q2host/second_display.hpp"
#include "q2mods/second_screen.hpp"

namespace q2host {
namespace {

namespace screen = q2mods::second_screen;
constexpr double kCanvasHeight = screen::kCanvasHeight;

// The display's own tab bar on the visible canvas: one tab per mode, in the companion's order.
constexpr double kBarLeft = screen::tab_bar::kLeft;
constexpr double kBarTop = screen::tab_bar::kTop;
constexpr double kTabWidth = screen::tab_bar::kTabWidth;
constexpr double kTabPitch = screen::tab_bar::kPitch;
constexpr int kLastTab = static_cast<int>(screen::kModes.size()) - 1;
constexpr double kBarRight = kBarLeft + kLastTab * kTabPitch + kTabWidth;

bool in_bar(double x, double y) {
  return x >= kBarLeft && x <= kBarRight && y >= kBarTop && y <= kCanvasHeight;
}

}  // namespace

std::string SecondDisplay::tab_at(double x, double y) {
  if (!in_bar(x, y)) return "";
  const double along = x - kBarLeft;
  const int index = std::min(kLastTab, static_cast<int>(along / kTabPitch));
  if (along - index * kTabPitch > kTabWidth) return "";
  return std::string(screen::kModes[static_cast<std::size_t>(index)].name);
}

void SecondDisplay::touch(const Touch& touch, long frames_ahead) {
  if (frames_ahead <= 0) {
    deliver(touch);
    return;
  }
  const auto slot = static_cast<std::size_t>(frames_ahead - 1);
  if (scheduled_.size() <= slot) scheduled_.resize(slot + 1);
  scheduled_[slot].push_back(touch);
}

void SecondDisplay::deliver(const Touch& touch) {
  // Through the layout's fit: the canvas at the display's left edge, centred vertically.
  const double fit = canvas_fit();
  const double x = touch.x / fit;
  const double y = (touch.y - (physical_height_ - kCanvasHeight * fit) / 2) / fit;
  q2mods::BridgeGesture gesture;
  gesture.kind = touch.kind;
  gesture.pointer_id = touch.pointer;
  gesture.zone = in_bar(x, y) ? "chrome" : "menu";
  gesture.x = x;
  gesture.y = y;
  gesture.generation = touch.generation ? *touch.generation : shown_generation();
  gestures_.push_back(std::move(gesture));

  // The bar's own tap: down and up of one finger on the same tab.
  const std::string tab = tab_at(x, y);
  if (touch.kind == "down") {
    if (!tab_pointer_) {
      tab_pointer_ = touch.pointer;
      tab_down_ = tab;
    }
  } else if (tab_pointer_ && *tab_pointer_ == touch.pointer) {
    if (touch.kind == "move" && tab != tab_down_) tab_down_.clear();
    if (touch.kind == "up" && tab == tab_down_ && !tab.empty()) tapped_tab_ = tab;
    if (touch.kind != "move") {
      tab_pointer_.reset();
      tab_down_.clear();
    }
  }
}

void SecondDisplay::barrier() {
  gestures_.clear();
  tab_pointer_.reset();
  tab_down_.clear();
  tapped_tab_.clear();
  q2mods::BridgeGesture cancel;
  cancel.kind = "cancel";
  cancel.pointer_id = -1;
  cancel.zone = "none";
  cancel.generation = shown_generation();
  gestures_.push_back(std::move(cancel));
}

void SecondDisplay::release_touches() {
  // The tab's mode follows the frame that showed its tap, not a frame still held.
  if (!tapped_tab_.empty() && !held_) {
    push_mode_gesture(tapped_tab_);
    tapped_tab_.clear();
  }
  if (scheduled_.empty()) return;
  std::vector<Touch> due = std::move(scheduled_.front());
  scheduled_.pop_front();
  for (const Touch& t : due) deliver(t);
}

}  // namespace q2host

// The second display's touches: physical pixels mapped through the fit, zones, the generation
// stamp, the bar's own tab taps as mode gestures after the held frame, and the barrier.
#include <gtest/gtest.h>

#include <vector>

#include "q2host/engine.hpp"
#include "q2host/second_display.hpp"
#include "q2mods/second_screen.hpp"

namespace {

namespace ss = q2mods::second_screen;
// The visible canvas widths of the wide (trait) and the narrow (inventory) modes.
constexpr double kWide = ss::kModes[0].canvas_width;
constexpr double kNarrow = ss::kModes[2].canvas_width;
constexpr double kHeight = ss::kCanvasHeight;
namespace bar = ss::tab_bar;
// The tab bar's right edge (the last tab's) and a height within it.
constexpr double kBarRight = bar::kLeft + (ss::kModes.size() - 1) * bar::kPitch + bar::kTabWidth;
constexpr double kBarY = bar::kTop + bar::kTabHeight / 2;

using q2host::Touch;
using q2mods::BridgeGesture;

struct Display {
  q2host::Engine engine{[](std::string_view) {}};
  q2host::SecondDisplay display{engine, {true, false, ""}};
  Display() {
    EXPECT_TRUE(display.canvas(1920, 1080, kWide, kHeight));
    EXPECT_TRUE(display.groups({"Q2DS_A"}, 1920, 1080, 3));
    display.end_of_frame();  // generation 3 on screen
  }
  std::vector<BridgeGesture> drain() {
    std::vector<BridgeGesture> out;
    while (auto g = display.poll()) out.push_back(*g);
    return out;
  }
};

TEST(SecondDisplayTouch, MapsThroughTheFitIntoZonesStampedWithTheShownGeneration) {
  struct Case {
    double width, height, x, y;  // physical
    double lx, ly;
    const char* zone;
  };
  const Case cases[] = {
      {1920, 1080, 400, 500, 400, 500, "menu"},
      {1920, 1080, bar::kLeft, bar::kTop, bar::kLeft, bar::kTop, "chrome"},  // its edges are its
      {1920, 1080, kBarRight, kHeight, kBarRight, kHeight, "chrome"},
      {1920, 1080, kBarRight + 1, kBarY, kBarRight + 1, kBarY, "menu"},
      {3840, 2160, 800, 2 * kBarY, 400, kBarY, "chrome"},
      {1460, 1200, 700, 60, 700, 0, "menu"},  // letterboxed: 60 pixels above the canvas
      {1240, 1080, 124, 540, 124 * kWide / 1240.0, 540, "menu"},  // a narrower display
  };
  for (const Case& c : cases) {
    Display d;
    d.display.set_physical_size(c.width, c.height);
    d.drain();  // the new size's barrier
    d.display.touch({"down", c.x, c.y, 2, std::nullopt}, 0);
    const auto got = d.drain();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_DOUBLE_EQ(got[0].x, c.lx) << c.x;
    EXPECT_DOUBLE_EQ(got[0].y, c.ly) << c.y;
    EXPECT_EQ(got[0].zone, c.zone) << c.x << " " << c.y;
    EXPECT_EQ(got[0].pointer_id, 2);
    EXPECT_EQ(got[0].generation, 3);
  }
  Display d;
  d.display.touch({"up", 1, 1, 0, 1.0}, 0);  // a stale one, on purpose
  EXPECT_EQ(d.drain().at(0).generation, 1);
}

TEST(SecondDisplayTouch, LaterFramesAndTheTabTapsModeAfterTheHeldFrame) {
  Display d;
  d.display.touch({"down", 460, 1030, 0, std::nullopt}, 0);
  d.display.touch({"up", 460, 1030, 0, std::nullopt}, 1);
  EXPECT_EQ(d.drain().size(), 1u);
  const auto token = d.display.update_begin(3);
  ASSERT_TRUE(token);
  d.display.end_of_frame();
  const auto up = d.drain();
  ASSERT_EQ(up.size(), 1u);
  EXPECT_EQ(up[0].kind, "up");
  d.display.end_of_frame();  // still held: no mode yet
  EXPECT_TRUE(d.drain().empty());
  ASSERT_TRUE(d.display.update_end(3, *token));
  d.display.end_of_frame();
  const auto mode = d.drain();
  ASSERT_EQ(mode.size(), 1u);
  EXPECT_EQ(mode[0].kind, "mode");
  EXPECT_EQ(mode[0].mode, "arcana");
}

TEST(SecondDisplayTouch, OnlyADownAndUpOnOneTabIsATabTap) {
  struct Case {
    std::vector<Touch> touches;
    const char* mode;  // "" when none
  };
  const Case cases[] = {
      {{{"down", 1100, 1040, 0, {}}, {"up", 1100, 1040, 0, {}}}, "gifts"},
      {{{"down", 300, 1040, 0, {}}, {"up", 300, 1040, 0, {}}}, ""},  // between two tabs
      {{{"down", 150, 1040, 0, {}}, {"move", 460, 1040, 0, {}}, {"up", 150, 1040, 0, {}}}, ""},
      {{{"down", 150, 900, 0, {}}, {"up", 150, 1040, 0, {}}}, ""},  // from the menu
      {{{"down", 150, 1040, 0, {}},
        {"down", 460, 1040, 1, {}},
        {"up", 460, 1040, 1, {}},
        {"up", 150, 1040, 0, {}}},
       "traits"},  // a second finger is not the tap's
      {{{"down", 150, 1040, 0, {}}, {"cancel", 150, 1040, 0, {}}, {"up", 150, 1040, 0, {}}}, ""},
  };
  for (const Case& c : cases) {
    Display d;
    for (const Touch& t : c.touches) d.display.touch(t, 0);
    EXPECT_EQ(d.drain().size(), c.touches.size());
    d.display.end_of_frame();
    const auto after = d.drain();
    EXPECT_EQ(after.empty() ? "" : after[0].mode, c.mode) << c.touches.size();
  }
}

TEST(SecondDisplayTouch, ABarrierDropsWhatIsNotPolledAndEndsATabTap) {
  Display d;
  d.display.touch({"down", 150, 1040, 0, std::nullopt}, 0);
  d.display.touch({"up", 150, 1040, 0, std::nullopt}, 0);
  d.display.barrier();
  const auto got = d.drain();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, "cancel");
  EXPECT_EQ(got[0].pointer_id, -1);
  EXPECT_EQ(got[0].zone, "none");
  EXPECT_EQ(got[0].generation, 3);
  d.display.end_of_frame();
  EXPECT_TRUE(d.drain().empty());           // no mode from the cancelled tap
  d.display.set_physical_size(1920, 1080);  // the same size: nothing to cancel
  EXPECT_TRUE(d.drain().empty());
  d.display.save_loaded();
  EXPECT_EQ(d.drain().size(), 1u);
}

}  // namespace

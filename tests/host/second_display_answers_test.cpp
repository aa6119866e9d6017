// The second display's answers under a timeline's controls: the layout fitted to a physical size
// and its faults, refusals, readiness, run content and epochs, the clock and tab-bar taps.
#include <gtest/gtest.h>

#include <cmath>

#include "q2host/engine.hpp"
#include "q2host/second_display.hpp"
#include "q2mods/second_screen.hpp"

namespace {

namespace ss = q2mods::second_screen;
// The visible canvas widths of the wide (trait) and the narrow (inventory) modes.
constexpr double kWide = ss::kModes[0].canvas_width;
constexpr double kNarrow = ss::kModes[2].canvas_width;
constexpr double kHeight = ss::kCanvasHeight;
constexpr double kLayoutWidth = ss::layout::kWidth;
constexpr double kBacking = ss::tab_bar::kBackingHeight;

using q2host::LayoutFault;
using q2host::Refusable;
using q2mods::BridgeValue;

struct Display {
  q2host::Engine engine{[](std::string_view) {}};
  q2host::SecondDisplay display{engine, {true, false, ""}};
  explicit Display(double visible_width = kWide) {
    EXPECT_TRUE(display.canvas(1920, 1080, visible_width, kHeight));
  }
};

double number(const BridgeValue& v) {
  EXPECT_EQ(v.kind, BridgeValue::Kind::kNumber);
  return v.number;
}

TEST(SecondDisplayLayout, FitsTheVisibleCanvasToThePhysicalSize) {
  Display d;
  auto layout = d.display.layout();
  ASSERT_TRUE(layout && layout->background && layout->menu_background && layout->chrome_background);
  EXPECT_EQ(layout->background->x, kLayoutWidth / 2);  // the canvas at the display's left edge
  EXPECT_EQ(layout->background->y, kHeight / 2);
  EXPECT_EQ(layout->background->scale_x, 1);
  EXPECT_EQ(layout->menu_background->scale_x, kWide / kLayoutWidth);
  EXPECT_EQ(layout->menu_background->y, (kHeight - kBacking) / 2);
  EXPECT_EQ(layout->chrome_background->y, kHeight - kBacking / 2);
  EXPECT_EQ(layout->chrome_background->scale_y, kBacking / kHeight);
  EXPECT_EQ(number(layout->revision), 1);
  EXPECT_EQ(number(layout->generation), 1);

  // A narrower, taller display: the canvas fills its width, the backdrop its height too.
  d.display.set_physical_size(1240, 1080);
  layout = d.display.layout();
  EXPECT_DOUBLE_EQ(layout->background->scale_x, kWide / kLayoutWidth);
  EXPECT_DOUBLE_EQ(layout->background->x, kWide / 2);
  EXPECT_DOUBLE_EQ(layout->background->scale_y, kHeight / (1240.0 / kWide) / kHeight);
  EXPECT_EQ(number(layout->revision), 2);
  d.display.set_physical_size(1240, 1080);  // the same size is no new geometry
  EXPECT_EQ(number(d.display.layout()->revision), 2);

  // Another canvas width refits (a new generation) on the same display (the same revision).
  ASSERT_TRUE(d.display.canvas(1920, 1080, kNarrow, kHeight));
  layout = d.display.layout();
  EXPECT_EQ(layout->menu_background->x, kNarrow / 2);
  EXPECT_EQ(number(layout->revision), 2);
  EXPECT_EQ(number(layout->generation), 2);
}

struct FaultCase {
  LayoutFault fault;
  bool (*broken)(const q2mods::BridgeLayout&);
};

TEST(SecondDisplayLayout, CarriesEachFaultUntilGood) {
  const FaultCase cases[] = {
      {LayoutFault::kNan,
       [](const q2mods::BridgeLayout& l) { return std::isnan(l.background->scale_x); }},
      {LayoutFault::kZero,
       [](const q2mods::BridgeLayout& l) { return l.menu_background->scale_y == 0; }},
      {LayoutFault::kNegative,
       [](const q2mods::BridgeLayout& l) { return l.chrome_background->scale_x < 0; }},
      {LayoutFault::kInfinite,
       [](const q2mods::BridgeLayout& l) { return std::isinf(l.background->x); }},
      {LayoutFault::kMissing, [](const q2mods::BridgeLayout& l) { return !l.chrome_background; }},
  };
  for (const FaultCase& c : cases) {
    Display d;
    d.display.set_layout_fault(c.fault);
    EXPECT_TRUE(c.broken(*d.display.layout()));
    EXPECT_TRUE(c.broken(*d.display.layout()));  // every layout until good
    d.display.set_layout_fault(LayoutFault::kNone);
    EXPECT_FALSE(c.broken(*d.display.layout()));
  }
}

TEST(SecondDisplayRefusals, CountedOrUntilAccepted) {
  Display d;
  d.display.refuse(Refusable::kBegin, 2);
  EXPECT_FALSE(d.display.update_begin(1));
  EXPECT_FALSE(d.display.update_begin(1));
  const auto token = d.display.update_begin(1);
  ASSERT_TRUE(token);

  // A refused end leaves the update open until the abort; the next one commits.
  d.display.refuse(Refusable::kEnd, -1);
  EXPECT_FALSE(d.display.update_end(1, *token));
  EXPECT_FALSE(d.display.update_begin(2));  // still held
  d.display.update_abort(1, *token);
  d.display.accept(Refusable::kEnd);
  const auto next = d.display.update_begin(2);
  ASSERT_TRUE(next);
  EXPECT_TRUE(d.display.update_end(2, *next));

  d.display.refuse_canvas_width(kNarrow);
  EXPECT_FALSE(d.display.canvas(1920, 1080, kNarrow, kHeight));
  EXPECT_TRUE(d.display.canvas(1920, 1080, kWide, kHeight));
  d.display.refuse(Refusable::kCanvas, 1);
  EXPECT_FALSE(d.display.canvas(1920, 1080, kWide, kHeight));
  EXPECT_TRUE(d.display.canvas(1920, 1080, kNarrow, kHeight));  // the count replaced the width

  d.display.refuse(Refusable::kGroups, -1);
  EXPECT_FALSE(d.display.groups({"Q2DS_A"}, 1920, 1080, 3));
  d.display.accept(Refusable::kGroups);
  EXPECT_TRUE(d.display.groups({"Q2DS_A"}, 1920, 1080, 3));
}

TEST(SecondDisplayAnswers, ReadinessContentEpochsClockAndTaps) {
  Display d;
  EXPECT_TRUE(d.display.ready());
  d.display.set_ready(false);
  EXPECT_FALSE(d.display.ready());

  EXPECT_FALSE(d.display.content_ready());  // no map yet
  d.engine.map_loads.push_back("Opening");
  EXPECT_TRUE(d.display.content_ready());
  d.display.set_content_ready(false);
  EXPECT_FALSE(d.display.content_ready());
  d.display.set_content_ready(true);
  EXPECT_TRUE(d.display.content_ready());

  // Any value goes out as given, until the game itself moves to a new epoch.
  const double first = number(d.display.content_epoch());
  d.display.set_epoch(BridgeValue::of(-1));
  EXPECT_EQ(number(d.display.content_epoch()), -1);
  d.display.set_epoch(BridgeValue::of_text("abc"));
  EXPECT_EQ(d.display.content_epoch().text, "abc");
  d.display.set_epoch(BridgeValue::none());
  EXPECT_EQ(d.display.content_epoch().kind, BridgeValue::Kind::kNone);
  d.display.leave_to_title();
  EXPECT_EQ(number(d.display.content_epoch()), first + 1);
  EXPECT_FALSE(d.display.content_ready());
  const auto barrier = d.display.poll();  // fingers on the old content mean nothing now
  ASSERT_TRUE(barrier);
  EXPECT_EQ(barrier->kind, "cancel");
  EXPECT_EQ(barrier->pointer_id, -1);
  EXPECT_EQ(barrier->zone, "none");

  const auto before = d.display.clock();
  ASSERT_TRUE(before && std::isfinite(*before));
  EXPECT_GE(d.display.clock().value_or(-1), *before);
  d.display.set_clock(false);
  EXPECT_FALSE(d.display.clock());

  ASSERT_TRUE(d.display.groups({"Q2DS_A"}, 1920, 1080, 4));
  d.display.push_mode_gesture("arcana");
  const auto tap = d.display.poll();
  ASSERT_TRUE(tap);
  EXPECT_EQ(tap->kind, "mode");
  EXPECT_EQ(tap->mode, "arcana");
  EXPECT_EQ(tap->zone, "chrome");
  EXPECT_EQ(tap->generation, 4);  // the picture on screen when it was tapped
  EXPECT_FALSE(d.display.poll());
}

}  // namespace

namespace {

TEST(SecondDisplayAnswers, AnAbortKeepsTheCommittedPictureOnlyUntilANewerGeneration) {
  for (const bool newer : {false, true}) {
    Display d;
    ASSERT_TRUE(d.display.groups({"Q2DS_A"}, 1920, 1080, 4));
    d.display.end_of_frame();
    const auto token = d.display.update_begin(4);
    ASSERT_TRUE(token);
    if (newer) {
      ASSERT_TRUE(d.display.groups({"Q2DS_B"}, 1920, 1080, 5));
    }
    d.display.update_abort(4, *token);
    d.display.end_of_frame();
    EXPECT_EQ(d.display.shown().generation, newer ? 5 : 4);
  }
}

}  // namespace

// Whole launches of the companion driven by fingers on the second display: the worked touch
// timeline (tabs, a category, a drag into the tab bar, a pin and unpin, overlapping icons) and a
// category display that raises or waits until its picture is gone.
#include <gtest/gtest.h>

#include "companion_launch.hpp"

namespace {

using namespace q2host_test;

// The texts of every object the picture shows.
std::vector<std::string> texts(const JValue& picture) {
  std::vector<std::string> out;
  for (const JValue& group : picture["groups"].items) {
    for (const JValue& o : group["objects"].items) {
      if (o["text"].type == JValue::Type::kObject) out.push_back(o["text"]["text"].text);
    }
  }
  return out;
}

bool shows_text(const JValue& picture, const std::string& text) {
  const auto all = texts(picture);
  return std::find(all.begin(), all.end(), text) != all.end();
}

// The texts of the objects that carry `overlay`.
std::vector<std::string> carrying(const JValue& picture, const std::string& overlay) {
  std::vector<std::string> out;
  for (const JValue& group : picture["groups"].items) {
    for (const JValue& o : group["objects"].items) {
      for (const JValue& v : o["overlays"].items) {
        if (v.text == overlay) out.push_back(o["text"]["text"].text);
      }
    }
  }
  return out;
}

std::size_t count_named(const JValue& picture, const std::string& name) {
  std::size_t n = 0;
  for (const JValue& group : picture["groups"].items) {
    for (const JValue& o : group["objects"].items) n += o["name"].text == name ? 1 : 0;
  }
  return n;
}

// The bridge calls of function `fn`, in order.
std::vector<JValue> bridge_calls(const Launch& l, const std::string& fn) {
  std::vector<JValue> out;
  for (JValue& call : l.records("bridge.jsonl")) {
    if (call["fn"].text == fn) out.push_back(std::move(call));
  }
  return out;
}

bool logged(const Launch& l, const std::string& part) {
  return std::any_of(l.lines.begin(), l.lines.end(),
                     [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

TEST(CompanionTouch, TheWorkedTimelineTapsTabsACategoryAndIcons) {
  Launch l(read_text(kRepo + "/examples/timelines/companion-touch.txt"));
  ASSERT_TRUE(l.report.ok) << l.report.error;

  // Each tab's mode, in the order tapped; the drag into the bar switches nothing.
  EXPECT_EQ(l.switches(), (std::vector<std::string>{"start traits false", "start traits false",
                                                    "mode arcana true", "mode inventory true",
                                                    "mode gifts true", "mode traits true"}));
  EXPECT_EQ(l.picture_before(100)["canvas"]["width"].number, 1460);
  EXPECT_EQ(l.picture_before(140)["canvas"]["width"].number, 1220);
  EXPECT_EQ(carrying(l.picture_before(220), "TraitCategoryTabHighlight"),
            std::vector<std::string>{"Boons"});

  // The category tap: its up comes a frame after the down at 220, and the held update begins
  // and ends within that frame 221, no picture in between; frame 221's picture shows the page.
  const auto in_tap = [](const JValue& call) { return call["frame"].number >= 220; };
  const auto begins = bridge_calls(l, "dualscreen_update_begin");
  const auto ends = bridge_calls(l, "dualscreen_update_end");
  const auto begin = std::find_if(begins.begin(), begins.end(), in_tap);
  const auto end = std::find_if(ends.begin(), ends.end(), in_tap);
  ASSERT_NE(begin, begins.end());
  ASSERT_NE(end, ends.end());
  EXPECT_EQ((*begin)["frame"].number, 221);
  EXPECT_EQ((*end)["frame"].number, 221);
  EXPECT_EQ((*end)["args"][1].number, (*begin)["result"].number);
  EXPECT_TRUE((*end)["result"].boolean);
  EXPECT_LT(l.picture_before(221)["frame"].number, 219);
  const JValue category = l.picture_before(222);
  EXPECT_EQ(category["frame"].number, 221);
  EXPECT_EQ(carrying(category, "TraitCategoryTabHighlight"),
            std::vector<std::string>{"More Boons"});
  EXPECT_FALSE(shows_text(category, "Swift Strike: Common - uses 2/2"));  // page one's icons

  // The drag: its hover gone with it, nothing pinned, no mode asked for.
  const JValue dragged = l.picture_before(320);
  EXPECT_TRUE(carrying(dragged, "TraitIconHoverHighlight").empty());
  EXPECT_EQ(count_named(dragged, "TraitPinCard"), 0u);
  std::size_t modes = 0;
  for (const JValue& poll : bridge_calls(l, "dualscreen_poll")) {
    modes += poll["result"]["kind"].text == "mode" ? 1 : 0;
  }
  EXPECT_EQ(modes, 4u);

  // Pinned, then unpinned: the info box says so.
  const JValue pinned = l.picture_before(350);
  EXPECT_TRUE(shows_text(pinned, "Pinned: Ember Aspect"));
  EXPECT_TRUE(shows_text(pinned, "Ember Aspect: Legendary"));
  EXPECT_EQ(count_named(pinned, "TraitPinCard"), 1u);
  const JValue unpinned = l.picture_before(380);
  EXPECT_FALSE(shows_text(unpinned, "Pinned: Ember Aspect"));
  EXPECT_EQ(count_named(unpinned, "TraitPinCard"), 0u);

  // Two HUD icons overlap where the finger lands: the later one's trait is pinned.
  EXPECT_TRUE(shows_text(l.picture_before(420), "Pinned: Iron Skin"));
}

TEST(CompanionTouch, ACategoryDisplayThatRaisesOrOutlivesItsPictureAbortsTheHeldUpdate) {
  struct Case {
    const char* events;
    const char* line;  // a log line part, "" for none
    long blanked;      // the frame whose picture is the last one: the blanked display
  };
  // The category tap's up comes at 111, a frame after its down.
  const Case cases[] = {
      {"60 fault category-raise\n70 tap 457 1032\n110 tap 490 165\n160 end\n",
       "dual screen disabled: stand-in category display failure", 111},
      {"60 fault category-wait 1\n70 tap 457 1032\n110 tap 490 165\n115 title\n200 end\n", "", 115},
  };
  for (const Case& c : cases) {
    Launch l(std::string("0 companion on\n5 load save First\n") + c.events);
    ASSERT_TRUE(l.report.ok) << l.report.error;
    const auto begins = bridge_calls(l, "dualscreen_update_begin");
    const auto aborts = bridge_calls(l, "dualscreen_update_abort");
    ASSERT_FALSE(begins.empty()) << c.events;
    ASSERT_FALSE(aborts.empty()) << c.events;
    EXPECT_EQ(begins.back()["frame"].number, 111) << c.events;
    const double token = begins.back()["result"].number;
    EXPECT_EQ(aborts.back()["args"][1].number, token) << c.events;
    for (const JValue& end : bridge_calls(l, "dualscreen_update_end")) {
      EXPECT_NE(end["args"][1].number, token) << c.events;
    }
    if (*c.line) {
      EXPECT_TRUE(logged(l, c.line)) << c.events;
    }
    // The display is not left holding the old picture: a later one is shown (at once when the
    // companion blanks it, before its held update is dropped).
    EXPECT_EQ(l.picture_before(1000000)["frame"].number, c.blanked) << c.events;
  }
}

}  // namespace

namespace {

TEST(CompanionTouch, OnlyACurrentCompleteTapOfTheOwningFingerPins) {
  struct Case {
    const char* events;
    bool pinned;
  };
  const Case cases[] = {
      {"60 touch down 150 517\n61 touch up 150 517\n", true},
      {"60 touch down 150 517 generation 1\n61 touch up 150 517 generation 1\n", false},
      {"60 touch down 150 517\n61 barrier\n61 touch up 150 517\n", false},
      {"60 touch down 150 517 pointer 2\n61 touch up 150 517 pointer 3\n", false},
      {"60 touch down 150 517\n61 touch up 150 441\n", false},  // up over another icon
      {"60 touch down 150 517\n61 touch move 150 1032\n62 touch up 150 517\n", false},
  };
  for (const Case& c : cases) {
    Launch l(std::string("0 companion on\n5 load save First\n") + c.events + "90 end\n");
    ASSERT_TRUE(l.report.ok) << l.report.error;
    EXPECT_EQ(shows_text(l.picture_before(90), "Pinned: Ember Aspect"), c.pinned) << c.events;
  }
}

}  // namespace

namespace {

// The whole chain of the ownership check in a launch: the log line and the launch report.
TEST(CompanionOwnership, AStrayCompanionCallOnAHostObjectIsReported) {
  TempDir dir;
  const std::string mods = dir / "mods";
  stage_repo_mods(mods);
  stage_repo_content(dir / "content");
  write_file(mods + "/enabled-mods.txt", "Tallisk-DualScreen\n");
  std::string error;
  auto timeline = q2host::parse_timeline(
      "0 companion on\n5 load save First\n60 stray 1\n70 stray 100000\n90 end\n", "t", &error);
  ASSERT_TRUE(timeline) << error;
  q2host::HostOptions options = quiet_options(mods, dir / "content");
  options.timeline = std::make_shared<const q2host::Timeline>(std::move(*timeline));
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error;
  // Object 1 is the map's; no object 100000 exists, so that call acts on nothing.
  ASSERT_EQ(report.launches.at(0).ownership_violations.size(), 1u);
  const std::string& breach = report.launches[0].ownership_violations[0];
  EXPECT_EQ(breach.rfind("SetAlpha from the companion acts on object 1 of the host", 0), 0u)
      << breach;
  EXPECT_NE(
      std::find(report.lines.begin(), report.lines.end(), "q2host: ownership violation: " + breach),
      report.lines.end());
}

}  // namespace

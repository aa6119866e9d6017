// Whole launches of the companion's views over the stand-in host's own UI, driven by timelines:
// which switches a run's changes cause, what the pictures hold, and how the display's refusals,
// faulty layouts and missing held updates play out.
#include <gtest/gtest.h>

#include "companion_launch.hpp"

namespace {

using namespace q2host_test;

const char* kRun = "0 companion on\n5 load save First\n";

TEST(CompanionViews, ARunsChangesSwitchInPlaceKeepingOrRebuildingTheShell) {
  Launch l(std::string(kRun) +
           "60 trait add GaleStep slot Dash uses 2\n120 trait uses SwiftStrike 1\n"
           "180 trait uses SwiftStrike 0\n240 room Annex\n300 title\n400 load save Second\n"
           "500 end\n");
  ASSERT_TRUE(l.report.ok) << l.report.error;
  EXPECT_EQ(l.switches(), (std::vector<std::string>{
                              "start traits false",             // the shell at the title
                              "start traits false",             // the run's first map
                              "visible-structure traits true",  // the new boon
                              "visible-structure traits true",  // 1 -> 0; 2 -> 1 was in place
                              "room-lifecycle traits false",    // the new room
                              "start traits false",             // the title's new epoch
                              "start traits false"}))           // the next save
      << joined(l.lines);
  // The background package once per room record: not again for the switches in between.
  std::vector<std::string> packages;
  for (const std::string& line : l.lines) {
    const std::string head = "dual screen background package: package=HubArt room=";
    if (line.rfind(head, 0) == 0) packages.push_back(line.substr(head.size()));
  }
  EXPECT_EQ(packages, (std::vector<std::string>{"nil", "Opening", "Annex", "nil", "Opening"}));
  // Only the shell while there is no run content: three backgrounds and four tabs.
  EXPECT_EQ(
      shown_groups(l.picture_before(400)),
      (std::map<std::string, std::size_t>{
          {"Background", 1}, {"MenuBackground", 1}, {"Chrome_Background", 1}, {"Chrome", 4}}));
  const JValue spent = l.picture_before(240);
  const JValue* title = first_in(spent, "MenuHeader");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ((*title)["text"]["text"].text, "Boons");
  EXPECT_EQ(spent["canvas"]["width"].number, 1460);
}

// The run's first map loads by the frame function's first call, the companion's first tick: that
// tick already finds run content and builds the run's view, with no title shell before it.
TEST(CompanionViews, AMapLoadAtTheFirstTickBuildsTheRunsViewAtOnce) {
  Launch l("0 companion on\n1 run start\n120 end\n");
  ASSERT_TRUE(l.report.ok) << l.report.error;
  EXPECT_EQ(l.switches(), (std::vector<std::string>{"start traits false"})) << joined(l.lines);
  EXPECT_EQ(count_containing(l.lines, "dual screen background package: package=HubArt room="), 1);
  const JValue shown = l.picture_before(120);
  const JValue* title = first_in(shown, "MenuHeader");
  ASSERT_NE(title, nullptr) << joined(l.lines);
  EXPECT_EQ((*title)["text"]["text"].text, "Boons");
  EXPECT_EQ(shown_groups(shown)["Chrome"], 4u);
}

TEST(CompanionViews, TheGiftsViewIsAPreviewUnderItsLabel) {
  Launch l(std::string(kRun) +
           "30 label gifts Presents\n31 label traits MMMMMMMMMMMM\n60 mode gifts\n120 end\n");
  const JValue gifts = l.picture_before(120);
  // A label too wide for its tab gets a smaller font, in proportion: 12 letters at 40 pixels.
  const JValue* tab = first_in(gifts, "Chrome");
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ((*tab)["text"]["text"].text, "MMMMMMMMMMMM");
  EXPECT_NEAR((*tab)["text"]["size"].number, 30.0 * 249 / 480, 1e-6);
  EXPECT_EQ(gifts["canvas"]["width"].number, 1220);
  const JValue* title = first_in(gifts, "MenuHeader");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ((*title)["text"]["text"].text, "Presents");
  for (const char* gifting : {"SelectGift", "GiveSelectedGift", "GiveGift", "GiveGiftDirectly"}) {
    EXPECT_EQ(count_containing(l.lines, std::string("q2host: host effect: ") + gifting), 0)
        << gifting;
  }
  // A preview of counts: no limit lines under the gifts.
  std::size_t limits = 0;
  for (const JValue& g : gifts["groups"].items) {
    for (const JValue& o : g["objects"].items) {
      limits += o["text"]["text"].text.rfind("takes ", 0) == 0 ? 1 : 0;
    }
  }
  EXPECT_EQ(limits, 0u);
}

struct BridgeCase {
  const char* name;
  const char* events;                 // after a run's first view is shown
  std::vector<std::string> switches;  // after the two starts
};

class CompanionBridge : public ::testing::TestWithParam<BridgeCase> {};

TEST_P(CompanionBridge, DecidesWhatTheSwitchesDo) {
  Launch l(std::string(kRun) + GetParam().events + "300 end\n");
  std::vector<std::string> seen = l.switches();
  ASSERT_GE(seen.size(), 2u) << joined(l.lines);
  seen.erase(seen.begin(), seen.begin() + 2);
  EXPECT_EQ(seen, GetParam().switches) << joined(l.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CompanionBridge,
    ::testing::Values(
        // A canvas the display refuses abandons the switch; once accepted, it goes through.
        BridgeCase{"RefusedCanvas",
                   "60 refuse canvas width 1220\n70 mode inventory\n150 accept canvas\n"
                   "160 mode inventory\n",
                   {"start traits false", "mode inventory true"}},
        // Without held updates a shown content view is never replaced.
        BridgeCase{"NoHeldUpdates", "60 updates off\n70 trait add GaleStep\n", {}},
        // A refused end closes the companion; the next tick starts afresh.
        BridgeCase{"RefusedEnd", "60 refuse end 1\n70 mode arcana\n", {"start arcana false"}},
        // Leaving the run is a new epoch: the shell alone, then the next run's view.
        BridgeCase{"RunEndAndAnother",
                   "60 mode arcana\n120 run end\n180 run start\n",
                   {"mode arcana true", "start arcana false", "start arcana false"}},
        // A refused begin keeps the picture and the request until it is granted.
        BridgeCase{"RefusedBegin",
                   "60 refuse begin\n70 mode arcana\n150 accept begin\n",
                   {"mode arcana true"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CompanionViews, BackgroundsFollowANewDisplaySizeButNotAnInvalidLayout) {
  Launch l(std::string(kRun) +
           "60 display 1240 1080\n120 layout bad zero\n130 display 1920 1080\n200 end\n");
  const auto scale = [&](long frame) {
    const JValue picture = l.picture_before(frame);
    const JValue* backdrop = first_in(picture, "Background");
    return backdrop == nullptr ? -1.0 : (*backdrop)["scale_y"].number;
  };
  EXPECT_EQ(scale(60), 1);
  EXPECT_NEAR(scale(120), 1460.0 / 1240, 1e-9);
  EXPECT_NEAR(scale(200), 1460.0 / 1240, 1e-9);  // the zero-scale layouts changed nothing
}

}  // namespace

namespace {

using namespace q2host_test;

// Name -> the first object of that name the picture shows.
std::map<std::string, JValue> by_name(const JValue& picture) {
  std::map<std::string, JValue> out;
  for (const JValue& group : picture["groups"].items) {
    for (const JValue& o : group["objects"].items) out.emplace(o["name"].text, o);
  }
  return out;
}

TEST(CompanionViews, TheTraitViewRebuildsTheHudsSlotIconsAndTheRunsStatusMarker) {
  Launch l("0 companion on\n1 run start trial\n60 end\n");
  ASSERT_TRUE(l.report.ok) << l.report.error;
  const auto shown = by_name(l.picture_before(60));
  ASSERT_TRUE(shown.count("HUDTrialRunMarker"));
  EXPECT_FALSE(shown.count("HUDOathRunMarker"));  // not an oath run
  for (const char* slot : {"HUDWeaponSlot", "HUDFamiliarSlot"}) {
    ASSERT_TRUE(shown.count(slot)) << slot;
    EXPECT_EQ(shown.at(slot)["x"].number, 150) << slot;
    EXPECT_EQ(shown.at(slot)["scale_x"].number, 0.38) << slot;
  }
  // Bottom offsets 840 and 750, both moved by the same foreground offset.
  EXPECT_EQ(shown.at("HUDFamiliarSlot")["y"].number - shown.at("HUDWeaponSlot")["y"].number, 90);
}

}  // namespace

namespace {

using namespace q2host_test;

// A map load on every frame blanks the display under a new generation each time: one blank
// picture, not one per load, and the view of the map the loads end on after them.
TEST(CompanionViews, AMapLoadOnEveryFrameWritesOneBlankPicture) {
  std::string script = "0 companion on\n5 load save First\n";
  const char* maps[] = {"Atrium", "Corridor", "Crossroads", "Vault"};
  for (int frame = 60; frame < 360; ++frame) {
    script += std::to_string(frame) + " map load " + maps[frame % 4] + "\n";
  }
  Launch l(script + "460 end\n");
  ASSERT_TRUE(l.report.ok) << l.report.error;
  int pictures = 0;
  int blanks_during = 0;
  for (int i = 1; fs::is_regular_file(l.numbered(i)); ++i) {
    ++pictures;
    const JValue p = parse_json(read_text(l.numbered(i)));
    const double frame = p["frame"].number;
    if (frame >= 60 && frame < 360 && shown_groups(p).empty()) ++blanks_during;
  }
  EXPECT_EQ(blanks_during, 1);
  EXPECT_LT(pictures, 12);
  EXPECT_FALSE(shown_groups(l.picture_before(1000000)).empty());
}

}  // namespace

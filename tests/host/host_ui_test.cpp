// The stand-in host's UI as the game's own code uses it, and the timeline verbs of play and of
// the bridge seen from the host's side: traits, resources, tab labels, held-update functions.
#include <gtest/gtest.h>

#include "host_test_support.hpp"
#include "q2host/launch.hpp"
#include "q2host/timeline.hpp"

namespace {

using namespace q2host_test;

// A bootstrap that completes the handshake at once, so the host scripts run as they would.
const char* kQuickBootstrap = R"(
if Q2Mods.phase == "early" then return end
)";

// Runs one launch of the example content under kQuickBootstrap, with `script` parsed as the
// timeline and `probe` run as the end probe. Both results leave as copies: the log lines of launch
// 0 through `lines`, its report as the return value. Tests compare the probe's text and print the
// lines when it differs.
q2host::LaunchReport launch_with(const std::string& script, const std::string& probe,
                                 std::vector<std::string>* lines) {
  // Declared first, so the tree is still on disk while run_host works and is removed when the
  // function returns. Nothing handed back may be used to open a file under it.
  TempDir dir;
  write_file(dir / "mods/bootstrap.lua", kQuickBootstrap);
  stage_repo_content(dir / "content");
  std::string error;
  auto timeline = q2host::parse_timeline(script, "t", &error);
  // The parser's own message is printed on failure, so a mistyped script shows up as a parse error
  // and not as a wrong probe result.
  EXPECT_TRUE(timeline) << error;
  q2host::HostOptions options = quiet_options(dir / "mods", dir / "content");
  options.timeline = std::make_shared<const q2host::Timeline>(std::move(*timeline));
  options.end_probe = probe;
  const q2host::RunReport report = q2host::run_host(options);
  *lines = launch_lines(report, 0);
  return report.launches.at(0);
}

// The openers wait for their opening fade; outside a script thread the probe skips the waits.
const char* kScreensProbe = R"(
local wait = Wait
Wait = function() end
local out = {}
local traits = OpenTraitScreen({ DontHandleInput = true, DefaultCategoryIndex = 3, DisableAutoPin = true })
local cards = 0
for _ in pairs(traits.TraitComponents) do cards = cards + 1 end
out[#out + 1] = "arcana " .. traits.ActiveCategoryIndex .. " cards " .. cards
TraitScreenShowCategory(traits, 1, {})
local key = GetTraitPinKey({ TraitData = CurrentRun.Hero.Traits[1] })
PinTraitDetails(traits, traits.TraitComponents[key], {})
out[#out + 1] = "boons " .. key .. " pins " .. #traits.Pins .. " " .. GetObjectInfo(traits.Pins[1].Id).Text
PinTraitDetails(traits, traits.TraitComponents[key], {})
out[#out + 1] = "again " .. #traits.Pins
out[#out + 1] = "overflow " .. tostring(IsGameStateEligible(CurrentRun, traits.ItemCategories[2].GameStateRequirements))
out[#out + 1] = "close " .. tostring(traits.Components.CloseButton ~= nil)
  .. " info " .. tostring(traits.Components.InfoButton ~= nil)
local target = { Name = "Probe", UnlimitedGifts = { Nectar = true } }
local inventory = OpenInventoryScreen({ DontHandleInput = true, DefaultCategoryIndex = 3, LockCategory = true, Target = target })
local texts = {}
for _, id in ipairs(inventory.CategoryIds) do texts[#texts + 1] = GetObjectInfo(id).Text end
out[#out + 1] = "gifts " .. inventory.ActiveCategoryIndex .. " " .. table.concat(texts, ",")
InventoryShowCategory(inventory, 4, {})
out[#out + 1] = "after keepsakes " .. inventory.ActiveCategoryIndex
local crafting = OpenInventoryScreen({ DontHandleInput = true })
local ore = crafting.ResourceButtons.Ore
out[#out + 1] = "ore badge " .. tostring(IsAlive({ Id = ore.NewIcon.Id }))
OnInventoryResourceHover(ore)
OnInventoryResourceHover(ore)
out[#out + 1] = "seen " .. tostring(GameState.UnseenResources.Ore)
for _, key in ipairs({ "NewIconOre", "NewIconCrafting" }) do
  local badge = crafting.Components[key]
  out[#out + 1] = key .. " " .. tostring(badge ~= nil) .. " alive " .. tostring(badge and IsAlive({ Id = badge.Id }))
end
local slot = CreateComponentFromData({}, { Name = "HUDWeaponSlot", X = 150, BottomOffset = 840 }, {})
out[#out + 1] = "bottom " .. GetObjectInfo(slot.Id).Y
Wait = wait
return table.concat(out, "; ")
)";

// The probe returns one string whose parts, split by "; ", follow the order in which it drives the
// screens, so the first part that differs names the step that changed. Later parts depend on
// earlier ones: the pin that "boons" counts is the one that "again" takes away.
TEST(HostUi, TraitAndInventoryScreensAsTheGameUsesThem) {
  std::vector<std::string> lines;
  const auto launch =
      launch_with("1 run start\n60 trait uses SwiftStrike 1\n70 end\n", kScreensProbe, &lines);
  // Pinning the same card twice goes from 1 pin to 0, because the second call unpins. With
  // LockCategory the request for category 4 leaves 3 active. After hovering Ore twice its unseen
  // mark is nil, and both badges are still listed as components though their objects are gone. The
  // slot's Y of 240 comes from a BottomOffset of 840: the two add up to 1080.
  EXPECT_EQ(
      launch.end_probe,
      "arcana 3 cards 5; boons SwiftStrike@Melee pins 1 Swift Strike: Common - uses 1/1; again 0; "
      "overflow false; close true info true; gifts 3 3,0,takes 1 more; after keepsakes 3; "
      "ore badge true; seen nil; NewIconOre true alive false; NewIconCrafting true alive "
      "false; bottom 240")
      << joined(lines);
}

// One row of the verb table: run the timeline, then compare what the Lua probe returns with a
// fixed string.
struct VerbCase {
  // Becomes the end of the test's name, so it must be unique in the table and hold only letters
  // and digits, as googletest requires.
  const char* name;
  const char* script;
  // Evaluated once at the end of the launch, so it sees the state after every verb in the script
  // has acted.
  const char* probe;
  const char* expected;
};

// Holds no state of its own; it only carries the row, and each test builds a new tree through
// launch_with.
class HostVerbs : public ::testing::TestWithParam<VerbCase> {};

// The comparison is exact, so a row must spell out spaces, separators and "nil" just as its probe
// joins them.
TEST_P(HostVerbs, ActOnTheHostsState) {
  std::vector<std::string> lines;
  const auto launch = launch_with(GetParam().script, GetParam().probe, &lines);
  EXPECT_EQ(launch.end_probe, GetParam().expected) << joined(lines);
}

// Lists each trait as Name:Slot:RemainingUses. The tostring calls matter because a trait may lack
// a slot or uses, and joining nil to a string raises an error in Lua. The HUD texts are read back
// through their object ids, which shows that a verb updated the display as well as the trait
// table.
const char* kTraitsProbe = R"(
local out = {}
for _, t in ipairs(CurrentRun.Hero.Traits) do
  out[#out + 1] = t.Name .. ":" .. tostring(t.Slot) .. ":" .. tostring(t.RemainingUses)
end
local row = GetObjectInfo(FindHeroTrait("GaleStep").InfoUsesId).Text
return table.concat(out, ",") .. " hud " .. row .. " count " .. GetObjectInfo(HUDTraitCountId).Text
)";

// In Traits, GaleStep is added with 2 uses and then set to 1, so both its entry and its HUD row
// read 1, and the count is 3 once IronSkin is gone. Resource moves the balance and the lifetime
// total together. A label runs to the end of its line, spaces included, and an unlabelled id comes
// back as itself. "updates off" removes the three update functions but leaves dualscreen_poll, and
// a second "updates on" changes nothing.
INSTANTIATE_TEST_SUITE_P(
    Verbs, HostVerbs,
    ::testing::Values(
        VerbCase{"Traits",
                 "1 run start\n60 trait add GaleStep slot Dash uses 2\n61 trait remove IronSkin\n"
                 "62 trait uses GaleStep 1\n70 end\n",
                 kTraitsProbe,
                 "SwiftStrike:Melee:2,EmberAspect:Aspect:nil,GaleStep:Dash:1 hud 1 count 3"},
        VerbCase{"Resource", "1 run start\n60 resource Ambrosia 4\n70 end\n",
                 "return GameState.Resources.Ambrosia .. ' ' .. "
                 "GameState.LifetimeResourcesGained.Ambrosia",
                 "4 4"},
        VerbCase{"LabelBeforeTheTextsAreRead", "0 label gifts Presents for all\n70 end\n",
                 "return GetDisplayName({ Text = 'InventoryCategory_Gifts' }) .. '/' .. "
                 "GetDisplayName('TraitCategory_Arcana')",
                 "Presents for all/TraitCategory_Arcana"},
        VerbCase{"UpdatesOff", "5 updates off\n70 end\n",
                 "return type(Q2Mods.dualscreen_update_begin) .. type(Q2Mods.dualscreen_update_end)"
                 " .. type(Q2Mods.dualscreen_update_abort) .. type(Q2Mods.dualscreen_poll)",
                 "nilnilnilfunction"},
        VerbCase{"UpdatesBackOn", "5 updates off\n6 updates on\n7 updates on\n70 end\n",
                 "return type(Q2Mods.dualscreen_update_begin) .. type(Q2Mods.dualscreen_update_end)"
                 " .. type(Q2Mods.dualscreen_update_abort)",
                 "functionfunctionfunction"}),
    [](const auto& info) { return std::string(info.param.name); });

// kQuickBootstrap sets up no companion, so the verb has no target and must leave only a log line
// behind.
TEST(HostVerbs, SelectWithoutACompanionIsLoggedNotFatal) {
  std::vector<std::string> lines;
  launch_with("5 select arcana\n10 end\n", "return 'done'", &lines);
  // The 1 in the message is the line's position in the script, not the 5 that the line starts
  // with.
  EXPECT_GE(find_line(lines, "q2host: timeline line 1: select arcana: no companion to select on"),
            0)
      << joined(lines);
}

}  // namespace

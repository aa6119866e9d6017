// Whole launches of the repository's runtime (mods/) over examples/content, staged into temp
// mods roots. They need mods/bootstrap.lua and skip, saying so, while it is absent.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>

#include "host_test_support.hpp"
#include "q2host/launch.hpp"

namespace {

using namespace q2host_test;

const std::string kLateLineSuffix = " -- running the late phase on the engine script thread";
// This line and the one below bracket the end of the room script: its body logs the first as its
// last statement, and the host logs the second once evaluation has returned. Comparing the late
// phase's position with them tells whether it ran mid-body or after it.
const std::string kRoomBodyDone = "q2host: script body done: RoomLogic.lua";
const std::string kRoomEvaluated = "q2host: loading thread: evaluated Scripts/RoomLogic.lua";

// Declaration order matters here: the initialisers of mods and content use dir, so dir must come
// first. It is also destroyed last. Each instance stages its own copy, so a test may rewrite files
// without touching the repository or another test's tree.
struct RealTree {
  TempDir dir;
  std::string mods = dir / "mods";
  std::string content = dir / "content";
  RealTree() {
    stage_repo_mods(mods);
    stage_repo_content(content);
  }
  // Rewrites the room script: `from` must occur in it.
  void edit_room_script(const std::string& from, const std::string& to) {
    const std::string path = content + "/Scripts/RoomLogic.lua";
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The first occurrence alone is replaced, so `from` should be long enough to pick out the
    // intended place.
    const auto at = text.find(from);
    // A failed ASSERT returns from this helper, not from the test that called it. Callers have to
    // check HasFatalFailure before launching, or they would run the unedited script.
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    write_file(path, text);
  }
};

TEST(HostRealTree, EveryLaunchCompletesTheHandshakeFromThePostImportHook) {
  RealTree tree;
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  // Two launches inside one run_host call, so the loop below also shows that the second launch
  // repeats the whole handshake rather than inheriting the first one's finished state.
  options.launches = 2;
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error << "\n" << joined(report.lines);
  ASSERT_EQ(report.launches.size(), 2u);
  for (std::size_t i = 0; i < report.launches.size(); ++i) {
    SCOPED_TRACE("launch " + std::to_string(i + 1));
    const auto lines = launch_lines(report, i);
    const auto& launch = report.launches[i];
    EXPECT_GE(find_line(lines, "bootstrap alive"), 0) << joined(lines);
    EXPECT_GE(find_line(lines,
                        "guest lua libs: io=nil os=nil require=nil "
                        "debug.upvaluejoin=function loadfile=nil"),
              0);
    // Exactly one call: zero would mean the late phase did not finish, two that it ran again. The
    // flags arrive as text, hence the comparisons with "true" and "nil".
    EXPECT_EQ(launch.late_done_calls, 1);
    EXPECT_EQ(launch.late_done_flag, "true");
    EXPECT_EQ(launch.late_pending, "nil");
    // Together with the "nil" above, this shows the pending mark was set by the early half and
    // cleared by the late one, not simply absent all along.
    EXPECT_TRUE(launch.pending_after_early);
    // The late phase ran inside the room script's evaluation, after its last statement.
    const long late = find_line(lines, "post-import hook: ", kLateLineSuffix);
    const long body_done = find_line(lines, kRoomBodyDone);
    const long evaluated = find_line(lines, kRoomEvaluated);
    // A line that is not found has position -1, so the late line must be known to exist before its
    // position can be compared. With late at 0 or more, a missing evaluated line also fails the
    // second comparison.
    ASSERT_GE(late, 0) << joined(lines);
    EXPECT_LT(body_done, late);
    EXPECT_LT(late, evaluated);
    EXPECT_EQ(count_containing(lines, kLateLineSuffix), 1);
    EXPECT_EQ(count_containing(lines, "LATE PHASE FAILED"), 0);
    // The game still runs, through whatever the runtime wrapped.
    EXPECT_EQ(launch.frames, 120);
    EXPECT_EQ(launch.frame_errors, 0);
    EXPECT_EQ(launch.dead_threads, 0);
    EXPECT_EQ(launch.map_loads.size(), 4u);
  }
}

struct EdgeCase {
  std::string name;
  // Runs after the tree is staged and before the launch, so a row can change the host options, the
  // staged room script, or both.
  std::function<void(q2host::HostOptions&, RealTree&)> setup;
  std::string expected;      // a line containing this
  int late_done_calls;       // 1, or 0 when the late phase never runs
  // Compared with "late line before body-done line"; not looked at when late_done_calls is 0, as
  // there is no late line to place.
  bool mid_file;             // the late phase ran before the room script's body ended
  std::string fixture_note;  // a fixture note containing this, when not empty
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in EdgeCase's
// namespace. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

class HostRealTreeEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(HostRealTreeEdges, KeyLineAndHandshake) {
  const EdgeCase& c = GetParam();
  RealTree tree;
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  // Set before the row's setup runs, so a row could still choose another frame count.
  options.frames = 30;
  c.setup(options, tree);
  // setup may have failed inside edit_room_script, whose ASSERT ends just that helper. Stopping
  // here keeps a stale edit from showing up as misleading launch failures.
  if (HasFatalFailure()) {
    return;
  }
  const q2host::RunReport report = q2host::run_host(options);
  const auto lines = launch_lines(report, 0);
  const auto& launch = report.launches.at(0);
  if (!c.expected.empty()) {
    EXPECT_GE(count_containing(lines, c.expected), 1) << joined(lines);
  }
  EXPECT_EQ(launch.late_done_calls, c.late_done_calls) << joined(lines);
  const long late = find_line(lines, "post-import hook: ", kLateLineSuffix);
  // With no late phase the early half's state must be left as it was: the pending mark is still a
  // boolean and the done flag was not set. Checking both tells "did not run" from "ran but logged
  // nothing".
  if (c.late_done_calls == 0) {
    EXPECT_EQ(late, -1);
    EXPECT_EQ(launch.late_pending, "boolean");
    EXPECT_EQ(launch.late_done_flag, "nil");
  } else {
    ASSERT_GE(late, 0) << joined(lines);
    // For example, a late line at 40 and a body-done line at 52 give true, which suits a mid_file
    // row; 53 against 52 gives false, the ordinary order.
    EXPECT_EQ(late < find_line(lines, kRoomBodyDone), c.mid_file);
    EXPECT_EQ(launch.late_pending, "nil");
    EXPECT_EQ(launch.late_done_flag, "true");
  }
  if (!c.fixture_note.empty()) {
    EXPECT_EQ(count_containing(launch.fixture_notes, c.fixture_note), 1)
        << joined(launch.fixture_notes);
  }
}

// The last argument turns each row's name into part of the test name, so names must be unique and
// hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, HostRealTreeEdges,
    ::testing::Values(
        EdgeCase{"DebugFunctionsMissing", [](auto& o, auto&) { o.strip_debug = true; },
                 "debug.getinfo/sethook/gethook unavailable", 1, true, "getinfo=nil"},
        EdgeCase{"CHookOnTheLoadingThread", [](auto& o, auto&) { o.c_hook = true; },
                 "a C hook is already installed (", 1, true, ""},
        EdgeCase{"InitialiserDefinedInsideACoroutine",
                 [](auto&, RealTree& t) {
                   // Two edits work together. The first renames the definition, so the main chunk
                   // no longer defines SetupMapState. The second replaces a marker comment further
                   // down with a coroutine that assigns the global, so the assignment happens on a
                   // stack without the main chunk. The body must already be defined at that point,
                   // or nil would be assigned.
                   t.edit_room_script("function SetupMapState(roomName)",
                                      "function SetupMapStateBody(roomName)");
                   t.edit_room_script("-- Everything below is defined after the initialiser.",
                                      "coroutine.wrap(function()\n"
                                      "  SetupMapState = SetupMapStateBody\n"
                                      "end)()");
                 },
                 "no main chunk on the stack", 1, true, ""},
        EdgeCase{"InitialiserNeverDefined",
                 [](auto&, RealTree& t) {
                   // With the definition renamed, nothing assigns the name the late phase waits
                   // for, hence the 0 expected calls.
                   t.edit_room_script("function SetupMapState(roomName)",
                                      "function SetupMapStateRenamed(roomName)");
                 },
                 "", 0, false, ""},
        EdgeCase{"PreviousNewindexFunction",
                 [](auto& o, auto&) { o.previous_newindex = q2host::PreviousNewindex::kFunction; },
                 "", 1, false, "metatable restored: true"},
        EdgeCase{"PreviousNewindexTable",
                 [](auto& o, auto&) { o.previous_newindex = q2host::PreviousNewindex::kTable; }, "",
                 1, false, "metatable restored: true"},
        EdgeCase{"PreviousCallHook", [](auto& o, auto&) { o.previous_hook_mask = "c"; }, "", 1,
                 false, "previous hook (c) saw call="},
        EdgeCase{"PreviousCallReturnHook", [](auto& o, auto&) { o.previous_hook_mask = "cr"; }, "",
                 1, false, "previous hook (cr) saw call="},
        EdgeCase{"AnyLoadRegistrarBeforeTheEarlyHalf",
                 [](auto& o, auto&) { o.any_load_before_early = true; }, "", 1, false,
                 "early any-load registrar"}),
    [](const auto& info) { return info.param.name; });

// The room script ships 4 of the 23 destination tables (one empty), 2 of the 5 named
// requirements and a voice-line set with one alternative lacking its match-any list.
TEST(HostRealTree, CompatSeedingFillsOnlyTheGapsTheRoomScriptLeaves) {
  RealTree tree;
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = 5;
  // table.concat takes strings and numbers but raises on booleans, so the emptiness checks go
  // through tostring. The items come out in this order, separated by spaces.
  options.end_probe = R"(
    local alternatives = VoiceLineSets.WardenGreetingLines.GameStateRequirements.Alternatives
    local named = 0
    for _ in pairs(NamedGateRequirements) do named = named + 1 end
    return table.concat({
      tostring(next(BiomeCatalog) == nil and getmetatable(BiomeCatalog) == nil),
      RoomCatalog.Vault.Biome, EnemyCatalog.Brute.Tier, WeaponCatalog.AshBow.Slot,
      type(GiftCatalog), tostring(next(GiftCatalog) == nil),
      named, NamedGateRequirements.GateWardenMet.Alternatives[1][1].Value,
      #NamedGateRequirements.GateVaultOpened.Alternatives,
      type(alternatives[1][1].MatchAny), #alternatives[1][1].MatchAny,
      #alternatives[2][1].MatchAny,
    }, " ")
  )";
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error;
  const auto lines = launch_lines(report, 0);
  // Read in order: BiomeCatalog, shipped empty, is still empty and has no metatable; Depths, 2 and
  // Ranged are shipped values left alone; GiftCatalog was seeded as an empty table; there are 5
  // named requirements. Of the voice line's alternatives, the first gained an empty MatchAny and
  // the second kept its 2 entries.
  EXPECT_EQ(report.launches.at(0).end_probe, "true Depths 2 Ranged table true 5 1 1 table 0 2");
  // 23 destination tables less the 4 shipped leaves 19. BiomeCatalog is missing from the list
  // because an empty table still counts as present.
  EXPECT_EQ(
      find_line(lines,
                "[info] compat: seeded 19 absent destination table(s): BlessingCatalog, "
                "RelicCatalog, WeaponUpgradeCatalog, ProjectileCatalog, EffectCatalog, "
                "EncounterCatalog, ObstacleCatalog, ConsumableCatalog, StoreCatalog, "
                "ResourceCatalog, CosmeticCatalog, QuestCatalog, CodexCatalog, DialogueCatalog, "
                "VoiceCueCatalog, MusicCatalog, ScreenCatalog, CompanionCatalog, GiftCatalog") >= 0,
      true)
      << joined(lines);
  EXPECT_EQ(count_containing(lines, "compat: seeded "), 2);  // the tables, then one voice line
  // 5 named requirements less the 2 shipped. This message says "added", so it does not enter the
  // count of "seeded" lines above.
  EXPECT_GE(find_line(lines,
                      "[info] compat: added 3 inert named requirement(s) of the shrine gates "
                      "feature to NamedGateRequirements (this host version never evaluates them)"),
            0);
  EXPECT_GE(find_line(lines,
                      "[info] compat: seeded an empty MatchAny list on "
                      "VoiceLineSets.WardenGreetingLines.GameStateRequirements alternative 1"),
            0);
  EXPECT_EQ(count_containing(lines, "compat: guest-data fixup skipped"), 0);
}

// The runtime's late phase runs before the host's texts are read, and every read is reported.
TEST(HostRealTree, TextsAreReadAfterTheLatePhase) {
  RealTree tree;
  // Written after staging and before the launch, so the runtime finds the language choice when it
  // starts.
  write_file(tree.mods + "/language.txt", "de\n");
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = 40;
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error;
  const auto lines = launch_lines(report, 0);
  const long late = find_line(lines, "post-import hook: ", kLateLineSuffix);
  const long text = find_line(lines, "q2host: read (text) Game/Text/en/");
  ASSERT_GE(late, 0) << joined(lines);
  // Also fails when no English text was read: text would be -1 while late is at least 0.
  EXPECT_LT(late, text);
  const auto& files = report.launches.at(0).text_files;
  // Asserted before files[2] is indexed. The German help text is one of the four reads, alongside
  // the English ones found above.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[2].asked, tree.content + "/Game/Text/de/HelpText.sjson");
  for (const auto& file : files) {
    EXPECT_TRUE(file.complete) << file.asked;
  }
}

TEST(HostRealTree, PreviousNewindexFunctionSeesGlobalsOnBothSidesOfTheInitialiser) {
  RealTree tree;
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = 5;
  options.previous_newindex = q2host::PreviousNewindex::kFunction;
  const q2host::RunReport report = q2host::run_host(options);
  const auto& notes = report.launches.at(0).fixture_notes;
  ASSERT_EQ(notes.size(), 1u);
  // Through the watcher (Main.lua's frame function), the initialiser itself, and after it.
  for (const char* name : {"OnHostFrame,", "SetupMapState,", "EndRoomTransition,"}) {
    // The trailing comma ends each name, so "SetupMapState," cannot match a longer name that
    // merely starts the same way.
    EXPECT_NE(notes[0].find(name), std::string::npos) << name << " in " << notes[0];
  }
}

TEST(HostRealTree, PreviousHooksKeepTheirOwnEvents) {
  for (const std::string mask : {"c", "cr"}) {
    RealTree tree;
    q2host::HostOptions options = quiet_options(tree.mods, tree.content);
    // The hooks' counts are gathered while scripts load, so no frames are needed.
    options.frames = 0;
    options.previous_hook_mask = mask;
    const q2host::RunReport report = q2host::run_host(options);
    ASSERT_EQ(report.launches.at(0).late_done_calls, 1) << joined(report.lines);
    const auto& notes = report.launches.at(0).fixture_notes;
    ASSERT_EQ(notes.size(), 1u);
    // The trailing space makes this the complete count: the previous hook must have seen at least
    // one call.
    EXPECT_EQ(notes[0].find("call=0 "), std::string::npos) << notes[0];
    // A call-only hook never gets the return events the runtime's return hook sees.
    EXPECT_EQ(notes[0].find(" return=0") != std::string::npos, mask == "c") << notes[0];
  }
}

TEST(HostRealTree, RegistrarDefinedBeforeTheEarlyHalfIsNotBuffered) {
  RealTree tree;
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = 0;
  // The plain run is the control: it proves the buffering line is logged at all, so its absence
  // from the second run means something. Both runs share the tree and differ by one option.
  const q2host::RunReport plain = q2host::run_host(options);
  options.any_load_before_early = true;
  const q2host::RunReport early = q2host::run_host(options);
  EXPECT_EQ(count_containing(plain.lines, "OnAnyLoad is buffered"), 1) << joined(plain.lines);
  EXPECT_EQ(count_containing(early.lines, "OnAnyLoad is buffered"), 0) << joined(early.lines);
}

}  // namespace

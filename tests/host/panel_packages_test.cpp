// Whole launches of the repository's runtime (mods/) over examples/content that exercise the host
// roles its late-half wrappers and its install-panel watcher act on: the package-load binding,
// the room-resource loader, the run state's modded-run flag and a plugin's result screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>

#include "host_test_support.hpp"
#include "q2host/launch.hpp"

namespace {

using namespace q2host_test;

// From mods/runtime/prequel_profile.lua: its first install-result screen and its modded-run flag.
const std::string kInstallScreen = "QV1_InstallSuccess";
// Passed to the host through run_flags by the modded case of HostBiomePull, and expected back in
// the fixture note as "=true".
const std::string kModdedRunFlag = "QV1_ModdedRun";
// Any optional GUID of mods/runtime/pinned_set.lua serves for the override fixture plugin.
const std::string kFixtureGuid = "Wrenna-Favours";

// Vault keeps its own package first; FixtureKey is replaced entirely.
const std::string kOverridePlugin = R"(
local data = rom.data
local id = data.get_hash_guid_from_string
data.load_package_overrides_set(id("Vault"), { id("Vault"), id("FixtureCrypt"), id("Shared") })
data.load_package_overrides_set(id("FixtureKey"), { id("FixtureCrypt"), id("FixtureShrine") })
)";

// Staged directories for a single launch. Members initialise in declaration order, so dir has to
// stay first: mods and content are built from it. The constructor only stages the repository's
// files; a test adds its plugin, extra packages or timeout file afterwards and before run_host.
struct Tree {
  TempDir dir;
  std::string mods = dir / "mods";
  std::string content = dir / "content";
  Tree() {
    stage_repo_mods(mods);
    stage_repo_content(content);
  }
  // The plugin's folder name and the line in enabled-mods.txt both come from kFixtureGuid, so the
  // two stay in step.
  void stage_override_plugin() {
    write_file(mods + "/plugins/" + kFixtureGuid + "/main.lua", kOverridePlugin);
    write_file(mods + "/enabled-mods.txt", kFixtureGuid + "\n");
  }
  // Puts a one-line text file where the package lookup expects name.pkg, which is enough for the
  // host to find it. A package that is named by an override but not added here stays missing,
  // which HostBiomePull relies on.
  void add_package(const std::string& name) {
    write_file(content + "/Packages/720p/" + name + ".pkg", "package " + name + "\n");
  }
};

long count_of(const std::vector<std::string>& names, const std::string& name) {
  return std::count(names.begin(), names.end(), name);
}

// Counts file reads, not requests, so a package asked for again while resident adds nothing. The
// suffix starts at "/Packages/720p/", which ignores the temporary directory in front and keeps a
// name from matching the tail of a longer one.
long package_reads_of(const q2host::LaunchReport& launch, const std::string& name) {
  return std::count_if(launch.content_reads.begin(), launch.content_reads.end(), [&](auto& r) {
    return r.when == "package" && r.asked.ends_with("/Packages/720p/" + name + ".pkg");
  });
}

// Takes its argument by value, so the list in the report keeps its own order.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Install-result panel -----------------------------------------------------------------------

struct PanelCase {
  std::string name;
  std::string timeout;  // contents of install-panel-timeout
  bool closed;          // auto-closed within the launch
  // Expected log line; read only when closed is true, so a case that stays open leaves it empty.
  std::string closed_line;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in failure messages
// instead of the raw bytes of the struct. It must stay in the same namespace as the type.
void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }

class HostInstallPanel : public ::testing::TestWithParam<PanelCase> {};

TEST_P(HostInstallPanel, WatcherMovesTheCursorAndClosesAfterTheTimeout) {
  const PanelCase& c = GetParam();
  Tree tree;
  // Written before the launch so that the runtime finds it there when it starts.
  write_file(tree.mods + "/install-panel-timeout", c.timeout);
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  // Long enough to see the close: the note's 0.167s for frame 10 means 60 frames a second, so 110
  // frames, about 1.8s, remain after the screen opens. The longest timeout in the table is 1s.
  // Raising a timeout means raising this as well.
  options.frames = 120;
  options.install_screen = kInstallScreen;
  options.install_screen_frame = 10;
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error << "\n" << joined(report.lines);
  const auto lines = launch_lines(report, 0);
  const auto& launch = report.launches.at(0);

  EXPECT_EQ(count_containing(lines, "[info] install panel: watcher armed"), 1) << joined(lines);
  EXPECT_EQ(count_containing(lines, "[info] install panel: " + kInstallScreen +
                                        " open -- moving the gamepad cursor to its confirm "
                                        "button; confirm then dismisses it"),
            1);
  // The re-teleport at the panel's 30th frame, onto the confirm button the fixture made.
  ASSERT_EQ(launch.cursor_teleports.size(), 1u) << joined(lines);
  // The teleport target is fed into the expected note below, so the test passes only if the cursor
  // went to the very button the fixture reports as its confirm button.
  const std::string confirm = std::to_string(launch.cursor_teleports[0]);
  ASSERT_EQ(launch.fixture_notes.size(), 1u);
  // Opening at frame 10 gives 10 / 60 = 0.167s. A closed screen reports 0 input loop results
  // because its loop returned; one still open reports nil because the loop has not come back.
  EXPECT_EQ(launch.fixture_notes[0], "install screen " + kInstallScreen +
                                         ": opened at 0.167s, confirm button " + confirm +
                                         ", still open " + (c.closed ? "false" : "true") +
                                         ", input loop results " + (c.closed ? "0" : "nil"));
  // Together with the next checks this shows that the close, or the lack of one, did not come from
  // a script thread dying or a frame raising an error.
  EXPECT_EQ(launch.dead_threads, 0);
  EXPECT_EQ(launch.frame_errors, 0);
  EXPECT_EQ(count_containing(lines, "install panel: auto-close failed"), 0);
  // The screen's input loop shows up as a thread waiting on "ScreenInput" plus the screen name,
  // here ScreenInputQV1_InstallSuccess. Finding that wait at the end of the launch means the loop
  // is still running.
  const bool input_loop_alive =
      count_of(launch.live_thread_waits, "ScreenInput" + kInstallScreen) > 0;
  if (c.closed) {
    EXPECT_EQ(count_containing(lines, c.closed_line), 1) << joined(lines);
    EXPECT_EQ(count_containing(lines, "[info] install panel: " + kInstallScreen + " closed"), 1);
    // The input loop returned and let go of its block; the player moves again.
    EXPECT_FALSE(input_loop_alive);
    EXPECT_TRUE(launch.input_blocks.empty());
    EXPECT_TRUE(launch.frozen_by.empty());
    EXPECT_FALSE(launch.cursor_enabled);
    EXPECT_EQ(launch.config_options.at("ExclusiveInteract"), "false");
    // The first entry is the Opening room, so a second one proves that play moved on after the
    // panel closed.
    EXPECT_GT(launch.map_loads.size(), 1u);  // room exits open again
  } else {
    // A timeout of 0 turns off the closing alone: the armed watcher and the cursor teleport were
    // already checked above for this case too.
    EXPECT_EQ(count_containing(lines, "install panel: auto-closed"), 0);
    EXPECT_TRUE(input_loop_alive);
    // Exactly one holder is expected, the screen itself, so a block left by something else or
    // taken twice would fail here.
    EXPECT_EQ(launch.input_blocks, std::vector<std::string>{kInstallScreen});
    EXPECT_EQ(launch.frozen_by, std::vector<std::string>{kInstallScreen});
    EXPECT_EQ(launch.config_options.at("ExclusiveInteract"), "true");
    EXPECT_EQ(launch.map_loads, std::vector<std::string>{"Opening"});  // held in the room
  }
}

// The timeout texts carry a newline or surrounding blanks, and the log must still show the bare
// number. Half a second is 30 frames at 60 a second, the same frame as the re-teleport, so that
// case checks that closing then neither skips the teleport nor repeats it.
INSTANTIATE_TEST_SUITE_P(
    Table, HostInstallPanel,
    ::testing::Values(PanelCase{"OneSecond", "1\n", true,
                                "[info] install panel: auto-closed QV1_InstallSuccess after 1s"},
                      PanelCase{"HalfASecondClosesWithTheReteleport", " 0.5 ", true,
                                "[info] install panel: auto-closed QV1_InstallSuccess after 0.5s"},
                      PanelCase{"ZeroNeverCloses", "0", false, ""}),
    [](const auto& info) { return info.param.name; });

// Package-load binding under a registered override set ----------------------------------------

struct OverrideCase {
  std::string name;
  std::string probe;                      // package-load calls made at launch end
  std::vector<std::string> loaded_names;  // what the binding got in the last call, in order
  std::string expansion_line;             // the runtime's line for each expansion
  // How many times expansion_line must appear; above 1 only when the probe repeats its request.
  int expansions = 1;
};

void PrintTo(const OverrideCase& c, std::ostream* os) { *os << c.name; }

class HostPackageOverrides : public ::testing::TestWithParam<OverrideCase> {};

TEST_P(HostPackageOverrides, OverridingPackagesLoadOnceEachAndAreRecorded) {
  const OverrideCase& c = GetParam();
  Tree tree;
  tree.stage_override_plugin();
  tree.add_package("FixtureCrypt");
  tree.add_package("FixtureShrine");
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = 20;  // the first room only: its map package is Opening
  // The closing return lets the test tell a probe that ran to its end from one that raised an
  // error partway.
  options.end_probe = c.probe + "\nreturn 'done'";
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error << "\n" << joined(report.lines);
  const auto lines = launch_lines(report, 0);
  const auto& launch = report.launches.at(0);
  ASSERT_EQ(launch.end_probe, "done") << joined(lines);
  EXPECT_EQ(count_containing(lines, "plugin " + kFixtureGuid + " "), 1) << joined(lines);
  // Two overrides, one for each load_package_overrides_set call in the plugin: Vault and
  // FixtureKey.
  EXPECT_EQ(count_containing(lines, "D5: package wrapper installed on LoadPackages (2 override"),
            1);
  EXPECT_EQ(count_containing(lines, c.expansion_line), c.expansions) << joined(lines);

  ASSERT_FALSE(launch.package_requests.empty());
  // The probe runs at launch end, so its request comes after those of the room, and the last entry
  // is the probe's last call.
  const q2host::PackageRequest& last = launch.package_requests.back();
  EXPECT_EQ(last.names, c.loaded_names);
  EXPECT_EQ(last.group, "Probe");  // the wrapper's copy keeps every other field
  // The probes leave LogMissing out, and the wrapper's copy must not add it, or a missing package
  // would be logged instead of asserted.
  EXPECT_FALSE(last.log_missing);
  for (const char* name : {"FixtureCrypt", "FixtureShrine"}) {
    SCOPED_TRACE(name);
    // Follows the expected list: the Vault case names FixtureCrypt but not FixtureShrine, so
    // FixtureShrine must have no load and no read. Where a package is wanted the count is 1 even
    // for the repeated request, since the second call finds it resident.
    const bool wanted = count_of(c.loaded_names, name) > 0;
    EXPECT_EQ(count_of(launch.packages_loaded, name), wanted ? 1 : 0);
    EXPECT_EQ(package_reads_of(launch, name), wanted ? 1 : 0);
  }
  // No such package is staged, so the key must be swapped out before the binding looks for files;
  // otherwise the assert count below would not be 0.
  EXPECT_EQ(count_of(launch.packages_loaded, "FixtureKey"), 0);
  // The room loaded Shared with its resources; a request naming it again finds it resident.
  EXPECT_EQ(count_of(launch.packages_loaded, "Shared"), 1);
  EXPECT_EQ(package_reads_of(launch, "Shared"), 1);
  EXPECT_EQ(launch.asserts, 0);
}

// In the second case FixtureKey becomes FixtureCrypt and FixtureShrine, Shared is kept, and the
// second FixtureKey adds nothing new, leaving three names in order of first appearance. Vault's
// own list contains Vault, which stays as a plain name and is not expanded again.
INSTANTIATE_TEST_SUITE_P(
    Table, HostPackageOverrides,
    ::testing::Values(
        OverrideCase{
            "KeyInTheListField",
            "LoadPackages({ Names = { 'FixtureKey' }, Group = 'Probe' })",
            {"FixtureCrypt", "FixtureShrine"},
            "[info] D5: package request { FixtureKey } -> { FixtureCrypt, FixtureShrine }"},
        OverrideCase{"ListInTheSingleNameFieldNamingTheKeyTwice",
                     "LoadPackages({ Name = { 'FixtureKey', 'Shared', 'FixtureKey' }, "
                     "Group = 'Probe' })",
                     {"FixtureCrypt", "FixtureShrine", "Shared"},
                     "[info] D5: package request { FixtureKey, Shared, FixtureKey } -> "
                     "{ FixtureCrypt, FixtureShrine, Shared }"},
        OverrideCase{"ListKeepingItsKeyFirst",
                     "LoadPackages({ Name = 'Vault', Group = 'Probe' })",
                     {"Vault", "FixtureCrypt", "Shared"},
                     "[info] D5: package request { Vault } -> { Vault, FixtureCrypt, Shared }"},
        OverrideCase{"SameRequestTwice",
                     "for _ = 1, 2 do LoadPackages({ Name = 'FixtureKey', Group = 'Probe' }) end",
                     {"FixtureCrypt", "FixtureShrine"},
                     "[info] D5: package request { FixtureKey } -> { FixtureCrypt, FixtureShrine }",
                     2}),
    [](const auto& info) { return info.param.name; });

// A missing package -----------------------------------------------------------------------------

struct MissingCase {
  std::string name;
  std::string probe;
  // Exact number of failed asserts expected: 1 for a plain request, 0 when LogMissing is set.
  int asserts;
  std::string line;  // the host's line for the missing package
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.name; }

class HostMissingPackage : public ::testing::TestWithParam<MissingCase> {};

// Both cases name the missing package before Vault, so loading Vault shows that the binding
// carries on past the failure.
TEST_P(HostMissingPackage, AssertsUnlessLogMissing) {
  const MissingCase& c = GetParam();
  Tree tree;
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = 5;
  options.end_probe = c.probe + "\nreturn 'done'";
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error;
  const auto lines = launch_lines(report, 0);
  const auto& launch = report.launches.at(0);
  ASSERT_EQ(launch.end_probe, "done") << joined(lines);
  EXPECT_EQ(launch.asserts, c.asserts);
  const long at = find_line(lines, c.line);
  ASSERT_GE(at, 0) << joined(lines);
  // Matched up to the colon, so the assert's position within the source file can change without
  // breaking the test. This count also separates the cases, because the plain "not found" text is
  // the start of the LogMissing line as well.
  EXPECT_EQ(count_containing(lines, "q2host: Assert failed: engine_bindings.cpp:"), c.asserts);
  if (c.asserts > 0) {
    // The host reports the package first and asserts on the very next line.
    EXPECT_EQ(find_line(lines, "q2host: Assert failed: engine_bindings.cpp:"), at + 1);
  }
  // The rest of the request still loads.
  EXPECT_EQ(count_of(launch.packages_loaded, "Vault"), 1);
  EXPECT_EQ(count_of(launch.packages_loaded, "NoSuchPackage"), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostMissingPackage,
    ::testing::Values(
        MissingCase{"Asserts", "LoadPackages({ Names = { 'NoSuchPackage', 'Vault' } })", 1,
                    "q2host: package NoSuchPackage not found"},
        MissingCase{"LogMissingLogs",
                    "LoadPackages({ Names = { 'NoSuchPackage', 'Vault' }, LogMissing = true })", 0,
                    "q2host: package NoSuchPackage not found -- skipped (LogMissing)"}),
    [](const auto& info) { return info.param.name; });

// Modded runs pull the override packages with a room's resources ------------------------------

struct RunCase {
  std::string name;
  bool modded;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

class HostBiomePull : public ::testing::TestWithParam<RunCase> {};

// Both cases stage the same plugin and package and differ only in the run flag, so any difference
// in loading comes from the flag.
TEST_P(HostBiomePull, RoomLoadPullsTheOverrideExtrasOnlyInAModdedRun) {
  const RunCase& c = GetParam();
  Tree tree;
  tree.stage_override_plugin();
  tree.add_package("FixtureCrypt");  // FixtureShrine stays missing: the pull only logs it
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = 40;  // two rooms
  if (c.modded) {
    options.run_flags = {kModdedRunFlag};
  }
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error << "\n" << joined(report.lines);
  const auto lines = launch_lines(report, 0);
  const auto& launch = report.launches.at(0);
  ASSERT_EQ(launch.map_loads, (std::vector<std::string>{"Opening", "Corridor"}));
  // Holds in the modded run although FixtureShrine is missing, because the pull asks with
  // LogMissing.
  EXPECT_EQ(launch.asserts, 0) << joined(lines);
  EXPECT_EQ(launch.dead_threads, 0);

  // Points into launch.package_requests, which stays unchanged while the report lives; the
  // position check further down depends on these being addresses of the original elements, not
  // copies.
  std::vector<const q2host::PackageRequest*> pulls;
  for (const auto& request : launch.package_requests) {
    // LogMissing is what marks a pull here, as the rooms' own requests do not set it.
    if (request.log_missing) {
      pulls.push_back(&request);
    }
  }
  // Every room loads its own resources through the binding.
  EXPECT_EQ(std::count_if(launch.package_requests.begin(), launch.package_requests.end(),
                          [](auto& r) { return r.group == "Room"; }),
            2);
  if (!c.modded) {
    EXPECT_TRUE(pulls.empty());
    EXPECT_EQ(count_containing(lines, "D5b: modded room"), 0);
    // The package file is there and could be loaded, so its absence shows that nothing asked for
    // it.
    EXPECT_EQ(count_of(launch.packages_loaded, "FixtureCrypt"), 0);
    return;
  }
  ASSERT_EQ(launch.fixture_notes.size(), 1u);
  EXPECT_EQ(launch.fixture_notes[0], "run flags on the run state: " + kModdedRunFlag + "=true");
  // One pull per room, right after the room's own resources; keys (Vault, FixtureKey) excluded.
  ASSERT_EQ(pulls.size(), 2u);
  // Vault's list gives Vault, FixtureCrypt and Shared; FixtureKey's gives FixtureCrypt and
  // FixtureShrine. Merged without duplicates and without the keys, three names are left. They are
  // written in sorted order because the pull is sorted before comparing.
  const std::vector<std::string> extras{"FixtureCrypt", "FixtureShrine", "Shared"};
  EXPECT_EQ(sorted(pulls[0]->names), extras);
  // Index 1 in the request list: entry 0 is the Opening room's own request, and the pull follows
  // directly.
  EXPECT_EQ(pulls[0] - &launch.package_requests.front(), 1);
  EXPECT_EQ(count_containing(lines,
                             "[info] D5b: modded room Opening -- pulling override "
                             "packages { "),
            1)
      << joined(lines);
  EXPECT_EQ(count_containing(lines, "D5b: modded room"), 1);  // the first pull only
  // Both pulls name FixtureCrypt, but the second finds it resident, so there is one load and one
  // file read.
  EXPECT_EQ(count_of(launch.packages_loaded, "FixtureCrypt"), 1);
  EXPECT_EQ(package_reads_of(launch, "FixtureCrypt"), 1);
  // A missing package never becomes resident, so it is looked for and logged again on the second
  // pull.
  EXPECT_EQ(count_containing(lines,
                             "q2host: package FixtureShrine not found -- skipped "
                             "(LogMissing)"),
            2);
}

INSTANTIATE_TEST_SUITE_P(Table, HostBiomePull,
                         ::testing::Values(RunCase{"ModdedRun", true}, RunCase{"PlainRun", false}),
                         [](const auto& info) { return info.param.name; });

// Load bindings: bad requests and voice banks --------------------------------------------------

struct BadRequestCase {
  std::string name;
  std::string call;
  std::string error;  // part of the raised message
};

void PrintTo(const BadRequestCase& c, std::ostream* os) { *os << c.name; }

class HostLoadBindingErrors : public ::testing::TestWithParam<BadRequestCase> {};

// Refused before anything is opened: a name never leaves its content directory.
TEST_P(HostLoadBindingErrors, RaiseBeforeOpeningAnything) {
  const BadRequestCase& c = GetParam();
  Tree tree;
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  // With no frames played no room makes requests, so the empty request list below speaks for the
  // probe's call alone.
  options.frames = 0;
  // pcall turns the raised error into a result, giving a string such as "false ...table expected"
  // instead of a failed probe.
  options.end_probe = "local ok, err = pcall(function() " + c.call +
                      " end)\nreturn tostring(ok) .. ' ' .. tostring(err)";
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error;
  const auto& launch = report.launches.at(0);
  // Searching backwards from position 0 can match only at the start, so this asks whether the
  // string begins with "false ".
  EXPECT_EQ(launch.end_probe.rfind("false ", 0), 0u) << launch.end_probe;
  EXPECT_NE(launch.end_probe.find(c.error), std::string::npos) << launch.end_probe;
  // A refused call is not even recorded as a request.
  EXPECT_TRUE(launch.package_requests.empty());
  EXPECT_EQ(std::count_if(launch.content_reads.begin(), launch.content_reads.end(),
                          [](auto& r) { return r.when == "package" || r.when == "bank"; }),
            0);
}

// In ListEntryNotAString the first name is usable and only the number 7 in second place is
// refused, yet nothing may be read: the whole list has to be checked before the first file is
// opened. Positions in the message count from 1, as in Lua.
INSTANTIATE_TEST_SUITE_P(
    Table, HostLoadBindingErrors,
    ::testing::Values(
        BadRequestCase{"NotATable", "LoadPackages('Shared')", "table expected"},
        BadRequestCase{"NothingNamed", "LoadPackages({ Group = 'Room' })",
                       "neither Names nor Name names anything"},
        BadRequestCase{"NameLeavesTheDirectory", "LoadPackages({ Name = '../Scripts/Main' })",
                       "Name is not a usable name"},
        BadRequestCase{"ListEntryNotAString", "LoadPackages({ Names = { 'Shared', 7 } })",
                       "name 2 is not a usable name"},
        BadRequestCase{"GroupNotAString", "LoadPackages({ Name = 'Shared', Group = 1 })",
                       "Group must be a string"},
        BadRequestCase{"VoiceBankWithASlash", "LoadVoiceBanks({ Name = 'VO/Warden' })",
                       "Name is not a usable name"}),
    [](const auto& info) { return info.param.name; });

TEST(HostVoiceBanks, LoadEachBankOnceAndStaySilentAboutTheRest) {
  Tree tree;
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = 0;
  // Warden is asked for twice and Nobody has no bank, so one call covers both the duplicate and
  // the missing name.
  options.end_probe =
      "LoadVoiceBanks({ Names = { 'Warden', 'Nobody', 'Warden' } })\n"
      "LoadVoiceBanks({ Name = 'Narrator' })\nreturn 'done'";
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error;
  const auto lines = launch_lines(report, 0);
  const auto& launch = report.launches.at(0);
  ASSERT_EQ(launch.end_probe, "done");
  // Order of first request, with the duplicate and the missing bank dropped.
  EXPECT_EQ(launch.voice_banks_loaded, (std::vector<std::string>{"Warden", "Narrator"}));
  // Unlike LoadPackages, a missing voice bank does not assert, even without LogMissing.
  EXPECT_EQ(launch.asserts, 0);
  // The runtime's probe sees both calls.
  EXPECT_EQ(count_containing(lines, "[info] D5c: voice bank load #1: Warden, Nobody, Warden"), 1)
      << joined(lines);
  // The number counts calls, not banks: the first call named three and the next is still #2.
  EXPECT_EQ(count_containing(lines, "[info] D5c: voice bank load #2: Narrator"), 1);
}

}  // namespace

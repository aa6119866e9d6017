// The bake pipeline end to end: the repository's runtime (mods/) with every example plugin staged
// and enabled in a temp mods root, over a copy of examples/content. Each run_host call is one
// process start, so a second call arms the redirects.txt the first one persisted.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <sstream>

#include "host_test_support.hpp"
#include "q2host/launch.hpp"

namespace {

using namespace q2host_test;

const std::string kPlugin = "Orrin-Yorvath";
const std::string kHookRan = kPlugin + ": hook ";
// The plugin's hooks in the host's read order, English only (the German one is filtered out
// while the active language is en).
const std::vector<std::string> kEnHooks = {
    "EnemyUnits",     "EnemyWarden", "AllyUnits",   "AllyWarden",      "QV1Units",
    "QV1Elites",      "QV1Speed",    "Blades",      "BladesHeavy",     "Ranged",
    "RangedSling",    "Arrows",      "ArrowsHeavy", "ArrowsRange",     "QV1Bolts",
    "Props",          "PropsShrine", "MapGroups",   "MapGroupsHollow", "HeroModel",
    "HeroModelCloak", "Effects",     "HelpText_en", "UiText_en",       "Fonts"};
const std::string kTallyLine =
    "[info] sjson: Yorvath hook tally after the bake = %d (expected 25; a mismatch is what raises "
    "the plugin's restart panel)";
const std::string kBakeLine = "[info] sjson: ";
const std::string kCurrent = " hooked file(s), cache is current";
const std::string kRebuild = " hooked file(s), cache needs rebuilding";

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string tally_line(int keys) {
  const std::string marker = "%d";
  std::string line = kTallyLine;
  line.replace(line.find(marker), marker.size(), std::to_string(keys));
  return line;
}

// Content path -> replacement, one per line of a redirects.txt.
std::map<std::string, std::string> redirect_map(const std::string& text) {
  std::map<std::string, std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto tab = line.find('\t');
    if (tab != std::string::npos) {
      out[line.substr(0, tab)] = line.substr(tab + 1);
    }
  }
  return out;
}

std::vector<std::string> hooks_run(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    const auto at = l.find(kHookRan);
    if (at != std::string::npos && l.size() > 4 && l.ends_with(" ran")) {
      const auto from = at + kHookRan.size();
      out.push_back(l.substr(from, l.size() - 4 - from));
    }
  }
  return out;
}

struct Pipeline {
  TempDir dir;
  std::string mods = dir / "mods";
  std::string content = dir / "content";
  std::string cache = mods + "/plugins_data/_sjson_cache";
  std::vector<std::string> guids;

  Pipeline() {
    stage_repo_mods(mods);
    stage_repo_content(content);
    for (const auto& entry : fs::directory_iterator(kRepo + "/examples/plugins")) {
      if (entry.is_directory()) {
        const std::string guid = entry.path().filename().string();
        fs::copy(entry.path(), mods + "/plugins/" + guid, fs::copy_options::recursive);
        guids.push_back(guid);
      }
    }
    enable(guids);
  }
  void enable(const std::vector<std::string>& list) const {
    std::string text;
    for (const auto& g : list) {
      text += g + "\n";
    }
    write_file(mods + "/enabled-mods.txt", text);
  }
  q2host::RunReport run(const std::string& probe = "") const {
    q2host::HostOptions options = quiet_options(mods, content);
    options.frames = 40;
    options.end_probe = probe;
    return q2host::run_host(options);
  }
  std::string cached(const std::string& name) const { return cache + "/" + name; }
};

TEST(HostPipeline, FirstLaunchBakesAndTheSecondServesTheCacheWithoutRunningAHook) {
  Pipeline p;
  const q2host::RunReport first = p.run();
  ASSERT_TRUE(first.ok) << first.error << "\n" << joined(first.lines);
  const auto lines1 = launch_lines(first, 0);
  EXPECT_GE(find_line(lines1, kBakeLine, kRebuild), 0) << joined(lines1);
  // Registered out of order; baked in the host's read order, so the reset comes first.
  EXPECT_EQ(hooks_run(lines1), kEnHooks) << joined(lines1);
  EXPECT_GE(find_line(lines1, "[info] sjson: bake in engine order (",
                      " hooks; Game/Units/Enemies.sjson first, last Animations hook "
                      "animations/effects.sjson)"),
            0);
  EXPECT_GE(find_line(lines1, tally_line(static_cast<int>(kEnHooks.size()))), 0);
  EXPECT_TRUE(fs::is_regular_file(p.cached("stamp.txt")));
  const std::string redirects1 = read_all(p.cached("redirects.txt"));
  const auto map1 = redirect_map(redirects1);
  const std::string audio1 = read_all(p.cached("Game__Audio.sjson"));
  const std::string tally1 = read_all(p.mods + "/plugins_data/" + kPlugin + "/hook_tally.sjson");
  const std::string data = p.mods + "/plugins_data/" + kPlugin;
  // The bake, the generated tree, the content tree (a package per tier) and the actor list.
  const std::map<std::string, std::string> expected = {
      {"/Game/Units/Enemies.sjson", p.cached("Game__Units__Enemies.sjson")},
      {"/Game/Units/QV1_Enemies.sjson", p.cached("Game__Units__QV1_Enemies.sjson")},
      {"/Game/Weapons/Blades.sjson", p.cached("Game__Weapons__Blades.sjson")},
      {"/Game/Projectiles/Arrows.sjson", p.cached("Game__Projectiles__Arrows.sjson")},
      {"/Game/Animations/Model/Hero.sjson", p.cached("Game__Animations__Model__Hero.sjson")},
      {"/Game/Animations/Effects.sjson", p.cached("Game__Animations__Effects.sjson")},
      {"/Game/Text/en/HelpText.sjson", p.cached("Game__Text__en__HelpText.sjson")},
      {"/Game/Projectiles/QV1_Bolts.sjson", p.cached("Game__Projectiles__QV1_Bolts.sjson")},
      {"/Packages/720p/QV1_Crypt.pkg", data + "/Content/Packages/QV1_Crypt.pkg"},
      {"/Packages/1080p/QV1_Crypt.pkg", data + "/Content/Packages/QV1_Crypt.pkg"},
      {"/Maps/QV1_Crypt.map", data + "/Content/Maps/QV1_Crypt.map"},
      {"/Audio/Desktop/VO/QV1_WardenEcho.fsb",
       data + "/Content/Audio/Desktop/VO/QV1_WardenEcho.fsb"},
      {"/Audio/Desktop/VO/QV1_Chorus.fsb", data + "/Content/Audio/Desktop/VO/QV1_Chorus.fsb"},
      {"/Game/Audio.sjson", p.cached("Game__Audio.sjson")},
  };
  for (const auto& [rel, target] : expected) {
    const auto it = map1.find(p.content + rel);
    ASSERT_NE(it, map1.end()) << rel << "\n" << redirects1;
    EXPECT_EQ(it->second, target) << rel;
  }
  // The German text is not baked while the active language is en.
  EXPECT_EQ(map1.count(p.content + "/Game/Text/de/HelpText.sjson"), 0u);
  // Both bank stems lack a host actor; each takes its GUID from the nearest one.
  EXPECT_NE(audio1.find("Name = \"QV1_WardenEcho\"\n      GUID = "
                        "\"{6b1d0c52-4e07-4a51-9c1e-000000000002}\""),
            std::string::npos)
      << audio1;
  EXPECT_NE(audio1.find("Name = \"QV1_Chorus\"\n      GUID = "
                        "\"{6b1d0c52-4e07-4a51-9c1e-000000000001}\""),
            std::string::npos)
      << audio1;

  const q2host::RunReport second = p.run("LoadVoiceBanks({ Names = { 'QV1_WardenEcho' } })");
  ASSERT_TRUE(second.ok) << second.error;
  const auto lines2 = launch_lines(second, 0);
  EXPECT_GE(find_line(lines2, kBakeLine, kCurrent), 0) << joined(lines2);
  EXPECT_EQ(find_line(lines2, kBakeLine, kRebuild), -1);
  EXPECT_TRUE(hooks_run(lines2).empty()) << joined(lines2);
  EXPECT_EQ(count_containing(lines2, kPlugin + ": installed "), 0);
  // The tally keeps what the last bake left.
  EXPECT_GE(find_line(lines2, tally_line(static_cast<int>(kEnHooks.size()))), 0);
  EXPECT_EQ(read_all(p.mods + "/plugins_data/" + kPlugin + "/hook_tally.sjson"), tally1);

  // Every read of the second launch whose path the first one redirected is served from there:
  // the start-up reads (before any script state) and the launch's text and bank reads.
  std::vector<q2host::ContentRead> reads = second.startup_reads;
  const auto& launch_reads = second.launches.at(0).content_reads;
  reads.insert(reads.end(), launch_reads.begin(), launch_reads.end());
  std::set<std::string> served;
  for (const auto& r : reads) {
    const auto it = map1.find(r.asked);
    if (it != map1.end()) {
      EXPECT_EQ(r.served, it->second) << r.when << " " << r.asked;
      EXPECT_TRUE(r.found) << r.asked;
      served.insert(r.asked.substr(p.content.size()));
    }
  }
  for (const char* rel :
       {"/Game/Units/Enemies.sjson", "/Game/Weapons/Blades.sjson", "/Game/Projectiles/Arrows.sjson",
        "/Game/Animations/Model/Hero.sjson", "/Game/Animations/Effects.sjson", "/Game/Audio.sjson",
        "/Game/Text/en/HelpText.sjson", "/Audio/Desktop/VO/QV1_WardenEcho.fsb"}) {
    EXPECT_EQ(served.count(rel), 1u) << rel << " was not read in the second launch";
  }
  const auto& banks = second.launches.at(0).voice_banks_loaded;
  EXPECT_NE(std::find(banks.begin(), banks.end(), "QV1_WardenEcho"), banks.end());

  // The second launch derives the same redirects, and the same actor list byte for byte.
  EXPECT_EQ(redirect_map(read_all(p.cached("redirects.txt"))), map1);
  EXPECT_EQ(read_all(p.cached("Game__Audio.sjson")), audio1);
}

// What makes a current cache stale ------------------------------------------------------------

struct RebuildCase {
  std::string name;
  std::function<void(Pipeline&)> change;  // between the first and the second launch
  std::vector<std::string> hooks;         // the plugin's hooks the second launch runs
  std::string line;                       // a line of the second launch (when not empty)
};

void PrintTo(const RebuildCase& c, std::ostream* os) { *os << c.name; }

class HostPipelineRebuild : public ::testing::TestWithParam<RebuildCase> {};

TEST_P(HostPipelineRebuild, SecondLaunchRebuildsTheBake) {
  const RebuildCase& c = GetParam();
  Pipeline p;
  const q2host::RunReport first = p.run();
  ASSERT_TRUE(first.ok) << first.error;
  c.change(p);
  const q2host::RunReport second = p.run();
  ASSERT_TRUE(second.ok) << second.error;
  const auto lines = launch_lines(second, 0);
  EXPECT_GE(find_line(lines, kBakeLine, kRebuild), 0) << joined(lines);
  EXPECT_EQ(find_line(lines, kBakeLine, kCurrent), -1);
  EXPECT_EQ(hooks_run(lines), c.hooks) << joined(lines);
  if (!c.line.empty()) {
    EXPECT_EQ(count_containing(lines, c.line), 1) << joined(lines);
  }
  // The rebuild is itself reused by the launch after it.
  const q2host::RunReport third = p.run();
  const auto lines3 = launch_lines(third, 0);
  EXPECT_GE(find_line(lines3, kBakeLine, kCurrent), 0) << joined(lines3);
  EXPECT_TRUE(hooks_run(lines3).empty()) << joined(lines3);
}

std::vector<std::string> with_de(std::vector<std::string> hooks) {
  // Text/de sorts before Text/en.
  hooks.insert(std::find(hooks.begin(), hooks.end(), "HelpText_en"), "HelpText_de");
  return hooks;
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostPipelineRebuild,
    ::testing::Values(
        RebuildCase{"EnabledSetLosesAPlugin",
                    [](Pipeline& p) {
                      std::vector<std::string> fewer;
                      for (const auto& g : p.guids) {
                        if (g != "Pellam-RewardApi") {
                          fewer.push_back(g);
                        }
                      }
                      p.enable(fewer);
                    },
                    kEnHooks, ""},
        RebuildCase{"PluginItselfDisabled",
                    [](Pipeline& p) {
                      std::vector<std::string> fewer;
                      for (const auto& g : p.guids) {
                        if (g != kPlugin) {
                          fewer.push_back(g);
                        }
                      }
                      p.enable(fewer);
                    },
                    {},
                    ""},
        RebuildCase{"LanguageTxtNamesGerman",
                    [](Pipeline& p) { write_file(p.mods + "/language.txt", "de\n"); },
                    with_de(kEnHooks), "[warn] D10: Game__Text__de__HelpText.sjson -- dropping"},
        RebuildCase{"TextFixOffAppears",
                    [](Pipeline& p) { write_file(p.mods + "/text-fix.off", ""); }, kEnHooks,
                    "[warn] D10: text-fix.off present -- Game/Text/ files are baked unchecked; "
                    "one malformed record will silently drop every record behind it in that "
                    "file"},
        RebuildCase{"FirstTimeSetupFlagSet",
                    [](Pipeline& p) {
                      write_file(p.mods + "/config/" + kPlugin + ".cfg",
                                 "[Install]\nfirst_time_setup = true\n");
                    },
                    kEnHooks,
                    "[info] sjson: Orrin-Yorvath is mid-install (its first-time setup flag is "
                    "set); the hook chain runs again in full for this script state"}),
    [](const auto& info) { return info.param.name; });

// The malformed record -------------------------------------------------------------------------

struct TextCase {
  std::string name;
  bool repair;
  std::size_t de_help_records;  // what the host's strict reader gets out of the file
  bool de_help_complete;
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class HostPipelineText : public ::testing::TestWithParam<TextCase> {};

TEST_P(HostPipelineText, MalformedGermanRecordAndTheRecordsAroundIt) {
  const TextCase& c = GetParam();
  Pipeline p;
  write_file(p.mods + "/language.txt", "de\n");
  if (!c.repair) {
    write_file(p.mods + "/text-fix.off", "");
  }
  const q2host::RunReport report = p.run();
  ASSERT_TRUE(report.ok) << report.error;
  const auto lines = launch_lines(report, 0);
  const std::string drop =
      "[warn] D10: Game__Text__de__HelpText.sjson -- dropping record 4 of 5 "
      "(Lines has an array/object value, which aborts Read); the last good "
      "id before it is ";
  const std::string drop_tail =
      ". Left in place it would have deleted the 1 record(s) behind it with no log line at all.";
  EXPECT_EQ(find_line(lines, drop, drop_tail) >= 0, c.repair) << joined(lines);
  EXPECT_EQ(count_containing(lines,
                             "D10: Game__Text__de__HelpText.sjson -- 4 record(s) kept, 1 "
                             "dropped, 0 reordered"),
            c.repair ? 1 : 0);
  EXPECT_EQ(count_containing(lines, "D10: Game__Text__en__"), 0);  // nothing to repair there

  const auto& files = report.launches.at(0).text_files;
  ASSERT_EQ(files.size(), 4u);
  for (const auto& f : files) {
    SCOPED_TRACE(f.asked);
    EXPECT_TRUE(f.header_ok);
    if (f.asked == p.content + "/Game/Text/de/HelpText.sjson") {
      EXPECT_EQ(f.served, p.cached("Game__Text__de__HelpText.sjson"));
      EXPECT_EQ(f.records, c.de_help_records);
      EXPECT_EQ(f.complete, c.de_help_complete);
    } else {
      EXPECT_TRUE(f.complete);
    }
    if (f.asked.ends_with("/HelpText.sjson") && f.locale == "en") {
      EXPECT_EQ(f.records, 4u);  // three of the host's and the plugin's
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Table, HostPipelineText,
                         ::testing::Values(TextCase{"RepairOn", true, 4, true},
                                           TextCase{"TextFixOff", false, 3, false}),
                         [](const auto& info) { return info.param.name; });

// Known runtime defect, kept visible until the carry-forward stops counting the actor-list
// redirect (a cache file no hook names, derived again every launch) as a disabled plugin's.
TEST(HostPipeline, SecondLaunchDropsNoRedirectWhileEveryPluginStaysEnabled) {
  Pipeline p;
  ASSERT_TRUE(p.run().ok);
  const q2host::RunReport second = p.run();
  EXPECT_EQ(count_containing(launch_lines(second, 0), "stale redirect(s) belonging to disabled"), 0)
      << joined(launch_lines(second, 0));
}

}  // namespace

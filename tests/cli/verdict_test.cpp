// One judgement in check and launch: what the device would not be fine with is a warning or a
// problem in both, in the summary line and in --json, and a plugin disabled since the last
// launch is a note.
#include <functional>

#include "cli_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using q2cli_test::contains;
using q2cli_test::JValue;
using q2cli_test::parse_json;
using q2cli_test::repo_rows;
using q2cli_test::run;
using q2cli_test::Staged;
using q2cli_test::TempDir;
using q2cli_test::write_file;

const std::string& kHook = q2cli_test::kSameLengthHook;
// The guard on f matters: where io.open returns nil the body ends quietly, so the case turns on
// the attempted write and not on a Lua error in the plugin.
const std::string kWritesIntoPlugins =
    "local f = io.open(_PLUGIN.plugins_mod_folder_path .. '/scribble.txt', 'w')\n"
    "if f then f:write('x') f:close() end\n";
// The bound default is 0 and set(1) moves the value off it, so the entry holds something other
// than its default. The path lies in config/ under the root, which is what the "config/ is a file"
// case blocks.
const std::string kSavesConfig =
    "local cfg = rom.config.config_file:new(tostring(rom.paths.Ship) .. '/config/' ..\n"
    "  _PLUGIN.guid .. '.cfg', true)\n"
    "cfg:bind('Main', 'launches', 0, 'how many'):set(1)\n";

// One row of the table. The category decides more than where the text is looked for: "problems"
// also means exit status 1 and ok false, while the other two expect status 0 and ok true.
struct Case {
  std::string name;
  std::string body;                            // main.lua of the enabled optional plugin
  // May be null, as in the row that writes into plugins/; the root is then used just as it was
  // staged.
  std::function<void(const Staged&)> prepare;  // after staging, before check and launch
  std::string category;                        // "problems", "warnings" or "notes"
  std::string part;                            // a piece of the finding's text
  // False where the finding comes from what the plugin does while it runs; such a row is asserted
  // on the launches alone.
  bool check_sees;                             // check can tell without running anything
};

TEST(Verdict, CheckAndLaunchJudgeAlike) {
  // Row 0 is the plugin staged for each case. Row 1 is never staged here, so a redirect into its
  // data folder belongs to a plugin that is not enabled.
  const std::string guid = repo_rows(true)[0].guid;
  const std::string other = repo_rows(true)[1].guid;
  // The text is captured by value because the returned function runs in the loop below, long after
  // the argument is gone.
  auto enabled = [](const std::string& text) {
    return [text](const Staged& s) { write_file(s.root + "/enabled-mods.txt", text); };
  };
  // The NUL row passes its length, 4, because a std::string built from the bare literal would stop
  // at the NUL and hold just "a". The 70000 in the size row must match the byte count quoted in
  // its expected text.
  const std::vector<Case> cases = {
      {"nul in the enabled set", kHook, enabled(std::string("a\0b\n", 4)), "problems",
       "enabled-mods.txt contains NUL bytes -- the loader loads the base plugins only", true},
      {"enabled set too large", kHook, enabled(std::string(70000, '#')), "problems",
       "enabled-mods.txt is unreasonably large (70000 B)", true},
      {"enabled set missing", kHook,
       [](const Staged& s) { fs::remove(s.root + "/enabled-mods.txt"); }, "warnings",
       "enabled-mods.txt is missing or unreadable", true},
      {"write into plugins/", kWritesIntoPlugins, nullptr, "warnings",
       "a plugin wrote into a staged tree: ", false},
      {"config/ is a file", kSavesConfig,
       [](const Staged& s) {
         // The directory has to go first, since a regular file cannot be written at a path a
         // directory occupies. With a file there, nothing can be created below config/.
         fs::remove_all(s.root + "/config");
         write_file(s.root + "/config", "not a directory");
       },
       "problems", "configuration not written back: ", false},
      {"garbage in redirects.txt", kHook,
       [](const Staged& s) {
         write_file(s.root + "/plugins_data/_sjson_cache/redirects.txt", "garbage\n");
       },
       "problems", "redirects.txt line 1 ", true},
      {"disabled since the last launch", kHook,
       [&](const Staged& s) {
         // The target file is really created and lies inside the root, so the redirect is neither
         // dangling nor foreign. What remains to report is that its plugin is not enabled.
         const std::string target = s.root + "/plugins_data/" + other + "/Content/Maps/B.bin";
         write_file(target, "b");
         write_file(s.root + "/plugins_data/_sjson_cache/redirects.txt",
                    s.content + "/Maps/B.bin\t" + target + "\n");
       },
       "notes", "disabled since the last launch", true},
      {"moved since the last launch", kHook,
       [](const Staged& s) {
         // Written by the same root at its earlier place: every target lies under that place.
         std::string lines;
         // The twenty lines have distinct content paths, M0.bin to M19.bin. The expected text
         // gives their number, so changing the loop bound means changing the 20 in the note as
         // well.
         for (int i = 0; i < 20; ++i) {
           lines += s.content + "/Maps/M" + std::to_string(i) + ".bin\t/elsewhere/earlier-root/" +
                    "plugins_data/_sjson_cache/M" + std::to_string(i) + ".bin\n";
         }
         write_file(s.root + "/plugins_data/_sjson_cache/redirects.txt", lines);
       },
       "notes", "redirects.txt: 20 line(s) point outside this mods root", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A launch changes the root (a bake drops stale lines), so each launch gets a fresh one.
    TempDir dir;
    TempDir dir2;
    // The preparation runs after staging so that staging cannot overwrite the damage. The two
    // directories get the same treatment and start out equivalent.
    auto fresh = [&](const TempDir& d) {
      const Staged s = q2cli_test::stage_with(d, {{guid, c.body}});
      if (c.prepare) {
        c.prepare(s);
      }
      return s;
    };
    const Staged s = fresh(dir);
    const bool problem = c.category == "problems";
    // Drops the final s, so "warnings" becomes "warning", the label in the plain output. A new
    // category has to form its plural the same way.
    const std::string word = c.category.substr(0, c.category.size() - 1);
    // Both check runs and the first launch use the same root. Check comes first, so it judges the
    // root before a launch can alter it, and the test relies on check leaving the findings in
    // place.
    if (c.check_sees) {
      const auto checked = run({"check", s.root, "--content", s.content, "--json"});
      EXPECT_EQ(checked.status, problem ? 1 : 0) << checked.out;
      const JValue j = parse_json(checked.out);
      EXPECT_TRUE(contains(j[c.category].strings(), c.part)) << checked.out;
      const auto plain = run({"check", s.root, "--content", s.content});
      EXPECT_NE(plain.out.find(word + ": "), std::string::npos) << plain.out;
    }
    const auto launched =
        run({"launch", s.root, "--content", s.content, "--frames", "5", "--json"});
    EXPECT_EQ(launched.status, problem ? 1 : 0) << launched.out;
    const JValue j = parse_json(launched.out);
    EXPECT_TRUE(contains(j[c.category].strings(), c.part)) << launched.out;
    EXPECT_EQ(j["ok"].boolean, !problem);
    // The plain-text launch needs the second root: after the first launch, a stale redirect could
    // be gone and its note with it.
    const Staged s2 = fresh(dir2);
    const auto plain = run({"launch", s2.root, "--content", s2.content, "--frames", "5"});
    // The opening parenthesis is part of the match, so "OK" or "FAIL" must be the whole verdict
    // word in the summary line.
    EXPECT_NE(plain.out.find(std::string("result: ") + (problem ? "FAIL" : "OK") + " ("),
              std::string::npos)
        << plain.out;
    EXPECT_NE(plain.out.find(word + ": "), std::string::npos) << plain.out;
  }
}

}  // namespace

namespace {

// An empty content root: check names the scripts it looked for, and so does the launch.
TEST(Verdict, MissingHostScriptsAreNamed) {
  TempDir dir;
  const Staged s = q2cli_test::stage_with(dir, {});
  // The directory exists but holds nothing, and it replaces s.content in both commands. No plugins
  // are requested at staging either, so the missing scripts are what is under test.
  const std::string empty = dir / "empty";
  fs::create_directories(empty);
  const auto checked = run({"check", s.root, "--content", empty});
  EXPECT_EQ(checked.status, 1);
  for (const char* script : {"Scripts/Main.lua", "Scripts/RoomLogic.lua"}) {
    EXPECT_NE(checked.out.find(std::string("problem: host script ") + script + " is missing"),
              std::string::npos)
        << checked.out;
  }
  // Check prints one problem line per script, whereas the launch joins both into a single error
  // string separated by "; ".
  const auto launched = run({"launch", s.root, "--content", empty, "--frames", "1", "--json"});
  EXPECT_EQ(launched.status, 1);
  const JValue j = parse_json(launched.out);
  EXPECT_NE(j["error"].text.find("Scripts/Main.lua is missing; Scripts/RoomLogic.lua is missing"),
            std::string::npos)
      << j["error"].text;
  EXPECT_TRUE(
      contains(j["problems"].strings(), "launch 1: host script Scripts/Main.lua did not load"));
}

}  // namespace

namespace {

// The root's findings as one command reports them, "category: text", in order. A launch's own
// findings ("launch N: ...") are what running adds; everything else is the root's.
std::vector<std::string> root_findings(const JValue& doc) {
  std::vector<std::string> out;
  // The categories are visited in a fixed order, so two reports compare equal only if the order of
  // findings within each category agrees too.
  for (const char* category : {"problems", "warnings", "notes"}) {
    for (const std::string& text : doc[category].strings()) {
      if (!text.starts_with("launch ")) {
        // The category stays in the text so that the same finding reported as a warning by one
        // command and a note by the other counts as a difference.
        out.push_back(std::string(category) + ": " + text);
      }
    }
  }
  return out;
}

// Damaged roots: check and launch report the same findings, line by line, at the same level.
TEST(Verdict, CheckAndLaunchReportOneListOfFindingsForADamagedRoot) {
  const std::string guid = repo_rows(true)[0].guid;
  const std::string unstaged = repo_rows(true)[1].guid;
  // A row carries no expected text, because the two commands are compared with each other and not
  // with a fixed message.
  struct Damage {
    std::string name;
    std::function<void(const Staged&)> apply;
  };
  const std::vector<Damage> damages = {
      {"redirect target inside the root but missing",
       [](const Staged& s) {
         write_file(s.root + "/plugins_data/_sjson_cache/redirects.txt",
                    s.content + "/Maps/A.bin\t" + s.root + "/plugins_data/_sjson_cache/gone.bin\n");
       }},
      {"malformed redirect line",
       [](const Staged& s) {
         write_file(s.root + "/plugins_data/_sjson_cache/redirects.txt", "no tab here\n");
       }},
      {"enabled but not staged",
       [&](const Staged& s) {
         // The staged plugin stays in the list, so the second guid is the one addition. It is a
         // guid from the repo's own rows, unlike No-Such in the next row.
         write_file(s.root + "/enabled-mods.txt", guid + "\n" + unstaged + "\n");
       }},
      {"unknown guid enabled",
       [&](const Staged& s) { write_file(s.root + "/enabled-mods.txt", guid + "\nNo-Such\n"); }},
      {"staged without main.lua",
       [&](const Staged& s) { fs::create_directories(s.root + "/plugins/" + unstaged); }},
      {"staged outside the pinned set",
       [](const Staged& s) { write_file(s.root + "/plugins/Stray-Plugin/main.lua", "x = 1\n"); }},
      {"marker that is a directory",
       [](const Staged& s) { fs::create_directories(s.root + "/write-guard.on"); }},
      {"unknown marker file", [](const Staged& s) { write_file(s.root + "/mystery.on", ""); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.name);
    TempDir dir;
    const Staged s = q2cli_test::stage_with(dir, {{guid, kHook}});
    d.apply(s);
    // Check must run before the launch, which may change the root; in the other order the lists
    // could differ without any disagreement in judgement.
    const auto checked = run({"check", s.root, "--content", s.content, "--json"});
    const auto launched =
        run({"launch", s.root, "--content", s.content, "--frames", "5", "--json"});
    const JValue c = parse_json(checked.out);
    const JValue l = parse_json(launched.out);
    const std::vector<std::string> by_check = root_findings(c);
    // Without this, two empty lists would compare equal and a damage that neither command noticed
    // would pass.
    EXPECT_FALSE(by_check.empty()) << checked.out;
    EXPECT_EQ(root_findings(l), by_check) << launched.out;
    EXPECT_EQ(c["problems"].items.empty(), checked.status == 0);
  }
}

}  // namespace

// q2mods launch runs each launch in a process of its own: a map that kills the process, as
// --fatal-map asks, and a plugin that crashes it still leave a report in the output contract
// (text and JSON, exit status), and the next launch runs.
#include "cli_test_support.hpp"

namespace {

using q2cli_test::contains;
using q2cli_test::JValue;
using q2cli_test::parse_json;
using q2cli_test::repo_rows;
using q2cli_test::run;
using q2cli_test::TempDir;
using q2cli_test::write_file;

const std::string kToVault = "30 run start\n200 map load Vault\n300 end\n";

TEST(LaunchProcess, AFatalMapKillsOneLaunchAndTheNextOneRuns) {
  TempDir dir;
  const auto s = q2cli_test::stage_with(dir, {});
  write_file(dir / "t.txt", kToVault);
  struct Case {
    std::string map;
    std::string category;
    std::vector<std::string> findings;
    std::size_t killed;
  };
  const std::vector<Case> cases = {
      {"Vault",
       "notes",
       {"launch 1: the process was killed while loading map Vault (as --fatal-map asked)",
        "launch 2: the process was killed while loading map Vault (as --fatal-map asked)"},
       2},
      {"NoSuchMap",
       "warnings",
       {"--fatal-map NoSuchMap: no launch loaded a map of that name, so none was killed"},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.map);
    const std::vector<std::string> args = {"launch",      s.root,        "--content",  s.content,
                                           "--script",    dir / "t.txt", "--launches", "2",
                                           "--fatal-map", c.map};
    std::vector<std::string> with_json = args;
    with_json.push_back("--json");
    const auto r = run(with_json);
    EXPECT_EQ(r.status, 0) << r.out;
    const JValue j = parse_json(r.out);
    ASSERT_EQ(j["launches"].items.size(), 2u) << r.out;
    std::size_t killed = 0;
    for (const JValue& launch : j["launches"].items) {
      killed += launch["process_end"]["killed_loading_map"].text == c.map ? 1 : 0;
    }
    EXPECT_EQ(killed, c.killed);
    EXPECT_EQ(j[c.category].strings(), c.findings) << r.out;
    EXPECT_TRUE(j["problems"].items.empty()) << r.out;
    const auto plain = run(args);
    EXPECT_EQ(plain.status, 0);
    for (const std::string& f : c.findings) {
      EXPECT_NE(plain.out.find(c.category.substr(0, c.category.size() - 1) + ": " + f),
                std::string::npos)
          << plain.out;
    }
  }
}

// Binary chunks through the host's own loader (a plugin's `load` takes text only) whose first
// instruction reads an upvalue far past the closure's, each through a different index, and whose
// result is then used: no one read is sure to fault, but the process dies of a segmentation
// fault long before the loop ends.
const std::string kCrashes =
    "local code = string.dump(function() local x = 'a' return x end)\n"
    "rom.log.info('about to crash')\n"
    "for b = 1, 511 do\n"
    "  local i = 5 + b * 8388608\n"
    "  local op = string.char(i % 256, math.floor(i / 256) % 256,\n"
    "    math.floor(i / 65536) % 256, math.floor(i / 16777216) % 256)\n"
    "  local crash = _G.load(code:sub(1, 33) .. op .. code:sub(38), '=crash', 'b')\n"
    "  local v = crash()\n"
    "  pcall(function() return #v, v(), v.x end)\n"
    "end\n";

TEST(LaunchProcess, ACrashIsAProblemNamingThePluginWithTheLastLogLines) {
  const std::string guid = repo_rows(true)[0].guid;
  TempDir dir;
  const auto s = q2cli_test::stage_with(dir, {{guid, kCrashes}});
  const auto r =
      run({"launch", s.root, "--content", s.content, "--launches", "2", "--frames", "5", "--json"});
  EXPECT_EQ(r.status, 1) << r.out;
  const JValue j = parse_json(r.out);
  ASSERT_EQ(j["launches"].items.size(), 2u) << r.out;
  for (const JValue& launch : j["launches"].items) {
    const JValue& end = launch["process_end"];
    EXPECT_TRUE(end["crashed"].boolean);
    EXPECT_EQ(end["signal"].num(), 11);
    EXPECT_EQ(end["while"].text, "plugin " + guid + " was loading");
    ASSERT_FALSE(end["last_lines"].items.empty());
    EXPECT_EQ(end["last_lines"].strings().back(), "[info] about to crash");
  }
  EXPECT_TRUE(contains(j["problems"].strings(),
                       "launch 1: the process crashed (signal 11) while "
                       "plugin " +
                           guid + " was loading"))
      << r.out;
  EXPECT_FALSE(contains(j["problems"].strings(), "did not run its frames")) << r.out;
  const auto plain = run({"launch", s.root, "--content", s.content, "--frames", "5"});
  EXPECT_NE(plain.out.find("launch 1 (crashed)\n  last log lines:\n"), std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("    [info] about to crash\n"), std::string::npos) << plain.out;
}

}  // namespace

namespace {

// Shared string state: a plugin that makes string.format return "" leaves no load summary in
// the log, and the launch is not OK.
TEST(LaunchProcess, AFormatThatReturnsNothingFailsTheVerdict) {
  const std::string guid = repo_rows(true)[0].guid;
  TempDir dir;
  const auto s =
      q2cli_test::stage_with(dir, {{guid, "string.format = function() return '' end\n"}});
  const auto r = run({"launch", s.root, "--content", s.content, "--frames", "5", "--json"});
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_TRUE(contains(parse_json(r.out)["problems"].strings(),
                       "launch 1: the log lacks the totals line \"plugins: N loaded"))
      << r.out;
}

}  // namespace

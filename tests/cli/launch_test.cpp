// q2mods launch: whole launches in the stand-in host over a staged fixture tree; the summary's
// figures are checked against the log lines of the same launch.
#include <regex>

#include "cli_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using q2cli_test::JValue;
using q2cli_test::make_plugin;
using q2cli_test::parse_json;
using q2cli_test::read_text;
using q2cli_test::repo_rows;
using q2cli_test::repo_runtime;
using q2cli_test::run;
using q2cli_test::TempDir;
using q2cli_test::write_file;

const std::string& kSameLengthHooks = q2cli_test::kSameLengthHook;
// A text hook that adds a record without an Id, and a configuration change after the first save.
const std::string kTextAndConfig =
    "local content = tostring(rom.paths.Content)\n"
    "rom.data.on_sjson_read_as_string(function(_, text)\n"
    "  return (text:gsub('{Id=\"Help_Dash\"', '{Name=\"NoId\"},{Id=\"Help_Dash\"'))\n"
    "end, content .. '/Game/Text/en/HelpText.sjson')\n"
    "local cfg = rom.config.config_file:new(tostring(rom.paths.Ship) .. '/config/' ..\n"
    "  _PLUGIN.guid .. '.cfg', true)\n"
    "cfg:bind('Main', 'launches', 0, 'how many'):set(1)\n";

struct Fixture {
  std::string root;
  std::string content;
  // Enabled and staged, but its main.lua raises an error, so each launch of the fixture has one
  // failed plugin.
  std::string raising;
  // Enabled without a directory of its own, so each launch has one plugin that is not staged.
  std::string unstaged;
};

// Stages the base rows, one plugin that raises and one that runs hook_body, and enables a third
// that has no directory. The pinned set must hold at least three optional rows, as the positions
// are used unchecked.
Fixture stage_fixture(const TempDir& dir, const std::string& hook_body) {
  const auto optional = repo_rows(true);
  Fixture f;
  f.raising = optional[0].guid;
  f.unstaged = optional[1].guid;
  const std::string hooking = optional[2].guid;
  std::vector<std::string> args = {"stage", "--runtime", repo_runtime(), "--plugin"};
  for (const auto& row : repo_rows(false)) {
    args.push_back(make_plugin(dir, row.guid, "Loaded = true\n"));
  }
  args.push_back(make_plugin(dir, f.raising, "error('fixture plugin raises')\n"));
  args.push_back(make_plugin(dir, hooking, hook_body));
  // Staging accepts an enabled name that was given no plugin directory, and the status check below
  // relies on that.
  args.insert(args.end(), {"--enable", f.raising, f.unstaged, hooking, "--into", dir / "mods"});
  EXPECT_EQ(run(args).status, 0);
  f.root = dir / "mods";
  f.content = dir / "content";
  // The launches work on a copy, so the repository's example content is not the directory handed
  // to the host.
  fs::copy(q2cli_test::kRepo + "/examples/content", f.content, fs::copy_options::recursive);
  return f;
}

// The log of one launch: from its "new script state" line up to the next one.
std::vector<std::vector<std::string>> split_launches(const std::string& log) {
  std::vector<std::vector<std::string>> out;
  std::istringstream in(log);
  std::string line;
  static const std::regex start(R"(^q2host: launch \d+: new script state)");
  while (std::getline(in, line)) {
    // A start line opens a new group and is then stored as its first line. Lines before the first
    // start line belong to no launch and are dropped.
    if (std::regex_search(line, start)) {
      out.emplace_back();
    }
    if (!out.empty()) {
      out.back().push_back(line);
    }
  }
  return out;
}

long long count_matching(const std::vector<std::string>& lines, const std::string& pattern) {
  const std::regex re(pattern);
  long long n = 0;
  for (const std::string& l : lines) {
    // Counts lines, not matches: a line that fits the pattern twice still adds one.
    n += std::regex_search(l, re) ? 1 : 0;
  }
  return n;
}

// Returns the captured numbers of the first line that matches, or an empty vector when none does.
// For the sjson counters, a line with "3 redirected, 0 skipped, 1 failed (3 live" would give {3,
// 0, 1, 3}. Each group must capture digits, because stoll throws on other text.
std::vector<long long> numbers_of(const std::vector<std::string>& lines,
                                  const std::string& pattern) {
  const std::regex re(pattern);
  std::smatch m;
  for (const std::string& l : lines) {
    if (std::regex_search(l, m, re)) {
      std::vector<long long> out;
      // Group 0 is the whole match, so the captures begin at 1.
      for (std::size_t i = 1; i < m.size(); ++i) {
        out.push_back(std::stoll(m[i].str()));
      }
      return out;
    }
  }
  return {};
}

// Runs two launches with a log file and compares each launch's JSON summary with the log lines of
// that same launch, so the summary is tested against what the host wrote and not against fixed
// figures alone.
TEST(Launch, FiguresMatchTheLogOfTheSameLaunch) {
  TempDir dir;
  const Fixture f = stage_fixture(dir, kTextAndConfig);
  const std::string log = dir / "q2host.log";
  const auto r = run({"launch", f.root, "--content", f.content, "--launches", "2", "--frames", "30",
                      "--log", log, "--json"});
  EXPECT_EQ(r.status, 1) << r.err;  // a plugin raises
  const JValue j = parse_json(r.out);
  const auto per_launch = split_launches(read_text(log));
  // Fatal, because both lists are indexed in the loop below.
  ASSERT_EQ(per_launch.size(), 2u);
  ASSERT_EQ(j["launches"].items.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("launch " + std::to_string(i + 1));
    const auto& lines = per_launch[i];
    const JValue& s = j["launches"][i];
    // Launches are numbered from 1 in the report, while the array starts at 0.
    EXPECT_EQ(s["index"].num(), static_cast<long long>(i + 1));
    EXPECT_TRUE(s["done"].boolean);
    EXPECT_EQ(s["frames"].num(), 30);

    const auto plugins =
        numbers_of(lines, R"(plugins: (\d+) loaded, (\d+) failed, (\d+) not staged)");
    ASSERT_EQ(plugins.size(), 3u);
    EXPECT_EQ(s["plugins"]["loaded"].num(), plugins[0]);
    EXPECT_EQ(s["plugins"]["failed"].num(), plugins[1]);
    EXPECT_EQ(s["plugins"]["not_staged"].num(), plugins[2]);
    // The total in the summary line is also checked against the separate "loaded" line of each
    // plugin, so a wrong total cannot confirm itself.
    EXPECT_EQ(plugins[0], count_matching(lines, R"(^\[info\] plugin \S+ \S+ loaded$)"));
    // The base rows plus the hooking plugin; the raising one counts as failed and the third as not
    // staged.
    EXPECT_EQ(plugins[0], static_cast<long long>(repo_rows(false).size() + 1));
    EXPECT_EQ(plugins[1], 1);
    ASSERT_EQ(s["plugins"]["failures"].items.size(), 1u);
    EXPECT_EQ(s["plugins"]["failures"][0]["guid"].text, f.raising);
    EXPECT_NE(s["plugins"]["failures"][0]["first_error"].text.find("fixture plugin raises"),
              std::string::npos);
    EXPECT_EQ(s["plugins"]["not_staged_guids"].strings(), (std::vector<std::string>{f.unstaged}));

    const auto gate = count_matching(lines, "late gate: .*: true$");
    // The type is tested first because the field need not be a boolean. The two sides agree when
    // the report says true and the log has exactly one such line, or when neither holds.
    EXPECT_EQ(s["late_gate"].type == JValue::Type::kBool && s["late_gate"].boolean, gate == 1);

    const auto counters =
        numbers_of(lines, R"(sjson: (\d+) redirected, (\d+) skipped, (\d+) failed \((\d+) live)");
    ASSERT_EQ(counters.size(), 4u);
    // The log's "redirected" figure does not separate files baked in this launch from files reused
    // from the cache, so the report's two counts are added before comparing.
    EXPECT_EQ(s["hooks"]["baked"].num() + s["hooks"]["reused"].num(), counters[0]);
    EXPECT_EQ(s["hooks"]["failed"].num(), counters[2]);
    EXPECT_EQ(s["redirects"]["live"].num(), counters[3]);
    EXPECT_EQ(s["redirects"]["sources"][0]["added"].num(), counters[0]);

    // The added record without an Id is dropped whenever the file is baked.
    const auto drops = count_matching(lines, R"(D10: .* -- dropping record \d+ of \d+)");
    EXPECT_EQ(static_cast<long long>(s["text_records_dropped"].items.size()), drops);
    // A launch that bakes nothing may have no dropped record, and index 0 would then throw.
    if (s["hooks"]["baked"].num() > 0) {
      ASSERT_EQ(drops, 1);
      EXPECT_EQ(s["text_records_dropped"][0]["reason"].text, "no Id key");
      EXPECT_EQ(s["text_records_dropped"][0]["file"].text, "Game__Text__en__HelpText.sjson");
    }
    const auto flushed = numbers_of(lines, R"(config: flushed (\d+) changed config file)");
    // With no changed file the log may have no flush line, which has to read as 0 in the report.
    EXPECT_EQ(s["config"]["flushed"].num(), flushed.empty() ? 0 : flushed[0]);
  }
  // The first launch bakes and writes the plugin's configuration back.
  EXPECT_EQ(j["launches"][0]["hooks"]["state"].text, "rebuilt");
  // The hook body binds "launches" with a default of 0 and sets it to 1, which leaves one changed
  // file to write back.
  EXPECT_EQ(j["launches"][0]["config"]["flushed"].num(), 1);
  const auto files = j["launches"][0]["config"]["files"].strings();
  // Position 2 is the plugin that runs the hook body, and that script names its file after its own
  // GUID.
  EXPECT_NE(std::find(files.begin(), files.end(), repo_rows(true)[2].guid + ".cfg"), files.end());

  // The plain output carries the same figures.
  const auto plain = run({"launch", f.root, "--content", f.content, "--frames", "30"});
  // A further run on the same root, now with one launch and no --json; the raising plugin still
  // makes it fail.
  EXPECT_EQ(plain.status, 1);
  EXPECT_NE(plain.out.find("  plugins: " + std::to_string(repo_rows(false).size() + 1) +
                           " loaded, 1 failed, 1 not staged"),
            std::string::npos)
      << plain.out;
  EXPECT_NE(plain.out.find("    failed " + f.raising + ": "), std::string::npos);
  EXPECT_NE(plain.out.find("redirects by source:"), std::string::npos);
  EXPECT_NE(plain.out.find("result: FAIL"), std::string::npos);
}

TEST(Launch, SecondLaunchReusesTheCache) {
  TempDir dir;
  const Fixture f = stage_fixture(dir, kSameLengthHooks);
  const auto r = run(
      {"launch", f.root, "--content", f.content, "--launches", "2", "--frames", "10", "--json"});
  const JValue j = parse_json(r.out);
  ASSERT_EQ(j["launches"].items.size(), 2u);
  EXPECT_EQ(j["launches"][0]["hooks"]["state"].text, "rebuilt");
  EXPECT_EQ(j["launches"][0]["hooks"]["baked"].num(), 1);
  EXPECT_EQ(j["launches"][1]["hooks"]["state"].text, "current");
  EXPECT_EQ(j["launches"][1]["hooks"]["reused"].num(), 1);
  EXPECT_EQ(j["launches"][1]["hooks"]["baked"].num(), 0);

  // A deleted cache file is baked again although the stamp matches; the cache directory says so.
  const std::string cache = f.root + "/plugins_data/_sjson_cache";
  ASSERT_TRUE(fs::remove(cache + "/Game__Units__Enemies.sjson"));
  const JValue again =
      parse_json(run({"launch", f.root, "--content", f.content, "--frames", "10", "--json"}).out);
  // A new process reads the list the previous run persisted; the line of the deleted file is
  // refused, not armed, since it names no file.
  EXPECT_EQ(again["redirects_armed"].num(), 0);
  EXPECT_EQ(again["redirects_armed_skipped"].num(), 1);
  EXPECT_EQ(again["launches"][0]["hooks"]["state"].text, "current");
  EXPECT_EQ(again["launches"][0]["hooks"]["baked"].num(), 1);
  EXPECT_EQ(again["launches"][0]["hooks"]["reused"].num(), 0);
}

}  // namespace

namespace {

// On a terminal the progress line names the plugin the loader takes next, and is cleared before
// the summary.
TEST(Launch, ProgressNamesThePluginBeingLoaded) {
  const auto base = repo_rows(false);
  const std::string guid = repo_rows(true)[0].guid;
  TempDir dir;
  const auto s = q2cli_test::stage_with(dir, {{guid, "Loaded = true\n"}});
  const auto r = run({"launch", s.root, "--content", s.content, "--frames", "1"}, true);
  EXPECT_NE(r.out.find("\r\033[Klaunch 1/1: loading plugins 0/8: " + base[0].guid),
            std::string::npos);
  EXPECT_NE(r.out.find("\r\033[Klaunch 1/1: loading plugins 7/8: " + guid), std::string::npos);
  EXPECT_NE(r.out.find("\r\033[Kprocess start: "), std::string::npos) << r.out;
}

// Frames log no line; the progress line goes on with the frame count, also while the
// companion writes its pictures.
TEST(Launch, ProgressCountsFramesUnderTheCompanion) {
  TempDir dir;
  const auto s = q2cli_test::stage_with(dir, {});
  for (const bool companion : {false, true}) {
    SCOPED_TRACE(companion);
    std::vector<std::string> args = {"launch", s.root, "--content", s.content, "--frames", "30"};
    if (companion) args.insert(args.end(), {"--companion", dir / "shots"});
    const auto r = run(args, true);
    EXPECT_NE(r.out.find("\r\033[Klaunch 1/1: frame 1/30"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\r\033[Klaunch 1/1: frame 30/30"), std::string::npos) << r.out;
  }
}

}  // namespace

namespace {

// A launched root moved elsewhere recovers in one launch: its old lines are a note, that launch
// bakes anew, and the next check finds nothing left of the old place.
TEST(Launch, AMovedRootRecoversInOneLaunch) {
  TempDir dir;
  const auto s = q2cli_test::stage_with(dir, {{repo_rows(true)[0].guid, kSameLengthHooks}});
  ASSERT_EQ(run({"launch", s.root, "--content", s.content, "--frames", "5"}).status, 0);
  const std::string moved = dir / "moved";
  fs::rename(s.root, moved);
  const auto r = run({"launch", moved, "--content", s.content, "--frames", "5", "--json"});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_TRUE(q2cli_test::contains(parse_json(r.out)["notes"].strings(),
                                   "point outside this mods root (moved or copied"))
      << r.out;
  const auto checked = parse_json(run({"check", moved, "--content", s.content, "--json"}).out);
  EXPECT_TRUE(checked["ok"].boolean);
  EXPECT_TRUE(checked["notes"].items.empty()) << checked["notes"].strings().front();
  EXPECT_TRUE(checked["warnings"].items.empty()) << checked["warnings"].strings().front();
}

}  // namespace

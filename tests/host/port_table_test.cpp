// The whole runtime over a port's native table: the stand-in leaves members out of `Q2Mods` as a
// port's table may lack them, and two launches (a bake with hooks, then a launch that finds the
// cache current) run both phases, the companion with its toggle on and no bridge, and the
// harness armed by its marker. Whatever the table lacks, the bake comes out the same.
#include "q2host/port_table.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "host_test_support.hpp"
#include "q2host/runtime_registry.hpp"
#include "q2host/timeline.hpp"

namespace {

using namespace q2host_test;

const std::string kCache = "/plugins_data/_sjson_cache/";
const std::string kHooked = "Game/Units/Enemies.sjson";
const std::string kRoot = "<root>";

// A hook on a host file, one registered file of the plugin's own and one that is missing.
const std::string kPlugin = R"(
rom.data.on_sjson_read_as_string(function(_, text) return text .. "+u" end,
  rom.paths.Content .. "/Game/Units/Enemies.sjson")
local own = rom.paths.plugins_data() .. "/Dunmore-Cosmetics/Content/Maps/Extra.map_text"
rom.data.register_plugin_file("Extra.map_text", own)
rom.data.register_plugin_file("Gone.map_text", rom.paths.plugins_data()
  .. "/Dunmore-Cosmetics/Content/Maps/Gone.map_text")
)";

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// `text` with every occurrence of `from` written as `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
    text.replace(at, from.size(), to);
    at += to.size();
  }
  return text;
}

struct Outcome {
  q2host::RunReport report;
  std::string stamp;      // stamp.txt, the temp root written as <root>
  std::string redirects;  // redirects.txt, likewise
  std::string baked;      // the hooked file's bake
  std::string original;   // the host's own file
  std::string root;
};

// Two launches of a fresh tree over a table without `absent`.
Outcome launch_twice(const std::vector<std::string>& absent) {
  TempDir dir;
  const std::string mods = dir / "mods";
  const std::string content = dir / "content";
  stage_repo_mods(mods);
  stage_repo_content(content);
  stage_base_plugins(mods);
  write_file(mods + "/plugins/Dunmore-Cosmetics/main.lua", kPlugin);
  write_file(mods + "/plugins_data/Dunmore-Cosmetics/Content/Maps/Extra.map_text", "extra\n");
  write_file(mods + "/enabled-mods.txt", "Dunmore-Cosmetics\nTallisk-DualScreen\n");
  write_file(mods + "/mapsweep.on", "");

  q2host::HostOptions options = quiet_options(mods, content);
  options.launches = 2;
  options.native_absent = absent;
  options.end_probe = "return type(" + q2host::runtime_member_lua("companion") + ")";
  std::string error;
  auto timeline = q2host::parse_timeline("0 run start\n200 end\n", "port.txt", &error);
  EXPECT_TRUE(timeline) << error;
  options.timeline = std::make_shared<const q2host::Timeline>(std::move(*timeline));

  Outcome out;
  out.report = q2host::run_host(options);
  out.root = dir.path();
  out.stamp = replaced(read_all(mods + kCache + "stamp.txt"), dir.path(), kRoot);
  out.redirects = replaced(read_all(mods + kCache + "redirects.txt"), dir.path(), kRoot);
  out.baked = read_all(mods + kCache + "Game__Units__Enemies.sjson");
  out.original = read_all(content + "/" + kHooked);
  return out;
}

// What every launch over any of the tables must show: both phases, no failed stage or step, the
// companion installed, the harness armed; the bake first, then a current cache.
void expect_whole_runtime(const Outcome& o) {
  ASSERT_TRUE(o.report.ok) << o.report.error;
  ASSERT_EQ(o.report.launches.size(), 2u);
  EXPECT_EQ(o.baked, o.original + "+u");
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE("launch " + std::to_string(i + 1));
    const auto lines = launch_lines(o.report, i);
    const auto& launch = o.report.launches[i];
    EXPECT_GE(find_line(lines, "bootstrap alive: early phase"), 0) << joined(lines);
    EXPECT_GE(find_line(lines, "bootstrap complete (late)"), 0) << joined(lines);
    EXPECT_EQ(count_containing(lines, "STAGE FAILED"), 0) << joined(lines);
    EXPECT_EQ(count_containing(lines, "mods: step "), 0) << joined(lines);
    EXPECT_EQ(count_containing(lines, "[error]"), 0) << joined(lines);
    EXPECT_EQ(launch.late_pending, "nil");
    EXPECT_EQ(launch.late_done_flag, "true");
    EXPECT_EQ(launch.end_probe, "table");
    EXPECT_EQ(launch.frame_errors, 0);
    EXPECT_GE(find_line(lines, "mapsweep: ARMED by " + o.root + "/mods/mapsweep.on"), 0)
        << joined(lines);
    EXPECT_GE(find_line(lines, "[info] sjson: 2 hooked file(s), ",
                        i == 0 ? "cache needs rebuilding" : "cache is current"),
              0)
        << joined(lines);
    EXPECT_GE(find_line(lines, "[warn] D4 plugin: registered file is missing: "), 0)
        << joined(lines);
  }
}

struct TableCase {
  std::string name;
  std::vector<std::string> absent;
};

void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kPortContract = {"filesize", "dualscreen_*"};
const std::vector<std::string> kNoOptional = {"filesize", "dualscreen_*", "exists",
                                              "listdir",  "load_bank",    "late_done"};

class PortTable : public ::testing::TestWithParam<TableCase> {};

// Against this project's own layer: the same stamp, the same redirects, the same bake.
TEST_P(PortTable, RunsTheWholeRuntimeAndBakesAsTheFullLayerDoes) {
  static const Outcome own = launch_twice({});
  expect_whole_runtime(own);
  ASSERT_FALSE(own.stamp.empty());
  ASSERT_NE(own.redirects.find(kRoot + "/mods/plugins_data/Dunmore-Cosmetics/Content/Maps/"
                                       "Extra.map_text"),
            std::string::npos)
      << own.redirects;

  const Outcome port = launch_twice(GetParam().absent);
  expect_whole_runtime(port);
  EXPECT_GE(find_line(port.report.lines, "q2host: launch 1: the native table leaves out "), 0);
  EXPECT_EQ(port.stamp, own.stamp);
  EXPECT_EQ(port.redirects, own.redirects);
  EXPECT_EQ(port.baked, own.baked);
  // No bridge: the companion stays idle and shows nothing.
  EXPECT_EQ(count_containing(port.report.lines, "dual screen refresh"), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, PortTable,
                         ::testing::Values(TableCase{"PortContract", kPortContract},
                                           TableCase{"NoOptionalButRedirects", kNoOptional}),
                         [](const auto& info) { return info.param.name; });

// Without the redirect primitive the bake is inert by contract: it says so and writes neither
// file, and everything else still runs.
TEST(PortTableWithoutRedirects, LeavesTheBakeInertAndRunsTheRest) {
  std::vector<std::string> absent = kNoOptional;
  absent.emplace_back("redirect_add");
  const Outcome o = launch_twice(absent);
  ASSERT_TRUE(o.report.ok) << o.report.error;
  for (std::size_t i = 0; i < 2; ++i) {
    const auto lines = launch_lines(o.report, i);
    EXPECT_GE(find_line(lines,
                        "[warn] sjson: no path-redirect support in this build; 2 hook(s) "
                        "will be INERT"),
              0)
        << joined(lines);
    EXPECT_GE(find_line(lines, "bootstrap complete (late)"), 0) << joined(lines);
    EXPECT_EQ(count_containing(lines, "STAGE FAILED"), 0) << joined(lines);
    EXPECT_GE(find_line(lines, "mapsweep: ARMED by " + o.root + "/mods/mapsweep.on"), 0);
    EXPECT_EQ(o.report.launches[i].end_probe, "table");
  }
  EXPECT_TRUE(o.stamp.empty());
  EXPECT_TRUE(o.redirects.empty());
}

TEST(PortTableMembers, OnlyWhatAPortMayLackCanBeLeftOut) {
  for (const char* name : {"filesize", "exists", "listdir", "redirect_add", "load_bank",
                           "late_done", "dualscreen_poll", "dualscreen_*"}) {
    EXPECT_TRUE(q2host::port_may_lack(name)) << name;
  }
  for (const char* name :
       {"readfile", "log", "dir", "open_lpeg", "dualscreen_", "dual*", "*", "dualscreen_po*", ""}) {
    EXPECT_FALSE(q2host::port_may_lack(name)) << name;
  }
}

}  // namespace

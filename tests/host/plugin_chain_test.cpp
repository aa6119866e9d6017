// The real plugin chain in the stand-in host: every example plugin staged and enabled in a temp
// mods root over a copy of examples/content. A plugin wraps, through the mod-utility library, a
// host function that the room script defines after the map-state initialiser; the runtime's own
// lifecycle wrappers sit around the frame function, the initialiser and the debug print.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <ostream>

#include "host_test_support.hpp"
#include "q2host/launch.hpp"

namespace {

using namespace q2host_test;

// The example plugin that wraps the room script's transition starter, and the lines it logs.
const std::string kWrapped = "[info] Pellam-KeepsakeExtender: wrapped StartRoomTransition";
const std::string kTransition = "[info] Pellam-KeepsakeExtender: room transition #";
const std::string kFirstFrame =
    "lifecycle: OnHostFrame fired for the first time through the "
    "script layer";
const std::string kLateDone = "bootstrap complete (late)";

struct ChainTree {
  TempDir dir;
  std::string mods = dir / "mods";
  std::string content = dir / "content";
  ChainTree() {
    stage_repo_mods(mods);
    stage_repo_content(content);
    std::string enabled;
    for (const auto& entry : fs::directory_iterator(kRepo + "/examples/plugins")) {
      if (entry.is_directory()) {
        const std::string guid = entry.path().filename().string();
        fs::copy(entry.path(), mods + "/plugins/" + guid, fs::copy_options::recursive);
        enabled += guid + "\n";
      }
    }
    write_file(mods + "/enabled-mods.txt", enabled);
  }
  // Rewrites a host script of this tree's content copy: `from` must occur in it.
  void edit_script(const std::string& script, const std::string& from, const std::string& to) {
    const std::string path = content + "/Scripts/" + script;
    std::ifstream in(path);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    write_file(path, text);
  }
};

struct FrameCase {
  std::string name;
  int frames;
  std::vector<std::string> rooms;  // transitions the plugin's wrapper saw, in order
};

void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.name; }

class HostPluginChainFrames : public ::testing::TestWithParam<FrameCase> {};

TEST_P(HostPluginChainFrames, LateRoomFunctionWrapIsInPlaceForTheFirstFrame) {
  const FrameCase& c = GetParam();
  ChainTree tree;
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = c.frames;
  // The global the host's frame function calls is the library's wrapper, owned by the plugin.
  options.end_probe = R"(
    local owners = {}
    for _, w in ipairs(ModKit.Path.Wrap.wraps) do
      if w.path == "StartRoomTransition" then owners[#owners + 1] = w.mod end
    end
    local info = debug.getinfo(StartRoomTransition, "S")
    return table.concat(owners, ",") .. " "
      .. tostring(info.source:find("RoomLogic.lua", 1, true) == nil)
  )";
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error << "\n" << joined(report.lines);
  const auto lines = launch_lines(report, 0);
  const auto& launch = report.launches.at(0);
  EXPECT_EQ(launch.end_probe, "KeepsakeExtender true");
  EXPECT_EQ(launch.frame_errors, 0);

  // Wrapped in the room script's post-import event, inside the late phase, before any frame.
  const long wrapped = find_line(lines, kWrapped);
  const long late_done = find_line(lines, kLateDone);
  ASSERT_GE(wrapped, 0) << joined(lines);
  EXPECT_LT(wrapped, late_done);
  EXPECT_EQ(count_containing(lines, kWrapped), 1);

  std::vector<std::string> rooms;
  long first_transition = -1;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(kTransition, 0) == 0) {
      first_transition = first_transition < 0 ? static_cast<long>(i) : first_transition;
      rooms.push_back(lines[i].substr(lines[i].find(" to ") + 4));
    }
  }
  EXPECT_EQ(rooms, c.rooms) << joined(lines);
  if (c.frames > 0) {
    EXPECT_LT(find_line(lines, kFirstFrame), first_transition);
  } else {
    EXPECT_EQ(find_line(lines, kFirstFrame), -1);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, HostPluginChainFrames,
    ::testing::Values(FrameCase{"NoFrame", 0, {}}, FrameCase{"FirstFrameOnly", 1, {"Opening"}},
                      FrameCase{"TwoSeconds", 120, {"Opening", "Corridor", "Vault", "Opening"}}),
    [](const auto& info) { return info.param.name; });

TEST(HostPluginChain, LifecycleWrappersAndWatchdogAnnounceThemselvesOnce) {
  ChainTree tree;
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = 5;
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error;
  const auto lines = launch_lines(report, 0);
  const long late_done = find_line(lines, kLateDone);
  ASSERT_GE(late_done, 0) << joined(lines);
  long previous = -1;
  // In installation order, all inside the late phase.
  for (const std::string line :
       {"lifecycle: Main.lua frame function OnHostFrame hooked",
        "lifecycle: RoomLogic.lua map-state initialiser SetupMapState hooked",
        "lifecycle: DebugPrint hooked for script-error text",
        "spin watchdog armed (stack sample every 40000000 VM instructions, 16 samples max)"}) {
    SCOPED_TRACE(line);
    const long at = find_line(lines, line);
    EXPECT_GT(at, previous) << joined(lines);
    EXPECT_LT(at, late_done);
    EXPECT_EQ(count_containing(lines, line), 1);
    previous = at;
  }
}

// The host's frame function and initialiser echo their extra arguments and their count in this
// tree; the probe calls the globals, which are the runtime's wrappers by then.
TEST(HostPluginChain, LifecycleWrappersPassEveryArgumentAndResultThrough) {
  ChainTree tree;
  tree.edit_script("Main.lua", "function OnHostFrame(dt)", "function OnHostFrame(dt, ...)");
  tree.edit_script("Main.lua", "  return dt\nend", "  return dt, select(\"#\", ...), ...\nend");
  tree.edit_script("RoomLogic.lua", "function SetupMapState(roomName)",
                   "function SetupMapState(roomName, ...)");
  tree.edit_script("RoomLogic.lua", "  return room\nend",
                   "  return room, select(\"#\", ...), ...\nend");
  if (HasFatalFailure()) {
    return;
  }
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = 60;
  options.end_probe = R"(
    local function pack(...) return { n = select("#", ...), ... } end
    local function show(t)
      local out = { t.n }
      for i = 1, t.n do out[#out + 1] = tostring(t[i]) end
      return table.concat(out, ",")
    end
    local wrapped = {}
    for _, name in ipairs({ "OnHostFrame", "SetupMapState", "DebugPrint" }) do
      local src = debug.getinfo(_G[name], "S").source
      wrapped[#wrapped + 1] = tostring(src:find("^@runtime/") ~= nil)
    end
    local frame = pack(OnHostFrame(0.25, "a", nil, 7, nil))
    local room = CurrentRun.CurrentRoom
    local init = pack(SetupMapState(room.Name, false, nil, "z"))
    local print_ = pack(DebugPrint({ Text = "probe: Probe.lua:12: boom" }, "extra", nil))
    return table.concat(wrapped, " ") .. " | " .. show(frame) .. " | "
      .. tostring(init[1] == room) .. "," .. show({ n = init.n - 1, select(2, table.unpack(init, 1, init.n)) })
      .. " | " .. show(print_)
  )";
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error;
  const auto& launch = report.launches.at(0);
  EXPECT_EQ(launch.end_probe, "true true true | 6,0.25,4,a,nil,7,nil | true,4,3,false,nil,z | 0")
      << joined(report.lines);
  EXPECT_EQ(launch.frame_errors, 0);
  // The print reached the host with its text, and the mirror logged it as a script error.
  EXPECT_EQ(std::count(launch.debug_prints.begin(), launch.debug_prints.end(),
                       "probe: Probe.lua:12: boom"),
            1);
  EXPECT_GE(count_containing(launch_lines(report, 0), "probe: Probe.lua:12: boom"), 1);
}

}  // namespace

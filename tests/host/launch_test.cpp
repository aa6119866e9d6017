// Whole launches over small fixture bootstraps and content roots: what the stand-in host itself
// does, independent of the runtime in mods/.
#include "q2host/launch.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

#include "host_test_support.hpp"
#include "q2host/launch_probes.hpp"
#include "q2host/timeline.hpp"

namespace {

using namespace q2host_test;

// Completes the handshake only through the frame loop's fallback entry.
const std::string kFallbackBootstrap = stub_runtime_lua() + R"(
local native = Q2Mods
if native.phase ~= "early" then
  native.log("fixture: entry with phase " .. native.phase)
  runtime.run_late()
  return
end
native.log(string.format(
  "fixture libs: io=%s os=%s package=%s require=%s loadfile=%s dofile=%s bit32=%s coroutine=%s debug=%s",
  type(io), type(os), type(package), type(require), type(loadfile), type(dofile), type(bit32),
  type(coroutine), type(debug)))
runtime.run_late = function()
  if runtime.late_done then return end
  runtime.late_done = true
  native.log("fixture: late phase, EndRoomTransition=" .. type(EndRoomTransition))
  Q2ModsLateDone = true
  Q2ModsLatePending = nil
  if native.late_done then pcall(native.late_done) end
end
)";

// Raises the pending flag and never clears it: the frame loop must stay out.
const char* kPendingBootstrap = R"(
if Q2Mods.phase ~= "early" then
  Q2Mods.log("fixture: entry with phase " .. Q2Mods.phase)
  return
end
Q2ModsLatePending = true
)";

// A temporary mods root and content root for one test. Members initialise in the order declared,
// so `dir` must stay first: the two paths are built from it. Hand a Tree on by reference, as run()
// does, because destroying a copy would delete the directories under the original.
struct Tree {
  TempDir dir;
  std::string mods = dir / "mods";
  std::string content = dir / "content";
  Tree(const std::string& bootstrap, bool repo_content) {
    write_stub_bootstrap(mods, bootstrap);
    // Without the example content the content root is not even created; the test then writes its
    // own scripts or makes the directory itself.
    if (repo_content) {
      stage_repo_content(content);
    }
  }
};

// Runs the host for a fixed number of frames without a timeline or probes. Tests that need other
// options start from quiet_options themselves.
q2host::RunReport run(const Tree& tree, int frames, int launches = 1) {
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = frames;
  options.launches = launches;
  return q2host::run_host(options);
}

// The early run of the fixture only defines runtime.run_late and raises no pending flag, so the
// frame loop enters the bootstrap again with phase "late", and that entry calls run_late. Two
// launches over one tree show that the second starts afresh: a done mark kept from the first would
// leave its counts at 0.
TEST(HostLaunch, FallbackEntryRunsOnceFromTheFrameLoopInEveryLaunch) {
  Tree tree(kFallbackBootstrap, true);
  const q2host::RunReport report = run(tree, 30, 2);
  ASSERT_TRUE(report.ok) << report.error << "\n" << joined(report.lines);
  ASSERT_EQ(report.launches.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    // Each launch is searched in its own slice of the log; over the whole log the counts of 1
    // would be 2.
    const auto lines = launch_lines(report, i);
    const auto& launch = report.launches[i];
    EXPECT_GE(find_line(lines,
                        "fixture libs: io=nil os=nil package=nil require=nil loadfile=nil "
                        "dofile=nil bit32=table coroutine=table debug=table"),
              0)
        << joined(lines);
    // Exactly one entry in 30 frames: once the late phase is done, the loop does not come back.
    EXPECT_EQ(count_containing(lines, "fixture: entry with phase late"), 1) << joined(lines);
    EXPECT_GE(find_line(lines, "fixture: late phase, EndRoomTransition=function"), 0);
    EXPECT_EQ(launch.late_done_calls, 1);
    // This is the condition that lets the frame loop in; PendingFlagKeepsTheFrameLoopOut covers
    // the opposite case.
    EXPECT_FALSE(launch.pending_after_early);
    EXPECT_EQ(launch.late_pending, "nil");
    EXPECT_EQ(launch.late_done_flag, "true");
    EXPECT_EQ(launch.frames, 30);
  }
}

// The counterpart of the fallback test: the flag goes up in the early run and stays up for all 30
// frames, so the late phase never happens.
TEST(HostLaunch, PendingFlagKeepsTheFrameLoopOut) {
  Tree tree(kPendingBootstrap, true);
  const q2host::RunReport report = run(tree, 30);
  ASSERT_TRUE(report.ok) << report.error;
  const auto& launch = report.launches.at(0);
  EXPECT_TRUE(launch.pending_after_early);
  EXPECT_EQ(launch.late_done_calls, 0);
  // The fixture logs on any entry that is not early, so zero such lines in the whole report means
  // the bootstrap was not run again.
  EXPECT_EQ(count_containing(report.lines, "fixture: entry with phase"), 0);
  // This field holds the Lua type of the flag, not its value: the flag is true here and reads
  // "boolean". late_done_flag, by contrast, holds the value, as the "true" in the fallback test
  // shows.
  EXPECT_EQ(launch.late_pending, "boolean");
  EXPECT_EQ(launch.late_done_flag, "nil");
}

// The frame probe sees every frame once, after it ran; what it returns and what it raises are
// kept (the first few) and counted.
TEST(HostLaunch, FrameProbeReportsWhatItFindsAfterEachFrame) {
  Tree tree(kFallbackBootstrap, true);
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = 20;
  options.frame_probe = R"(
local frame = ...
ProbeSeen = (ProbeSeen or 0) + 1
assert(ProbeSeen == frame + 1, "frame " .. frame .. " seen out of turn")
if frame == 3 then return "three" end
if frame >= 10 then error("late", 0) end
)";
  // Reads the global that the frame probe counts up, so both probes must run in the same Lua
  // state.
  options.end_probe = "return ProbeSeen";
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error;
  const auto& launch = report.launches.at(0);
  EXPECT_EQ(launch.end_probe, "20");
  // Frame 3 returns a text and frames 10 to 19 raise an error: 1 + 10 = 11. Other frames return
  // nothing and are not counted.
  EXPECT_EQ(launch.frame_probe_breach_count, 11);
  // The count goes on past the limit while the kept texts stop at kKept, so the two numbers differ
  // on purpose.
  ASSERT_EQ(launch.frame_probe_breaches.size(), q2host::FrameProbe::kKept);
  EXPECT_EQ(launch.frame_probe_breaches[0], "frame 3: three");
  // Only the start is compared, so text after the message does not matter.
  EXPECT_EQ(launch.frame_probe_breaches[1].rfind("frame 10: error: late", 0), 0u)
      << launch.frame_probe_breaches[1];

  // A timeline that ends the launch: its last frame is still probed once.
  std::string error;
  auto timeline = q2host::parse_timeline("5 end\n", "five", &error);
  ASSERT_TRUE(timeline) << error;
  options.timeline = std::make_shared<const q2host::Timeline>(std::move(*timeline));
  const q2host::RunReport ended = q2host::run_host(options);
  // Compared with the frames the launch itself reports, so the check holds whichever frame the
  // timeline ends on. A last frame that was skipped or probed twice would put the two apart by
  // one.
  EXPECT_EQ(ended.launches.at(0).end_probe, std::to_string(ended.launches.at(0).frames));

  // Cleared so that the next run goes by options.frames again, which is still 20.
  options.timeline = nullptr;
  options.frame_probe = "return (";
  const q2host::RunReport broken = q2host::run_host(options);
  // A probe that does not compile is reported once, not once for each of the 20 frames.
  ASSERT_EQ(broken.launches.at(0).frame_probe_breaches.size(), 1u);
  EXPECT_NE(broken.launches.at(0).frame_probe_breaches[0].find("error: "), std::string::npos);
}

// Uses the example content, whose rooms change by themselves, to see which script threads a map
// load ends.
TEST(HostLaunch, ScriptThreadsWaitAndMapLoadsKillOnlyNonPersistentOnes) {
  Tree tree(kPendingBootstrap, true);
  const q2host::RunReport report = run(tree, 120);
  ASSERT_TRUE(report.ok) << report.error;
  const auto& launch = report.launches.at(0);
  // Rooms last half a second each on the virtual clock.
  EXPECT_EQ(launch.map_loads,
            (std::vector<std::string>{"Opening", "Corridor", "Vault", "Opening"}));
  // Each load after the first kills the previous room's ambience thread; the run clock's
  // persistent waits survive them all.
  EXPECT_EQ(launch.threads_killed, 3);
  EXPECT_GE(find_line(report.lines, "q2host: map load Corridor: 1 script thread(s) killed"), 0);
  // A thread killed by a map load is not a dead one; dead_threads counts those that end in an
  // error, as DeadScriptThreadIsPrintedThenAsserted shows.
  EXPECT_EQ(launch.dead_threads, 0);
  EXPECT_EQ(launch.frame_errors, 0);
  for (const auto& text : launch.debug_prints) {
    EXPECT_EQ(text.find("outlived"), std::string::npos) << text;
  }
  EXPECT_EQ(launch.debug_prints.front(), "new run");
}

// One small Main.lua, the number of frames to run it for, and the debug prints it must produce.
struct ContentCase {
  std::string name;
  std::string main_script;
  int frames;
  std::vector<std::string> debug_prints;  // exactly these, in order
};

// googletest finds this by argument-dependent lookup, so it must stay in the namespace of
// ContentCase. It keeps failure output to the row's name instead of the whole struct.
void PrintTo(const ContentCase& c, std::ostream* os) { *os << c.name; }

class HostContent : public ::testing::TestWithParam<ContentCase> {};

// The pending bootstrap keeps the frame loop from entering it again, so the prints come from the
// row's script alone. RoomLogic.lua is written too because the host loads it beside Main.lua, and
// a script that fails to load makes the run not ok.
TEST_P(HostContent, DebugPrintsMatch) {
  Tree tree(kPendingBootstrap, false);
  write_file(tree.content + "/Scripts/Main.lua", GetParam().main_script);
  write_file(tree.content + "/Scripts/RoomLogic.lua", "function SetupMapState() end\n");
  const q2host::RunReport report = run(tree, GetParam().frames);
  ASSERT_TRUE(report.ok) << report.error << "\n" << joined(report.lines);
  EXPECT_EQ(report.launches.at(0).debug_prints, GetParam().debug_prints) << joined(report.lines);
}

// ObjectStoreBindings: group G holds 2 ids with `a` first, `b` has moved to X 3, the unknown id 99
// gives nil, and pcall returns false because an alpha of 2 is refused. LoadMap then empties the
// group, hence "0 Elsewhere"; the Done guard keeps the second frame silent.
// WaitsFollowTheVirtualClock: three waits of 0.5 end at 0.50, 1.00 and 1.50, all within 100
// frames.
INSTANTIATE_TEST_SUITE_P(
    Table, HostContent,
    ::testing::Values(
        // The engine resolves the frame function once; reassigning the global detaches nothing.
        ContentCase{"FrameFunctionIsCached",
                    "function OnHostFrame()\n"
                    "  DebugPrint({ Text = 'cached' })\n"
                    "  OnHostFrame = function() DebugPrint({ Text = 'replacement' }) end\n"
                    "end\n",
                    3,
                    {"cached", "cached", "cached"}},
        ContentCase{"ObjectStoreBindings",
                    "function OnHostFrame()\n"
                    "  if Done then return end\n"
                    "  Done = true\n"
                    "  local a = SpawnObject({ Name = 'A', Group = 'G', X = 1, Y = 2 })\n"
                    "  local b = SpawnObject({ Name = 'B', Group = 'G' })\n"
                    "  SpawnObject({ Name = 'C', Group = 'H' })\n"
                    "  SetAlpha(a, 0.5) MoveObject(b, 3, 4) SetText(a, 'hello')\n"
                    "  local ids = GetIdsInGroup('G')\n"
                    "  local info = GetObjectInfo(a)\n"
                    "  DebugPrint({ Text = table.concat({ #ids, ids[1] == a and 'a' or '?',\n"
                    "    info.Alpha, info.Text, GetObjectInfo(b).X, tostring(GetObjectInfo(99)),\n"
                    "    tostring(pcall(SetAlpha, a, 2)) }, ' ') })\n"
                    "  LoadMap('Elsewhere')\n"
                    "  DebugPrint({ Text = #GetIdsInGroup('G') .. ' ' .. GetMapName() })\n"
                    "end\n",
                    2,
                    {"2 a 0.5 hello 3 nil false", "0 Elsewhere"}},
        ContentCase{
            "WaitsFollowTheVirtualClock",
            "function Ticker()\n"
            "  for i = 1, 3 do\n"
            "    Wait(0.5, 'Tick')\n"
            "    DebugPrint({ Text = string.format('%d %.2f', i, GetTime()) })\n"
            "  end\n"
            "end\n"
            "function OnHostFrame()\n"
            "  if not Started then Started = true ScheduleThread(coroutine.create(Ticker)) end\n"
            "end\n",
            100,
            {"1 0.50", "2 1.00", "3 1.50"}}),
    [](const auto& info) { return info.param.name; });

// An error inside a script thread ends that thread but not the launch. The Started guard schedules
// it once, so five frames give one dead thread.
TEST(HostLaunch, DeadScriptThreadIsPrintedThenAsserted) {
  Tree tree(kPendingBootstrap, false);
  write_file(tree.content + "/Scripts/Main.lua",
             "function Explode() error('room exploded') end\n"
             "function OnHostFrame()\n"
             "  if not Started then Started = true ScheduleThread(coroutine.create(Explode)) end\n"
             "end\n");
  write_file(tree.content + "/Scripts/RoomLogic.lua", "function SetupMapState() end\n");
  const q2host::RunReport report = run(tree, 5);
  ASSERT_TRUE(report.ok) << report.error;
  const auto& launch = report.launches.at(0);
  EXPECT_EQ(launch.dead_threads, 1);
  ASSERT_EQ(launch.debug_prints.size(), 1u);
  // The debug print carries the script's name and line together with the traceback. The 1 is right
  // because Explode sits on the first line of the written script.
  EXPECT_NE(launch.debug_prints[0].find("Scripts/Main.lua:1: room exploded"), std::string::npos);
  EXPECT_NE(launch.debug_prints[0].find("stack traceback:"), std::string::npos);
  const long died =
      find_line(report.lines, "q2host: script thread died: Scripts/Main.lua:1: room exploded");
  const long asserted = find_line(report.lines, "q2host: Assert failed: script_threads.cpp:");
  ASSERT_GE(died, 0) << joined(report.lines);
  // The two log lines must be neighbours. The assert names only the host's source file, as the
  // last check confirms, so the line above it is the one place beside it that tells which error it
  // was.
  EXPECT_EQ(asserted, died + 1);
  EXPECT_EQ(report.lines[asserted].find("exploded"), std::string::npos);
}

// Wait needs a running script thread, and the frame function is not one. The failed call does not
// detach the function: it is called again each frame, so 3 frames give 3 errors, and the run still
// counts as ok.
TEST(HostLaunch, WaitOutsideAScriptThreadIsAFrameError) {
  Tree tree(kPendingBootstrap, false);
  write_file(tree.content + "/Scripts/Main.lua", "function OnHostFrame() Wait(1) end\n");
  write_file(tree.content + "/Scripts/RoomLogic.lua", "function SetupMapState() end\n");
  const q2host::RunReport report = run(tree, 3);
  ASSERT_TRUE(report.ok) << report.error;
  EXPECT_EQ(report.launches.at(0).frame_errors, 3);
  EXPECT_GE(find_line(report.lines,
                      "q2host: frame function failed: Scripts/Main.lua:1: Wait: not called from a "
                      "running host script thread"),
            0)
      << joined(report.lines);
}

// Both cache files are written before the run, because the redirects are armed at process start,
// ahead of the loading of Main.lua.
TEST(HostLaunch, PersistedRedirectServesAHostScriptFromProcessStart) {
  Tree tree(kPendingBootstrap, true);
  const std::string replacement = tree.mods + "/plugins_data/_sjson_cache/Main.lua";
  write_file(replacement, "function OnHostFrame() DebugPrint({ Text = 'redirected main' }) end\n");
  // One redirect per line: the original path, a tab, then the path served in its place. The
  // original is spelled with the same content root that run() passes to the host.
  write_file(tree.mods + "/plugins_data/_sjson_cache/redirects.txt",
             tree.content + "/Scripts/Main.lua\t" + replacement + "\n");
  const q2host::RunReport report = run(tree, 2);
  ASSERT_TRUE(report.ok) << report.error;
  // The prefix and suffix leave the middle of the line open; one redirect was armed and none
  // skipped.
  EXPECT_GE(find_line(report.lines, "q2host: process start: ", " redirects armed=1 skipped=0"), 0)
      << joined(report.lines);
  // One print for each of the 2 frames, and none from the original Main.lua.
  EXPECT_EQ(report.launches.at(0).debug_prints,
            (std::vector<std::string>{"redirected main", "redirected main"}));
}

// The script asks for a string of 8 MiB (8,388,608 bytes) under a limit of 4 MiB (4,194,304), so
// that one allocation can never fit, however little else is in use.
TEST(HostLaunch, ScriptOverTheMemoryPoolFailsCleanly) {
  Tree tree(kPendingBootstrap, false);
  write_file(tree.content + "/Scripts/Main.lua", "Hoard = string.rep('x', 8 * 1024 * 1024)\n");
  write_file(tree.content + "/Scripts/RoomLogic.lua", "function SetupMapState() end\n");
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = 1;
  options.memory_limit = 4 * 1024 * 1024;
  const q2host::RunReport report = q2host::run_host(options);
  EXPECT_FALSE(report.ok);
  EXPECT_GE(find_line(report.lines, "q2host: loading thread: Scripts/Main.lua failed:"), 0);
  EXPECT_GE(find_line(report.lines, "q2host:   | not enough memory"), 0) << joined(report.lines);
  // A failure in Main.lua does not stop the loading thread; the next script is still evaluated,
  // though the run as a whole is not ok.
  EXPECT_GE(find_line(report.lines, "q2host: loading thread: evaluated Scripts/RoomLogic.lua"), 0);
  // The refused request must not show in the peak, which stays at or below the limit.
  EXPECT_LE(report.launches.at(0).memory_peak, options.memory_limit);
}

// Not fatal means that the launch goes on after the failed load: it still looks for OnHostFrame
// and logs that there is none. The run reports the failure through ok and error.
TEST(HostLaunch, MissingContentIsReportedNotFatal) {
  Tree tree(kPendingBootstrap, false);
  // The root exists but is empty, so the case is a missing script and not a missing directory.
  std::filesystem::create_directories(tree.content);
  const q2host::RunReport report = run(tree, 2);
  EXPECT_FALSE(report.ok);
  EXPECT_NE(report.error.find("the host scripts did not load"), std::string::npos);
  EXPECT_GE(
      find_line(report.lines, "q2host:   | cannot open " + tree.content + "/Scripts/Main.lua"), 0)
      << joined(report.lines);
  EXPECT_GE(find_line(report.lines, "q2host: no frame function OnHostFrame"), 0);
}

// Only the mods root is missing; the content root is the temporary directory itself, so the error
// can have just one cause.
TEST(HostLaunch, BadDirectoriesAreRefusedBeforeAnyLaunch) {
  TempDir dir;
  const q2host::RunReport report = q2host::run_host(quiet_options(dir / "nope", dir.path()));
  EXPECT_FALSE(report.ok);
  // A refused run has no launches at all, so code that reads launches.at(0) must look at this
  // first: at() would throw.
  EXPECT_TRUE(report.launches.empty());
  EXPECT_EQ(report.error, "mods root is not a directory: " + (dir / "nope"));
}

}  // namespace

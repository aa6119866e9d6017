// q2mods launch within bounds: a launch that makes no progress is stopped and placed, a plugin
// that allocates without end runs out of the pool, and a log that cannot be written is refused
// before anything runs.
#include <sys/wait.h>

#include <cstdio>

#include "cli_test_support.hpp"
#include "launch_cmd.hpp"

namespace {

namespace fs = std::filesystem;
using q2cli_test::contains;
using q2cli_test::JValue;
using q2cli_test::parse_json;
using q2cli_test::repo_rows;
using q2cli_test::run;
using q2cli_test::TempDir;

TEST(Bounds, ALaunchWithoutProgressIsStoppedAndPlaced) {
  const std::string guid = repo_rows(true)[0].guid;
  struct Case {
    std::string name;
    std::string body;
    std::string stage;  // a piece of the stage the report names
  };
  const std::vector<Case> cases = {
      {"main.lua", "Before = true\nwhile true do end\n", "loading plugins 7/8: " + guid},
      // The listener's pcall must not swallow the stop.
      {"pre-import listener", "rom.on_import.pre(function() while true do end end)\n",
       "pre-import event of Main.lua"},
      // The same line over and over is no progress; the plugin is named, not the log helper.
      {"a loop that logs one line", "while true do rom.log.info('again') end\n",
       "loading plugins 7/8: " + guid},
      // Distinct lines are no progress either: only the runtime advancing is.
      {"a loop that logs distinct lines",
       "local i = 0\nwhile true do\n  i = i + 1\n"
       "  if i % 100000 == 0 then rom.log.info('tick ' .. i) end\nend\n",
       "loading plugins 7/8: " + guid},
      {"frame",
       "rom.on_import.post(function()\n"
       "  rom.game.OnHostFrame = function() while true do end end end)\n",
       "frame loop"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto s = q2cli_test::stage_with(dir, {{guid, c.body}});
    const auto r = run(
        {"launch", s.root, "--content", s.content, "--timeout", "1", "--launches", "2", "--json"});
    EXPECT_EQ(r.status, 1);
    const JValue j = parse_json(r.out);
    ASSERT_EQ(j["launches"].items.size(), 1u);  // the second launch would meet the same loop
    const JValue& stopped = j["launches"][0]["stopped"];
    EXPECT_EQ(stopped["after_seconds"].num(), 1);
    EXPECT_NE(stopped["stage"].text.find(c.stage), std::string::npos) << stopped["stage"].text;
    EXPECT_EQ(stopped["plugin"].text, guid);
    EXPECT_NE(stopped["at"].text.find("plugins/" + guid + "/main.lua:"), std::string::npos);
    EXPECT_TRUE(contains(j["problems"].strings(), "launch 1: stopped after 1 s without progress"));
  }
}

// A loop inside the late phase runs within the host's debug hook, where no hook can stop it: the
// process reports what it knows and ends with exit status 1.
TEST(Bounds, ALoopNoHookReachesEndsTheProcessWithAReport) {
  const std::string guid = repo_rows(true)[0].guid;
  TempDir dir;
  const auto s = q2cli_test::stage_with(
      dir, {{guid, "rom.on_import.post(function() while true do end end)\n"}});
  const std::string cmd = std::string(Q2MODS_EXE) + " launch '" + s.root + "' --content '" +
                          s.content + "' --timeout 1 --json 2>/dev/null";
  FILE* pipe = ::popen(cmd.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) {
    out.append(buf, n);
  }
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const JValue j = parse_json(out);
  EXPECT_FALSE(j["ok"].boolean);
  const JValue& stopped = j["launches"][0]["stopped"];
  EXPECT_NE(stopped["stage"].text.find("post-import events of Main.lua"), std::string::npos) << out;
  EXPECT_TRUE(stopped["at"].text.empty());
}

// A plugin that logs without end stops the launch once the log passes its bound (64 MiB by
// default; a smaller one here keeps the test short), and the log on disk stays near it.
TEST(Bounds, ALogPastItsBoundStopsTheLaunch) {
  EXPECT_EQ(q2cli::LaunchRequest{}.log_limit, std::size_t{64} << 20);
  const std::string guid = repo_rows(true)[0].guid;
  TempDir dir;
  const auto s =
      q2cli_test::stage_with(dir, {{guid,
                                    "local pad = string.rep('x', 4000)\nlocal i = 0\n"
                                    "while true do i = i + 1; rom.log.info(i .. pad) end\n"}});
  q2cli::LaunchRequest request;
  request.mods_root = s.root;
  request.content_root = s.content;
  request.log_file = dir / "run.log";
  request.timeout_seconds = 60;
  request.log_limit = std::size_t{2} << 20;
  const q2cli::LaunchRun run = q2cli::run_launches(request);
  ASSERT_EQ(run.launches.size(), 1u);
  const q2cli::LaunchSummary& launch = run.launches[0];
  EXPECT_EQ(launch.stopped_because, "the log passed 2097152 bytes");
  EXPECT_EQ(launch.stopped_plugin, guid);
  EXPECT_TRUE(contains(q2cli::launch_failures(launch),
                       "stopped: the log passed 2097152 bytes (a bound that keeps a plugin from "
                       "filling the disk) during early entry (loading plugins 7/8)"))
      << q2cli::render_launch(launch);
  EXPECT_LT(fs::file_size(request.log_file), (std::uintmax_t{2} << 20) + (64u << 10));
}

TEST(Bounds, AGreedyPluginRunsOutOfThePool) {
  const std::string guid = repo_rows(true)[0].guid;
  TempDir dir;
  const auto s = q2cli_test::stage_with(
      dir, {{guid,
             "local held = {}\nwhile true do held[#held + 1] = string.rep('x', 1e6) .. #held "
             "end\n"}});
  const auto r = run({"launch", s.root, "--content", s.content, "--memory-limit", "33554432",
                      "--frames", "5", "--json"});
  EXPECT_EQ(r.status, 1);
  const JValue j = parse_json(r.out);
  EXPECT_EQ(j["memory_limit"].num(), 33554432);
  EXPECT_TRUE(j["launches"][0]["out_of_memory"].boolean);
  EXPECT_TRUE(contains(j["problems"].strings(), "ran out of memory (a pool of 33554432 bytes)"))
      << r.out;

  // By default the pool is a handheld's, not the desktop's memory.
  const JValue roomy =
      parse_json(run({"launch", s.root, "--content", s.content, "--frames", "5", "--json"}).out);
  EXPECT_EQ(roomy["memory_limit"].num(), 256ll << 20);
  EXPECT_TRUE(roomy["launches"][0]["out_of_memory"].boolean);
}

TEST(Bounds, AnUnwritableLogIsAUsageErrorBeforeTheLaunch) {
  TempDir dir;
  const auto s = q2cli_test::stage_with(dir, {});
  for (const std::string& log : {dir / "no/such/dir/q2host.log", dir.path()}) {
    SCOPED_TRACE(log);
    const auto r = run({"launch", s.root, "--content", s.content, "--log", log});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find("--log " + log + " cannot be written: "), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(s.root + "/plugins_data/_sjson_cache"));  // nothing ran
    const auto j =
        parse_json(run({"launch", s.root, "--content", s.content, "--log", log, "--json"}).out);
    EXPECT_TRUE(j["usage_error"].boolean);
    EXPECT_NE(j["error"].text.find("cannot be written"), std::string::npos);
  }
}

}  // namespace

// A launch played live through HostOptions::live_frame: the hook sees every call in order after
// the timeline's events of that call, may run events of its own through the context, sees the
// second display's bridge calls, and ends the loop when it returns false.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "host_test_support.hpp"
#include "q2host/launch.hpp"
#include "q2host/second_display.hpp"
#include "q2host/timeline.hpp"

namespace {

using q2host_test::quiet_options;
using q2host_test::stage_repo_content;
using q2host_test::stage_repo_mods;
using q2host_test::TempDir;

bool shows_text(const q2host::Picture& picture, const std::string& text) {
  for (const q2host::PictureGroup& group : picture.groups) {
    for (const q2host::PictureObject& o : group.objects) {
      if (o.object.text == text) return true;
    }
  }
  return false;
}

TEST(LiveFrame, PlaysEveryCallInOrderRunsItsOwnEventsAndEndsTheLoop) {
  TempDir dir;
  const std::string mods = dir / "mods";
  stage_repo_mods(mods);
  stage_repo_content(dir / "content");
  std::string error;
  auto timeline = q2host::parse_timeline(
      "0 companion on\n5 load save First\n5 marker create log-debug.on\n", "t", &error);
  ASSERT_TRUE(timeline) << error;
  q2host::HostOptions options = quiet_options(mods, dir / "content");
  options.timeline = std::make_shared<const q2host::Timeline>(std::move(*timeline));
  options.frames = 1000;
  options.frames_given = true;

  std::vector<long> calls;
  std::vector<std::string> bridge;
  std::vector<bool> marked_before_hook;
  bool shown = false;
  q2host::Timeline own;
  own.events = q2host::parse_timeline("30 trait add GaleStep", "own", &error)->events;
  q2host::TimelineRunner runner(own);
  options.live_frame = [&](q2host::TimelineContext& context, q2host::SecondDisplay& display,
                           long call) {
    if (calls.empty()) {
      display.set_bridge_observer([&bridge](const std::string& line) { bridge.push_back(line); });
    }
    calls.push_back(call);
    // The timeline's events of this call have already run when the hook sees it.
    if (call == 4 || call == 5) {
      marked_before_hook.push_back(std::filesystem::exists(mods + "/log-debug.on"));
    }
    runner.run_frame(call, context);
    shown = shown || shows_text(display.shown(), "Gale Step: Epic");
    return call < 120;
  };
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error;
  ASSERT_EQ(calls.size(), 120u);
  for (std::size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], static_cast<long>(i + 1));
  EXPECT_EQ(report.launches.at(0).frames, 119);  // the 120th call's frame did not run
  EXPECT_EQ(marked_before_hook, (std::vector<bool>{false, true}));
  EXPECT_TRUE(shown) << "the hook's own trait never reached the second display";
  ASSERT_FALSE(bridge.empty());
  const nlohmann::json first = nlohmann::json::parse(bridge.front(), nullptr, false);
  EXPECT_TRUE(first.is_object() && first.contains("frame")) << bridge.front();
}

}  // namespace

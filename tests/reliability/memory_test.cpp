// Whole launches under a fixed script pool of decreasing size. Below what the launch needs it
// ends with logged failure lines, never a crash or a hang (every launch is bounded by frames);
// a later launch with enough memory recovers.
#include <iostream>

#include "reliability_support.hpp"

namespace {

using namespace q2rel;

constexpr int kFrames = 20;

// Its hook needs a few MB of the pool while it runs, so the bake is what the pool runs out on.
const std::string kHungryMain = R"(
rom.data.on_sjson_read_as_string(function(_, text)
  local parts = {}
  for i = 1, 20000 do
    parts[i] = text:sub(1, 40) .. i
  end
  return text .. "\n// hungry " .. #table.concat(parts) .. "\n"
end, rom.paths.Content .. "/Game/Weapons/Blades.sjson")
)";

bool logs_memory_failure(const std::vector<std::string>& lines) {
  for (const char* text : {"not enough memory", "out of memory", "hit the Lua pool ceiling",
                           "cannot create the script state"}) {
    if (count_containing(lines, text) > 0) return true;
  }
  return false;
}

TEST(MemoryPressure, ShrinkingPoolsFailLoudlyAndALaterLaunchRecovers) {
  Tree tree;
  tree.add_plugin(kGoodGuid, kGoodMain);
  tree.add_plugin("Reliab-Hungry", kHungryMain);
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = kFrames;
  const q2host::RunReport roomy = q2host::run_host(options);
  expect_healthy(roomy, kFrames);
  const std::size_t peak = roomy.launches.at(0).memory_peak;
  ASSERT_GT(peak, 0u);
  const auto reference = stable_lines(launch_lines(roomy, 0), tree);

  int failed_loudly = 0;
  for (int percent : {90, 75, 60, 45, 30, 15, 5, 1}) {
    SCOPED_TRACE(std::to_string(percent) + "% of the peak");
    // A fresh cache each time, so every launch really bakes.
    fs::remove_all(tree.mods + "/plugins_data/_sjson_cache");
    options.memory_limit = peak * static_cast<std::size_t>(percent) / 100;
    const q2host::RunReport tight = q2host::run_host(options);
    ASSERT_EQ(tight.launches.size(), 1u);
    const auto& launch = tight.launches[0];
    const auto lines = launch_lines(tight, 0);
    const bool healthy = launch.late_done_calls == 1 && stable_lines(lines, tree) == reference;
    // Not healthy means: said so in the log, in terms of memory.
    if (!healthy) {
      EXPECT_TRUE(logs_memory_failure(lines)) << joined(lines);
      ++failed_loudly;
    }
    EXPECT_LE(launch.frames, kFrames);

    // A later launch with enough memory recovers completely.
    options.memory_limit = 0;
    const q2host::RunReport again = q2host::run_host(options);
    expect_healthy(again, kFrames);
    EXPECT_EQ(stable_lines(launch_lines(again, 0), tree), reference);
    EXPECT_NE(Tree::read(good_baked_file(tree)).find("// reliab good"), std::string::npos);
  }
  EXPECT_GT(failed_loudly, 0) << "no pool was small enough to fail";
  std::cout << "memory: peak " << peak << " bytes; " << failed_loudly
            << " of 8 shrinking pools failed, each with a logged memory failure\n";
}

}  // namespace

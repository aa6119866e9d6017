// Whole launches of the real runtime with primitive failures injected through the host's fault
// plan: the host never crashes, every failure reaches the log, a configuration file on disk is
// never truncated or emptied, and the next launch without faults is healthy.
#include <algorithm>
#include <cstdint>
#include <iostream>
#include <map>

#include "reliability_support.hpp"

namespace {

using namespace q2rel;

constexpr int kFrames = 30;
constexpr std::uint64_t kMaxSingleCalls = 400;  // bounds the table if the runtime grows

// Seeded before the faulted launch. The good fixture rewrites its own file (one more run); the
// idle file belongs to no loaded plugin and must stay byte for byte.
const std::string kGoodCfg = "[General]\n# launches seen\nRuns = 41\n\n";
const std::string kIdleCfg = "[General]\n# untouched\nVolume = 7\nName = \"kept\"\n\n";

struct FaultCase {
  std::string primitive;  // empty: any primitive
  std::uint64_t nth;      // 0: every matching call
};

std::string name_of(const FaultCase& c) {
  const std::string who = c.primitive.empty() ? "call" : c.primitive;
  return c.nth == 0 ? "every " + who : who + " #" + std::to_string(c.nth);
}

struct Injected {
  std::string primitive;
  std::uint64_t call;
  std::string reason;
};

// Primitives whose failure the runtime may take for "absent" without a word: a missing marker
// or optional file is a normal state, not an error.
// Failures that legitimately read as "absent", or (filesize) fall back to a full read.
bool may_be_silent(const std::string& primitive) {
  return primitive == "exists" || primitive == "listdir" || primitive == "readfile" ||
         primitive == "filesize";
}

q2host::HostOptions options_for(const Tree& tree) {
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = kFrames;
  return options;
}

void seed_configs(const Tree& tree) {
  write_file(tree.mods + "/config/Reliab-Good.cfg", kGoodCfg);
  write_file(tree.mods + "/config/Reliab-Idle.cfg", kIdleCfg);
}

// One healthy launch, counting the faultable calls of each primitive.
std::map<std::string, std::uint64_t> dry_run(std::uint64_t& total) {
  Tree tree;
  tree.add_plugin(kGoodGuid, kGoodMain);
  seed_configs(tree);
  std::map<std::string, std::uint64_t> calls;
  q2mods::FaultPlan plan;
  plan.on_call = [&](std::string_view p, std::uint64_t n) {
    ++calls[std::string(p)];
    total = n;
  };
  q2host::HostOptions options = options_for(tree);
  options.faults = std::move(plan);
  q2host::run_host(options);
  return calls;
}

// Every primitive in turn (every call; its first, middle and last call), then each single call
// of the launch's whole sequence: a one-off failure anywhere is where data gets lost.
std::vector<FaultCase> cases(const std::map<std::string, std::uint64_t>& calls,
                             std::uint64_t total) {
  std::vector<FaultCase> out;
  for (std::string_view p : q2mods::kFaultablePrimitives) {
    const std::string name(p);
    out.push_back({name, 0});
    const auto it = calls.find(name);
    if (it == calls.end()) continue;
    for (std::uint64_t n : {std::uint64_t{1}, (it->second + 1) / 2, it->second}) {
      if (out.back().nth != n) out.push_back({name, n});
    }
  }
  for (std::uint64_t n = 1; n <= std::min<std::uint64_t>(total, kMaxSingleCalls); ++n) {
    out.push_back({"", n});
  }
  return out;
}

TEST(FaultedLaunch, NothingIsLostAndTheNextLaunchIsHealthy) {
  // The reference: a clean launch of a fresh tree.
  Tree clean;
  clean.add_plugin(kGoodGuid, kGoodMain);
  const q2host::RunReport reference = q2host::run_host(options_for(clean));
  expect_healthy(reference, kFrames);
  const auto reference_lines = stable_lines(launch_lines(reference, 0), clean);

  std::uint64_t total = 0;
  const auto calls = dry_run(total);
  ASSERT_GT(total, 0u);
  long injected_total = 0;
  for (const FaultCase& c : cases(calls, total)) {
    SCOPED_TRACE(name_of(c));
    Tree tree;
    tree.add_plugin(kGoodGuid, kGoodMain);
    seed_configs(tree);

    std::vector<Injected> injected;
    const std::string reason = "injected fault: " + name_of(c);
    q2mods::FaultPlan plan;
    plan.rules.push_back({c.primitive, c.nth, reason});
    plan.on_fault = [&](std::string_view p, std::uint64_t call, std::string_view why) {
      injected.push_back({std::string(p), call, std::string(why)});
    };
    q2host::HostOptions faulted = options_for(tree);
    faulted.faults = std::move(plan);
    const q2host::RunReport report = q2host::run_host(faulted);
    injected_total += static_cast<long>(injected.size());

    // The host ran every frame, whatever failed.
    ASSERT_TRUE(report.ok) << report.error;
    ASSERT_EQ(report.launches.size(), 1u);
    EXPECT_EQ(report.launches[0].frames, kFrames);
    const auto lines = launch_lines(report, 0);
    // A primitive this launch never calls has nothing to fail.
    EXPECT_EQ(injected.empty(), c.primitive != "" && !calls.count(c.primitive));

    // Every failure that is not a plausible "absent" shows as a log line with its reason.
    if (!injected.empty() && !may_be_silent(injected.front().primitive)) {
      EXPECT_GE(count_containing(lines, reason), 1)
          << injected.front().primitive << " call " << injected.front().call << "\n"
          << joined(lines);
    }

    // Configuration files: never truncated, never emptied, never stripped of a stored setting.
    const std::string good = Tree::read(tree.mods + "/config/Reliab-Good.cfg");
    EXPECT_TRUE(good == kGoodCfg || good == "[General]\n# launches seen\nRuns = 42\n\n")
        << good << "\n"
        << injected.front().primitive << " call " << injected.front().call << "\n"
        << joined(lines);
    EXPECT_EQ(Tree::read(tree.mods + "/config/Reliab-Idle.cfg"), kIdleCfg);

    // The next launch without faults is healthy and logs what a clean launch logs.
    const q2host::RunReport next = q2host::run_host(options_for(tree));
    expect_healthy(next, kFrames);
    EXPECT_EQ(stable_lines(launch_lines(next, 0), tree), reference_lines)
        << joined(launch_lines(next, 0));
    EXPECT_NE(Tree::read(good_baked_file(tree)).find("// reliab good"), std::string::npos);
    EXPECT_EQ(Tree::read(tree.mods + "/config/Reliab-Idle.cfg"), kIdleCfg);
    const std::string after = Tree::read(tree.mods + "/config/Reliab-Good.cfg");
    EXPECT_NE(after.find("Runs = 4"), std::string::npos) << after;
  }
  std::cout << "fault injection: " << total << " faultable call(s) per clean launch; "
            << cases(calls, total).size() << " faulted launch(es); " << injected_total
            << " fault(s) injected\n";
}

}  // namespace

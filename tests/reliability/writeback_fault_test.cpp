// The bake's write-back under a failed write of each of its files in turn (the baked files,
// redirects.txt, stamp.txt): the tool calls the launch a problem, no stamp is left to call the
// cache current, the next launch bakes again, and the launch after it is served the patched file
// from process start.
#include <algorithm>
#include <iostream>

#include "launch_summary.hpp"
#include "reliability_support.hpp"

namespace {

using namespace q2rel;

constexpr int kFrames = 10;

q2host::HostOptions options_for(const Tree& tree) {
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = kFrames;
  return options;
}

std::vector<std::string> problems_of(const std::vector<std::string>& lines) {
  return q2cli::launch_failures(q2cli::summarise_launch(1, lines));
}

bool any_contains(const std::vector<std::string>& texts, const std::string& part) {
  return std::any_of(texts.begin(), texts.end(),
                     [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

TEST(WriteBackFault, AFailedWriteIsAProblemAndTheNextLaunchBakesAndServesThePatch) {
  std::uint64_t writes = 0;
  {
    Tree tree;
    tree.add_plugin(kGoodGuid, kGoodMain);
    q2mods::FaultPlan plan;
    plan.on_call = [&](std::string_view p, std::uint64_t) { writes += p == "writefile"; };
    q2host::HostOptions options = options_for(tree);
    options.faults = std::move(plan);
    expect_healthy(q2host::run_host(options), kFrames);
  }
  ASSERT_GT(writes, 0u);
  std::vector<std::string> faulted_files;
  for (std::uint64_t n = 1; n <= writes; ++n) {
    SCOPED_TRACE("writefile #" + std::to_string(n));
    Tree tree;
    tree.add_plugin(kGoodGuid, kGoodMain);
    const std::string reason = "injected fault: writefile #" + std::to_string(n);
    q2mods::FaultPlan plan;
    plan.rules.push_back({"writefile", n, reason});
    q2host::HostOptions faulted = options_for(tree);
    faulted.faults = std::move(plan);
    const auto lines = launch_lines(q2host::run_host(faulted), 0);
    const auto hit = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.find(reason) != std::string::npos &&
             (l.starts_with("[warn] sjson: cannot write ") ||
              l.find(" -> cache write failed: ") != std::string::npos);
    });
    if (hit == lines.end()) continue;  // not a write of the bake (a configuration file, ...)
    faulted_files.push_back(*hit);
    std::cout << "write-back fault: " << hit->substr(0, hit->find('\n')) << "\n";

    // The tool says so, and nothing on disk calls the cache current.
    const auto problems = problems_of(lines);
    EXPECT_FALSE(problems.empty()) << joined(lines);
    if (hit->starts_with("[warn] sjson: cannot write ")) {
      EXPECT_TRUE(any_contains(problems, "the bake was not written back (cannot write "))
          << joined(problems);
    }
    EXPECT_FALSE(fs::exists(tree.mods + "/plugins_data/_sjson_cache/stamp.txt"));

    // The next launch bakes again and is clean; the one after it reads the patch from the start.
    const q2host::RunReport next = q2host::run_host(options_for(tree));
    expect_healthy(next, kFrames);
    const auto next_lines = launch_lines(next, 0);
    EXPECT_GE(count_containing(next_lines, "hooked file(s), cache needs rebuilding"), 1)
        << joined(next_lines);
    EXPECT_TRUE(problems_of(next_lines).empty()) << joined(next_lines);
    const q2host::RunReport after = q2host::run_host(options_for(tree));
    expect_healthy(after, kFrames);
    EXPECT_GE(count_containing(launch_lines(after, 0), "cache is current"), 1);
    const auto read = std::find_if(after.startup_reads.begin(), after.startup_reads.end(),
                                   [](const q2host::ContentRead& r) {
                                     return r.asked.ends_with("/Game/Units/Enemies.sjson");
                                   });
    ASSERT_NE(read, after.startup_reads.end());
    EXPECT_EQ(read->served, good_baked_file(tree));
    EXPECT_NE(Tree::read(read->served).find("// reliab good"), std::string::npos);
  }
  // Every file of the write-back was failed once: baked files, redirects.txt and stamp.txt.
  for (const char* what : {"cache write failed", "cannot write redirects.txt", "stamp.txt: "}) {
    EXPECT_TRUE(any_contains(faulted_files, what)) << what << "\n" << joined(faulted_files);
  }
}

}  // namespace

// Rebuilds and moved roots, each over two process starts (two run_host calls): a rebuild applies
// every hook once to the host's own file, and a mods root that was moved or copied recovers in one
// launch instead of serving, or fighting with, the old root's files.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "host_test_support.hpp"
#include "q2host/launch.hpp"

namespace {

using namespace q2host_test;

const std::string kHooked = "Game/Units/Enemies.sjson";
const std::string kCacheName = "Game__Units__Enemies.sjson";

// Two hooks on one file, each appending its mark: the second must see the first one's output.
const std::string kAppender = R"(
local path = rom.paths.Content .. "/Game/Units/Enemies.sjson"
rom.data.on_sjson_read_as_string(function(_, text) return text .. "+u" end, path)
rom.data.on_sjson_read_as_string(function(_, text) return text .. "+v" end, path)
)";

std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Root {
  TempDir dir;
  std::string mods = dir / "mods";
  std::string content = dir / "content";

  Root() {
    stage_repo_mods(mods);
    stage_repo_content(content);
    stage_base_plugins(mods);
    write_file(mods + "/plugins/Dunmore-Cosmetics/main.lua", kAppender);
    write_file(mods + "/plugins/Pellam-RewardApi/main.lua", "-- nothing\n");
    write_file(mods + "/enabled-mods.txt", "Dunmore-Cosmetics\n");
  }
  q2host::RunReport run(const std::string& root) const {
    q2host::HostOptions options = quiet_options(root, content);
    options.frames = 20;
    return q2host::run_host(options);
  }
  std::string original() const { return read_all(content + "/" + kHooked); }
};

TEST(HostRebake, ARebuildAppliesEveryHookOnceToTheHostsOwnFile) {
  Root r;
  const std::string baked = r.mods + "/plugins_data/_sjson_cache/" + kCacheName;
  const q2host::RunReport first = r.run(r.mods);
  ASSERT_TRUE(first.ok) << first.error;
  ASSERT_EQ(read_all(baked), r.original() + "+u+v") << joined(first.lines);

  // A changed enabled set changes the stamp: the second process start rebuilds over the
  // redirect the first one persisted.
  write_file(r.mods + "/enabled-mods.txt", "Dunmore-Cosmetics\nPellam-RewardApi\n");
  const q2host::RunReport second = r.run(r.mods);
  ASSERT_TRUE(second.ok) << second.error;
  const auto lines = launch_lines(second, 0);
  EXPECT_GE(find_line(lines, "[info] sjson: ", " hooked file(s), cache needs rebuilding"), 0)
      << joined(lines);
  EXPECT_EQ(read_all(baked), r.original() + "+u+v") << joined(lines);
}

// What the old root's redirect lines do at the next process start under the new root.
struct MoveCase {
  std::string name;
  bool keep_old;  // cp -r instead of mv
};

class HostMovedRoot : public ::testing::TestWithParam<MoveCase> {};

TEST_P(HostMovedRoot, RecoversInOneLaunch) {
  Root r;
  const q2host::RunReport first = r.run(r.mods);
  ASSERT_TRUE(first.ok) << first.error;
  const std::string moved = r.dir / "moved";
  if (GetParam().keep_old) {
    fs::copy(r.mods, moved, fs::copy_options::recursive);
    // Proof that the old root is not served: its copy of the bake now differs.
    write_file(r.mods + "/plugins_data/_sjson_cache/" + kCacheName, "OLD ROOT");
  } else {
    fs::rename(r.mods, moved);
  }
  const std::string cache = moved + "/plugins_data/_sjson_cache";

  const q2host::RunReport second = r.run(moved);
  ASSERT_TRUE(second.ok) << second.error;
  const auto lines = launch_lines(second, 0);
  const std::string all = joined(second.lines);
  EXPECT_GE(
      find_line(second.lines, "redirects: line 1 skipped: ", "not a file under the mods root"), 0)
      << all;
  EXPECT_EQ(count_containing(lines, "already redirected to"), 0) << all;
  EXPECT_EQ(count_containing(lines, "[error]"), 0) << all;
  EXPECT_EQ(read_all(cache + "/" + kCacheName), r.original() + "+u+v") << all;
  // Every persisted line now points into the new root.
  const std::string list = read_all(cache + "/redirects.txt");
  EXPECT_NE(list.find("\t" + cache + "/" + kCacheName + "\n"), std::string::npos) << list;
  EXPECT_EQ(list.find(r.mods + "/"), std::string::npos) << list;

  // The launch after it arms everything and finds the cache current.
  const q2host::RunReport third = r.run(moved);
  ASSERT_TRUE(third.ok) << third.error;
  EXPECT_EQ(count_containing(third.lines, "skipped: "), 0) << joined(third.lines);
  EXPECT_GE(
      find_line(launch_lines(third, 0), "[info] sjson: ", " hooked file(s), cache is current"), 0)
      << joined(third.lines);
}

INSTANTIATE_TEST_SUITE_P(Table, HostMovedRoot,
                         ::testing::Values(MoveCase{"Moved", false}, MoveCase{"Copied", true}),
                         [](const auto& info) { return info.param.name; });

}  // namespace

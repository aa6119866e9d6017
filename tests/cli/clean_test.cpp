// q2mods clean: the bake cache and the redirect list go, nothing else does.
#include <set>

#include "cli_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using q2cli_test::parse_json;
using q2cli_test::repo_rows;
using q2cli_test::run;
using q2cli_test::TempDir;
using q2cli_test::write_file;

// Runs the tool in-process on staged mods roots and proves by directory snapshots what a clean
// deletes. The helper here lists each path under a root, files and directories alike, relative to
// that root and in sorted order, so two snapshots compare as plain sets. Both tests derive the
// expected set before cleaning and compare it with the tree afterwards, which catches a file too
// many as well as one left behind.
std::set<std::string> tree(const std::string& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    out.insert(fs::relative(e.path(), root).string());
  }
  return out;
}

TEST(Clean, RemovesTheBakeCacheAndNothingElse) {
  TempDir dir;
  // The hook returns its text unchanged; registering it on a file is enough for the launch to fill
  // the cache.
  const auto s = q2cli_test::stage_with(
      dir, {{repo_rows(true)[0].guid,
             "rom.data.on_sjson_read_as_string(function(_, t) return t end,\n"
             "  tostring(rom.paths.Content) .. '/Game/Units/Enemies.sjson')\n"}});
  ASSERT_EQ(run({"launch", s.root, "--content", s.content, "--frames", "5"}).status, 0);
  write_file(s.root + "/write-guard.on", "");
  const std::string cache = s.root + "/plugins_data/_sjson_cache";
  ASSERT_TRUE(fs::exists(cache + "/redirects.txt"));
  // Taken after the launch, so whatever the launch wrote outside the cache must survive too.
  std::set<std::string> kept;
  for (const std::string& entry : tree(s.root)) {
    // A prefix test: the cache directory's own entry matches and must go, while its parent
    // "plugins_data" does not and must stay.
    if (entry.rfind("plugins_data/_sjson_cache", 0) != 0) {
      kept.insert(entry);
    }
  }

  const auto r = run({"clean", s.root, "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  const auto j = parse_json(r.out);
  EXPECT_TRUE(j["removed"].boolean);
  EXPECT_TRUE(j["redirect_list_removed"].boolean);
  EXPECT_GE(j["files"].num(), 3);  // a baked file, stamp.txt, redirects.txt
  EXPECT_EQ(tree(s.root), kept);

  const auto again = run({"clean", s.root});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find("nothing to clean"), std::string::npos) << again.out;
  // Never a directory that is not a mods root.
  EXPECT_EQ(run({"clean", dir / "content"}).status, 2);
}

}  // namespace

namespace {

// A harness session leaves markers and a progress file; check names them and clean --markers
// removes exactly those, so the documented session can be run again from the start.
TEST(Clean, MarkersRemovesTheHarnessFilesAndNothingElse) {
  TempDir dir;
  const auto s = q2cli_test::stage_with(dir, {});
  for (const char* name :
       {"mapsweep.on", "duoprobe.on", "mapsweep-progress.txt", "write-guard.on", "language.txt"}) {
    write_file(s.root + "/" + name, "x");
  }
  const auto checked = parse_json(run({"check", s.root, "--json"}).out);
  EXPECT_TRUE(q2cli_test::contains(
      checked["notes"].strings(),
      "harness files present: duoprobe.on, mapsweep-progress.txt, mapsweep.on -- the next "
      "launch's first poll fires each marker; q2mods clean --markers removes them"))
      << checked["notes"].strings().size();
  // write-guard.on and language.txt stay in the expected set: the .on ending alone does not make a
  // file removable.
  std::set<std::string> kept = tree(s.root);
  for (const char* gone : {"mapsweep.on", "duoprobe.on", "mapsweep-progress.txt"}) {
    kept.erase(gone);
  }

  const auto r = run({"clean", s.root, "--markers", "--json"});
  EXPECT_EQ(r.status, 0) << r.err;
  // With --markers "removed" is a list, not a boolean. The comparison is order-sensitive: markers
  // come first, then the progress file, unlike the sorted names in the check note.
  EXPECT_EQ(parse_json(r.out)["removed"].strings(),
            (std::vector<std::string>{"duoprobe.on", "mapsweep.on", "mapsweep-progress.txt"}));
  EXPECT_EQ(tree(s.root), kept);
  const auto notes = parse_json(run({"check", s.root, "--json"}).out)["notes"].strings();
  EXPECT_FALSE(q2cli_test::contains(notes, "harness files present")) << notes.size();
  EXPECT_NE(run({"clean", s.root, "--markers"}).out.find("no harness marker or progress file"),
            std::string::npos);
  EXPECT_EQ(run({"clean", dir / "content", "--markers"}).status, 2);
}

}  // namespace

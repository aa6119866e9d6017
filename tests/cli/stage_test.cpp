// q2mods stage: the assembled layout, refusing to overwrite, and the unsafe inputs it refuses.
#include "cli_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using q2cli_test::make_plugin;
using q2cli_test::parse_json;
using q2cli_test::read_text;
using q2cli_test::repo_runtime;
using q2cli_test::run;
using q2cli_test::TempDir;
using q2cli_test::write_file;

// Runs the stage command on small plugins made in a temporary directory and inspects the resulting
// tree, exit status and messages. The tests cover a fresh layout, staging again over an existing
// root, refused inputs, warnings, and when the bake stamp is dropped. Staging again needs --force,
// and several tests depend on an earlier run in the same directory having filled the target.
// Refusals are checked from both sides: the message, and that existing files were left as they
// were.
TEST(Stage, AssemblesTheDeviceLayout) {
  TempDir dir;
  const std::string a = make_plugin(dir, "Marlow-EnvKit", "X = 1\n");
  // A file two directories down shows that plugin sources are copied recursively.
  write_file(a + "/lib/deep/util.lua", "return {}\n");
  const std::string b = make_plugin(dir, "Dunmore-Cosmetics", "Y = 2\n");
  // The test does not create device/ itself, so staging has to make the parent directory as well.
  const std::string root = dir / "device/mods";
  // Tallisk-DualScreen is enabled without being staged; it still has to appear in
  // enabled-mods.txt, in the order given.
  const auto r = run({"stage", "--runtime", repo_runtime(), "--plugin", a, b, "--enable",
                      "Dunmore-Cosmetics", "Tallisk-DualScreen", "--into", root, "--json"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto j = parse_json(r.out);
  EXPECT_TRUE(j["ok"].boolean);
  EXPECT_EQ(j["plugins"].strings(),
            (std::vector<std::string>{"Marlow-EnvKit", "Dunmore-Cosmetics"}));

  EXPECT_TRUE(fs::is_regular_file(root + "/bootstrap.lua"));
  EXPECT_TRUE(fs::is_regular_file(root + "/runtime/pinned_set.lua"));
  EXPECT_TRUE(fs::is_regular_file(root + "/runtime/loader/sets.lua"));  // subdirectories too
  EXPECT_EQ(read_text(root + "/plugins/Marlow-EnvKit/main.lua"), "X = 1\n");
  EXPECT_TRUE(fs::is_regular_file(root + "/plugins/Marlow-EnvKit/lib/deep/util.lua"));
  EXPECT_TRUE(fs::is_directory(root + "/plugins_data"));
  EXPECT_TRUE(fs::is_directory(root + "/config"));
  EXPECT_EQ(read_text(root + "/enabled-mods.txt"), "Dunmore-Cosmetics\nTallisk-DualScreen\n");
  // Nothing of the staging is left beside the target.
  for (const auto& e : fs::directory_iterator(dir / "device")) {
    EXPECT_EQ(e.path().filename(), "mods");
  }
}

TEST(Stage, RefusesANonEmptyTargetWithoutForce) {
  TempDir dir;
  const std::string p = make_plugin(dir, "Marlow-EnvKit", "X = 1\n");
  const std::string root = dir / "mods";
  ASSERT_EQ(run({"stage", "--runtime", repo_runtime(), "--plugin", p, "--into", root}).status, 0);
  // The next three files stand for state that belongs to the device and not to a staging; each
  // must survive the forced run below.
  write_file(root + "/config/Marlow-Settings.cfg", "[a]\nb = 1\n");
  write_file(root + "/plugins_data/_sjson_cache/stamp.txt", "v1");
  write_file(root + "/write-guard.on", "");

  const auto refused = run({"stage", "--runtime", repo_runtime(), "--into", root});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("is not empty"), std::string::npos);
  // The refused run named no plugin, so a target cleared too early would show up as this file
  // missing.
  EXPECT_TRUE(fs::exists(root + "/plugins/Marlow-EnvKit/main.lua"));

  // --force replaces the staged trees and keeps the device's own state.
  const std::string q = make_plugin(dir, "Sable-ModKit", "Z = 3\n");
  const auto forced = run(
      {"stage", "--runtime", repo_runtime(), "--plugin", q, "--into", root, "--force", "--json"});
  ASSERT_EQ(forced.status, 0) << forced.err;
  const auto j = parse_json(forced.out);
  EXPECT_TRUE(j["replaced"].boolean);
  // Compared as a vector, so the order of the names counts as well.
  EXPECT_EQ(j["kept"].strings(),
            (std::vector<std::string>{"config", "plugins_data", "write-guard.on"}));
  EXPECT_FALSE(fs::exists(root + "/plugins/Marlow-EnvKit"));
  EXPECT_TRUE(fs::exists(root + "/plugins/Sable-ModKit/main.lua"));
  EXPECT_EQ(read_text(root + "/config/Marlow-Settings.cfg"), "[a]\nb = 1\n");
  EXPECT_EQ(read_text(root + "/plugins_data/_sjson_cache/stamp.txt"), "v1");
  // The enabled list is not among the kept files: a forced staging without --enable writes it
  // empty.
  EXPECT_EQ(read_text(root + "/enabled-mods.txt"), "");
}

TEST(Stage, RefusesUnsafeInputsAndLeavesTheTargetAlone) {
  TempDir dir;
  const std::string good = make_plugin(dir, "Marlow-EnvKit", "X = 1\n");
  const std::string linked = make_plugin(dir, "Sable-ModKit", "Y = 1\n");
  write_file(dir / "outside/secret.txt", "s");
  // The link sits inside a plugin source and points outside it, so copying it could bring a
  // foreign file into the root.
  fs::create_symlink(dir / "outside/secret.txt", linked + "/secret.txt");
  const std::string bad_name = dir / "src/not_a_guid";
  fs::create_directories(bad_name);
  const std::string user_dir = dir / "photos";
  write_file(user_dir + "/holiday.jpg", "jpg");

  struct Case {
    std::string name;
    std::vector<std::string> args;
    // In these rows a bad argument gives 2, while a refusal over what a directory contains gives
    // 1.
    int status;
    std::string message;
  };
  // The two overlap rows cover both directions: the target inside a plugin source, and the target
  // around the sources. The latter passes --force, which must not lift the refusal.
  const std::vector<Case> cases = {
      {"symlink", {"--plugin", good, linked, "--into", dir / "m1"}, 1, "symbolic link"},
      {"guid", {"--plugin", bad_name, "--into", dir / "m2"}, 2, "is not a GUID"},
      {"twice", {"--plugin", good, good, "--into", dir / "m3"}, 2, "given twice"},
      {"enable", {"--enable", "A-B\nC-D", "--into", dir / "m4"}, 2, "is not a GUID"},
      {"inside source", {"--plugin", good, "--into", good + "/mods"}, 2, "overlaps"},
      {"source inside", {"--plugin", good, "--into", dir / "src", "--force"}, 2, "overlaps"},
      {"user dir", {"--into", user_dir, "--force"}, 1, "does not look like a mods root"},
  };
  // All rows share one fixture, so a row that damaged the sources would disturb the ones after it.
  for (const Case& c : cases) {
    std::vector<std::string> args = {"stage", "--runtime", repo_runtime()};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto r = run(args);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
  }
  // The plugin without a link comes first in that row, so this also shows that a copy failing
  // partway publishes nothing.
  EXPECT_FALSE(fs::exists(dir / "m1"));
  EXPECT_EQ(read_text(user_dir + "/holiday.jpg"), "jpg");
  EXPECT_TRUE(fs::exists(good + "/main.lua"));
  // No staging directory is left behind by the failed copy.
  for (const auto& e : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(e.path().filename().string().find(".m1.staging"), std::string::npos);
  }
}

}  // namespace

namespace {

// What would not load as the stager expects is said at staging time, in text and in JSON.
TEST(Stage, WarnsOfWhatWillNotLoad) {
  const auto base = q2cli_test::repo_rows(false);
  const std::string optional = q2cli_test::repo_rows(true)[0].guid;
  std::string lower = optional;
  for (char& c : lower) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  struct Case {
    std::string name;
    // True supplies every base plugin, so the missing-rows warning does not apply; false supplies
    // just the first one, which makes base[1] the first GUID reported missing.
    bool all_base;
    std::vector<std::string> enable;
    std::string warning;
  };
  const std::vector<Case> cases = {
      {"no plugins", false, {}, "no --plugin given: only the runtime is staged"},
      {"base rows missing",
       false,
       {},
       "base plugin(s) of the pinned set not given: " + base[1].guid},
      {"letter case",
       true,
       {lower},
       "--enable " + lower +
           " is not in the pinned set; the loader "
           "will ignore it (did you mean " +
           optional + "?)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    std::vector<std::string> args = {"stage", "--runtime", repo_runtime()};
    // The row is picked out by its name, so renaming it would give it a plugin and change what it
    // tests.
    if (c.name != "no plugins") {
      args.push_back("--plugin");
      for (std::size_t i = 0; i < (c.all_base ? base.size() : 1); ++i) {
        args.push_back(make_plugin(dir, base[i].guid, "X = 1\n"));
      }
    }
    if (!c.enable.empty()) {
      args.push_back("--enable");
      args.insert(args.end(), c.enable.begin(), c.enable.end());
    }
    args.insert(args.end(), {"--into", dir / "mods"});
    const auto plain = run(args);
    EXPECT_EQ(plain.status, 0) << plain.err;
    EXPECT_NE(plain.err.find("q2mods stage: warning: " + c.warning), std::string::npos)
        << plain.err;
    // The first run has filled the target, so the second needs --force. In JSON the warnings are
    // looked up without the "q2mods stage: warning: " prefix.
    args.insert(args.end(), {"--force", "--json"});
    const auto j = parse_json(run(args).out);
    EXPECT_TRUE(q2cli_test::contains(j["warnings"].strings(), c.warning));
  }
}

}  // namespace

namespace {

// The stamp records lengths only: a plugin or runtime file edited to the same length would keep
// a stale bake, so a staging that changes any byte of what was staged removes the stamp. A file
// copied again with the same bytes keeps its time on the root, so check's stamp-age warning
// speaks of real edits only.
TEST(Stage, AChangedFileOfTheSameLengthRemovesTheBakeStamp) {
  TempDir dir;
  const std::string p = make_plugin(dir, "Marlow-EnvKit", "PAD = 600000\n");
  const std::string root = dir / "mods";
  const std::string stamp = root + "/plugins_data/_sjson_cache/stamp.txt";
  ASSERT_EQ(run({"stage", "--runtime", repo_runtime(), "--plugin", p, "--into", root}).status, 0);
  struct Case {
    std::string name, main_lua;
    bool removed;
  };
  // The order matters: the first round leaves 600000 staged, so 700000 in the second is a real
  // change of equal length.
  for (const Case& c : {Case{"the same bytes", "PAD = 600000\n", false},
                        Case{"one byte changed, same length", "PAD = 700000\n", true}}) {
    SCOPED_TRACE(c.name);
    // Written anew each round, so its absence afterwards can only come from the forced staging.
    write_file(stamp, "v1");
    // Rewriting gives the source a fresh time even when its bytes are the same, so an unchanged
    // time on the staged file has to come from comparing content.
    write_file(p + "/main.lua", c.main_lua);
    const std::string staged_main = root + "/plugins/Marlow-EnvKit/main.lua";
    // Moving the staged file five hours back makes a kept time easy to tell from that of a fresh
    // copy.
    const auto old_time = fs::last_write_time(staged_main) - std::chrono::hours(5);
    fs::last_write_time(staged_main, old_time);
    const auto forced =
        run({"stage", "--runtime", repo_runtime(), "--plugin", p, "--into", root, "--force"});
    ASSERT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(fs::exists(stamp), !c.removed);
    // The notice has to appear exactly when the stamp is removed, and stay away when the bytes are
    // the same.
    EXPECT_EQ(forced.out.find("  bake stamp removed: Marlow-EnvKit changed since the last "
                              "staging; the next launch bakes again\n") != std::string::npos,
              c.removed)
        << forced.out;
    EXPECT_EQ(fs::last_write_time(staged_main) == old_time, !c.removed);
  }
}

}  // namespace

// q2mods check: the enabled-set file as the loader reads it, what loads, the redirect list, the
// ledger and the markers, on fixture mods roots.
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "cli_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using q2cli_test::make_plugin;
using q2cli_test::parse_json;
using q2cli_test::repo_rows;
using q2cli_test::repo_runtime;
using q2cli_test::run;
using q2cli_test::TempDir;
using q2cli_test::write_file;

// A mods root with every base row staged, as `stage` builds it.
std::string staged_root(const TempDir& dir, const std::vector<std::string>& extra = {}) {
  // The list option "--plugin" goes last here so that each directory pushed below becomes one of
  // its values, until "--into" ends the list.
  std::vector<std::string> args = {"stage", "--runtime", repo_runtime(), "--plugin"};
  for (const auto& row : repo_rows(false)) {
    args.push_back(make_plugin(dir, row.guid, "Loaded = true\n"));
  }
  for (const std::string& guid : extra) {
    args.push_back(make_plugin(dir, guid, "Loaded = true\n"));
  }
  args.insert(args.end(), {"--into", dir / "app/mods"});
  // A fatal ASSERT needs a function returning void, so a failed staging is recorded here and the
  // caller carries on with the path.
  EXPECT_EQ(run(args).status, 0);
  return dir / "app/mods";
}

// Each case stages a fresh root with the base rows and one optional plugin, replaces the enabled
// file, and compares the JSON report and then the plain one.
TEST(Check, ReadsTheEnabledSetAsTheLoaderDoes) {
  const auto optional = repo_rows(true);
  ASSERT_GE(optional.size(), 3u);
  const std::string on = optional[0].guid;
  // Pinned as optional but never staged in this test, so enabling it has to show up under
  // not_staged and not under unknown.
  const std::string unstaged = optional[1].guid;
  struct Case {
    std::string name;
    std::string file;  // empty: no file at all
    bool write;
    std::string status;
    // Counts entries that name something, repeats included, and leaves out blank and comment
    // lines.
    long long lines;
    std::vector<std::string> unknown;
    bool loads_on;
    std::vector<std::string> not_staged;
    // An absent file, unknown names and names that are not staged still pass with 0; a file
    // refused for its bytes or its size gives 1.
    int exit;
  };
  // In "comments crlf twice" the file has five lines: a name with a trailing comment, a pure
  // comment, blanks, the same name again and an unstaged one. Three count, yet the repeated plugin
  // loads once. In the next case all five lines count, two are unknown, and they come back sorted
  // although the file has zz-Top first. The two size cases sit on either side of the limit: 65536
  // bytes of '#' form one long comment and pass, one byte more is refused.
  const std::vector<Case> cases = {
      {"missing", "", false, "is missing or unreadable", 0, {}, false, {}, 0},
      {"empty", "", true, "ok", 0, {}, false, {}, 0},
      {"comments crlf twice",
       on + "  # mine\r\n# only a comment\r\n   \r\n" + on + "\r\n" + unstaged + "\r\n",
       true,
       "ok",
       3,
       {},
       true,
       {unstaged},
       0},
      {"unknown sorted, case differs",
       "zz-Top\n" + on + "\naa-First\n" + repo_rows(false)[0].guid + "\nTallisk-DualScreen\n",
       true,
       "ok",
       5,
       {"aa-First", "zz-Top"},
       true,
       {},
       0},
      {"lower case is unknown",
       "dunmore-cosmetics\n",
       true,
       "ok",
       1,
       {"dunmore-cosmetics"},
       false,
       {},
       0},
      {"nul", on + "\n\0x\n", true, "contains NUL bytes", 0, {}, false, {}, 1},
      {"oversized",
       std::string(65537, '#'),
       true,
       "is unreasonably large (65537 B)",
       0,
       {},
       false,
       {},
       1},
      {"exactly the limit", std::string(65536, '#'), true, "ok", 0, {}, false, {}, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string root = staged_root(dir, {on});
    // Clears whatever staging wrote, so that the "missing" case really has no file. Removing a
    // path that does not exist returns false and does not throw.
    fs::remove(root + "/enabled-mods.txt");
    if (c.write) {
      // The NUL case needs its bytes as written, not cut at the first NUL.
      std::string text = c.file;
      if (c.name == "nul") {
        // The explicit length of 4 keeps newline, NUL, x and newline; without it the string would
        // end after the first newline.
        text = on + std::string("\n\0x\n", 4);
      }
      write_file(root + "/enabled-mods.txt", text);
    }
    const auto r = run({"check", root, "--json"});
    EXPECT_EQ(r.status, c.exit) << c.name << "\n" << r.out;
    const auto j = parse_json(r.out);
    EXPECT_EQ(j["enabled_file"]["status"].text, c.status) << c.name;
    EXPECT_EQ(j["enabled_file"]["lines"].num(), c.lines) << c.name;
    EXPECT_EQ(j["enabled_file"]["unknown"].strings(), c.unknown) << c.name;
    const auto loads = j["loads"].strings();
    // Entries in "loads" have the form "guid version", so a plugin is looked up with its pinned
    // version attached.
    EXPECT_EQ(std::find(loads.begin(), loads.end(), on + " " + optional[0].version) != loads.end(),
              c.loads_on)
        << c.name;
    // Base rows load whatever the enabled file says, even when it is refused. Comparing the size
    // as well catches a plugin that is listed twice.
    EXPECT_EQ(loads.size(), repo_rows(false).size() + (c.loads_on ? 1 : 0)) << c.name;
    EXPECT_EQ(j["not_staged"].strings(), c.not_staged) << c.name;

    // The plain report carries the same figures.
    const auto plain = run({"check", root});
    EXPECT_EQ(plain.status, c.exit);
    EXPECT_NE(plain.out.find("loads (" + std::to_string(loads.size()) + ")"), std::string::npos)
        << c.name << "\n"
        << plain.out;
  }
}

// Swaps the pinned set inside an already staged root, so the plugins on disk stay the same while
// the list they are judged by changes.
TEST(Check, ReadsThePinnedSetFromTheModsRoot) {
  TempDir dir;
  const std::string root = staged_root(dir);
  // A different pinned set in the staged runtime: the check follows it, not a built-in list.
  write_file(root + "/runtime/pinned_set.lua",
             "return { companion_guid = 'Tallisk-DualScreen', rows = {\n"
             "  { kind = 'env', guid = 'Marlow-EnvKit', version = '9.9.9' },\n"
             "  { kind = 'x', guid = 'Other-Base', version = '1.0.0' },\n"
             "  { kind = 'y', guid = 'Other-Optional', version = '2.0.0', optional = true },\n"
             "} }\n");
  write_file(root + "/enabled-mods.txt", "Other-Optional\n");
  // Marlow-EnvKit was staged as a base row of the repository's set and now reports the version
  // 9.9.9 from the new table. Other-Base is required but has no directory, so it is base_missing;
  // Other-Optional is enabled without a directory, so it is not_staged.
  const auto j = parse_json(run({"check", root, "--json"}).out);
  EXPECT_EQ(j["loads"].strings(), (std::vector<std::string>{"Marlow-EnvKit 9.9.9"}));
  EXPECT_EQ(j["base_missing"].strings(), (std::vector<std::string>{"Other-Base"}));
  EXPECT_EQ(j["not_staged"].strings(), (std::vector<std::string>{"Other-Optional"}));
  EXPECT_FALSE(j["ok"].boolean);

  // A pinned set that is not a plain data table is refused, never executed with libraries.
  for (const std::string& text : {std::string("return os.exit(3)"),
                                  std::string("while true do end"), std::string("return 42")}) {
    // The command runs inside the test process, so a script that really reached os.exit would end
    // the whole test run, and the endless loop would hang it. The last script is harmless but
    // returns a number where a table is needed. All three are findings with status 1, not usage
    // errors with status 2.
    write_file(root + "/runtime/pinned_set.lua", text);
    const auto r = run({"check", root, "--json"});
    EXPECT_EQ(r.status, 1) << text;
    const auto problems = parse_json(r.out)["problems"].strings();
    // Fatal, because front() on an empty vector is undefined.
    ASSERT_FALSE(problems.empty());
    EXPECT_NE(problems.front().find("the pinned set cannot be read"), std::string::npos);
  }
}

TEST(Check, ReportsStagingRedirectsLedgerAndMarkers) {
  const auto optional = repo_rows(true);
  const std::string on = optional[0].guid;
  const std::string off = optional[2].guid;
  TempDir dir;
  const std::string root = staged_root(dir, {on, off, "Stray-Plugin"});
  fs::create_directories(root + "/plugins/Empty-Plugin");
  write_file(root + "/enabled-mods.txt", on + "\n");
  const std::string data = root + "/plugins_data";
  const std::string content = dir / "content";
  write_file(content + "/Game/Units/Enemies.sjson", "{}");
  write_file(content + "/Scripts/Main.lua", "");
  write_file(content + "/Scripts/RoomLogic.lua", "");
  write_file(data + "/_sjson_cache/Game__Units__Enemies.sjson", "{}");
  write_file(data + "/" + on + "/Content/Maps/A.bin", "a");
  write_file(data + "/" + off + "/Content/Maps/B.bin", "b");
  write_file(data + "/_sjson_cache/redirects.txt",
             content + "/Game/Units/Enemies.sjson\t" + data +
                 "/_sjson_cache/Game__Units__Enemies.sjson\n" + content + "/Maps/A.bin\t" + data +
                 "/" + on + "/Content/Maps/A.bin\n" + content + "/Maps/B.bin\t" + data + "/" + off +
                 "/Content/Maps/B.bin\n" + content + "/Maps/C.bin\t" + data +
                 "/_sjson_cache/gone.bin\n" + "no tab on this line\n" + "/elsewhere/X.sjson\t" +
                 data + "/" + on + "/Content/Maps/A.bin\n");
  // The launcher's ledger lies in the store beside the mods root.
  write_file(dir / "app/quorvale1/.placed-in-mods",
             "/store/a\t" + root + "/quorvale1/Content/a.pkg\r\n/store/b\t" + root +
                 "/quorvale1/Content/b.pkg\nno tab\n");
  write_file(root + "/quorvale1/Content/a.pkg", "a");
  for (const char* m : {"write-guard.on", "text-fix.off", "mapsweep.on", "mystery.on"}) {
    write_file(root + "/" + m, "");
  }
  write_file(root + "/language.txt", "pt-BR\n");

  const auto r = run({"check", root, "--content", content, "--json"});
  EXPECT_EQ(r.status, 1);
  const auto j = parse_json(r.out);
  EXPECT_EQ(j["staged_without_main"].strings(), (std::vector<std::string>{"Empty-Plugin"}));
  EXPECT_EQ(j["staged_not_pinned"].strings(),
            (std::vector<std::string>{"Empty-Plugin", "Stray-Plugin"}));
  const auto& red = j["redirects"];
  EXPECT_EQ(red["lines"].num(), 6);
  ASSERT_EQ(red["malformed"].items.size(), 1u);
  EXPECT_EQ(red["malformed"][0]["line"].num(), 5);
  ASSERT_EQ(red["missing_target"].items.size(), 1u);
  EXPECT_EQ(red["missing_target"][0]["content"].text, content + "/Maps/C.bin");
  ASSERT_EQ(red["disabled_owner"].items.size(), 1u);  // the cache is never a disabled owner
  EXPECT_EQ(red["disabled_owner"][0]["owner"].text, off);
  EXPECT_EQ(red["disabled_owner"][0]["line"].num(), 3);
  ASSERT_EQ(red["outside_content"].items.size(), 1u);
  EXPECT_EQ(red["outside_content"][0]["content"].text, "/elsewhere/X.sjson");
  // A malformed line fails; a missing target is a warning (the host reads its own file until
  // the bake writes the target again); a disabled owner's lines are a note: the next launch's
  // bake drops them.
  EXPECT_EQ(j["problems"].items.size(), 1u);
  EXPECT_TRUE(
      q2cli_test::contains(j["warnings"].strings(), "redirects.txt line 4: target missing"));
  EXPECT_TRUE(
      q2cli_test::contains(j["notes"].strings(), off + " is disabled since the last launch"));

  const auto& ledger = j["ledger"];
  EXPECT_TRUE(ledger["present"].boolean);
  ASSERT_EQ(ledger["files"].items.size(), 2u);
  EXPECT_TRUE(ledger["files"][0]["protected"].boolean);
  EXPECT_FALSE(ledger["files"][1]["protected"].boolean);
  EXPECT_EQ(j["markers"].strings(),
            (std::vector<std::string>{"mapsweep.on", "text-fix.off", "write-guard.on"}));
  EXPECT_EQ(j["unknown_markers"].strings(), (std::vector<std::string>{"mystery.on"}));
  EXPECT_EQ(j["value_files"].strings(), (std::vector<std::string>{"language.txt = pt-BR"}));

  const auto plain = run({"check", root, "--content", content});
  EXPECT_EQ(plain.status, 1);
  for (const std::string& want : std::vector<std::string>{
           "staged without main.lua: Empty-Plugin",
           "redirects.txt: 6 line(s), 1 malformed, 1 with a missing target, 1 owned by a disabled",
           "ledger " + dir.path() + "/app/quorvale1/.placed-in-mods: 1 protected file(s), 1 gone",
           "markers: mapsweep.on, text-fix.off, write-guard.on", "result: FAIL (1 problem(s)"}) {
    EXPECT_NE(plain.out.find(want), std::string::npos) << want << "\n" << plain.out;
  }
}

// The counterpart of the test above: base rows alone, with no plugin enabled and no --content
// given, must produce no problem at all.
TEST(Check, ACleanStagingPasses) {
  TempDir dir;
  const std::string root = staged_root(dir);
  const auto r = run({"check", root});
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("result: OK (0 problem(s)"), std::string::npos) << r.out;
}

}  // namespace

namespace {

// Bytes from the enabled-set file reach the terminal escaped and JSON as valid UTF-8; a BOM in
// front of a GUID is shown, and a GUID in the wrong letter case gets a hint.
TEST(Check, ShowsWhatTheFileHoldsSafely) {
  const std::string guid = repo_rows(true)[0].guid;
  std::string lower = guid;
  std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
  TempDir dir;
  const std::string root = staged_root(dir);
  write_file(root + "/enabled-mods.txt",
             "\x1b[31mRed-Guid\n\xEF\xBB\xBF" + guid + "\nBad-\xff\xfe\n" + lower + "\n");
  const auto plain = run({"check", root});
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
  for (const std::string& want :
       {std::string("\\x1b[31mRed-Guid"), "\\u{feff}" + guid, std::string("Bad-\\xff\\xfe"),
        lower + " (did you mean " + guid + "?)"}) {
    EXPECT_NE(plain.out.find(want), std::string::npos) << want << "\n" << plain.out;
  }
  const auto j = parse_json(run({"check", root, "--json"}).out);  // checks UTF-8 too
  const auto unknown = j["enabled_file"]["unknown"].strings();
  EXPECT_TRUE(q2cli_test::contains(unknown, "\xEF\xBB\xBF" + guid));  // shown, not stripped
  EXPECT_TRUE(q2cli_test::contains(unknown, "Bad-\xEF\xBF\xBD\xEF\xBF\xBD"));

  // At the very start of the file the mark is an editor's, and the loader drops it: so does check.
  write_file(root + "/enabled-mods.txt", "\xEF\xBB\xBF" + guid + "\n");
  const auto start = parse_json(run({"check", root, "--json"}).out);
  EXPECT_TRUE(start["enabled_file"]["unknown"].strings().empty());
  EXPECT_EQ(start["enabled_file"]["guids"].strings(), std::vector<std::string>{guid});
}

TEST(Check, LooksForTheHostScriptsAndCompilesOnRequest) {
  TempDir dir;
  const std::string root = staged_root(dir);
  write_file(root + "/plugins/" + repo_rows(false)[0].guid + "/main.lua", "local = 1\n");
  const std::string content = dir / "content";
  write_file(content + "/Scripts/Main.lua", "");

  const auto r = run({"check", root, "--content", content, "--json"});
  EXPECT_EQ(r.status, 1);
  const auto j = parse_json(r.out);
  EXPECT_EQ(j["host_scripts_missing"].strings(),
            (std::vector<std::string>{"Scripts/RoomLogic.lua"}));
  EXPECT_TRUE(q2cli_test::contains(j["problems"].strings(),
                                   "host script Scripts/RoomLogic.lua is missing under "));
  EXPECT_FALSE(j["syntax"]["checked"].boolean);  // check runs and compiles nothing by default

  write_file(content + "/Scripts/RoomLogic.lua", "");
  const auto plain = run({"check", root, "--content", content});
  EXPECT_EQ(plain.status, 0) << plain.out;
  EXPECT_NE(plain.out.find("syntax: not checked"), std::string::npos);
  const auto syntax = run({"check", root, "--content", content, "--syntax"});
  EXPECT_EQ(syntax.status, 1);
  EXPECT_NE(
      syntax.out.find("problem: plugin " + repo_rows(false)[0].guid +
                      " does not compile: plugins/" + repo_rows(false)[0].guid + "/main.lua:1:"),
      std::string::npos)
      << syntax.out;
  // A precompiled chunk is refused as the loader refuses it.
  write_file(root + "/plugins/" + repo_rows(false)[0].guid + "/main.lua", "\x1bLua\x52");
  const auto binary = parse_json(run({"check", root, "--syntax", "--json"}).out);
  EXPECT_EQ(binary["syntax"]["errors"].items.size(), 1u);
}

// --syntax compiles the entry and every runtime file too, as text chunks named as the runtime
// names them, and a file it cannot read fails as surely as one that does not compile.
TEST(Check, SyntaxCoversTheEntryTheRuntimeAndUnreadableFiles) {
  struct Broken {
    std::string rel;
    std::string text;
    std::string problem;
    bool unreadable;
    std::string launch_says;  // the launch's problem naming the same cause
  };
  std::vector<Broken> cases = {
      {"bootstrap.lua", "local x =\n", "bootstrap.lua does not compile: bootstrap.lua:2:", false,
       "launch 1: the entry bootstrap.lua failed in the early phase: bootstrap.lua:2:"},
      {"runtime/loader.lua", "this is not Lua",
       "runtime/loader.lua does not compile: runtime/loader.lua:1:", false,
       "runtime/loader.lua:1: syntax error near 'is'"},
      {"runtime/rom/files.lua", "\x1bLua\x52", "runtime/rom/files.lua does not compile: ", false,
       "attempt to load a binary chunk"},
  };
  // Permissions bind only an unprivileged user; as root the file stays readable.
  if (::geteuid() != 0) {
    cases.push_back({"plugins/" + repo_rows(false)[0].guid + "/main.lua", "x = 1\n",
                     "plugin " + repo_rows(false)[0].guid + " cannot be read: Permission denied",
                     true, "plugin " + repo_rows(false)[0].guid + " failed"});
  }
  for (const Broken& c : cases) {
    SCOPED_TRACE(c.rel);
    TempDir dir;
    const q2cli_test::Staged staged = q2cli_test::stage_with(dir, {});
    const std::string& root = staged.root;
    write_file(root + "/" + c.rel, c.text);
    if (c.unreadable) {
      fs::permissions(root + "/" + c.rel, fs::perms::none);
    }
    EXPECT_EQ(run({"check", root}).status, 0);  // nothing is compiled without --syntax
    const auto r = run({"check", root, "--syntax", "--json"});
    EXPECT_EQ(r.status, 1) << r.out;
    const auto j = parse_json(r.out);
    EXPECT_TRUE(q2cli_test::contains(j["problems"].strings(), c.problem)) << r.out;
    EXPECT_EQ(j["syntax"]["errors"].items.size(), 1u) << r.out;
    const auto launched =
        run({"launch", root, "--content", staged.content, "--frames", "5", "--json"});
    EXPECT_EQ(launched.status, 1);
    EXPECT_TRUE(q2cli_test::contains(parse_json(launched.out)["problems"].strings(), c.launch_says))
        << launched.out;
  }
}

}  // namespace

namespace {

// An entry script edited on the device's root after the bake: its length may be unchanged, and
// the stamp records lengths only, so check says the bake may be stale. A plugin the stamp does
// not vouch for, or whose length it recorded otherwise, is baked again anyway: no warning.
TEST(Check, WarnsOfAnEntryScriptNewerThanTheBakeStamp) {
  TempDir dir;
  const std::string root = staged_root(dir);
  const std::string guid = repo_rows(false).front().guid;
  const std::string stamp = root + "/plugins_data/_sjson_cache/stamp.txt";
  const std::string main_lua = root + "/plugins/" + guid + "/main.lua";
  const std::string warning = "staged plugin " + guid + "'s main.lua is newer than the bake stamp";
  const std::string length = std::to_string(fs::file_size(main_lua));
  struct Case {
    std::string stamp;
    int hours;  // the entry script's time against the stamp's
    bool warned;
  };
  const std::vector<Case> cases = {
      {"v1\n" + guid + "@1.0.0:" + length + "\n", -1, false},
      {"v1\n" + guid + "@1.0.0:" + length + "\n", 1, true},
      {"v1\n" + guid + "@1.0.0:" + length + "0\n", 1, false},  // another length: rebaked
      {"v1\n", 1, false},                                      // not in the stamp: rebaked
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stamp + " " + std::to_string(c.hours));
    write_file(stamp, c.stamp);
    fs::last_write_time(main_lua, fs::last_write_time(stamp) + std::chrono::hours(c.hours));
    const auto r = run({"check", root});
    EXPECT_EQ(r.out.find(warning) != std::string::npos, c.warned) << r.out;
  }
}

}  // namespace

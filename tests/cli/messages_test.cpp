// The tool's smaller messages: each says what is wrong in the user's terms, one row a message.
#include "cli_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using q2cli_test::kRepo;
using q2cli_test::run;
using q2cli_test::TempDir;

struct Row {
  std::string name;
  std::vector<std::string> args;  // "@root", "@content" and "@dir" stand for the fixture's paths
  std::function<void(const q2cli_test::Staged&)> prepare;
  int status;
  bool on_stderr;
  std::string says;
  std::string never_says;  // "" for no such check
};

TEST(Messages, EachNamesTheProblemAsTheUserSeesIt) {
  const std::string base = q2cli_test::repo_rows(false)[0].guid;
  const std::vector<Row> rows = {
      {"a memory limit past its bound states the bound",
       {"launch", "@root", "--content", "@content", "--memory-limit", "99999999999999999999"},
       nullptr,
       2,
       true,
       "--memory-limit takes a byte count from 65536 to 1099511627776 (1 TiB)",
       ""},
      {"a second --into is refused, not silently taken",
       {"stage", "--runtime", kRepo + "/mods", "--plugin", kRepo + "/examples/plugins/" + base,
        "--into", "@dir/a", "--into", "@dir/b"},
       nullptr,
       2,
       true,
       "--into is given twice",
       ""},
      {"--version", {"--version"}, nullptr, 0, false, "q2mods 0.2.0\n", ""},
      {"a timeline event past the frames a launch runs",
       {"launch", "@root", "--content", "@content", "--script", "@dir/t.txt"},
       [](const q2cli_test::Staged& s) {
         q2cli_test::write_file(fs::path(s.root).parent_path() / "t.txt",
                                "30 run start\n# later\n5000000 end\n");
       },
       2,
       true,
       "t.txt:3: frame 5000000 is past the 100000 frames a launch runs at most",
       ""},
      {"an enabled GUID the loader ignores is not counted as enabled",
       {"stage", "--runtime", kRepo + "/mods", "--plugin", kRepo + "/examples/plugins/" + base,
        "--enable", base, "Nonexistent-Guid", "--into", "@dir/c"},
       nullptr,
       0,
       false,
       " file(s), 1 enabled (1 more the loader ignores)\n",
       "2 enabled"},
      {"a runtime tree is not a staged root",
       {"launch", kRepo + "/mods", "--content", "@content"},
       nullptr,
       2,
       true,
       kRepo + "/mods is not a staged mods root (no plugins/); stage one with q2mods stage",
       ""},
      {"a line feed in a directory name stays on its line",
       {"check", "@root"},
       [](const q2cli_test::Staged& s) { fs::create_directories(s.root + "/plugins/Bad\nName"); },
       0,
       false,
       "warning: staged plugin Bad\\nName has no main.lua\n",
       "Bad\nName"},
      {"an escape a name holds is not shown doubled",
       {"check", "@root"},
       [](const q2cli_test::Staged& s) { fs::create_directories(s.root + "/plugins/load\\x00"); },
       0,
       false,
       "warning: staged plugin load\\x00 has no main.lua\n",
       "load\\\\x00"},
      {"a linked plugin directory is the same code twice",
       {"check", "@root"},
       [&](const q2cli_test::Staged& s) {
         fs::create_directory_symlink(s.root + "/plugins/" + base, s.root + "/plugins/Linked-Copy");
       },
       0,
       false,
       "warning: staged plugin Linked-Copy is a link to " + base +
           ": the same code staged under two names",
       ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const q2cli_test::Staged s = q2cli_test::stage_with(dir, {});
    if (row.prepare) row.prepare(s);
    std::vector<std::string> args;
    for (std::string a : row.args) {
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"@root", s.root},
                                       {"@content", s.content},
                                       {"@dir", dir.path()}}) {
        if (a.starts_with(key)) a = value + a.substr(key.size());
      }
      args.push_back(a);
    }
    const auto r = run(args);
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    const std::string& text = row.on_stderr ? r.err : r.out;
    EXPECT_NE(text.find(row.says), std::string::npos) << text;
    if (!row.never_says.empty()) {
      EXPECT_EQ(text.find(row.never_says), std::string::npos) << text;
    }
  }
  EXPECT_FALSE(fs::exists(kRepo + "/mods/plugins_data"));  // the refused launch wrote nothing
}

}  // namespace

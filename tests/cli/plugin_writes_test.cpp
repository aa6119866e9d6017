// q2mods launch: every file a plugin changes outside its own data is in the verdict, whatever
// door the plugin used, and the content root cannot be written at all.
#include <algorithm>

#include "cli_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using q2cli_test::JValue;
using q2cli_test::parse_json;
using q2cli_test::run;
using q2cli_test::TempDir;

// Stages one plugin whose script writes through several functions, launches it for five frames and
// compares the JSON verdict with a list of expected findings. Each finding carries the script line
// that made the write, so the order of lines in the script and the numbers in the expected texts
// must change together. Paths are compared in resolved form, which is why the canonical root and
// its parent are worked out first.
constexpr const char* kWriter = "Wrenna-Favours";

// One write per line, numbered so that each finding names its own line.
const std::string kWrites =
    R"(local root = _PLUGIN.plugins_data_mod_folder_path:match("^(.*)/plugins_data/")
local mine = _PLUGIN.plugins_data_mod_folder_path
io.open(root .. "/../escaped-rel.txt", "w"):write("x"):close()
io.open(root .. "/plugins_data/Marlow-EnvKit/theirs.txt", "w"):write("x"):close()
io.open(root .. "/enabled-mods.txt", "a"):write("\n"):close()
io.open(root .. "/write-guard.on", "w"):write(""):close()
os.remove(root .. "/plugins_data/Marlow-EnvKit/kept.txt")
Q2Mods.writefile(root .. "/runtime/x.lua", "--")
rom.path.copy_file(root .. "/bootstrap.lua", root .. "/../copied.lua")
Q2Mods.writefile(tostring(rom.paths.Content) .. "/Scripts/new.lua", "--")
io.open(mine .. "/link/evil.lua", "w"):write("x"):close()
io.open(mine .. "/mine.txt", "w"):write("x"):close()
)";

// The severity is the name of the JSON array the finding must appear in; the text is the item
// without its launch prefix.
struct Expected {
  const char* severity;
  std::string text;
};

TEST(PluginWrites, EachWriteOutsideItsDataIsAFindingWithPathPluginAndDoor) {
  TempDir dir;
  const q2cli_test::Staged s = q2cli_test::stage_with(dir, {{kWriter, kWrites}});
  q2cli_test::write_file(s.root + "/plugins_data/Marlow-EnvKit/kept.txt", "kept");
  // A link inside the plugin's own data that leads out of it.
  fs::create_directories(s.root + "/plugins_data/" + kWriter);
  fs::create_directories(s.root + "/link-target");
  fs::create_directory_symlink("../../link-target", s.root + "/plugins_data/" + kWriter + "/link");
  const q2cli_test::CliResult r =
      run({"launch", s.root, "--content", s.content, "--frames", "5", "--json"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;

  // Canonical paths have links and ".." resolved: the script's root/../escaped-rel.txt is expected
  // as a file directly under the top directory.
  const std::string root = fs::canonical(s.root).string();
  const std::string top = fs::canonical(dir.path()).string();
  // Completed by a script line number and a parenthesis, as in "
  // (plugins/Wrenna-Favours/main.lua:3)".
  const std::string at = std::string(" (plugins/") + kWriter + "/main.lua:";
  const std::string mine = std::string(", outside its plugins_data/") + kWriter + "/";
  const std::string reads = ", a file the runtime or the loader reads";
  const std::string by = std::string("plugin ") + kWriter + " ";
  const std::vector<Expected> expected = {
      {"warnings", by + "created " + top + "/escaped-rel.txt through io.open" + at + "3)" + mine},
      {"warnings", by + "created " + root +
                       "/plugins_data/Marlow-EnvKit/theirs.txt through io.open" + at + "4)" + mine},
      {"problems",
       by + "appended to " + root + "/enabled-mods.txt through io.open" + at + "5)" + reads},
      {"problems", by + "created " + root + "/write-guard.on through io.open" + at + "6)" + reads},
      {"warnings", by + "removed " + root +
                       "/plugins_data/Marlow-EnvKit/kept.txt through os.remove" + at + "7)" + mine},
      {"problems",
       by + "created " + root + "/runtime/x.lua through Q2Mods.writefile" + at + "8)" + reads},
      {"warnings", by + "created " + top + "/copied.lua through path.copy_file" + at + "9)" + mine},
      {"warnings",
       by + "tried to write " + fs::canonical(s.content).string() +
           "/Scripts/new.lua through Q2Mods.writefile" + at +
           "10): refused: the content root is read-only (the host's installed content)"},
      {"warnings",
       by + "created " + root + "/link-target/evil.lua through io.open" + at + "11)" + mine},
  };
  const JValue json = parse_json(r.out);
  const JValue& launch = json["launches"][0];
  std::vector<std::string> found;
  for (const char* key : {"problems", "warnings"}) {
    for (const JValue& item : json[key].items) {
      const std::string prefix = std::string("launch 1: plugin ") + kWriter;
      if (item.text.starts_with(prefix)) {
        // Drops the ten characters of "launch 1: ", so the rest starts with "plugin " like the
        // expected texts.
        found.push_back(std::string(key) + ": " + item.text.substr(10));
      }
    }
  }
  std::vector<std::string> want;
  for (const Expected& e : expected) {
    want.push_back(std::string(e.severity) + ": " + e.text);
  }
  // Sorting both sides leaves report order out of the test, while a missing, extra or repeated
  // finding still fails the comparison.
  std::sort(found.begin(), found.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(found, want);
  EXPECT_FALSE(fs::exists(s.content + "/Scripts/new.lua"));
  // The refused write to the content root is counted here too, although it left no file.
  EXPECT_EQ(launch["plugin_writes"].items.size(), expected.size());
}

}  // namespace

// The persisted redirect list as a desktop editor may save it (a byte-order mark, CRLF line
// ends) or damage it (a NUL byte): process start, the bake's carry-forward and the tool read it
// alike, so each line is armed or skipped once, for one reason, and none is called disabled.
#include <string>
#include <vector>

#include "cli_test_support.hpp"

namespace {

using q2cli_test::contains;
using q2cli_test::JValue;
using q2cli_test::parse_json;
using q2cli_test::read_text;
using q2cli_test::repo_rows;
using q2cli_test::run;
using q2cli_test::Staged;
using q2cli_test::TempDir;
using q2cli_test::write_file;

struct Case {
  std::string name;
  bool bom;
  std::string line_end;
  bool nul;  // a NUL byte in the second line's content path
  int armed;
  std::vector<std::string> problems;
};

std::vector<std::string> with_part(const JValue& list, const std::string& part) {
  std::vector<std::string> out;
  for (const std::string& text : list.strings()) {
    if (text.find(part) != std::string::npos) out.push_back(text);
  }
  return out;
}

TEST(RedirectListSaved, EveryReaderAgreesOnEachLine) {
  const std::string guid = repo_rows(true)[0].guid;
  const std::string nul_problem =
      "redirects.txt line 2 skipped (NUL byte in line): the native layer skips it at process start";
  const std::vector<Case> cases = {
      {"as written", false, "\n", false, 2, {}},
      {"byte-order mark", true, "\n", false, 2, {}},
      {"CRLF", false, "\r\n", false, 2, {}},
      {"byte-order mark and CRLF", true, "\r\n", false, 2, {}},
      {"NUL byte", false, "\n", true, 1, {nul_problem}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Staged s = q2cli_test::stage_with(dir, {{guid, q2cli_test::kSameLengthHook}});
    const std::string data = s.root + "/plugins_data";
    const std::string list = data + "/_sjson_cache/redirects.txt";
    // The hooked file's bake (derived again by this launch) and a plugin's registration (only
    // the carry-forward keeps it).
    const std::string baked = data + "/_sjson_cache/Game__Units__Enemies.sjson";
    const std::string registered = data + "/" + guid + "/installed/A.bin";
    write_file(baked, "{}");
    write_file(registered, "a");
    const std::string carried = s.content + "/Maps/A.bin\t" + registered;
    write_file(list, (c.bom ? "\xEF\xBB\xBF" : "") + carried + c.line_end + s.content +
                         "/Game/Units/Enemies.sjson" + (c.nul ? std::string(1, '\0') : "") + "\t" +
                         baked + c.line_end);

    const JValue checked = parse_json(run({"check", s.root, "--content", s.content, "--json"}).out);
    EXPECT_EQ(checked["redirects"]["lines"].num(), 2);
    EXPECT_EQ(with_part(checked["problems"], "redirects.txt"), c.problems);
    EXPECT_TRUE(with_part(checked["warnings"], "redirects.txt").empty());

    const auto launched =
        run({"launch", s.root, "--content", s.content, "--frames", "5", "--json"});
    const JValue j = parse_json(launched.out);
    EXPECT_EQ(j["redirects_armed"].num(), c.armed) << launched.out;
    EXPECT_EQ(j["redirects_armed_skipped"].num(), 2 - c.armed);
    EXPECT_EQ(with_part(j["problems"], "redirects.txt"), c.problems) << launched.out;
    EXPECT_TRUE(with_part(j["warnings"], "redirect").empty()) << launched.out;
    EXPECT_TRUE(with_part(j["notes"], "redirect").empty()) << launched.out;

    // Nothing usable is lost, and the bake writes the list back as it writes every list.
    const std::string after = read_text(list);
    EXPECT_NE(after.find(carried + "\n"), std::string::npos) << after;
    EXPECT_NE(after.find(s.content + "/Game/Units/Enemies.sjson\t" + baked + "\n"),
              std::string::npos)
        << after;
    EXPECT_EQ(after.find_first_of(std::string("\r\0\xEF", 3)), std::string::npos) << after;
  }
}

}  // namespace

/*
 * Covers the persisted redirect list in two stages: parsing its text, and arming a RedirectTable
 * from the file under the mods root. The parser reports through callbacks, one for each good pair
 * and one for each bad line, and carries on after a bad line. Arming builds on that and adds
 * counts and log lines. The fixture writes the list where arming looks for it, so it has to be
 * written before arm_persisted_redirects runs.
 */
#include "q2mods/files.hpp"
#include "q2mods/redirects.hpp"
#include "test_support.hpp"

namespace {

using q2test::Strings;
using q2test::TempDir;

// Flattens both callback streams into strings, so a whole parse can be compared with plain lists.
struct Parsed {
  Strings entries;  // "content|file"
  Strings bad;      // "line: reason"
};

Parsed parse(std::string_view text) {
  Parsed p;
  q2mods::parse_redirect_list(
      text,
      [&](std::string_view c, std::string_view f) {
        // The views are copied into strings here, so the result does not depend on text staying
        // alive after the parse.
        p.entries.push_back(std::string(c) + "|" + std::string(f));
      },
      [&](const q2mods::BadRedirectLine& b) {
        p.bad.push_back(std::to_string(b.line_number) + ": " + b.reason);
      });
  return p;
}

TEST(RedirectList, WellFormedLinesFinalLineWithoutLfAndEmptyLines) {
  // The blank line is neither an entry nor an error, and the last entry counts even though no
  // newline follows it.
  auto p = parse("/c/a\t/m/a\n\n/c/b\t/m/b\n/c/c\t/m/c");
  EXPECT_EQ(p.entries, (Strings{"/c/a|/m/a", "/c/b|/m/b", "/c/c|/m/c"}));
  EXPECT_TRUE(p.bad.empty());
  EXPECT_TRUE(parse("").entries.empty());
  EXPECT_TRUE(parse("\n").bad.empty());
}

// line is a std::string, unlike reason, because one case contains a NUL byte.
struct BadLine {
  std::string line;
  const char* reason;
};

// All bad lines follow one good line in a single text, which proves that a refusal neither stops
// the parse nor shifts the numbering.
TEST(RedirectList, EachBadLineRefusedWithItsReason) {
  const BadLine cases[] = {
      {"/c/a /m/a", "no TAB between content path and file"},
      {"\t/m/a", "empty content path"},
      {"/c/a\t", "empty file path"},
      {"c/a\t/m/a", "content path is not absolute"},
      {"/c/a\tm/a", "file path is not absolute"},
      {std::string("/c/a\t/m/\0a", 10), "NUL byte in line"},
      {"/c/a\t/m/a\t/x", "more than one TAB"},
      {"/" + std::string(4096, 'c') + "\t/m/a", "content path longer than 4096 bytes"},
      {"/c/a\t/" + std::string(4096, 'm'), "file path longer than 4096 bytes"},
  };
  std::string text = "/c/ok\t/m/ok\n";
  Strings expected;
  std::size_t line = 1;
  for (const auto& c : cases) {
    text += c.line + "\n";
    expected.push_back(std::to_string(++line) + ": " + c.reason);
  }
  auto p = parse(text);
  EXPECT_EQ(p.entries, Strings{"/c/ok|/m/ok"});
  EXPECT_EQ(p.bad, expected);
}

TEST(RedirectList, ArbitraryBytesNeverThrow) {
  std::string junk;
  // 131 is odd, so the sequence runs through all 256 byte values before repeating, 16 times in
  // 4096 bytes. It starts 7, 138, 13 and includes NUL, TAB and newline.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131 + 7) % 256);
  EXPECT_NO_THROW(parse(junk));
  // Calling an empty std::function would throw, so the parser must cope with callbacks that are
  // not set.
  EXPECT_NO_THROW(q2mods::parse_redirect_list(junk, {}, {}));
}

class ArmRedirects : public ::testing::Test {
 protected:
  // An ASSERT in a helper leaves only the helper, so the calling test would continue after a
  // failure here.
  void write_list(const std::string& text) {
    const std::string cache = dir / "plugins_data/_sjson_cache";
    std::string reason;
    ASSERT_TRUE(q2mods::files::make_dir(cache, reason)) << reason;
    q2test::write_text(cache + "/redirects.txt", text);
  }
  std::string list_path() const { return dir / "plugins_data/_sjson_cache/redirects.txt"; }

  TempDir dir;
  q2test::LogCapture log;
  q2mods::RedirectTable table;
};

// A missing list is not an error: nothing is armed, and a single line says so.
TEST_F(ArmRedirects, MissingFileIsNormal) {
  auto r = q2mods::arm_persisted_redirects(table, dir.path(), log.fn());
  EXPECT_FALSE(r.file_present);
  EXPECT_EQ(r.armed, 0u);
  EXPECT_EQ(log.lines(), Strings{"redirects: no persisted list at " + list_path() +
                                 " (first launch or cache cleared)"});
}

TEST_F(ArmRedirects, ArmsGoodLinesSkipsBadAndConflictingOnes) {
  // Added first so that the list's fourth line conflicts with a redirect already in force; the
  // live one must win.
  table.add("/c/live", "/m/live");
  write_list(
      "/c/a\t/m/a\n"
      "/c/a\t/m/a\n"
      "broken\n"
      "/c/live\t/m/elsewhere\n"
      "/c/b\t/m/b");
  auto r = q2mods::arm_persisted_redirects(table, dir.path(), log.fn());
  EXPECT_TRUE(r.file_present);
  EXPECT_EQ(r.armed, 2u);
  EXPECT_EQ(r.repeated, 1u);
  EXPECT_EQ(r.skipped, 2u);
  EXPECT_EQ(table.lookup("/c/b"), "/m/b");
  EXPECT_EQ(table.lookup("/c/live"), "/m/live");
  EXPECT_EQ(log.lines(),
            (Strings{"redirects: line 3 skipped: no TAB between content path and file",
                     "redirects: line 4 skipped: /c/live: already redirected to /m/live",
                     "redirects: armed 2 from " + list_path() + " (1 repeated, 2 skipped)"}));
}

TEST_F(ArmRedirects, BadLineLogIsCapped) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "bad line\n";
  text += "/c/a\t/m/a\n";
  write_list(text);
  auto r = q2mods::arm_persisted_redirects(table, dir.path(), log.fn());
  EXPECT_EQ(r.skipped, 40u);
  EXPECT_EQ(r.armed, 1u);
  const auto lines = log.lines();
  // 16 individual reports, one line for the other 24, and the summary make 18. The check is fatal
  // because the indexing below needs that many lines.
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[15], "redirects: line 16 skipped: no TAB between content path and file");
  EXPECT_EQ(lines[16], "redirects: 24 more skipped lines not shown");
  EXPECT_EQ(lines[17], "redirects: armed 1 from " + list_path() + " (0 repeated, 40 skipped)");
}

TEST_F(ArmRedirects, UnreadableListIsReported) {
  std::string reason;
  ASSERT_TRUE(q2mods::files::make_dir(list_path(), reason)) << reason;  // a directory, not a file
  auto r = q2mods::arm_persisted_redirects(table, dir.path(), log.fn());
  // The path exists, so the list counts as present even though it cannot be read; only the log
  // tells the two situations apart.
  EXPECT_TRUE(r.file_present);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(log.lines(),
            Strings{"redirects: cannot read persisted list: " + list_path() + ": Is a directory"});
}

}  // namespace

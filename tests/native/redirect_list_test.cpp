// The persisted redirect list: parsing, and arming it at process start.
#include <filesystem>

#include "q2mods/files.hpp"
#include "q2mods/redirects.hpp"
#include "test_support.hpp"

namespace {

using q2test::Strings;
using q2test::TempDir;

// Both callbacks are flattened to text, so a whole parse is compared with one EXPECT_EQ, and since
// the vectors keep callback order, the order of reports is checked along with their content.
struct Parsed {
  Strings entries;  // "content|file"
  Strings bad;      // "line: reason"
};

// The callbacks copy each piece into an owned string, so the result stays usable after `text` is
// gone; callers pass temporaries.
Parsed parse(std::string_view text) {
  Parsed p;
  q2mods::parse_redirect_list(
      text,
      [&](std::size_t, std::string_view c, std::string_view f) {
        p.entries.push_back(std::string(c) + "|" + std::string(f));
      },
      [&](const q2mods::BadRedirectLine& b) {
        p.bad.push_back(std::to_string(b.line_number) + ": " + b.reason);
      });
  return p;
}

TEST(RedirectList, WellFormedLinesFinalLineWithoutLfAndEmptyLines) {
  // The second of the five lines is empty and yields neither an entry nor a bad line; the last has
  // no LF and still counts.
  auto p = parse("/c/a\t/m/a\n\n/c/b\t/m/b\n/c/c\t/m/c");
  EXPECT_EQ(p.entries, (Strings{"/c/a|/m/a", "/c/b|/m/b", "/c/c|/m/c"}));
  EXPECT_TRUE(p.bad.empty());
  EXPECT_TRUE(parse("").entries.empty());
  EXPECT_TRUE(parse("\n").bad.empty());
}

struct BadLine {
  // A std::string rather than a C string, because one case holds a NUL: its explicit length of 10
  // keeps the byte and the 'a' after it.
  std::string line;
  const char* reason;
};

TEST(RedirectList, EachBadLineRefusedWithItsReason) {
  // Each case breaks one rule. The two long paths are a slash plus 4096 characters, 4097 bytes, so
  // they fail by a single byte.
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
  // 131 is odd, so each run of 256 steps yields every byte value once: NUL, TAB and LF all turn
  // up, 16 times each.
  for (int i = 0; i < 4096; ++i) junk += static_cast<char>((i * 131 + 7) % 256);
  EXPECT_NO_THROW(parse(junk));
  // With both callbacks given as {}, the parser must also cope with having nobody to report to.
  EXPECT_NO_THROW(q2mods::parse_redirect_list(junk, {}, {}));
}

// Each test gets a new fixture, hence its own root, log and table; using a local table rather than
// the process one keeps entries from leaking between tests.
class ArmRedirects : public ::testing::Test {
 protected:
  // Relies on make_dir creating the missing parent too, and accepting a directory that target()
  // has already made.
  void write_list(const std::string& text) {
    const std::string cache = dir / "plugins_data/_sjson_cache";
    std::string reason;
    ASSERT_TRUE(q2mods::files::make_dir(cache, reason)) << reason;
    q2test::write_text(cache + "/redirects.txt", text);
  }
  std::string list_path() const { return dir / "plugins_data/_sjson_cache/redirects.txt"; }
  // A cache file under the root, written so that it exists.
  std::string target(const std::string& name) const {
    const std::string cache = dir / "plugins_data/_sjson_cache";
    std::string reason;
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a function returning a
    // string cannot do.
    EXPECT_TRUE(q2mods::files::make_dir(cache, reason)) << reason;
    const std::string path = cache + "/" + name;
    q2test::write_text(path, name);
    return path;
  }

  TempDir dir;
  // The function from fn() points back at this object, so it must not be called after the fixture
  // is gone.
  q2test::LogCapture log;
  q2mods::RedirectTable table;
};

TEST_F(ArmRedirects, MissingFileIsNormal) {
  auto r = q2mods::arm_persisted_redirects(table, dir.path(), log.fn());
  EXPECT_FALSE(r.file_present);
  EXPECT_EQ(r.armed, 0u);
  EXPECT_EQ(log.lines(), Strings{"redirects: no persisted list at " + list_path() +
                                 " (first launch or cache cleared)"});
}

TEST_F(ArmRedirects, ArmsGoodLinesSkipsBadAndConflictingOnes) {
  const std::string a = target("a"), b = target("b"), live = target("live");
  table.add("/c/live", live);
  write_list("/c/a\t" + a + "\n/c/a\t" + a + "\nbroken\n/c/live\t" + target("elsewhere") +
             "\n/c/b\t" + b);
  auto r = q2mods::arm_persisted_redirects(table, dir.path(), log.fn());
  EXPECT_TRUE(r.file_present);
  EXPECT_EQ(r.armed, 2u);
  EXPECT_EQ(r.repeated, 1u);
  EXPECT_EQ(r.skipped, 2u);
  EXPECT_EQ(table.lookup("/c/b"), b);
  EXPECT_EQ(table.lookup("/c/live"), live);
  EXPECT_EQ(log.lines(),
            (Strings{"redirects: line 3 skipped: no TAB between content path and file",
                     "redirects: line 4 skipped: /c/live: already redirected to " + live,
                     "redirects: armed 2 from " + list_path() + " (1 repeated, 2 skipped)"}));
}

// A moved or copied root leaves lines that name the old root: they are reported, never armed.
TEST_F(ArmRedirects, TargetsOutsideThisRootOrMissingAreSkipped) {
  const std::string root = dir.path();
  std::string reason;
  ASSERT_TRUE(q2mods::files::make_dir(root + "2", reason)) << reason;
  q2test::write_text(root + "2/x", "a sibling root that shares the prefix");
  write_list("/c/1\t" + target("ok") + "\n/c/2\t/elsewhere/x\n/c/3\t" + root +
             "/plugins_data/gone\n/c/4\t" + root + "2/x\n/c/5\t" + root +
             "/plugins_data/../plugins_data/_sjson_cache/ok\n/c/6\t" + root + "/plugins_data\n");
  auto r = q2mods::arm_persisted_redirects(table, root, log.fn());
  EXPECT_EQ(r.armed, 1u);
  EXPECT_EQ(r.skipped, 5u);
  EXPECT_EQ(table.size(), 1u);
  const std::string why = " skipped: target is not a file under the mods root";
  EXPECT_EQ(
      log.lines(),
      (Strings{"redirects: line 2" + why, "redirects: line 3" + why, "redirects: line 4" + why,
               "redirects: line 5" + why, "redirects: line 6" + why,
               "redirects: armed 1 from " + list_path() + " (0 repeated, 5 skipped)"}));
  std::error_code ec;
  // The sibling lies outside the fixture's directory, whose destructor would not remove it.
  std::filesystem::remove_all(root + "2", ec);
}

TEST_F(ArmRedirects, BadLineLogIsCapped) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "bad line\n";
  text += "/c/a\t" + target("a") + "\n";
  write_list(text);
  auto r = q2mods::arm_persisted_redirects(table, dir.path(), log.fn());
  EXPECT_EQ(r.skipped, 40u);
  EXPECT_EQ(r.armed, 1u);
  const auto lines = log.lines();
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_EQ(lines[15], "redirects: line 16 skipped: no TAB between content path and file");
  EXPECT_EQ(lines[16], "redirects: 24 more skipped lines not shown");
  EXPECT_EQ(lines[17], "redirects: armed 1 from " + list_path() + " (0 repeated, 40 skipped)");
}

TEST_F(ArmRedirects, UnreadableListIsReported) {
  std::string reason;
  // Unlike a missing list, this one counts as present although nothing can be read from it.
  ASSERT_TRUE(q2mods::files::make_dir(list_path(), reason)) << reason;  // a directory, not a file
  auto r = q2mods::arm_persisted_redirects(table, dir.path(), log.fn());
  EXPECT_TRUE(r.file_present);
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(log.lines(),
            Strings{"redirects: cannot read persisted list: " + list_path() + ": Is a directory"});
}

}  // namespace

namespace {

// A list past the table's bound (a plugin that registered a million files, say) arms the bound
// and says how many lines it left out; the table refuses a new entry past it, with a reason.
TEST_F(ArmRedirects, ArmsAtMostTheBoundAndSaysHowManyItLeftOut) {
  // One file serves every line, since different content paths may share a target.
  const std::string file = target("one");
  std::string text;
  const std::size_t lines = q2mods::kMaxRedirects + 5;
  // Besides the file path a line needs at most 11 bytes: "/c/", six digits, TAB and LF.
  text.reserve(lines * (file.size() + 16));
  for (std::size_t i = 0; i < lines; ++i) text += "/c/" + std::to_string(i) + "\t" + file + "\n";
  write_list(text);
  auto r = q2mods::arm_persisted_redirects(table, dir.path(), log.fn());
  EXPECT_EQ(r.armed, q2mods::kMaxRedirects);
  // Lines past the bound have their own count and are not among the skipped ones.
  EXPECT_EQ(r.over_bound, 5u);
  EXPECT_EQ(table.size(), q2mods::kMaxRedirects);
  EXPECT_EQ(log.lines(),
            (Strings{"redirects: 5 line(s) past the table's bound of 200000 not armed",
                     "redirects: armed 200000 from " + list_path() + " (0 repeated, 0 skipped)"}));

  const auto refused = table.add("/c/new", file);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.reason, "/c/new: the redirect table is full (200000 entries)");
  EXPECT_TRUE(table.add("/c/7", file).ok);  // an identical pair is still no new entry
  EXPECT_EQ(table.size(), q2mods::kMaxRedirects);
}

}  // namespace

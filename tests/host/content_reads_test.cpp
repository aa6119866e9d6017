// The host's content opens over examples/content: data files at process start through the
// persisted redirects, texts and packages later through the live table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <ostream>

#include "host_test_support.hpp"
#include "q2host/content_scripts.hpp"
#include "q2host/launch.hpp"

namespace {

using namespace q2host_test;

// Completes the handshake from the frame loop; its late phase redirects what the test asks for.
std::string late_redirect_bootstrap(const std::string& content_path, const std::string& file) {
  // The script handles two passes. The early one defines run_late and leaves it for a later
  // caller, and a pass in any other phase calls it directly; late_done makes a second call do
  // nothing. The completion flags are set after redirect_add, so whoever sees them finds the
  // redirect in place. An empty content path skips the redirect but still completes the phase.
  // Both paths are pasted unescaped into quoted Lua strings, so they must hold no quote or
  // backslash.
  return stub_runtime_lua() + R"(
local native = Q2Mods
if native.phase ~= "early" then
  runtime.run_late()
  return
end
runtime.run_late = function()
  if runtime.late_done then return end
  runtime.late_done = true
  local content, file = ")" +
         content_path + R"(", ")" + file + R"("
  if content ~= "" then
    native.log("fixture: redirect_add " .. tostring(native.redirect_add(content, file)))
  end
  Q2ModsLateDone = true
  Q2ModsLatePending = nil
  if native.late_done then pcall(native.late_done) end
end
)";
}

struct Tree {
  // Declared first because the initialisers of mods and content read it, and members are built in
  // declaration order.
  TempDir dir;
  std::string mods = dir / "mods";
  std::string content = dir / "content";
  explicit Tree(const std::string& bootstrap) {
    write_stub_bootstrap(mods, bootstrap);
    stage_repo_content(content);
  }
};

q2host::RunReport run(const Tree& tree, const std::string& tier = "720p") {
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  // There is no timeline here, so the late phase and the first map load have to fit into these 40
  // frames; the tests read launch 0's text files and map packages afterwards.
  options.frames = 40;
  options.package_tier = tier;
  return q2host::run_host(options);
}

// Keeps the order of the reads, which the callers compare. The root and the slash after it are cut
// by length without comparing them, so root has to be the directory the paths really lie in: with
// root "/t/content", "/t/content/Game/Fonts.sjson" becomes "Game/Fonts.sjson".
std::vector<std::string> asked_below(const std::vector<q2host::ContentRead>& reads,
                                     const std::string& root, const std::string& when) {
  std::vector<std::string> out;
  for (const auto& r : reads) {
    if (r.when == when) {
      out.push_back(r.asked.substr(root.size() + 1));
    }
  }
  return out;
}

TEST(HostContentReads, StartupReadsFollowTheEngineOrderAndThePersistedRedirects) {
  Tree tree(late_redirect_bootstrap("", ""));
  const std::string replacement =
      tree.mods + "/plugins_data/_sjson_cache/Game__Units__Enemies.sjson";
  write_file(replacement, "{ Units = [] }\n");
  // One persisted redirect per line: the path asked for, a tab, the path served. It has to be on
  // disk before the launch, because the bootstrap of this test adds no redirect of its own.
  write_file(tree.mods + "/plugins_data/_sjson_cache/redirects.txt",
             tree.content + "/Game/Units/Enemies.sjson\t" + replacement + "\n");
  const q2host::RunReport report = run(tree);
  ASSERT_TRUE(report.ok) << report.error << "\n" << joined(report.lines);
  const auto asked = asked_below(report.startup_reads, tree.content, "start");
  EXPECT_EQ(asked,
            (std::vector<std::string>{"Game/Units/Enemies.sjson", "Game/Units/Allies.sjson",
                                      "Game/Weapons/Blades.sjson", "Game/Weapons/Ranged.sjson",
                                      "Game/Projectiles/Arrows.sjson", "Game/Obstacles/Props.sjson",
                                      "Game/MapGroups.sjson", "Game/Animations/Model/Hero.sjson",
                                      "Game/Animations/Effects.sjson", "Game/Text/Languages.sjson",
                                      "Game/Audio.sjson", "Game/Fonts.sjson"}));
  ASSERT_FALSE(report.startup_reads.empty());
  EXPECT_EQ(report.startup_reads[0].served, replacement);
  // The replacement's size, 14 characters and a newline, shows that the bytes came from the served
  // file.
  EXPECT_EQ(report.startup_reads[0].bytes, 15u);
  // Starts at 1 because read 0 is the redirected one; the other eleven must come from where they
  // were asked.
  for (std::size_t i = 1; i < report.startup_reads.size(); ++i) {
    EXPECT_FALSE(report.startup_reads[i].redirected()) << report.startup_reads[i].asked;
    EXPECT_TRUE(report.startup_reads[i].found) << report.startup_reads[i].asked;
  }
  EXPECT_GE(find_line(report.lines,
                      "q2host: process start: 12 content file(s) read, 1 redirected; language en"),
            0)
      << joined(report.lines);
  EXPECT_EQ(report.languages, (std::vector<std::string>{"en", "de"}));
}

TEST(HostContentReads, LateRedirectServesTheTextReadAfterTheLatePhase) {
  TempDir scratch;
  const std::string replacement = scratch / "Game__Text__en__UiText.sjson";
  // The third record has a stray key before its Id, so only A and B count and the well-formed D
  // after it is lost too.
  write_file(replacement,
             "{ lang = en Texts = [ {Id=\"A\"} {Id=\"B\"} {Oops=\"C\",Id=\"C\"} {Id=\"D\"} ] }\n");
  // The redirect's target lies inside the tree's own temporary directory, so its path is known
  // only once the tree exists. The tree is therefore built with a bootstrap without a redirect,
  // which is overwritten before the launch.
  Tree probe(late_redirect_bootstrap("", ""));
  const std::string target = probe.content + "/Game/Text/en/UiText.sjson";
  write_file(probe.mods + "/bootstrap.lua", late_redirect_bootstrap(target, replacement));
  const q2host::RunReport report = run(probe);
  ASSERT_TRUE(report.ok) << report.error << "\n" << joined(report.lines);
  EXPECT_GE(find_line(report.lines, "fixture: redirect_add true"), 0) << joined(report.lines);
  const auto& launch = report.launches.at(0);
  ASSERT_EQ(launch.text_files.size(), 2u);
  const auto& help = launch.text_files[0];
  const auto& ui = launch.text_files[1];
  EXPECT_EQ(help.asked, probe.content + "/Game/Text/en/HelpText.sjson");
  EXPECT_EQ(help.served, help.asked);
  EXPECT_EQ(help.records, 3u);
  EXPECT_TRUE(help.complete);
  EXPECT_EQ(ui.asked, target);
  EXPECT_EQ(ui.served, replacement);
  EXPECT_EQ(ui.records, 2u);  // everything after the malformed record is gone, silently
  EXPECT_FALSE(ui.complete);
  EXPECT_GE(find_line(report.lines, "q2host: text Game/Text/en/UiText.sjson: 2 record(s)"), 0);
  // Texts are read after the late phase, at the first map load; packages at every map load.
  const long late = find_line(report.lines, "fixture: redirect_add");
  const long text = find_line(report.lines, "q2host: read (text) Game/Text/en/HelpText.sjson");
  const long map = find_line(report.lines, "q2host: map load Opening:");
  EXPECT_LT(late, text);
  EXPECT_LT(map, text);
  EXPECT_EQ(asked_below(launch.content_reads, probe.content, "map"),
            (std::vector<std::string>{"Packages/720p/Opening.pkg", "Packages/720p/Corridor.pkg"}));
}

struct LanguageCase {
  std::string name;
  std::string language_file;  // contents of language.txt; "-" for none
  std::string tier;
  std::string language;
  std::vector<std::string> locales;  // of the text files read, in order
};

// GoogleTest finds this by overload and prints the case's name in place of a dump of the struct's
// bytes.
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.name; }

class HostContentLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(HostContentLanguage, ReadsEnglishAndTheActiveLanguage) {
  const LanguageCase& c = GetParam();
  Tree tree(late_redirect_bootstrap("", ""));
  // A missing file is a case of its own, so "-" writes nothing rather than an empty language.txt.
  if (c.language_file != "-") {
    write_file(tree.mods + "/language.txt", c.language_file);
  }
  const q2host::RunReport report = run(tree, c.tier);
  ASSERT_TRUE(report.ok) << report.error;
  EXPECT_EQ(report.language, c.language);
  const auto& launch = report.launches.at(0);
  std::vector<std::string> locales;
  for (const auto& file : launch.text_files) {
    locales.push_back(file.locale);
    EXPECT_TRUE(file.complete) << file.asked;
    EXPECT_GT(file.records, 0u) << file.asked;
  }
  EXPECT_EQ(locales, c.locales);
  const auto maps = asked_below(launch.content_reads, tree.content, "map");
  ASSERT_FALSE(maps.empty());
  EXPECT_EQ(maps[0], "Packages/" + c.tier + "/Opening.pkg");
  EXPECT_TRUE(std::all_of(launch.content_reads.begin(), launch.content_reads.end(),
                          [](const auto& r) { return r.found; }));
}

// English text is read first in every case and the active language's two files follow only when it
// is another one, hence four locales for German. The newline after "de" is no part of the name,
// while "DE" matches no language and falls back like "fr".
INSTANTIATE_TEST_SUITE_P(
    Table, HostContentLanguage,
    ::testing::Values(LanguageCase{"NoLanguageFile", "-", "720p", "en", {"en", "en"}},
                      LanguageCase{"German", "de\n", "1080p", "de", {"en", "en", "de", "de"}},
                      LanguageCase{
                          "NotShippedFallsBackToEnglish", "fr", "720p", "en", {"en", "en"}},
                      LanguageCase{"CaseMatters", "DE", "720p", "en", {"en", "en"}}),
    [](const auto& info) { return info.param.name; });

// A pipe where a file belongs is refused at once rather than read, which would block forever.
TEST(ContentReads, APipeWhereAFileBelongsIsRefused) {
  TempDir dir;
  const std::string fifo = dir.path() + "/enabled-mods.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string text;
  std::string error;
  // Only the refusal and its wording are checked, with the full path in the message.
  EXPECT_FALSE(q2host::read_file(fifo, &text, &error));
  EXPECT_EQ(error, "cannot read " + fifo + ": not a regular file");
}

}  // namespace

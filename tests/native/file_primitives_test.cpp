/*
 * Runs the file functions and the stale-write sweep on real temporary directories and compares
 * exact bytes, names and messages. The write tests look at one contract from several sides: the
 * target either takes the new content or keeps the old, and no other name is left in its
 * directory. Failures come back as false plus a reason that begins with the caller's path. The
 * sweep tests plant leftovers by hand beside names that nearly match, then check what was removed
 * and what was logged.
 */
#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "q2mods/files.hpp"
#include "q2mods/startup.hpp"
#include "test_support.hpp"

namespace {

using q2test::read_text;
using q2test::TempDir;
using q2test::write_text;

// Hidden names stay in the result, so a leftover temporary file that begins with a dot shows up in
// the comparisons below. Sorting is needed because readdir promises no order. A directory that
// cannot be opened yields an empty list.
std::vector<std::string> names_in(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFile, ReplacesAndLeavesNoTemporaryFile) {
  TempDir dir;
  const std::string path = dir / "cfg.txt";
  write_text(path, "old");
  std::string reason;
  ASSERT_TRUE(q2mods::files::write_file(path, "new content", false, reason)) << reason;
  EXPECT_EQ(read_text(path), "new content");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"cfg.txt"});
}

TEST(WriteFile, AppendsToExistingAndCreatesMissing) {
  TempDir dir;
  const std::string path = dir / "log.txt";
  std::string reason;
  ASSERT_TRUE(q2mods::files::write_file(path, "a\n", true, reason)) << reason;
  ASSERT_TRUE(q2mods::files::write_file(path, "b\n", true, reason)) << reason;
  EXPECT_EQ(read_text(path), "a\nb\n");
}

TEST(WriteFile, NulBytesRoundTrip) {
  TempDir dir;
  const std::string path = dir / "bin";
  // The explicit length 6 keeps the embedded NULs; built from the literal alone, the string would
  // end at the first one and hold just "a".
  const std::string data("a\0b\0\0c", 6);
  std::string reason, back;
  ASSERT_TRUE(q2mods::files::write_file(path, data, false, reason)) << reason;
  ASSERT_TRUE(q2mods::files::read_file(path, back, reason)) << reason;
  EXPECT_EQ(back, data);
}

TEST(WriteFile, MissingDirectoryFailsWithPathAndErrnoText) {
  TempDir dir;
  const std::string path = dir / "nope/cfg.txt";
  std::string reason;
  EXPECT_FALSE(q2mods::files::write_file(path, "x", false, reason));
  EXPECT_EQ(reason, path + ": No such file or directory");
  EXPECT_FALSE(q2mods::files::write_file(path, "x", true, reason));
  EXPECT_EQ(reason, path + ": No such file or directory");
}

TEST(WriteFile, ReadOnlyDirectoryKeepsOldContent) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores directory permissions";
  TempDir dir;
  const std::string sub = dir / "ro";
  ::mkdir(sub.c_str(), 0755);
  const std::string path = sub + "/cfg.txt";
  write_text(path, "old");
  ::chmod(sub.c_str(), 0555);
  std::string reason;
  // An EXPECT and not an ASSERT, so the test goes on to restore write permission on the directory
  // even when this check fails.
  EXPECT_FALSE(q2mods::files::write_file(path, "new", false, reason));
  ::chmod(sub.c_str(), 0755);
  EXPECT_EQ(reason, path + ": Permission denied");
  EXPECT_EQ(read_text(path), "old");
  EXPECT_EQ(names_in(sub), std::vector<std::string>{"cfg.txt"});
}

// A write that fails half-way (here: the file size limit) must not tear the old file.
TEST(WriteFile, FailedWriteKeepsOldContentAndRemovesTemporary) {
  TempDir dir;
  const std::string path = dir / "cfg.txt";
  write_text(path, "old");
  rlimit saved{};
  ::getrlimit(RLIMIT_FSIZE, &saved);
  // Going over the limit raises SIGXFSZ, whose default action ends the process. With the signal
  // ignored, the write fails with EFBIG instead, which is the error this test wants.
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Eight bytes are too few for the 100 written below. Just the soft limit is lowered, so the
  // process may raise it again afterwards.
  small.rlim_cur = 8;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string reason;
  // The result is kept and checked once the limit and the signal handler are back, so that nothing
  // else the test writes meets the 8-byte limit.
  const bool ok = q2mods::files::write_file(path, std::string(100, 'x'), false, reason);
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);
  EXPECT_FALSE(ok);
  EXPECT_EQ(reason, path + ": File too large");
  EXPECT_EQ(read_text(path), "old");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"cfg.txt"});
}

// The file inside shows at the end that the directory's contents survived. Just the path prefix of
// the reason is compared here, not the wording after it.
TEST(WriteFile, TargetIsDirectoryFailsAndCleansUp) {
  TempDir dir;
  const std::string path = dir / "sub";
  ::mkdir(path.c_str(), 0755);
  write_text(path + "/keep", "k");
  std::string reason;
  EXPECT_FALSE(q2mods::files::write_file(path, "x", false, reason));
  EXPECT_EQ(reason.rfind(path + ": ", 0), 0u) << reason;
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"sub"});
  EXPECT_EQ(read_text(path + "/keep"), "k");
}

// Entries are joined with newlines, with none at the end. The link points at a directory and is
// marked like one, so the mark follows the link's target.
TEST(ListDir, NamesSortedDirectoriesMarkedNoDots) {
  TempDir dir;
  ::mkdir((dir / "b").c_str(), 0755);
  write_text(dir / "a.txt", "");
  write_text(dir / "c", "");
  ::symlink((dir / "b").c_str(), (dir / "link").c_str());
  std::string out, reason;
  ASSERT_TRUE(q2mods::files::list_dir(dir.path(), out, reason)) << reason;
  EXPECT_EQ(out, "a.txt\nb/\nc\nlink/");

  TempDir empty;
  ASSERT_TRUE(q2mods::files::list_dir(empty.path(), out, reason));
  // `out` still held the first listing, so this also shows that a successful call replaces the old
  // text even with nothing to list.
  EXPECT_EQ(out, "");

  EXPECT_FALSE(q2mods::files::list_dir(dir / "none", out, reason));
  EXPECT_EQ(reason, dir / "none" + ": No such file or directory");
}

TEST(MakeDir, CreatesParentsAndAcceptsExisting) {
  TempDir dir;
  std::string reason;
  ASSERT_TRUE(q2mods::files::make_dir(dir / "x/y/z", reason)) << reason;
  EXPECT_TRUE(q2mods::files::make_dir(dir / "x/y", reason)) << reason;
  write_text(dir / "file", "");
  EXPECT_FALSE(q2mods::files::make_dir(dir / "file", reason));
  EXPECT_EQ(reason, dir / "file" + ": File exists");
}

TEST(CheckPath, RefusesEmptyNulAndOverLong) {
  EXPECT_EQ(q2mods::files::check_path("/ok"), "");
  EXPECT_EQ(q2mods::files::check_path(""), "empty path");
  EXPECT_EQ(q2mods::files::check_path(std::string("/a\0b", 4)), "path contains a NUL byte");
  EXPECT_EQ(q2mods::files::check_path("/" + std::string(5000, 'a')), "path longer than 4096 bytes");
}

}  // namespace

namespace {

// What a kill mid-write leaves behind is swept at the next process start; nothing else is.
TEST(SweepStaleWrites, RemovesOnlyOtherProcessesTemporaries) {
  TempDir root;
  ::mkdir((root / "config").c_str(), 0755);
  ::mkdir((root / "plugins_data").c_str(), 0755);
  ::mkdir((root / "plugins_data/_sjson_cache").c_str(), 0755);
  const std::string own = ".tmp." + std::to_string(::getpid()) + ".3";
  // The form that is swept: a dot, the target's name, `.tmp.`, a process id and a number, both in
  // digits.
  const std::vector<std::string> stale = {"config/.A.cfg.tmp.4242.0",
                                          "plugins_data/_sjson_cache/.stamp.txt.tmp.7.12"};
  // Near misses of that form: this process's own id, no name before `.tmp.` (`.tmp.1.2`), no
  // leading dot (`x.tmp.1.2`), nothing after the last dot (`.A.cfg.tmp.1.`) and an id that is not
  // a number (`.A.tmp.x.1`). The rest are finished files and an ordinary hidden one.
  const std::vector<std::string> kept = {
      "config/A.cfg",      "config/.A.cfg" + own,
      "config/.hidden",    "config/.tmp.1.2",
      "config/x.tmp.1.2",  "config/.A.cfg.tmp.1.",
      "config/.A.tmp.x.1", "plugins_data/_sjson_cache/redirects.txt"};
  for (const auto& f : stale) write_text(root / f, "partial");
  for (const auto& f : kept) write_text(root / f, "keep");

  std::vector<std::string> lines;
  const auto removed =
      q2mods::sweep_stale_writes(root.path(), [&](std::string_view l) { lines.emplace_back(l); });

  EXPECT_EQ(removed, stale.size());
  for (const auto& f : stale) EXPECT_FALSE(q2mods::files::is_regular_file(root / f)) << f;
  for (const auto& f : kept) EXPECT_TRUE(q2mods::files::is_regular_file(root / f)) << f;
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "startup: removed 2 temporary file(s) left by writes that were cut short"}));
  // A second start finds nothing and says nothing.
  lines.clear();
  EXPECT_EQ(
      q2mods::sweep_stale_writes(root.path(), [&](std::string_view l) { lines.emplace_back(l); }),
      0u);
  EXPECT_TRUE(lines.empty());
}

}  // namespace

namespace {

// The sweep covers the whole root, however deep a plugin's tree, and never leaves it: a linked
// directory is not entered and a linked file is neither removed nor followed.
TEST(SweepStaleWrites, SweepsTheWholeRootAndNeverFollowsALink) {
  TempDir root;
  TempDir outside;
  const std::string deep = "plugins_data/Orrin-Yorvath/Content/Maps/Sub/A/B/C/D/E/F/G/H";
  const std::vector<std::string> stale = {
      "plugins_data/Orrin-Yorvath/Content/Maps/.Ruins02.map_text.tmp.99999.1",
      deep + "/.deep.bin.tmp.4242.7", "quorvale1/.placed.pkg.tmp.12.3", ".bootstrap.lua.tmp.5.5"};
  for (const auto& f : stale) {
    // A name without a slash, such as `.bootstrap.lua.tmp.5.5`, gives length 0 and so the root
    // itself; the others give the part before the last slash.
    std::filesystem::create_directories(
        root / f.substr(0, f.rfind('/') == std::string::npos ? 0 : f.rfind('/')));
    write_text(root / f, "partial");
  }
  // Outside the root: a directory linked into plugins_data, and a file linked by a temp name.
  write_text(outside / ".notes.txt.tmp.1.2", "outside");
  write_text(outside / "target.txt", "outside");
  // The directory behind this link holds a name the sweep would remove, so entering it would show
  // up below as a lost file.
  ASSERT_EQ(::symlink(outside.path().c_str(), (root / "plugins_data/evil").c_str()), 0);
  ASSERT_EQ(::symlink((outside / "target.txt").c_str(),
                      (root / "plugins_data/.linked.txt.tmp.3.4").c_str()),
            0);

  std::vector<std::string> lines;
  const auto removed =
      q2mods::sweep_stale_writes(root.path(), [&](std::string_view l) { lines.emplace_back(l); });

  EXPECT_EQ(removed, stale.size());
  for (const auto& f : stale) EXPECT_FALSE(q2mods::files::is_regular_file(root / f)) << f;
  EXPECT_EQ(read_text(outside / ".notes.txt.tmp.1.2"), "outside");
  EXPECT_EQ(read_text(outside / "target.txt"), "outside");
  struct stat st {};
  EXPECT_EQ(::lstat((root / "plugins_data/.linked.txt.tmp.3.4").c_str(), &st), 0);
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "startup: removed 4 temporary file(s) left by writes that were cut short"}));
}

// A tree deeper than the bound, or wider than the count, is not walked without end.
TEST(SweepStaleWrites, StopsAtItsDepthBound) {
  TempDir root;
  std::string dir;
  // The loop starts at level 0 and includes the bound, so `dir` gets kSweepMaxDepth + 1 levels. A
  // bound of 3 would give `/d/d/d/d`.
  for (int level = 0; level <= q2mods::kSweepMaxDepth; ++level) dir += "/d";
  std::filesystem::create_directories(root.path() + dir);
  write_text(root.path() + dir + "/.too-deep.tmp.1.1", "partial");
  // Dropping the last two characters, one `/d`, leaves kSweepMaxDepth levels, the deepest
  // directory still swept. The file there is the single one counted as removed.
  const std::string inside = dir.substr(0, dir.size() - 2);
  write_text(root.path() + inside + "/.deepest.tmp.1.1", "partial");
  EXPECT_EQ(q2mods::sweep_stale_writes(root.path(), {}), 1u);
  EXPECT_TRUE(q2mods::files::is_regular_file(root.path() + dir + "/.too-deep.tmp.1.1"));
}

}  // namespace

// The tool's smaller messages: each says what is wrong in the user's terms, one row a message.
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "cli_test_support.hpp"

namespace {

namespace fs = std::filesystem;
using q2cli_test::kRepo;
using q2cli_test::run;
using q2cli_test::TempDir;

// Runs the tool once for each table row against a freshly staged root, then compares the exit
// status and searches one output stream for the expected text. A row may change the fixture before
// the run, and the same placeholder filling serves its arguments and its expected strings. Rows
// that need file permissions to be enforced go through a helper which, under root, forks a child,
// gives up its privileges and sends the result back over a pipe. Those runs are followed by
// restoring owner permissions, because the temporary directory has to be removable when the row
// ends.
struct Row {
  std::string name;
  std::vector<std::string> args;  // "@root", "@content" and "@dir" stand for the fixture's paths
  // May be null; otherwise it runs after staging and before the tool, so it can break the root or
  // add input files.
  std::function<void(const q2cli_test::Staged&)> prepare;
  int status;
  // Selects the stream for both the required and the forbidden texts; the other stream is only
  // printed when the status is wrong.
  bool on_stderr;
  // Matched as a substring after placeholder filling, so a trailing line feed here pins the end of
  // a line.
  std::string says;
  std::vector<std::string> never_says;
  bool unprivileged;  // run as a user that file permissions bind (root is not)
};

// Every directory of the tree without write permission: a root on read-only media.
void read_only(const q2cli_test::Staged& s) {
  // Files keep their modes; only directories change. The symlink test matters because is_directory
  // follows links, and so would the permission change, which could then reach a directory outside
  // the tree.
  for (const auto& e : fs::recursive_directory_iterator(s.root)) {
    if (e.is_directory() && !e.is_symlink()) {
      // Clearing the three write bits from 0777 leaves 0555, so the walk can still list and enter
      // the directory it has just changed.
      fs::permissions(e.path(), fs::perms::all & ~fs::perms::owner_write & ~fs::perms::group_write &
                                    ~fs::perms::others_write);
    }
  }
  // The recursive iterator does not yield its starting directory, so the root gets the same 0555
  // here.
  fs::permissions(s.root, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read |
                              fs::perms::others_exec);
}

// Undoes both read_only and a directory left with no permissions at all. The top directory comes
// first because constructing the iterator has to open it.
void writable_again(const std::string& dir) {
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
  // The iterator descends into a directory only on the increment, after the body has restored its
  // permissions, so even a directory set to perms::none can be entered.
  for (auto it = fs::recursive_directory_iterator(dir); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->is_directory() && !it->is_symlink()) {
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add);
    }
  }
}

// Loops because one write to a pipe may accept only part of the data. Any error or zero return
// ends it with false; empty data succeeds without a write.
bool write_all(int fd, const std::string& data) {
  for (std::size_t done = 0; done < data.size();) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The tool as a user whom file permissions bind: as root, in a child that became "nobody" (the
// staged tree, root's own, is then read-only to it as well); as anyone else, as that user.
q2cli_test::CliResult run_unprivileged(const std::vector<std::string>& args) {
  if (::geteuid() != 0) return run(args);
  const passwd* nobody = ::getpwnam("nobody");
  if (nobody == nullptr) {
    ADD_FAILURE() << "no user nobody to run as";
    return {};
  }
  // The record from getpwnam lives in storage that a later lookup may overwrite, so the two ids
  // are copied out at once.
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;
  int fds[2];
  if (::pipe(fds) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t pid = ::fork();
  // The child must not return into the test: it leaves through _exit, so the parent's fixture
  // destructors and exit handlers do not run a second time.
  if (pid == 0) {
    ::close(fds[0]);
    // Sent as an ordinary result if the identity change fails: status -1 matches no row, and the
    // failed status check prints this text.
    q2cli_test::CliResult r{-1, "", "cannot become nobody\n"};
    // The order is required: groups, then group id, then user id, since the right to change groups
    // goes away with root. Setting the real, effective and saved ids together leaves no way back
    // to root.
    if (::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
        ::setresuid(uid, uid, uid) == 0) {
      r = run(args);
    }
    // The frame is status, length of out, then both streams joined. Status 1 with out "ab" and err
    // "c" becomes "1\n2\nabc", so the length alone marks the split and the output may hold any
    // bytes.
    const std::string frame =
        std::to_string(r.status) + "\n" + std::to_string(r.out.size()) + "\n" + r.out + r.err;
    ::_exit(write_all(fds[1], frame) ? 0 : 1);
  }
  ::close(fds[1]);
  std::string got;
  char buf[65536];
  // Reads to end of file before waiting for the child; waiting first could deadlock once the
  // output filled the pipe. End of file arrives only because the parent has closed its own write
  // end.
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    got.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fds[0]);
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  q2cli_test::CliResult r;
  std::istringstream in(got);
  std::size_t out_size = 0;
  // Extraction stops at the line feed after the length and get() takes exactly that one character,
  // so leading blanks in the tool's output survive. An empty pipe fails here.
  if (!(in >> r.status >> out_size) || in.get() != '\n') {
    ADD_FAILURE() << "the unprivileged run reported nothing";
    return {};
  }
  const std::string rest = got.substr(static_cast<std::size_t>(in.tellg()));
  r.out = rest.substr(0, out_size);
  // The clamp keeps substr from throwing when the frame was cut short; err is then empty.
  r.err = rest.substr(std::min(out_size, rest.size()));
  return r;
}

TEST(Messages, EachNamesTheProblemAsTheUserSeesIt) {
  const std::string base = q2cli_test::repo_rows(false)[0].guid;
  const std::vector<Row> rows = {
      {"a memory limit past its bound states the bound",
       {"launch", "@root", "--content", "@content", "--memory-limit", "99999999999999999999"},
       nullptr,
       2,
       true,
       "--memory-limit takes a byte count from 65536 to 1099511627776 (1 TiB)",
       {},
       false},
      {"a second --into is refused, not silently taken",
       {"stage", "--runtime", kRepo + "/mods", "--plugin", kRepo + "/examples/plugins/" + base,
        "--into", "@dir/a", "--into", "@dir/b"},
       nullptr,
       2,
       true,
       "--into is given twice",
       {},
       false},
      {"--version", {"--version"}, nullptr, 0, false, "q2mods 0.2.0\n", {}, false},
      {"a timeline event past the frames a launch runs",
       {"launch", "@root", "--content", "@content", "--script", "@dir/t.txt"},
       [](const q2cli_test::Staged& s) {
         q2cli_test::write_file(fs::path(s.root).parent_path() / "t.txt",
                                "30 run start\n# later\n5000000 end\n");
       },
       2,
       true,
       "t.txt:3: frame 5000000 is past the 100000 frames a launch runs at most",
       {},
       false},
      {"an enabled GUID the loader ignores is not counted as enabled",
       {"stage", "--runtime", kRepo + "/mods", "--plugin", kRepo + "/examples/plugins/" + base,
        "--enable", base, "Nonexistent-Guid", "--into", "@dir/c"},
       nullptr,
       0,
       false,
       " file(s), 1 enabled (1 more the loader ignores)\n",
       {"2 enabled"},
       false},
      {"a runtime tree is not a staged root",
       {"launch", kRepo + "/mods", "--content", "@content"},
       nullptr,
       2,
       true,
       kRepo + "/mods is not a staged mods root (no plugins/); stage one with q2mods stage",
       {},
       false},
      {"a line feed in a directory name stays on its line",
       {"check", "@root"},
       [](const q2cli_test::Staged& s) { fs::create_directories(s.root + "/plugins/Bad\nName"); },
       0,
       false,
       "warning: staged plugin Bad\\nName has no main.lua\n",
       {"Bad\nName"},
       false},
      {"an escape a name holds is not shown doubled",
       {"check", "@root"},
       [](const q2cli_test::Staged& s) { fs::create_directories(s.root + "/plugins/load\\x00"); },
       0,
       false,
       "warning: staged plugin load\\x00 has no main.lua\n",
       {"load\\\\x00"},
       false},
      {"a linked plugin directory is the same code twice",
       {"check", "@root"},
       [&](const q2cli_test::Staged& s) {
         // Both names sit under plugins/, and the link leads to the plugin already staged there,
         // so the warning has to name the original.
         fs::create_directory_symlink(s.root + "/plugins/" + base, s.root + "/plugins/Linked-Copy");
       },
       0,
       false,
       "warning: staged plugin Linked-Copy is a link to " + base +
           ": the same code staged under two names",
       {},
       false},
      {"a read-only root names the cache directory it could not make",
       {"launch", "@root", "--content", "@content", "--frames", "5"},
       read_only,
       1,
       false,
       "cache write failed: cannot create @root/plugins_data/_sjson_cache: Permission denied",
       {"No such file or directory"},
       true},
      {"a config file that cannot be written is named once",
       {"launch", "@root", "--content", "@content", "--frames", "5"},
       read_only,
       1,
       false,
       "configuration not written back: @root/config/Sable-ModfileReader.cfg: Permission denied\n",
       {"Sable-ModfileReader.cfg @root"},
       true},
      {"an enabled set past its bound states the bound",
       {"check", "@root"},
       [](const q2cli_test::Staged& s) {
         // The content is well over the 65536 bytes the message states, and the message must also
         // give this exact size.
         q2cli_test::write_file(s.root + "/enabled-mods.txt", std::string(158908, '#'));
       },
       1,
       false,
       "enabled-mods.txt is unreasonably large (158908 B) -- the loader reads at most 65536 B",
       {},
       false},
      {"an unreadable plugin directory is reported once, as unreadable",
       {"check", "@root"},
       [&](const q2cli_test::Staged& s) {
         // Without read and search permission the plugin's main.lua cannot be looked up, yet the
         // report must not call it missing. Root would pass these checks, hence the unprivileged
         // run.
         fs::permissions(s.root + "/plugins/" + base, fs::perms::none);
       },
       1,
       false,
       "problem: base plugin " + base + " cannot be read (plugins/" + base +
           ": Permission denied): it fails to load\n",
       {"has no main.lua", "is not staged"},
       true},
      {"a timeline's end frame is the last frame run",
       {"launch", "@root", "--content", "@content", "--script", "@dir/t.txt", "--json"},
       [](const q2cli_test::Staged& s) {
         q2cli_test::write_file(fs::path(s.root).parent_path() / "t.txt", "200 end\n");
       },
       0,
       false,
       "\"frames\": 200,",
       {},
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempDir dir;
    const q2cli_test::Staged s = q2cli_test::stage_with(dir, {});
    if (row.prepare) row.prepare(s);
    auto filled = [&](std::string a) {
      for (const auto& [key, value] : {std::pair<std::string, std::string>{"@root", s.root},
                                       {"@content", s.content},
                                       {"@dir", dir.path()}}) {
        // The search resumes behind the inserted value, so a path that happened to contain the key
        // would not be expanded again and again.
        for (std::size_t at = a.find(key); at != std::string::npos; at = a.find(key, at)) {
          a.replace(at, key.size(), value);
          at += value.size();
        }
      }
      return a;
    };
    std::vector<std::string> args;
    for (const std::string& a : row.args) args.push_back(filled(a));
    const auto r = row.unprivileged ? run_unprivileged(args) : run(args);
    if (row.unprivileged) writable_again(dir.path());  // so the fixture can be removed
    EXPECT_EQ(r.status, row.status) << r.out << r.err;
    const std::string& text = row.on_stderr ? r.err : r.out;
    EXPECT_NE(text.find(filled(row.says)), std::string::npos) << text;
    for (const std::string& never : row.never_says) {
      EXPECT_EQ(text.find(filled(never)), std::string::npos) << never << "\n" << text;
    }
  }
  EXPECT_FALSE(fs::exists(kRepo + "/mods/plugins_data"));  // the refused launch wrote nothing
}

}  // namespace

// The stand-in host and the tool name the same bad path or timeline word to the same user in one
// escaping style: raw control bytes never reach the terminal, readable UTF-8 stays readable.
#include <sys/wait.h>

#include <cstdio>

#include "cli_test_support.hpp"

namespace {

using q2cli_test::run;
using q2cli_test::TempDir;
using q2cli_test::write_file;

// What q2host writes to stderr for these arguments.
std::string host_stderr(const std::vector<std::string>& args) {
  std::string cmd = Q2HOST_EXE;
  for (const std::string& a : args) cmd += " '" + a + "'";
  FILE* pipe = ::popen((cmd + " 2>&1 >/dev/null").c_str(), "r");
  if (pipe == nullptr) return "";
  std::string out;
  char buf[4096];
  for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;) out.append(buf, n);
  ::pclose(pipe);
  return out;
}

struct Case {
  std::string name;
  std::string script_name;  // the timeline's file name ("" for none)
  std::string script;       // its text
  std::string mods;         // the mods root ("" for the staged one)
  std::string says;         // in both tools' first line, after their own prefix
};

TEST(EscapingAlike, HostAndToolShowTheSameBytesTheSameWay) {
  TempDir dir;
  const auto s = q2cli_test::stage_with(dir, {});
  const std::string d = dir.path();
  const std::vector<Case> cases = {
      {"control bytes in a timeline path", "t\xff\x1b[2J.txt", "5 frob\n", "",
       d + "/t\\xff\\x1b[2J.txt:1: unknown verb 'frob'"},
      {"UTF-8 in a timeline word", "t.txt", "5 caf\xc3\xa9\n", "",
       d + "/t.txt:1: unknown verb 'caf\xc3\xa9'"},
      {"an invalid byte in a timeline word", "t.txt", "5 fr\xffob\n", "",
       d + "/t.txt:1: unknown verb 'fr\\xffob'"},
      {"a missing mods root with a control byte", "", "",
       d + "/no\x1b"
           "root",
       d + "/no\\x1broot"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string mods = c.mods.empty() ? s.root : c.mods;
    std::vector<std::string> host = {"--quiet", "--mods", mods, "--content", s.content};
    std::vector<std::string> tool = {"launch", mods, "--content", s.content};
    if (!c.script_name.empty()) {
      write_file(d + "/" + c.script_name, c.script);
      for (auto* args : {&host, &tool}) {
        args->insert(args->end(), {"--script", d + "/" + c.script_name});
      }
    }
    const std::string from_host = host_stderr(host);
    const std::string from_tool = run(tool).err;
    EXPECT_NE(from_host.find(c.says), std::string::npos) << from_host;
    EXPECT_NE(from_tool.find(c.says), std::string::npos) << from_tool;
    EXPECT_EQ(from_host.find('\x1b'), std::string::npos);
  }
}

}  // namespace

// q2host: the stand-in host's command line.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "q2host/launch.hpp"
#include "q2host/options.hpp"
#include "q2host/text_safe.hpp"

// Messages name paths and words from the user's files: shown escaped, as q2mods shows them.
int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  const q2host::CommandLine cl = q2host::parse_command_line(args);
  switch (cl.action) {
    case q2host::CommandLine::Action::kHelp:
      std::fputs(q2host::usage_text().c_str(), stdout);
      return 0;
    case q2host::CommandLine::Action::kError:
      std::fprintf(stderr, "q2host: %s\ntry 'q2host --help'\n",
                   q2host::terminal_safe(cl.message).c_str());
      return 2;
    case q2host::CommandLine::Action::kRun:
      break;
  }
  // A root that is not there is a mistake in the arguments (exit status 2), as in q2mods.
  std::error_code ec;
  for (const auto& [flag, dir] : {std::pair{"--mods", cl.options.mods_root},
                                  std::pair{"--content", cl.options.content_root}}) {
    if (!std::filesystem::is_directory(dir, ec)) {
      std::fprintf(stderr, "q2host: %s %s is not a directory\ntry 'q2host --help'\n", flag,
                   q2host::terminal_safe(dir).c_str());
      return 2;
    }
  }
  const q2host::RunReport report = q2host::run_host(cl.options);
  if (!report.ok) {
    std::fprintf(stderr, "q2host: %s\n", q2host::terminal_safe(report.error).c_str());
    return 1;
  }
  // A companion that acted on what it does not own fails the run, however well it went on.
  std::size_t breaches = 0;
  for (const q2host::LaunchReport& launch : report.launches) {
    breaches += launch.ownership_violations.size();
  }
  if (breaches > 0) {
    std::fprintf(stderr, "q2host: %zu ownership violation(s)\n", breaches);
    return 1;
  }
  return 0;
}

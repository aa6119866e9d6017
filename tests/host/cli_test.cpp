/*
 * Feeds argument lists straight to the command line parser and inspects the returned value,
 * without starting a host. Accepted lists are checked through the parsed options, rejected ones
 * through a piece of the error message. The action is looked at first in each test, since it tells
 * whether options or message is the part to read. Rejections live in a table, so a new one needs a
 * row and no new test body.
 */
#include <gtest/gtest.h>

#include <ostream>

#include "q2host/options.hpp"

namespace {

using q2host::CommandLine;
using q2host::parse_command_line;

TEST(HostCli, ParsesEveryOptionAndKeepsDefaults) {
  // The smallest accepted command line. Its result is kept for the whole test, so later blocks can
  // show that an option left out has its default.
  const CommandLine defaults = parse_command_line({"--mods", "m", "--content", "c"});
  // Asserted, not merely expected: after a failed parse the option checks below would only add
  // noise, and the parser's message explains the failure.
  ASSERT_EQ(defaults.action, CommandLine::Action::kRun) << defaults.message;
  EXPECT_EQ(defaults.options.frames, 120);
  EXPECT_EQ(defaults.options.launches, 1);
  EXPECT_TRUE(defaults.options.log_file.empty());
  EXPECT_EQ(defaults.options.package_tier, "720p");

  // Mixes "--name value" with "--name=value" on purpose, so both spellings are covered in one
  // call.
  const CommandLine all = parse_command_line(
      {"--mods", "m", "--content=c", "--frames", "5", "--launches=3", "--log", "x.log",
       "--memory-limit", "1048576", "--package-tier", "1080p", "--quiet", "--timeout", "30"});
  ASSERT_EQ(all.action, CommandLine::Action::kRun) << all.message;
  EXPECT_EQ(all.options.mods_root, "m");
  EXPECT_EQ(all.options.content_root, "c");
  EXPECT_EQ(all.options.frames, 5);
  EXPECT_EQ(all.options.launches, 3);
  EXPECT_EQ(all.options.log_file, "x.log");
  EXPECT_EQ(all.options.memory_limit, 1048576u);
  EXPECT_EQ(all.options.package_tier, "1080p");
  EXPECT_FALSE(all.options.log_to_stderr);
  EXPECT_EQ(all.options.timeout_seconds, 30);
  EXPECT_EQ(defaults.options.timeout_seconds, 0);  // the host itself never stops a launch

  // A repeated option adds to the list in the order given and does not replace the earlier value:
  // A followed by =B yields {"A", "B"}.
  const CommandLine fixtures =
      parse_command_line({"--mods", "m", "--content", "c", "--run-flag", "A", "--run-flag=B",
                          "--install-screen", "Panel", "--install-screen-frame", "7"});
  ASSERT_EQ(fixtures.action, CommandLine::Action::kRun) << fixtures.message;
  EXPECT_EQ(fixtures.options.run_flags, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(fixtures.options.install_screen, "Panel");
  EXPECT_EQ(fixtures.options.install_screen_frame, 7);
  EXPECT_TRUE(defaults.options.run_flags.empty());
  EXPECT_TRUE(defaults.options.install_screen.empty());

  // The trailing star is kept as written; the parser stores the pattern and does not expand it
  // into member names.
  const CommandLine port = parse_command_line({"--mods", "m", "--content", "c", "--without-native",
                                               "filesize", "--without-native=dualscreen_*"});
  ASSERT_EQ(port.action, CommandLine::Action::kRun) << port.message;
  EXPECT_EQ(port.options.native_absent, (std::vector<std::string>{"filesize", "dualscreen_*"}));
  EXPECT_TRUE(defaults.options.native_absent.empty());
}

TEST(HostCli, HelpWinsOverEverything) {
  // The bad frame count ahead of --help decides the outcome here, so the result is an error and
  // not the help.
  EXPECT_EQ(parse_command_line({"--frames", "x", "--help"}).action, CommandLine::Action::kError);
  EXPECT_EQ(parse_command_line({"--help"}).action, CommandLine::Action::kHelp);
  // Help is given although --content is absent, so the check for required options must not come
  // before it.
  EXPECT_EQ(parse_command_line({"--mods", "m", "-h"}).action, CommandLine::Action::kHelp);
}

// The name becomes part of the test's name, so it must be unique in the table and made of letters
// and digits. The message is a fragment, not the full text.
struct BadArgs {
  std::string name;
  std::vector<std::string> args;
  std::string message;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadArgs. Failures then show the row's name and not a dump of its contents.
void PrintTo(const BadArgs& c, std::ostream* os) { *os << c.name; }

class HostCliErrors : public ::testing::TestWithParam<BadArgs> {};

TEST_P(HostCliErrors, NamesTheProblem) {
  const CommandLine cl = parse_command_line(GetParam().args);
  EXPECT_EQ(cl.action, CommandLine::Action::kError);
  EXPECT_NE(cl.message.find(GetParam().message), std::string::npos) << cl.message;
}

// Most rows supply both required options, so the error can only come from the argument under test.
// QuietWithValue leaves out --content and still expects the complaint about the value, which fixes
// which error is reported first. ZeroTimeout shows that 0, the default, is refused when given
// explicitly. Quoted fragments such as '12x' check that the message repeats the offending value.
INSTANTIATE_TEST_SUITE_P(
    Table, HostCliErrors,
    ::testing::Values(
        BadArgs{"NoMods", {"--content", "c"}, "--mods DIR is required"},
        BadArgs{"NoContent", {"--mods", "m"}, "--content DIR is required"},
        BadArgs{"ModsWithoutValue", {"--mods"}, "--mods needs a value"},
        BadArgs{
            "UnknownArgument", {"--mods", "m", "--content", "c", "--bogus"}, "unknown argument"},
        BadArgs{"NegativeFrames", {"--mods", "m", "--content", "c", "--frames", "-1"}, "--frames"},
        BadArgs{"FramesNotANumber", {"--mods", "m", "--content", "c", "--frames", "12x"}, "'12x'"},
        BadArgs{"ZeroLaunches", {"--mods", "m", "--content", "c", "--launches", "0"}, "--launches"},
        BadArgs{"EmptyLogName", {"--mods", "m", "--content", "c", "--log="}, "--log needs"},
        BadArgs{"MemoryLimitTooSmall",
                {"--mods", "m", "--content", "c", "--memory-limit", "10"},
                "--memory-limit"},
        BadArgs{"ZeroTimeout", {"--mods", "m", "--content", "c", "--timeout", "0"}, "'0'"},
        BadArgs{"QuietWithValue", {"--quiet=yes", "--mods", "m"}, "takes no value"},
        BadArgs{
            "BadPackageTier", {"--mods", "m", "--content", "c", "--package-tier", "4k"}, "'4k'"},
        BadArgs{
            "RunFlagWithComma", {"--mods", "m", "--content", "c", "--run-flag", "A,B"}, "'A,B'"},
        BadArgs{"EmptyInstallScreen",
                {"--mods", "m", "--content", "c", "--install-screen="},
                "--install-screen needs"},
        BadArgs{"InstallScreenFrameNotANumber",
                {"--mods", "m", "--content", "c", "--install-screen-frame", "soon"},
                "'soon'"},
        BadArgs{"WithoutARequiredNativeMember",
                {"--mods", "m", "--content", "c", "--without-native", "readfile"},
                "--without-native wants a member a port's table may lack"}),
    [](const auto& info) { return info.param.name; });

}  // namespace

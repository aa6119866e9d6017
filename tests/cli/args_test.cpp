// The command line itself: option parsing, help on every subcommand, usage errors.
#include "args.hpp"

#include "cli_test_support.hpp"

namespace {

using q2cli::OptionSpec;
using q2cli_test::run;

// Tests the command line at two levels: parse_args is called directly with a small option table,
// and whole commands go through run, which yields an exit status and both output streams. The
// table has a value, a list and a flag option, so the parser cases do not depend on the real
// commands' options. Help must end with status 0, while a bad invocation must give 2, reported as
// text and then again as JSON.
const std::vector<OptionSpec> kSpecs = {{"--into", OptionSpec::Kind::kValue},
                                        {"--plugin", OptionSpec::Kind::kList},
                                        {"--force", OptionSpec::Kind::kFlag}};

TEST(Args, ParsesValuesListsAndFlags) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> plugins;
    std::string into;
    bool force;
    std::vector<std::string> positional;
    std::string error;
  };
  // A list option takes words up to the next option and grows when repeated, so --plugin a
  // --plugin=b gives a and b. A bare -- ends the options, which makes the --plugin after it
  // positional.
  const std::vector<Case> cases = {
      {{"--plugin", "a", "b", "--into", "x"}, {"a", "b"}, "x", false, {}, ""},
      {{"--plugin", "a", "--plugin=b", "--force"}, {"a", "b"}, "", true, {}, ""},
      {{"root", "--into=y", "--", "--plugin"}, {}, "y", false, {"root", "--plugin"}, ""},
      {{"--plugin"}, {}, "", false, {}, "--plugin needs at least one value"},
      {{"--into"}, {}, "", false, {}, "--into needs a value"},
      {{"--force=1"}, {}, "", false, {}, "--force takes no value"},
      {{"--nope"}, {}, "", false, {}, "unknown option --nope"},
  };
  for (const Case& c : cases) {
    const q2cli::ParsedArgs a = q2cli::parse_args(c.args, kSpecs);
    EXPECT_EQ(a.error, c.error);
    // After an expected error only the message is compared; what was parsed before it is left
    // open.
    if (c.error.empty()) {
      EXPECT_EQ(a.list("--plugin"), c.plugins);
      EXPECT_EQ(a.value("--into"), c.into);
      EXPECT_EQ(a.has("--force"), c.force);
      EXPECT_EQ(a.positional, c.positional);
    }
  }
}

TEST(Cli, EveryCommandHasHelpWithExitCodes) {
  // stage and launch stand here without the options they otherwise require, so help has to win
  // over those checks.
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"--help"},
                                             {"stage", "--help"},
                                             {"check", "--help"},
                                             {"launch", "--help"},
                                             {"check", "-h"}}) {
    const auto r = run(args);
    EXPECT_EQ(r.status, 0) << args.front();
    EXPECT_NE(r.out.find("usage: q2mods"), std::string::npos);
    EXPECT_NE(r.out.find("0 ok; 1 something would fail or failed; 2 usage error"),
              std::string::npos);
  }
}

TEST(Cli, UsageErrorsExitWithTwo) {
  q2cli_test::TempDir dir;
  // A path that does not exist counts as a usage error with status 2, not as a failed check with
  // status 1.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"stage", "--into", dir / "m"},                           // no --runtime
      {"stage", "--runtime", dir.path(), "--into", dir / "m"},  // not a runtime tree
      {"check"},
      {"check", dir / "missing"},
      {"check", dir.path(), "--content", dir / "missing"},
      {"launch", dir.path()},  // no --content
      {"launch", dir.path(), "--content", dir.path(), "--launches", "0"},
      {"launch", dir.path(), "--content", dir.path(), "--frames", "x"},
      {"launch", dir / "missing", "--content", dir.path()},
  };
  // Taken by value because --json is appended below; the empty case then becomes --json alone,
  // which must still give 2.
  for (auto args : cases) {
    const auto r = run(args);
    EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args.front()) << ": " << r.err;
    EXPECT_NE(r.err.find("try 'q2mods"), std::string::npos);
    // Asked for JSON, the usage error is JSON too.
    args.push_back("--json");
    const auto j = run(args);
    EXPECT_EQ(j.status, 2);
    const auto v = q2cli_test::parse_json(j.out);
    EXPECT_TRUE(v["usage_error"].boolean);
    EXPECT_FALSE(v["ok"].boolean);
    EXPECT_FALSE(v["error"].text.empty());
  }
}

}  // namespace

// q2mods launch: failures that used to show only in the log are findings, placed by their
// timeline line where there is one.
#include "cli_test_support.hpp"

namespace {

using q2cli_test::JValue;
using q2cli_test::parse_json;
using q2cli_test::run;
using q2cli_test::TempDir;
using q2cli_test::write_file;

// Drives one launch per table row and expects a given failure to surface in the JSON report. Each
// row supplies a timeline, optional arguments and the finding it must produce. The loop stages a
// new root, writes the timeline, runs the launch, then looks for the finding under its category
// and derives the exit status from that same category.
struct Case {
  std::string name;
  std::string timeline;
  std::vector<std::string> extra;  // further arguments; "@" stands for the temp directory
  bool companion_on;               // the enabled set switches the companion on
  std::string category;
  // Matched as a substring, so a row may stop before text that varies, as "(the launch ended after
  // " does. "@" is expanded here as well.
  std::string finding;
};

TEST(LogFindings, EachFailureOnlyTheLogSawIsAFinding) {
  const std::vector<Case> cases = {
      {"trait without a run",
       "5 trait add Foo\n10 end\n",
       {},
       false,
       "warnings",
       "launch 1: timeline line 1: trait add Foo failed: no run"},
      {"room without a run",
       "6 room Annex\n10 end\n",
       {},
       false,
       "warnings",
       "launch 1: timeline line 1: room Annex failed: no run to enter Annex in"},
      {"an event after end",
       "10 end\n20 run start\n",
       {},
       false,
       "warnings",
       "launch 1: timeline line 2: never ran: 20 run start (the launch ended after "},
      {"an event past --frames",
       "50 run start\n",
       {"--frames", "5"},
       false,
       "warnings",
       "launch 1: timeline line 1: never ran: 50 run start (the launch ended after 5 frame(s))"},
      {"a companion directory that cannot be made",
       "30 end\n",
       {"--companion", "@/file/pics"},
       true,
       "problems",
       "launch 1: --companion: cannot create @/file/pics"},
      {"the companion off in the root",
       "30 end\n",
       {"--companion", "@/pics"},
       false,
       "warnings",
       "--companion @/pics: the companion is off in this root's enabled set, so nothing is drawn"},
      {"a harness routine that fails",
       "0 fault text-probe\n0 marker create textprobe.on\n300 end\n",
       {},
       false,
       "problems",
       "launch 1: the text probe (textprobe.on) failed (armed by timeline line 2): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto s = q2cli_test::stage_with(dir, {});
    // A regular file in the parent's place makes creating "@/file/pics" fail.
    write_file(dir / "file", "not a directory");
    if (c.companion_on) {
      // Replaces the whole staged list, since write_file truncates.
      write_file(s.root + "/enabled-mods.txt", "Tallisk-DualScreen\n");
    }
    write_file(dir / "t.txt", c.timeline);
    const auto at = [&](std::string text) {
      // Each search restarts at the beginning, so the loop ends only because the temp path itself
      // holds no "@".
      for (std::size_t p; (p = text.find('@')) != std::string::npos;) {
        text.replace(p, 1, dir.path());
      }
      return text;
    };
    std::vector<std::string> args = {"launch",   s.root,        "--content", s.content,
                                     "--script", dir / "t.txt", "--json"};
    for (const std::string& e : c.extra) args.push_back(at(e));
    const auto r = run(args);
    const JValue j = parse_json(r.out);
    EXPECT_TRUE(q2cli_test::contains(j[c.category].strings(), at(c.finding))) << r.out;
    // A problem fails the launch with status 1; a warning alone leaves it at 0.
    EXPECT_EQ(r.status, c.category == "problems" ? 1 : 0) << r.out;
  }
}

}  // namespace

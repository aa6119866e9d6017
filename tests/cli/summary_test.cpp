// The per-launch summary read from log lines exactly as the runtime writes them.
#include "cli_test_support.hpp"
#include "launch_summary.hpp"

namespace {

using q2cli::LaunchSummary;
using q2cli::summarise_launch;

// Returns a reference into the summary's own table, so the summary must outlive it; calling this
// on a temporary would leave the reference dangling.
const q2cli::RedirectSource& source(const LaunchSummary& s, const std::string& name) {
  for (const auto& r : s.redirects) {
    if (r.source == name) {
      return r;
    }
  }
  // Static so that the reference returned for an unknown name stays valid. The caller then
  // compares against an empty row, and the test goes on after the recorded failure.
  static const q2cli::RedirectSource none;
  ADD_FAILURE() << "no source " << name;
  return none;
}

TEST(Summary, PluginsGateAndStages) {
  // The lines mix three shapes: complete ones, the errored plugin whose reason is on the indented
  // line after it, and the failed stage whose reason follows the bar. For Dunmore-Cosmetics the
  // first indented line is kept as the error, and the "stack traceback:" after it does not replace
  // it.
  const LaunchSummary s = summarise_launch(
      1,
      {"[info] mods: enabled set -- 7 base + 2 optional on, 9 optional off",
       "[info] plugin Marlow-EnvKit 1.2.0 loaded",
       "[error] plugin Marlow-Settings failed to load: cannot open x/main.lua: No such file",
       "[error] plugin Dunmore-Cosmetics errored:",
       "[error]   plugins/Dunmore-Cosmetics/main.lua:3: boom", "[error]   stack traceback:",
       "[info] plugins: 1 loaded, 2 failed, 1 not staged", "[info]   not staged: Orrin-Yorvath",
       "[error] mods: step report failed: the loader has no report  <lua heap 417 kb>",
       "late gate: mod-utility library injected into the host globals: true",
       "STAGE FAILED: install panel watcher", "  | runtime/boot/late_phase.lua:73: attempt to call",
       "q2host: launch 1 done: frames=120 frame_errors=2 late_done_calls=1"});
  EXPECT_TRUE(s.plugins_seen);
  EXPECT_EQ(s.plugins_loaded, 1);
  EXPECT_EQ(s.plugins_failed, 2);
  EXPECT_EQ(s.plugins_not_staged, 1);
  EXPECT_EQ(s.loaded, (std::vector<std::string>{"Marlow-EnvKit 1.2.0"}));
  ASSERT_EQ(s.failures.size(), 2u);
  EXPECT_EQ(s.failures[0].first_error, "cannot open x/main.lua: No such file");
  EXPECT_EQ(s.failures[1].guid, "Dunmore-Cosmetics");
  EXPECT_EQ(s.failures[1].first_error, "plugins/Dunmore-Cosmetics/main.lua:3: boom");
  EXPECT_EQ(s.not_staged, (std::vector<std::string>{"Orrin-Yorvath"}));
  // The gate is kept as the text of the log, not as a bool, which leaves room for an empty value
  // when the line was never written.
  EXPECT_EQ(s.late_gate, "true");
  // The rows are in log order, with the step's failure before the stage's. The step's line ended
  // in a heap note, which is not in its row.
  EXPECT_EQ(s.stage_failures,
            (std::vector<std::string>{
                "loader step report: the loader has no report",
                "install panel watcher: runtime/boot/late_phase.lua:73: attempt to call"}));
  EXPECT_TRUE(s.done);
  EXPECT_EQ(s.frame_errors, 2);
}

// The runtime appends the heap note to every line that mentions an install: a plugin whose name
// does is read like any other, and so is a line that merely ends with the note.
TEST(Summary, HeapNoteOnAnyLineIsNotPartOfIt) {
  // The note sits at the end of a line, exactly where a free text such as "boom" is captured.
  // Unless it is removed before the line is matched, it would end up in the error, or keep the
  // loaded line from matching at all.
  const LaunchSummary s = summarise_launch(
      1, {"[info] plugin Vell-AutoInstaller 2.0.1 loaded  <lua heap 418 kb>",
          "[error] plugin Vell-Uninstaller failed to load: boom  <lua heap 419 kb>",
          "[info] plugins: 1 loaded, 1 failed, 0 not staged",
          "[error] mods: step install_panel failed: no panel  <lua heap 420 kb>"});
  EXPECT_EQ(s.loaded, (std::vector<std::string>{"Vell-AutoInstaller 2.0.1"}));
  ASSERT_EQ(s.failures.size(), 1u);
  EXPECT_EQ(s.failures[0].guid, "Vell-Uninstaller");
  EXPECT_EQ(s.failures[0].first_error, "boom");
  EXPECT_EQ(s.stage_failures, (std::vector<std::string>{"loader step install_panel: no panel"}));
}

// A mods root that ships no companion module is no failed launch; a companion that breaks is.
TEST(Summary, AbsentCompanionIsANoteNotAFailure) {
  // Both halves of this test start with the same failed stage, so only the line after it decides.
  // A message that runtime/dual_screen.lua cannot be read means that no companion is there,
  // whereas an error at a line inside that file means it was read and then broke.
  const std::string absent =
      "  | runtime/boot/late_phase.lua:66: cannot read runtime/dual_screen.lua: /m/runtime/"
      "dual_screen.lua: No such file or directory";
  const LaunchSummary shipped_none =
      summarise_launch(1, {"STAGE FAILED: install dual screen companion", absent});
  EXPECT_TRUE(shipped_none.companion_absent);
  EXPECT_TRUE(shipped_none.stage_failures.empty());

  const LaunchSummary broken = summarise_launch(
      1, {"STAGE FAILED: install dual screen companion", "  | runtime/dual_screen.lua:3: boom"});
  EXPECT_FALSE(broken.companion_absent);
  EXPECT_EQ(broken.stage_failures, (std::vector<std::string>{"install dual screen companion: "
                                                             "runtime/dual_screen.lua:3: boom"}));
}

TEST(Summary, BakeRedirectsRecordsAndConfig) {
  struct Case {
    std::string name;
    std::vector<std::string> lines;
    std::string state;
    long long baked, reused, failed;
  };
  // The first number of the totals line counts as baked when the cache was rebuilt (4) and as
  // reused when it was current (3), so the other of the two must be 0. Inert hooks count as
  // failed, 2 here. An empty log leaves the state empty and the counts at 0, which is not the same
  // as the "no hooks" state.
  const std::vector<Case> cases = {
      {"rebuilt",
       {"[info] sjson: 5 hooked file(s), cache needs rebuilding",
        "[info] sjson: 4 redirected, 0 skipped, 1 failed (9 live redirects)"},
       "rebuilt",
       4,
       0,
       1},
      {"current",
       {"[info] sjson: 3 hooked file(s), cache is current",
        "[info] sjson: 3 redirected, 0 skipped, 0 failed (7 live redirects)"},
       "current",
       0,
       3,
       0},
      {"no hooks", {"[info] sjson: no hooks registered, nothing to pre-bake"}, "no hooks", 0, 0, 0},
      {"inert",
       {"[warn] sjson: no path-redirect support in this build; 2 hook(s) will be INERT"},
       "inert",
       0,
       0,
       2},
      {"not run", {}, "", 0, 0, 0},
  };
  for (const Case& c : cases) {
    const LaunchSummary s = summarise_launch(1, c.lines);
    EXPECT_EQ(s.bake_state, c.state) << c.name;
    EXPECT_EQ(s.hooks_baked, c.baked) << c.name;
    EXPECT_EQ(s.hooks_reused, c.reused) << c.name;
    EXPECT_EQ(s.hooks_failed, c.failed) << c.name;
  }

  // One log with a line from nearly every source, so that patterns with similar openings are tried
  // against each other. Two lines start with §3.4 but fill different fields, 1 dropped redirect
  // and 4 skipped files. The tally line also starts with "sjson:" and ends in 3, yet the hook
  // count stays at 2.
  const LaunchSummary s = summarise_launch(
      2,
      {"[info] sjson: 2 hooked file(s), cache needs rebuilding",
       "[error] sjson: /c/Game/Units/Enemies.sjson -> hook returned table, expected string\n"
       "stack traceback:",
       "[warn] D10: Game__Text__en__HelpText.sjson -- dropping record 2 of 5 (no Id key); the last "
       "good id before it is \"Hello\". Left in place it would have deleted the 3 record(s) behind "
       "it with no log line at all.",
       "[info] D10: Game__Text__en__HelpText.sjson -- 4 record(s) kept, 1 dropped, 0 reordered",
       "[warn] D10: Game__Text__de__X.sjson is not a {lang,Texts} file the engine could read at "
       "all; left untouched",
       "[info] sjson: Yorvath hook tally after the bake = 3",
       "[info] D4: 3 registered file(s) redirected (2 sjson + 2 plugin registrations, 1 already "
       "claimed by a hook)",
       "[info] D7: mirrored 4 generated sjson path(s) into the redirect table (1 already claimed "
       "by "
       "a hook or an in-install registration)",
       "[info] D4b: mirrored 6 mod Content/ path(s) into the redirect table (2 already claimed by "
       "a "
       "hook or registration, 1 package(s) expanded to 720p+1080p)",
       "[info] D14: 2 of 3 mod voice bank(s) had no actor the engine could name; Game/Audio.sjson "
       "extended -> /m/plugins_data/_sjson_cache/Game__Audio.sjson",
       "[info] sjson: carried 5 redirect(s) forward from the previous bake",
       "[info] sjson: dropped 2 stale redirect(s) belonging to disabled plugin(s)",
       "[info] §3.4: dropped 1 carried-forward redirect(s) for locales other than en/en",
       "[info] sjson: 1 redirected, 0 skipped, 1 failed (21 live redirects)",
       "[info] §3.4: 4 hooked Text file(s) skipped -- active language is en, and the engine only",
       "[info] config: flushed 2 changed config file(s) to disk",
       "[warn] config: flush failed for /m/config/X-Y.cfg"});
  // The 2 hooks are the 1 baked and the 1 failed from the totals line; the 4 skipped for their
  // language are counted separately.
  EXPECT_EQ(s.hooks, 2);
  EXPECT_EQ(s.hooks_baked, 1);
  EXPECT_EQ(s.hooks_failed, 1);
  EXPECT_EQ(s.hooks_filtered, 4);
  EXPECT_EQ(s.live_redirects, 21);
  EXPECT_EQ(s.bake_errors,
            (std::vector<std::string>{
                "/c/Game/Units/Enemies.sjson -> hook returned table, expected string"}));
  ASSERT_EQ(s.dropped_records.size(), 1u);
  EXPECT_EQ(s.dropped_records[0].file, "Game__Text__en__HelpText.sjson");
  EXPECT_EQ(s.dropped_records[0].record, 2);
  EXPECT_EQ(s.dropped_records[0].of, 5);
  EXPECT_EQ(s.dropped_records[0].reason, "no Id key");
  EXPECT_EQ(s.dropped_records[0].last_good_id, "\"Hello\"");
  EXPECT_EQ(s.untouched_text_files, (std::vector<std::string>{"Game__Text__de__X.sjson"}));
  // The bake's row comes from the totals line, which has 1 redirected, and not from the 21 live
  // redirects, which cover all sources.
  EXPECT_EQ(source(s, "bake").added, 1);
  EXPECT_EQ(source(s, "registrations").added, 3);
  // 2 sjson and 2 plugin registrations make 4, of which 3 were redirected and 1 was already
  // claimed by a hook.
  EXPECT_EQ(source(s, "registrations").already_claimed, 1);
  EXPECT_EQ(source(s, "generated sjson").added, 4);
  EXPECT_EQ(source(s, "content mirror").added, 6);
  EXPECT_EQ(source(s, "content mirror").already_claimed, 2);
  // The 2 of 3 voice banks are not the figure here: the line reports one extended file, so one
  // redirect was added.
  EXPECT_EQ(source(s, "voice actors").added, 1);
  EXPECT_EQ(s.carried, 5);
  EXPECT_EQ(s.dropped_disabled, 2);
  EXPECT_EQ(s.dropped_locale, 1);
  EXPECT_EQ(s.config_flushed, 2);
  EXPECT_EQ(s.config_flush_failed, (std::vector<std::string>{"/m/config/X-Y.cfg"}));
  const auto failures = q2cli::launch_failures(s);
  // Searched for and not compared as a whole list, because this log has other problems too, such
  // as a late gate that was never reached.
  EXPECT_NE(std::find(failures.begin(), failures.end(), "1 hook(s) failed"), failures.end());
  // The violation gets a summary of its own, to show that it alone is enough to be listed among
  // the failures.
  const auto breached = q2cli::launch_failures(summarise_launch(
      1, {"[info] q2host: ownership violation: SetAlpha from the companion acts on object 1"}));
  EXPECT_NE(std::find(breached.begin(), breached.end(),
                      "the companion broke the ownership rule: SetAlpha from the companion acts on "
                      "object 1"),
            breached.end());
  EXPECT_NE(std::find(failures.begin(), failures.end(), "late gate: not reached"), failures.end());

  // The JSON form parses and carries the same figures.
  const auto j = q2cli_test::parse_json(q2cli::launch_json(s).dump());
  EXPECT_EQ(j["hooks"]["baked"].num(), 1);
  // The index relies on the fixed order of the sources: bake, registrations, generated sjson,
  // content mirror, voice actors. A source inserted before the fourth would break these two
  // checks.
  EXPECT_EQ(j["redirects"]["sources"][3]["source"].text, "content mirror");
  EXPECT_EQ(j["redirects"]["sources"][3]["added"].num(), 6);
  // The quotes belong to the value, so this also shows that they are escaped on writing and
  // restored on parsing.
  EXPECT_EQ(j["text_records_dropped"][0]["last_good_id"].text, "\"Hello\"");
  EXPECT_EQ(j["config"]["flushed"].num(), 2);
}

// Each totals line a launch that got so far always writes; without it the verdict fails, since
// the figures built from the log are incomplete.
TEST(Summary, AMissingTotalsLineIsAProblem) {
  // These five lines form a complete log with consistent figures, 1 hooked file and 1 redirected.
  // Each case below leaves some of them out, so that a complaint can be traced to the line that is
  // gone.
  const std::string plugins = "[info] plugins: 8 loaded, 0 failed, 0 not staged";
  const std::string gate = "late gate: mod-utility library injected into the host globals: true";
  const std::string hooked = "[info] sjson: 1 hooked file(s), cache needs rebuilding";
  const std::string totals = "[info] sjson: 1 redirected, 0 skipped, 0 failed (1 live redirects)";
  const std::string done = "q2host: launch 1 done: frames=5 frame_errors=0 late_done_calls=1";
  struct Case {
    std::vector<std::string> lines;
    std::string missing;  // "" when nothing is
  };
  // The bake's two lines are owed only once the late gate was reached. With the gate in the log,
  // dropping either one is reported by name; in the last case the gate is gone as well, and
  // nothing is said about the bake.
  const std::vector<Case> cases = {
      {{plugins, gate, hooked, totals, done}, ""},
      {{gate, hooked, totals, done}, "plugins: N loaded, N failed, N not staged"},
      {{plugins, gate, totals, done}, "sjson: N hooked file(s), cache ..."},
      {{plugins, gate, hooked, done}, "sjson: N redirected, N skipped, N failed (N live ...)"},
      // The late phase never ran: no bake lines are owed (the gate is the problem then).
      {{plugins, done}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    const std::vector<std::string> failures = q2cli::launch_failures(summarise_launch(1, c.lines));
    // Only complaints about totals lines are collected. Others may be in the list, as the one
    // about the gate in the last case, and are not the subject here.
    std::vector<std::string> lacking;
    for (const std::string& f : failures) {
      if (f.starts_with("the log lacks the totals line")) lacking.push_back(f);
    }
    if (c.missing.empty()) {
      // front() on an empty vector would be undefined, but googletest evaluates the streamed
      // message only when the check fails, and then there is an element.
      EXPECT_TRUE(lacking.empty()) << lacking.front();
    } else {
      // Compares the whole list, so the one dropped line must give exactly one complaint and no
      // second one for a line that is present.
      EXPECT_EQ(lacking, (std::vector<std::string>{
                             "the log lacks the totals line \"" + c.missing +
                             "\": the runtime's own logging broke, and the figures above are "
                             "incomplete"}));
    }
  }
}

}  // namespace

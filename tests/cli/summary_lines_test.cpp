// Every format of mods/runtime/log_lines.lua, written the way its writer writes it (the runtime
// with string.format, the stand-in host through the generated header), read by the summary into
// the row it fills. A format changed on one side only, or a line the table does not cover,
// fails here.
#include <functional>
#include <lua.hpp>
#include <memory>
#include <set>

#include "cli_test_support.hpp"
#include "fs_util.hpp"
#include "launch_cmd.hpp"
#include "launch_progress.hpp"
#include "launch_summary.hpp"
#include "line_pattern.hpp"
#include "q2host/data_files.hpp"
#include "q2host/log_line.hpp"
#include "q2mods/layout.hpp"

namespace {

using q2cli::LaunchSummary;
namespace lines = q2mods::log_lines;

// Writes lines from the formats of the data file and remembers which it used.
class LineWriter {
 public:
  // The Lua state is owned by a unique_ptr whose deleter is lua_close, so it closes with the
  // writer. A data file that can't be read and one that can't be evaluated both end in
  // ADD_FAILURE, which records the failure but lets the constructor finish. An unreadable file
  // leaves `error` empty, so the message then ends after the colon.
  LineWriter() : L_(luaL_newstate(), lua_close) {
    luaL_openlibs(L_.get());
    const auto text = q2cli::read_file(q2cli_test::kRepo + "/mods/runtime/log_lines.lua");
    std::string error;
    if (!text || !q2host::evaluate_data_file(*text, "runtime/log_lines.lua", &formats_, &error)) {
      ADD_FAILURE() << "runtime/log_lines.lua: " << error;
    }
  }

  // As the runtime writes it: string.format of the file's format, numbers given as text.
  std::string lua(const std::string& key, const std::vector<std::string>& values) {
    // The stack holds the `string` table, then `format`, the format text and the values. lua_pcall
    // takes away everything from `format` up and leaves one slot, the result or the error message,
    // above the table. That is why both exits pop two: a different count would let the stack grow
    // or underflow over the many calls made on this one state.
    lua_State* L = L_.get();
    lua_getglobal(L, "string");
    lua_getfield(L, -1, "format");
    lua_pushstring(L, format_of(key).c_str());
    // Numbers go in as strings because string.format converts numeric text itself for a conversion
    // such as %d. Text that is no number, or too few values for the format, raises a Lua error,
    // which the protected call turns into a test failure instead of a crash.
    for (const std::string& v : values) lua_pushstring(L, v.c_str());
    // The argument count is the values plus one, since the format text is itself the first
    // argument of string.format.
    if (lua_pcall(L, static_cast<int>(values.size()) + 1, 1, 0) != LUA_OK) {
      ADD_FAILURE() << key << ": " << lua_tostring(L, -1);
      lua_pop(L, 2);
      return "";
    }
    // Copied into a std::string before the pop, because Lua may free the string once it is off the
    // stack.
    std::string line = lua_tostring(L, -1);
    lua_pop(L, 2);
    return line;
  }

  // As the stand-in host writes it, from the header generated out of the same file.
  std::string host(const std::string& key, const lines::Format& format,
                   std::initializer_list<std::string_view> values) {
    // format_of does two jobs here: it supplies the data file's text to compare with the header's
    // and it marks the key as used, so a line written by the host counts in unused() as well. The
    // caller must pass the key and the constant that belong together, or the comparison fails.
    EXPECT_EQ(format.text, format_of(key)) << "the generated header is stale";
    return q2host::log_line(format, values);
  }

  // The formats of the file that no case wrote, but for `exempt`.
  std::vector<std::string> unused(const std::set<std::string>& exempt) const {
    // Walks the fields of the data file and not the used keys, so a format newly added to the file
    // shows up here until some case writes it. Fields that hold something other than a string are
    // no formats and are passed over.
    std::vector<std::string> out;
    for (const auto& [key, value] : formats_.fields) {
      if (value.type == q2host::DataValue::Type::kString && !used_.contains(key) &&
          !exempt.contains(key)) {
        out.push_back(key);
      }
    }
    return out;
  }

 private:
  // Both lua() and host() look up their text here, which keeps the record of used keys complete.
  // The key is recorded before the lookup; an unknown one does no harm in the set, since unused()
  // only asks about keys the file has. It yields an empty format and a test failure.
  std::string format_of(const std::string& key) {
    used_.insert(key);
    const q2host::DataValue* v = formats_.field(key);
    if (v == nullptr || v->type != q2host::DataValue::Type::kString) {
      ADD_FAILURE() << "no format " << key;
      return "";
    }
    return v->text;
  }

  // The deleter type is a plain function pointer, so lua_close has to be handed over when the
  // pointer is built; the type alone would not know how to free the state.
  std::unique_ptr<lua_State, void (*)(lua_State*)> L_;
  q2host::DataValue formats_;
  // Grows over the life of the writer and is never cleared. The check for unwritten formats
  // therefore holds only if one writer serves all the cases.
  std::set<std::string> used_;
};

// One round trip: `write` produces the log lines of a launch and `expect` checks the summary read
// from them. The two are kept apart so that the test itself runs the summary in between, and
// `name` labels a failure in the trace.
struct Case {
  std::string name;
  std::function<std::vector<std::string>(LineWriter&)> write;
  std::function<void(const LaunchSummary&)> expect;
};

using Lines = std::vector<std::string>;
using Strings = std::vector<std::string>;

// The redirect table as "source added/claimed", in its order; "-" for a source with no line.
Strings redirect_rows(const LaunchSummary& s) {
  Strings out;
  for (const q2cli::RedirectSource& r : s.redirects) {
    // Added 3 and claimed 1 give "registrations 3/1", while a source whose `seen` is false gives
    // "bake -". The dash keeps a source that said nothing apart from one that reported zero, as
    // "voice actors 0/1" does.
    out.push_back(
        r.source + " " +
        (r.seen ? std::to_string(r.added) + "/" + std::to_string(r.already_claimed) : "-"));
  }
  return out;
}

std::vector<Case> plugin_and_stage_cases() {
  return {
      {"plugins",
       [](LineWriter& w) {
         // The plugin_errored line names the plugin but no reason, so the plugin_traceback line
         // has to come straight after it to supply the first error of Cy-Mod. The totals say 1 not
         // staged while the list below names two plugins: the mismatch shows that the count and
         // the names are read independently of each other.
         return Lines{"[info] " + w.lua("plugin_loaded", {"Ana-Kit", "1.2.0"}),
                      "[error] " + w.lua("plugin_failed", {"Bo-Lib", "cannot open main.lua"}),
                      "[error] " + w.lua("plugin_errored", {"Cy-Mod"}),
                      "[error] " + w.lua("plugin_traceback", {"main.lua:3: boom"}),
                      "[info] " + w.lua("plugins_total", {"1", "2", "1"}),
                      "[info] " + w.lua("not_staged", {"Dee-One, Eve-Two"})};
       },
       [](const LaunchSummary& s) {
         EXPECT_EQ(s.loaded, Strings{"Ana-Kit 1.2.0"});
         // ASSERT and not EXPECT, because the lines below index the vector and must not run on a
         // shorter one. It leaves by a plain return, so it can be used only in a lambda that
         // returns void, as these do.
         ASSERT_EQ(s.failures.size(), 2u);
         EXPECT_EQ(s.failures[0].guid, "Bo-Lib");
         EXPECT_EQ(s.failures[0].first_error, "cannot open main.lua");
         EXPECT_EQ(s.failures[1].guid, "Cy-Mod");
         EXPECT_EQ(s.failures[1].first_error, "main.lua:3: boom");
         EXPECT_TRUE(s.plugins_seen);
         EXPECT_EQ(s.plugins_loaded, 1);
         EXPECT_EQ(s.plugins_failed, 2);
         EXPECT_EQ(s.plugins_not_staged, 1);
         EXPECT_EQ(s.not_staged, (Strings{"Dee-One", "Eve-Two"}));
       }},
      {"late gate", [](LineWriter& w) { return Lines{w.lua("late_gate", {"false"})}; },
       [](const LaunchSummary& s) { EXPECT_EQ(s.late_gate, "false"); }},
      {"stages",
       [](LineWriter& w) {
         // A stage_failed line carries the stage's name and the stage_traceback after it the
         // reason, so the two must stay adjacent to be joined. The companion's pair wraps
         // chunk_unreadable for runtime/dual_screen.lua, which the summary treats as an absent
         // companion. Four failures are written here, but only three reach stage_failures.
         return Lines{w.lua("stage_failed", {"install panel watcher"}),
                      w.lua("stage_traceback", {"late_phase.lua:73: attempt to call"}),
                      w.lua("stage_failed", {"install dual screen companion"}),
                      w.lua("stage_traceback",
                            {w.lua("chunk_unreadable", {"runtime/dual_screen.lua", "no file"})}),
                      "[error] " + w.lua("step_failed", {"report", "no report"}) +
                          w.lua("heap_note", {"417"}),
                      w.lua("late_phase_failed", {})};
       },
       [](const LaunchSummary& s) {
         // The rows keep the order of the log. The loader step's row ends at "no report", so the
         // heap note with 417 that was appended to its line has been taken off.
         EXPECT_EQ(
             s.stage_failures,
             (Strings{"install panel watcher: late_phase.lua:73: attempt to call",
                      "loader step report: no report", "LATE PHASE FAILED (post-import hook)"}));
         EXPECT_TRUE(s.companion_absent);
       }},
      {"enabled set and write guard",
       [](LineWriter& w) {
         // The hint is a format of its own that is passed as the last value of another. The first
         // guard line carries it and the second has an empty string in its place; both must give
         // the bare path, with no part of the hint stuck to it.
         const std::string hint = w.lua("write_guard_hint", {"write-guard.on"});
         return Lines{
             "[warn] " + w.lua("enabled_fallback", {q2mods::layout::kEnabledFile, "is missing"}),
             "[warning] " + w.lua("write_guard", {"observed", "/m/plugins/A/x.txt", hint}),
             "[warning] " + w.lua("write_guard", {"REFUSED", "/m/plugins/A/y.txt", ""})};
       },
       [](const LaunchSummary& s) {
         EXPECT_EQ(s.enabled_fallback, "is missing");
         // The flag is the first word of the line: "observed" becomes false and "REFUSED" becomes
         // true.
         EXPECT_EQ(s.write_guard,
                   (std::vector<std::pair<bool, std::string>>{{false, "/m/plugins/A/x.txt"},
                                                              {true, "/m/plugins/A/y.txt"}}));
       }},
      {"native layer",
       [](LineWriter& w) {
         // bootstrap_unread takes its reason before the phase, yet the row puts the phase first,
         // so "missing", "late" becomes "late phase: missing: ...". The plugin_write line nests
         // two further formats, one that sets runtime_reads and one that gives the refusal's
         // reason. Its path holds a space, so reading up to the next blank would cut it short.
         return Lines{
             w.lua("bootstrap_failed", {"early", "bootstrap.lua:2: x"}),
             w.lua("bootstrap_unread", {"missing", "late", "/m/bootstrap.lua: no file"}),
             w.lua("plugin_write", {"Ana-Kit", "appended to", "/m/a b.txt", "io.open",
                                    "plugins/Ana-Kit/main.lua:12", w.lua("plugin_write_read", {}),
                                    w.lua("plugin_write_refused", {"denied"})}),
             w.lua("plugin_writes_capped", {"64"})};
       },
       [](const LaunchSummary& s) {
         EXPECT_EQ(s.entry_failures,
                   (Strings{"early phase: bootstrap.lua:2: x",
                            "late phase: missing: /m/bootstrap.lua: no file -- the host goes on "
                            "unmodded"}));
         ASSERT_EQ(s.plugin_writes.size(), 1u);
         const q2cli::PluginWrite& p = s.plugin_writes[0];
         // The fields are joined with bars into one string, so a value that slid into the
         // neighbouring field is visible in a single failure message.
         EXPECT_EQ(p.guid + "|" + p.action + "|" + p.path + "|" + p.door + "|" + p.where,
                   "Ana-Kit|appended to|/m/a b.txt|io.open|plugins/Ana-Kit/main.lua:12");
         EXPECT_TRUE(p.runtime_reads);
         EXPECT_EQ(p.refused, "denied");
         EXPECT_TRUE(s.plugin_writes_capped);
       }},
  };
}

std::vector<Case> bake_cases() {
  return {
      {"no hooks", [](LineWriter& w) { return Lines{w.lua("bake_no_hooks", {})}; },
       [](const LaunchSummary& s) { EXPECT_EQ(s.bake_state, "no hooks"); }},
      {"inert", [](LineWriter& w) { return Lines{w.lua("bake_inert", {"3"})}; },
       [](const LaunchSummary& s) {
         // With no redirect support none of the registered hooks can work, so the 3 named in the
         // line are counted as failed.
         EXPECT_EQ(s.bake_state, "inert");
         EXPECT_EQ(s.hooks_failed, 3);
       }},
      {"current cache",
       [](LineWriter& w) {
         // The totals line is the same format whether the cache was reused or rebuilt; the state
         // line before it decides what its first number means. After bake_current the 2 goes to
         // hooks_reused, while after bake_stale the same position goes to hooks_baked. The last
         // number, 5, is the live redirects.
         return Lines{w.lua("bake_current", {"2"}), w.lua("bake_totals", {"2", "0", "0", "5"})};
       },
       [](const LaunchSummary& s) {
         EXPECT_EQ(s.bake_state, "current");
         EXPECT_EQ(s.hooks_reused, 2);
         EXPECT_EQ(s.live_redirects, 5);
       }},
      {"rebuilt cache",
       [](LineWriter& w) {
         // The bake error is one log entry with a line break inside it, and its row must stop
         // before the break, so "stack traceback:" doesn't become part of the message. The hook
         // figures add up: 4 hooks give 3 baked and 1 failed.
         return Lines{w.lua("bake_stale", {"4"}),
                      "[error] " + w.lua("bake_error", {"/c/Game/X.sjson", "hook returned table"}) +
                          "\nstack traceback:",
                      w.lua("bake_totals", {"3", "0", "1", "3"}),
                      w.lua("bake_cannot_write", {"/m/stamp", "denied"}),
                      w.lua("bake_cannot_remove", {"/m/redirects.txt", "busy"}),
                      w.lua("bake_not_persisted", {}),
                      w.lua("bake_heap", {"1.94", "allocator"})};
       },
       [](const LaunchSummary& s) {
         EXPECT_EQ(s.bake_state, "rebuilt");
         EXPECT_EQ(s.hooks, 4);
         EXPECT_EQ(s.hooks_baked, 3);
         EXPECT_EQ(s.hooks_failed, 1);
         EXPECT_EQ(s.bake_errors, Strings{"/c/Game/X.sjson -> hook returned table"});
         EXPECT_EQ(s.bake_write_failed, (Strings{"cannot write /m/stamp: denied",
                                                 "cannot remove /m/redirects.txt: busy"}));
         EXPECT_TRUE(s.bake_not_persisted);
         // 1.94 goes in and 1.9 comes out, so the row carries a single decimal.
         EXPECT_EQ(s.bake_heap, "1.9 MB (allocator)");
       }},
      {"redirect sources",
       [](LineWriter& w) {
         // The registered line holds four numbers: 3 redirected, 2 and 2 for the two kinds of
         // registration, and 1 already claimed, so its row is 3/1 and the split is not kept. In
         // the content mirror line the third number counts expanded packages and stays out of the
         // 6/2. The voice line names 2 of 5 banks but extends one file, hence 1/0.
         return Lines{w.lua("bake_carried", {"5"}),
                      w.lua("bake_dropped_disabled", {"2"}),
                      w.lua("locale_dropped", {"1", "de"}),
                      w.lua("locale_skipped", {"4", "de"}),
                      w.lua("registered", {"3", "2", "2", "1"}),
                      w.lua("generated_mirror", {"4", "1"}),
                      w.lua("content_mirror", {"6", "2", "1"}),
                      w.lua("voice_actors", {"2", "5", "/m/Audio.sjson"})};
       },
       [](const LaunchSummary& s) {
         EXPECT_EQ(s.carried, 5);
         EXPECT_EQ(s.dropped_disabled, 2);
         EXPECT_EQ(s.dropped_locale, 1);
         EXPECT_EQ(s.hooks_filtered, 4);
         // This log has no bake totals line, so the bake source shows the dash. It still has its
         // place at the front, because the table lists its sources whether or not they spoke.
         EXPECT_EQ(redirect_rows(s), (Strings{"bake -", "registrations 3/1", "generated sjson 4/1",
                                              "content mirror 6/2", "voice actors 1/0"}));
       }},
      {"voice list claimed", [](LineWriter& w) { return Lines{w.lua("voice_claimed", {})}; },
       [](const LaunchSummary& s) { EXPECT_EQ(redirect_rows(s).back(), "voice actors 0/1"); }},
      {"text records and config",
       [](LineWriter& w) {
         // The values of record_dropped are the file, the record's number, the count of records,
         // the reason, the last good id and the number of records behind it. The first five have
         // fields checked below. The id is written with its quotes and has to come back with them.
         return Lines{w.lua("record_dropped", {"F.sjson", "2", "5", "no Id key", "\"Hello\"", "3"}),
                      w.lua("text_untouched", {"G.sjson"}),
                      w.lua("config_cannot_write", {"/m/config/A.cfg: denied"}),
                      w.lua("config_flushed", {"2"}),
                      w.lua("config_flush_failed", {"/m/config/A.cfg"})};
       },
       [](const LaunchSummary& s) {
         ASSERT_EQ(s.dropped_records.size(), 1u);
         const q2cli::DroppedRecord& d = s.dropped_records[0];
         EXPECT_EQ(d.file + "|" + std::to_string(d.record) + "|" + std::to_string(d.of) + "|" +
                       d.reason + "|" + d.last_good_id,
                   "F.sjson|2|5|no Id key|\"Hello\"");
         EXPECT_EQ(s.untouched_text_files, Strings{"G.sjson"});
         EXPECT_EQ(s.config_write_failed, Strings{"/m/config/A.cfg: denied"});
         EXPECT_EQ(s.config_flushed, 2);
         EXPECT_EQ(s.config_flush_failed, Strings{"/m/config/A.cfg"});
       }},
  };
}

std::vector<Case> harness_and_host_cases() {
  return {
      {"harness failures",
       [](LineWriter& w) {
         // The prefix is a format of its own, written once and put before each sweep line; the
         // text probe's line goes without it. The token at the front of a failure selects the
         // routine's readable name, so BOON is reported as "the boon probe" and poll as "the
         // harness's marker poll".
         const std::string prefix = w.lua("mapsweep_prefix", {});
         return Lines{prefix + w.lua("mapsweep_failed", {"BOON", "no loot"}),
                      prefix + w.lua("mapsweep_failed", {"poll", "bad"}),
                      prefix + w.lua("mapsweep_run_failed", {"RUN CHAIN", "no room"}),
                      prefix + w.lua("mapsweep_abort", {"listdir(x) failed: gone"}),
                      w.lua("text_probe_failed", {"no text"})};
       },
       [](const LaunchSummary& s) {
         Strings got;
         for (const q2cli::HarnessFailure& f : s.harness_failures) {
           got.push_back(f.routine + ": " + f.message);
         }
         EXPECT_EQ(got,
                   (Strings{"the boon probe: no loot", "the harness's marker poll: bad",
                            "the prequel run's room chain: no room",
                            "the map sweep: listdir(x) failed: gone", "the text probe: no text"}));
       }},
      {"stand-in host",
       [](LineWriter& w) {
         // These three messages are built first because each is nested as the last value of a
         // timeline line below. What they say decides the list: the failed event and the
         // unwritable marker go to timeline_failed, the event that never ran goes to
         // timeline_not_run.
         const std::string failed =
             w.host("host_event_failed", lines::kHostEventFailed, {"call Main", "boom"});
         const std::string marker =
             w.host("host_marker_unwritable", lines::kHostMarkerUnwritable, {"x.on", "/m/x.on"});
         const std::string not_run =
             w.host("host_never_ran", lines::kHostNeverRan, {"90", "marker create x.on", "60"});
         // Done and stopped lines are given together so that one case covers both; the summary
         // reads each by itself and sets both flags.
         return Lines{
             w.host("host_launch_done", lines::kHostLaunchDone,
                    {"1", "120", "2", "1", "nil", "true", "-", "0"}),
             w.host("host_launch_stopped", lines::kHostLaunchStopped,
                    {"1", w.host("host_no_progress", lines::kHostNoProgress, {"30"}), "plugin load",
                     w.host("host_interrupted", lines::kHostInterrupted,
                            {"plugins/Ana-Kit/main.lua:4"})}),
             w.host("host_pool_refused", lines::kHostPoolRefused, {"1", "4096", "3", "4000"}),
             w.host("host_script_failed", lines::kHostScriptFailed, {"Scripts/Main.lua"}),
             w.host("host_timeline", lines::kHostTimeline, {"3", failed}),
             w.host("host_timeline", lines::kHostTimeline, {"4", marker}),
             w.host("host_timeline", lines::kHostTimeline, {"5", not_run}),
             w.host("host_display_uncreated", lines::kHostDisplayUncreated, {"/o", "denied"}),
             w.host("host_ownership", lines::kHostOwnership, {"SetAlpha acts on object 1"}),
             "[error] main.lua:1: " + w.lua("out_of_memory", {})};
       },
       [](const LaunchSummary& s) {
         EXPECT_TRUE(s.done);
         EXPECT_EQ(s.frames, 120);
         EXPECT_EQ(s.frame_errors, 2);
         EXPECT_TRUE(s.stopped);
         // The 30 comes out of the nested no-progress reason, not out of a field of the stopped
         // line.
         EXPECT_EQ(s.stopped_after, 30);
         EXPECT_EQ(s.stopped_stage, "plugin load");
         EXPECT_EQ(s.stopped_at, "plugins/Ana-Kit/main.lua:4");
         // Taken from the position: in "plugins/Ana-Kit/main.lua:4" the folder under plugins/
         // names the plugin that was running.
         EXPECT_EQ(s.stopped_plugin, "Ana-Kit");
         EXPECT_EQ(s.pool_bytes, 4096);
         EXPECT_EQ(s.pool_refusals, 3);
         EXPECT_EQ(s.host_scripts_failed, Strings{"Scripts/Main.lua"});
         EXPECT_EQ(s.timeline_failed,
                   (Strings{"timeline line 3: call Main failed: boom",
                            "timeline line 4: marker x.on: cannot write /m/x.on"}));
         EXPECT_EQ(s.timeline_not_run,
                   Strings{"timeline line 5: never ran: 90 marker create x.on (the launch ended "
                           "after 60 frame(s))"});
         EXPECT_EQ(s.companion_dir_failed, "/o: denied");
         EXPECT_EQ(s.ownership_violations, Strings{"SetAlpha acts on object 1"});
         // The level tag is dropped, but the position stays, since it tells where the memory ran
         // out.
         EXPECT_EQ(s.out_of_memory, "main.lua:1: not enough memory");
       }},
      {"stopped at the log's bound",
       [](LineWriter& w) {
         // The reason here is the log's bound and not a lack of progress, so stopped_after stays 0
         // and the reason's text goes to stopped_because. With an empty last value there is no
         // position to report. The line says launch 2 while the test summarises launch 1, and it
         // is read all the same: the number is not matched.
         return Lines{w.host(
             "host_launch_stopped", lines::kHostLaunchStopped,
             {"2", w.host("host_log_bound", lines::kHostLogBound, {"2097152"}), "frame 9", ""})};
       },
       [](const LaunchSummary& s) {
         EXPECT_TRUE(s.stopped);
         EXPECT_EQ(s.stopped_after, 0);
         EXPECT_EQ(s.stopped_because, "the log passed 2097152 bytes");
         EXPECT_EQ(s.stopped_stage, "frame 9");
         EXPECT_EQ(s.stopped_at, "");
       }},
  };
}

// The progress line a terminal shows after the last of `write`'s lines; "" when no line moves it.
struct ProgressCase {
  std::string name;
  std::function<Lines(LineWriter&)> write;
  std::string shown;
};

// The progress line picks the next name by count: 0 loaded shows Ana-Kit and 1 loaded shows
// Bo-Lib. Ana-Installer is not in this list, yet loading it also moves the line to "1/3: Bo-Lib".
// Changing the order or the length here changes the expected texts below.
const Strings kLoadOrder = {"Ana-Kit", "Bo-Lib", "Cy-Mod"};

std::vector<ProgressCase> progress_cases() {
  // Builds a case of one line. The callable is captured by value because it runs long after this
  // function has returned.
  const auto one = [](std::string name, std::function<std::string(LineWriter&)> line,
                      std::string shown) {
    return ProgressCase{std::move(name), [line](LineWriter& w) { return Lines{line(w)}; },
                        std::move(shown)};
  };
  // Returns a writer and not a line, since no LineWriter exists yet at this point. The key and the
  // values are copied into it for the same reason as above.
  const auto info = [](const std::string& key, std::vector<std::string> values) {
    return [key, values](LineWriter& w) { return "[info] " + w.lua(key, values); };
  };
  // The first two values are the base plugins and the optional ones that are on. 2 + 1 makes 3,
  // the same as the number of names in kLoadOrder, so the "0/3" expected below agrees with both.
  const auto enabled = info("enabled_set", {"2", "1", "0"});
  std::vector<ProgressCase> out = {
      one(
          "a launch starts",
          [](LineWriter& w) {
            return w.host("host_new_state", lines::kHostNewState, {"1", ""});
          },
          "starting"),
      one("the enabled set", enabled, "loading plugins 0/3: Ana-Kit"),
      {"a plugin loaded",
       [enabled](LineWriter& w) {
         // The enabled set has to come first, as in a real log, so that the count starts at 0/3
         // before the loaded line raises it to 1/3.
         return Lines{enabled(w), "[info] " + w.lua("plugin_loaded", {"Ana-Kit", "1.0"})};
       },
       "loading plugins 1/3: Bo-Lib"},
      // A plugin named like an installer gets the heap note on its lines; it still counts.
      {"a plugin with the heap note loaded",
       [enabled](LineWriter& w) {
         return Lines{enabled(w), "[info] " + w.lua("plugin_loaded", {"Ana-Installer", "1.0"}) +
                                      w.lua("heap_note", {"900"})};
       },
       "loading plugins 1/3: Bo-Lib"},
      one(
          "the pre-import event",
          [](LineWriter& w) {
            // One format is nested in another: the inner one names the event and its files, the
            // outer one says that it fires. The progress line shows only the inner text.
            return "[info] " +
                   w.lua("import_firing", {w.lua("pre_import_events", {"Scripts/Main.lua"})});
          },
          "pre-import event of Scripts/Main.lua"),
      one(
          "the post-import events",
          [](LineWriter& w) {
            return "[info] " + w.lua("import_firing",
                                     {w.lua("post_import_events", {"Main.lua", "RoomLogic.lua"})});
          },
          "post-import events of Main.lua and RoomLogic.lua"),
      one(
          "a host script",
          [](LineWriter& w) {
            return w.host("host_evaluating", lines::kHostEvaluating, {"Scripts/Main.lua"});
          },
          "host script Scripts/Main.lua"),
      one("a current cache", info("bake_current", {"3"}), "reusing 3 hooked file(s)"),
      one("a stale cache", info("bake_stale", {"3"}), "baking 3 hooked file(s)"),
      one("a text file's header", info("text_header_bad", {"Game/Text/en/A.sjson"}),
          "baking Game/Text/en/A.sjson"),
      one("a dropped record",
          info("record_dropped", {"B.sjson", "2", "5", "no Id -- at all", "Hi", "3"}),
          "baking B.sjson"),
      one("a text file's summary", info("text_summary", {"C.sjson", "4", "1", "0"}),
          "baking C.sjson"),
      one("a failed repair", info("text_repair_failed", {"D.sjson", "x -- y"}), "baking D.sjson"),
      // The marker's warning names no file the bake takes; the bake's own line follows it.
      one("the text repair switched off", info("text_fix_off", {"text-fix.off"}), ""),
      one(
          "the frame loop",
          [](LineWriter& w) {
            return w.host("host_frame_loop", lines::kHostFrameLoop, {"120", "60"});
          },
          "frames"),
      one(
          "the launch done",
          [](LineWriter& w) {
            return w.host("host_launch_done", lines::kHostLaunchDone,
                          {"1", "120", "0", "1", "nil", "true", "-", "0"});
          },
          "done"),
  };
  // Each of these lines must show the same text, whether it reports success, a failure or nothing
  // to do, because they all belong to the mirroring stage. The values have to match the
  // conversions of their format in number and kind, or string.format raises an error.
  const std::vector<std::pair<std::string, std::vector<std::string>>> mirror = {
      {"generated_no_listdir", {"Brennic-SJSON"}},
      {"generated_no_root", {}},
      {"generated_plugin", {"Ana-Kit", "2", "Brennic-SJSON"}},
      {"generated_redirect_failed", {"/c/Game/A.sjson", "taken"}},
      {"generated_mirror", {"2", "0"}},
      {"content_no_listdir", {}},
      {"content_no_root", {}},
      {"content_plugin", {"Ana-Kit-Installer", "3"}},
      {"content_redirect_failed", {"/c/Packages/720p/P.pkg", "taken"}},
      {"content_mirror", {"3", "1", "0"}},
  };
  for (const auto& [key, values] : mirror) {
    out.push_back(one(key, info(key, values), "mirroring plugin content"));
  }
  // An install's line carries the heap note; the family still knows it.
  out.push_back(one(
      "a mirror line with the heap note",
      [](LineWriter& w) {
        return "[info] " + w.lua("content_plugin", {"Ana-Installer", "1"}) +
               w.lua("heap_note", {"900"});
      },
      "mirroring plugin content"));
  return out;
}

// The follower is built anew for every case, so a stage left over from one can't satisfy the next.
// The writer is shared, so that the formats used here count for the check at the end of the round
// trip test.
void expect_progress(LineWriter& w) {
  for (const ProgressCase& c : progress_cases()) {
    SCOPED_TRACE(c.name);
    q2cli::LaunchRequest request;
    request.load_order = kLoadOrder;
    q2cli::Follower follower(request);
    // The follower takes one line at a time, as it would from a running launch; only the text left
    // after the last line is compared.
    for (const std::string& line : c.write(w)) follower(line);
    EXPECT_EQ(follower.last(), c.shown);
  }
}

// A format's pattern: its literal text escaped, each conversion (flags and precision too) taken
// by its piece, "%%" a percent sign, and only the opening when the tool reads no further.
TEST(SummaryLines, AFormatBecomesItsPattern) {
  // The number in a format is how many characters of it the tool reads, with 0 for the whole of
  // it. For "x %d y %d tail" and 6 that is "x %d y", so one piece is enough and the second
  // conversion needs none.
  struct Case {
    lines::Format format;
    std::vector<std::string> pieces;
    std::string pattern;
  };
  const std::vector<Case> cases = {
      {{"a (%d) b.c [x]+?", 0}, {"N"}, R"(a \(N\) b\.c \[x\]\+\?)"},
      {{"%.1f MB %s", 0}, {"F", "S"}, "F MB S"},
      {{"100%% of %s", 0}, {"S"}, "100% of S"},
      {{"x %d y %d tail", 6}, {"N"}, "x N y"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(q2cli::pattern_of(c.format, c.pieces), c.pattern) << c.format.text;
  }
  // Every conversion needs exactly one piece: one too few and one too many both throw, so a
  // changed format can't quietly shift the captured values.
  EXPECT_THROW(q2cli::pattern_of({"a %s %s", 0}, {"S"}), std::logic_error);
  EXPECT_THROW(q2cli::pattern_of({"a %s", 0}, {"S", "T"}), std::logic_error);
  // A row that reads a line the other way than the data file says fails as it is built.
  EXPECT_THROW(q2cli::whole({"x %d y", 4}, {"N"}), std::logic_error);
  // whole() accepts only a format with length 0 and opening() only one with a length set, so each
  // throws on the other's kind.
  EXPECT_THROW(q2cli::opening({"x %d y", 0}, {"N"}), std::logic_error);
}

TEST(SummaryLines, EveryFormatRoundTripsIntoItsRow) {
  // A single writer is used to the end of the test, because it gathers the keys that the last
  // check relies on.
  LineWriter w;
  for (const auto& cases : {plugin_and_stage_cases(), bake_cases(), harness_and_host_cases()}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      c.expect(q2cli::summarise_launch(1, c.write(w)));
    }
  }
  // The launch command's own lines, read beside the summaries.
  const std::string start =
      w.host("host_process_start", lines::kHostProcessStart, {"/m", "/c", "2", "1"});
  q2cli::LaunchRun run;
  // The skipped line comes before the process start line, and both are read in one pass. The 2 and
  // 1 of the start line are the armed and the skipped redirects; the 3 is the number of the
  // skipped line, kept with its reason.
  q2cli::read_process_start({w.lua("redirects_skipped", {"3", "no tab"}), start}, &run);
  EXPECT_EQ(run.armed, 2);
  EXPECT_EQ(run.armed_skipped, 1);
  EXPECT_EQ(run.skipped_lines, (std::vector<std::pair<std::size_t, std::string>>{{3, "no tab"}}));
  const std::string pool = w.host("host_pool_note", lines::kHostPoolNote, {"4096"});
  // A launch begins at its host_new_state line and owns that line and what follows. The process
  // start line precedes the first launch and belongs to none, so launch 1 has two lines, its own
  // opening and "a". The pool note appended to the opening must not disturb the reading of its
  // number.
  const auto launches =
      q2cli::split_launches({start, w.host("host_new_state", lines::kHostNewState, {"1", pool}),
                             "a", w.host("host_new_state", lines::kHostNewState, {"2", ""})});
  ASSERT_EQ(launches.size(), 2u);
  EXPECT_EQ(launches[0].first, 1);
  EXPECT_EQ(launches[0].second.size(), 2u);
  EXPECT_EQ(launches[1].first, 2);
  EXPECT_EQ(q2cli::fatal_map_of(w.host("host_fatal_map", lines::kHostFatalMap, {"D_Boss01"})),
            "D_Boss01");
  // The progress line a terminal shows while a launch runs.
  expect_progress(w);
  // Has to stay last: some formats, such as those of the mirroring and of the frame loop, are
  // written only by the progress cases. With no exemptions, a single string field that nothing
  // wrote fails the test.
  EXPECT_EQ(w.unused({}), Strings{}) << "a format of runtime/log_lines.lua no case writes";
}

}  // namespace

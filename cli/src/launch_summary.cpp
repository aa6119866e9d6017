// The summary of one launch, read from its log lines through one table of (pattern, handler).
#include "launch_summary.hpp"

#include <regex>

#include "fs_util.hpp"
#include "layout.hpp"
#include "line_pattern.hpp"

namespace q2cli {
namespace {

// An optional group that took no part in a match has the string "", on which std::stoll throws, so
// a handler must test `matched` before it reads such a group as a number.
long long num(const std::ssub_match& m) { return std::stoll(m.str()); }

// The rows of the redirect summary, in the order in which they claim content paths.
const std::vector<std::string> kSources = {"bake", "registrations", "generated sjson",
                                           "content mirror", "voice actors"};

// Finds a row by name or appends it with zero counts and `seen` false. The reference points into
// `s.redirects`, so a later append can leave it dangling: use it before asking for another source.
RedirectSource& source(LaunchSummary& s, const std::string& name) {
  for (RedirectSource& r : s.redirects) {
    if (r.source == name) {
      return r;
    }
  }
  s.redirects.push_back({name, 0, 0, false});
  return s.redirects.back();
}

// A harness routine by the label of its failure line, in the words a user knows it by.
HarnessFailure harness_failure(std::string_view label, const std::string& message) {
  // Ties a label, as the log line spells it, to the words shown to the user and to the marker file
  // that arms the routine.
  struct Routine {
    std::string_view label;
    const char* words;
    const char* marker;
  };
  static const Routine kRoutines[] = {
      {lines::kMapsweepRoutines.sweep, "the map sweep", kHarnessMarkerSweep},
      {lines::kMapsweepRoutines.run, "the prequel run start", kHarnessMarkerRun},
      {lines::kMapsweepRunSteps.chain, "the prequel run's room chain", kHarnessMarkerRun},
      {lines::kMapsweepRoutines.boon, "the boon probe", kHarnessMarkerBoon},
      {lines::kMapsweepRoutines.video, "the video probe", kHarnessMarkerVideo},
      {lines::kMapsweepRoutines.card_screen, "the card-screen probe", kHarnessMarkerCardScreen},
      {lines::kMapsweepRoutines.gate, "the gate probe", kHarnessMarkerGate},
      {lines::kMapsweepRoutines.duo, "the duo probe", kHarnessMarkerDuo},
      {lines::kMapsweepRoutines.panel, "the install panel raise", kHarnessMarkerPanel},
      {lines::kMapsweepRoutines.poll, "the harness's marker poll", ""},
  };
  for (const Routine& routine : kRoutines) {
    if (label == routine.label) return {routine.words, routine.marker, message, 0};
  }
  // A label the patterns accept but the table lacks is still reported under its raw name, with no
  // marker. The closing 0 in both returns leaves `timeline_line` unset: nothing here knows which
  // timeline line made the marker.
  return {"the harness routine " + std::string(label), "", message, 0};
}

// What a handler sees: the summary so far, and the line after the one it matched.
struct Reader {
  // Held by reference, so handlers write straight into the caller's summary, which has to outlive
  // the reader.
  LaunchSummary& s;
  std::string next;          // the following line without its level prefix, or ""
  // Kept out of the summary because this figure alone doesn't tell reused hooks from freshly baked
  // ones; summarise_launch sorts that out from `bake_state` once all lines are read.
  long long redirected = 0;  // hooks redirected by the bake
};

// False when the row does not apply after all; the next rows are tried then.
using Handler = bool (*)(Reader&, const std::smatch&);

// The handler is a plain function pointer, so a lambda used here can't capture: whatever it needs
// has to come through the Reader or the match.
struct Row {
  std::regex pattern;
  Handler handle;
};

// Overwrites both counts instead of adding to them, so if a source's line occurs twice in a
// launch, the later one stands.
void set_source(LaunchSummary& s, const std::string& name, long long added, long long claimed) {
  RedirectSource& r = source(s, name);
  r.seen = true;
  r.added = added;
  r.already_claimed = claimed;
}

// Splits at each ", ": "a, b" gives "a" and "b". Empty text gives one empty entry, and so does the
// end of a list that closes with ", ", since the loop still runs when `start` equals the size.
std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t comma = text.find(", ", start);
    // On the last item `comma` is npos, and the huge length that results is cut by substr to what
    // is left of the text.
    out.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 2;
  }
  return out;
}

// The matched text from the start of capture `n` to the end of the match.
std::string from(const std::smatch& m, int n) {
  // Both positions count from the start of the searched line, so their difference is the offset
  // inside the match: a match at 4 with its capture at 9 loses its first 5 characters. Capture `n`
  // must have taken part in the match.
  return m[0].str().substr(static_cast<std::size_t>(m.position(n) - m.position(0)));
}

// The line after its tag ("sjson: cannot write X" -> "cannot write X").
std::string after_tag(const std::string& line) { return line.substr(line.find(": ") + 2); }

// The line after `lead` when it begins with it, else "".
std::string after_lead(const std::string& line, std::string_view lead) {
  return line.starts_with(lead) ? line.substr(lead.size()) : "";
}

// The prefix goes in front of patterns that host_rows assembles by hand, as whole() would anchor
// the format itself at the line start. Escaping also keeps any parenthesis in it from becoming a
// group and shifting the numbers the handlers use.
const std::string& mapsweep_prefix() {
  static const std::string prefix = pattern_literal(lines::kMapsweepPrefix.text);
  return prefix;
}

// ---------------------------------------------------------------------------------------------
// The rows, in the order they are tried: the first that applies to a line takes it. Every
// pattern is derived from a format of mods/runtime/log_lines.lua, which a test writes line by line
// through these rows; docs/log-lines.md lists them.

const std::vector<Row>& plugin_rows() {
  // Built on the first call and kept, because compiling the expressions is costly next to matching
  // them. A format whose conversions no longer fit its pieces therefore throws on that first call,
  // whatever the log holds.
  static const std::vector<Row> rows = {
      {whole(lines::kPluginLoaded, {kWord, kWord}),
       [](Reader& r, const std::smatch& m) {
         r.s.loaded.push_back(m[1].str() + " " + m[2].str());
         return true;
       }},
      {whole_first_line(lines::kPluginFailed, {kWord, kLine}),
       [](Reader& r, const std::smatch& m) {
         r.s.failures.push_back({m[1].str(), m[2].str()});
         return true;
       }},
      // The traceback follows as error lines of their own; the first is the message.
      {whole(lines::kPluginErrored, {kWord}),
       [](Reader& r, const std::smatch& m) {
         // The next line is only peeked at: it gets its own turn in the loop later. If it doesn't
         // begin with the traceback's lead, the failure is recorded with an empty message.
         r.s.failures.push_back({m[1].str(), after_lead(r.next, lead_of(lines::kPluginTraceback))});
         return true;
       }},
      {whole(lines::kPluginsTotal, {kNumber, kNumber, kNumber}),
       [](Reader& r, const std::smatch& m) {
         // Besides marking the totals as present, this flag opens the way for the not-staged row
         // below, which declines every line until it is set.
         r.s.plugins_seen = true;
         r.s.plugins_loaded = num(m[1]);
         r.s.plugins_failed = num(m[2]);
         r.s.plugins_not_staged = num(m[3]);
         return true;
       }},
      {whole(lines::kNotStaged, {kText}),
       [](Reader& r, const std::smatch& m) {
         // The list counts only after the totals line, and only the first one does. Otherwise the
         // line is left to the rows further down.
         if (!r.s.plugins_seen || !r.s.not_staged.empty()) {
           return false;
         }
         r.s.not_staged = split_list(m[1].str());
         return true;
       }},
      // The runtime writes the state as a Lua boolean.
      {whole(lines::kLateGate, {"(true|false)"}),
       [](Reader& r, const std::smatch& m) {
         r.s.late_gate = m[1].str();
         return true;
       }},
  };
  return rows;
}

// Shared by the current and the rebuilt row. The state string is more than a label:
// summarise_launch compares it to decide which counter gets the redirected hooks, so the spellings
// must agree.
bool hooked(Reader& r, const std::smatch& m, const char* state) {
  r.s.hooks = num(m[1]);
  r.s.bake_state = state;
  return true;
}

// Stores the whole match after its tag, reason included, which works because both of its rows use
// opening_rest and so match to the end of the line.
bool bake_write_failed(Reader& r, const std::smatch& m) {
  r.s.bake_write_failed.push_back(after_tag(m[0].str()));
  return true;
}

const std::vector<Row>& bake_rows() {
  static const std::vector<Row> rows = {
      {whole(lines::kBakeNoHooks),
       [](Reader& r, const std::smatch&) {
         r.s.bake_state = "no hooks";
         return true;
       }},
      {whole(lines::kBakeInert, {kNumber}),
       [](Reader& r, const std::smatch& m) {
         r.s.bake_state = "inert";
         // An inert bake counts every hook as failed: with 7 in the line, both `hooks` and
         // `hooks_failed` become 7.
         r.s.hooks = r.s.hooks_failed = num(m[1]);
         return true;
       }},
      {whole(lines::kBakeCurrent, {kNumber}),
       [](Reader& r, const std::smatch& m) { return hooked(r, m, "current"); }},
      {whole(lines::kBakeStale, {kNumber}),
       [](Reader& r, const std::smatch& m) { return hooked(r, m, "rebuilt"); }},
      {whole(lines::kBakeTotals, {kNumber, kNumber, kNumber, kNumber}),
       [](Reader& r, const std::smatch& m) {
         r.redirected = num(m[1]);
         r.s.hooks_skipped = num(m[2]);
         r.s.hooks_failed = num(m[3]);
         r.s.live_redirects = num(m[4]);
         // The totals line has no figure for paths already claimed, and the bake is first in the
         // claiming order, hence the 0.
         set_source(r.s, "bake", r.redirected, 0);
         return true;
       }},
      {opening_rest(lines::kBakeCannotWrite), bake_write_failed},
      {opening_rest(lines::kBakeCannotRemove), bake_write_failed},
      {opening(lines::kBakeNotPersisted),
       [](Reader& r, const std::smatch&) {
         r.s.bake_not_persisted = true;
         return true;
       }},
      // The figure and how it was measured, as the line gives them: "N MB (how)".
      {whole(lines::kBakeHeap, {kWord, kText}),
       [](Reader& r, const std::smatch& m) {
         r.s.bake_heap = from(m, 1);
         return true;
       }},
  };
  return rows;
}

const std::vector<Row>& redirect_rows() {
  static const std::vector<Row> rows = {
      {whole(lines::kRegistered, {kNumber, kNumber, kNumber, kNumber}),
       [](Reader& r, const std::smatch& m) {
         // All four numbers have to be in the pattern, since pattern_of insists on a piece per
         // conversion, but only the first and the fourth are used.
         set_source(r.s, "registrations", num(m[1]), num(m[4]));
         return true;
       }},
      {opening(lines::kGeneratedMirror, {kNumber, kNumber}),
       [](Reader& r, const std::smatch& m) {
         set_source(r.s, "generated sjson", num(m[1]), num(m[2]));
         return true;
       }},
      {opening(lines::kContentMirror, {kNumber, kNumber}),
       [](Reader& r, const std::smatch& m) {
         set_source(r.s, "content mirror", num(m[1]), num(m[2]));
         return true;
       }},
      {opening(lines::kVoiceActors, {kNumber, kNumber}),
       [](Reader& r, const std::smatch&) {
         // Voice actors count as a single entry, so the line's own numbers are ignored. Only
         // `added` is set, not both fields as set_source would do, so that a claim recorded by the
         // row below is kept.
         RedirectSource& v = source(r.s, "voice actors");
         v.seen = true;
         v.added = 1;
         return true;
       }},
      {opening(lines::kVoiceClaimed),
       [](Reader& r, const std::smatch&) {
         RedirectSource& v = source(r.s, "voice actors");
         v.seen = true;
         v.already_claimed = 1;
         return true;
       }},
      {opening(lines::kBakeCarried, {kNumber}),
       [](Reader& r, const std::smatch& m) {
         r.s.carried = num(m[1]);
         return true;
       }},
      {opening(lines::kBakeDroppedDisabled, {kNumber}),
       [](Reader& r, const std::smatch& m) {
         r.s.dropped_disabled = num(m[1]);
         return true;
       }},
      {opening(lines::kLocaleDropped, {kNumber}),
       [](Reader& r, const std::smatch& m) {
         r.s.dropped_locale = num(m[1]);
         return true;
       }},
      {opening(lines::kLocaleSkipped, {kNumber}),
       [](Reader& r, const std::smatch& m) {
         r.s.hooks_filtered = num(m[1]);
         return true;
       }},
  };
  return rows;
}

const std::vector<Row>& text_and_config_rows() {
  static const std::vector<Row> rows = {
      {opening(lines::kRecordDropped, {kSome, kNumber, kNumber, kText, kText}),
       [](Reader& r, const std::smatch& m) {
         r.s.dropped_records.push_back({m[1].str(), num(m[2]), num(m[3]), m[4].str(), m[5].str()});
         return true;
       }},
      {opening(lines::kTextUntouched, {kSome}),
       [](Reader& r, const std::smatch& m) {
         r.s.untouched_text_files.push_back(m[1].str());
         return true;
       }},
      {whole_first_line(lines::kBakeError, {R"((\S+/\S*))", kLine}),
       [](Reader& r, const std::smatch& m) {
         // The first piece of the pattern demands a word with a slash in it, the form of a filter;
         // an error line that names something else falls through to later rows.
         r.s.bake_errors.push_back(m[1].str() + " -> " + m[2].str());
         return true;
       }},
      {whole(lines::kConfigFlushed, {kNumber}),
       [](Reader& r, const std::smatch& m) {
         r.s.config_flushed = num(m[1]);
         return true;
       }},
      {whole(lines::kConfigFlushFailed, {kText}),
       [](Reader& r, const std::smatch& m) {
         r.s.config_flush_failed.push_back(m[1].str());
         return true;
       }},
  };
  return rows;
}

const std::vector<Row>& stage_rows() {
  static const std::vector<Row> rows = {
      // The companion module is not shipped: its stage fails by design, which is no fault.
      {std::regex(
           pattern_of(lines::kChunkUnreadable, {pattern_literal("runtime/dual_screen.lua")})),
       [](Reader& r, const std::smatch&) {
         // Works backwards: the stage row has already recorded the failure when the line with the
         // unreadable chunk comes up, and this handler takes it off again. The pattern has no "^",
         // so the text may stand behind a traceback's lead.
         auto& failures = r.s.stage_failures;
         // Only the latest failure is looked at, so that another stage's failure is never removed.
         // The colon is there when the stage row has joined a cause to the stage's name.
         if (failures.empty() || !failures.back().starts_with("install dual screen companion:")) {
           return false;
         }
         failures.pop_back();
         r.s.companion_absent = true;
         return true;
       }},
      // The traceback's first line is the cause: the summary names it.
      {whole(lines::kStageFailed, {kText}),
       [](Reader& r, const std::smatch& m) {
         // With the stage "load" and a following traceback line that reads "boom" after its lead,
         // the entry becomes "load: boom"; without such a line it is just "load".
         const std::string_view bar = lead_of(lines::kStageTraceback);
         r.s.stage_failures.push_back(
             m[1].str() + (r.next.starts_with(bar) ? ": " + r.next.substr(bar.size()) : ""));
         return true;
       }},
      {whole(lines::kStepFailed, {kWord, kLine}),
       [](Reader& r, const std::smatch& m) {
         r.s.stage_failures.push_back("loader step " + m[1].str() + ": " + m[2].str());
         return true;
       }},
      {opening_rest(lines::kLatePhaseFailed),
       [](Reader& r, const std::smatch& m) {
         r.s.stage_failures.push_back(m[0].str());
         return true;
       }},
  };
  return rows;
}

// Serves both mapsweep failure rows, which it can because each captures the label first and the
// message second.
bool harness_failed(Reader& r, const std::smatch& m) {
  r.s.harness_failures.push_back(harness_failure(m[1].str(), m[2].str()));
  return true;
}

const std::vector<Row>& host_rows() {
  static const std::vector<Row> rows = {
      {opening(lines::kHostLaunchDone, {kNumber, kNumber, kNumber}),
       [](Reader& r, const std::smatch& m) {
         r.s.done = true;
         // The first number is captured but not used, so the frames start at group 2. Without this
         // line `done` stays false.
         r.s.frames = num(m[2]);
         r.s.frame_errors = num(m[3]);
         return true;
       }},
      {whole(lines::kEnabledFallback, {pattern_literal(kEnabledFile), kText}),
       [](Reader& r, const std::smatch& m) {
         // The file name is a literal that fills the format's first conversion without making a
         // group, so group 1 is already the reason.
         r.s.enabled_fallback = m[1].str();
         return true;
       }},
      {opening(lines::kWriteGuard, {one_of(lines::kGuardStatesAll), kShortest}),
       [](Reader& r, const std::smatch& m) {
         // The flag is true for the refused state only; every other guard state is stored as false
         // with its path.
         r.s.write_guard.emplace_back(m[1].str() == lines::kGuardStates.refused, m[2].str());
         return true;
       }},
      {whole(lines::kHostTimeline,
             {kNumber, group(pattern_of(lines::kHostNeverRan, {}) + ".*")}),
       [](Reader& r, const std::smatch& m) {
         // This row and the next read the same format and differ only in what they accept after
         // the line number: an event that never ran here, one that failed or a marker that
         // couldn't be written there.
         r.s.timeline_not_run.push_back(after_tag(m[0].str()));
         return true;
       }},
      {whole(lines::kHostTimeline,
             {kNumber, group(pattern_of(lines::kHostEventFailed, {".*", ".*"}) + "|" +
                             pattern_of(lines::kHostMarkerUnwritable, {R"(\S+)", ".*"}))}),
       [](Reader& r, const std::smatch& m) {
         r.s.timeline_failed.push_back(after_tag(m[0].str()));
         return true;
       }},
      {opening_rest(lines::kHostDisplayUncreated),
       [](Reader& r, const std::smatch& m) {
         r.s.companion_dir_failed = m[1].str();
         return true;
       }},
      {std::regex("^" + mapsweep_prefix() +
                  pattern_of(lines::kMapsweepFailed, {one_of(lines::kMapsweepRoutinesAll), kText}) +
                  "$"),
       harness_failed},
      {std::regex("^" + mapsweep_prefix() +
                  pattern_of(lines::kMapsweepRunFailed, {one_of(lines::kMapsweepRunStepsAll), kText}) +
                  "$"),
       harness_failed},
      {whole(lines::kTextProbeFailed, {kText}),
       [](Reader& r, const std::smatch& m) {
         r.s.harness_failures.push_back({"the text probe", kHarnessMarkerText, m[1].str(), 0});
         return true;
       }},
      {std::regex("^" + mapsweep_prefix() + pattern_of(lines::kMapsweepAbort, {kText}) + "$"),
       [](Reader& r, const std::smatch& m) {
         // The abort line names no routine, so it is booked under the sweep's label to get that
         // routine's words and marker.
         r.s.harness_failures.push_back(harness_failure(lines::kMapsweepRoutines.sweep, m[1].str()));
         return true;
       }},
      {whole(lines::kBootstrapFailed, {one_of(lines::kBootstrapPhasesAll), kText}),
       [](Reader& r, const std::smatch& m) {
         r.s.entry_failures.push_back(m[1].str() + " phase: " + m[2].str());
         return true;
       }},
      {opening_rest(lines::kBootstrapUnread,
                    {one_of(lines::kBootstrapUnreadStatesAll), one_of(lines::kBootstrapPhasesAll)}),
       [](Reader& r, const std::smatch& m) {
         // The line gives the state before the phase. The order is turned round here so that the
         // entry opens with the phase, like those of the row above.
         r.s.entry_failures.push_back(m[2].str() + " phase: " + m[1].str() + ": " + m[3].str());
         return true;
       }},
      {whole(lines::kPluginWrite,
             {kWord, one_of(lines::kPluginWriteActionsAll), kText, kText, R"((plugins/[^()]*:\d+))",
              group(pattern_of(lines::kPluginWriteRead, {}), "?"),
              "(?:" + pattern_of(lines::kPluginWriteRefused, {kText}) + ")?"}),
       [](Reader& r, const std::smatch& m) {
         // Group 6 is an optional phrase of which only the presence matters. Group 7 sits in the
         // optional refusal part and yields "" when the write wasn't refused.
         r.s.plugin_writes.push_back({m[1].str(), m[2].str(), m[3].str(), m[4].str(), m[5].str(),
                                      m[6].matched, m[7].str()});
         return true;
       }},
      {whole(lines::kPluginWritesCapped, {kAnyNumber}),
       [](Reader& r, const std::smatch&) {
         r.s.plugin_writes_capped = true;
         return true;
       }},
      // A file is saved by its plugin and again by the final flush: one entry per file.
      {whole(lines::kConfigCannotWrite, {kText}),
       [](Reader& r, const std::smatch& m) {
         // The reason may differ between two saves of one file, so the paths are compared, not the
         // whole texts. The first reason is kept, and a repeat still returns true because the line
         // has been understood.
         const std::string path = config_write_path(m[1].str());
         for (const std::string& f : r.s.config_write_failed) {
           if (config_write_path(f) == path) {
             return true;
           }
         }
         r.s.config_write_failed.push_back(m[1].str());
         return true;
       }},
      {whole(lines::kHostLaunchStopped,
             {kAnyNumber,
              "(?:" + pattern_of(lines::kHostNoProgress, {kNumber}) + "|" +
                  group(pattern_of(lines::kHostLogBound, {kAnyNumber})) + ")",
              kShortest, group(pattern_of(lines::kHostInterrupted, {kText}), "?")}),
       [](Reader& r, const std::smatch& m) {
         r.s.stopped = true;
         // The two causes exclude each other: group 1 holds the seconds without progress, group 2
         // the text about the log's size. When the log bound stopped the launch, group 1 is
         // unmatched and num would throw on it, hence the test and the 0.
         r.s.stopped_after = m[1].matched ? num(m[1]) : 0;
         r.s.stopped_because = m[2].str();
         r.s.stopped_stage = m[3].str();
         // Group 4 is the whole optional phrase about the interruption and group 5 the place
         // within it, so both this and the plugin are empty when the script wasn't interrupted.
         r.s.stopped_at = m[5].str();
         r.s.stopped_plugin = plugin_of(r.s.stopped_at);
         return true;
       }},
      {opening(lines::kHostPoolRefused, {kAnyNumber, kNumber, kNumber}),
       [](Reader& r, const std::smatch& m) {
         // The format's first figure is matched without a group, which is why the bytes are group
         // 1 although they are the second number in the line.
         r.s.pool_bytes = num(m[1]);
         r.s.pool_refusals = num(m[2]);
         return true;
       }},
      {whole(lines::kHostScriptFailed, {kWord}),
       [](Reader& r, const std::smatch& m) {
         r.s.host_scripts_failed.push_back(m[1].str());
         return true;
       }},
  };
  return rows;
}

// The order of the tables matters as much as that of the rows within them, since read_line stops
// at the first row that takes a line. The pointers stay good because each table is a
// function-local static.
const std::vector<const std::vector<Row>*>& all_rows() {
  static const std::vector<const std::vector<Row>*> tables = {
      &plugin_rows(),          &bake_rows(),  &redirect_rows(),
      &text_and_config_rows(), &stage_rows(), &host_rows()};
  return tables;
}

// True when a row took the line.
bool read_line(Reader& r, const std::string& line) {
  std::smatch m;
  for (const std::vector<Row>* table : all_rows()) {
    for (const Row& row : *table) {
      // A handler may still decline after its pattern has matched, and the search then goes on
      // with `m` overwritten. It must therefore decline before it changes the summary, or the line
      // could be counted twice.
      if (std::regex_search(line, m, row.pattern) && row.handle(r, m)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string without_heap_note(const std::string& line) {
  const std::string_view note = lines::kHeapNote.text.substr(0, lines::kHeapNote.opening);
  // Searches from the right, since the note is appended at the end. The line must also close with
  // the note's last character; if either test fails it is returned whole.
  const std::size_t at = line.rfind(note);
  return at != std::string::npos && line.ends_with(lines::kHeapNote.text.back())
             ? line.substr(0, at)
             : line;
}

// Removes one prefix at most: "[info] [error] x" becomes "[error] x".
std::string strip_level(const std::string& line) {
  for (const char* prefix : {"[info] ", "[warn] ", "[warning] ", "[error] ", "[debug] "}) {
    if (starts_with(line, prefix)) {
      return line.substr(std::char_traits<char>::length(prefix));
    }
  }
  return line;
}

std::string plugin_of(const std::string& path) {
  const std::size_t at = path.find("plugins/");
  // The folder name has to start the path or follow a slash, so "myplugins/a/b" gives "". Only the
  // first occurrence is examined.
  if (at == std::string::npos || (at > 0 && path[at - 1] != '/')) {
    return "";
  }
  // 8 is the length of "plugins/". For "plugins/abc/main.lua:12" the name runs from 8 to the slash
  // at 11, giving "abc"; with no slash after the name the result is "".
  const std::size_t start = at + 8;
  const std::size_t end = path.find('/', start);
  return end == std::string::npos ? "" : path.substr(start, end - start);
}

// Cuts at the first space and then drops a colon, so "a.cfg: denied" and "a.cfg denied" both give
// "a.cfg". Text without a space is taken as the path.
std::string config_write_path(const std::string& failure) {
  std::string path = failure.substr(0, failure.find(' '));
  if (path.ends_with(':')) path.pop_back();
  return path;
}

// Tries the line against an empty summary with no following line, so a row that depends on earlier
// lines, such as the not-staged list, declines here.
bool summary_reads(const std::string& line) {
  LaunchSummary s;
  Reader reader{s, "", 0};
  return read_line(reader, without_heap_note(strip_level(line)));
}

LaunchSummary summarise_launch(int index, const std::vector<std::string>& lines) {
  LaunchSummary s;
  s.index = index;
  // Enters every source up front, which fixes the order of the rows and leaves a source without a
  // log line in the table with `seen` false.
  for (const std::string& name : kSources) {
    source(s, name);
  }
  Reader reader{s, "", 0};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = without_heap_note(strip_level(lines[i]));
    // The next line is cleaned the same way as the current one, because handlers compare its start
    // with a bare lead that has no level prefix.
    reader.next = i + 1 < lines.size() ? without_heap_note(strip_level(lines[i + 1])) : "";
    // The result is ignored: a line no row takes is simply passed over, and the two checks below
    // run on each line whether or not a row took it.
    read_line(reader, line);
    if (s.out_of_memory.empty() && line.find(lines::kOutOfMemory.text) != std::string::npos) {
      s.out_of_memory = line;
    }
    const std::string_view breach =
        lines::kHostOwnership.text.substr(0, lines::kHostOwnership.opening);
    if (line.starts_with(breach)) s.ownership_violations.push_back(line.substr(breach.size()));
  }
  // The log says whether the cache was current, not file by file: a current cache serves every
  // redirected hook from the cache, a rebuild bakes every one of them.
  if (s.bake_state == "current") {
    s.hooks_reused = reader.redirected;
  } else if (s.bake_state == "rebuilt") {
    s.hooks_baked = reader.redirected;
  }
  return s;
}

}  // namespace q2cli

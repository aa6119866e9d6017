// The summary of one launch for a person (text) and for scripts (JSON).
#include <cstdio>

#include "fs_util.hpp"
#include "launch_summary.hpp"

namespace q2cli {
namespace {

// Takes long long so that the summary's counts of different widths share one short name; container
// sizes are cast at the call.
std::string n(long long v) { return std::to_string(v); }

// Appends lines to a text.
struct Lines {
  // The renderers take this by reference and add to the same text, so the order of their calls is
  // the order of the output.
  std::string out;
  void operator()(const std::string& text) { out += text + "\n"; }
};

// An empty stopped_because stands for a launch that made no progress: with stopped_after 120 the
// line says "no progress for 120 s".
void render_stopped(const LaunchSummary& s, Lines& line) {
  line("  stopped: " +
       (s.stopped_because.empty() ? "no progress for " + n(s.stopped_after) + " s"
                                  : s.stopped_because) +
       " during " + s.stopped_stage);
  // The place may be known while the plugin is not, in which case only the place is printed.
  // Without a place there is nothing to name, and the text says why.
  if (!s.stopped_at.empty()) {
    line("    running " + (s.stopped_plugin.empty() ? "" : "plugin " + s.stopped_plugin + " at ") +
         s.stopped_at);
  } else {
    line("    the loop could not be interrupted (it runs inside a debug hook or a coroutine),");
    line("    so the plugin running it cannot be named; the process was ended");
  }
}

// The counts are printed only if the log had its totals line, since zeros would otherwise look
// like a result. The failed and unstaged plugins are listed either way, as they are kept apart
// from that line.
void render_plugins(const LaunchSummary& s, Lines& line) {
  if (s.plugins_seen) {
    line("  plugins: " + n(s.plugins_loaded) + " loaded, " + n(s.plugins_failed) + " failed, " +
         n(s.plugins_not_staged) + " not staged");
  } else {
    line("  plugins: no load summary in the log");
  }
  for (const PluginFailure& f : s.failures) {
    line("    failed " + f.guid + ": " + f.first_error);
  }
  if (!s.not_staged.empty()) {
    line("    not staged: " + join(s.not_staged, ", "));
  }
  line("  late gate: " + (s.late_gate.empty() ? std::string("not reached") : s.late_gate));
}

// Only the hooks line depends on the bake having run; errors, redirect sources and the carried and
// dropped counts follow in any case.
void render_bake(const LaunchSummary& s, Lines& line) {
  if (s.bake_state.empty()) {
    line("  hooks: the bake did not run");
  } else {
    // The skipped and other-locale counts appear only when they are not zero; hooks_json gives
    // them always.
    line("  hooks: " + n(s.hooks) + " (" + s.bake_state + "): " + n(s.hooks_baked) + " baked, " +
         n(s.hooks_reused) + " reused, " + n(s.hooks_failed) + " failed" +
         (s.hooks_skipped ? ", " + n(s.hooks_skipped) + " skipped" : "") +
         (s.hooks_filtered ? ", " + n(s.hooks_filtered) + " other-locale" : ""));
  }
  for (const std::string& e : s.bake_errors) {
    line("    " + e);
  }
  if (!s.bake_heap.empty()) line("  bake peak Lua heap: " + s.bake_heap);
  line("  redirects by source:");
  for (const RedirectSource& r : s.redirects) {
    char buf[160];
    // The widths line up the columns: names are padded to 16 characters and counts to 6. A longer
    // name pushes its row to the right, and a row that would pass the buffer is cut. The arguments
    // are not converted, so both counts must stay long long to match the format.
    std::snprintf(buf, sizeof buf, "    %-16s %6lld added %6lld already claimed%s",
                  r.source.c_str(), r.added, r.already_claimed, r.seen ? "" : "  (no line)");
    line(buf);
  }
  // A negative live count means no figure was logged and is left out, while 0 is a real result and
  // is printed.
  line("    carried forward " + n(s.carried) + ", dropped " + n(s.dropped_disabled) +
       " (disabled owner) + " + n(s.dropped_locale) + " (other locale)" +
       (s.live_redirects >= 0 ? ", live " + n(s.live_redirects) : ""));
}

void render_texts_and_config(const LaunchSummary& s, Lines& line) {
  line("  text records dropped: " + n(static_cast<long long>(s.dropped_records.size())));
  for (const DroppedRecord& d : s.dropped_records) {
    // The last good id tells whoever repairs the file where reading was still sound before this
    // record.
    line("    " + d.file + " record " + n(d.record) + " of " + n(d.of) + ": " + d.reason +
         " (last good id " + d.last_good_id + ")");
  }
  for (const std::string& f : s.untouched_text_files) {
    line("    " + f + ": not a text file, left untouched");
  }
  // The flush count comes from the log; the files from the directory, which also shows files a
  // plugin saved itself when it created them.
  line("  config written back: " + n(static_cast<long long>(s.config_files.size())) + " file(s)" +
       (s.config_files.empty() ? "" : " (" + join(s.config_files, ", ") + ")") + ", " +
       n(s.config_flushed) + " by the final flush");
  // The two lists are printed as they are, so a file in both appears twice here, once with its
  // reason; launch_problems is where the two are matched by path.
  for (const std::string& f : s.config_flush_failed) {
    line("    flush failed: " + f);
  }
  for (const std::string& f : s.config_write_failed) {
    line("    cannot write: " + f);
  }
}

// Each part is printed only when there is something to say, so a launch without guard hits, failed
// stages or an absent companion adds no line.
void render_rest(const LaunchSummary& s, Lines& line) {
  if (!s.write_guard.empty()) {
    // Only the number is given in the text; the paths are in write_guard_json and in the findings.
    line("  write guard: " + n(static_cast<long long>(s.write_guard.size())) +
         " write(s) into staged trees");
  }
  if (s.companion_absent) {
    line("  companion: not installed (runtime/dual_screen absent)");
  }
  for (const std::string& stage : s.stage_failures) {
    line("  stage failed: " + stage);
  }
}

// "logged" lets a script tell a launch that loaded 0 plugins from one whose log had no totals
// line, as the counts alone cannot.
Json plugins_json(const LaunchSummary& s) {
  Json failures = Json::array();
  for (const PluginFailure& f : s.failures) {
    failures.push(Json::object().set("guid", f.guid).set("first_error", f.first_error));
  }
  return Json::object()
      .set("logged", s.plugins_seen)
      .set("loaded", s.plugins_loaded)
      .set("failed", s.plugins_failed)
      .set("not_staged", s.plugins_not_staged)
      .set("loaded_guids", Json::strings(s.loaded))
      .set("failures", failures)
      .set("not_staged_guids", Json::strings(s.not_staged));
}

Json hooks_json(const LaunchSummary& s) {
  return Json::object()
      .set("state", s.bake_state)
      .set("total", s.hooks)
      .set("baked", s.hooks_baked)
      .set("reused", s.hooks_reused)
      .set("failed", s.hooks_failed)
      .set("skipped", s.hooks_skipped)
      .set("other_locale", s.hooks_filtered)
      .set("errors", Json::strings(s.bake_errors));
}

// Unlike the text form, this passes "live" on even when it is negative, so a reader must take a
// value below 0 as no figure, not as a count. "logged" does the same service for each source.
Json redirects_json(const LaunchSummary& s) {
  Json sources = Json::array();
  for (const RedirectSource& r : s.redirects) {
    sources.push(Json::object()
                     .set("source", r.source)
                     .set("added", r.added)
                     .set("already_claimed", r.already_claimed)
                     .set("logged", r.seen));
  }
  return Json::object()
      .set("sources", sources)
      .set("carried", s.carried)
      .set("dropped_disabled", s.dropped_disabled)
      .set("dropped_locale", s.dropped_locale)
      .set("live", s.live_redirects);
}

Json records_json(const LaunchSummary& s) {
  Json records = Json::array();
  for (const DroppedRecord& d : s.dropped_records) {
    records.push(Json::object()
                     .set("file", d.file)
                     .set("record", d.record)
                     .set("of", d.of)
                     .set("reason", d.reason)
                     .set("last_good_id", d.last_good_id));
  }
  return records;
}

Json stopped_json(const LaunchSummary& s) {
  if (!s.stopped) {
    // A launch that was not stopped gets a default Json instead of an object, so a script can test
    // "stopped" itself without looking at its fields.
    return Json();
  }
  // An empty reason is spelled out as "no progress", so "because" always has a text; "at" and
  // "plugin" may be empty when the place or the plugin is not known.
  return Json::object()
      .set("after_seconds", s.stopped_after)
      .set("because", s.stopped_because.empty() ? std::string("no progress") : s.stopped_because)
      .set("stage", s.stopped_stage)
      .set("at", s.stopped_at)
      .set("plugin", s.stopped_plugin);
}

Json write_guard_json(const LaunchSummary& s) {
  Json out = Json::array();
  for (const auto& [refused, path] : s.write_guard) {
    out.push(Json::object().set("refused", refused).set("path", path));
  }
  return out;
}

}  // namespace

// Builds the text in the order a reader needs it: how the launch ended, the last log lines, the
// plugins, then the bake, texts, config and the rest. Problems and warnings are not judged here;
// launch_findings does that from the same summary.
std::string render_launch(const LaunchSummary& s) {
  Lines line;
  const bool killed = !s.killed_loading_map.empty();
  // The first condition that holds names the outcome, so a finished launch gets no suffix. Killed
  // is tested before crashed so that a kill --fatal-map asked for is named with its map even if
  // the summary also counts as crashed.
  line("launch " + n(s.index) +
       (s.done        ? ""
        : s.stopped   ? " (stopped)"
        : killed      ? " (killed while loading map " + s.killed_loading_map + ")"
        : s.crashed() ? " (crashed)"
                      : " (did not finish)"));
  if (s.stopped) {
    render_stopped(s, line);
  }
  if (!s.last_lines.empty()) {
    line("  last log lines:");
    for (const std::string& l : s.last_lines) {
      line("    " + l);
    }
  }
  render_plugins(s, line);
  // A crashed or killed launch does not return here: its remaining sections are printed with
  // whatever the summary holds.
  if (s.stopped) {
    return line.out;  // the rest of the launch never ran
  }
  render_bake(s, line);
  render_texts_and_config(s, line);
  render_rest(s, line);
  return line.out;
}

// Lists every write in the summary, including those launch_findings leaves out because the write
// guard showed them. A non-empty "refused" means the write did not happen, and holds the reason.
Json plugin_writes_json(const LaunchSummary& s) {
  Json out = Json::array();
  for (const PluginWrite& w : s.plugin_writes) {
    out.push(Json::object()
                 .set("plugin", w.guid)
                 .set("action", w.action)
                 .set("path", w.path)
                 .set("door", w.door)
                 .set("at", w.where)
                 .set("runtime_reads", w.runtime_reads)
                 .set("refused", w.refused));
  }
  return out;
}

// Written for every launch, also one that ended normally, so a script should test "crashed" and
// "killed_loading_map" before reading the signal or the exit status.
Json process_end_json(const LaunchSummary& s) {
  return Json::object()
      .set("killed_loading_map", s.killed_loading_map)
      .set("crashed", s.crashed())
      .set("signal", s.crashed_signal)
      .set("exit_status", s.crashed_exit_status)
      .set("while", s.crashed_while)
      .set("last_lines", Json::strings(s.last_lines));
}

Json launch_json(const LaunchSummary& s) {
  // "late_gate" has three states: a default Json when the gate was not reached, true for the text
  // "true", and false for any other text, whose wording is then found in "failures".
  // "out_of_memory" uses the same test as launch_findings, so the flag and the problem agree.
  // "failures" holds problems only; warnings and notes are not part of this object.
  return Json::object()
      .set("index", s.index)
      .set("done", s.done)
      .set("frames", s.frames)
      .set("frame_errors", s.frame_errors)
      .set("plugins", plugins_json(s))
      .set("late_gate", s.late_gate.empty() ? Json() : Json(s.late_gate == "true"))
      .set("hooks", hooks_json(s))
      .set("redirects", redirects_json(s))
      .set("text_records_dropped", records_json(s))
      .set("text_files_untouched", Json::strings(s.untouched_text_files))
      .set("config", Json::object()
                         .set("flushed", s.config_flushed)
                         .set("files", Json::strings(s.config_files))
                         .set("flush_failed", Json::strings(s.config_flush_failed)))
      .set("stage_failures", Json::strings(s.stage_failures))
      .set("companion_absent", Json(s.companion_absent))
      .set("stopped", stopped_json(s))
      .set("enabled_fallback", s.enabled_fallback)
      .set("write_guard", write_guard_json(s))
      .set("plugin_writes", plugin_writes_json(s))
      .set("process_end", process_end_json(s))
      .set("out_of_memory", !s.out_of_memory.empty() || s.pool_refusals > 0)
      .set("failures", Json::strings(launch_failures(s)));
}

}  // namespace q2cli

// The judgement of one launch: its problems, warnings and notes.
#include <algorithm>

#include "launch_summary.hpp"

namespace q2cli {

// Declared ahead of its definition because launch_findings calls it. It returns bare texts without
// a severity; launch_findings gives each one problem severity and puts them after its own
// findings.
std::vector<std::string> launch_problems(const LaunchSummary& s);

namespace {

// A write outside the plugin's own data is worth a warning; one into a file the runtime reads
// changes what the next launch loads; a refused one changed nothing and is named with its reason.
Finding plugin_wrote(const PluginWrite& w) {
  const std::string by = " through " + w.door + " (" + w.where + ")";
  if (!w.refused.empty()) {
    // The native reason begins with the path again.
    const std::string prefix = w.path + ": ";
    // With path "a/b.lua" and refused "a/b.lua: read-only", the prefix is "a/b.lua: " and why
    // becomes "read-only". A reason that does not begin that way is kept whole.
    const std::string why =
        w.refused.starts_with(prefix) ? w.refused.substr(prefix.size()) : w.refused;
    // This returns before runtime_reads is looked at, so a refused write stays a warning even when
    // it aimed at a file the runtime reads.
    return {Severity::kWarning, "plugin " + w.guid + " tried to write " + w.path + by + ": " + why};
  }
  const std::string what = "plugin " + w.guid + " " + w.action + " " + w.path + by;
  if (w.runtime_reads) {
    return {Severity::kProblem, what + ", a file the runtime or the loader reads"};
  }
  return {Severity::kWarning, what + ", outside its plugins_data/" + w.guid + "/"};
}

}  // namespace

// Filters launch_findings down to the texts with problem severity, keeping their order, so
// warnings and notes never reach this list. The findings are built afresh on each call;
// launch_json calls this for its "failures" entry.
std::vector<std::string> launch_failures(const LaunchSummary& s) {
  std::vector<std::string> out;
  for (const Finding& f : launch_findings(s)) {
    if (f.severity == Severity::kProblem) {
      out.push_back(f.text);
    }
  }
  return out;
}

// Turns the summary into findings in a fixed order: how the process ended, what broke on the way,
// then the shortfalls from launch_problems. An empty result means none of the checks had anything
// to report.
std::vector<Finding> launch_findings(const LaunchSummary& s) {
  std::vector<Finding> found;
  auto problem = [&found](std::string text) {
    found.push_back({Severity::kProblem, std::move(text)});
  };
  if (!s.killed_loading_map.empty()) {
    // A kill that --fatal-map asked for is the expected outcome, hence a note. launch_problems
    // also counts it as an ended process and so does not report the frames or totals it never
    // reached.
    found.push_back({Severity::kNote, "the process was killed while loading map " +
                                          s.killed_loading_map + " (as --fatal-map asked)"});
  }
  if (s.crashed()) {
    // A signal of 0 means the process ended by itself, so the exit status is given instead. Signal
    // 11 reads "crashed (signal 11)"; signal 0 with status 3 reads "ended with exit status 3".
    problem("the process " +
            (s.crashed_signal != 0
                 ? "crashed (signal " + std::to_string(s.crashed_signal) + ")"
                 : "ended with exit status " + std::to_string(s.crashed_exit_status)) +
            " while " + s.crashed_while);
  }
  if (s.stopped) {
    // An empty stopped_because means the wait for progress ran out, and stopped_after gives the
    // seconds; otherwise the reason is quoted as a bound that was passed. The plugin and the place
    // are added only when known.
    problem((s.stopped_because.empty()
                 ? "stopped after " + std::to_string(s.stopped_after) + " s without progress"
                 : "stopped: " + s.stopped_because + " (a bound that keeps a plugin from " +
                       "filling the disk)") +
            " during " + s.stopped_stage +
            (s.stopped_plugin.empty() ? "" : ", running plugin " + s.stopped_plugin) +
            (s.stopped_at.empty() ? "" : " (" + s.stopped_at + ")"));
  }
  for (const std::string& failure : s.entry_failures) {
    problem("the entry bootstrap.lua failed in the " + failure);
  }
  for (const std::string& rel : s.host_scripts_failed) {
    problem("host script " + rel + " did not load");
  }
  if (!s.enabled_fallback.empty()) {
    found.push_back(enabled_set_unusable(s.enabled_fallback));
  }
  // Either sign is enough: a logged message or a counted refusal by the pool. A pool size of 0
  // means no figure to show, so the parenthesis is left out.
  if (!s.out_of_memory.empty() || s.pool_refusals > 0) {
    problem("the script ran out of memory" +
            (s.pool_bytes > 0 ? " (a pool of " + std::to_string(s.pool_bytes) + " bytes)"
                              : std::string()) +
            (s.out_of_memory.empty() ? "" : ": " + s.out_of_memory));
  }
  for (const std::string& breach : s.ownership_violations) {
    problem("the companion broke the ownership rule: " + breach);
  }
  if (s.bake_not_persisted || !s.bake_write_failed.empty()) {
    // Only the first write failure is quoted, to keep this to one finding however many there were.
    problem("the bake was not written back" +
            (s.bake_write_failed.empty() ? "" : " (" + s.bake_write_failed.front() + ")") +
            "; the next launch bakes again");
  }
  for (const auto& [refused, path] : s.write_guard) {
    found.push_back(write_guard_hit(refused, path));
  }
  for (const PluginWrite& w : s.plugin_writes) {
    // Judged before the guard is consulted, because the severity decides whether a write at a
    // guarded path is still listed.
    const Finding f = plugin_wrote(w);
    // A write the write guard already shows as a warning is not listed twice.
    const bool guarded =
        std::ranges::any_of(s.write_guard, [&w](const auto& hit) { return hit.second == w.path; });
    // A path the guard also hit drops its warning here, refused writes included, but a problem is
    // kept, so a write into a file the runtime reads can appear beside the guard's own finding.
    if (!guarded || f.severity == Severity::kProblem) found.push_back(f);
  }
  if (s.plugin_writes_capped) {
    found.push_back(
        {Severity::kWarning, "plugins wrote more files outside their data than the log lists"});
  }
  for (const std::string& failed : s.timeline_failed) {
    found.push_back({Severity::kWarning, failed});
  }
  for (const std::string& never : s.timeline_not_run) {
    found.push_back({Severity::kWarning, never});
  }
  if (!s.companion_dir_failed.empty()) {
    problem("--companion: cannot create " + s.companion_dir_failed +
            "; no picture of the second display was written");
  }
  for (const HarnessFailure& h : s.harness_failures) {
    problem(h.routine + (h.marker.empty() ? "" : " (" + h.marker + ")") + " failed" +
            (h.timeline_line > 0
                 ? " (armed by timeline line " + std::to_string(h.timeline_line) + ")"
                 : "") +
            ": " + h.message);
  }
  for (const std::string& what : s.config_write_failed) {
    found.push_back(config_not_written(what));
  }
  if (s.dropped_disabled > 0) {
    found.push_back({Severity::kNote,
                     std::to_string(s.dropped_disabled) +
                         " redirect(s) of plugin(s) disabled since the last launch were armed at "
                         "process start; this launch's bake dropped them from the list"});
  }
  // Taken as a copy of its own so that each text can be moved into its finding.
  std::vector<std::string> old = launch_problems(s);
  for (std::string& text : old) {
    problem(std::move(text));
  }
  return found;
}

std::vector<std::string> launch_problems(const LaunchSummary& s) {
  std::vector<std::string> out;
  // A process that ended is said once, above; what it did not get to is no further problem.
  const bool ended = s.crashed() || !s.killed_loading_map.empty();
  // Stopped, crashed and killed launches already have a finding of their own, so only a launch
  // that fell short for none of those reasons is reported here.
  if (!s.done && !s.stopped && !ended) {
    out.push_back("launch " + std::to_string(s.index) + " did not run its frames");
  }
  for (const PluginFailure& f : s.failures) {
    out.push_back("plugin " + f.guid + " failed");
  }
  // The totals lines every launch that got so far writes: one missing means something broke
  // the runtime's own logging (a plugin that replaced a shared string function, say), and the
  // figures above cannot be trusted.
  if (!s.stopped && !ended && s.entry_failures.empty()) {
    const bool baked = s.bake_state == "current" || s.bake_state == "rebuilt";
    // Each row is demanded only when the launch got far enough to write it: the hooked-file line
    // needs an open late gate, the redirect line a bake that was current or rebuilt. With
    // bake_state "rebuilt" and live_redirects at -1 the third row is reported; a count of 0 counts
    // as present.
    const struct {
      bool expected, present;
      const char* line;
    } totals[] = {
        {true, s.plugins_seen, "plugins: N loaded, N failed, N not staged"},
        {s.late_gate == "true", !s.bake_state.empty(), "sjson: N hooked file(s), cache ..."},
        {baked, s.live_redirects >= 0, "sjson: N redirected, N skipped, N failed (N live ...)"},
    };
    for (const auto& t : totals) {
      if (t.expected && !t.present) {
        out.push_back(std::string("the log lacks the totals line \"") + t.line +
                      "\": the runtime's own logging broke, and the figures above are incomplete");
      }
    }
  }
  // Any text but "true" is reported as it stands, and an empty one as "not reached". Launches that
  // were stopped or ended early are exempt, as they may not have come to the gate.
  if (s.late_gate != "true" && !s.stopped && !ended) {
    out.push_back("late gate: " + (s.late_gate.empty() ? std::string("not reached") : s.late_gate));
  }
  if (s.hooks_failed > 0) {
    out.push_back(std::to_string(s.hooks_failed) + " hook(s) failed");
  }
  for (const std::string& stage : s.stage_failures) {
    out.push_back("stage failed: " + stage);
  }
  for (const std::string& path : s.config_flush_failed) {
    // launch_findings has already listed each entry of config_write_failed, so a failed flush is
    // reported only when no entry there has the same path.
    bool said = false;  // already a finding with its reason
    for (const std::string& f : s.config_write_failed) {
      said = said || config_write_path(f) == path;
    }
    if (!said) {
      out.push_back(config_not_written(path).text);
    }
  }
  return out;
}

}  // namespace q2cli

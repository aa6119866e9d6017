#include "launch_summary.hpp"

#include <regex>

#include "fs_util.hpp"

namespace q2cli {
namespace {

long long num(const std::ssub_match& m) { return std::stoll(m.str()); }

RedirectSource& source(LaunchSummary& s, const std::string& name) {
  for (RedirectSource& r : s.redirects) {
    if (r.source == name) {
      return r;
    }
  }
  s.redirects.push_back({name, 0, 0, false});
  return s.redirects.back();
}

// The rows of the redirect summary, in the order in which they claim content paths.
const std::vector<std::string> kSources = {"bake", "registrations", "generated sjson",
                                           "content mirror", "voice actors"};

}  // namespace

std::vector<std::string> launch_problems(const LaunchSummary& s);

std::string strip_level(const std::string& line) {
  for (const char* prefix : {"[info] ", "[warn] ", "[warning] ", "[error] ", "[debug] "}) {
    if (starts_with(line, prefix)) {
      return line.substr(std::char_traits<char>::length(prefix));
    }
  }
  return line;
}

LaunchSummary summarise_launch(int index, const std::vector<std::string>& lines) {
  static const std::regex loaded_re(R"(^plugin (\S+) (\S+) loaded$)");
  static const std::regex failed_load_re(R"(^plugin (\S+) failed to load: ([^\n]*))");
  static const std::regex errored_re(R"(^plugin (\S+) errored:$)");
  static const std::regex plugins_re(R"(^plugins: (\d+) loaded, (\d+) failed, (\d+) not staged$)");
  static const std::regex gate_re(
      R"(^late gate: mod-utility library injected into the host globals: (true|false)$)");
  static const std::regex hooked_re(
      R"(^sjson: (\d+) hooked file\(s\), cache (is current|needs rebuilding)$)");
  static const std::regex inert_re(
      R"(^sjson: no path-redirect support in this build; (\d+) hook\(s\) will be INERT$)");
  static const std::regex counters_re(
      R"(^sjson: (\d+) redirected, (\d+) skipped, (\d+) failed \((\d+) live redirects\)$)");
  static const std::regex bake_error_re(R"(^sjson: (\S+/\S*) -> ([^\n]*))");
  static const std::regex d4_re(
      R"(^D4: (\d+) registered file\(s\) redirected \((\d+) sjson \+ (\d+) plugin registrations, (\d+) already claimed by a hook\)$)");
  static const std::regex d7_re(
      R"(^D7: mirrored (\d+) generated sjson path\(s\) into the redirect table \((\d+) already claimed)");
  static const std::regex d4b_re(
      R"(^D4b: mirrored (\d+) mod Content/ path\(s\) into the redirect table \((\d+) already claimed)");
  static const std::regex d14_re(
      R"(^D14: (\d+) of (\d+) mod voice bank\(s\) had no actor the engine could name; Game/Audio\.sjson extended -> )");
  static const std::regex d14_claimed_re(R"(^D14: Game/Audio\.sjson is already claimed)");
  static const std::regex carried_re(R"(^sjson: carried (\d+) redirect\(s\) forward)");
  static const std::regex dropped_re(R"(^sjson: dropped (\d+) stale redirect\(s\))");
  static const std::regex locale_drop_re(R"(^§3\.4: dropped (\d+) carried-forward redirect\(s\))");
  static const std::regex filtered_re(R"(^§3\.4: (\d+) hooked Text file\(s\) skipped)");
  static const std::regex record_re(
      R"(^D10: (.+) -- dropping record (\d+) of (\d+) \((.*)\); the last good id before it is (.*)\. Left in place it would have deleted)");
  static const std::regex untouched_re(R"(^D10: (.+) is not a \{lang,Texts\} file)");
  static const std::regex flushed_re(R"(^config: flushed (\d+) changed config file\(s\) to disk$)");
  static const std::regex flush_failed_re(R"(^config: flush failed for (.*)$)");
  static const std::regex step_re(R"(^mods: step (\S+) failed: ([^\n]*?)(  <lua heap .*)?$)");
  static const std::regex done_re(R"(^q2host: launch (\d+) done: frames=(\d+) frame_errors=(\d+))");
  static const std::regex fallback_re(
      R"(^mods: enabled-mods\.txt (.*) -- loading the base plugins only$)");
  static const std::regex guard_re(
      R"(^write guard: (observed|REFUSED) a write into a staged source tree -- (.*?)\. Staged trees)");
  static const std::regex config_write_re(R"(^config: cannot write (.*)$)");
  static const std::regex stopped_re(
      R"(^q2host: launch \d+ stopped: no progress for (\d+) s during (.*?)(; interrupted in (.*))?$)");
  static const std::regex pool_re(
      R"(^q2host: launch \d+: the script pool of (\d+) bytes refused (\d+) allocation)");
  static const std::regex script_failed_re(R"(^q2host: loading thread: (\S+) failed:$)");

  LaunchSummary s;
  s.index = index;
  for (const std::string& name : kSources) {
    source(s, name);
  }
  long long redirected = 0;
  bool cache_current = false;
  std::smatch m;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = strip_level(lines[i]);
    if (std::regex_match(line, m, loaded_re)) {
      s.loaded.push_back(m[1].str() + " " + m[2].str());
    } else if (std::regex_search(line, m, failed_load_re)) {
      s.failures.push_back({m[1].str(), m[2].str()});
    } else if (std::regex_match(line, m, errored_re)) {
      // The traceback follows as error lines of two spaces and a line; the first is the message.
      PluginFailure f{m[1].str(), ""};
      if (i + 1 < lines.size()) {
        const std::string next = strip_level(lines[i + 1]);
        if (starts_with(next, "  ")) {
          f.first_error = next.substr(2);
        }
      }
      s.failures.push_back(f);
    } else if (std::regex_match(line, m, plugins_re)) {
      s.plugins_seen = true;
      s.plugins_loaded = num(m[1]);
      s.plugins_failed = num(m[2]);
      s.plugins_not_staged = num(m[3]);
    } else if (starts_with(line, "  not staged: ") && s.plugins_seen && s.not_staged.empty()) {
      std::string rest = line.substr(14);
      for (std::size_t start = 0; start <= rest.size();) {
        const std::size_t comma = rest.find(", ", start);
        s.not_staged.push_back(rest.substr(start, comma - start));
        if (comma == std::string::npos) {
          break;
        }
        start = comma + 2;
      }
    } else if (std::regex_match(line, m, gate_re)) {
      s.late_gate = m[1].str();
    } else if (line == "sjson: no hooks registered, nothing to pre-bake") {
      s.bake_state = "no hooks";
    } else if (std::regex_match(line, m, inert_re)) {
      s.bake_state = "inert";
      s.hooks = num(m[1]);
      s.hooks_failed = num(m[1]);
    } else if (std::regex_match(line, m, hooked_re)) {
      s.hooks = num(m[1]);
      cache_current = m[2].str() == "is current";
      s.bake_state = cache_current ? "current" : "rebuilt";
    } else if (std::regex_match(line, m, counters_re)) {
      redirected = num(m[1]);
      s.hooks_skipped = num(m[2]);
      s.hooks_failed = num(m[3]);
      s.live_redirects = num(m[4]);
      RedirectSource& bake = source(s, "bake");
      bake.seen = true;
      bake.added = redirected;
    } else if (std::regex_match(line, m, d4_re)) {
      RedirectSource& r = source(s, "registrations");
      r.seen = true;
      r.added = num(m[1]);
      r.already_claimed = num(m[4]);
    } else if (std::regex_search(line, m, d7_re)) {
      RedirectSource& r = source(s, "generated sjson");
      r.seen = true;
      r.added = num(m[1]);
      r.already_claimed = num(m[2]);
    } else if (std::regex_search(line, m, d4b_re)) {
      RedirectSource& r = source(s, "content mirror");
      r.seen = true;
      r.added = num(m[1]);
      r.already_claimed = num(m[2]);
    } else if (std::regex_search(line, m, d14_re)) {
      RedirectSource& r = source(s, "voice actors");
      r.seen = true;
      r.added = 1;
    } else if (std::regex_search(line, d14_claimed_re)) {
      RedirectSource& r = source(s, "voice actors");
      r.seen = true;
      r.already_claimed = 1;
    } else if (std::regex_search(line, m, carried_re)) {
      s.carried = num(m[1]);
    } else if (std::regex_search(line, m, dropped_re)) {
      s.dropped_disabled = num(m[1]);
    } else if (std::regex_search(line, m, locale_drop_re)) {
      s.dropped_locale = num(m[1]);
    } else if (std::regex_search(line, m, filtered_re)) {
      s.hooks_filtered = num(m[1]);
    } else if (std::regex_search(line, m, record_re)) {
      s.dropped_records.push_back({m[1].str(), num(m[2]), num(m[3]), m[4].str(), m[5].str()});
    } else if (std::regex_search(line, m, untouched_re)) {
      s.untouched_text_files.push_back(m[1].str());
    } else if (std::regex_search(line, m, bake_error_re)) {
      s.bake_errors.push_back(m[1].str() + " -> " + m[2].str());
    } else if (std::regex_match(line, m, flushed_re)) {
      s.config_flushed = num(m[1]);
    } else if (std::regex_match(line, m, flush_failed_re)) {
      s.config_flush_failed.push_back(m[1].str());
    } else if (!s.stage_failures.empty() &&
               s.stage_failures.back() == "install dual screen companion" &&
               line.find("cannot read runtime/dual_screen.lua") != std::string::npos) {
      s.stage_failures.pop_back();
      s.companion_absent = true;
    } else if (starts_with(line, "STAGE FAILED: ")) {
      s.stage_failures.push_back(line.substr(14));
    } else if (std::regex_search(line, m, step_re)) {
      s.stage_failures.push_back("loader step " + m[1].str() + ": " + m[2].str());
    } else if (starts_with(line, "LATE PHASE FAILED")) {
      s.stage_failures.push_back(line);
    } else if (std::regex_search(line, m, done_re)) {
      s.done = true;
      s.frames = num(m[2]);
      s.frame_errors = num(m[3]);
    } else if (std::regex_match(line, m, fallback_re)) {
      s.enabled_fallback = m[1].str();
    } else if (std::regex_search(line, m, guard_re)) {
      s.write_guard.emplace_back(m[1].str() == "REFUSED", m[2].str());
    } else if (std::regex_match(line, m, config_write_re)) {
      // A file is saved by its plugin and again by the final flush: one entry per file.
      const std::string path = m[1].str().substr(0, m[1].str().find(' '));
      bool seen = false;
      for (const std::string& f : s.config_write_failed) {
        seen = seen || f.substr(0, f.find(' ')) == path;
      }
      if (!seen) {
        s.config_write_failed.push_back(m[1].str());
      }
    } else if (std::regex_match(line, m, stopped_re)) {
      s.stopped = true;
      s.stopped_after = num(m[1]);
      s.stopped_stage = m[2].str();
      s.stopped_at = m[4].str();
      s.stopped_plugin = plugin_of(s.stopped_at);
    } else if (std::regex_search(line, m, pool_re)) {
      s.pool_bytes = num(m[1]);
      s.pool_refusals = num(m[2]);
    } else if (std::regex_match(line, m, script_failed_re)) {
      s.host_scripts_failed.push_back(m[1].str());
    }
    if (s.out_of_memory.empty() && line.find("not enough memory") != std::string::npos) {
      s.out_of_memory = line;
    }
  }
  // The log says whether the cache was current, not file by file: a current cache serves every
  // redirected hook from the cache, a rebuild bakes every one of them.
  if (s.bake_state == "current") {
    s.hooks_reused = redirected;
  } else if (s.bake_state == "rebuilt") {
    s.hooks_baked = redirected;
  }
  return s;
}

std::string plugin_of(const std::string& path) {
  const std::size_t at = path.find("plugins/");
  if (at == std::string::npos || (at > 0 && path[at - 1] != '/')) {
    return "";
  }
  const std::size_t start = at + 8;
  const std::size_t end = path.find('/', start);
  return end == std::string::npos ? "" : path.substr(start, end - start);
}

std::vector<std::string> launch_failures(const LaunchSummary& s) {
  std::vector<std::string> out;
  for (const Finding& f : launch_findings(s)) {
    if (f.severity == Severity::kProblem) {
      out.push_back(f.text);
    }
  }
  return out;
}

std::vector<Finding> launch_findings(const LaunchSummary& s) {
  std::vector<Finding> found;
  auto problem = [&found](std::string text) {
    found.push_back({Severity::kProblem, std::move(text)});
  };
  if (s.stopped) {
    problem("stopped after " + std::to_string(s.stopped_after) + " s without progress during " +
            s.stopped_stage +
            (s.stopped_plugin.empty() ? "" : ", running plugin " + s.stopped_plugin) +
            (s.stopped_at.empty() ? "" : " (" + s.stopped_at + ")"));
  }
  for (const std::string& rel : s.host_scripts_failed) {
    problem("host script " + rel + " did not load");
  }
  if (!s.enabled_fallback.empty()) {
    found.push_back(enabled_set_unusable(s.enabled_fallback));
  }
  if (!s.out_of_memory.empty() || s.pool_refusals > 0) {
    problem("the script ran out of memory" +
            (s.pool_bytes > 0 ? " (a pool of " + std::to_string(s.pool_bytes) + " bytes)"
                              : std::string()) +
            (s.out_of_memory.empty() ? "" : ": " + s.out_of_memory));
  }
  for (const auto& [refused, path] : s.write_guard) {
    found.push_back(write_guard_hit(refused, path));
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
  std::vector<std::string> old = launch_problems(s);
  for (std::string& text : old) {
    problem(std::move(text));
  }
  return found;
}

std::vector<std::string> launch_problems(const LaunchSummary& s) {
  std::vector<std::string> out;
  if (!s.done && !s.stopped) {
    out.push_back("launch " + std::to_string(s.index) + " did not run its frames");
  }
  for (const PluginFailure& f : s.failures) {
    out.push_back("plugin " + f.guid + " failed");
  }
  if (s.late_gate != "true" && !s.stopped) {
    out.push_back("late gate: " + (s.late_gate.empty() ? std::string("not reached") : s.late_gate));
  }
  if (s.hooks_failed > 0) {
    out.push_back(std::to_string(s.hooks_failed) + " hook(s) failed");
  }
  for (const std::string& stage : s.stage_failures) {
    out.push_back("stage failed: " + stage);
  }
  for (const std::string& path : s.config_flush_failed) {
    bool said = false;  // already a finding with its reason
    for (const std::string& f : s.config_write_failed) {
      said = said || f.substr(0, f.find(' ')) == path;
    }
    if (!said) {
      out.push_back(config_not_written(path).text);
    }
  }
  return out;
}

std::string render_launch(const LaunchSummary& s) {
  std::string out;
  auto line = [&out](const std::string& text) { out += text + "\n"; };
  auto n = [](long long v) { return std::to_string(v); };
  line("launch " + n(s.index) + (s.done ? "" : s.stopped ? " (stopped)" : " (did not finish)"));
  if (s.stopped) {
    line("  stopped: no progress for " + n(s.stopped_after) + " s during " + s.stopped_stage);
    if (!s.stopped_at.empty()) {
      line("    running " +
           (s.stopped_plugin.empty() ? "" : "plugin " + s.stopped_plugin + " at ") + s.stopped_at);
    } else {
      line("    the loop could not be interrupted (it runs inside a debug hook or a coroutine),");
      line("    so the plugin running it cannot be named; the process was ended");
    }
  }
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
  if (s.stopped) {
    return out;  // the rest of the launch never ran
  }
  if (s.bake_state.empty()) {
    line("  hooks: the bake did not run");
  } else {
    line("  hooks: " + n(s.hooks) + " (" + s.bake_state + "): " + n(s.hooks_baked) + " baked, " +
         n(s.hooks_reused) + " reused, " + n(s.hooks_failed) + " failed" +
         (s.hooks_skipped ? ", " + n(s.hooks_skipped) + " skipped" : "") +
         (s.hooks_filtered ? ", " + n(s.hooks_filtered) + " other-locale" : ""));
  }
  for (const std::string& e : s.bake_errors) {
    line("    " + e);
  }
  line("  redirects by source:");
  for (const RedirectSource& r : s.redirects) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "    %-16s %6lld added %6lld already claimed%s",
                  r.source.c_str(), r.added, r.already_claimed, r.seen ? "" : "  (no line)");
    line(buf);
  }
  line("    carried forward " + n(s.carried) + ", dropped " + n(s.dropped_disabled) +
       " (disabled owner) + " + n(s.dropped_locale) + " (other locale)" +
       (s.live_redirects >= 0 ? ", live " + n(s.live_redirects) : ""));
  line("  text records dropped: " + n(static_cast<long long>(s.dropped_records.size())));
  for (const DroppedRecord& d : s.dropped_records) {
    line("    " + d.file + " record " + n(d.record) + " of " + n(d.of) + ": " + d.reason +
         " (last good id " + d.last_good_id + ")");
  }
  for (const std::string& f : s.untouched_text_files) {
    line("    " + f + ": not a text file, left untouched");
  }
  // The flush count comes from the log; the files from the directory, which also shows files a
  // plugin saved itself when it created them.
  line("  config written back: " + n(static_cast<long>(s.config_files.size())) + " file(s)" +
       (s.config_files.empty() ? "" : " (" + join(s.config_files, ", ") + ")") + ", " +
       n(s.config_flushed) + " by the final flush");
  for (const std::string& f : s.config_flush_failed) {
    line("    flush failed: " + f);
  }
  for (const std::string& f : s.config_write_failed) {
    line("    cannot write: " + f);
  }
  if (!s.write_guard.empty()) {
    line("  write guard: " + n(static_cast<long long>(s.write_guard.size())) +
         " write(s) into staged trees");
  }
  if (s.companion_absent) {
    line("  companion: not installed (runtime/dual_screen absent)");
  }
  for (const std::string& stage : s.stage_failures) {
    line("  stage failed: " + stage);
  }
  return out;
}

Json launch_json(const LaunchSummary& s) {
  Json failures = Json::array();
  for (const PluginFailure& f : s.failures) {
    failures.push(Json::object().set("guid", f.guid).set("first_error", f.first_error));
  }
  Json redirects = Json::array();
  for (const RedirectSource& r : s.redirects) {
    redirects.push(Json::object()
                       .set("source", r.source)
                       .set("added", r.added)
                       .set("already_claimed", r.already_claimed)
                       .set("logged", r.seen));
  }
  Json records = Json::array();
  for (const DroppedRecord& d : s.dropped_records) {
    records.push(Json::object()
                     .set("file", d.file)
                     .set("record", d.record)
                     .set("of", d.of)
                     .set("reason", d.reason)
                     .set("last_good_id", d.last_good_id));
  }
  Json write_guard = Json::array();
  for (const auto& [refused, path] : s.write_guard) {
    write_guard.push(Json::object().set("refused", refused).set("path", path));
  }
  return Json::object()
      .set("index", s.index)
      .set("done", s.done)
      .set("frames", s.frames)
      .set("frame_errors", s.frame_errors)
      .set("plugins", Json::object()
                          .set("logged", s.plugins_seen)
                          .set("loaded", s.plugins_loaded)
                          .set("failed", s.plugins_failed)
                          .set("not_staged", s.plugins_not_staged)
                          .set("loaded_guids", Json::strings(s.loaded))
                          .set("failures", failures)
                          .set("not_staged_guids", Json::strings(s.not_staged)))
      .set("late_gate", s.late_gate.empty() ? Json() : Json(s.late_gate == "true"))
      .set("hooks", Json::object()
                        .set("state", s.bake_state)
                        .set("total", s.hooks)
                        .set("baked", s.hooks_baked)
                        .set("reused", s.hooks_reused)
                        .set("failed", s.hooks_failed)
                        .set("skipped", s.hooks_skipped)
                        .set("other_locale", s.hooks_filtered)
                        .set("errors", Json::strings(s.bake_errors)))
      .set("redirects", Json::object()
                            .set("sources", redirects)
                            .set("carried", s.carried)
                            .set("dropped_disabled", s.dropped_disabled)
                            .set("dropped_locale", s.dropped_locale)
                            .set("live", s.live_redirects))
      .set("text_records_dropped", records)
      .set("text_files_untouched", Json::strings(s.untouched_text_files))
      .set("config", Json::object()
                         .set("flushed", s.config_flushed)
                         .set("files", Json::strings(s.config_files))
                         .set("flush_failed", Json::strings(s.config_flush_failed)))
      .set("stage_failures", Json::strings(s.stage_failures))
      .set("companion_absent", Json(s.companion_absent))
      .set("stopped", s.stopped ? Json::object()
                                      .set("after_seconds", s.stopped_after)
                                      .set("stage", s.stopped_stage)
                                      .set("at", s.stopped_at)
                                      .set("plugin", s.stopped_plugin)
                                : Json())
      .set("enabled_fallback", s.enabled_fallback)
      .set("write_guard", write_guard)
      .set("out_of_memory", !s.out_of_memory.empty() || s.pool_refusals > 0)
      .set("failures", Json::strings(launch_failures(s)));
}

}  // namespace q2cli

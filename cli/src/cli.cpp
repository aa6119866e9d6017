// q2mods: the command line (stage, check, launch, clean), callable in-process.
#include "cli.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>

#include "args.hpp"
#include "check.hpp"
#include "clean.hpp"
#include "fs_util.hpp"
#include "help.hpp"
#include "json.hpp"
#include "launch_cmd.hpp"
#include "layout.hpp"
#include "preview_cmd.hpp"
#include "q2mods/redirects.hpp"
#include "stage.hpp"
#include "text_safe.hpp"

namespace q2cli {
namespace {

using Kind = OptionSpec::Kind;

// Where a command's answer goes: text for a person (escaped for the terminal) or JSON.
struct Output {
  // References, so the streams must outlive this object. They also let the const methods below
  // write.
  std::ostream& out;
  std::ostream& err;
  bool json = false;

  // Only these two escape what they write. JSON goes out as dumped, and help text is written
  // straight to the stream by start and run_cli.
  void text(const std::string& s) const { out << terminal_safe(s); }
  void error_text(const std::string& s) const { err << terminal_safe(s); }
  void document(const Json& j) const { out << j.dump(); }
};

// With --json the error is reported twice, as a document on the output stream and as text on the
// error stream, so a script can parse the one and a person can read the other. An empty command
// gives the plain prefix "q2mods".
int usage_error(const Output& o, const std::string& command, const std::string& message) {
  const std::string name = "q2mods" + (command.empty() ? "" : " " + command);
  if (o.json) {
    o.document(Json::object()
                   .set("ok", false)
                   .set("usage_error", true)
                   .set("command", command)
                   .set("error", message));
  }
  o.error_text(name + ": " + message + "\n" + "try '" + name + " --help'\n");
  return kExitUsage;
}

// --json anywhere before "--" asks for JSON, even when the rest does not parse.
bool wants_json(const std::vector<std::string>& args) {
  // Works on the raw words because run_cli needs the answer before any command has parsed its
  // options.
  for (const std::string& a : args) {
    if (a == "--") {
      return false;
    }
    if (a == "--json") {
      return true;
    }
  }
  return false;
}

// The common start of every command: parse, answer --help, refuse what does not parse.
// Returns -1 when the command should go on.
int start(const std::vector<std::string>& args, const std::vector<OptionSpec>& specs,
          const std::string& command, const std::string& help, const Output& o, ParsedArgs* a) {
  *a = parse_args(args, specs);
  // Help is tested before the parse error, so when both are set the user gets the help text and a
  // success status.
  if (a->help) {
    o.out << help;
    return kExitOk;
  }
  if (!a->error.empty()) {
    return usage_error(o, command, a->error);
  }
  // Callers test for a result of 0 or more to stop, so the exit codes must not be negative.
  return -1;
}

// ---------------------------------------------------------------------------------------------
// stage

void print_stage(const Output& o, const StageRequest& req, const StageResult& r) {
  // The document carries success, failure and warnings alike, so this is the only thing written to
  // the output stream in JSON mode.
  if (o.json) {
    o.document(Json::object()
                   .set("ok", r.ok)
                   .set("error", r.error)
                   .set("mods_root", absolute_path(req.into).string())
                   .set("plugins", Json::strings(r.plugins))
                   .set("enabled", Json::strings(req.enable))
                   .set("files", r.files)
                   .set("replaced", r.replaced)
                   .set("kept", Json::strings(r.kept))
                   .set("changed", Json::strings(r.changed))
                   .set("stamp_removed", r.stamp_removed)
                   .set("warnings", Json::strings(r.warnings)));
    return;
  }
  // Warnings are printed before the success test, so they are seen for a failed staging too. The
  // failure itself is printed by cmd_stage.
  for (const std::string& w : r.warnings) {
    o.error_text("q2mods stage: warning: " + w + "\n");
  }
  if (!r.ok) {
    return;
  }
  // The enabled count leaves out the GUIDs the loader ignores: four asked for with one ignored
  // gives "3 enabled (1 more the loader ignores)". The subtraction is unsigned and relies on the
  // ignored ones being part of the request.
  std::string text =
      "staged " + absolute_path(req.into).string() + ": " + std::to_string(r.plugins.size()) +
      " plugin(s), " + std::to_string(r.files) + " file(s), " +
      std::to_string(req.enable.size() - r.enable_ignored) + " enabled" +
      (r.enable_ignored > 0 ? " (" + std::to_string(r.enable_ignored) + " more the loader ignores)"
                            : "") +
      (r.replaced ? " (replaced an earlier staging)" : "") + "\n";
  if (!r.plugins.empty()) {
    text += "  plugins: " + join(r.plugins, ", ") + "\n";
  }
  if (!r.kept.empty()) {
    text += "  kept: " + join(r.kept, ", ") + "\n";
  }
  if (r.stamp_removed) {
    text += "  bake stamp removed: " + join(r.changed, ", ") +
            " changed since the last staging; the next launch bakes again\n";
  }
  o.text(text);
}

int cmd_stage(const std::vector<std::string>& args, const Output& o) {
  ParsedArgs a;
  const int early = start(args,
                          {{"--runtime", Kind::kValue},
                           {"--plugin", Kind::kList},
                           {"--enable", Kind::kList},
                           {"--into", Kind::kValue},
                           {"--force", Kind::kFlag},
                           {"--json", Kind::kFlag}},
                          "stage", stage_help(), o, &a);
  if (early >= 0) {
    return early;
  }
  // stage takes its inputs through options alone, so a stray word is refused before anything is
  // written.
  if (!a.positional.empty()) {
    return usage_error(o, "stage", "unexpected argument " + a.positional.front());
  }
  StageRequest req;
  req.runtime = a.value("--runtime");
  req.plugins = a.list("--plugin");
  req.enable = a.list("--enable");
  req.into = a.value("--into");
  req.force = a.has("--force");
  const StageResult r = stage_mods_root(req);
  // A usage error returns before print_stage, which keeps --json to a single document.
  if (r.usage_error) {
    return usage_error(o, "stage", r.error);
  }
  print_stage(o, req, r);
  // This line goes to the error stream in JSON mode as well, repeating the document's "error".
  if (!r.ok) {
    o.error_text("q2mods stage: " + r.error + "\n");
    return kExitFailed;
  }
  return kExitOk;
}

// ---------------------------------------------------------------------------------------------
// check

int cmd_check(const std::vector<std::string>& args, const Output& o) {
  ParsedArgs a;
  const int early =
      start(args, {{"--content", Kind::kValue}, {"--syntax", Kind::kFlag}, {"--json", Kind::kFlag}},
            "check", check_help(), o, &a);
  if (early >= 0) {
    return early;
  }
  if (a.positional.size() != 1) {
    return usage_error(o, "check", "expected one MODSROOT");
  }
  CheckOptions options;
  options.content_root = a.value("--content");
  options.syntax = a.has("--syntax");
  // An empty value means the option was not given, and check then skips the content paths.
  if (!options.content_root.empty() && !std::filesystem::is_directory(options.content_root)) {
    return usage_error(o, "check", "--content " + options.content_root + " is not a directory");
  }
  CheckReport report;
  std::string error;
  // A false return means the root could not be examined at all, which is a usage error. Problems
  // found inside the root land in the verdict and give kExitFailed instead.
  if (!check_mods_root(a.positional.front(), options, &report, &error)) {
    return usage_error(o, "check", error);
  }
  if (o.json) {
    o.document(check_json(report));
  } else {
    o.text(render_check(report));
  }
  return report.verdict.ok() ? kExitOk : kExitFailed;
}

// ---------------------------------------------------------------------------------------------
// launch

// Whether the log file can be opened for appending, as the host will open it.
bool writable(const std::string& path, std::string* why) {
  // Without O_TRUNC an existing log keeps its contents. O_CREAT means a successful probe leaves an
  // empty file behind when there was none.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) {
    *why = std::strerror(errno);
    return false;
  }
  ::close(fd);
  return true;
}

// The mods root, the content root and the log file; a usage error's message, or "".
std::string launch_paths(const ParsedArgs& a, LaunchRequest* req) {
  // The checks run in order and the first problem ends them. The log probe comes last because it
  // can create a file, which a launch refused for its directories should not leave behind.
  if (a.positional.size() != 1) {
    return "expected one MODSROOT";
  }
  req->mods_root = a.positional.front();
  req->content_root = a.value("--content");
  req->log_file = a.value("--log");
  if (req->content_root.empty()) {
    return "--content DIR is required";
  }
  if (!std::filesystem::is_directory(req->mods_root)) {
    return "mods root is not a directory: " + req->mods_root;
  }
  // A launch writes plugin data and the bake cache into the root: only into a staged one, never
  // into a runtime source tree such as the repository's own mods/.
  if (!std::filesystem::is_directory(std::filesystem::path(req->mods_root) / kPluginsDir)) {
    return req->mods_root + " is not a staged mods root (no " + kPluginsDir +
           "/); stage one with q2mods stage";
  }
  if (!std::filesystem::is_directory(req->content_root)) {
    return "--content " + req->content_root + " is not a directory";
  }
  std::string why;
  // The log is optional, so the probe runs only when a path was given.
  if (!req->log_file.empty() && !writable(req->log_file, &why)) {
    return "--log " + req->log_file + " cannot be written: " + why;
  }
  return "";
}

// The most frames one launch runs (about 28 minutes at 60 fps), given or by a timeline.
constexpr long long kMaxFrames = 100000;
// A script pool past this is no handheld's, and no desktop's either.
constexpr long long kMemoryLimitMax = 1LL << 40;

// The counts: launches, frames, the watchdog's timeout and the script pool.
std::string launch_counts(const ParsedArgs& a, LaunchRequest* req) {
  // One row per counted option: its inclusive bounds, the value used when it is absent, and the
  // range in words for the error. The words are plain text, so a changed bound needs its wording
  // changed too.
  struct Count {
    const char* name;
    long long low, high, fallback;
    const char* range;
  };
  // The row order matters, since the values are read back by index below.
  const Count counts[] = {
      {"--launches", 1, 100, 1, "a count from 1 to 100"},
      {"--frames", 0, kMaxFrames, 120, "a count from 0 to 100000"},
      {"--timeout", 1, 86400, kDefaultTimeoutSeconds, "seconds from 1 to 86400"},
      {"--memory-limit", 65536, kMemoryLimitMax, static_cast<long long>(kHandheldScriptPool),
       "a byte count from 65536 to 1099511627776 (1 TiB)"}};
  // The array size and the loop bound both match the four rows; another row means changing all
  // three and adding its assignment.
  long long values[4] = {};
  for (std::size_t i = 0; i < 4; ++i) {
    // The fallback goes in first, so an absent option keeps it and is not parsed. "--frames 0" is
    // accepted, while "--launches 0" returns "--launches takes a count from 1 to 100".
    values[i] = counts[i].fallback;
    if (a.has(counts[i].name) &&
        !parse_count(a.value(counts[i].name), counts[i].low, counts[i].high, &values[i])) {
      return std::string(counts[i].name) + " takes " + counts[i].range;
    }
  }
  // The bounds keep these casts exact: the largest values, 100, 100000 and 86400, all fit an int.
  req->launches = static_cast<int>(values[0]);
  req->frames = static_cast<int>(values[1]);
  // Tells an explicit "--frames 120" from the default of the same value.
  req->frames_given = a.has("--frames");
  req->timeout_seconds = static_cast<int>(values[2]);
  req->memory_limit = static_cast<std::size_t>(values[3]);
  return "";
}

// What drives the launches beyond the defaults: the timeline, the fatal map, the canaries, the
// companion's output and the any-load order.
std::string launch_drivers(const ParsedArgs& a, LaunchRequest* req) {
  // An option that is absent here leaves the request's own default in place.
  if (a.has("--script")) {
    std::string error;
    auto timeline = q2host::load_timeline(a.value("--script"), &error);
    if (!timeline) {
      return error;
    }
    // An event the launch can never reach is a mistake in the file, said before anything runs.
    if (!timeline->events.empty() && timeline->last_frame() > kMaxFrames) {
      // An event at frame 100000 passes and one at 100001 is refused, with the file and line of
      // the event in the message. The emptiness test above is what makes back() valid.
      const q2host::TimelineEvent& last = timeline->events.back();
      return timeline->file + ":" + std::to_string(last.line) + ": frame " +
             std::to_string(last.frame) + " is past the " + std::to_string(kMaxFrames) +
             " frames a launch runs at most";
    }
    // Shared and const, so copies of the request use one timeline that none of them can change.
    // The local one has been moved from and must not be read after this.
    req->timeline = std::make_shared<const q2host::Timeline>(std::move(*timeline));
  }
  if (a.has("--fatal-map")) {
    req->fatal_map = a.value("--fatal-map");
    // Takes a bare name, so an empty value or one with a path separator is refused.
    if (req->fatal_map.empty() || req->fatal_map.find('/') != std::string::npos) {
      return "--fatal-map takes a map name";
    }
  }
  if (a.has("--canaries")) {
    long long canaries = 0;
    if (!parse_count(a.value("--canaries"), 0, 128, &canaries)) {
      return "--canaries takes a count from 0 to 128";
    }
    req->canaries = static_cast<int>(canaries);
  }
  // Stays empty when not given, which judge takes as no companion output asked for.
  req->companion_dir = a.value("--companion");
  req->companion_proof = a.has("--companion-proof");
  if (a.has("--any-load-order")) {
    const std::string order = a.value("--any-load-order");
    if (order != "map-first" && order != "hud-first") {
      return "--any-load-order takes map-first or hud-first";
    }
    // Only the two spellings accepted above get here, so false means map-first was given.
    req->hud_first = order == "hud-first";
  }
  return "";
}

// The request from the arguments; a usage error's message, or "".
std::string launch_request(const ParsedArgs& a, LaunchRequest* req) {
  // The three functions share one signature and the first message stops the loop. launch_paths
  // must have filled in the roots before the check below uses them.
  for (auto part : {launch_paths, launch_counts, launch_drivers}) {
    if (std::string problem = part(a, req); !problem.empty()) {
      return problem;
    }
  }
  // The loader's order, so the progress line can name the plugin it takes next.
  CheckReport order;
  // A failed check does not stop the launch. The request then keeps an empty load order and no
  // root findings, and the error text is dropped.
  std::string ignored;
  CheckOptions options;
  // The syntax option stays off, so no script is compiled for this check.
  options.content_root = req->content_root;
  if (check_mods_root(req->mods_root, options, &order, &ignored)) {
    req->load_order = order.load_order;
    req->redirects_outside_root = order.redirect_outside_root.size();
    req->root_findings = order.verdict;
    req->companion_on = order.companion_on;
    // Collects the line numbers the root check has already judged, so that judge does not report
    // the same line again when process start skips it.
    for (const auto* issues : {&order.redirect_malformed, &order.redirect_missing_target,
                               &order.redirect_outside_root}) {
      for (const RedirectIssue& issue : *issues) {
        req->redirect_lines_judged.push_back(issue.line);
      }
    }
  }
  return "";
}

// The whole run judged: the root as check judges it, what the process start skipped beyond
// that, then each launch.
Verdict judge(const LaunchRequest& req, const LaunchRun& run) {
  // Starts from a copy of the root's findings, so the request stays unchanged and can still be
  // compared against below.
  Verdict v = req.root_findings;
  const auto judged = [&req](std::size_t line) {
    return std::find(req.redirect_lines_judged.begin(), req.redirect_lines_judged.end(), line) !=
           req.redirect_lines_judged.end();
  };
  // Counts the skipped lines already accounted for. With 5 skipped at process start, 2 judged by
  // check and 1 more logged, it reaches 3 and leaves 2 unexplained.
  std::size_t said = req.redirect_lines_judged.size();
  for (const auto& [line, why] : run.skipped_lines) {
    if (!judged(line)) {
      ++said;
      v.add(redirect_line_skipped(line, "skipped (" + why + ")"));
    }
  }
  // Signed arithmetic on purpose: if check judged 3 lines and process start skipped 1, the result
  // is -2 and no warning follows, where an unsigned difference would wrap to a huge count.
  const long long unexplained = run.armed_skipped - static_cast<long long>(said);
  if (unexplained > 0) {
    v.warnings.push_back("redirects.txt: " + std::to_string(unexplained) +
                         " further skipped line(s) not logged; q2mods check lists every line");
  }
  for (const LaunchSummary& s : run.launches) {
    for (Finding f : launch_findings(s)) {
      // A fact of the root that the launch meets again is said once, as check says it.
      if (req.root_findings.has(f.text)) continue;
      // The prefix is added only after the comparison with the root's findings, since prefixed
      // text would not match them.
      f.text = "launch " + std::to_string(s.index) + ": " + f.text;
      v.add(f);
    }
  }
  // A warning and not a problem: the launches themselves are still judged on their own findings.
  if (!req.companion_dir.empty() && !req.companion_on) {
    v.warnings.push_back("--companion " + req.companion_dir +
                         ": the companion is off in this root's enabled set, so nothing is drawn "
                         "(enable it with stage --enable)");
  }
  // A fatal map that no launch loaded killed nothing: the run did not test what was asked.
  if (!req.fatal_map.empty() &&
      std::none_of(run.launches.begin(), run.launches.end(),
                   [](const LaunchSummary& s) { return !s.killed_loading_map.empty(); })) {
    // With no launches at all the none_of test is true, so the warning also appears when the host
    // failed before the first one.
    v.warnings.push_back("--fatal-map " + req.fatal_map +
                         ": no launch loaded a map of that name, so none was killed");
  }
  // The host's own reason, when no launch's finding already says it.
  if (!run.ok && v.problems.empty()) {
    // Keeps a failed run from ending with an empty problem list, and falls back to a general
    // sentence when the host gave no reason.
    v.problems.push_back(run.error.empty() ? "the host run failed" : run.error);
  }
  return v;
}

// The verdict is worked out first because both forms of output and the exit status come from it.
int print_launch(const Output& o, const LaunchRequest& req, const LaunchRun& run) {
  const Verdict verdict = judge(req, run);
  if (o.json) {
    Json launches = Json::array();
    for (const LaunchSummary& s : run.launches) {
      launches.push(launch_json(s));
    }
    Json doc = Json::object();
    // host_ok is the host's own result and can be true while the verdict has problems, for example
    // from the root check. "failures" lists the verdict's problems.
    doc.set("host_ok", run.ok)
        .set("error", run.error)
        .set("redirects_armed", run.armed)
        .set("redirects_armed_skipped", run.armed_skipped)
        .set("timeout_seconds", req.timeout_seconds)
        .set("memory_limit", static_cast<long long>(req.memory_limit))
        .set("launches", launches)
        .set("failures", Json::strings(verdict.problems));
    verdict.to_json(doc);
    o.document(doc);
  } else {
    // A negative armed count prints as 0 here, while the JSON above passes the raw number on.
    std::string text = "process start: " + std::to_string(run.armed < 0 ? 0 : run.armed) +
                       " persisted redirect(s) armed, " + std::to_string(run.armed_skipped) +
                       " skipped\n";
    for (const LaunchSummary& s : run.launches) {
      text += render_launch(s);
    }
    if (!run.error.empty()) {
      text += "host: " + run.error + "\n";
    }
    if (!req.log_file.empty()) {
      text += "log: " + req.log_file + "\n";
    }
    // The verdict closes the text, after the launches, any host error and the log path.
    o.text(text + verdict.render());
  }
  o.out.flush();
  return verdict.ok() ? kExitOk : kExitFailed;
}

int cmd_launch(const std::vector<std::string>& args, const Output& o, bool interactive) {
  ParsedArgs a;
  const int early = start(args,
                          {{"--content", Kind::kValue},
                           {"--launches", Kind::kValue},
                           {"--frames", Kind::kValue},
                           {"--log", Kind::kValue},
                           {"--timeout", Kind::kValue},
                           {"--memory-limit", Kind::kValue},
                           {"--script", Kind::kValue},
                           {"--fatal-map", Kind::kValue},
                           {"--canaries", Kind::kValue},
                           {"--companion", Kind::kValue},
                           {"--companion-proof", Kind::kFlag},
                           {"--any-load-order", Kind::kValue},
                           {"--json", Kind::kFlag}},
                          "launch", launch_help(), o, &a);
  if (early >= 0) {
    return early;
  }
  LaunchRequest req;
  // The request is complete and checked before any launch begins, so a bad argument never costs a
  // partial run.
  if (const std::string problem = launch_request(a, &req); !problem.empty()) {
    return usage_error(o, "launch", problem);
  }
  bool shown = false;
  // Progress shares the output stream with the answer, so it is kept out of JSON, where the
  // control codes would spoil the document.
  if (interactive && !o.json) {
    // Captures locals by reference, so it must not be called after this function returns.
    req.progress = [&o, &shown](const std::string& text) {
      // The carriage return and erase code redraw one line in place. They stay outside
      // terminal_safe, which is for the text alone.
      o.out << "\r\033[K" << terminal_safe(text) << std::flush;
      shown = true;
    };
  }
  auto clear_progress = [&o, &shown] {
    // Writes the erase code only if a progress line was drawn, so output that is not interactive
    // carries no control codes.
    if (shown) {
      o.out << "\r\033[K" << std::flush;
      shown = false;
    }
  };
  const LaunchRun run = run_launches(req);
  // Must come before print_launch, or the report's first line would start on top of the last
  // progress text.
  clear_progress();
  return print_launch(o, req, run);
}

// ---------------------------------------------------------------------------------------------
// clean

// Either clean's result reported: a usage error, the JSON document (`ok`, `error`, then what
// `fields` adds) or `text`, and the exit status.
int clean_outcome(const Output& o, const CleanResult& r, const std::function<void(Json&)>& fields,
                  const std::string& text) {
  // Handled first, so usage_error writes the only JSON document and `fields` is not called.
  if (r.usage_error) {
    return usage_error(o, "clean", r.error);
  }
  if (o.json) {
    Json doc = Json::object();
    doc.set("ok", r.ok).set("error", r.error);
    // Runs in JSON mode only and adds the keys that differ between the two cleans.
    fields(doc);
    o.document(doc);
  } else if (r.ok) {
    o.text(text);
  }
  // Reached in both modes: a failure prints its reason on the error stream even when the document
  // already holds it, and the success text is not shown.
  if (!r.ok) {
    o.error_text("q2mods clean: " + r.error + "\n");
    return kExitFailed;
  }
  return kExitOk;
}

int cmd_clean(const std::vector<std::string>& args, const Output& o) {
  ParsedArgs a;
  const int early = start(args, {{"--json", Kind::kFlag}, {"--markers", Kind::kFlag}}, "clean",
                          clean_help(), o, &a);
  if (early >= 0) {
    return early;
  }
  if (a.positional.size() != 1) {
    return usage_error(o, "clean", "expected one MODSROOT");
  }
  // Selects the markers clean in place of the cache clean, so one call never does both.
  if (a.has("--markers")) {
    const CleanResult r = clean_harness_markers(a.positional.front());
    // The lambda refers to the local result, which works because clean_outcome calls it before
    // returning. After a failure partway, "removed" still lists the names deleted before it.
    return clean_outcome(
        o, r, [&](Json& doc) { doc.set("removed", Json::strings(r.removed)); },
        r.removed.empty() ? "no harness marker or progress file to remove\n"
                          : "removed " + join(r.removed, ", ") + "\n");
  }
  const CleanResult r = clean_mods_root(a.positional.front());
  return clean_outcome(
      o, r,
      [&](Json& doc) {
        // Having had a cache is not the same as having removed it: when the removal fails, both
        // flags are false although the cache was found. The file count is taken before the removal
        // starts.
        doc.set("cache_dir", r.cache_dir)
            .set("removed", r.had_cache && r.ok)
            .set("redirect_list_removed", r.had_redirect_list && r.ok)
            .set("files", r.files);
      },
      r.had_cache ? "removed " + r.cache_dir + ": " + std::to_string(r.files) + " file(s)" +
                        (r.had_redirect_list ? ", the redirect list among them" : "") + "\n"
                  : "nothing to clean: " + r.cache_dir + " does not exist\n");
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool interactive) {
  // Settled from the full argument list before dispatch, so even a missing or unknown command is
  // answered in JSON when --json is present.
  const Output o{out, err, wants_json(args)};
  // Guards front() and begin() + 1 below, which need at least one argument.
  if (args.empty()) {
    return usage_error(o, "", "no command given");
  }
  const std::string& command = args.front();
  // The command word is dropped here, so in each command the positional arguments start with its
  // own operands.
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help") {
    out << main_help();
    return kExitOk;
  }
  if (command == "--version") {
    out << "q2mods " << kToolVersion << "\n";
    return kExitOk;
  }
  if (command == "stage") {
    return cmd_stage(rest, o);
  }
  if (command == "check") {
    return cmd_check(rest, o);
  }
  if (command == "launch") {
    return cmd_launch(rest, o, interactive);
  }
  if (command == "clean") {
    return cmd_clean(rest, o);
  }
  if (command == "preview") {
    // preview gets the two streams and not the Output object, so it handles --json and escaping
    // for itself.
    return cmd_preview(rest, out, err);
  }
  // The command is passed as empty because there is no help page for an unknown word; the hint
  // then reads "try 'q2mods --help'".
  return usage_error(o, "", "unknown command " + command);
}

}  // namespace q2cli

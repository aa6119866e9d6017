#include "cli.hpp"

#include <filesystem>
#include <memory>

#include "args.hpp"
#include "check.hpp"
#include "fs_util.hpp"
#include "json.hpp"
#include "launch_cmd.hpp"
#include "stage.hpp"

namespace q2cli {
namespace {

using Kind = OptionSpec::Kind;

const char* const kExitText =
    "\n"
    "Exit status: 0 ok; 1 something would fail or failed; 2 usage error.\n";

std::string main_help() {
  return std::string(
             "usage: q2mods COMMAND [OPTIONS]\n"
             "\n"
             "Stages, checks and launches a mods root in the stand-in host.\n"
             "\n"
             "Commands:\n"
             "  stage    assemble a mods root from a runtime and plugin directories\n"
             "  check    report what a mods root would do at its next launch, running nothing\n"
             "  launch   run launches of a mods root in the stand-in host and summarise each\n"
             "\n"
             "Every command takes --help, and --json for output meant for scripts.\n") +
         kExitText;
}

std::string stage_help() {
  return std::string(
             "usage: q2mods stage --runtime DIR --plugin DIR... [--enable GUID...] --into "
             "MODSROOT\n"
             "                    [--force] [--json]\n"
             "\n"
             "Assembles a mods root as a device holds it: bootstrap.lua and runtime/ from the\n"
             "runtime DIR, plugins/<GUID>/ for each plugin DIR (the GUID is the directory's "
             "name),\n"
             "empty plugins_data/ and config/, and enabled-mods.txt listing the --enable GUIDs.\n"
             "\n"
             "  --runtime DIR   directory holding bootstrap.lua and runtime/ (the repository's "
             "mods/)\n"
             "  --plugin DIR... plugin directories; repeat the option or list several\n"
             "  --enable GUID...  optional plugins the enabled-set file names\n"
             "  --into MODSROOT the mods root to create\n"
             "  --force         replace an earlier staging: bootstrap.lua, runtime/, plugins/ and\n"
             "                  enabled-mods.txt are replaced; plugins_data/, config/, marker "
             "files\n"
             "                  and everything else stay. A non-empty directory that does not "
             "look\n"
             "                  like a mods root is never replaced.\n"
             "  --json          print the result as JSON\n"
             "\n"
             "Symbolic links and special files in a source are refused. The new trees are built\n"
             "beside the target and moved in, so a failed staging leaves the target as it was.\n") +
         kExitText;
}

std::string check_help() {
  return std::string(
             "usage: q2mods check MODSROOT [--content DIR] [--json]\n"
             "\n"
             "Reports, without running anything, what the next launch of MODSROOT would do:\n"
             "the enabled-set file as the loader reads it (lines, GUIDs outside the pinned set,\n"
             "which is read from the mods root's runtime/pinned_set.lua), what loads and what is\n"
             "not staged, staged plugins without main.lua, lines of the persisted redirect list\n"
             "whose target is missing or whose owner is disabled, the files the prequel ledger\n"
             "protects, and the marker files present.\n"
             "\n"
             "  --content DIR   content root; redirect lines outside it are reported\n"
             "  --json          print the report as JSON\n"
             "\n"
             "Exit status 1 when something would fail: a base plugin not staged, a damaged\n"
             "enabled-set file, a malformed redirect line, a redirect whose target is missing\n"
             "or whose owner is disabled (the native layer arms every line at process start).\n") +
         kExitText;
}

std::string launch_help() {
  return std::string(
             "usage: q2mods launch MODSROOT --content DIR [--launches N] [--frames N] [--log "
             "FILE]\n"
             "                     [--script FILE] [--fatal-map NAME] [--canaries K]\n"
             "                     [--companion DIR [--companion-proof]]\n"
             "                     [--any-load-order map-first|hud-first] [--json]\n"
             "\n"
             "Runs N launches of MODSROOT in the stand-in host, in this process (one process "
             "start,\n"
             "then a fresh script state per launch), and prints a summary per launch: plugins\n"
             "loaded / failed (with the first error line) / not staged, the late gate, hooks\n"
             "baked / reused / failed, redirects by source, text records dropped, and the\n"
             "configuration files written during the launch. On a terminal a progress line shows\n"
             "while a launch runs.\n"
             "\n"
             "  --content DIR   the host's content root (required)\n"
             "  --launches N    launches, 1..100 (default 1)\n"
             "  --frames N      frames per launch at 60 fps, 0..100000 (default 120; with\n"
             "                  --script, up to its end event or 120 frames past its last)\n"
             "  --script FILE   drive each launch by the timeline FILE, one event a line:\n"
             "                  '<frame> <verb> [args]' (see the README)\n"
             "  --fatal-map NAME  the map NAME ends the process while it loads, as a crash on\n"
             "                  a device would (a second launch then resumes)\n"
             "  --canaries K    stage a text file with the first K of 128 canary records\n"
             "  --log FILE      also append every log line to FILE\n"
             "  --companion DIR write what the second display shows into DIR whenever it\n"
             "                  changes: NNNN.png and NNNN.json, bridge.jsonl, engine.jsonl\n"
             "  --companion-proof  switch the second display's native proof mode on\n"
             "  --any-load-order ORDER  map-first (default) or hud-first: which of a map\n"
             "                  load's two any-load callbacks delivers first\n"
             "  --json          print the summaries as JSON\n"
             "\n"
             "Exit status 1 when a launch did not run its frames, a plugin failed, the late gate\n"
             "is not true, a hook failed to bake, a stage failed or a configuration flush "
             "failed.\n") +
         kExitText;
}

int usage_error(std::ostream& err, const std::string& command, const std::string& message) {
  err << "q2mods" << (command.empty() ? "" : " " + command) << ": " << message << "\n"
      << "try 'q2mods" << (command.empty() ? "" : " " + command) << " --help'\n";
  return kExitUsage;
}

int cmd_stage(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ParsedArgs a = parse_args(args, {{"--runtime", Kind::kValue},
                                         {"--plugin", Kind::kList},
                                         {"--enable", Kind::kList},
                                         {"--into", Kind::kValue},
                                         {"--force", Kind::kFlag},
                                         {"--json", Kind::kFlag}});
  if (a.help) {
    out << stage_help();
    return kExitOk;
  }
  if (!a.error.empty()) {
    return usage_error(err, "stage", a.error);
  }
  if (!a.positional.empty()) {
    return usage_error(err, "stage", "unexpected argument " + a.positional.front());
  }
  StageRequest req;
  req.runtime = a.value("--runtime");
  req.plugins = a.list("--plugin");
  req.enable = a.list("--enable");
  req.into = a.value("--into");
  req.force = a.has("--force");
  const StageResult r = stage_mods_root(req);
  if (r.usage_error) {
    return usage_error(err, "stage", r.error);
  }
  if (a.has("--json")) {
    out << Json::object()
               .set("ok", r.ok)
               .set("error", r.error)
               .set("mods_root", absolute_path(req.into).string())
               .set("plugins", Json::strings(r.plugins))
               .set("enabled", Json::strings(req.enable))
               .set("files", r.files)
               .set("replaced", r.replaced)
               .set("kept", Json::strings(r.kept))
               .set("warnings", Json::strings(r.warnings))
               .dump();
  } else {
    for (const std::string& w : r.warnings) {
      err << "q2mods stage: warning: " << w << "\n";
    }
    if (r.ok) {
      out << "staged " << absolute_path(req.into).string() << ": " << r.plugins.size()
          << " plugin(s), " << r.files << " file(s), " << req.enable.size() << " enabled"
          << (r.replaced ? " (replaced an earlier staging)" : "") << "\n";
      if (!r.plugins.empty()) {
        out << "  plugins: " << join(r.plugins, ", ") << "\n";
      }
      if (!r.kept.empty()) {
        out << "  kept: " << join(r.kept, ", ") << "\n";
      }
    }
  }
  if (!r.ok) {
    err << "q2mods stage: " << r.error << "\n";
    return kExitFailed;
  }
  return kExitOk;
}

int cmd_check(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ParsedArgs a = parse_args(args, {{"--content", Kind::kValue}, {"--json", Kind::kFlag}});
  if (a.help) {
    out << check_help();
    return kExitOk;
  }
  if (!a.error.empty()) {
    return usage_error(err, "check", a.error);
  }
  if (a.positional.size() != 1) {
    return usage_error(err, "check", "expected one MODSROOT");
  }
  const std::string content = a.value("--content");
  if (!content.empty() && !std::filesystem::is_directory(content)) {
    return usage_error(err, "check", "--content " + content + " is not a directory");
  }
  CheckReport report;
  std::string error;
  if (!check_mods_root(a.positional.front(), content, &report, &error)) {
    return usage_error(err, "check", error);
  }
  out << (a.has("--json") ? check_json(report).dump() : render_check(report));
  return report.problems.empty() ? kExitOk : kExitFailed;
}

int cmd_launch(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               bool interactive) {
  const ParsedArgs a = parse_args(args, {{"--content", Kind::kValue},
                                         {"--launches", Kind::kValue},
                                         {"--frames", Kind::kValue},
                                         {"--log", Kind::kValue},
                                         {"--script", Kind::kValue},
                                         {"--fatal-map", Kind::kValue},
                                         {"--canaries", Kind::kValue},
                                         {"--companion", Kind::kValue},
                                         {"--companion-proof", Kind::kFlag},
                                         {"--any-load-order", Kind::kValue},
                                         {"--json", Kind::kFlag}});
  if (a.help) {
    out << launch_help();
    return kExitOk;
  }
  if (!a.error.empty()) {
    return usage_error(err, "launch", a.error);
  }
  if (a.positional.size() != 1) {
    return usage_error(err, "launch", "expected one MODSROOT");
  }
  LaunchRequest req;
  req.mods_root = a.positional.front();
  req.content_root = a.value("--content");
  req.log_file = a.value("--log");
  long long n = 0;
  if (req.content_root.empty()) {
    return usage_error(err, "launch", "--content DIR is required");
  }
  if (!std::filesystem::is_directory(req.mods_root)) {
    return usage_error(err, "launch", "mods root is not a directory: " + req.mods_root);
  }
  if (!std::filesystem::is_directory(req.content_root)) {
    return usage_error(err, "launch", "--content " + req.content_root + " is not a directory");
  }
  if (a.has("--launches")) {
    if (!parse_count(a.value("--launches"), 1, 100, &n)) {
      return usage_error(err, "launch", "--launches takes a count from 1 to 100");
    }
    req.launches = static_cast<int>(n);
  }
  if (a.has("--frames")) {
    if (!parse_count(a.value("--frames"), 0, 100000, &n)) {
      return usage_error(err, "launch", "--frames takes a count from 0 to 100000");
    }
    req.frames = static_cast<int>(n);
    req.frames_given = true;
  }
  if (a.has("--script")) {
    std::string error;
    auto timeline = q2host::load_timeline(a.value("--script"), &error);
    if (!timeline) {
      return usage_error(err, "launch", error);
    }
    req.timeline = std::make_shared<const q2host::Timeline>(std::move(*timeline));
  }
  if (a.has("--fatal-map")) {
    req.fatal_map = a.value("--fatal-map");
    if (req.fatal_map.empty() || req.fatal_map.find('/') != std::string::npos) {
      return usage_error(err, "launch", "--fatal-map takes a map name");
    }
  }
  if (a.has("--canaries")) {
    if (!parse_count(a.value("--canaries"), 0, 128, &n)) {
      return usage_error(err, "launch", "--canaries takes a count from 0 to 128");
    }
    req.canaries = static_cast<int>(n);
  }
  req.companion_dir = a.value("--companion");
  req.companion_proof = a.has("--companion-proof");
  if (a.has("--any-load-order")) {
    const std::string order = a.value("--any-load-order");
    if (order != "map-first" && order != "hud-first") {
      return usage_error(err, "launch", "--any-load-order takes map-first or hud-first");
    }
    req.hud_first = order == "hud-first";
  }
  const bool json = a.has("--json");
  bool shown = false;
  if (interactive && !json) {
    req.progress = [&out, &shown](const std::string& text) {
      out << "\r\033[K" << text << std::flush;
      shown = true;
    };
  }
  const LaunchRun run = run_launches(req);
  if (shown) {
    out << "\r\033[K" << std::flush;
  }

  std::vector<std::string> failures;
  if (!run.ok) {
    failures.push_back(run.error.empty() ? "the host run failed" : run.error);
  }
  for (const LaunchSummary& s : run.launches) {
    for (const std::string& f : launch_failures(s)) {
      failures.push_back("launch " + std::to_string(s.index) + ": " + f);
    }
  }
  if (json) {
    Json launches = Json::array();
    for (const LaunchSummary& s : run.launches) {
      launches.push(launch_json(s));
    }
    out << Json::object()
               .set("ok", failures.empty())
               .set("host_ok", run.ok)
               .set("error", run.error)
               .set("redirects_armed", run.armed)
               .set("redirects_armed_skipped", run.armed_skipped)
               .set("launches", launches)
               .set("failures", Json::strings(failures))
               .dump();
  } else {
    out << "process start: " << (run.armed < 0 ? 0 : run.armed) << " persisted redirect(s) armed, "
        << run.armed_skipped << " skipped\n";
    for (const LaunchSummary& s : run.launches) {
      out << render_launch(s);
    }
    if (!req.log_file.empty()) {
      out << "log: " << req.log_file << "\n";
    }
    out << "result: " << (failures.empty() ? "OK" : "FAIL") << "\n";
    for (const std::string& f : failures) {
      out << "  " << f << "\n";
    }
  }
  return failures.empty() ? kExitOk : kExitFailed;
}

}  // namespace

int run_cli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
            bool interactive) {
  if (args.empty()) {
    return usage_error(err, "", "no command given");
  }
  const std::string& command = args.front();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (command == "--help" || command == "-h" || command == "help") {
    out << main_help();
    return kExitOk;
  }
  if (command == "stage") {
    return cmd_stage(rest, out, err);
  }
  if (command == "check") {
    return cmd_check(rest, out, err);
  }
  if (command == "launch") {
    return cmd_launch(rest, out, err, interactive);
  }
  return usage_error(err, "", "unknown command " + command);
}

}  // namespace q2cli

// Launching a mods root in the stand-in host, each launch in a child process, and summarising
// each launch.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launch_summary.hpp"
#include "q2host/timeline.hpp"
#include "verdict.hpp"

namespace q2cli {

// A handheld's script pool: a plugin that runs out of memory on the device runs out here too.
inline constexpr std::size_t kHandheldScriptPool = std::size_t{256} << 20;
inline constexpr int kDefaultTimeoutSeconds = 120;
// A plugin that logs without end would fill the disk; no sound launch logs a tenth of this.
inline constexpr std::size_t kLogLimit = std::size_t{64} << 20;

struct LaunchRun;

struct LaunchRequest {
  std::string mods_root;
  std::string content_root;
  int launches = 1;
  int frames = 120;
  bool frames_given = false;
  std::shared_ptr<const q2host::Timeline> timeline;  // --script
  std::string log_file;
  int timeout_seconds = 0;                 // no progress this long stops a launch; 0 = never
  std::size_t memory_limit = 0;            // the script state's pool; 0 = none
  std::size_t log_limit = kLogLimit;       // a log past this many bytes stops the launch
  std::vector<std::string> load_order;     // GUIDs the loader tries, in order (progress names them)
  std::size_t redirects_outside_root = 0;  // persisted lines into another root, found beforehand
  // What check finds in the root as it stands before the launch: the launch reports the same
  // findings, worded and judged by the same code.
  Verdict root_findings;
  bool companion_on = false;  // the root's enabled set switches the companion on
  std::vector<std::size_t> redirect_lines_judged;  // lines check already has a finding for
  std::string fatal_map;      // --fatal-map: the map that ends the process while it loads
  int canaries = 0;           // --canaries: canary records staged into the text
  std::string companion_dir;  // --companion: what the second display shows is written here
  bool companion_proof = false;
  bool hud_first = false;  // --any-load-order hud-first
  // Called with a one-line progress text while a launch runs; empty = no progress.
  std::function<void(const std::string&)> progress;
};

struct LaunchRun {
  bool ok = false;       // the host ran every launch
  std::string error;     // why not
  long long armed = -1;  // persisted redirects armed at process start
  long long armed_skipped = 0;
  std::vector<std::pair<std::size_t, std::string>> skipped_lines;  // (line, why), as logged
  std::vector<LaunchSummary> launches;
  std::vector<std::string> lines;  // the whole log
};

LaunchRun run_launches(const LaunchRequest& request);

// The log lines the launch command reads beside each launch's summary: the persisted list as the
// native layer armed it at process start (bad lines by number), each launch's lines from its
// "new script state" line up to the next one, and the map a --fatal-map launch died loading
// ("" when `line` does not say so).
void read_process_start(const std::vector<std::string>& lines, LaunchRun* run);
std::vector<std::pair<int, std::vector<std::string>>> split_launches(
    const std::vector<std::string>& lines);
std::string fatal_map_of(const std::string& line);

}  // namespace q2cli

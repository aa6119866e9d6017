// Launching a mods root in the stand-in host, a child process per launch; progress from its log.
#include "launch_cmd.hpp"

#include <sys/stat.h>

#include <map>
#include <regex>
#include <tuple>

#include "fs_util.hpp"
#include "launch_child.hpp"
#include "launch_progress.hpp"
#include "layout.hpp"
#include "line_pattern.hpp"
#include "q2host/options.hpp"

namespace q2cli {
namespace {

// Identity of a file's last write: an atomic replace gives a new inode, an in-place write a new
// modification time or size.
using Stamp = std::tuple<unsigned long long, long long, long long, long long>;
using Snapshot = std::map<std::string, Stamp>;

// A directory that does not exist gives an empty snapshot, so files that appear later all count as
// written.
Snapshot snapshot(const fs::path& dir) {
  Snapshot out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    return out;
  }
  // The error code overloads keep the walk from throwing; an error ends it with the entries found
  // so far.
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    struct stat st {};
    // lstat does not follow links, so symbolic links are left out along with directories. A file
    // that vanished since it was listed is skipped too.
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    out[it->path().lexically_relative(dir).string()] =
        Stamp{static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_mtim.tv_sec),
              static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_size)};
  }
  return out;
}

// Names the files that are new or whose stamp differs, in sorted order because the map is sorted.
// A file that was deleted is not reported.
std::vector<std::string> written(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> out;
  for (const auto& [name, stamp] : after) {
    const auto it = before.find(name);
    if (it == before.end() || it->second != stamp) {
      out.push_back(name);
    }
  }
  return out;
}

struct Snapshots {
  Snapshot config;
  Snapshot cache;
};

bool is_cache_bookkeeping(const std::string& name) {
  return name == kStampFile || name == kRedirectList || name == "Game__Audio.sjson" ||
         name.find('/') != std::string::npos;
}

// A stopped launch is placed by the last thing the tool saw it do.
void add_where(LaunchSummary& s, const std::string& last) {
  if (s.stopped && !last.empty()) {
    s.stopped_stage += " (" + last + ")";
  }
}

// A failed harness routine is placed by the timeline line that created its marker, if any.
void name_arming_lines(const LaunchRequest& request, LaunchSummary& s) {
  if (!request.timeline) return;
  for (HarnessFailure& h : s.harness_failures) {
    for (const q2host::TimelineEvent& e : request.timeline->events) {
      if (e.verb == "marker" && e.words.size() >= 2 && e.words[0] == "create" &&
          e.words[1] == h.marker) {
        h.timeline_line = e.line;  // the last line that creates it
      }
    }
  }
}

// How a launch's process ended when it did not end by itself.
void add_process_end(LaunchSummary& s, const ChildOutcome& child, const Follower& follower,
                     const std::vector<std::string>& lines) {
  if (!lines.empty() && !fatal_map_of(lines.back()).empty()) {
    s.killed_loading_map = fatal_map_of(lines.back());
  } else if (child.signal != 0 ||
             (child.exit_status != 0 && child.exit_status != -1 && !s.stopped)) {
    s.crashed_signal = child.signal;
    s.crashed_exit_status = child.signal != 0 ? 0 : child.exit_status;
    const std::string plugin = follower.loading();
    s.crashed_while = !plugin.empty()            ? "plugin " + plugin + " was loading"
                      : !follower.last().empty() ? follower.last()
                                                 : "starting";
  } else {
    return;
  }
  constexpr std::size_t kLastLines = 5;
  const std::size_t from = lines.size() > kLastLines ? lines.size() - kLastLines : 0;
  s.last_lines.assign(lines.begin() + static_cast<long>(from), lines.end());
}

}  // namespace

// The persisted list as the native layer armed it at process start, bad lines by number.
void read_process_start(const std::vector<std::string>& lines, LaunchRun* run) {
  static const std::regex armed_re =
      whole(lines::kHostProcessStart, {".*", ".*", kNumber, kNumber}, "");
  static const std::regex skipped_re = whole(lines::kRedirectsSkipped, {kNumber, kText});
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, skipped_re)) {
      run->skipped_lines.emplace_back(std::stoul(m[1].str()), m[2].str());
    } else if (std::regex_search(line, m, armed_re)) {
      run->armed = std::stoll(m[1].str());
      run->armed_skipped = std::stoll(m[2].str());
      break;
    }
  }
}

// Each launch's lines, from its "new script state" line up to the next one.
std::vector<std::pair<int, std::vector<std::string>>> split_launches(
    const std::vector<std::string>& lines) {
  static const std::regex start_re = opening(lines::kHostNewState, {kNumber});
  std::vector<std::pair<int, std::vector<std::string>>> out;
  for (const std::string& line : lines) {
    std::smatch m;
    if (std::regex_search(line, m, start_re)) {
      out.emplace_back(std::stoi(m[1].str()), std::vector<std::string>{});
    }
    if (!out.empty()) {
      out.back().second.push_back(line);
    }
  }
  return out;
}

std::string fatal_map_of(const std::string& line) {
  static const std::regex fatal_re = whole(lines::kHostFatalMap, {kText});
  std::smatch m;
  return std::regex_search(line, m, fatal_re) ? m[1].str() : "";
}

LaunchRun run_launches(const LaunchRequest& request) {
  LaunchRun run;
  run.ok = true;
  const fs::path root = absolute_path(request.mods_root);
  const fs::path config_dir = root / kConfigDir;
  const fs::path cache_dir = root / kDataDir / kCacheDir;
  Follower follower(request);

  q2host::HostOptions options;
  options.mods_root = root.string();
  options.content_root = absolute_path(request.content_root).string();
  options.launches = 1;
  options.frames = request.frames;
  options.frames_given = request.frames_given;
  options.timeline = request.timeline;
  options.fatal_map = request.fatal_map;
  options.canaries = request.canaries;
  options.log_file = request.log_file;
  options.companion_dir = request.companion_dir;
  options.companion_proof = request.companion_proof;
  options.hud_first = request.hud_first;
  options.log_to_stderr = false;
  options.timeout_seconds = request.timeout_seconds;
  options.memory_limit = request.memory_limit;
  options.log_limit = request.log_limit;

  // One process per launch, as a device starts the app anew after a reset or a kill.
  for (int index = 1; index <= request.launches; ++index) {
    options.first_launch = index;
    const Snapshots before{snapshot(config_dir), snapshot(cache_dir)};
    const std::size_t first = run.lines.size();
    const ChildOutcome child = run_host_in_child(
        options,
        [&](std::string_view line) {
          run.lines.emplace_back(line);
          follower(line);
        },
        [&](std::string_view frame) { follower.frame(frame); });
    const std::vector<std::string> mine(run.lines.begin() + static_cast<long>(first),
                                        run.lines.end());
    if (index == 1) {
      read_process_start(mine, &run);
    }
    auto parts = split_launches(mine);
    LaunchSummary summary = parts.empty()
                                ? LaunchSummary{}
                                : summarise_launch(parts.front().first, parts.front().second);
    summary.index = index;
    add_where(summary, follower.last());
    add_process_end(summary, child, follower, mine);
    summary.config_files = written(before.config, snapshot(config_dir));
    // A current cache still bakes a hooked file whose cache file is gone; the cache directory
    // tells how many files were really written.
    if (summary.bake_state == "current") {
      long long baked = 0;
      for (const std::string& name : written(before.cache, snapshot(cache_dir))) {
        baked += is_cache_bookkeeping(name) ? 0 : 1;
      }
      baked = std::min(baked, summary.hooks_reused);
      summary.hooks_baked = baked;
      summary.hooks_reused -= baked;
    }
    name_arming_lines(request, summary);
    const bool stopped = summary.stopped;
    const bool killed_as_asked = !summary.killed_loading_map.empty();
    if (child.reported && !child.host_ok && run.error.empty()) {
      run.ok = false;
      run.error = child.error;
    } else if (!child.reported && !killed_as_asked) {
      run.ok = false;
      if (run.error.empty()) {
        run.error =
            child.error.empty()
                ? "launch " + std::to_string(index) + ": the process " +
                      (child.signal != 0 ? "crashed (signal " + std::to_string(child.signal) + ")"
                                         : "ended early")
                : child.error;
      }
    }
    run.launches.push_back(std::move(summary));
    if (stopped) {
      break;  // the next launch would meet the same loop
    }
  }
  return run;
}

}  // namespace q2cli

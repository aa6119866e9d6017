// Launching a mods root in the stand-in host in-process; progress and file writes from its log.
#include "launch_cmd.hpp"

#include <sys/stat.h>

#include <map>
#include <mutex>
#include <regex>
#include <tuple>

#include "fs_util.hpp"
#include "layout.hpp"
#include "q2host/launch.hpp"
#include "q2host/options.hpp"

namespace q2cli {
namespace {

// Identity of a file's last write: an atomic replace gives a new inode, an in-place write a new
// modification time or size.
using Stamp = std::tuple<unsigned long long, long long, long long, long long>;
using Snapshot = std::map<std::string, Stamp>;

Snapshot snapshot(const fs::path& dir) {
  Snapshot out;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    return out;
  }
  for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
      continue;
    }
    out[it->path().lexically_relative(dir).string()] =
        Stamp{static_cast<unsigned long long>(st.st_ino), static_cast<long long>(st.st_mtim.tv_sec),
              static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_size)};
  }
  return out;
}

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

// Follows the log as it is written: launch boundaries for the file snapshots, and the figures
// the progress line shows.
class Follower {
 public:
  Follower(const LaunchRequest& request, fs::path config_dir, fs::path cache_dir)
      : request_(request), config_dir_(std::move(config_dir)), cache_dir_(std::move(cache_dir)) {}

  void operator()(std::string_view view) {
    static const std::regex start_re(R"(^q2host: launch (\d+): new script state)");
    static const std::regex done_re(R"(^q2host: launch (\d+) done:)");
    static const std::regex set_re(R"(^mods: enabled set -- (\d+) base \+ (\d+) optional on)");
    static const std::regex plugin_re(R"(^plugin \S+ (\S+ loaded$|failed to load: |errored:$))");
    static const std::regex hooked_re(R"(^sjson: (\d+) hooked file\(s\), cache (.*)$)");
    static const std::regex import_re(R"(^mods: firing the ((pre|post)-import events? of .*)$)");
    const std::string line = strip_level(std::string(view));
    std::lock_guard<std::mutex> lock(mutex_);
    std::smatch m;
    if (std::regex_search(line, m, start_re)) {
      launch_ = std::stoi(m[1].str());
      before_[launch_] = {snapshot(config_dir_), snapshot(cache_dir_)};
      plugins_total_ = plugins_done_ = 0;
      show("starting");
    } else if (std::regex_search(line, m, done_re)) {
      after_[std::stoi(m[1].str())] = {snapshot(config_dir_), snapshot(cache_dir_)};
      show("done");
    } else if (std::regex_search(line, m, set_re)) {
      plugins_total_ = std::stoi(m[1].str()) + std::stoi(m[2].str());
      show_plugin();
    } else if (std::regex_search(line, plugin_re)) {
      ++plugins_done_;
      show_plugin();
    } else if (std::regex_search(line, m, import_re)) {
      show(m[1].str());
    } else if (starts_with(line, "q2host: loading thread: evaluating ")) {
      show("host script " + line.substr(35));
    } else if (std::regex_search(line, m, hooked_re)) {
      show((m[2].str() == "is current" ? "reusing " : "baking ") + m[1].str() + " hooked file(s)");
    } else if (starts_with(line, "D10: ") && line.find(" -- ") != std::string::npos) {
      show("baking " + line.substr(5, line.find(" -- ") - 5));
    } else if (starts_with(line, "D7: ") || starts_with(line, "D4b: ")) {
      show("mirroring plugin content");
    } else if (starts_with(line, "q2host: frame loop: ")) {
      show("frames");
    }
  }

  // The last progress text of the launch that runs: where a stopped launch was.
  std::string last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return last_;
  }

  // Files written during launch `index`; a launch that never logged its end is measured up to
  // the moment the run returned.
  std::pair<std::vector<std::string>, std::vector<std::string>> writes(int index) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!before_.count(index)) {
      return {};
    }
    if (!after_.count(index)) {
      after_[index] = {snapshot(config_dir_), snapshot(cache_dir_)};
    }
    return {written(before_[index].config, after_[index].config),
            written(before_[index].cache, after_[index].cache)};
  }

 private:
  // "loading plugins 3/11: GUID", naming the plugin the loader takes next.
  void show_plugin() {
    const auto next = static_cast<std::size_t>(plugins_done_);
    const bool named = plugins_done_ < plugins_total_ && next < request_.load_order.size();
    show("loading plugins " + std::to_string(plugins_done_) + "/" + std::to_string(plugins_total_) +
         (named ? ": " + request_.load_order[next] : ""));
  }

  void show(const std::string& what) {
    last_ = what;
    if (request_.progress) {
      request_.progress("launch " + std::to_string(launch_) + "/" +
                        std::to_string(request_.launches) + ": " + what);
    }
  }

  const LaunchRequest& request_;
  fs::path config_dir_;
  fs::path cache_dir_;
  std::mutex mutex_;
  int launch_ = 0;
  int plugins_total_ = 0;
  int plugins_done_ = 0;
  std::string last_;
  std::map<int, Snapshots> before_;
  std::map<int, Snapshots> after_;
};

bool is_cache_bookkeeping(const std::string& name) {
  return name == kStampFile || name == kRedirectList || name == "Game__Audio.sjson" ||
         name.find('/') != std::string::npos;
}

// The persisted list as the native layer armed it at process start, bad lines by number.
void read_process_start(const std::vector<std::string>& lines, LaunchRun* run) {
  static const std::regex armed_re(
      R"(^q2host: process start: .* redirects armed=(\d+) skipped=(\d+))");
  static const std::regex skipped_re(R"(^redirects: line (\d+) skipped: (.*)$)");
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
  static const std::regex start_re(R"(^q2host: launch (\d+): new script state)");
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

// A stopped launch is placed by the last thing the tool saw it do.
void add_where(LaunchSummary& s, const std::string& last) {
  if (s.stopped && !last.empty()) {
    s.stopped_stage += " (" + last + ")";
  }
}

}  // namespace

LaunchRun run_launches(const LaunchRequest& request) {
  LaunchRun run;
  const fs::path root = absolute_path(request.mods_root);
  Follower follower(request, root / kConfigDir, root / kDataDir / kCacheDir);

  q2host::HostOptions options;
  options.mods_root = root.string();
  options.content_root = absolute_path(request.content_root).string();
  options.launches = request.launches;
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
  options.observer = [&follower](std::string_view line) { follower(line); };
  if (request.on_stuck) {
    options.on_stuck = [&request, &follower](const std::vector<std::string>& lines) {
      LaunchRun stuck;
      stuck.error = "a launch could not be stopped";
      read_process_start(lines, &stuck);
      for (const auto& [index, part] : split_launches(lines)) {
        stuck.launches.push_back(summarise_launch(index, part));
      }
      if (!stuck.launches.empty()) {
        add_where(stuck.launches.back(), follower.last());
      }
      request.on_stuck(stuck);
    };
  }

  const q2host::RunReport report = q2host::run_host(options);
  run.ok = report.ok;
  run.error = report.error;
  run.lines = report.lines;
  read_process_start(report.lines, &run);
  for (const q2host::LaunchReport& launch : report.launches) {
    const std::vector<std::string> lines(
        report.lines.begin() + static_cast<long>(launch.first_line),
        report.lines.begin() + static_cast<long>(launch.end_line));
    LaunchSummary summary = summarise_launch(launch.index, lines);
    add_where(summary, follower.last());
    auto [config, cache] = follower.writes(launch.index);
    summary.config_files = config;
    // A current cache still bakes a hooked file whose cache file is gone; the cache directory
    // tells how many files were really written.
    if (summary.bake_state == "current") {
      long long baked = 0;
      for (const std::string& name : cache) {
        baked += is_cache_bookkeeping(name) ? 0 : 1;
      }
      baked = std::min(baked, summary.hooks_reused);
      summary.hooks_baked = baked;
      summary.hooks_reused -= baked;
    }
    run.launches.push_back(std::move(summary));
  }
  return run;
}

}  // namespace q2cli

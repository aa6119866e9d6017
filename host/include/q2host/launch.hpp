// One process run: arm the persisted redirects, then launch the game N times, each launch in a
// fresh script state (a host reset between launches).
#pragma once

#include <string>
#include <vector>

#include "q2host/options.hpp"

namespace q2host {

// What a test wants to know about one launch, read before its state is closed.
struct LaunchReport {
  int index = 0;               // from 1
  std::size_t first_line = 0;  // this launch's lines in RunReport::lines: [first, end)
  std::size_t end_line = 0;
  bool scripts_ok = false;  // both host scripts evaluated without error
  int late_done_calls = 0;  // the native late_done callback
  bool pending_after_early = false;
  std::string late_pending;     // type name of Q2ModsLatePending at launch end
  std::string late_done_flag;   // tostring of Q2ModsLateDone at launch end
  bool frame_function = false;  // resolved after the scripts loaded
  int frames = 0;
  int frame_errors = 0;
  int dead_threads = 0;
  int threads_killed = 0;
  std::vector<std::string> map_loads;
  std::vector<std::string> debug_prints;
  std::vector<std::string> fixture_notes;
  std::size_t memory_peak = 0;
};

struct RunReport {
  bool ok = false;                 // every launch ran its frames
  std::string error;               // why not
  std::vector<std::string> lines;  // every log line of the run, in order
  std::vector<LaunchReport> launches;
};

RunReport run_host(const HostOptions& options);

// The host's own log lines begin with this.
inline constexpr const char* kHostPrefix = "q2host: ";

}  // namespace q2host

// One launch of the stand-in host in a child process of its own: a crash, a kill by a fatal map
// or a loop that no hook reaches ends that process only, and the tool still reports.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "q2host/options.hpp"

namespace q2cli {

struct ChildOutcome {
  bool reported = false;  // the host returned and said how the run went
  bool host_ok = false;   // its verdict, when reported
  std::string error;      // its reason, when reported; else how the process ended
  int signal = 0;         // the signal that ended the process, or 0
  int exit_status = -1;   // its exit status when it exited without reporting, else -1
};

// Runs the host with `options` in a forked child; every log line reaches `on_line` in order, on
// this thread, as the child writes it, and "N/M" the frame it is at reaches `on_frame` (optional)
// up to ten times a second, so a display of progress goes on while frames log nothing.
ChildOutcome run_host_in_child(const q2host::HostOptions& options,
                               const std::function<void(std::string_view)>& on_line,
                               const std::function<void(std::string_view)>& on_frame = nullptr);

}  // namespace q2cli

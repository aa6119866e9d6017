// The progress line of a launch on a terminal, followed from the log as the host writes it.
#pragma once

#include <string>
#include <string_view>

#include "launch_cmd.hpp"

namespace q2cli {

// Follows the log as it is written: the figures the progress line shows, and where a launch is.
// Each family of lines it knows is read by its formats in the runtime's log-line file.
class Follower {
 public:
  explicit Follower(const LaunchRequest& request) : request_(request) {}

  void operator()(std::string_view view);

  // "N/M" from the frame loop: frames log no line, so the line goes on from these.
  void frame(std::string_view at) { show("frame " + std::string(at)); }

  // The last progress text of the launch that runs: where a stopped launch was.
  const std::string& last() const { return last_; }
  // The plugin the loader was loading, or "".
  std::string loading() const;

 private:
  void show_plugin();
  std::string loading_name() const;
  void show(const std::string& what);

  const LaunchRequest& request_;
  int launch_ = 0;
  int plugins_total_ = 0;
  int plugins_done_ = 0;
  std::string last_;
};

}  // namespace q2cli

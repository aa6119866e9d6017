// A live launch for the preview: the stand-in host's frame loop paced to wall time, with pause,
// resume and single-step, timeline lines injected as they arrive, and a snapshot of what the
// second display and the companion show after every frame for any number of watchers.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "q2host/timeline.hpp"

namespace q2host {
class SecondDisplay;
struct Picture;
}  // namespace q2host

namespace q2cli {

// What a watcher is sent: each part with the version it was last changed at.
struct PreviewView {
  std::uint64_t state_version = 0;
  std::shared_ptr<const std::string> state;  // JSON: frame, pause, status, bridge calls
  std::uint64_t scene_version = 0;
  std::shared_ptr<const std::string> scene;  // JSON: the picture on the second display
  std::vector<std::string> timeline;         // every line sent so far, in the order sent
  std::uint64_t log_end = 0;                 // sequence number past the last log line
  std::vector<std::string> log;              // the log lines from `since` on (at most kLogKept)
  bool paused = false;
  bool stopping = false;
};

// How the frames went, for the benchmark: the time each frame's work took against its budget.
struct PreviewFrameStats {
  long frames = 0;
  double budget_ms = 0;
  double mean_work_ms = 0;
  double worst_work_ms = 0;
  long over_budget = 0;  // frames whose work alone took longer than the budget
  double wall_seconds = 0;
};

// The answer to one submitted line.
struct PreviewSubmit {
  bool ok = false;
  std::string error;             // the timeline parser's message, or why the line was refused
  std::string line;              // as it went into the timeline, frame first
  std::vector<std::string> log;  // what the host logged while it ran
};

class PreviewSession {
 public:
  static constexpr std::size_t kLogKept = 400;

  // `script`: the lines that run as a `--script` timeline would (already in it), shown first.
  PreviewSession(int frames_per_second, bool toggle_on, std::vector<std::string> script_lines);

  // The host's side (the frame thread): the frame hook and the log observer.
  bool on_frame(q2host::TimelineContext& context, q2host::SecondDisplay& display, long call);
  void on_log(std::string_view line);

  // A watcher's side (any thread).
  PreviewSubmit submit(const std::string& text);
  void pause();
  void resume();
  void step();
  void stop();
  bool stopped() const;
  // The timeline as a file `q2mods launch --script` replays: every line in frame order, then
  // `end` at the frame the loop stands at, so the replay stops where the preview is now.
  std::string timeline_file() const;
  // Waits until something newer than the given versions exists (or `timeout` passes, or the
  // session stops) and returns it; `log_since` and `timeline_since` say what was already sent.
  PreviewView wait(std::uint64_t state_version, std::uint64_t scene_version,
                   std::uint64_t log_since, std::size_t timeline_since,
                   std::chrono::milliseconds timeout) const;
  PreviewFrameStats frame_stats() const;
  // The picture on the second display now (a copy), or null before the first.
  std::shared_ptr<const q2host::Picture> picture() const;

 private:
  struct Pending {
    q2host::TimelineEvent event;
    std::string text;  // the line without its frame
    bool done = false;
    PreviewSubmit answer;
  };

  void hold(bool paused, bool step);
  void publish(q2host::TimelineContext& context, q2host::SecondDisplay& display, long call);
  void run_pending(q2host::TimelineContext& context, long call, std::unique_lock<std::mutex>& lock);
  bool changed(std::uint64_t state_version, std::uint64_t scene_version, std::uint64_t log_since,
               std::size_t timeline_since) const;

  const int fps_;
  const bool toggle_on_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;  // watchers wait on it
  std::condition_variable wake_;             // the frame thread waits on it

  // Guarded by mutex_.
  bool stop_ = false;
  bool paused_ = false;
  bool step_ = false;
  long call_ = 0;  // the frame function's coming call the loop stands at
  std::deque<std::shared_ptr<Pending>> pending_;
  std::vector<std::string> timeline_;
  std::vector<long> timeline_frames_;
  std::uint64_t state_version_ = 0;
  std::shared_ptr<const std::string> state_;
  std::uint64_t scene_version_ = 0;
  std::shared_ptr<const std::string> scene_;
  std::shared_ptr<const q2host::Picture> picture_;
  std::deque<std::string> log_;
  std::uint64_t log_end_ = 0;
  std::vector<std::string>* capture_ = nullptr;  // the log of the line being run
  std::string disabled_why_;

  // The frame thread's own.
  bool attached_ = false;
  int pictures_seen_ = -1;
  std::vector<std::string> bridge_now_;   // calls of the frame under way
  std::vector<std::string> bridge_last_;  // calls of the last whole frame
  std::chrono::steady_clock::time_point started_;
  std::chrono::steady_clock::time_point next_due_;
  std::chrono::steady_clock::time_point work_from_;
  std::deque<std::chrono::steady_clock::time_point> recent_;  // frame starts of the last second
  PreviewFrameStats stats_;
  double work_sum_ms_ = 0;
};

}  // namespace q2cli

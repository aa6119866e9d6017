// The preview's live launch: pacing, pause and step, injected lines and the per-frame snapshot.
#include "preview_session.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "preview_status.hpp"
#include "q2host/second_display.hpp"

namespace q2cli {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// Behind by more than this many frames, the schedule starts again from now instead of running
// the missed frames back to back.
constexpr int kMaxLag = 4;
// A line waits this long for the frame loop to run it (the loop is slow or stopping).
constexpr auto kSubmitWait = std::chrono::seconds(10);

// Writes compact JSON without line breaks, which the server needs because it sends the state and
// the scene as a single `data:` line. Bytes that are not valid UTF-8 are replaced instead of
// throwing.
std::string dump(const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// A line feed does not count as blank here, so submit() still sees one at the end of a request and
// refuses it.
std::string trimmed(std::string s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.back())) s.pop_back();
  std::size_t lead = 0;
  while (lead < s.size() && blank(s[lead])) ++lead;
  return s.substr(lead);
}

}  // namespace

PreviewSession::PreviewSession(int frames_per_second, bool toggle_on,
                               std::vector<std::string> script_lines)
    : fps_(frames_per_second), toggle_on_(toggle_on) {
  // stol() reads the leading number and ignores the rest: "120 companion off" gives 120. Text
  // without a number is filed under frame 0. The two vectors stay parallel, one frame for each
  // line.
  for (std::string& line : script_lines) {
    long frame = 0;
    try {
      frame = std::stol(line);
    } catch (...) {
    }
    timeline_frames_.push_back(frame);
    timeline_.push_back(std::move(line));
  }
  stats_.budget_ms = 1000.0 / fps_;
}

// Takes mutex_, so nothing may log through here while holding it; run_pending() lets go of the
// lock for this reason.
void PreviewSession::on_log(std::string_view line) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Captured before the filter below, so the answer to a submitted line also holds lines that the
  // page's log leaves out.
  if (capture_ != nullptr) capture_->emplace_back(line);
  constexpr std::string_view kDisabled = "dual screen disabled: ";
  if (line.starts_with(kDisabled)) disabled_why_ = std::string(line.substr(kDisabled.size()));
  // The companion's own lines and what the host says about the lines it was sent.
  if (!line.starts_with("dual screen") && !line.starts_with("q2host: timeline") &&
      !line.starts_with("q2mods preview")) {
    return;
  }
  log_.emplace_back(line);
  // Counts every line ever kept, and does not go down when the oldest is dropped. Readers use it
  // as a position in the log.
  ++log_end_;
  if (log_.size() > kLogKept) log_.pop_front();
  changed_.notify_all();
}

// Runs on a server thread: checks the text, queues it for the frame loop and sleeps until
// run_pending() has run it there, the session stops or the wait times out.
PreviewSubmit PreviewSession::submit(const std::string& raw) {
  PreviewSubmit answer;
  const std::string text = trimmed(raw);
  if (text.empty() || text.find('\n') != std::string::npos) {
    answer.error = "expected one timeline line: a verb and its words, without the frame";
    return answer;
  }
  // Asks for a blank after the word, so a longer verb that merely starts with "end" still reaches
  // the parser.
  if (text == "end" || text.starts_with("end ") || text.starts_with("end\t")) {
    answer.error = "end: the preview runs until it is stopped; the saved timeline ends itself";
    return answer;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  if (stop_) {
    answer.error = "the preview is stopping";
    return answer;
  }
  // Parsed as the timeline parser parses a file's line; its message is the answer.
  std::string error;
  // The frame here only completes the line for the parser; run_pending() overwrites it with the
  // frame the line really runs at.
  const std::string stamped = std::to_string(std::max(1L, call_)) + " " + text;
  const auto parsed = q2host::parse_timeline(stamped, "request", &error);
  if (!parsed || parsed->events.size() != 1) {
    // The parser's file and line prefix means nothing to the page, so "request:1: some reason" is
    // answered as "some reason".
    constexpr std::string_view kWhere = "request:1: ";
    answer.error = error.starts_with(kWhere) ? error.substr(kWhere.size()) : error;
    if (answer.error.empty()) answer.error = "expected one timeline line";
    return answer;
  }
  // Shared between this call and the queue: if the wait below gives up, the frame loop can still
  // hold the entry and write its answer.
  auto pending = std::make_shared<Pending>();
  pending->event = parsed->events.front();
  pending->text = text;
  pending_.push_back(pending);
  wake_.notify_all();
  if (!changed_.wait_for(lock, kSubmitWait, [&] { return pending->done || stop_; })) {
    answer.error = "the frame loop did not take the line in time";
    return answer;
  }
  if (!pending->done) {
    answer.error = "the preview is stopping";
    return answer;
  }
  return pending->answer;
}

// Called with `lock` held and returns with it held. It is released while a line runs, so anything
// mutex_ guards may have changed afterwards, stop_ included.
void PreviewSession::run_pending(q2host::TimelineContext& context, long call,
                                 std::unique_lock<std::mutex>& lock) {
  while (!pending_.empty()) {
    std::shared_ptr<Pending> pending = pending_.front();
    pending_.pop_front();
    q2host::Timeline one;
    one.file = "preview";
    pending->event.frame = call;
    // The line's place in the recorded timeline, counted from 1: with three lines recorded it is
    // 4. It must be worked out before the push below.
    pending->event.line = static_cast<int>(timeline_.size()) + 1;
    one.events.push_back(pending->event);
    pending->answer.line = std::to_string(call) + " " + pending->text;
    timeline_.push_back(pending->answer.line);
    timeline_frames_.push_back(call);
    capture_ = &pending->answer.log;
    lock.unlock();
    q2host::TimelineRunner runner(one);
    runner.run_frame(call, context);
    lock.lock();
    capture_ = nullptr;
    // Set once the runner has returned, whatever it logged; the captured log carries the outcome.
    pending->answer.ok = true;
    pending->done = true;
    ++state_version_;  // the timeline grew
    changed_.notify_all();
  }
}

// Reads the context and the display on the frame loop's thread without the lock, then swaps in new
// immutable strings under it. A reader still holding the previous pointers keeps a whole snapshot.
void PreviewSession::publish(q2host::TimelineContext& context, q2host::SecondDisplay& display,
                             long call) {
  Json state;
  // The snapshot is taken before frame `call` runs, so it shows what the previous frame left: call
  // 5 reports frame 4.
  state["frame"] = call - 1;
  state["target_fps"] = fps_;
  state["fps"] = static_cast<double>(recent_.size());
  state["display"] = {{"on", display.switched_on()},
                      {"toggle", toggle_on_},
                      {"physical", {display.physical_width(), display.physical_height()}}};
  state["status"] = companion_status(context.L);
  state["bridge"] = Json::array();
  for (const std::string& line : bridge_last_) {
    state["bridge"].push_back(Json::parse(line, nullptr, false));
  }
  std::shared_ptr<const std::string> scene;
  std::shared_ptr<const q2host::Picture> picture;
  // The picture is copied and serialized only when the display has written another one, which
  // spares that work on unchanged frames.
  if (display.pictures_written() != pictures_seen_) {
    pictures_seen_ = display.pictures_written();
    scene = std::make_shared<const std::string>(
        display.has_picture() ? dump(picture_document(display.shown())) : std::string("null"));
    if (display.has_picture()) picture = std::make_shared<const q2host::Picture>(display.shown());
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // on_log() writes this under the mutex, so the state can be completed and dumped only after
  // locking.
  state["disabled_why"] = disabled_why_;
  call_ = call;
  state_ = std::make_shared<const std::string>(dump(state));
  ++state_version_;
  if (scene) {
    scene_ = std::move(scene);
    picture_ = std::move(picture);
    ++scene_version_;
  }
  changed_.notify_all();
}

// Called before each frame: publishes the last one, books its work, then waits until this one is
// due, running submitted lines meanwhile. True lets the frame run; false means the session was
// stopped. The first call has no earlier frame to book.
bool PreviewSession::on_frame(q2host::TimelineContext& context, q2host::SecondDisplay& display,
                              long call) {
  const Clock::time_point now = Clock::now();
  if (!attached_) {
    display.set_bridge_observer([this](const std::string& line) { bridge_now_.push_back(line); });
    started_ = next_due_ = now;
  }
  // Holds the calls of the last second, so its size is the measured frame rate.
  recent_.push_back(now);
  while (!recent_.empty() && now - recent_.front() > std::chrono::seconds(1)) recent_.pop_front();
  bridge_last_ = std::move(bridge_now_);
  // A moved-from vector has no guaranteed content, so it is emptied before the next frame's bridge
  // lines arrive.
  bridge_now_.clear();
  publish(context, display, call);
  if (attached_) {
    // A frame's work: the host's frame, then the preview's own reading of it.
    const Clock::time_point published = Clock::now();
    const double work = ms_between(work_from_, now) + ms_between(now, published);
    std::lock_guard<std::mutex> lock(mutex_);
    ++stats_.frames;
    work_sum_ms_ += work;
    stats_.mean_work_ms = work_sum_ms_ / static_cast<double>(stats_.frames);
    stats_.worst_work_ms = std::max(stats_.worst_work_ms, work);
    if (work > stats_.budget_ms) ++stats_.over_budget;
    // Measured from the first call and never restarted, so time spent paused counts too.
    stats_.wall_seconds = ms_between(started_, published) / 1000;
  }
  attached_ = true;

  const auto budget =
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps_));
  next_due_ += budget;
  // At 60 frames per second the limit is about 67 ms. A loop 20 ms late keeps its schedule and
  // catches up; one 100 ms late starts afresh from now.
  if (Clock::now() - next_due_ > kMaxLag * budget) next_due_ = Clock::now();
  std::unique_lock<std::mutex> lock(mutex_);
  bool was_paused = false;
  for (;;) {
    if (stop_) return false;
    // Comes before the pause check, so lines sent while paused run at once, at the frame being
    // held.
    run_pending(context, call, lock);
    if (stop_) return false;
    if (paused_) {
      was_paused = true;
      // Uses up the step but leaves paused_ set, so the next call holds again.
      if (step_) {
        step_ = false;
        break;
      }
      wake_.wait(lock);
      continue;
    }
    if (was_paused) break;  // resumed: this frame runs now, the schedule restarts below
    if (Clock::now() >= next_due_) break;
    // A submitted line, a pause or a stop ends this sleep early; the loop then checks everything
    // again.
    wake_.wait_until(lock, next_due_);
  }
  if (was_paused) next_due_ = Clock::now();
  lock.unlock();
  // Taken after the waiting, so pacing and pauses do not count as frame work.
  work_from_ = Clock::now();
  return true;
}

// step_ is a flag, not a count: two steps before the loop wakes run one frame. Raising
// state_version_ is what lets wait() notice a pause.
void PreviewSession::hold(bool paused, bool step) {
  std::lock_guard<std::mutex> lock(mutex_);
  paused_ = paused;
  step_ = step;
  ++state_version_;
  wake_.notify_all();
  changed_.notify_all();
}

void PreviewSession::pause() { hold(true, false); }
void PreviewSession::resume() { hold(false, false); }
void PreviewSession::step() { hold(true, true); }

void PreviewSession::stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stop_ = true;
  wake_.notify_all();
  changed_.notify_all();
}

bool PreviewSession::stopped() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stop_;
}

std::string PreviewSession::timeline_file() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::size_t> order(timeline_.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Submitted lines are appended after the script's, even when they ran earlier: frames 0, 300 and
  // then 120 are saved as 0, 120, 300. The stable sort keeps lines of the same frame in the order
  // they were recorded.
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return timeline_frames_[a] < timeline_frames_[b];
  });
  std::string out = "# recorded by q2mods preview; replay with q2mods launch --script\n";
  for (const std::size_t i : order) out += timeline_[i] + "\n";
  return out + std::to_string(std::max(1L, call_)) + " end\n";
}

// The caller must hold mutex_. It compares for difference, not order, so a new connection's
// cursor, which starts at the largest value, gets its first view without waiting.
bool PreviewSession::changed(std::uint64_t state_version, std::uint64_t scene_version,
                             std::uint64_t log_since, std::size_t timeline_since) const {
  return stop_ || state_version_ != state_version || scene_version_ != scene_version ||
         log_end_ != log_since || timeline_.size() != timeline_since;
}

PreviewView PreviewSession::wait(std::uint64_t state_version, std::uint64_t scene_version,
                                 std::uint64_t log_since, std::size_t timeline_since,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Gives a current view on timeout too; with a timeout of 0 it does not block.
  changed_.wait_for(lock, timeout, [&] {
    return changed(state_version, scene_version, log_since, timeline_since);
  });
  PreviewView view;
  view.stopping = stop_;
  view.paused = paused_;
  view.state_version = state_version_;
  view.state = state_;
  view.scene_version = scene_version_;
  view.scene = scene_;
  if (timeline_since < timeline_.size()) {
    view.timeline.assign(timeline_.begin() + static_cast<long>(timeline_since), timeline_.end());
  }
  view.log_end = log_end_;
  // The position of the oldest line still held. With log_end_ at 500 and 200 lines held it is 300:
  // a reader at 250 gets lines from 300 on, one at 450 gets the last 50.
  const std::uint64_t first = log_end_ - log_.size();
  for (std::uint64_t seq = std::max(first, log_since); seq < log_end_; ++seq) {
    view.log.push_back(log_[seq - first]);
  }
  return view;
}

// Copies only the pointer, so the caller can encode the picture without the lock while the frame
// loop publishes a newer one.
std::shared_ptr<const q2host::Picture> PreviewSession::picture() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return picture_;
}

PreviewFrameStats PreviewSession::frame_stats() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

}  // namespace q2cli

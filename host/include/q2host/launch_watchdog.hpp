// A watchdog over one launch: a launch that makes no progress for a while is stopped.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

struct lua_State;
struct lua_Debug;

namespace q2host {

// Progress is the runtime advancing: a stage, a host script, a frame, a line the runtime logs
// outside plugin code (the native table's progress callback). When none comes for `timeout`, the
// watchdog sets a count hook on the script state (lua_sethook may be called from another thread)
// that raises an error at the next instruction and at every one after it, so no pcall in a plugin
// can swallow the stop. A loop that runs inside a debug hook, or in a coroutine, never sees that
// hook; when the launch has still not returned after `grace`, `on_stuck` is called from the
// watchdog's thread: the launch cannot be stopped from inside the process, and the caller ends the
// process.
class LaunchWatchdog {
 public:
  using Clock = std::chrono::steady_clock;

  LaunchWatchdog(double timeout_seconds, std::function<void(LaunchWatchdog&)> on_stuck);
  ~LaunchWatchdog();
  LaunchWatchdog(const LaunchWatchdog&) = delete;
  LaunchWatchdog& operator=(const LaunchWatchdog&) = delete;

  // Starts watching `L` (the state's main thread); `stop()` ends the watch and removes the hook.
  // Call both from the thread that owns the state while no script runs on it. Where the hook
  // stops the script, the innermost function from a chunk under `prefer` is named (a plugin's
  // file rather than the runtime helper it called), else the innermost one.
  void watch(lua_State* L, std::string prefer = "");
  void stop();

  void progress();
  // What the launch is doing, for the stop line ("early entry", "host script ...").
  void set_stage(const std::string& stage);
  std::string stage() const;

  // Stops the script now, whatever the progress, for `reason` (the stop line says it). May be
  // called from any thread while the watch is on.
  void stop_now(const std::string& reason);
  // Why it fired early: empty when the timeout fired (or nothing did).
  std::string stop_reason() const;

  bool fired() const { return fired_.load(); }
  // Where the hook found the script running: "source:line", empty before the hook ran.
  std::string interrupted_at() const;

  // The hook's error text.
  static constexpr const char* kStopMessage = "q2host: launch stopped: no progress";

 private:
  void loop();
  static void hook(lua_State* L, lua_Debug* ar);

  const Clock::duration timeout_;
  const Clock::duration grace_;
  std::function<void(LaunchWatchdog&)> on_stuck_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  lua_State* state_ = nullptr;
  bool quit_ = false;
  std::string stage_;
  std::string interrupted_at_;
  std::string prefer_;
  std::string reason_;
  std::atomic<Clock::rep> last_progress_{0};
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

}  // namespace q2host

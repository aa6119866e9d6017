// The no-progress watchdog of one launch: a count hook to stop the script, a last resort after.
#include "q2host/launch_watchdog.hpp"

#include <algorithm>
#include <lua.hpp>

namespace q2host {
namespace {

// The registry slot that leads the hook back to its watchdog.
const char kRegistryKey = 0;
constexpr int kMaxLevels = 64;

// "chunk:line" of the innermost function from a chunk under `prefer`, else of the innermost.
// Only the stack is read: nothing here raises a Lua error.
std::string where(lua_State* L, const std::string& prefer) {
  std::string innermost;
  lua_Debug ar{};
  try {
    for (int level = 0; level < kMaxLevels && lua_getstack(L, level, &ar); ++level) {
      // C functions report a current line of -1 and are skipped.
      if (lua_getinfo(L, "Sl", &ar) == 0 || ar.currentline < 0) {
        continue;
      }
      // A source of "@runtime/a.lua" is a file name and loses its "@"; other chunks go by Lua's
      // shortened form.
      const std::string source = ar.source[0] == '@' ? ar.source + 1 : ar.short_src;
      const std::string at = source + ":" + std::to_string(ar.currentline);
      if (prefer.empty() || source.rfind(prefer, 0) == 0) {
        return at;
      }
      if (innermost.empty()) {
        innermost = at;
      }
    }
  } catch (...) {
  }
  return innermost;
}

}  // namespace

// The grace is half the timeout, held between 1 and 5 seconds: a timeout of 1 s gives 1 s, 6 s
// gives 3 s and 60 s gives 5 s. With a timeout of 0 or less no thread starts, though stop_now()
// can still install the hook.
LaunchWatchdog::LaunchWatchdog(double timeout_seconds,
                               std::function<void(LaunchWatchdog&)> on_stuck)
    : timeout_(std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(timeout_seconds))),
      grace_(std::clamp(timeout_ / 2, Clock::duration(std::chrono::seconds(1)),
                        Clock::duration(std::chrono::seconds(5)))),
      on_stuck_(std::move(on_stuck)) {
  // Sets the starting time before the thread can compare against it.
  progress();
  if (timeout_seconds > 0) {
    thread_ = std::thread([this] { loop(); });
  }
}

LaunchWatchdog::~LaunchWatchdog() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) {
    thread_.join();
  }
}

// The registry slot is filled before state_ is published, because the thread may install the hook
// as soon as it sees a state, and the hook finds its watchdog through that slot.
void LaunchWatchdog::watch(lua_State* L, std::string prefer) {
  lua_pushlightuserdata(L, this);
  lua_rawsetp(L, LUA_REGISTRYINDEX, &kRegistryKey);
  progress();
  std::lock_guard<std::mutex> lock(mutex_);
  state_ = L;
  prefer_ = std::move(prefer);
}

void LaunchWatchdog::stop() {
  lua_State* L = nullptr;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Once state_ is null under the mutex, neither the thread nor stop_now() can set a hook on
    // this state again.
    std::swap(L, state_);
  }
  if (L != nullptr && fired_.load()) {
    lua_sethook(L, nullptr, 0, 0);
  }
}

void LaunchWatchdog::progress() {
  if (!fired_.load()) {
    last_progress_.store(Clock::now().time_since_epoch().count());
  }
}

void LaunchWatchdog::set_stage(const std::string& stage) {
  std::lock_guard<std::mutex> lock(mutex_);
  stage_ = stage;
  // progress() takes no lock, so calling it with mutex_ held cannot deadlock.
  progress();
}

std::string LaunchWatchdog::stage() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stage_;
}

void LaunchWatchdog::stop_now(const std::string& reason) {
  std::lock_guard<std::mutex> lock(mutex_);
  // The exchange lets the first stop win: a later call leaves the recorded reason alone.
  if (state_ == nullptr || fired_.exchange(true)) {
    return;
  }
  reason_ = reason;
  lua_sethook(state_, hook, LUA_MASKCOUNT, 1);
}

std::string LaunchWatchdog::stop_reason() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return reason_;
}

std::string LaunchWatchdog::interrupted_at() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return interrupted_at_;
}

void LaunchWatchdog::hook(lua_State* L, lua_Debug* ar) {
  (void)ar;
  lua_rawgetp(L, LUA_REGISTRYINDEX, &kRegistryKey);
  auto* self = static_cast<LaunchWatchdog*>(lua_touserdata(L, -1));
  lua_pop(L, 1);
  if (self != nullptr) {
    // This lock must be released before luaL_error below, which may leave by longjmp and skip the
    // destructor.
    std::lock_guard<std::mutex> lock(self->mutex_);
    // The hook fires again as errors are caught and the script goes on, so just the first place
    // found is kept.
    if (self->interrupted_at_.empty()) {
      self->interrupted_at_ = where(L, self->prefer_);
    }
  }
  luaL_error(L, "%s", kStopMessage);  // every instruction from now on, until stop()
}

void LaunchWatchdog::loop() {
  std::unique_lock<std::mutex> lock(mutex_);
  Clock::time_point fired_at{};
  bool stuck_called = false;
  while (!quit_) {
    // The wait releases the mutex, so the other methods can run between the 20 ms polls.
    wake_.wait_for(lock, std::chrono::milliseconds(20));
    if (quit_ || state_ == nullptr) {
      continue;
    }
    const Clock::time_point now = Clock::now();
    if (!fired_.load()) {
      if (now - Clock::time_point(Clock::duration(last_progress_.load())) < timeout_) {
        continue;
      }
      fired_.store(true);
      fired_at = now;
      lua_sethook(state_, hook, LUA_MASKCOUNT, 1);
    } else if (fired_at == Clock::time_point{}) {
      fired_at = now;  // stopped by stop_now(): the grace starts here
    } else if (!stuck_called && now - fired_at >= grace_ && on_stuck_) {
      stuck_called = true;
      // The callback gets this object and may call stage() or stop_reason(), which take the same
      // mutex.
      lock.unlock();
      on_stuck_(*this);  // normally does not return
      lock.lock();
    }
  }
}

}  // namespace q2host

// Lua chunks a caller (a test or a test tool) evaluates inside a launch's script state: one at
// launch end, and one before every frame that checks what the previous frame left.
#pragma once

#include <string>
#include <vector>

struct lua_State;

namespace q2host {

// Runs `chunk` once; its result as text (tostring), or "error: " and the error.
std::string run_end_probe(lua_State* L, const std::string& chunk);

// Compiled once; `run` calls it with the frame number. A result other than nil is a breach,
// kept as "frame N: " and its text (the first kKept; every one is counted), as is an error.
class FrameProbe {
 public:
  static constexpr std::size_t kKept = 8;

  FrameProbe(lua_State* L, const std::string& chunk);
  ~FrameProbe();
  FrameProbe(const FrameProbe&) = delete;
  FrameProbe& operator=(const FrameProbe&) = delete;

  // Probes `frame` once; a frame at or before the last one probed is skipped.
  void run(long frame);
  const std::vector<std::string>& breaches() const { return breaches_; }
  long breach_count() const { return count_; }

 private:
  void note(long frame, const std::string& text);

  lua_State* L_;
  int ref_;         // registry reference to the compiled chunk; LUA_NOREF without one
  long last_ = -1;  // the last frame probed
  std::vector<std::string> breaches_;
  long count_ = 0;
};

}  // namespace q2host

// The fixture knobs of HostOptions: small changes to the script state made at the points where
// a real host or an earlier library would have made them.
#pragma once

#include <string>
#include <vector>

#include "q2host/options.hpp"

struct lua_State;

namespace q2host {

class Fixtures {
 public:
  Fixtures(lua_State* L, const HostOptions& options) : L_(L), options_(options) {}

  // Before the early entry: debug functions, the previous metatable, an early registrar.
  bool before_early(std::string* error);
  // On the loading thread, after the early entry and before the host scripts: previous hooks.
  bool before_scripts(std::string* error);
  // On the main thread before frame `frame`: the install-result screen.
  bool before_frame(long frame, std::string* error);
  // What each knob observed, one note per knob.
  std::vector<std::string> notes();

 private:
  bool run_knob(const char* chunk, const char* name, const char* arg, std::string* error);

  lua_State* L_;
  const HostOptions& options_;
  std::vector<int> reporters_;  // registry references to report functions
  bool c_hook_set_ = false;
};

}  // namespace q2host

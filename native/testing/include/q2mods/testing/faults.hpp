// Fault injection for tests: a plan that makes chosen primitive calls fail with their normal
// failure shape. Only a desktop rig linking q2mods_native_testing can set one (table_hooks.hpp):
// no environment variable or file switches it on, so a player's device never runs with a plan.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace q2mods {

// The primitives a plan can fail. `log`, `redirect_count` and `late_done` have no failure shape,
// so they always work; a plan naming anything else is refused by `FaultPlan::check`.
inline constexpr std::array<std::string_view, 10> kFaultablePrimitives = {
    "readfile", "filesize", "writefile",    "exists",    "listdir",
    "mkdir",    "remove",   "redirect_add", "load_bank", "open_lpeg"};

struct FaultRule {
  std::string primitive;  // empty: any faultable primitive
  std::uint64_t nth = 0;  // fail only the nth (from 1) call that matches; 0: every matching call
  std::string reason;     // the failure reason the primitive returns, verbatim
};

struct FaultPlan {
  std::vector<FaultRule> rules;
  // Optional: told of every injected failure (primitive, its call number among all faultable
  // calls from 1, reason). Called on the script's thread; it must not call into the state.
  std::function<void(std::string_view primitive, std::uint64_t call, std::string_view reason)>
      on_fault;
  // Optional: told of every faultable call before the plan decides (primitive, call number), so
  // a test can run once without faults and aim its next plan at real calls.
  std::function<void(std::string_view primitive, std::uint64_t call)> on_call;

  static FaultPlan nth_call(std::uint64_t n, std::string reason);
  static FaultPlan every_call_of(std::string primitive, std::string reason);

  bool empty() const { return rules.empty() && !on_call; }
  // Empty when every rule names a faultable primitive (or none); otherwise the reason.
  std::string check() const;
};

}  // namespace q2mods

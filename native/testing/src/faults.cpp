// Fault plans for tests: chosen primitive calls fail with their normal failure shape.
#include "q2mods/testing/faults.hpp"

#include <algorithm>
#include <utility>

#include "fault_state.hpp"

namespace q2mods {

FaultPlan FaultPlan::nth_call(std::uint64_t n, std::string reason) {
  FaultPlan plan;
  // The empty primitive matches every call, so `n` counts across all primitives together.
  plan.rules.push_back(FaultRule{"", n, std::move(reason)});
  return plan;
}

FaultPlan FaultPlan::every_call_of(std::string primitive, std::string reason) {
  FaultPlan plan;
  plan.rules.push_back(FaultRule{std::move(primitive), 0, std::move(reason)});
  return plan;
}

std::string FaultPlan::check() const {
  for (const FaultRule& rule : rules) {
    if (rule.primitive.empty()) continue;
    if (std::find(kFaultablePrimitives.begin(), kFaultablePrimitives.end(), rule.primitive) ==
        kFaultablePrimitives.end()) {
      return "fault plan: '" + rule.primitive + "' is not a faultable primitive";
    }
  }
  return {};
}

namespace detail {

// `plan_` is declared before `matched_` and so initialised first; the size must come from it, as
// the parameter has been moved from. The trailing `()` starts the counters at zero, one per rule
// by index.
FaultState::FaultState(std::shared_ptr<const FaultPlan> plan)
    : plan_(std::move(plan)), matched_(new std::atomic<std::uint64_t>[plan_->rules.size()]()) {}

std::optional<std::string> FaultState::next(std::string_view primitive) {
  // A plan without rules still goes on when `on_call` is set, so its calls are numbered.
  if (plan_->empty()) return std::nullopt;
  const std::uint64_t call = calls_.fetch_add(1) + 1;
  if (plan_->on_call) plan_->on_call(primitive, call);
  const FaultRule* hit = nullptr;
  // Every matching rule counts the call, so rules stay independent of each other's hits.
  for (std::size_t i = 0; i < plan_->rules.size(); ++i) {
    const FaultRule& rule = plan_->rules[i];
    if (!rule.primitive.empty() && rule.primitive != primitive) continue;
    const std::uint64_t n = matched_[i].fetch_add(1) + 1;
    // The earliest rule due wins. With rules "readfile, 2nd" and "any, 3rd", the calls readfile,
    // readfile, mkdir fail at the second by the first rule and at the third by the other, whose
    // counter moved on during the earlier hit.
    if (hit == nullptr && (rule.nth == 0 || rule.nth == n)) hit = &rule;
  }
  if (hit == nullptr) return std::nullopt;
  if (plan_->on_fault) plan_->on_fault(primitive, call, hit->reason);
  return hit->reason;
}

}  // namespace detail
}  // namespace q2mods

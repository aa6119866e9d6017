// The counters of one native table under a fault plan.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "q2mods/testing/faults.hpp"

namespace q2mods::detail {

class FaultState {
 public:
  explicit FaultState(std::shared_ptr<const FaultPlan> plan);

  // The reason when this call of `primitive` is to fail; counts the call either way.
  std::optional<std::string> next(std::string_view primitive);

 private:
  std::shared_ptr<const FaultPlan> plan_;
  std::atomic<std::uint64_t> calls_{0};
  std::unique_ptr<std::atomic<std::uint64_t>[]> matched_;
};

}  // namespace q2mods::detail

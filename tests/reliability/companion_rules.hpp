// What a launch with the second-display companion must keep, whatever its timeline did: the rules
// the random-timeline runner and the fuzzer over the stand-in host both judge a run's report by,
// and the probes that collect what the report alone does not show.
#pragma once

#include <string>
#include <vector>

#include "q2host/launch.hpp"

namespace q2rel {

struct CompanionRules {
  // Texts a "dual screen disabled: " line may carry (each a prefix of what follows it); any
  // text when `any_disable` (an injected failure the rules let disable the companion).
  std::vector<std::string> disable_reasons = {"companion pointer queue overflow"};
  bool any_disable = false;
  // The end probe's heap must be at most this far above the baseline the frame probe took;
  // negative: the heap is not judged.
  double heap_slack_kb = -1;
  // Whether the second display's account of held updates is judged: every token ended or
  // aborted exactly once, and no picture left held of a departed generation. False only when
  // the native side itself answered held-update calls other than the display decided.
  bool held_updates_judged = true;
};

// A frame probe (HostOptions::frame_probe): the queue bound after every frame, the heap baseline
// after a full collection at `baseline_frame` (none when negative), and then `extra`, a chunk
// body that gets `frame` and `companion` and may return a breach.
std::string companion_frame_probe(long baseline_frame, const std::string& extra = "");

// The end probe (HostOptions::end_probe): a close, then what it left owned and the heap.
std::string companion_end_probe();

struct CompanionEnd {
  bool read = false;
  int owned = -1;
  double heap_kb = 0;
  double baseline_kb = -1;  // -1: no baseline was taken
};
CompanionEnd read_companion_end(const std::string& end_probe);

// The run's breaches of the rules, empty when it kept them all.
std::vector<std::string> companion_breaches(const q2host::RunReport& report,
                                            const CompanionRules& rules);

}  // namespace q2rel

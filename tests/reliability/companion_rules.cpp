/*
 * Turns a finished run into a list of readable breaches, and builds the Lua chunks whose results
 * that judgement needs. The frame probe stores a heap baseline in a Lua global, the end probe
 * prints it beside the final heap, and the parsed text is then compared with the allowed slack.
 * Log lines are counted over the whole report, while ownership, frame and end checks run for each
 * launch. An empty list means that no rule was broken.
 */
#include "companion_rules.hpp"

#include <cstdio>

#include "q2host/runtime_registry.hpp"

namespace q2rel {

namespace {

// The breach messages below spell out 16 and 40 as text, so a changed bound needs its message
// changed too.
constexpr int kErrorLines = 16;
constexpr int kSummaries = 40;

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// Lines of the companion that are not its bounded error log (the first is the late phase's, at
// installation).
bool ordinary_line(const std::string& line) {
  return starts_with(line, "dual screen pristine helpers:") ||
         starts_with(line, "dual screen background package:") ||
         starts_with(line, "dual screen input wait:") ||
         starts_with(line, "dual screen native proof:");
}

// The display's account of held updates: a token not ended or aborted exactly once, and the
// picture that an open held update keeps on screen after its generation was blanked.
bool held_update_breach(const std::string& breach) {
  // This matches on wording: a rephrased violation would no longer be recognised and would be
  // reported even when held updates are not judged.
  return breach.find("held update") != std::string::npos ||
         breach.find("the second display still shows generation") != std::string::npos;
}

bool allowed_disable(const std::string& line, const CompanionRules& rules) {
  if (rules.any_disable) return true;
  // The line must already start with this prefix, as the caller checks; substr throws on a line
  // shorter than it.
  const std::string reason = line.substr(std::string("dual screen disabled: ").size());
  for (const std::string& allowed : rules.disable_reasons) {
    if (reason.rfind(allowed, 0) == 0) return true;
  }
  return false;
}

void judge_end(const q2host::LaunchReport& launch, const CompanionRules& rules,
               std::vector<std::string>* out) {
  const CompanionEnd end = read_companion_end(launch.end_probe);
  if (!end.read) {
    // Text in another form, such as "absent" from the end probe, is itself a breach.
    out->push_back("end probe: " + launch.end_probe);
    return;
  }
  if (end.owned != 0) out->push_back("at the end " + launch.end_probe + " (0 owned after close)");
  if (rules.heap_slack_kb < 0) return;
  // Once the heap is judged, a missing baseline (-1) is a breach too. With a baseline of 900.0 and
  // a slack of 64, 964.0 passes and 964.1 does not.
  if (end.baseline_kb < 0 || end.heap_kb > end.baseline_kb + rules.heap_slack_kb) {
    out->push_back("at the end " + launch.end_probe + " (heap within " +
                   std::to_string(static_cast<int>(rules.heap_slack_kb)) + " kB of the baseline)");
  }
}

}  // namespace

std::string companion_frame_probe(long baseline_frame, const std::string& extra) {
  // The second collection frees what finalizers kept alive through the first. `extra` runs only
  // when the queue is within bounds, and since Lua allows `return` only at the end of a block, it
  // must return from inside a nested one.
  return "local frame = ...\nlocal companion = " + q2host::runtime_member_lua("companion") +
         R"lua(
if type(companion) ~= "table" then return nil end
if frame == )lua" +
         std::to_string(baseline_frame) + R"lua( then
  collectgarbage("collect")
  collectgarbage("collect")
  Q2RulesBaselineKb = collectgarbage("count")
end
local queued = companion.status().queued
if queued > 128 then return ("%d gestures queued (at most 128)"):format(queued) end
)lua" + extra +
         "\nreturn nil\n";
}

std::string companion_end_probe() {
  return "local companion = " + q2host::runtime_member_lua("companion") + R"lua(
if type(companion) ~= "table" then return "absent" end
companion.close()
collectgarbage("collect")
collectgarbage("collect")
return ("owned=%d heap=%.1f baseline=%.1f"):format(
  companion.status().owned, collectgarbage("count"), Q2RulesBaselineKb or -1)
)lua";
}

CompanionEnd read_companion_end(const std::string& end_probe) {
  CompanionEnd end;
  // All three fields must parse; a partial match may fill `owned` but leaves `read` false.
  end.read = std::sscanf(end_probe.c_str(), "owned=%d heap=%lf baseline=%lf", &end.owned,
                         &end.heap_kb, &end.baseline_kb) == 3;
  return end;
}

std::vector<std::string> companion_breaches(const q2host::RunReport& report,
                                            const CompanionRules& rules) {
  std::vector<std::string> out;
  if (!report.ok) out.push_back("the launch did not run: " + report.error);
  int errors = 0;
  int summaries = 0;
  for (const std::string& line : report.lines) {
    // The specific prefixes come first, so summaries and disable lines never count as errors.
    if (starts_with(line, "dual screen refresh:")) {
      ++summaries;
    } else if (starts_with(line, "dual screen disabled: ")) {
      if (!allowed_disable(line, rules)) out.push_back("disabled without cause: " + line);
    } else if (starts_with(line, "lifecycle: companion tick failed")) {
      out.push_back(line);
    } else if (starts_with(line, "dual screen ") && !ordinary_line(line)) {
      ++errors;
    }
  }
  if (errors > kErrorLines) {
    out.push_back(std::to_string(errors) + " companion error lines (at most 16)");
  }
  if (summaries > kSummaries) out.push_back(std::to_string(summaries) + " summaries (at most 40)");
  for (const q2host::LaunchReport& launch : report.launches) {
    for (const std::string& breach : launch.ownership_violations) {
      if (rules.held_updates_judged || !held_update_breach(breach)) out.push_back(breach);
    }
    for (const std::string& breach : launch.frame_probe_breaches) out.push_back(breach);
    // The count can exceed the recorded texts; the total is then added so the cut is visible.
    if (launch.frame_probe_breach_count > static_cast<long>(launch.frame_probe_breaches.size())) {
      out.push_back(std::to_string(launch.frame_probe_breach_count) + " frame breaches in all");
    }
    judge_end(launch, rules, &out);
    if (launch.frame_errors > 0) {
      out.push_back(std::to_string(launch.frame_errors) + " frame error(s)");
    }
  }
  return out;
}

}  // namespace q2rel

// Timeline verbs of the game itself: runs, rooms, the hero's traits, resources and the end of
// the launch.
#include <algorithm>
#include <cmath>

#include "q2host/engine.hpp"
#include "q2host/screen_engine.hpp"
#include "q2host/second_display.hpp"
#include "q2host/timeline.hpp"
#include "timeline_script_names.hpp"

namespace q2host {
namespace {

using namespace timeline_names;

// Accepts whole numbers from 0 to 1000000. NaN fails the comparisons and 2.5 differs from its
// floor 2, so both are refused. Callers must read out only after a true result.
bool count_word(const std::string& word, double* out) {
  return parse_number(word, out) && *out >= 0 && *out <= 1000000 && *out == std::floor(*out);
}

// `trait add NAME [slot S] [uses N]`, `trait remove NAME`, `trait uses NAME N`.
std::optional<std::string> trait_check(const TimelineEvent& event) {
  // Only the shape is tested here: the trait and slot names pass as they are, so a misspelt one
  // gets as far as the script call.
  const auto& w = event.words;
  double n = 0;
  if (w.size() >= 2 && w[0] == "add") {
    bool ok = true;
    // Options are read as pairs from the third word on. In add X slot the keyword stands at 2 and
    // its value would be at 3, past the end, so the size test fails before w[i + 1] is read.
    for (std::size_t i = 2; ok && i < w.size(); i += 2) {
      ok = i + 1 < w.size() && (w[i] == "slot" || (w[i] == "uses" && count_word(w[i + 1], &n)));
    }
    if (ok) return std::nullopt;
  }
  if (w.size() == 2 && w[0] == "remove") return std::nullopt;
  if (w.size() == 3 && w[0] == "uses" && count_word(w[2], &n)) return std::nullopt;
  return "expects add NAME [slot S] [uses N], remove NAME or uses NAME N";
}

// The run half indexes words without testing sizes, so it needs an event that trait_check has
// accepted; whatever is neither remove nor uses is then an add.
TimelineVerb trait_verb() {
  return {"trait", trait_check, [](TimelineContext& context, const TimelineEvent& event) {
            const auto& w = event.words;
            double n = 0;
            if (w[0] == "remove") {
              call_host_global_logged(context, event, kLoseTrait, {w[1]});
            } else if (w[0] == "uses") {
              count_word(w[2], &n);
              call_host_global_logged(context, event, kTraitUses, {w[1], n});
            } else {
              // An option left out travels as false, which keeps the others in position: add X
              // uses 3 calls GainTrait with X, false, 3.
              HostArg slot = false;
              HostArg uses = false;
              // Stepping by two keeps a value from being read as a keyword. When an option is
              // repeated, the last one wins.
              for (std::size_t i = 2; i + 1 < w.size(); i += 2) {
                if (w[i] == "slot") slot = w[i + 1];
                if (w[i] == "uses" && count_word(w[i + 1], &n)) uses = n;
              }
              call_host_global_logged(context, event, kGainTrait, {w[1], slot, uses});
            }
          }};
}

TimelineVerb resource_verb() {
  return {"resource",
          [](const TimelineEvent& event) -> std::optional<std::string> {
            double n = 0;
            if (event.words.size() != 2 || !count_word(event.words[1], &n)) {
              return "expects NAME N (0 to 1000000)";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            double n = 0;
            // The result is ignored because the check above has already accepted this same word.
            count_word(event.words[1], &n);
            call_host_global_logged(context, event, kResource, {event.words[0], n});
          }};
}

TimelineVerb run_verb() {
  return {"run",
          [](const TimelineEvent& event) -> std::optional<std::string> {
            const auto& w = event.words;
            const bool start = !w.empty() && w[0] == "start";
            // An empty event must start at begin() itself, as one step further would leave the
            // vector. For start alone the range is empty and all_of answers true, so both statuses
            // are optional.
            const bool statuses =
                std::all_of(w.begin() + (w.empty() ? 0 : 1), w.end(),
                            [](const std::string& s) { return s == "trial" || s == "oath"; });
            // end must stand alone, so end trial is refused, while start trial oath passes in
            // either order.
            if (!(start && statuses) && !(w.size() == 1 && w[0] == "end")) {
              return "expects start [trial] [oath], or end";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            const bool start = event.words[0] == "start";
            // Everything after the first word is handed on in the order written; for end the check
            // leaves this list empty.
            std::vector<HostArg> statuses(event.words.begin() + 1, event.words.end());
            // By this frame's call the run stands in its first room, its map loaded.
            if (start) {
              call_host_global_settled(context, event, kRunStart, statuses);
            } else {
              call_host_global_logged(context, event, kRunEnd, statuses);
            }
            // Leaving a run is leaving gameplay: the second display sees a new content epoch.
            if (!start && context.engine.screen && context.engine.screen->display) {
              // Comes after the call to EndRun, and is skipped when the launch has no screen
              // engine or no display.
              context.engine.screen->display->leave_to_title();
            }
          }};
}

// `room NAME`: a new current-room record in the map the run stands in; `map load NAME` is the
// way to another map.
TimelineVerb room_verb() {
  return {"room",
          [](const TimelineEvent& event) -> std::optional<std::string> {
            // Counts words only; whether such a room exists is left to the script function.
            if (event.words.size() != 1) {
              return "expects one room NAME";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            call_host_global_logged(context, event, kNewRoom, {event.words[0]});
          }};
}

// Ending raises a flag and nothing more. The handler returns normally and tears nothing down
// itself.
TimelineVerb end_verb() {
  return {"end",
          [](const TimelineEvent& event) -> std::optional<std::string> {
            if (!event.words.empty()) {
              return "takes no arguments";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent&) { context.stop = true; }};
}

}  // namespace

// Each entry joins a name, a check that answers nullopt or the usage text, and a run step that
// trusts what the check accepted. A new verb has to be added here to be part of the list.
std::vector<TimelineVerb> game_timeline_verbs() {
  return {run_verb(), room_verb(), trait_verb(), resource_verb(), end_verb()};
}

}  // namespace q2host

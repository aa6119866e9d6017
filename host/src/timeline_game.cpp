// Timeline verbs of the game itself: runs, rooms and the end of the launch.
#include "q2host/engine.hpp"
#include "q2host/timeline.hpp"

namespace q2host {
namespace {

// The host script functions these verbs play, as a player's choices would reach them.
constexpr const char* kRunStart = "StartRunAtFirstRoom";
constexpr const char* kRunEnd = "EndRun";
constexpr const char* kEnterRoom = "EnterRoom";

TimelineVerb run_verb() {
  return {"run",
          [](const TimelineEvent& event) -> std::optional<std::string> {
            if (event.words.size() != 1 || (event.words[0] != "start" && event.words[0] != "end")) {
              return "expects start or end";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            call_host_global_logged(context, event, event.words[0] == "start" ? kRunStart : kRunEnd,
                                    {});
          }};
}

TimelineVerb room_verb() {
  return {"room",
          [](const TimelineEvent& event) -> std::optional<std::string> {
            if (event.words.size() != 1) {
              return "expects one room NAME";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            call_host_global_logged(context, event, kEnterRoom, {event.words[0]});
          }};
}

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

std::vector<TimelineVerb> game_timeline_verbs() { return {run_verb(), room_verb(), end_verb()}; }

}  // namespace q2host

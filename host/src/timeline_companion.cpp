// Timeline verbs and faults of the second display and the companion's sandbox: a map load in a
// chosen any-load order, the title and a loaded save, a stray companion call, and the stand-in
// faults that let a test see the sandbox's rules from outside.
#include <charconv>

#include "q2host/content_scripts.hpp"
#include "q2host/engine.hpp"
#include "q2host/log_line.hpp"
#include "q2host/screen_engine.hpp"
#include "q2host/second_display.hpp"
#include "q2host/timeline.hpp"
#include "timeline_script_names.hpp"

namespace q2host {
namespace {

using namespace timeline_names;

// `map load NAME [map-first|hud-first]`: the player takes an exit to NAME; the map load's two
// any-load deliveries come in the order given (the launch's option otherwise).
TimelineVerb map_verb() {
  return {"map",
          [](const TimelineEvent& event) -> std::optional<std::string> {
            const auto& w = event.words;
            if (w.size() < 2 || w.size() > 3 || w[0] != "load" ||
                (w.size() == 3 && w[2] != "map-first" && w[2] != "hud-first")) {
              return "expects load NAME [map-first|hud-first]";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            if (event.words.size() == 3) {
              call_host_global_logged(context, event, kSetLoadOrder, {event.words[2]});
            }
            // By this frame's call the map is loaded and its room record is current.
            call_host_global_settled(context, event, kEnterRoom, {event.words[1]});
          }};
}

// `title`: back to the title screen: no run, no run content, a new content epoch.
TimelineVerb title_verb() {
  return {"title",
          [](const TimelineEvent& event) -> std::optional<std::string> {
            if (!event.words.empty()) return "takes no arguments";
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            call_host_global_logged(context, event, kRunEnd, {});
            if (SecondDisplay* display = timeline_display(context, event))
              display->leave_to_title();
          }};
}

// `load save NAME`: fresh run state tables from the save, run content at once, a new epoch.
TimelineVerb load_verb() {
  return {"load",
          [](const TimelineEvent& event) -> std::optional<std::string> {
            if (event.words.size() != 2 || event.words[0] != "save") return "expects save NAME";
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            if (SecondDisplay* display = timeline_display(context, event)) display->save_loaded();
            call_host_global_settled(context, event, kLoadSave, {event.words[1]});
          }};
}

// `stray ID`: the call a faulty companion would make, from a chunk the engine counts as the
// companion's, on object ID; the stand-in's ownership check must catch it.
TimelineVerb stray_verb() {
  return {"stray",
          [](const TimelineEvent& event) -> std::optional<std::string> {
            double id = 0;
            if (event.words.size() != 1 || !parse_number(event.words[0], &id) || id < 1 ||
                id != static_cast<double>(static_cast<long>(id))) {
              return "expects ID (a positive whole number)";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            const std::string code = "SetAlpha({ Id = " + event.words[0] + ", Fraction = 1 })";
            std::string error;
            if (!evaluate_chunk(context.L, code, "=Q2DS_Stray", 0, &error)) {
              timeline_log(context, event, log_line(lines::kHostEventFailed, {"stray", error}));
            }
          }};
}

// --- faults -------------------------------------------------------------------------------------

std::optional<std::string> no_argument(const TimelineEvent& event) {
  if (!event.words.empty()) return "takes no argument";
  return std::nullopt;
}

// A fault the host's UI helpers act on: a flag (or a number) in the host's fault table.
TimelineFault helper_fault(const char* name) {
  return {name, no_argument, [name](TimelineContext& context, const TimelineEvent& event, bool on) {
            call_host_global_logged(context, event, kSetFault, {std::string(name), on});
          }};
}

// A fault that holds a number of seconds the host's helpers wait.
TimelineFault seconds_fault(const char* name) {
  return {name,
          [](const TimelineEvent& event) -> std::optional<std::string> {
            double seconds = 0;
            if (event.words.size() != 1 || !parse_number(event.words[0], &seconds) || seconds < 0 ||
                seconds > 3600) {
              return "expects SECONDS (0 to 3600)";
            }
            return std::nullopt;
          },
          [name](TimelineContext& context, const TimelineEvent& event, bool on) {
            double seconds = 0;
            if (on) parse_number(event.words[0], &seconds);
            call_host_global_logged(context, event, kSetFault,
                                    {std::string(name), on ? HostArg(seconds) : HostArg(false)});
          }};
}

TimelineFault spawn_id_fault() {
  return {"spawn-id",
          [](const TimelineEvent& event) -> std::optional<std::string> {
            if (event.words.size() != 1) return "expects VALUE";
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event, bool on) {
            if (on) {
              context.engine.screen->spawn_id_fault = event.words[0];
            } else {
              context.engine.screen->spawn_id_fault.reset();
            }
          }};
}

TimelineFault destroy_raise_fault() {
  return {"destroy-raise",
          [](const TimelineEvent& event) -> std::optional<std::string> {
            long n = 0;
            const std::string& w = event.words.empty() ? "" : event.words[0];
            const auto [ptr, ec] = std::from_chars(w.data(), w.data() + w.size(), n);
            if (event.words.size() != 1 || ec != std::errc() || ptr != w.data() + w.size() ||
                n < 1 || n > 1000000) {
              return "expects N (1 to 1000000)";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event, bool on) {
            context.engine.screen->destroy_raise = on ? std::stoi(event.words[0]) : 0;
          }};
}

TimelineFault content_ready_raise_fault() {
  return {"content-ready-raise", no_argument,
          [](TimelineContext& context, const TimelineEvent& event, bool on) {
            if (SecondDisplay* display = timeline_display(context, event)) {
              display->set_content_ready_raise(on);
            }
          }};
}

}  // namespace

std::vector<TimelineVerb> companion_timeline_verbs() {
  return {map_verb(), title_verb(), load_verb(), stray_verb()};
}

std::vector<TimelineFault> companion_timeline_faults() {
  return {
      helper_fault("foreign-id"),     helper_fault("upvalue"),        helper_fault("late-global"),
      helper_fault("blocked"),        helper_fault("raise"),          seconds_fault("slow-open"),
      helper_fault("category-raise"), seconds_fault("category-wait"), spawn_id_fault(),
      destroy_raise_fault(),          content_ready_raise_fault()};
}

}  // namespace q2host

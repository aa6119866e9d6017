// A launch timeline: frame-stamped events that drive a launch as a player and a device would.
// One event a line, "<frame> <verb> [args]", "#" comments; each concern registers its verbs and
// faults from a table of its own.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct lua_State;

namespace q2host {

struct Engine;
struct HostOptions;

struct TimelineEvent {
  long frame = 0;
  int line = 0;                    // 1-based line in the file
  std::string verb;                // the first word after the frame
  std::vector<std::string> words;  // the whitespace-split words after the verb
  std::string rest;                // the raw text after the verb and one blank, as it stands
};

struct TimelineContext {
  lua_State* L;
  Engine& engine;
  const HostOptions& options;
  bool stop = false;  // set by a verb to end the launch's frame loop
};

// nullopt when the event is well formed, else a short message ("expects NAME").
using TimelineCheck = std::function<std::optional<std::string>(const TimelineEvent&)>;

struct TimelineVerb {
  const char* name;
  TimelineCheck check;
  // Does the work. Logs its failures as "q2host: timeline line N: ..." and throws nothing but
  // std::bad_alloc.
  std::function<void(TimelineContext&, const TimelineEvent&)> run;
};

// `fault NAME [ARG]` and `fault off NAME` dispatch to these; for a fault the event's words are
// those after its name.
struct TimelineFault {
  const char* name;
  TimelineCheck check;
  std::function<void(TimelineContext&, const TimelineEvent&, bool on)> set;
  // Acts on the current run, which exists only once a run has started: at frame 0 it is set at
  // its place among the frame's events, not at the launch's start.
  bool on_run = false;
};

struct Timeline {
  std::string file;
  std::vector<TimelineEvent> events;  // by frame, file order within a frame
  long end_frame = -1;                // the frame of the first `end` event, -1 when none

  long last_frame() const { return events.empty() ? 0 : events.back().frame; }
  // Frames a launch runs when no frame count was given: up to `end`, or a while past the last
  // event so its effects can play out.
  int default_frames() const;
};

// Parses `text` (named `file` in messages). On error returns nullopt and sets `error` to
// "FILE:LINE: message".
std::optional<Timeline> parse_timeline(std::string_view text, const std::string& file,
                                       std::string* error);
// Reads and parses a timeline file.
std::optional<Timeline> load_timeline(const std::string& path, std::string* error);

// Runs the events of one frame, in order, while the timeline owns the launch.
class TimelineRunner {
 public:
  explicit TimelineRunner(const Timeline& timeline)
      : timeline_(timeline), done_(timeline.events.size(), false) {}
  // Sets the faults of frame 0, in file order, on the loading thread just before the host room
  // script is evaluated: the late phase that this evaluation ends already meets them, and every
  // fault's target (the host's fault table, the trait table, the frame function) exists. A
  // fault on the current run keeps its place among frame 0's events.
  void run_launch_start(TimelineContext& context);
  // Runs every event stamped `frame` (and any earlier one not yet run). Returns false once an
  // event asked to end the launch.
  bool run_frame(long frame, TimelineContext& context);
  // Logs "q2host: timeline line N: never ran: ..." for every event the launch did not reach
  // (after an `end`, or past the last frame), so a report can say which.
  void log_not_run(TimelineContext& context, long frames) const;

 private:
  const Timeline& timeline_;
  std::vector<bool> done_;  // by event: already run at the launch's start
  std::size_t next_ = 0;
};

// Calls the host script global `name` with `args` in a protected call. On failure returns false
// with the error text in `error`.
using HostArg = std::variant<std::string, double, bool>;
bool call_host_global(lua_State* L, const std::string& name, const std::vector<HostArg>& args,
                      std::string* error);

// call_host_global for a verb: a failure is logged as the event's own line with the error's
// first line.
void call_host_global_logged(TimelineContext& context, const TimelineEvent& event,
                             const std::string& name, const std::vector<HostArg>& args);

// call_host_global_logged for a game action that starts host script threads (a run start, a
// map load): the threads it started run up to their first wait before the frame function is
// called, so the frame of the event already sees what the action did.
void call_host_global_settled(TimelineContext& context, const TimelineEvent& event,
                              const std::string& name, const std::vector<HostArg>& args);

// The launch's second display; logs "VERB: no second display" for the event when there is none.
class SecondDisplay;
SecondDisplay* timeline_display(TimelineContext& context, const TimelineEvent& event);

// A whole word as a number (from_chars rules: "nan" and "inf" are numbers too).
bool parse_number(const std::string& text, double* out);

// Logs "q2host: timeline line N: <what>".
void timeline_log(TimelineContext& context, const TimelineEvent& event, const std::string& what);

// The verb and fault tables of each concern.
std::vector<TimelineVerb> game_timeline_verbs();
std::vector<TimelineVerb> companion_timeline_verbs();
std::vector<TimelineVerb> bridge_timeline_verbs();
std::vector<TimelineVerb> touch_timeline_verbs();
std::vector<TimelineFault> companion_timeline_faults();
std::vector<TimelineVerb> harness_timeline_verbs();
std::vector<TimelineFault> harness_timeline_faults();
std::vector<TimelineVerb> all_timeline_verbs();
std::vector<TimelineFault> all_timeline_faults();

}  // namespace q2host

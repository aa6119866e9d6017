// The launch timeline: parsing, the verb and fault registries, and the per-frame runner.
#include "q2host/timeline.hpp"

#include <algorithm>
#include <charconv>
#include <lua.hpp>

#include "q2host/content_scripts.hpp"
#include "q2host/engine.hpp"
#include "q2host/log_line.hpp"
#include "q2host/protected.hpp"
#include "q2host/screen_engine.hpp"
#include "q2host/script_threads.hpp"
#include "q2host/text_safe.hpp"

namespace q2host {
namespace {

// Used by default_frames() when no `end` event fixes the run's length: a last_frame() of 300 gives
// 300 + 120 = 420 frames.
constexpr int kFramesPastLastEvent = 120;
// parse_line refuses a larger frame. Its error message spells this limit out as text, so the two
// have to change together. With kFramesPastLastEvent added, the sum still fits the int that
// default_frames returns.
constexpr long kMaxFrame = 100000000;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// A carriage return is stripped here like a blank, though is_blank doesn't count it, so words are
// still split at spaces and tabs only. The result is a view into `s`; text made of nothing but
// blanks comes back empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_blank(s.front()) || s.front() == '\r')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (is_blank(s.back()) || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// The first word of `s` and what follows it after one blank (or nothing).
std::pair<std::string_view, std::string_view> split_word(std::string_view s) {
  std::size_t end = 0;
  // A blank at the very start gives an empty word, so callers trim first. Only one blank is
  // dropped after the word: "12  map load" gives "12" and " map load", and parse_line trims again
  // before it splits off the verb.
  while (end < s.size() && !is_blank(s[end])) {
    ++end;
  }
  const std::string_view word = s.substr(0, end);
  return {word, end < s.size() ? s.substr(end + 1) : std::string_view()};
}

// Runs of blanks count as one separator, so no empty word comes out: " a\tb " gives "a" and "b".
// The words are copies and don't depend on the text behind `s`.
std::vector<std::string> words_of(std::string_view s) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && is_blank(s[i])) {
      ++i;
    }
    std::size_t end = i;
    while (end < s.size() && !is_blank(s[end])) {
      ++end;
    }
    // Blanks at the end of the text leave `end` equal to `i`; without this test they would add an
    // empty word.
    if (end > i) {
      out.emplace_back(s.substr(i, end - i));
    }
    i = end;
  }
  return out;
}

// A linear search in which the first match wins, so of two verbs with one name only the earlier in
// all_timeline_verbs() is reachable. The pointer refers into `verbs` and lasts as long as that
// vector does.
const TimelineVerb* find_verb(const std::vector<TimelineVerb>& verbs, std::string_view name) {
  for (const TimelineVerb& verb : verbs) {
    if (name == verb.name) {
      return &verb;
    }
  }
  return nullptr;
}

const TimelineFault* find_fault(const std::vector<TimelineFault>& faults, std::string_view name) {
  for (const TimelineFault& fault : faults) {
    if (name == fault.name) {
      return &fault;
    }
  }
  return nullptr;
}

const std::vector<TimelineVerb>& verb_table() {
  // Built on the first call and never changed afterwards, so pointers from find_verb stay valid
  // between parsing and running.
  static const std::vector<TimelineVerb> verbs = all_timeline_verbs();
  return verbs;
}

const std::vector<TimelineFault>& fault_table() {
  // Kept apart from the verb table: the `fault` verb looks a name up here only when its check or
  // run is called, not while the verb table is being built.
  static const std::vector<TimelineFault> faults = all_timeline_faults();
  return faults;
}

// `fault NAME [ARG]` / `fault off NAME`: the fault's own words follow its name.
struct FaultCall {
  // Stays null until resolve_fault finds the name, so it may be followed only after resolve_fault
  // has returned no problem.
  const TimelineFault* fault = nullptr;
  bool on = true;
  // A copy of the timeline's event with `words` and `rest` cut down to the fault's own argument.
  // The frame and line are kept, so what the fault logs still points at the right line.
  TimelineEvent event;
};

// Returns the problem as text, or nothing when `call` is filled in. It serves both the check at
// parse time and the run, since an event keeps only its text and not the fault it resolved to.
std::optional<std::string> resolve_fault(const TimelineEvent& event, FaultCall* call) {
  if (event.words.empty()) {
    return "expects NAME [ARG] or off NAME";
  }
  std::size_t at = 0;
  if (event.words[0] == "off") {
    call->on = false;
    at = 1;
    if (event.words.size() < 2) {
      return "off expects a fault name";
    }
  }
  call->fault = find_fault(fault_table(), event.words[at]);
  if (call->fault == nullptr) {
    return "unknown fault '" + terminal_safe(event.words[at]) + "'";
  }
  call->event = event;
  // Drops everything up to and including the name. "slow-open 5" has `at` 0 and leaves "5"; "off
  // slow-open" has `at` 1 and leaves no words.
  call->event.words.assign(event.words.begin() + static_cast<long>(at) + 1, event.words.end());
  const auto [name, rest] = split_word(trim(event.rest));
  // `rest` has to lose the same words as `words` did: one for a fault switched on, two for `off
  // NAME`.
  call->event.rest = std::string(call->on ? rest : split_word(trim(rest)).second);
  // Switching off skips the fault's own check, which may demand an argument that `off` doesn't
  // take. A fault's setter therefore can't count on having words when `on` is false.
  if (!call->on) {
    return call->event.words.empty() ? std::nullopt
                                     : std::optional<std::string>("off takes only the name");
  }
  return call->fault->check ? call->fault->check(call->event) : std::nullopt;
}

TimelineVerb fault_verb() {
  return {"fault",
          [](const TimelineEvent& event) {
            FaultCall call;
            // The filled-in call is thrown away here; only the problem text matters at parse time,
            // and the run resolves the event again.
            return resolve_fault(event, &call);
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            FaultCall call;
            if (resolve_fault(event, &call)) {
              return;  // checked at parse time
            }
            call.fault->set(context, call.event, call.on);
          }};
}

// Fills `event` from one line and returns the problem, or nothing on success. The caller has
// already set the line number, cut off the comment and skipped blank lines.
std::optional<std::string> parse_line(std::string_view raw, TimelineEvent* event) {
  const std::string_view line = trim(raw);
  const auto [frame_text, after_frame] = split_word(line);
  long frame = 0;
  const char* end = frame_text.data() + frame_text.size();
  const auto [ptr, ec] = std::from_chars(frame_text.data(), end, frame);
  // The whole word has to be a number: "12x" stops short of `end`, "+5" isn't accepted by
  // from_chars, and "-1" parses but falls to the range test. A number too big for long comes back
  // as an error in `ec`.
  if (ec != std::errc() || ptr != end || frame < 0 || frame > kMaxFrame) {
    return "'" + terminal_safe(std::string(frame_text)) +
           "' is not a frame number (0 to 100000000)";
  }
  const auto [verb, rest] = split_word(trim(after_frame));
  if (verb.empty()) {
    return "a verb must follow the frame number";
  }
  const TimelineVerb* known = find_verb(verb_table(), verb);
  if (known == nullptr) {
    return "unknown verb '" + terminal_safe(std::string(verb)) + "'";
  }
  event->frame = frame;
  event->verb = std::string(verb);
  // `rest` keeps the spacing between words as written, for verbs that take free text; `words`
  // holds the same text split up.
  event->rest = std::string(rest);
  event->words = words_of(rest);
  // The verb's check needs `words` and `rest`, so it comes after they are set. Passing it is what
  // lets a verb's run function index `words` without testing again.
  if (known->check) {
    if (auto problem = known->check(*event)) {
      return event->verb + ": " + *problem;
    }
  }
  return std::nullopt;
}

// Carries the arguments through the untyped pointer of run_protected. Both pointers are borrowed
// from call_host_global, whose arguments outlive the call.
struct GlobalCall {
  const std::string* name;
  const std::vector<HostArg>* args;
};

// Runs inside run_protected, because the lookup, the pushes and the call can each raise a Lua
// error. An error leaves this function at once, so it holds no local object that would need a
// destructor.
void call_global_body(lua_State* L, void* ud) {
  const auto* call = static_cast<GlobalCall*>(ud);
  lua_getglobal(L, call->name->c_str());
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    luaL_error(L, "%s is not a function", call->name->c_str());
  }
  for (const HostArg& arg : *call->args) {
    if (const auto* s = std::get_if<std::string>(&arg)) {
      // Pushed with its length, so a text with a NUL byte inside arrives whole.
      lua_pushlstring(L, s->data(), s->size());
    } else if (const auto* n = std::get_if<double>(&arg)) {
      lua_pushnumber(L, *n);
    } else {
      lua_pushboolean(L, std::get<bool>(arg) ? 1 : 0);
    }
  }
  // Asks for no results, so whatever the function returns is dropped.
  lua_call(L, static_cast<int>(call->args->size()), 0);
}

// A "#" at the start of a word begins a comment that runs to the end of the line.
std::string_view without_comment(std::string_view line) {
  for (std::size_t i = 0; i < line.size(); ++i) {
    // A "#" inside a word is kept: "5 label gifts C#4 # note" is cut before "# note" and still
    // holds "C#4".
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
      return line.substr(0, i);
    }
  }
  return line;
}

}  // namespace

int Timeline::default_frames() const {
  return static_cast<int>(end_frame >= 0 ? end_frame : last_frame() + kFramesPastLastEvent);
}

std::optional<Timeline> parse_timeline(std::string_view text, const std::string& file,
                                       std::string* error) {
  Timeline timeline;
  timeline.file = file;
  // An editor's UTF-16 is not a timeline with odd verbs: say what it is.
  if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF") ||
      text.find('\0') != std::string_view::npos) {
    *error = file + ": the timeline is UTF-16 text (or holds NUL bytes); save it as UTF-8";
    return std::nullopt;
  }
  // Left in place, the UTF-8 mark would stick to the first word and make it an invalid frame
  // number.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") {
    text.remove_prefix(3);
  }
  // CRLF and a lone CR end a line as LF does, so a file saved with old line ends reads the same.
  std::string unified;
  unified.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      unified += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      unified += text[i];
    }
  }
  // From here `text` is a view of the local `unified`. That is fine because each event copies its
  // verb, rest and words, so nothing in the returned timeline points into it.
  text = unified;
  int number = 0;
  while (!text.empty()) {
    // Counted before blank and comment lines are skipped, so the number agrees with what an editor
    // shows.
    ++number;
    const std::size_t eol = text.find('\n');
    std::string_view raw = text.substr(0, eol);
    text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
    raw = without_comment(raw);
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') {
      continue;
    }
    TimelineEvent event;
    event.line = number;
    if (auto problem = parse_line(raw, &event)) {
      *error = file + ":" + std::to_string(number) + ": " + *problem;
      return std::nullopt;
    }
    // The first `end` in file order sets the length, even if a later line names an earlier frame:
    // `500 end` followed by `200 end` gives 500. The test relies on end_frame being negative until
    // set.
    if (event.verb == "end" && timeline.end_frame < 0) {
      timeline.end_frame = event.frame;
    }
    timeline.events.push_back(std::move(event));
  }
  // run_launch_start and run_frame both walk the events by rising frame. The sort has to be stable
  // so that events of one frame run in the order they were written.
  std::stable_sort(
      timeline.events.begin(), timeline.events.end(),
      [](const TimelineEvent& a, const TimelineEvent& b) { return a.frame < b.frame; });
  return timeline;
}

std::optional<Timeline> load_timeline(const std::string& path, std::string* error) {
  std::string text;
  std::string reason;
  if (!read_file(path, &text, &reason)) {
    *error = "cannot read the timeline " + path + ": " + reason;
    return std::nullopt;
  }
  return parse_timeline(text, path, error);
}

void TimelineRunner::run_launch_start(TimelineContext& context) {
  // The sort puts the events of frame 0 at the front, so the loop can stop at the first later one.
  for (std::size_t i = 0; i < timeline_.events.size() && timeline_.events[i].frame == 0; ++i) {
    const TimelineEvent& event = timeline_.events[i];
    FaultCall call;
    // The order of these tests matters: `call.fault` is set only once resolve_fault reports no
    // problem. Faults marked on_run are left for run_frame.
    if (event.verb != "fault" || resolve_fault(event, &call) || call.fault->on_run) {
      continue;
    }
    call.fault->set(context, call.event, call.on);
    // Keeps run_frame from setting the same fault a second time.
    done_[i] = true;
  }
}

bool TimelineRunner::run_frame(long frame, TimelineContext& context) {
  // `<=` rather than `==` means that events of skipped frames still run, late but in order.
  while (next_ < timeline_.events.size() && timeline_.events[next_].frame <= frame) {
    // The cursor moves on before the event runs, so an event that sets `stop` counts as run and
    // log_not_run starts with the one after it.
    const std::size_t at = next_++;
    const TimelineEvent& event = timeline_.events[at];
    if (done_[at]) {
      continue;
    }
    if (const TimelineVerb* verb = find_verb(verb_table(), event.verb)) {
      verb->run(context, event);
    }
    if (context.stop) {
      return false;
    }
  }
  return true;
}

void TimelineRunner::log_not_run(TimelineContext& context, long frames) const {
  for (std::size_t i = next_; i < timeline_.events.size(); ++i) {
    const TimelineEvent& event = timeline_.events[i];
    const std::string what = event.verb + (event.rest.empty() ? "" : " " + event.rest);
    timeline_log(context, event,
                 log_line(lines::kHostNeverRan,
                          {std::to_string(event.frame), what, std::to_string(frames)}));
  }
}

bool call_host_global(lua_State* L, const std::string& name, const std::vector<HostArg>& args,
                      std::string* error) {
  GlobalCall call{&name, &args};
  return run_protected(L, call_global_body, &call, error);
}

void call_host_global_logged(TimelineContext& context, const TimelineEvent& event,
                             const std::string& name, const std::vector<HostArg>& args) {
  std::string error;
  // A failure is only logged, so the timeline goes on with its next event. The log takes the first
  // line of the error; an error without a line break is kept whole.
  if (!call_host_global(context.L, name, args, &error)) {
    timeline_log(context, event,
                 log_line(lines::kHostEventFailed,
                          {event.verb + " " + event.rest, error.substr(0, error.find('\n'))}));
  }
}

void call_host_global_settled(TimelineContext& context, const TimelineEvent& event,
                              const std::string& name, const std::vector<HostArg>& args) {
  // Has to be read before the call, since it marks where the threads started by the call begin.
  const long first = context.engine.threads->next_sequence();
  call_host_global_logged(context, event, name, args);
  context.engine.threads->run_started_since(first);
}

SecondDisplay* timeline_display(TimelineContext& context, const TimelineEvent& event) {
  SecondDisplay* display = context.engine.screen ? context.engine.screen->display : nullptr;
  // Callers only need to skip their work on null, as the reason is already in the log.
  if (display == nullptr) timeline_log(context, event, event.verb + ": no second display");
  return display;
}

// The whole text must be a number. "nan", "inf" and "1e3" pass, "+1" and "1.5x" don't. `out` may
// have been written even when the result is false ("1.5x" leaves 1.5), so use it only on true.
bool parse_number(const std::string& text, double* out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, *out);
  return !text.empty() && ec == std::errc() && ptr == end;
}

void timeline_log(TimelineContext& context, const TimelineEvent& event, const std::string& what) {
  context.engine.log(log_line(lines::kHostTimeline, {std::to_string(event.line), what}));
}

std::vector<TimelineVerb> all_timeline_verbs() {
  // The order decides which verb wins if two groups share a name, because find_verb takes the
  // first match.
  std::vector<TimelineVerb> verbs = game_timeline_verbs();
  for (TimelineVerb& verb : companion_timeline_verbs()) verbs.push_back(std::move(verb));
  for (TimelineVerb& verb : bridge_timeline_verbs()) verbs.push_back(std::move(verb));
  for (TimelineVerb& verb : touch_timeline_verbs()) verbs.push_back(std::move(verb));
  for (TimelineVerb& verb : harness_timeline_verbs()) verbs.push_back(std::move(verb));
  verbs.push_back(fault_verb());
  return verbs;
}

std::vector<TimelineFault> all_timeline_faults() {
  std::vector<TimelineFault> faults;
  for (TimelineFault& fault : companion_timeline_faults()) faults.push_back(std::move(fault));
  for (TimelineFault& fault : harness_timeline_faults()) faults.push_back(std::move(fault));
  return faults;
}

}  // namespace q2host

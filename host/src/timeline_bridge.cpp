// Timeline verbs of the second display's answers: the companion toggle, proof mode, readiness, run
// content and its epoch, the physical size and faulty layouts, refusals, the held-update functions,
// the clock, tab labels, taps on the display's own tab bar, and mode requests from outside.
#include <cmath>
#include <lua.hpp>
#include <map>

#include "q2host/engine.hpp"
#include "q2host/game_world.hpp"
#include "q2host/log_line.hpp"
#include "q2host/protected.hpp"
#include "q2host/screen_engine.hpp"
#include "q2host/second_display.hpp"
#include "q2host/timeline.hpp"
#include "q2mods/second_screen.hpp"

namespace q2host {
namespace {

using Check = std::optional<std::string>;

// The host's text ids of the four tabs' labels.
const std::map<std::string, std::string>& tab_text_ids() {
  // The keys are the mode words that `label` and `mode` accept through is_mode. Their usage
  // messages list the same words by hand, so a new tab has to be added there too.
  static const std::map<std::string, std::string> ids = {
      {"traits", "TraitCategory_Traits"},
      {"arcana", "TraitCategory_Arcana"},
      {"inventory", "InventoryScreen_Title"},
      {"gifts", "InventoryCategory_Gifts"},
  };
  return ids;
}

// A verb whose check uses this may call `tab_text_ids().at()` in its run without a further test.
bool is_mode(const std::string& word) { return tab_text_ids().count(word) > 0; }

// Shared by the display switches, `updates` and `clear`. As only these two words get through,
// their run functions test for "on" and take anything else as off.
Check on_off(const TimelineEvent& event) {
  if (event.words.size() != 1 || (event.words[0] != "on" && event.words[0] != "off")) {
    return "expects on or off";
  }
  return std::nullopt;
}

// A verb `NAME on|off` that sets one switch of the display.
TimelineVerb switch_verb(const char* name, void (SecondDisplay::*set)(bool)) {
  // The lambda keeps the member pointer and looks the display up each time the event runs. With
  // set_proof as the setter, `proof on` calls set_proof(true); without a display the event is
  // logged and has no other effect.
  return {name, on_off, [set](TimelineContext& context, const TimelineEvent& event) {
            if (SecondDisplay* display = timeline_display(context, event)) {
              (display->*set)(event.words[0] == "on");
            }
          }};
}

// `epoch VALUE`: a number as given (also -1, 1.5, nan), `none`, or any other word as a text.
q2mods::BridgeValue epoch_value(const std::string& word) {
  double n = 0;
  if (word == "none") return q2mods::BridgeValue::none();
  // The number is tried before the text, so "inf" and "nan" become numbers, while "+1" and "1.5x",
  // which parse_number refuses, become texts.
  if (parse_number(word, &n)) return q2mods::BridgeValue::of(n);
  return q2mods::BridgeValue::of_text(word);
}

TimelineVerb epoch_verb() {
  return {"epoch",
          [](const TimelineEvent& event) -> Check {
            // Any single word will do, since epoch_value has a value for each one.
            if (event.words.size() != 1) return "expects VALUE";
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            if (SecondDisplay* display = timeline_display(context, event)) {
              display->set_epoch(epoch_value(event.words[0]));
            }
          }};
}

// parse_number lets "nan" and "inf" through, so they are refused here. Fractions are allowed:
// 640.5 passes, 0.5 doesn't.
bool size_word(const std::string& word, double* out) {
  return parse_number(word, out) && std::isfinite(*out) && *out >= 1 && *out <= 100000;
}

TimelineVerb display_verb() {
  return {"display",
          [](const TimelineEvent& event) -> Check {
            double w = 0;
            double h = 0;
            // Both numbers are parsed only to test them. The event keeps its words, and the run
            // function parses them again without looking at the result, because nothing that
            // failed here gets that far.
            if (event.words.size() != 2 || !size_word(event.words[0], &w) ||
                !size_word(event.words[1], &h)) {
              return "expects W H (1 to 100000 pixels each)";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            double w = 0;
            double h = 0;
            size_word(event.words[0], &w);
            size_word(event.words[1], &h);
            if (SecondDisplay* display = timeline_display(context, event))
              display->set_physical_size(w, h);
          }};
}

const std::map<std::string, LayoutFault>& layout_faults() {
  // LayoutFault::kNone has no word here; it is what `layout good` sets. The usage message of
  // `layout` repeats these keys.
  static const std::map<std::string, LayoutFault> faults = {
      {"nan", LayoutFault::kNan},           {"zero", LayoutFault::kZero},
      {"negative", LayoutFault::kNegative}, {"infinite", LayoutFault::kInfinite},
      {"missing", LayoutFault::kMissing},
  };
  return faults;
}

TimelineVerb layout_verb() {
  return {"layout",
          [](const TimelineEvent& event) -> Check {
            const auto& w = event.words;
            const bool good = w.size() == 1 && w[0] == "good";
            // Looking the second word up here is what keeps `at()` in the run function from
            // throwing. A bare `layout bad` fails on the word count.
            const bool bad = w.size() == 2 && w[0] == "bad" && layout_faults().count(w[1]) > 0;
            if (!good && !bad) return "expects good, or bad nan|zero|negative|infinite|missing";
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            if (SecondDisplay* display = timeline_display(context, event)) {
              display->set_layout_fault(event.words[0] == "good"
                                            ? LayoutFault::kNone
                                            : layout_faults().at(event.words[1]));
            }
          }};
}

const std::map<std::string, Refusable>& refusables() {
  // Shared by `refuse` and `accept`, whose checks test a word with `count` before their run
  // functions use `at`.
  static const std::map<std::string, Refusable> kinds = {
      {"begin", Refusable::kBegin},
      {"end", Refusable::kEnd},
      {"canvas", Refusable::kCanvas},
      {"groups", Refusable::kGroups},
  };
  return kinds;
}

// Whole numbers only, though the result stays a double: "1e3" passes as 1000, while 2.5 fails
// because its floor is 2. The upper limit also keeps the later cast to long exact.
bool count_word(const std::string& word, double* out) {
  return parse_number(word, out) && *out >= 1 && *out <= 1000000 && *out == std::floor(*out);
}

// `refuse KIND [N]` or `refuse canvas width W`.
TimelineVerb refuse_verb() {
  return {"refuse",
          [](const TimelineEvent& event) -> Check {
            const auto& w = event.words;
            double n = 0;
            const bool kind = !w.empty() && refusables().count(w[0]) > 0;
            // `refuse canvas width` without a number has two words and lands here, where "width"
            // fails count_word, so the line is refused.
            const bool counted = kind && (w.size() == 1 || (w.size() == 2 && count_word(w[1], &n)));
            const bool width =
                w.size() == 3 && w[0] == "canvas" && w[1] == "width" && size_word(w[2], &n);
            if (!counted && !width) {
              return "expects begin|end|canvas|groups [N], or canvas width W";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            SecondDisplay* display = timeline_display(context, event);
            if (display == nullptr) return;
            const auto& w = event.words;
            // Passed on when no count is given. count_word accepts nothing below 1, so -1 can't be
            // mistaken for a count from the timeline.
            double n = -1;
            // After the check, three words can only mean `canvas width W`, so the length alone
            // tells the two forms apart.
            if (w.size() == 3) {
              size_word(w[2], &n);
              display->refuse_canvas_width(n);
              return;
            }
            if (w.size() == 2) count_word(w[1], &n);
            display->refuse(refusables().at(w[0]), static_cast<long>(n));
          }};
}

TimelineVerb accept_verb() {
  return {"accept",
          [](const TimelineEvent& event) -> Check {
            // Takes the kind alone: neither a count nor `canvas width` is accepted here.
            if (event.words.size() != 1 || refusables().count(event.words[0]) == 0) {
              return "expects begin|end|canvas|groups";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            if (SecondDisplay* display = timeline_display(context, event)) {
              display->accept(refusables().at(event.words[0]));
            }
          }};
}

// `updates off|on`: the native table without (or again with) its three held-update functions.
TimelineVerb updates_verb() {
  // Works on the Lua state and not through timeline_display, so it also runs when there is no
  // second display. A failure is logged and the timeline goes on.
  return {"updates", on_off, [](TimelineContext& context, const TimelineEvent& event) {
            std::string error;
            if (!set_held_update_functions(context.L, event.words[0] == "on", &error)) {
              timeline_log(context, event,
                           log_line(lines::kHostEventFailed, {"updates " + event.words[0], error}));
            }
          }};
}

// `clear off|on`: the native table without (or again with) its blanking function.
TimelineVerb clear_verb() {
  // Like `updates`, this changes the Lua state directly and needs no display.
  return {"clear", on_off, [](TimelineContext& context, const TimelineEvent& event) {
            std::string error;
            if (!set_clear_function(context.L, event.words[0] == "on", &error)) {
              timeline_log(context, event,
                           log_line(lines::kHostEventFailed, {"clear " + event.words[0], error}));
            }
          }};
}

// `label MODE TEXT`: the display name of that tab's text id; TEXT is the rest of the line.
TimelineVerb label_verb() {
  return {"label",
          [](const TimelineEvent& event) -> Check {
            // Two words at least, so there is always some text after the mode for the run function
            // to cut out of `rest`.
            if (event.words.size() < 2 || !is_mode(event.words[0])) {
              return "expects traits|arcana|inventory|gifts TEXT";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            const std::string& mode = event.words[0];
            const std::size_t at = event.rest.find_first_not_of(" \t", mode.size());
            const std::size_t end = event.rest.find_last_not_of(" \t\r");
            // Cut from `rest` and not joined from `words`, so the spacing inside the label
            // survives: a rest of "gifts My  Tab" gives "My  Tab" with both blanks.
            const std::string text = event.rest.substr(at, end + 1 - at);
            // Stored under the text id and not the mode word: `label arcana X` writes to
            // "TraitCategory_Arcana". A second label for the same tab replaces the first.
            context.engine.world->display_name_overrides[tab_text_ids().at(mode)] = text;
          }};
}

TimelineVerb mode_verb() {
  // Hands the mode to the display as a gesture, where `select` calls the companion's Lua function
  // itself. Only the four known modes pass the check.
  return {"mode",
          [](const TimelineEvent& event) -> Check {
            if (event.words.size() != 1 || !is_mode(event.words[0])) {
              return "expects traits|arcana|inventory|gifts";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            if (SecondDisplay* display = timeline_display(context, event)) {
              display->push_mode_gesture(event.words[0]);
            }
          }};
}

// Calls the companion's `select` with the mode; what it returned or raised, as text.
struct SelectCall {
  // Borrowed from the event's first word, which outlives the protected call.
  const std::string* mode;
  // Filled by select_body, or by select_verb with the error when the protected call itself fails.
  std::string outcome;
};

// Each branch leaves one string on top of the Lua stack, and the end of the function copies that
// string into the outcome.
void select_body(lua_State* L, void* ud) {
  auto* call = static_cast<SelectCall*>(ud);
  lua_getglobal(L, "Q2Mods");
  // If Q2Mods isn't a table, the lookup is skipped and the value itself stays on top, so a nil
  // goes on to fail the function test below. The raw get runs no metamethods.
  if (lua_type(L, -1) == LUA_TTABLE) {
    const std::string_view entry = q2mods::second_screen::published::kSelectEntry;
    lua_pushlstring(L, entry.data(), entry.size());
    lua_rawget(L, -2);
  }
  if (lua_type(L, -1) != LUA_TFUNCTION) {
    lua_pushliteral(L, "no companion to select on");
  } else {
    // The index just below the function. With the function at index 2, base is 1; the call removes
    // function and argument, so its results start at base + 1.
    const int base = lua_gettop(L) - 1;
    lua_pushlstring(L, call->mode->data(), call->mode->size());
    // Caught here and not left to run_protected, so that an error from `select` is reported as
    // "raised ..." and told apart from a failure of this function.
    if (lua_pcall(L, 1, LUA_MULTRET, 0) != LUA_OK) {
      lua_pushliteral(L, "raised ");
      lua_insert(L, -2);
      // The error can be a table or another value that lua_concat can't join, so it is turned into
      // text first. lua_tolstring's counterpart here pushes a new string, and the original below
      // it has to be removed before the two parts are joined.
      luaL_tolstring(L, -1, nullptr);
      lua_remove(L, -2);
      lua_concat(L, 2);
    } else {
      const int results = lua_gettop(L) - base;
      lua_pushstring(L, results == 0 ? "returned nothing" : "returned");
      for (int i = 1; i <= results; ++i) {
        lua_pushstring(L, i == 1 ? " " : ", ");
        luaL_tolstring(L, base + i, nullptr);
      }
      // The first word plus a separator and a text for each result: two results make 5 parts, as
      // in "returned true, nil". With no result the count is 1 and the string stays as it is.
      lua_concat(L, 1 + 2 * results);
    }
  }
  size_t len = 0;
  const char* text = lua_tolstring(L, -1, &len);
  // A C++ exception must not pass through Lua's C frames. If the copy fails, the outcome keeps the
  // empty text it started with.
  try {
    call->outcome.assign(text, len);
  } catch (...) {
  }
}

TimelineVerb select_verb() {
  return {"select",
          [](const TimelineEvent& event) -> Check {
            // Any one word is allowed, unlike in `mode`, so a name that is no tab reaches the
            // companion's function and its answer can be seen in the log.
            if (event.words.size() != 1) return "expects NAME";
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            SelectCall call{&event.words[0], ""};
            std::string error;
            // The log line below is written either way, with the error standing in for the outcome
            // when the protected call fails.
            if (!run_protected(context.L, select_body, &call, &error)) call.outcome = error;
            timeline_log(context, event, "select " + event.words[0] + ": " + call.outcome);
          }};
}

}  // namespace

std::vector<TimelineVerb> bridge_timeline_verbs() {
  // find_verb stops at the first match across all groups, so a name added here must not already be
  // in use by another verb.
  return {switch_verb("companion", &SecondDisplay::set_enabled),
          switch_verb("proof", &SecondDisplay::set_proof),
          switch_verb("ready", &SecondDisplay::set_ready),
          switch_verb("content-ready", &SecondDisplay::set_content_ready),
          switch_verb("clock", &SecondDisplay::set_clock),
          epoch_verb(),
          display_verb(),
          layout_verb(),
          refuse_verb(),
          accept_verb(),
          updates_verb(),
          clear_verb(),
          label_verb(),
          mode_verb(),
          select_verb()};
}

}  // namespace q2host

// Timeline verbs of fingers on the second display, in physical display pixels: one touch record,
// a tap (down, then up on the next frame), a drag (down, moves on the following frames, up) and
// the barrier cancel.
#include <cmath>

#include "q2host/second_display.hpp"
#include "q2host/timeline.hpp"

namespace q2host {
namespace {

using Check = std::optional<std::string>;

// A drag without STEPS thus has its down at 0, moves at 1 to 8 and its up at 9.
constexpr long kDefaultSteps = 8;
// Bounds how many touches one drag can queue. The usage text in drag_verb spells the limit out, so
// change both together.
constexpr long kMaxSteps = 1000;

// Infinity and NaN are refused; negative and fractional values pass.
bool coordinate(const std::string& word, double* out) {
  return parse_number(word, out) && std::isfinite(*out);
}

// Also serves as the test for too few words, but does not notice extra ones; callers that care
// compare the size themselves.
bool coordinates(const std::vector<std::string>& words, std::size_t from, std::size_t count) {
  double v = 0;
  for (std::size_t i = from; i < from + count; ++i) {
    if (i >= words.size() || !coordinate(words[i], &v)) return false;
  }
  return true;
}

// Neither the index nor the parse is checked, so the word must have passed coordinates first.
double number_at(const std::vector<std::string>& words, std::size_t i) {
  double v = 0;
  parse_number(words[i], &v);
  return v;
}

bool is_touch_kind(const std::string& word) {
  return word == "down" || word == "move" || word == "up" || word == "cancel";
}

// `touch KIND X Y [pointer P] [generation G]`; false when malformed.
bool read_touch(const std::vector<std::string>& w, Touch* out) {
  // The size is tested before w[0] is read. On any failure out keeps its old value, because the
  // record is built in a local first.
  if (w.size() < 3 || !is_touch_kind(w[0]) || !coordinates(w, 1, 2)) return false;
  Touch touch{w[0], number_at(w, 1), number_at(w, 2), 0, std::nullopt};
  // Pointer 0 is both the default and a legal value, so a flag has to remember that it was given.
  // The generation is an optional and tells this by itself; a repeat of either falls through to
  // the refusal.
  bool pointer = false;
  for (std::size_t i = 3; i < w.size(); i += 2) {
    double v = 0;
    if (i + 1 >= w.size() || !coordinate(w[i + 1], &v)) return false;
    if (w[i] == "pointer" && !pointer) {
      touch.pointer = v;
      pointer = true;
    } else if (w[i] == "generation" && !touch.generation) {
      touch.generation = v;
    } else {
      return false;
    }
  }
  *out = touch;
  return true;
}

TimelineVerb touch_verb() {
  return {"touch",
          [](const TimelineEvent& event) -> Check {
            Touch touch;
            if (!read_touch(event.words, &touch)) {
              return "expects down|move|up|cancel X Y [pointer P] [generation G]";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            Touch touch;
            read_touch(event.words, &touch);
            // Without a display the touch is dropped. The 0 means this frame, as against the later
            // frames used by tap and drag.
            if (SecondDisplay* display = timeline_display(context, event)) display->touch(touch, 0);
          }};
}

TimelineVerb tap_verb() {
  return {"tap",
          [](const TimelineEvent& event) -> Check {
            if (event.words.size() != 2 || !coordinates(event.words, 0, 2)) return "expects X Y";
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            SecondDisplay* display = timeline_display(context, event);
            if (display == nullptr) return;
            const double x = number_at(event.words, 0);
            const double y = number_at(event.words, 1);
            display->touch({"down", x, y, 0, std::nullopt}, 0);
            // Same point one frame later, with the same pointer 0 as the down, so the two form one
            // gesture.
            display->touch({"up", x, y, 0, std::nullopt}, 1);
          }};
}

// The range is tested before the cast, so the conversion to long is well defined. NaN passes both
// range tests but never equals its own floor, so it is refused as well.
bool steps_word(const std::string& word, long* out) {
  double v = 0;
  if (!parse_number(word, &v) || v < 1 || v > kMaxSteps || v != std::floor(v)) return false;
  *out = static_cast<long>(v);
  return true;
}

TimelineVerb drag_verb() {
  return {"drag",
          [](const TimelineEvent& event) -> Check {
            const auto& w = event.words;
            long steps = 0;
            // The sizes are tested first, so w[4] is read only when it exists. The step count
            // parsed here is thrown away and read again in the run step.
            if ((w.size() != 4 && w.size() != 5) || !coordinates(w, 0, 4) ||
                (w.size() == 5 && !steps_word(w[4], &steps))) {
              return "expects X1 Y1 X2 Y2 [STEPS] (1 to 1000 steps)";
            }
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            SecondDisplay* display = timeline_display(context, event);
            if (display == nullptr) return;
            const auto& w = event.words;
            const double x1 = number_at(w, 0);
            const double y1 = number_at(w, 1);
            const double x2 = number_at(w, 2);
            const double y2 = number_at(w, 3);
            long steps = kDefaultSteps;
            if (w.size() == 5) steps_word(w[4], &steps);
            display->touch({"down", x1, y1, 0, std::nullopt}, 0);
            // Starts at 1 because the down already holds the starting point. For drag 0 0 80 40 4
            // the moves are 20 10, 40 20, 60 30 and 80 40 on frames 1 to 4, with the up on frame
            // 5.
            for (long i = 1; i <= steps; ++i) {
              // Both casts matter: integer division would give 0 for every step but the last.
              const double f = static_cast<double>(i) / static_cast<double>(steps);
              display->touch({"move", x1 + (x2 - x1) * f, y1 + (y2 - y1) * f, 0, std::nullopt}, i);
            }
            // Uses the end point itself, not the interpolated one, so rounding cannot shift where
            // the finger lifts.
            display->touch({"up", x2, y2, 0, std::nullopt}, steps + 1);
          }};
}

TimelineVerb barrier_verb() {
  return {"barrier",
          [](const TimelineEvent& event) -> Check {
            if (!event.words.empty()) return "takes no arguments";
            return std::nullopt;
          },
          [](TimelineContext& context, const TimelineEvent& event) {
            // Takes no frame offset, unlike the touches: the barrier is called at once.
            if (SecondDisplay* display = timeline_display(context, event)) display->barrier();
          }};
}

}  // namespace

std::vector<TimelineVerb> touch_timeline_verbs() {
  return {touch_verb(), tap_verb(), drag_verb(), barrier_verb()};
}

}  // namespace q2host

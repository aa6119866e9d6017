// Held updates whose work a map load cuts short: the map loader kills every non-persistent host
// script thread, so a switch or a category change waiting in a host helper never wakes. Every
// token the display grants must still be ended or aborted exactly once, before the companion
// blanks the departed picture, and the display must show the new map's view afterwards.
#include <gtest/gtest.h>

#include "companion_launch.hpp"

namespace {

using namespace q2host_test;

struct Call {
  std::string fn;
  double frame = 0;
  std::vector<double> args;
  JValue result;
  bool empty_groups = false;  // a group list that blanks the display
};

std::vector<Call> bridge_trace(const Launch& l) {
  std::vector<Call> out;
  std::istringstream lines(read_text(l.out + "/bridge.jsonl"));
  for (std::string line; std::getline(lines, line);) {
    JValue call = parse_json(line);
    Call c{call["fn"].text, call["frame"].number, {}, call["result"]};
    for (const JValue& a : call["args"].items) c.args.push_back(a.number);
    c.empty_groups = c.fn == "dualscreen_groups" && call["args"][0].items.empty();
    out.push_back(std::move(c));
  }
  return out;
}

TEST(CompanionHeldUpdates, WorkCutShortByAMapLoadEndsOrAbortsEveryTokenExactlyOnce) {
  struct Case {
    const char* what;
    const char* events;  // after the save is loaded; the map load is at frame kLoad
  };
  constexpr long kLoad = 126;
  const Case cases[] = {
      {"slow switch", "60 fault slow-open 0.2\n114 room Annex\n126 map load Opening\n"},
      {"slow switch, HUD first",
       "60 fault slow-open 0.2\n114 room Annex\n126 map load Opening "
       "hud-first\n"},
      {"slow switch, blanked by an empty group list",
       "0 clear off\n60 fault slow-open 0.2\n114 room Annex\n126 map load Opening\n"},
      {"waiting category change",
       "60 fault category-wait 1\n70 tap 457 1032\n110 tap 490 165\n126 map load Opening\n"},
      {"waiting category change, HUD first",
       "60 fault category-wait 1\n70 tap 457 1032\n110 tap 490 165\n126 map load Opening "
       "hud-first\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Launch fails the test on any ownership violation, held-update orphans included.
    Launch l(std::string("0 companion on\n5 load save First\n") + c.events + "400 end\n");
    ASSERT_TRUE(l.report.ok) << l.report.error;
    const std::vector<Call> trace = bridge_trace(l);

    // The display's own ledger, kept from the trace: one open token at a time, each closed
    // once, by a committed end or by an abort.
    double open = 0;                 // the open token; the display's tokens are positive
    std::optional<std::size_t> cut;  // the begin still open at the map load
    std::size_t granted = 0;
    for (std::size_t i = 0; i < trace.size(); ++i) {
      const Call& call = trace[i];
      if (call.fn == "dualscreen_update_begin" && call.result.type == JValue::Type::kNumber) {
        EXPECT_EQ(open, 0) << "begin at frame " << call.frame << " while a token is open";
        open = call.result.number;
        ++granted;
        if (call.frame < kLoad) cut = i;
      } else if (call.fn == "dualscreen_update_end" || call.fn == "dualscreen_update_abort") {
        ASSERT_EQ(call.args.size(), 2u);
        EXPECT_TRUE(open > 0 && open == call.args[1])
            << call.fn << " of token " << call.args[1] << " at frame " << call.frame;
        if (call.fn == "dualscreen_update_abort" ||
            (call.result.type == JValue::Type::kBool && call.result.boolean)) {
          open = 0;
        }
      }
    }
    EXPECT_EQ(open, 0) << "a token was left open at the end";
    ASSERT_TRUE(cut) << "no held update was open at the map load";
    ASSERT_GT(granted, 0u);

    // The cut-short token is aborted, not ended, and before the departed picture is blanked.
    const double token = trace[*cut].result.number;
    std::optional<std::size_t> aborted;
    std::optional<std::size_t> blanked;
    for (std::size_t i = *cut + 1; i < trace.size(); ++i) {
      const Call& call = trace[i];
      if (call.fn == "dualscreen_update_end" && call.args.at(1) == token) {
        ADD_FAILURE() << "the cut-short token was ended at frame " << call.frame;
      }
      if (!aborted && call.fn == "dualscreen_update_abort" && call.args.at(1) == token) {
        aborted = i;
      }
      const bool blanks = call.fn == "dualscreen_clear" || call.empty_groups;
      if (!blanked && blanks) blanked = i;
    }
    ASSERT_TRUE(aborted) << "token " << token << " was never aborted";
    if (blanked) {
      EXPECT_LT(*aborted, *blanked);
    }

    // Not frozen: the new map's view is shown after the load.
    const JValue last = l.picture_before(1000000);
    EXPECT_GT(last["frame"].number, kLoad);
    EXPECT_FALSE(shown_groups(last).empty());
  }
}

}  // namespace

// The launch timeline: what the parser refuses (naming the line), and a launch it drives.
#include "q2host/timeline.hpp"

#include <gtest/gtest.h>

#include "host_test_support.hpp"

namespace {

using namespace q2host_test;

// `text` is a whole timeline, not just one line, and `error` is the complete message, compared for
// equality.
struct BadLine {
  const char* text;
  const char* error;
};

class TimelineRefuses : public ::testing::TestWithParam<BadLine> {};

// The name passed in, "t.txt", is the one the message must open with, followed by the line number
// where the fault belongs to one line.
TEST_P(TimelineRefuses, NamingTheLine) {
  std::string error;
  EXPECT_FALSE(q2host::parse_timeline(GetParam().text, "t.txt", &error));
  EXPECT_EQ(error, GetParam().error);
}

// Old line ends (CR alone, CRLF) end lines as LF does.
TEST(TimelineParse, ACarriageReturnEndsALine) {
  for (const char* text : {"0 companion on\r10 end\r", "0 companion on\r\n10 end\r\n"}) {
    std::string error;
    const auto timeline = q2host::parse_timeline(text, "t.txt", &error);
    ASSERT_TRUE(timeline) << error;
    ASSERT_EQ(timeline->events.size(), 2u);
    EXPECT_EQ(timeline->events[1].line, 2);
    EXPECT_EQ(timeline->end_frame, 10);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, TimelineRefuses,
    ::testing::Values(
        BadLine{"# c\n\nx run start\n", "t.txt:3: 'x' is not a frame number (0 to 100000000)"},
        BadLine{"-1 run start", "t.txt:1: '-1' is not a frame number (0 to 100000000)"},
        BadLine{"5", "t.txt:1: a verb must follow the frame number"},
        BadLine{"\xFF\xFE"
                "5",
                "t.txt: the timeline is UTF-16 text (or holds NUL bytes); save it as UTF-8"},
        BadLine{"5 jump", "t.txt:1: unknown verb 'jump'"},
        BadLine{"5 ju\x1b[2Jmp", "t.txt:1: unknown verb 'ju\\x1b[2Jmp'"},
        BadLine{"5 run", "t.txt:1: run: expects start [trial] [oath], or end"},
        BadLine{"5 run start weekly", "t.txt:1: run: expects start [trial] [oath], or end"},
        BadLine{"5 tap 1", "t.txt:1: tap: expects X Y"},
        BadLine{"5 tap 1 inf", "t.txt:1: tap: expects X Y"},
        BadLine{"5 touch press 1 2",
                "t.txt:1: touch: expects down|move|up|cancel X Y [pointer P] [generation G]"},
        BadLine{"5 touch down 1 2 pointer",
                "t.txt:1: touch: expects down|move|up|cancel X Y [pointer P] [generation G]"},
        BadLine{"5 drag 1 2 3 4 0", "t.txt:1: drag: expects X1 Y1 X2 Y2 [STEPS] (1 to 1000 steps)"},
        BadLine{"5 barrier now", "t.txt:1: barrier: takes no arguments"},
        BadLine{"5 fault category-wait", "t.txt:1: fault: expects SECONDS (0 to 3600)"},
        BadLine{"5 room", "t.txt:1: room: expects one room NAME"},
        BadLine{"5 end now", "t.txt:1: end: takes no arguments"},
        BadLine{"5 fault", "t.txt:1: fault: expects NAME [ARG] or off NAME"},
        BadLine{"5 fault no-such", "t.txt:1: fault: unknown fault 'no-such'"},
        BadLine{"5 trait add",
                "t.txt:1: trait: expects add NAME [slot S] [uses N], remove NAME "
                "or uses NAME N"},
        BadLine{"5 trait add Gale uses two",
                "t.txt:1: trait: expects add NAME [slot S] [uses "
                "N], remove NAME or uses NAME N"},
        BadLine{"5 trait uses Gale -1",
                "t.txt:1: trait: expects add NAME [slot S] [uses N], "
                "remove NAME or uses NAME N"},
        BadLine{"5 resource Gems 1.5", "t.txt:1: resource: expects NAME N (0 to 1000000)"},
        BadLine{"5 ready maybe", "t.txt:1: ready: expects on or off"},
        BadLine{"5 epoch", "t.txt:1: epoch: expects VALUE"},
        BadLine{"5 display 1240", "t.txt:1: display: expects W H (1 to 100000 pixels each)"},
        BadLine{"5 display 0 1080", "t.txt:1: display: expects W H (1 to 100000 pixels each)"},
        BadLine{"5 layout bad wobbly",
                "t.txt:1: layout: expects good, or bad nan|zero|negative|infinite|missing"},
        BadLine{"5 refuse paint",
                "t.txt:1: refuse: expects begin|end|canvas|groups [N], or canvas width W"},
        BadLine{"5 refuse end 0",
                "t.txt:1: refuse: expects begin|end|canvas|groups [N], or canvas width W"},
        BadLine{"5 refuse groups width 1220",
                "t.txt:1: refuse: expects begin|end|canvas|groups [N], or canvas width W"},
        BadLine{"5 accept", "t.txt:1: accept: expects begin|end|canvas|groups"},
        BadLine{"5 updates", "t.txt:1: updates: expects on or off"},
        BadLine{"5 label shop Wares", "t.txt:1: label: expects traits|arcana|inventory|gifts TEXT"},
        BadLine{"5 label gifts", "t.txt:1: label: expects traits|arcana|inventory|gifts TEXT"},
        BadLine{"5 mode shop", "t.txt:1: mode: expects traits|arcana|inventory|gifts"},
        BadLine{"5 select", "t.txt:1: select: expects NAME"},
        BadLine{"5 #run start", "t.txt:1: a verb must follow the frame number"}));

// The lines ask for frames 9, 3, 9 and 4, and the events come out as 3, 4, 9, 9. The two at frame
// 9 must stay in file order, B before A, because verbs of one frame can depend on each other.
TEST(Timeline, KeepsFileOrderWithinAFrameAndReadsBomCrlfAndComments) {
  std::string error;
  const auto t = q2host::parse_timeline(
      "\xEF\xBB\xBF"
      "9 room B\r\n3 run start   # a comment\r\n9 room A\r\n4 label gifts Gift#1 # note\n",
      "t", &error);
  ASSERT_TRUE(t) << error;
  ASSERT_EQ(t->events.size(), 4u);
  EXPECT_EQ(t->events[0].frame, 3);
  EXPECT_EQ(t->events[0].words, std::vector<std::string>{"start"});
  // A `#` inside a word belongs to the word; the one after a space starts the comment, so "note"
  // is not among the words.
  EXPECT_EQ(t->events[1].words, (std::vector<std::string>{"gifts", "Gift#1"}));
  EXPECT_EQ(t->events[2].words, std::vector<std::string>{"B"});
  EXPECT_EQ(t->events[3].words, std::vector<std::string>{"A"});
  EXPECT_EQ(t->events[3].line, 3);
  // Without an `end` event the launch runs 120 frames past the last event, here at frame 9.
  EXPECT_EQ(t->default_frames(), 9 + 120);
}

TEST(Timeline, MissingFileIsAnError) {
  std::string error;
  EXPECT_FALSE(q2host::load_timeline("/no/such/timeline", &error));
  // The reason after the last colon is left out of the comparison; the prefix must sit at position
  // 0.
  EXPECT_EQ(error.rfind("cannot read the timeline /no/such/timeline: ", 0), 0u) << error;
}

// A bootstrap that completes the handshake at once, so the host scripts run as they would.
const char* kQuickBootstrap = R"(
if Q2Mods.phase == "early" then return end
)";

TEST(Timeline, DrivesTheLaunchAndEndsIt) {
  TempDir dir;
  write_file(dir / "mods/bootstrap.lua", kQuickBootstrap);
  stage_repo_content(dir / "content");
  std::string error;
  auto timeline = q2host::parse_timeline(
      "30 run start\n60 map load Vault\n65 map load Nowhere\n80 room Annex\n90 end\n", "t", &error);
  ASSERT_TRUE(timeline) << error;
  q2host::HostOptions options = quiet_options(dir / "mods", dir / "content");
  // The parsed timeline is moved into the shared pointer, so `timeline` must not be read after
  // this line.
  options.timeline = std::make_shared<const q2host::Timeline>(std::move(*timeline));
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_EQ(report.launches.size(), 1u);
  const auto& launch = report.launches[0];
  // Nothing before the run starts; the timeline, not the room flow, chooses the rooms.
  EXPECT_EQ(launch.frames, 90);  // `90 end`: frame 90 is the last, as with --frames 90
  // Opening is named by no event and comes first, before the two `map load` names. Nowhere is
  // expected in the list just like Vault, while Annex, asked for with `room` at frame 80, is not.
  EXPECT_EQ(launch.map_loads, (std::vector<std::string>{"Opening", "Vault", "Nowhere"}));
  const auto lines = launch_lines(report, 0);
  // The count of five covers the run start, both map loads, the room and the `end` line itself.
  EXPECT_GE(find_line(lines, "q2host: timeline t: 5 event(s)"), 0) << joined(lines);
}

TEST(Timeline, AFailingVerbIsLoggedWithItsLine) {
  TempDir dir;
  write_file(dir / "mods/bootstrap.lua", kQuickBootstrap);
  stage_repo_content(dir / "content");
  std::string error;
  // The line is valid, so the parser accepts it; the verb can fail just when it is carried out,
  // because no `run start` came before it.
  auto timeline = q2host::parse_timeline("2 room Vault\n", "t", &error);
  ASSERT_TRUE(timeline) << error;
  q2host::HostOptions options = quiet_options(dir / "mods", dir / "content");
  options.timeline = std::make_shared<const q2host::Timeline>(std::move(*timeline));
  const q2host::RunReport report = q2host::run_host(options);
  const auto lines = launch_lines(report, 0);
  EXPECT_GE(
      find_line(lines, "q2host: timeline line 1: room Vault failed: no run to enter Vault in"), 0)
      << joined(lines);
  EXPECT_TRUE(report.launches[0].map_loads.empty());
  // A failed verb does not stop the launch: it still runs to the default length, event frame 2
  // plus 120.
  EXPECT_EQ(report.launches[0].frames, 2 + 120);
}

}  // namespace

// The device test harness run for real in the stand-in host: a developer's session driven by a
// launch timeline, the fatal map and the resume, and the harness's timeline verbs and faults.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <memory>

#include "host_test_support.hpp"
#include "q2host/timeline.hpp"

namespace {

using namespace q2host_test;

// The space belongs to the prefix, so a stripped line starts at its first word.
const std::string kSweep = "mapsweep: ";

// A file that can't be opened reads as an empty string, the same as an empty file. A test that
// cares about the difference must check that the file exists as well.
std::string read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The repository's runtime, content and every example plugin but the hostile one, all enabled,
// after one launch that installed the prequel plugin's content.
struct Session {
  // The two paths below are built from this member, so it has to stay declared before them.
  TempDir dir;
  std::string mods = dir / "mods";
  std::string content = dir / "content";

  Session() {
    stage_repo_mods(mods);
    stage_repo_content(content);
    std::string enabled;
    // The iterator promises no order, so the order of the names in enabled-mods.txt is not fixed
    // either.
    for (const auto& entry : fs::directory_iterator(kRepo + "/examples/plugins")) {
      const std::string guid = entry.path().filename().string();
      // Only directories count as plugins, and the hostile one is recognised by the prefix of its
      // directory name.
      if (entry.is_directory() && guid.rfind("Hostile-", 0) != 0) {
        fs::copy(entry.path(), mods + "/plugins/" + guid, fs::copy_options::recursive);
        enabled += guid + "\n";
      }
    }
    write_file(mods + "/enabled-mods.txt", enabled);
    // This launch works on the same two directories as the later ones, so what it installs on disk
    // is there when a test's own launch starts. It gets one frame and no timeline.
    q2host::HostOptions install = quiet_options(mods, content);
    install.frames = 1;
    q2host::run_host(install);
  }

  q2host::HostOptions options(const std::string& timeline) const {
    q2host::HostOptions o = quiet_options(mods, content);
    std::string error;
    auto parsed = q2host::parse_timeline(timeline, "session.txt", &error);
    // EXPECT rather than ASSERT, which can't be used in a function that returns a value. A
    // timeline that doesn't parse fails the test, and the options are returned without one.
    EXPECT_TRUE(parsed) << error;
    if (parsed) {
      o.timeline = std::make_shared<const q2host::Timeline>(std::move(*parsed));
    }
    return o;
  }

  // Can be called repeatedly on one session: the directories persist between launches, and with
  // them the markers and progress of the launch before.
  std::vector<std::string> run(const std::string& timeline) const {
    const q2host::RunReport report = q2host::run_host(options(timeline));
    EXPECT_TRUE(report.ok) << report.error;
    return report.lines;
  }

  std::string marker(const std::string& name) const { return mods + "/" + name; }
};

std::vector<std::string> harness_lines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    // Only a prefix at the very start counts. The order of the lines is kept, so an index in the
    // result still tells which came first.
    if (l.rfind(kSweep, 0) == 0) {
      out.push_back(l.substr(kSweep.size()));
    }
  }
  return out;
}

// The whole session ------------------------------------------------------------------------

// Markers created at the title screen wait for a room; the run starts at frame 200, so the
// first poll with a room is call 240, between the timeline events of frames 240 and 241.
const char* kSession = R"(0 marker create mapsweep.on
200 run start
240 marker remove log-debug.on
241 marker remove text-fix.off
1900 map load Atrium
2000 marker create textprobe.on
2200 marker create gateprobe.on
2400 marker create flipprobe.on
2500 menu close
2600 marker create duoprobe.on 1
4300 menu close
4400 marker create quorvalerun.on   PedlarShop \n
5200 marker create boonprobe.on
6900 menu close
7000 marker remove quorvalerun.on
7200 marker create quorvalerun.on QV1_WardenLair
7800 marker create binkprobe.on
11800 end
)";

// One launch goes through the sweep and then one probe after another, with the `menu close` events
// ending the screens that the probes hold open. A probe's frame in the script therefore depends on
// how long the ones before it take.
TEST(HarnessSession, SweepThenEveryProbeReadsAsADeveloperWouldReadIt) {
  Session s;
  q2host::HostOptions o = s.options(kSession);
  // With 40 canaries the text probe must report #40 as the last that resolves, and 41 to 50 as the
  // first ten misses.
  o.canaries = 40;
  const q2host::RunReport report = q2host::run_host(o);
  ASSERT_TRUE(report.ok) << report.error;
  const auto& lines = report.lines;
  const std::string armed =
      "mapsweep: ARMED by " + s.marker("mapsweep.on") + " -- current room = Opening";
  const long at = find_line(lines, armed);
  ASSERT_GE(at, 0) << joined(lines);
  EXPECT_GT(at, find_line(lines, "q2host: timeline line 3: marker log-debug.on"));
  EXPECT_LT(at, find_line(lines, "q2host: timeline line 4: marker text-fix.off"));
  // One for each `marker create` in the script, quorvalerun.on counting twice because it is
  // removed and created again with another map.
  EXPECT_EQ(count_containing(lines, "ARMED by"), 9) << joined(lines);
  // The second creation's content, without a newline because the script gives none. The first
  // content has spaces and a newline around PedlarShop, yet the RUN START line below names it
  // bare.
  EXPECT_EQ(read_all(s.marker("quorvalerun.on")), "QV1_WardenLair");

  const auto h = harness_lines(lines);
  // Compares whole lines, so a changed count or a changed column width in the harness's output
  // fails here.
  auto has = [&](const std::string& line) {
    return std::find(h.begin(), h.end(), line) != h.end();
  };
  // Only the presence of these lines is checked, not their order. The numbers have to agree with
  // each other: 14 traits are 13 resolved and 1 raw, and 3 incantations are 2 and 1.
  for (const char* line : {
           "START total=12 previously-attempted=0 settle=1.5s",
           "BEGIN 1/12 QV1_Crossing",
           "END 1/12 QV1_Crossing ok=true MapArt=3 SpawnPoints=3",
           "END 5/12 QV1_Overlook ok=true MapArt=3 SpawnPoints=0",
           "END 12/12 QV1_WardenLair ok=true MapArt=3 SpawnPoints=3",
           "COMPLETE total=12 loaded-this-session=12 skipped-as-already-attempted=0",
           "TEXT canary: 40/128 resolved, last resolving = #40",
           "TEXT canary misses: 41,42,43,44,45,46,47,48,49,50",
           "TEXT Pellam-DuoRewards-          14 trait(s): 13 resolved, 1 RAW (first miss: "
           "Pellam-DuoRewards-Backdraft)",
           "TEXT Favour-                      3 incantation(s): 2 resolved, 1 RAW (first miss: "
           "Favour-Emberwake)",
           "FLIP: 6 card(s), 2 flipped; FlipFirstLight branch = pricing_quorvale.lua (prequel "
           "resources: QV1_Ember)",
           "GATE InstallValid=true (mod table) HiddenConfig=true",
           "GATE Orrin.RunStartGate: ObstacleData=true GetIdsInGroup=1",
           "GATE OrrinRunStartGate: ObstacleData=false GetIdsInGroup=0",
           "NPC:   AtriumExitDoor, CardAltarObject, Orrin.RunStartGate, VaelShrine",
           "FLIP: OpenCardScreen ok=true -- holding 25 s for a screencap",
           "DUO wrap: FireProjectile=function/Lua (control: CreateAnimation=function/C, "
           "CreateLoot=function/Lua, SetupMapState=function/Lua)",
           "DUO wrap: FireProjectile(DuoSpark) ok=true",
           "DUO traits: 14 registered under \"Pellam-DuoRewards-\"",
           "DUO forcing 3 option(s) onto the ZephraUpgrade menu",
           "DUO menu closed ok=true",
           "RUN START biome=Thicket then=PedlarShop",
           "RUN CHAIN -> PedlarShop (modded=true)",
           "BOON shop: 3 ware(s) in the world",
           "BOON shop: hero teleported onto ware 1 -- screencap-ready for 8s",
           "BOON menu closed ok=true",
           "RUN CHAIN -> QV1_WardenLair (modded=true)",
           "BINK PreloadVideos QV1_WardenIdle ok=true",
           "BINK enemy QV1_Warden id=50002 health=900",
           "BINK vulnerable=true",
       }) {
    EXPECT_TRUE(has(line)) << line << "\n" << joined(h);
  }
  // The space after "trait" keeps the summary line "DUO traits: 14 registered" out of this count.
  EXPECT_EQ(count_containing(h, "DUO trait "), 12);
  EXPECT_EQ(count_containing(h, "BINK hold: boss health=900 room=QV1_WardenLair"), 20);
  EXPECT_EQ(count_containing(h, "RUN STATE room=QV1_WardenLair modded=true ActiveEnemies=2"), 10);
  // The prequel video reaches the engine through the redirect table, the control from the host.
  EXPECT_GE(find_line(lines, "q2host: video QV1_WardenIdle: pre-loaded from " + s.mods +
                                 "/plugins_data/Orrin-Yorvath/Content/Movies/"),
            0);
  // The host's own count of the encounter's enemies backs the ActiveEnemies=2 that the harness
  // reports for the same room.
  EXPECT_GE(
      find_line(lines, "q2host: game: encounter QV1_WardenFight in QV1_WardenLair: 2 enemies"), 0);
}

// The fatal map and the resume ---------------------------------------------------------------

const char* kSweepOnly = "0 marker create mapsweep.on\n60 run start\n1800 end\n";

TEST(HarnessResume, AMapThatKillsTheProcessIsSkippedByTheNextLaunch) {
  Session s;
  q2host::HostOptions fatal = s.options(kSweepOnly);
  // The fatal map ends the whole process, so this launch runs in a child, and its log goes to a
  // file because a report in the child's memory would be lost with it.
  fatal.fatal_map = "QV1_Overlook";
  fatal.log_file = s.dir / "first.log";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    q2host::run_host(fatal);
    // If the launch does return, _exit keeps the child from running on into the parent's checks
    // and the remaining tests, and its status 0 then fails the comparison with 137 below.
    _exit(0);  // the fatal map never let it get here
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit status means something only for a child that exited by itself; one ended by a signal
  // stops the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 137);
  // Everything up to the kill is on disk, the progress file names the fatal map last.
  const std::string first = read_all(fatal.log_file);
  EXPECT_NE(first.find("mapsweep: BEGIN 5/12 QV1_Overlook\n"), std::string::npos) << first;
  // It must be the very last line: nothing may be logged once the fatal load has begun.
  EXPECT_TRUE(
      first.ends_with("q2host: map QV1_Overlook: fatal -- the process dies during this load\n"))
      << first;
  EXPECT_EQ(first.find("END 5/12"), std::string::npos);
  // The fifth name is there although its END line is not, so a map is recorded before it is
  // loaded. That order is what lets the next launch skip the map that killed this one.
  EXPECT_EQ(read_all(s.marker("mapsweep-progress.txt")),
            "QV1_Crossing\nQV1_Hollow01\nQV1_Hollow02\nQV1_Hollow03\nQV1_Overlook\n");

  // The same session without the fatal map: the progress file is still on disk, and its five names
  // become previously-attempted=5.
  const auto h = harness_lines(s.run(kSweepOnly));
  // Asserted because a line that isn't found gives a negative index, which the cast below would
  // turn into a huge one.
  ASSERT_GE(find_line(h, "START"), 0) << joined(h);
  EXPECT_EQ(h[static_cast<std::size_t>(find_line(h, "START"))],
            "START total=12 previously-attempted=5 settle=1.5s");
  // Numbering goes on from the full list, so the first map is 6/12 and not 1/7; five skipped and
  // seven loaded make up the twelve.
  EXPECT_EQ(h[static_cast<std::size_t>(find_line(h, "BEGIN"))], "BEGIN 6/12 QV1_Ruins01");
  EXPECT_EQ(count_containing(h, "QV1_Overlook"), 0);
  EXPECT_GE(find_line(h, "COMPLETE total=12 loaded-this-session=7 skipped-as-already-attempted=5"),
            0);
}

// Verbs and faults ------------------------------------------------------------------------------

TEST(HarnessTimeline, MarkerContentIsTheRestOfTheLineAsItStands) {
  Session s;
  s.run(
      "0 marker create duoprobe.on  Ivesta-DuoRewardsExtra \\n\n1 marker create textprobe.on\n"
      "2 marker create gateprobe.on x\n3 marker remove gateprobe.on\n");
  // One space ends the name and the second belongs to the content. The timeline holds a backslash
  // and an n, doubled here for C++, which becomes a real newline in the file.
  EXPECT_EQ(read_all(s.marker("duoprobe.on")), " Ivesta-DuoRewardsExtra \n");
  // Checked before the content, since read_all gives an empty string for a missing file too.
  EXPECT_TRUE(fs::is_regular_file(s.marker("textprobe.on")));
  EXPECT_EQ(read_all(s.marker("textprobe.on")), "");
  EXPECT_FALSE(fs::exists(s.marker("gateprobe.on")));
}

struct BadHarnessLine {
  const char* text;
  std::string error;
};

// Compared word for word with the parser's message, so a new marker name or another order there
// needs the same change here.
constexpr const char* kMarkerList =
    "binkprobe.on, boonprobe.on, duoprobe.on, flipprobe.on, gateprobe.on, installpanel.on, "
    "mapsweep.on, quorvalerun.on, textprobe.on, arena-probe.on, install-panel.off, log-debug.on, "
    "probe-sjson-stub, sjson-passthrough, text-fix.off, write-guard.on";

class HarnessTimelineRefuses : public ::testing::TestWithParam<BadHarnessLine> {};

// Only the parser runs, no host. The expected text is the complete message, file name and line
// number included.
TEST_P(HarnessTimelineRefuses, NamingTheLine) {
  std::string error;
  EXPECT_FALSE(q2host::parse_timeline(GetParam().text, "t.txt", &error));
  EXPECT_EQ(error, GetParam().error);
}

// The order of the checks shows in the messages: `remove a.on b` is refused for its extra argument
// although a.on is not in the list of markers, and ../escape.on for not being a plain file name
// rather than for being unknown.
INSTANTIATE_TEST_SUITE_P(
    Lines, HarnessTimelineRefuses,
    ::testing::Values(
        BadHarnessLine{"5 marker", "t.txt:1: marker: expects create NAME [CONTENT] or remove NAME"},
        BadHarnessLine{"5 marker create ../escape.on",
                       "t.txt:1: marker: NAME must be a file name in the mods root"},
        BadHarnessLine{"5 marker remove a.on b", "t.txt:1: marker: remove expects only NAME"},
        // Files the runtime or the loader reads are not markers, whatever the verb.
        BadHarnessLine{"5 marker create bootstrap.lua pwned",
                       "t.txt:1: marker: bootstrap.lua is not a marker name; the markers are " +
                           std::string(kMarkerList)},
        BadHarnessLine{"5 marker create enabled-mods.txt",
                       "t.txt:1: marker: enabled-mods.txt is not a marker name; the markers are " +
                           std::string(kMarkerList)},
        BadHarnessLine{"5 marker remove bootstrap.lua",
                       "t.txt:1: marker: bootstrap.lua is not a marker name; the markers are " +
                           std::string(kMarkerList)},
        BadHarnessLine{"5 menu open", "t.txt:1: menu: expects close"},
        BadHarnessLine{"5 fault map-raise", "t.txt:1: fault: expects one map NAME"},
        BadHarnessLine{"5 fault no-frame now", "t.txt:1: fault: takes no argument"}));

struct FaultCase {
  std::string name;
  std::string timeline;
  std::string line;  // text of a log line the fault must bring about
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class HarnessFault : public ::testing::TestWithParam<FaultCase> {};

TEST_P(HarnessFault, TakesTheHarnessDownItsFailurePath) {
  Session s;
  const auto lines = s.run(GetParam().timeline);
  EXPECT_GE(count_containing(lines, GetParam().line), 1) << joined(lines);
  // The fault has to be caught inside the harness: its own failure line appears, and the host
  // never sees the frame function fail.
  EXPECT_EQ(count_containing(lines, "q2host: frame function failed"), 0);
}

// MapRaise leaves 2 of the 3 map objects and spawn points that a healthy sweep counts on this map,
// and its text stops at "err=" so that the raised message is left open. RoomName sets its fault at
// frame 100, between the run start at 60 and the poll at call 120, which is then the first to meet
// a room.
INSTANTIATE_TEST_SUITE_P(
    Table, HarnessFault,
    ::testing::Values(
        FaultCase{"MapRaise",
                  "0 fault map-raise QV1_Crossing\n0 marker create mapsweep.on\n60 run start\n"
                  "500 end\n",
                  "END 1/12 QV1_Crossing ok=false MapArt=2 SpawnPoints=2 err="},
        FaultCase{"NoFrameFromTheStart", "0 fault no-frame\n30 end\n",
                  "global OnHostFrame() is nil -- harness not installed (this is the OFF state, "
                  "not an error)"},
        FaultCase{"TextProbe", "0 fault text-probe\n0 marker create textprobe.on\n300 end\n",
                  "TEXT probe failed: "},
        FaultCase{"RoomName",
                  "0 marker create boonprobe.on\n60 run start\n100 fault room-name\n400 end\n",
                  "poll failed: "}),
    [](const auto& info) { return info.param.name; });

// Events of frame N have acted by the N-th call of the frame function: the harness's poll at
// that call (a multiple of 120) already sees the run's first room, or the room of a map just
// loaded. The marker removed at frame N + 1 logs the line the armed line must come before.
struct AtTheirFrame {
  std::string name;
  std::string timeline;
  std::string marker;
  std::string room;
};

void PrintTo(const AtTheirFrame& c, std::ostream* os) { *os << c.name; }

class HarnessEventsAtTheirFrame : public ::testing::TestWithParam<AtTheirFrame> {};

TEST_P(HarnessEventsAtTheirFrame, ArmAtThePollOfThatCall) {
  Session s;
  const auto lines = s.run(GetParam().timeline);
  const long armed = find_line(lines, "mapsweep: ARMED by " + s.marker(GetParam().marker) +
                                          " -- current room = " + GetParam().room);
  const long next_frame =
      find_line(lines, "q2host: timeline line ", ": marker text-fix.off was not there");
  ASSERT_GE(armed, 0) << joined(lines);
  ASSERT_GE(next_frame, 0) << joined(lines);
  EXPECT_LT(armed, next_frame) << joined(lines);
  EXPECT_EQ(count_containing(lines, "ARMED by "), 1) << joined(lines);
}

// 600 is a multiple of 120, and both timelines end at 700, before the poll at 720. An event acting
// one frame late would therefore miss its only poll: RunStart would not arm at all, and MapLoad,
// whose marker appears after the poll at 480, would name Opening instead of Atrium.
INSTANTIATE_TEST_SUITE_P(
    Table, HarnessEventsAtTheirFrame,
    ::testing::Values(
        AtTheirFrame{"RunStart",
                     "0 marker create mapsweep.on\n600 run start\n601 marker remove text-fix.off\n"
                     "700 end\n",
                     "mapsweep.on", "Opening"},
        AtTheirFrame{"MapLoad",
                     "0 run start\n599 marker create boonprobe.on\n600 map load Atrium\n"
                     "601 marker remove text-fix.off\n700 end\n",
                     "boonprobe.on", "Atrium"}),
    [](const auto& info) { return info.param.name; });

// A room entered at the run's start frame or the next one stays the current room: the run's
// first room arrived before it.
TEST(HarnessEventsAtTheirFrame, ARoomRightAfterTheRunStartIsKept) {
  Session s;
  // The room comes in the start's own frame or one later, both for a run started at frame 0 and
  // for one started at frame 50.
  for (const char* timeline :
       {"0 run start\n1 room FaultHall\n30 end\n", "0 run start\n0 room FaultHall\n30 end\n",
        "50 run start\n50 room FaultHall\n80 end\n", "50 run start\n51 room FaultHall\n80 end\n"}) {
    SCOPED_TRACE(timeline);
    q2host::HostOptions o = s.options(timeline);
    // Reads two names at the end of the launch: the current room, which the `room` event changes,
    // and the room of the loaded map, which stays Opening because no map load follows.
    o.end_probe = "return CurrentRun.CurrentRoom.Name .. ' ' .. MapState.RoomName";
    const q2host::RunReport report = q2host::run_host(o);
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_EQ(report.launches.at(0).end_probe, "FaultHall Opening") << joined(report.lines);
  }
}

// A fault of frame 0 is set before the late phase: the install-time text probe meets it.
TEST(HarnessEventsAtTheirFrame, AFaultAtFrameZeroReachesTheInstallTimeProbe) {
  Session s;
  // Written straight to disk rather than by a timeline event, so the marker is already there when
  // the launch begins.
  write_file(s.marker("textprobe.on"), "");
  // No run starts, and 30 frames end before the first poll at call 120, so the failure line can
  // come only from the probe made at install time.
  const auto lines = s.run("0 fault text-probe\n30 end\n");
  const long failed = find_line(lines, "TEXT probe failed: ");
  ASSERT_GE(failed, 0) << joined(lines);
  // The fault's own line, then the failed probe, then the end of the late phase: this order shows
  // that the fault was set early enough.
  EXPECT_LT(failed, find_line(lines, "bootstrap complete (late)")) << joined(lines);
  EXPECT_LT(find_line(lines, "q2host: timeline line 1: fault text-probe on"), failed);
}

}  // namespace

// The second display's call logs and pictures as a reader relies on them: each record carries the
// launch frame of the event that caused it, a call that raises is logged with what it raised, a
// poll shows the record the companion received, and every file is valid UTF-8 JSON whatever
// bytes the game's texts hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "companion_launch.hpp"

namespace {

using q2host_test::JValue;
using q2host_test::Launch;

std::vector<JValue> calls_of(const std::vector<JValue>& records, const std::string& fn) {
  std::vector<JValue> out;
  std::copy_if(records.begin(), records.end(), std::back_inserter(out),
               [&](const JValue& r) { return r["fn"].text == fn; });
  return out;
}

TEST(CompanionTrace, RecordsCarryTheLaunchFrameOfTheEventThatCausedThem) {
  Launch l(
      "0 companion on\n0 select traits\n1 select traits\n2 run start\n180 proof on\n"
      "200 end\n");
  ASSERT_TRUE(l.report.ok) << l.report.error;
  const std::vector<JValue> bridge = l.records("bridge.jsonl");
  ASSERT_GE(bridge.size(), 4u);
  // Each `select` asks whether the companion is switched on: the one of frame 0 at frame 0, the
  // one of frame 1 at frame 1, before the first frame-function call's tick (frame 1 as well). The
  // run starts later, so no map load's fence cuts the frame-1 select short.
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(bridge[i]["fn"].text, "dualscreen_enabled") << i;
    EXPECT_EQ(bridge[i]["frame"].number, i == 0 ? 0 : 1) << i;
  }
  EXPECT_EQ(bridge[3]["fn"].text, "dualscreen_canvas");

  // Proof mode on at 180: the blanking, the probe's group and its spawn, and the picture that
  // shows it, all at 180.
  const auto probe_groups = std::find_if(bridge.begin(), bridge.end(), [](const JValue& r) {
    return r["fn"].text == "dualscreen_groups" && r["args"][0].strings().size() == 1 &&
           r["args"][0].strings()[0] == "Q2DS_Probe";
  });
  ASSERT_NE(probe_groups, bridge.end());
  EXPECT_EQ((*probe_groups)["frame"].number, 180);
  const std::vector<JValue> clears = calls_of(bridge, "dualscreen_clear");
  ASSERT_FALSE(clears.empty());
  EXPECT_EQ(clears.back()["frame"].number, 180);
  for (const JValue& r : bridge) {
    if (r["fn"].text == "dualscreen_probe_ready" && r["result"].boolean) {
      EXPECT_GE(r["frame"].number, 180);
    }
  }
  const double generation = (*probe_groups)["args"][3].number;
  const std::vector<JValue> spawns = calls_of(l.records("engine.jsonl"), "SpawnObject");
  ASSERT_FALSE(spawns.empty());
  EXPECT_EQ(spawns.back()["frame"].number, 180);
  const std::vector<JValue> pictures = l.pictures();
  const auto probe_picture = std::find_if(pictures.begin(), pictures.end(), [&](const JValue& p) {
    return p["generation"].number == generation;
  });
  ASSERT_NE(probe_picture, pictures.end());
  EXPECT_EQ((*probe_picture)["frame"].number, 180);
}

// Every raising destroy is in the engine log at the frame it was made, naming the ids it was
// given and what it raised; the companion's log line counts the same ids.
TEST(CompanionTrace, ARaisingDestroyIsLoggedWithWhatItRaised) {
  Launch l(
      "0 companion on\n1 run start\n10 fault destroy-raise 3\n30 proof on\n60 proof off\n"
      "90 proof on\n120 proof off\n150 end\n");
  ASSERT_TRUE(l.report.ok) << l.report.error;
  const std::vector<JValue> destroys = calls_of(l.records("engine.jsonl"), "DestroyObject");
  ASSERT_EQ(destroys.size(), 4u);
  std::vector<std::string> counts;
  for (const std::string& line : l.lines) {
    const std::string head = "dual screen destroy failed: count=";
    if (line.rfind(head, 0) == 0)
      counts.push_back(line.substr(head.size(), line.find(' ', head.size()) - head.size()));
  }
  ASSERT_EQ(counts.size(), 3u);
  const long frames[] = {30, 60, 90, 120};
  for (std::size_t i = 0; i < destroys.size(); ++i) {
    const JValue& d = destroys[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(d["frame"].number, frames[i]);
    EXPECT_EQ(d["role"].text, "destroy");
    EXPECT_FALSE(d["ids"].items.empty());
    if (i < 3) {
      EXPECT_EQ(d["result"]["raised"].text, "stand-in destroy failure");
      EXPECT_EQ(std::to_string(d["ids"].items.size()), counts[i]);
    } else {
      EXPECT_TRUE(d["result"].boolean);  // the fault is used up
    }
  }
}

// A poll's result is the record the companion received: `pointer_id`, and `mode` only on a
// mode gesture; a layout without a transform has no field for it.
TEST(CompanionTrace, PollsAndLayoutsShowWhatTheCompanionReceived) {
  Launch l(
      "0 companion on\n5 load save First\n60 tap 457 1032\n100 mode arcana\n"
      "130 layout bad missing\n140 end\n");
  ASSERT_TRUE(l.report.ok) << l.report.error;
  const std::vector<JValue> bridge = l.records("bridge.jsonl");
  std::multiset<std::string> kinds;
  for (const JValue& poll : calls_of(bridge, "dualscreen_poll")) {
    const JValue& g = poll["result"];
    if (g.type == JValue::Type::kNull) continue;
    kinds.insert(g["kind"].text);
    std::set<std::string> fields;
    for (const auto& [key, value] : g.fields) fields.insert(key);
    std::set<std::string> want = {"kind", "pointer_id", "zone", "x", "y", "generation"};
    if (g["kind"].text == "mode") want.insert("mode");
    EXPECT_EQ(fields, want) << "frame " << poll["frame"].number;
    EXPECT_EQ(g["pointer_id"].number, g["kind"].text == "cancel" ? -1 : 0);
  }
  // The barrier of the loaded save, the tap's down and up, the mode its completed tab tap sends,
  // and the one of the verb.
  EXPECT_EQ(kinds, (std::multiset<std::string>{"cancel", "down", "up", "mode", "mode"}));
  std::size_t missing = 0;
  for (const JValue& layout : calls_of(bridge, "dualscreen_layout")) {
    const bool bad = layout["frame"].number >= 130;
    EXPECT_EQ(layout["result"].fields.count("chromeBackground"), bad ? 0u : 1u);
    EXPECT_EQ(layout["result"].fields.count("background"), 1u);
    missing += bad ? 1 : 0;
  }
  EXPECT_GT(missing, 0u);
}

// Invalid UTF-8 from the game's texts and the bridge's answers reaches every file as U+FFFD,
// one for each invalid sequence, and each file still parses (the reader is strict about it).
TEST(CompanionTrace, InvalidUtf8BecomesReplacementCharactersInEveryFile) {
  Launch l(
      "0 companion on\n5 load save First\n20 trait add Bad\xff\xfe\xe2\x82Name\n"
      "60 epoch Ep\xc3(och\n90 epoch 7\n100 fault spawn-id x\xffy\n110 proof on\n130 end\n");
  ASSERT_TRUE(l.report.ok) << l.report.error;
  const std::string fffd = "\xEF\xBF\xBD";
  bool trait_shown = false;
  for (const JValue& picture : l.pictures()) {
    for (const JValue& group : picture["groups"].items) {
      for (const JValue& o : group["objects"].items) {
        trait_shown |= o["text"]["text"].text.rfind("Bad" + fffd + fffd + fffd + "Name", 0) == 0;
      }
    }
  }
  EXPECT_TRUE(trait_shown);
  const std::vector<JValue> epochs =
      calls_of(l.records("bridge.jsonl"), "dualscreen_content_epoch");
  EXPECT_TRUE(std::any_of(epochs.begin(), epochs.end(), [&](const JValue& r) {
    return r["result"].text == "Ep" + fffd + "(och";
  }));
  const std::vector<JValue> spawns = calls_of(l.records("engine.jsonl"), "SpawnObject");
  EXPECT_TRUE(std::any_of(spawns.begin(), spawns.end(),
                          [&](const JValue& r) { return r["result"].text == "x" + fffd + "y"; }));
}

}  // namespace

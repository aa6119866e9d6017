// Whole launches with the second display: the native proof picture and its files read back,
// the companion never touching an id of the host's own across map loads (both any-load orders),
// the toggle off staying idle, and the stand-in faults seen from outside.
#include "q2host/second_display.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include "../support/json_reader.hpp"
#include "host_test_support.hpp"
#include "q2host/launch.hpp"
#include "q2host/timeline.hpp"
#include "q2mods/second_screen.hpp"

namespace {

namespace ss = q2mods::second_screen;
// The visible canvas widths of the wide (trait) and the narrow (inventory) modes.
constexpr double kWide = ss::kModes[0].canvas_width;
constexpr double kNarrow = ss::kModes[2].canvas_width;
constexpr double kHeight = ss::kCanvasHeight;

using namespace q2host_test;
using q2test_json::JValue;
using q2test_json::parse_json;
using Json = JValue;

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every line of a JSONL file, parsed; a line that does not parse fails the test.
std::vector<Json> read_jsonl(const std::string& path) {
  std::vector<Json> out;
  std::istringstream in(read_text(path));
  std::string line;
  while (std::getline(in, line)) {
    out.push_back(parse_json(line));
  }
  return out;
}

// The pictures' JSON files in running order.
std::vector<std::string> picture_files(const std::string& dir) {
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const bool numbered =
        name.size() == 9 && name.substr(4) == ".json" && name.find_first_not_of("0123456789") == 4;
    if (numbered) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Width and height from a PNG's header.
std::pair<int, int> png_size(const std::string& path) {
  const std::string bytes = read_text(path);
  if (bytes.size() < 24 || bytes.compare(1, 3, "PNG") != 0) return {0, 0};
  auto be32 = [&](std::size_t at) {
    int v = 0;
    for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
  };
  return {be32(16), be32(20)};
}

struct CompanionTree {
  TempDir dir;
  std::string mods = dir / "mods";
  std::string content = dir / "content";
  std::string out = dir / "out";
  explicit CompanionTree(bool toggle = true) {
    stage_repo_mods(mods);
    stage_repo_content(content);
    write_file(mods + "/enabled-mods.txt", toggle ? "Tallisk-DualScreen\n" : "\n");
  }
  q2host::HostOptions options(int frames) const {
    q2host::HostOptions o = quiet_options(mods, content);
    o.frames = frames;
    o.companion_dir = out;
    o.companion_proof = true;
    return o;
  }
};

// The id and generation of a proof line ("dual screen native proof: group=Q2DS_Probe id=N
// canvas=1920x1080 generation=G"), or nothing when `line` is not one.
std::optional<std::pair<double, double>> proof_line(const std::string& line) {
  const std::string head = "dual screen native proof: group=Q2DS_Probe id=";
  const std::string middle = " canvas=1920x1080 generation=";
  const auto at = line.find(middle);
  if (line.rfind(head, 0) != 0 || at == std::string::npos) return std::nullopt;
  const std::string id = line.substr(head.size(), at - head.size());
  const std::string generation = line.substr(at + middle.size());
  const auto digits = [](const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
  };
  if (!digits(id) || !digits(generation)) return std::nullopt;
  return std::make_pair(std::stod(id), std::stod(generation));
}

TEST(SecondDisplay, ProofPictureShowsTheProofTextAndItsFilesReadBack) {
  CompanionTree tree;
  const q2host::RunReport report = q2host::run_host(tree.options(30));
  ASSERT_TRUE(report.ok) << report.error;
  std::optional<std::pair<double, double>> proof;
  for (const std::string& line : report.lines) {
    if (auto seen = proof_line(line)) proof = seen;
  }
  ASSERT_TRUE(proof.has_value()) << joined(report.lines);

  const std::vector<std::string> pictures = picture_files(tree.out);
  ASSERT_FALSE(pictures.empty());
  const Json p = parse_json(read_text(pictures.back()));
  EXPECT_EQ(p["generation"].number, proof->second);
  EXPECT_EQ(p["canvas"]["width"].number, kWide);
  EXPECT_EQ(p["canvas"]["height"].number, kHeight);
  ASSERT_EQ(p["groups"].items.size(), 1u);
  EXPECT_EQ(p["groups"][0]["name"].text, "Q2DS_Probe");
  ASSERT_EQ(p["groups"][0]["objects"].items.size(), 1u);
  const Json& object = p["groups"][0]["objects"][0];
  EXPECT_EQ(object["id"].number, proof->first);
  EXPECT_EQ(object["name"].text, "BlankObstacle");
  EXPECT_EQ(object["animation"].text, "BoonIconFrame");
  EXPECT_EQ(object["x"].number, 960);
  EXPECT_EQ(object["y"].number, 540);
  EXPECT_EQ(object["scale_x"].number, 2);
  EXPECT_EQ(object["text"]["text"].text, "Native companion proof");
  EXPECT_EQ(object["text"]["size"].number, ss::probe_text::kFontSize);
  EXPECT_EQ(object["colour"].items.size(), 4u);
  EXPECT_EQ(object["parent"].type, JValue::Type::kNull);
  EXPECT_EQ(object["button"].type, JValue::Type::kNull);
  const std::string png = pictures.back().substr(0, pictures.back().size() - 5) + ".png";
  EXPECT_EQ(png_size(png), std::make_pair(static_cast<int>(kWide), static_cast<int>(kHeight)));

  for (const Json& call : read_jsonl(tree.out + "/bridge.jsonl")) {
    EXPECT_EQ(call["frame"].type, JValue::Type::kNumber);
    EXPECT_EQ(call["fn"].text.rfind("dualscreen_", 0), 0u) << call["fn"].text;
    EXPECT_EQ(call["args"].type, JValue::Type::kArray);
    EXPECT_EQ(call.fields.count("result"), 1u);
  }
  const std::vector<Json> engine = read_jsonl(tree.out + "/engine.jsonl");
  ASSERT_FALSE(engine.empty());
  std::set<std::string> roles;
  for (const Json& call : engine) {
    EXPECT_EQ(call["ids"].type, JValue::Type::kArray);
    roles.insert(call["fn"].text + "/" + call["role"].text);
  }
  EXPECT_EQ(roles, (std::set<std::string>{"CreateDrawGroup/create_group", "SpawnObject/spawn",
                                          "SetUnusable/make_unusable", "SetAnimation/animation",
                                          "CreateAnimation/create_animation",
                                          "CreateTextBox/text_create"}));
}

// Live objects at launch end, as "id name group alpha" lines.
const char* kLiveObjects = R"lua(
  local out = {}
  for id = 1, 256 do
    local o = GetObjectInfo(id)
    if o ~= nil then
      out[#out + 1] = o.Id .. " " .. o.Name .. " " .. o.Group .. " " .. o.Alpha
    end
  end
  return table.concat(out, "\n")
)lua";

class RecycledIds : public ::testing::TestWithParam<bool> {};

TEST_P(RecycledIds, TheCompanionNeverTouchesAnIdOfTheHostsOwn) {
  CompanionTree tree;
  q2host::HostOptions options = tree.options(120);
  options.hud_first = GetParam();
  options.end_probe = kLiveObjects;
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error;
  const auto& loads = report.launches.at(0).map_load_frames;
  ASSERT_GE(loads.size(), 3u);

  // Every id the companion names was spawned by it and has not crossed a map load since: a
  // load at frame M comes after that frame's tick, so a spawn at S is dead from M + 1 on.
  std::map<int, long> spawned;  // id -> frame of its latest companion spawn
  std::vector<int> before_a_load;
  for (const Json& call : read_jsonl(tree.out + "/engine.jsonl")) {
    const long frame = static_cast<long>(call["frame"].number);
    if (call["fn"].text == "SpawnObject") {
      spawned[static_cast<int>(call["result"].number)] = frame;
      continue;
    }
    for (const Json& id : call["ids"].items) {
      const int n = static_cast<int>(id.number);
      ASSERT_TRUE(spawned.count(n)) << "frame " << frame << ": id " << n;
      for (const long load : loads) {
        EXPECT_FALSE(spawned[n] <= load && load < frame)
            << call["fn"].text << " at frame " << frame << " names id " << n << " spawned at "
            << spawned[n] << " before the map load at frame " << load;
      }
    }
  }
  // The fence held until both deliveries arrived: no spawn in the frame of a load or the next.
  for (const auto& [id, frame] : spawned) {
    for (const long load : loads) {
      EXPECT_FALSE(frame > load && frame <= load + 1) << "spawn at " << frame << " after " << load;
    }
  }
  // The scenario is real: the host's own objects now hold ids that were the companion's, and
  // every one of them is as the host left it.
  int host_objects = 0;
  int recycled = 0;
  std::istringstream live(report.launches.at(0).end_probe);
  std::string line;
  while (std::getline(live, line)) {
    std::istringstream words(line);
    int id = 0;
    std::string name, group;
    double alpha = 0;
    words >> id >> name >> group >> alpha;
    if (group == "Q2DS_Probe") continue;
    ++host_objects;
    EXPECT_EQ(alpha, 1) << line;
    recycled += spawned.count(id) > 0 ? 1 : 0;
  }
  EXPECT_GT(host_objects, 3);
  EXPECT_GT(recycled, 0) << report.launches.at(0).end_probe;
}

INSTANTIATE_TEST_SUITE_P(AnyLoadOrder, RecycledIds, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "HudFirst" : "MapFirst"; });

TEST(SecondDisplay, ToggleOffStaysIdleAndSilent) {
  CompanionTree tree(false);
  const q2host::RunReport report = q2host::run_host(tree.options(60));
  ASSERT_TRUE(report.ok) << report.error;
  EXPECT_TRUE(picture_files(tree.out).empty());
  // The fence still follows map loads (it may blank and ask for content), nothing else.
  const std::set<std::string> allowed = {"dualscreen_enabled", "dualscreen_clear",
                                         "dualscreen_content_ready"};
  for (const Json& call : read_jsonl(tree.out + "/bridge.jsonl")) {
    EXPECT_TRUE(allowed.count(call["fn"].text)) << call["fn"].text;
    if (call["fn"].text == "dualscreen_enabled") {
      EXPECT_FALSE(call["result"].boolean);
    }
  }
  EXPECT_TRUE(read_text(tree.out + "/engine.jsonl").empty());
  for (const std::string& line : report.lines) {
    if (line.rfind("dual screen ", 0) == 0) {
      EXPECT_EQ(line.rfind("dual screen pristine helpers", 0), 0u) << line;
    }
  }
}

// The toggle line is read as the loader reads the enabled set, with the GUID from the pinned set.
TEST(SecondDisplay, ToggleLineReadAsTheLoaderReadsIt) {
  const struct {
    std::string text;
    bool on;
  } cases[] = {
      {"\xEF\xBB\xBFTallisk-DualScreen\n", true},  // an editor's byte-order mark
      {"Tallisk-DualScreen # second screen\n", true},
      {"  Tallisk-DualScreen\r\n", true},
      {"# Tallisk-DualScreen\n", false},
      {"Tallisk-DualScreenX\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    CompanionTree tree;
    write_file(tree.mods + "/enabled-mods.txt", c.text);
    const q2host::RunReport report = q2host::run_host(tree.options(10));
    ASSERT_TRUE(report.ok) << report.error;
    EXPECT_EQ(!picture_files(tree.out).empty(), c.on);
  }
}

// The host's own call of every effect function logs each of the 53 once: each really acts. The
// companion's launch before it, faults included, sets none of them off.
TEST(SecondDisplay, FaultsSeenFromOutside) {
  CompanionTree tree;
  std::string error;
  const auto timeline = q2host::parse_timeline(
      "0 companion on\n0 proof on\n1 run start\n40 fault destroy-raise 1\n50 proof off\n"
      "70 fault spawn-id abc\n72 proof on\n100 end\n",
      "faults.txt", &error);
  ASSERT_TRUE(timeline.has_value()) << error;
  q2host::HostOptions options = tree.options(0);
  options.companion_proof = false;
  options.timeline = std::make_shared<const q2host::Timeline>(*timeline);
  options.end_probe =
      "DebugAssert({ Condition = false, Text = 'end probe' })"
      " return tostring(pcall(CallEveryHostEffect, { Name = 'Probe' }))";
  const q2host::RunReport report = q2host::run_host(options);
  ASSERT_TRUE(report.ok) << report.error;
  const auto lines = launch_lines(report, 0);
  const long destroy_failed =
      find_line(lines, "dual screen destroy failed: count=1 error=stand-in destroy failure");
  const long disabled =
      find_line(lines, "dual screen disabled: invalid companion probe spawn id abc");
  EXPECT_GE(destroy_failed, 0) << joined(lines);
  EXPECT_GT(disabled, destroy_failed);
  const long probe = find_line(lines, "q2host: debug assert failed: end probe");
  ASSERT_GT(probe, disabled);
  std::set<std::string> effects;
  for (long i = 0; i < static_cast<long>(lines.size()); ++i) {
    const std::string& l = lines[static_cast<std::size_t>(i)];
    if (l.rfind("q2host: host effect: ", 0) != 0) continue;
    EXPECT_GT(i, probe) << "an effect acted before the end probe: " << l;
    effects.insert(l.substr(21));
  }
  EXPECT_EQ(effects.size(), 53u) << joined(lines);
}

}  // namespace

namespace {

// The display alone over an engine: what it accepts, and when a picture changes.
TEST(SecondDisplayBridge, HeldUpdatesAndBlankingDecideWhatIsShown) {
  q2host::Engine engine([](std::string_view) {});
  q2host::SecondDisplay display(engine, {true, false, ""});
  EXPECT_FALSE(display.canvas(1920, 1080, 1000, kHeight));
  EXPECT_FALSE(display.canvas(0, 1080, kWide, kHeight));
  EXPECT_TRUE(display.canvas(2400, 1080, kNarrow, kHeight));
  const int id = engine.objects.spawn("Icon", "Q2DS_A", 10, 20);
  ASSERT_TRUE(display.groups({"Q2DS_A"}, 1920, 1080, 3));
  EXPECT_FALSE(display.groups({"Q2DS_A"}, 1920, 1080, 2));  // an older generation
  display.end_of_frame();
  ASSERT_EQ(display.pictures_written(), 1);
  EXPECT_EQ(display.shown().width, kNarrow);
  EXPECT_EQ(display.shown().groups.at(0).objects.at(0).id, id);
  display.end_of_frame();
  EXPECT_EQ(display.pictures_written(), 1);  // nothing changed

  // Held: changes wait for the end; an abort keeps the committed picture.
  const auto token = display.update_begin(4);
  ASSERT_TRUE(token.has_value());
  EXPECT_FALSE(display.update_begin(4).has_value());  // one at a time, and a breach
  EXPECT_EQ(engine.screen->ownership_violations.size(), 1u);
  engine.objects.edit(id)->alpha = 0.5;
  display.end_of_frame();
  EXPECT_EQ(display.pictures_written(), 1);
  EXPECT_TRUE(display.update_end(4, *token));
  display.end_of_frame();
  EXPECT_EQ(display.pictures_written(), 2);
  EXPECT_EQ(display.shown().groups.at(0).objects.at(0).object.alpha, 0.5);
  const auto dropped = display.update_begin(5);
  engine.objects.edit(id)->alpha = 0;
  display.update_abort(5, *dropped);
  display.end_of_frame();
  EXPECT_EQ(display.pictures_written(), 2);
  EXPECT_EQ(display.shown().groups.at(0).objects.at(0).object.alpha, 0.5);

  display.clear(6);
  display.end_of_frame();
  EXPECT_EQ(display.pictures_written(), 3);
  EXPECT_TRUE(display.shown().groups.empty());
  display.set_content_ready_raise(true);
  EXPECT_THROW(display.content_ready(), q2mods::BridgeError);
  display.set_enabled(false);
  EXPECT_FALSE(display.groups({"Q2DS_A"}, 1920, 1080, 7));
}

// The display renders only when the scene or what is registered moved, and writes a picture only
// when what it shows differs; a new generation alone is no new picture.
TEST(SecondDisplayBridge, RendersOnlyWhenTheSceneMovedAndWritesOnlyWhatLooksDifferent) {
  q2host::Engine engine([](std::string_view) {});
  q2host::SecondDisplay display(engine, {true, false, ""});
  ASSERT_TRUE(display.canvas(1920, 1080, kWide, kHeight));
  const int id = engine.objects.spawn("Icon", "Q2DS_A", 10, 20);
  ASSERT_TRUE(display.groups({"Q2DS_A"}, 1920, 1080, 3));
  for (int i = 0; i < 5; ++i) display.end_of_frame();
  EXPECT_EQ(display.renders(), 1);
  EXPECT_EQ(display.pictures_written(), 1);

  struct Step {
    const char* what;
    std::function<void()> act;
    long renders;  // in all, after the step's frame
    int written;
  };
  const Step steps[] = {
      {"a write of the same value", [&] { engine.objects.edit(id)->alpha = 1; }, 2, 1},
      {"an object outside the groups", [&] { engine.objects.spawn("Rock", "World", 0, 0); }, 3, 1},
      {"a field no picture shows", [&] { engine.objects.edit(id)->angle = 90; }, 4, 1},
      {"a moved object", [&] { engine.objects.edit(id)->x = 11; }, 5, 2},
      {"the same groups again, a new generation", [&] { display.groups({"Q2DS_A"}, 1, 1, 4); }, 6,
       2},
      {"a narrower canvas", [&] { display.canvas(1920, 1080, kNarrow, kHeight); }, 7, 3},
      {"a blanking", [&] { display.clear(5); }, 8, 4},
      {"a blanking after a blanking", [&] { display.clear(6); }, 9, 4},
      {"a map load's empty scene", [&] { engine.objects.clear(); }, 10, 4},
      {"nothing", [] {}, 10, 4},
  };
  for (const Step& step : steps) {
    step.act();
    display.end_of_frame();
    display.end_of_frame();
    EXPECT_EQ(display.renders(), step.renders) << step.what;
    EXPECT_EQ(display.pictures_written(), step.written) << step.what;
  }
  // Gestures are stamped with the generation shown, even when it brought no new picture.
  EXPECT_EQ(display.shown().generation, 6);
}

// The bridge contract of held updates: only an end or an abort closes one, a blanking does not;
// every way of losing track of a token is a breach.
TEST(SecondDisplayBridge, OnlyAnEndOrAnAbortClosesAHeldUpdateAndEveryOrphanIsReported) {
  q2host::Engine engine([](std::string_view) {});
  q2host::SecondDisplay display(engine, {true, false, ""});
  ASSERT_TRUE(display.canvas(1920, 1080, kWide, kHeight));
  const int id = engine.objects.spawn("Icon", "Q2DS_A", 10, 20);
  ASSERT_TRUE(display.groups({"Q2DS_A"}, 1920, 1080, 3));
  display.end_of_frame();
  ASSERT_EQ(display.pictures_written(), 1);
  const auto& violations = engine.screen->ownership_violations;

  const auto token = display.update_begin(4);
  ASSERT_TRUE(token.has_value());
  EXPECT_FALSE(display.update_begin(5).has_value());
  ASSERT_EQ(violations.size(), 1u);
  EXPECT_EQ(violations.back(),
            "dualscreen_update_begin [5] from the companion while the held update [4, 1] is open");
  // Blankings, by clear and by an empty group list, leave it open: the held picture stays.
  engine.objects.edit(id)->alpha = 0.5;
  display.clear(5);
  EXPECT_TRUE(display.groups({}, 1920, 1080, 6));
  display.end_of_frame();
  EXPECT_EQ(display.pictures_written(), 1);
  ASSERT_EQ(violations.size(), 2u);  // and it shows a generation that was blanked
  EXPECT_EQ(violations.back(),
            "the second display still shows generation 3 after generation 6 was blanked");
  EXPECT_FALSE(display.update_end(4, *token + 1));
  EXPECT_EQ(violations.back(),
            "dualscreen_update_end [4, 2] from the companion: the open held update is [4, 1]");
  display.launch_ended(true);  // still being worked on: not an orphan yet
  ASSERT_EQ(violations.size(), 3u);
  display.launch_ended(false);
  ASSERT_EQ(violations.size(), 4u);
  EXPECT_EQ(violations.back(),
            "the held update [4, 1] was neither ended nor aborted when the launch ended");

  // The abort drops it; the blanking registered since then shows at last.
  display.update_abort(4, *token);
  display.end_of_frame();
  EXPECT_EQ(display.pictures_written(), 2);
  EXPECT_TRUE(display.shown().groups.empty());
  display.update_abort(4, *token);
  EXPECT_FALSE(display.update_end(4, *token));
  ASSERT_EQ(violations.size(), 6u);
  EXPECT_EQ(violations[4],
            "dualscreen_update_abort [4, 1] from the companion: no held update is open");
  EXPECT_EQ(violations[5],
            "dualscreen_update_end [4, 1] from the companion: no held update is open");
  display.launch_ended(false);
  EXPECT_EQ(violations.size(), 6u);
}

}  // namespace

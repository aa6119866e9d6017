// Plugin isolation: the hostile example plugin raises from every callback kind, beside the other
// example plugins and a well-behaved fixture. Everything else loads and works as if it were
// absent, and each of its failures is logged exactly once, where the runtime logs that kind.
#include "q2host/runtime_registry.hpp"
#include "reliability_support.hpp"

namespace {

using namespace q2rel;

constexpr int kFrames = 30;

q2host::RunReport launch(Tree& tree) {
  q2host::HostOptions options = quiet_options(tree.mods, tree.content);
  options.frames = kFrames;
  options.end_probe = "local mods = " + q2host::runtime_member_lua("rom") +
                      ".mods\n"
                      "return type(mods['Hostile-Raiser']) .. ' ' .. type(mods['Reliab-Good'])";
  return q2host::run_host(options);
}

struct Failure {
  std::string where;  // what the line starts with
  std::string what;   // and what it contains
};

TEST(PluginIsolation, AHostilePluginFailsAloneAndEachFailureIsLoggedOnce) {
  Tree calm(false);
  calm.add_plugin(kGoodGuid, kGoodMain);
  Tree hostile(true);
  hostile.add_plugin(kGoodGuid, kGoodMain);

  const q2host::RunReport without = launch(calm);
  const q2host::RunReport with = launch(hostile);
  expect_healthy(without, kFrames);
  expect_healthy(with, kFrames);
  const auto lines = launch_lines(with, 0);

  // Everything but the hostile plugin's own lines is as in the launch without it.
  std::vector<std::string> others;
  for (const auto& l : stable_lines(lines, hostile)) {
    if (l.find("Hostile-Raiser") == std::string::npos &&
        l.find("hostile raiser: ") == std::string::npos && l.rfind("[info] plugins: ", 0) != 0) {
      others.push_back(l);
    }
  }
  std::vector<std::string> expected;
  for (const auto& l : stable_lines(launch_lines(without, 0), calm)) {
    if (l.rfind("[info] plugins: ", 0) != 0) expected.push_back(l);
  }
  EXPECT_EQ(others, expected) << joined(lines);
  for (const char* line : {"[info] reliab good: loaded", "[info] reliab good: all loaded",
                           "[info] reliab good: pre Main.lua", "[info] reliab good: post Main.lua",
                           "[info] reliab good: post RoomLogic.lua"}) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1) << line;
  }
  // The registry lost the hostile plugin only; the good fixture's patch reached the cache.
  EXPECT_EQ(with.launches[0].end_probe, "nil table");
  EXPECT_EQ(without.launches[0].end_probe, "nil table");
  const std::string baked = Tree::read(good_baked_file(hostile));
  EXPECT_NE(baked.find("// reliab good"), std::string::npos) << good_baked_file(hostile);

  // One line per failure, in the runtime's own wording for each kind.
  const std::vector<Failure> failures = {
      {"[error] plugin Hostile-Raiser errored:", ""},
      {"[error]   ", "hostile raiser: top level raised after registering its callbacks"},
      {"[error] on_all_mods_loaded #", "hostile raiser: all-loaded callback raised"},
      {"[error] on_import.pre(\"Main.lua\") listener #", "pre-import listener raised for Main.lua"},
      {"[error] on_import.post(\"Main.lua\") listener #",
       "post-import listener raised for Main.lua"},
      {"[error] on_import.post(\"RoomLogic.lua\") listener #",
       "post-import listener raised for RoomLogic.lua"},
      {"[error] sjson: " + hostile.content + "/Game/Fonts.sjson -> ", "hostile raiser: sjson hook"},
      {"[error] sjson: " + hostile.content + "/Game/Animations/Effects.sjson -> ",
       "hook returned table, expected string"},
      {"[error] sjson: " + hostile.content + "/Game/Obstacles/Props.sjson -> ",
       "hook returned nil, expected string"},
  };
  for (const Failure& f : failures) {
    const long n = std::count_if(lines.begin(), lines.end(), [&](const std::string& l) {
      return l.rfind(f.where, 0) == 0 && l.find(f.what) != std::string::npos;
    });
    EXPECT_EQ(n, 1) << f.where << " ... " << f.what << "\n" << joined(lines);
  }
  // Each hostile message appears once in the whole launch (tracebacks repeat only frames).
  for (const char* message : {"top level raised", "all-loaded callback raised",
                              "pre-import listener raised", "sjson hook raised"}) {
    EXPECT_EQ(count_containing(lines, message), 1) << message;
  }
  EXPECT_EQ(count_containing(lines, "post-import listener raised"), 2);
  // The wrong-typed settings were written back as text, not lost and not fatal.
  const std::string cfg = Tree::read(hostile.mods + "/config/Hostile-Raiser.cfg");
  EXPECT_NE(cfg.find("Count = \"table: "), std::string::npos) << cfg;
  EXPECT_NE(cfg.find("Callback = \"function: "), std::string::npos) << cfg;
}

}  // namespace

// The screen engine in-process: selectors (an empty one means every object), the primitives'
// effects on the object store, draw-group order, id recycling, and the faults and the trace
// that apply only to calls from the companion's code.
#include "q2host/screen_engine.hpp"

#include <gtest/gtest.h>

#include <lua.hpp>
#include <set>
#include <string>

#include "q2host/content_scripts.hpp"
#include "q2host/engine.hpp"
#include "q2host/lua_state.hpp"
#include "q2host/protected.hpp"
#include "q2host/script_threads.hpp"

namespace {

// Flattens each traced call into one string that tests can compare whole, such as
// "DestroyObject/destroy 2 -> true". Each id brings its own leading space, so a call without ids
// reads "SpawnObject/spawn -> 2".
struct Recorder : q2host::CompanionTrace {
  std::vector<std::string> calls;
  void engine_call(const q2host::CompanionCall& call) override {
    std::string ids;
    for (const int id : call.ids) ids += " " + std::to_string(id);
    calls.push_back(call.fn + "/" + call.role + ids + " -> " + q2host::json_text(call.result));
  }
};

class ScreenEngine : public ::testing::Test {
 protected:
  // The log callback writes to lines through this, so lines is declared ahead of engine. The
  // bindings are registered inside a protected call because a Lua error raised outside one would
  // abort the process; the lambda captures nothing and receives the engine through ud.
  ScreenEngine() : engine([this](std::string_view line) { lines.emplace_back(line); }) {
    engine.threads = std::make_unique<q2host::ScriptThreads>(state.get(), engine);
    q2host::run_protected(
        state.get(),
        [](lua_State* L, void* ud) {
          q2host::register_engine_bindings(L, static_cast<q2host::Engine*>(ud));
        },
        &engine);
    engine.screen->trace = &trace;
  }

  // Runs `code` as a chunk named `chunk`; returns what it returns (tostring) or "error: ...".
  std::string run(const std::string& code, const std::string& chunk = "=test") {
    // The chunk name is more than a label: it appears in error messages, and the engine uses it to
    // tell the companion's code from the host's.
    std::string error;
    if (!q2host::evaluate_chunk(state.get(), code, chunk, 1, &error)) {
      // Keeps the first line of the error, so a traceback after it does not enter comparisons.
      // Without a newline the whole message is kept.
      return "error: " + error.substr(0, error.find('\n'));
    }
    lua_State* L = state.get();
    // luaL_tolstring pushes the text on top of the chunk's result, so two values have to be
    // popped, and the text must be copied out before that.
    std::string out = luaL_tolstring(L, -1, nullptr);
    lua_pop(L, 2);
    return out;
  }
  // Dereferences the lookup directly, so the id must exist.
  const q2host::GameObject& object(int id) { return *engine.objects.find(id); }

  // Declared first and so destroyed last: the engine's script threads are built on this Lua state
  // and must go before it closes.
  q2host::LuaState state;
  std::vector<std::string> lines;
  q2host::Engine engine;
  Recorder trace;
};

// On an empty store these become ids 1 to 3 at X 10, 20 and 30. The trailing space lets a test
// append more code directly.
constexpr const char* kThree =
    "for i = 1, 3 do SpawnObject({ Name = 'Icon' .. i, Group = 'G', X = i * 10, Y = 5 }) end ";

TEST_F(ScreenEngine, AnEmptySelectorMeansEveryObject) {
  struct Case {
    const char* call;
    double alphas[3];
  };
  // An empty Ids list selects everything, just like no selector, whereas an id that matches no
  // object selects nothing.
  const Case cases[] = {
      {"SetAlpha({ Id = 2, Fraction = 0.5 })", {1, 0.5, 1}},
      {"SetAlpha({ Ids = { 1, 3 }, Fraction = 0.25 })", {0.25, 1, 0.25}},
      {"SetAlpha({ Names = { 'Icon3' }, Fraction = 0 })", {1, 1, 0}},
      {"SetAlpha({ DestinationId = 1, Fraction = 0.75 })", {0.75, 1, 1}},
      {"SetAlpha({ Fraction = 0.1 })", {0.1, 0.1, 0.1}},
      {"SetAlpha({ Ids = {}, Fraction = 0.2 })", {0.2, 0.2, 0.2}},
      {"SetAlpha({ Id = 99, Fraction = 0 })", {1, 1, 1}},
  };
  for (const Case& c : cases) {
    // Clearing the store also restarts the ids, so every row again finds its icons at 1 to 3 with
    // an alpha of 1.
    engine.objects.clear();
    // The call returns whether it found an object. The row for id 99 is the one whose alphas all
    // stay 1, so it expects "false".
    ASSERT_EQ(run(std::string(kThree) + "return " + c.call),
              c.alphas[0] == 1 && c.alphas[1] == 1 && c.alphas[2] == 1 ? "false" : "true")
        << c.call;
    for (int id = 1; id <= 3; ++id) {
      EXPECT_EQ(object(id).alpha, c.alphas[id - 1]) << c.call << " id " << id;
    }
  }
  EXPECT_EQ(run("return DestroyObject({})"), "true");
  EXPECT_EQ(engine.objects.size(), 0u);
}

TEST_F(ScreenEngine, PrimitivesChangeWhatTheyName) {
  // Order matters within this chunk: object 2 is attached before object 1 moves, so the move has a
  // child to carry along.
  run(std::string(kThree) +
      "SetScale({ Id = 1, Fraction = 2 }) SetScaleX({ Id = 1, Fraction = 0.5 })"
      " SetColorRGB({ Id = 1, Color = { 10, 20, 30 } }) SetAnimation({ DestinationId = 1,"
      " Name = 'Glow' }) CreateAnimation({ Name = 'Ring', DestinationId = 1 })"
      " CreateTextBox({ Id = 1, Text = 'Hello', Font = 'F', FontSize = 22, OffsetY = 9 })"
      " Attach({ Id = 2, DestinationId = 1, OffsetX = 5 })"
      " MoveObject({ Id = 1, OffsetX = 100, OffsetY = 200 })"
      " FlipHorizontal({ Id = 3 }) SetUnusable({ Id = 3 }) return 1");
  const q2host::GameObject& a = object(1);
  // The uniform scale and the X scale are kept apart: setting one to 0.5 leaves the other at 2.
  EXPECT_EQ(a.scale, 2);
  EXPECT_EQ(a.scale_x, 0.5);
  // The colour was given three components; the fourth is filled in as 255.
  EXPECT_EQ(a.colour, (std::array<double, 4>{10, 20, 30, 255}));
  EXPECT_EQ(a.animation, "Glow");
  // CreateAnimation adds an overlay and leaves the object's own animation, "Glow", in place.
  EXPECT_EQ(a.overlays, std::vector<std::string>{"Ring"});
  ASSERT_TRUE(a.text_box.has_value());
  EXPECT_EQ(a.text, "Hello");
  EXPECT_EQ(a.text_box->size, 22);
  EXPECT_EQ(a.text_box->offset_y, 9);
  EXPECT_EQ(std::make_pair(a.x, a.y), std::make_pair(100.0, 200.0));
  // The attached child moved along with its parent.
  EXPECT_EQ(object(2).parent, 1);
  // The parent started at (10, 5) and the move put it at (100, 200), so the offsets act as a
  // position, not a distance. The child follows at 100 + 5 and 200 + 0.
  EXPECT_EQ(std::make_pair(object(2).x, object(2).y), std::make_pair(105.0, 200.0));
  EXPECT_TRUE(object(3).flip_x);
  EXPECT_EQ(run("return IsUsable({ Id = 3 })"), "false");
  EXPECT_EQ(run("local l = GetLocation({ Id = 2 }) return l.X .. ',' .. l.Y"), "105,200");
  EXPECT_EQ(run("return SetAlpha({ Id = 'x' })"),
            "error: test:1: SetAlpha: Id must be an object id, got string");
  EXPECT_EQ(run("return SetAlpha(2, 0.5)"), "true");  // the host's own positional form
}

TEST_F(ScreenEngine, DrawGroupsKeepTheirOrderAndIdsRecycleOnAMapLoad) {
  run("CreateDrawGroup({ Name = 'A' }) CreateDrawGroup({ Name = 'B' }) CreateDrawGroup({ Name = "
      "'C' })"
      " InsertDrawGroupInFront({ Name = 'C', DestinationName = 'A' }) return 1");
  // In front of A means directly after it in the list, so A, B, C becomes A, C, B.
  EXPECT_EQ(engine.screen->draw_groups, (std::vector<std::string>{"A", "C", "B"}));
  EXPECT_EQ(run(std::string(kThree) + "return SpawnObject({ Name = 'X' })"), "4");
  // Three icons and X used ids 1 to 4. The map load starts over at 1, so an id held across it can
  // name a different object.
  EXPECT_EQ(run("LoadMap('Next') return SpawnObject({ Name = 'Y' })"), "1");
  EXPECT_EQ(object(1).name, "Y");
}

TEST_F(ScreenEngine, FaultsAndTheTraceApplyToCompanionCallsOnly) {
  // Both faults are armed before the host's own spawn, which must neither suffer them nor use them
  // up.
  engine.screen->spawn_id_fault = "abc";
  engine.screen->destroy_raise = 1;
  EXPECT_EQ(run("return SpawnObject({ Name = 'Host' })"), "1");
  EXPECT_TRUE(trace.calls.empty());
  // A part in one of the companion's folders.
  const std::string companion = "@runtime/dual_screen/env/test.lua";
  EXPECT_EQ(run("return SpawnObject({ Name = 'Mine' })", companion), "abc");
  // The fault served one call. The id is 2, directly after the host's 1, so the faulted spawn took
  // no number.
  EXPECT_EQ(run("return SpawnObject({ Name = 'Mine' })", companion), "2");
  EXPECT_EQ(run("return DestroyObject({ Id = 1 })"), "true");
  EXPECT_EQ(run("return DestroyObject({ Id = 2 })", companion), "error: stand-in destroy failure");
  // The raise came before anything was removed, so object 2 was still there for the retry.
  EXPECT_EQ(run("return DestroyObject({ Id = 2 })", companion), "true");
  // The raising destroy is traced before it raises, with what it raised.
  EXPECT_EQ(trace.calls, (std::vector<std::string>{
                             "SpawnObject/spawn -> \"abc\"", "SpawnObject/spawn -> 2",
                             "DestroyObject/destroy 2 -> {\"raised\":\"stand-in destroy failure\"}",
                             "DestroyObject/destroy 2 -> true"}));
  // A host helper reloaded into the companion's environment counts as the companion's.
  EXPECT_EQ(run("return SetAlpha({ Ids = { 7 } })", "=Q2DS_SomeHelper"), "false");
  // The trace shows the id that was asked for, even though no object 7 exists.
  EXPECT_EQ(trace.calls.back(), "SetAlpha/alpha 7 -> false");
}

TEST_F(ScreenEngine, TheCompanionMayActOnlyOnWhatItCreatedInItsCurrentGeneration) {
  const std::string companion = "=Q2DS_Helper";
  struct Case {
    const char* before;  // host code first (it spawns object 1; the companion spawns 2)
    const char* call;    // then the companion's call
    const char* breach;  // part of the violation, "" for none
  };
  // Acting on one's own object is allowed, and so is naming an id that does not exist. Merely
  // using a host object as a spawn destination is a breach, as is an empty selector, because it
  // would reach the host's objects too.
  const Case cases[] = {
      {"", "SetAlpha({ Id = 2, Fraction = 0 })", ""},
      {"", "SetAlpha({ Ids = { 2, 99 }, Fraction = 0 })", ""},
      {"keep", "SetText({ Id = 2, Text = 'kept shell' })", ""},
      {"", "SetAlpha({ Id = 1, Fraction = 0 })",
       "SetAlpha from the companion acts on object 1 of the host (Host)"},
      {"", "SetAlpha(1, 0)", "SetAlpha from the companion acts on object 1 of the host"},
      {"", "DestroyObject({ Names = { 'Host' } })",
       "DestroyObject from the companion acts on object 1"},
      {"", "SpawnObject({ Name = 'M', DestinationId = 1 })",
       "SpawnObject from the companion acts on object 1"},
      {"", "SetAlpha({ Fraction = 0 })", "SetAlpha from the companion names no object"},
      {"blank", "MoveObject({ Id = 2, OffsetX = 4 })",
       "acts on object 2 of departed generation 3 (current 4)"},
  };
  for (const Case& c : cases) {
    engine.objects.clear();
    engine.screen->ownership_violations.clear();
    lines.clear();
    // Set before the companion spawns, so object 2 belongs to generation 3. The clear above makes
    // the host's object 1 and the companion's 2 in every row.
    engine.screen->companion_generation = 3;
    run("SpawnObject({ Name = 'Host' })");
    run("SpawnObject({ Name = 'Mine' })", companion);
    // Both variants move to generation 4. With false, object 2 carries over and stays usable; with
    // true, it remains tied to generation 3 and touching it is a breach.
    if (std::string(c.before) == "keep") q2host::companion_generation_seen(engine, 4, false);
    if (std::string(c.before) == "blank") q2host::companion_generation_seen(engine, 4, true);
    run(std::string("return ") + c.call, companion);
    if (*c.breach == 0) {
      EXPECT_TRUE(engine.screen->ownership_violations.empty()) << c.call;
      continue;
    }
    // Exactly one, so the two spawns that prepared the row recorded nothing themselves.
    ASSERT_EQ(engine.screen->ownership_violations.size(), 1u) << c.call;
    EXPECT_NE(engine.screen->ownership_violations[0].find(c.breach), std::string::npos)
        << engine.screen->ownership_violations[0];
    EXPECT_EQ(lines.back(),
              "q2host: ownership violation: " + engine.screen->ownership_violations[0]);
  }
  // The host's own code may act on anything.
  run("SetAlpha({ Fraction = 0 }) return DestroyObject({})");
  // The one left is the last row's own violation; the host's calls added none.
  EXPECT_EQ(engine.screen->ownership_violations.size(), 1u);
}

TEST_F(ScreenEngine, EveryEffectLogsItsName) {
  run("SetGamepadNavigation({ Id = 1 }) AddTimerBlock('x') SetTooltipMixing(true)"
      " KillTaggedThreads('t') return 1");
  // The whole log is compared, so an extra, missing or reordered line fails as well.
  EXPECT_EQ(lines, (std::vector<std::string>{"q2host: host effect: SetGamepadNavigation",
                                             "q2host: host effect: AddTimerBlock",
                                             "q2host: host effect: SetTooltipMixing",
                                             "q2host: host effect: KillTaggedThreads"}));
  // The target is stored as given; no object 1 was spawned here.
  EXPECT_EQ(engine.screen->gamepad_target, 1);
  EXPECT_EQ(engine.screen->timer_blocks, std::set<std::string>{"x"});
  EXPECT_TRUE(engine.screen->tooltip_mixing);
}

}  // namespace

namespace {

// A name bound by two concerns' tables silently loses one of them: the later registration wins.
TEST(EngineBindings, EveryNameIsBoundOnce) {
  std::set<std::string> seen;
  for (const std::string& name : q2host::engine_binding_names()) {
    // insert reports false in second for a name already in the set. EXPECT lets the loop go on, so
    // one run lists every duplicate.
    EXPECT_TRUE(seen.insert(name).second) << name << " is bound by two tables";
  }
}

}  // namespace

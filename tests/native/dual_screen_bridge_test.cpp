// The second-display bridge members: present only with a bridge, arguments checked, answers
// passed through as the companion reads them.
#include "q2mods/dual_screen_bridge.hpp"

#include <cmath>
#include <limits>
#include <memory>

#include "q2mods/native.hpp"
#include "test_support.hpp"

namespace {

using q2test::Strings;

// Answers what the test sets and records the calls it gets.
struct FakeBridge : q2mods::DualScreenBridge {
  bool on = true;
  bool raise_ready = false;
  // Filled by canvas(), groups(), clear() and update_abort() in the order they are called; the
  // other members leave no entry. Numbers are cut to whole ones to keep the strings simple.
  std::vector<std::string> calls;
  std::vector<std::string> last_groups;
  // Stays set until a test replaces it, so each layout() call gives the same answer, unlike the
  // gesture below, which poll() hands out once.
  std::optional<q2mods::BridgeLayout> next_layout;
  std::optional<q2mods::BridgeGesture> next_gesture;
  q2mods::BridgeValue epoch = q2mods::BridgeValue::of(3);

  bool enabled() override { return on; }
  // Accepts two values of `vw` and refuses the rest, so a test can get either answer by changing
  // the third argument alone. Refused calls are recorded too.
  bool canvas(double w, double h, double vw, double vh) override {
    calls.push_back("canvas " + std::to_string(int(w)) + " " + std::to_string(int(h)) + " " +
                    std::to_string(int(vw)) + " " + std::to_string(int(vh)));
    return vw == 1460 || vw == 1220;
  }
  // False where ready() is true, so a mix-up of the two members would show in the answers.
  bool probe_ready() override { return false; }
  bool ready() override { return true; }
  q2mods::BridgeValue content_epoch() override { return epoch; }
  bool content_ready() override {
    if (raise_ready) throw q2mods::BridgeError("content state unavailable");
    return true;
  }
  bool groups(const std::vector<std::string>& names, double, double, double g) override {
    last_groups = names;
    calls.push_back("groups " + std::to_string(names.size()) + " g" + std::to_string(int(g)));
    return true;
  }
  void clear(double g) override { calls.push_back("clear g" + std::to_string(int(g))); }
  std::optional<q2mods::BridgeLayout> layout() override { return next_layout; }
  std::optional<q2mods::BridgeGesture> poll() override { return std::exchange(next_gesture, {}); }
  // A negative argument stands for a refused update. Otherwise the token is 7, and update_end()
  // accepts no other, which shows that the token came back through Lua unchanged.
  std::optional<double> update_begin(double e) override {
    if (e < 0) return std::nullopt;
    return 7;
  }
  bool update_end(double, double token) override { return token == 7; }
  void update_abort(double, double token) override {
    calls.push_back("abort " + std::to_string(int(token)));
  }
  std::optional<double> clock() override { return 1500.5; }
};

// `L` is declared last and so destroyed first: the state closes while the log, the directory and
// the fake it was built with still exist.
class Bridge : public ::testing::Test {
 protected:
  // Can be called again within a test: reset() closes the earlier state and the table starts anew.
  // A null `bridge` builds the table without the bridge members.
  void build(q2mods::DualScreenBridge* bridge) {
    L.reset(q2test::new_host_like_state());
    q2mods::NativeConfig config;
    config.mods_root = dir.path();
    config.log = log.fn();
    config.dual_screen = bridge;
    // Leaves the table on top of the stack, from where lua_setglobal pops it into the global
    // `Q2Mods`.
    q2mods::push_native_table(L.get(), config, "late", {});
    lua_setglobal(L.get(), "Q2Mods");
  }
  Strings run(const std::string& code) { return q2test::run(L.get(), code); }

  q2test::TempDir dir;
  q2test::LogCapture log;
  FakeBridge fake;
  std::unique_ptr<lua_State, q2test::StateCloser> L;
};

TEST_F(Bridge, MembersOnlyWithABridge) {
  build(nullptr);
  // Walks the bridge's own name list, so a name added there is checked here without a change to
  // this test.
  for (const char* name : q2mods::kBridgeFunctions) {
    EXPECT_EQ(run(std::string("return type(Q2Mods.") + name + ")"), Strings{"nil"}) << name;
  }
  build(&fake);
  for (const char* name : q2mods::kBridgeFunctions) {
    EXPECT_EQ(run(std::string("return type(Q2Mods.") + name + ")"), Strings{"function"}) << name;
  }
}

TEST_F(Bridge, AnswersPassThrough) {
  build(&fake);
  EXPECT_EQ(run("return Q2Mods.dualscreen_enabled(), Q2Mods.dualscreen_probe_ready(),"
                " Q2Mods.dualscreen_ready(), Q2Mods.dualscreen_content_epoch()"),
            (Strings{"true", "false", "true", "3"}));
  EXPECT_EQ(run("return Q2Mods.dualscreen_canvas(2400, 1080, 1460, 1080),"
                " Q2Mods.dualscreen_canvas(2400, 1080, 1000, 1080)"),
            (Strings{"true", "false"}));
  EXPECT_EQ(run("return Q2Mods.dualscreen_groups({'Q2DS_A', 'Q2DS_B'}, 1920, 1080, 4)"),
            Strings{"true"});
  EXPECT_EQ(fake.last_groups, (Strings{"Q2DS_A", "Q2DS_B"}));
  // The empty list means no return value at all; a returned nil would read as one "nil".
  EXPECT_EQ(run("return Q2Mods.dualscreen_clear(5)"), Strings{});
  EXPECT_EQ(
      run("local t = Q2Mods.dualscreen_update_begin(5)"
          " return t, Q2Mods.dualscreen_update_end(5, t), Q2Mods.dualscreen_update_begin(-1)"),
      (Strings{"7", "true", "nil"}));
  EXPECT_EQ(run("Q2Mods.dualscreen_update_abort(5, 7) return Q2Mods.dualscreen_clock()"),
            Strings{"1500.5"});
  // The order follows the scripts above. The canvas call with 1000 is listed although it was
  // refused, and the update_begin and update_end calls leave no trace.
  EXPECT_EQ(fake.calls, (Strings{"canvas 2400 1080 1460 1080", "canvas 2400 1080 1000 1080",
                                 "groups 2 g4", "clear g5", "abort 7"}));
  // Changed after build(), and the next script must see it: the epoch is asked for on each call.
  // It may be a number, a text or nothing, which Lua reads as nil.
  fake.epoch = q2mods::BridgeValue::of_text("abc");
  EXPECT_EQ(run("return Q2Mods.dualscreen_content_epoch()"), Strings{"abc"});
  fake.epoch = q2mods::BridgeValue::none();
  EXPECT_EQ(run("return Q2Mods.dualscreen_content_epoch()"), Strings{"nil"});
}

TEST_F(Bridge, LayoutAndGestureRecords) {
  build(&fake);
  EXPECT_EQ(run("return Q2Mods.dualscreen_layout(), Q2Mods.dualscreen_poll()"),
            (Strings{"nil", "nil"}));
  q2mods::BridgeLayout layout;
  layout.background = q2mods::BridgeTransform{960, 540, 1.5, 2};
  layout.chrome_background = q2mods::BridgeTransform{10, 20, 1, 1};
  layout.revision = q2mods::BridgeValue::of(2);
  fake.next_layout = layout;
  // `menuBackground` and `generation` were left unset in the layout and must read as nil, not as
  // zeros.
  EXPECT_EQ(run("local l = Q2Mods.dualscreen_layout() return l.background.x, l.background.scaleX,"
                " l.background.scaleY, l.menuBackground, l.chromeBackground.y, l.revision,"
                " l.generation"),
            (Strings{"960", "1.5", "2", "nil", "20", "2", "nil"}));
  // Invalid values reach the companion as they are: judging a layout is its business.
  layout.background = q2mods::BridgeTransform{std::nan(""), 0, 0, -1};
  layout.revision = q2mods::BridgeValue::of_text("r7");
  // `next_layout` holds a copy, so the changed layout has to be assigned again.
  fake.next_layout = layout;
  // NaN is the one number that differs from itself, so `x ~= x` gives true if it arrived intact.
  EXPECT_EQ(run("local l = Q2Mods.dualscreen_layout() return l.background.x ~= l.background.x,"
                " l.background.scaleX, l.background.scaleY, l.revision"),
            (Strings{"true", "0", "-1", "r7"}));
  // The final nil comes from a second poll in the same script: a gesture is delivered once.
  fake.next_gesture = q2mods::BridgeGesture{"mode", -1, "chrome", 100, 1032, 9, "arcana"};
  EXPECT_EQ(run("local g = Q2Mods.dualscreen_poll() return g.kind, g.pointer_id, g.zone, g.x,"
                " g.y, g.generation, g.mode, Q2Mods.dualscreen_poll()"),
            (Strings{"mode", "-1", "chrome", "100", "1032", "9", "arcana", "nil"}));
}

struct BadCall {
  const char* code;
  const char* message;
};

TEST_F(Bridge, BadArgumentsRaiseClearErrors) {
  build(&fake);
  // A missing argument gets the same message as NaN (0/0) or infinity (1/0). Group numbers count
  // from 1, and the number 7 is refused as a name although Lua could convert it to a string. The
  // empty list passes as argument 1, so that case fails on argument 4.
  const BadCall cases[] = {
      {"Q2Mods.dualscreen_canvas(1920, 1080, 0/0, 1080)",
       "dualscreen_canvas: argument 3 must be a finite number"},
      {"Q2Mods.dualscreen_canvas(1920, 1080, 1460)",
       "dualscreen_canvas: argument 4 must be a finite number"},
      {"Q2Mods.dualscreen_groups('Q2DS_A', 1920, 1080, 1)",
       "dualscreen_groups: argument 1 must be a list of group names"},
      {"Q2Mods.dualscreen_groups({'Q2DS_A', 7}, 1920, 1080, 1)",
       "dualscreen_groups: group 2 is not a text"},
      {"Q2Mods.dualscreen_groups({}, 1920, 1080, 1/0)",
       "dualscreen_groups: argument 4 must be a finite number"},
      {"Q2Mods.dualscreen_clear('x')", "dualscreen_clear: argument 1 must be a finite number"},
      {"Q2Mods.dualscreen_update_end(1)",
       "dualscreen_update_end: argument 2 must be a finite number"},
  };
  for (const BadCall& c : cases) {
    EXPECT_EQ(run(std::string("local ok, e = pcall(function() ") + c.code + " end) return ok, e"),
              (Strings{"false", std::string("test:1: ") + c.message}))
        << c.code;
  }
  // None of the bad calls may reach the bridge; the arguments are checked first.
  EXPECT_TRUE(fake.calls.empty());
  // An error thrown by the bridge itself becomes a Lua error with its text as it is, here without
  // the "test:1: " position.
  fake.raise_ready = true;
  EXPECT_EQ(run("return pcall(Q2Mods.dualscreen_content_ready)"),
            (Strings{"false", "content state unavailable"}));
}

}  // namespace

// A rig's fault plan: chosen primitive calls fail with their normal failure shape, and nothing
// else changes.
#include <sys/stat.h>

#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "q2mods/native.hpp"
#include "q2mods/redirects.hpp"
#include "q2mods/testing/faults.hpp"
#include "q2mods/testing/table_hooks.hpp"
#include "test_support.hpp"

namespace {

using q2test::Strings;

// One injected failure as the observer reported it. The defaulted comparison lets whole vectors be
// compared, order included.
struct Injected {
  std::string primitive;
  // The position among all faultable calls, starting at 1, not among calls of this primitive.
  std::uint64_t call;
  std::string reason;
  bool operator==(const Injected&) const = default;
};

class Faults : public ::testing::Test {
 protected:
  void build(q2mods::FaultPlan plan) {
    L.reset(q2test::new_host_like_state());
    injected.clear();
    plan.on_fault = [this](std::string_view p, std::uint64_t call, std::string_view why) {
      if (observer_throws) throw std::runtime_error("observer");
      injected.push_back({std::string(p), call, std::string(why)});
    };
    ASSERT_TRUE(q2mods::set_table_test_hooks(L.get(), {std::move(plan), {}}));
    publish(L.get(), "early");
    lua_pushstring(L.get(), dir.path().c_str());
    lua_setglobal(L.get(), "P");
    q2test::write_text(dir / "f.txt", "data");
    ::mkdir((dir / "sub").c_str(), 0755);
  }
  // Builds a table for `S` over the test's directory and makes it the global `Q2Mods`.
  void publish(lua_State* S, const char* phase) {
    q2mods::NativeConfig config;
    config.mods_root = dir.path();
    config.log = log.fn();
    config.load_bank = [](std::string_view) -> std::optional<std::string> { return std::nullopt; };
    config.redirects = &redirects;
    q2mods::push_native_table(S, config, phase, [] {});
    lua_setglobal(S, "Q2Mods");
  }
  Strings run(const std::string& code) { return q2test::run(L.get(), code); }

  q2test::TempDir dir;
  q2test::LogCapture log;
  q2mods::RedirectTable redirects;
  std::vector<Injected> injected;
  bool observer_throws = false;
  std::unique_ptr<lua_State, q2test::StateCloser> L;
};

// A primitive, a Lua expression that calls it, and what that expression must return under the
// plan.
struct EveryCallCase {
  const char* primitive;
  const char* call;  // a call that succeeds without a plan
  Strings failed;    // its results under "fail every call"
};

void PrintTo(const EveryCallCase& c, std::ostream* os) { *os << c.primitive; }

class EveryCall : public Faults, public ::testing::WithParamInterface<EveryCallCase> {};

// Each primitive fails in its own shape, every time, and the same call works without the plan.
TEST_P(EveryCall, FailsInItsNormalShapeEveryTime) {
  const EveryCallCase& c = GetParam();
  // Two runs of the same code must both fail, which shows that the rule is not used up by its
  // first match.
  build(q2mods::FaultPlan::every_call_of(c.primitive, "boom"));
  const std::string code = std::string("return ") + c.call;
  EXPECT_EQ(run(code), c.failed);
  EXPECT_EQ(run(code), c.failed);
  EXPECT_EQ(injected.size(), 2u);
  // An empty plan in a new state is the counter-check: without it, a call that fails for its own
  // reasons could pass as an injected failure.
  build({});
  const Strings clean = run(code);
  ASSERT_FALSE(clean.empty());
  EXPECT_NE(clean, c.failed);
  EXPECT_TRUE(injected.empty());
}

// The first value differs by primitive: writefile, mkdir, redirect_add and load_bank fail with
// false, the others with nil. The reason comes second in every case.
INSTANTIATE_TEST_SUITE_P(
    Table, EveryCall,
    ::testing::Values(
        EveryCallCase{"readfile", "Q2Mods.readfile(P..'/f.txt')", {"nil", "boom"}},
        EveryCallCase{"writefile", "Q2Mods.writefile(P..'/w.txt', 'x')", {"false", "boom"}},
        EveryCallCase{"exists", "Q2Mods.exists(P..'/f.txt')", {"nil", "boom"}},
        EveryCallCase{"listdir", "Q2Mods.listdir(P)", {"nil", "boom"}},
        EveryCallCase{"mkdir", "Q2Mods.mkdir(P..'/d')", {"false", "boom"}},
        EveryCallCase{"remove", "Q2Mods.remove(P..'/f.txt')", {"nil", "boom"}},
        EveryCallCase{
            "redirect_add", "Q2Mods.redirect_add('/c/a', P..'/f.txt')", {"false", "boom"}},
        EveryCallCase{"load_bank", "Q2Mods.load_bank('Music')", {"false", "boom"}},
        EveryCallCase{"open_lpeg", "Q2Mods.open_lpeg()", {"nil", "boom"}}),
    [](const auto& info) { return std::string(info.param.primitive); });

// A failed call has no effect on disk or in the redirect table.
TEST_F(Faults, AFailedCallDoesNothing) {
  q2mods::FaultPlan plan;
  for (const char* p : {"writefile", "mkdir", "remove", "redirect_add"}) {
    // Call number 0 means every call of that primitive.
    plan.rules.push_back({p, 0, "no"});
  }
  build(std::move(plan));
  run("Q2Mods.writefile(P..'/f.txt', 'new') Q2Mods.writefile(P..'/w.txt', 'x')"
      " Q2Mods.mkdir(P..'/d') Q2Mods.remove(P..'/f.txt') Q2Mods.redirect_add('/c/a', P..'/f.txt')");
  // Covers two calls at once: the write would have changed the content, and the remove would have
  // deleted the file.
  EXPECT_EQ(q2test::read_text(dir / "f.txt"), "data");
  EXPECT_FALSE(q2test::file_exists(dir / "w.txt"));
  EXPECT_FALSE(q2test::file_exists(dir / "d"));
  // Asks the C++ table directly, then the script's view of it, which must agree.
  EXPECT_EQ(redirects.size(), 0u);
  EXPECT_EQ(run("return Q2Mods.redirect_count()"), Strings{"0"});
}

// A set of rules and the exact failures they must cause in the fixed script of the test below.
struct NthCase {
  const char* name;
  std::vector<q2mods::FaultRule> rules;
  std::vector<Injected> expected;  // of the six calls below
};

void PrintTo(const NthCase& c, std::ostream* os) { *os << c.name; }

class NthCall : public Faults, public ::testing::WithParamInterface<NthCase> {};

// Six faultable calls in a fixed order: exists, readfile, readfile, writefile, readfile, listdir;
// `log` and `redirect_count` in between are never counted.
TEST_P(NthCall, FailsExactlyThePlannedCalls) {
  // The two empty members are the observers; build() then fills in on_fault.
  build({GetParam().rules, {}, {}});
  // Each note() joins the first two results, so a working exists gives "true|nil" and a failed one
  // "nil|r1". The extra parentheses around listdir cut it to its first value, so a reason for the
  // sixth call would not show up in this text.
  const Strings results =
      run("local out = {}\n"
          "local function note(a, b) out[#out + 1] = tostring(a) .. '|' .. tostring(b) end\n"
          "note(Q2Mods.exists(P..'/f.txt')) Q2Mods.log('x') Q2Mods.redirect_count()\n"
          "note(Q2Mods.readfile(P..'/f.txt')) note(Q2Mods.readfile(P..'/f.txt'))\n"
          "note(Q2Mods.writefile(P..'/w.txt', 'x')) note(Q2Mods.readfile(P..'/f.txt'))\n"
          "note((Q2Mods.listdir(P)))\n"
          "return table.concat(out, ' ')");
  ASSERT_EQ(results.size(), 1u);
  // The whole list is compared in order, so an extra failure breaks the test just as a missing one
  // does.
  EXPECT_EQ(injected, GetParam().expected) << results[0];
  // The observer's word is not enough: the reason must also have reached the script.
  for (const Injected& i : GetParam().expected) {
    EXPECT_NE(results[0].find("|" + i.reason), std::string::npos) << results[0];
  }
  EXPECT_EQ(log.lines(), Strings{"x"});
}

// An empty primitive name matches any call, and a rule's number counts only the calls it matches.
// The second readfile is therefore call 3 overall, after exists and the first readfile. In
// TwoRules both rules match call 2 and the first one's reason is used; calls 3 and 5 fall to the
// second rule.
INSTANTIATE_TEST_SUITE_P(
    Table, NthCall,
    ::testing::Values(
        NthCase{"None", {}, {}}, NthCase{"FirstCall", {{"", 1, "r1"}}, {{"exists", 1, "r1"}}},
        NthCase{"FourthCall", {{"", 4, "r4"}}, {{"writefile", 4, "r4"}}},
        NthCase{"PastTheEnd", {{"", 7, "r7"}}, {}},
        NthCase{"SecondReadfile", {{"readfile", 2, "rr"}}, {{"readfile", 3, "rr"}}},
        NthCase{"EveryReadfile",
                {{"readfile", 0, "ra"}},
                {{"readfile", 2, "ra"}, {"readfile", 3, "ra"}, {"readfile", 5, "ra"}}},
        // Both rules count every call; the first that matches gives the reason.
        NthCase{
            "TwoRules",
            {{"", 2, "second"}, {"readfile", 0, "any read"}},
            {{"readfile", 2, "second"}, {"readfile", 3, "any read"}, {"readfile", 5, "any read"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The call observer sees every faultable call, numbered, with or without rules.
TEST_F(Faults, TheCallObserverSeesEveryFaultableCall) {
  std::vector<std::string> seen;
  q2mods::FaultPlan plan;
  // Runs for calls that succeed too, unlike on_fault, which must stay silent here.
  plan.on_call = [&](std::string_view p, std::uint64_t n) {
    seen.push_back(std::string(p) + "#" + std::to_string(n));
  };
  build(std::move(plan));
  EXPECT_EQ(run("Q2Mods.log('x') Q2Mods.redirect_count()\n"
                "return Q2Mods.readfile(P..'/f.txt'), Q2Mods.exists(P..'/f.txt')"),
            (Strings{"data", "true"}));
  // The log and redirect_count calls come first in the script, yet readfile is number 1.
  EXPECT_EQ(seen, (Strings{"readfile#1", "exists#2"}));
  EXPECT_TRUE(injected.empty());
}

// A plan naming something that cannot fail is refused when the table is built.
TEST_F(Faults, APlanNamingAnUnknownPrimitiveIsRefused) {
  for (const char* name : {"log", "redirect_count", "late_done", "readFile"}) {
    q2mods::FaultPlan plan = q2mods::FaultPlan::every_call_of(name, "x");
    EXPECT_NE(plan.check(), "") << name;
    L.reset(q2test::new_host_like_state());
    q2mods::NativeConfig config;
    config.mods_root = dir.path();
    config.log = log.fn();
    lua_State* S = L.get();
    ASSERT_TRUE(q2mods::set_table_test_hooks(S, {plan, {}}));
    lua_pushcfunction(S, [](lua_State* s) {
      const auto* c = static_cast<const q2mods::NativeConfig*>(lua_touserdata(s, 1));
      q2mods::push_native_table(s, *c, "early", {});
      return 1;
    });
    lua_pushlightuserdata(S, &config);
    ASSERT_NE(lua_pcall(S, 1, 1, 0), LUA_OK) << name;
    EXPECT_STREQ(lua_tostring(S, -1),
                 "native table: the fault plan names a primitive that cannot fail");
  }
  EXPECT_EQ(q2mods::FaultPlan::nth_call(3, "x").check(), "");
}

// Hooks belong to the state they were set on, and a second set replaces the first for the
// tables built after it.
TEST_F(Faults, HooksAreTheirStatesOwnAndTheLastSetWins) {
  build(q2mods::FaultPlan::every_call_of("readfile", "boom"));
  std::unique_ptr<lua_State, q2test::StateCloser> other(q2test::new_host_like_state());
  publish(other.get(), "early");
  const std::string read = "return Q2Mods.readfile('" + (dir / "f.txt") + "')";
  EXPECT_EQ(q2test::run(other.get(), read), Strings{"data"});
  EXPECT_EQ(run("return Q2Mods.readfile(P..'/f.txt')"), (Strings{"nil", "boom"}));

  ASSERT_TRUE(q2mods::set_table_test_hooks(L.get(), {}));
  EXPECT_EQ(run("return Q2Mods.readfile(P..'/f.txt')"), (Strings{"nil", "boom"}));
  publish(L.get(), "late");
  EXPECT_EQ(run("return Q2Mods.readfile(P..'/f.txt')"), Strings{"data"});
}

// A throwing observer is the embedder's fault, never a C++ exception through Lua.
TEST_F(Faults, AThrowingObserverStillYieldsAFailureShape) {
  // The result keeps readfile's usual nil first, but the planned reason "boom" is replaced by a
  // message about the callback.
  observer_throws = true;
  build(q2mods::FaultPlan::every_call_of("readfile", "boom"));
  EXPECT_EQ(run("return Q2Mods.readfile(P..'/f.txt')"),
            (Strings{"nil", "native primitive failed: the embedder's callback threw"}));
}

}  // namespace

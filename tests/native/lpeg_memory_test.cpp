// LPeg when the script pool runs out while a pattern compiles: the library itself keeps the
// half-built program and aborts the process at the next match; through the native table's
// open_lpeg the shortage stays a Lua error and the pattern matches again once memory is back.
#include <unistd.h>

#include <string>

#include "q2mods/native.hpp"
#include "test_support.hpp"

extern "C" {
#include <lua-lpeg.h>
}

namespace {

using q2test::Budget;
using q2test::Strings;

// Three hundred alternatives: the compiled program has to grow many times.
constexpr const char* kBuild =
    "PAT = lpeg.P(false)\n"
    "for i = 1, 300 do PAT = PAT + lpeg.P('key' .. i .. ';') end\n";

class LpegMemory : public ::testing::Test {
 protected:
  void SetUp() override { L.reset(q2test::new_host_like_state(&Budget::alloc, &budget)); }

  void open_raw() {
    lua_pushcfunction(L.get(), luaopen_lpeg);
    lua_call(L.get(), 0, 1);
    lua_setglobal(L.get(), "lpeg");
  }
  void open_native() {
    config.mods_root = "/mods";
    config.log = [](std::string_view) {};
    q2mods::push_native_table(L.get(), config, "early", {});
    lua_setglobal(L.get(), "Q2Mods");
    ASSERT_EQ(q2test::run(L.get(), "lpeg = Q2Mods.open_lpeg() return type(lpeg)"),
              Strings{"table"});
  }

  // For growing pool sizes: a fresh pattern's first match with the pool nearly full, then the
  // same pattern again with memory to spare. Returns how many first matches ran out of memory;
  // a second match that does not find its key fails the test.
  int exhaust_then_match() {
    int cut_short = 0;
    for (std::size_t slack = 16; slack <= 32768; slack *= 2) {
      EXPECT_TRUE(q2test::run(L.get(), kBuild).empty());
      lua_gc(L.get(), LUA_GCCOLLECT, 0);
      budget.limit = budget.used + slack;
      const Strings first = q2test::run(L.get(), "return pcall(lpeg.match, PAT, 'key7;')");
      budget.limit = static_cast<std::size_t>(-1);
      if (first.at(0) == "false") {
        ++cut_short;
      } else if (first.at(0) != "true") {
        ADD_FAILURE() << "slack " << slack << ": " << first.at(0);
      }
      EXPECT_EQ(q2test::run(L.get(), "return PAT:match('key300;'), lpeg.match(PAT, 'key7;')"),
                (Strings{"8", "6"}))
          << "slack " << slack;
    }
    return cut_short;
  }

  Budget budget;
  std::unique_ptr<lua_State, q2test::StateCloser> L;
  q2mods::NativeConfig config;
};

// The cause, shown on the library alone: its next match runs the half-built program past its
// end, into the library's assertion, a wild read or an endless loop (ended here by an alarm).
TEST_F(LpegMemory, TheLibraryAloneDiesAfterACompileCutShort) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ::alarm(5);
        open_raw();
        exhaust_then_match();
      },
      "");
}

TEST_F(LpegMemory, ThroughOpenLpegAShortageIsAnErrorAndTheNextMatchWorks) {
  open_native();
  EXPECT_GT(exhaust_then_match(), 0);
  EXPECT_EQ(q2test::run(L.get(),
                        "local ok, err = pcall(function()\n"
                        "  local p = lpeg.P('x') ^ 1\n"
                        "  return p:match('xxy'), lpeg.match('ab', 'abc'), lpeg.match(p, 'y')\n"
                        "end)\n"
                        "return ok, err"),
            (Strings{"true", "3"}));
}

}  // namespace

// The entry driver: the two phases, the handshake state and failures of the entry itself.
#include <atomic>
#include <cstdlib>
#include <thread>

#include "q2mods/native.hpp"
#include "q2mods/redirects.hpp"
#include "q2mods/testing/table_hooks.hpp"
#include "test_support.hpp"

namespace {

using q2test::Strings;

using q2test::Budget;

class EntryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Every allocation of the state goes through `budget`, which lets tests count them and set a
    // limit.
    L.reset(q2test::new_host_like_state(&Budget::alloc, &budget));
    config.mods_root = dir.path();
    config.content_root = "/content";
    config.log = log.fn();
    config.redirects = &redirects;
  }

  void bootstrap(const std::string& text) { q2test::write_text(dir / "bootstrap.lua", text); }
  // `name` is pasted into a `return` statement, so an unset global comes back as the text "nil".
  std::string global(const char* name) {
    auto r = q2test::run(L.get(), std::string("return ") + name);
    return r.empty() ? "" : r[0];
  }

  q2test::TempDir dir;
  q2test::LogCapture log;
  q2mods::RedirectTable redirects;
  // Must stay declared before `L`: closing the state frees its memory through this budget, and
  // members are destroyed in reverse order.
  Budget budget;
  std::unique_ptr<lua_State, q2test::StateCloser> L;
  q2mods::NativeConfig config;
};

// Appends each phase to `phases`, so a repeated or missing entry shows in the string. The late run
// compares its Q2Mods with the table saved by the early one.
constexpr const char* kRecordPhase =
    "phases = (phases or '') .. Q2Mods.phase .. ';'\n"
    "if Q2Mods.phase == 'early' then early_table = Q2Mods\n"
    "else seen_mark = rawequal(Q2Mods, early_table) and 'kept' or 'new' end\n";

TEST_F(EntryTest, EarlyRunsWithPhaseEarlyAndPendingKeepsFrameAway) {
  bootstrap(std::string(kRecordPhase) +
            "native_ok = type(Q2Mods.late_done) == 'function' and Q2Mods.dir == '" + dir.path() +
            "'\nQ2ModsLatePending = true\n");
  q2mods::Entry entry(L.get(), config);
  entry.run_early();
  EXPECT_EQ(global("phases"), "early;");
  EXPECT_EQ(global("native_ok"), "true");
  EXPECT_TRUE(entry.pending_after_early());
  // The script left Q2ModsLatePending set, so these frames must not start the late phase, and
  // `phases` stays at "early;".
  for (int i = 0; i < 3; ++i) entry.frame();
  EXPECT_EQ(global("phases"), "early;");
  EXPECT_TRUE(log.lines().empty());
  EXPECT_EQ(lua_gettop(L.get()), 0);
}

// The frame loop may run on another thread from the start: until the early entry has returned,
// its frames must not touch the state. Run under the tsan preset, a race on the handshake state
// fails this test.
TEST_F(EntryTest, FrameOnAnotherThreadDuringTheEarlyEntryDoesNothing) {
  // The counting loop stretches the early phase so that frames of the other thread fall inside it.
  // A late entry that broke in would put "late;" before "early-end;".
  bootstrap(
      "phases = (phases or '') .. Q2Mods.phase .. ';'\n"
      "if Q2Mods.phase == 'early' then\n"
      "  local n = 0\n"
      "  for i = 1, 3000000 do n = n + i end\n"
      "  phases = phases .. 'early-end;'\n"
      "end\n");
  q2mods::Entry entry(L.get(), config);
  std::atomic<bool> stop{false};
  std::atomic<int> frames{0};
  std::thread frame_loop([&] {
    while (!stop.load()) {
      entry.frame();
      frames.fetch_add(1);
    }
  });
  while (frames.load() == 0) std::this_thread::yield();
  entry.run_early();
  // Taken after the early entry has returned. Waiting for 100 more frames makes sure that whole
  // frames run after it, so the late phase has had its turn before the loop is stopped.
  const int seen = frames.load();
  while (frames.load() < seen + 100) std::this_thread::yield();
  stop.store(true);
  // global() below uses the state on this thread, so the frame thread has to be finished first.
  frame_loop.join();
  EXPECT_GT(seen, 1);
  EXPECT_EQ(global("phases"), "early;early-end;late;");
}

TEST_F(EntryTest, PendingClearEntersOnceMoreWithPhaseLateOnTheSameTable) {
  bootstrap(kRecordPhase);
  q2mods::Entry entry(L.get(), config);
  entry.frame();  // before the early entry: nothing
  EXPECT_EQ(global("phases"), "nil");
  entry.run_early();
  // The script does not set Q2ModsLatePending, so the first frame after this enters the late phase
  // and the two after that do nothing.
  EXPECT_FALSE(entry.pending_after_early());
  for (int i = 0; i < 3; ++i) entry.frame();
  EXPECT_EQ(global("phases"), "early;late;");
  EXPECT_EQ(global("seen_mark"), "kept");
}

TEST_F(EntryTest, AfterLateDoneFrameNeverTouchesTheState) {
  bootstrap(std::string(kRecordPhase) + "Q2Mods.late_done()\n");
  q2mods::Entry entry(L.get(), config);
  entry.run_early();
  EXPECT_TRUE(entry.late_done());
  EXPECT_EQ(entry.late_done_calls(), 1);
  // Allocator calls serve as the sign that the state was touched. The count must be compared
  // before global() runs, since that allocates too; `phases` then shows that the script was not
  // entered again.
  const std::size_t calls = budget.calls;
  for (int i = 0; i < 5; ++i) entry.frame();
  EXPECT_EQ(budget.calls, calls);
  EXPECT_EQ(global("phases"), "early;");
}

TEST_F(EntryTest, FallbackLateDoneIsCountedFromTheLatePhase) {
  bootstrap("if Q2Mods.phase == 'late' then Q2Mods.late_done() end\n");
  q2mods::Entry entry(L.get(), config);
  entry.run_early();
  // The early run skips the call, so the handshake is still open here, and one frame closes it
  // with a count of 1.
  EXPECT_FALSE(entry.late_done());
  entry.frame();
  EXPECT_EQ(entry.late_done_calls(), 1);
}

// `first_line` must match the first logged line exactly; `has_traceback` tells whether more lines
// follow it.
struct FailureCase {
  const char* name;
  std::string script;
  std::string first_line;
  bool has_traceback;
};

// EntryTest is already a ::testing::Test, so the parameter comes in through WithParamInterface
// rather than TestWithParam.
class EntryFailure : public EntryTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(EntryFailure, LogsTheFailureAndTheHostGoesOn) {
  bootstrap(GetParam().script);
  q2mods::Entry entry(L.get(), config);
  entry.run_early();
  const auto lines = log.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], GetParam().first_line);
  bool in_main_chunk = false;
  // Each line after the first is traceback, marked by the four characters "  | ". A size above 4
  // rules out lines with nothing behind the mark.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("  | ", 0), 0u) << lines[i];
    EXPECT_GT(lines[i].size(), 4u);
    if (lines[i].find("bootstrap.lua:") != std::string::npos) in_main_chunk = true;
  }
  // A script that ran and raised has a traceback that names bootstrap.lua; one that failed to load
  // never ran, so its message stands alone.
  EXPECT_EQ(lines.size() > 1, GetParam().has_traceback);
  EXPECT_EQ(in_main_chunk, GetParam().has_traceback);
  EXPECT_EQ(lua_gettop(L.get()), 0);
  EXPECT_EQ(q2test::run(L.get(), "return 1 + 1"), Strings{"2"});
}

// The error on the script's second line gives "bootstrap.lua:2:". A table has no text to show, so
// the message names its type. The names become part of the test names and must be unique.
INSTANTIATE_TEST_SUITE_P(
    Bootstraps, EntryFailure,
    ::testing::Values(
        FailureCase{"raises", "local x = 1\nerror('boom')\n",
                    "bootstrap failed (early): bootstrap.lua:2: boom", true},
        FailureCase{"raises_table", "error({})\n",
                    "bootstrap failed (early): (error object is a table value)", true},
        FailureCase{"syntax", "x = = 1\n",
                    "bootstrap failed (early): bootstrap.lua:1: unexpected symbol near '='", false},
        FailureCase{"binary", "\x1bLua\x52\x00 not text",
                    "bootstrap failed (early): attempt to load a binary chunk (mode is 't')",
                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EntryTest, MissingBootstrapIsLoggedAndTheHostGoesOn) {
  q2mods::Entry entry(L.get(), config);
  entry.run_early();
  // Two frames but one late line in the log: the failed late entry is not tried again.
  entry.frame();
  entry.frame();
  const std::string path = dir / "bootstrap.lua";
  EXPECT_EQ(log.lines(), (Strings{"bootstrap missing (early): " + path +
                                      ": No such file or directory -- the host goes on unmodded",
                                  "bootstrap missing (late): " + path +
                                      ": No such file or directory -- the host goes on unmodded"}));
  EXPECT_EQ(q2test::run(L.get(), "return type(Q2Mods), Q2Mods.phase"), (Strings{"table", "late"}));
}

TEST_F(EntryTest, OutOfMemoryIsLoggedNotFatal) {
  bootstrap("local t = {}\nfor i = 1, 1e8 do t[i] = tostring(i) end\n");
  q2mods::Entry entry(L.get(), config);
  // Allows 4 MiB (4 << 20 bytes) beyond what is in use now, far less than the script's table of
  // strings needs.
  budget.limit = budget.used + (4u << 20);
  entry.run_early();
  // The largest size_t lifts the limit again; the checks below run Lua code that needs memory.
  budget.limit = static_cast<std::size_t>(-1);
  ASSERT_FALSE(log.lines().empty());
  EXPECT_EQ(log.lines()[0], "bootstrap failed (early): not enough memory");
  EXPECT_EQ(lua_gettop(L.get()), 0);
  EXPECT_EQ(q2test::run(L.get(), "return Q2Mods.phase"), Strings{"early"});
}

TEST_F(EntryTest, OutOfMemoryBeforeTheChunkRunsIsLoggedToo) {
  bootstrap("ran = true\n");
  q2mods::Entry entry(L.get(), config);
  budget.limit = budget.used;  // not even the native table fits
  entry.run_early();
  budget.limit = static_cast<std::size_t>(-1);
  ASSERT_FALSE(log.lines().empty());
  // Compares the prefix alone, so the test does not depend on how the rest of the message is
  // worded.
  EXPECT_EQ(log.lines()[0].rfind("bootstrap failed (early): ", 0), 0u) << log.lines()[0];
  EXPECT_EQ(global("ran"), "nil");
  EXPECT_EQ(lua_gettop(L.get()), 0);
}

TEST_F(EntryTest, ThrowingExtendIsLoggedNotFatal) {
  bootstrap("ran = true\n");
  // The hook has to be in place before run_early() builds the native table. The log carries a
  // fixed text, not the exception's "bridge broke", and the script does not run.
  ASSERT_TRUE(q2mods::set_table_test_hooks(
      L.get(), {{}, [](lua_State*, int) { throw std::runtime_error("bridge broke"); }}));
  q2mods::Entry entry(L.get(), config);
  entry.run_early();
  EXPECT_EQ(
      log.lines(),
      Strings{"bootstrap failed (early): native table: the embedder's extend callback threw"});
  EXPECT_EQ(global("ran"), "nil");
  EXPECT_EQ(lua_gettop(L.get()), 0);
}

// Opening lpeg twice must give the same table, so scripts that each open it share one module.
TEST_F(EntryTest, OpenLpegFromBootstrap) {
  bootstrap(
      "local lpeg = Q2Mods.open_lpeg()\n"
      "lpeg_ok = type(lpeg) == 'table' and type(lpeg.match) == 'function'\n"
      "lpeg_same = lpeg == Q2Mods.open_lpeg()\n"
      "Q2ModsLatePending = true\n");
  q2mods::Entry entry(L.get(), config);
  entry.run_early();
  EXPECT_EQ(global("lpeg_ok"), "true");
  EXPECT_EQ(global("lpeg_same"), "true");
  EXPECT_TRUE(log.lines().empty());
}

}  // namespace

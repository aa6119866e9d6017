/*
 * Tests the function returned by make_log_sink, which writes each call as one line to a file, to
 * stderr, or to stderr when the file cannot be opened. Output is read back from the file or from
 * the test framework's stderr capture, so capture has to begin before the sink under test writes
 * anything.
 */
#include "q2mods/log_sink.hpp"

#include <thread>

#include "test_support.hpp"

namespace {

using q2test::TempDir;

// The existing line must survive, so the sink appends. Reading while the sink is still alive shows
// that each line reaches the file at once.
TEST(LogSink, AppendsOneLinePerCallToTheFile) {
  TempDir dir;
  const std::string path = dir / "mods.log";
  q2test::write_text(path, "earlier\n");
  auto log = q2mods::make_log_sink({.to_stderr = false, .file = path});
  log("first");
  log("second line");
  EXPECT_EQ(q2test::read_text(path), "earlier\nfirst\nsecond line\n");  // no flush needed
}

TEST(LogSink, StderrCarriesTheTag) {
  auto log = q2mods::make_log_sink({.to_stderr = true, .file = ""});
  ::testing::internal::CaptureStderr();
  log("hello");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quorvale2.mods: hello\n");
}

TEST(LogSink, UnopenableFileFallsBackToStderr) {
  TempDir dir;
  ::testing::internal::CaptureStderr();
  // Capture is already on here because the notice about the unopenable file must be caught along
  // with later lines.
  auto log = q2mods::make_log_sink({.to_stderr = false, .file = dir / "no/dir/mods.log"});
  log("still here");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The / operator binds tighter than +, so the full path is built before the text is joined
  // around it.
  EXPECT_NE(err.find("log file " + dir / "no/dir/mods.log" +
                     " cannot be opened: No such file or directory (logging without it)"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("quorvale2.mods: still here\n"), std::string::npos) << err;
}

// Lines from several threads arrive whole: every line is intact and none is lost.
TEST(LogSink, ConcurrentLinesStayWhole) {
  TempDir dir;
  const std::string path = dir / "mods.log";
  auto log = q2mods::make_log_sink({.to_stderr = false, .file = path});
  constexpr int kThreads = 4, kLines = 500;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop changes it; the sink is shared by reference so that all threads
    // compete for the same one.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kLines; ++i)
        log("thread " + std::to_string(t) + " " + std::string(200, 'x'));
    });
  }
  for (auto& th : threads) th.join();
  std::istringstream in(q2test::read_text(path));
  int count = 0;
  for (std::string line; std::getline(in, line); ++count) {
    // Thread numbers have one digit, so every intact line has 9 + 200 = 209 characters; a torn or
    // merged line would differ.
    ASSERT_EQ(line.size(), std::string("thread 0 ").size() + 200) << line;
  }
  EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace

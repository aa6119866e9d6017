// q2mods preview without a browser: what the session refuses before a line reaches the frame
// loop, the timeline file it saves, and the command's usage errors. The page itself is driven
// in Chromium by preview_browser.js.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <thread>

#include "cli_test_support.hpp"
#include "preview_server.hpp"
#include "preview_session.hpp"
#include "q2host/timeline.hpp"

namespace {

using q2cli::PreviewSession;
using q2cli_test::run;
using q2cli_test::TempDir;

// The parser's own message for a line, without its "FILE:LINE: " prefix.
std::string parser_message(const std::string& line) {
  // Exercises the preview session directly, the command through its arguments, and the HTTP server
  // over real sockets. The helper here parses a bad line at frame 5 under the file name "f" and
  // cuts the five characters of "f:1: " from the error, so session refusals are compared with the
  // parser's current wording and not with a copy of it. Saved timelines are parsed again to show
  // they can be read back. The server test holds its connections open until the serving thread has
  // been joined.
  std::string error;
  EXPECT_FALSE(q2host::parse_timeline("5 " + line, "f", &error));
  return error.substr(std::string("f:1: ").size());
}

TEST(Preview, RefusedLinesCarryTheTimelineParsersMessage) {
  PreviewSession session(60, false, {});
  for (const std::string line :
       {"frob", "trait add", "touch down x 1", "30 run start", "map load", "mode sideways"}) {
    const q2cli::PreviewSubmit sent = session.submit(line);
    EXPECT_FALSE(sent.ok) << line;
    EXPECT_EQ(sent.error, parser_message(line)) << line;
    EXPECT_TRUE(sent.line.empty()) << line;
  }
}

TEST(Preview, RefusesWhatIsNotOneLineAndTheEndOfTheLaunch) {
  PreviewSession session(60, false, {});
  // The first three rows share one message: empty, blank and multi-line input are all refused as
  // not being a single line.
  const struct {
    const char* text;
    const char* error;
  } cases[] = {
      {"", "expected one timeline line: a verb and its words, without the frame"},
      {"  \t ", "expected one timeline line: a verb and its words, without the frame"},
      {"run start\nrun end", "expected one timeline line: a verb and its words, without the frame"},
      {"end", "end: the preview runs until it is stopped; the saved timeline ends itself"},
      {"# only a comment", "a verb must follow the frame number"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(session.submit(c.text).error, c.error) << c.text;
  }
  // After the stop even a well-formed line is refused, and with its own reason.
  session.stop();
  EXPECT_EQ(session.submit("run start").error, "the preview is stopping");
}

TEST(Preview, TheSavedTimelineIsInFrameOrderAndEndsWhereTheLoopStands) {
  // The lines are given out of frame order, 0, 50, 10, to show that saving sorts them.
  PreviewSession session(60, false, {"0 companion on", "50 room Annex", "10 run start"});
  const std::string file = session.timeline_file();
  std::string error;
  const auto parsed = q2host::parse_timeline(file, "saved", &error);
  ASSERT_TRUE(parsed) << error;
  // The end line comes last although its frame, 1, is lower than 50: no frame has been run here,
  // and the end follows the loop and not the latest event.
  EXPECT_NE(file.find("0 companion on\n10 run start\n50 room Annex\n1 end\n"), std::string::npos)
      << file;
  EXPECT_EQ(parsed->end_frame, 1);
}

TEST(Preview, UsageErrors) {
  TempDir dir;
  // An existing, empty directory serves as both mods root and content root, which is enough for
  // the later rows to reach the option each one tests.
  const std::string mods = dir.path();
  const struct {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{"preview"}, "expected one MODSROOT"},
      {{"preview", mods}, "--content DIR is required"},
      {{"preview", mods + "/none", "--content", mods}, "mods root is not a directory"},
      {{"preview", mods, "--content", mods, "--port", "70000"}, "--port takes a port number"},
      {{"preview", mods, "--content", mods, "--frames-per-second", "0"},
       "--frames-per-second takes a count from 1 to 240"},
      {{"preview", mods, "--content", mods, "--script", mods + "/none.txt"},
       "cannot read the timeline"},
  };
  for (const auto& c : cases) {
    const q2cli_test::CliResult r = run(c.args);
    EXPECT_EQ(r.status, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// Sends a GET of `path` to the server on `port` and returns the socket with the status line
// read into `status` ("" when nothing came back within two seconds).
int get(int port, const std::string& path, std::string* status) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  // The limit applies to each recv, so a silent server leaves the status empty instead of hanging
  // the test.
  timeval wait{2, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  EXPECT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const std::string request =
      "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
  EXPECT_EQ(::send(fd, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
  status->clear();
  // Reads byte by byte up to the first carriage return and leaves the rest unread. The socket is
  // returned open, so the caller has to close it.
  char c = 0;
  while (::recv(fd, &c, 1, 0) == 1 && c != '\r') status->push_back(c);
  return fd;
}

TEST(Preview, PagesPastTheLimitAreRefusedAndThePageStillAnswers) {
  PreviewSession session(60, false, {});
  q2cli::PreviewServer server(session);
  std::string error;
  // Port 0 lets the system pick a free port. The assertion stands before the thread starts,
  // because returning past a joinable std::thread would terminate the program.
  const int port = server.bind(0, &error);
  ASSERT_GT(port, 0) << error;
  std::thread serving([&server] { server.serve(); });
  std::vector<int> streams;
  std::string status;
  // Each stream stays open, so 24 pages are connected at once when the 25th request is refused.
  for (int i = 0; i < 24; ++i) {
    streams.push_back(get(port, "/events", &status));
    EXPECT_EQ(status, "HTTP/1.1 200 OK") << "page " << i + 1;
  }
  streams.push_back(get(port, "/events", &status));
  EXPECT_EQ(status, "HTTP/1.1 503 Service Unavailable");
  streams.push_back(get(port, "/", &status));
  EXPECT_EQ(status, "HTTP/1.1 200 OK");
  // The serving thread must be joined before the server and session it uses are destroyed at the
  // end of the scope.
  session.stop();
  server.stop();
  serving.join();
  for (const int fd : streams) ::close(fd);
}

}  // namespace

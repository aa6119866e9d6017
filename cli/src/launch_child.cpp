// The child writes frames on a pipe: a kind byte, a 4-byte little-endian length, the bytes.
// 'L' is a log line, 'R' the host's verdict ("1" or "0", then its error text).
#include "launch_child.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include "q2host/launch.hpp"

namespace q2cli {
namespace {

constexpr char kLine = 'L';
constexpr char kResult = 'R';
constexpr char kFrame = 'F';  // "N/M": the frame the launch is at, at most ten a second

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

class FrameWriter {
 public:
  explicit FrameWriter(int fd) : fd_(fd) {}
  // Plugin threads log too: one frame at a time.
  void send(char kind, std::string_view data) {
    std::string frame(5, '\0');
    frame[0] = kind;
    const auto size = static_cast<std::uint32_t>(data.size());
    for (int i = 0; i < 4; ++i) frame[1 + i] = static_cast<char>((size >> (8 * i)) & 0xff);
    frame.append(data);
    std::lock_guard<std::mutex> lock(mutex_);
    write_all(fd_, frame.data(), frame.size());
  }

 private:
  int fd_;
  std::mutex mutex_;
};

[[noreturn]] void child(int fd, q2host::HostOptions options) {
  // What host scripts print goes to stderr: stdout carries the parent's report (its JSON).
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  FrameWriter out(fd);
  options.observer = [&out](std::string_view line) { out.send(kLine, line); };
  options.on_stuck = nullptr;  // the lines are already with the parent
  auto last_frame_sent = std::chrono::steady_clock::time_point{};
  options.on_frame = [&out, &last_frame_sent](long frame, long frames) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_frame_sent >= std::chrono::milliseconds(100) || frame + 1 == frames) {
      last_frame_sent = now;
      out.send(kFrame, std::to_string(frame + 1) + "/" + std::to_string(frames));
    }
  };
  try {
    const q2host::RunReport report = q2host::run_host(options);
    out.send(kResult, std::string(report.ok ? "1" : "0") + report.error);
  } catch (const std::exception& e) {
    out.send(kResult, std::string("0the host failed: ") + e.what());
  }
  ::close(fd);
  ::_exit(0);  // no destructors or exit handlers of the parent's image run here
}

}  // namespace

ChildOutcome run_host_in_child(const q2host::HostOptions& options,
                               const std::function<void(std::string_view)>& on_line,
                               const std::function<void(std::string_view)>& on_frame) {
  ChildOutcome outcome;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    outcome.error = std::string("cannot start the launch: pipe: ") + std::strerror(errno);
    return outcome;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    outcome.error = std::string("cannot start the launch: fork: ") + std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return outcome;
  }
  if (pid == 0) {
    ::close(fds[0]);
    child(fds[1], options);
  }
  ::close(fds[1]);
  std::string buffer;
  char chunk[65536];
  for (;;) {
    const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    std::size_t at = 0;
    while (buffer.size() - at >= 5) {
      std::uint32_t size = 0;
      for (int i = 0; i < 4; ++i) {
        size |= static_cast<std::uint32_t>(static_cast<unsigned char>(buffer[at + 1 + i]))
                << (8 * i);
      }
      if (buffer.size() - at - 5 < size) break;
      const std::string_view data(buffer.data() + at + 5, size);
      if (buffer[at] == kLine) {
        on_line(data);
      } else if (buffer[at] == kFrame && on_frame) {
        on_frame(data);
      } else if (buffer[at] == kResult && !data.empty()) {
        outcome.reported = true;
        outcome.host_ok = data[0] == '1';
        outcome.error = std::string(data.substr(1));
      }
      at += 5 + size;
    }
    buffer.erase(0, at);
  }
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
    outcome.reported = false;
  } else if (WIFEXITED(status) && !outcome.reported) {
    outcome.exit_status = WEXITSTATUS(status);
  }
  return outcome;
}

}  // namespace q2cli

// The desktop process log. Each line is written with a single write(2), so a killed process keeps
// every line it logged and concurrent writers never interleave inside a line.
#include "q2mods/log_sink.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

namespace q2mods {
namespace {

void write_line(int fd, const std::string& text) {
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // nowhere left to report a failing log
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
}

struct Sink {
  std::mutex mu;
  bool to_stderr = true;
  int fd = -1;

  ~Sink() {
    if (fd >= 0) ::close(fd);
  }

  void line(std::string_view text) {
    std::string framed;
    framed.reserve(text.size() + 1);
    framed.append(text);
    framed += '\n';
    std::lock_guard lock(mu);
    if (to_stderr) write_line(STDERR_FILENO, std::string(kLogTag) + ": " + framed);
    if (fd >= 0) write_line(fd, framed);
  }
};

}  // namespace

LogFn make_log_sink(const LogSinkOptions& options) {
  auto sink = std::make_shared<Sink>();
  sink->to_stderr = options.to_stderr;
  if (!options.file.empty()) {
    sink->fd = ::open(options.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (sink->fd < 0) {
      const std::string why = std::strerror(errno);
      sink->to_stderr = true;
      sink->line("log file " + options.file + " cannot be opened: " + why +
                 " (logging without it)");
    }
  }
  return [sink](std::string_view text) { sink->line(text); };
}

}  // namespace q2mods

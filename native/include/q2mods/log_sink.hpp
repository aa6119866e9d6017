// The process log: one line per call, tagged for the system log.
#pragma once

#include <memory>
#include <string>

#include "q2mods/native.hpp"

namespace q2mods {

inline constexpr const char* kLogTag = "quorvale2.mods";

struct LogSinkOptions {
  bool to_stderr = true;
  std::string file;  // optional: also append every line to this file
};

// On Android the lines go to the system log under kLogTag; on a desktop to stderr and the file.
LogFn make_log_sink(const LogSinkOptions& options);

}  // namespace q2mods

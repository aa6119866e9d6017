// The process log. The native layer writes every line through NativeConfig::log, a LogFn (one
// call, one line, no newline): that is the sink interface, and the embedder picks what stands
// behind it. The desktop build's sink writes to stderr and a file; a device port plugs in its
// system log under kLogTag.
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

// The desktop sink: each line to stderr prefixed with kLogTag, and appended to the file when one is
// named. Each line is one write, so a killed process keeps every line it logged.
LogFn make_log_sink(const LogSinkOptions& options);

// The Android sink (src/android_log_sink.cpp, built only for Android): each line to the system log
// at info priority under kLogTag, then to `also` when set (a file sink, say).
LogFn make_system_log_sink(LogFn also = {});

}  // namespace q2mods

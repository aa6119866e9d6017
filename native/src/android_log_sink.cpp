// The device's process log: the Android system log under the runtime's tag.
#include <android/log.h>

#include <string>
#include <utility>

#include "q2mods/log_sink.hpp"

namespace q2mods {

LogFn make_system_log_sink(LogFn also) {
  return [also = std::move(also)](std::string_view line) {
    const std::string text(line);  // the system log takes a terminated string
    __android_log_write(ANDROID_LOG_INFO, kLogTag, text.c_str());
    if (also) also(line);
  };
}

}  // namespace q2mods

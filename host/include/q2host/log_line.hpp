// The stand-in host's log lines the desktop tool reads, written from their formats in the
// runtime's log-line file (through q2mods/log_lines.hpp), as string.format writes them.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "q2mods/log_lines.hpp"

namespace q2host {

namespace lines = q2mods::log_lines;

// `format` with each conversion (%d, %s, ...) replaced by the next of `values`, already in text;
// "%%" is a percent sign. A conversion left without a value stays as it is, so a format and its
// call that drift apart show in the line rather than crash the host.
std::string log_line(const lines::Format& format, std::initializer_list<std::string_view> values);

}  // namespace q2host

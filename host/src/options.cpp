#include "q2host/options.hpp"

#include <charconv>
#include <limits>

namespace q2host {
namespace {

// A whole decimal number within [low, high], or nothing.
bool parse_count(const std::string& text, long long low, long long high, long long* out) {
  long long value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (text.empty() || ec != std::errc() || ptr != end || value < low || value > high) {
    return false;
  }
  *out = value;
  return true;
}

CommandLine fail(std::string message) {
  CommandLine cl;
  cl.action = CommandLine::Action::kError;
  cl.message = std::move(message);
  return cl;
}

}  // namespace

std::string usage_text() {
  return "usage: q2host --mods DIR --content DIR [--frames N] [--launches N] [--log FILE]\n"
         "              [--memory-limit BYTES] [--package-tier 720p|1080p] [--quiet]\n"
         "              [--run-flag FIELD]... [--install-screen NAME [--install-screen-frame N]]\n"
         "              [--script FILE] [--fatal-map NAME] [--canaries K]\n"
         "              [--companion DIR] [--companion-proof]\n"
         "              [--any-load-order map-first|hud-first] [--timeout SECONDS]\n"
         "\n"
         "Runs the mod runtime of the mods root DIR in the stand-in host over the content root\n"
         "DIR: each launch is a fresh script state (a host reset between launches).\n"
         "\n"
         "  --mods DIR            mods root: bootstrap.lua, runtime/, plugins/, ...\n"
         "  --content DIR         content root: Scripts/Main.lua, Scripts/RoomLogic.lua, ...\n"
         "  --frames N            frames per launch at 60 fps (default 120; with --script, up to\n"
         "                        its end event or 120 frames past its last event)\n"
         "  --launches N          launches in this process (default 1)\n"
         "  --log FILE            also append every log line to FILE\n"
         "  --memory-limit BYTES  give the script state a fixed memory pool\n"
         "  --package-tier TIER   package directory maps load from: 720p (default) or 1080p\n"
         "  --timeout SECONDS     stop a launch that makes no progress this long (default: never)\n"
         "  --run-flag FIELD      set FIELD to true on the run state of every run (repeatable)\n"
         "  --install-screen NAME open a full-screen panel NAME like a plugin's, with a confirm\n"
         "                        button, its input loop and the player frozen\n"
         "  --install-screen-frame N  the frame it opens at (default 10)\n"
         "  --script FILE         drive every launch by the timeline FILE: one event a line,\n"
         "                        '<frame> <verb> [args]'; the host then plays nothing itself\n"
         "  --fatal-map NAME      the map NAME ends the process while it loads (a crash)\n"
         "  --canaries K          stage a text file with the first K of 128 canary records\n"
         "  --companion DIR       write what the second display shows into DIR: NNNN.png and\n"
         "                        NNNN.json per picture, bridge.jsonl and engine.jsonl\n"
         "  --companion-proof     the second display asks for the native proof view\n"
         "  --any-load-order ORDER  map-first (default) or hud-first: which any-load callback\n"
         "                        of a map load delivers first\n"
         "  --quiet               no log lines on stderr\n"
         "  --help                this text\n";
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine cl;
  cl.action = CommandLine::Action::kRun;
  HostOptions& o = cl.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::string value;
    bool has_value = false;
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
      has_value = true;
    }
    if (name == "--help" || name == "-h") {
      cl.action = CommandLine::Action::kHelp;
      return cl;
    }
    if (name == "--companion-proof") {
      if (has_value) {
        return fail("--companion-proof takes no value");
      }
      o.companion_proof = true;
      continue;
    }
    if (name == "--quiet") {
      if (has_value) {
        return fail("--quiet takes no value");
      }
      o.log_to_stderr = false;
      continue;
    }
    const bool known = name == "--mods" || name == "--content" || name == "--frames" ||
                       name == "--launches" || name == "--log" || name == "--memory-limit" ||
                       name == "--package-tier" || name == "--run-flag" || name == "--timeout" ||
                       name == "--install-screen" || name == "--install-screen-frame" ||
                       name == "--script" || name == "--companion" || name == "--any-load-order" ||
                       name == "--fatal-map" || name == "--canaries";
    if (!known) {
      return fail("unknown argument: " + name);
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        return fail(name + " needs a value");
      }
      value = args[++i];
    }
    long long n = 0;
    if (name == "--mods") {
      o.mods_root = value;
    } else if (name == "--content") {
      o.content_root = value;
    } else if (name == "--log") {
      if (value.empty()) {
        return fail("--log needs a file name");
      }
      o.log_file = value;
    } else if (name == "--frames") {
      if (!parse_count(value, 0, 100000000, &n)) {
        return fail("--frames wants a whole number from 0 to 100000000, not '" + value + "'");
      }
      o.frames = static_cast<int>(n);
      o.frames_given = true;
    } else if (name == "--script") {
      std::string error;
      auto timeline = load_timeline(value, &error);
      if (!timeline) {
        return fail(error);
      }
      o.script_file = value;
      o.timeline = std::make_shared<const Timeline>(std::move(*timeline));
    } else if (name == "--fatal-map") {
      if (value.empty() || value.find('/') != std::string::npos) {
        return fail("--fatal-map wants a map name, not '" + value + "'");
      }
      o.fatal_map = value;
    } else if (name == "--canaries") {
      if (!parse_count(value, 0, 128, &n)) {
        return fail("--canaries wants a whole number from 0 to 128, not '" + value + "'");
      }
      o.canaries = static_cast<int>(n);
    } else if (name == "--companion") {
      if (value.empty()) {
        return fail("--companion needs a directory");
      }
      o.companion_dir = value;
    } else if (name == "--any-load-order") {
      if (value != "map-first" && value != "hud-first") {
        return fail("--any-load-order wants map-first or hud-first, not '" + value + "'");
      }
      o.hud_first = value == "hud-first";
    } else if (name == "--launches") {
      if (!parse_count(value, 1, 1000, &n)) {
        return fail("--launches wants a whole number from 1 to 1000, not '" + value + "'");
      }
      o.launches = static_cast<int>(n);
    } else if (name == "--package-tier") {
      if (value != "720p" && value != "1080p") {
        return fail("--package-tier wants 720p or 1080p, not '" + value + "'");
      }
      o.package_tier = value;
    } else if (name == "--run-flag") {
      // A field name: the fixture joins them with commas.
      if (value.empty() || value.find(',') != std::string::npos) {
        return fail("--run-flag wants a field name without commas, not '" + value + "'");
      }
      o.run_flags.push_back(value);
    } else if (name == "--install-screen") {
      if (value.empty()) {
        return fail("--install-screen needs a screen name");
      }
      o.install_screen = value;
    } else if (name == "--install-screen-frame") {
      if (!parse_count(value, 0, 100000000, &n)) {
        return fail("--install-screen-frame wants a whole number from 0 to 100000000, not '" +
                    value + "'");
      }
      o.install_screen_frame = static_cast<long>(n);
    } else if (name == "--timeout") {
      if (!parse_count(value, 1, 86400, &n)) {
        return fail("--timeout wants a whole number of seconds from 1 to 86400, not '" + value +
                    "'");
      }
      o.timeout_seconds = static_cast<int>(n);
    } else if (name == "--memory-limit") {
      if (!parse_count(value, 65536, std::numeric_limits<long long>::max(), &n)) {
        return fail("--memory-limit wants a byte count of at least 65536, not '" + value + "'");
      }
      o.memory_limit = static_cast<std::size_t>(n);
    }
  }
  if (o.mods_root.empty()) {
    return fail("--mods DIR is required");
  }
  if (o.content_root.empty()) {
    return fail("--content DIR is required");
  }
  return cl;
}

}  // namespace q2host

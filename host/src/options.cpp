// The stand-in host's command line: its usage text and the parser over one table of options.
#include "q2host/options.hpp"

#include <limits>
#include <optional>

#include "q2host/port_table.hpp"
#include "q2host/whole_number.hpp"

namespace q2host {
namespace {

// Starts from a fresh CommandLine, so options parsed before the error are not carried along.
CommandLine fail(std::string message) {
  CommandLine cl;
  cl.action = CommandLine::Action::kError;
  cl.message = std::move(message);
  return cl;
}

// "--name wants a whole number from low to high, not 'value'", or "" with `*out` set.
std::string count_of(const std::string& name, const std::string& value, long long low,
                     long long high, long long* out) {
  if (parse_count(value, low, high, out)) {
    return "";
  }
  return name + " wants a whole number from " + std::to_string(low) + " to " +
         std::to_string(high) + ", not '" + value + "'";
}

// An option that takes a value: it checks the value and sets it; the error text, or "".
struct ValueOption {
  // Matched whole, dashes included.
  const char* name;
  // The returned text is the full message shown to the user; an empty string means the value was
  // accepted and parsing goes on.
  std::string (*apply)(const std::string& value, HostOptions& o);
};

// Each entry checks and stores one option. The lambdas capture nothing, which lets them convert to
// plain function pointers. An option added here also needs its lines in usage_text(), which is
// written by hand.
const ValueOption kValueOptions[] = {
    {"--mods",
     [](const std::string& v, HostOptions& o) {
       // An empty value passes here and is refused at the end of parse_command_line as a missing
       // root.
       o.mods_root = v;
       return std::string();
     }},
    {"--content",
     [](const std::string& v, HostOptions& o) {
       o.content_root = v;
       return std::string();
     }},
    {"--log",
     [](const std::string& v, HostOptions& o) {
       if (v.empty()) return std::string("--log needs a file name");
       o.log_file = v;
       return std::string();
     }},
    {"--frames",
     [](const std::string& v, HostOptions& o) {
       long long n = 0;
       std::string why = count_of("--frames", v, 0, 100000000, &n);
       // A refused count also gets this far, but parse_command_line then returns through fail(),
       // which drops these options.
       o.frames = static_cast<int>(n);
       // Tells an explicit --frames from the default, even when both give the same number.
       o.frames_given = why.empty();
       return why;
     }},
    {"--script",
     [](const std::string& v, HostOptions& o) {
       std::string error;
       // The timeline is read while the arguments are parsed, so a bad file is reported as a
       // command-line error before any launch begins. script_file and timeline are set together,
       // after the load has succeeded.
       auto timeline = load_timeline(v, &error);
       if (!timeline) return error;
       o.script_file = v;
       // Copies of the options share this one read-only timeline.
       o.timeline = std::make_shared<const Timeline>(std::move(*timeline));
       return std::string();
     }},
    {"--fatal-map",
     [](const std::string& v, HostOptions& o) {
       // A map is given by its bare name, so an empty value or one with a slash is refused.
       if (v.empty() || v.find('/') != std::string::npos) {
         return "--fatal-map wants a map name, not '" + v + "'";
       }
       o.fatal_map = v;
       return std::string();
     }},
    {"--canaries",
     [](const std::string& v, HostOptions& o) {
       long long n = 0;
       // Zero is accepted, and 128 is the whole set of records named in the usage text.
       std::string why = count_of("--canaries", v, 0, 128, &n);
       o.canaries = static_cast<int>(n);
       return why;
     }},
    {"--companion",
     [](const std::string& v, HostOptions& o) {
       if (v.empty()) return std::string("--companion needs a directory");
       o.companion_dir = v;
       return std::string();
     }},
    {"--any-load-order",
     [](const std::string& v, HostOptions& o) {
       if (v != "map-first" && v != "hud-first") {
         return "--any-load-order wants map-first or hud-first, not '" + v + "'";
       }
       // Assigned for both words, so when the option is repeated the last one wins: hud-first
       // followed by map-first leaves this false.
       o.hud_first = v == "hud-first";
       return std::string();
     }},
    {"--launches",
     [](const std::string& v, HostOptions& o) {
       long long n = 1;
       std::string why = count_of("--launches", v, 1, 1000, &n);
       o.launches = static_cast<int>(n);
       return why;
     }},
    {"--package-tier",
     [](const std::string& v, HostOptions& o) {
       if (v != "720p" && v != "1080p") {
         return "--package-tier wants 720p or 1080p, not '" + v + "'";
       }
       o.package_tier = v;
       return std::string();
     }},
    {"--run-flag",
     [](const std::string& v, HostOptions& o) {
       // A field name: the fixture joins them with commas.
       if (v.empty() || v.find(',') != std::string::npos) {
         return "--run-flag wants a field name without commas, not '" + v + "'";
       }
       // Repeats add up here, where most other options overwrite. A field given twice is stored
       // twice.
       o.run_flags.push_back(v);
       return std::string();
     }},
    {"--install-screen",
     [](const std::string& v, HostOptions& o) {
       if (v.empty()) return std::string("--install-screen needs a screen name");
       o.install_screen = v;
       return std::string();
     }},
    {"--install-screen-frame",
     [](const std::string& v, HostOptions& o) {
       long long n = 0;
       std::string why = count_of("--install-screen-frame", v, 0, 100000000, &n);
       o.install_screen_frame = static_cast<long>(n);
       return why;
     }},
    {"--without-native",
     [](const std::string& v, HostOptions& o) {
       // port_may_lack accepts the listed members, a single "dualscreen_NAME" and the pattern
       // "dualscreen_*". A bare "dualscreen_" or a partial pattern such as "dualscreen_a*" is
       // refused.
       if (!port_may_lack(v)) {
         return "--without-native wants a member a port's table may lack (filesize, exists, "
                "listdir, redirect_add, load_bank, late_done, dualscreen_NAME or dualscreen_*), "
                "not '" +
                v + "'";
       }
       o.native_absent.push_back(v);
       return std::string();
     }},
    {"--timeout",
     [](const std::string& v, HostOptions& o) {
       long long n = 0;
       // Zero is refused, so a watchdog cannot be switched off with --timeout 0; leaving the
       // option out does that. The upper bound, 86400 seconds, is one day.
       if (!parse_count(v, 1, 86400, &n)) {
         return "--timeout wants a whole number of seconds from 1 to 86400, not '" + v + "'";
       }
       o.timeout_seconds = static_cast<int>(n);
       return std::string();
     }},
    {"--memory-limit",
     [](const std::string& v, HostOptions& o) {
       long long n = 0;
       // The lower bound also keeps 0 out, which the memory pool reads as no limit at all.
       if (!parse_count(v, 65536, std::numeric_limits<long long>::max(), &n)) {
         return "--memory-limit wants a byte count of at least 65536, not '" + v + "'";
       }
       o.memory_limit = static_cast<std::size_t>(n);
       return std::string();
     }},
};

// A switch: an option without a value.
struct FlagOption {
  // Kept in a table apart from the value options so the parser knows, before looking at the next
  // argument, whether to consume it.
  const char* name;
  void (*apply)(HostOptions& o);
};

const FlagOption kFlagOptions[] = {
    {"--companion-proof", [](HostOptions& o) { o.companion_proof = true; }},
    {"--quiet", [](HostOptions& o) { o.log_to_stderr = false; }},
};

// The table size is deduced from the array, so one search serves both tables. Names must match
// exactly: "--frame" does not find "--frames". Returns null when nothing matches.
template <typename Option, std::size_t N>
const Option* find_option(const Option (&table)[N], const std::string& name) {
  for (const Option& option : table) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

}  // namespace

// The defaults and ranges quoted here are plain text, not taken from HostOptions or the option
// tables, so a change there must be repeated here.
std::string usage_text() {
  return "usage: q2host --mods DIR --content DIR [--frames N] [--launches N] [--log FILE]\n"
         "              [--memory-limit BYTES] [--package-tier 720p|1080p] [--quiet]\n"
         "              [--run-flag FIELD]... [--install-screen NAME [--install-screen-frame N]]\n"
         "              [--script FILE] [--fatal-map NAME] [--canaries K]\n"
         "              [--companion DIR] [--companion-proof]\n"
         "              [--any-load-order map-first|hud-first] [--timeout SECONDS]\n"
         "              [--without-native MEMBER]...\n"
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
         "  --without-native MEMBER  leave MEMBER out of the native table, as a port's table\n"
         "                        may: filesize, exists, listdir, redirect_add, load_bank,\n"
         "                        late_done, dualscreen_NAME or dualscreen_* (repeatable)\n"
         "  --quiet               no log lines on stderr\n"
         "  --help                this text\n";
}

// Reads the arguments once from left to right and stops at the first error or help request.
// "--frames=60" and "--frames 60" mean the same. Values are checked as they are met, and the two
// required roots after the loop, since options may come in any order.
CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine cl;
  cl.action = CommandLine::Action::kRun;
  HostOptions& o = cl.options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i];
    std::optional<std::string> value;
    // Splits at the first "=" and only for names that start with two dashes: "--log=a=b.txt" gives
    // the name "--log" and the value "a=b.txt".
    if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
      // Copied out before the resize below cuts it off. "--log=" gives an empty value, which
      // differs from no value and does not take the next argument.
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    // Help wins over whatever follows, and over missing roots, but an error further left has
    // already returned.
    if (name == "--help" || name == "-h") {
      cl.action = CommandLine::Action::kHelp;
      return cl;
    }
    if (const FlagOption* flag = find_option(kFlagOptions, name)) {
      // A switch written as "--quiet=1" is an error; its value is not silently ignored.
      if (value) {
        return fail(name + " takes no value");
      }
      flag->apply(o);
      continue;
    }
    const ValueOption* option = find_option(kValueOptions, name);
    if (option == nullptr) {
      return fail("unknown argument: " + name);
    }
    if (!value) {
      if (i + 1 >= args.size()) {
        return fail(name + " needs a value");
      }
      // The next argument is taken as it stands, even if it begins with dashes. Advancing i keeps
      // it from being read again as an option.
      value = args[++i];
    }
    if (std::string why = option->apply(*value, o); !why.empty()) {
      return fail(why);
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

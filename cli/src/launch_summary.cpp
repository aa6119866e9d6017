// The summary of one launch, read from its log lines through one table of (pattern, handler).
#include "launch_summary.hpp"

#include <regex>

#include "fs_util.hpp"
#include "layout.hpp"

namespace q2cli {
namespace {

long long num(const std::ssub_match& m) { return std::stoll(m.str()); }

// The rows of the redirect summary, in the order in which they claim content paths.
const std::vector<std::string> kSources = {"bake", "registrations", "generated sjson",
                                           "content mirror", "voice actors"};

RedirectSource& source(LaunchSummary& s, const std::string& name) {
  for (RedirectSource& r : s.redirects) {
    if (r.source == name) {
      return r;
    }
  }
  s.redirects.push_back({name, 0, 0, false});
  return s.redirects.back();
}

// A harness routine by the label of its failure line, in the words a user knows it by.
HarnessFailure harness_failure(const std::string& label, const std::string& message) {
  struct Routine {
    const char* label;
    const char* words;
    const char* marker;
  };
  static const Routine kRoutines[] = {
      {"SWEEP", "the map sweep", kHarnessMarkerSweep},
      {"ABORT", "the map sweep", kHarnessMarkerSweep},
      {"RUN START", "the prequel run start", kHarnessMarkerRun},
      {"RUN CHAIN", "the prequel run's room chain", kHarnessMarkerRun},
      {"BOON", "the boon probe", kHarnessMarkerBoon},
      {"BINK", "the video probe", kHarnessMarkerVideo},
      {"FLIP", "the card-screen probe", kHarnessMarkerCardScreen},
      {"GATE", "the gate probe", kHarnessMarkerGate},
      {"DUO", "the duo probe", kHarnessMarkerDuo},
      {"PANEL", "the install panel raise", kHarnessMarkerPanel},
      {"TEXT", "the text probe", kHarnessMarkerText},
      {"poll", "the harness's marker poll", ""},
  };
  for (const Routine& routine : kRoutines) {
    if (label == routine.label) return {routine.words, routine.marker, message, 0};
  }
  return {"the harness routine " + label, "", message, 0};
}

// What a handler sees: the summary so far, and the line after the one it matched.
struct Reader {
  LaunchSummary& s;
  std::string next;          // the following line without its level prefix, or ""
  long long redirected = 0;  // hooks redirected by the bake
};

// False when the row does not apply after all; the next rows are tried then.
using Handler = bool (*)(Reader&, const std::smatch&);

struct Row {
  std::regex pattern;
  Handler handle;
};

void set_source(LaunchSummary& s, const std::string& name, long long added, long long claimed) {
  RedirectSource& r = source(s, name);
  r.seen = true;
  r.added = added;
  r.already_claimed = claimed;
}

std::vector<std::string> split_list(const std::string& text) {
  std::vector<std::string> out;
  for (std::size_t start = 0; start <= text.size();) {
    const std::size_t comma = text.find(", ", start);
    out.push_back(text.substr(start, comma - start));
    if (comma == std::string::npos) {
      break;
    }
    start = comma + 2;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The rows, in the order they are tried: the first that applies to a line takes it. Each pattern
// is a line the runtime writes (the totals lines from mods/runtime/log_lines.lua, which a test runs
// through these rows); docs/log-lines.md lists them by family with the short codes.

const std::vector<Row>& plugin_rows() {
  static const std::vector<Row> rows = {
      {std::regex(R"(^plugin (\S+) (\S+) loaded$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.loaded.push_back(m[1].str() + " " + m[2].str());
         return true;
       }},
      {std::regex(R"(^plugin (\S+) failed to load: ([^\n]*))"),
       [](Reader& r, const std::smatch& m) {
         r.s.failures.push_back({m[1].str(), m[2].str()});
         return true;
       }},
      // The traceback follows as error lines of two spaces and a line; the first is the message.
      {std::regex(R"(^plugin (\S+) errored:$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.failures.push_back({m[1].str(), starts_with(r.next, "  ") ? r.next.substr(2) : ""});
         return true;
       }},
      {std::regex(R"(^plugins: (\d+) loaded, (\d+) failed, (\d+) not staged$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.plugins_seen = true;
         r.s.plugins_loaded = num(m[1]);
         r.s.plugins_failed = num(m[2]);
         r.s.plugins_not_staged = num(m[3]);
         return true;
       }},
      {std::regex(R"(^  not staged: (.*)$)"),
       [](Reader& r, const std::smatch& m) {
         if (!r.s.plugins_seen || !r.s.not_staged.empty()) {
           return false;
         }
         r.s.not_staged = split_list(m[1].str());
         return true;
       }},
      {std::regex(
           R"(^late gate: mod-utility library injected into the host globals: (true|false)$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.late_gate = m[1].str();
         return true;
       }},
  };
  return rows;
}

const std::vector<Row>& bake_rows() {
  static const std::vector<Row> rows = {
      {std::regex(R"(^sjson: no hooks registered, nothing to pre-bake$)"),
       [](Reader& r, const std::smatch&) {
         r.s.bake_state = "no hooks";
         return true;
       }},
      {std::regex(
           R"(^sjson: no path-redirect support in this build; (\d+) hook\(s\) will be INERT$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.bake_state = "inert";
         r.s.hooks = r.s.hooks_failed = num(m[1]);
         return true;
       }},
      {std::regex(R"(^sjson: (\d+) hooked file\(s\), cache (is current|needs rebuilding)$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.hooks = num(m[1]);
         r.s.bake_state = m[2].str() == "is current" ? "current" : "rebuilt";
         return true;
       }},
      {std::regex(
           R"(^sjson: (\d+) redirected, (\d+) skipped, (\d+) failed \((\d+) live redirects\)$)"),
       [](Reader& r, const std::smatch& m) {
         r.redirected = num(m[1]);
         r.s.hooks_skipped = num(m[2]);
         r.s.hooks_failed = num(m[3]);
         r.s.live_redirects = num(m[4]);
         set_source(r.s, "bake", r.redirected, 0);
         return true;
       }},
      {std::regex(R"(^sjson: cannot (write|remove) (.*)$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.bake_write_failed.push_back("cannot " + m[1].str() + " " + m[2].str());
         return true;
       }},
      {std::regex(R"(^sjson: the bake was not persisted -- )"),
       [](Reader& r, const std::smatch&) {
         r.s.bake_not_persisted = true;
         return true;
       }},
      {std::regex(R"(^sjson: peak Lua heap of the pass (\S+ MB \(.*\))$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.bake_heap = m[1].str();
         return true;
       }},
  };
  return rows;
}

const std::vector<Row>& redirect_rows() {
  static const std::vector<Row> rows = {
      {std::regex(
           R"(^D4: (\d+) registered file\(s\) redirected \((\d+) sjson \+ (\d+) plugin registrations, (\d+) already claimed by a hook\)$)"),
       [](Reader& r, const std::smatch& m) {
         set_source(r.s, "registrations", num(m[1]), num(m[4]));
         return true;
       }},
      {std::regex(
           R"(^D7: mirrored (\d+) generated sjson path\(s\) into the redirect table \((\d+) already claimed)"),
       [](Reader& r, const std::smatch& m) {
         set_source(r.s, "generated sjson", num(m[1]), num(m[2]));
         return true;
       }},
      {std::regex(
           R"(^D4b: mirrored (\d+) mod Content/ path\(s\) into the redirect table \((\d+) already claimed)"),
       [](Reader& r, const std::smatch& m) {
         set_source(r.s, "content mirror", num(m[1]), num(m[2]));
         return true;
       }},
      {std::regex(
           R"(^D14: (\d+) of (\d+) mod voice bank\(s\) had no actor the engine could name; Game/Audio\.sjson extended -> )"),
       [](Reader& r, const std::smatch&) {
         RedirectSource& v = source(r.s, "voice actors");
         v.seen = true;
         v.added = 1;
         return true;
       }},
      {std::regex(R"(^D14: Game/Audio\.sjson is already claimed)"),
       [](Reader& r, const std::smatch&) {
         RedirectSource& v = source(r.s, "voice actors");
         v.seen = true;
         v.already_claimed = 1;
         return true;
       }},
      {std::regex(R"(^sjson: carried (\d+) redirect\(s\) forward)"),
       [](Reader& r, const std::smatch& m) {
         r.s.carried = num(m[1]);
         return true;
       }},
      {std::regex(R"(^sjson: dropped (\d+) stale redirect\(s\))"),
       [](Reader& r, const std::smatch& m) {
         r.s.dropped_disabled = num(m[1]);
         return true;
       }},
      {std::regex(R"(^§3\.4: dropped (\d+) carried-forward redirect\(s\))"),
       [](Reader& r, const std::smatch& m) {
         r.s.dropped_locale = num(m[1]);
         return true;
       }},
      {std::regex(R"(^§3\.4: (\d+) hooked Text file\(s\) skipped)"),
       [](Reader& r, const std::smatch& m) {
         r.s.hooks_filtered = num(m[1]);
         return true;
       }},
  };
  return rows;
}

const std::vector<Row>& text_and_config_rows() {
  static const std::vector<Row> rows = {
      {std::regex(
           R"(^D10: (.+) -- dropping record (\d+) of (\d+) \((.*)\); the last good id before it is (.*)\. Left in place it would have deleted)"),
       [](Reader& r, const std::smatch& m) {
         r.s.dropped_records.push_back({m[1].str(), num(m[2]), num(m[3]), m[4].str(), m[5].str()});
         return true;
       }},
      {std::regex(R"(^D10: (.+) is not a \{lang,Texts\} file)"),
       [](Reader& r, const std::smatch& m) {
         r.s.untouched_text_files.push_back(m[1].str());
         return true;
       }},
      {std::regex(R"(^sjson: (\S+/\S*) -> ([^\n]*))"),
       [](Reader& r, const std::smatch& m) {
         r.s.bake_errors.push_back(m[1].str() + " -> " + m[2].str());
         return true;
       }},
      {std::regex(R"(^config: flushed (\d+) changed config file\(s\) to disk$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.config_flushed = num(m[1]);
         return true;
       }},
      {std::regex(R"(^config: flush failed for (.*)$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.config_flush_failed.push_back(m[1].str());
         return true;
       }},
  };
  return rows;
}

const std::vector<Row>& stage_rows() {
  static const std::vector<Row> rows = {
      // The companion module is not shipped: its stage fails by design, which is no fault.
      {std::regex(R"(cannot read runtime/dual_screen\.lua)"),
       [](Reader& r, const std::smatch&) {
         auto& failures = r.s.stage_failures;
         if (failures.empty() || !failures.back().starts_with("install dual screen companion:")) {
           return false;
         }
         failures.pop_back();
         r.s.companion_absent = true;
         return true;
       }},
      // The traceback's first line is the cause: the summary names it.
      {std::regex(R"(^STAGE FAILED: (.*)$)"),
       [](Reader& r, const std::smatch& m) {
         const std::string_view bar = "  | ";
         r.s.stage_failures.push_back(
             m[1].str() + (r.next.starts_with(bar) ? ": " + r.next.substr(bar.size()) : ""));
         return true;
       }},
      {std::regex(R"(^mods: step (\S+) failed: ([^\n]*?)(  <lua heap .*)?$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.stage_failures.push_back("loader step " + m[1].str() + ": " + m[2].str());
         return true;
       }},
      {std::regex(R"(^LATE PHASE FAILED.*$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.stage_failures.push_back(m[0].str());
         return true;
       }},
  };
  return rows;
}

const std::vector<Row>& host_rows() {
  static const std::vector<Row> rows = {
      {std::regex(R"(^q2host: launch (\d+) done: frames=(\d+) frame_errors=(\d+))"),
       [](Reader& r, const std::smatch& m) {
         r.s.done = true;
         r.s.frames = num(m[2]);
         r.s.frame_errors = num(m[3]);
         return true;
       }},
      {std::regex(R"(^mods: enabled-mods\.txt (.*) -- loading the base plugins only$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.enabled_fallback = m[1].str();
         return true;
       }},
      {std::regex(
           R"(^write guard: (observed|REFUSED) a write into a staged source tree -- (.*?)\. Staged trees)"),
       [](Reader& r, const std::smatch& m) {
         r.s.write_guard.emplace_back(m[1].str() == "REFUSED", m[2].str());
         return true;
       }},
      {std::regex(R"(^q2host: timeline line (\d+): (never ran: .*)$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.timeline_not_run.push_back("timeline line " + m[1].str() + ": " + m[2].str());
         return true;
       }},
      {std::regex(R"(^q2host: timeline line (\d+): (.* failed: .*|marker \S+: cannot write .*)$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.timeline_failed.push_back("timeline line " + m[1].str() + ": " + m[2].str());
         return true;
       }},
      {std::regex(R"(^q2host: second display: cannot create (.*)$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.companion_dir_failed = m[1].str();
         return true;
       }},
      {std::regex(
           R"(^(?:mapsweep: (SWEEP|RUN START|BOON|BINK|FLIP|GATE|DUO|PANEL|poll) failed|mapsweep: (RUN START|RUN CHAIN) FAILED|(TEXT) probe failed|mapsweep: (ABORT)): (.*)$)"),
       [](Reader& r, const std::smatch& m) {
         const std::string label = m[1].matched   ? m[1].str()
                                   : m[2].matched ? m[2].str()
                                   : m[3].matched ? m[3].str()
                                                  : m[4].str();
         r.s.harness_failures.push_back(harness_failure(label, m[5].str()));
         return true;
       }},
      {std::regex(R"(^bootstrap (failed|missing|unreadable) \((early|late)\): (.*)$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.entry_failures.push_back(
             m[2].str() + " phase: " + (m[1].str() == "failed" ? "" : m[1].str() + ": ") +
             m[3].str());
         return true;
       }},
      {std::regex(
           R"(^plugin write: (\S+) (created|replaced|appended to|removed|made the directory) (.*) through (.*) \((plugins/[^()]*:\d+)\)(; the runtime reads it)?(?: -- not done: (.*))?$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.plugin_writes.push_back({m[1].str(), m[2].str(), m[3].str(), m[4].str(), m[5].str(),
                                      m[6].matched, m[7].str()});
         return true;
       }},
      {std::regex(R"(^plugin write: \d+ writes outside plugin data logged; later ones are not$)"),
       [](Reader& r, const std::smatch&) {
         r.s.plugin_writes_capped = true;
         return true;
       }},
      // A file is saved by its plugin and again by the final flush: one entry per file.
      {std::regex(R"(^config: cannot write (.*)$)"),
       [](Reader& r, const std::smatch& m) {
         const std::string path = config_write_path(m[1].str());
         for (const std::string& f : r.s.config_write_failed) {
           if (config_write_path(f) == path) {
             return true;
           }
         }
         r.s.config_write_failed.push_back(m[1].str());
         return true;
       }},
      {std::regex(
           R"(^q2host: launch \d+ stopped: (?:no progress for (\d+) s|(the log passed \d+ bytes)) during (.*?)(; interrupted in (.*))?$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.stopped = true;
         r.s.stopped_after = m[1].matched ? num(m[1]) : 0;
         r.s.stopped_because = m[2].str();
         r.s.stopped_stage = m[3].str();
         r.s.stopped_at = m[5].str();
         r.s.stopped_plugin = plugin_of(r.s.stopped_at);
         return true;
       }},
      {std::regex(
           R"(^q2host: launch \d+: the script pool of (\d+) bytes refused (\d+) allocation)"),
       [](Reader& r, const std::smatch& m) {
         r.s.pool_bytes = num(m[1]);
         r.s.pool_refusals = num(m[2]);
         return true;
       }},
      {std::regex(R"(^q2host: loading thread: (\S+) failed:$)"),
       [](Reader& r, const std::smatch& m) {
         r.s.host_scripts_failed.push_back(m[1].str());
         return true;
       }},
  };
  return rows;
}

const std::vector<const std::vector<Row>*>& all_rows() {
  static const std::vector<const std::vector<Row>*> tables = {
      &plugin_rows(),          &bake_rows(),  &redirect_rows(),
      &text_and_config_rows(), &stage_rows(), &host_rows()};
  return tables;
}

// True when a row took the line.
bool read_line(Reader& r, const std::string& line) {
  std::smatch m;
  for (const std::vector<Row>* table : all_rows()) {
    for (const Row& row : *table) {
      if (std::regex_search(line, m, row.pattern) && row.handle(r, m)) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

std::string strip_level(const std::string& line) {
  for (const char* prefix : {"[info] ", "[warn] ", "[warning] ", "[error] ", "[debug] "}) {
    if (starts_with(line, prefix)) {
      return line.substr(std::char_traits<char>::length(prefix));
    }
  }
  return line;
}

std::string plugin_of(const std::string& path) {
  const std::size_t at = path.find("plugins/");
  if (at == std::string::npos || (at > 0 && path[at - 1] != '/')) {
    return "";
  }
  const std::size_t start = at + 8;
  const std::size_t end = path.find('/', start);
  return end == std::string::npos ? "" : path.substr(start, end - start);
}

std::string config_write_path(const std::string& failure) {
  std::string path = failure.substr(0, failure.find(' '));
  if (path.ends_with(':')) path.pop_back();
  return path;
}

bool summary_reads(const std::string& line) {
  LaunchSummary s;
  Reader reader{s, "", 0};
  return read_line(reader, strip_level(line));
}

LaunchSummary summarise_launch(int index, const std::vector<std::string>& lines) {
  LaunchSummary s;
  s.index = index;
  for (const std::string& name : kSources) {
    source(s, name);
  }
  Reader reader{s, "", 0};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string line = strip_level(lines[i]);
    reader.next = i + 1 < lines.size() ? strip_level(lines[i + 1]) : "";
    read_line(reader, line);
    if (s.out_of_memory.empty() && line.find("not enough memory") != std::string::npos) {
      s.out_of_memory = line;
    }
    const std::string_view breach = "q2host: ownership violation: ";
    if (line.starts_with(breach)) s.ownership_violations.push_back(line.substr(breach.size()));
  }
  // The log says whether the cache was current, not file by file: a current cache serves every
  // redirected hook from the cache, a rebuild bakes every one of them.
  if (s.bake_state == "current") {
    s.hooks_reused = reader.redirected;
  } else if (s.bake_state == "rebuilt") {
    s.hooks_baked = reader.redirected;
  }
  return s;
}

}  // namespace q2cli

// The summary of one launch, read from the log lines that launch wrote.
#pragma once

#include <string>
#include <vector>

#include "json.hpp"
#include "verdict.hpp"

namespace q2cli {

struct PluginFailure {
  std::string guid;
  std::string first_error;
};

struct DroppedRecord {
  std::string file;
  long long record = 0;
  long long of = 0;
  std::string reason;
  std::string last_good_id;
};

// One row of the redirect summary: what a source added to the redirect table this launch.
struct RedirectSource {
  std::string source;
  long long added = 0;
  long long already_claimed = 0;
  bool seen = false;  // its log line was written
};

// A file a plugin created, replaced or removed outside its own data, as the native layer saw it.
struct PluginWrite {
  std::string guid;
  std::string action;  // "created", "replaced", "appended to", "removed", "made the directory"
  std::string path;
  std::string door;            // "io.open", "os.remove", "path.copy_file", "Q2Mods.writefile", ...
  std::string where;           // "plugins/<GUID>/main.lua:12"
  bool runtime_reads = false;  // a file the runtime, the loader or the harness reads
  std::string refused;         // why it did not happen, or empty
};

// A harness routine that ended with a failure line.
struct HarnessFailure {
  std::string routine;  // in words: "the map sweep"
  std::string marker;   // the marker file that arms it
  std::string message;
  int timeline_line = 0;  // the timeline line that created the marker, 0 when none did
};

struct LaunchSummary {
  int index = 0;

  bool plugins_seen = false;
  long long plugins_loaded = 0;
  long long plugins_failed = 0;
  long long plugins_not_staged = 0;
  std::vector<std::string> loaded;  // "GUID VERSION"
  std::vector<PluginFailure> failures;
  std::vector<std::string> not_staged;

  std::string late_gate;  // "true", "false", or empty when the gate line was not written

  std::string bake_state;  // "no hooks", "inert", "current", "rebuilt" or empty (did not run)
  long long hooks = 0;
  long long hooks_baked = 0;
  long long hooks_reused = 0;
  long long hooks_failed = 0;
  long long hooks_skipped = 0;
  long long hooks_filtered = 0;  // foreign locales
  long long live_redirects = -1;
  std::string bake_heap;  // "N MB (how)": the pass's peak Lua heap, empty without its line
  std::vector<std::string> bake_errors;  // "filter -> first line of the message"
  // The write-back of the bake (cache, redirects.txt, stamp) failed: the reasons, in order.
  std::vector<std::string> bake_write_failed;
  bool bake_not_persisted = false;

  std::vector<RedirectSource> redirects;  // in the order of the summary table
  long long carried = 0;
  long long dropped_disabled = 0;
  long long dropped_locale = 0;

  std::vector<DroppedRecord> dropped_records;
  std::vector<std::string> untouched_text_files;

  long long config_flushed = 0;
  std::vector<std::string> config_flush_failed;
  std::vector<std::string> config_files;  // written during the launch (from the file system)

  std::vector<std::string> stage_failures;
  // The entry's own failures, "early: bootstrap.lua:2: ..." (the native layer's lines).
  std::vector<std::string> entry_failures;
  // The companion module is not shipped in this mods root: its stage fails by design, which is
  // worth showing but is no fault of the launch.
  bool companion_absent = false;
  bool done = false;
  long long frames = 0;
  long long frame_errors = 0;

  std::string enabled_fallback;  // the loader's reason for loading the base plugins only
  std::vector<std::pair<bool, std::string>> write_guard;  // (refused, path) per guarded write
  std::vector<PluginWrite> plugin_writes;
  std::vector<std::string> timeline_failed;   // "timeline line N: EVENT failed: why"
  std::vector<std::string> timeline_not_run;  // "timeline line N: never ran: EVENT (...)"
  std::string companion_dir_failed;           // "DIR: why" when it could not be created
  std::vector<HarnessFailure> harness_failures;
  bool plugin_writes_capped = false;              // the native layer stopped listing them
  std::vector<std::string> config_write_failed;   // "path: reason" of failed saves
  std::string out_of_memory;                      // the first "not enough memory" line
  std::vector<std::string> ownership_violations;  // the stand-in host's, one per breach
  long long pool_refusals = 0;
  long long pool_bytes = 0;
  std::vector<std::string> host_scripts_failed;  // "Scripts/Main.lua" and the like

  // How the launch's process ended when it did not end by itself: killed by the map that
  // --fatal-map names, or crashed (by a signal, or an exit status) while doing what it says.
  std::string killed_loading_map;
  int crashed_signal = 0;
  int crashed_exit_status = 0;
  std::string crashed_while;            // "plugin X was loading", or the stage
  std::vector<std::string> last_lines;  // the log's last lines, when killed or crashed
  bool crashed() const { return crashed_signal != 0 || crashed_exit_status != 0; }

  // Set when the watchdog stopped the launch: what it was doing, and where.
  bool stopped = false;
  long long stopped_after = 0;  // seconds without progress
  std::string stopped_because;  // "the log passed N bytes" when not for want of progress
  std::string stopped_stage;
  std::string stopped_at;      // "source:line", when the script could be interrupted
  std::string stopped_plugin;  // the GUID whose file that is, or empty
};

// `lines` are the lines of one launch, in order.
LaunchSummary summarise_launch(int index, const std::vector<std::string>& lines);

// True when a row of the summary's table takes `line` (after its level prefix is stripped).
bool summary_reads(const std::string& line);

// The line without its plugin-facing level prefix ("[info] " and the like).
std::string strip_level(const std::string& line);

// The line without the heap note the runtime appends to any line that mentions an install or a
// hook id (a plugin named "...Installer" gets it on every line about it), so rows read the line
// as it was formatted.
std::string without_heap_note(const std::string& line);

// Exit status 1 material: the problems among the findings.
std::vector<std::string> launch_failures(const LaunchSummary& s);

// The launch judged: problems (exit status 1), warnings and notes.
std::vector<Finding> launch_findings(const LaunchSummary& s);

// The GUID of the plugin a path or chunk name lies in ("/plugins/<GUID>/"), or "".
std::string plugin_of(const std::string& path);

// The file a "path reason" of a failed config save names ("X: why" or "X why").
std::string config_write_path(const std::string& failure);

std::string render_launch(const LaunchSummary& s);
Json launch_json(const LaunchSummary& s);

}  // namespace q2cli

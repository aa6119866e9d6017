// What one process run of the stand-in host does, and the fixture knobs tests set in-process.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "q2host/timeline.hpp"
#include "q2mods/native.hpp"
#include "q2mods/testing/faults.hpp"

namespace q2host {

class SecondDisplay;

// A metatable on the globals that was there before the runtime arrived.
enum class PreviousNewindex { kNone, kFunction, kTable };

struct HostOptions {
  std::string mods_root;
  std::string content_root;
  int frames = 120;
  bool frames_given = false;  // --frames was given; otherwise a timeline sets the count
  int launches = 1;
  int first_launch = 1;       // the number of the first launch (a caller that runs one per process)
  std::string log_file;       // also append every log line here
  bool log_to_stderr = true;  // the desktop stand-in for the system log
  std::size_t memory_limit = 0;       // bytes for the script state's pool; 0 = none
  std::string package_tier = "720p";  // the launcher's asset choice: Packages/<tier>/ per map
  // A launch whose runtime does not advance for this long is stopped; 0 = never.
  int timeout_seconds = 0;
  // A run whose log passes this many bytes stops the launch that runs; later lines other than
  // the host's own are dropped, so a plugin cannot fill the disk.
  std::size_t log_limit = std::size_t{64} << 20;
  // Called with the log so far when a stopped launch cannot be interrupted, just before the
  // process ends (exit status 1); lets a caller report first.
  std::function<void(const std::vector<std::string>& lines)> on_stuck;

  // A launch timeline (--script): it drives every launch and the host plays nothing on its own.
  std::string script_file;
  std::shared_ptr<const Timeline> timeline;

  // The second display. `companion_dir`, when set, receives what it shows (pictures, their data,
  // the bridge and engine call logs); proof mode makes it ask for the native proof view.
  std::string companion_dir;
  bool companion_proof = false;
  // Which of the host's two any-load callbacks runs first on a map load: the one that delivers
  // the new map state, or the one that builds the new HUD screen.
  bool hud_first = false;

  // A caller that plays the launch live: called in every frame after the timeline's events of
  // that frame and before the frame function, with the number of the coming call (from 1); it
  // may run further events through the context. Returning false ends the frame loop there.
  std::function<bool(TimelineContext& context, SecondDisplay& display, long call)> live_frame;

  // Evaluated at launch end when not empty; what it returns (tostring) lands in the report.
  std::string end_probe;
  // Evaluated after every frame when not empty, with the frame's number (from 0); a result
  // other than nil is a breach of what the caller checks, kept in the report.
  std::string frame_probe;

  // Fixture knobs. Each reports what it observed as a "q2host: fixture: " line at launch end.
  PreviousNewindex previous_newindex = PreviousNewindex::kNone;  // set before the early entry
  std::string previous_hook_mask;      // "c" or "cr": a script hook set before the host scripts
  bool c_hook = false;                 // a hook set from C on the loading thread before the scripts
  bool strip_debug = false;            // debug.getinfo/sethook/gethook nil before the early entry
  bool any_load_before_early = false;  // the any-load registrar exists before the early entry
  // Fields set to true on the run state whenever a run starts (e.g. a plugin's modded-run flag).
  std::vector<std::string> run_flags;
  // A full-screen panel opened like a plugin's, at `install_screen_frame`: its components
  // (a confirm button among them), the player frozen, exclusive interaction, its input loop.
  std::string install_screen;
  long install_screen_frame = 10;

  // The map of this name ends the process while it loads, as a crash on a device would.
  std::string fatal_map;
  // Stages a text file with the first K of the 128 canary records (0 to 128; 0 = none).
  int canaries = 0;

  // Members left out of the native table, as a port's table may lack them (port_table.hpp):
  // `filesize`, the optional members of the port's contract, the bridge ("dualscreen_*").
  std::vector<std::string> native_absent;

  q2mods::LogFn observer;  // optional: sees every log line too (tests)
  // Optional: called before each frame with its number and the launch's frame count, on the
  // frame loop's thread (a progress display; frames log no line of their own).
  std::function<void(long frame, long frames)> on_frame;
  q2mods::FaultPlan faults;  // tests only: primitive failures to inject (no command-line flag)
};

struct CommandLine {
  enum class Action { kRun, kHelp, kError };
  Action action = Action::kError;
  HostOptions options;
  std::string message;  // the error, for kError
};

CommandLine parse_command_line(const std::vector<std::string>& args);
std::string usage_text();

}  // namespace q2host

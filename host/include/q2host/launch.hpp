// One process run: arm the persisted redirects, then launch the game N times, each launch in a
// fresh script state (a host reset between launches).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "q2host/content_reads.hpp"
#include "q2host/engine.hpp"
#include "q2host/options.hpp"
#include "q2host/text_load.hpp"

namespace q2host {

// What a test wants to know about one launch, read before its state is closed.
struct LaunchReport {
  int index = 0;               // from 1
  std::size_t first_line = 0;  // this launch's lines in RunReport::lines: [first, end)
  std::size_t end_line = 0;
  bool scripts_ok = false;    // both host scripts evaluated without error
  std::string scripts_error;  // otherwise: each script that did not, "Scripts/X is missing"
  int late_done_calls = 0;    // the native late_done callback
  bool pending_after_early = false;
  std::string late_pending;     // type name of Q2ModsLatePending at launch end
  std::string late_done_flag;   // tostring of Q2ModsLateDone at launch end
  bool frame_function = false;  // resolved after the scripts loaded
  int frames = 0;
  int frame_errors = 0;
  int dead_threads = 0;
  int threads_killed = 0;
  std::vector<std::string> map_loads;
  std::vector<long> map_load_frames;  // the frame of each map load
  std::vector<std::string> debug_prints;
  std::vector<std::string> fixture_notes;
  std::size_t memory_peak = 0;
  std::size_t memory_refusals = 0;  // allocations the pool refused
  // Content opens of this launch, through the live redirect table: texts after the late phase
  // (at the first map load), a package per map load, audio banks.
  std::vector<ContentRead> content_reads;
  std::vector<TextFileReport> text_files;  // in read order: en, then the active language
  std::string end_probe;                   // the end probe's result, or "error: ..."
  // What the frame probe found (the first few, "frame N: ..."), and how often it found anything.
  std::vector<std::string> frame_probe_breaches;
  long frame_probe_breach_count = 0;
  int asserts = 0;  // failed engine assertions
  // Calls from the companion that acted on what it does not own, and departed generations the
  // second display still showed: each fails the launch.
  std::vector<std::string> ownership_violations;
  long held_updates = 0;                         // held updates the second display granted
  std::vector<PackageRequest> package_requests;  // calls of the package-load binding
  std::vector<std::string> packages_loaded;      // packages it opened, each once, in order
  std::vector<std::string> voice_banks_loaded;
  // Screen and input state at launch end.
  std::vector<std::string> frozen_by;
  std::vector<std::string> input_blocks;
  bool cursor_enabled = false;
  std::vector<int> cursor_teleports;
  std::map<std::string, std::string> config_options;
  std::vector<std::string> live_thread_waits;  // wait tags of the threads still alive
};

struct RunReport {
  bool ok = false;                 // every launch ran its frames
  std::string error;               // why not
  std::vector<std::string> lines;  // every log line of the run, in order
  std::vector<LaunchReport> launches;
  // Process start, before any script state: the persisted redirects are armed, then the host
  // reads its data files through them.
  std::vector<ContentRead> startup_reads;
  std::vector<std::string> languages;  // from the languages file
  std::string language;                // the active language
};

RunReport run_host(const HostOptions& options);

// The host's own log lines begin with this.
inline constexpr const char* kHostPrefix = "q2host: ";

}  // namespace q2host

#include "q2host/launch.hpp"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <lua.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "q2host/companion_status.hpp"
#include "q2host/companion_toggle.hpp"
#include "q2host/content_scripts.hpp"
#include "q2host/data_files.hpp"
#include "q2host/engine.hpp"
#include "q2host/fixtures.hpp"
#include "q2host/frame_loop.hpp"
#include "q2host/game_world.hpp"
#include "q2host/host_profile.hpp"
#include "q2host/launch_probes.hpp"
#include "q2host/launch_watchdog.hpp"
#include "q2host/log_line.hpp"
#include "q2host/lua_state.hpp"
#include "q2host/port_table.hpp"
#include "q2host/protected.hpp"
#include "q2host/screen_engine.hpp"
#include "q2host/script_threads.hpp"
#include "q2host/second_display.hpp"
#include "q2host/timeline.hpp"
#include "q2mods/layout.hpp"
#include "q2mods/log_sink.hpp"
#include "q2mods/native.hpp"
#include "q2mods/redirects.hpp"
#include "q2mods/startup.hpp"
#include "q2mods/testing/table_hooks.hpp"

namespace q2host {
namespace {

namespace fs = std::filesystem;

// The host's scripts, in evaluation order; the runtime knows the main and room scripts from
// host_profile.lua. The screen, effect and game scripts come between them and are optional, so
// a fixture tree of only the two still launches.
struct HostScript {
  const char* file;
  bool required;
};
constexpr HostScript kHostScripts[] = {
    {host_profile::scripts::kMain, true},
    {"HostScreens.lua", false},
    {"HostEffects.lua", false},
    {"HostFaults.lua", false},
    {"TraitScreen.lua", false},
    {"InventoryScreen.lua", false},
    {"Combat.lua", false},
    {"World.lua", false},
    {host_profile::scripts::kRoom, true},
};

// Absolute, normalised, no trailing "/"; empty when `path` is not a directory.
std::string directory(const std::string& path) {
  std::error_code ec;
  if (path.empty() || !fs::is_directory(path, ec)) {
    return "";
  }
  std::string out = fs::absolute(path, ec).lexically_normal().string();
  // "/data/mods/" becomes "/data/mods"; the size check keeps a bare "/" intact.
  while (out.size() > 1 && out.back() == '/') {
    out.pop_back();
  }
  return out;
}

// Logs the head, then each non-empty line of the text with a prefix, so "a\n\nb" gives two lines
// after the head. At the last line end is text.size(), which puts start one past it and ends the
// loop.
void log_lines(const q2mods::LogFn& log, const std::string& head, const std::string& text) {
  log(head);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      end = text.size();
    }
    if (end > start) {
      log("q2host:   | " + text.substr(start, end - start));
    }
    start = end + 1;
  }
}

void register_bindings(lua_State* L, void* ud) {
  register_engine_bindings(L, static_cast<Engine*>(ud));
}

struct EndState {
  std::string pending;
  std::string done;
};

// Records the type name of the first global, such as "nil" or "function", but the second one's
// value as text. Both strings are copied while the values are still on the Lua stack, and an
// exception from the copy is stopped before it reaches Lua's frames.
void read_end_state(lua_State* L, void* ud) {
  auto* out = static_cast<EndState*>(ud);
  lua_getglobal(L, "Q2ModsLatePending");
  const char* pending = luaL_typename(L, -1);
  lua_getglobal(L, "Q2ModsLateDone");
  const char* done = luaL_tolstring(L, -1, nullptr);
  try {
    out->pending = pending;
    out->done = done;
  } catch (...) {
  }
}

// Whether the companion is still busy with a switch or an input pass, as its status says: the
// work may hold a held update that it would still end, had the frames gone on.
void read_companion_busy(lua_State* L, void* ud) {
  *static_cast<bool*>(ud) = false;
  if (!push_companion_status(L)) return;
  lua_getfield(L, -1, "busy");
  *static_cast<bool*>(ud) = lua_toboolean(L, -1) != 0;
}

// The host's audio banks: "<stem>.bank" in its desktop bank directory.
q2mods::BankLoaderFn bank_loader(ContentReader& reader, Engine& engine) {
  // The loader returns nothing on success and a message on failure. It holds the reader and the
  // engine by reference, so it must not be called after run_launch has ended. Refusing "/" keeps
  // the stem a single file name: "Music" reads "Audio/Desktop/Music.bank".
  return [&reader, &engine](std::string_view stem) -> std::optional<std::string> {
    if (stem.empty() || stem.find('/') != std::string_view::npos) {
      return "bad bank name: " + std::string(stem);
    }
    if (!reader.read("bank", "Audio/Desktop/" + std::string(stem) + ".bank")) {
      return "no such bank: " + std::string(stem);
    }
    engine.banks_loaded.emplace_back(stem);
    return std::nullopt;
  };
}

// The host's own data files, read once per process before any script state exists.
void read_startup_content(ContentReader& reader, const std::string& mods_root, RunReport* report,
                          const q2mods::LogFn& log) {
  std::size_t redirected = 0;
  for (const std::string& rel : startup_manifest(reader.root())) {
    ContentRead read;
    const auto text = reader.read("start", rel, &read);
    redirected += read.redirected() ? 1 : 0;
    // The language list is taken from the same read that counts as startup content, so a redirect
    // of that file also changes the languages on offer.
    if (rel == kLanguagesFile && text) {
      report->languages = parse_language_list(*text);
    }
  }
  report->startup_reads = reader.reads();
  // Gives choose_language at least one entry to pick from when the file is absent or yields no
  // languages.
  if (report->languages.empty()) {
    report->languages.emplace_back(kFallbackLanguage);
  }
  std::string value;
  std::string ignored;
  // A missing or unreadable value file is not an error here. It lies under the mods root and
  // bypasses the reader, so it does not appear in startup_reads.
  read_file(mods_root + "/" + kLanguageValueFile, &value, &ignored);
  report->language = choose_language(value, report->languages);
  log("q2host: process start: " + std::to_string(report->startup_reads.size()) +
      " content file(s) read, " + std::to_string(redirected) + " redirected; language " +
      report->language);
}

// The host scripts play nothing on their own while a timeline makes the player's choices.
void mark_timeline_driven(lua_State* L, void*) {
  lua_pushboolean(L, 1);
  lua_setglobal(L, "HostTimelineDriven");
}

// Host options the host scripts read: the order of the map load's two any-load callbacks.
void set_script_options(lua_State* L, void* ud) {
  const auto* options = static_cast<const HostOptions*>(ud);
  lua_pushstring(L, options->hud_first ? "hud-first" : "map-first");
  lua_setglobal(L, "HostAnyLoadOrder");
}

// False with `failed` naming each script that did not evaluate and why, in a word.
// `before_room_script` runs just before the room script, whose evaluation ends in the late phase.
bool load_scripts(lua_State* L, const std::string& content_root, const q2mods::LogFn& log,
                  LaunchWatchdog& watchdog, const std::function<void()>& before_room_script,
                  std::string* failed) {
  bool ok = true;
  for (const HostScript& script : kHostScripts) {
    const char* file = script.file;
    if (&script == &kHostScripts[std::size(kHostScripts) - 1] && before_room_script) {
      before_room_script();
    }
    const std::string rel = std::string(kScriptDir) + "/" + file;
    std::error_code ec;
    if (!script.required && !fs::is_regular_file(content_root + "/" + rel, ec)) {
      continue;
    }
    if (watchdog.fired()) {
      return false;
    }
    watchdog.set_stage("host script " + rel);
    log(log_line(lines::kHostEvaluating, {rel}));
    std::string error;
    if (evaluate_content_script(L, content_root, file, &error)) {
      log("q2host: loading thread: evaluated " + rel);
    } else {
      log_lines(log, log_line(lines::kHostScriptFailed, {rel}), error);
      const bool present = fs::is_regular_file(content_root + "/" + rel, ec);
      *failed += (failed->empty() ? "" : "; ") + rel + (present ? " failed" : " is missing");
      ok = false;
    }
  }
  return ok;
}

// The stop line of a launch the watchdog stopped; names where the hook found the script.
void log_stopped(const HostOptions& options, LaunchWatchdog& watchdog, const q2mods::LogFn& log,
                 int index) {
  const std::string at = watchdog.interrupted_at();
  const std::string reason = watchdog.stop_reason();
  const std::string why =
      reason.empty() ? log_line(lines::kHostNoProgress, {std::to_string(options.timeout_seconds)})
                     : reason;
  log(log_line(lines::kHostLaunchStopped,
               {std::to_string(index), why, watchdog.stage(),
                at.empty() ? "" : log_line(lines::kHostInterrupted, {at})}));
}

// Process exit status of a fatal map: what a kill by the system reports.
constexpr int kFatalMapStatus = 137;

// The game's world for one launch: faults and the fatal map are asked first by each map load.
void set_up_world(Engine& engine, const HostOptions& options, const q2mods::LogFn& log) {
  engine.world = std::make_shared<GameWorld>();
  engine.world->fatal_map = options.fatal_map;
  GameWorld* world = engine.world.get();
  engine.before_map_load = [world, log](const std::string& map) -> std::optional<std::string> {
    if (!world->fatal_map.empty() && map == world->fatal_map) {
      log(log_line(lines::kHostFatalMap, {map}));
      std::_Exit(kFatalMapStatus);
    }
    if (world->raising_maps.count(map) > 0) {
      return "LoadMap: " + map + " cannot be loaded (fault map-raise)";
    }
    return std::nullopt;
  };
}

// The game reads its text table once the late phase has redirected the repaired files: at the
// first frame after it (the title screen shows texts too), or at the first map load at the
// latest (post-import hook or frame-loop fallback); the returned function reads it, once. Every
// load places the map's objects and makes its package resident.
std::function<void()> set_up_map_loads(Engine& engine, ContentReader& reader,
                                       const HostOptions& options, const std::string& language,
                                       const q2mods::LogFn& log, const std::string& canaries,
                                       std::vector<TextFileReport>* text_files) {
  auto read_texts = [&engine, &reader, language, log, canaries, text_files,
                     texts_read = std::make_shared<bool>(false)] {
    if (*texts_read) return;
    *texts_read = true;
    *text_files = load_texts(reader, language, log, &engine.world->display_names,
                             canaries.empty() ? nullptr : &canaries);
  };
  engine.on_map_load = [&engine, &reader, &options, log, read_texts](const std::string& map) {
    read_texts();
    place_map_objects(reader, engine.objects, map, log);
    // A map brings its own package; later requests for it find it resident.
    if (reader.read("map", "Packages/" + options.package_tier + "/" + map + ".pkg")) {
      engine.resident_packages.insert(map);
    }
  };
  return read_texts;
}

// The engine bindings and the globals the host scripts read, before any script runs.
bool prepare_state(lua_State* L, Engine& engine, const HostOptions& options,
                   const q2mods::LogFn& log) {
  std::string error;
  if (!run_protected(L, register_bindings, &engine, &error)) {
    log_lines(log, "q2host: cannot register the engine bindings:", error);
    return false;
  }
  if (!run_protected(L, set_script_options, const_cast<HostOptions*>(&options), &error)) {
    log_lines(log, "q2host: cannot set the host script options:", error);
    return false;
  }
  if (options.timeline && !run_protected(L, mark_timeline_driven, nullptr, &error)) {
    log_lines(log, "q2host: cannot hand the launch to the timeline:", error);
    return false;
  }
  return true;
}

// The game's loading thread: script initialisation (the early entry), then the host scripts.
// The frame loop starts only once it has ended. True when every host script evaluated.
bool run_loading_thread(lua_State* L, q2mods::Entry& entry, Fixtures& fixtures,
                        const std::string& content_root,
                        const std::function<void()>& before_room_script, const q2mods::LogFn& log,
                        LaunchWatchdog& watchdog, std::string* failed) {
  bool scripts_ok = false;
  std::thread loader([&] {
    try {
      watchdog.set_stage("early entry");
      log("q2host: loading thread: early entry");
      entry.run_early();
      std::string fixture_error;
      if (!fixtures.before_scripts(&fixture_error)) {
        log_lines(log, "q2host: fixture before the host scripts failed:", fixture_error);
      }
      scripts_ok = load_scripts(L, content_root, log, watchdog, before_room_script, failed);
    } catch (const std::exception& e) {
      log(std::string("q2host: loading thread failed: ") + e.what());
    }
  });
  loader.join();
  return scripts_ok;
}

// The frame loop, driven by the timeline when there is one; a stopped launch runs no further
// frames, since every script call would only raise the stop again.
FrameLoopResult run_frames(lua_State* L, Engine& engine, q2mods::Entry& entry,
                           SecondDisplay& display, Fixtures& fixtures, const HostOptions& options,
                           TimelineRunner* timeline, TimelineContext& timeline_context,
                           const q2mods::LogFn& log, LaunchWatchdog& watchdog,
                           const std::function<void()>& read_texts, LaunchReport* launch) {
  watchdog.set_stage("frame loop");
  FrameProbe probe(L, options.frame_probe);
  const int frame_count = options.timeline && !options.frames_given
                              ? options.timeline->default_frames()
                              : options.frames;
  log(log_line(lines::kHostFrameLoop,
               {std::to_string(frame_count), std::to_string(VirtualClock::kFramesPerSecond)}));
  FrameHooks hooks;
  bool timeline_ended = false;
  hooks.before_frame = [&](long frame) {
    watchdog.progress();
    if (options.on_frame) options.on_frame(frame, frame_count);
    if (entry.late_done()) read_texts();
    display.end_of_frame();  // what the previous frame left registered
    if (frame > 0) probe.run(frame - 1);
    std::string fixture_error;
    if (!fixtures.before_frame(frame, &fixture_error)) {
      log_lines(log,
                "q2host: fixture at frame " + std::to_string(frame) + " failed:", fixture_error);
    }
  };
  if (timeline) {
    log("q2host: timeline " + options.timeline->file + ": " +
        std::to_string(options.timeline->events.size()) + " event(s)");
    // `N end` makes frame N the last one, as `--frames N` would: its call still runs.
    hooks.before_call = [&](long call) {
      timeline_ended = !timeline->run_frame(call, timeline_context);
      return true;
    };
    hooks.after_frame = [&] { return !timeline_ended; };
  }
  if (options.live_frame) {
    hooks.before_call = [&, inner = hooks.before_call](long call) {
      return (!inner || inner(call)) && options.live_frame(timeline_context, display, call);
    };
  }
  hooks.before_call = [&watchdog, inner = hooks.before_call](long call) {
    return !watchdog.fired() && (!inner || inner(call));
  };
  const bool ended_at_zero = timeline && !timeline->run_frame(0, timeline_context);
  const FrameLoopResult frames =
      run_frame_loop(L, engine, entry, ended_at_zero ? 0 : frame_count, hooks);
  if (timeline && !watchdog.fired()) timeline->log_not_run(timeline_context, frames.frames);
  display.end_of_frame();
  if (frames.frames > 0) probe.run(frames.frames - 1);
  launch->frame_probe_breaches = probe.breaches();
  launch->frame_probe_breach_count = probe.breach_count();
  return frames;
}

// What the engine and the script pool saw during the launch, into its report.
void report_engine_state(const Engine& engine, const LuaState& state, LaunchReport* launch) {
  launch->dead_threads = engine.threads->dead_reports();
  launch->threads_killed = engine.threads_killed;
  launch->map_loads = engine.map_loads;
  launch->map_load_frames = engine.map_load_frames;
  launch->debug_prints = engine.debug_prints;
  launch->memory_peak = state.pool().peak;
  launch->memory_refusals = state.pool().refusals;
  launch->asserts = engine.asserts;
  if (engine.screen != nullptr) {
    launch->ownership_violations = engine.screen->ownership_violations;
  }
  launch->package_requests = engine.package_requests;
  launch->packages_loaded = engine.packages_loaded;
  launch->voice_banks_loaded = engine.voice_banks_loaded;
  launch->frozen_by.assign(engine.frozen_by.begin(), engine.frozen_by.end());
  launch->input_blocks.assign(engine.input_blocks.begin(), engine.input_blocks.end());
  launch->cursor_enabled = engine.cursor_enabled;
  launch->cursor_teleports = engine.cursor_teleports;
  launch->config_options = engine.config_options;
  launch->live_thread_waits = engine.threads->live_wait_tags();
}

// After the last frame: the end probe, the handshake flags, the engine's state and the fixtures'
// notes into the report, and the launch's closing lines.
void finish_launch(lua_State* L, const Engine& engine, const q2mods::Entry& entry,
                   Fixtures& fixtures, const LuaState& state, const ContentReader& reader,
                   const HostOptions& options, const q2mods::LogFn& log, LaunchReport* launch) {
  const std::string index = std::to_string(launch->index);
  // First, so what the probe itself asks the engine to do lands in the report too.
  if (!options.end_probe.empty()) {
    launch->end_probe = run_end_probe(L, options.end_probe);
  }
  if (engine.screen != nullptr && engine.screen->display != nullptr) {
    bool busy = false;
    run_protected(L, read_companion_busy, &busy);
    engine.screen->display->launch_ended(busy);
    launch->held_updates = engine.screen->display->held_updates_granted();
  }
  EndState end;
  run_protected(L, read_end_state, &end);
  launch->late_pending = end.pending;
  launch->late_done_flag = end.done;
  launch->late_done_calls = entry.late_done_calls();
  report_engine_state(engine, state, launch);
  launch->fixture_notes = fixtures.notes();
  for (const std::string& note : launch->fixture_notes) {
    log("q2host: fixture: " + note);
  }
  if (launch->memory_refusals > 0) {
    log(log_line(lines::kHostPoolRefused,
                 {index, std::to_string(options.memory_limit),
                  std::to_string(launch->memory_refusals), std::to_string(launch->memory_peak)}));
  }
  launch->content_reads = reader.reads();
  std::string maps;
  for (const std::string& map : engine.map_loads) {
    maps += (maps.empty() ? "" : ",") + map;
  }
  log(log_line(lines::kHostLaunchDone,
               {index, std::to_string(launch->frames), std::to_string(launch->frame_errors),
                std::to_string(launch->late_done_calls), end.pending, end.done,
                maps.empty() ? "-" : maps, std::to_string(launch->dead_threads)}));
}

LaunchReport run_launch(const HostOptions& options, const std::string& mods_root,
                        const std::string& content_root, const std::string& language,
                        const q2mods::LogFn& log, int index, LaunchWatchdog& watchdog) {
  LaunchReport launch;
  launch.index = index;
  log(log_line(
      lines::kHostNewState,
      {std::to_string(index),
       options.memory_limit ? log_line(lines::kHostPoolNote, {std::to_string(options.memory_limit)})
                            : ""}));
  std::optional<LuaState> state;
  try {
    state.emplace(options.memory_limit);
  } catch (const std::exception&) {
    log("q2host: launch " + std::to_string(index) + ": cannot create the script state");
    return launch;
  }
  lua_State* L = state->get();
  watchdog.watch(L, mods_root + "/plugins/");
  // Whichever way this returns, the watch ends while the state still exists.
  struct StopWatch {
    LaunchWatchdog& watchdog;
    ~StopWatch() { watchdog.stop(); }
  } stop_watch{watchdog};
  Engine engine(log);
  engine.threads = std::make_unique<ScriptThreads>(L, engine);
  ContentReader reader(content_root, log);
  engine.content = &reader;
  engine.package_tier = options.package_tier;
  set_up_world(engine, options, log);
  const std::string canaries = options.canaries > 0 ? canary_text(options.canaries) : "";
  const std::function<void()> read_texts =
      set_up_map_loads(engine, reader, options, language, log, canaries, &launch.text_files);
  if (!prepare_state(L, engine, options, log)) {
    return launch;
  }
  Fixtures fixtures(L, options);
  std::string error;
  if (!fixtures.before_early(&error)) {
    log_lines(log, "q2host: fixture before the early entry failed:", error);
  }

  q2mods::NativeConfig config;
  config.mods_root = mods_root;
  config.content_root = content_root;
  config.log = log;
  config.load_bank = bank_loader(reader, engine);
  // The runtime's own lines are progress; a plugin's, and the host's own, are not.
  config.progress = [&watchdog] { watchdog.progress(); };
  LuaState* counted = &*state;
  config.heap_peak = [counted](bool reset) { return counted->mark_peak(reset); };
  engine.screen->language = language;
  SecondDisplay display(
      engine, {companion_toggle_on(mods_root), options.companion_proof, options.companion_dir});
  display.attach(L);
  engine.screen->display = &display;
  if (!options.companion_dir.empty()) {
    engine.screen->trace = &display;
  }
  config.dual_screen = &display;
  q2mods::TableTestHooks hooks{options.faults, {}};
  if (!options.native_absent.empty()) {
    std::string names;
    for (const std::string& member : options.native_absent) {
      names += (names.empty() ? "" : ", ") + member;
    }
    log("q2host: launch " + std::to_string(index) + ": the native table leaves out " + names);
    hooks.extend = leave_out_members(options.native_absent);
  }
  // Without faults or left-out members the launch sets no hooks: its tables are what a port
  // builds.
  if ((!hooks.faults.empty() || hooks.extend) &&
      !q2mods::set_table_test_hooks(L, std::move(hooks))) {
    log("q2host: launch " + std::to_string(index) + ": cannot set the test hooks on the state");
    return launch;
  }
  q2mods::Entry entry(L, config);

  std::optional<TimelineRunner> timeline;
  TimelineContext timeline_context{L, engine, options};
  std::function<void()> before_room_script;
  if (options.timeline) {
    timeline.emplace(*options.timeline);
    before_room_script = [&] { timeline->run_launch_start(timeline_context); };
  }
  launch.scripts_ok = run_loading_thread(L, entry, fixtures, content_root, before_room_script, log,
                                         watchdog, &launch.scripts_error);
  launch.pending_after_early = entry.pending_after_early();
  if (!watchdog.fired()) {
    const FrameLoopResult frames =
        run_frames(L, engine, entry, display, fixtures, options, timeline ? &*timeline : nullptr,
                   timeline_context, log, watchdog, read_texts, &launch);
    launch.frame_function = frames.frame_function;
    launch.frames = frames.frames;
    launch.frame_errors = frames.frame_errors;
  }
  if (watchdog.fired()) {
    watchdog.stop();
    log_stopped(options, watchdog, log, index);
    return launch;
  }
  watchdog.stop();
  finish_launch(L, engine, entry, fixtures, *state, reader, options, log, &launch);
  return launch;
}

}  // namespace

namespace {

// Every line of a run: to the sink, into the report (under a lock: plugin threads log too) and to
// the observer. A line is no progress of its own: a plugin that loops while logging is stuck; the
// runtime's advance reaches the watchdog through the native table.
class RunLog {
 public:
  RunLog(const HostOptions& options, RunReport& report)
      : options_(options), report_(report), sink_(make_sink(options)) {}

  q2mods::LogFn fn() {
    return [this](std::string_view line) { write(line); };
  }
  void watch(LaunchWatchdog* watchdog) { watchdog_.store(watchdog); }
  std::size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return report_.lines.size();
  }
  std::vector<std::string> copy() {
    std::lock_guard<std::mutex> lock(mutex_);
    return report_.lines;
  }

 private:
  static q2mods::LogFn make_sink(const HostOptions& options) {
    q2mods::LogSinkOptions sink_options;
    sink_options.to_stderr = options.log_to_stderr;
    sink_options.file = options.log_file;
    return q2mods::make_log_sink(sink_options);
  }
  void write(std::string_view line) {
    bool passed = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (over_ && !line.starts_with("q2host: ")) {
        return;
      }
      bytes_ += line.size() + 1;
      passed = !over_ && options_.log_limit > 0 && bytes_ > options_.log_limit;
      over_ = over_ || passed;
    }
    if (passed) {
      const std::string why = log_line(lines::kHostLogBound, {std::to_string(options_.log_limit)});
      record("q2host: " + why + "; only the host's own lines are kept from here");
      if (LaunchWatchdog* w = watchdog_.load(); w != nullptr) {
        w->stop_now(why);
      }
    }
    record(line);
  }
  void record(std::string_view line) {
    sink_(line);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      report_.lines.emplace_back(line);
    }
    if (options_.observer) {
      options_.observer(line);
    }
  }

  const HostOptions& options_;
  RunReport& report_;
  const q2mods::LogFn sink_;
  std::mutex mutex_;
  std::atomic<LaunchWatchdog*> watchdog_{nullptr};
  std::size_t bytes_ = 0;  // under mutex_
  bool over_ = false;      // the log passed options_.log_limit
};

// Empty when the options can run; else what is wrong with them.
std::string check_run_options(const HostOptions& options, const std::string& mods_root,
                              const std::string& content_root) {
  if (mods_root.empty()) return "mods root is not a directory: " + options.mods_root;
  if (content_root.empty()) return "content root is not a directory: " + options.content_root;
  if (options.frames < 0 || options.launches < 1) return "frames must be >= 0 and launches >= 1";
  return "";
}

// Process start: the persisted redirects are live before the first content read.
void start_process(const std::string& mods_root, const std::string& content_root,
                   const q2mods::LogFn& log, RunReport* report) {
  q2mods::RedirectTable& redirects = q2mods::RedirectTable::process();
  redirects.clear();
  const q2mods::ArmResult armed = q2mods::arm_persisted_redirects(redirects, mods_root, log);
  q2mods::sweep_stale_writes(mods_root, log);
  log(log_line(lines::kHostProcessStart, {mods_root, content_root, std::to_string(armed.armed),
                                          std::to_string(armed.skipped)}));
  ContentReader startup(content_root, log);
  read_startup_content(startup, mods_root, report, log);
}

// The run's verdict after launch `i`; false when no further launch should run.
bool judge_launch(const HostOptions& options, const LaunchWatchdog& watchdog,
                  const LaunchReport& launch, int i, RunReport* report) {
  if (watchdog.fired()) {
    report->ok = false;
    const std::string reason = watchdog.stop_reason();
    report->error =
        "launch " + std::to_string(i) + " stopped: " +
        (reason.empty() ? "no progress for " + std::to_string(options.timeout_seconds) + " s"
                        : reason) +
        " during " + watchdog.stage();
    return false;  // the next launch would meet the same loop
  }
  if (!launch.scripts_ok) {
    report->ok = false;
    report->error = "launch " + std::to_string(i) + ": the host scripts did not load (" +
                    launch.scripts_error + ")";
  }
  return true;
}

}  // namespace

RunReport run_host(const HostOptions& options) {
  RunReport report;
  RunLog run_log(options, report);
  const q2mods::LogFn log = run_log.fn();

  const std::string mods_root = directory(options.mods_root);
  const std::string content_root = directory(options.content_root);
  report.error = check_run_options(options, mods_root, content_root);
  if (!report.error.empty()) {
    log("q2host: " + report.error);
    return report;
  }
  start_process(mods_root, content_root, log, &report);

  report.ok = true;
  for (int i = options.first_launch; i < options.first_launch + options.launches; ++i) {
    const std::size_t first = run_log.size();
    // A launch that cannot be stopped from inside the process ends it, reporting first.
    LaunchWatchdog launch_watchdog(options.timeout_seconds, [&, i](LaunchWatchdog& self) {
      log_stopped(options, self, log, i);
      log("q2host: launch " + std::to_string(i) + " cannot be stopped: its loop runs where no " +
          "hook reaches it (inside a debug hook or a coroutine); ending the process");
      if (options.on_stuck) {
        options.on_stuck(run_log.copy());
      }
      std::_Exit(1);
    });
    run_log.watch(&launch_watchdog);
    LaunchReport launch =
        run_launch(options, mods_root, content_root, report.language, log, i, launch_watchdog);
    run_log.watch(nullptr);
    launch.first_line = first;
    launch.end_line = run_log.size();
    const bool go_on = judge_launch(options, launch_watchdog, launch, i, &report);
    report.launches.push_back(std::move(launch));
    if (!go_on) break;
  }
  return report;
}

}  // namespace q2host

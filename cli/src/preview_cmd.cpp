// `q2mods preview`: checks its arguments, then runs the launch on this thread, the web server on
// another and waits for Ctrl-C (SIGINT or SIGTERM) on a third.
#include "preview_cmd.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

#include "args.hpp"
#include "cli.hpp"
#include "launch_cmd.hpp"
#include "preview_server.hpp"
#include "preview_session.hpp"
#include "q2host/companion_toggle.hpp"
#include "q2host/launch.hpp"
#include "q2host/options.hpp"
#include "text_safe.hpp"

namespace q2cli {
namespace {

using Kind = OptionSpec::Kind;

// Filled by read_request() and turned into HostOptions by cmd_preview(). `timeline` is set only by
// the last step of a successful read, so a request whose read gave a message may be half filled
// and must not be run.
struct PreviewRequest {
  std::string mods_root;
  std::string content_root;
  int port = 0;
  int fps = 60;
  std::shared_ptr<q2host::Timeline> timeline;
  std::vector<std::string> script_lines;  // as the page lists them
  long script_ends = 0;                   // `end` lines of the script left out
};

// Passes the whole text through terminal_safe(), since `message` can quote what the user typed,
// and returns the exit status so that a caller can report and leave in one statement.
int usage(std::ostream& err, const std::string& message) {
  err << terminal_safe("q2mods preview: " + message + "\n" + "try 'q2mods preview --help'\n");
  return kExitUsage;
}

// The event written back as a line of a timeline file. Frame 30, verb "companion" and rest "off
// \r" give "30 companion off". The frame must stay in front: PreviewSession's constructor reads it
// back from there to sort the saved timeline.
std::string line_of(const q2host::TimelineEvent& e) {
  std::string rest = e.rest;
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t' || rest.back() == '\r')) {
    rest.pop_back();
  }
  return std::to_string(e.frame) + " " + e.verb + (rest.empty() ? "" : " " + rest);
}

// The timeline the launch starts with: the second display switched on at frame 0, whatever
// the toggle line says, then the script's lines, less its `end`s (the preview ends by Ctrl-C).
std::string build_timeline(const ParsedArgs& a, PreviewRequest* req) {
  q2host::Timeline start;
  if (a.has("--script")) {
    std::string error;
    auto loaded = q2host::load_timeline(a.value("--script"), &error);
    // A script that cannot be loaded comes back as the error text; read_request() hands it on and
    // cmd_preview() reports it as a usage error.
    if (!loaded) return error;
    start = std::move(*loaded);
  } else {
    start.file = "preview";
  }
  std::string ignored;
  // The parse result is dereferenced unchecked and front() is read below, so this constant must
  // stay a line the parser accepts as an event.
  auto timeline = std::make_shared<q2host::Timeline>(
      *q2host::parse_timeline("0 companion on", start.file, &ignored));
  req->script_lines.push_back(line_of(timeline->events.front()));
  // A script with one ordinary line and one `end` leaves two entries in script_lines, the
  // switch-on line and the ordinary one, and script_ends at 1.
  for (q2host::TimelineEvent& event : start.events) {
    if (event.verb == "end") {
      ++req->script_ends;
      continue;
    }
    // The text has to be taken before the move on the next line, which may leave the event's
    // strings empty.
    req->script_lines.push_back(line_of(event));
    timeline->events.push_back(std::move(event));
  }
  req->timeline = std::move(timeline);
  return "";
}

// Returns an empty string when the request is complete, otherwise the message for usage(). The
// script is read last, after the cheaper checks have passed.
std::string read_request(const ParsedArgs& a, PreviewRequest* req) {
  if (a.positional.size() != 1) return "expected one MODSROOT";
  req->mods_root = a.positional.front();
  req->content_root = a.value("--content");
  // Tests the value rather than the option's presence, so `--content ""` is refused as well.
  if (req->content_root.empty()) return "--content DIR is required";
  if (!std::filesystem::is_directory(req->mods_root)) {
    return "mods root is not a directory: " + req->mods_root;
  }
  if (!std::filesystem::is_directory(req->content_root)) {
    return "--content " + req->content_root + " is not a directory";
  }
  // Stays 0, a free port, when the option is absent. The range given to parse_count() keeps the
  // later cast to int from losing anything.
  long long port = 0;
  if (a.has("--port") && !parse_count(a.value("--port"), 0, 65535, &port)) {
    return "--port takes a port number from 0 to 65535 (0: a free one)";
  }
  long long fps = 60;
  if (a.has("--frames-per-second") && !parse_count(a.value("--frames-per-second"), 1, 240, &fps)) {
    return "--frames-per-second takes a count from 1 to 240";
  }
  req->port = static_cast<int>(port);
  req->fps = static_cast<int>(fps);
  return build_timeline(a, req);
}

// Waits for SIGINT or SIGTERM (blocked in every thread, so only this one sees them) until
// `done`. The first stops the session at its next frame; a second one ends the process at once,
// for a frame that never comes back (a plugin looping inside it).
void watch_signals(const sigset_t& signals, PreviewSession& session, std::ostream& out,
                   const std::atomic<bool>& done) {
  // 200 ms: the longest the watcher sleeps before it looks at `done` again, and so about the
  // longest that joining it can take.
  const timespec tick{0, 200 * 1000 * 1000};
  bool asked = false;
  while (!done.load()) {
    // A timeout and an interrupted wait both return -1; either way the loop goes back to check
    // `done`.
    if (sigtimedwait(&signals, nullptr, &tick) <= 0) continue;
    if (asked) {
      out << "q2mods preview: stopped at once: the frame loop did not come back" << std::endl;
      // _Exit() runs no destructors and joins no threads, so it cannot get stuck behind the
      // looping frame. The std::endl above has already flushed the message.
      std::_Exit(kExitFailed);
    }
    asked = true;
    out << "q2mods preview: stopping (Ctrl-C again ends it at once)" << std::endl;
    session.stop();
  }
}

// Takes any signal still pending, so restoring the mask does not deliver it.
void drain_signals(const sigset_t& signals) {
  // A zero timeout makes sigtimedwait() poll: it takes what is pending and fails at once when
  // nothing is left, which ends the loop.
  const timespec now{0, 0};
  while (sigtimedwait(&signals, nullptr, &now) > 0) {
  }
}

}  // namespace

std::string preview_help() {
  return "usage: q2mods preview MODSROOT --content DIR [--script FILE] [--port N]\n"
         "                      [--frames-per-second N]\n"
         "\n"
         "Runs MODSROOT in the stand-in host in real time and shows its second display live\n"
         "in a browser, at the address it prints (http://127.0.0.1:PORT/, loopback only).\n"
         "The second display is on whatever the toggle line says (the page tells which).\n"
         "The page takes presses, moves and releases on the picture as touches, fires the\n"
         "game's timeline verbs from a panel, pauses, resumes and steps the frame loop, and\n"
         "saves the lines sent so far as a timeline that 'q2mods launch --script' replays.\n"
         "Closing the page leaves the preview running; Ctrl-C stops it.\n"
         "\n"
         "  --content DIR   the host's content root (required)\n"
         "  --script FILE   a timeline to start with; its lines run at their frames (its end\n"
         "                  lines are left out)\n"
         "  --port N        the port, 0..65535 (default 0: a free one)\n"
         "  --frames-per-second N  the frame loop's pace, 1..240 (default 60)\n"
         "\n"
         "Exit status: 0 stopped by Ctrl-C; 1 the launch ended by itself or the port could not\n"
         "be opened; 2 usage error.\n";
}

int cmd_preview(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  const ParsedArgs a = parse_args(args, {{"--content", Kind::kValue},
                                         {"--script", Kind::kValue},
                                         {"--port", Kind::kValue},
                                         {"--frames-per-second", Kind::kValue}});
  if (a.help) {
    out << preview_help();
    return kExitOk;
  }
  if (!a.error.empty()) return usage(err, a.error);
  PreviewRequest req;
  if (const std::string problem = read_request(a, &req); !problem.empty()) {
    return usage(err, problem);
  }

  // Only shown on the page. The display itself is switched on by the timeline's line at frame 0.
  const bool toggle = q2host::companion_toggle_on(req.mods_root);
  PreviewSession session(req.fps, toggle, req.script_lines);
  PreviewServer server(session);
  std::string error;
  // Bound before any signal is blocked or thread started, so a port that cannot be opened returns
  // with nothing to undo or join.
  const int port = server.bind(req.port, &error);
  if (port < 0) {
    err << terminal_safe("q2mods preview: " + error + "\n");
    return kExitFailed;
  }

  // Signals go to the watcher alone: the launch and the server threads inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigset_t previous;
  // sigtimedwait() needs the signals blocked; unblocked, their default action would end the
  // process before the watcher saw them. The old mask is kept for the end of the function.
  pthread_sigmask(SIG_BLOCK, &signals, &previous);
  std::atomic<bool> done{false};
  // Both threads use locals of this function by reference, so each must be joined before it
  // returns.
  std::thread server_thread([&server] { server.serve(); });
  std::thread signal_thread([&] { watch_signals(signals, session, out, done); });

  out << "q2mods preview: http://127.0.0.1:" << port << "/ (Ctrl-C stops it)" << std::endl;
  if (req.script_ends > 0) {
    out << "q2mods preview: the script's end line(s) are left out; the preview runs until "
           "stopped"
        << std::endl;
  }

  q2host::HostOptions options;
  options.mods_root = req.mods_root;
  options.content_root = req.content_root;
  // In effect no limit, about 414 days at 60 frames per second. The run is meant to end through
  // live_frame returning false.
  options.frames = INT_MAX;
  options.frames_given = true;
  options.timeline = req.timeline;
  options.script_file = req.timeline->file;
  options.memory_limit = kHandheldScriptPool;
  options.log_to_stderr = false;
  options.observer = [&session](std::string_view line) { session.on_log(line); };
  options.live_frame = [&session](q2host::TimelineContext& context, q2host::SecondDisplay& display,
                                  long call) { return session.on_frame(context, display, call); };
  const q2host::RunReport report = q2host::run_host(options);
  // Must be read before the stop() below, which sets the same flag and would make a launch that
  // ended by itself look like Ctrl-C.
  const bool by_signal = session.stopped();
  // Wakes the event streams and submitted lines still waiting in the session, so their server
  // threads can finish and server.stop() need not sit out their timeouts.
  session.stop();
  server.stop();
  done.store(true);
  server_thread.join();
  signal_thread.join();
  drain_signals(signals);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);

  const PreviewFrameStats stats = session.frame_stats();
  if (!by_signal) {
    err << terminal_safe("q2mods preview: the launch ended by itself" +
                         (report.error.empty() ? std::string() : ": " + report.error) + "\n");
    // The last five lines of the report: with 12 lines it starts at index 7, with 3 at index 0.
    // The comparison comes first because the unsigned subtraction would wrap around for fewer than
    // five.
    for (std::size_t i = report.lines.size() > 5 ? report.lines.size() - 5 : 0;
         i < report.lines.size(); ++i) {
      err << terminal_safe("  " + report.lines[i] + "\n");
    }
    return kExitFailed;
  }
  char figures[200];
  // 600 frames in 10 s print as 60.0 fps. The rate is 0 when no time was measured, as when the
  // stop came before a first frame was counted.
  std::snprintf(figures, sizeof figures,
                " in %.1f s (%.1f fps); frame work mean %.2f ms, worst %.2f ms, %ld over the %.2f "
                "ms budget",
                stats.wall_seconds,
                stats.wall_seconds > 0 ? static_cast<double>(stats.frames) / stats.wall_seconds : 0,
                stats.mean_work_ms, stats.worst_work_ms, stats.over_budget, stats.budget_ms);
  out << "q2mods preview: stopped after " << stats.frames << " frame(s)" << figures << std::endl;
  return kExitOk;
}

}  // namespace q2cli

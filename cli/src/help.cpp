// The help texts of q2mods and its commands.
#include "help.hpp"

#include "launch_cmd.hpp"
#include "layout.hpp"

namespace q2cli {
namespace {

// The tail that all five help builders below append. Its leading line feed makes the blank line
// after the last option, so a text must end with its own line feed. The numbers are typed in by
// hand and match kExitOk, kExitFailed and kExitUsage in cli.hpp; a change there has to be repeated
// here.
const char* const kExitText =
    "\n"
    "Exit status: 0 ok; 1 something would fail or failed; 2 usage error.\n";

}  // namespace

// The list of commands is plain text tied to no table, so a command that is added or renamed has
// to be edited in here as well. The version is only referred to, not printed, so raising
// kToolVersion leaves this text as it is.
std::string main_help() {
  // The std::string wrapper is needed for the + below: a literal and kExitText are both character
  // pointers, and C++ cannot add two of those. Adjacent literals are joined at compile time,
  // before the + applies, so the whole block is one argument.
  return std::string(
             "usage: q2mods COMMAND [OPTIONS]\n"
             "\n"
             "Stages, checks and launches a mods root in the stand-in host.\n"
             "\n"
             "Commands:\n"
             "  stage    assemble a mods root from a runtime and plugin directories\n"
             "  check    report what a mods root would do at its next launch, running nothing\n"
             "  launch   run launches of a mods root in the stand-in host and summarise each\n"
             "  clean    remove the bake cache and the redirect list of a mods root\n"
             "  preview  run a mods root in real time, its second display live in a browser\n"
             "\n"
             "Every command takes --help, and --json for output meant for scripts;\n"
             "q2mods --version prints the tool's version.\n") +
         kExitText;
}

// Nothing is computed here; an option appears both in the usage lines and in the list below them,
// and the two have to be kept in step. The paragraph on --force tells users which parts of a mods
// root survive a second staging, so it must change together with the set of replaced entries.
std::string stage_help() {
  // Only "\n" ends a printed line, not the end of a literal. Where a sentence is split over two
  // literals, as in "--into " and "MODSROOT\n", the first keeps its trailing space, or the words
  // would run together.
  return std::string(
             "usage: q2mods stage --runtime DIR --plugin DIR... [--enable GUID...] --into "
             "MODSROOT\n"
             "                    [--force] [--json]\n"
             "\n"
             "Assembles a mods root as a device holds it: bootstrap.lua and runtime/ from the\n"
             "runtime DIR, plugins/<GUID>/ for each plugin DIR (the GUID is the directory's "
             "name),\n"
             "empty plugins_data/ and config/, and enabled-mods.txt listing the --enable GUIDs.\n"
             "\n"
             "  --runtime DIR   directory holding bootstrap.lua and runtime/ (the repository's "
             "mods/)\n"
             "  --plugin DIR... plugin directories; repeat the option or list several\n"
             "  --enable GUID...  optional plugins the enabled-set file names\n"
             "  --into MODSROOT the mods root to create\n"
             "  --force         replace an earlier staging: bootstrap.lua, runtime/, plugins/ and\n"
             "                  enabled-mods.txt are replaced; plugins_data/, config/, marker "
             "files\n"
             "                  and everything else stay. A non-empty directory that does not "
             "look\n"
             "                  like a mods root is never replaced.\n"
             "  --json          print the result as JSON\n"
             "\n"
             "Symbolic links and special files in a source are refused. The new trees are built\n"
             "beside the target and moved in, so a failed staging leaves the target as it was.\n") +
         kExitText;
}

// The text sorts findings into three grades that scripts can rely on: failures, which give exit
// status 1, then warnings and notes, which the text keeps apart from them. A malformed redirect
// line is a failure, for example, a missing redirect target a warning, and redirects of a plugin
// disabled since the last launch a note. Moving a finding to another grade means moving its
// sentence here.
std::string check_help() {
  return std::string(
             "usage: q2mods check MODSROOT [--content DIR] [--syntax] [--json]\n"
             "\n"
             "Reports, without running anything, what the next launch of MODSROOT would do:\n"
             "the enabled-set file as the loader reads it (lines, GUIDs outside the pinned set,\n"
             "which is read from the mods root's runtime/pinned_set.lua), what loads and what is\n"
             "not staged, staged plugins without main.lua, lines of the persisted redirect list\n"
             "whose target is missing or whose owner is disabled, the files the prequel ledger\n"
             "protects, and the marker files present. It runs no plugin code at all.\n"
             "\n"
             "  --content DIR   content root: the host scripts must be there, and redirect lines\n"
             "                  outside it are reported\n"
             "  --syntax        also compile bootstrap.lua, every Lua file of runtime/ and every\n"
             "                  staged main.lua (text only, nothing runs); an unreadable one "
             "fails\n"
             "  --json          print the report as JSON\n"
             "\n"
             "Exit status 1 when something would fail: a base plugin not staged, a damaged\n"
             "enabled-set file, a malformed redirect line (the native layer skips it at process\n"
             "start), a missing host script, a Lua file that does not compile or cannot be read\n"
             "(with --syntax). A redirect line whose target is missing is a warning. Redirects\n"
             "of a plugin disabled since the last launch are a note: they stay armed until the\n"
             "next launch has baked. So are lines into another mods root (this one was moved or\n"
             "copied): the next launch bakes anew.\n") +
         kExitText;
}

// Ranges and defaults are typed by hand, apart from the memory pool's. At 60 fps the default of
// 120 frames is two seconds of play. N in --launches is an upper bound: run_launches leaves its
// loop after a launch that was stopped, while after a crash or a --fatal-map kill it goes on with
// the next one. That kill also leaves the run's ok flag set, which is why the text calls it a
// note.
std::string launch_help() {
  // Here the additions happen inside the parentheses: std::to_string returns a std::string, so the
  // literals on both sides can be added to it. The literal before the number ends in the indent of
  // the option column and the one after it starts with a comma, so a pool of 65536 would print as
  // "65536, a handheld's script pool)". Taking the constant itself keeps the printed default in
  // step with it.
  return std::string(
             "usage: q2mods launch MODSROOT --content DIR [--launches N] [--frames N] [--log "
             "FILE]\n"
             "                     [--timeout SECONDS] [--memory-limit BYTES] [--script FILE]\n"
             "                     [--fatal-map NAME] [--canaries K]\n"
             "                     [--companion DIR [--companion-proof]]\n"
             "                     [--any-load-order map-first|hud-first] [--json]\n"
             "\n"
             "Runs N launches of MODSROOT in the stand-in host, each in a process of its own (a\n"
             "process start and a fresh script state per launch, as a device starts the app\n"
             "anew), and prints a summary per launch: plugins\n"
             "loaded / failed (with the first error line) / not staged, the late gate, hooks\n"
             "baked / reused / failed, redirects by source, text records dropped, and the\n"
             "configuration files written during the launch. On a terminal a progress line shows\n"
             "while a launch runs.\n"
             "\n"
             "  --content DIR   the host's content root (required)\n"
             "  --launches N    launches, 1..100 (default 1)\n"
             "  --frames N      frames per launch at 60 fps, 0..100000 (default 120; with\n"
             "                  --script, up to its end event or 120 frames past its last)\n"
             "  --script FILE   drive each launch by the timeline FILE, one event a line:\n"
             "                  '<frame> <verb> [args]' (see the README)\n"
             "  --fatal-map NAME  the map NAME ends the launch's process while it loads, as a\n"
             "                  crash on a device would; the report says so and the next\n"
             "                  launch resumes (a warning when no launch loaded NAME)\n"
             "  --canaries K    stage a text file with the first K of 128 canary records\n"
             "  --log FILE      also append every log line to FILE (it must be writable)\n"
             "  --companion DIR write what the second display shows into DIR whenever it\n"
             "                  changes: NNNN.png and NNNN.json, bridge.jsonl, engine.jsonl\n"
             "  --companion-proof  switch the second display's native proof mode on\n"
             "  --any-load-order ORDER  map-first (default) or hud-first: which of a map\n"
             "                  load's two any-load callbacks delivers first\n"
             "  --timeout SECONDS  stop a launch whose runtime does not advance (no stage,\n"
             "                  plugin, hook or frame; a plugin's log lines do not count) this\n"
             "                  long, 1..86400 (default 120); the report names the stage and "
             "plugin\n"
             "  --memory-limit BYTES  the script state's memory pool, at least 65536 (default\n"
             "                  " +
             std::to_string(kHandheldScriptPool) +
             ", a handheld's script pool)\n"
             "  --json          print the summaries as JSON\n"
             "\n"
             "Exit status 1 when a launch did not run its frames, was stopped or crashed, a\n"
             "plugin failed, the late gate is not true, a hook failed to bake, a stage failed,\n"
             "the script ran out of memory, the loader fell back to the base plugins because\n"
             "the enabled-set file is damaged, a configuration file was not written back, the\n"
             "persisted redirect list holds lines the native layer skips, or a plugin changed a\n"
             "file the runtime reads. Writes into staged trees and other writes outside a\n"
             "plugin's own data are warnings; a kill that --fatal-map asked for is a note.\n") +
         kExitText;
}

// Describes two separate modes: --markers takes the place of the cache removal and does not add to
// it, so clearing both takes two runs. File and directory names come from the constants, so a
// rename reaches this text by itself. The stamp file and the redirect list named here are among
// the names that run_launches leaves out when it counts baked files.
std::string clean_help() {
  // Only the first literals are wrapped; the additions then run from left to right, so each one
  // has a std::string on its left and the constants can follow directly. The line feeds are fixed
  // in the literals, so a longer constant makes its printed line longer and does not wrap it.
  return std::string(
             "usage: q2mods clean MODSROOT [--markers] [--json]\n"
             "\n"
             "Removes the bake cache of MODSROOT (") +
         kDataDir + "/" + kCacheDir + ": the baked files,\n" + kStampFile +
         " and the persisted redirect list " + kRedirectList +
         ") and nothing else: plugin\n"
         "data, configuration, the enabled-set file and marker files stay. The next launch\n"
         "bakes from scratch.\n"
         "\n"
         "  --markers       instead remove the test harness's marker files and its progress\n"
         "                  file (" +
         kHarnessProgressFile +
         "), and nothing else: a session starts with no routine armed\n"
         "                  and no map attempted\n"
         "  --json          print the result as JSON\n" +
         kExitText;
}

}  // namespace q2cli

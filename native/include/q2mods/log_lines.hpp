// Generated from mods/runtime/log_lines.lua by scripts/layout-header.sh --write; edit that file.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace q2mods::log_lines {

// The formats stay one line each, as in their source.
// clang-format off
// A line's format, in string.format conversions (%d, %s, %.1f). The desktop tool reads the
// first `opening` bytes of it alone when that is not 0, else the whole line.
struct Format {
  // Views a string literal, so a Format owns nothing and copies cheaply. Nothing here ties the
  // conversions to the arguments: a caller has to pass the values in the order and of the types
  // that the text names.
  std::string_view text;
  // Counts bytes of the unformatted text, so %d counts as two whatever number is printed later.
  // Changing any word before the cut means counting again.
  std::size_t opening;
};

// The 21 bytes are `sjson: cannot remove ` with its last space, so the opening stops just before
// the first value.
inline constexpr Format kBakeCannotRemove{"sjson: cannot remove %s: %s", 21};
inline constexpr Format kBakeCannotWrite{"sjson: cannot write %s: %s", 20};
// An opening can span a conversion: these 37 bytes run through `sjson: carried %d redirect(s)
// forward`, so a match against a printed line has to accept a number where %d stands.
inline constexpr Format kBakeCarried{"sjson: carried %d redirect(s) forward from the previous bake", 37};
// Has the same words as kBakeStale up to `cache `, so a shared opening could not tell the two
// apart; both keep 0 and are read whole.
inline constexpr Format kBakeCurrent{"sjson: %d hooked file(s), cache is current", 0};
inline constexpr Format kBakeDroppedDisabled{"sjson: dropped %d stale redirect(s) belonging to disabled plugin(s)", 35};
inline constexpr Format kBakeError{"sjson: %s -> %s", 0};
inline constexpr Format kBakeHeap{"sjson: peak Lua heap of the pass %.1f MB (%s)", 0};
inline constexpr Format kBakeInert{"sjson: no path-redirect support in this build; %d hook(s) will be INERT", 0};
inline constexpr Format kBakeNoHooks{"sjson: no hooks registered, nothing to pre-bake", 0};
inline constexpr Format kBakeNotPersisted{"sjson: the bake was not persisted -- no stamp is kept, so the next launch bakes again", 37};
inline constexpr Format kBakeStale{"sjson: %d hooked file(s), cache needs rebuilding", 0};
inline constexpr Format kBakeTotals{"sjson: %d redirected, %d skipped, %d failed (%d live redirects)", 0};
inline constexpr Format kBootstrapFailed{"bootstrap failed (%s): %s", 0};
// The 19 bytes end after `(%s): `. With `missing` and `early` filled in, a line opens `bootstrap
// missing (early): ` and the reason follows.
inline constexpr Format kBootstrapUnread{"bootstrap %s (%s): %s -- the host goes on unmodded", 19};
inline constexpr Format kChunkUnreadable{"cannot read %s: %s", 14};
inline constexpr Format kConfigCannotWrite{"config: cannot write %s", 0};
inline constexpr Format kConfigFlushFailed{"config: flush failed for %s", 0};
inline constexpr Format kConfigFlushed{"config: flushed %d changed config file(s) to disk", 0};
// Takes three counts in this order: mirrored, already claimed, packages expanded. The 81 bytes end
// at `claimed`, so the opening holds the first two counts and leaves out the third.
inline constexpr Format kContentMirror{"D4b: mirrored %d mod Content/ path(s) into the redirect table (%d already claimed by a hook or registration, %d package(s) expanded to 720p+1080p)", 81};
inline constexpr Format kContentNoListdir{"D4b: no Q2Mods.listdir in this build -- mod Content/ trees cannot be mirrored; Maps/bin and per-tier packages will be MISSING", 0};
inline constexpr Format kContentNoRoot{"D4b: QUORVALE2_CONTENT_ROOT is unset; skipping the mirror pass", 0};
inline constexpr Format kContentPlugin{"D4b: %s -> %d file(s) under Content/", 0};
inline constexpr Format kContentRedirectFailed{"D4b: redirect_add failed for %s: %s", 0};
inline constexpr Format kEnabledFallback{"mods: %s %s -- loading the base plugins only", 0};
inline constexpr Format kEnabledSet{"mods: enabled set -- %d base + %d optional on, %d optional off", 45};
// Differs from kContentMirror in its tag, in `generated sjson` and in its ending, and has no
// package count. Its 83 bytes also end at `claimed`.
inline constexpr Format kGeneratedMirror{"D7: mirrored %d generated sjson path(s) into the redirect table (%d already claimed by a hook or an in-install registration)", 83};
inline constexpr Format kGeneratedNoListdir{"D7: no Q2Mods.listdir in this build -- generated %s trees cannot be mirrored", 0};
inline constexpr Format kGeneratedNoRoot{"D7: QUORVALE2_CONTENT_ROOT is unset; skipping", 0};
inline constexpr Format kGeneratedPlugin{"D7: %s -> %d generated sjson file(s) under %s/", 0};
inline constexpr Format kGeneratedRedirectFailed{"D7: redirect_add failed for %s: %s", 0};
// The two leading spaces belong to the text and to the count: 2, then 5 for `<lua `, then 5 for
// `heap `, make 12.
inline constexpr Format kHeapNote{"  <lua heap %.0f kb>", 12};
inline constexpr Format kHostDisplayUncreated{"q2host: second display: cannot create %s: %s", 38};
inline constexpr Format kHostEvaluating{"q2host: loading thread: evaluating %s", 0};
inline constexpr Format kHostEventFailed{"%s failed: %s", 0};
inline constexpr Format kHostFatalMap{"q2host: map %s: fatal -- the process dies during this load", 0};
inline constexpr Format kHostFrameLoop{"q2host: frame loop: %d frames at %d fps", 20};
// Starts with its own separator, so it reads as a tail to another text. kHostLaunchStopped ends in
// `%s%s` with no space between, which leaves room for such a tail or for an empty string.
inline constexpr Format kHostInterrupted{"; interrupted in %s", 0};
// Takes eight values, and the 49 bytes of the opening cover the first three: launch number, frames
// and frame errors. Moving a field across that point changes what the opening matches.
inline constexpr Format kHostLaunchDone{"q2host: launch %d done: frames=%d frame_errors=%d late_done_calls=%d Q2ModsLatePending=%s Q2ModsLateDone=%s maps=%s dead_threads=%d", 49};
inline constexpr Format kHostLaunchStopped{"q2host: launch %d stopped: %s during %s%s", 0};
inline constexpr Format kHostLogBound{"the log passed %d bytes", 0};
inline constexpr Format kHostMarkerUnwritable{"marker %s: cannot write %s", 0};
inline constexpr Format kHostNeverRan{"never ran: %d %s (the launch ended after %d frame(s))", 11};
// The 35 bytes stop before the final %s, so the opening is the same whether that slot is empty or
// holds a tail such as kHostPoolNote, which brings its own leading space.
inline constexpr Format kHostNewState{"q2host: launch %d: new script state%s", 35};
inline constexpr Format kHostNoProgress{"no progress for %d s", 0};
inline constexpr Format kHostOwnership{"q2host: ownership violation: %s", 29};
inline constexpr Format kHostPoolNote{" (pool of %d bytes)", 0};
// The 68 bytes end inside a word, after `allocation` and before `(s)`, with both the pool size and
// the refusal count already in the opening.
inline constexpr Format kHostPoolRefused{"q2host: launch %d: the script pool of %d bytes refused %d allocation(s) (peak %d bytes)", 68};
inline constexpr Format kHostProcessStart{"q2host: process start: mods=%s content=%s redirects armed=%d skipped=%d", 0};
inline constexpr Format kHostScriptFailed{"q2host: loading thread: %s failed:", 0};
inline constexpr Format kHostTimeline{"q2host: timeline line %d: %s", 0};
inline constexpr Format kImportFiring{"mods: firing the %s", 0};
inline constexpr Format kLateGate{"late gate: mod-utility library injected into the host globals: %s", 0};
inline constexpr Format kLatePhaseFailed{"LATE PHASE FAILED (post-import hook)", 17};
// The section sign takes two bytes in UTF-8, so the tag and its space are 7 bytes, not 6, and the
// opening reaches 45 at `redirect(s)`. Counting characters would give 44.
inline constexpr Format kLocaleDropped{"§3.4: dropped %d carried-forward redirect(s) for locales other than en/%s", 45};
inline constexpr Format kLocaleSkipped{"§3.4: %d hooked Text file(s) skipped -- active language is %s, and the engine only ever opens that locale and en", 37};
inline constexpr Format kMapsweepAbort{"ABORT: %s", 0};
// The same text as kHostEventFailed, and it differs from kMapsweepRunFailed only in the case of
// `failed`, so a search for one of them has to respect case.
inline constexpr Format kMapsweepFailed{"%s failed: %s", 0};
inline constexpr Format kMapsweepPrefix{"mapsweep: ", 0};
inline constexpr Format kMapsweepRunFailed{"%s FAILED: %s", 0};
inline constexpr Format kNotStaged{"  not staged: %s", 0};
// This is the message Lua itself gives for a memory error, so its wording has to stay equal to
// Lua's for a comparison to hold.
inline constexpr Format kOutOfMemory{"not enough memory", 0};
inline constexpr Format kPluginErrored{"plugin %s errored:", 0};
inline constexpr Format kPluginFailed{"plugin %s failed to load: %s", 0};
inline constexpr Format kPluginLoaded{"plugin %s %s loaded", 0};
inline constexpr Format kPluginTraceback{"  %s", 0};
// The last two slots follow the closing bracket with no space. Tails such as kPluginWriteRead and
// kPluginWriteRefused carry their own separator, and an empty string leaves no stray blank.
inline constexpr Format kPluginWrite{"plugin write: %s %s %s through %s (%s)%s%s", 0};
inline constexpr Format kPluginWriteRead{"; the runtime reads it", 0};
inline constexpr Format kPluginWriteRefused{" -- not done: %s", 0};
inline constexpr Format kPluginWritesCapped{"plugin write: %d writes outside plugin data logged; later ones are not", 0};
inline constexpr Format kPluginsTotal{"plugins: %d loaded, %d failed, %d not staged", 0};
inline constexpr Format kPostImportEvents{"post-import events of %s and %s", 0};
inline constexpr Format kPreImportEvents{"pre-import event of %s", 0};
// The six values are a file, the record's number, the total, a detail, the last good id and the
// count of records behind. The 111 bytes end at `deleted`, so the opening leaves out only the
// last.
inline constexpr Format kRecordDropped{"D10: %s -- dropping record %d of %d (%s); the last good id before it is %s. Left in place it would have deleted the %d record(s) behind it with no log line at all.", 111};
inline constexpr Format kRedirectsSkipped{"redirects: line %d skipped: %s", 0};
inline constexpr Format kRegistered{"D4: %d registered file(s) redirected (%d sjson + %d plugin registrations, %d already claimed by a hook)", 0};
inline constexpr Format kStageFailed{"STAGE FAILED: %s", 0};
inline constexpr Format kStageTraceback{"  | %s", 0};
inline constexpr Format kStepFailed{"mods: step %s failed: %s", 0};
inline constexpr Format kTextFixOff{"D10: %s present -- Game/Text/ files are baked unchecked; one malformed record will silently drop every record behind it in that file", 0};
// The braces, dots and escaped quotes are literal text; the one conversion is the leading %s.
inline constexpr Format kTextHeaderBad{"D10: %s -- header is not \"{lang=..,Texts=[\"; the engine's text reader requires those two keys in that order and will drop the entire file", 0};
inline constexpr Format kTextProbeFailed{"TEXT probe failed: %s", 0};
inline constexpr Format kTextRepairFailed{"D10: %s -- repair failed (%s); left untouched", 0};
inline constexpr Format kTextSummary{"D10: %s -- %d record(s) kept, %d dropped, %d reordered", 0};
inline constexpr Format kTextUntouched{"D10: %s is not a {lang,Texts} file the engine could read at all; left untouched", 34};
inline constexpr Format kVoiceActors{"D14: %d of %d mod voice bank(s) had no actor the engine could name; Game/Audio.sjson extended -> %s", 97};
inline constexpr Format kVoiceClaimed{"D14: Game/Audio.sjson is already claimed by a hook or a registration -- the voice-bank actor list is NOT extended, and any mod-only VO bank will stay silent", 40};
// The first slot fits a word of GuardStates, as in `write guard: REFUSED a write`. The last one
// follows the full stop directly, so a tail like kWriteGuardHint has to start with a space.
inline constexpr Format kWriteGuard{"write guard: %s a write into a staged source tree -- %s. Staged trees are pushed from a PC and cannot be regenerated on device; mods are expected to write under plugins_data/ instead.%s", 69};
inline constexpr Format kWriteGuardHint{" (%s refuses instead of logging.)", 0};

// The same two words that Entry uses as the phase of the `Q2Mods` table, so a change here has to
// match the native side.
struct BootstrapPhases { std::string_view early = "early"; std::string_view late = "late"; };
inline constexpr BootstrapPhases kBootstrapPhases{};
// Repeats the member values in declaration order for code that walks them all. The two lists are
// separate literals, so a new member needs an entry here as well.
inline constexpr std::array<std::string_view, 2> kBootstrapPhasesAll = {"early", "late"};

struct BootstrapUnreadStates { std::string_view missing = "missing"; std::string_view unreadable = "unreadable"; };
inline constexpr BootstrapUnreadStates kBootstrapUnreadStates{};
inline constexpr std::array<std::string_view, 2> kBootstrapUnreadStatesAll = {"missing", "unreadable"};

// The values differ in case on purpose of the text, not by rule: `observed` is lower case and
// `REFUSED` upper, so compare them exactly.
struct GuardStates { std::string_view observed = "observed"; std::string_view refused = "REFUSED"; };
inline constexpr GuardStates kGuardStates{};
inline constexpr std::array<std::string_view, 2> kGuardStatesAll = {"observed", "REFUSED"};

// Member names and printed words can differ: card_screen prints `FLIP`, video prints `BINK`, and
// poll alone is lower case. Search logs for the value, not for the member name.
struct MapsweepRoutines { std::string_view boon = "BOON"; std::string_view card_screen = "FLIP"; std::string_view duo = "DUO"; std::string_view gate = "GATE"; std::string_view panel = "PANEL"; std::string_view poll = "poll"; std::string_view run = "RUN START"; std::string_view sweep = "SWEEP"; std::string_view video = "BINK"; };
inline constexpr MapsweepRoutines kMapsweepRoutines{};
inline constexpr std::array<std::string_view, 9> kMapsweepRoutinesAll = {"BOON", "FLIP", "DUO", "GATE", "PANEL", "poll", "RUN START", "SWEEP", "BINK"};

// `start` prints the same `RUN START` as MapsweepRoutines::run, so that word alone does not tell
// which of the two sets a line used.
struct MapsweepRunSteps { std::string_view chain = "RUN CHAIN"; std::string_view start = "RUN START"; };
inline constexpr MapsweepRunSteps kMapsweepRunSteps{};
inline constexpr std::array<std::string_view, 2> kMapsweepRunStepsAll = {"RUN CHAIN", "RUN START"};

// `appended to` and `made the directory` are phrases that run on into a path, so a reader of the
// line cannot take the action to be one word.
struct PluginWriteActions { std::string_view appended = "appended to"; std::string_view created = "created"; std::string_view made_directory = "made the directory"; std::string_view removed = "removed"; std::string_view replaced = "replaced"; };
inline constexpr PluginWriteActions kPluginWriteActions{};
inline constexpr std::array<std::string_view, 5> kPluginWriteActionsAll = {"appended to", "created", "made the directory", "removed", "replaced"};
// clang-format on

}  // namespace q2mods::log_lines

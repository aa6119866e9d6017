/*
 * Reads a launch's log line by line and turns the lines it knows into one short progress text.
 * Each line is stripped of its level and heap note, then tried against the patterns in a fixed
 * order; the first match updates the counters and passes its text to show. That keeps the text for
 * last and loading and hands it to the request's callback when there is one. The plugin counters
 * start over at each "new script state" line, so they belong to the current launch, and the name
 * shown comes from the request's load order.
 */
#include "launch_progress.hpp"

#include <regex>
#include <vector>

#include "fs_util.hpp"
#include "launch_summary.hpp"
#include "line_pattern.hpp"

namespace q2cli {
namespace {

// On success m holds the captures of the first pattern that matched. They point into line, so line
// must outlive them.
bool any_of(const std::vector<std::regex>& family, const std::string& line, std::smatch& m) {
  for (const std::regex& re : family) {
    if (std::regex_search(line, m, re)) return true;
  }
  return false;
}

// The text repair's lines about one file, the file's name first (the first capture).
const std::vector<std::regex>& text_file_lines() {
  // Built once, on first use, since compiling a regex for every log line would be costly. A new
  // pattern must keep the file name as its first capture, because the caller shows m[1].
  static const std::vector<std::regex> family = {
      whole(lines::kTextHeaderBad, {kShortest}),
      opening(lines::kRecordDropped, {kShortest, kAnyNumber, kAnyNumber, kText, kText}),
      whole(lines::kTextSummary, {kShortest, kAnyNumber, kAnyNumber, kAnyNumber}),
      whole(lines::kTextRepairFailed, {kShortest, kText}),
  };
  return family;
}

// The two tree passes' lines: whether each can run, each plugin's tree, refusals, the totals.
const std::vector<std::regex>& mirror_lines() {
  static const std::vector<std::regex> family = {
      whole(lines::kGeneratedNoListdir, {kText}),
      whole(lines::kGeneratedNoRoot, {}),
      whole(lines::kGeneratedPlugin, {kText, kAnyNumber, kText}),
      whole(lines::kGeneratedRedirectFailed, {kText, kText}),
      opening(lines::kGeneratedMirror, {kAnyNumber, kAnyNumber}),
      whole(lines::kContentNoListdir, {}),
      whole(lines::kContentNoRoot, {}),
      whole(lines::kContentPlugin, {kText, kAnyNumber}),
      whole(lines::kContentRedirectFailed, {kText, kText}),
      opening(lines::kContentMirror, {kAnyNumber, kAnyNumber}),
  };
  return family;
}

}  // namespace

void Follower::operator()(std::string_view view) {
  static const std::regex start_re = opening(lines::kHostNewState, {kNumber});
  static const std::regex done_re = opening(lines::kHostLaunchDone, {kNumber, kNumber, kNumber});
  static const std::regex set_re = opening(lines::kEnabledSet, {kNumber, kNumber});
  // All three outcomes count as one plugin done. The group lets the leading anchor cover each
  // alternative; the loaded and errored forms must also end the line, while the failed form may be
  // followed by more.
  static const std::regex plugin_re("^(?:" + pattern_of(lines::kPluginLoaded, {kWord, kWord}) +
                                    "$|" + pattern_of(lines::kPluginFailed, {kWord, kLine}) + "|" +
                                    pattern_of(lines::kPluginErrored, {kWord}) + "$)");
  static const std::regex current_re = whole(lines::kBakeCurrent, {kNumber});
  static const std::regex stale_re = whole(lines::kBakeStale, {kNumber});
  static const std::string evaluating(lead_of(lines::kHostEvaluating));
  static const std::string frame_loop(
      lines::kHostFrameLoop.text.substr(0, lines::kHostFrameLoop.opening));
  // The event's own text is what the line shows.
  static const std::regex import_re =
      whole(lines::kImportFiring, {group(pattern_of(lines::kPreImportEvents, {kText}) + "|" +
                                         pattern_of(lines::kPostImportEvents, {kText, kText}))});
  // Kept in a named string because the captures in m refer to it until the branch is done.
  const std::string line = without_heap_note(strip_level(std::string(view)));
  std::smatch m;
  if (std::regex_search(line, m, start_re)) {
    launch_ = std::stoi(m[1].str());
    // Without this reset a second launch would go on counting from the first one's plugins.
    plugins_total_ = plugins_done_ = 0;
    show("starting");
  } else if (std::regex_search(line, m, done_re)) {
    show("done");
  } else if (std::regex_search(line, m, set_re)) {
    // The total is the sum of the line's two numbers: 8 and 3 give 11, shown as "loading plugins
    // 0/11".
    plugins_total_ = std::stoi(m[1].str()) + std::stoi(m[2].str());
    show_plugin();
  } else if (std::regex_search(line, plugin_re)) {
    ++plugins_done_;
    show_plugin();
  } else if (std::regex_search(line, m, import_re)) {
    show(m[1].str());
  } else if (starts_with(line, evaluating)) {
    show("host script " + line.substr(evaluating.size()));
  } else if (std::regex_search(line, m, current_re)) {
    show("reusing " + m[1].str() + " hooked file(s)");
  } else if (std::regex_search(line, m, stale_re)) {
    show("baking " + m[1].str() + " hooked file(s)");
  } else if (any_of(text_file_lines(), line, m)) {
    show("baking " + m[1].str());
  } else if (any_of(mirror_lines(), line, m)) {
    show("mirroring plugin content");
  } else if (starts_with(line, frame_loop)) {
    show("frames");
  }
}

std::string Follower::loading() const {
  // Relies on the wording show_plugin writes: once any other text has been shown, no plugin counts
  // as loading. Changing that wording means changing this test.
  return last_.starts_with("loading plugins") ? loading_name() : "";
}

// "loading plugins 3/11: GUID", naming the plugin the loader takes next.
void Follower::show_plugin() {
  const std::string next = loading_name();
  show("loading plugins " + std::to_string(plugins_done_) + "/" + std::to_string(plugins_total_) +
       (next.empty() ? "" : ": " + next));
}

std::string Follower::loading_name() const {
  // The number done is also the index of the next one: after 3 of 11, load_order[3], the fourth
  // GUID, is named. The name is empty once all are done or when the list is shorter than the
  // total.
  const auto next = static_cast<std::size_t>(plugins_done_);
  return plugins_done_ < plugins_total_ && next < request_.load_order.size()
             ? request_.load_order[next]
             : "";
}

void Follower::show(const std::string& what) {
  // Stored even without a callback, and without the "launch 1/2: " lead, because loading tests how
  // this text begins.
  last_ = what;
  if (request_.progress) {
    request_.progress("launch " + std::to_string(launch_) + "/" +
                      std::to_string(request_.launches) + ": " + what);
  }
}

}  // namespace q2cli

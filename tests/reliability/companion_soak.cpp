// Random timelines for the second-display companion: each seed generates a timeline of touches,
// bridge answers, map loads, room, trait and resource changes, title and save loads and helper
// faults, plays it through the stand-in host and checks what must hold whatever happens:
//
//   - the stand-in's ownership check finds nothing, held updates included: every token the
//     second display grants is ended or aborted exactly once (no begin while one is open, no
//     end or abort of a token not open, none left open when the launch ends);
//   - no frame error and no failed companion tick reach the frame wrapper;
//   - at most 16 companion error lines and at most 40 switch summaries;
//   - after every frame at most 128 gestures are queued;
//   - at the end a close leaves the companion owning nothing and the script heap near what it was
//     before the companion was first switched on (the save loaded, the companion idle);
//   - the companion is disabled only by a queue overflow or an injected helper or bridge failure,
//     never by a map change.
//
//   q2soak --seeds N [--first S] [--frames F] [--keep DIR]   random timelines S .. S+N-1
//   q2soak --replay FILE...                                  timelines kept from failing seeds
//   q2soak --print S [--frames F]                            the timeline of seed S
//
// Exit status 0 when every timeline kept every rule. The figures go to stdout.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "companion_rules.hpp"
#include "q2host/launch.hpp"
#include "q2host/options.hpp"
#include "q2host/timeline.hpp"

namespace {

namespace fs = std::filesystem;

// The frame whose end gives the heap baseline; the companion is switched on in the next.
constexpr long kBaselineFrame = 29;
constexpr long kSwitchOnFrame = kBaselineFrame + 1;
// How far above the baseline the heap may stay after the final close: what the game itself
// gains over a run (traits, resources, a different map) and the companion keeps on purpose
// (its saved view state and the signatures of the current content).
constexpr double kHeapSlackKb = 64;

struct Event {
  long frame;
  std::string text;
};

// What a generated timeline holds, for the figures.
struct Mix {
  long gestures = 0;
  long faults = 0;
  bool may_disable = false;  // an injected failure the rules let disable the companion
};

class Generator {
 public:
  Generator(unsigned seed, long frames) : rng_(seed), frames_(frames) {}

  std::string timeline(Mix* mix) {
    // Switched off until the heap baseline has been taken, with the first save loaded.
    events_ = {{0, "companion off"}, {5, "load save First"}, {kSwitchOnFrame, "companion on"}};
    long frame = kSwitchOnFrame + 2;
    while (frame < frames_ - 20) {
      add(frame, mix);
      frame += pick(2, 30);
    }
    // A failure the rules let disable the companion ends its part of the run: at most one, late.
    if (pick(0, 2) == 0) fault(pick(frames_ / 2, frames_ - 40), mix);
    std::stable_sort(events_.begin(), events_.end(),
                     [](const Event& a, const Event& b) { return a.frame < b.frame; });
    std::ostringstream out;
    for (const Event& e : events_) out << e.frame << " " << e.text << "\n";
    out << frames_ << " end\n";
    return out.str();
  }

 private:
  long pick(long lo, long hi) { return std::uniform_int_distribution<long>(lo, hi)(rng_); }
  template <class T, std::size_t N>
  const T& one(const T (&list)[N]) {
    return list[static_cast<std::size_t>(pick(0, static_cast<long>(N) - 1))];
  }
  void at(long frame, std::string text) { events_.push_back({frame, std::move(text)}); }

  // A point on the display: mostly where the companion draws buttons, else anywhere.
  std::string point() {
    static const char* hot[] = {"152 1032", "457 1032", "762 1032", "1067 1032", "150 517",
                                "490 165",  "250 165",  "375 915",  "150 365",   "700 600"};
    if (pick(0, 3) > 0) return one(hot);
    return std::to_string(pick(-50, 1970)) + " " + std::to_string(pick(-50, 1130));
  }

  void add(long frame, Mix* mix) {
    const long kind = pick(0, 99);
    if (kind < 30) {
      at(frame, "tap " + point());
      ++mix->gestures;
    } else if (kind < 38) {
      at(frame, "drag " + point() + " " + point() + " " + std::to_string(pick(1, 12)));
      ++mix->gestures;
    } else if (kind < 43) {
      // A second finger comes down while the first one taps.
      at(frame, "touch down " + point() + " pointer 1");
      at(frame + 1, "tap " + point());
      at(frame + pick(2, 8), "touch up " + point() + " pointer 1");
      mix->gestures += 2;
    } else if (kind < 46) {
      at(frame, "barrier");
    } else if (kind < 50) {
      // A burst of moves in one frame; now and then more than the queue holds.
      const long n = pick(0, 9) == 0 ? pick(100, 180) : pick(5, 40);
      at(frame, "touch down " + point());
      for (long i = 0; i < n; ++i) at(frame + 1, "touch move " + point());
      at(frame + 2, "touch up " + point());
      mix->gestures += n + 2;
    } else if (kind < 62) {
      bridge(frame, mix);
    } else if (kind < 72) {
      static const char* maps[] = {"Atrium", "Corridor", "Crossroads", "Opening", "Vault"};
      static const char* orders[] = {"", " map-first", " hud-first"};
      at(frame, std::string("map load ") + one(maps) + one(orders));
      if (pick(0, 2) == 0) {  // in quick succession
        at(frame + pick(0, 2), std::string("map load ") + one(maps) + one(orders));
      }
    } else if (kind < 76) {
      static const char* rooms[] = {"Annex", "Atrium", "Corridor", "Vault"};
      at(frame, std::string("room ") + one(rooms));
    } else if (kind < 84) {
      static const char* traits[] = {"SwiftStrike", "IronSkin", "EmberAspect", "GaleStep"};
      static const char* slots[] = {"Melee", "Defense", "Aspect", "Dash"};
      switch (pick(0, 2)) {
        case 0:
          at(frame, std::string("trait add ") + one(traits) + " slot " + one(slots) + " uses " +
                        std::to_string(pick(0, 3)));
          break;
        case 1:
          at(frame, std::string("trait uses ") + one(traits) + " " + std::to_string(pick(0, 3)));
          break;
        default:
          at(frame, std::string("trait remove ") + one(traits));
      }
    } else if (kind < 89) {
      static const char* resources[] = {"Gems", "Keys", "Nectar", "Ambrosia", "Ore"};
      at(frame, std::string("resource ") + one(resources) + " " + std::to_string(pick(0, 50)));
    } else if (kind < 93) {
      at(frame, "title");
      if (pick(0, 1) == 0) at(frame + pick(1, 60), "load save Second");
    } else if (kind < 95) {
      at(frame, pick(0, 1) ? "load save First" : "load save Second");
    } else {
      // Faults the companion must ride out without being disabled.
      static const char* soft[] = {"slow-open 0.2", "category-wait 0.3"};
      const std::string what = one(soft);
      at(frame, "fault " + what);
      at(frame + pick(10, 200), "fault off " + what.substr(0, what.find(' ')));
      ++mix->faults;
    }
  }

  void bridge(long frame, Mix* mix) {
    static const char* refusable[] = {"begin", "end", "canvas"};
    static const char* epochs[] = {"-1", "1.5", "nan", "none", "soon", "inf"};
    static const char* layouts[] = {"nan", "zero", "negative", "infinite", "missing"};
    switch (pick(0, 7)) {
      case 0: {
        const std::string what = one(refusable);
        at(frame, "refuse " + what + " " + std::to_string(pick(1, 3)));
        at(frame + pick(5, 120), "accept " + what);
        ++mix->faults;
        break;
      }
      case 1:
        at(frame, "ready off");
        at(frame + pick(1, 90), "ready on");
        break;
      case 2:
        at(frame, "content-ready off");
        at(frame + pick(1, 90), "content-ready on");
        break;
      case 3:
        at(frame, std::string("epoch ") + one(epochs));
        at(frame + pick(5, 90), "epoch " + std::to_string(pick(2, 40)));
        ++mix->faults;
        break;
      case 4:
        at(frame, std::string("layout bad ") + one(layouts));
        at(frame + pick(5, 120), "layout good");
        ++mix->faults;
        break;
      case 5:
        at(frame, "clock off");
        at(frame + pick(5, 200), "clock on");
        ++mix->faults;
        break;
      case 6:
        at(frame,
           "display " + std::to_string(pick(640, 2560)) + " " + std::to_string(pick(360, 1440)));
        break;
      default:
        at(frame, "updates off");
        at(frame + pick(5, 120), "updates on");
    }
  }

  void fault(long frame, Mix* mix) {
    static const char* flags[] = {"foreign-id",      "upvalue",      "late-global",
                                  "blocked",         "raise",        "category-raise",
                                  "destroy-raise 1", "spawn-id nil", "content-ready-raise",
                                  "refuse groups"};
    const std::string what = one(flags);
    if (what == "refuse groups") {
      at(frame, "refuse groups 1");
    } else {
      at(frame, "fault " + what);
      at(frame + pick(10, 200), "fault off " + what.substr(0, what.find(' ')));
    }
    mix->may_disable = true;
    ++mix->faults;
  }

  std::mt19937 rng_;
  long frames_;
  std::vector<Event> events_;
};

// The rules of one generated or kept timeline.
q2rel::CompanionRules rules_for(const Mix& mix) {
  q2rel::CompanionRules rules;
  rules.any_disable = mix.may_disable;
  rules.heap_slack_kb = kHeapSlackKb;
  return rules;
}

struct Tally {
  long timelines = 0, frames = 0, gestures = 0, map_loads = 0, faults = 0, violations = 0;
  long held_updates = 0;
  long failed = 0;
  double heap_over_kb = -1e9;  // the most the heap stayed above its baseline after a close
};

// Plays one timeline; false when a rule broke (printed with `name`).
bool play(const fs::path& mods, const fs::path& content, const std::string& name,
          const std::string& text, const Mix& mix, Tally* tally) {
  std::string error;
  auto timeline = q2host::parse_timeline(text, name, &error);
  if (!timeline) {
    std::cout << name << ": timeline does not parse: " << error << "\n";
    ++tally->failed;
    return false;
  }
  q2host::HostOptions options;
  options.mods_root = mods.string();
  options.content_root = content.string();
  options.log_to_stderr = false;
  options.timeline = std::make_shared<const q2host::Timeline>(std::move(*timeline));
  options.frame_probe = q2rel::companion_frame_probe(kBaselineFrame);
  options.end_probe = q2rel::companion_end_probe();
  const q2host::RunReport report = q2host::run_host(options);
  ++tally->timelines;
  tally->gestures += mix.gestures;
  tally->faults += mix.faults;
  for (const q2host::LaunchReport& launch : report.launches) {
    tally->frames += launch.frames;
    tally->map_loads += static_cast<long>(launch.map_loads.size());
    tally->held_updates += launch.held_updates;
    tally->violations += static_cast<long>(launch.ownership_violations.size());
    const q2rel::CompanionEnd end = q2rel::read_companion_end(launch.end_probe);
    if (end.read && end.baseline_kb >= 0) {
      tally->heap_over_kb = std::max(tally->heap_over_kb, end.heap_kb - end.baseline_kb);
    }
  }
  const std::vector<std::string> broken = q2rel::companion_breaches(report, rules_for(mix));
  for (const std::string& b : broken) std::cout << name << ": " << b << "\n";
  if (!broken.empty()) ++tally->failed;
  return broken.empty();
}

// The mods root and content root every timeline plays over, staged once.
fs::path stage(const fs::path& dir) {
  fs::create_directories(dir);
  fs::copy(fs::path(Q2_REPO) / "mods", dir / "mods", fs::copy_options::recursive);
  for (const char* sub : {"plugins", "plugins_data", "config"}) {
    fs::create_directories(dir / "mods" / sub);
  }
  std::ofstream(dir / "mods" / "enabled-mods.txt") << "Tallisk-DualScreen\n";
  fs::copy(fs::path(Q2_REPO) / "examples" / "content", dir / "content",
           fs::copy_options::recursive);
  return dir;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

int usage() {
  std::cerr << "usage: q2soak --seeds N [--first S] [--frames F] [--keep DIR]\n"
               "       q2soak --replay FILE...\n"
               "       q2soak --print S [--frames F]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  long seeds = 0;
  long first = 1;
  long frames = 1800;
  std::string keep;
  std::vector<std::string> replay;
  long print = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--seeds" && has_value) {
      seeds = std::stol(argv[++i]);
    } else if (arg == "--first" && has_value) {
      first = std::stol(argv[++i]);
    } else if (arg == "--frames" && has_value) {
      frames = std::stol(argv[++i]);
    } else if (arg == "--keep" && has_value) {
      keep = argv[++i];
    } else if (arg == "--print" && has_value) {
      print = std::stol(argv[++i]);
    } else if (arg == "--replay") {
      while (i + 1 < argc) replay.emplace_back(argv[++i]);
    } else {
      return usage();
    }
  }
  if (print > 0 && frames >= 100) {
    Mix mix;
    std::cout << Generator(static_cast<unsigned>(print), frames).timeline(&mix);
    return 0;
  }
  if ((seeds <= 0 && replay.empty()) || frames < 100) return usage();
  const fs::path dir = fs::temp_directory_path() / ("q2soak-" + std::to_string(::getpid()));
  stage(dir);
  Tally tally;
  for (const std::string& file : replay) {
    // A kept timeline may have injected failures: the disable rule is judged by its own faults.
    if (!fs::is_regular_file(file)) {
      std::cout << file << ": no such timeline\n";
      ++tally.failed;
      continue;
    }
    const std::string text = read_all(file);
    Mix mix;
    for (const char* cause :
         {" fault foreign-id", " fault upvalue", " fault late-global", " fault blocked",
          " fault raise", " fault category-raise", " fault destroy-raise", " fault spawn-id",
          " fault content-ready-raise", " refuse groups"}) {
      mix.may_disable = mix.may_disable || text.find(cause) != std::string::npos;
    }
    play(dir / "mods", dir / "content", file, text, mix, &tally);
  }
  for (long seed = first; seed < first + seeds; ++seed) {
    Mix mix;
    const std::string text = Generator(static_cast<unsigned>(seed), frames).timeline(&mix);
    const std::string name = "seed " + std::to_string(seed);
    if (!play(dir / "mods", dir / "content", name, text, mix, &tally) && !keep.empty()) {
      fs::create_directories(keep);
      std::ofstream(fs::path(keep) / ("seed-" + std::to_string(seed) + ".txt")) << text;
    }
  }
  fs::remove_all(dir);
  std::cout << "timelines=" << tally.timelines << " frames=" << tally.frames
            << " gestures=" << tally.gestures << " map_loads=" << tally.map_loads
            << " faults=" << tally.faults << " held_updates=" << tally.held_updates
            << " violations=" << tally.violations << " failed=" << tally.failed;
  if (tally.heap_over_kb > -1e9) {
    std::cout << " heap_after_close_kb=" << std::fixed << std::setprecision(1)
              << tally.heap_over_kb;
  }
  std::cout << "\n";
  return tally.failed == 0 ? 0 : 1;
}

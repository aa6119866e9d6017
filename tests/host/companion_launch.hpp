// A whole launch of the companion over the stand-in host's UI, driven by a timeline: the log
// lines, the switch summaries and the pictures the second display wrote.
#pragma once

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/json_reader.hpp"
#include "host_test_support.hpp"
#include "q2host/launch.hpp"
#include "q2host/timeline.hpp"

namespace q2host_test {

using q2test_json::JValue;
using q2test_json::parse_json;

inline std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Launch {
  TempDir dir;
  std::string out = dir / "out";
  q2host::RunReport report;
  std::vector<std::string> lines;

  explicit Launch(const std::string& script) {
    const std::string mods = dir / "mods";
    stage_repo_mods(mods);
    stage_repo_content(dir / "content");
    write_file(mods + "/enabled-mods.txt", "Tallisk-DualScreen\n");
    std::string error;
    auto timeline = q2host::parse_timeline(script, "t", &error);
    EXPECT_TRUE(timeline) << error;
    q2host::HostOptions options = quiet_options(mods, dir / "content");
    options.timeline = std::make_shared<const q2host::Timeline>(std::move(*timeline));
    options.companion_dir = out;
    report = q2host::run_host(options);
    lines = report.lines;
    // Every companion launch runs under the stand-in's ownership check.
    for (const q2host::LaunchReport& launch : report.launches) {
      for (const std::string& breach : launch.ownership_violations) {
        ADD_FAILURE() << "launch " << launch.index << ": " << breach;
      }
    }
  }

  // "cause mode shell" of every switch summary, in order.
  std::vector<std::string> switches() const {
    std::vector<std::string> out;
    const std::string head = "dual screen refresh: cause=";
    for (const std::string& line : lines) {
      if (line.rfind(head, 0) != 0) continue;
      std::istringstream words(line.substr(head.size()));
      std::string cause;
      std::string mode;
      std::string duration;
      std::string shell;
      words >> cause >> mode >> duration >> shell;
      out.push_back(cause + " " + mode.substr(5) + " " + shell.substr(6));
    }
    return out;
  }

  // The picture on the second display just before `frame`.
  JValue picture_before(long frame) const {
    JValue shown;
    for (int i = 1; fs::is_regular_file(numbered(i)); ++i) {
      JValue p = parse_json(read_text(numbered(i)));
      if (p["frame"].number >= frame) break;
      shown = std::move(p);
    }
    return shown;
  }

  // Every record of the call log `log` ("bridge.jsonl" or "engine.jsonl"), in order; a line that
  // does not parse fails the test.
  std::vector<JValue> records(const std::string& log) const {
    std::vector<JValue> records;
    std::istringstream lines(read_text(out + "/" + log));
    for (std::string line; std::getline(lines, line);) records.push_back(parse_json(line));
    return records;
  }

  // Every picture, in the order written.
  std::vector<JValue> pictures() const {
    std::vector<JValue> shown;
    for (int i = 1; fs::is_regular_file(numbered(i)); ++i) {
      shown.push_back(parse_json(read_text(numbered(i))));
    }
    return shown;
  }

  std::string numbered(int i) const {
    char name[32];
    std::snprintf(name, sizeof name, "/%04d.json", i);
    return out + name;
  }
};

// Group name (without the prefix) -> how many objects it shows.
inline std::map<std::string, std::size_t> shown_groups(const JValue& picture) {
  std::map<std::string, std::size_t> out;
  for (const JValue& group : picture["groups"].items) {
    if (!group["objects"].items.empty())
      out[group["name"].text.substr(5)] = group["objects"].items.size();
  }
  return out;
}

inline const JValue* first_in(const JValue& picture, const std::string& group) {
  for (const JValue& g : picture["groups"].items) {
    if (g["name"].text == "Q2DS_" + group && !g["objects"].items.empty()) return &g["objects"][0];
  }
  return nullptr;
}

}  // namespace q2host_test

// Whole-launch helpers for the reliability tests: the real mods/ tree with examples/ staged in a
// temp mods root, extra pinned rows, seeded configuration files, and the fault-plan forwarding.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "host_test_support.hpp"
#include "q2host/launch.hpp"
#include "q2mods/testing/faults.hpp"

namespace q2rel {

using namespace q2host_test;

// A GUID with a pinned row that the test adds to the staged pinned set.
struct ExtraRow {
  std::string kind;
  std::string guid;
};

struct Tree {
  TempDir dir;
  std::string mods = dir / "mods";
  std::string content = dir / "content";
  std::vector<std::string> enabled;  // optional GUIDs written to the enabled-set file

  // `with_hostile`: stage examples/plugins/Hostile-Raiser too (it has no row in the shipped set).
  explicit Tree(bool with_hostile = false) {
    stage_repo_mods(mods);
    stage_repo_content(content);
    const fs::path plugins = fs::path(kRepo) / "examples" / "plugins";
    if (fs::is_directory(plugins)) {
      for (const auto& e : fs::directory_iterator(plugins)) {
        const std::string guid = e.path().filename().string();
        if (!e.is_directory() || (guid == kHostile && !with_hostile)) continue;
        fs::copy(e.path(), mods + "/plugins/" + guid, fs::copy_options::recursive);
        enabled.push_back(guid);
      }
    }
    if (with_hostile) add_rows({{"hostile", kHostile}});
    write_enabled();
  }

  static constexpr const char* kHostile = "Hostile-Raiser";

  // Appends optional rows at the end of the staged pinned set.
  void add_rows(const std::vector<ExtraRow>& rows) {
    const std::string path = mods + "/runtime/pinned_set.lua";
    std::string text = read(path);
    const auto end = text.rfind("  },\n}");
    ASSERT_NE(end, std::string::npos);
    std::string added;
    for (const ExtraRow& r : rows) {
      added += "    { kind = \"" + r.kind + "\", guid = \"" + r.guid +
               "\", version = \"0.0.1\", optional = true },\n";
    }
    text.insert(end, added);
    write_file(path, text);
  }

  // A plugin written by the test itself, with a row of its own.
  void add_plugin(const std::string& guid, const std::string& main_lua) {
    write_file(mods + "/plugins/" + guid + "/main.lua", main_lua);
    add_rows({{"fixture", guid}});
    enabled.push_back(guid);
    write_enabled();
  }

  void write_enabled() {
    std::string text;
    for (const auto& g : enabled) text += g + "\n";
    write_file(mods + "/enabled-mods.txt", text);
  }

  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

// The lines of one launch with what varies between runs (temp paths, figures of the pool and of
// timing) left as they are: callers compare lines that carry none of these.
inline std::vector<std::string> lines_with(const std::vector<std::string>& lines,
                                           const std::string& text) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.find(text) != std::string::npos) out.push_back(l);
  }
  return out;
}

}  // namespace q2rel

namespace q2rel {

// A well-behaved fixture plugin that uses every callback kind the hostile one abuses, so a test
// can see each of them still work.
inline const char* const kGoodGuid = "Reliab-Good";
inline const std::string kGoodMain = R"(
rom.on_import.pre(function(name) rom.log.info("reliab good: pre " .. name) end)
rom.on_import.post(function(name) rom.log.info("reliab good: post " .. name) end)
rom.mods.on_all_mods_loaded(function() rom.log.info("reliab good: all loaded") end)
rom.data.on_sjson_read_as_string(function(_, text)
  return text .. "\n// reliab good\n"
end, rom.paths.Content .. "/Game/Units/Enemies.sjson")
local cfg = rom.config.config_file:new(rom.path.combine(rom.paths.config, "Reliab-Good.cfg"), true)
local runs = cfg:bind("General", "Runs", 0, "launches seen")
runs:set(runs:get() + 1)
rom.log.info("reliab good: loaded")
)";

// The baked copy of the file the good fixture patches.
inline std::string good_baked_file(const Tree& tree) {
  return tree.mods + "/plugins_data/_sjson_cache/Game__Units__Enemies.sjson";
}

// Lines that a healthy launch logs the same way every time, whatever the state of the cache:
// plugin loading, the events, the fixture's own lines; the tree's temp root reads "<T>".
inline std::vector<std::string> stable_lines(const std::vector<std::string>& lines,
                                             const Tree& tree) {
  const std::string root = tree.dir.path();
  std::vector<std::string> out;
  for (std::string l : lines) {
    for (const char* prefix : {"[info] plugin ", "[error] plugin ", "[info] plugins: ",
                               "[info] reliab good: ", "bootstrap alive", "[error] on_"}) {
      if (l.rfind(prefix, 0) == 0) {
        for (auto at = l.find(root); at != std::string::npos; at = l.find(root, at)) {
          l.replace(at, root.size(), "<T>");
        }
        out.push_back(l);
        break;
      }
    }
  }
  return out;
}

// The handshake of a healthy launch.
inline void expect_healthy(const q2host::RunReport& report, int frames) {
  ASSERT_TRUE(report.ok) << report.error << "\n" << joined(report.lines);
  ASSERT_EQ(report.launches.size(), 1u);
  const auto& launch = report.launches[0];
  EXPECT_EQ(launch.late_done_calls, 1) << joined(report.lines);
  EXPECT_EQ(launch.late_done_flag, "true");
  EXPECT_EQ(launch.late_pending, "nil");
  EXPECT_EQ(launch.frames, frames);
  EXPECT_EQ(launch.frame_errors, 0);
}

}  // namespace q2rel

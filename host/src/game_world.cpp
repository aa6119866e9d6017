// Map files and the staged canary text of the stand-in game.
#include "q2host/game_world.hpp"

#include <cstdio>
#include <map>
#include <sstream>

#include "q2host/content_reads.hpp"
#include "q2host/engine.hpp"

namespace q2host {
namespace {

// Filler records between two canaries: a text table that stops early loses a run of canaries
// at its end, which spacing makes visible.
constexpr int kFillersPerCanary = 3;

}  // namespace

// Returns how many objects were spawned; 0 can mean a missing map file, a missing objects file or
// one without usable lines, and the log tells the first two apart.
int place_map_objects(ContentReader& reader, ObjectStore& objects, const std::string& map,
                      const q2mods::LogFn& log) {
  const std::string rel = std::string(kMapDir) + "/" + map + kMapSuffix;
  // Only the presence of the map file matters here; its text is dropped, and the placements come
  // from the objects file.
  if (!reader.read("map_data", rel)) {
    log("q2host: map " + map + ": no " + rel);
    return 0;
  }
  const std::string objects_rel = std::string(kMapObjectsDir) + "/" + map + kMapObjectsSuffix;
  const auto text = reader.read("map_data", objects_rel);
  if (!text) {
    log("q2host: map " + map + ": no " + objects_rel + " -- nothing placed");
    return 0;
  }
  std::istringstream lines(*text);
  std::string line;
  std::map<std::string, int> per_group;
  int placed = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string group;
    std::string name;
    double x = 0;
    double y = 0;
    // A line needs group, name, x and y in that order: "npc Guard 10 20" spawns Guard in group
    // npc, while "npc Guard 10" is skipped without a log line. Fields after y are ignored.
    if (line.empty() || line[0] == '#' || !(fields >> group >> name >> x >> y)) {
      continue;
    }
    objects.spawn(name, group, x, y);
    ++per_group[group];
    ++placed;
  }
  std::string groups;
  for (const auto& [group, count] : per_group) {
    groups += (groups.empty() ? "" : " ") + group + "=" + std::to_string(count);
  }
  log("q2host: map " + map + ": " + std::to_string(placed) + " object(s) placed" +
      (groups.empty() ? "" : " (" + groups + ")"));
  return placed;
}

std::string canary_text(int canaries) {
  std::string out = "{\n  lang = en\n  Texts = [\n";
  char id[32];
  // Runs to kCanaryCount whatever `canaries` is, so the filler records stay the same. With 2,
  // Q2Canary0001 and Q2Canary0002 each follow their three fillers, and later rounds write fillers
  // only.
  for (int i = 1; i <= kCanaryCount; ++i) {
    for (int f = 1; f <= kFillersPerCanary; ++f) {
      std::snprintf(id, sizeof id, "Q2Filler%04d_%d", i, f);
      out += std::string("    {Id=\"") + id + "\",DisplayName=\"filler\"}\n";
    }
    if (i <= canaries) {
      std::snprintf(id, sizeof id, "Q2Canary%04d", i);
      out +=
          std::string("    {Id=\"") + id + "\",DisplayName=\"canary " + std::to_string(i) + "\"}\n";
    }
  }
  return out + "  ]\n}\n";
}

}  // namespace q2host

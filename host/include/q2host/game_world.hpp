// The game's state beyond the scene: its text table, its map files, its videos and the faults a
// launch timeline switches on. The engine bindings of the game and the harness verbs share it.
#pragma once

#include <map>
#include <set>
#include <string>
#include <vector>

#include "q2mods/native.hpp"

namespace q2host {

class ContentReader;
class ObjectStore;

struct GameWorld {
  // The text table: id -> display name, from the text files read once the late phase is done.
  std::map<std::string, std::string> display_names;
  // Names a launch timeline gave, over the text table's (which the first map load may read later).
  std::map<std::string, std::string> display_name_overrides;
  std::vector<std::string> videos_preloaded;  // by name, in request order, found ones only
  int saves_requested = 0;

  // Faults and fatal maps.
  std::set<std::string> raising_maps;  // the map loader raises for these
  std::string fatal_map;               // the process dies while this map loads
};

// A map's own files below the content root: its text file and, in the objects directory, the
// objects it places (one "Group Name X Y" a line).
inline constexpr const char* kMapDir = "Maps";
inline constexpr const char* kMapSuffix = ".map_text";
inline constexpr const char* kMapObjectsDir = "Maps/bin";
inline constexpr const char* kMapObjectsSuffix = ".objects";

// Reads the map's files through `reader` and spawns its objects into `objects`; logs one line.
// Returns the number of objects placed. Throws nothing but bad_alloc.
int place_map_objects(ContentReader& reader, ObjectStore& objects, const std::string& map,
                      const q2mods::LogFn& log);

// The staged canary text file: its path below the content root and its text, `count` filler
// records with the first `canaries` canary records spaced evenly through them.
inline constexpr const char* kCanaryTextFile = "Game/Text/en/Q2CanaryText.sjson";
inline constexpr int kCanaryCount = 128;
std::string canary_text(int canaries);

}  // namespace q2host

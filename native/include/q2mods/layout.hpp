// Generated from mods/runtime/layout.lua by scripts/layout-header.sh --write; edit that file.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace q2mods::layout {

inline constexpr const char* kCacheDir = "_sjson_cache";
inline constexpr const char* kConfigDir = "config";
inline constexpr const char* kDataDir = "plugins_data";
// Not in either marker array, so the timeline's marker verb refuses to create or remove it; the
// same holds for the entry file below.
inline constexpr const char* kEnabledFile = "enabled-mods.txt";
// 64 times 1024 bytes.
inline constexpr std::size_t kEnabledMaxBytes = 65536;
inline constexpr const char* kEntryFile = "bootstrap.lua";
inline constexpr const char* kHarnessProgressFile = "mapsweep-progress.txt";
inline constexpr const char* kPluginEntry = "main.lua";
inline constexpr const char* kPluginsDir = "plugins";
inline constexpr const char* kRedirectList = "redirects.txt";
inline constexpr const char* kRedirectsDropped = "redirects-dropped.txt";
inline constexpr const char* kRuntimeDir = "runtime";
inline constexpr const char* kRuntimeRegistry = "q2mods.runtime";
inline constexpr const char* kStampFile = "stamp.txt";

// A marker file and the part of the runtime that tests for it.
struct Marker {
  // A view of a string literal, so it stays valid for the whole program and compares by content
  // with a std::string.
  std::string_view name;
  // Descriptive text; the marker verb matches on the name alone.
  std::string_view read_by;
};

// A value file by its role.
struct ValueFile {
  // The role is not the file name: one entry below has underscores in its role and hyphens in its
  // name.
  std::string_view role;
  std::string_view name;
};

// The size is part of the type, so it must change with the entries: one entry too many does not
// compile, and one too few leaves a marker with an empty name.
inline constexpr std::array<Marker, 7> kMarkers = {{
    Marker{"arena-probe.on", "loader/prebake"},
    Marker{"install-panel.off", "loader/install_panel"},
    Marker{"log-debug.on", "rom/log_paths"},
    Marker{"probe-sjson-stub", "loader/phases"},
    Marker{"sjson-passthrough", "loader/selftest"},
    Marker{"text-fix.off", "loader/prebake"},
    Marker{"write-guard.on", "rom/guard"},
}};

// Must not be empty, since marker_names puts these first and then adds the other markers with a
// leading separator.
inline constexpr std::array<Marker, 9> kHarnessMarkers = {{
    Marker{"binkprobe.on", "mapsweep/poll"},
    Marker{"boonprobe.on", "mapsweep/poll"},
    Marker{"duoprobe.on", "mapsweep/poll"},
    Marker{"flipprobe.on", "mapsweep/poll"},
    Marker{"gateprobe.on", "mapsweep/poll"},
    Marker{"installpanel.on", "mapsweep/poll"},
    Marker{"mapsweep.on", "mapsweep/poll"},
    Marker{"quorvalerun.on", "mapsweep/poll"},
    Marker{"textprobe.on", "mapsweep"},
}};

// Repeats the names from kMarkers for code that needs a single one; the two spellings have to stay
// equal.
inline constexpr const char* kMarkerArenaProbe = "arena-probe.on";
inline constexpr const char* kMarkerInstallPanelOff = "install-panel.off";
inline constexpr const char* kMarkerLogDebug = "log-debug.on";
inline constexpr const char* kMarkerProbeSjsonStub = "probe-sjson-stub";
inline constexpr const char* kMarkerSjsonPassthrough = "sjson-passthrough";
inline constexpr const char* kMarkerTextFixOff = "text-fix.off";
inline constexpr const char* kMarkerWriteGuard = "write-guard.on";

// Go by the value, as some constants are named quite differently from their file: the card
// screen's is flipprobe.on and the video's is binkprobe.on. These are sorted by constant, the
// array above by file name.
inline constexpr const char* kHarnessMarkerBoon = "boonprobe.on";
inline constexpr const char* kHarnessMarkerCardScreen = "flipprobe.on";
inline constexpr const char* kHarnessMarkerDuo = "duoprobe.on";
inline constexpr const char* kHarnessMarkerGate = "gateprobe.on";
inline constexpr const char* kHarnessMarkerPanel = "installpanel.on";
inline constexpr const char* kHarnessMarkerRun = "quorvalerun.on";
inline constexpr const char* kHarnessMarkerSweep = "mapsweep.on";
inline constexpr const char* kHarnessMarkerText = "textprobe.on";
inline constexpr const char* kHarnessMarkerVideo = "binkprobe.on";

// Kept apart from the markers, so marker create language.txt passes the plain name test but is
// then refused as unknown.
inline constexpr std::array<ValueFile, 2> kValueFiles = {{
    ValueFile{"install_panel_timeout", "install-panel-timeout"},
    ValueFile{"language", "language.txt"},
}};
// The same names as in the array, for direct use without a search by role.
inline constexpr const char* kValueFileInstallPanelTimeout = "install-panel-timeout";
inline constexpr const char* kValueFileLanguage = "language.txt";

}  // namespace q2mods::layout

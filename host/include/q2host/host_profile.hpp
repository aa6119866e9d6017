// Generated from mods/runtime/host_profile.lua by scripts/layout-header.sh --write; edit that
// file.
#pragma once

namespace q2host::host_profile {

namespace scripts {
// A bare file name: evaluate_content_script adds the folder, so this one runs as chunk
// "@Scripts/Main.lua".
inline constexpr const char* kMain = "Main.lua";
inline constexpr const char* kRoom = "RoomLogic.lua";
}  // namespace scripts

namespace globals {
inline constexpr const char* kAnyLoad = "OnAnyLoad";
inline constexpr const char* kAudioStateInit = "SetupAudioState";
inline constexpr const char* kDebugPrint = "DebugPrint";
inline constexpr const char* kEligibility = "IsGameStateEligible";
// The frame loop resolves its function once, into a registry reference, so assigning this global
// later does not change a running loop.
inline constexpr const char* kFrame = "OnHostFrame";
inline constexpr const char* kMapStateInit = "SetupMapState";
inline constexpr const char* kRunState = "CurrentRun";
inline constexpr const char* kThreadStart = "StartThread";
}  // namespace globals

namespace fields {
// Lua compares string keys exactly, so a spelling or case mismatch yields nil on a plain table,
// not an error.
inline constexpr const char* kCurrentRoom = "CurrentRoom";
inline constexpr const char* kDebugText = "Text";
inline constexpr const char* kRoomName = "Name";
}  // namespace fields

}  // namespace q2host::host_profile

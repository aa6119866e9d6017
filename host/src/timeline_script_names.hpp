// The host script globals the timeline's verbs and faults play or act on, as the game names
// them; one list, so two verbs that reach the same function spell it the same way.
#pragma once

#include "q2host/host_profile.hpp"

namespace q2host::timeline_names {

// Functions a player's choices, or the stand-in's own hooks, reach.
inline constexpr const char* kRunStart = "StartRunAtFirstRoom";
inline constexpr const char* kRunEnd = "EndRun";
inline constexpr const char* kNewRoom = "MoveToChamber";
inline constexpr const char* kEnterRoom = "EnterRoom";
inline constexpr const char* kGainTrait = "GainTrait";
inline constexpr const char* kLoseTrait = "LoseTrait";
inline constexpr const char* kTraitUses = "SetTraitUses";
inline constexpr const char* kResource = "SetResourceCount";
inline constexpr const char* kSetFault = "SetHostFault";
inline constexpr const char* kSetLoadOrder = "SetAnyLoadOrder";
inline constexpr const char* kLoadSave = "LoadSave";
inline constexpr const char* kCloseMenus = "CloseOpenMenus";
inline constexpr const char* kFrameFunction = host_profile::globals::kFrame;

// Tables and fields the faults replace.
inline constexpr const char* kTraitTable = "TraitData";
inline constexpr const char* kRunState = host_profile::globals::kRunState;
inline constexpr const char* kCurrentRoom = host_profile::fields::kCurrentRoom;
inline constexpr const char* kRoomName = host_profile::fields::kRoomName;

}  // namespace q2host::timeline_names

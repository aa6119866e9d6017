-- The stand-in host's fault table, set by a launch timeline, and what the host's screen openers
-- do when a fault is on: touch an object of the host's own HUD, call a helper that closes over a
-- local, call a global defined after start-up, call every effect function once, raise, or wait
-- before they build. Top-level globals whose only upvalue is _ENV, except the one closure that
-- exists to have another.
-- luacheck: read globals HostAnyLoadOrder Wait SetAlpha HUDTraitCountId CurrentRun ScriptBodyDone
-- luacheck: read globals OnScreenOpened OnScreenCloseStarted OnScreenCloseFinished HandleScreenInput
-- luacheck: read globals SetGamepadNavigation FreeGamepadNavigation SetCursorEnabled TeleportCursor
-- luacheck: read globals TetherMouse UntetherMouse AddInputBlock RemoveInputBlock AddTimerBlock
-- luacheck: read globals RemoveTimerBlock FreezePlayer UnfreezePlayer AddPlayerInvulnerable
-- luacheck: read globals RemovePlayerInvulnerable AddPlayerForceImmune RemovePlayerForceImmune
-- luacheck: read globals ShowCombatUI HideCombatUI ShowTraitUI HideTraitUI ShowHUDTrait HideHUDTrait
-- luacheck: read globals ShowObjectives HideObjectives ShowResourceUIs HideResourceUIs ShowHealthUI
-- luacheck: read globals ShowManaMeter SetConfigOption SetTooltipMixing SetUseTarget ShowUseButton
-- luacheck: read globals HideUseButton SetTopMenuTooltip CompleteObjective CompleteObjectives
-- luacheck: read globals PlayVoiceLines PlayTextLines KillTaggedThreads StartDelayedHide
-- luacheck: read globals SetThreadWait OpenTraitInfoScreen PulseContextAction ShowLastResourceGained
-- luacheck: read globals SelectGift GiveSelectedGift GiveGift GiveGiftDirectly SpendResources
-- luacheck: globals HostAnyLoadOrder HostLateHelper
-- The timeline and the host's openers call these by name.
-- luacheck: ignore 131

-- Fault name -> true (or the seconds of "slow-open") while the timeline holds it on.
HostFaults = {}

function SetHostFault(name, value)
  HostFaults[name] = value or nil
  if name == "late-global" and value then
    -- Defined now, long after start-up: no snapshot of the host's functions holds it.
    HostLateHelper = function()
      return HostFaults["late-global"]
    end
  end
end

function SetAnyLoadOrder(order)
  HostAnyLoadOrder = order
end

-- A helper that keeps a count in a local of this chunk.
local faultCalls = 0
HostFaultCounter = function()
  faultCalls = faultCalls + 1
  return faultCalls
end

-- Every one of the host's effect functions once, with arguments like the game's own calls.
function CallEveryHostEffect(screen)
  local id = HUDTraitCountId or 1
  local trait = CurrentRun and CurrentRun.Hero and CurrentRun.Hero.Traits[1] or {}
  local probe = { Name = "FaultProbe" }
  OnScreenOpened(probe)
  OnScreenCloseStarted(probe)
  OnScreenCloseFinished(probe)
  SetGamepadNavigation({ Id = id })
  FreeGamepadNavigation()
  SetCursorEnabled(true)
  TeleportCursor({ DestinationId = id })
  TetherMouse({ Id = id })
  UntetherMouse()
  AddInputBlock("FaultProbe")
  RemoveInputBlock("FaultProbe")
  AddTimerBlock("FaultProbe")
  RemoveTimerBlock("FaultProbe")
  FreezePlayer("FaultProbe")
  UnfreezePlayer("FaultProbe")
  AddPlayerInvulnerable("FaultProbe")
  RemovePlayerInvulnerable("FaultProbe")
  AddPlayerForceImmune("FaultProbe")
  RemovePlayerForceImmune("FaultProbe")
  ShowCombatUI("FaultProbe")
  HideCombatUI("FaultProbe")
  ShowTraitUI({})
  HideTraitUI({})
  ShowHUDTrait(trait, {})
  HideHUDTrait(trait, {})
  ShowObjectives()
  HideObjectives()
  ShowResourceUIs({})
  HideResourceUIs({})
  ShowHealthUI()
  ShowManaMeter()
  SetConfigOption({ Name = "FaultProbe", Value = true })
  SetTooltipMixing(true)
  SetUseTarget({ Id = id })
  ShowUseButton({ Id = id })
  HideUseButton({ Id = id })
  SetTopMenuTooltip({ Id = id, Text = "FaultProbe" })
  CompleteObjective("FaultProbe")
  CompleteObjectives({ "FaultProbe" })
  PlayVoiceLines({ "FaultLine" })
  PlayTextLines("FaultProbe", { "FaultLine" })
  KillTaggedThreads("FaultProbe")
  StartDelayedHide({}, 0)
  SetThreadWait("FaultProbe", 0)
  OpenTraitInfoScreen(screen, {})
  PulseContextAction(screen, {})
  ShowLastResourceGained("Gems", 1)
  SelectGift(screen, { Name = "Nectar" })
  GiveSelectedGift(screen)
  GiveGift({}, "Nectar")
  GiveGiftDirectly({}, "Nectar")
  SpendResources({ Gems = 1 })
  -- Last: it holds the calling thread until the screen's input arrives.
  HandleScreenInput(probe)
end

-- Called by the host's screen openers before they build anything.
function ApplyHostFaults(screen)
  local faults = HostFaults
  if faults["slow-open"] then
    Wait(faults["slow-open"], "SlowOpen")
  end
  if faults["foreign-id"] and HUDTraitCountId ~= nil then
    SetAlpha({ Id = HUDTraitCountId, Fraction = 0.5 })
  end
  if faults.upvalue then
    HostFaultCounter()
  end
  if faults["late-global"] then
    HostLateHelper()
  end
  if faults.raise then
    error("stand-in helper failure", 0)
  end
  if faults.blocked then
    CallEveryHostEffect(screen)
  end
end

-- Called by the category displays before they build; only a category chosen on an open screen
-- is affected, not the one its opener shows.
function ApplyCategoryFaults(screen)
  local faults = HostFaults
  if not screen.Opened then
    return
  end
  if faults["category-wait"] then
    Wait(faults["category-wait"], "CategoryWait")
  end
  if faults["category-raise"] then
    error("stand-in category display failure", 0)
  end
end

ScriptBodyDone("HostFaults.lua")

-- The stand-in host's screen script: the game's state tables, screen size, screen templates, the
-- HUD screen and the map load's two any-load deliveries, and the small screen helpers. Every
-- function is a top-level global whose only upvalue is _ENV, like the game's own.
-- luacheck: read globals SpawnObject CreateTextBox ModifyTextBox CreateDrawGroup
-- luacheck: read globals InsertDrawGroupInFront CreateScreenComponent CurrentRun Wait SetAlpha
-- luacheck: read globals HostAnyLoadOrder ScriptBodyDone OpenScreens _ENV StartNewRun
-- luacheck: read globals StartRoomTransition FirstRoomName
-- The engine, the runtime's companion and the other scripts read these by name.
-- luacheck: ignore 131
-- luacheck: globals HUDScreen HUDTraitCountId GameState MapSessionState

-- Screen size: the host's real projection (a device widens these after its UI data set them).
ScreenWidth, ScreenHeight = 1920, 1080
ScreenCenterX, ScreenCenterY = 960, 540
NativeScreenWidth, NativeScreenHeight = 1920, 1080
NativeScreenCenterX, NativeScreenCenterY = 960, 540
NativeCenterOffsetX, NativeCenterOffsetY = 0, 0
ScreenScaleX, ScreenScaleY = 1, 1

-- The game's mutable state tables.
-- GameState: the loaded save's, set below (NewGameState).
MapState = {} -- a new table on every map load
MapSessionState = {}
SessionState = { MapLoads = 0 } -- MapLoads counts map loads in this script state
ScreenState = { PillarboxLeftX = 0, PillarboxRightX = 1920, PillarboxScaleX = 1 }
CombatUI = { Hidden = {} }
ConfigOptionCache = { HUDOpacity = 1 }
RequiredKillEnemies = {}
DeferredUIScripts = {}
FrameState = { Frame = 0 }
OpenScreensOrder = {}
ScreenAnchors = {}

-- Screen templates. The HUD's groups, back to front.
ScreenData = {
  HUD = {
    GroupOrder = { { Name = "HUD_Backing" }, { Name = "HUD_Main" }, { Name = "HUD_Text" } },
  },
  TraitScreen = { Name = "TraitScreen", ItemCategories = {} },
  InventoryScreen = { Name = "InventoryScreen", ItemCategories = {} },
}

-- Static data the tooltips read: type -> name -> property -> value.
BaseData = {
  Trait = { SwiftStrike = { Rarity = "Common" }, IronSkin = { Rarity = "Rare" } },
}

function GetBaseDataValue(args)
  local byName = BaseData[args.Type] or {}
  local record = byName[args.Name] or {}
  return record[args.Property]
end

function IsScreenOpen(name)
  return OpenScreens[name] ~= nil
end

function CloseScreen(screen)
  OpenScreens[screen.Name] = nil
end

function PlaySound(args)
  FrameState.LastSound = args and args.Name
end

function CallFunctionName(name, ...)
  local fn = _ENV[name]
  if type(fn) == "function" then
    return fn(...)
  end
end

-- The hero a new run starts with.
function NewHero()
  return {
    Name = "Wanderer",
    Traits = {
      { Name = "SwiftStrike", Slot = "Melee", Uses = 2, RemainingUses = 2 },
      { Name = "IronSkin", Slot = "Defense" },
      { Name = "EmberAspect", Slot = "Aspect" },
    },
  }
end

-- A component built from a screen's data record: the data's fields, then the call's own.
function CreateComponentFromData(parentData, data, args)
  local merged = {}
  for key, value in pairs(data or {}) do
    merged[key] = value
  end
  for key, value in pairs(args or {}) do
    merged[key] = value
  end
  merged.Group = merged.Group or (parentData and parentData.Group)
  return CreateScreenComponent(merged)
end

-- HUD ----------------------------------------------------------------------------------------------

function CreateHUDGroups()
  local previous
  for _, group in ipairs(ScreenData.HUD.GroupOrder) do
    CreateDrawGroup({ Name = group.Name })
    if previous ~= nil then
      InsertDrawGroupInFront({ Name = group.Name, DestinationName = previous })
    end
    previous = group.Name
  end
end

function HUDCounter(name, x, y, text)
  local component = CreateScreenComponent({ Name = name, Group = "HUD_Main", X = x, Y = y })
  CreateTextBox({ Id = component.Id, Text = text, Font = "SmallCapsUIFont", FontSize = 20 })
  return component
end

function TraitShowsInHUD(trait)
  return trait ~= nil and trait.Slot ~= "Aspect"
end

function AddTraitToHUD(trait)
  local screen = HUDScreen
  local index = #screen.ActiveTraitComponents + 1
  local icon = CreateScreenComponent({
    Name = "TraitIconButton",
    Group = "HUD_Main",
    X = 60 + (index - 1) * 75,
    Y = 80,
  })
  icon.TraitData = trait
  screen.ActiveTraitComponents[index] = icon
  UpdateHUDTraitText(trait)
  return icon
end

function UpdateHUDTraitText(trait)
  local count = HUDScreen.Components.TraitCount
  if count ~= nil then
    ModifyTextBox({ Id = count.Id, Text = tostring(#CurrentRun.Hero.Traits) })
  end
  return trait
end

-- A new HUD screen for the map just loaded: its components, the trait-count one among them.
function BuildHUDScreen()
  CreateHUDGroups()
  local screen =
    { Name = "HUD", Components = {}, SlottedTraitComponents = {}, ActiveTraitComponents = {} }
  HUDScreen = screen
  local traits = CurrentRun and CurrentRun.Hero and CurrentRun.Hero.Traits or {}
  screen.Components.TraitCount = HUDCounter("HUDTraitCount", 60, 1000, tostring(#traits))
  HUDTraitCountId = screen.Components.TraitCount.Id
  screen.Components.ArcanaCount = HUDCounter("HUDArcanaCount", 160, 1000, "0")
  screen.Components.ShrinePointCount = HUDCounter("HUDShrinePoints", 260, 1000, "0")
  screen.Components.WeaponSlotIcon =
    CreateScreenComponent({ Name = "HUDWeaponSlot", Group = "HUD_Main", X = 150, Y = 840 })
  screen.Components.FamiliarSlotIcon =
    CreateScreenComponent({ Name = "HUDFamiliarSlot", Group = "HUD_Main", X = 150, Y = 750 })
  for _, trait in ipairs(traits) do
    if TraitShowsInHUD(trait) then
      AddTraitToHUD(trait)
    end
  end
  return screen
end

-- A save's state: fresh state tables, a run with its hero, and its room.
function NewGameState(saveName)
  return {
    SaveName = saveName,
    Resources = { Gems = 12, Keys = 2, Nectar = 3 },
    Flags = {},
    LifetimeResourcesGained = { Gems = 40 },
    WorldUpgrades = {},
    CompletedObjectives = {},
    PlayedLines = {},
  }
end

GameState = NewGameState("Default")

function LoadSave(saveName)
  GameState = NewGameState(saveName)
  MapSessionState = {}
  StartNewRun()
  StartRoomTransition(FirstRoomName)
end

-- Map loads ----------------------------------------------------------------------------------------

-- The game counts a map load before anything of the new map exists.
function CountMapLoad()
  SessionState.MapLoads = SessionState.MapLoads + 1
end

-- The obstacles placed since the map loaded stay with the map's new state.
function NewMapState(roomName)
  local obstacles = MapState and MapState.ActiveObstacles or {}
  MapState = { RoomName = roomName, LoadedAt = SessionState.MapLoads, ActiveObstacles = obstacles }
  return MapState
end

-- The map load's own two any-load deliveries, a frame apart, in the order the host option
-- names; then the plugins' callbacks.
function DeliverMapLoad(roomName)
  if HostAnyLoadOrder == "hud-first" then
    BuildHUDScreen()
    Wait(0, "MapLoad")
    NewMapState(roomName)
  else
    NewMapState(roomName)
    Wait(0, "MapLoad")
    BuildHUDScreen()
  end
end

ScriptBodyDone("HostScreens.lua")

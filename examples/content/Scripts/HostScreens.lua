-- The stand-in host's screen script: the game's state tables, screen size, screen templates, the
-- HUD screen and the map load's two any-load deliveries, and the small screen helpers. Every
-- function is a top-level global whose only upvalue is _ENV, like the game's own.
-- luacheck: read globals SpawnObject CreateTextBox ModifyTextBox CreateDrawGroup
-- luacheck: read globals InsertDrawGroupInFront CreateScreenComponent CurrentRun Wait SetAlpha
-- luacheck: read globals HostAnyLoadOrder ScriptBodyDone OpenScreens _ENV StartNewRun
-- luacheck: read globals StartRoomTransition FirstRoomName DestroyObject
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

-- Screen templates; the trait and inventory screens add theirs in their own scripts. The HUD's
-- groups, back to front, and the data its components are made from.
ScreenData = {
  HUD = {
    GroupOrder = { { Name = "HUD_Backing" }, { Name = "HUD_Main" }, { Name = "HUD_Text" } },
    ComponentData = {
      Group = "HUD_Main",
      TraitCount = { Name = "HUDTraitCount", X = 60, Y = 950, Counter = true },
      ArcanaCount = { Name = "HUDArcanaCount", X = 160, Y = 950, Counter = true },
      ShrinePointCount = { Name = "HUDShrinePoints", X = 260, Y = 950, Counter = true },
      WeaponSlotIcon = { Name = "HUDWeaponSlot", X = 150, Y = 840, Scale = 0.5 },
      FamiliarSlotIcon = { Name = "HUDFamiliarSlot", X = 150, Y = 750, Scale = 0.5 },
      -- Status markers of special runs, shown only in a run with that status.
      TrialRunMarker = {
        Name = "HUDTrialRunMarker",
        X = 1300,
        Y = 60,
        Scale = 0.6,
        RunFlag = "TrialRun",
      },
      OathRunMarker = {
        Name = "HUDOathRunMarker",
        X = 1380,
        Y = 60,
        Scale = 0.6,
        RunFlag = "OathRun",
      },
    },
    TraitStartX = 340,
    -- Packed as the game packs them: neighbouring boon icons overlap by a few pixels.
    TraitSpacingX = 70,
    TraitY = 930,
  },
}

-- The button templates the game's screens build from: the tab backing (212 x 110 art shown at
-- scale 0.5) and the trait icon button (190 x 190 art; boons at 0.5, arcana cards at 0.21).
ButtonTemplates = {
  TabButton = { Name = "TabButton", Scale = 1, AnimationScale = 0.5, Width = 106, Height = 55 },
  TraitIconButton = { Name = "TraitIconButton", Scale = 0.5, HighlightAnimScale = 0.55 },
}

-- Static data the tooltips read: type -> name -> property -> value.
BaseData = {
  Trait = {
    SwiftStrike = { Rarity = "Common" },
    IronSkin = { Rarity = "Rare" },
    EmberAspect = { Rarity = "Legendary" },
    GaleStep = { Rarity = "Epic" },
  },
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

-- A trait record as the game keeps it on the hero.
function NewTrait(name, slot, uses)
  return {
    Name = name,
    Slot = slot,
    Rarity = GetBaseDataValue({ Type = "Trait", Name = name, Property = "Rarity" }) or "Common",
    Icon = "BoonIcon_" .. name,
    Level = 1,
    Uses = uses,
    RemainingUses = uses,
  }
end

-- The hero a new run starts with.
function NewHero()
  return {
    Name = "Wanderer",
    Traits = {
      NewTrait("SwiftStrike", "Melee", 2),
      NewTrait("IronSkin", "Defense"),
      NewTrait("EmberAspect", "Aspect"),
    },
  }
end

-- Run-state changes of play: a boon gained, lost or spent, a resource counted anew.
function HeroTraits()
  if CurrentRun == nil or CurrentRun.Hero == nil then
    error("no run", 0)
  end
  return CurrentRun.Hero.Traits
end

function FindHeroTrait(name)
  for index, trait in ipairs(HeroTraits()) do
    if trait.Name == name then
      return trait, index
    end
  end
  error("the hero has no trait " .. tostring(name), 0)
end

function GainTrait(name, slot, uses)
  local traits = HeroTraits()
  -- A timeline passes false for what it leaves out.
  local trait = NewTrait(name, slot or nil, uses or nil)
  traits[#traits + 1] = trait
  if HUDScreen ~= nil and TraitShowsInHUD(trait) then
    AddTraitToHUD(trait, {})
  end
  return trait
end

function LoseTrait(name)
  local trait, index = FindHeroTrait(name)
  table.remove(HeroTraits(), index)
  for _, key in ipairs(HUDTraitAnchors) do
    if trait[key] ~= nil then
      DestroyObject(trait[key])
    end
  end
  UpdateHUDTraitText(trait)
end

function SetTraitUses(name, uses)
  local trait = FindHeroTrait(name)
  trait.Uses, trait.RemainingUses = uses, uses
  UpdateHUDTraitText(trait)
end

function SetResourceCount(name, count)
  GameState.Resources[name] = count
  if count > 0 then
    GameState.LifetimeResourcesGained[name] =
      math.max(GameState.LifetimeResourcesGained[name] or 0, count)
  end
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
  -- Data may place a component by its distance from the bottom of the screen.
  if merged.Y == nil and merged.BottomOffset ~= nil then
    merged.Y = ScreenHeight - merged.BottomOffset
  end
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

-- The ids a HUD trait keeps on its record: the icon (its anchor) and what hangs on it.
HUDTraitAnchors =
  { "AnchorId", "IconOverlayId", "ActiveOverlayId", "InfoCardId", "InfoChargeId", "InfoUsesId" }

function TraitShowsInHUD(trait)
  return type(trait) == "table"
    and not trait.Hidden
    and not trait.IsArcana
    and trait.ShowInHUD ~= false
    and trait.Slot ~= "Aspect"
end

function TraitUsesText(trait)
  if trait.Uses == nil then
    return ""
  end
  return tostring(trait.RemainingUses or trait.Uses)
end

-- The trait's icon in the HUD's row, its frame overlay and its use counter.
function AddTraitToHUD(trait, _)
  local screen = HUDScreen
  local data = ScreenData.HUD
  local index = #screen.ActiveTraitComponents + 1
  local icon = CreateScreenComponent({
    Name = "TraitIconButton",
    Group = "HUD_Main",
    X = data.TraitStartX + (index - 1) * data.TraitSpacingX,
    Y = data.TraitY,
    Scale = 0.5,
    Animation = trait.Icon,
    TraitData = trait,
  })
  trait.AnchorId = icon.Id
  trait.IconOverlayId = SpawnObject({
    Name = "HUDTraitFrame",
    Group = "HUD_Backing",
    DestinationId = icon.Id,
    Scale = 0.5,
  })
  trait.InfoUsesId =
    SpawnObject({ Name = "BlankObstacle", Group = "HUD_Text", DestinationId = icon.Id })
  CreateTextBox({
    Id = trait.InfoUsesId,
    Text = TraitUsesText(trait),
    Font = "SmallCapsUIFont",
    FontSize = 18,
    OffsetY = 40,
  })
  screen.ActiveTraitComponents[index] = icon
  UpdateHUDTraitText(trait)
  return icon
end

-- The trait's use counter and the HUD's trait count.
function UpdateHUDTraitText(trait)
  if trait ~= nil and trait.InfoUsesId ~= nil then
    ModifyTextBox({ Id = trait.InfoUsesId, Text = TraitUsesText(trait) })
  end
  local count = HUDScreen and HUDScreen.Components.TraitCount
  if count ~= nil and CurrentRun ~= nil then
    ModifyTextBox({ Id = count.Id, Text = tostring(#CurrentRun.Hero.Traits) })
  end
  return trait
end

-- A new HUD screen for the map just loaded: its components from the template's data, then the
-- hero's traits.
function BuildHUDScreen()
  CreateHUDGroups()
  local data = ScreenData.HUD.ComponentData
  -- Like the game's, the screen record carries the data its components are made from.
  local screen = {
    Name = "HUD",
    ComponentData = data,
    Components = {},
    SlottedTraitComponents = {},
    ActiveTraitComponents = {},
  }
  HUDScreen = screen
  local traits = CurrentRun and CurrentRun.Hero and CurrentRun.Hero.Traits or {}
  for _, key in ipairs({
    "TraitCount",
    "ArcanaCount",
    "ShrinePointCount",
    "WeaponSlotIcon",
    "FamiliarSlotIcon",
  }) do
    local component = CreateComponentFromData(data, data[key], { Data = data[key] })
    if data[key].Counter then
      CreateTextBox({ Id = component.Id, Text = "0", Font = "SmallCapsUIFont", FontSize = 20 })
    end
    screen.Components[key] = component
  end
  for _, key in ipairs({ "TrialRunMarker", "OathRunMarker" }) do
    if CurrentRun and CurrentRun[data[key].RunFlag] then
      screen.Components[key] = CreateComponentFromData(data, data[key], { Data = data[key] })
    end
  end
  HUDTraitCountId = screen.Components.TraitCount.Id
  for _, trait in ipairs(traits) do
    if TraitShowsInHUD(trait) then
      AddTraitToHUD(trait, {})
    end
  end
  UpdateHUDTraitText(nil)
  return screen
end

-- A save's state: fresh state tables, a run with its hero, and its room.
function NewGameState(saveName)
  return {
    SaveName = saveName,
    Resources = { Gems = 12, Keys = 2, Nectar = 3, Ambrosia = 0, Ore = 5 },
    Flags = {},
    LifetimeResourcesGained = { Gems = 40, Keys = 2, Nectar = 3, Ambrosia = 1, Ore = 5 },
    WorldUpgrades = { ShrineUnlocked = true },
    UnseenResources = { Ore = true }, -- gained but not looked at yet: a "new" badge
    ArcanaState = {
      CardSwift = { Equipped = true, Level = 1 },
      CardStone = { Equipped = false, Level = 1 },
      CardTide = { Equipped = true, Level = 2 },
      CardEmber = { Equipped = false, Level = 1 },
      CardVeil = { Equipped = false, Level = 1 },
    },
    ShrineUpgrades = { HarderFoes = 1, FewerRewards = 0, TighterClock = 2 },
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

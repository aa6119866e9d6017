-- The stand-in host's room script: rooms, map loads and room transitions. The map-state
-- initialiser stands half-way; more functions follow it, as in the game's own room script.
-- luacheck: read globals DebugPrint LoadMap Wait SpawnObject SetAlpha SetText StartThread
-- luacheck: read globals ScriptBodyDone LoadPackages IsPlayerFrozen HostTimelineDriven
-- luacheck: read globals CreateRoom StartRoomEvents GameState
-- luacheck: read globals CountMapLoad DeliverMapLoad
-- luacheck: globals AnyLoadCallbacks CurrentRun
-- The engine and the other script call these by name.
-- luacheck: ignore 131

-- Packages: what a room needs beyond its map's own package, which comes with the map.
-- Encounters: the first is the room's; Exits: the rooms its doors lead to once it is cleared
-- (Next when it names none); ObstacleEvents: obstacles placed as the room starts, each behind
-- its requirements.
RoomData = {
  Opening = { Next = "Corridor", Duration = 0.5, Props = 2, Packages = { "Shared" } },
  Corridor = {
    Next = "Vault",
    Duration = 0.5,
    Props = 3,
    Packages = { "Shared" },
  },
  Vault = {
    Next = "Opening",
    Exits = { "Opening", "PedlarShop" },
    Duration = 0.5,
    Props = 1,
    Packages = { "Shared" },
  },
  -- A fight of the base game, entered from outside the room loop.
  Crossroads = {
    Next = "Atrium",
    Duration = 0.5,
    Props = 2,
    Packages = { "Shared" },
    Encounters = { "Skirmish" },
  },
  -- The hub: the card altar, its door out and the shrine; plugins add their own obstacles.
  Atrium = {
    Duration = 0.5,
    Props = 1,
    Packages = { "Shared" },
    ObstacleEvents = {
      { Name = "CardAltarObject", X = 300, Y = -100 },
      { Name = "AtriumExitDoor", X = 0, Y = -500 },
      { Name = "VaelShrine", X = -300, Y = -100 },
    },
  },
  -- The shop: its encounter places the wares.
  PedlarShop = {
    Next = "Vault",
    Duration = 0.5,
    Props = 1,
    Packages = { "Shared" },
    Encounters = { "PedlarVisit" },
    StoreDataName = "PedlarStock",
    ForcedReward = "Shop",
  },
}
for name, data in pairs(RoomData) do
  data.Name = data.Name or name
end

-- Host data tables that newer host versions extend. This version ships only some of them, and
-- ships one empty; the rest are absent.
RoomCatalog = {
  Opening = { Biome = "Surface" },
  Corridor = { Biome = "Surface" },
  Vault = { Biome = "Depths" },
}
EnemyCatalog = { Shade = { Tier = 1 }, Brute = { Tier = 2 }, Wisp = { Tier = 1 } }
WeaponCatalog = { IronBlade = { Slot = "Melee" }, AshBow = { Slot = "Ranged" } }
BiomeCatalog = {}

-- Named requirements of the shrine gates; this version knows only two of them.
NamedGateRequirements = {
  GateWardenMet = { Alternatives = { { { Path = { "CurrentRun", "Depth" }, Value = 1 } } } },
  GateVaultOpened = { Alternatives = { { { Path = { "CurrentRun", "RoomHistory" }, Value = 3 } } } },
}

-- Voice lines: the second alternative already carries its match-any list, the first does not.
VoiceLineSets = {
  WardenGreetingLines = {
    GameStateRequirements = {
      Alternatives = {
        { { Path = { "CurrentRun", "Depth" }, Comparison = ">=", Value = 1 } },
        { { MatchAny = { "Opening", "Vault" } } },
      },
    },
    Lines = { "Warden_Greeting_01", "Warden_Greeting_02" },
  },
}

AnyLoadCallbacks = AnyLoadCallbacks or {}

-- The any-load registrar: `callback` is a function, or a table holding one at [1].
function OnAnyLoad(callback)
  AnyLoadCallbacks[#AnyLoadCallbacks + 1] = callback
  return callback
end

function RunAnyLoadCallbacks(roomName)
  for _, callback in ipairs(AnyLoadCallbacks) do
    local fn = type(callback) == "table" and callback[1] or callback
    if type(fn) == "function" then
      fn({ Name = roomName })
    end
  end
end

function NewRoom(roomName)
  return { Name = roomName, Props = {}, LoadTime = 0 }
end

function SpawnRoomProps(room)
  local data = RoomData[room.Name] or {}
  for i = 1, data.Props or 0 do
    local id = SpawnObject({ Name = room.Name .. "Prop" .. i, Group = "Props", X = i * 10, Y = 0 })
    SetAlpha(id, 1)
    room.Props[#room.Props + 1] = id
  end
end

-- The map-state initialiser: called once per map load, after the room record exists.
function SetupMapState(roomName)
  local room = CurrentRun.CurrentRoom
  SpawnRoomProps(room)
  local label = SpawnObject({ Name = "RoomLabel", Group = "HUD", X = 0, Y = -20 })
  SetText(label, roomName)
  return room
end

-- Everything below is defined after the initialiser.

-- The audio state of the current map, reset by its initialiser on every map load.
AudioState = {}

function SetupAudioState(roomName)
  AudioState.Room = roomName
  AudioState.Ambience = RoomData[roomName] and RoomData[roomName].Ambience
end

-- The game-state test of a category's requirements, judged on a run state.
function IsGameStateEligible(source, requirements)
  if requirements == nil then
    return true
  end
  local traits = source and source.Hero and source.Hero.Traits or {}
  if requirements.MinTraits ~= nil and #traits < requirements.MinTraits then
    return false
  end
  local upgrades = GameState and GameState.WorldUpgrades or {}
  for _, name in ipairs(requirements.RequiredWorldUpgrades or {}) do
    if not upgrades[name] then
      return false
    end
  end
  return true
end

function RoomAmbienceThread(roomName)
  while CurrentRun ~= nil do
    Wait(0.1, "Ambience")
    if CurrentRun == nil then
      return
    end
    if CurrentRun.CurrentRoom == nil or CurrentRun.CurrentRoom.Name ~= roomName then
      DebugPrint({ Text = "ambience outlived its room" })
    end
  end
end

-- The room-resource loader, called with the room record; plugins wrap it to load their own.
function LoadRoomResources(room)
  local data = RoomData[room.Name] or {}
  if data.Packages ~= nil and #data.Packages > 0 then
    LoadPackages({ Names = data.Packages, Group = "Room" })
  end
end

-- Room transitions run as script threads; plugins wrap this function.
function StartRoomTransition(roomName)
  return StartThread(RoomTransitionThread, roomName)
end

-- A move to `roomName` chosen from outside the room flow (an exit the player takes).
function EnterRoom(roomName)
  if CurrentRun == nil then
    error("no run to enter " .. tostring(roomName) .. " in", 0)
  end
  return StartRoomTransition(roomName)
end

-- The run moves on to a new room record within the map it stands in (another chamber of the
-- same map): the current room changes, no map loads.
function MoveToChamber(roomName)
  local run = CurrentRun
  if run == nil then
    error("no run to enter " .. tostring(roomName) .. " in", 0)
  end
  local room = NewRoom(roomName)
  room.Entered = true
  run.Depth = run.Depth + 1
  run.CurrentRoom = room
  run.RoomHistory[#run.RoomHistory + 1] = roomName
  return room
end

function RoomTransitionThread(roomName)
  -- No exit opens while a screen holds the player.
  while IsPlayerFrozen() do
    Wait(0.1, "RoomTimer")
  end
  LoadMap(roomName)
  ArriveInRoom(CreateRoom(RoomData[roomName] or NewRoom(roomName), {}))
  StartThread(RoomAmbienceThread, roomName)
  Wait((RoomData[roomName] or {}).Duration or 0.5, "RoomTimer")
  EndRoomTransition(roomName)
end

-- The room becomes the current one once its map has loaded: audio, resources, the map state,
-- the any-load callbacks, then the room's own events.
-- Waits a frame (the map load's own deliveries): a script thread only.
function ArriveInRoom(room)
  local run = CurrentRun
  room.Entered = true
  CountMapLoad()
  SetupAudioState(room.Name)
  run.Depth = run.Depth + 1
  run.CurrentRoom = room
  run.RoomHistory[#run.RoomHistory + 1] = room.Name
  LoadRoomResources(room)
  SetupMapState(room.Name)
  DeliverMapLoad(room.Name)
  RunAnyLoadCallbacks(room.Name)
  StartRoomEvents(room)
end

function EndRoomTransition(roomName)
  local nextRoom = (RoomData[roomName] or {}).Next
  DebugPrint({ Text = "leaving " .. roomName })
  -- Under a timeline the player stays until the timeline moves on.
  if nextRoom ~= nil and not HostTimelineDriven then
    StartRoomTransition(nextRoom)
  end
end

ScriptBodyDone("RoomLogic.lua")

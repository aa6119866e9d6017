-- The stand-in host's world script: the game's data tables (traits, world upgrades, cards,
-- obstacles, shops), rooms and their events, the run restarter, the map-load callback, shops and
-- the card altar's screen. Imported by the main script; every function is a top-level global
-- whose only upvalue is _ENV.
-- luacheck: read globals Wait StartThread SpawnObject HostLog LoadMap RequestSave _ENV
-- luacheck: globals CurrentRun
-- luacheck: read globals StartNewRun EndRun RoomData OpenScreens OpenScreen HandleScreenInput
-- luacheck: read globals OnScreenCloseStarted OnScreenCloseFinished CloseScreenIds GetComponentIds
-- luacheck: read globals CreateScreenComponent NotifyWaiters StartEncounter LootObjects
-- luacheck: read globals ArriveInRoom ScriptBodyDone
-- luacheck: globals MapState ActiveEnemies
-- The engine, the other scripts and the plugins call these by name.
-- luacheck: ignore 131

-- The loaded map's state (a new table on every map load); ActiveObstacles: object id ->
-- obstacle record of everything placed in the map.
MapState = MapState or {}
MapState.ActiveObstacles = {}

-- Obstacle name -> data: what using it calls and the text its use prompt shows.
ObstacleData = {
  CardAltarObject = { OnUsedFunctionName = "OpenCardScreen", UseText = "UseCardAltar" },
  AtriumExitDoor = { OnUsedFunctionName = "UseExitDoor", UseText = "UseDoor" },
  ExitDoor = { OnUsedFunctionName = "UseExitDoor", UseText = "UseDoor" },
  VaelShrine = { UseText = "UseShrine" },
  PedlarStall = {},
  Pedlar = { UseText = "TalkToPedlar" },
}

-- Trait id -> trait record. Base-game ids hold no hyphen.
TraitData = {
  ZephraGust = {
    Name = "ZephraGust",
    Icon = "Boons/ZephraGust",
    God = "Zephra",
    RarityLevels = { Common = 1, Rare = 2 },
  },
  ZephraSqualls = { Name = "ZephraSqualls", Icon = "Boons/ZephraSqualls", God = "Zephra" },
  MordanGrip = { Name = "MordanGrip", Icon = "Boons/MordanGrip", God = "Mordan" },
  AuriFlare = {
    Name = "AuriFlare",
    Icon = "Boons/AuriFlare",
    God = "Auri",
    RarityLevels = { Common = 1 },
  },
  IronSkin = { Name = "IronSkin", Icon = "Keepsakes/IronSkin" },
}

-- World upgrade id -> record.
WorldUpgradeData = {
  LanternRow = { Name = "LanternRow", Cost = { Gemstones = 5 } },
}

-- Card key -> card record ({ ResourceCost = { resource = amount }, Flipped }).
CardData = {
  CardDawn = { ResourceCost = { Gemstones = 2 }, Flipped = true },
  CardDusk = { ResourceCost = { Gemstones = 3 } },
}

-- Shop data name -> the wares its shopkeeper places.
StoreData = {
  PedlarStock = { Wares = { "HealthDraught", "BoonOrb", "GemPouch" } },
}

-- Region -> the room a run there starts in.
BiomeStartRooms = { Surface = "Opening" }

-- Rooms -----------------------------------------------------------------------------------------

-- The room creator: a room record for `roomData`, with its encounter picked.
function CreateRoom(roomData, _)
  if type(roomData) ~= "table" or type(roomData.Name) ~= "string" then
    error("CreateRoom: expected room data with a Name", 2)
  end
  local encounter = roomData.Encounters and roomData.Encounters[1]
  return {
    Name = roomData.Name,
    Encounter = encounter and { Name = encounter } or nil,
    StoreDataName = roomData.StoreDataName,
    Props = {},
    LoadTime = 0,
  }
end

function ChooseStartingRoom(region)
  local name = BiomeStartRooms[region]
  if name == nil then
    error("ChooseStartingRoom: no starting room in region " .. tostring(region), 2)
  end
  return name
end

-- What a run-start door does once its presentation is over: a new run in the region's first
-- room, saved before the first map loads.
function RestartRun(args)
  local region = type(args) == "table" and args.StartingRegion or "Surface"
  EndRun()
  StartNewRun()
  local name = ChooseStartingRoom(region)
  CurrentRun.Region = region
  CurrentRun.CurrentRoom = CreateRoom(RoomData[name] or { Name = name }, {})
  HostLog("run restarted in region " .. tostring(region) .. ", first room " .. name)
  RequestSave()
  LoadMap(name)
  return CurrentRun
end

-- The engine's map-load callback: the map's state starts afresh, the hero stands in it again,
-- and a current room whose map this is comes to life.
function OnMapLoaded(mapName, _)
  MapState.ActiveObstacles = {}
  ActiveEnemies = {}
  for id in pairs(LootObjects) do
    LootObjects[id] = nil
  end
  local run = CurrentRun
  if run == nil then
    return
  end
  run.Hero.ObjectId = SpawnObject({ Name = "Hero", Group = "Hero", X = 0, Y = 0 })
  -- The room's start runs as a script thread of its own: it waits on the map's deliveries.
  local room = run.CurrentRoom
  if room ~= nil and room.Name == mapName and not room.Entered then
    room.Entered = true
    StartThread(ArriveInRoom, room)
  end
end

-- A room's events: its obstacles (each behind its requirements), then its encounter.
function StartRoomEvents(room)
  local data = RoomData[room.Name] or {}
  for _, event in ipairs(data.ObstacleEvents or {}) do
    if RequirementsMet(event.GameStateRequirements) then
      SpawnObstacle(event.Name, event.X or 0, event.Y or 0)
    end
  end
  StartEncounter(room)
end

-- Each requirement names a global path and the value it must hold.
function RequirementsMet(requirements)
  for _, req in ipairs(requirements or {}) do
    local node = _ENV
    for _, key in ipairs(req.Path) do
      node = type(node) == "table" and node[key] or nil
    end
    if node ~= req.Value then
      return false
    end
  end
  return true
end

function SpawnObstacle(name, x, y)
  local data = ObstacleData[name] or {}
  local id = SpawnObject({ Name = name, Group = name, X = x or 0, Y = y or 0 })
  local record = {
    ObjectId = id,
    Name = name,
    OnUsedFunctionName = data.OnUsedFunctionName,
    UseText = data.UseText,
    Locked = data.Locked,
  }
  MapState.ActiveObstacles[id] = record
  return record
end

-- The usability query: whether the object can be used now.
function IsUsable(id)
  local record = MapState.ActiveObstacles[id]
  return record ~= nil and not record.Locked and record.OnUsedFunctionName ~= nil
end

-- Shops -----------------------------------------------------------------------------------------

-- The store spawner: the shopkeeper lays out the room's wares, once.
function PlaceShopWares(room, _)
  local data = StoreData[room.StoreDataName]
  if data == nil then
    error("PlaceShopWares: room " .. tostring(room.Name) .. " has no shop", 2)
  end
  room.Store = room.Store or {}
  if room.Store.PlacedWares ~= nil then
    return room.Store
  end
  SpawnObstacle("PedlarStall", 600, 0)
  SpawnObstacle("Pedlar", 640, -40)
  local wares = {}
  for i, item in ipairs(data.Wares) do
    local ware = SpawnObstacle("PedlarWare_" .. item, 500 + i * 80, 60)
    LootObjects[ware.ObjectId] = { ObjectId = ware.ObjectId, Name = item }
    wares[i] = { ObjectId = ware.ObjectId, Name = item }
  end
  room.Store.PlacedWares = wares
  HostLog("shop wares placed in " .. room.Name .. ": " .. #wares)
  return room.Store
end

-- Screens of the world --------------------------------------------------------------------------

-- The card altar's screen; reads the altar's object id on the way in. Blocks until closed.
function OpenCardScreen(altar, _)
  if type(altar) ~= "table" or type(altar.ObjectId) ~= "number" then
    error("OpenCardScreen: expected the altar object", 2)
  end
  local keys = {}
  for key in pairs(CardData) do
    keys[#keys + 1] = key
  end
  table.sort(keys)
  local screen = { Name = "CardAltar", Components = {}, AltarId = altar.ObjectId }
  for i, key in ipairs(keys) do
    screen.Components["Card" .. i] = CreateScreenComponent({ Name = key, X = i * 90, Y = 0 })
  end
  screen.Components.ConfirmButton =
    CreateScreenComponent({ Name = "ConfirmButton", X = 0, Y = 600 })
  HostLog("card screen open at altar " .. altar.ObjectId .. ": " .. #keys .. " card(s)")
  OpenScreen(screen)
  HandleScreenInput(screen)
  OnScreenCloseStarted(screen)
  CloseScreenIds(GetComponentIds(screen.Components), 0.1)
  OnScreenCloseFinished(screen)
  HostLog("card screen closed")
  return true
end

-- Menus a player closes with the cancel button.
MenuScreens = { "UpgradeChoice", "CardAltar" }

-- The cancel button: closes whichever menu is open; nothing open, nothing happens.
function CloseOpenMenus()
  local closed = 0
  for _, name in ipairs(MenuScreens) do
    if OpenScreens[name] ~= nil then
      closed = closed + NotifyWaiters("ScreenInput" .. name)
    end
  end
  return closed
end

ScriptBodyDone("World.lua")

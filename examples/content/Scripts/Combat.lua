-- The stand-in host's combat script: encounters that spawn enemies a while after their room's
-- map has loaded, the death path that opens a cleared room's exits and rolls their rewards, the
-- hero's invulnerability, loot and the upgrade-choice menu. Imported by the main script; every
-- function is a top-level global whose only upvalue is _ENV.
-- luacheck: read globals HostEffect Wait StartThread SpawnObject DestroyObject PlaceObject HostLog
-- luacheck: globals CurrentRun
-- luacheck: read globals GetIdsInGroup GetObjectInfo LoadPackages OpenScreen RoomData
-- luacheck: read globals HandleScreenInput OnScreenCloseStarted OnScreenCloseFinished CloseScreenIds
-- luacheck: read globals GetComponentIds CreateScreenComponent CreateRoom MapState TraitData
-- luacheck: read globals PlaceShopWares SpawnObstacle ScriptBodyDone
-- luacheck: globals ActiveEnemies LootObjects
-- The engine, the other scripts and the plugins call these by name.
-- luacheck: ignore 131

-- Object id -> enemy record ({ ObjectId, Name, Health }) of every enemy alive in this map.
ActiveEnemies = {}
-- Object id -> loot record ({ ObjectId, Name, ... }) of every loot object in this map.
LootObjects = {}

EnemyData = {
  Shade = { Health = 30, Strike = 4 },
  Brute = { Health = 60, Strike = 8 },
  Wisp = { Health = 20, Strike = 2 },
}

-- Enemies: names, one per spawn point in turn; Boss: one more at a fixed object id.
EncounterData = {
  Skirmish = { Enemies = { "Shade", "Wisp", "Shade" }, SpawnDelay = 2.5 },
  -- A shop's encounter places the wares and fights nothing.
  PedlarVisit = { PlacesWares = true, SpawnDelay = 0.5 },
}

-- Reward types an exit can offer, rolled per door.
RewardTypes = { "Boon", "Gemstones", "Health", "Coin" }

-- Loot: what each loot name spawns, and the packages it needs.
LootData = {
  ZephraUpgrade = { God = "Zephra", Packages = { "Zephra" } },
  MordanUpgrade = { God = "Mordan", Packages = { "Mordan" } },
  AuriUpgrade = { God = "Auri", Packages = { "Auri" } },
}

-- Encounters ------------------------------------------------------------------------------------

function StartEncounter(room)
  local encounter = room.Encounter
  if encounter == nil or encounter.Started then
    return
  end
  encounter.Started = true
  StartThread(EncounterThread, room)
end

-- Not persistent: a map load ends the encounter with its room.
function EncounterThread(room)
  local encounter = room.Encounter
  local data = EncounterData[encounter.Name] or {}
  Wait(data.SpawnDelay or 2, "Encounter")
  if CurrentRun == nil or CurrentRun.CurrentRoom ~= room then
    return
  end
  if data.PlacesWares then
    PlaceShopWares(room, {})
  end
  local points = GetIdsInGroup("SpawnPoints")
  for i, name in ipairs(data.Enemies or {}) do
    local at = points[(i - 1) % math.max(#points, 1) + 1]
    SpawnEnemy(name, at)
  end
  if data.Boss ~= nil then
    SpawnEnemy(data.Boss.Name, points[1], data.Boss.ObjectId)
  end
  encounter.Spawned = true
  HostLog(
    "encounter " .. encounter.Name .. " in " .. room.Name .. ": " .. CountEnemies() .. " enemies"
  )
  if CountEnemies() > 0 then
    StartThread(EnemyStrikeThread, room)
  end
  CheckEncounterComplete(room)
end

function SpawnEnemy(name, pointId, fixedId)
  local data = EnemyData[name] or {}
  local point = pointId and GetObjectInfo(pointId) or { X = 0, Y = 0 }
  local id
  if fixedId ~= nil then
    id = PlaceObject({ Id = fixedId, Name = name, Group = "Enemies", X = point.X, Y = point.Y })
  else
    id = SpawnObject({ Name = name, Group = "Enemies", X = point.X, Y = point.Y })
  end
  local enemy = { ObjectId = id, Name = name, Health = data.Health or 10 }
  ActiveEnemies[id] = enemy
  return enemy
end

function CountEnemies()
  local n = 0
  for _ in pairs(ActiveEnemies) do
    n = n + 1
  end
  return n
end

-- While enemies live, each strikes the hero every two seconds.
function EnemyStrikeThread(room)
  while CurrentRun ~= nil and CurrentRun.CurrentRoom == room and CountEnemies() > 0 do
    Wait(2, "EnemyStrike")
    for _, enemy in pairs(ActiveEnemies) do
      DamageHero((EnemyData[enemy.Name] or {}).Strike or 1)
    end
  end
end

-- The death path: the one way an enemy leaves the world.
function KillEnemy(enemy)
  if type(enemy) ~= "table" or ActiveEnemies[enemy.ObjectId] ~= enemy then
    error("KillEnemy: not a live enemy", 2)
  end
  enemy.Health = 0
  OnEnemyDeath(enemy)
end

function OnEnemyDeath(enemy)
  ActiveEnemies[enemy.ObjectId] = nil
  DestroyObject(enemy.ObjectId)
  if CurrentRun ~= nil then
    CurrentRun.Kills = (CurrentRun.Kills or 0) + 1
    CheckEncounterComplete(CurrentRun.CurrentRoom)
  end
end

-- Once the encounter has spawned and its last enemy is gone, the exits open.
function CheckEncounterComplete(room)
  local encounter = room and room.Encounter
  if encounter == nil or not encounter.Spawned or encounter.Completed or CountEnemies() > 0 then
    return false
  end
  encounter.Completed = true
  HostLog("encounter " .. encounter.Name .. " complete in " .. room.Name)
  UnlockExits(room)
  return true
end

-- Each exit door leads to a room record of its own, whose reward is rolled as the door opens.
function UnlockExits(room)
  local data = RoomData[room.Name] or {}
  local names = data.Exits or (data.Next and { data.Next }) or {}
  room.Exits = {}
  for i, name in ipairs(names) do
    local door = SpawnObstacle("ExitDoor", i * 200, -400)
    local behind = CreateRoom(RoomData[name] or { Name = name }, {})
    behind.RewardType = RollRewardType(behind, i)
    room.Exits[door.ObjectId] = { ObjectId = door.ObjectId, Room = behind }
  end
  HostLog("exits unlocked in " .. room.Name .. ": " .. #names .. " door(s)")
end

function RollRewardType(room, door)
  local data = RoomData[room.Name] or {}
  if data.ForcedReward ~= nil then
    return data.ForcedReward
  end
  local depth = CurrentRun and CurrentRun.Depth or 0
  return RewardTypes[(depth + door + #room.Name) % #RewardTypes + 1]
end

-- The hero --------------------------------------------------------------------------------------

-- Reason flags of the run's hero; an effect function of the host's, so the log shows it acted.
function AddPlayerInvulnerable(flag)
  if type(flag) ~= "string" then
    error("AddPlayerInvulnerable: expected a reason flag", 2)
  end
  HostEffect("AddPlayerInvulnerable")
  if CurrentRun ~= nil then
    CurrentRun.Hero.InvulnerableFlags[flag] = true
  end
end

function RemovePlayerInvulnerable(flag)
  if type(flag) ~= "string" then
    error("RemovePlayerInvulnerable: expected a reason flag", 2)
  end
  HostEffect("RemovePlayerInvulnerable")
  if CurrentRun ~= nil then
    CurrentRun.Hero.InvulnerableFlags[flag] = nil
  end
end

function DamageHero(amount)
  local hero = CurrentRun and CurrentRun.Hero
  if hero == nil or next(hero.InvulnerableFlags) ~= nil or hero.Health <= 0 then
    return 0
  end
  hero.Health = math.max(0, hero.Health - amount)
  if hero.Health == 0 then
    HostLog("the hero fell in " .. tostring(CurrentRun.CurrentRoom and CurrentRun.CurrentRoom.Name))
  end
  return amount
end

-- Loot ------------------------------------------------------------------------------------------

-- CreateLoot({ Name, LoadPackages, NotRequiredPickup, SpawnPoint }) -> loot record
function CreateLoot(args)
  local data = LootData[args.Name]
  if data == nil then
    error("CreateLoot: no loot named " .. tostring(args.Name), 2)
  end
  if args.LoadPackages then
    LoadPackages({ Names = data.Packages, LogMissing = true })
  end
  local at = args.SpawnPoint and GetObjectInfo(args.SpawnPoint) or { X = 0, Y = 0 }
  local id = SpawnObject({ Name = args.Name, Group = "Loot", X = at.X, Y = at.Y })
  local loot =
    { ObjectId = id, Name = args.Name, God = data.God, NotRequiredPickup = args.NotRequiredPickup }
  LootObjects[id] = loot
  return loot
end

-- Three of the god's own traits, unless the loot already carries its options.
function RollUpgradeOptions(loot)
  local keys = {}
  for key, trait in pairs(TraitData) do
    if
      type(trait) == "table"
      and trait.God == loot.God
      and not (loot.StackOnly and not trait.Owned)
    then
      keys[#keys + 1] = key
    end
  end
  table.sort(keys)
  local options = {}
  for i = 1, math.min(3, #keys) do
    options[i] = { ItemName = keys[i], Type = "Trait", Rarity = "Common" }
  end
  return options
end

-- Blocks until the menu is closed; a script thread only.
function OpenUpgradeChoiceMenu(loot, _)
  if type(loot) ~= "table" or loot.Name == nil then
    error("OpenUpgradeChoiceMenu: expected a loot record", 2)
  end
  local options = loot.UpgradeOptions or RollUpgradeOptions(loot)
  local screen = { Name = "UpgradeChoice", Components = {} }
  local shown = {}
  for i, option in ipairs(options) do
    local trait = TraitData[option.ItemName]
    if type(trait) ~= "table" then
      error("OpenUpgradeChoiceMenu: no trait " .. tostring(option.ItemName), 2)
    end
    screen.Components["Option" .. i] =
      CreateScreenComponent({ Name = "BoonButton", X = 0, Y = i * 120 })
    shown[#shown + 1] = option.ItemName
      .. " ("
      .. tostring(trait.Icon)
      .. ", "
      .. tostring(option.Rarity)
      .. ")"
  end
  screen.Components.ConfirmButton =
    CreateScreenComponent({ Name = "ConfirmButton", X = 0, Y = 600 })
  HostLog(
    "upgrade menu for "
      .. loot.Name
      .. ": "
      .. (#shown > 0 and table.concat(shown, ", ") or "no options")
  )
  OpenScreen(screen)
  HandleScreenInput(screen)
  OnScreenCloseStarted(screen)
  CloseScreenIds(GetComponentIds(screen.Components), 0.1)
  OnScreenCloseFinished(screen)
  HostLog("upgrade menu for " .. loot.Name .. " closed")
  return true
end

ScriptBodyDone("Combat.lua")

-- The prequel-content plugin's side in the host's game: its rooms, encounters and enemies, the
-- region its runs start in and the flag that marks such a run, its run-start gate in the hub
-- (placed only while its installation check passed), and its install-result screen. Imported
-- by main.lua into the plugin's environment; all of it waits for the host's scripts.
-- luacheck: read globals install_valid install_fail_reason
-- luacheck: ignore 122 (the host's data tables are what this plugin extends)
local type, pairs, tostring = type, pairs, tostring

local GUID = _PLUGIN.guid
local GATE = "Orrin.RunStartGate"
local REGION = "Thicket"
local HUB = "Atrium"
local MODDED_FLAG = "QV1_ModdedRun"
local SUCCESS_SCREEN, FAILED_SCREEN = "QV1_InstallSuccess", "QV1_InstallFailed"

local ROOMS = {
  QV1_Thicket01 = { Exits = { "QV1_Thicket02", "QV1_Hollow01" }, Encounters = { "QV1_Ambush" } },
  QV1_Thicket02 = { Next = "QV1_Hollow01", Encounters = { "QV1_Ambush" } },
  QV1_Hollow01 = { Next = "QV1_WardenLair", Encounters = { "QV1_Watch" } },
  QV1_WardenLair = { Next = HUB, Encounters = { "QV1_WardenFight" }, ForcedReward = "Boon" },
}

local ENEMIES = {
  QV1_Ghoul = { Health = 60, Strike = 5 },
  QV1_Revenant = { Health = 95, Strike = 7 },
  QV1_Warden = { Health = 900, Strike = 12 },
}

-- The warden's object id is fixed: its idle video and its cutscenes address it by id.
local ENCOUNTERS = {
  QV1_Ambush = { Enemies = { "QV1_Ghoul", "QV1_Revenant", "QV1_Ghoul" }, SpawnDelay = 3 },
  QV1_Watch = { Enemies = { "QV1_Revenant", "QV1_Revenant" }, SpawnDelay = 3 },
  QV1_WardenFight = {
    Enemies = { "QV1_Ghoul" },
    Boss = { Name = "QV1_Warden", ObjectId = 50002 },
    SpawnDelay = 2,
  },
}

local G = rom.game

-- Blocks until the panel is closed, by its confirm button or by whoever closes it for the player.
local function open_install_screen(args)
  local valid = type(args) == "table" and args.InstallValid == true
  local screen =
    { Name = valid and SUCCESS_SCREEN or FAILED_SCREEN, Components = {}, KeepOpen = true }
  local components = screen.Components
  components.Background =
    G.CreateScreenComponent({ Name = "QV1_PanelBackground", X = 960, Y = 540 })
  components.ConfirmButton =
    G.CreateScreenComponent({ Name = "QV1_PanelConfirm", X = 960, Y = 800 })
  G.OpenScreen(screen)
  G.HandleScreenInput(screen)
  if G.OpenScreens[screen.Name] == screen then
    G.OnScreenCloseStarted(screen)
    G.CloseScreenIds(G.GetComponentIds(components), 0.2)
    G.OnScreenCloseFinished(screen)
  end
  return valid
end

local function add_rooms()
  for name, room in pairs(ROOMS) do
    room.Name = name
    room.Duration = 0.5
    room.Packages = { "QV1_Crypt" }
    G.RoomData[name] = room
  end
  for name, enemy in pairs(ENEMIES) do
    G.EnemyData[name] = enemy
  end
  for name, encounter in pairs(ENCOUNTERS) do
    G.EncounterData[name] = encounter
  end
  G.BiomeStartRooms[REGION] = "QV1_Thicket01"
end

-- The gate stands in the hub only while the installation check passed.
local function add_gate()
  G.ObstacleData[GATE] = { OnUsedFunctionName = "UseRunStartGate", UseText = "QV1_Ui_Gate" }
  local events = G.RoomData[HUB].ObstacleEvents
  events[#events + 1] = {
    Name = GATE,
    X = 0,
    Y = -300,
    GameStateRequirements = { { Path = { "ModKit", "Mods", GUID, "InstallValid" }, Value = true } },
  }
  -- Once the door's presentation is over, the gate restarts the run in the prequel's region.
  G.UseRunStartGate = function(_)
    return G.RestartRun({ StartingRegion = REGION })
  end
end

rom.mods["Sable-ModKit"].once_loaded(function(lib)
  local mod = lib.Mod.Register(GUID)
  mod.InstallValid = install_valid
  mod.HiddenConfig = { InstallValid = install_valid, InstallFailReason = install_fail_reason }
  mod.OpenInstallScreen = open_install_screen
  lib.ModData[GUID] = { Version = _PLUGIN.version, Rooms = ROOMS }
  add_rooms()
  add_gate()
  -- The host picks a run's first room; a run started in the prequel's region is this plugin's.
  lib.Path.Wrap("ChooseStartingRoom", function(base, region, ...)
    local room = base(region, ...)
    if region == REGION and type(G.CurrentRun) == "table" then
      G.CurrentRun[MODDED_FLAG] = true
    end
    return room
  end, mod)
  rom.log.info(
    GUID
      .. ": rooms, gate and install screen in place (install valid: "
      .. tostring(install_valid)
      .. ")"
  )
end)

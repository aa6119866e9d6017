-- Example plugin of the duo-reward kind: fourteen boons shared by two gods, registered through
-- the reward API plugin, their icons in a package of its own, and a wrap of the engine's
-- projectile binding that widens the blast of its duo spark and passes every other shot on.
--
-- Exports: boon_keys, sparks, VERSION.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)

VERSION = _PLUGIN.version

local REWARD_API = "Pellam-RewardApi"
local ICONS = _PLUGIN.guid .. "Icons"
local SPARK = "DuoSpark"
local BINDING = "FireProjectile"

local type, error, ipairs, tostring = type, error, ipairs, tostring
local combine = rom.path.combine

local api = rom.mods[REWARD_API]
if type(api) ~= "table" or type(api.RegisterBoon) ~= "function" then
  error(_PLUGIN.guid .. " needs " .. REWARD_API .. ", which is not loaded")
end

-- Its package, copied into its data directory's Content tree for the runtime to serve.
local package = "Packages/" .. ICONS .. ".pkg"
local target = combine(_PLUGIN.plugins_data_mod_folder_path, "Content", package)
if not rom.path.exists(target) then
  local ok, err =
    rom.path.copy_file(combine(_PLUGIN.plugins_mod_folder_path, "data", "Content", package), target)
  if not ok then
    rom.log.error(_PLUGIN.guid .. ": cannot install " .. package .. ": " .. tostring(err))
  end
end

-- name, display name (one was never given one: its id shows raw on screen)
local BOONS = {
  { "GaleCleave", "Gale Cleave" },
  { "StormStep", "Storm Step" },
  { "TidalGrip", "Tidal Grip" },
  { "AshenWind", "Ashen Wind" },
  { "ThornGust", "Thorn Gust" },
  { "StillAir", "Still Air" },
  { "DeepCurrent", "Deep Current" },
  { "SaltSpray", "Salt Spray" },
  { "RipTide", "Rip Tide" },
  { "ColdFront", "Cold Front" },
  { "SquallLine", "Squall Line" },
  { "Undertow", "Undertow" },
  { "EyeOfStorm", "Eye of the Storm" },
  { "Backdraft", nil },
}

boon_keys = {}
for i, boon in ipairs(BOONS) do
  boon_keys[i] = api.RegisterBoon(_PLUGIN.guid, {
    Name = boon[1],
    Icon = ICONS .. "/" .. boon[1],
    God = "Zephra",
    RarityLevels = { Common = 1, Rare = 2, Epic = 3 },
    DisplayName = boon[2],
  })
end

-- Duo sparks fired through the wrap.
sparks = 0

rom.mods["Sable-ModKit"].once_loaded(function(lib)
  local mod = lib.Mod.Register(_PLUGIN.guid)
  lib.Path.Wrap(BINDING, function(base, args, ...)
    if type(args) == "table" and args.Name == SPARK then
      sparks = sparks + 1
      args.DamageRadius = (args.DamageRadius or 0) * 1.25
    end
    return base(args, ...)
  end, mod)
  rom.log.info(_PLUGIN.guid .. ": " .. #boon_keys .. " boon(s), " .. BINDING .. " wrapped")
end)

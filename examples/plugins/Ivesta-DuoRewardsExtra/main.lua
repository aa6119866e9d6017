-- Example plugin of the second duo-reward kind: four boons of a rarity of its own, which the host
-- does not know, so each names only that rarity; a package for their icons and a second one for
-- the frames of that rarity; and its own wrap of the projectile binding, stacked on the other
-- duo plugin's, for its echo shot.
--
-- Exports: boon_keys, echoes, VERSION.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)

VERSION = _PLUGIN.version

local RARITY = "Mythic"
local PACKAGES = { _PLUGIN.guid .. "Icons", _PLUGIN.guid .. "Frames" }
local ECHO = "DuoEcho"

local type, error, ipairs, tostring = type, error, ipairs, tostring
local combine = rom.path.combine

local api = rom.mods["Pellam-RewardApi"]
if type(api) ~= "table" or type(api.RegisterBoon) ~= "function" then
  error(_PLUGIN.guid .. " needs the reward API plugin, which is not loaded")
end

for _, name in ipairs(PACKAGES) do
  local rel = combine("Content", "Packages", name .. ".pkg")
  local target = combine(_PLUGIN.plugins_data_mod_folder_path, rel)
  if not rom.path.exists(target) then
    local ok, err =
      rom.path.copy_file(combine(_PLUGIN.plugins_mod_folder_path, "data", rel), target)
    if not ok then
      rom.log.error(_PLUGIN.guid .. ": cannot install " .. rel .. ": " .. tostring(err))
    end
  end
end

boon_keys = {}
for i, name in ipairs({ "EchoingHowl", "MirrorVeil", "TwinComets", "LastLight" }) do
  boon_keys[i] = api.RegisterBoon(_PLUGIN.guid, {
    Name = name,
    Icon = PACKAGES[1] .. "/" .. name,
    God = "Mordan",
    RarityLevels = { [RARITY] = 4 },
    DisplayName = name:gsub("(%l)(%u)", "%1 %2"),
  })
end

echoes = 0

rom.mods["Sable-ModKit"].once_loaded(function(lib)
  lib.Path.Wrap("FireProjectile", function(base, args, ...)
    local id = base(args, ...)
    if type(args) == "table" and args.Name == ECHO then
      echoes = echoes + 1
      base({ Name = ECHO, Id = args.Id, ScaleMultiplier = 0.5, DamageRadius = args.DamageRadius })
    end
    return id
  end, lib.Mod.Register(_PLUGIN.guid))
end)

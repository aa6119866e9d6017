-- Example plugin: keeps its settings through the configuration library and patches a host data
-- file through the SJSON library. It raises the hero's health to the configured value and counts
-- its loads in its own configuration file.
--
-- Exports: settings, VERSION.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)

VERSION = _PLUGIN.version

local SETTINGS = "Marlow-Settings"
local SJSON = "Brennic-SJSON"
local UNITS_FILE = "Units/Allies.sjson"
local HERO = "Hero"

local type, error, ipairs = type, error, ipairs

local function need(guid)
  local entry = rom.mods[guid]
  if type(entry) ~= "table" then
    error(_PLUGIN.guid .. " needs " .. guid .. ", which is not loaded")
  end
  return entry
end

local config_lib, sjson = need(SETTINGS), need(SJSON)

settings = config_lib.bind_table(_PLUGIN, {
  Hero = { Health = 150 },
  Stats = { Loads = 0 },
}, {
  ["Hero.Health"] = "The hero's health, written into the unit data",
})

-- A changed setting: the runtime writes it back near the end of the launch.
settings.Stats.Loads = settings.Stats.Loads + 1

-- Sets the value instead of adding to it: the hook may be handed a file it already patched.
sjson.hook(sjson.game_path(UNITS_FILE), function(data)
  for _, unit in ipairs(type(data.Units) == "table" and data.Units or {}) do
    if unit.Name == HERO then
      unit.Health = settings.Hero.Health
    end
  end
  return data
end)

rom.log.info(
  _PLUGIN.guid .. ": hero health " .. settings.Hero.Health .. ", load #" .. settings.Stats.Loads
)

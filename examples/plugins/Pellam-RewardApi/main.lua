-- Example plugin of the reward-API kind: keeps its settings through the configuration library
-- and patches a host data file through the SJSON library (it raises the hero's health to the
-- configured value and counts its loads in its own configuration file), and registers other
-- plugins' boons into the host's trait table, each keyed by the owner's GUID, a hyphen and the
-- boon's name, with its display name in the host's text.
--
-- Exports: settings, RegisterBoon, boons, VERSION.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)
-- luacheck: ignore 122 (the host's data tables are what this plugin extends)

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

-- Boons ----------------------------------------------------------------------------------------

local TEXT_FILE = "Text/en/UiText.sjson"

-- Registered boons in registration order: { key, record, display name }.
boons = {}

-- Their display names, as text records (written Id first, as the host's text reader wants). The
-- hook is registered with the first boon: with none, there is nothing to write.
local function hook_texts()
  sjson.hook(sjson.game_path(TEXT_FILE), function(data)
    if type(data.Texts) ~= "table" then
      data.Texts = {}
    end
    -- A rebuild hands the hook the file it wrote before: its own records go first.
    local mine = {}
    for _, boon in ipairs(boons) do
      mine[boon.key] = true
    end
    for i = #data.Texts, 1, -1 do
      if type(data.Texts[i]) == "table" and mine[data.Texts[i].Id] then
        table.remove(data.Texts, i)
      end
    end
    for _, boon in ipairs(boons) do
      if boon.display ~= nil then
        local text = sjson.to_object({})
        sjson.merge_order(text, { Id = boon.key })
        sjson.merge_order(text, { DisplayName = boon.display })
        data.Texts[#data.Texts + 1] = text
      end
    end
    return data
  end)
end

-- RegisterBoon(owner_guid, { Name, Icon, God, RarityLevels, DisplayName }) -> the trait key. The
-- trait reaches the host's trait table once the host's scripts have run.
function RegisterBoon(owner, boon)
  if type(owner) ~= "string" or type(boon) ~= "table" or type(boon.Name) ~= "string" then
    error("RegisterBoon: expected an owner GUID and a boon with a Name", 2)
  end
  local key = owner .. "-" .. boon.Name
  local record =
    { Name = boon.Name, Icon = boon.Icon, God = boon.God, RarityLevels = boon.RarityLevels }
  boons[#boons + 1] = { key = key, record = record, display = boon.DisplayName }
  if #boons == 1 then
    hook_texts()
  end
  return key
end

rom.mods["Sable-ModKit"].once_loaded(function()
  if #boons == 0 then
    return
  end
  local traits = rom.game.TraitData
  for _, boon in ipairs(boons) do
    traits[boon.key] = boon.record
  end
  rom.log.info(_PLUGIN.guid .. ": " .. #boons .. " boon(s) registered into the trait table")
end)

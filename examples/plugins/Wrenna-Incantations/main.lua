-- Example plugin of the incantation kind: world upgrades keyed under the favour plugin's prefix
-- with a hyphen, each written as two text records, its name and, apart, its flavour text (a
-- description only). One incantation's name record is missing: its id shows raw.
--
-- Exports: incantations, VERSION.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)
-- luacheck: ignore 122 (the host's data tables are what this plugin extends)

VERSION = _PLUGIN.version

local PREFIX = "Favour-"
local TEXT_FILE = "Text/en/UiText.sjson"

local type, ipairs = type, ipairs
local sjson = rom.mods["Brennic-SJSON"]

-- name, display name, flavour
local INCANTATIONS = {
  { "Moonwell", "Moonwell", "Still water remembers the moon." },
  { "Starfall", "Starfall", "What falls was once wished for." },
  { "Emberwake", nil, "The coals wake before the sleeper." },
}

incantations = {}
for i, inc in ipairs(INCANTATIONS) do
  incantations[i] = PREFIX .. inc[1]
end

rom.mods["Sable-ModKit"].once_loaded(function()
  local upgrades = rom.game.WorldUpgradeData
  for i in ipairs(INCANTATIONS) do
    upgrades[incantations[i]] = { Name = incantations[i], Cost = { Gemstones = 10 * i } }
  end
end)

local function text(fields)
  local out = sjson.to_object({})
  for _, kv in ipairs(fields) do
    sjson.merge_order(out, { [kv[1]] = kv[2] })
  end
  return out
end

if type(sjson) == "table" then
  sjson.hook(sjson.game_path(TEXT_FILE), function(data)
    data.Texts = type(data.Texts) == "table" and data.Texts or {}
    local mine = {}
    for _, id in ipairs(incantations) do
      mine[id], mine[id .. "_Flavour"] = true, true
    end
    for i = #data.Texts, 1, -1 do
      if type(data.Texts[i]) == "table" and mine[data.Texts[i].Id] then
        table.remove(data.Texts, i)
      end
    end
    for i, inc in ipairs(INCANTATIONS) do
      if inc[2] ~= nil then
        data.Texts[#data.Texts + 1] = text({ { "Id", incantations[i] }, { "DisplayName", inc[2] } })
      end
      data.Texts[#data.Texts + 1] =
        text({ { "Id", incantations[i] .. "_Flavour" }, { "Description", inc[3] } })
    end
    return data
  end)
end

-- Example plugin of the card kind: cards for the hub's altar, each a trait paired with its
-- meta-upgrade, priced from one of two tables chosen as it loads (the prequel's resources when
-- the prequel-content plugin is loaded), and its card art in a package staged without a
-- resolution tier. It says nothing about which table it chose.
--
-- Exports: cards, VERSION.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)
-- luacheck: ignore 122 (the host's data tables are what this plugin extends)

VERSION = _PLUGIN.version

local PREQUEL = "Orrin-Yorvath"
local ART = "Packages/Tamsin-CardsArt.pkg"
local TEXT_FILE = "Text/en/UiText.sjson"

local type, error, ipairs, tostring, load = type, error, ipairs, tostring, load
local combine = rom.path.combine
local folder = _PLUGIN.plugins_mod_folder_path

local function read_table(file)
  local f, err = io.open(combine(folder, file), "r")
  if not f then
    error(_PLUGIN.guid .. ": cannot open " .. file .. ": " .. tostring(err))
  end
  local text = f:read("*a")
  f:close()
  return load(text, "@" .. file, "t", {})()
end

cards =
  read_table(type(rom.mods[PREQUEL]) == "table" and "pricing_quorvale.lua" or "pricing_base.lua")

local art = combine(_PLUGIN.plugins_data_mod_folder_path, "Content", ART)
if not rom.path.exists(art) then
  local ok, err = rom.path.copy_file(combine(folder, "data", "Content", ART), art)
  if not ok then
    rom.log.error(_PLUGIN.guid .. ": cannot install " .. ART .. ": " .. tostring(err))
  end
end

rom.mods["Sable-ModKit"].once_loaded(function()
  local g = rom.game
  for i, card in ipairs(cards) do
    g.CardData[card.Key] = { ResourceCost = card.Cost, Flipped = i == 2 or nil }
    g.TraitData[card.Key] = { Name = card.Key, Icon = "Cards/" .. card.Key }
    g.TraitData[card.Key .. "Meta"] =
      { Name = card.Key .. "Meta", Icon = "Cards/" .. card.Key .. "Meta" }
  end
end)

local sjson = rom.mods["Brennic-SJSON"]
if type(sjson) == "table" then
  sjson.hook(sjson.game_path(TEXT_FILE), function(data)
    data.Texts = type(data.Texts) == "table" and data.Texts or {}
    for i = #data.Texts, 1, -1 do
      local id = type(data.Texts[i]) == "table" and data.Texts[i].Id
      if type(id) == "string" and id:sub(1, 4) == "Flip" then
        table.remove(data.Texts, i)
      end
    end
    for _, card in ipairs(cards) do
      for _, key in ipairs({ card.Key, card.Key .. "Meta" }) do
        -- The last card's meta-upgrade was shipped without its name.
        if key ~= cards[#cards].Key .. "Meta" then
          local text = sjson.to_object({})
          sjson.merge_order(text, { Id = key })
          sjson.merge_order(
            text,
            { DisplayName = key == card.Key and card.Name or card.Name .. " (meta)" }
          )
          data.Texts[#data.Texts + 1] = text
        end
      end
    end
    return data
  end)
end

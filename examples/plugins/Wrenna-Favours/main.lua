-- Example plugin of the favour kind: three run-time favours (traits whose ids carry its prefix
-- bare), granted through a hook the host never defines and so never calls, and counted from a
-- wrap of the host's encounter-complete check, the one of its wraps the host does reach.
--
-- Exports: favours, completions, VERSION.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)
-- luacheck: ignore 122 (the host's data tables are what this plugin extends)

VERSION = _PLUGIN.version

local PREFIX = "Favour"
local DEAD_HOOK = "GrantFavourBonus"
local CONTROL = "CheckEncounterComplete"
local TEXT_FILE = "Text/en/UiText.sjson"

local type, ipairs = type, ipairs
local sjson = rom.mods["Brennic-SJSON"]

-- trait id -> display name (the hearth favour's text was never written)
local FAVOURS = {
  { PREFIX .. "Swift", "Swift Favour" },
  { PREFIX .. "Ward", "Warding Favour" },
  { PREFIX .. "Hearth", nil },
}

favours = {}
completions = 0

rom.mods["Sable-ModKit"].once_loaded(function(lib)
  local traits = rom.game.TraitData
  for _, favour in ipairs(FAVOURS) do
    traits[favour[1]] = { Name = favour[1], Icon = "Favours/" .. favour[1] }
  end
  local mod = lib.Mod.Register(_PLUGIN.guid)
  -- Written for a host version that has the hook: here the wrap defines it.
  if lib.Path.Get(DEAD_HOOK) == nil then
    lib.Path.Set(DEAD_HOOK, function() end)
  end
  lib.Path.Wrap(DEAD_HOOK, function(base, name, ...)
    favours[#favours + 1] = name
    return base(name, ...)
  end, mod)
  lib.Path.Wrap(CONTROL, function(base, room, ...)
    local done = base(room, ...)
    if done then
      completions = completions + 1
    end
    return done
  end, mod)
end)

if type(sjson) == "table" then
  sjson.hook(sjson.game_path(TEXT_FILE), function(data)
    data.Texts = type(data.Texts) == "table" and data.Texts or {}
    for i = #data.Texts, 1, -1 do
      local id = type(data.Texts[i]) == "table" and data.Texts[i].Id
      if type(id) == "string" and id:sub(1, #PREFIX) == PREFIX and not id:find("-", 1, true) then
        table.remove(data.Texts, i)
      end
    end
    for _, favour in ipairs(FAVOURS) do
      if favour[2] ~= nil then
        local text = sjson.to_object({})
        sjson.merge_order(text, { Id = favour[1] })
        sjson.merge_order(text, { DisplayName = favour[2] })
        data.Texts[#data.Texts + 1] = text
      end
    end
    return data
  end)
end

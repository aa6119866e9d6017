-- Example content plugin of the prequel-content kind. It installs its own content into its data
-- directory on the launch that finds it missing (a package, two voice banks, a map and generated
-- SJSON files), registers what it installed, and patches host data files through the SJSON
-- library. Like the published plugin it stands in for, its hooks carry state: the hook on the
-- enemy-unit file (the first file the host reads) resets its hook tally, every hook adds its key
-- to the tally, and the last Animations hook finishes the install by clearing its first-time
-- setup flag. Its German help text gains one record the host's text reader would choke on.
--
-- Exports: settings, hooks_run, installed, install_valid, install_fail_reason, cosmetics_version,
-- MAPS, VERSION; and from game.lua the host-side content (rooms, gate, install screen).
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)
-- luacheck: read globals _ENV

VERSION = _PLUGIN.version

local SETTINGS = "Marlow-Settings"
local SJSON = "Brennic-SJSON"
-- Loads after the cosmetics plugin when both are staged, and without it otherwise.
local COSMETICS = "Dunmore-Cosmetics"
-- The runtime's profile of this plugin names the same file, section and key.
local TALLY_FILE = "hook_tally.sjson"
local SETUP_SECTION, SETUP_KEY = "Install", "first_time_setup"

local type, error, ipairs, tostring, pcall, remove =
  type, error, ipairs, tostring, pcall, table.remove

local guid = _PLUGIN.guid
local combine = rom.path.combine

local function need(name)
  local entry = rom.mods[name]
  if type(entry) ~= "table" then
    error(guid .. " needs " .. name .. ", which is not loaded")
  end
  return entry
end

local config_lib, sjson = need(SETTINGS), need(SJSON)

settings = config_lib.bind_table(_PLUGIN, {
  [SETUP_SECTION] = { [SETUP_KEY] = false },
}, {
  [SETUP_SECTION .. "." .. SETUP_KEY] = "Set while the install is unfinished; cleared by the last step",
})

-- The cosmetics plugin's registry entry is read while this chunk runs; it may not be staged.
local cosmetics = rom.mods[COSMETICS]
cosmetics_version = type(cosmetics) == "table"
    and type(cosmetics.VERSION) == "string"
    and cosmetics.VERSION
  or nil
rom.log.info(guid .. ": cosmetics plugin " .. (cosmetics_version or "not loaded; outfits skipped"))

-- Records ---------------------------------------------------------------------------------------

-- An object whose keys are written in the given order ({ key, value } pairs): the host's text
-- reader wants Id first, and a plain table would be written with its keys sorted.
local function record(pairs_)
  local out = sjson.to_object({})
  for _, kv in ipairs(pairs_) do
    sjson.merge_order(out, { [kv[1]] = kv[2] })
  end
  return out
end

local function list_of(data, field)
  if type(data[field]) ~= "table" then
    data[field] = {}
  end
  return data[field]
end

-- Drops every element whose `key` field is one of `names`: a rebuild hands a hook the file it
-- produced before, so each patch removes its own records before adding them again.
local function drop(list, key, names)
  for i = #list, 1, -1 do
    local item = list[i]
    for _, name in ipairs(names) do
      if type(item) == "table" and item[key] == name then
        remove(list, i)
        break
      end
    end
  end
end

local function put(data, field, key, rec)
  local list = list_of(data, field)
  drop(list, key, { rec[key] })
  list[#list + 1] = rec
end

-- Install ---------------------------------------------------------------------------------------

local data_dir = _PLUGIN.plugins_data_mod_folder_path
local shipped = combine(_PLUGIN.plugins_mod_folder_path, "data", "Content")

-- Its maps: a text file each and, in the objects directory, the objects each places.
MAPS = {
  "QV1_Thicket01",
  "QV1_Thicket02",
  "QV1_Thicket03",
  "QV1_Thicket04",
  "QV1_Hollow01",
  "QV1_Hollow02",
  "QV1_Hollow03",
  "QV1_Overlook",
  "QV1_Crossing",
  "QV1_Ruins01",
  "QV1_Ruins02",
  "QV1_WardenLair",
}

-- Shipped with the plugin, copied into the data directory's Content tree (the package without a
-- resolution tier, the voice banks with the prefix no host speaker carries).
local CONTENT_FILES = {
  "Packages/QV1_Crypt.pkg",
  "Audio/Desktop/VO/QV1_WardenEcho.fsb",
  "Audio/Desktop/VO/QV1_Chorus.fsb",
  "Maps/QV1_Crypt.map",
  "Maps/QV1_Thicket02.map_text.orig",
  "Movies/QV1_WardenIdle.video",
}
for _, map in ipairs(MAPS) do
  CONTENT_FILES[#CONTENT_FILES + 1] = "Maps/" .. map .. ".map_text"
  CONTENT_FILES[#CONTENT_FILES + 1] = "Maps/bin/" .. map .. ".objects"
end

-- Generated into the data directory's SJSON tree; the host ships neither file.
local GENERATED = {
  {
    file = "Units/QV1_Enemies.sjson",
    data = function()
      return {
        Units = {
          record({
            { "Name", "QV1_Revenant" },
            { "Health", 90 },
            { "Speed", 180 },
            { "Weapon", "QV1_GraveHook" },
          }),
        },
      }
    end,
  },
  {
    file = "Projectiles/QV1_Bolts.sjson",
    data = function()
      return {
        Projectiles = { record({ { "Name", "QV1_BoneBolt" }, { "Speed", 650 }, { "Range", 900 } }) },
      }
    end,
  },
}

installed = 0

-- The installation check, made once as the plugin loads: every content file in place and the
-- first-time setup finished. Its result stands for the whole launch.
local missing, first_missing = 0, nil
for _, rel in ipairs(CONTENT_FILES) do
  if not rom.path.exists(combine(data_dir, "Content", rel)) then
    missing = missing + 1
    first_missing = first_missing or rel
  end
end
install_valid = missing == 0 and not settings[SETUP_SECTION][SETUP_KEY]
install_fail_reason = missing > 0
    and (missing .. ' file(s) missing under "Content", first "' .. first_missing .. '"')
  or (settings[SETUP_SECTION][SETUP_KEY] and "first-time setup unfinished")
  or ""

for _, rel in ipairs(CONTENT_FILES) do
  local target = combine(data_dir, "Content", rel)
  if not rom.path.exists(target) then
    local ok, err = rom.path.copy_file(combine(shipped, rel), target)
    if ok then
      installed = installed + 1
      -- Packages are served per resolution tier by the runtime's content mirror.
      if not rel:find("^Packages/") then
        rom.data.register_plugin_file(rel, target)
      end
    else
      rom.log.error(guid .. ": cannot install " .. rel .. ": " .. tostring(err))
    end
  end
end

for _, gen in ipairs(GENERATED) do
  -- Without its data folder (a loader that gives none) a relative path would land in whatever
  -- directory the host runs in.
  local target = _PLUGIN.sjson_data_path and combine(_PLUGIN.sjson_data_path, gen.file)
  if target and not rom.path.exists(target) then
    local ok, err = sjson.encode_file(target, gen.data())
    if ok then
      installed = installed + 1
      rom.data.register_sjson_file(target)
    else
      rom.log.error(guid .. ": cannot generate " .. gen.file .. ": " .. tostring(err))
    end
  end
end

if installed > 0 then
  settings[SETUP_SECTION][SETUP_KEY] = true
  rom.log.info(
    guid .. ": installed " .. installed .. " file(s); the install finishes in the SJSON hooks"
  )
end

-- Hooks -----------------------------------------------------------------------------------------

local tally_path = combine(data_dir, TALLY_FILE)
local tally -- this launch's keys; nil until a hook runs

-- Hook keys in the order they ran in this script state.
hooks_run = {}

-- `tally` is the key the hook counts under: a text hook counts once whichever locales it ran
-- for, so the tally is the same in every language.
local function count_hook(key, tally_key, reset)
  if reset then
    tally = {}
  elseif tally == nil then
    -- A partial rebuild runs only some hooks; the others' keys from the last bake still count.
    local ok, old = pcall(sjson.decode_file, tally_path)
    tally = ok and type(old) == "table" and old or {}
  end
  tally[tally_key] = true
  hooks_run[#hooks_run + 1] = key
  local ok, err = sjson.encode_file(tally_path, sjson.to_object(tally))
  if not ok then
    rom.log.error(guid .. ": cannot write the hook tally: " .. tostring(err))
  end
  rom.log.info(guid .. ": hook " .. key .. " ran")
end

local function finish_install()
  if settings[SETUP_SECTION][SETUP_KEY] then
    settings[SETUP_SECTION][SETUP_KEY] = false
    rom.log.info(guid .. ": install finished")
  end
end

local function help_text(id, name, description)
  return record({ { "Id", id }, { "DisplayName", name }, { "Description", description } })
end

-- Registered out of the host's read order on purpose: the runtime bakes in read order, and only
-- then does the reset on the enemy-unit file come first and the tally come out whole.
local HOOKS = {
  {
    key = "HelpText_en",
    tally = "HelpText",
    file = "Text/en/HelpText.sjson",
    patch = function(data)
      put(
        data,
        "Texts",
        "Id",
        help_text("QV1_Help_Crypt", "Crypt", "The prequel's crypt lies below the vault.")
      )
    end,
  },
  {
    key = "HelpText_de",
    tally = "HelpText",
    file = "Text/de/HelpText.sjson",
    patch = function(data)
      local texts = list_of(data, "Texts")
      drop(texts, "Id", { "QV1_Help_Broken", "QV1_Help_Crypt" })
      -- An array value: the host's text reader stops at it and loses every record behind it.
      texts[#texts + 1] = record({ { "Id", "QV1_Help_Broken" }, { "Lines", { "Gruft", "Tiefe" } } })
      texts[#texts + 1] =
        help_text("QV1_Help_Crypt", "Gruft", "Die Gruft liegt unter dem Gewoelbe.")
    end,
  },
  {
    key = "Effects",
    file = "Animations/Effects.sjson",
    finish = true,
    patch = function(data)
      put(
        data,
        "Animations",
        "Name",
        record({ { "Name", "QV1_CryptMist" }, { "FilePath", "Fx/QV1Mist" } })
      )
    end,
  },
  {
    key = "HeroModel",
    file = "Animations/Model/Hero.sjson",
    patch = function(data)
      put(
        data,
        "Animations",
        "Name",
        record({
          { "Name", "QV1_HeroKneel" },
          { "FilePath", "Models/Hero/QV1Kneel" },
          { "Loop", false },
        })
      )
    end,
  },
  {
    key = "Blades",
    file = "Weapons/Blades.sjson",
    patch = function(data)
      put(
        data,
        "Weapons",
        "Name",
        record({ { "Name", "QV1_GraveHook" }, { "Damage", 14 }, { "Cooldown", 0.5 } })
      )
    end,
  },
  {
    key = "QV1Units",
    file = "Units/QV1_Enemies.sjson",
    patch = function(data)
      for _, unit in ipairs(list_of(data, "Units")) do
        if type(unit) == "table" and unit.Name == "QV1_Revenant" then
          unit.Health = 95
        end
      end
    end,
  },
  {
    key = "EnemyUnits",
    file = "Units/Enemies.sjson",
    reset = true,
    patch = function(data)
      put(
        data,
        "Units",
        "Name",
        record({ { "Name", "QV1_Ghoul" }, { "Health", 60 }, { "Weapon", "QV1_GraveHook" } })
      )
    end,
  },
  {
    key = "Arrows",
    file = "Projectiles/Arrows.sjson",
    patch = function(data)
      put(
        data,
        "Projectiles",
        "Name",
        record({ { "Name", "QV1_AshShard" }, { "Speed", 700 }, { "Range", 800 } })
      )
    end,
  },
}

-- A patch that puts one record, written in the given key order, into the file's list `field`.
local function adds(field, pairs_)
  return function(data)
    put(data, field, pairs_[1][1], record(pairs_))
  end
end

-- A patch that sets `key` to `value` on the record named `name` of the list `field`.
local function sets(field, name, key, value)
  return function(data)
    for _, item in ipairs(list_of(data, field)) do
      if type(item) == "table" and item.Name == name then
        item[key] = value
      end
    end
  end
end

-- The rest of its content merged into host data: its boss, allies and elites, its weapons and
-- shots, its gate and shrine, its map groups, its hero cloak, its rune font and its texts.
local MORE_HOOKS = {
  {
    "EnemyWarden",
    "Units/Enemies.sjson",
    adds("Units", { { "Name", "QV1_Warden" }, { "Health", 900 } }),
  },
  {
    "AllyUnits",
    "Units/Allies.sjson",
    adds("Units", { { "Name", "QV1_Wisp" }, { "Health", 40 } }),
  },
  {
    "QV1Elites",
    "Units/QV1_Enemies.sjson",
    adds("Units", { { "Name", "QV1_RevenantElite" }, { "Health", 160 } }),
  },
  { "QV1Speed", "Units/QV1_Enemies.sjson", sets("Units", "QV1_Revenant", "Speed", 200) },
  {
    "BladesHeavy",
    "Weapons/Blades.sjson",
    adds("Weapons", { { "Name", "QV1_GraveMaul" }, { "Damage", 30 } }),
  },
  {
    "Ranged",
    "Weapons/Ranged.sjson",
    adds("Weapons", { { "Name", "QV1_BoneBow" }, { "Damage", 11 } }),
  },
  {
    "RangedSling",
    "Weapons/Ranged.sjson",
    adds("Weapons", { { "Name", "QV1_Sling" }, { "Damage", 6 } }),
  },
  {
    "ArrowsHeavy",
    "Projectiles/Arrows.sjson",
    adds("Projectiles", { { "Name", "QV1_HeavyShard" }, { "Speed", 500 } }),
  },
  { "ArrowsRange", "Projectiles/Arrows.sjson", sets("Projectiles", "QV1_AshShard", "Range", 850) },
  {
    "QV1Bolts",
    "Projectiles/QV1_Bolts.sjson",
    adds("Projectiles", { { "Name", "QV1_BoneBoltFast" }, { "Speed", 900 } }),
  },
  {
    "Props",
    "Obstacles/Props.sjson",
    adds("Obstacles", { { "Name", "Orrin.RunStartGate" }, { "Breakable", false } }),
  },
  {
    "PropsShrine",
    "Obstacles/Props.sjson",
    adds("Obstacles", { { "Name", "QV1_VaelShrine" }, { "Breakable", false } }),
  },
  {
    "MapGroups",
    "MapGroups.sjson",
    adds("MapGroups", { { "Name", "QV1_Thicket" }, { "Maps", { "QV1_Thicket01" } } }),
  },
  {
    "MapGroupsHollow",
    "MapGroups.sjson",
    adds("MapGroups", { { "Name", "QV1_Hollow" }, { "Maps", { "QV1_Hollow01" } } }),
  },
  {
    "HeroModelCloak",
    "Animations/Model/Hero.sjson",
    adds("Animations", { { "Name", "QV1_HeroCloak" }, { "FilePath", "Models/Hero/QV1Cloak" } }),
  },
  { "Fonts", "Fonts.sjson", adds("Fonts", { { "Name", "QV1_RuneFont" }, { "Size", 24 } }) },
  {
    "UiText_en",
    "Text/en/UiText.sjson",
    adds("Texts", { { "Id", "QV1_Ui_Gate" }, { "DisplayName", "Gate of Vael" } }),
    "UiText",
  },
  { "AllyWarden", "Units/Allies.sjson", sets("Units", "Warden", "Interactable", true) },
}
for _, h in ipairs(MORE_HOOKS) do
  HOOKS[#HOOKS + 1] = { key = h[1], file = h[2], patch = h[3], tally = h[4] }
end

for _, h in ipairs(HOOKS) do
  local ok, err = sjson.hook(sjson.game_path(h.file), function(data)
    count_hook(h.key, h.tally or h.key, h.reset)
    h.patch(data)
    if h.finish then
      finish_install()
    end
    return data
  end)
  if not ok then
    rom.log.error(guid .. ": cannot hook " .. h.file .. ": " .. tostring(err))
  end
end

-- Its host-side content (rooms, gate, install screen, run flag) lives in a file of its own.
need("Marlow-EnvKit").auto_import(_ENV)("game.lua")

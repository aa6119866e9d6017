-- Configuration library: every plugin's settings in config/<GUID>.cfg, over the configuration
-- files of the plugin API. A plugin declares its defaults as nested tables (sections, with
-- dotted names for nested ones, holding keys) and reads and assigns its settings through the
-- table it gets back; changes reach the disk through the runtime's write-back.
--
-- Exports: open, bind_table, settings_path, VERSION.
-- luacheck: ignore 131 (top-level globals are the exports other plugins read)

VERSION = _PLUGIN.version

local type, tostring, error, pairs, ipairs, pcall = type, tostring, error, pairs, ipairs, pcall
local sort = table.sort
local setmetatable, rawget = setmetatable, rawget

-- GUID -> settings object, one per plugin and script state.
local opened = {}

local function guid_of(who)
  if type(who) == "string" then
    return who
  end
  local plugin = type(who) == "table" and (rawget(who, "_PLUGIN") or who)
  if type(plugin) == "table" and type(plugin.guid) == "string" then
    return plugin.guid
  end
  return nil
end

function settings_path(guid)
  return rom.path.combine(rom.paths.config, guid .. ".cfg")
end

local Settings = {}
Settings.__index = Settings

function Settings:bind(section, key, default, description)
  return self.file:bind(section, key, default, description)
end

function Settings:get(section, key)
  for descriptor, entry in pairs(self.file.entries) do
    if descriptor.section == section and descriptor.key == key then
      return entry:get()
    end
  end
  return nil
end

-- Only a bound setting can change, and only to a value of its declared type.
function Settings:set(section, key, value)
  for descriptor, entry in pairs(self.file.entries) do
    if descriptor.section == section and descriptor.key == key then
      local current = entry:get()
      if type(current) ~= type(value) then
        return nil, "settings: " .. section .. "." .. key .. " holds a " .. type(current)
      end
      entry:set(value)
      return true
    end
  end
  return nil, "settings: " .. tostring(section) .. "." .. tostring(key) .. " is not bound"
end

function Settings:save()
  return self.file:save()
end

-- Sections and keys as the file's entries hold them, sorted, for listings.
function Settings:list()
  local out = {}
  for descriptor, entry in pairs(self.file.entries) do
    out[#out + 1] = { section = descriptor.section, key = descriptor.key, value = entry:get() }
  end
  sort(out, function(a, b)
    if a.section ~= b.section then
      return a.section < b.section
    end
    return a.key < b.key
  end)
  return out
end

-- The settings object of a plugin (its environment, its _PLUGIN or its GUID).
function open(who)
  local guid = guid_of(who)
  if guid == nil then
    error("settings.open: expected a plugin environment, _PLUGIN or GUID", 2)
  end
  local settings = opened[guid]
  if settings == nil then
    local file = rom.config.config_file:new(settings_path(guid), true)
    settings = setmetatable({ guid = guid, file = file }, Settings)
    opened[guid] = settings
  end
  return settings
end

local function sorted_keys(t)
  local keys = {}
  for k in pairs(t) do
    if type(k) == "string" then
      keys[#keys + 1] = k
    end
  end
  sort(keys)
  return keys
end

-- Binds every leaf of `defaults`; a table holding only tables is a section prefix, so
-- { Audio = { Music = { Volume = 1 } } } binds section "Audio.Music", key "Volume".
local function bind_all(settings, defaults, descriptions, prefix, bound)
  for _, name in ipairs(sorted_keys(defaults)) do
    local value = defaults[name]
    if type(value) == "table" then
      local section = prefix and (prefix .. "." .. name) or name
      bind_all(settings, value, descriptions, section, bound)
    elseif prefix == nil then
      error("settings.bind_table: " .. name .. " is not inside a section", 3)
    else
      local note = descriptions and descriptions[prefix .. "." .. name] or nil
      bound[#bound + 1] =
        { section = prefix, key = name, entry = settings:bind(prefix, name, value, note) }
    end
  end
end

-- Reads give a setting's value or a sub-section's table; assignments set a declared setting.
local function proxy(entries, children)
  return setmetatable({}, {
    __index = function(_, name)
      local entry = entries[name]
      if entry then
        return entry:get()
      end
      return children[name]
    end,
    __newindex = function(_, name, value)
      local entry = entries[name]
      if not entry then
        error("settings: " .. tostring(name) .. " is not a declared setting", 2)
      end
      if type(value) ~= type(entry:get()) then
        error("settings: " .. tostring(name) .. " takes a " .. type(entry:get()), 2)
      end
      entry:set(value)
    end,
  })
end

-- Returns a table mirroring `defaults` whose leaves read and assign the bound settings.
-- The values stored in the file are applied over the defaults, the way the desktop library did,
-- so a setting passes through the runtime's per-setting rules on every launch.
function bind_table(who, defaults, descriptions)
  if type(defaults) ~= "table" then
    error("settings.bind_table: expected a table of defaults", 2)
  end
  local settings = open(who)
  local bound = {}
  bind_all(settings, defaults, descriptions, nil, bound)

  local ok, stored = pcall(rom.toml.decodeFromFile, settings.file.config_file_path)
  if not ok or type(stored) ~= "table" then
    stored = {}
  end
  local missing = 0
  for _, b in ipairs(bound) do
    local node = stored
    for part in b.section:gmatch("[^.]+") do
      node = type(node) == "table" and node[part] or nil
    end
    local value
    if type(node) == "table" then
      value = node[b.key]
    end
    if value == nil then
      missing = missing + 1
    elseif type(value) == type(b.entry:get()) and value ~= b.entry:get() then
      b.entry:set(value)
    end
  end
  -- A setting the file does not hold yet is written now, so the player finds it to edit.
  if missing > 0 then
    settings.file:save()
  end

  -- One proxy per section level: "" for the top, then each dotted section name.
  local levels = {}
  local function level(section)
    local l = levels[section]
    if l == nil then
      l = { entries = {}, children = {} }
      l.proxy = proxy(l.entries, l.children)
      levels[section] = l
      if section ~= "" then
        local parent, name = section:match("^(.*)%.([^.]+)$")
        level(parent or "").children[name or section] = l.proxy
      end
    end
    return l
  end
  for _, b in ipairs(bound) do
    level(b.section).entries[b.key] = b.entry
  end
  return level("").proxy
end

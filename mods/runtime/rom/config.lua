-- rom.config: per-plugin configuration files with a registry, a write-back pass and a read-only
-- lookup. The device stops the host process without a clean shutdown, so changed settings reach
-- the disk only because the loader calls `flush` near the end of its late half.
--
-- ctx consumed: native (dir, writefile; optional: exists), rom.toml (decodeFromFile, encode),
--   rom.log (info, warning), rom.path (normalize, combine, exists, get_parent, get_file_name,
--   create_directory), prequel (guid, folder_setting, folder_sentinel, executable, staged_dir);
--   the section split of runtime/rom/toml_sections.lua.
-- Returns the rom member config = { config_file, config_files, flush, peek }.
local ctx = ...

local rom = ctx.rom
local native = ctx.native
local LINES = ctx.lines
local format = string.format
local prequel = ctx.prequel
local section_parts = ctx.modload.shared(native, "runtime/rom/toml_sections.lua", ctx.G)

local config = {}
local config_files = {}

local ConfigFile = {}
ConfigFile.__index = ConfigFile

local Entry = {}
Entry.__index = Entry

-- Prequel-folder override. The plugin's default names a folder beside the host's content that
-- does not exist on the device, while the prequel import is staged inside the mods root; the
-- check runs on every bind and set, so a stored folder that is wrong for this device is replaced.
local FOLDER = prequel.folder_setting or {}
local FOLDER_FILE = tostring(prequel.guid) .. ".cfg"
local replaced_values = {} -- incoming values already reported in this script state

local function has_executable(folder)
  return rom.path.exists(rom.path.combine(folder, prequel.executable))
end

local function folder_override(file, descriptor, value)
  if descriptor.section ~= FOLDER.section or descriptor.key ~= FOLDER.key then
    return value
  end
  if rom.path.get_file_name(file.config_file_path) ~= FOLDER_FILE then
    return value
  end
  if type(value) == "string" and value ~= "" and value ~= prequel.folder_sentinel then
    if has_executable(value) then
      return value
    end
  end
  local staged = rom.path.combine(native.dir, prequel.staged_dir)
  if not has_executable(staged) then
    return value
  end
  local seen = type(value) .. ":" .. tostring(value)
  if not replaced_values[seen] then
    replaced_values[seen] = true
    rom.log.info(
      string.format(
        "config: [%s] %s = %s holds no prequel executable; using the staged import %s",
        tostring(descriptor.section),
        tostring(descriptor.key),
        type(value) == "string" and string.format("%q", value) or tostring(value),
        staged
      )
    )
  end
  return staged
end

-- Walks the section's dotted parts down the stored tree; a missing or non-table step gives nil.
local function stored_value(file, section, key)
  local node = file._stored
  for _, part in ipairs(section_parts(section)) do
    node = node[part]
    if type(node) ~= "table" then
      return nil
    end
  end
  return node[key]
end

local function find_entry(file, section, key)
  for descriptor, entry in pairs(file.entries) do
    if descriptor.section == section and descriptor.key == key then
      return descriptor, entry
    end
  end
  return nil
end

function Entry:get()
  return self.value
end

function Entry:set(v)
  local file = self._owner
  if self.descriptor then
    v = folder_override(file, self.descriptor, v)
  end
  self.value = v
  -- Before the first save the change is simply part of what that save writes.
  if file._saved_once then
    file._dirty = true
  end
end

-- Called on the class: config_file:new(path, save_on_init). The plain-call form
-- config_file.new(path, save_on_init) is accepted as well.
function ConfigFile.new(class, path, save_on_init)
  if type(class) ~= "table" then
    class, path, save_on_init = ConfigFile, class, path
  elseif rawget(class, "__index") == nil then
    class = ConfigFile
  end
  local file = setmetatable({
    config_file_path = rom.path.normalize(path),
    entries = {},
    _order = {},
    _stored = {},
    _saved_once = false,
    _dirty = false,
  }, class)
  local ok, stored = pcall(rom.toml.decodeFromFile, file.config_file_path)
  local readable = ok and type(stored) == "table"
  if readable then
    file._stored = stored
  end
  config_files[#config_files + 1] = file
  if save_on_init then
    if not readable and native.exists and native.exists(file.config_file_path) then
      -- There but unreadable this launch: writing defaults over it would destroy every setting,
      -- so it is neither saved now nor counted as saved.
      rom.log.warning("config: cannot read " .. file.config_file_path .. " -- left as it is")
    elseif readable then
      -- The file on disk holds every setting; writing it now, with nothing bound yet, would
      -- leave an empty file until the write-back. Count it as saved so that changes are written.
      file._saved_once = true
    else
      file:save()
    end
  end
  return file
end

function ConfigFile:bind(section, key, value, description)
  local _, existing = find_entry(self, section, key)
  if existing then
    return existing
  end
  local descriptor = {
    section = section,
    key = key,
    description = description or "",
  }
  -- A stored value counts only with the declared type, so a hand-edited file cannot hand a
  -- plugin a text where it declared a boolean.
  local stored = stored_value(self, section, key)
  if stored ~= nil and type(stored) == type(value) then
    value = stored
  end
  value = folder_override(self, descriptor, value)
  local entry = setmetatable({ value = value, descriptor = descriptor, _owner = self }, Entry)
  self.entries[descriptor] = entry
  self._order[#self._order + 1] = descriptor
  return entry
end

function ConfigFile:remove(section, key)
  local descriptor = find_entry(self, section, key)
  if descriptor then
    self.entries[descriptor] = nil
  end
end

-- The document of the still-bound settings: sections in order of their first bound setting,
-- settings in bind order.
local function document(file)
  local sections, by_name = {}, {}
  for _, descriptor in ipairs(file._order) do
    local entry = file.entries[descriptor]
    if entry then
      local section = by_name[descriptor.section]
      if not section then
        section = { name = descriptor.section, settings = {} }
        by_name[descriptor.section] = section
        sections[#sections + 1] = section
      end
      section.settings[#section.settings + 1] = {
        key = descriptor.key,
        value = entry.value,
        description = descriptor.description,
      }
    end
  end
  return sections
end

function ConfigFile:save()
  local path = self.config_file_path
  rom.path.create_directory(rom.path.get_parent(path))
  local ok, reason = native.writefile(path, rom.toml.encode(document(self)), false)
  if not ok then
    -- The native reason usually starts with the path already: name it once.
    local prefix = tostring(path) .. ": "
    if type(reason) == "string" and reason:sub(1, #prefix) == prefix then
      rom.log.warning(format(LINES.config_cannot_write, reason))
    else
      rom.log.warning(format(LINES.config_cannot_write, tostring(path) .. " " .. tostring(reason)))
    end
    return false
  end
  self._saved_once = true
  self._dirty = false
  return true
end

config.config_file = ConfigFile
config.config_files = config_files

function config.flush()
  local written = 0
  for _, file in ipairs(config_files) do
    if file._dirty then
      local ok, saved = pcall(file.save, file)
      if ok and saved == true then
        written = written + 1
      else
        rom.log.warning(format(LINES.config_flush_failed, tostring(file.config_file_path)))
      end
    end
  end
  if written > 0 then
    rom.log.info(string.format(ctx.lines.config_flushed, written))
  end
  return written
end

function config.peek(cfg_basename, section, key)
  if type(cfg_basename) ~= "string" then
    return nil
  end
  for _, file in ipairs(config_files) do
    local path = file.config_file_path
    if
      type(path) == "string" and (cfg_basename == "" or path:sub(-#cfg_basename) == cfg_basename)
    then
      local _, entry = find_entry(file, section, key)
      if entry then
        return entry.value
      end
    end
  end
  return nil
end

return { config = config }

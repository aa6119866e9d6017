-- Logging at four levels, path arithmetic with "/" as the only separator, and the fixed
-- directories of the mods tree. Published plugins were written for a desktop system: they
-- hard-code backslashes and use the directory values both as functions and as plain texts.
--
-- Receives ctx with the path helpers (runtime/rom/base_paths.lua); path.copy_file asks the
-- guards that the files part adds to ctx after this part, so only when it is called.
-- Returns the rom members log, path, paths, _strip_bom.
-- Native members used: log, mkdir, readfile, writefile; optional: content.
local ctx = ...

local rom = {} -- the members this part returns
local native = ctx.native
local normalize, file_exists, marker, mods_root =
  ctx.normalize, ctx.file_exists, ctx.marker, ctx.mods_root

local tostring, select, type = tostring, select, type
local getmetatable, setmetatable = getmetatable, setmetatable
local concat = table.concat
local format = string.format
local collect = collectgarbage

local DEBUG_MARKER = ctx.layout.markers.log_debug.name

-- Byte-order marks ----------------------------------------------------------------------------

-- Editors on the desktop save UTF-8 with a byte-order mark; in a list or settings file it would
-- glue itself to the first GUID or section header. Used by the loader too.
local BOM = "\239\187\191"
function rom._strip_bom(text)
  if type(text) == "string" and text:sub(1, 3) == BOM then
    return text:sub(4)
  end
  return text
end

-- Logging --------------------------------------------------------------------------------------

-- The installer of a published content plugin runs close to the ceiling of the host's fixed
-- script memory pool; its progress lines carry the heap in use.
local function heap_note(text)
  if collect and (text:find("nstall", 1, true) or text:find("hookId", 1, true)) then
    return text .. format(ctx.lines.heap_note, collect("count"))
  end
  return text
end

local function level(prefix)
  return function(...)
    local n = select("#", ...)
    local parts = {}
    for i = 1, n do
      parts[i] = tostring((select(i, ...)))
    end
    native.log(prefix .. heap_note(concat(parts, " ", 1, n)))
  end
end

local function discard() end

local log = {
  info = level("[info] "),
  warning = level("[warn] "),
  error = level("[error] "),
  debug = discard,
}
rom.log = log

-- Off by default: a published plugin emits thousands of debug lines per script state, each a
-- system call and a file write.
if marker(DEBUG_MARKER) then
  log.debug = level("[debug] ")
  log.info("log: [debug] level enabled by the " .. DEBUG_MARKER .. " marker")
end

-- Path helpers ---------------------------------------------------------------------------------

local path = {}
rom.path = path

path.normalize = normalize

local function is_absolute(p)
  return p:sub(1, 1) == "/" or p:find("^%a:") ~= nil
end

-- An absolute part discards everything to its left: a published plugin hands an absolute path
-- to a function that prefixes its base directory again.
function path.combine(...)
  local result
  for i = 1, select("#", ...) do
    local part = select(i, ...)
    if part ~= nil and part ~= "" then
      local p = normalize(part)
      if result == nil or is_absolute(p) then
        result = p
      else
        result = (result:gsub("/+$", "")) .. "/" .. (p:gsub("^/+", ""))
      end
    end
  end
  return result or ""
end

function path.get_parent(p)
  p = normalize(p)
  if p == nil then
    return nil
  end
  p = p:gsub("/+$", "")
  return p:match("^(.*)/[^/]*$") or ""
end

function path.get_file_name(p)
  p = normalize(p)
  if p == nil then
    return nil
  end
  return p:match("([^/]*)$")
end

-- Files only, by one stat: a read-based test would pull every probed media file through the
-- script heap.
function path.exists(p)
  return file_exists(normalize(p))
end

function path.create_directory(p)
  p = normalize(p)
  if p == nil or p == "" then
    return false
  end
  local ok, reason = native.mkdir(p)
  if not ok then
    log.warning("create_directory failed:", p, reason)
    return false, reason
  end
  return true
end

function path.copy_file(from, to)
  from, to = normalize(from), normalize(to)
  local guard = ctx.guard
  if guard == nil then
    return false, "copy_file: the write guards are not built"
  end
  if to == nil then
    return false, "copy_file: no destination path"
  end
  -- A protected placed file already is the copy the caller wants; failing would make an
  -- installer retry and then abort over a file that is correct.
  if guard.ledger(to, "copy over") then
    return true
  end
  local denied = guard.write_denied(to)
  if denied then
    return false, denied
  end
  if from == nil then
    return false, "copy_file: no source path"
  end
  local data, reason = native.readfile(from)
  if type(data) ~= "string" then
    return false, reason
  end
  local parent = path.get_parent(to)
  if parent ~= "" then
    path.create_directory(parent)
  end
  local ok, werr = native.writefile(to, data, false)
  if not ok then
    return false, werr
  end
  return true
end

-- Directory values -----------------------------------------------------------------------------

-- Each works as a function (`Content()`), as a text (`tostring`, `..` on either side) and as a
-- part of `combine`; an unset one reads as "" so no path ever holds the letters nil.
local PATH_VALUE = {}

local function text_of(v)
  if getmetatable(v) == PATH_VALUE then
    return v._text or ""
  end
  return v
end

PATH_VALUE.__call = function(self)
  return self._text
end
PATH_VALUE.__tostring = function(self)
  return self._text or ""
end
PATH_VALUE.__concat = function(a, b)
  return text_of(a) .. text_of(b)
end

local function path_value(text)
  return setmetatable({ _text = text }, PATH_VALUE)
end

local content = normalize(native.content)
if content == "" then
  content = nil
end

rom.paths = {
  Ship = path_value(mods_root),
  plugins = path_value(mods_root .. "/" .. ctx.layout.plugins_dir),
  plugins_data = path_value(mods_root .. "/" .. ctx.layout.data_dir),
  config = path_value(mods_root .. "/" .. ctx.layout.config_dir),
  Content = path_value(content),
}

return rom

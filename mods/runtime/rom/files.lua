-- Whole-file access for plugins, rebuilt over the native primitives: the host's script state has
-- no io or os library. A lazy file handle, an io replacement and an os replacement, handed to
-- plugins only through the environment extras, never through the host's globals.
--
-- Every byte a plugin can write goes through one of three doors: open in a write mode, remove,
-- and path.copy_file; each asks the ledger guard, then the write guard.
--
-- Receives ctx with the path helpers (runtime/rom/base_paths.lua). Returns, into ctx:
--   guard   the guards (runtime/rom/guard.lua): canonical, ledger, write_denied, ...
--   iolib   open, lines, close, output, flush, stdout
--   oslib   time, clock, date, getenv, remove, rename, tmpname
-- Native members used: readfile, remove, writefile; optional: exists.
local ctx = ...

if ctx.normalize == nil then
  error("rom/files: the path helpers must be built first", 0)
end

local native = ctx.native

local tostring, type, select, error = tostring, type, select, error
local setmetatable, rawget = setmetatable, rawget
local concat = table.concat

local guard = ctx.modload.run(native, "runtime/rom/guard.lua", ctx.G, ctx)

-- Paths at the open and remove doors keep their letters; only the separators are turned.
local function as_passed(p)
  return (tostring(p):gsub("\\", "/"))
end

-- File handle ----------------------------------------------------------------------------------

local handle = {}
handle.__index = handle

local function new_handle(p, data, writing, append)
  return setmetatable(
    { path = p, data = data, pos = 1, out = {}, writing = writing, append = append },
    handle
  )
end

-- Plugins probe for files by opening and closing them, over a thousand large media files per
-- launch, so a read handle fetches its bytes on first use.
local function fetch(self)
  if self.data == nil then
    local data = native.readfile(self.path)
    self.data = type(data) == "string" and data or ""
  end
  return self.data
end

local function read_line(self, data, keep_newline)
  local pos = self.pos
  if pos > #data then
    return nil
  end
  local line
  local nl = data:find("\n", pos, true)
  if nl then
    line = data:sub(pos, keep_newline and nl or nl - 1)
    self.pos = nl + 1
  else
    line = data:sub(pos)
    self.pos = #data + 1
  end
  if line:sub(-1) == "\r" then
    line = line:sub(1, -2)
  end
  return line
end

local function read_number(self, data)
  local _, ws_end = data:find("^%s*", self.pos)
  if ws_end == nil then
    return nil
  end
  local text = data:match("^%-?%d+%.?%d*", ws_end + 1)
  if text == nil then
    return nil
  end
  self.pos = ws_end + 1 + #text
  return tonumber(text)
end

function handle:read(fmt)
  local data = fetch(self)
  if fmt == nil then
    fmt = "l"
  end
  if type(fmt) == "number" then
    if self.pos > #data then
      return nil
    end
    local piece = data:sub(self.pos, self.pos + fmt - 1)
    self.pos = self.pos + #piece
    return piece
  end
  local letter = tostring(fmt):gsub("^%*", "", 1):sub(1, 1)
  if letter == "a" then
    local rest = data:sub(self.pos)
    self.pos = #data + 1
    return rest
  elseif letter == "n" then
    return read_number(self, data)
  end
  return read_line(self, data, letter == "L")
end

function handle:lines(fmt)
  return function()
    return self:read(fmt)
  end
end

function handle:write(...)
  -- Only write handles keep output: pending text on any other handle (stdout included) would
  -- never be written and would only grow in the host's fixed script memory pool.
  if self.writing then
    local out = self.out
    for i = 1, select("#", ...) do
      out[#out + 1] = tostring((select(i, ...)))
    end
  end
  return self
end

function handle:seek(whence, offset)
  local data = fetch(self)
  whence = whence or "cur"
  offset = offset or 0
  if whence == "set" then
    self.pos = offset + 1
  elseif whence == "end" then
    self.pos = #data + 1 + offset
  else
    self.pos = self.pos + offset
  end
  return self.pos - 1
end

-- The first flush of a "w" handle replaces the file; every later one appends.
function handle:flush()
  if self.writing and #self.out > 0 then
    local ok, reason = native.writefile(self.path, concat(self.out), self.append and true or false)
    if not ok then
      -- Pending text and append flag stay as they were: a retry writes the whole output instead
      -- of appending a fragment to the old file.
      return nil, reason
    end
    self.out = {}
    self.append = true
  end
  return self
end

function handle:close()
  if self.writing then
    return self:flush()
  end
  return true
end

-- Guards at the doors ---------------------------------------------------------------------------

-- Reason text when either guard objects to a write at `p` by `operation`, else nil.
local function refused(p, operation)
  return guard.ledger(p, operation) or guard.write_denied(p)
end

-- iolib ----------------------------------------------------------------------------------------

local iolib = {}

-- A published plugin compares this with output() to decide whether to tee its prints into a
-- file; identical keeps it on its print path.
iolib.stdout = new_handle("<stdout>", "", false, false)

function iolib.open(p, mode)
  p = as_passed(p)
  mode = tostring(mode or "r")
  if mode:find("[wa]") then
    local reason = refused(p, "overwrite")
    if reason then
      return nil, p .. ": " .. reason
    end
    -- Nothing touches the disk before the first flush with output.
    return new_handle(p, "", true, mode:find("a", 1, true) ~= nil)
  end
  if native.exists then
    if native.exists(p) == nil then
      return nil, p .. ": no such file"
    end
    return new_handle(p, nil, false, false)
  end
  local data, reason = native.readfile(p)
  if type(data) ~= "string" then
    return nil, p .. ": " .. tostring(reason)
  end
  return new_handle(p, data, false, false)
end

function iolib.lines(p, fmt)
  local f, err = iolib.open(p, "r")
  if not f then
    error(err, 2)
  end
  return f:lines(fmt)
end

function iolib.close(f)
  if f == nil then
    return
  end
  return f:close()
end

function iolib.output()
  return iolib.stdout
end

function iolib.flush() end

-- oslib ----------------------------------------------------------------------------------------

local oslib = {}
local host_os = ctx.G and rawget(ctx.G, "os")
if type(host_os) ~= "table" then
  host_os = nil
end

local function host_or(name, fallback)
  local fn = host_os and host_os[name]
  if type(fn) == "function" then
    return fn
  end
  return fallback
end

oslib.time = host_or("time", function()
  return 0
end)
oslib.clock = host_or("clock", function()
  return 0
end)
oslib.date = host_or("date", function()
  return ""
end)
oslib.getenv = host_or("getenv", function()
  return nil
end)

function oslib.remove(p)
  p = as_passed(p)
  local reason = refused(p, "remove")
  if reason then
    return nil, p .. ": " .. reason
  end
  local ok, err = native.remove(p)
  if not ok then
    return nil, p .. ": " .. tostring(err)
  end
  return true
end

function oslib.rename()
  return nil, "os.rename is not available on this port"
end

function oslib.tmpname()
  return "/data/local/tmp/q2mods.tmp"
end

return { guard = guard, iolib = iolib, oslib = oslib }

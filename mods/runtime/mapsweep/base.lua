-- What every part of the harness shares: its log routine, marker paths and reads, its waits,
-- host lookups by role, and the small formatting rules of its lines.
--
-- ctx consumed: native (dir, log, readfile; optional: exists), G, host (the harness section),
--   prequel (modded_run_flag), names, lines (mapsweep_prefix).
-- Members: log, path, exists, read_marker, wait, global, start_thread, run_state, hero_id,
--   current_room, room_name, modded, enemy_count, text, err_part, kind, prefixed_keys, count.
local ctx = ...
local native, G, names = ctx.native, ctx.G, ctx.names
local PREFIX = ctx.lines.mapsweep_prefix
local roles, fields = ctx.host.globals, ctx.host.fields
local type, tostring, pairs, pcall, getmetatable = type, tostring, pairs, pcall, getmetatable
local sort = table.sort
local getinfo = debug and debug.getinfo

local M = {}

function M.log(line)
  native.log(PREFIX .. line)
end

-- Full path of a file in the mods root.
function M.path(name)
  return native.dir .. "/" .. name
end

-- `exists` is optional in a port's table: without it, a file is there when it can be read.
function M.exists(path)
  if type(native.exists) == "function" then
    return native.exists(path) and true or false
  end
  return type((native.readfile(path))) == "string"
end

-- A marker's content with every whitespace character removed; unreadable reads as empty.
function M.read_marker(path)
  local text = native.readfile(path)
  if type(text) ~= "string" then
    return ""
  end
  return (text:gsub("%s", ""))
end

-- A host global by role, read as an ordinary global access (index hooks count).
function M.global(role)
  return G[roles[role]]
end

-- Every wait of the harness: its tag and the persistent flag.
function M.wait(seconds)
  local wait = M.global("wait")
  if type(wait) ~= "function" then
    error("no script wait (" .. tostring(roles.wait) .. ")", 0)
  end
  wait(seconds, names.tag, true)
end

function M.start_thread(fn, ...)
  return M.global("thread_start")(fn, ...)
end

function M.run_state()
  local run = M.global("run_state")
  return type(run) == "table" and run or nil
end

function M.current_room()
  local run = M.run_state()
  return run and run[fields.current_room] or nil
end

function M.room_name()
  local room = M.current_room()
  return type(room) == "table" and room[fields.room_name] or nil
end

-- The hero's object id, or nil when the run has no hero.
function M.hero_id()
  local run = M.run_state()
  local hero = run and run[fields.hero]
  return type(hero) == "table" and hero[fields.object_id] or nil
end

-- The prequel-content plugin's modded-run flag, as text.
function M.modded()
  local run = M.run_state()
  return tostring(run and run[ctx.prequel.modded_run_flag])
end

-- Number of entries of a table; 0 for anything else.
function M.count(t)
  local n = 0
  if type(t) == "table" then
    for _ in pairs(t) do
      n = n + 1
    end
  end
  return n
end

function M.enemy_count()
  return M.count(M.global("live_enemies"))
end

-- A value in a line: truth values as "true"/"false", a missing value as "nil".
function M.text(value)
  return tostring(value)
end

-- The {err} part of a line: empty on success, " err=" and the error on failure.
function M.err_part(ok, err)
  if ok then
    return ""
  end
  return " err=" .. tostring(err)
end

-- What a global value is, telling a script function from an engine binding and a callable table
-- (a wrap may leave one) from a plain table.
function M.kind(value)
  local t = type(value)
  if t == "function" then
    if not getinfo then
      return "function/?"
    end
    local ok, info = pcall(getinfo, value, "S")
    if not ok then
      return "false"
    end
    if type(info) ~= "table" or info.what == nil then
      return "nil"
    end
    return "function/" .. tostring(info.what)
  end
  if t == "table" then
    local mt = getmetatable(value)
    if type(mt) == "table" and mt.__call ~= nil then
      return "table/__call"
    end
  end
  return t
end

-- The string keys of `t` that begin with `prefix` (plain comparison), sorted ascending.
function M.prefixed_keys(t, prefix)
  local keys = {}
  if type(t) ~= "table" then
    return keys
  end
  for key in pairs(t) do
    if type(key) == "string" and key:sub(1, #prefix) == prefix then
      keys[#keys + 1] = key
    end
  end
  sort(keys)
  return keys
end

return M
